// The commands that drive every train at once, the current train, and the
// two archive forms of train cars: the "tran" item record of one car and the
// "Tran" section of a layout.
#include "game/trains/GameAppTrainNode.h"

#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/track/GameAppTrackNode.h"
#include "game/base/GameAppValues.h"

#include "core/CMisc.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackIterator.h"
#include "railway/BPRailwayTrackProxy.h"
#include "scene/GLES2NodeTexture.h"
#include "scene/GLES2World.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

// The current train, held weakly among the game's values.
GameAppWeakNode<GameAppTrainNode> &currentTrain() { return GameAppIF::gameValues().currentTrain; }

GameAppTrainNode *liveCurrentTrain() {
    GameAppTrainNode *train = currentTrain().live();
    if (train != nullptr && !BPRailwayTrain::isValidTrain(train)) {
        currentTrain().clear();
        return nullptr;
    }
    return train;
}

void setCurrentTrain(GameAppTrainNode *train) { currentTrain().set(train); }

// The live train cars of the railway, in creation order.
std::vector<GameAppTrainNode *> trainNodes() {
    std::vector<GameAppTrainNode *> out;
    for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) {
        if (auto *train = dynamic_cast<GameAppTrainNode *>(car)) out.push_back(train);
    }
    return out;
}

// Moved by its track, not by physics. A car placed on a track before its
// body exists (before its set-up) is on the track as well.
bool isOnTrack(const GameAppTrainNode *train) {
    return train != nullptr && train->getCurrentTrack() != nullptr &&
           (train->isKinematic() || train->getBPObject() == nullptr);
}

bool isDrivingOnTrack(const GameAppTrainNode *train) { return isOnTrack(train) && train->isMainLocomotive(); }

namespace ModelItem = GameAppItemRecord::ModelItem;
namespace TrainItem = GameAppItemRecord::TrainItem;
namespace TrainSection = GameAppItemRecord::TrainSection;
namespace ItemList = GameAppItemRecord::ItemList;
namespace LinkPair = GameAppItemRecord::LinkPair;

using GameAppItemRecord::baseName;

// The pieces the track section writes and the position of each among them.
struct TrackIndex {
    std::vector<GameAppTrackNode *> written;
    std::map<BPRailwayTrack *, int> index;
    TrackIndex() { GameAppTrackNode::makeWrittenTrackIndexMap(written, index); }
};

// While a section is written, its cars share one track index.
thread_local const TrackIndex *tSectionTracks = nullptr;

// Where an opened layout lays a car: the piece and the time on it.
struct LaidPlace {
    BPRailwayTrack *track = nullptr;
    float time = 0.0f;
};
using LaidPlaces = std::map<const BPRailwayTrain *, LaidPlace>;

// While a section is written, the places where the open lays the cars
// behind their lead cars.
thread_local const LaidPlaces *tSectionLaidPlaces = nullptr;

// The open puts every car where its record says, then lays each consist
// behind its lead at the coupling distances (BPRailwayTrain::updateConsists)
// along the pieces as they read back. Written at the place it is laid at, a
// car reads back there, and the layout saved again after the open is the
// same. `cars` are the cars written, in the order the open makes them.
void findLaidPlaces(const std::vector<GameAppTrainNode *> &cars, const TrackIndex &tracks, LaidPlaces &out) {
    out.clear();
    const std::set<const BPRailwayTrain *> written(cars.begin(), cars.end());
    for (GameAppTrainNode *lead : cars) {
        if (!lead->isLeadTrain() || !(lead->getCarLength() > 0.0f)) continue;
        BPRailwayTrack *track = nullptr;
        float time = 0.0f;
        // A lead on no written piece reads back on no piece, and the cars
        // behind it stay where their records put them.
        if (!lead->getTrackPosition(&track, &time, nullptr) || !tracks.index.contains(track)) continue;
        // The lead reads back at its time, facing along its piece. An
        // iterator of no car tells no piece (no switch) that it passed.
        BPRailwayTrackIterator it(track, time);
        BPRailwayTrain::layConsist(lead, 1, it, [&](BPRailwayTrain *car, const BPRailwayTrackIterator &at) {
            if (!written.contains(car)) return false;
            out[car] = {dynamic_cast<BPRailwayTrack *>(at.getPathPipe()), at.getTime()};
            return true;
        });
    }
}

} // namespace

