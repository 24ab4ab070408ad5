#include "game/document/GameAppDocument.h"

#include "game/terrain/GameAppTerrainNode.h"
#include "game/terrain/GameAppVTFTerrainNode.h"

#include "game/world/GameAppBPWorld.h"
#include "game/structures/GameAppBlockNode.h"
#include "game/track/GameAppBridgeNode.h"
#include "game/structures/GameAppCharacterNode.h"
#include "game/document/GameAppDocumentWriter.h"
#include "game/base/GameAppIFServices.h"
#include "game/base/GameAppItemRecord.h"
#include "game/base/GameAppItemRecordLayouts.h"
#include "game/base/GameAppResourseManager.h"
#include "game/structures/GameAppStructureNode.h"
#include "game/track/GameAppSwitchNode.h"
#include "game/track/GameAppTrackNode.h"
#include "game/trains/GameAppTrainNode.h"
#include "scene/GLES2Object.h"
#include "game/terrain/GameAppTextureNode.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"
#include "core/GLES2Capability.h"
#include "railway/BPRailwayTrack.h"
#include "railway/BPRailwayTrackProxy.h"
#include "scene/GLES2LightNode.h"
#include "scene/GLES2Node.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

namespace LayoutHeader = GameAppItemRecord::LayoutHeader;
namespace OlderLayoutHeader = GameAppItemRecord::OlderLayoutHeader;
using GameAppItemRecord::Word;

const char *const kUnsupportedFormat = "Error GameAppDocument unsupported format\n";

// Which (offset, size) pair of each header a slot's section has (-1: not
// there).
struct SlotPlace {
    int slot;
    int current;
    int older;
};
const SlotPlace kSlotPlaces[GameAppDocument::eSectionSlot_count] = {
    {GameAppDocument::eSectionSlot_tracks, 0, 0},      {GameAppDocument::eSectionSlot_trains, 1, 1},
    {GameAppDocument::eSectionSlot_structures, 2, 2},  {GameAppDocument::eSectionSlot_bridge, 3, 3},
    {GameAppDocument::eSectionSlot_blocks, 4, 4},      {GameAppDocument::eSectionSlot_textures, 5, 5},
    {GameAppDocument::eSectionSlot_switches, 6, 6},    {GameAppDocument::eSectionSlot_characters, 8, 8},
    {GameAppDocument::eSectionSlot_vtfTerrain, 9, -1}, {GameAppDocument::eSectionSlot_water, 10, -1},
    {GameAppDocument::eSectionSlot_terrain, -1, 7},
};

// The offset word of a slot's pair; the size word follows it ([1]).
Word placeOf(int slot, bool older) {
    for (const SlotPlace &place : kSlotPlaces) {
        if (place.slot == slot) {
            // A slot the header has no pair for (-1) has no place in it.
            const int index = older ? place.older : place.current;
            if (index < 0) return Word{-1};
            return older ? OlderLayoutHeader::kSection(index) : LayoutHeader::kSection(index);
        }
    }
    return Word{-1};
}

// Every (offset, size) pair of positive size lies after the header and
// inside the data (64-bit sums); a size of 0 or below names no section.
bool areEntriesInside(const GameAppItemRecord::Reader &header, int64_t headerSize) {
    // The current header: section A and its eleven pairs (section B among
    // them); the older one: its nine pairs.
    const bool current = headerSize == GameAppDocument::kHeaderSize;
    const int count = current ? 1 + LayoutHeader::kSectionCount : OlderLayoutHeader::kSectionCount;
    for (int i = 0; i < count; i++) {
        const Word place = current ? (i == 0 ? LayoutHeader::kSectionA : LayoutHeader::kSection(i - 1))
                                   : OlderLayoutHeader::kSection(i);
        int64_t offset = header.getInt(place);
        int64_t size = header.getInt(place[1]);
        if (size <= 0) {
            continue;
        }
        if (offset < headerSize || offset + size > header.length()) {
            return false;
        }
    }
    return true;
}

} // namespace

