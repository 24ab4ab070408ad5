// The game's renderer: the engine renderer with the game's view types and
// projections, a slowly turning overview camera, an eye that never sinks
// into the terrain, the sound listener on the camera, 3D cursors in edit
// mode, the edit tab that limits what can be picked, and the drag test that
// tells the document whether a drag changed a track or the terrain.
#pragma once

#include "render/GLES2Renderer.h"

#include <cstdint>
#include <string>
#include <vector>

class BPRailwayTrain;
class GLModel;
class GameAppVTFTerrainNode;
namespace GameAppTextureNode {
class GameAppTextureWater;
}

class GameAppBPRenderer : public GLES2Renderer {
public:
    // Tag of the first of the VTF terrain's debug views; the others follow.
    static constexpr int kDebugTagTerrain = 9900;

    GameAppBPRenderer();
    ~GameAppBPRenderer() override;

    // ---- the game's own operations ----
    virtual void drawMoveCursor(GLES2World *world);
    virtual void drawTrackCursor(GLES2World *world);
    virtual void drawCursorModel(GLES2World *world, const char *modelName, bool keepDepthTest, GLKVector3 position,
                                 GLKVector3 size, GLKVector3 colour);
    virtual bool isShadowDepthShader();
    virtual int getEditTab() const;
    virtual void setEditTab(int tab);
    virtual void setDefaultRenderFlags();

    // A node selected without a press (a new item) carries the move cursor
    // on itself until the next press: the last press's point lies elsewhere.
    void placeCursorOnNode(GLES2Node *node);
    // Where the move cursor of a selected node other than a track piece is
    // drawn; false when none is.
    bool getNodeCursorPosition(GLKVector3 *out);

    void setAutoRotate(bool on);
    bool isAutoRotate() const { return _autoRotate; }
    // Camera smoothing (the engine's follow camera), read back.
    bool isFollowCamera() const { return _followCameraOn; }

    // ---- overrides of the engine renderer ----
    bool getWaterScreenBound(GLES2World *world, const GLKMatrix4 &projectionView, GLKVector4 &rect) override;
    // The water shows where the terrain lies below its waves: a node shows in
    // it when the part of the mirrored picture its world bounding box
    // covers, widened by the ripples, meets such ground in the camera's
    // (where the water reads it: the same part upside down).
    bool prepareReflectionCulling(GLES2World *world, const GLKMatrix4 &projectionView,
                                  const GLKMatrix4 &mirroredProjectionView, GLKVector2 pictureSize) override;
    bool isNodeReflectionShown(const GLES2Node *node) const override;
    bool isBoxReflectionShown(const GLKVector3 &centre, const GLKVector3 &size) const override;
    // The reflection's pixels the water's open cells read, in boxes of
    // whole tiles (none when not known).
    int getReflectionReadBoxes(const int *&boxes) const override;
    float getDefaultFarZ(int viewType) override;
    GLES2RendererCameraPosition getDefaultCameraPosition(int viewType) override;
    GLES2RendererCamera getDefaultCamera(int viewType) override;
    float getCameraMinHeight(const GLES2RendererCamera &camera, GLES2World *world) override;
    void updateCamera(float dt) override;
    void applyUserRotate(GLES2World *world, float dt) override;
    void resetCamera() override;
    void applyCameraView(const GLES2RendererCamera &camera) override;
    bool updateKeyInput(GLES2World *world, const int32_t *keys, float dt) override;
    void drawDebugTextures(GLES2World *world) override;
    void drawCursor(GLES2World *world) override;
    bool isGLVersionAtLeast3() override;
    bool touchesBegan(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                      GLES2Node **outNode) override;
    bool touchesMoved(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                      GLES2Node **outNode) override;
    bool touchesEnded(GLKVector2 viewSize, const std::vector<GLKVector2> &points, GLES2World *world,
                      GLES2Node **outNode) override;
    void setViewType(int32_t viewType) override;
    void setFollowCamera(bool on) override;
    bool canSelectNode(GLES2Node *node) override;
    bool canEditNode(GLES2Node *node) override;
    // A structure, a toy block or a figure: selected on the track, structure
    // and train tabs, taken and moved on the structure tab only.
    static bool isSceneryItem(const GLES2Node *node);
    void beginNodeDrag(GLES2Node *node) override;
    bool updateNodeDrag() override;
    bool isRenderFlag(int flag) override;
    // The flags the game draws with whatever the mask says (the water's
    // reflection): a query from any thread answers them as set.
    static bool IsAlwaysOnFlag(int flag) { return flag == 10; }
    void useDefaultShader(GLES2World *world) override;
    void collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out) override;

    // The lowest eye height over the ground at (x, z): the terrain height + 5.
    float getTerrainMinHeightAt(GLES2World *world, float x, float z);

private:
    // Brings the eye of the chase and front views in front of a structure
    // that stands between it and the followed car.
    void keepChaseEyeOutOfStructures(GLES2World *world);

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
    bool _autoRotate = false;
    GLKQuaternion _autoRotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
    int _editTab = 0;
    bool _followCameraOn = false;
    GLKVector3 _dragStartPoint = {{0.0f, 0.0f, 0.0f}};
    GLKVector3 _dragEndPoint = {{0.0f, 0.0f, 0.0f}};
    GLES2Node *_dragBeganNode = nullptr; // not owned; checked with its id
    int64_t _dragBeganNodeId = 0;
    int64_t _cursorNodeId = 0; // the node of placeCursorOnNode, 0 after a press

    // The cursor models, found once under the renderer's own cursor names
    // (see BPModelLink::findCachedModel).
    struct CursorModel {
        const char *name = nullptr;
        std::string path;
        GLModel *model = nullptr;
        uint64_t checkedAt = UINT64_MAX;
    };
    CursorModel _cursorModels[3];
    GLModel *findCursorModel(const char *name);

    // Set by prepareReflectionCulling for the pass that follows (not owned).
    GameAppVTFTerrainNode *_reflectionTerrain = nullptr;
    GLKMatrix4 _reflectionMirroredProjectionView = GLKMatrix4Identity;
    GLKMatrix4 _reflectionInverse = GLKMatrix4Identity;
    // How far, in device coordinates across and up, the water may read its
    // reflection from where a node's image lies.
    GLKVector2 _reflectionReach = GLKVector2Make(0.0f, 0.0f);
    float _reflectionLevel = 0.0f;
    // The reflection picture's scissor in tiles of kReflectionTile pixels,
    // 1 where the water reads it, and the same tiles joined into boxes
    // (x, y, width, height).
    static constexpr int kReflectionTile = 4;
    void findReflectionReadTiles(GameAppTextureNode::GameAppTextureWater *water, const GLKMatrix4 &projectionView,
                                 GLKVector2 pictureSize);
    std::vector<uint8_t> _reflectionTiles;
    std::vector<int> _reflectionReadBoxes;
    // Where the boxes of the row below and of this row start (scratch).
    std::vector<size_t> _reflectionBelowRuns;
    std::vector<size_t> _reflectionRowRuns;
};
