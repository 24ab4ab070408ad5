/*
 * Draws, animates and stores the items that stand at the track: switch levers, stoppers, signals,
 * level crossings and markers. Updates move a crossing's gate and ring its bell, and the drawing
 * reads the gate's angle; a click advances the branches and starts the time for which the arrow is
 * shown. An item made from stored bytes keeps them until its set-up, or until the section code
 * asks for them, because its branches are named by places in the list of written track pieces.
 * Writing and reading a whole section share one such list through a thread-local pointer.
 */
#include "game/track/GameAppSwitchNode.h"

#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/track/GameAppTrackNode.h"

#include "core/CFileUtil.h"
#include "core/CGLESTexture.h"
#include "core/CGLESTextureManager.h"
#include "core/CMisc.h"
#include "core/GLES2MathUtil.h"
#include "core/OpenALManager.h"
#include "core/OpenALSource.h"
#include "core/GLES2.h"
#include "formats/GLModel.h"
#include "geometry/CGLESCube.h"
#include "geometry/CGLESQuad.h"
#include "physics/BPModelLink.h"
#include "platform/Platform.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "render/GLES2Renderer.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr double kArrowSeconds = 3.0;
// A full swing of 90 degrees takes three seconds.
constexpr float kGateSpeed = 30.0f; // degrees a second
constexpr const char *kArrowName = "GameAppSwitchNode_Arrow";

// Where each kind's main model stands and the box it is fitted to, in track
// widths, before the item's turn, with how far the model as fitted reaches
// about its place over the ground (half its footprint's diagonal, and a
// little more): the drawing, the question how high the item stands and
// what it stands up read the same values.
struct ModelPlace {
    GLKVector3 offset, fit;
    float reach;
};
constexpr ModelPlace kLeverPlace{{{0.0f, 0.0f, -1.25f}}, {{2.5f, 2.5f, 25.0f}}, 1.3f};
constexpr ModelPlace kStopperPlace{{{0.0f, 0.0f, 0.0f}}, {{1.2f, 1.2f, 12.0f}}, 1.0f};
constexpr ModelPlace kSignalPlace{{{-2.0f, 0.0f, -2.0f}}, {{100.0f, 7.0f, 100.0f}}, 1.0f};
constexpr ModelPlace kCrossingPlace{{{-2.0f, 0.0f, -2.0f}}, {{10.0f, 6.0f, 10.0f}}, 1.65f};
// A crossing's gate posts stand on either side of the rails (this many track
// widths aside), one pair on each side of the road (this far along the item's
// x); each gate hangs from the first of its pair, a pole as long as its fit
// height, and comes down along x towards the second. A post is a grey box
// this wide.
constexpr float kGatePostAside = 1.5f;
constexpr float kGatePostsAlong[2] = {-0.75f, 3.25f};
// Equal to the distance between the two posts of a pair, 3.25 - (-0.75) = 4 track widths, so that
// a lowered gate reaches from its hinge to the second post.
constexpr float kGatePoleLength = 4.0f;
constexpr float kGatePostWidth = 1.0f;
// A marker item's box about its position, in units.
constexpr GLKVector3 kMarkerBox{{20.0f, 5.0f, 5.0f}};
// A model is lifted this share of a track width off the item's position.
constexpr float kModelLift = 0.2f;

GLKVector3 inWidths(GLKVector3 v, float w) { return GLKVector3MultiplyScalar(v, w); }

namespace SwitchItem = GameAppItemRecord::SwitchItem;

float railHeight() {
    BPRailwayParam param;
    BPRailwayPathPipe::getParameters(param);
    return param.rail_size;
}

// The tables are static because a pointer to them is returned and handed on to the base
// constructor.
const int *layoutOfType(int type) {
    static const int below100[4] = {2, 2, 2, 2};
    static const int from100[4] = {1, 1, 1, 1};
    return type < 100 ? below100 : from100;
}

// A quaternion holds the half angle: 270 degrees gives a half of 135, so y is about 0.707 and w
// about -0.707.
GLKQuaternion aboutY(float degrees) {
    const float half = GLKMathDegreesToRadians(degrees) * 0.5f;
    return GLKQuaternionMake(0.0f, std::sin(half), 0.0f, std::cos(half));
}

// The pieces the track section writes, in its order, and each one's place
// there: what a switch item names its branch pieces by.
struct WrittenTracks {
    std::vector<GameAppTrackNode *> written;
    std::map<BPRailwayTrack *, int> index;
    // Members are initialised in the order they are declared, so the list and the map already
    // exist when this call fills them. The count has to stay last.
    int count = GameAppTrackNode::makeWrittenTrackIndexMap(written, index);
};

// While a switches section is written or read, its items share one index,
// made at the first item that asks.
thread_local std::optional<WrittenTracks> *tSwitchSectionTracks = nullptr;

// Inside a section the shared index is used and the caller's own stays empty; outside one the
// index is built in the caller's own, which must then outlive the returned reference. Building is
// put off to the first call, so a section without items does not pay for it.
const WrittenTracks &writtenTracks(std::optional<WrittenTracks> &own) {
    std::optional<WrittenTracks> &tracks = tSwitchSectionTracks != nullptr ? *tSwitchSectionTracks : own;
    if (!tracks) tracks.emplace();
    return *tracks;
}