GameAppDocument::GameAppDocument() : _writer(std::make_unique<GameAppDocumentWriter>()) {
    createWorld();
    _families[eSectionSlot_textures] = {GameAppTextureNode::archiveTextureSection,
                                        GameAppTextureNode::unarchiveTextureSection};
    _families[eSectionSlot_water] = {GameAppTextureNode::archiveWaterSection,
                                     GameAppTextureNode::unarchiveWaterSection};
    SectionFamily tracks;
    tracks.writer = [](GameAppBPWorld *world, std::string &out) {
        return GameAppTrackNode::archiveTrackSection(world, out);
    };
    tracks.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        return GameAppTrackNode::unarchiveTrackSection(world, data, length);
    };
    setSectionFamily(eSectionSlot_tracks, tracks);
    SectionFamily trains;
    trains.writer = [](GameAppBPWorld *world, std::string &out) { return GameAppTrainNode::archiveTrains(world, out); };
    trains.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        return GameAppTrainNode::unarchiveTrains(world, data, length);
    };
    setSectionFamily(eSectionSlot_trains, trains);
    SectionFamily switches;
    switches.writer = [](GameAppBPWorld *world, std::string &out) {
        return GameAppSwitchNode::archiveSwitches(world, out);
    };
    switches.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        return GameAppSwitchNode::unarchiveSwitches(world, data, length);
    };
    setSectionFamily(eSectionSlot_switches, switches);
    setSectionFamily(eSectionSlot_blocks, {GameAppBlockNode::archiveBlockSection, GameAppBlockNode::unarchiveBlockSection});
    setSectionFamily(eSectionSlot_bridge,
                     {GameAppBridgeNode::archiveBridgeSection, GameAppBridgeNode::unarchiveBridgeSection});
    SectionFamily characters;
    // The figures the player put in the layout.
    characters.writer = GameAppCharacterNode::ArchiveCharacters;
    characters.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        return GameAppCharacterNode::UnarchiveCharacters(world, data, length) != 0;
    };
    setSectionFamily(eSectionSlot_characters, characters);
    setSectionFamily(eSectionSlot_structures,
                     {GameAppStructureNode::archiveStructureSection, GameAppStructureNode::unarchiveStructureSection});
    SectionFamily vtfTerrain;
    vtfTerrain.writer = [](GameAppBPWorld *world, std::string &out) {
        return GameAppVTFTerrainNode::archiveVTFTerrainSection(world, out);
    };
    vtfTerrain.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        return GameAppVTFTerrainNode::unarchiveVTFTerrainSection(world, data, length);
    };
    setSectionFamily(eSectionSlot_vtfTerrain, vtfTerrain);
    SectionFamily terrain;
    // Only older layouts carry this section; nothing writes it.
    terrain.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        return GameAppTerrainNode::unarchiveTerrainSection(world, data, length);
    };
    setSectionFamily(eSectionSlot_terrain, terrain);
}

GameAppDocument::~GameAppDocument() {
    // Removed after their writes: the writer finishes both before it goes.
    for (const std::string &path : _snapshots) {
        _writer->queueRemove(path);
    }
    deleteWorld();
}

void GameAppDocument::createWorld() {
    if (_world == nullptr) {
        _world = std::make_unique<GameAppBPWorld>();
        _world->createRootNode();
    }
}

void GameAppDocument::deleteWorld() { _world.reset(); }

void GameAppDocument::setFilePath(const char *path) {
    if (path == nullptr) {
        _filePath.clear();
    } else {
        _filePath = path;
    }
}

void GameAppDocument::detachFromFile() {
    _filePath.clear();
    _modified = true;
    ++_changeCount;
}

bool GameAppDocument::setModified(bool flag) {
    _modified = flag;
    if (!flag) {
        return resetSnapshots();
    }
    ++_changeCount;
    if (!_undoEnabled || _world == nullptr) {
        return false;
    }
    _snapshotDue = true;
    writeDueSnapshot();
    return true;
}

void GameAppDocument::setUndoEnabled(bool flag) {
    _undoEnabled = flag;
    if (flag && _snapshots.empty() && _world != nullptr) {
        _snapshotDue = true;
        writeDueSnapshot();
    }
}

// The history as it stands once the due snapshot is written: a due change
// is a step to undo, and its snapshot will drop the redo tail.
int GameAppDocument::countUndoSteps() const {
    if (!_undoEnabled || _snapshotIndex < 0 || _snapshotIndex >= (int)_snapshots.size()) {
        return 0;
    }
    return _snapshotIndex + (_snapshotDue ? 1 : 0);
}

int GameAppDocument::countRedoSteps() const {
    if (!_undoEnabled || _snapshotDue || _snapshotIndex < 0 || _snapshotIndex >= (int)_snapshots.size()) {
        return 0;
    }
    return (int)_snapshots.size() - 1 - _snapshotIndex;
}

int GameAppDocument::getUndoStepCount() {
    dropFailedSnapshots();
    return countUndoSteps();
}

int GameAppDocument::getRedoStepCount() {
    dropFailedSnapshots();
    return countRedoSteps();
}

void GameAppDocument::getStepCounts(int &undoSteps, int &redoSteps) {
    dropFailedSnapshots();
    undoSteps = countUndoSteps();
    redoSteps = countRedoSteps();
}

bool GameAppDocument::canUndo() { return getUndoStepCount() > 0; }

bool GameAppDocument::canRedo() { return getRedoStepCount() > 0; }

bool GameAppDocument::isStepUnwritten() {
    return _snapshotDue || (_world != nullptr && _world->hasPendingEdits());
}

