// The player's edits, as the shell makes them, on a new layout or a sample:
// the game is set up once as at start-up (GL context, facade, renderer in
// edit mode), and every input is a start and a short run of edits with frames
// of the drawing thread between them, on this thread as the tests run them.
// Each input starts as a new process would: the game's own values fresh, the
// random numbers from seed 1, the media clock pinned and stepped a frame at
// a time, the clipboard empty. Whatever an edit leaves behind is checked,
// and a check that fails prints one line naming what differed, with the
// steps that led there, and aborts:
//
// - every track piece's ends, middle and position, every switch's position
//   and every car's, stay finite after every step;
// - a car that stood away from the origin (across the ground) is never found
//   at it after a step, nor, after a step that adds no car, do more cars
//   stand there than before;
// - a refused Rotate changes nothing: not the world, not the layout's bytes
//   (refused: it answers false; a switch's group answers false also when it
//   turns, so there only when it leaves the layout unmarked as well);
// - a Duplicate's copy lands no farther from its source's place + (2w, 0, 2w)
//   over the ground than the placement's search for room goes (six beds);
// - Undo then Redo gives the world back as it was before the Undo;
// - at the end the layout saved, reopened, holds the same pieces and cars
//   where they were, reads back whole, and saves to the same bytes again.
//
// Pieces are compared by their world-space ends and middle, switches and
// cars by their positions, within 1e-3 of how far each point lies from the
// origin (at least 1e-2): float noise, never a piece moved. Two differences
// a read makes are known, and compared around:
// - a car behind a lead on rails is laid afresh behind its lead at the
//   coupling distance, where a car just added behind it stands a little
//   farther back: in an input that added a car (the Train tab, a paste),
//   such a car is compared within a tenth of its length, and in the saved
//   bytes by its piece and time on it, not its pose;
// - a car just added is written with the mass 10000 and reads back with 0.1:
//   that field alone may differ so in the saved bytes.
//
// The input, one byte a step (readable as text): byte 0 is the start, a new
// layout or a sample (a new, b bridge_01, c round_01, d round_02,
// e station_01). Up to kMostSteps steps follow, each an upper-case letter,
// some with one argument byte: a lower-case letter counts from a = 0, and
// any other byte, like a byte that is no step's letter, is taken modulo the
// count; past the end of the input an argument is 0.
//   T k   the Track tab's piece of type k (GameAppTrackNode::createTrackNode):
//         a straight, b curve 90, c loop, d twist, e spline, f S curve,
//         g small S curve, h lap counter, i crossing, j guard rail, k curve
//         60, l curve 45, m curve 30, n arc 90, o arc 60, p arc 45, q arc 30
//   S k   the Switches' kind k (a switch, b stopper, c stopper 2, d signal,
//         e level crossing, f marker crossing)
//   L k   the Train tab's car k (GameAppIF::appAddTrainItem): a Locomotive,
//         b Car; behind the selected car's train, else on the selected piece
//   B k   the Structures tab's item k: a house, b building, c tree, d test
//         shape
//   P i   selects placed item i (the world's track pieces, then its
//         switches, its cars and its structures, in order; modulo their
//         count); none with an empty world
//   A k   clicks the selected piece's extender arrow k (a switch's: its first
//         branch's) where the frame draws it, a press and a release a frame
//         apart: a to c at end 0, d to f at end 1, each 45 degrees right,
//         straight on, 45 degrees left
//   C     Copy         K  Cut          I  Paste
//   R     Rotate       D  Duplicate     F  Flip        X  Remove
//   U     Undo (when offered)           Y  Redo (when offered)
//   V     View (the edit area's next camera)
//   M k   drags the selected piece (pressed at its middle as drawn, a
//         switch at its first branch's) k % 8 eighths of a turn from the
//         right on the screen, 6 pixels a step for 1 + k / 8 steps (k < 32)
//   W k   k + 1 frames more (k < 8)
// Frames run after every step until no node waits for its set-up and no
// undo step is due, the last of them drawn.
#include "core/CGLESFrameBuffer.h"
#include "core/GLES2.h"
#include "game/base/GameAppValues.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/document/GameAppClipboard.h"
#include "game/document/GameAppDocument.h"
#include "game/facade/GameAppIF.h"
#include "game/render/GameAppBPRenderer.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/track/GameAppTrackNodeExtend.h"
#include "game/trains/GameAppTrainNode.h"
#include "game/world/GameAppBPWorld.h"
#include "platform/Platform.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackBandingBand.h"
#include "railway/BPRailwayTrackSwitch.h"
#include "railway/BPRailwayTrain.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"

#include "FuzzGLContext.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kViewWidth = 256;
constexpr int kViewHeight = 160;
constexpr size_t kMostSteps = 24;
// Frames waited for something that must come (a set-up, an undo step) before
// the wait itself is the fault.
constexpr int kMostFrames = 600;
constexpr double kFrameTime = 0.05;