// ---- the current train and consists ----

bool GameAppTrainNode::collectConsists(std::vector<GameAppTrainNode *> &out) {
    out.clear();
    for (GameAppTrainNode *train : trainNodes()) {
        if (!isOnTrack(train)) continue;
        bool coupled = false;
        for (GameAppTrainNode *found : out) {
            if (BPRailwayTrain::isCoupledWith(found, train)) {
                coupled = true;
                break;
            }
        }
        if (!coupled) out.push_back(train);
    }
    return !out.empty();
}

GameAppTrainNode *GameAppTrainNode::getCurrentTrain() {
    if (GameAppTrainNode *current = liveCurrentTrain()) return current;
    std::vector<GameAppTrainNode *> consists;
    if (collectConsists(consists)) setCurrentTrain(consists.front());
    return currentTrain().peek();
}

bool GameAppTrainNode::selectNextTrain() {
    std::vector<GameAppTrainNode *> consists;
    collectConsists(consists);
    if (consists.size() < 2) return false;
    GameAppTrainNode *before = currentTrain().peek();
    GameAppTrainNode *current = liveCurrentTrain();
    if (current == nullptr) {
        setCurrentTrain(consists.front());
    } else {
        for (size_t i = 0; i < consists.size(); i++) {
            if (consists[i] == current) {
                setCurrentTrain(consists[(i + 1) % consists.size()]);
                break;
            }
        }
    }
    GameAppTrainNode *chosen = currentTrain().peek();
    if (chosen == nullptr) return false;
    GLES2Node::setCameraTargetNode(chosen);
    if (chosen == before) return false;
    GameAppIF::appNotifyEvent(GameAppIF::kEventSelectionChanged, chosen, nullptr);
    return true;
}

// ---- all trains ----

void GameAppTrainNode::setAllTrainsRunning(bool run) {
    for (GameAppTrainNode *train : trainNodes()) {
        if (!isDrivingOnTrack(train)) continue;
        // The whole railway is driven (or stopped) for each such locomotive.
        if (run) {
            BPRailwayTrain::driveAllForward();
        } else {
            BPRailwayTrain::stopAll();
        }
    }
}

void GameAppTrainNode::driveAllTrainsForward() {
    for (GameAppTrainNode *train : trainNodes()) {
        if (!isDrivingOnTrack(train)) continue;
        if (train->isDriveBackward()) train->stop();
        train->driveForward();
    }
}

void GameAppTrainNode::driveAllTrainsBackward() {
    for (GameAppTrainNode *train : trainNodes()) {
        if (!isDrivingOnTrack(train)) continue;
        if (!train->isDriveBackward()) train->stop();
        train->driveBackward();
    }
}

void GameAppTrainNode::stopAllTrains() {
    setAllTrainsRunning(false);
    setAllTrainsContactRecording(false);
}

void GameAppTrainNode::setAllTrainsSpeedRatio(float ratio) {
    for (GameAppTrainNode *train : trainNodes()) {
        if (!isDrivingOnTrack(train)) continue;
        if (ratio >= 0.0f && ratio <= 1.0f) train->setSpeedRatio(ratio);
        if (train->getSignedSpeed() > train->getTargetSpeed()) train->setSpeed(train->getTargetSpeed());
    }
}

void GameAppTrainNode::setAllTrainsContactRecording(bool flag) {
    for (GameAppTrainNode *train : trainNodes()) train->setContactRecording(flag);
}

void GameAppTrainNode::prepareAllTrains() {
    if (GameAppTrainNode *current = getCurrentTrain()) GLES2Node::setCameraTargetNode(current);
    setAllTrainsContactRecording(true);
    setAllTrainsRunning(false);
}

