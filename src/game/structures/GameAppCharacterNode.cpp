/*
 * Moves a toy figure over the ground frame by frame: update settles the dash state, then
 * moveByInput or moveToTarget picks a direction and a step, and both end in applyMove, which turns
 * and shifts the body. The characters share a registry keyed by object id and one weak reference
 * to the controlled figure; constructors enter a figure and the destructor takes it out. A figure
 * made from a record keeps the raw bytes until setupOnGLThread unarchives them, and archive hands
 * those bytes back until then. The section functions string such records together for a layout and
 * make football players from them again.
 */
#include "game/structures/GameAppCharacterNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "core/GLES2MathUtil.h"
#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/football/GameAppFootballNode.h"
#include "game/football/GameAppFootballPlayerNode.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/base/GameAppValues.h"
#include "geometry/CGLESQuad.h"
#include "physics/BPObject.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// UnarchiveCharacters refuses a section whose head-size field holds another value, so changing
// this makes sections saved earlier unreadable.
constexpr int kSectionHeaderSize = 40;
constexpr double kCharacterContactSoundGap = 0.5;
// Below this step the figure keeps its heading (it has as good as arrived).
constexpr float kTurnStep = 0.1f;

// Every live character by object id: creation order. Used on the drawing
// thread and under the facade's world lock only.
std::map<int64_t, GameAppCharacterNode *> &characterRegistry() {
    // Allocated once and never deleted, so a character destroyed while the program shuts down
    // still finds a valid map to erase itself from.
    static auto *characters = new std::map<int64_t, GameAppCharacterNode *>;
    return *characters;
}

// The figure the player steers, held weakly among the game's values.
GameAppWeakNode<GameAppCharacterNode> &controlled() { return GameAppIF::gameValues().controlledFigure; }

// Compares addresses and does not read the node, because the pointer may belong to a figure
// already deleted. The id for the liveness check likewise comes from the map entry, not from the
// node. The cost is a walk over the registry per call.
bool inRegistry(const GameAppCharacterNode *node) {
    if (node == nullptr) {
        return false;
    }
    for (const auto &entry : characterRegistry()) {
        if (entry.second == node) {
            return GLES2Object::isLiveObject(node, entry.first);
        }
    }
    return false;
}

namespace ModelItem = GameAppItemRecord::ModelItem;
namespace CharacterItem = GameAppItemRecord::CharacterItem;

// Drops the height, so that a target above or below the figure neither tilts nor lengthens its
// step.
GLKVector3 flat(GLKVector3 v) { return GLKVector3Make(v.x, 0.0f, v.z); }

} // namespace

// ---- construction ----

GameAppCharacterNode::GameAppCharacterNode(const char *modelPath, int32_t shapeType, GLKVector3 position,
                                           GLKVector3 fitSize, float mass)
    : BPModelBody(modelPath, shapeType, position, fitSize, mass) {
    // Inside a constructor this virtual call reaches this class's version, not an override in a
    // derived class; a subclass has to set its own defaults itself.
    initDefaults();
    RegisterCharacter(this);
}

// The shape, size and mass handed to the base are placeholders: unarchive replaces them at set-up.
GameAppCharacterNode::GameAppCharacterNode(const uint8_t *data, int64_t length)
    : BPModelBody(nullptr, 2, GLKVector3Make(0, 0, 0), GLKVector3Make(1, 1, 1), -1.0f) {
    initDefaults();
    // Copies the bytes, so the caller's buffer need not outlive the constructor. Just the size is
    // tested here; the tag and the fields are checked by unarchive. Null or short data leaves the
    // string empty, and set-up then treats the figure as one without a record.
    if (data != nullptr && length >= kRecordHeadSize) {
        _pendingRecord.assign(reinterpret_cast<const char *>(data), (size_t)length);
    }
    RegisterCharacter(this);
}

GameAppCharacterNode::~GameAppCharacterNode() {
    // Erasing by id does nothing if UnregisterCharacter has already removed the entry.
    characterRegistry().erase(getObjectId());
    controlled().clearIf(this);
}

void GameAppCharacterNode::initDefaults() {
    _speed = 10.0f;
    _moveInput = GLKVector3Make(0, 0, 0);
    // With the target at its own place, moveToTarget measures a distance of zero and the figure
    // stands still until told to go.
    _target = getPosition();
    _facing = GLKVector3Make(0, 0, 1);
    _keeper = false;
    _headingAngle = 0.0f;
    _dashActive = false;
    // Zero stands for "no dash started": isDashActive and update both test for it before they
    // measure the elapsed time.
    _dashStart = 0.0;
    _dashDuration = 0.5;
    _dashRequest = false;
    setCollisionFilter(2, -1);
}