const char *const kStarts[] = {nullptr, "bridge_01.tpe", "round_01.tpe", "round_02.tpe", "station_01.tpe"};
const char *const kPieceNames[] = {"straight",      "curve 90",    "loop",     "twist",      "spline",   "S curve",
                                   "small S curve", "lap counter", "crossing", "guard rail", "curve 60", "curve 45",
                                   "curve 30",      "arc 90",      "arc 60",   "arc 45",     "arc 30"};
const int kSwitchKinds[] = {0, 1, 2, 100, 101, 102};
const char *const kSwitchNames[] = {"switch", "stopper", "stopper 2", "signal", "level crossing", "marker crossing"};
const char *const kCarNames[] = {"Locomotive", "Car"};
const char *const kStructureNames[] = {"house", "building", "tree", "test shape"};
const char *const kArrowWays[] = {"45 degrees right", "straight on", "45 degrees left"};
const char kSteps[] = "TSPRDFXUYVMWLBACKI";
constexpr int kStepCount = (int)sizeof(kSteps) - 1;

// An argument byte: a lower-case letter counts from 'a', any other byte is
// taken modulo the count.
int argument(uint8_t byte, int count) { return byte >= 'a' && byte < 'a' + count ? byte - 'a' : byte % count; }

// How the world's rails lie: every placed piece's ends and middle, every
// switch's position.
struct PieceShape {
    GLKVector3 points[3]; // end 0, middle, end 1
};
// Where a car stands, and whether a read lays it afresh: a car behind a
// lead that stands on rails, laid behind it at the coupling distance.
struct CarShape {
    GLKVector3 position;
    bool laidAfresh = false;
    float length = 0.0f;
};
struct WorldShape {
    std::vector<PieceShape> pieces;
    std::vector<GLKVector3> switches;
    std::vector<CarShape> cars;
};

GameAppDocument *document() { return GameAppIF::getDocument(); }
GameAppBPWorld *world() { return GameAppIF::getWorld(); }
GameAppBPRenderer *renderer() { return GameAppIF::getRenderer(); }

std::vector<BPRailwayTrack *> placedPieces() {
    std::vector<BPRailwayTrack *> pieces;
    GameAppBPWorld *w = world();
    for (BPRailwayTrack *track : BPRailwayTrack::getTrackList()) {
        if (w != nullptr && track->getWorld() == w) pieces.push_back(track);
    }
    return pieces;
}

// The world's nodes of one class, in the order the root holds them (the
// order a layout writes them).
template <class T> std::vector<T *> placedNodes() {
    std::vector<T *> nodes;
    GameAppBPWorld *w = world();
    GLES2Node *root = w != nullptr ? w->getRootNode() : nullptr;
    if (root == nullptr) return nodes;
    for (GLES2Node *child : root->getChildren()) {
        auto *node = dynamic_cast<T *>(child);
        if (node != nullptr && GLES2Object::isLiveObject(node)) nodes.push_back(node);
    }
    return nodes;
}

// Whether this input added a car (the Train tab, a paste): only then may a
// car behind its lead stand where a read lays it afresh.
bool g_carAdded = false;

bool isLaidAfresh(const GameAppTrainNode *car) {
    if (!g_carAdded || car->isLeadTrain()) return false;
    const BPRailwayTrain *lead = car->getLeadTrain();
    return lead != nullptr && lead != car && lead->getCarLength() > 0.0f && lead->getCurrentTrack() != nullptr;
}

WorldShape shapeOfWorld() {
    GameAppIF::WorldLock lock;
    WorldShape shape;
    for (BPRailwayTrack *piece : placedPieces()) {
        const float end = piece->getEndTime();
        shape.pieces.push_back({{piece->getWorldTimePosition(0.0f), piece->getWorldTimePosition(0.5f * end),
                                 piece->getWorldTimePosition(end)}});
    }
    for (GameAppSwitchNode *sw : placedNodes<GameAppSwitchNode>()) shape.switches.push_back(sw->getPosition());
    for (GameAppTrainNode *car : placedNodes<GameAppTrainNode>()) {
        shape.cars.push_back({car->getPosition(), isLaidAfresh(car), car->getCarLength()});
    }
    return shape;
}

std::string layoutBytes() {
    GameAppIF::WorldLock lock;
    std::string bytes;
    if (!document()->archiveWorld(world(), bytes)) bytes.clear();
    return bytes;
}