// Shares one index among the items of the section being written or read.
class SectionTracks {
public:
    // The pointer in force is saved before it is replaced, so sections may nest on a thread: the
    // inner one gets an index of its own and the outer one's comes back afterwards.
    SectionTracks() : _outer(tSwitchSectionTracks) { tSwitchSectionTracks = &_tracks; }
    ~SectionTracks() { tSwitchSectionTracks = _outer; }
    // The thread's pointer leads to a member of this very object, so a copy would not be the one
    // in use, and its destructor would reset the pointer a second time.
    SectionTracks(const SectionTracks &) = delete;
    SectionTracks &operator=(const SectionTracks &) = delete;

private:
    std::optional<WrittenTracks> _tracks;
    std::optional<WrittenTracks> *_outer;
};

} // namespace

// ---- construction ----

GameAppSwitchNode::GameAppSwitchNode(int type, GLKVector3 position)
    : BPRailwayTrackSwitch(type, layoutOfType(type), position) {}

GameAppSwitchNode::GameAppSwitchNode(int type, const int layout[4], GLKVector3 position)
    : BPRailwayTrackSwitch(type, layout, position) {}

// Copies the record without reading it. Until takeArchiveBytes runs, the item is a plain switch at
// the origin, whatever type and place the bytes hold. Null or too short input leaves it so for
// good.
GameAppSwitchNode::GameAppSwitchNode(const uint8_t *bytes, int64_t length)
    : BPRailwayTrackSwitch(eTypeSwitch, layoutOfType(eTypeSwitch), GLKVector3Make(0.0f, 0.0f, 0.0f)) {
    if (bytes != nullptr && length >= kItemSize) {
        _archive_bytes.assign(reinterpret_cast<const char *>(bytes), (size_t)length);
    }
}

GameAppSwitchNode::~GameAppSwitchNode() { releaseBell(); }

GameAppSwitchNode *GameAppSwitchNode::create(int type, GLKVector3 position) {
    return GLES2Object::create<GameAppSwitchNode>(type, position);
}

// ---- node overrides ----

void GameAppSwitchNode::update(GLES2Renderer *renderer, float timeStep) {
    BPRailwayTrackSwitch::update(renderer, timeStep);
    // In edit mode the gate keeps its angle and no bell is started.
    if (renderer != nullptr && !renderer->isEditMode()) {
        updateCrossingGate(timeStep);
    }
}

// Branches advance on a click in both modes; the button sound is kept to play outside edit mode,
// and to real switches.
bool GameAppSwitchNode::clickBegin(GLES2Renderer *renderer, GLKVector3 point) {
    const bool selected = GLES2Node::clickBegin(renderer, point);
    advanceBranchPositions();
    if (renderer != nullptr && !renderer->isEditMode() && getSwitchType() == eTypeSwitch) {
        GameAppIF::appPlayButtonSound();
    }
    // Starts the arrow's time: drawSwitchArrow shows it for kArrowSeconds from here and then sets
    // the value back to 0.0, which stands for no click.
    _click_time = Platform::MediaTime();
    return selected;
}

// The group is measured before the first move, so that dragMove and dragEnd work from what
// belonged to the item when the drag began.
void GameAppSwitchNode::dragBegin(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayTrackSwitch::dragBegin(renderer, point);
    GameAppTrackNode::measureCarriedGroup(GameAppTrackNode::groundTerrainOf(this), this, _carried);
}

void GameAppSwitchNode::dragMove(GLES2Renderer *renderer, GLKVector3 previous, GLKVector3 current) {
    const GLKVector3 before = getPosition();
    BPRailwayTrackSwitch::dragMove(renderer, previous, current);
    // A drag that leaves the item where it was does not mark the group as carried, and dragEnd
    // then leaves the tunnels alone.
    if (GLKVector3AllEqualToVector3(before, getPosition())) return;
    _carried.carried = true;
    layCarriedGroupOnGround();
}

bool GameAppSwitchNode::layCarriedGroupOnGround() {
    return GameAppTrackNode::layCarriedGroupOnGround(GameAppTrackNode::groundTerrainOf(this), this, _carried);
}

void GameAppSwitchNode::dragEnd(GLES2Renderer *renderer, GLKVector3 point) {
    BPRailwayTrackSwitch::dragEnd(renderer, point);
    if (!_carried.carried) return;
    _carried.carried = false;
    GameAppTrackNode::fitCarriedGroupTunnels(this, _carried, nullptr);
}

// Applies the stored record at most once. The bytes are taken out of the member before they are
// read, so later calls return at once, also when the record was refused.
void GameAppSwitchNode::takeArchiveBytes() {
    if (_archive_bytes.empty()) return;
    const std::string bytes = std::move(_archive_bytes);
    // A moved-from string is valid but its content is not specified; clearing it makes the empty
    // test above reliable.
    _archive_bytes.clear();
    unarchiveItem(reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)bytes.size());
}

void GameAppSwitchNode::setupOnGLThread() {
    // The record comes first, so that the base set-up already finds the item's real type, pose and
    // branches.
    takeArchiveBytes();
    BPRailwayTrackSwitch::setupOnGLThread();
    setTransparent(true);
}

// The item's own types are placed by getPosition and getRotation in the methods called here; the
// parent matrix goes on to the base class alone, for types not listed.
void GameAppSwitchNode::drawSwitch(GLES2Renderer *renderer, int type, GLKMatrix4 parentMatrix) {
    switch (type) {
    case eTypeSwitch: drawSwitchLever(renderer); break;
    case eTypeStopper:
    case eTypeStopper2: drawStopper(renderer); break;
    case eTypeSignal: drawSignal(renderer); break;
    case eTypeCrossing: drawLevelCrossing(renderer); break;
    case eTypeMarker: drawMarkerItem(renderer); break;
    default: BPRailwayTrackSwitch::drawSwitch(renderer, type, parentMatrix); break;
    }
}

