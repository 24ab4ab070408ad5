// The world that holds every node of a layout: a soft-body physics world with
// the game's clock (six times the frame time for node updates and physics),
// cached ground, water and VTF terrain nodes, the scene hooks, the default
// light, the tunnel stencil passes and the contact recording.
#pragma once

#include "physics/BPSoftWorld.h"
#include "platform/GLKMath.h"

#include <cstdint>
#include <memory>
#include <vector>

class GameAppBPWorldScene;
class GLES2Node;
class GLES2Renderer;
class GameAppTrackNode;

class GameAppBPWorld : public BPSoftWorld {
public:
    // Cache kinds of the game-node lookups.
    static constexpr int kGameNodeGround = 0;
    static constexpr int kGameNodeWater = 1;
    static constexpr int kGameNodeTerrain = 2;
    // The clock of the game runs this much faster than the frames.
    static constexpr float kTimeScale = 6.0f;

    // Made in two forms by the compiler (a whole world and a base part), as
    // every constructor is; there is no other to write.
    GameAppBPWorld();
    ~GameAppBPWorld() override;

    float getWorldSize() const override { return 300.0f; }
    bool deleteNode(GLES2Node *node) override;
    // Every node, with the track proxies off meanwhile (GL thread).
    void deleteAllNodes() override;
    bool update(GLES2Renderer *renderer, float timeStep) override;
    void prepareStencil(GLES2Renderer *renderer) override;
    void setupDefaultLight() override;
    // A pass that reaches below layer 0 draws the sky (outside edit mode):
    // behind the opaque nodes and before the transparent ones, so that it is
    // shaded only where nothing opaque covers it.
    void draw(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer, GLKMatrix4 parentMatrix) override;
    void drawNodeSections(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer, bool transparentPass,
                          GLKMatrix4 parentMatrix) override;
    // Whether the terrain, drawn whole in this pass's opaque nodes, fills the
    // whole picture of the current projection and view (drawing thread).
    virtual bool isViewFilledByGround();
    // The sky behind the opaque nodes, unless the ground fills the picture:
    // then only within the bounds of the tunnel openings, if any; in the
    // water's reflection only where the water reads it.
    void drawSkyWhereItShows(GLES2Renderer *renderer = nullptr);

    BPNode *getGroundNode() const override;
    void updateNodes(GLES2Renderer *renderer, float timeStep) override;
    void stepSimulation(float timeStep) override;
    void setupGroundNode(bool queued) override;
    BPNode *createGroundNode() override;
    void cleanupOutsideWorld() override;
    // How far out from the middle the ground reaches (its larger half side,
    // else half the world): a body beyond it is cleaned away.
    float getGroundHalfSize() const;
    void cleanupEndedLifeTime() override;

    virtual bool hasTerrainAndWater();
    virtual void clearNodes();
    // The base initialisation, ground, VTF terrain, water and a new scene
    // (GL thread); nodes go through the add queue when the flag is set.
    virtual void resetScene(bool queued);
    virtual void createScene();
    virtual GLES2Node *getTerrainNode();
    virtual GLES2Node *getWaterNode();
    virtual float getFarSize() const { return getWorldSize() * 10.0f; }
    virtual void createWaterNode(bool queued);
    virtual void createTerrainNode(bool queued);
    virtual GLES2Node *findGameNode(int kind);
    virtual GLES2Node *getGameNode(int kind);
    virtual void drawTunnelStencil(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    virtual void drawTerrainHoleMask(GLES2Renderer *renderer, GLKMatrix4 parentMatrix);
    // The mouths that this frame's stencil pass marked, drawn again as it drew
    // them (world matrices, its program) in whatever depth, stencil and colour
    // state the caller has set (drawing thread).
    void drawTunnelMouths(GLES2Renderer *renderer);
    // True when the world point lies within the box of some tunnel's tube
    // found by this frame's passes (drawing thread).
    bool isInsideATube(GLKVector3 eye) const;
    // How far the world point lies from the box of the nearest tube of the
    // tunnels this frame's passes found, mouths included (0 inside one);
    // FLT_MAX when there is none (drawing thread).
    float distanceToATube(GLKVector3 point) const;
    // True when the world point lies inside some tunnel's tube itself, at
    // least inset in from its walls, of the tunnels this frame's passes
    // found (drawing thread).
    bool isWithinATube(GLKVector3 point, float inset) const;
    // Widens rect (u0, v0, u1, v1: fractions of the picture) to take in the
    // parts of the picture where this frame's tunnel mouths lie, as
    // projectionView shows them; false when they cannot be bounded so (a mouth
    // not built, beside or behind the eye).
    bool addTunnelMouthsToScreenRect(const GLKMatrix4 &projectionView, GLKVector4 &rect);
    // True while an edit still finishes in later updates: terrain commands
    // waiting for the GL thread (a stroke and its read-back, an upload) or
    // structures waiting to be set down on changed ground.
    virtual bool hasPendingEdits();
    // A query kept for later use; answers 0.
    virtual int32_t queryReserved() const { return 0; }
    // The scene's last three reserved queries (0 without a scene); nothing
    // asks them yet.
    int32_t querySceneReserved2() const;
    int32_t querySceneReserved3() const;
    int32_t querySceneReserved4() const;
    // Two more kept for later use; both answer 0.
    static int32_t reservedAnswer1();
    static int32_t reservedAnswer2();

    GameAppBPWorldScene *getScene() const { return _scene.get(); }

private:
    // A node kept between frames: the pointer and the object id it had.
    struct CachedNode {
        GLES2Node *node = nullptr;
        int64_t id = 0;
    };
    static bool isGameNodeOfKind(GLES2Node *node, int kind);
    GLES2Node *liveCachedNode(int kind) const;
    void setCachedNode(int kind, GLES2Node *node);
    // One pass of the tunnels of the pieces collected for this frame.
    void drawTunnels(GLES2Renderer *renderer, int pass);
    // The parts of the picture (u0, v0, u1, v1: fractions from its lower left
    // corner) where each of this frame's tunnel mouths lies, as projectionView
    // shows it, into the mouth rectangles (none for a mouth off the picture);
    // false when a mouth cannot be bounded so.
    bool findTunnelMouthRects(const GLKMatrix4 &projectionView);

    std::unique_ptr<GameAppBPWorldScene> _scene;
    mutable CachedNode _cache[3];
    // The pieces with tunnels, gathered again for each stencil pass; kept so
    // that a frame allocates nothing once it has seen as many.
    std::vector<GameAppTrackNode *> _tunnelTracks;
    // The mouths' parts of the picture found last (findTunnelMouthRects).
    std::vector<GLKVector4> _tunnelMouthRects;
};
