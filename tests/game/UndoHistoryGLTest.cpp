#include "game/GameWorldTestUtil.h"

#include "core/CFileUtil.h"
#include "game/document/GameAppDocumentWriter.h"
#include "physics/BPBlock.h"
#include "platform/Platform.h"
#include "scene/GLES2Node.h"
#include "scene/GLES2Object.h"
#include "support/OwnProcess.h"
#include "support/ScratchFolder.h"

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

void putWord(std::string &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

uint32_t getWord(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A test family in the blocks slot: a section "blck" with a 40-byte header
// and one record (the x position, as an integer) per block child of the root.
GameAppDocument::SectionFamily blockFamily() {
    GameAppDocument::SectionFamily family;
    family.writer = [](GameAppBPWorld *world, std::string &out) {
        std::vector<int32_t> xs;
        for (GLES2Node *child : world->getRootNode()->getChildren()) {
            if (GLES2Object::isLiveObject(child) && dynamic_cast<BPBlock *>(child) != nullptr) {
                xs.push_back((int32_t)child->getPosition().x);
            }
        }
        if (xs.empty()) return false;
        out += "blck";
        putWord(out, 40 + 4 * (uint32_t)xs.size());
        putWord(out, 40);
        out.append(28, '\0');
        for (int32_t x : xs) putWord(out, (uint32_t)x);
        return true;
    };
    family.reader = [](GameAppBPWorld *world, const uint8_t *data, int64_t length) {
        if (length < 40 || std::memcmp(data, "blck", 4) != 0 || getWord(data + 8) != 40) return false;
        for (int64_t at = 40; at + 4 <= length; at += 4) {
            world->addNodeNow(new BPBlock(GLKVector3Make((float)(int32_t)getWord(data + at), 0, 0)));
        }
        return true;
    };
    return family;
}

// While it lives, the first undo snapshot written waits until open(), then
// finds the name of its file taken by another file.
class GatedFailingSnapshot {
public:
    GatedFailingSnapshot() {
        GameAppDocumentWriter::setWriteHook([this](const std::string &path, bool scratch) {
            std::unique_lock<std::mutex> guard(_lock);
            if (!scratch || !_taken.empty()) return;
            _taken = path;
            _opened.wait(guard, [this] { return _open; });
            CFileUtil::WriteFile(path.c_str(), "other's", 7);
        });
    }
    ~GatedFailingSnapshot() {
        open();
        GameAppDocumentWriter::setWriteHook(nullptr);
    }
    GatedFailingSnapshot(const GatedFailingSnapshot &) = delete;
    GatedFailingSnapshot &operator=(const GatedFailingSnapshot &) = delete;
    void open() {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _open = true;
        }
        _opened.notify_all();
    }
    // The other file's path, once the snapshot has reached the gate.
    std::string taken() {
        std::lock_guard<std::mutex> guard(_lock);
        return _taken;
    }

private:
    std::mutex _lock;
    std::condition_variable _opened;
    bool _open = false;
    std::string _taken;
};

class UndoHistory : public GameWorldGLTest {
protected:
    void SetUp() override {
        GameWorldGLTest::SetUp();
        _document = std::make_unique<GameAppDocument>();
        _document->setSectionFamily(GameAppDocument::eSectionSlot_blocks, blockFamily());
        ASSERT_TRUE(_document->newDocument());
        // Opened: the base of the history, written once the new layout's
        // nodes are set up.
        _document->setModified(false);
        settle();
    }
    // One world update and the due snapshot, as the facade's frame does.
    void settle() {
        run(world(), 1);
        _document->writeDueSnapshot();
    }
    void TearDown() override {
        _document.reset();
        GameWorldGLTest::TearDown();
    }
    GameAppBPWorld *world() const { return _document->getWorld(); }
    // A change: a block added at x, then the document marked modified.
    void change(int x, bool queued = false) {
        auto *block = new BPBlock(GLKVector3Make((float)x, 0, 0));
        if (queued) {
            world()->addNode(block);
        } else {
            world()->addNodeNow(block);
        }
        _document->setModified(true);
        if (!queued) settle();
    }
    std::vector<int> blocks() const {
        std::vector<int> xs;
        for (GLES2Node *child : world()->getRootNode()->getChildren()) {
            if (GLES2Object::isLiveObject(child) && dynamic_cast<BPBlock *>(child) != nullptr) {
                xs.push_back((int)child->getPosition().x);
            }
        }
        return xs;
    }
    static int existing(const std::vector<std::string> &paths) {
        int n = 0;
        for (const std::string &p : paths) n += CFileUtil::IsExistFile(p.c_str()) ? 1 : 0;
        return n;
    }
    std::unique_ptr<GameAppDocument> _document;
};

} // namespace