bool isFinite(GLKVector3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

float tolerance(GLKVector3 p) { return 1e-3f * std::max(10.0f, GLKVector3Length(p)); }

// How far b lies from a, as a share of the tolerance at a (over 1: moved).
float movedBy(GLKVector3 a, GLKVector3 b) {
    const float d = GLKVector3Distance(a, b);
    return std::isnan(d) ? INFINITY : d / tolerance(a);
}

float pieceMovedBy(const PieceShape &a, const PieceShape &b) {
    float worst = 0.0f;
    for (int k = 0; k < 3; k++) worst = std::max(worst, movedBy(a.points[k], b.points[k]));
    return worst;
}

// A car laid afresh by a read may stand this share of its length from where
// it stood.
constexpr float kLaidAfreshSlack = 0.1f;

float carMovedBy(const CarShape &a, const CarShape &b) {
    if (!a.laidAfresh && !b.laidAfresh) return movedBy(a.position, b.position);
    const float d = GLKVector3Distance(a.position, b.position);
    const float allowed = std::max(tolerance(a.position), kLaidAfreshSlack * std::max(a.length, b.length));
    return std::isnan(d) ? INFINITY : d / allowed;
}

// At the world's origin across the ground, where a car whose iterator lost
// its piece is put (set down on the ground there, whatever its height).
bool isAtOrigin(GLKVector3 p) { return std::hypot(p.x, p.z) < 1e-3f; }

std::string text(GLKVector3 p) {
    char line[96];
    std::snprintf(line, sizeof line, "(%.4f, %.4f, %.4f)", p.x, p.y, p.z);
    return line;
}

// ---- the saved bytes ----

namespace Record = GameAppItemRecord;

// A section of a saved layout: its tag and where it lies in the file.
struct SectionPlace {
    uint32_t tag = 0;
    int64_t offset = 0;
    int64_t size = 0;
};

std::vector<SectionPlace> sectionsOf(const std::string &bytes) {
    std::vector<SectionPlace> sections;
    const Record::Reader file(reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)bytes.size());
    if (!file.holds(Record::LayoutHeader::kSection(Record::LayoutHeader::kSectionCount).offset) ||
        !file.hasTag(Record::LayoutHeader::kMagic)) {
        return sections;
    }
    for (int pair = 0; pair < Record::LayoutHeader::kSectionCount; pair++) {
        const Record::Word place = Record::LayoutHeader::kSection(pair);
        const int64_t offset = file.getCount(place);
        const int64_t size = file.getCount(place[1]);
        const Record::Reader section = file.at(offset, size);
        if (size >= 4 && section.holds(4)) {
            sections.push_back({(uint32_t)section.getInt(Record::SectionHead::kTag), offset, size});
        }
    }
    return sections;
}

// Where each item of a section that lists items lies in the file, as
// (offset, size); empty when the list does not read whole.
std::vector<std::pair<int64_t, int64_t>> itemsOf(const std::string &bytes, const SectionPlace &place) {
    std::vector<std::pair<int64_t, int64_t>> items;
    const Record::Reader file(reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)bytes.size());
    const Record::Reader section = file.at(place.offset, place.size);
    if (!section.holds(Record::ItemList::kItemCount.offset + 4)) return items;
    int64_t at = section.getCount(Record::ItemList::kFirstItem);
    const int64_t count = section.getCount(Record::ItemList::kItemCount);
    for (int64_t i = 0; i < count; i++) {
        const Record::Reader item = section.at(at);
        const int64_t size = item.holds(8) ? item.getCount(Record::ItemHead::kLength) : 0;
        if (size < 8 || !section.at(at, size).holds(size)) return {};
        items.emplace_back(place.offset + at, size);
        at += size;
    }
    return items;
}

std::vector<std::pair<int64_t, int64_t>> carItemsOf(const std::string &bytes) {
    for (const SectionPlace &place : sectionsOf(bytes)) {
        if (place.tag == Record::TrainSection::kTag.word()) return itemsOf(bytes, place);
    }
    return {};
}

// The first save's bytes with the differences a read is known to make
// taken from the second's (see the header): the mass of a car just added,
// and the pose of a car laid afresh behind its lead. `cars` are the cars as
// they stood when the first was saved, in the order it writes them.
std::string withKnownCarDifferences(const std::string &first, const std::string &second,
                                    const std::vector<CarShape> &cars) {
    std::string out = first;
    const auto a = carItemsOf(first);
    const auto b = carItemsOf(second);
    if (a.size() != b.size() || a.size() != cars.size()) return out;
    auto take = [&](size_t i, int64_t field, int64_t size) {
        std::memcpy(&out[(size_t)(a[i].first + field)], &second[(size_t)(b[i].first + field)], (size_t)size);
    };
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i].second != b[i].second || a[i].second < Record::ModelItem::kShapeType.offset) continue;
        const Record::Reader was(reinterpret_cast<const uint8_t *>(first.data()) + a[i].first, a[i].second);
        const Record::Reader is(reinterpret_cast<const uint8_t *>(second.data()) + b[i].first, b[i].second);
        if (was.getFloat(Record::ModelItem::kMass) == 10000.0f && is.getFloat(Record::ModelItem::kMass) == 0.1f) {
            take(i, Record::ModelItem::kMass.offset, 4);
        }
        if (cars[i].laidAfresh) take(i, Record::ModelItem::kPose.offset, 32);
    }
    return out;
}

