/*
 * Builds and draws the meshes a track piece carries along with it: a bridge, a truss bridge and
 * rows of lamps. A subclass's rebuild() runs the base's setup(), which drops the old buffer and
 * takes a new name, then opens a vertex buffer under that name, fills it from the owner's path and
 * closes it. The piece's drawBridge(), drawTrussBridge() and drawIllumination() create an
 * accessory when it is first needed; its first draw builds the mesh and returns, so the picture
 * appears from a later draw on. Building and drawing reach the owner through getLiveOwner(),
 * because the accessory holds only a bare pointer to it.
 */
#include "game/track/GameAppTrackNodeAccessory.h"

#include "game/track/GameAppBridgeNode.h"
#include "game/base/GameAppResourseManager.h"
#include "game/terrain/GameAppTextureNode.h"
#include "game/track/GameAppTrussBridgeFrame.h"

#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/GLES2.h"
#include "geometry/CGLESSphere.h"
#include "railway/BPRailwayBridgePier.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Object.h"

#include <cmath>

namespace {

constexpr int kAttributeMask = 274;
constexpr int kTriangles = 4;
constexpr int kTextureUnit = 0;
const char *const kAccessoryPrefix = "GameAppTrackAccessory";

// A new buffer under the name, opened for triangles with the label; null
// when it cannot be made or opened.
CGLESVertexBuffer *openBuffer(const std::string &name, const char *label) {
    if (name.empty()) return nullptr;
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::CreateVertexBuffer(name, kAttributeMask, false, false);
    if (buffer == nullptr) return nullptr;
    if (!buffer->beginRange(label, kTriangles)) {
        // The manager already holds the buffer under this name, so a failed opening has to hand it
        // back by name or it would stay registered with nothing in it.
        CGLESVertexBufferManager::ReleaseVertexBuffer(name);
        return nullptr;
    }
    return buffer;
}

// Must follow every successful openBuffer() once the vertices are in: the range is ended first,
// then the manager sets the filled buffer up by its name.
void closeBuffer(CGLESVertexBuffer *buffer, const std::string &name) {
    buffer->endRange();
    CGLESVertexBufferManager::SetupVertexBuffer(name);
}

} // namespace

// ---- the accessory base ----

GameAppTrackNode::GameAppTrackAccessory::GameAppTrackAccessory(GameAppTrackNode *owner)
    : _owner(owner), _owner_id(owner != nullptr ? owner->getObjectId() : 0) {}

// The subclass part is already destroyed when this runs, so a virtual call could not reach an
// override here; the qualified name says so openly.
GameAppTrackNode::GameAppTrackAccessory::~GameAppTrackAccessory() {
    // The base's own buffer; a subclass releases its others in its destructor.
    GameAppTrackAccessory::releaseVertexBuffer();
}

// The id taken at construction goes with the pointer, so that another object later placed at the
// same address does not pass for the old owner. Callers must test the result for null before each
// use.
GameAppTrackNode *GameAppTrackNode::GameAppTrackAccessory::getLiveOwner() const {
    if (_owner == nullptr || !BPRailwayTrack::isValidTrack(_owner) || !GLES2Object::isLiveObject(_owner, _owner_id)) {
        return nullptr;
    }
    return _owner;
}

// The kept pointer is forgotten before the buffer goes, so it cannot outlive it. Clearing the name
// makes a second call do nothing more, and an empty name is also what the draw methods take as a
// sign that nothing has been built.
void GameAppTrackNode::GameAppTrackAccessory::releaseVertexBuffer() {
    _kept_buffer.forget();
    if (_name.empty()) return;
    CGLESVertexBufferManager::ReleaseVertexBuffer(_name);
    _name.clear();
}

// The base has no mesh of its own: this only renews the position and the name. The overrides call
// setup() themselves and then fill the buffer.
void GameAppTrackNode::GameAppTrackAccessory::rebuild() {
    if (getLiveOwner() != nullptr) setup();
}

void GameAppTrackNode::GameAppTrackAccessory::setup() {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr) return;
    _built_at = owner->getPosition();
    // The release works by the current _name, so it has to come before the new name overwrites it;
    // otherwise the old buffer could no longer be found.
    releaseVertexBuffer();
    GLES2Object::makeUniqueName(kAccessoryPrefix, _name);
}

bool GameAppTrackNode::GameAppTrackAccessory::findNormalMap(const std::string &texture, std::string &out) {
    return GameAppTextureNode::findNormalMapFile(texture, out);
}