TEST_F(UndoHistory, ChangesUndoAndANewChangeDropTheRedoTail) {
    ASSERT_EQ(_document->getSnapshotIndex(), 0);
    EXPECT_FALSE(_document->canUndo()) << "only the base";
    change(1);
    change(2);
    change(3);
    EXPECT_EQ(_document->getSnapshotIndex(), 3);
    const std::vector<std::string> four = _document->getSnapshotPaths();
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(existing(four), 4);
    EXPECT_FALSE(_document->canRedo()) << "at the newest";

    ASSERT_TRUE(_document->undo());
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(_document->getSnapshotIndex(), 1);
    EXPECT_EQ(blocks(), (std::vector<int>{1})) << "the blocks after change 1";
    EXPECT_TRUE(_document->isModified()) << "a loaded snapshot keeps the flag";

    change(9);
    const std::vector<std::string> now = _document->getSnapshotPaths();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], four[0]);
    EXPECT_EQ(now[1], four[1]);
    EXPECT_EQ(_document->getSnapshotIndex(), 2);
    EXPECT_FALSE(CFileUtil::IsExistFile(four[2].c_str()));
    EXPECT_FALSE(CFileUtil::IsExistFile(four[3].c_str()));
    EXPECT_FALSE(_document->canRedo());
}

TEST_F(UndoHistory, PlayModeTakesNothingAndANewDocumentStartsAFreshHistory) {
    change(1);
    const std::vector<std::string> before = _document->getSnapshotPaths();
    _document->setUndoEnabled(false); // play mode
    change(2);
    EXPECT_EQ(_document->getSnapshotPaths(), before) << "modified in play mode takes nothing";

    // New in play mode, then back to edit mode: no undo into the old layout.
    ASSERT_TRUE(_document->newDocument());
    _document->setModified(false);
    settle();
    EXPECT_TRUE(_document->getSnapshotPaths().empty());
    EXPECT_EQ(existing(before), 0) << "the old history's files are gone";
    _document->setUndoEnabled(true);
    settle();
    EXPECT_EQ(_document->getSnapshotPaths().size(), 1u) << "a new base";
    EXPECT_FALSE(_document->canUndo());
}

// Nodes that never reach a world (made and kept, or the children of such a
// node) wait for their set-up as long as they live; they hold back no step of
// the history, which the world's own waiting nodes do.
TEST_F(UndoHistory, NodesOutsideTheWorldHoldBackNoStep) {
    auto lone = std::make_unique<GLES2Node>();
    auto parent = std::make_unique<GLES2Node>();
    auto *child = new GLES2Node();
    ASSERT_TRUE(parent->addChild(child));
    run(world(), 1);
    for (GLES2Node *stray : {lone.get(), child}) {
        ASSERT_TRUE(GLES2Node::isInPendingSetupList(stray));
    }
    EXPECT_FALSE(_document->isSettling());

    world()->addNodeNow(new BPBlock(GLKVector3Make(1, 0, 0)));
    _document->setModified(true);
    EXPECT_TRUE(_document->isSettling()) << "the world's new block waits for its set-up";
    EXPECT_FALSE(_document->writeDueSnapshot());
    settle();
    EXPECT_FALSE(_document->isSettling());
    EXPECT_EQ(_document->getSnapshotIndex(), 1);
    ASSERT_TRUE(_document->undo());
    EXPECT_TRUE(blocks().empty());
    ASSERT_TRUE(_document->redo());
    EXPECT_EQ(blocks(), (std::vector<int>{1}));
}

