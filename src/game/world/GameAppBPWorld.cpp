#include "game/world/GameAppBPWorld.h"

#include "game/world/GameAppBPWorldScene.h"
#include "game/base/GameAppIFServices.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeAccessory.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "core/CGLESFrameBuffer.h"
#include "core/CGLESSaveRestoreFrameBuffer.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2Capability.h"
#include "core/GLES2MathUtil.h"
#include "core/GLES2SaveRestoreShader.h"
#include "core/GLES2Shader.h"
#include "core/GLES2ShaderManager.h"
#include "physics/BPCollisionBody.h"
#include "physics/BPPlaneSurface.h"
#include "railway/BPRailwayTrackProxy.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2NodeStencil.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>

namespace {

// Every processed contact between two bodies that carry a node is recorded
// on both nodes.
bool recordContactPoint(btManifoldPoint &, void *object0, void *object1) {
    auto *collision0 = static_cast<btCollisionObject *>(object0);
    auto *collision1 = static_cast<btCollisionObject *>(object1);
    if (collision0 == nullptr || collision1 == nullptr) {
        return false;
    }
    auto *node0 = static_cast<BPNode *>(collision0->getUserPointer());
    auto *node1 = static_cast<BPNode *>(collision1->getUserPointer());
    if (node0 == nullptr || node1 == nullptr) {
        return false;
    }
    if (auto *body0 = dynamic_cast<BPCollisionBody *>(node0)) {
        body0->recordContact(node1);
    }
    if (auto *body1 = dynamic_cast<BPCollisionBody *>(node1)) {
        body1->recordContact(node0);
    }
    return false;
}

// Work that must run on the drawing thread: refused only when another thread
// is marked as it.
bool isOnGLThread() { return GLES2::IsGLThread() || !GLES2::HasGLThread(); }

bool isGLVersion3() { return GLES2Capability::GetGLVersion() >= 3.0f; }

} // namespace

GameAppBPWorld::GameAppBPWorld() {
    gContactProcessedCallback = recordContactPoint;
    setSortedDrawEnabled(true);
    setNodeSectionsEnabled(true);
}

GameAppBPWorld::~GameAppBPWorld() {
    BPRailwayTrackProxy::clearProxies(this, false);
    _scene.reset();
    deleteAllNodesExcept(nullptr);
}

int32_t GameAppBPWorld::querySceneReserved2() const { return _scene ? _scene->reservedQuery2() : 0; }

int32_t GameAppBPWorld::querySceneReserved3() const { return _scene ? _scene->reservedQuery3() : 0; }

int32_t GameAppBPWorld::querySceneReserved4() const { return _scene ? _scene->reservedQuery4() : 0; }

int32_t GameAppBPWorld::reservedAnswer1() { return 0; }

int32_t GameAppBPWorld::reservedAnswer2() { return 0; }

void GameAppBPWorldScene::reservedNoOperation() {}

// ---- the cached game nodes ----

bool GameAppBPWorld::isGameNodeOfKind(GLES2Node *node, int kind) {
    switch (kind) {
    case kGameNodeGround: return dynamic_cast<GameAppTextureNode::GameAppTextureGround *>(node) != nullptr;
    case kGameNodeWater: return dynamic_cast<GameAppTextureNode::GameAppTextureWater *>(node) != nullptr;
    case kGameNodeTerrain: return dynamic_cast<GameAppVTFTerrainNode *>(node) != nullptr;
    default: return false;
    }
}

GLES2Node *GameAppBPWorld::liveCachedNode(int kind) const {
    if (kind < 0 || kind > 2) {
        return nullptr;
    }
    CachedNode &cached = _cache[kind];
    if (cached.node != nullptr && !GLES2Object::isLiveObject(cached.node, cached.id)) {
        cached = CachedNode();
    }
    return cached.node;
}

void GameAppBPWorld::setCachedNode(int kind, GLES2Node *node) {
    if (kind < 0 || kind > 2) {
        return;
    }
    _cache[kind].node = node;
    _cache[kind].id = node != nullptr ? node->getObjectId() : 0;
}