// Loading while a change is unwritten would step over it and drop it: the
// caller tries again once its snapshot is written.
bool GameAppDocument::undo() {
    dropFailedSnapshots();
    return !isStepUnwritten() && canUndo() && loadSnapshot(_snapshotIndex - 1);
}

bool GameAppDocument::redo() {
    dropFailedSnapshots();
    return !isStepUnwritten() && canRedo() && loadSnapshot(_snapshotIndex + 1);
}

bool GameAppDocument::isHistoryStepPending(bool redo) {
    dropFailedSnapshots();
    const int index = _snapshotIndex + (redo ? 1 : -1);
    if (index < 0 || index >= (int)_snapshots.size()) {
        return false;
    }
    return _writer->isPathPending(_snapshots[(size_t)index]);
}

void GameAppDocument::dropFailedSnapshots() {
    if (!_writer->getFailedScratch(_failedPaths, _failuresSeen)) {
        return;
    }
    for (const std::string &path : _failedPaths) {
        auto failed = std::find(_snapshots.begin(), _snapshots.end(), path);
        if (failed == _snapshots.end()) {
            continue; // dropped before; its removal is still queued
        }
        const int index = (int)(failed - _snapshots.begin());
        _snapshots.erase(failed);
        // A failed current step leaves the one before it current.
        if (index <= _snapshotIndex) {
            --_snapshotIndex;
        }
        // Clears the failure; the file of that name is not this process's
        // and stays.
        _writer->queueRemove(path);
    }
    _failedPaths.clear();
}

bool GameAppDocument::loadSnapshot(int index) {
    if (index < 0 || !_undoEnabled || index >= (int)_snapshots.size() || _world == nullptr) {
        return false;
    }
    // The checked load keeps world, path and modified flag when the file is
    // missing or refused; a loaded snapshot keeps the path and the flag too.
    // The current texture names are the snapshot's, empty ones included (an
    // opened file leaves a name it does not give as it was): kept aside for
    // a refused load.
    std::string names[3];
    for (int category = 0; category < 3; category++) {
        names[category] = GameAppTextureNode::getCurrentTextureName(category);
    }
    GameAppTextureNode::clearCurrentTextureNames();
    // The snapshot's file may still be on its way to disk.
    const std::string &path = _snapshots[(size_t)index];
    _writer->waitForPath(path);
    if (_writer->hasScratchFailed(path) || !readLayoutFile(path.c_str(), false)) {
        for (int category = 0; category < 3; category++) {
            GameAppTextureNode::setCurrentTextureName(category, names[category]);
        }
        return false;
    }
    _snapshotIndex = index;
    _snapshotDue = false;
    ++_snapshotLoads;
    return true;
}

bool GameAppDocument::isSettling() const {
    return _world != nullptr &&
           (!_world->isAddQueueEmpty() || !_world->isRemoveQueueEmpty() ||
            GLES2Node::hasPendingSetupIn(_world.get()));
}

bool GameAppDocument::writeDueSnapshot() {
    if (!_snapshotDue || _world == nullptr) {
        return false;
    }
    if (isSettling() || _world->hasPendingEdits()) {
        return false;
    }
    _snapshotDue = false;
    return saveSnapshot();
}

bool GameAppDocument::saveSnapshot() {
    dropFailedSnapshots();
    if (!_undoEnabled || _world == nullptr) {
        return false;
    }
    std::string path;
    CMisc::GetTempFilePath(path);
    if (path.empty() || !archiveForWriter()) {
        return false;
    }
    // The bytes are the world's as it stands in this frame; the writer's
    // thread puts them in a scratch file of this process (created
    // exclusively, never through a link, without the flush and rename of a
    // document save) before anything that reads or removes it.
    _writer->queueScratchWrite(path, _saveBuffer);
    while ((int)_snapshots.size() > _snapshotIndex + 1) {
        _writer->queueRemove(_snapshots.back());
        _snapshots.pop_back();
    }
    _snapshots.push_back(path);
    _snapshotIndex = (int)_snapshots.size() - 1;
    return true;
}

bool GameAppDocument::resetSnapshots() {
    // History never crosses documents: the files go whether or not undo is on.
    for (const std::string &path : _snapshots) {
        _writer->queueRemove(path);
    }
    _snapshots.clear();
    _snapshotIndex = -1;
    _snapshotDue = false;
    if (!_undoEnabled || _world == nullptr) {
        return false;
    }
    _snapshotDue = true;
    writeDueSnapshot();
    return true;
}

const std::vector<std::string> &GameAppDocument::getSnapshotPaths() const {
    // Each path names a whole file, or none that is still to be removed.
    _writer->waitUntilIdle();
    return _snapshots;
}