// Where a byte of a saved layout lies: its section and, in a section that
// lists items, its item.
std::string placeOfByte(const std::string &bytes, int64_t at) {
    for (const SectionPlace &place : sectionsOf(bytes)) {
        if (at < place.offset || at >= place.offset + place.size) continue;
        const char tag[5] = {(char)(place.tag >> 24), (char)(place.tag >> 16), (char)(place.tag >> 8), (char)place.tag,
                             0};
        std::string where = std::string(" in the ") + tag + " section";
        if (place.tag != Record::TrackSection::kTag.word()) {
            const auto items = itemsOf(bytes, place);
            for (size_t i = 0; i < items.size(); i++) {
                if (at >= items[i].first && at < items[i].first + items[i].second) {
                    return where + ", item " + std::to_string(i) + " at its byte " +
                           std::to_string(at - items[i].first);
                }
            }
        }
        return where + " at its byte " + std::to_string(at - place.offset);
    }
    return "";
}

class PlayerEdits {
public:
    PlayerEdits() {
        GameAppIF::appSetupRenderer((float)kViewWidth, (float)kViewHeight);
        frame();
        frame();
    }

    void run(const uint8_t *data, size_t size) {
        _steps.clear();
        _undone.clear();
        GameAppValues values;
        GameAppValues *before = &GameAppIF::gameValues();
        GameAppIF::useGameValues(&values);
        std::srand(1);
        ::srandom(1);
        GameAppClipboard::clear();
        g_carAdded = false;
        start(size > 0 ? argument(data[0], (int)(sizeof kStarts / sizeof kStarts[0])) : 0);
        checkFinite();
        size_t at = 1;
        auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
        for (size_t count = 0; at < size && count < kMostSteps; count++) {
            const uint8_t byte = next();
            const char *found = byte != 0 ? std::strchr(kSteps, byte) : nullptr;
            const char step = found != nullptr ? *found : kSteps[byte % kStepCount];
            const std::vector<CarPlace> cars = carPlaces();
            runStep(step, next);
            checkFinite();
            checkNoCarWentToTheOrigin(cars);
        }
        saveAndReopen();
        {
            GameAppIF::WorldLock lock;
            renderer()->setSelectedNode(nullptr);
            GLES2Node::deselectAll();
        }
        GameAppIF::useGameValues(before);
    }

private:
    // ---- frames ----
    // One update at the next pinned media-clock time; drawn when asked. Only
    // the last frame of a step is drawn (what the draw builds is built
    // there), as drawing costs many times what an update does.
    void frame(bool draw = false) {
        _time += kFrameTime;
        Platform::SetMediaTime(_time);
        bindTarget();
        GameAppIF::appUpdateGL((float)kViewWidth, (float)kViewHeight);
        if (draw) {
            bindTarget();
            GameAppIF::appDrawGL();
        }
    }
    // The frame buffer the frames draw into, as the window's view.
    void bindTarget() {
        _target.bindFrameBuffer();
        glViewport(0, 0, kViewWidth, kViewHeight);
    }
    bool isSettled() {
        GameAppIF::WorldLock lock;
        return GLES2Node::isPendingSetupListEmpty() && !document()->isSnapshotDue() && !document()->isSettling();
    }
    // Frames until no node waits for its set-up and no undo step is due,
    // then past the delay of what a layout's frames finish after it has
    // settled (kPostLoadDelay), the last one drawn.
    void settle() {
        frame();
        for (int i = 0; !isSettled(); i++) {
            if (i == kMostFrames) fail("the frames never settled: nodes wait for their set-up or an undo step is due");
            frame();
        }
        for (int i = 0; i < 3; i++) frame();
        frame(true);
    }

    // ---- the start ----
    void start(int which) {
        _steps.push_back(which == 0 ? std::string("new layout") : std::string("open ") + kStarts[which]);
        {
            GameAppIF::WorldLock lock;
            renderer()->setSelectedNode(nullptr);
            GLES2Node::deselectAll();
        }
        GameAppIF::clearRequestQueue();
        if (which == 0) {
            if (!GameAppIF::appNewDocument(false)) fail("a new layout was refused");
        } else {
            const std::string path = Platform::ResourceFolder() + "/sample/sample_data/" + kStarts[which];
            if (!GameAppIF::appOpenDocument(path.c_str(), false)) fail("the sample did not open");
        }
        settle();
        // Edit, as the player asks for it: the edit area's first camera.
        GameAppIF::appSetEditMode(true, false);
        settle();
    }