TEST_F(UndoHistory, AMissingSnapshotKeepsWorldAndIndex) {
    change(1);
    change(2);
    CFileUtil::RemoveFile(_document->getSnapshotPaths()[1].c_str());
    EXPECT_FALSE(_document->undo());
    EXPECT_EQ(_document->getSnapshotIndex(), 2);
    EXPECT_EQ(blocks(), (std::vector<int>{1, 2}));
}

TEST_F(UndoHistory, SnapshotsHoldTheStateAfterQueuedChanges) {
    // The facade's frame calls writeDueSnapshot after every world update.
    change(5, true);
    EXPECT_TRUE(_document->isSnapshotDue()) << "the block is still queued";
    EXPECT_FALSE(_document->writeDueSnapshot());
    run(world(), 1);
    ASSERT_TRUE(_document->writeDueSnapshot());
    ASSERT_EQ(_document->getSnapshotPaths().size(), 2u);
    ASSERT_TRUE(_document->undo());
    EXPECT_TRUE(blocks().empty());
    ASSERT_TRUE(_document->redo());
    EXPECT_EQ(blocks(), (std::vector<int>{5})) << "the added block is in its snapshot";

    GLES2Node *block = nullptr;
    for (GLES2Node *child : world()->getRootNode()->getChildren()) {
        if (dynamic_cast<BPBlock *>(child) != nullptr) block = child;
    }
    ASSERT_NE(block, nullptr);
    world()->removeNode(block);
    _document->setModified(true);
    EXPECT_FALSE(_document->writeDueSnapshot()) << "the removal is still queued";
    run(world(), 1);
    ASSERT_TRUE(_document->writeDueSnapshot());
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(blocks(), (std::vector<int>{5}));
    ASSERT_TRUE(_document->redo());
    EXPECT_TRUE(blocks().empty()) << "the removed block is not in its snapshot";
}

// An undo asked for while a change's snapshot is due loads nothing: loading
// the step before would drop the change and the one before it. Once the
// snapshot is written the undo takes back exactly that change.
TEST_F(UndoHistory, UndoWaitsForTheStepOfAnUnfinishedChange) {
    change(1);
    change(2, true);
    ASSERT_TRUE(_document->isSnapshotDue());
    EXPECT_TRUE(_document->canUndo()) << "the due change is a step to undo";
    EXPECT_FALSE(_document->canRedo());
    EXPECT_FALSE(_document->undo());
    EXPECT_TRUE(_document->isSnapshotDue()) << "the change's step is still to be written";
    EXPECT_EQ(_document->getSnapshotIndex(), 1);
    settle();
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(_document->getSnapshotIndex(), 1);
    EXPECT_EQ(blocks(), (std::vector<int>{1})) << "only the unfinished change is taken back";
    ASSERT_TRUE(_document->redo());
    EXPECT_EQ(blocks(), (std::vector<int>{1, 2}));
}