// The test compares addresses, not text: only a reference to _textures[1] itself takes the kept
// path, and an equal copy goes through the lookup by name. unbindSecondTexture() decides the same
// way, so both must be given the same string for the pair to match.
void GameAppTrackNode::GameAppTrackAccessory::bindSecondTexture(const std::string &name) {
    // The accessory's own second texture is kept; another name is looked up.
    if (_textures.size() >= 2 && &name == &_textures[1]) {
        CGLESTextureManager::BindTextureUnit(_kept_textures[1].find(name, 0));
    } else {
        CGLESTextureManager::BindNameTextureUnit(name.c_str());
    }
}

void GameAppTrackNode::GameAppTrackAccessory::unbindSecondTexture(const std::string &name) {
    if (_textures.size() >= 2 && &name == &_textures[1]) {
        CGLESTextureManager::UnBindTextureUnit(_kept_textures[1].kept());
    } else {
        CGLESTextureManager::UnBindNameTextureUnit(name.c_str());
    }
}

CGLESVertexBuffer *GameAppTrackNode::GameAppTrackAccessory::findDrawableBuffer(const std::string &name,
                                                                               CGLESKeptVertexBuffer &kept) {
    if (name.empty()) return nullptr;
    // Buffers are deleted on the drawing thread only, so a live buffer here
    // stays live through the drawing.
    CGLESVertexBuffer *buffer = kept.find(name);
    // A buffer that exists without a valid GL buffer is answered as null too, so callers skip the
    // draw instead of drawing from it.
    return buffer != nullptr && buffer->isValidVBO() ? buffer : nullptr;
}

// Entry 0 is the texture and entry 1 its normal map, and _kept_textures has two slots matched to
// them by index. The bridge and truss constructors therefore add one texture at most.
void GameAppTrackNode::GameAppTrackAccessory::addTexture(const std::string &path) {
    if (path.empty()) return;
    _textures.push_back(path);
    std::string normal;
    if (findNormalMap(path, normal)) _textures.push_back(normal);
}

// The result speaks for the first texture only; the second is bound even when the first fails.
// With no textures at all it is false, and unbindTextures() then has nothing to undo.
bool GameAppTrackNode::GameAppTrackAccessory::bindTextures() {
    if (_textures.empty()) return false;
    // The current unit is the one the plain-texture shaders sample: 0.
    CGLESTexture *first = _kept_textures[0].find(_textures[0], CGLESTextureManager::GetMaxTextureSize());
    const bool bound = CGLESTextureManager::BindTextureAndEnable(first, kTextureUnit);
    if (_textures.size() >= 2) bindSecondTexture(_textures[1]);
    return bound;
}

void GameAppTrackNode::GameAppTrackAccessory::unbindTextures() {
    if (_textures.empty()) return;
    // No unit stays held into the passes that follow.
    if (CGLESTexture *first = _kept_textures[0].kept()) first->unBindTexture();
    if (_textures.size() >= 2) unbindSecondTexture(_textures[1]);
}

void GameAppTrackNode::GameAppTrackAccessory::drawFollowingOwner(GLKVector3 colour, bool colourFirst) {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr) return;
    // A missing buffer is built now and drawn at a later call. If the build fails, the buffer is
    // still missing next time and the build is tried again.
    if (_name.empty() || _kept_buffer.find(_name) == nullptr) {
        rebuild();
        return;
    }
    CGLESVertexBuffer *buffer = findDrawableBuffer(_name, _kept_buffer);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    // Here the buffer exists but is not ready to draw, which is no reason to rebuild it: the call
    // just leaves this frame out.
    if (buffer == nullptr || gl == nullptr) return;
    // Built where the owner stood: a moved owner needs no rebuild.
    const GLKVector3 moved = GLKVector3Subtract(owner->getPosition(), _built_at);
    gl->pushMatrix();
    gl->translate(moved.x, moved.y, moved.z);
    if (colourFirst) gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
    if (bindTextures() && colourFirst) gl->glEnable(GL_TEXTURE_2D);
    if (!colourFirst) gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
    buffer->draw(kTriangles);
    unbindTextures();
    // The colour goes back to white so that whatever is drawn next is not tinted by the accessory.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    gl->popMatrix();
}

// ---- the bridge ----