void GameAppTrainNode::startAllTrains() {
    prepareAllTrains();
    setAllTrainsRunning(true);
}

void GameAppTrainNode::startAllTrainsAfterCountdown() {
    setAllTrainsRunning(true);
    GameAppIF::appSetFollowCamera(false);
}

void GameAppTrainNode::reverseMovingTrains() {
    for (GameAppTrainNode *train : trainNodes()) {
        if (!isDrivingOnTrack(train) || !(train->getSignedSpeed() > 0.0f)) continue;
        if (train->isDriveBackward()) {
            train->driveForward();
        } else {
            train->driveBackward();
        }
    }
}

void GameAppTrainNode::detachAllTrains() {
    for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) car->placeOnPath(nullptr, false, 0.0f);
}

void GameAppTrainNode::reseatTrainsFromProxies() {
    for (BPRailwayTrain *car : BPRailwayTrain::getTrainList()) {
        BPPathPipe *pipe = nullptr;
        float time = 0.0f;
        bool reverse = false;
        if (!car->getPathPosition(&pipe, &time, &reverse)) continue;
        auto *proxy = dynamic_cast<BPRailwayTrackProxy *>(pipe);
        if (proxy == nullptr || !BPRailwayTrackProxy::isValidProxy(proxy)) continue;
        BPRailwayTrack *track = nullptr;
        float trackTime = 0.0f;
        if (BPRailwayTrackProxy::getTrackAtProxyTime(proxy, &track, &trackTime, time)) {
            car->placeOnPath(track, reverse, trackTime);
        }
    }
}

void GameAppTrainNode::reseatLeadTrainsPerLine() {
    std::set<BPRailwayTrack *> lines;
    std::vector<BPRailwayTrain *> leads;
    BPRailwayTrain::collectLeadTrains(leads);
    for (BPRailwayTrain *lead : leads) {
        BPRailwayTrack *track = nullptr;
        float time = 0.0f;
        bool reverse = false;
        if (!lead->getTrackPosition(&track, &time, &reverse)) continue;
        if (!lines.insert(track->getFirstTrack()).second) continue;
        lead->placeOnPath(track, reverse, time);
        BPRailwayTrain::repositionConsist(lead, 1);
    }
}

// ---- the item record ----

bool GameAppTrainNode::archiveItem(std::string &out) {
    out.clear();
    std::unique_ptr<TrackIndex> own;
    if (tSectionTracks == nullptr) own = std::make_unique<TrackIndex>();
    const TrackIndex &tracks = tSectionTracks != nullptr ? *tSectionTracks : *own;
    const std::string model = getModelPath().empty() ? std::string() : baseName(getModelPath());
    std::string texture;
    if (GLES2NodeTexture *nodeTexture = getNodeTexture(); nodeTexture != nullptr && nodeTexture->getTextureCount() > 0) {
        texture = baseName(nodeTexture->getTextureName(0));
    }
    BPRailwayTrack *track = nullptr;
    float onTrack = 0.0f;
    getTrackPosition(&track, &onTrack, nullptr);
    if (tSectionLaidPlaces != nullptr) {
        auto laid = tSectionLaidPlaces->find(this);
        if (laid != tSectionLaidPlaces->end()) {
            track = laid->second.track;
            onTrack = laid->second.time;
        }
    }
    // A car on no written piece reads back on none, at time 0.
    int32_t trackIndex = -1;
    float time = 0.0f;
    auto found = tracks.index.find(track);
    if (found != tracks.index.end()) {
        trackIndex = found->second;
        time = onTrack;
    }
    const GLKVector3 fit = getFitSize();
    GLKVector3 p = getPosition();
    GLKQuaternion q = getRotation();
    _storedPose.pickForWriting(p, q);
    uint8_t bytes[kItemHeadSize] = {};
    GameAppItemRecord::Writer head(bytes, kItemHeadSize);
    head.putTag(TrainItem::kTag);
    head.putInt(GameAppItemRecord::ItemHead::kLength, (uint32_t)(kItemHeadSize + model.size() + texture.size()));
    head.putInt(ModelItem::kNameOffset, kItemHeadSize);
    head.putInt(ModelItem::kNameLength, (uint32_t)model.size());
    head.putVector(ModelItem::kFitSize, fit);
    head.putFloat(ModelItem::kMass, getMass());
    head.putPose(ModelItem::kPose, p, q, getScale());
    head.putInt(ModelItem::kShapeType, (uint32_t)getShapeType());
    head.putInt(TrainItem::kTrainType, (uint32_t)_trainType);
    head.putInt(TrainItem::kTrackIndex, (uint32_t)trackIndex);
    head.putFloat(TrainItem::kTrackTime, time);
    head.putInt(TrainItem::kTextureOffset, (uint32_t)(kItemHeadSize + model.size()));
    head.putInt(TrainItem::kTextureLength, (uint32_t)texture.size());
    head.putFloat(TrainItem::kCarLength, getCarLength());
    out.append(reinterpret_cast<const char *>(bytes), kItemHeadSize);
    out += model;
    out += texture;
    return true;
}