    // ---- the steps ----
    template <class Next> void runStep(char step, Next &next) {
        switch (step) {
        case 'T': {
            const int type = argument(next(), 17);
            note("Track: %s", kPieceNames[type]);
            GameAppIF::appAddTrackItem(type);
            break;
        }
        case 'S': {
            const int kind = argument(next(), 6);
            note("Switches: %s", kSwitchNames[kind]);
            GameAppIF::appAddSwitchItem(kSwitchKinds[kind]);
            break;
        }
        case 'L': {
            const int kind = argument(next(), 2);
            note("Train: %s", kCarNames[kind]);
            const size_t cars = carPlaces().size();
            GameAppIF::appAddTrainItem(kind);
            settle();
            if (carPlaces().size() > cars) g_carAdded = true;
            break;
        }
        case 'B': {
            const int type = argument(next(), 4);
            note("Structures: %s", kStructureNames[type]);
            GameAppIF::appAddStructureItem(type);
            break;
        }
        case 'A': clickArrow(argument(next(), 6)); break;
        case 'C':
            note("Copy");
            GameAppIF::appCopy();
            break;
        case 'K':
            note("Cut");
            GameAppIF::appCut();
            break;
        case 'I': {
            note("Paste");
            const size_t cars = carPlaces().size();
            GameAppIF::appPaste();
            settle();
            if (carPlaces().size() > cars) g_carAdded = true;
            break;
        }
        case 'P': select(next()); break;
        case 'R': rotate(); break;
        case 'D': duplicate(); break;
        case 'F':
            note("Flip");
            GameAppIF::appFlipSelectedItem(false);
            break;
        case 'X':
            note("Remove");
            GameAppIF::appRemoveSelectedItem();
            break;
        case 'U': undo(); break;
        case 'Y': redo(); break;
        case 'V':
            note("View");
            GameAppIF::appChangeView();
            break;
        case 'M': drag(argument(next(), 32)); break;
        case 'W': {
            const int frames = 1 + argument(next(), 8);
            note("%d frames", frames);
            for (int i = 0; i < frames; i++) frame();
            break;
        }
        default: break;
        }
        settle();
        // An edit other than Undo and Redo starts the history's redo tail
        // again: the worlds to come back no longer come.
        if (step != 'U' && step != 'Y' && !GameAppIF::appCanRedo()) _undone.clear();
    }

    void select(uint8_t byte) {
        GameAppIF::WorldLock lock;
        std::vector<GLES2Node *> nodes;
        for (BPRailwayTrack *piece : placedPieces()) nodes.push_back(piece);
        for (GameAppSwitchNode *sw : placedNodes<GameAppSwitchNode>()) nodes.push_back(sw);
        for (GameAppTrainNode *car : placedNodes<GameAppTrainNode>()) nodes.push_back(car);
        for (GameAppStructureNode *structure : placedNodes<GameAppStructureNode>()) nodes.push_back(structure);
        if (nodes.empty()) {
            note("select: nothing to select");
            renderer()->setSelectedNode(nullptr);
            return;
        }
        const int index = (byte >= 'a' && byte <= 'z' ? byte - 'a' : byte) % (int)nodes.size();
        const char *what = dynamic_cast<GameAppSwitchNode *>(nodes[index])      ? "switch"
                           : dynamic_cast<GameAppTrainNode *>(nodes[index])     ? "car"
                           : dynamic_cast<GameAppStructureNode *>(nodes[index]) ? "structure"
                                                                                : "piece";
        note("select %s %d of %d", what, index, (int)nodes.size());
        renderer()->setSelectedNode(nodes[index]);
    }

    // Whether Rotate's answer tells a turn from a refusal: a switch's group
    // (a switch, or a piece whose line has a switch at an end) answers false
    // also when it turned, and only its marking the layout modified says so.
    static bool answersItsTurn(GLES2Node *node) {
        auto *piece = dynamic_cast<BPRailwayTrack *>(node);
        return piece != nullptr && BPRailwayTrackSwitch::getSwitchOfTrack(piece->getFirstTrack(), nullptr) == nullptr &&
               BPRailwayTrackSwitch::getSwitchOfTrack(piece->getLastTrack(), nullptr) == nullptr;
    }

    void rotate() {
        note("Rotate");
        GLES2Node *selected = GameAppIF::appGetSelectedNode();
        if (selected == nullptr) {
            GameAppIF::appRotateSelectedItem();
            return;
        }
        const bool answers = answersItsTurn(selected);
        const WorldShape before = shapeOfWorld();
        const std::string bytes = layoutBytes();
        const uint64_t changes = GameAppIF::appGetDocumentChangeCount();
        if (GameAppIF::appRotateSelectedItem() || (!answers && GameAppIF::appGetDocumentChangeCount() != changes)) {
            return;
        }
        settle();
        expectSameWorld(before, shapeOfWorld(), "a refused Rotate");
        const std::string after = layoutBytes();
        if (after != bytes) failBytes("a refused Rotate changed the layout's bytes", bytes, after);
    }

    void duplicate() {
        note("Duplicate");
        GLES2Node *source = GameAppIF::appGetSelectedNode();
        if (auto *sw = dynamic_cast<GameAppSwitchNode *>(BPRailwayTrackBandingBand::getControllerOfTrack(source))) {
            source = sw;
        }
        const bool piece = dynamic_cast<BPRailwayTrack *>(source) != nullptr;
        const bool isSwitch = dynamic_cast<GameAppSwitchNode *>(source) != nullptr;
        BPRailwayParam param;
        BPRailwayPathPipe::getParameters(param);
        const float d = 2.0f * param.track_width;
        const GLKVector3 place =
            source != nullptr ? GLKVector3Add(source->getPosition(), GLKVector3Make(d, 0.0f, d)) : GLKVector3{};
        if (!GameAppIF::appDuplicateSelectedItem() || !(piece || isSwitch)) return;
        GLES2Node *copy = GameAppIF::appGetSelectedNode();
        const int64_t copyId = copy != nullptr ? copy->getObjectId() : 0;
        if (copy == nullptr || copy == source) fail("Duplicate answered true but its copy is not selected");
        settle();
        if (!GLES2Object::isLiveObject(copy, copyId)) fail("the copy is gone once its frames ran");
        BPRailwayPartParam part;
        BPRailwayTrack::makePartDefaults(part);
        const float bound = 6.0f * part.width;
        const GLKVector3 at = copy->getPosition();
        const float away = std::hypot(at.x - place.x, at.z - place.z);
        if (!(away <= bound + tolerance(place))) {
            fail("the copy of a %s landed %.3f from its source's place + (%.2f, 0, %.2f) %s, farther than %.3f: "
                 "at %s",
                 piece ? "piece" : "switch", away, d, d, text(place).c_str(), bound, text(at).c_str());
        }
    }