float GameAppSwitchNode::getTrackWidth() const { return BPRailwayPathPipe::trackWidth(); }

GLKVector3 GameAppSwitchNode::getStateColor(int) const { return GLKVector3Make(0.8f, 0.8f, 0.8f); }

// ---- crossing ----

void GameAppSwitchNode::updateCrossingGate(float timeStep) {
    if (getSwitchType() != eTypeCrossing) return;
    if (getTrainCount() == 0) {
        // The angle runs from 0, upright, to 90, down, and is clamped at both ends: a step of 0.1
        // seconds moves it by 3 degrees, and from 1 degree it stops at 0 rather than at -2.
        if (_gate_angle > 0.0f) _gate_angle = std::max(0.0f, _gate_angle - kGateSpeed * timeStep);
        return;
    }
    if (_gate_angle < 90.0f) _gate_angle = std::min(90.0f, _gate_angle + kGateSpeed * timeStep);
    // The source is made when the first train arrives, so a crossing that is never passed holds
    // none. It is kept from then on until releaseBell.
    if (_bell_source == nullptr && !_bell_missing) {
        std::string path;
        GameAppResourseManager::getSoundFilePath("track_crossing.wav", path);
        OpenALManager *manager = OpenALManager::getInstance();
        if (!path.empty() && CFileUtil::IsExistFile(path.c_str()) && manager != nullptr) {
            _bell_source = manager->createSourceWithFile(path.c_str(), 0.0f, 0.0f, 0.0f);
        }
        if (_bell_source == nullptr) {
            // A missing bell is looked for once.
            _bell_missing = true;
            return;
        }
        _bell_source->setGain(0.2f);
        _bell_source->setReferenceDistance(5.0f);
        _bell_source->setPitch(1.0f);
        _bell_source->setLooping(false);
    }
    // The sound does not loop; it is started anew whenever it has ended and trains are still
    // there. When the last train leaves, the ring under way is not cut off here, it just is not
    // repeated.
    if (_bell_source != nullptr && !GameAppIF::appIsPaused() && !_bell_source->isPlaying()) {
        _bell_source->play(false);
    }
}

// The source belongs to this item, but it is touched only while the manager still knows it, as it
// may be gone before the item is. The pointer is cleared in either case, which makes a second call
// harmless.
void GameAppSwitchNode::releaseBell() {
    if (_bell_source == nullptr) return;
    OpenALManager *manager = OpenALManager::getInstance();
    if (manager != nullptr && manager->isValidSource(_bell_source)) {
        if (_bell_source->isPlaying()) _bell_source->stop();
        delete _bell_source;
    }
    _bell_source = nullptr;
}

// Rings from the item's present place. It does not make the source: before updateCrossingGate has
// done so, the call has no effect.
void GameAppSwitchNode::playBell() {
    if (_bell_source == nullptr) return;
    const GLKVector3 p = getPosition();
    _bell_source->setPosition(p.x, p.y, p.z);
    if (!GameAppIF::appIsPaused() && !_bell_source->isPlaying()) _bell_source->play(false);
}

// ---- drawing ----

GLKVector3 GameAppSwitchNode::turned(GLKVector3 v) const { return GLKQuaternionRotateVector3(getRotation(), v); }

// The top as an offset from the item's position, in units and already turned with the item. For a
// track width of 4 a lever gives a height of (0.2 + 2.5) * 4 = 10.8 and a crossing (0.2 + 6) * 4 =
// 24.8. getStands takes its height from here.
GLKVector3 GameAppSwitchNode::getStandingTop() const {
    const float w = getTrackWidth();
    const ModelPlace *place = nullptr;
    switch (getSwitchType()) {
    case eTypeSwitch: place = &kLeverPlace; break;
    case eTypeStopper:
    case eTypeStopper2: place = &kStopperPlace; break;
    case eTypeSignal: place = &kSignalPlace; break;
    case eTypeCrossing: place = &kCrossingPlace; break;
    default: return GLKVector3Make(0.0f, 2.5f, 0.0f); // the marker's box, 5 high about the position
    }
    // A fitted model is at most as high as its box.
    const GLKVector3 foot = inWidths(place->offset, w);
    return turned(GLKVector3Make(foot.x, foot.y + (kModelLift + place->fit.y) * w, foot.z));
}