// ---- registry ----

void GameAppCharacterNode::RegisterCharacter(GameAppCharacterNode *node) {
    CMISC_FAIL_IF_MSG(node == nullptr || !GLES2Object::isLiveObject(node), "only a live character is registered");
    // For an id already present emplace keeps the old entry, so a second registration is reported
    // but changes nothing.
    const bool added = characterRegistry().emplace(node->getObjectId(), node).second;
    CMISC_REPORT_IF(!added, "the character is registered already");
}

// Does not touch the controlled reference. If the node was the controlled one, the next
// GetControlled finds it missing from the registry, drops it and turns to the first character
// listed.
void GameAppCharacterNode::UnregisterCharacter(GameAppCharacterNode *node) {
    CMISC_FAIL_IF_MSG(node == nullptr || !GLES2Object::isLiveObject(node), "only a live character is unregistered");
    characterRegistry().erase(node->getObjectId());
}

bool GameAppCharacterNode::IsRegistered(const GameAppCharacterNode *node) { return inRegistry(node); }

void GameAppCharacterNode::SetControlled(GameAppCharacterNode *node) {
    // The held pointer is looked up in the registry before anything is called on it.
    GameAppCharacterNode *current = inRegistry(controlled().peek()) ? controlled().peek() : nullptr;
    if (current != nullptr && current != node) {
        current->setTransparent(false);
    }
    // A dashing figure keeps control, whichever node was asked for, null included. The test is the
    // dash flag, which stays set until update clears it, not the dash's remaining time.
    if (current != nullptr && current->isDashing()) {
        return;
    }
    // Null or an unregistered node releases control, but that lasts just until the next
    // GetControlled, which appoints the first registered character.
    if (inRegistry(node)) {
        controlled().set(node);
        node->setTransparent(true);
    } else {
        controlled().clear();
    }
}

// This getter can change state: isControlled, isMoving and drawGL all come through here, so merely
// asking may hand control to a figure and make it transparent.
GameAppCharacterNode *GameAppCharacterNode::GetControlled() {
    if (GameAppCharacterNode *node = controlled().live(); node != nullptr && inRegistry(node)) {
        return node;
    }
    // Clearing first means SetControlled below finds no current figure, so its dash guard cannot
    // turn the new one away.
    controlled().clear();
    for (const auto &entry : characterRegistry()) {
        if (GLES2Object::isLiveObject(entry.second, entry.first)) {
            SetControlled(entry.second);
            return controlled().peek();
        }
        // The loop looks at the first entry alone, the one with the lowest id; if that is not
        // live, the answer is null.
        break;
    }
    return nullptr;
}

void GameAppCharacterNode::GetCharacters(std::vector<GameAppCharacterNode *> &out) {
    out.clear();
    for (const auto &entry : characterRegistry()) {
        if (GLES2Object::isLiveObject(entry.second, entry.first)) {
            out.push_back(entry.second);
        }
    }
}

// A null out just asks the question. When the answer is false, out keeps its old value.
bool GameAppCharacterNode::GetMovingControlled(GameAppCharacterNode **out) {
    GameAppCharacterNode *node = GetControlled();
    if (node == nullptr || !node->isMoving()) {
        return false;
    }
    if (out != nullptr) {
        *out = node;
    }
    return true;
}