GLES2Node *GameAppBPWorld::findGameNode(int kind) {
    setCachedNode(kind, nullptr);
    GLES2Node *root = getRootNode();
    if (root == nullptr) {
        return nullptr;
    }
    for (GLES2Node *child : root->getChildren()) {
        if (child != nullptr && GLES2Object::isLiveObject(child) && !isNodeQueuedForRemoval(child) &&
            isGameNodeOfKind(child, kind)) {
            setCachedNode(kind, child);
            return child;
        }
    }
    return nullptr;
}

GLES2Node *GameAppBPWorld::getGameNode(int kind) {
    GLES2Node *node = liveCachedNode(kind);
    if (node == nullptr || !isGameNodeOfKind(node, kind)) {
        setCachedNode(kind, nullptr);
        return nullptr;
    }
    return node;
}

GLES2Node *GameAppBPWorld::getTerrainNode() { return getGameNode(kGameNodeTerrain); }

GLES2Node *GameAppBPWorld::getWaterNode() { return getGameNode(kGameNodeWater); }

BPNode *GameAppBPWorld::getGroundNode() const {
    return dynamic_cast<BPNode *>(const_cast<GameAppBPWorld *>(this)->getGameNode(kGameNodeGround));
}

bool GameAppBPWorld::hasTerrainAndWater() { return getTerrainNode() != nullptr && getWaterNode() != nullptr; }

// ---- node deletion ----

bool GameAppBPWorld::deleteNode(GLES2Node *node) {
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    for (int kind = 0; kind < 3; kind++) {
        if (_cache[kind].node == node) {
            setCachedNode(kind, nullptr);
        }
    }
    // The tunnels found by the last stencil pass are walked again before
    // the next one finds them anew.
    _tunnelTracks.erase(std::remove(_tunnelTracks.begin(), _tunnelTracks.end(), node), _tunnelTracks.end());
    return BPSoftWorld::deleteNode(node);
}

void GameAppBPWorld::deleteAllNodes() {
    CMISC_FAIL_IF_MSG(!isOnGLThread(), "the world's nodes are deleted on the GL thread only");
    BPRailwayTrackProxy::DisabledScope proxiesOff;
    _tunnelTracks.clear();
    deleteAllNodesExcept(nullptr);
}

void GameAppBPWorld::clearNodes() {
    _tunnelTracks.clear();
    deleteAllNodesExcept(nullptr);
}

// ---- scene ----

void GameAppBPWorld::resetScene(bool queued) {
    CMISC_FAIL_IF_MSG(!isOnGLThread(), "the scene is reset on the GL thread only");
    BPSoftWorld::initialize();
    setupGroundNode(queued);
    createTerrainNode(queued);
    createWaterNode(queued);
    createScene();
}

void GameAppBPWorld::createScene() {
    _scene.reset();
    _scene = std::make_unique<GameAppBPWorldScene>(this);
    setGravity(_scene->getGravity());
    _scene->onCreated();
}

void GameAppBPWorld::createWaterNode(bool queued) {
    auto *water = static_cast<GameAppTextureNode::GameAppTextureWater *>(findGameNode(kGameNodeWater));
    if (water == nullptr) {
        float size = getWorldSize();
        water = GLES2Object::create<GameAppTextureNode::GameAppTextureWater>(
            60, 60, GLKVector3Make(size, 0.0f, size),
            GameAppTextureNode::calcPlaneTextureScale(60, GLKVector2Make(size, size)));
        water->setAlwaysDrawn(true);
        if (queued) {
            addNode(water);
        } else {
            addNodeNow(water);
        }
    }
    setCachedNode(kGameNodeWater, water);
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(getTerrainNode());
    if (terrain != nullptr) {
        GLKVector3 size = terrain->getSize();
        water->setDrawSize(size.x, size.y, size.z);
    }
}

void GameAppBPWorld::createTerrainNode(bool queued) {
    if (!isGLVersion3() || getDynamicsWorld() == nullptr) {
        return;
    }
    if (findGameNode(kGameNodeTerrain) != nullptr) {
        return;
    }
    auto *terrain = GLES2Object::create<GameAppVTFTerrainNode>();
    if (queued) {
        addNode(terrain);
    } else {
        addNodeNow(terrain);
    }
    terrain->clearHeight(false, queued);
    setCachedNode(kGameNodeTerrain, terrain);
}