TEST_F(UndoHistory, AChildProcessTakesItsSnapshotFilesWithIt) {
    // A child process (this program again, made by fork and exec: the copy
    // of a process with GL and driver threads may run nothing else) writes
    // its snapshots into its own private folder, which goes when the child
    // ends through Platform::ExitChild (no exit handler runs); the parent's
    // history is untouched.
    if (const char *report = getenv("TINPLATE_UNDO_CHILD_REPORT")) {
        const size_t had = _document->getSnapshotPaths().size();
        _document->setModified(true);
        _document->writeDueSnapshot();
        std::string written;
        if (_document->getSnapshotPaths().size() > had) written = _document->getSnapshotPaths().back();
        if (CFileUtil::WriteFile(report, written.data(), (long)written.size()) != (long)written.size())
            Platform::ExitChild(2);
        Platform::ExitChild(0);
    }
    const std::vector<std::string> before = _document->getSnapshotPaths();
    ASSERT_FALSE(before.empty());
    ScratchFolder folder;
    const std::string reportPath = folder / "report";
    const int status = OwnProcess::thisProgram("game_gl_tests", "UndoHistory.AChildProcessTakesItsSnapshotFilesWithIt")
                           .setEnv("TINPLATE_UNDO_CHILD_REPORT", reportPath)
                           .run();
    std::string childSnapshot;
    CFileUtil::ReadFileToString(reportPath.c_str(), childSnapshot);
    ASSERT_TRUE(OwnProcess::succeeded(status)) << status;
    ASSERT_FALSE(childSnapshot.empty()) << "the child wrote a snapshot";
    EXPECT_FALSE(CFileUtil::IsExistFile(childSnapshot.c_str())) << childSnapshot;
    EXPECT_EQ(_document->getSnapshotPaths(), before);
    EXPECT_EQ(existing(before), (int)before.size());
}

// The snapshots' files are written after the frame that made their bytes,
// while later changes make more: each file holds the layout as it stood at
// its own change, whatever came after.
TEST_F(UndoHistory, EachSnapshotFileHoldsTheLayoutOfItsOwnChange) {
    std::vector<std::string> expected;
    for (int x = 1; x <= 6; x++) {
        change(x);
        std::string bytes;
        ASSERT_TRUE(_document->archiveWorld(world(), bytes));
        expected.push_back(bytes);
    }
    const std::vector<std::string> paths = _document->getSnapshotPaths();
    ASSERT_EQ(paths.size(), expected.size() + 1) << "the base and one per change";
    std::vector<std::string> written;
    for (size_t i = 1; i < paths.size(); i++) {
        std::string bytes;
        CFileUtil::ReadFileToString(paths[i].c_str(), bytes);
        written.push_back(bytes);
    }
    EXPECT_EQ(written, expected);
}

TEST_F(UndoHistory, AnUndoRightAfterTheChangesTakesEachBackInTurn) {
    change(1);
    change(2);
    change(3);
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(blocks(), (std::vector<int>{1, 2}));
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(blocks(), (std::vector<int>{1}));
    ASSERT_TRUE(_document->redo());
    ASSERT_TRUE(_document->redo());
    EXPECT_EQ(blocks(), (std::vector<int>{1, 2, 3}));
}