bool GameAppDocument::getLastSnapshotPath(std::string &out) const {
    _writer->waitUntilIdle();
    out.clear();
    if (_snapshots.empty() || !CFileUtil::IsExistFile(_snapshots.back().c_str())) {
        return false;
    }
    out = _snapshots.back();
    return true;
}

const GameAppDocument::SectionFamily &GameAppDocument::getSectionFamily(int slot) const {
    static const SectionFamily none;
    return slot >= 0 && slot < eSectionSlot_count ? _families[slot] : none;
}

void GameAppDocument::setSectionFamily(int slot, const SectionFamily &family) {
    if (slot >= 0 && slot < eSectionSlot_count) {
        _families[slot] = family;
    }
}

// ---- writing ----

bool GameAppDocument::archiveWorld(GameAppBPWorld *world, std::string &out) {
    if (world == nullptr) {
        return false;
    }
    GameAppSwitchNode::takeWaitingRecords(world);
    out.clear();
    uint8_t header[kHeaderSize] = {};
    GameAppItemRecord::Writer head(header, kHeaderSize);
    head.putTag(LayoutHeader::kMagic);
    head.putInt(LayoutHeader::kHeaderSize, kHeaderSize);
    head.putInt(LayoutHeader::kFormat, kFormat);
    head.putInt(LayoutHeader::kVersion, kVersion);
    head.putInt(LayoutHeader::kRevision, kRevision);
    head.putInt(LayoutHeader::kNight, _night ? 1 : 0);
    for (int i = 0; i < LayoutHeader::kLightCount; i++) {
        head.putFloat(LayoutHeader::kLight[i], GLES2LightNode::getMainLightParameter(i));
    }

    // The section buffers keep their room from one save to the next. The
    // tracks, first to be written and first in the file, go straight into
    // out after the header's room (the header is filled in last).
    std::string *sections = _sectionBuffers;
    for (int slot = 0; slot < eSectionSlot_count; slot++) {
        sections[slot].clear();
    }
    // One room for the whole file, so that nothing written is copied again;
    // a new one with room to grow, so that the next saves keep it.
    const size_t room = roomNeeded();
    if (out.capacity() < room) {
        out.reserve(room + room / 8);
    }
    out.append(sizeof header, '\0');
    const int writeOrder[] = {eSectionSlot_tracks,   eSectionSlot_switches, eSectionSlot_trains,
                              eSectionSlot_structures, eSectionSlot_bridge, eSectionSlot_blocks,
                              eSectionSlot_textures, eSectionSlot_characters, eSectionSlot_vtfTerrain,
                              eSectionSlot_water};
    const bool glVersion3 = GLES2Capability::GetGLVersion() >= 3.0f;
    for (int slot : writeOrder) {
        if (slot == eSectionSlot_vtfTerrain && !glVersion3) {
            continue;
        }
        if (_families[slot].writer) {
            _families[slot].writer(world, slot == eSectionSlot_tracks ? out : sections[slot]);
        }
    }
    const int64_t trackBytes = (int64_t)out.size() - kHeaderSize;

    // File order: A, the family sections by their header places, B among them.
    int64_t offset = kHeaderSize;
    head.putInt(LayoutHeader::kSectionA, (uint32_t)offset);
    const int fileOrder[] = {eSectionSlot_tracks,     eSectionSlot_trains,   eSectionSlot_structures,
                             eSectionSlot_bridge,     eSectionSlot_blocks,   eSectionSlot_textures,
                             eSectionSlot_switches,   -1,                    eSectionSlot_characters,
                             eSectionSlot_vtfTerrain, eSectionSlot_water};
    for (int slot : fileOrder) {
        const Word place = slot < 0 ? LayoutHeader::kSection(LayoutHeader::kSectionBPair) : placeOf(slot, false);
        int64_t size = slot < 0 ? 0 : slot == eSectionSlot_tracks ? trackBytes : (int64_t)sections[slot].size();
        if (offset + size > INT32_MAX) {
            CMisc::Print("Error GameAppDocument::archiveWorld too large\n");
            return false;
        }
        head.putInt(place, (uint32_t)offset);
        head.putInt(place[1], (uint32_t)size);
        offset += size;
    }
    head.putInt(LayoutHeader::kTotalLength, (uint32_t)offset);

    if ((size_t)offset > out.capacity()) {
        // Grown past the room: once, with room to grow again.
        out.reserve((size_t)offset + (size_t)offset / 8);
    }
    for (int slot : fileOrder) {
        if (slot >= 0 && slot != eSectionSlot_tracks) {
            out += sections[slot];
        }
    }
    std::memcpy(out.data(), header, sizeof header);
    _otherSectionBytes = out.size() - kHeaderSize - (size_t)trackBytes;
    return true;
}