// ---- per frame ----

void GameAppBPWorld::draw(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                          GLKMatrix4 parentMatrix) {
    // Without sections the nodes come in one run: the sky goes first.
    if (lowestLayer < 0 && !isNodeSectionsEnabled() && !hasNodesWaitingForSetup()) {
        GameAppTextureNode::drawSkyUnlessEditing(renderer, this);
    }
    BPSoftWorld::draw(renderer, lowestLayer, highestLayer, parentMatrix);
}

void GameAppBPWorld::drawNodeSections(GLES2Renderer *renderer, int32_t lowestLayer, int32_t highestLayer,
                                      bool transparentPass, GLKMatrix4 parentMatrix) {
    // The sky lies behind every node, so it goes after the opaque ones, and
    // not at all where the ground they drew fills the whole picture.
    GameAppVTFTerrainNode *drawnAhead = nullptr;
    if (!transparentPass) {
        if (auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(getTerrainNode())) {
            terrain->resetDrawnWhole();
            // Ground with tunnel openings goes ahead of every other node: in
            // an opening its draw puts the far depth back, which would take
            // it from a node drawn there before.
            const int32_t layer = terrain->getDrawLayer();
            if (terrain->hasOpeningsInStencil() && terrain->isSetUp() && terrain->isVisible() &&
                !terrain->isTransparent() && layer >= lowestLayer && layer <= highestLayer &&
                !isNodeQueuedForRemoval(terrain)) {
                terrain->drawGL(renderer, parentMatrix);
                terrain->setDrawnAhead(true);
                drawnAhead = terrain;
            }
        }
    } else if (lowestLayer < 0 && renderer != nullptr && !renderer->isEditMode()) {
        drawSkyWhereItShows(renderer);
    }
    BPSoftWorld::drawNodeSections(renderer, lowestLayer, highestLayer, transparentPass, parentMatrix);
    if (drawnAhead != nullptr) {
        drawnAhead->setDrawnAhead(false);
    }
}

void GameAppBPWorld::drawSkyWhereItShows(GLES2Renderer *renderer) {
    // The shadow pass draws no sky, and runs before this frame's stencil
    // pass has found the tunnels.
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    const int *boxes = nullptr;
    const int boxCount = renderer != nullptr ? renderer->getReflectionReadBoxes(boxes) : 0;
    if (boxCount > 0) {
        GameAppTextureNode::drawSkyInBoxes(this, boxes, boxCount, renderer->getReflectionScissor());
        return;
    }
    if (!isViewFilledByGround()) {
        GameAppTextureNode::drawSky(this);
        return;
    }
    // The ground fills the picture but for its tunnel openings: the sky can
    // show only through them.
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(getTerrainNode());
    if (terrain == nullptr || !terrain->hasOpeningsInStencil()) {
        return;
    }
    GLKVector4 rect = GLKVector4Make(1.0f, 1.0f, 0.0f, 0.0f);
    if (!addTunnelMouthsToScreenRect(GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()), rect)) {
        GameAppTextureNode::drawSky(this);
        return;
    }
    GameAppTextureNode::drawSkyWithin(this, rect);
}

namespace {

// The bound (x0, y0, x1, y1) around a start bound and every one of the parts.
GLKVector4 boundAround(const std::vector<GLKVector4> &parts, GLKVector4 bound) {
    for (const GLKVector4 &part : parts) {
        bound = GLKVector4Make(std::min(bound.x, part.x), std::min(bound.y, part.y), std::max(bound.z, part.z),
                               std::max(bound.w, part.w));
    }
    return bound;
}

} // namespace