GameAppTrackNode::GameAppTrackBridge::GameAppTrackBridge(GameAppTrackNode *owner, int kind)
    : GameAppTrackAccessory(owner) {
    _kind = kind <= 99 ? GameAppBridgeNode::getBridgeKind(kind) : kind;
    std::vector<std::string> textures;
    GameAppBridgeNode::getBridgeParameters(_kind, _record, _colour, textures);
    // Only the first texture path of the kind is used; a kind without textures leaves _textures
    // empty and is drawn in its plain colour.
    if (!textures.empty()) addTexture(textures[0]);
}

void GameAppTrackNode::GameAppTrackBridge::rebuild() {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr) return;
    // setup() has to run before openBuffer(), since it makes the name the buffer is created under.
    // The owner is tested first so that a dead one leaves the old buffer and name untouched.
    setup();
    CGLESVertexBuffer *buffer = openBuffer(_name, "app_track_bridge");
    if (buffer == nullptr) return;
    // Path times from 0 to the end time take in the whole piece.
    BPRailwayBridgePier::buildBridgeStructure(owner, _record, buffer, 0.0f, owner->getEndTime());
    closeBuffer(buffer, _name);
}

void GameAppTrackNode::GameAppTrackBridge::draw(GLES2Renderer *) { drawFollowingOwner(_colour, false); }

// ---- the truss bridge ----

void GameAppTrackNode::GameAppTrackTrussBridge::getTrussKindLook(int kind, GLKVector3 &colour, int &style) {
    // Colours are stored as 0 to 255 and scaled to 0 to 1: kind 3 with 173, 255, 47 becomes about
    // (0.68, 1.0, 0.18). Kinds 1 to 4 have style 1, and kinds 100 to 103 have style 2.
    struct Look {
        int kind;
        int r, g, b;
        int style;
    };
    static const Look kLooks[] = {{1, 255, 0, 0, 1},     {2, 139, 0, 0, 1},     {3, 173, 255, 47, 1},
                                  {4, 255, 250, 250, 1}, {100, 255, 45, 0, 2},  {101, 138, 43, 226, 2},
                                  {102, 30, 144, 255, 2}, {103, 255, 250, 250, 2}};
    colour = GLKVector3Make(1.0f, 0.0f, 0.0f);
    style = 1;
    for (const Look &look : kLooks) {
        if (look.kind != kind) continue;
        colour = GLKVector3Make((float)look.r / 255.0f, (float)look.g / 255.0f, (float)look.b / 255.0f);
        style = look.style;
    }
}

int GameAppTrackNode::GameAppTrackTrussBridge::getNextTrussKind(int kind) {
    static const int kCycle[] = {0, 1, 2, 3, 4, 100, 101, 102, 103};
    const int count = (int)(sizeof kCycle / sizeof kCycle[0]);
    for (int i = 0; i < count; i++) {
        // The remainder closes the cycle: kind 4 at index 4 leads to 100, and 103 at index 8 leads
        // to (8 + 1) % 9 = 0, which is no truss at all.
        if (kCycle[i] == kind) return kCycle[(i + 1) % count];
    }
    return kind;
}

GameAppTrackNode::GameAppTrackTrussBridge::GameAppTrackTrussBridge(GameAppTrackNode *owner, int kind)
    : GameAppTrackAccessory(owner), _kind(kind) {
    getTrussKindLook(kind, _colour, _style);
    std::string path;
    GameAppResourseManager::getModelTextureFilePath(0, "steel_01_00.png", path);
    addTexture(path);
}

void GameAppTrackNode::GameAppTrackTrussBridge::rebuild() {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr) return;
    setup();
    CGLESVertexBuffer *buffer = openBuffer(_name, "app_track_truss_bridge");
    if (buffer == nullptr) return;
    GameAppTrussDimensions dimensions;
    getDefaultTrussDimensions(dimensions);
    buildTrussBridgeFrame(owner, _style, dimensions, buffer, 0.0f, owner->getEndTime());
    closeBuffer(buffer, _name);
}

void GameAppTrackNode::GameAppTrackTrussBridge::draw(GLES2Renderer *) {
    // Kind 0 stands for no truss, so nothing is built or drawn for it.
    if (_kind != 0) drawFollowingOwner(_colour, true);
}

// ---- the illumination ----

GameAppTrackNode::GameAppTrackIllumination::GameAppTrackIllumination(GameAppTrackNode *owner)
    : GameAppTrackAccessory(owner) {}