    // Where the frame draws a world point, in the pointer's pixels (y from
    // the top); false behind the eye or outside the view.
    bool drawnAt(GLKVector3 point, GLKVector2 &out) {
        GameAppIF::WorldLock lock;
        const GLES2RendererCamera camera = renderer()->getCamera();
        GLKMatrix4 projection, view;
        if (!renderer()->getProjectionMatrix(camera, projection)) return false;
        renderer()->getViewMatrix(camera, view);
        const GLKVector4 clip =
            GLKMatrix4MultiplyVector4(GLKMatrix4Multiply(projection, view), GLKVector4MakeWithVector3(point, 1.0f));
        if (!(clip.w > 0.0f)) return false;
        out = GLKVector2Make((clip.x / clip.w + 1.0f) * 0.5f * (float)kViewWidth,
                             (1.0f - clip.y / clip.w) * 0.5f * (float)kViewHeight);
        constexpr float kMargin = 4.0f;
        return out.x >= kMargin && out.y >= kMargin && out.x <= kViewWidth - kMargin && out.y <= kViewHeight - kMargin;
    }

    // The selected piece, or a selected switch's first branch; null (and
    // the step says so) when neither is selected.
    GameAppTrackNode *selectedPiece() {
        GLES2Node *selected = GameAppIF::appGetSelectedNode();
        BPRailwayTrack *piece = dynamic_cast<BPRailwayTrack *>(selected);
        if (auto *sw = dynamic_cast<GameAppSwitchNode *>(selected)) {
            std::vector<BPRailwayTrack *> branches;
            sw->getTracks(branches);
            piece = branches.empty() ? nullptr : branches.front();
        }
        auto *node = dynamic_cast<GameAppTrackNode *>(piece);
        if (node == nullptr) _steps.back() += ": no piece selected";
        return node;
    }

    void drag(int how) {
        const int direction = how % 8;
        const int count = 1 + how / 8;
        note("drag %d pixels toward %d/8 of a turn", 6 * count, direction);
        GLKVector3 grip{};
        {
            GameAppIF::WorldLock lock;
            GameAppTrackNode *piece = selectedPiece();
            if (piece == nullptr) return;
            grip = piece->getWorldTimePosition(0.5f * piece->getEndTime());
        }
        GLKVector2 from{};
        if (!drawnAt(grip, from)) {
            _steps.back() += ": the piece is not in view";
            return;
        }
        const GLKVector2 size = GLKVector2Make((float)kViewWidth, (float)kViewHeight);
        const float angle = (float)direction * 0.7853982f;
        const GLKVector2 way = GLKVector2Make(6.0f * std::cos(angle), 6.0f * std::sin(angle));
        GameAppIF::appMouseDown(size, {from});
        frame();
        GLKVector2 to = from;
        for (int k = 1; k <= count; k++) {
            to = GLKVector2Add(from, GLKVector2MultiplyScalar(way, (float)k));
            GameAppIF::appMouseDragged(size, {to});
            frame();
        }
        GameAppIF::appMouseUp(size, {to});
    }

    // A click on one of the selected piece's extender arrows where the frame
    // draws it, as the player clicks it.
    void clickArrow(int which) {
        const int end = which / 3;
        const int slot = which % 3;
        note("click the arrow %s at end %d", kArrowWays[slot], end);
        GLKVector3 at{};
        {
            GameAppIF::WorldLock lock;
            GameAppTrackNode *piece = selectedPiece();
            if (piece == nullptr) return;
            const GameAppTrackNode::GameAppTrackExtend *arrow = piece->getExtend(end, slot);
            if (arrow == nullptr) {
                _steps.back() += ": no arrow there";
                return;
            }
            at = arrow->getPosition();
        }
        GLKVector2 point{};
        if (!drawnAt(at, point)) {
            _steps.back() += ": the arrow is not in view";
            return;
        }
        const GLKVector2 size = GLKVector2Make((float)kViewWidth, (float)kViewHeight);
        GameAppIF::appMouseDown(size, {point});
        frame();
        GameAppIF::appMouseUp(size, {point});
    }