bool GameAppBPWorld::findTunnelMouthRects(const GLKMatrix4 &projectionView) {
    _tunnelMouthRects.clear();
    for (GameAppTrackNode *piece : _tunnelTracks) {
        const GLKMatrix4 matrix = GLKMatrix4Multiply(projectionView, piece->getModelMatrix());
        for (const GameAppTrackNode::GameAppTrackTunnel *tunnel : piece->getTunnels()) {
            // Each mouth on its own, so that one off the picture does not
            // stretch a bound to the edge.
            for (int end = 0; end < 2; end++) {
                GLKVector3 min, max;
                GLKVector4 mouth = GLKVector4Make(1.0f, 1.0f, 0.0f, 0.0f);
                if (!tunnel->getMouthBounds(end, min, max) ||
                    !GLES2MathUtil::AddBoxToScreenRect(matrix, min, max, mouth)) {
                    return false;
                }
                mouth = GLKVector4Make(std::max(mouth.x, 0.0f), std::max(mouth.y, 0.0f), std::min(mouth.z, 1.0f),
                                       std::min(mouth.w, 1.0f));
                if (mouth.x < mouth.z && mouth.y < mouth.w) {
                    _tunnelMouthRects.push_back(mouth);
                }
            }
        }
    }
    // Parts that meet (the two mouths where pieces join, a mouth seen
    // through another) become one, so that no pixel is drawn in two: a
    // hundredth of the picture apart counts as meeting.
    const float kMeet = 0.01f;
    for (size_t i = 0; i < _tunnelMouthRects.size(); i++) {
        for (size_t j = i + 1; j < _tunnelMouthRects.size(); j++) {
            GLKVector4 &a = _tunnelMouthRects[i];
            const GLKVector4 &b = _tunnelMouthRects[j];
            if (a.x <= b.z + kMeet && b.x <= a.z + kMeet && a.y <= b.w + kMeet && b.y <= a.w + kMeet) {
                a = GLKVector4Make(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
                _tunnelMouthRects.erase(_tunnelMouthRects.begin() + (ptrdiff_t)j);
                j = i; // the grown part may meet one passed over
            }
        }
    }
    return true;
}

bool GameAppBPWorld::addTunnelMouthsToScreenRect(const GLKMatrix4 &projectionView, GLKVector4 &rect) {
    if (!findTunnelMouthRects(projectionView)) {
        return false;
    }
    rect = boundAround(_tunnelMouthRects, rect);
    return true;
}

bool GameAppBPWorld::isViewFilledByGround() {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // A clip plane (the reflection) cuts the ground away.
    if (gl == nullptr || gl->getClipPlaneCount() > 0) {
        return false;
    }
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(getTerrainNode());
    return terrain != nullptr &&
           terrain->coversView(GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()));
}

bool GameAppBPWorld::update(GLES2Renderer *renderer, float timeStep) {
    // Nodes of this world: those queued for it and those in it waiting for
    // their set-up (one outside every world waits for ever).
    bool nodesWerePending = hasNodesWaitingForSetup();
    bool result = BPSoftWorld::update(renderer, timeStep);
    // New nodes may have changed the ground under the structures.
    if (nodesWerePending) {
        GameAppStructureNode::requestTerrainPlacementForAll();
    }
    GameAppStructureNode::applyPendingTerrainPlacement();
    GameAppIF::runPostLoadAction(nodesWerePending);
    if (_scene != nullptr) {
        _scene->updateFrameTime(renderer);
    }
    return result;
}

bool GameAppBPWorld::hasPendingEdits() {
    auto *terrain = dynamic_cast<GameAppVTFTerrainNode *>(getTerrainNode());
    if (terrain != nullptr && terrain->hasPendingEdits()) {
        return true;
    }
    return GameAppStructureNode::isTerrainPlacementPending(this);
}

void GameAppBPWorld::updateNodes(GLES2Renderer *renderer, float timeStep) {
    BPSoftWorld::updateNodes(renderer, timeStep * kTimeScale);
}

void GameAppBPWorld::stepSimulation(float timeStep) {
    if (timeStep != 0.0f) {
        BPSoftWorld::stepSimulation(timeStep * kTimeScale);
    }
}

void GameAppBPWorld::setupGroundNode(bool) {}

BPNode *GameAppBPWorld::createGroundNode() { return nullptr; }

