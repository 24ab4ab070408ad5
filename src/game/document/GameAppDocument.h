// The layout document: owns the game world, remembers the file path and the
// modified flag, and converts the whole world to and from one big-endian byte
// string (a "tpe" layout file): a fixed header with a table of (offset, size)
// pairs followed by one section per node family. Each family writes and reads
// its own section through the document's table of section slots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GameAppBPWorld;
class GameAppDocumentWriter;
class GLES2Node;

class GameAppDocument {
public:
    // Header sizes and the words of the current header.
    static constexpr int32_t kHeaderSize = 232;
    static constexpr int32_t kOldHeaderSize = 116;
    static constexpr int32_t kFormat = 1;
    static constexpr int32_t kVersion = 2;
    static constexpr int32_t kRevision = 4;

    // The family sections, in the order they lie in a file; the last one is
    // found only in files of the older header.
    enum SectionSlot {
        eSectionSlot_tracks = 0,
        eSectionSlot_trains,
        eSectionSlot_structures,
        eSectionSlot_bridge,
        eSectionSlot_blocks,
        eSectionSlot_textures,
        eSectionSlot_switches,
        eSectionSlot_characters,
        eSectionSlot_vtfTerrain,
        eSectionSlot_water,
        eSectionSlot_terrain,
        eSectionSlot_count
    };
    // A writer appends its section to out (nothing when it has nothing to
    // save) and answers whether it wrote one; a reader gets exactly the
    // section's bytes and answers whether it read them.
    typedef std::function<bool(GameAppBPWorld *world, std::string &out)> SectionWriter;
    typedef std::function<bool(GameAppBPWorld *world, const uint8_t *data, int64_t length)> SectionReader;
    struct SectionFamily {
        SectionWriter writer;
        SectionReader reader;
    };

    GameAppDocument();
    virtual ~GameAppDocument();

    GameAppDocument(const GameAppDocument &) = delete;
    GameAppDocument &operator=(const GameAppDocument &) = delete;

    virtual bool archiveWorld(GameAppBPWorld *world, std::string &out);
    virtual bool unarchiveWorld(GameAppBPWorld *world, const uint8_t *data, int64_t length);
    virtual bool isSupportedVersion(const uint8_t *data, int64_t length);
    virtual bool checkHeader(const uint8_t *data, int64_t length, int32_t *format, int32_t *version);
    virtual bool unarchiveWorldV2(GameAppBPWorld *world, const uint8_t *data, int64_t length);
    virtual bool unarchiveWorldV1(GameAppBPWorld *world, const uint8_t *data, int64_t length);

    // Empties the world and resets its scene (GL thread).
    bool newDocument();
    // Reads the file into the world; a file that is refused leaves the world,
    // the path and the modified flag as they were. A save of the path still
    // being written is waited for first.
    bool loadDocument(const char *path);
    // Writes the layout atomically; false when the folder is missing or the
    // write fell short. Waits for the writes handed to the writer first.
    bool saveDocument(const char *path);

    // The answer of a save handed to the writer.
    struct SaveAnswer {
        int ticket = 0;
        std::string path;
        bool written = false;
        // The layout changed (an edit, an undo or redo) or was replaced (new,
        // open) after its bytes were made: the file is not what the world
        // holds.
        bool changedSince = false;
        bool replacedSince = false;
    };
    // Makes the layout's bytes now and hands them to the writer's thread;
    // false (nothing handed over) when the folder is missing or the bytes
    // could not be made. The answer comes through takeSaveAnswers.
    bool queueSaveDocument(const char *path, int ticket);
    // Moves the answers of finished writes into out, oldest first.
    bool takeSaveAnswers(std::vector<SaveAnswer> &out);
    // Waits until every handed-over write has finished (any thread).
    void waitForSaves();
    // Waits until no handed-over write to path waits or runs (any thread).
    void waitForSavesTo(const char *path);

