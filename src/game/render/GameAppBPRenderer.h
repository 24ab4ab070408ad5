// The game's renderer: the engine renderer with the game's view types and
// projections, a slowly turning overview camera, an eye that never sinks
// into the terrain, the sound listener on the camera, 3D cursors in edit
// mode, the edit tab that limits what can be picked, and the drag test that
// tells the document whether a drag changed a track or the terrain. Its part
// in the water's reflection (which nodes the reflection pass may leave out)
// is in GameAppBPRendererReflection.cpp; the eye of the views that ride with
// the followed car is its GameAppChaseCamera.
#pragma once

#include "game/render/GameAppChaseCamera.h"
#include "game/base/GameAppIFCodes.h"
#include "render/GLES2Renderer.h"

#include <cstdint>
#include <string>
#include <vector>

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
    virtual GameAppEditTab getEditTab() const;
    virtual void setEditTab(GameAppEditTab tab);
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
    float getDefaultFarZ(GLES2ViewType viewType) override;
    GLES2RendererCameraPosition getDefaultCameraPosition(GLES2ViewType viewType) override;
    GLES2RendererCamera getDefaultCamera(GLES2ViewType viewType) override;
    float getCameraMinHeight(const GLES2RendererCamera &camera, GLES2World *world) override;
    void updateCamera(float dt) override;
    void applyUserRotate(GLES2World *world, float dt) override;
    void resetCamera() override;
    // A new size of the view changes only the camera's aspect: the view the
    // player turned, panned or zoomed to stays.
    void fitCameraToViewSize(bool force) override;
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
    void setViewType(GLES2ViewType viewType) override;
    void setFollowCamera(bool on) override;
    bool canSelectNode(GLES2Node *node) override;
    bool takesTerrainPointer(GLES2Node *node) const;
    bool canEditNode(GLES2Node *node) override;
    // A structure, a toy block or a figure: selected on the track, structure
    // and train tabs, taken and moved on the structure tab only.
    static bool isSceneryItem(const GLES2Node *node);
    void beginNodeDrag(GLES2Node *node) override;
    bool updateNodeDrag() override;
    bool isRenderFlag(GLES2RenderFlag flag) override;
    // The flags the game draws with whatever the mask says (the water's
    // reflection): a query from any thread answers them as set.
    static bool IsAlwaysOnFlag(GLES2RenderFlag flag) { return flag == GLES2RenderFlag::kWaterReflection; }
    void useDefaultShader(GLES2World *world) override;
    void collectVisibleNodes(GLES2World *world, std::vector<GLES2Node *> &out) override;

    // The lowest eye height over the ground at (x, z): the terrain height +
    // kEyeClearance.
    static constexpr float kEyeClearance = 5.0f;
    float getTerrainMinHeightAt(GLES2World *world, float x, float z);

private:
    // The chase and front views' eye, kept clear of what stands before it.
    GameAppChaseCamera _chaseCamera{*this};
    bool _autoRotate = false;
    GLKQuaternion _autoRotation = {{0.0f, 0.0f, 0.0f, 1.0f}};
    GameAppEditTab _editTab = GameAppEditTab::kNone;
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