void GameAppBPWorld::cleanupOutsideWorld() {
    if (_scene == nullptr || !_scene->isCleanupEnabled()) {
        return;
    }
    cleanupOutsideGroundObject(getGroundHalfSize());
}

float GameAppBPWorld::getGroundHalfSize() const {
    if (auto *ground = dynamic_cast<BPPlaneSurface *>(getGroundNode())) {
        GLKVector3 size = ground->getSize();
        return std::max(size.x, size.z) * 0.5f;
    }
    return getWorldSize() * 0.5f;
}

void GameAppBPWorld::cleanupEndedLifeTime() {
    if (_scene != nullptr && _scene->isCleanupEnabled()) {
        BPSoftWorld::cleanupEndedLifeTime();
    }
}

void GameAppBPWorld::setupDefaultLight() {
    if (_scene != nullptr) {
        _scene->onSetupDefaultLight();
    }
    GLES2Node *root = getRootNode();
    if (root == nullptr) {
        return;
    }
    float s = getWorldSize();
    GLKVector3 position = GLKVector3Make(s / 4.0f, s / 2.0f, s / 4.0f);
    GLES2LightNode *light = GLES2LightNode::getLightById(0);
    if (light != nullptr) {
        light->setPosition(position.x, position.y, position.z);
        light->setDiffuse(0.9f, 0.9f, 0.9f);
        light->setAmbient(0.1f, 0.1f, 0.1f);
        return;
    }
    GLES2LightNode::createPointLight(root, 12, position, GLKVector3Make(1.0f, 1.0f, 1.0f),
                                     GLKVector3Make(0.9f, 0.9f, 0.9f), GLKVector3Make(0.1f, 0.1f, 0.1f), 4.0f * s);
}

// ---- stencil passes ----

void GameAppBPWorld::prepareStencil(GLES2Renderer *renderer) {
    if (renderer == nullptr || !renderer->isDrawingStencil()) {
        return;
    }
    drawTunnelStencil(renderer, GLKMatrix4Identity);
    drawTerrainHoleMask(renderer, GLKMatrix4Identity);
}

void GameAppBPWorld::drawTunnelStencil(GLES2Renderer *renderer, GLKMatrix4) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(getTerrainNode());
    if (gl == nullptr || renderer == nullptr || !isGLVersion3() || terrain == nullptr || !terrain->isSetUp()) {
        return;
    }
    if (renderer->isDrawingStencil() && terrain->getStencil() == nullptr) {
        terrain->setStencil(new GLES2NodeStencil(GL_EQUAL, 1));
    }
    if (GLES2NodeStencil *stencil = terrain->getStencil()) {
        stencil->setEnabled(true);
    }
    // Without tunnels there is no opening to mark, and the terrain draws
    // itself without a stencil test.
    const bool openings = GameAppTrackNode::collectTracksWithTunnels(_tunnelTracks) > 0;
    terrain->setOpeningsInStencil(openings);
    if (!openings) {
        return;
    }
    // The stencil becomes 2 where a tunnel mouth shows in front of the outer
    // tubes. The ground is not drawn here: it is drawn once, by its own
    // draw, which keeps it only where it lies in front of a marked mouth.
    gl->uploadPendingUniforms();
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_TRUE);
    gl->setStencilWriteMask(0xFF);
    glEnable(GL_DEPTH_TEST);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Only the pixels of the mouths take a mark, and the depth is cleared
    // again afterwards: where each mouth can be bounded on the picture, both
    // draws are kept to its bounds in turn (a pixel two bounds share is
    // marked again as it was), and left out when no mouth is on it.
    CGLESFrameBuffer *target = CGLESFrameBuffer::GetCurrentFrameBuffer();
    const bool bounded =
        target != nullptr && findTunnelMouthRects(GLKMatrix4Multiply(gl->getProjectionMatrix(), gl->getViewMatrix()));
    // Both draws run once a bound: past a few bounds, one around them all
    // costs less than drawing every tunnel again for each.
    constexpr size_t kMostRounds = 4;
    if (bounded && _tunnelMouthRects.size() > kMostRounds) {
        const GLKVector4 all = boundAround(_tunnelMouthRects, _tunnelMouthRects.front());
        _tunnelMouthRects.resize(1);
        _tunnelMouthRects.front() = all;
    }
    const size_t rounds = bounded ? _tunnelMouthRects.size() : 1;
    glDepthFunc(GL_LESS);
    gl->glFrontFace(GL_CCW);
    for (size_t round = 0; round < rounds; round++) {
        if (bounded) {
            GameAppTextureNode::scissorTo(target, _tunnelMouthRects[round]);
        }
        gl->setStencilWriteMask(0);
        gl->glDisable(GL_STENCIL_TEST);
        glDepthMask(GL_TRUE);
        drawTunnels(renderer, 1);
        gl->glEnable(GL_STENCIL_TEST);
        gl->setStencilWriteMask(0xFF);
        glStencilFunc(GL_ALWAYS, 2, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glDepthMask(GL_FALSE);
        drawTunnels(renderer, 2);
    }
    if (bounded) {
        gl->glDisable(GL_SCISSOR_TEST);
    }

    gl->glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    gl->setStencilWriteMask(0);
    glDepthFunc(GL_LESS);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void GameAppBPWorld::drawTunnelMouths(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (gl == nullptr || _tunnelTracks.empty()) {
        return;
    }
    // The program and the world matrices of the stencil pass, so that the
    // mouths cover the very pixels that pass marked.
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kFillColor));
    if (!shader.isValid()) {
        return;
    }
    const GLenum front = gl->getFrontFace();
    gl->pushMatrix();
    gl->loadIdentity(GLES2::MatrixModel);
    gl->glFrontFace(GL_CCW);
    gl->uploadPendingUniforms();
    drawTunnels(renderer, 2);
    gl->popMatrix();
    gl->glFrontFace(front);
    gl->uploadPendingUniforms();
}