// The layout keeps the figures the player put in it: one "char" record each,
// with the figure's team, role and place in its team in the record's spare
// words, so that it is made again as the same player. A match's own players
// are made by the match and are not kept.
bool GameAppCharacterNode::ArchiveCharacters(GameAppBPWorld *world, std::string &out) {
    if (world == nullptr) {
        return false;
    }
    std::string items;
    uint32_t count = 0;
    // With no figure alive, the walk is skipped.
    GLES2Node *root = GameAppItemRecord::LiveCount<GameAppFootballPlayerNode>::any() ? world->getRootNode() : nullptr;
    if (root != nullptr) {
        std::string item;
        GameAppItemRecord::ChildCast<GameAppFootballPlayerNode> cast;
        for (GLES2Node *child : root->getChildren()) {
            auto *figure = cast(child);
            if (figure == nullptr || !GLES2Object::isLiveObject(figure) || !figure->isPlacedByUser()) {
                continue;
            }
            // A figure not yet set up gives back its unread record here, others a fresh one whose
            // team, role and place words are zero.
            figure->archive(item);
            if (item.size() < (size_t)kRecordHeadSize) {
                continue;
            }
            // Overwrites the words inside the item itself. A pending record needs this too:
            // UnarchiveCharacters may have given the figure another index than the one its bytes
            // still hold.
            GameAppItemRecord::Writer head(reinterpret_cast<uint8_t *>(item.data()), kRecordHeadSize);
            head.putInt(CharacterItem::kTeam, (uint32_t)figure->getTeam());
            head.putInt(CharacterItem::kRole, (uint32_t)figure->getRole());
            head.putInt(CharacterItem::kPlace, (uint32_t)figure->getIndex());
            items += item;
            count++;
        }
    }
    // Without a figure to keep, no section is appended and the call still succeeds, so a missing
    // section is a normal layout.
    if (count > 0) {
        GameAppItemRecord::appendSection(out, GameAppItemRecord::CharacterSection::kTag, kSectionHeaderSize, items,
                                         count);
    }
    return true;
}