    // Frames until the history step asked for has loaded its snapshot (the
    // step waits, queued, for the last change's snapshot to be written);
    // false when it was not asked.
    bool stepHistory(bool redo) {
        const uint64_t loads = document()->getSnapshotLoadCount();
        if (!(redo ? GameAppIF::appRedo() : GameAppIF::appUndo())) return false;
        for (int i = 0; document()->getSnapshotLoadCount() == loads; i++) {
            if (i == kMostFrames) fail("%s was offered but never loaded its step", redo ? "Redo" : "Undo");
            frame();
        }
        return true;
    }

    void undo() {
        if (!GameAppIF::appCanUndo()) {
            note("Undo: nothing to undo");
            return;
        }
        note("Undo");
        const WorldShape before = shapeOfWorld();
        if (stepHistory(false)) _undone.push_back(before);
    }

    void redo() {
        if (!GameAppIF::appCanRedo()) {
            note("Redo: nothing to redo");
            return;
        }
        note("Redo");
        if (!stepHistory(true)) return;
        settle();
        if (!_undone.empty()) {
            expectSameWorld(_undone.back(), shapeOfWorld(), "Undo then Redo");
            _undone.pop_back();
        }
    }

    // ---- the end: save, reopen, save again ----
    void saveAndReopen() {
        const std::string first = Platform::TemporaryFolder() + "player_edits_saved.tpe";
        const std::string second = Platform::TemporaryFolder() + "player_edits_saved_again.tpe";
        const WorldShape edited = shapeOfWorld();
        _steps.push_back("Save As, reopen");
        if (!GameAppIF::appSaveDocument(first.c_str(), false)) fail("the edited layout was not saved");
        if (!GameAppIF::appOpenDocument(first.c_str(), false)) fail("the saved layout did not open");
        settle();
        if (document()->getSkippedItemCount() != 0) {
            fail("the saved layout read back in part: %d items left out", document()->getSkippedItemCount());
        }
        expectSameWorld(edited, shapeOfWorld(), "the saved layout reopened");
        _steps.push_back("Save As");
        if (!GameAppIF::appSaveDocument(second.c_str(), false)) fail("the reopened layout was not saved");
        const std::string a = withKnownCarDifferences(readFile(first), readFile(second), edited.cars);
        const std::string b = readFile(second);
        if (a != b) failBytes("the reopened layout saved to other bytes", a, b);
    }

    static std::string readFile(const std::string &path) {
        std::string bytes;
        if (FILE *file = std::fopen(path.c_str(), "rb")) {
            char buffer[65536];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
            std::fclose(file);
        }
        return bytes;
    }

    // ---- the checks ----
    void checkFinite() {
        GameAppIF::WorldLock lock;
        for (BPRailwayTrack *piece : placedPieces()) {
            const float end = piece->getEndTime();
            const GLKVector3 points[4] = {piece->getWorldTimePosition(0.0f), piece->getWorldTimePosition(0.5f * end),
                                          piece->getWorldTimePosition(end), piece->getPosition()};
            for (int k = 0; k < 4; k++) {
                if (!isFinite(points[k])) {
                    const char *const names[] = {"end 0", "middle", "end 1", "position"};
                    fail("a piece's %s is not finite: %s", names[k], text(points[k]).c_str());
                }
            }
        }
        for (GameAppSwitchNode *sw : placedNodes<GameAppSwitchNode>()) {
            const GLKVector3 at = sw->getPosition();
            if (!isFinite(at)) fail("a switch's position is not finite: %s", text(at).c_str());
        }
        for (GameAppTrainNode *car : placedNodes<GameAppTrainNode>()) {
            const GLKVector3 at = car->getPosition();
            if (!isFinite(at)) fail("a car's position is not finite: %s", text(at).c_str());
        }
    }

    // Each car of the world and where it stands.
    struct CarPlace {
        GameAppTrainNode *car;
        int64_t id;
        GLKVector3 position;
    };
    static std::vector<CarPlace> carPlaces() {
        GameAppIF::WorldLock lock;
        std::vector<CarPlace> places;
        for (GameAppTrainNode *car : placedNodes<GameAppTrainNode>()) {
            places.push_back({car, car->getObjectId(), car->getPosition()});
        }
        return places;
    }

    // No car that stood away from the origin before a step stands at it
    // after: the same car, or where a step reads the layout anew (Undo,
    // Redo) and the cars are as many, the car in the same place in order.
    void checkNoCarWentToTheOrigin(const std::vector<CarPlace> &before) {
        const std::vector<CarPlace> after = carPlaces();
        GameAppIF::WorldLock lock;
        for (size_t i = 0; i < before.size(); i++) {
            if (isAtOrigin(before[i].position)) continue;
            const CarPlace *now = nullptr;
            if (GLES2Object::isLiveObject(before[i].car, before[i].id)) {
                for (const CarPlace &place : after) {
                    if (place.car == before[i].car) now = &place;
                }
            } else if (after.size() == before.size()) {
                now = &after[i];
            }
            if (now != nullptr && isAtOrigin(now->position)) {
                fail("car %zu of %zu stood at %s and is at the origin now", i, before.size(),
                     text(before[i].position).c_str());
            }
        }
        // Where a step that adds no car reads the cars anew (Undo, Redo) and
        // gives back fewer, no more of them stand there; a new car may be
        // placed there, in front of the camera of a new layout.
        auto atOrigin = [](const std::vector<CarPlace> &cars) {
            return std::count_if(cars.begin(), cars.end(), [](const CarPlace &c) { return isAtOrigin(c.position); });
        };
        if (after.size() <= before.size() && atOrigin(after) > atOrigin(before)) {
            fail("%zu cars stand at the origin now, %zu did before", (size_t)atOrigin(after), (size_t)atOrigin(before));
        }
    }