void GameAppBPWorld::drawTunnels(GLES2Renderer *renderer, int pass) {
    for (GameAppTrackNode *piece : _tunnelTracks) {
        piece->drawTunnelsForPass(renderer, pass);
    }
}

void GameAppBPWorld::drawTerrainHoleMask(GLES2Renderer *renderer, GLKMatrix4) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    auto *terrain = static_cast<GameAppVTFTerrainNode *>(getTerrainNode());
    if (terrain != nullptr) {
        terrain->setTubeInsideInMask(false, 0.0f);
    }
    if (gl == nullptr || renderer == nullptr || !isGLVersion3() || renderer->isDrawingShadowMap() ||
        terrain == nullptr || !terrain->isSetUp() || terrain->getHoleMaskFrameBuffer() == nullptr) {
        return;
    }
    // The mask is seen through the camera of the frame: the terrain finds its
    // texel by the same projection and view.
    CGLESFrameBuffer *mask = terrain->getHoleMaskFrameBuffer();
    const GLKMatrix4 view = gl->getViewMatrix();
    mask->setProjectionMatrix(gl->getProjectionMatrix());
    mask->setViewMatrix(view);
    mask->setProjectionViewMatrix(GLKMatrix4Multiply(gl->getProjectionMatrix(), view));
    GameAppTrackNode::collectTracksWithTunnels(_tunnelTracks);
    bool invertible = false;
    const GLKMatrix4 eyeToWorld = GLKMatrix4Invert(view, &invertible);
    const bool inside =
        invertible && isInsideATube(GLKVector3Make(eyeToWorld.m[12], eyeToWorld.m[13], eyeToWorld.m[14]));
    // The ground reads the mask only for an eye inside a tube; for an eye
    // outside every tube only the debug views show it, and without them it
    // is not drawn at all (its camera stays the frame's).
    if (!inside && !renderer->isRenderFlag(GLES2RenderFlag::kDebugViews)) {
        return;
    }
    CGLESSaveRestoreFrameBuffer frameBuffer(mask);
    GLES2SaveRestoreShader shader(GLES2ShaderManager::GetShader(GLES2ShaderId::kDepthColor));
    const float zFar = renderer->getCamera().zFar;
    if (GLES2Shader *program = gl->getCurrentShader()) {
        program->setDepthColorZFar(zFar);
    }
    gl->uploadPendingUniforms();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Both sides of the tubes into the depth.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    gl->glFrontFace(GL_CCW);
    drawTunnels(renderer, 1);
    gl->glFrontFace(GL_CW);
    drawTunnels(renderer, 1);
    gl->glFrontFace(GL_CCW);
    if (!inside) {
        // The mouths in front of them into the mask with their depth. A
        // mouth faces out of its tube (counter-clockwise seen from outside),
        // so the mouths are drawn with the usual front faces.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        drawTunnels(renderer, 2);
    } else {
        // An eye inside a tube sees the tube's walls and mouths from within:
        // where such an inner side is the nearest of all the tubes' sides,
        // the pixel's ray runs inside the tube up to it, and its depth goes
        // to the mask. Ground before it lies in the tube.
        gl->glFrontFace(GL_CW);
        drawTunnels(renderer, 2);
        gl->glFrontFace(GL_CCW);
        drawTunnels(renderer, 2);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        gl->glFrontFace(GL_CW);
        drawTunnels(renderer, 1);
        drawTunnels(renderer, 2);
        gl->glFrontFace(GL_CCW);
        terrain->setTubeInsideInMask(true, zFar);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glDisable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    gl->setStencilWriteMask(0);
    glDepthFunc(GL_LESS);
}

