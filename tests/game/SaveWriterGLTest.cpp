// Saves the window queues: the frame makes the layout's bytes, the document's
// writer thread writes them, and the document counts as saved only once the
// file is on disk. A gate stands in for a slow disk: the writer waits in it
// until the test opens it.
#include "game/structures/GameAppBlockNode.h"
#include "game/document/GameAppDocumentWriter.h"
#include "game/facade/GameAppIFInternal.h"
#include "game/GameFacadeFixture.h"
#include "physics/BPNode.h"
#include "scene/GLES2Object.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gamefacadetest;

namespace {

// Holds every document write (and, when asked, every snapshot write) until
// opened; counts the writes that reached it. A reader that starts to wait
// for a held write runs `waited`, which opens the gate unless a test sets
// its own.
class WriteGate {
public:
    explicit WriteGate(bool snapshotsToo = false) {
        GameAppDocumentWriter::setWriteHook([this, snapshotsToo](const std::string &path, bool scratch) {
            if (!scratch || snapshotsToo) arrive(path);
        });
        GameAppDocumentWriter::setWaitHook([this](const std::string &path) {
            ++_waits;
            if (waited) {
                waited(path);
            } else {
                open();
            }
        });
    }
    ~WriteGate() {
        open();
        GameAppDocumentWriter::setWriteHook(nullptr);
        GameAppDocumentWriter::setWaitHook(nullptr);
    }
    // How many readers waited for a held write.
    int waits() const { return _waits.load(); }
    std::function<void(const std::string &)> waited;
    // Waits until `count` writes have reached the gate.
    void waitForWrites(int count) {
        std::unique_lock<std::mutex> guard(_lock);
        _changed.wait(guard, [&] { return _writes >= count; });
    }
    void open() {
        std::lock_guard<std::mutex> guard(_lock);
        _open = true;
        _changed.notify_all();
    }
    int writes() {
        std::lock_guard<std::mutex> guard(_lock);
        return _writes;
    }
    // Run by the writer inside the gate, before it waits there.
    std::function<void(const std::string &)> inside;

private:
    void arrive(const std::string &path) {
        if (inside) inside(path);
        std::unique_lock<std::mutex> guard(_lock);
        ++_writes;
        _changed.notify_all();
        _changed.wait(guard, [&] { return _open; });
    }
    std::mutex _lock;
    std::condition_variable _changed;
    int _writes = 0;
    bool _open = false;
    std::atomic<int> _waits{0};
};

class SaveWriter : public GameFacadeTest {
protected:
    void SetUp() override {
        GameFacadeTest::SetUp();
        if (HasFatalFailure()) return;
        startRenderer();
    }

    void addMarker(float x) {
        auto *node = new BPNode(0, GLKVector3Make(x, 0, 0), GLKQuaternionIdentity, 1.0f);
        world()->addNodeNow(node);
    }

    // The bytes a save of the world as it stands writes.
    std::string layoutNow() {
        std::string bytes;
        EXPECT_TRUE(document()->archiveWorld(world(), bytes));
        return bytes;
    }

    // A modified layout's save queued and its bytes made in a frame, the
    // write held in the gate; the save's ticket.
    int startHeldSave(WriteGate &gate, const std::string &path) {
        document()->setModified(true);
        const int ticket = GameAppIF::appQueueSaveDocument(path.c_str());
        frameAfter(0.01);
        gate.waitForWrites(1);
        return ticket;
    }

    // The gate opened, the writes finished and taken in by a frame.
    void finishWrites(WriteGate &gate) {
        gate.open();
        document()->waitForSaves();
        frameAfter(0.02);
    }

    void addBlock(float x) {
        auto *block = GLES2Object::create<GameAppBlockNode>(0, GLKVector3Make(x, 0, 0), 0.1f);
        world()->addNodeNow(block);
        block->setupOnGLThread();
    }

    int blockCount() {
        int count = 0;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            count += dynamic_cast<GameAppBlockNode *>(child) != nullptr ? 1 : 0;
        }
        return count;
    }

    std::string fileBytes(const std::string &path) {
        std::string bytes;
        CFileUtil::ReadFileToString(path.c_str(), bytes);
        return bytes;
    }

    ScratchFolder _folder;
};

} // namespace