    GameAppBPWorld *getWorld() const { return _world.get(); }
    void createWorld();
    void deleteWorld();
    const char *getFilePath() const { return _filePath.empty() ? nullptr : _filePath.c_str(); }
    void setFilePath(const char *path);
    bool isModified() const { return _modified; }
    // The file is gone: the layout keeps its world and history, has no path
    // and is modified (a change, with no step of its own to undo).
    void detachFromFile();
    // How many changes marked the document modified, undos and redos
    // included (never reset).
    uint64_t getChangeCount() const { return _changeCount; }
    // True makes a snapshot of the state after the change due, false starts
    // a new history (its base due); the result is that of the history step.
    bool setModified(bool flag);
    bool isNight() const { return _night; }
    void setNight(bool flag) { _night = flag; }
    // The items the last layout read left out because they could not be read.
    int getSkippedItemCount() const { return _skippedItems; }
    bool isUndoEnabled() const { return _undoEnabled; }
    // Enabling with an empty history makes its base due.
    void setUndoEnabled(bool flag);
    // False, loading nothing, while a change is unwritten (isStepUnwritten).
    bool undo();
    bool redo();
    bool canUndo();
    bool canRedo();
    // How many undos and redos the history allows as it stands once the due
    // snapshot is written. Steps whose files could not be written are taken
    // out first, so that neither count offers one (never waits for the
    // writer).
    int getUndoStepCount();
    int getRedoStepCount();
    // Both counts of one and the same history.
    void getStepCounts(int &undoSteps, int &redoSteps);
    bool loadSnapshot(int index);
    // Makes the whole layout's bytes now and hands them to the writer's
    // thread for a new snapshot file after the current one, dropping the
    // redo tail (its files removed by that thread after its writes).
    bool saveSnapshot();
    // Deletes every snapshot file and empties the history; with undo enabled
    // the base of the new history becomes due.
    bool resetSnapshots();
    // Writes the due snapshot once the world's add and remove queues are
    // empty, no node waits for set-up and no edit still finishes in later
    // updates (GameAppBPWorld::hasPendingEdits); true when one was written.
    bool writeDueSnapshot();
    bool isSnapshotDue() const { return _snapshotDue; }
    // True while a change's snapshot is due or an edit still finishes in
    // later updates: undo and redo wait for its step.
    bool isStepUnwritten();
    // True while the snapshot an undo (or a redo) would load is still on
    // its way to disk: the caller tries again later rather than wait.
    bool isHistoryStepPending(bool redo);
    // True while nodes wait in the world's add or remove queue, or nodes of
    // the world for their set-up (a node outside it holds nothing back).
    bool isSettling() const;
    int getSnapshotIndex() const { return _snapshotIndex; }
    // How many snapshots undo and redo have loaded (never reset).
    uint64_t getSnapshotLoadCount() const { return _snapshotLoads; }
    // Both wait for the history's files still being written or removed.
    const std::vector<std::string> &getSnapshotPaths() const;
    bool getLastSnapshotPath(std::string &out) const;
    const char *updateThumbnailPath();
    // Reads the first 232 bytes of the file and tests their version (after
    // a save of the path still being written).
    bool isSupportedFile(const char *path);

    // The family reached through a slot; an empty slot writes and reads nothing.
    const SectionFamily &getSectionFamily(int slot) const;
    void setSectionFamily(int slot, const SectionFamily &family);

    // ---- item archives: one track piece, train car or structure ----
    // Four-character kind tags as big-endian words.
    static constexpr uint32_t kItemTagTrack = 0x7472636b;     // "trck"
    static constexpr uint32_t kItemTagTrain = 0x7472616e;     // "tran"
    static constexpr uint32_t kItemTagStructure = 0x73747263; // "strc"
    static constexpr int64_t kTrackItemSize = 268;
    // Items are a few hundred bytes; longer strings are refused.
    static constexpr int64_t kMaxItemSize = 64 * 1024;
    static bool GetNodeItemType(GLES2Node *node, uint32_t &outTag);
    static bool ArchiveNodeItem(GLES2Node *node, std::string &out);
    // Checks the item's tag and length word (which must lie inside the bytes).
    static bool GetNodeItemHeader(const std::string &bytes, uint32_t *outTag, std::string *outTrackRecord);
    static bool UnarchiveNodeItem(const std::string &bytes, GLES2Node **outNode);