int GameAppCharacterNode::UnarchiveCharacters(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    const GameAppItemRecord::Reader section(data, length);
    if (world == nullptr || !section.holds(kSectionHeaderSize)) {
        return 0;
    }
    if (!section.hasTag(GameAppItemRecord::CharacterSection::kTag) ||
        section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeaderSize) {
        CMisc::Print("Error not supperted format : dataType=%c%c%c%c\n", data[0], data[1], data[2], data[3]);
        GameAppItemRecord::noteSkippedItem();
        return 0;
    }
    const int64_t count = section.getCount(GameAppItemRecord::ItemList::kItemCount);
    int64_t offset = section.getCount(GameAppItemRecord::ItemList::kFirstItem);
    int made = 0;
    // Each record's length leads to the next, so a bad record makes the rest unreachable and ends
    // the loop; figures made before it stay. In a 300-byte section a head fits at offset 216 (216
    // + 84 = 300) but not at 217.
    for (int64_t i = 0; i < count; i++) {
        // What ends the reading leaves the records left out, at least one counted.
        if (offset > length - kRecordHeadSize) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        const GameAppItemRecord::Reader record = section.at(offset);
        // The size is compared with length - offset rather than added to offset, so a huge stored
        // value cannot overflow the sum. The lower bound moves offset on by at least 84 bytes each
        // turn.
        const int64_t size = record.getCount(GameAppItemRecord::ItemHead::kLength);
        if (!record.hasTag(CharacterItem::kTag) || size < kRecordHeadSize || size > length - offset) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        // Damaged words still give a valid player: a team other than 1 becomes 0, and a role of 7
        // becomes 2.
        const int team = record.getInt(CharacterItem::kTeam) == 1 ? 1 : 0;
        int role = std::clamp(record.getInt(CharacterItem::kRole), 0, 2);
        int index = std::clamp(record.getInt(CharacterItem::kPlace), 0, GameAppFootballPlayerNode::kMaxPlaceIndex);
        // A place already held (a file that gave two figures one place) gives
        // way to the next free index of the same role; with none left the
        // figure is not made.
        if (GameAppFootballPlayerNode::FindPlayer(team, role, index) != nullptr) {
            index = GameAppFootballPlayerNode::FindFreeIndex(team, role);
        }
        GameAppFootballPlayerNode *figure =
            index >= 0 ? GameAppFootballPlayerNode::CreatePlayer(team, role, index) : nullptr;
        if (figure == nullptr) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        // Read at its set-up, as a record handed to a new character is; until
        // then it is written back as read.
        static_cast<GameAppCharacterNode *>(figure)->_pendingRecord.assign(
            reinterpret_cast<const char *>(record.data()), (size_t)size);
        // ArchiveCharacters skips figures without this flag, so without it a loaded figure would
        // be lost at the next save.
        figure->setPlacedByUser(true);
        figure->setSelectable(true);
        // A figure the world did not take still belongs to this function; deleting it also removes
        // it from the registry.
        if (!world->addNodeNow(figure)) {
            delete figure;
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        made++;
        offset += size;
    }
    return made;
}

// ---- motion state ----

float GameAppCharacterNode::getSpeed() const {
    // While the dash flag is set, steering is not considered. With a speed of 10 a running dash
    // gives 20, but once its time is up the figure gets 10, even if steered, until update clears
    // the flag.
    bool fast = _dashActive ? isDashActive() : isMoving();
    return fast ? 2.0f * _speed : _speed;
}

bool GameAppCharacterNode::isMoving() const {
    // Input left on a figure that has lost control has no effect, because control is tested first.
    return isControlled() && (_moveInput.x != 0.0f || _moveInput.y != 0.0f || _moveInput.z != 0.0f);
}

bool GameAppCharacterNode::isDashActive() const {
    // A dash started at 100.0 with a duration of 0.5 answers true until just before 100.5.
    // isDashing can stay true a little longer, as it reads the bare flag.
    return _dashActive && _dashStart != 0.0 && _dashDuration != 0.0 &&
           CMisc::GetMediaTime() - _dashStart < _dashDuration;
}

bool GameAppCharacterNode::isControlled() const { return GetControlled() == this; }

void GameAppCharacterNode::resetMotion() {
    // Both sources of motion have to go: with just the input cleared, moveToTarget would walk on
    // to the old target.
    _target = getPosition();
    _moveInput = GLKVector3Make(0, 0, 0);
}

void GameAppCharacterNode::setMoveInput(float x, float z) {
    // The size of the input does not set the pace: moveByInput normalises it, so 0.2 and 1.0 along
    // x walk equally fast.
    _moveInput = GLKVector3Make(x, 0.0f, z);
    if (x != 0.0f || z != 0.0f) {
        setActivationState(4);
    }
}

void GameAppCharacterNode::moveTo(GLKVector3 point) {
    GLKVector3 p = getPosition();
    // Keeps the figure's own height, so a point straight above or below it starts no walk.
    _target = GLKVector3Make(point.x, p.y, point.z);
    if (_target.x != p.x || _target.z != p.z) {
        setActivationState(4);
    }
}

// applyMove asks this before each change of place. An override that refuses stops the step, but
// the figure has already turned by then.
bool GameAppCharacterNode::canMoveTo(GLKVector3) const { return true; }

// ---- per frame ----

void GameAppCharacterNode::update(GLES2Renderer *renderer, float timeStep) {
    BPRigidBody::update(renderer, timeStep);
    const double now = CMisc::GetMediaTime();
    // setDash merely leaves a request; it takes effect here, where the start time is stamped.
    // Repeating setDash(true) during a dash therefore does not extend it.
    if (_dashRequest != _dashActive) {
        _dashActive = _dashRequest;
        _dashStart = _dashActive ? now : 0.0;
    }
    // Withdraws the request, so the flag itself falls at the next update. The speed is already
    // back to normal in between, since isDashActive looks at the clock.
    if (_dashActive && _dashStart != 0.0 && _dashDuration != 0.0 && now - _dashStart > _dashDuration) {
        setDash(false);
    }
    // Steering goes before the target, which is kept meanwhile.
    if (isMoving()) {
        moveByInput(timeStep);
    } else {
        moveToTarget(timeStep);
    }
}

void GameAppCharacterNode::moveToTarget(float timeStep) {
    GLKVector3 d = flat(GLKVector3Subtract(_target, getPosition()));
    float length = GLKVector3Length(d);
    // Written as a negated comparison so that a NaN length stops here as well as zero, ahead of
    // the division.
    if (!(length > 0.0f)) {
        return;
    }
    // The step is capped at the distance left, so the figure lands on the target instead of
    // swinging around it. At speed 10 and a time step of 0.05 a step is 0.5; with 0.3 left it is
    // 0.3.
    applyMove(timeStep, GLKVector3DivideScalar(d, length), std::fmin(getSpeed() * timeStep, length));
}

void GameAppCharacterNode::moveByInput(float timeStep) {
    float speed = getSpeed();
    GLKVector3 d = flat(_moveInput);
    float length = GLKVector3Length(d);
    if (speed == 0.0f || !(length > 0.0f)) {
        return;
    }
    // There is no end point to overshoot, so the step is not capped: steered without a dash at a
    // base speed of 10, a time step of 0.05 moves the figure 1.0.
    applyMove(timeStep, GLKVector3DivideScalar(d, length), speed * timeStep);
}

GLKQuaternion GameAppCharacterNode::getBaseRotation() const {
    return isModelZUp() ? BPModelBody::kZUpRotation : GLKQuaternionIdentity;
}

void GameAppCharacterNode::applyMove(float, GLKVector3 direction, float distance) {
    if (getSpeed() == 0.0f) {
        return;
    }
    // Flattened and normalised again, since a caller may pass a tilted or unscaled direction and
    // distance must be the true ground distance.
    GLKVector3 u = flat(direction);
    float length = GLKVector3Length(u);
    CMISC_FAIL_IF_MSG(!(length > 0.0f), "a character does not move along a zero direction");
    u = GLKVector3DivideScalar(u, length);
    // A step of 0.16 turns the figure, while a last remainder of 0.05 moves it without turning, so
    // a tiny leftover cannot twist it round.
    if (distance > kTurnStep) {
        GLKQuaternion base = getBaseRotation();
        GLKQuaternion rotation = base;
        // With _keeper set the figure holds _headingAngle about the upright axis, whatever way it
        // walks, and so can step sideways.
        if (_keeper) {
            if (_headingAngle != 0.0f) {
                rotation = GLKQuaternionMultiply(GLKQuaternionMakeWithAngleAndAxis(_headingAngle, 0, 1, 0), base);
            }
        } else {
            // The right-hand factor acts first: base stands the model upright, then the turn
            // brings _facing onto the way of walking. With _facing (0, 0, 1) and a walk along (1,
            // 0, 0) that is a quarter turn. Built from base each time, so rounding errors do not
            // pile up.
            rotation = GLKQuaternionMultiply(GLES2MathUtil::GetRotationQuaternion(GLKVector3Normalize(_facing), u), base);
        }
        setRotation(rotation);
    }
    if (distance > 0.0f) {
        GLKVector3 p = getPosition();
        // The height is passed through unchanged; walking does not lift or lower the figure.
        GLKVector3 next = GLKVector3Make(p.x + u.x * distance, p.y, p.z + u.z * distance);
        if (canMoveTo(next)) {
            setPosition(next);
        }
    }
}

// Unlike applyMove this keeps the direction's height, so a sloping direction tilts the figure;
// pass a level one to keep it upright. It ignores _keeper and the heading angle.
void GameAppCharacterNode::faceDirection(GLKVector3 direction) {
    float length = GLKVector3Length(direction);
    CMISC_FAIL_IF_MSG(!(length > 0.0f), "a character does not face a zero direction");
    GLKVector3 to = GLKVector3DivideScalar(direction, length);
    setRotation(GLKQuaternionMultiply(GLES2MathUtil::GetRotationQuaternion(GLKVector3Normalize(_facing), to),
                                      getBaseRotation()));
}

// ---- drawing ----

void GameAppCharacterNode::drawGL(GLES2Renderer *renderer, GLKMatrix4 parentMatrix) {
    if (isControlled()) {
        drawMarker(renderer);
    }
    BPModelBody::drawGL(renderer, parentMatrix);
}

void GameAppCharacterNode::drawMarker(GLES2Renderer *renderer) {
    GLES2 *gl = GLES2::getInstance();
    // The marker is paint on the ground: it casts no shadow.
    if (renderer == nullptr || gl == nullptr || gl->isShadowDepthShaderCurrent()) {
        return;
    }
    static const char *const kMarkers[3] = {"character_marker_00.png", "character_marker_01.png",
                                            "character_marker_02.png"};
    // Steering goes before dashing: a figure that is steered while it dashes shows the moving
    // marker.
    const int which = isMoving() ? 1 : (isDashActive() ? 2 : 0);
    // An empty path is looked up again at the next drawing, so a failed lookup is not final. The
    // kept texture is dropped along with it, as it belonged to the old path.
    if (_markerPaths[which].empty()) {
        GameAppResourseManager::getTextureFilePath(kMarkers[which], _markerPaths[which]);
        _markerTextures[which].forget();
    }
    CGLESTexture *texture =
        _markerTextures[which].find(_markerPaths[which], CGLESTextureManager::GetMaxTextureSize());
    gl->pushMatrix();
    if (CGLESTextureManager::BindTextureAndEnable(texture, 0)) {
        GLKVector3 p = getPosition();
        // The transforms act on the quad in reverse order: it is enlarged eightfold, laid flat by
        // the quarter turn, then put under the figure. Height 0.1 is fixed, so the marker does not
        // rise with the figure.
        gl->translate(p.x, 0.1f, p.z);
        gl->rotate(90.0f, 1.0f, 0.0f, 0.0f);
        gl->scale(8.0f, 8.0f, 1.0f);
        gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        gl->glDisable(GL_LIGHTING);
        // Only the ring and its disc are opaque: the rest of the square is
        // clear and must leave the ground as it is.
        const bool blending = gl->glIsEnabled(GL_BLEND);
        gl->glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        // Nor may the clear part hide what is drawn after it (water at a
        // shore): the marker leaves the depth as it is.
        glDepthMask(GL_FALSE);
        if (CGLESQuad *quad = CGLESQuad::getStandardGeometry()) {
            quad->draw();
        }
        // Depth writing and lighting are switched on again without asking how they were before, so
        // callers must expect both on afterwards; blending goes back to its earlier state.
        glDepthMask(GL_TRUE);
        if (!blending) {
            gl->glDisable(GL_BLEND);
        }
        gl->glEnable(GL_LIGHTING);
        texture->unBindTexture();
    }
    gl->popMatrix();
}

// ---- selection ----

void GameAppCharacterNode::select() {
    GLES2Node::select();
    resetMotion();
}

void GameAppCharacterNode::deselect() {
    GLES2Node::deselect();
    // Takes the present place as the new target, so a figure moved while selected stays where it
    // was put.
    resetMotion();
}

bool GameAppCharacterNode::clickBegin(GLES2Renderer *, GLKVector3) {
    // The click counts as handled even if a dashing figure keeps control.
    SetControlled(this);
    return true;
}

// ---- contacts ----

void GameAppCharacterNode::recordContact(BPNode *other) {
    if (!isContactRecording() || other == nullptr) {
        return;
    }
    // Other bodies, such as the ground, return before the base class records them, so they do not
    // push out the last contact that the sound test below compares with.
    if (dynamic_cast<GameAppBlockNode *>(other) == nullptr && dynamic_cast<GameAppStructureNode *>(other) == nullptr &&
        dynamic_cast<GameAppFootballNode *>(other) == nullptr) {
        return;
    }
    // A new partner sounds at once, the same one again just after the gap. The test must precede
    // the base call, which records the present contact.
    if (other != getLastContactNode() || CMisc::GetMediaTime() - getLastContactTime() > kCharacterContactSoundGap) {
        GameAppIF::appPlaySound(GameAppSound::kContact, nullptr);
    }
    BPCollisionBody::recordContact(other);
}

// ---- set-up ----

void GameAppCharacterNode::SetSurface(BPRigidBody *body, float friction, float restitution) {
    if (body == nullptr) {
        return;
    }
    if (BPObject *object = body->getBPObject()) {
        object->setFriction(friction);
        object->setRestitution(restitution);
    }
    body->setFriction(friction);
    body->setRestitution(restitution);
}

bool GameAppCharacterNode::leaveWorld() {
    GLES2World *world = getWorld();
    if (world == nullptr) {
        return false;
    }
    world->removeNode(this);
    return true;
}

void GameAppCharacterNode::setupOnGLThread() {
    if (!_pendingRecord.empty()) {
        std::string record;
        // Emptied before reading, so that archive describes the figure itself from here on instead
        // of repeating the old bytes.
        record.swap(_pendingRecord);
        if (!unarchive(reinterpret_cast<const uint8_t *>(record.data()), (int64_t)record.size())) {
            // A refused record leaves nothing to show.
            if (getModelPath().empty()) {
                leaveWorld();
            }
            return;
        }
        if (!getModelPath().empty()) {
            GameAppItemRecord::setUpAtOrigin(*this, [this] { BPModelBody::setupOnGLThread(); });
        }
    } else if (!getModelPath().empty()) {
        BPModelBody::setupOnGLThread();
        // The fitted scale plus one.
        scaleBy(1.0f / getScale());
    } else {
        BPModelBody::setupOnGLThread();
    }
    // recordContact ignores contacts until this is on, so a figure makes no contact sound before
    // its set-up reaches this point.
    setContactRecording(true);
    setSurface(0.1f, 1.0f);
    _moveInput = GLKVector3Make(0, 0, 0);
    // initDefaults took the target from the position at construction. The record or the set-up may
    // have placed the figure elsewhere, and it would walk back without this.
    _target = getPosition();
}

// ---- records ----

const char *GameAppCharacterNode::getModelFilePath(const char *name, std::string &out) const {
    out.clear();
    // A name that is not plain is refused before a path is built from it. The returned pointer
    // points into out and holds just as long as out is unchanged.
    if (name == nullptr || name[0] == '\0' || !GameAppResourseManager::isPlainName(name, std::strlen(name))) {
        return out.c_str();
    }
    std::string path;
    GameAppResourseManager::get3DModelFilePath(name, path);
    if (!path.empty() && CFileUtil::IsExistFile(path.c_str())) {
        out.swap(path);
    }
    return out.c_str();
}

void GameAppCharacterNode::archive(std::string &out) const {
    if (!_pendingRecord.empty()) {
        out = _pendingRecord; // not read yet: written back as it came
        return;
    }
    std::string name;
    if (!getModelPath().empty()) {
        // The folder is left out; unarchive finds the name again in the model folder, so a record
        // does not depend on where that folder lies.
        CFileUtil::GetLastPathComponent(getModelPath().c_str(), name);
    }
    // Zeroed, so words not written below are the same at every save, among them the team, role and
    // place that ArchiveCharacters fills in.
    uint8_t bytes[kRecordHeadSize] = {};
    GameAppItemRecord::Writer head(bytes, kRecordHeadSize);
    head.putTag(CharacterItem::kTag);
    GameAppItemRecord::putModelHead(head, kRecordHeadSize, name, getFitSize(), getMass());
    head.putPose(ModelItem::kPose, getPosition(), getRotation(), getScale());
    head.putInt(ModelItem::kShapeType, (uint32_t)getShapeType());
    out.assign(reinterpret_cast<const char *>(bytes), kRecordHeadSize);
    // The name follows the head without a closing zero: an 8-character name starts at 84 and makes
    // a 92-byte record.
    out += name;
}

bool GameAppCharacterNode::unarchive(const uint8_t *data, int64_t length) {
    const GameAppItemRecord::Reader record(data, length);
    if (!record.holds(kRecordHeadSize)) {
        return false;
    }
    CMISC_FAIL_IF_MSG(!record.hasTag(CharacterItem::kTag), "the character record is not tagged \"char\"", false);
    const int64_t nameOffset = record.getCount(ModelItem::kNameOffset);
    const int64_t nameLength = record.getCount(ModelItem::kNameLength);
    // In a 92-byte record a name at 84 may have 8 bytes but not 9. Subtracting from length avoids
    // an overflowing sum. A record without a name skips these tests.
    if (nameLength > 0 && (nameOffset < kRecordHeadSize || nameOffset > length || nameLength > length - nameOffset)) {
        return false;
    }
    std::string name;
    if (nameLength > 0) {
        name.assign(reinterpret_cast<const char *>(record.getBytes({nameOffset, nameLength})), (size_t)nameLength);
        if (!GameAppResourseManager::isPlainName(name)) {
            return false;
        }
    }
    GLKVector3 fit = record.getVector(ModelItem::kFitSize);
    float mass = record.getFloat(ModelItem::kMass);
    GLKVector3 position = record.getVector(ModelItem::kPose.position());
    GLKQuaternion rotation = record.getRotation(ModelItem::kPose.rotation());
    float scale = record.getFloat(ModelItem::kPose.scale());
    // The values wait in locals until these tests pass, so a refused record changes nothing on the
    // node. The rotation does not cause a refusal; it goes through cleanRotation below.
    if (!std::isfinite(mass) || !std::isfinite(scale) ||
        !GameAppItemRecord::checkInsideWorld(position, "GameAppCharacterNode::unarchiveItem", "figure") ||
        !GameAppItemRecord::checkWorldSized(fit, "GameAppCharacterNode::unarchiveItem", "figure")) {
        return false;
    }
    setFitSize(fit);
    setMass(mass);
    setShapeType(record.getInt(ModelItem::kShapeType));
    // Without a name the node keeps the model it already has. A named file that is missing yields
    // an empty path, which replaces the old one and is caught by the next test.
    if (nameLength > 0) {
        std::string path;
        getModelFilePath(name.c_str(), path);
        setModelPath(path);
    }
    if (getModelPath().empty()) {
        leaveWorld();
        return false;
    }
    setPosition(position);
    setRotation(GameAppItemRecord::cleanRotation(rotation));
    setScale(scale);
    return true;
}