TEST_F(SaveWriter, SlowWriteLetsFramesRunAndMarksSavedOnlyAfterIt) {
    const std::string path = _folder / "slow.tpe";
    WriteGate gate;
    document()->setFilePath("/earlier/path.tpe");
    const int ticket = startHeldSave(gate, path);
    ASSERT_NE(ticket, 0);
    const std::string expected = layoutNow();

    const uint64_t framesBefore = GameAppIF::appGetFrameCount();
    for (int i = 0; i < 3; i++) frameAfter(0.02);
    EXPECT_EQ(GameAppIF::appGetFrameCount(), framesBefore + 3) << "frames run while the file is written";
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 0) << "unanswered while writing";
    EXPECT_TRUE(document()->isModified());
    EXPECT_TRUE(GameAppIF::appIsDocumentModified()) << "the window still sees a modified layout";
    EXPECT_EQ(std::string(document()->getFilePath()), "/earlier/path.tpe");
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str()));

    finishWrites(gate);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 1);
    EXPECT_FALSE(GameAppIF::appIsDocumentModified());
    EXPECT_EQ(std::string(document()->getFilePath()), path);
    EXPECT_EQ(fileBytes(path), expected);
}

TEST_F(SaveWriter, FailedWriteLeavesTheLayoutUnsavedAndAnswersFailure) {
    // The tests may run as root, whom a folder's mode does not stop: each
    // case makes the write fail in a way that holds for every user.
    struct Case {
        const char *name;
        std::function<std::string(const std::string &folder)> prepare; // the target path
        bool removeFolderWhileWaiting;
    };
    const Case cases[] = {
        {"the folder removed while the write waits",
         [](const std::string &folder) { return folder + "/gone.tpe"; }, true},
        {"a folder with files in it where the file goes",
         [](const std::string &folder) {
             const std::string target = folder + "/taken.tpe";
             CFileUtil::MakeDirectories((target + "/inside").c_str());
             return target;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = c.prepare(folder.path());
        WriteGate gate;
        if (c.removeFolderWhileWaiting) {
            gate.inside = [&folder](const std::string &) { CFileUtil::RemoveFolder(folder.path().c_str()); };
        }
        document()->setFilePath("/kept/path.tpe");
        const int ticket = startHeldSave(gate, path);
        ASSERT_NE(ticket, 0);
        finishWrites(gate);
        EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), -1);
        EXPECT_TRUE(document()->isModified());
        EXPECT_EQ(std::string(document()->getFilePath()), "/kept/path.tpe");
    }
}

TEST_F(SaveWriter, SavesWhileOneIsWritingAreQueuedAndTheLastBytesWin) {
    const std::string path = _folder / "queued.tpe";
    WriteGate gate;
    const int first = startHeldSave(gate, path);
    // Two more saves of one path while the first is written: one more write.
    addMarker(3.0f);
    const int second = GameAppIF::appQueueSaveDocument(path.c_str());
    frameAfter(0.01);
    addMarker(6.0f);
    const int third = GameAppIF::appQueueSaveDocument(path.c_str());
    frameAfter(0.01);
    const std::string last = layoutNow();

    finishWrites(gate);
    EXPECT_EQ(gate.writes(), 2);
    for (int ticket : {first, second, third}) EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 1);
    EXPECT_EQ(fileBytes(path), last);
    EXPECT_FALSE(document()->isModified()) << "the file holds the layout as it stands";
}

TEST_F(SaveWriter, AnEditDuringTheWriteKeepsTheLayoutModified) {
    const std::string path = _folder / "edited.tpe";
    WriteGate gate;
    const int ticket = startHeldSave(gate, path);
    addMarker(3.0f);
    document()->setModified(true);
    finishWrites(gate);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 1);
    EXPECT_EQ(std::string(document()->getFilePath()), path);
    EXPECT_TRUE(document()->isModified()) << "the edit is not in the file";
}