    static const char *GetDefaultDocumentPath(std::string &out);
    static const char *GetSampleDirPath(std::string &out);
    static const char *GetThumbnailPath(std::string &out, const char *documentPath, bool createFolder);

private:
    // The one check of a layout's header, everything the readers rely on:
    // magic, total length, header size and every section's place inside the
    // data, and a format and version this program reads. headerSize 0 checks
    // a file as it is opened, before anything is deleted (the header size its
    // version names; out version then says which reader reads it); 116 or 232
    // checks what the reader of that header is given.
    bool checkLayout(const uint8_t *data, int64_t length, int64_t headerSize, int32_t *version);
    // A format and version this program reads (for version 2, the revision
    // of the current header).
    static bool isReadableVersion(int32_t format, int32_t version, const uint8_t *data, int64_t length);
    // Reads a layout of the version into the world through its reader, with
    // undo snapshots and track proxies off, then lays the proxies; `checked`
    // (the open path has checked the file) reads without checking it again.
    bool readLayout(GameAppBPWorld *world, const uint8_t *data, int64_t length, int32_t version, bool checked);
    // The readers' bodies, after their checks.
    bool readCurrentLayout(GameAppBPWorld *world, const uint8_t *data, int64_t length);
    bool readOlderLayout(GameAppBPWorld *world, const uint8_t *data, int64_t length);
    // Reads the file into the world; replacing counts the load as a new
    // layout, otherwise as a change of this one (an undo or redo).
    bool readLayoutFile(const char *path, bool replacing);
    bool readSection(int slot, GameAppBPWorld *world, const uint8_t *data, int64_t length, int64_t offset,
                     int64_t size);
    // The room a whole file of the world as it stands takes.
    size_t roomNeeded() const;
    // Makes the world's bytes into _saveBuffer, in a room the writer made.
    bool archiveForWriter();
    // False when the path names a folder that does not exist.
    static bool isFolderThere(const char *path);

    // A save handed to the writer, with the document's counts when its bytes
    // were made.
    struct PendingSave {
        uint64_t token;
        int ticket;
        uint64_t changeCount;
        uint64_t replaceCount;
    };

    bool _undoEnabled = true;
    int _skippedItems = 0;
    std::string _filePath;
    std::string _thumbnailPath;
    bool _modified = false;
    uint64_t _changeCount = 0;
    bool _night = false;
    std::unique_ptr<GameAppBPWorld> _world;
    SectionFamily _families[eSectionSlot_count];
    // Working room of the writer, kept between saves.
    std::string _sectionBuffers[eSectionSlot_count];
    std::string _saveBuffer;
    // The bytes the sections after the tracks took at the last archive.
    size_t _otherSectionBytes = 0;
    // New and open each replace the world (never reset).
    uint64_t _replaceCount = 0;
    std::vector<PendingSave> _pendingSaves;
    uint64_t _nextSaveToken = 0;
    // The snapshot history, oldest first, and the current position (-1: none).
    std::vector<std::string> _snapshots;
    int _snapshotIndex = -1;
    // Takes the snapshots whose files could not be written out of the
    // history, as if never made; never waits for the writer.
    void dropFailedSnapshots();
    std::vector<std::string> _failedPaths; // dropFailedSnapshots' own
    uint64_t _failuresSeen = 0;            // the writer's failures it has taken
    // The counts of the history as it stands.
    int countUndoSteps() const;
    int countRedoSteps() const;
    bool _snapshotDue = false;
    uint64_t _snapshotLoads = 0;
    // Declared last, so destroyed first: it finishes its writes before the
    // rest goes.
    std::unique_ptr<GameAppDocumentWriter> _writer;
};
