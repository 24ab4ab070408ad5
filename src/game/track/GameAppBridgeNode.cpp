/*
 * Turns a bridge type into a kind, and a kind into the pier record, colour and texture that a
 * bridge node takes, and keeps a registry of the bridge nodes. Where a value may be either, 0 to
 * 99 is read as a type and anything above as a kind. A node enters the registry when it is built
 * and leaves it when destroyed; one lock guards the registry, and each entry carries an object id
 * so that a dead node is not used. The current bridge type is a separate value for the whole
 * process, which reading a layout section replaces.
 */
#include "game/track/GameAppBridgeNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/base/GameAppValues.h"

#include "core/CMisc.h"
#include "railway/BPRailwayPathPipe.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackProxy.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

namespace BridgeSection = GameAppItemRecord::BridgeSection;

// Indexed by type, so type 3 is kind 400. Kinds 200, 201 and 300 belong to no type and are reached
// only by their own number or through the cycle.
const int kTypeKinds[10] = {0, 100, 101, 400, 401, 500, 501, 600, 601, 602};
// Each kind stands here once; getNextBridgeKind takes the first match, so a repeated kind would
// trap the cycle.
const int kKindCycle[] = {0, 100, 101, 200, 201, 300, 400, 401, 500, 501, 600, 601, 602};

// A registered node, known live only while its object id still matches.
struct Registered {
    GameAppBridgeNode *node = nullptr;
    int64_t id = 0;
    // The address alone is not enough, since a new object may be given the address of a deleted
    // one; the id tells them apart.
    bool isLive() const { return GLES2Object::isLiveObject(node, id); }
};

// The lock guards both containers. The list holds bridges with or without a track, while the map
// holds one bridge for a track, the latest built on it.
struct Registries {
    std::mutex lock;
    std::map<const BPPathPipe *, Registered> byTrack;
    std::vector<Registered> all;
};

// Allocated once and never freed, so a node destroyed while the program exits can still
// unregister.
Registries &registries() {
    static Registries *shared = new Registries();
    return *shared;
}

} // namespace

// ---- the node ----

GameAppBridgeNode::GameAppBridgeNode(BPPathPipe *track, int bridgeType, float value)
    : BPRailwayBridgePier(track, 0, 0, 5, 0, 0, GLKVector2Make(value, value), value, 1.0f, 0.0f,
                          GLKVector2Make(1.0f, 1.0f), 0.0f, false) {
    initBridgePhysics();
    // A virtual call inside a constructor runs this class's version, so a subclass's override is
    // not reached here.
    setBridgeType(bridgeType);
    Registries &r = registries();
    std::lock_guard<std::mutex> guard(r.lock);
    const Registered entry{this, getObjectId()};
    r.all.push_back(entry);
    if (track != nullptr) {
        // A second bridge on the same track takes over this entry, while both stay in the list.
        r.byTrack[track] = entry;
        _registered_track = track;
    }
}

GameAppBridgeNode::~GameAppBridgeNode() { unregister(); }

// Safe to call for a node that is no longer registered. The track pointer serves only as a map key
// and is not followed, so the track may already be gone.
void GameAppBridgeNode::unregister() {
    Registries &r = registries();
    std::lock_guard<std::mutex> guard(r.lock);
    r.all.erase(std::remove_if(r.all.begin(), r.all.end(), [this](const Registered &e) { return e.node == this; }),
                r.all.end());
    auto found = r.byTrack.find(_registered_track);
    // Erased only while the entry still names this node: if bridge A was followed by bridge B on
    // the same track, destroying A must leave B's entry in place.
    if (found != r.byTrack.end() && found->second.node == this) r.byTrack.erase(found);
    _registered_track = nullptr;
}

void GameAppBridgeNode::setBridgeType(int type) {
    _bridge_type = type;
    // Type 7 becomes kind 600 and types 10 to 99 become kind 0, while 300 is taken as a kind
    // already. A negative value passes through and ends in the default row.
    const int kind = type >= 0 && type <= 99 ? getBridgeKind(type) : type;
    GLKVector3 colour;
    std::vector<std::string> textures;
    getBridgeParameters(kind, _param, colour, textures);
    // The kind's colour is used only when no texture file was found; with a texture the node is
    // set to white.
    if (textures.empty()) {
        setColorRGB(colour.x, colour.y, colour.z);
    } else {
        setNodeTexture(new GLES2NodeTexture(textures, std::vector<std::string>(), (int32_t)textures.size()));
        setColorRGB(1.0f, 1.0f, 1.0f);
    }
}

void GameAppBridgeNode::initBridgePhysics() {
    // A static body of group 1 that collides with everything.
    setCollisionFilter(1, -1);
    setMass(0.0f);
}

// ---- the current bridge type ----

int GameAppBridgeNode::getCurrentBridgeType() { return GameAppIF::gameValues().bridgeType.load(); }