bool GameAppTrainNode::unarchiveItem(const uint8_t *bytes, int64_t length) {
    const GameAppItemRecord::Reader record(bytes, length);
    if (!record.holds(kItemHeadSize)) return false;
    if (!record.hasTag(TrainItem::kTag)) return false;
    const int64_t total = record.getCount(GameAppItemRecord::ItemHead::kLength);
    const int64_t head = record.getCount(ModelItem::kNameOffset);
    const int64_t modelLength = record.getCount(ModelItem::kNameLength);
    const int64_t textureOffset = record.getCount(TrainItem::kTextureOffset);
    const int64_t textureLength = record.getCount(TrainItem::kTextureLength);
    // Every part must lie inside the record, and the record inside the bytes.
    if (head < kItemHeadSize || total < kItemHeadSize || total > length) return false;
    const bool modelInside = modelLength <= total - head;
    const bool textureInside = textureOffset >= 0 && textureOffset <= total && textureLength <= total - textureOffset;
    // A car stands inside the world, fitted no larger than it, with a scale
    // that is a number;
    // a zero or broken rotation is no turn.
    const GLKVector3 position = record.getVector(ModelItem::kPose.position());
    const GLKQuaternion rotation = GameAppItemRecord::cleanRotation(record.getRotation(ModelItem::kPose.rotation()));
    const float scale = record.getFloat(ModelItem::kPose.scale());
    const GLKVector3 fit = record.getVector(ModelItem::kFitSize);
    if (!std::isfinite(scale) ||
        !GameAppItemRecord::checkInsideWorld(position, "GameAppTrainNode::unarchiveItem", "car") ||
        !GameAppItemRecord::checkWorldSized(fit, "GameAppTrainNode::unarchiveItem", "car")) {
        return false;
    }

    setFitSize(fit);
    setMass(record.getFloat(ModelItem::kMass));
    setShapeType(record.getInt(ModelItem::kShapeType));
    _trainType = record.getInt(TrainItem::kTrainType);
    _carLength = record.getFloat(TrainItem::kCarLength);
    if (_trainType == 1) _hasSmoke = true;

    if (modelLength > 0 && modelInside) {
        const std::string name(reinterpret_cast<const char *>(record.getBytes({head, modelLength})),
                               (size_t)modelLength);
        // A name that is not a plain file name counts as missing.
        if (GameAppResourseManager::isPlainName(name)) {
            std::string path;
            GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, name.c_str(), path);
            setModelPath(path);
        }
    }
    bool result = false;
    if (!getModelPath().empty()) {
        // A car placed as a new one keeps the pose it was given.
        if (!_readAsNew) {
            setPosition(position);
            setRotation(rotation);
            _storedPose.store(position, rotation);
            if (std::isfinite(scale) && scale > 0.0f) setScale(scale);
        }
        const int32_t trackIndex = _readAsNew ? -1 : record.getInt(TrainItem::kTrackIndex);
        if (trackIndex >= 0) {
            const TrackIndex tracks;
            if (trackIndex < (int32_t)tracks.written.size()) {
                GameAppTrackNode *track = tracks.written[(size_t)trackIndex];
                if (GLES2Object::isLiveObject(track) && BPRailwayTrack::isValidTrack(track)) {
                    placeOnPath(track, false, record.getFloat(TrainItem::kTrackTime));
                }
            }
        }
        result = true;
    }
    if (textureLength > 0 && textureInside) {
        const std::string name(reinterpret_cast<const char *>(record.getBytes({textureOffset, textureLength})),
                               (size_t)textureLength);
        if (GameAppResourseManager::isPlainName(name)) {
            std::string path;
            GameAppResourseManager::getModelFilePath(GameAppResourseManager::kModelKindTrain, name.c_str(), path);
            setNodeTexture(new GLES2NodeTexture(std::vector<std::string>{path}, std::vector<std::string>(), 1));
        }
    }
    if (getModelPath().empty()) {
        // The car goes; its maker deletes it when it is in no world.
        if (GLES2World *world = getWorld()) world->removeNode(this);
        return false;
    }
    return result;
}