size_t GameAppDocument::roomNeeded() const {
    // The tracks' items and link pairs and what the other sections took the
    // last time.
    return (size_t)kHeaderSize + 64 + (size_t)BPRailwayTrack::getTrackCount() * (GameAppTrackNode::kItemSize + 8) +
           _otherSectionBytes;
}

bool GameAppDocument::archiveForWriter() {
    // A room made by the writer's thread, its pages touched there: the frame
    // only fills it.
    _writer->takeRoom(_saveBuffer, roomNeeded());
    if (!archiveWorld(_world.get(), _saveBuffer)) {
        return false;
    }
    const size_t next = roomNeeded();
    _writer->prepareRoom(next + next / 8);
    return true;
}

bool GameAppDocument::isFolderThere(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (slash != nullptr) {
        std::string folder(path, (size_t)(slash - path));
        if (!folder.empty() && !CFileUtil::IsExistPath(folder.c_str())) {
            return false;
        }
    }
    return true;
}

bool GameAppDocument::saveDocument(const char *path) {
    if (path == nullptr || *path == '\0' || _world == nullptr || !isFolderThere(path)) {
        return false;
    }
    // Never two writers on one file: the writer's thread finishes first.
    waitForSaves();
    if (!archiveForWriter()) {
        return false;
    }
    long written = CFileUtil::WriteFile(path, _saveBuffer.data(), (long)_saveBuffer.size());
    return written == (long)_saveBuffer.size();
}

bool GameAppDocument::queueSaveDocument(const char *path, int ticket) {
    if (path == nullptr || *path == '\0' || _world == nullptr || !isFolderThere(path)) {
        return false;
    }
    if (!archiveForWriter()) {
        return false;
    }
    const uint64_t token = ++_nextSaveToken;
    _pendingSaves.push_back(PendingSave{token, ticket, _changeCount, _replaceCount});
    _writer->queueWrite(path, _saveBuffer, token);
    return true;
}

bool GameAppDocument::takeSaveAnswers(std::vector<SaveAnswer> &out) {
    if (_pendingSaves.empty()) {
        return false;
    }
    std::vector<GameAppDocumentWriter::Answer> answers;
    if (!_writer->takeAnswers(answers)) {
        return false;
    }
    for (GameAppDocumentWriter::Answer &answer : answers) {
        auto pending = std::find_if(_pendingSaves.begin(), _pendingSaves.end(),
                                    [&answer](const PendingSave &p) { return p.token == answer.token; });
        if (pending == _pendingSaves.end()) {
            continue;
        }
        SaveAnswer saved;
        saved.ticket = pending->ticket;
        saved.path = std::move(answer.path);
        saved.written = answer.written;
        saved.changedSince = pending->changeCount != _changeCount;
        saved.replacedSince = pending->replaceCount != _replaceCount;
        out.push_back(std::move(saved));
        _pendingSaves.erase(pending);
    }
    return true;
}

void GameAppDocument::waitForSaves() { _writer->waitUntilIdle(); }

void GameAppDocument::waitForSavesTo(const char *path) {
    if (path != nullptr) {
        _writer->waitForPath(path);
    }
}

// ---- reading ----

bool GameAppDocument::checkHeader(const uint8_t *data, int64_t length, int32_t *format, int32_t *version) {
    const GameAppItemRecord::Reader header(data, length);
    if (!header.holds(20)) {
        return false;
    }
    int32_t headerSize = header.getInt(LayoutHeader::kHeaderSize);
    if (headerSize != kOldHeaderSize && headerSize != kHeaderSize) {
        return false;
    }
    if (format != nullptr) {
        *format = header.getInt(LayoutHeader::kFormat);
    }
    if (version != nullptr) {
        *version = header.getInt(LayoutHeader::kVersion);
    }
    return true;
}

bool GameAppDocument::isReadableVersion(int32_t format, int32_t version, const uint8_t *data, int64_t length) {
    if (format != kFormat || version > kVersion) {
        return false;
    }
    if (version == 0 || version == 1) {
        return true;
    }
    const GameAppItemRecord::Reader header(data, length);
    return version == kVersion && header.holds(24) && header.getInt(LayoutHeader::kRevision) == kRevision;
}

bool GameAppDocument::isSupportedVersion(const uint8_t *data, int64_t length) {
    int32_t format = 0;
    int32_t version = 0;
    return checkHeader(data, length, &format, &version) && isReadableVersion(format, version, data, length);
}

bool GameAppDocument::isSupportedFile(const char *path) {
    if (path == nullptr) {
        return false;
    }
    waitForSavesTo(path);
    std::string head;
    if (CFileUtil::ReadFileToString(path, head, 0, kHeaderSize) != kHeaderSize || head.size() != kHeaderSize) {
        return false;
    }
    return isSupportedVersion(reinterpret_cast<const uint8_t *>(head.data()), (int64_t)head.size());
}

