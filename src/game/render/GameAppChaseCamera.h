// The eye of the views that ride with the followed car from outside it, the
// chase view from behind (view type 7) and the one from the front (view type
// 2): the engine camera swings it about the car, and this keeps it where the
// car stays in sight. A house, a tree or a track piece between the car and
// the eye brings the eye in front of it or lifts it over the piece; the
// train's own cars raise it over their roofs; the ground keeps it out of the
// hills; near a tunnel it follows the car into the tube. It comes in at once
// and goes back out over a few frames. The game renderer holds one and asks
// it after each turn of the user's.
#pragma once

#include "platform/GLKMath.h"

#include <vector>

class BPRailwayTrain;
class GLES2Node;
class GLES2World;
class GameAppBPRenderer;
struct GLES2RendererCamera;

class GameAppChaseCamera {
public:
    // The renderer whose camera it keeps (not owned; it outlives the camera).
    explicit GameAppChaseCamera(GameAppBPRenderer &renderer) : _renderer(renderer) {}
    GameAppChaseCamera(const GameAppChaseCamera &) = delete;
    GameAppChaseCamera &operator=(const GameAppChaseCamera &) = delete;

    // Forgets every pull, rise and lift and the followed car's trail: a view
    // set afresh starts from the camera's own eye.
    void reset();

    // Brings the eye of the chase and front views in front of a structure
    // that stands between it and the followed car, and keeps it clear of the
    // track, the train's cars and the ground. True when it moved the eye:
    // camera is then the renderer's camera with the eye put there.
    bool keepEyeOutOfStructures(GLES2World *world, GLES2RendererCamera &camera);

private:
    // Leaves the eye where the camera puts it: no pull, rise, lift or tube
    // eye (the trail stays).
    void letGo();

    // Keeps the chase or front eye (world) out of the ground: it stays where
    // it stands over the ground or in a tunnel's tube, else it comes in
    // along its line to the centre, no nearer than nearestEye, or goes up
    // over the ground. True when it moved.
    bool keepEyeOutOfGround(GLES2World *world, GLKVector3 centre, float nearestEye, GLKVector3 &eye);

    // Near a tunnel's tube, takes the chase or front eye (world) over to one
    // that follows the car on its own line into the tube: poseEye is the
    // camera's eye before any turn, shownEye the eye the player's turn
    // gives. True when it moved the eye.
    bool followIntoATube(GLES2World *world, GLES2Node *car, GLKVector3 centre, GLKVector3 poseEye, GLKVector3 shownEye,
                         float carReach, GLKVector3 &eye);
    // Keeps the followed car's middle (centre) in the trail when it has moved
    // on far enough from the last place kept; another car starts it afresh.
    void recordTrail(GLES2Node *car, GLKVector3 centre);
    // The point wanted back along the trail from the centre (on along pose
    // past the oldest place kept), raised over the places the car passed
    // between.
    GLKVector3 pointBackOnTrail(GLKVector3 centre, GLKVector3 pose, float wanted) const;

    // Where along the line from the centre (0) to the eye (1) it first comes
    // within clearance of a track piece's deck, farther than carReach from
    // the centre; 1 when it comes near none.
    float trackCrossing(GLES2World *world, GLKVector3 centre, GLKVector3 line, float carReach, float clearance) const;
    // How far along up (the picture's up) the eye at centre + line must go
    // for the line from the centre to it to go through no track piece's deck
    // between carReach and closeUp from the centre; 0 when none is in the
    // way, negative when no lift up to the eye's distance clears it.
    float liftOffTrack(GLES2World *world, GLKVector3 centre, GLKVector3 line, GLKVector3 up, float carReach,
                       float closeUp) const;
    // How far up the chase or front eye must go from the point given to stand
    // clear over the cars of the followed car's train and see the followed
    // car's roof over them; 0 when it is clear.
    float riseOverTrain(GLES2Node *followed, GLKVector3 eye);
    // Whether a car of the gathered train other than the followed one stands
    // between the eye and the sight point.
    bool trainHidesSight(GLES2Node *followed, GLKVector3 sight, GLKVector3 eye) const;
    // The least rise, from the one given, that brings the sight point into
    // view over the gathered train's other cars; the one given when none does.
    float riseToSeeOverTrain(GLES2Node *followed, GLKVector3 sight, GLKVector3 eye, float rise) const;

    GameAppBPRenderer &_renderer;
    // How far from the followed car the chase or front eye stands while a
    // structure has pulled it in; negative when none has.
    float _chaseEyeDistance = -1.0f;
    // How far from the followed car the eye that follows it into a tube
    // stands; negative away from the tubes.
    float _tubeEyeDistance = -1.0f;
    // How far that eye, on the chase view's trail, stands raised over the
    // train's cars.
    float _tubeEyeRise = 0.0f;
    // The places the followed car passed, newest at _trailNewest, in a ring
    // of kTrailLength, and the car they belong to (compared, never followed).
    static constexpr int kTrailLength = 256;
    GLKVector3 _trail[kTrailLength] = {};
    int _trailNewest = 0;
    int _trailCount = 0;
    const GLES2Node *_trailCar = nullptr;
    // How far the chase or front eye stands raised over the train's cars.
    float _chaseEyeRise = 0.0f;
    // How far the chase or front eye stands lifted, in the picture, off a
    // track piece the line to the car passed.
    float _chaseEyeLift = 0.0f;
    // The cars of the followed train, gathered each frame into this list.
    std::vector<BPRailwayTrain *> _chaseConsist;
};