// ---- the trains section ----

bool GameAppTrainNode::archiveTrains(GLES2World *world, std::string &out) {
    out.clear();
    if (world == nullptr) return false;
    std::vector<GameAppTrainNode *> written;
    std::string items;
    // The cars share one track index, made when there are cars.
    std::optional<TrackIndex> tracks;
    LaidPlaces laidPlaces;
    // Every car is a listed train: with none, the walk is skipped.
    GLES2Node *root = BPRailwayTrain::getTrainCount() > 0 ? world->getRootNode() : nullptr;
    if (root != nullptr) {
        std::vector<GameAppTrainNode *> cars;
        GameAppItemRecord::ChildCast<GameAppTrainNode> cast;
        for (GLES2Node *child : root->getChildren()) {
            if (!GLES2Object::isLiveObject(child)) continue;
            if (auto *train = cast(child)) cars.push_back(train);
        }
        if (!cars.empty()) {
            tracks.emplace();
            tSectionTracks = &*tracks;
            findLaidPlaces(cars, *tracks, laidPlaces);
            tSectionLaidPlaces = &laidPlaces;
        }
        std::string item;
        for (GameAppTrainNode *train : cars) {
            if (!train->archiveItem(item)) continue;
            items += item;
            written.push_back(train);
        }
    }
    tSectionTracks = nullptr;
    tSectionLaidPlaces = nullptr;
    std::map<const BPRailwayTrain *, int> index;
    for (size_t i = 0; i < written.size(); i++) index[written[i]] = (int)i;
    std::string links;
    for (GameAppTrainNode *train : written) {
        uint8_t bytes[LinkPair::kSize] = {};
        GameAppItemRecord::Writer pair(bytes, LinkPair::kSize);
        for (int end = 0; end < 2; end++) {
            int32_t other = -1;
            if (train->getCouplingLink() != nullptr && train->isEndCoupled(end)) {
                auto found = index.find(train->getCoupledTrain(end));
                if (found != index.end() && found->first != train) other = found->second;
            }
            pair.putInt(end == 0 ? LinkPair::kFirst : LinkPair::kSecond, (uint32_t)other);
        }
        links.append(reinterpret_cast<const char *>(bytes), LinkPair::kSize);
    }
    const uint32_t count = (uint32_t)written.size();
    GameAppItemRecord::SectionWriter section(out, TrainSection::kTag, kSectionHeadSize);
    out += items;
    out += links;
    GameAppItemRecord::Writer head = section.finishItems((int64_t)items.size(), count);
    head.putInt(TrainSection::kLinksOffset, (uint32_t)(kSectionHeadSize + items.size()));
    head.putInt(TrainSection::kLinksBytes, (uint32_t)links.size());
    head.putInt(TrainSection::kLinkCount, count);
    return true;
}