TEST_F(SaveWriter, QuitDuringTheWriteLeavesTheWholeFile) {
    const std::string path = _folder / "quit.tpe";
    const std::string old(4096, 'o');
    _folder.write("quit.tpe", old);
    WriteGate gate;
    const int ticket = startHeldSave(gate, path);
    const std::string expected = layoutNow();

    // The quit tears the engine down on this (the drawing) thread while the
    // write still waits; the gate opens only once the quit has begun.
    std::atomic<bool> quitting{false};
    std::thread opener([&] {
        while (!quitting.load()) std::this_thread::yield();
        gate.open();
    });
    quitting.store(true);
    GameAppIF::appTearDownGL();
    opener.join();
    EXPECT_EQ(fileBytes(path), expected);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 1);
    std::vector<std::string> names;
    CFileUtil::GetDirectoryList(_folder.path().c_str(), names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "quit.tpe"})) << "no temporary file is left beside it";
}

TEST_F(SaveWriter, OpeningAFileWhileItsSaveIsWrittenReadsTheNewBytes) {
    const std::string path = _folder / "reopened.tpe";
    ASSERT_TRUE(document()->saveDocument(path.c_str())) << "the file as it was: no block";
    addBlock(4.0f);
    WriteGate gate;
    startHeldSave(gate, path);
    // The open runs in the next frame; the gate opens only once it waits.
    const int ticket = GameAppIF::appQueueOpenDocument(path.c_str());
    ASSERT_NE(ticket, 0);
    settle();
    EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(ticket), 1);
    EXPECT_EQ(gate.waits(), 1);
    EXPECT_EQ(blockCount(), 1) << "the layout the save wrote, not the one it replaced";
}

// The open waits for the save of its file however either names it.
TEST_F(SaveWriter, AnOpenWaitsForTheSaveOfItsFileUnderAnotherSpelling) {
    const std::string root = _folder.path();
    ASSERT_TRUE(CFileUtil::MakeDirectories((root + "/sub").c_str()));
    ASSERT_TRUE(CFileUtil::MakeDirectories((root + "/real").c_str()));
    ASSERT_EQ(symlink((root + "/real").c_str(), (root + "/linked").c_str()), 0);
    ASSERT_EQ(symlink("named.tpe", (root + "/alias.tpe").c_str()), 0);
    struct Case {
        const char *name;
        std::string saved;
        std::string opened;
    };
    const Case cases[] = {
        {"dot folder", root + "/dot.tpe", root + "/./dot.tpe"},
        {"up from a sub-folder", root + "/sub/../up.tpe", root + "/up.tpe"},
        {"doubled slash", root + "/slash.tpe", root + "//slash.tpe"},
        {"linked folder", root + "/linked/link.tpe", root + "/real/link.tpe"},
        {"linked file name", root + "/named.tpe", root + "/alias.tpe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(document()->saveDocument(c.saved.c_str())) << "the file as it was";
        addBlock(4.0f);
        const int blocks = blockCount();
        {
            WriteGate gate;
            startHeldSave(gate, c.saved);
            const int ticket = GameAppIF::appQueueOpenDocument(c.opened.c_str());
            ASSERT_NE(ticket, 0);
            settle();
            EXPECT_EQ(GameAppIF::appGetOpenDocumentResult(ticket), 1);
            EXPECT_EQ(gate.waits(), 1);
            EXPECT_EQ(blockCount(), blocks) << "the layout the save wrote, not the one it replaced";
            finishWrites(gate);
        }
    }
}

TEST_F(SaveWriter, ASaveAnotherThreadRunsWhileTheFrameDrainsIsWrittenAtOnce) {
    // The frame's drain holds in an open that waits for a held write; there
    // another thread holding the world runs a save at once.
    const std::string held = _folder / "held.tpe";
    const std::string other = _folder / "other.tpe";
    ASSERT_TRUE(document()->saveDocument(held.c_str()));
    WriteGate gate;
    startHeldSave(gate, held);
    bool written = false;
    std::string pathAfter;
    gate.waited = [&](const std::string &) {
        gate.open();
        // The drain lends the world to the saver, which takes it as such a
        // caller does, and waits for it.
        const int depth = GameAppIF::t_worldDepth;
        for (int i = 0; i < depth; i++) GameAppIF::unlockWorld();
        std::thread saver([&] {
            GameAppIF::WorldLock lock;
            const GameAppIFRequest save = GameAppIF::SaveDocumentRequest{other};
            written = GameAppIF::executeRequest(save) && CFileUtil::IsExistFile(other.c_str());
            pathAfter = document()->getFilePath() != nullptr ? document()->getFilePath() : "";
        });
        saver.join();
        for (int i = 0; i < depth; i++) GameAppIF::lockWorld();
    };
    ASSERT_NE(GameAppIF::appQueueOpenDocument(held.c_str()), 0);
    frameAfter(0.02);
    EXPECT_EQ(gate.waits(), 1);
    EXPECT_TRUE(written) << "the file is on disk when the save returns";
    EXPECT_EQ(pathAfter, other);
}

TEST_F(SaveWriter, AnUndoDuringASaveAsKeepsTheNewPathAndTheModifiedFlag) {
    const std::string path = _folder / "saved-as.tpe";
    const bool undoWasEnabled = document()->isUndoEnabled();
    document()->setUndoEnabled(true);
    document()->setFilePath("/earlier/path.tpe");
    addBlock(4.0f);
    WriteGate gate;
    const int ticket = startHeldSave(gate, path);
    const bool undone = document()->undo();
    document()->setUndoEnabled(undoWasEnabled);
    ASSERT_TRUE(undone);
    finishWrites(gate);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(ticket), 1);
    EXPECT_EQ(std::string(document()->getFilePath()), path);
    EXPECT_TRUE(document()->isModified()) << "the undone layout is not what the file holds";
}