void GameAppBridgeNode::setCurrentBridgeType(int type) { GameAppIF::gameValues().bridgeType.store(type); }

// ---- the catalogue ----

int GameAppBridgeNode::getBridgeKind(int type) { return type >= 0 && type <= 9 ? kTypeKinds[type] : 0; }

// Type 3 maps to 400 and gives 401, as does 400 itself; 602, the last kind, gives 0. A value up to
// 99 that is no type, such as 50, maps to kind 0 and so gives 100.
int GameAppBridgeNode::getNextBridgeKind(int value) {
    const int kind = value <= 99 ? getBridgeKind(value) : value;
    const int count = (int)(sizeof kKindCycle / sizeof kKindCycle[0]);
    for (int i = 0; i < count; i++) {
        if (kKindCycle[i] == kind) return i + 1 < count ? kKindCycle[i + 1] : 0;
    }
    return 0;
}

// Resets the whole record before setting its defaults, so no field keeps a value from an earlier
// kind. The minimum height and the steepness flag keep the values given here, as
// getBridgeParameters does not set them.
void GameAppBridgeNode::initBridgeParameters(BPRailwayBridgePierParam &record) {
    record = BPRailwayBridgePierParam();
    record.pier_taper = 1.0f;
    record.segment_count = 5;
    record.texture_scale[0] = 1.0f;
    record.texture_scale[1] = 1.0f;
    record.bar_scale = 1.0f;
    record.ring_segments = 1;
    record.span_segments = 5;
    record.min_height = 0.0f;
    record.skip_steep = 0;
}

void GameAppBridgeNode::getBridgeParameters(int kind, BPRailwayBridgePierParam &record, GLKVector3 &colour,
                                            std::vector<std::string> &textures) {
    BPRailwayParam rail;
    BPRailwayPathPipe::getParameters(rail);
    const float w = rail.track_width;
    // At least 1, so that the division below cannot be by zero.
    const float n = (float)std::max(rail.lane_count, 1);
    const float d = w / n;

    initBridgeParameters(record);
    // Starting values scaled to the track; each case below changes only what differs. With a width
    // of 2 and two lanes, d is 1, which makes a and b 3, c 5, dd 1.5, e 4 and h 0.05.
    float a = w + d;
    float b = w + d;
    float c = 5.0f * d;
    float dd = 1.5f * std::max(d / w, 1.0f);
    float e = 4.0f * d;
    float h = 0.1f * d / w;
    int pierKind = 0;
    int pierStyle = 0;
    int f = 4;
    float g = 1.0f;
    int i = 7;
    const char *texture = "steel_01_00.png";
    colour = GLKVector3Make(1.0f, 1.0f, 1.0f);
    switch (kind) {
    case 100:
    case 101:
    case 200:
    case 201:
        pierKind = 1;
        // The remainder picks out 101 and 201, which take style 2; 100 and 200 take style 0.
        pierStyle = kind % 100 == 1 ? 2 : 0;
        e = 20.0f;
        g = 0.5f;
        texture = kind < 200 ? "brick_01_00.png" : "stone_01_00.png";
        break;
    case 300:
        pierKind = 12;
        a = w - 0.5f * d;
        h = 0.35f * d / w;
        f = 8;
        colour = GLKVector3Make(0.5f, 0.5f, 0.5f);
        break;
    case 400:
        pierKind = 4;
        c = d;
        e = 20.0f;
        h = 0.1f / n;
        colour = GLKVector3Make(1.0f, 0.0f, 0.0f);
        break;
    case 401:
        pierKind = 4;
        pierStyle = 4;
        e = 20.0f;
        h = 0.1f / n;
        colour = GLKVector3Make(0.54509807f, 0.0f, 0.0f);
        break;
    case 500:
        pierStyle = 6;
        c = 2.5f * d;
        e = 4.0f * (w + d);
        h = 0.1f / n;
        i = 8;
        colour = GLKVector3Make(0.6784314f, 1.0f, 0.18431373f);
        break;
    case 501:
        pierKind = 10;
        pierStyle = 7;
        b = d;
        c = 2.5f * d;
        dd = std::max(d / w, 1.0f);
        h = 0.1f / n;
        i = 12;
        colour = GLKVector3Make(1.0f, 0.1764706f, 0.0f);
        break;
    case 600:
    case 601:
    case 602: {
        static const float taper[3] = {1.0f, 0.75f, 0.5f};
        static const GLKVector3 colours[3] = {GLKVector3Make(0.5411765f, 0.16862746f, 0.8862745f),
                                              GLKVector3Make(0.11764706f, 0.5647059f, 1.0f),
                                              GLKVector3Make(1.0f, 0.98039216f, 0.98039216f)};
        pierKind = 10;
        pierStyle = 5;
        b = d;
        c = 2.5f * d;
        // The index is 0 to 2 only because of the three case labels; another label here needs a
        // further entry in both tables. For kind 601 with two lanes the result is 0.75 / 2 =
        // 0.375.
        dd = taper[kind - 600] * d / w;
        h = 0.1f / n;
        i = 8;
        colour = colours[kind - 600];
        break;
    }
    // Kind 0 and unknown kinds keep the starting values apart from the spacing.
    default:
        e = 20.0f;
        break;
    }
    // The record's sizes go to the builder's fields: A is both widths, G
    // both texture scales.
    record.pier_kind = pierKind;
    record.girder_kind = pierStyle;
    record.girder_width = a;
    record.pier_length = b;
    record.girder_height = c;
    record.pier_width = a;
    record.pier_taper = dd;
    record.pier_spacing = e;
    record.segment_count = f;
    record.texture_scale[0] = g;
    record.texture_scale[1] = g;
    record.bar_scale = h;
    record.ring_segments = 4;
    record.span_segments = i;

    textures.clear();
    std::string path;
    GameAppResourseManager::getModelTextureFilePath(0, texture, path);
    // An empty path leaves the list empty, which makes setBridgeType fall back to the colour.
    if (!path.empty()) textures.push_back(path);
}