bool GameAppDocument::checkLayout(const uint8_t *data, int64_t length, int64_t headerSize, int32_t *versionOut) {
    const GameAppItemRecord::Reader header(data, length);
    const bool opening = headerSize == 0;
    int32_t format = 0;
    int32_t version = 0;
    if (opening) {
        if (!checkHeader(data, length, &format, &version)) {
            CMisc::Output(kUnsupportedFormat);
            return false;
        }
        if (!isReadableVersion(format, version, data, length) || (version != 1 && version != kVersion)) {
            // A format or version of another program is refused silently.
            return false;
        }
        headerSize = version == kVersion ? kHeaderSize : kOldHeaderSize;
    } else if (!header.holds(headerSize)) {
        // Too short for the reader's header: refused without reading it.
        return false;
    }
    if (!header.holds(headerSize) || !header.hasTag(LayoutHeader::kMagic) ||
        header.getInt(LayoutHeader::kTotalLength) != length || header.getInt(LayoutHeader::kHeaderSize) != headerSize ||
        !areEntriesInside(header, headerSize)) {
        CMisc::Output(kUnsupportedFormat);
        return false;
    }
    if (!opening) {
        // A reader checks the format and the version last, silently.
        format = header.getInt(LayoutHeader::kFormat);
        version = header.getInt(LayoutHeader::kVersion);
        if (format != kFormat || version > kVersion) {
            return false;
        }
    }
    if (versionOut != nullptr) {
        *versionOut = version;
    }
    return true;
}

bool GameAppDocument::readSection(int slot, GameAppBPWorld *world, const uint8_t *data, int64_t length,
                                  int64_t offset, int64_t size) {
    if (size <= 0 || offset < 0 || offset + size > length) {
        return false;
    }
    if (!_families[slot].reader) {
        return false;
    }
    return _families[slot].reader(world, data + offset, size);
}

bool GameAppDocument::unarchiveWorld(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    if (world == nullptr) {
        return false;
    }
    int32_t format = 0;
    int32_t version = 0;
    if (!checkHeader(data, length, &format, &version)) {
        return false;
    }
    return readLayout(world, data, length, version, false);
}

bool GameAppDocument::readLayout(GameAppBPWorld *world, const uint8_t *data, int64_t length, int32_t version,
                                 bool checked) {
    const bool undoEnabled = _undoEnabled;
    _undoEnabled = false;
    bool result = false;
    _skippedItems = 0;
    {
        GameAppItemRecord::SkipTally skipped;
        BPRailwayTrackProxy::DisabledScope proxiesOff;
        // The switches and cars find their pieces by their places in the
        // track section, also where a piece before them was refused.
        GameAppTrackNode::ReadPlaces places;
        if (version == 1) {
            result = checked ? readOlderLayout(world, data, length) : unarchiveWorldV1(world, data, length);
        } else if (version == 2) {
            result = checked ? readCurrentLayout(world, data, length) : unarchiveWorldV2(world, data, length);
        }
        _skippedItems = skipped.items();
    }
    // The proxies are laid now and set up with the pieces through the set-up
    // list on the next update: set up here, each would be set up there again.
    BPRailwayTrack::rebuildTrackProxies(world, true);
    // A current bridge type gives its kind to the pieces without a bridge.
    const int bridgeType = GameAppBridgeNode::getCurrentBridgeType();
    if (bridgeType >= 1 && bridgeType <= 99) {
        GameAppTrackNode::setBridgeTypeOfAllTracks(GameAppBridgeNode::getBridgeKind(bridgeType), true);
    }
    _undoEnabled = undoEnabled;
    return result;
}

bool GameAppDocument::unarchiveWorldV2(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    if (world == nullptr || !checkLayout(data, length, kHeaderSize, nullptr)) {
        return false;
    }
    return readCurrentLayout(world, data, length);
}

bool GameAppDocument::readCurrentLayout(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    const GameAppItemRecord::Reader header(data, length);
    float light[LayoutHeader::kLightCount];
    bool anyLight = false;
    for (int i = 0; i < LayoutHeader::kLightCount; i++) {
        light[i] = header.getFloat(LayoutHeader::kLight[i]);
        anyLight = anyLight || light[i] != 0.0f;
    }
    if (anyLight) {
        for (int i = 0; i < LayoutHeader::kLightCount; i++) {
            GLES2LightNode::setMainLightParameter(i, light[i]);
        }
    } else {
        // Written before the light was stored: the night flag sets the light.
        _night = header.getInt(LayoutHeader::kNight) != 0;
        GLES2LightNode::setMainLightDimmed(_night);
        GameAppIF::queueNightLight(_night, true);
    }

    const int readOrder[] = {eSectionSlot_tracks,     eSectionSlot_switches, eSectionSlot_structures,
                             eSectionSlot_bridge,     eSectionSlot_blocks,   eSectionSlot_textures,
                             eSectionSlot_trains,     eSectionSlot_characters, eSectionSlot_vtfTerrain,
                             eSectionSlot_water};
    for (int slot : readOrder) {
        const Word place = placeOf(slot, false);
        int64_t size = header.getInt(place[1]);
        if (size > 0) {
            readSection(slot, world, data, length, header.getInt(place), size);
        }
    }
    if (header.getInt(placeOf(eSectionSlot_water, false)[1]) <= 0) {
        world->createWaterNode(false);
    }
    GameAppTrackNode::fitAllTunnelsAfterReading();
    return true;
}