bool GameAppTrainNode::unarchiveTrains(GLES2World *world, const uint8_t *bytes, int64_t length) {
    const GameAppItemRecord::Reader section(bytes, length);
    if (world == nullptr || !section.holds(kSectionHeadSize)) return false;
    if (!section.hasTag(TrainSection::kTag) ||
        section.getCount(GameAppItemRecord::SectionHead::kHeadSize) != kSectionHeadSize) {
        CMisc::Print("Error not supperted format : dataType=%c%c%c%c\n", bytes[0], bytes[1], bytes[2], bytes[3]);
        CMisc::Print("Error nut supperted format : dataType=%x\n",
                     (unsigned)section.getCount(GameAppItemRecord::SectionHead::kTag));
        GameAppItemRecord::noteSkippedItem();
        return false;
    }
    const int64_t count = section.getCount(ItemList::kItemCount);
    int64_t offset = section.getCount(ItemList::kFirstItem);
    std::vector<GameAppTrainNode *> made;
    // Read with a layout, a car names its piece by the piece's place in the
    // track section, where a refused piece still holds its place; the car
    // looks its piece up at its set-up among the pieces the section would
    // write now, so the place is turned into that position here.
    const GameAppTrackNode::ReadPlaces *places = GameAppTrackNode::ReadPlaces::current();
    std::string carRecord;
    for (int64_t i = 0; i < count; i++) {
        // A record whose head or body does not fit ends the reading: the
        // records left are left out (at least one is counted).
        if (offset < kSectionHeadSize || offset > length - kItemHeadSize) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        const GameAppItemRecord::Reader record = section.at(offset);
        const int64_t total = record.getCount(GameAppItemRecord::ItemHead::kLength);
        if (!record.hasTag(TrainItem::kTag) || total < kItemHeadSize || total > length - offset) {
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        const uint8_t *carBytes = record.data();
        if (places != nullptr) {
            carRecord.assign(reinterpret_cast<const char *>(carBytes), (size_t)total);
            const int32_t place = record.getInt(TrainItem::kTrackIndex);
            if (place >= 0) {
                GameAppItemRecord::Writer(reinterpret_cast<uint8_t *>(carRecord.data()), total)
                    .putInt(TrainItem::kTrackIndex, (uint32_t)places->writtenIndexOf(place));
            }
            carBytes = reinterpret_cast<const uint8_t *>(carRecord.data());
        }
        auto *train = GLES2Object::create<GameAppTrainNode>(carBytes, total);
        train->setSelectable(true);
        if (!world->addNodeNow(train)) {
            delete train;
            GameAppItemRecord::noteSkippedItem();
            break;
        }
        made.push_back(train);
        offset += total;
    }
    const int64_t linksOffset = section.getCount(TrainSection::kLinksOffset);
    const int64_t linksLength = section.getCount(TrainSection::kLinksBytes);
    if (linksOffset >= kSectionHeadSize && linksOffset <= length && linksLength <= length - linksOffset) {
        const int64_t records = std::min<int64_t>(
            {section.getCount(TrainSection::kLinkCount), linksLength / LinkPair::kSize, (int64_t)made.size()});
        for (int64_t i = 0; i < records; i++) {
            const GameAppItemRecord::Reader pair = section.at(linksOffset + LinkPair::kSize * i, LinkPair::kSize);
            const int32_t a = pair.getInt(LinkPair::kFirst);
            const int32_t b = pair.getInt(LinkPair::kSecond);
            GameAppTrainNode *node = made[(size_t)i];
            if (a >= 0 && a < (int32_t)made.size() && node->isEndFree(0)) node->couple(0, made[(size_t)a]);
            if (b >= 0 && b < (int32_t)made.size() && node->isEndFree(1)) node->couple(1, made[(size_t)b]);
        }
    }
    return true;
}