TEST_F(SaveWriter, ASaveThenAnEditThenASaveWriteBothWhole) {
    const std::string first = _folder / "first.tpe";
    const std::string second = _folder / "second.tpe";
    addBlock(2.0f);
    document()->setModified(true);
    const int firstTicket = GameAppIF::appQueueSaveDocument(first.c_str());
    frameAfter(0.01);
    const std::string firstBytes = layoutNow();
    addBlock(5.0f);
    document()->setModified(true);
    const int secondTicket = GameAppIF::appQueueSaveDocument(second.c_str());
    frameAfter(0.01);
    const std::string secondBytes = layoutNow();
    document()->waitForSaves();
    frameAfter(0.02);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(firstTicket), 1);
    EXPECT_EQ(GameAppIF::appGetSaveDocumentResult(secondTicket), 1);
    EXPECT_NE(firstBytes, secondBytes);
    EXPECT_EQ(fileBytes(first), firstBytes);
    EXPECT_EQ(fileBytes(second), secondBytes);
}

TEST_F(SaveWriter, AnUndoWaitsInTheQueueWhileItsSnapshotIsWritten) {
    const bool undoWasEnabled = document()->isUndoEnabled();
    document()->setUndoEnabled(true);
    ASSERT_TRUE(GameAppIF::appSetEditMode(true, false));
    ASSERT_TRUE(document()->resetSnapshots());
    frameAfter(0.02);
    ASSERT_EQ(document()->getSnapshotPaths().size(), 1u) << "the base written";
    WriteGate gate(true);
    // A frame that waited for the writer would open the gate.
    gate.waited = [&gate](const std::string &) { gate.open(); };
    addBlock(4.0f);
    document()->setModified(true);
    frameAfter(0.02);
    gate.waitForWrites(1);
    addBlock(5.0f);
    document()->setModified(true);
    frameAfter(0.02);
    ASSERT_EQ(document()->getSnapshotIndex(), 2);

    ASSERT_TRUE(GameAppIF::appUndo());
    const uint64_t framesBefore = GameAppIF::appGetFrameCount();
    for (int i = 0; i < 4; i++) frameAfter(0.1, true);
    const uint64_t framesHeld = GameAppIF::appGetFrameCount() - framesBefore;
    const int waits = gate.waits();
    const int blocksHeld = blockCount();

    gate.open();
    document()->getSnapshotPaths(); // the writer done
    for (int i = 0; i < 4; i++) frameAfter(0.1, true);
    document()->setUndoEnabled(undoWasEnabled);
    EXPECT_EQ(framesHeld, 4u) << "frames run while the snapshot is written";
    EXPECT_EQ(waits, 0) << "no frame waited for the writer";
    EXPECT_EQ(blocksHeld, 2) << "the undo waits";
    EXPECT_EQ(document()->getSnapshotIndex(), 1);
    EXPECT_EQ(blockCount(), 1) << "the layout of the first change";
}