bool GameAppDocument::unarchiveWorldV1(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    if (world == nullptr || !checkLayout(data, length, kOldHeaderSize, nullptr)) {
        return false;
    }
    return readOlderLayout(world, data, length);
}

bool GameAppDocument::readOlderLayout(GameAppBPWorld *world, const uint8_t *data, int64_t length) {
    const GameAppItemRecord::Reader header(data, length);
    _night = false;
    const int readOrder[] = {eSectionSlot_tracks,   eSectionSlot_switches, eSectionSlot_structures,
                             eSectionSlot_bridge,   eSectionSlot_blocks,   eSectionSlot_textures,
                             eSectionSlot_trains,   eSectionSlot_terrain,  eSectionSlot_characters};
    for (int slot : readOrder) {
        const Word place = placeOf(slot, true);
        int64_t size = header.getInt(place[1]);
        if (size > 0) {
            readSection(slot, world, data, length, header.getInt(place), size);
        }
    }
    return true;
}

// ---- new, open ----

bool GameAppDocument::newDocument() {
    createWorld();
    if (_world == nullptr) {
        return false;
    }
    ++_replaceCount;
    // Items on their way into the old layout go with it.
    _world->releaseQueuedChanges();
    _world->deleteAllNodes();
    _world->resetScene(false);
    return true;
}

bool GameAppDocument::loadDocument(const char *path) {
    if (path == nullptr) {
        return false;
    }
    // The file on disk may still be the one a save is replacing.
    waitForSavesTo(path);
    return readLayoutFile(path, true);
}

bool GameAppDocument::readLayoutFile(const char *path, bool replacing) {
    if (path == nullptr || _world == nullptr || !CFileUtil::IsExistFile(path)) {
        return false;
    }
    std::string data;
    long read = CFileUtil::ReadFileToString(path, data);
    if (read < 0 || (size_t)read != data.size()) {
        return false;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.data());
    // The file is checked once, here: a refused file leaves the layout as it
    // was, and the reader of its version reads it without checking it again.
    int32_t version = 0;
    if (!checkLayout(bytes, (int64_t)data.size(), 0, &version)) {
        return false;
    }
    // A save whose bytes were made before answers to a layout that is no
    // longer the world's: a new one (its own path) or a changed one (the
    // path stays, modified).
    ++(replacing ? _replaceCount : _changeCount);
    if (replacing) {
        // Items on their way into the old layout go with it.
        _world->releaseQueuedChanges();
    }
    _world->deleteAllNodes();
    bool result = readLayout(_world.get(), bytes, (int64_t)data.size(), version, true);
    _world->resetScene(false);
    // The room for its first save or snapshot is made now, off this thread.
    const size_t room = std::max(roomNeeded(), data.size());
    _writer->prepareRoom(room + room / 8);
    return result;
}

// ---- paths ----

const char *GameAppDocument::GetDefaultDocumentPath(std::string &out) {
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        GameAppResourseManager::getSampleFilePath("round_01.tpe", path);
        if (!CFileUtil::IsExistFile(path.c_str())) {
            path.clear();
        }
    });
    out = path;
    return out.c_str();
}

const char *GameAppDocument::GetSampleDirPath(std::string &out) {
    return GameAppResourseManager::getSampleDirPath(out);
}

const char *GameAppDocument::GetThumbnailPath(std::string &out, const char *documentPath, bool createFolder) {
    out.clear();
    if (documentPath == nullptr || !CFileUtil::IsExistFile(documentPath)) {
        return out.c_str();
    }
    std::string folder;
    const char *slash = std::strrchr(documentPath, '/');
    if (slash != nullptr) {
        folder.assign(documentPath, (size_t)(slash - documentPath));
    }
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    folder += "thumbnail";
    if (createFolder && !CFileUtil::IsExistPath(folder.c_str())) {
        CFileUtil::MakeDirectory(folder.c_str());
    }
    std::string name;
    CFileUtil::GetLastPathComponentWithoutExtension(documentPath, name);
    out = folder + "/" + name + ".jpg";
    return out.c_str();
}