// Lists the ground the item takes up, in world coordinates. An entry is a line from one point to
// another with a reach around it and a height; a round spot has the same point twice. All entries
// of an item share the height of its top, so posts and gates count as high as the sign.
void GameAppSwitchNode::getStands(std::vector<Stand> &out) const {
    out.clear();
    const float w = getTrackWidth();
    const GLKVector3 position = getPosition();
    const float height = getStandingTop().y;
    auto at = [&](GLKVector3 offset) { return GLKVector3Add(position, turned(offset)); };
    auto model = [&](const ModelPlace &place) {
        const GLKVector3 foot = at(inWidths(place.offset, w));
        out.push_back({foot, foot, place.reach * w, height});
    };
    switch (getSwitchType()) {
    case eTypeSwitch: model(kLeverPlace); break;
    case eTypeStopper:
    case eTypeStopper2: model(kStopperPlace); break;
    case eTypeSignal: model(kSignalPlace); break;
    case eTypeCrossing: {
        // The sign with its lamps, then each side's posts and its gate, down.
        model(kCrossingPlace);
        // Half the diagonal of a post's square footprint, about 0.71. The post's width is in
        // units, not in track widths, so it is not multiplied by w.
        const float post = 0.5f * std::hypot(kGatePostWidth, kGatePostWidth);
        for (float factor : {-1.0f, 1.0f}) {
            const float aside = kGatePostAside * w * factor;
            const GLKVector3 hinge = at(GLKVector3Make(kGatePostsAlong[0] * w, 0.0f, aside));
            const GLKVector3 second = at(GLKVector3Make(kGatePostsAlong[1] * w, 0.0f, aside));
            out.push_back({hinge, GLKVector3Add(hinge, GLKVector3Make(kGatePoleLength * w, 0.0f, 0.0f)), post, height});
            out.push_back({second, second, post, height});
        }
        break;
    }
    case eTypeMarker: {
        // Its box as a way along its length, reaching its corners.
        const float halfWidth = 0.5f * kMarkerBox.z;
        const GLKVector3 end = GLKVector3Make(0.5f * kMarkerBox.x - halfWidth, 0.0f, 0.0f);
        // The line's ends are drawn in by half the width: the 20 by 5 box gives ends at -7.5 and
        // 7.5 with a reach of about 3.54, which meets the corners at 10 and 2.5 exactly.
        out.push_back({at(GLKVector3Negate(end)), at(end), std::hypot(halfWidth, halfWidth), height});
        break;
    }
    default: break;
    }
}

// True only for a file that exists; in the other cases out is left empty, so that a caller
// ignoring the result does not keep a path leading nowhere.
bool GameAppSwitchNode::resolveModelPath(const char *name, std::string &out) const {
    out.clear();
    if (name == nullptr || name[0] == '\0') return false;
    GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrack, name, out);
    if (out.empty() || !CFileUtil::IsExistFile(out.c_str())) {
        out.clear();
        return false;
    }
    return true;
}

// Each name gets one slot, and its path is resolved when the slot is made. A name whose file was
// missing keeps an empty path and is not resolved again for this item.
GLModel *GameAppSwitchNode::findModel(const char *name) {
    for (ModelSlot &slot : _models) {
        if (slot.name == name) return BPModelLink::findCachedModel(slot.path, slot.model, slot.checkedAt);
    }
    ModelSlot slot;
    slot.name = name;
    resolveModelPath(name, slot.path);
    _models.push_back(slot);
    // The lookup works on the stored slot's fields and not on the local copy, as the loop above
    // does on later calls.
    ModelSlot &kept = _models.back();
    return BPModelLink::findCachedModel(kept.path, kept.model, kept.checkedAt);
}

void GameAppSwitchNode::drawItemModel(const char *name, GLKVector3 offset, GLKVector3 fitSize, float angle) {
    drawItemModelRotated(name, offset, fitSize, aboutY(angle), GLKVector3Make(0.0f, 0.0f, 0.0f));
}

// Draws a model fitted into a box, standing on the item's position plus the offset. The offset is
// used as given, so callers turn it with the item beforehand. The transforms take effect from the
// last one to the first: centre the model, set it upright, turn it with the item, scale it, apply
// the extra rotation about the pivot, and then move it to its place. Nothing is drawn without a GL
// instance or a model with a valid box.
void GameAppSwitchNode::drawItemModelRotated(const char *name, GLKVector3 offset, GLKVector3 fitSize,
                                             GLKQuaternion rotation, GLKVector3 pivot) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (name == nullptr || name[0] == '\0' || gl == nullptr) return;
    GLModel *model = findModel(name);
    const GLModel::Box *box = model != nullptr ? model->getBoundingBox() : nullptr;
    if (box == nullptr || !box->isValid()) return;
    // Poles, gates and the bars of the signs are thinner than the cells of a
    // model's coarse copy: their shadows are cast from the models themselves.
    model->setCoarseShapeAllowed(false);
    const bool zUp = model->isUpAxisZ();
    // The fit box is given with y up. For a model with z up its height goes to the model's z: a
    // fit of 2.5, 2.5, 25 is passed as 2.5, 25, 2.5.
    const float s = zUp ? model->getFitScale(false, fitSize.x, fitSize.z, fitSize.y)
                        : model->getFitScale(false, fitSize.x, fitSize.y, fitSize.z);
    const GLModel::Vertexf3 size = box->getSize();
    const GLModel::Vertexf3 centre = box->getCenter();
    const float height = zUp ? size.z : size.y;
    const GLKVector3 position = getPosition();
    const GLKVector3 lift = turned(GLKVector3Make(0.0f, kModelLift * getTrackWidth(), 0.0f));
    gl->pushMatrix();
    gl->translate(offset.x, offset.y, offset.z);
    // The model is centred on the origin further down, so half its scaled height brings its
    // underside to the offset: 10 units high at a scale of 0.5, it is raised by 2.5.
    gl->translate(0.0f, 0.5f * height * s, 0.0f);
    gl->translate(position.x, position.y, position.z);
    gl->translate(lift.x, lift.y, lift.z);
    // Together with the opposite move after the rotation, this keeps the point at minus the pivot,
    // seen from the model's centre, in place. A crossing's pole passes half its length upwards and
    // so swings about its foot.
    gl->translate(-pivot.x, -pivot.y, -pivot.z);
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(rotation));
    gl->translate(pivot.x, pivot.y, pivot.z);
    gl->scale(s, s, s);
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(getRotation()));
    // Brings a model's z axis up to y. It has to come before the item's turn takes effect, hence
    // its place after that matrix.
    if (zUp) gl->rotate(-90.0f, 1.0f, 0.0f, 0.0f);
    gl->translate(-centre.x, -centre.y, -centre.z);
    model->drawScaled(nullptr, false, 1.0f);
    gl->popMatrix();
}