namespace {

// Calls visit(tunnel, point in the piece's own frame) for each tunnel of the
// pieces until a visit answers true; whether one did.
template <class Visit>
bool visitTunnelsAt(const std::vector<GameAppTrackNode *> &pieces, GLKVector3 point, Visit visit) {
    for (GameAppTrackNode *piece : pieces) {
        bool invertible = false;
        const GLKMatrix4 toPiece = GLKMatrix4Invert(piece->getModelMatrix(), &invertible);
        if (!invertible) {
            continue;
        }
        const GLKVector3 local = GLKMatrix4MultiplyAndProjectVector3(toPiece, point);
        for (const GameAppTrackNode::GameAppTrackTunnel *tunnel : piece->getTunnels()) {
            if (visit(tunnel, local)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool GameAppBPWorld::isWithinATube(GLKVector3 point, float inset) const {
    return visitTunnelsAt(_tunnelTracks, point,
                          [inset](const GameAppTrackNode::GameAppTrackTunnel *tunnel, GLKVector3 local) {
                              return tunnel->holdsPoint(local, inset);
                          });
}

float GameAppBPWorld::distanceToATube(GLKVector3 point) const {
    float nearest = FLT_MAX;
    visitTunnelsAt(_tunnelTracks, point,
                   [&nearest](const GameAppTrackNode::GameAppTrackTunnel *tunnel, GLKVector3 local) {
                       GLKVector3 min, max;
                       if (tunnel->getTubeBounds(min, max)) {
                           GLKVector3 gap;
                           for (int axis = 0; axis < 3; axis++) {
                               gap.v[axis] =
                                   std::max({0.0f, min.v[axis] - local.v[axis], local.v[axis] - max.v[axis]});
                           }
                           nearest = std::min(nearest, GLKVector3Length(gap));
                       }
                       return false;
                   });
    return nearest;
}

bool GameAppBPWorld::isInsideATube(GLKVector3 eye) const {
    // The box of each tube, widened by a unit: an eye a little outside a
    // mouth sees past the near plane into the tube.
    const GLKVector3 margin = GLKVector3Make(1.0f, 1.0f, 1.0f);
    return visitTunnelsAt(_tunnelTracks, eye,
                          [&margin](const GameAppTrackNode::GameAppTrackTunnel *tunnel, GLKVector3 local) {
                              GLKVector3 min, max;
                              if (!tunnel->getTubeBounds(min, max)) {
                                  return false;
                              }
                              min = GLKVector3Subtract(min, margin);
                              max = GLKVector3Add(max, margin);
                              return local.x >= min.x && local.y >= min.y && local.z >= min.z && local.x <= max.x &&
                                     local.y <= max.y && local.z <= max.z;
                          });
}
