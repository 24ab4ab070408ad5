// The smoke of steam locomotives: puffs handed out by the cars, held and
// drawn by one scene node shared by every train.
#include "game/trains/GameAppTrainNode.h"

#include "game/base/GameAppResourseManager.h"
#include "game/base/GameAppValues.h"

#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "geometry/CGLESQuad.h"
#include "platform/Platform.h"
#include "scene/GLES2NodeTexture.h"

#include <algorithm>

namespace {

// Measured from the puff to the present position of its train, not to where it was given off.
constexpr float kMaxOwnerDistance = 50.0f;
constexpr double kMaxAge = 10.0;

} // namespace

// The registered smoke node is held weakly among the game's values.
GameAppTrainNode::SLSmokeNode *GameAppTrainNode::getSmokeNode() {
    // The unchecked cast relies on the slot holding an SLSmokeNode, which is what the node's
    // constructor stores there.
    return static_cast<SLSmokeNode *>(GameAppIF::gameValues().smokeNode.live());
}

// ---- one puff ----

GameAppTrainNode::SLSmoke::SLSmoke(GameAppTrainNode *train, GLKVector3 offset)
    : owner(train), ownerId(train != nullptr ? train->getObjectId() : 0), birthTime(Platform::MediaTime()) {
    // The train's position is taken once, at birth, so the puff stays behind as the train drives
    // on. The object id kept beside the pointer lets update() tell whether the owner still exists
    // before touching it.
    const GLKVector3 base = train != nullptr ? train->getPosition() : GLKVector3Make(0, 0, 0);
    position = GLKVector3Add(base, offset);
}

// Answers false once the puff is finished, and the node then deletes it. Growth, rise and fading
// follow the time step, while the age limit runs on the media clock.
bool GameAppTrainNode::SLSmoke::update(float timeStep) {
    position.y += timeStep;
    size += 0.5f * timeStep;
    alpha -= 0.15f * timeStep;
    // An eighth of pi radians per unit of time, or 22.5 degrees.
    angle = (float)((double)angle + (double)timeStep * 0.7853981633974483 * 0.5);
    if (alpha < 0.01f || Platform::MediaTime() - birthTime > kMaxAge) return false;
    // A puff whose train is gone skips the distance test and lives on until it fades or grows too
    // old.
    if (GLES2Object::isLiveObject(owner, ownerId)) {
        return GLKVector3Distance(position, owner->getPosition()) <= kMaxOwnerDistance;
    }
    return true;
}

void GameAppTrainNode::SLSmoke::draw(const GLES2RendererCameraPosition &camera) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESQuad *quad = CGLESQuad::getStandardGeometry();
    if (gl == nullptr || quad == nullptr) return;
    GLKVector3 v = camera.direction;
    // A zero direction is left as it is, since normalizing it would divide by zero.
    if (GLKVector3Length(v) > 0.0f) v = GLKVector3Normalize(v);
    // Turns the quad's +Z against the viewing direction so that it faces the camera; the puff's
    // own spin is then applied about that axis.
    const GLKQuaternion q = GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(0, 0, 1), GLKVector3Negate(v));
    gl->pushMatrix();
    gl->translate(position.x, position.y, position.z);
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(q));
    gl->rotate(angle * 57.29577951308232f, 0, 0, 1);
    gl->scale(size, size, 1);
    quad->draw();
    gl->popMatrix();
}

// ---- the node ----

GameAppTrainNode::SLSmokeNode::SLSmokeNode()
    : GLES2Node(0, GLKVector3Make(0, 0, 0), GLKQuaternionIdentity, 1.0f) {
    setTransparent(true);
    setAlwaysDrawn(true);
    // The puffs lie wherever trains have been, far from the node's own position at the origin, so
    // culling by the node would lose visible smoke.
    setFrustumCullingDisabled(true);
    // The first node keeps the registration; a further one does not replace it.
    if (getSmokeNode() == nullptr) {
        GameAppIF::gameValues().smokeNode.set(this);
    }
}

GameAppTrainNode::SLSmokeNode::~SLSmokeNode() {
    GameAppIF::gameValues().smokeNode.clearIf(this);
    clearPuffs();
}

void GameAppTrainNode::SLSmokeNode::addPuff(GameAppTrainNode *train, GLKVector3 offset) {
    if (train == nullptr || !GLES2Object::isLiveObject(train)) return;
    // The node owns the puff from here on: it is deleted in update() when finished, or in
    // clearPuffs().
    _puffs.push_back(new SLSmoke(train, offset));
}

void GameAppTrainNode::SLSmokeNode::clearPuffs() {
    for (SLSmoke *puff : _puffs) delete puff;
    _puffs.clear();
}

void GameAppTrainNode::SLSmokeNode::update(GLES2Renderer *renderer, float timeStep) {
    GLES2Node::update(renderer, timeStep);
    if (getWorld() == nullptr) return;
    // Runs backwards so that erasing an entry does not move one still to be visited. Testing
    // before the decrement also keeps an empty list from wrapping the unsigned index.
    for (size_t i = _puffs.size(); i-- > 0;) {
        if (!_puffs[i]->update(timeStep)) {
            delete _puffs[i];
            _puffs.erase(_puffs.begin() + (std::ptrdiff_t)i);
        }
    }
}

void GameAppTrainNode::SLSmokeNode::setupOnGLThread() {
    GLES2Node::setupOnGLThread();
    std::string path;
    GameAppResourseManager::getModelTextureFilePath(GameAppResourseManager::kModelKindTrain, "smoke.png", path);
    setNodeTexture(new GLES2NodeTexture(std::vector<std::string>{path}, std::vector<std::string>(), 1));
}

void GameAppTrainNode::SLSmokeNode::drawContents(GLES2Renderer *renderer, bool, GLKMatrix4) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // Smoke is left out of the shadow depth pass, so it casts no shadow.
    if (_puffs.empty() || gl == nullptr || renderer == nullptr || gl->isShadowDepthShaderCurrent()) return;
    const GLES2RendererCameraPosition camera = renderer->getCameraPosition();
    gl->pushMatrix();
    gl->glDisable(GL_LIGHTING);
    gl->glEnable(GL_BLEND);
    // Plain alpha blending: the smoke texture is light all over and only its
    // alpha shapes the puff, so a maximum blend would draw solid squares.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    gl->glColor4f(1, 1, 1, 0.25f);
    for (size_t i = _puffs.size(); i-- > 0;) _puffs[i]->draw(camera);
    // The blend, lighting and colour states are set to fixed values afterwards, not to those found
    // on entry.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    gl->glEnable(GL_LIGHTING);
    gl->glDisable(GL_BLEND);
    gl->glColor4f(1, 1, 1, 1);
    gl->popMatrix();
}