const char *GameAppDocument::updateThumbnailPath() {
    GetThumbnailPath(_thumbnailPath, getFilePath(), false);
    return _thumbnailPath.empty() ? nullptr : _thumbnailPath.c_str();
}

// ---- item archives ----

bool GameAppDocument::GetNodeItemType(GLES2Node *node, uint32_t &outTag) {
    outTag = 0;
    if (node == nullptr || !GLES2Object::isLiveObject(node)) {
        return false;
    }
    if (dynamic_cast<GameAppTrackNode *>(node) != nullptr) {
        outTag = kItemTagTrack;
    } else if (dynamic_cast<GameAppTrainNode *>(node) != nullptr) {
        outTag = kItemTagTrain;
    } else if (dynamic_cast<GameAppStructureNode *>(node) != nullptr) {
        outTag = kItemTagStructure;
    } else {
        return false;
    }
    return true;
}

bool GameAppDocument::ArchiveNodeItem(GLES2Node *node, std::string &out) {
    out.clear();
    uint32_t tag = 0;
    if (!GetNodeItemType(node, tag)) {
        return false;
    }
    if (tag == kItemTagTrack) {
        auto *track = static_cast<GameAppTrackNode *>(node);
        if (!track->archiveItem(out)) {
            out.clear();
            return false;
        }
        CMisc::Trace("appTrakType=%d\n", track->getPieceKind());
        return true;
    }
    if (tag == kItemTagTrain) {
        return static_cast<GameAppTrainNode *>(node)->archiveItem(out);
    }
    if (tag == kItemTagStructure) {
        return static_cast<GameAppStructureNode *>(node)->archiveItem(out);
    }
    // Each family writes its own item; until a family's item writer exists
    // its nodes are not archived.
    return false;
}

bool GameAppDocument::GetNodeItemHeader(const std::string &bytes, uint32_t *outTag, std::string *outTrackRecord) {
    const int64_t size = (int64_t)bytes.size();
    if (size < 8 || size > kMaxItemSize) {
        return false;
    }
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    const GameAppItemRecord::Reader item(data, size);
    const uint32_t tag = (uint32_t)item.getInt(GameAppItemRecord::ItemHead::kTag);
    const int64_t length = item.getCount(GameAppItemRecord::ItemHead::kLength);
    if (tag == 1) {
        // A track item: its version word, then its track tag where other
        // items keep their length; the whole record is checked instead.
        GameAppTrackNode::ItemHeader header;
        if (size != kTrackItemSize || !GameAppTrackNode::parseTrackItemHeader(data, size, header)) {
            return false;
        }
        if (outTrackRecord != nullptr) {
            *outTrackRecord = bytes;
        }
        if (outTag != nullptr) {
            *outTag = kItemTagTrack;
        }
        return true;
    }
    if (length <= 0 || length > size) {
        return false;
    }
    if (tag == kItemTagTrain || tag == kItemTagStructure) {
        if (outTag != nullptr) {
            *outTag = tag;
        }
        return true;
    }
    return false;
}

bool GameAppDocument::UnarchiveNodeItem(const std::string &bytes, GLES2Node **outNode) {
    if (outNode != nullptr) {
        *outNode = nullptr;
    }
    uint32_t tag = 0;
    if (bytes.empty() || !GetNodeItemHeader(bytes, &tag, nullptr)) {
        return false;
    }
    if (tag == kItemTagTrack) {
        auto *track = new GameAppTrackNode(reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)bytes.size());
        if (track->getPath() == nullptr) {
            delete track;
            return false;
        }
        if (outNode != nullptr) {
            *outNode = track;
        } else {
            delete track;
        }
        return true;
    }
    if (tag == kItemTagTrain) {
        // The car reads its record at its set-up, where the record is checked.
        if (outNode != nullptr) {
            *outNode = GLES2Object::create<GameAppTrainNode>(reinterpret_cast<const uint8_t *>(bytes.data()),
                                                              (int64_t)bytes.size());
        }
        return outNode != nullptr;
    }
    if (tag == kItemTagStructure) {
        // Refused here, before anything is placed, when the world cannot hold it.
        if ((int64_t)bytes.size() < GameAppStructureNode::kItemHeadSize ||
            !GameAppStructureNode::isItemInsideWorld(reinterpret_cast<const uint8_t *>(bytes.data()))) {
            return false;
        }
        // Read at its set-up; made whole before another thread can see it.
        GLES2Node *node = GLES2Object::create<GameAppStructureNode>(
            reinterpret_cast<const uint8_t *>(bytes.data()), (int64_t)bytes.size());
        if (outNode != nullptr) {
            *outNode = node;
        } else {
            delete node;
        }
        return true;
    }
    // Each family reads its own item; until a family's item reader exists no
    // node is made.
    return false;
}