void GameAppBridgeNode::getBridgeParametersForType(int type, BPRailwayBridgePierParam &record, GLKVector3 &colour,
                                                   std::vector<std::string> &textures) {
    getBridgeParameters(type >= 0 && type <= 99 ? getBridgeKind(type) : type, record, colour, textures);
}

// ---- the section ----

bool GameAppBridgeNode::archiveBridgeSection(GameAppBPWorld *world, std::string &out) {
    if (world == nullptr) return false;
    GameAppItemRecord::SectionWriter section(out, BridgeSection::kTag, kSectionSize);
    GameAppItemRecord::Writer head = section.finish();
    // The current type is not kept with a layout.
    head.putInt(BridgeSection::kBridgeType, 0);
    head.putInt(BridgeSection::kDataEnd, kSectionSize);
    return true;
}

bool GameAppBridgeNode::unarchiveBridgeSection(GameAppBPWorld *world, const uint8_t *bytes, int64_t length) {
    const GameAppItemRecord::Reader section(bytes, length);
    // The size is tested before the tag and fields are read.
    if (world == nullptr || !section.holds(kSectionSize)) return false;
    if (!section.hasTag(BridgeSection::kTag) ||
        section.getInt(GameAppItemRecord::SectionHead::kHeadSize) != kSectionSize) {
        return false;
    }
    // Sections from archiveBridgeSection carry 0, so reading one sets the current type back to 0.
    setCurrentBridgeType(section.getInt(BridgeSection::kBridgeType));
    return true;
}

// ---- the registries ----

GameAppBridgeNode *GameAppBridgeNode::findBridgeOfTrack(BPRailwayTrack *track, int) {
    if (!BPRailwayTrack::isValidTrack(track)) return nullptr;
    // The lookup goes by the proxy of the line's first track, so a bridge is found only if it was
    // built on that proxy.
    BPRailwayTrackProxy *proxy = BPRailwayTrackProxy::findProxyByFirstTrack(track->getFirstTrack());
    if (proxy == nullptr) return nullptr;
    Registries &r = registries();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.byTrack.find(proxy);
    return found != r.byTrack.end() && found->second.isLive() ? found->second.node : nullptr;
}

bool GameAppBridgeNode::isRegisteredBridge(const GameAppBridgeNode *node) {
    Registries &r = registries();
    std::lock_guard<std::mutex> guard(r.lock);
    // The node must be live in both containers, so a bridge without a track, or one replaced by a
    // later bridge on its track, gives false. The pointer passed in is only compared, not
    // followed.
    const bool inAll = std::any_of(r.all.begin(), r.all.end(),
                                   [node](const Registered &e) { return e.node == node && e.isLive(); });
    const bool byTrack = std::any_of(r.byTrack.begin(), r.byTrack.end(), [node](const auto &entry) {
        return entry.second.node == node && entry.second.isLive();
    });
    return inAll && byTrack;
}

void GameAppBridgeNode::removeAllBridges(GLES2World *world, bool remove) {
    std::vector<Registered> nodes;
    {
        Registries &r = registries();
        std::lock_guard<std::mutex> guard(r.lock);
        // The entries are moved out and the lock is released before the world is called. Deleting
        // a node runs unregister, which takes the same lock and would block for ever if it were
        // still held here.
        nodes.swap(r.all);
        r.byTrack.clear();
    }
    for (const Registered &entry : nodes) {
        // Tested for each entry in turn, as a node may have died since it was registered, even
        // through an earlier pass of this loop.
        if (!entry.isLive()) continue;
        entry.node->_registered_track = nullptr;
        // Without a world the nodes are only unregistered and stay alive.
        if (world == nullptr) continue;
        if (remove) {
            world->removeNode(entry.node);
        } else {
            world->deleteNode(entry.node);
        }
    }
}