void GameAppTrackNode::GameAppTrackIllumination::getLampTimes(float length, float endTime, std::vector<float> &out) {
    out.clear();
    // An endless end time would keep the walk below from finishing, and a NaN would spoil its
    // steps. Such input, an end time not above zero or a negative length gives an empty list.
    if (!std::isfinite(length) || !std::isfinite(endTime) || !(endTime > 0.0f) || length < 0.0f) return;
    // One step for each two units of length, plus one. Length 10 and end time 20 give s = 20 / 6,
    // about 3.33, and the times 3, 6, 9, 12, 15 and 18; the next, 21, lies past the end. Length 1
    // and end time 0.5 give the single time 0.
    const float s = endTime / (std::floor(length * 0.5f) + 1.0f);
    // The walk moves on by at least one unit, so a short path gets one
    // pair at its start and a long one no more than one pair per unit.
    float t = std::floor(s);
    while (t < endTime) {
        out.push_back(t);
        const float next = std::floor(t + s);
        t = next > t ? next : t + 1.0f;
    }
}

void GameAppTrackNode::GameAppTrackIllumination::rebuild() {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr) return;
    setup();
    CGLESVertexBuffer *buffer = openBuffer(_name, "app_track_illumination");
    if (buffer == nullptr) return;
    std::vector<float> times;
    getLampTimes(owner->getPathLength(), owner->getEndTime(), times);
    // The lamps stand on both sides, 0.3 outside half the track width, so a track 2 wide would
    // have them 1.3 from its middle.
    const float w = 0.5f * BPRailwayPathPipe::trackWidth() + 0.3f;
    const GLKVector3 size = GLKVector3Make(0.6f, 0.6f, 0.6f);
    for (float t : times) {
        // Positions and binormals are taken in the piece's own coordinates, and draw() applies the
        // whole model matrix. Unlike the bridges, the lamps thus follow both moves and turns of
        // the owner without a rebuild.
        const GLKVector3 p = owner->getTimePosition(t);
        const GLKVector3 b = owner->getTimeBinormal(t);
        for (float side : {-w, w}) {
            CGLESSphere::addSphereVertices(buffer, 8, false, 0.0f, size,
                                           GLKVector3Add(p, GLKVector3MultiplyScalar(b, side)), GLKQuaternionIdentity,
                                           GLKVector2Make(1.0f, 1.0f));
        }
    }
    closeBuffer(buffer, _name);
}

void GameAppTrackNode::GameAppTrackIllumination::draw(GLES2Renderer *renderer) {
    GameAppTrackNode *owner = getLiveOwner();
    if (owner == nullptr || renderer == nullptr) return;
    if (renderer->isRenderFlag(GLES2RenderFlag::kDeferredLighting)) {
        GLES2LightNode *light = owner->getLightCount() > 0 ? owner->getLight(0) : nullptr;
        if (renderer->isMaterialEmission() && !renderer->isEditMode()) {
            GLKVector3 m = owner->getWorldTimePosition(owner->getEndTime() * 0.5f);
            // The lowest height of 5 is kept in world coordinates, so it is applied before the
            // owner's position is taken off: a path middle at height 2 on an owner at height 1
            // gives 5 - 1 = 4.
            if (m.y < 5.0f) m.y = 5.0f;
            const GLKVector3 at = GLKVector3Subtract(m, owner->getPosition());
            // A light that is already there is only moved, so repeated draws do not pile up lights
            // on the owner.
            if (light != nullptr) {
                light->setPosition(at.x, at.y, at.z);
            } else {
                const GLKVector3 white = GLKVector3Make(1.0f, 1.0f, 1.0f);
                light = GLES2LightNode::createPointLight(owner, 0, at, white, white, white, 30.0f);
                if (light != nullptr) {
                    light->setLightFlag(true);
                    owner->addLight(light);
                }
            }
        } else if (light != nullptr) {
            owner->removeAllLights();
        }
    }
    if (_name.empty()) {
        rebuild();
        return;
    }
    CGLESVertexBuffer *buffer = findDrawableBuffer(_name, _kept_buffer);
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (buffer == nullptr || gl == nullptr) return;
    gl->pushMatrix();
    // The material is copied whole and put back after the draw, or everything drawn later would
    // glow like the lamps.
    const GLES2MaterialParameters saved = gl->getMaterial();
    GLES2MaterialParameters glowing = saved;
    for (int i = 0; i < 3; i++) glowing._emission[i] = 2.0f;
    glowing._emission[3] = 1.0f;
    gl->setMaterial(glowing);
    gl->multMatrix(owner->getModelMatrix());
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    buffer->draw(kTriangles);
    gl->setMaterial(saved);
    gl->popMatrix();
}