// The box stays parallel to the world's axes. Callers turn the offset themselves, and
// drawStatusBox turns the size as well.
void GameAppSwitchNode::drawColoredBox(GLKVector3 offset, GLKVector3 size, GLKVector3 colour) {
    GLES2 *gl = GLES2::GetGLThreadInstance();
    CGLESCube *cube = CGLESCube::getStandardGeometry();
    if (gl == nullptr || cube == nullptr) return;
    const GLKVector3 at = GLKVector3Add(getPosition(), offset);
    gl->glColor4f(colour.x, colour.y, colour.z, 1.0f);
    gl->pushMatrix();
    gl->translate(at.x, at.y, at.z);
    gl->scale(size.x, size.y, size.z);
    cube->draw();
    gl->popMatrix();
    // The colour is GL state that outlives the call; without white here, whatever is drawn next
    // would be tinted.
    gl->glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void GameAppSwitchNode::drawSwitchLever(GLES2Renderer *renderer) {
    const float w = getTrackWidth();
    const char *lever = getMaxBranchPosition() == 0 ? "switch_01.dae" : "switch_02.dae";
    drawItemModel(lever, turned(inWidths(kLeverPlace.offset, w)), inWidths(kLeverPlace.fit, w), 0.0f);
    drawSwitchArrow(renderer);
}

void GameAppSwitchNode::drawSwitchArrow(GLES2Renderer *renderer) {
    // The arrow is a passing hint and casts no shadow. A shadow pass leaves before the time is
    // looked at, so it does not end the arrow either.
    if (_click_time == 0.0 || (renderer != nullptr && renderer->isDrawingShadowMap())) return;
    if (Platform::MediaTime() - _click_time >= kArrowSeconds) {
        _click_time = 0.0;
        return;
    }
    const int largest = getMaxBranchPosition();
    BPRailwayTrack *track = nullptr;
    for (int side = 0; side < 4 && track == nullptr; side++) {
        const int count = getBranchTrackCount(side);
        // The first side with a choice of branches and a track at the largest position wins. A
        // failed lookup sets the pointer back to null, which keeps the loop going to the next
        // side.
        if (count > 1 && count >= largest && !getBranchTrack(side, largest, &track, nullptr)) track = nullptr;
    }
    GLES2 *gl = GLES2::GetGLThreadInstance();
    if (track == nullptr || !BPRailwayTrack::isValidTrack(track) || gl == nullptr) return;
    // Along the branch, away from its end at the item.
    const GLKVector3 p = getPosition();
    const GLKVector3 a = track->getWorldTimePosition(0.0f);
    const GLKVector3 b = track->getWorldTimePosition(track->getEndTime());
    // A piece may meet the item with either end, so the nearer one is taken as the start: with
    // time 0 at a distance of 30 and the end time at 2, the arrow points from the end time's place
    // to that of time 0.
    const bool aNearer = GLKVector3Distance(a, p) <= GLKVector3Distance(b, p);
    const GLKVector3 direction = aNearer ? GLKVector3Subtract(b, a) : GLKVector3Subtract(a, b);
    // A piece whose two ends coincide, such as a closed loop, gives no direction, and normalising
    // a zero vector would divide by zero.
    if (!(GLKVector3Length(direction) > 0.0f)) return;
    const float w = getTrackWidth();
    // The quad is shared by name among the switches, so this item does not own it. The id is
    // checked along with the pointer because a new geometry may lie at the address of one that is
    // gone.
    if (!CGLESGeometry::isLiveGeometry(_arrow_quad, _arrow_quad_id)) {
        _arrow_quad = dynamic_cast<CGLESQuad *>(CGLESGeometry::findNameGeometry(kArrowName));
        if (_arrow_quad == nullptr) {
            // The size is fixed by whichever item makes the quad first; the others find it by name
            // and use it as it is.
            _arrow_quad = new CGLESQuad(kArrowName, false, 4.0f * w, w, GLKVector2Make(1.0f, 1.0f));
        }
        _arrow_quad_id = CGLESGeometry::getLiveGeometryId(_arrow_quad);
        GameAppResourseManager::getModelTextureFilePath(GameAppResourseManager::kModelKindTrack, "switch_arrow.png",
                                                        _arrow_texture_path);
        _arrow_texture.forget();
    }
    CGLESQuad *quad = _arrow_quad;
    const bool bound = CGLESTextureManager::BindTextureAndEnable(
        _arrow_texture.find(_arrow_texture_path, CGLESTextureManager::GetMaxTextureSize()), 0);
    const GLKQuaternion turn = GLES2MathUtil::GetRotationQuaternion(GLKVector3Make(1.0f, 0.0f, 0.0f),
                                                                    GLKVector3Normalize(direction));
    // Both states are noted before they are changed and put back only where they differed, so the
    // drawing that follows finds lighting and blending as they were.
    const bool lighting = gl->glIsEnabled(GL_LIGHTING);
    const bool blend = gl->glIsEnabled(GL_BLEND);
    gl->glDisable(GL_LIGHTING);
    gl->glEnable(GL_BLEND);
    gl->pushMatrix();
    gl->translate(p.x, p.y + w, p.z);
    gl->multMatrix(GLKMatrix4MakeWithQuaternion(turn));
    gl->rotate(90.0f, 1.0f, 0.0f, 0.0f);
    quad->draw();
    gl->popMatrix();
    if (bound) CGLESTexture::UnBindTextureUnit(0);
    if (!blend) gl->glDisable(GL_BLEND);
    if (lighting) gl->glEnable(GL_LIGHTING);
}

// The offset is passed unturned, unlike in the other items: it is zero, so a turn would not change
// it. An offset other than zero would have to be turned here.
void GameAppSwitchNode::drawStopper(GLES2Renderer *) {
    const float w = getTrackWidth();
    drawItemModel("stopper.dae", inWidths(kStopperPlace.offset, w), inWidths(kStopperPlace.fit, w), 0.0f);
}

void GameAppSwitchNode::drawSignal(GLES2Renderer *) {
    static const char *const kSignals[3] = {"track_signal_01_A.dae", "track_signal_01_B.dae",
                                            "track_signal_01_C.dae"};
    const char *model = kSignals[0];
    // Starts from the model shown last, if it is one of the three. While trains are counted but
    // none gives a direction, the signal therefore keeps its picture instead of falling back to
    // the first.
    for (const char *name : kSignals) {
        if (_model_file_name == name) model = name;
    }
    GLKVector3 direction = GLKVector3Make(0.0f, 0.0f, 0.0f);
    if (getPassingTrain(&direction) != nullptr && GLKVector3Length(direction) > 0.0f) {
        // The choice depends on the x part of the direction alone and not on its sign: (0.3, 0,
        // 0.95) takes the second model, (1, 0, 0) and (-1, 0, 0) the third.
        model = std::fabs(direction.x) < 0.5f ? kSignals[1] : kSignals[2];
    }
    // Comes after the choice above so that an empty item shows the first model in any case.
    if (getTrainCount() == 0) model = kSignals[0];
    if (_model_file_name != model) _model_file_name = model;
    const float w = getTrackWidth();
    drawItemModel(model, turned(inWidths(kSignalPlace.offset, w)), inWidths(kSignalPlace.fit, w), 0.0f);
}

void GameAppSwitchNode::drawLevelCrossing(GLES2Renderer *) {
    const float w = getTrackWidth();
    const float h = railHeight();
    drawItemModel("track_crossing_01.dae", turned(inWidths(kCrossingPlace.offset, w)), inWidths(kCrossingPlace.fit, w),
                  270.0f);
    const char *lamp = "track_crossing_01_A.dae";
    if (getTrainCount() == 0) {
        // Zero means that the lamps are not blinking; the next train then starts them at the
        // beginning of the cycle.
        _lamp_time = 0.0;
    } else {
        const double now = Platform::MediaTime();
        if (_lamp_time == 0.0) _lamp_time = now;
        if (now - _lamp_time > 1.0) _lamp_time = now;
        // One cycle lasts a second, half for each lamp model: 0.3 seconds in shows B, 0.7 shows C,
        // and past 1.0 the start time is reset and B comes again.
        lamp = now - _lamp_time < 0.5 ? "track_crossing_01_B.dae" : "track_crossing_01_C.dae";
    }
    drawItemModel(lamp, turned(GLKVector3Make(-2.0f * w, 2.4f * w, -2.0f * w)),
                  GLKVector3Make(5.0f * w, 0.8f * w, 5.0f * w), 270.0f);
    // The turn about z is negative so that the upright pole comes down towards positive x. Fully
    // down, the half angle is -45 degrees.
    const float half = GLKMathDegreesToRadians(-_gate_angle) * 0.5f;
    const GLKQuaternion gate = GLKQuaternionMake(0.0f, 0.0f, std::sin(half), std::cos(half));
    const GLKVector3 grey = GLKVector3Make(0.5f, 0.5f, 0.5f);
    for (float factor : {-1.0f, 1.0f}) {
        const float aside = kGatePostAside * w * factor;
        const GLKVector3 pole = turned(GLKVector3Make(kGatePostsAlong[0] * w, 0.8f * w, aside));
        drawItemModelRotated("track_crossing_01_pole.dae", pole,
                             GLKVector3Make(10.0f * w, kGatePoleLength * w, 10.0f * w), gate,
                             GLKVector3Make(0.0f, 0.5f * kGatePoleLength * w, 0.0f));
        // The box is centred at 0.4 w, half the height of the pole's foot, and made longer by a
        // rail's height at both ends. With w = 4 and h = 0.5 it is 4.2 high and runs from -0.5 to
        // 3.7, past the foot at 3.2.
        const GLKVector3 post = GLKVector3Make(kGatePostWidth, 2.0f * h + pole.y, kGatePostWidth);
        for (float along : kGatePostsAlong) {
            drawColoredBox(turned(GLKVector3Make(along * w, 0.4f * w, aside)), post, grey);
        }
    }
}

void GameAppSwitchNode::drawMarkerItem(GLES2Renderer *) { drawStatusBox(); }

void GameAppSwitchNode::drawStatusBox() {
    const int type = getSwitchType();
    if (type < 100) return;
    const int trains = getTrainCount();
    GLKVector3 colour = GLKVector3Make(1.0f, 1.0f, 1.0f);
    GLKVector3 size = GLKVector3Make(5.0f, 5.0f, 5.0f);
    if (type == eTypeSignal) {
        colour = trains > 1 ? GLKVector3Make(1.0f, 0.0f, 0.0f) : GLKVector3Make(0.0f, 1.0f, 0.0f);
        size = GLKVector3Make(5.0f, 20.0f, 5.0f);
    } else if (type == eTypeCrossing) {
        colour = trains > 0 ? GLKVector3Make(1.0f, 0.5f, 0.0f) : GLKVector3Make(0.5f, 0.5f, 0.5f);
        size = GLKVector3Make(10.0f, 5.0f, 5.0f);
    } else if (type == eTypeMarker) {
        colour = GLKVector3Make(0.0f, 0.0f, 1.0f);
        size = kMarkerBox;
    }
    // Turning can make a side negative, so the absolute values are taken. A quarter turn about y
    // changes the marker's 20, 5, 5 into 5, 5, 20, which is how the unturned box follows the item.
    const GLKVector3 t = turned(size);
    drawColoredBox(GLKVector3Make(0.0f, 0.0f, 0.0f), GLKVector3Make(std::fabs(t.x), std::fabs(t.y), std::fabs(t.z)),
                   colour);
}

// ---- items ----

bool GameAppSwitchNode::archiveItem(std::string &out) const {
    // Zeroed first, so bytes that no field below covers are written as 0 and not as whatever lay
    // on the stack.
    uint8_t bytes[kItemSize] = {};
    GameAppItemRecord::Writer record(bytes, kItemSize);
    record.putTag(SwitchItem::kTag);
    record.putInt(GameAppItemRecord::ItemHead::kLength, kItemSize);
    record.putPose(SwitchItem::kPose, getPosition(), getRotation(), getScale());
    record.putInt(SwitchItem::kSwitchType, (uint32_t)getSwitchType());
    for (int side = 0; side < 4; side++)
        record.putInt(SwitchItem::kBranchPositions[side], (uint32_t)getBranchPosition(side));
    std::optional<WrittenTracks> own;
    const std::map<BPRailwayTrack *, int> &index = writtenTracks(own).index;
    bool result = true;
    for (int side = 0; side < 4; side++) {
        for (int branch = 0; branch < 2; branch++) {
            // Two branches for each of the four sides, in one row: side 2, branch 1 is entry 5.
            // unarchiveItem counts the same way.
            const int at = 2 * side + branch;
            // Both values stay at -1 for a place without a branch, which unarchiveItem passes
            // over.
            int32_t trackIndex = -1;
            int32_t end = -1;
            if (branch < getBranchTrackCount(side)) {
                BPRailwayTrack *track = nullptr;
                int switchEnd = -1;
                auto found = index.end();
                if (getBranchTrack(side, branch, &track, &switchEnd) && BPRailwayTrack::isValidTrack(track)) {
                    found = index.find(track);
                }
                if (found != index.end()) {
                    trackIndex = found->second;
                    end = switchEnd;
                } else {
                    // A branch whose piece is not among the written ones cannot be named. The
                    // record is still completed and handed out, but the false result makes
                    // archiveSwitches leave the whole item out.
                    result = false;
                }
            }
            record.putInt(SwitchItem::kBranchTracks[at], (uint32_t)trackIndex);
            record.putInt(SwitchItem::kBranchEnds[at], (uint32_t)end);
        }
    }
    out.assign(reinterpret_cast<const char *>(bytes), sizeof bytes);
    return result;
}

bool GameAppSwitchNode::unarchiveItem(const uint8_t *bytes, int64_t length) {
    const GameAppItemRecord::Reader record(bytes, length);
    // All checks are made before the first setter is called, so a refused record leaves the item
    // as it was.
    if (!record.holds(kItemSize) || !record.hasTag(SwitchItem::kTag)) return false;
    const GLKVector3 position = record.getVector(SwitchItem::kPose.position());
    const GLKQuaternion rotation = record.getRotation(SwitchItem::kPose.rotation());
    const float scale = record.getFloat(SwitchItem::kPose.scale());
    // A record with a position, turn or scale that is not a number is not an item.
    if (!GameAppItemRecord::isFinite(position) || !std::isfinite(rotation.x) || !std::isfinite(rotation.y) ||
        !std::isfinite(rotation.z) || !std::isfinite(rotation.w) || !std::isfinite(scale)) {
        return false;
    }
    if (!GameAppItemRecord::checkInsideWorld(position, "GameAppSwitchNode::unarchiveItem", "switch")) {
        return false;
    }
    setPosition(position);
    setRotation(rotation);
    setScale(scale);
    setSwitchType(record.getInt(SwitchItem::kSwitchType));
    std::optional<WrittenTracks> own;
    const WrittenTracks &tracks = writtenTracks(own);
    const std::vector<GameAppTrackNode *> &written = tracks.written;
    const int count = tracks.count;
    for (int side = 0; side < 4; side++) {
        for (int branch = 0; branch < 2; branch++) {
            const int at = 2 * side + branch;
            const int32_t trackIndex = record.getInt(SwitchItem::kBranchTracks[at]);
            const int32_t end = record.getInt(SwitchItem::kBranchEnds[at]);
            // A branch that names no piece in the list, or an end other than 0 or 1, is dropped by
            // itself; the item and its other branches are still read.
            if (trackIndex < 0 || trackIndex >= count || (end != 0 && end != 1)) continue;
            // A piece serves one switch; adding registers it with its switch end.
            BPRailwayTrack *track = written[(size_t)trackIndex];
            // The first to claim a piece keeps it, so the order of the records decides when two
            // switches name the same one.
            if (getSwitchOfTrack(track, nullptr) != nullptr) continue;
            addBranchTrack(track, side, end);
        }
    }
    // Set after the branches are linked, as the positions choose among them.
    for (int side = 0; side < 4; side++) setBranchPosition(side, record.getInt(SwitchItem::kBranchPositions[side]));
    updateColor();
    buildBand();
    return true;
}

// ---- the switches section ----

void GameAppSwitchNode::takeWaitingRecords(GLES2World *world) {
    GLES2Node *root = world != nullptr && GameAppItemRecord::LiveCount<GameAppSwitchNode>::any() ? world->getRootNode()
                                                                                                 : nullptr;
    if (root == nullptr) return;
    GameAppItemRecord::ChildCast<GameAppSwitchNode> cast;
    for (GLES2Node *child : root->getChildren()) {
        auto *node = cast(child);
        // Items whose set-up has not run yet get their type, pose and branches now. For the rest
        // the call does nothing.
        if (node != nullptr && GLES2Object::isLiveObject(node)) node->takeArchiveBytes();
    }
}

bool GameAppSwitchNode::archiveSwitches(GLES2World *world, std::string &out) {
    out.clear();
    if (world == nullptr) return false;
    std::string items;
    uint32_t count = 0;
    // Has to live through the whole loop: the items share the index by its address, and the track
    // pieces must not change while it is in use.
    const SectionTracks sectionTracks;
    // With no switch alive, the walk is skipped.
    GLES2Node *root = GameAppItemRecord::LiveCount<GameAppSwitchNode>::any() ? world->getRootNode() : nullptr;
    if (root != nullptr) {
        std::string item;
        GameAppItemRecord::ChildCast<GameAppSwitchNode> cast;
        for (GLES2Node *child : root->getChildren()) {
            auto *node = cast(child);
            if (node == nullptr || !GLES2Object::isLiveObject(node)) continue;
            // An item still waiting for its set-up would otherwise be written as the plain switch
            // at the origin that its constructor made.
            node->takeArchiveBytes();
            // An item left out is not counted either, so the count in the header matches the
            // records that follow. With no items at all a section is still appended.
            if (!node->archiveItem(item)) continue;
            items += item;
            count++;
        }
    }
    GameAppItemRecord::appendSection(out, GameAppItemRecord::SwitchSection::kTag, kSectionHeaderSize, items, count);
    return true;
}

bool GameAppSwitchNode::unarchiveSwitches(GLES2World *world, const uint8_t *bytes, int64_t length) {
    const GameAppItemRecord::Reader section(bytes, length);
    if (world == nullptr || !section.holds(kSectionHeaderSize)) return false;
    if (!section.hasTag(GameAppItemRecord::SwitchSection::kTag) ||
        section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeaderSize) {
        CMisc::Print("Error not supperted format : dataType=%c%c%c%c\n", bytes[0], bytes[1], bytes[2], bytes[3]);
        GameAppItemRecord::noteSkippedItem();
        return false;
    }
    // Records are taken only from inside the items block, which itself is
    // cut to the section.
    const int64_t first = section.getCount(GameAppItemRecord::ItemList::kFirstItem);
    const int64_t itemsLength = section.getCount(GameAppItemRecord::ItemList::kItemBytes);
    const int64_t count = section.getInt(GameAppItemRecord::ItemList::kItemCount);
    // The smaller bound wins: a first item at 32 with 500 bytes of items in a section of 400 gives
    // an end of 400, not 532.
    const int64_t end = std::min(length, first + itemsLength);
    int64_t position = first;
    const SectionTracks sectionTracks;
    // Read with a layout, a switch names its pieces by their places in the
    // track section, where a refused piece still holds its place; the switch
    // looks them up at its set-up among the pieces the section would write
    // now, so each place is turned into that position here.
    const GameAppTrackNode::ReadPlaces *places = GameAppTrackNode::ReadPlaces::current();
    std::string switchRecord;
    for (int64_t i = 0; i < count; i++) {
        // A record of another kind, or one that does not fit, ends the
        // reading (the position cannot move past it): the records left are
        // left out, at least one counted.
        if (position > end - 8) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        const GameAppItemRecord::Reader record = section.at(position);
        const int64_t recordLength = record.getInt(GameAppItemRecord::ItemHead::kLength);
        // A record longer than kItemSize is accepted and stepped over by its own length. A shorter
        // one is refused, which also keeps the position moving forward on every round.
        if (!record.hasTag(SwitchItem::kTag) || recordLength < kItemSize || recordLength > end - position) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        const uint8_t *switchBytes = record.data();
        if (places != nullptr) {
            // The section's bytes are const, so the places are rewritten in a copy. The string is
            // reused from round to round, which works because the node's constructor copies what
            // it is given.
            switchRecord.assign(reinterpret_cast<const char *>(switchBytes), (size_t)recordLength);
            GameAppItemRecord::Writer branches(reinterpret_cast<uint8_t *>(switchRecord.data()), recordLength);
            for (int at = 0; at < 8; at++) {
                const auto field = SwitchItem::kBranchTracks[at];
                const int32_t place = record.getInt(field);
                // Negative places mean no branch and are left as they are. The rewritten numbers
                // are checked against the list's range once more in unarchiveItem.
                if (place >= 0) branches.putInt(field, (uint32_t)places->writtenIndexOf(place));
            }
            switchBytes = reinterpret_cast<const uint8_t *>(switchRecord.data());
        }
        // The node only stores its bytes here; they are read when takeArchiveBytes runs, against
        // the track pieces present at that time.
        auto *node = GLES2Object::create<GameAppSwitchNode>(switchBytes, recordLength);
        node->setSelectable(true);
        world->addNodeNow(node);
        position += recordLength;
    }
    return true;
}