// A snapshot whose file cannot be made (its name taken by another file) is
// left out of the history: the steps around it still undo and redo.
TEST_F(UndoHistory, AFailedSnapshotIsLeftOutOfTheHistory) {
    struct Case {
        const char *name;
        bool undoBeforeTheNextChange;
    };
    const Case cases[] = {{"undo tried after the failure", true}, {"next change made at once", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(_document->newDocument());
        _document->setModified(false);
        settle();
        _document->getSnapshotPaths(); // the base written
        std::string taken;
        std::mutex lock;
        GameAppDocumentWriter::setWriteHook([&](const std::string &path, bool scratch) {
            std::lock_guard<std::mutex> guard(lock);
            if (scratch && taken.empty()) {
                taken = path;
                CFileUtil::WriteFile(path.c_str(), "other's", 7);
            }
        });
        change(1);
        _document->getSnapshotPaths(); // its write failed
        GameAppDocumentWriter::setWriteHook(nullptr);
        ASSERT_FALSE(taken.empty());
        if (c.undoBeforeTheNextChange) {
            EXPECT_FALSE(_document->undo()) << "the failed step is not one to undo";
            EXPECT_EQ(blocks(), (std::vector<int>{1}));
            EXPECT_EQ(_document->getUndoStepCount(), 0);
        }
        change(2);
        EXPECT_EQ(_document->getUndoStepCount(), 1);
        ASSERT_TRUE(_document->undo());
        EXPECT_EQ(blocks(), (std::vector<int>{})) << "the base";
        ASSERT_TRUE(_document->redo());
        EXPECT_EQ(blocks(), (std::vector<int>{1, 2}));
        EXPECT_EQ(_document->getSnapshotPaths().size(), 2u);
        std::string left;
        CFileUtil::ReadFileToString(taken.c_str(), left);
        EXPECT_EQ(left, "other's") << "the other's file stays";
        CFileUtil::RemoveFile(taken.c_str());
    }
}

// A step whose snapshot could not be written is not offered: the counts the
// menu and the side column show leave it out as soon as the writer has
// failed, before any undo, redo or next change looks at the history.
TEST_F(UndoHistory, AFailedStepLeavesTheCountsAtOnce) {
    struct Counts {
        int undo;
        int redo;
        bool operator==(const Counts &o) const { return undo == o.undo && redo == o.redo; }
    };
    struct Case {
        const char *name;
        // Undo once while the failing snapshot is still on its way to disk.
        bool undoWhileWriting;
        Counts expected;
    };
    const Case cases[] = {
        {"the change just made", false, {1, 0}},
        {"a step to redo", true, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(_document->newDocument());
        _document->setModified(false);
        settle();
        change(1);
        _document->getSnapshotPaths(); // base and change 1 written
        // The next snapshot waits at the gate, then finds its name taken.
        GatedFailingSnapshot gate;
        change(2);
        if (c.undoWhileWriting) {
            ASSERT_TRUE(_document->undo());
            ASSERT_EQ(_document->getRedoStepCount(), 1) << "offered while it may still be written";
        }
        gate.open();
        _document->getSnapshotPaths(); // its write failed
        GameAppDocumentWriter::setWriteHook(nullptr);
        EXPECT_EQ((Counts{_document->getUndoStepCount(), _document->getRedoStepCount()}), c.expected);
        CFileUtil::RemoveFile(gate.taken().c_str());
    }
}

// A step below the current one whose snapshot could not be written: the
// change after it was made before the writer failed. The history closes
// around it, and the steps on either side still undo, redo and take a new
// change after them.
TEST_F(UndoHistory, AFailedStepBelowTheCurrentOneIsLeftOut) {
    change(1);
    _document->getSnapshotPaths(); // base and change 1 written
    // Change 2's snapshot waits at the gate, then finds its name taken.
    GatedFailingSnapshot gate;
    change(2);
    change(3);
    gate.open();
    const std::vector<std::string> made = _document->getSnapshotPaths(); // change 2's write failed
    GameAppDocumentWriter::setWriteHook(nullptr);
    const std::string taken = gate.taken();
    ASSERT_EQ(made.size(), 4u);
    ASSERT_EQ(made[2], taken);
    int undoSteps = -1;
    int redoSteps = -1;
    _document->getStepCounts(undoSteps, redoSteps);
    EXPECT_EQ(undoSteps, 2);
    EXPECT_EQ(redoSteps, 0);
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(blocks(), (std::vector<int>{1}));
    ASSERT_TRUE(_document->redo());
    EXPECT_EQ(blocks(), (std::vector<int>{1, 2, 3}));
    change(4);
    const std::vector<std::string> after = _document->getSnapshotPaths();
    EXPECT_EQ(after, (std::vector<std::string>{made[0], made[1], made[3], after.back()}));
    EXPECT_EQ(existing(after), 4) << "every step's file there";
    // Back to change 1 and a new change: the steps after it are dropped with
    // their files.
    ASSERT_TRUE(_document->undo());
    ASSERT_TRUE(_document->undo());
    EXPECT_EQ(blocks(), (std::vector<int>{1}));
    change(5);
    EXPECT_EQ(_document->getSnapshotPaths().size(), 3u);
    EXPECT_EQ(existing({made[3], after[3]}), 0) << "dropped steps' files removed";
    std::string left;
    CFileUtil::ReadFileToString(taken.c_str(), left);
    EXPECT_EQ(left, "other's") << "the other's file stays";
    CFileUtil::RemoveFile(taken.c_str());
}