// ---- the piece's accessories ----

void GameAppTrackNode::setBridgeType(int kind) {
    // Setting the same kind again returns early and so keeps the mesh that is already built.
    if (kind == _bridge_kind) return;
    _bridge_kind = kind;
    rebuildBridge();
}

void GameAppTrackNode::releaseBridge() {
    delete _bridge;
    _bridge = nullptr;
}

// Only the object is made here. Its mesh waits for the first draw, because vertex buffers belong
// to the drawing thread.
void GameAppTrackNode::rebuildBridge() {
    releaseBridge();
    if (_bridge_kind != 0) _bridge = new GameAppTrackBridge(this, _bridge_kind);
}

void GameAppTrackNode::applyBridgeTypeToLine() {
    // The next kind is worked out once, from this piece, and given to the whole line, so pieces
    // that had different kinds end up alike.
    const int kind = GameAppBridgeNode::getNextBridgeKind(_bridge_kind);
    BPRailwayTrack *first = getFirstTrack();
    GameAppTrackNode *piece = dynamic_cast<GameAppTrackNode *>(first != nullptr ? first : this);
    GameAppTrackNode *start = piece;
    // Links that turn back on a piece other than the first would walk for
    // ever: no line is longer than the list of all pieces.
    int steps = BPRailwayTrack::getTrackCount();
    while (piece != nullptr && steps-- > 0) {
        piece->setBridgeType(kind);
        BPRailwayTrack *next = piece->getNextTrack();
        // A neighbour of another class gives null from the cast, which ends the walk there.
        piece = dynamic_cast<GameAppTrackNode *>(next);
        // A closed ring comes back to where the walk began.
        if (piece == start) break;
    }
}

bool GameAppTrackNode::canBuildTrussBridge(const GameAppTrussDimensions *record) const {
    return getTrussPanelCount(this, record, nullptr);
}

void GameAppTrackNode::setTrussBridgeType(int kind) {
    if (kind == _truss_bridge_kind) return;
    _truss_bridge_kind = kind;
    rebuildTrussBridge();
}

void GameAppTrackNode::nextTrussBridgeType() {
    setTrussBridgeType(GameAppTrackTrussBridge::getNextTrussKind(_truss_bridge_kind));
}

void GameAppTrackNode::releaseTrussBridge() {
    delete _truss_bridge;
    _truss_bridge = nullptr;
}

// A piece that cannot carry a truss keeps its kind all the same, and drawTrussBridge() asks again
// at each draw, so the truss appears once the piece can take it.
void GameAppTrackNode::rebuildTrussBridge() {
    releaseTrussBridge();
    if (_truss_bridge_kind != 0 && canBuildTrussBridge(nullptr)) {
        _truss_bridge = new GameAppTrackTrussBridge(this, _truss_bridge_kind);
    }
}

// Dropping the lamps is enough: drawIllumination() makes new ones for the piece as it then is.
void GameAppTrackNode::resetIllumination() { releaseIllumination(); }

void GameAppTrackNode::releaseIllumination() {
    delete _illumination;
    _illumination = nullptr;
}

void GameAppTrackNode::drawBridge(GLES2Renderer *renderer) {
    if (!isSetUp()) return;
    // Makes the bridge again when it was released while its kind stayed set, for instance after
    // releaseBridge() alone.
    if (_bridge == nullptr && _bridge_kind != 0) _bridge = new GameAppTrackBridge(this, _bridge_kind);
    if (_bridge != nullptr) _bridge->draw(renderer);
}

void GameAppTrackNode::drawTrussBridge(GLES2Renderer *renderer) {
    if (!isSetUp()) return;
    if (_truss_bridge == nullptr && _truss_bridge_kind != 0 && canBuildTrussBridge(nullptr)) {
        _truss_bridge = new GameAppTrackTrussBridge(this, _truss_bridge_kind);
    }
    if (_truss_bridge != nullptr) _truss_bridge->draw(renderer);
}

void GameAppTrackNode::drawIllumination(GLES2Renderer *renderer) {
    // Lamps are drawn only in the emission pass and outside edit mode. The object is kept through
    // the other passes, so its mesh need not be built again.
    if (!isSetUp() || renderer == nullptr || !renderer->isMaterialEmission() || renderer->isEditMode()) return;
    if (_illumination == nullptr) _illumination = new GameAppTrackIllumination(this);
    _illumination->draw(renderer);
}