    // The same pieces and switches, each where it was.
    void expectSameWorld(const WorldShape &before, const WorldShape &after, const char *what) {
        if (before.pieces.size() != after.pieces.size() || before.switches.size() != after.switches.size() ||
            before.cars.size() != after.cars.size()) {
            fail("%s: %zu pieces, %zu switches and %zu cars before, %zu, %zu and %zu after", what, before.pieces.size(),
                 before.switches.size(), before.cars.size(), after.pieces.size(), after.switches.size(),
                 after.cars.size());
        }
        size_t which = 0, nearest = 0;
        if (findMoved(before.pieces, after.pieces, pieceMovedBy, which, nearest)) {
            const PieceShape &a = before.pieces[which];
            const PieceShape &b = after.pieces[nearest];
            fail("%s: piece %zu moved: ends and middle %s %s %s, nearest after %s %s %s", what, which,
                 text(a.points[0]).c_str(), text(a.points[1]).c_str(), text(a.points[2]).c_str(),
                 text(b.points[0]).c_str(), text(b.points[1]).c_str(), text(b.points[2]).c_str());
        }
        if (findMoved(before.switches, after.switches, movedBy, which, nearest)) {
            fail("%s: switch %zu moved: from %s, nearest after %s", what, which, text(before.switches[which]).c_str(),
                 text(after.switches[nearest]).c_str());
        }
        if (findMoved(before.cars, after.cars, carMovedBy, which, nearest)) {
            const CarShape &a = before.cars[which];
            const CarShape &b = after.cars[nearest];
            fail("%s: car %zu moved%s: from %s, nearest after %s%s", what, which,
                 a.laidAfresh ? " (behind its lead)" : "", text(a.position).c_str(), text(b.position).c_str(),
                 isAtOrigin(b.position) ? ", the origin" : "");
        }
    }

    // Whether one of `before` (as many as `after`) moved: each is matched in
    // the same order when that holds, else with the nearest of `after` not
    // matched yet. The first that moved, and the nearest to it, when one did.
    template <class T, class Moved>
    static bool findMoved(const std::vector<T> &before, const std::vector<T> &after, Moved moved, size_t &which,
                          size_t &nearest) {
        bool inOrder = true;
        for (size_t i = 0; i < before.size() && inOrder; i++) inOrder = moved(before[i], after[i]) <= 1.0f;
        if (inOrder) return false;
        std::vector<bool> taken(after.size(), false);
        for (size_t i = 0; i < before.size(); i++) {
            size_t best = after.size();
            float bestMoved = INFINITY;
            for (size_t j = 0; j < after.size(); j++) {
                const float m = taken[j] ? INFINITY : moved(before[i], after[j]);
                if (!taken[j] && (best == after.size() || m < bestMoved)) best = j, bestMoved = m;
            }
            if (!(bestMoved <= 1.0f)) {
                which = i;
                nearest = best;
                return true;
            }
            taken[best] = true;
        }
        return false;
    }

    static std::string formatted(const char *format, va_list args) {
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        return line;
    }

    __attribute__((format(printf, 2, 3))) void note(const char *format, ...) {
        va_list args;
        va_start(args, format);
        _steps.push_back(formatted(format, args));
        va_end(args);
    }

    [[noreturn]] __attribute__((format(printf, 2, 3))) void fail(const char *format, ...) {
        va_list args;
        va_start(args, format);
        const std::string line = formatted(format, args);
        va_end(args);
        std::string steps;
        for (const std::string &step : _steps) steps += (steps.empty() ? "" : " > ") + step;
        std::fprintf(stderr, "==player_edits_fuzz %s\n==player_edits_fuzz after: %s\n", line.c_str(), steps.c_str());
        std::abort();
    }

    [[noreturn]] void failBytes(const char *what, const std::string &a, const std::string &b) {
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
        fail("%s: %zu bytes and %zu, the first difference at byte %zu%s", what, a.size(), b.size(), at,
             placeOfByte(a, (int64_t)at).c_str());
    }

    CGLESFrameBuffer _target{kViewWidth, kViewHeight, CGLESFrameBuffer::kKindRGBA, true};
    double _time = 1000.0;
    std::vector<std::string> _steps;
    // The worlds before each Undo not yet redone, the latest last.
    std::vector<WorldShape> _undone;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    makeFuzzContextOnce();
    if (!GameAppIF::appIsSetupGL()) return 0;
    static PlayerEdits *edits = new PlayerEdits();
    edits->run(data, size);
    return 0;
}
