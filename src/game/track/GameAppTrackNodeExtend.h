// The extender arrows of a track piece: three arrow cursors fanned out from a
// free end (straight ahead and 45 degrees to each side) that attach a new
// piece there when clicked. The piece owns them as children.
#pragma once

#include "game/track/GameAppTrackNode.h"

#include "physics/BPModelBody.h"

class GameAppTrackNode::GameAppTrackExtend : public BPModelBody {
public:
    // The arrow model's fit size; the arrow stands 0.75 of it out from the end.
    static constexpr float kFitSize = 7.0f;
    static constexpr float kFanAngle = 0.7853982f;

    GameAppTrackExtend(GameAppTrackNode *track, int end, float angle);
    ~GameAppTrackExtend() override;

    const char *getClassName() const override { return "GameAppTrackExtend"; }

    virtual GameAppTrackNode *getTrack() const { return _track; }
    virtual int getEnd() const { return _end; }
    virtual float getAngle() const { return _angle; }
    virtual bool isPicked() const { return _picked; }
    // The point is kept only when given.
    virtual void setPicked(bool flag, const GLKVector3 *point);
    virtual bool getPickedPoint(GLKVector3 *point) const;
    // Places and turns the arrow at its end of the owner's path.
    virtual void layout();
    // -1 or +1 for a point clearly to one side of the end's direction, else 0.
    virtual int getSideOfPoint(GLKVector3 point) const;

    void setupOnGLThread() override;
    // Only in edit mode and while the owner is not dragged; unlit.
    void drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) override;

private:
    // The end's path time and the outward direction there, in world axes.
    float endTime() const;

    GameAppTrackNode *_track;
    int _end;
    float _angle;
    bool _picked = false;
    GLKVector3 _picked_point = {{0.0f, 0.0f, 0.0f}};
};
