// The document writer's own behaviour without a world: scratch files of the
// undo history, their removal in order, and the rooms it keeps and makes for
// the frame that makes the next bytes.
#include "game/document/GameAppDocumentWriter.h"

#include "core/CFileUtil.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string fileBytes(const std::string &path) {
    std::string bytes;
    CFileUtil::ReadFileToString(path.c_str(), bytes);
    return bytes;
}

// The bytes count up from the seed and start over after 251 of them, so byte 251 equals byte 0. As
// 251 is prime, the repeat does not line up with blocks of a power of two, and a block lost,
// doubled or moved shows in a compare.
std::string pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; i++) bytes[i] = (char)(seed + (char)(i % 251));
    return bytes;
}

} // namespace

TEST(DocumentWriter, ScratchWritesMakeOnlyNewFilesOfTheirOwn) {
    struct Case {
        const char *name;
        // Prepares the folder; the scratch path.
        std::string (*prepare)(const ScratchFolder &folder);
        // Whether the write is to succeed. It also decides the end of the case: a file the writer
        // made is gone after queueRemove, one it refused to touch is still there.
        bool written;
    };
    const Case cases[] = {
        {"a new path", [](const ScratchFolder &folder) { return folder / "new.tpe"; }, true},
        {"a file already there", [](const ScratchFolder &folder) { return folder.write("taken.tpe", "other's"); },
         false},
        {"a link to another file",
         [](const ScratchFolder &folder) {
             // The path handed over is the link, so reading it back below goes through to the
             // target: a writer that followed the link would have changed "other's".
             const std::string target = folder.write("target.tpe", "other's");
             const std::string link = folder / "link.tpe";
             EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
             return link;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const std::string path = c.prepare(folder);
        // Kept apart from the bytes handed over, since queueScratchWrite leaves its argument empty
        // and the file must still be compared with something.
        const std::string expected = pattern(200000, 'a');
        std::string bytes = expected;
        GameAppDocumentWriter writer;
        writer.queueScratchWrite(path, bytes);
        EXPECT_TRUE(bytes.empty()) << "the bytes were taken";
        writer.waitUntilIdle();
        EXPECT_EQ(writer.hasScratchFailed(path), !c.written);
        std::vector<std::string> failed;
        // Starting from 0 means that no failure has been told to this caller yet.
        uint64_t seen = 0;
        EXPECT_EQ(writer.getFailedScratch(failed, seen), !c.written);
        EXPECT_EQ(failed, c.written ? std::vector<std::string>{} : std::vector<std::string>{path});
        if (c.written) {
            EXPECT_EQ(fileBytes(path), expected);
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            // The mask drops the file type and leaves the permission bits: reading and writing for
            // the owner, nothing for group and others.
            EXPECT_EQ(st.st_mode & 0777, 0600u) << "the process's own";
        } else {
            EXPECT_EQ(fileBytes(path), "other's") << "left as it was";
        }
        // The history drops it: only a file of its own is removed.
        writer.queueRemove(path);
        writer.waitUntilIdle();
        // In the refused cases the path must outlive its own removal: the writer made no file
        // there, so the request may drop the noted failure but not the file.
        EXPECT_EQ(CFileUtil::IsExistFile(path.c_str()), !c.written);
        // Set back to 0, or the false answer below could come from the failure having been told
        // already instead of from the list being empty.
        seen = 0;
        EXPECT_FALSE(writer.getFailedScratch(failed, seen)) << "the removal clears the failure";
    }
}

// A failure is told once: until another scratch write fails, the caller is
// answered at once, its list left as it is, though the failed path is still
// listed until its removal runs.
TEST(DocumentWriter, AFailedScratchWriteIsToldOnceUntilAnotherFails) {
    ScratchFolder folder;
    // Both paths are taken beforehand, which is what makes the two scratch writes fail.
    const std::string first = folder.write("first.tpe", "other's");
    const std::string second = folder.write("second.tpe", "other's");
    GameAppDocumentWriter writer;
    std::string bytes = "mine";
    writer.queueScratchWrite(first, bytes);
    writer.waitUntilIdle();
    std::vector<std::string> failed;
    // Carries what has been told from one call to the next: the first call moves it on, so the
    // second, given the same variable, finds nothing new.
    uint64_t seen = 0;
    ASSERT_TRUE(writer.getFailedScratch(failed, seen));
    // A marker in the list: had the next call cleared or filled it, "kept" would be gone.
    failed.assign(1, "kept");
    EXPECT_FALSE(writer.getFailedScratch(failed, seen));
    EXPECT_EQ(failed, std::vector<std::string>{"kept"}) << "nothing copied";
    bytes = "mine";
    writer.queueScratchWrite(second, bytes);
    writer.waitUntilIdle();
    ASSERT_TRUE(writer.getFailedScratch(failed, seen));
    // The new failure brings the whole list, in the order of the writes, not just the path added
    // since the last call. The first path is still in it because no removal was queued for it.
    EXPECT_EQ(failed, (std::vector<std::string>{first, second}));
}

TEST(DocumentWriter, APendingPathIsToldWithoutWaitingForTheWrite) {
    ScratchFolder folder;
    const std::string held = folder / "held.tpe";
    const std::string next = folder / "next.tpe";
    std::mutex lock;
    std::condition_variable changed;
    bool arrived = false;
    bool open = false;
    // Holds the writer's thread inside the first scratch write until the test opens it. The hook
    // is shared by all writers and refers to this test's locals, so it has to be taken out again
    // before they go.
    GameAppDocumentWriter::setWriteHook([&](const std::string &, bool scratch) {
        if (!scratch) return;
        std::unique_lock<std::mutex> guard(lock);
        arrived = true;
        changed.notify_all();
        // Waiting gives the mutex up, so the test can take it to read arrived and to set open. The
        // condition is checked again on waking, so a notification that comes early or for the
        // other flag does no harm.
        changed.wait(guard, [&] { return open; });
    });
    // Made after the mutex, the condition and the flags, and so destroyed before them.
    GameAppDocumentWriter writer;
    std::string bytes = pattern(1000, 'h');
    writer.queueScratchWrite(held, bytes);
    bytes = pattern(1000, 'n');
    writer.queueScratchWrite(next, bytes);
    {
        // Once the hook has been reached, the first write is known to be running and the second to
        // be still in the queue. Without this wait the writer might not have started on either.
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return arrived; });
    }
    // Asked while the writer is held. If isPathPending waited for the write, the test would hang
    // here, because open is set further down. The answers are kept and checked after the writer
    // has been let go.
    const bool heldPending = writer.isPathPending(held);
    const bool nextPending = writer.isPathPending(next);
    const bool otherPending = writer.isPathPending(folder / "other.tpe");
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
    writer.waitUntilIdle();
    // Taken out after the writer is idle, so no write can still be inside the hook.
    GameAppDocumentWriter::setWriteHook(nullptr);
    EXPECT_TRUE(heldPending) << "the write running";
    EXPECT_TRUE(nextPending) << "a write waiting its turn";
    EXPECT_FALSE(otherPending);
    EXPECT_FALSE(writer.isPathPending(held)) << "written";
}

TEST(DocumentWriter, ARemovalHandedOverRightAfterTheWriteComesAfterIt) {
    ScratchFolder folder;
    const std::string path = folder / "snapshot.tpe";
    GameAppDocumentWriter writer;
    // The same path is used in every round without waiting in between. A removal that overtook its
    // write would leave the file behind, and the next round's write would then find the path
    // taken, as a scratch write does not replace a file.
    for (int i = 0; i < 20; i++) {
        std::string bytes = pattern(100000, (char)i);
        writer.queueScratchWrite(path, bytes);
        writer.queueRemove(path);
    }
    writer.waitUntilIdle();
    EXPECT_FALSE(CFileUtil::IsExistFile(path.c_str()));
}

TEST(DocumentWriter, AskedRoomIsMadeOffTheCallersThreadAndHandedOver) {
    const size_t size = 3 * 1024 * 1024;
    GameAppDocumentWriter writer;
    std::string buffer;
    // The refused call is also the request: it tells the writer which size is wanted, and the wait
    // below gives it time to make that room.
    EXPECT_FALSE(writer.takeRoom(buffer, size)) << "nothing made yet";
    writer.waitUntilIdle();
    EXPECT_TRUE(writer.takeRoom(buffer, size)) << "made once asked for";
    EXPECT_GE(buffer.capacity(), size);
    // A room is capacity without content: the caller can append to it at once, without the string
    // having to allocate up to the size asked.
    EXPECT_TRUE(buffer.empty());
    // Taken, it is made again for the next caller.
    writer.waitUntilIdle();
    std::string next;
    EXPECT_TRUE(writer.takeRoom(next, size));
    // The first room is still held by buffer, so a different address shows that the second is
    // memory of its own and not the same room handed out twice.
    EXPECT_NE(next.data(), buffer.data());
}

TEST(DocumentWriter, WrittenBytesComeBackAsRoomAndTwoSavesBothWriteWhole) {
    ScratchFolder folder;
    const std::string first = folder / "first.tpe";
    const std::string second = folder / "second.tpe";
    // Different seeds and sizes, so bytes left over from the first save, or a file cut to its
    // length, would show in the second.
    const std::string firstBytes = pattern(500000, 'f');
    const std::string secondBytes = pattern(600000, 's');
    GameAppDocumentWriter writer;
    std::string buffer = firstBytes;
    writer.queueWrite(first, buffer, 1);
    writer.waitUntilIdle();
    // The next bytes are made in the room of the written ones.
    buffer = std::string();
    // No room was asked for before this, so it is the first save that left one ready. It is asked
    // for at 500,000 bytes while 600,000 are appended, so the string may still have to grow, and
    // the second file must come out whole all the same.
    ASSERT_TRUE(writer.takeRoom(buffer, firstBytes.size()));
    buffer.append(secondBytes);
    writer.queueWrite(second, buffer, 2);
    writer.waitUntilIdle();
    EXPECT_EQ(fileBytes(first), firstBytes);
    EXPECT_EQ(fileBytes(second), secondBytes);
    std::vector<GameAppDocumentWriter::Answer> answers;
    ASSERT_TRUE(writer.takeAnswers(answers));
    // One answer for each save, though neither was collected between the two.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].written && answers[1].written);
}

// A reader waits for the save of the file it reaches, however it names it:
// through a link in the file's own name (to a file already there or not yet
// there), or for the save that replaces a link it reads through; not for a
// save that only replaces a link it does not read through, nor for one of
// another hard link of its file (the save puts a new file in that name's
// place and leaves the reader's file as it was).
TEST(DocumentWriter, AReaderWaitsForTheSaveOfTheFileItReaches) {
    // What a case sets up: saved goes to queueWrite, read to waitForPath.
    struct Paths {
        std::string saved;
        std::string read;
    };
    struct Case {
        const char *name;
        Paths (*prepare)(const ScratchFolder &folder);
        // Whether waitForPath has to wait for the queued save. A false here matters as much as a
        // true: a reader that waited for every save would fail those cases.
        bool waits;
    };
    const Case cases[] = {
        {"a link to the saved file",
         [](const ScratchFolder &folder) {
             const std::string real = folder.write("real.tpe", "old");
             // A relative target counts from the folder the link is in, not from the working
             // folder of the process, so this reaches real.tpe beside the link.
             EXPECT_EQ(::symlink("real.tpe", (folder / "link.tpe").c_str()), 0);
             return Paths{real, folder / "link.tpe"};
         },
         true},
        {"a link to a file not yet there",
         [](const ScratchFolder &folder) {
             EXPECT_EQ(::symlink((folder / "new.tpe").c_str(), (folder / "link.tpe").c_str()), 0);
             return Paths{folder / "new.tpe", folder / "link.tpe"};
         },
         true},
        {"a chain of links from another folder",
         [](const ScratchFolder &folder) {
             const std::string real = folder.write("real.tpe", "old");
             EXPECT_TRUE(CFileUtil::MakeDirectories((folder / "sub").c_str()));
             // Read from second.tpe the way is sub/first.tpe, then ../real.tpe counted from sub,
             // which is the saved file. Counting the second step from the first link's folder
             // would lead out of the scratch folder.
             EXPECT_EQ(::symlink("../real.tpe", (folder / "sub/first.tpe").c_str()), 0);
             EXPECT_EQ(::symlink("sub/first.tpe", (folder / "second.tpe").c_str()), 0);
             return Paths{real, folder / "second.tpe"};
         },
         true},
        {"a hard link of the saved file",
         [](const ScratchFolder &folder) {
             const std::string real = folder.write("real.tpe", "old");
             EXPECT_EQ(::link(real.c_str(), (folder / "hard.tpe").c_str()), 0);
             return Paths{real, folder / "hard.tpe"};
         },
         false},
        {"a link the save replaces in the middle of a chain",
         [](const ScratchFolder &folder) {
             // The chain runs first, middle, real. The save puts a file in place of middle, so a
             // reader coming through first gets the new bytes, although before the save its way
             // ended at real.tpe.
             folder.write("real.tpe", "old");
             EXPECT_EQ(::symlink("real.tpe", (folder / "middle.tpe").c_str()), 0);
             EXPECT_EQ(::symlink("middle.tpe", (folder / "first.tpe").c_str()), 0);
             return Paths{folder / "middle.tpe", folder / "first.tpe"};
         },
         true},
        {"a link to itself, another file saved",
         [](const ScratchFolder &folder) {
             // Following this link never reaches a file, so the search for the reader's file has
             // to give up by itself. It does not pass the saved name on the way, so there is
             // nothing to wait for.
             EXPECT_EQ(::symlink("self.tpe", (folder / "self.tpe").c_str()), 0);
             return Paths{folder.write("real.tpe", "old"), folder / "self.tpe"};
         },
         false},
        {"a loop of two links, one of them saved",
         [](const ScratchFolder &folder) {
             // Neither name leads to a file yet, but the save replaces second.tpe with one, and
             // first.tpe then reaches it. The reader must therefore notice the saved name on its
             // way round the loop.
             EXPECT_EQ(::symlink("second.tpe", (folder / "first.tpe").c_str()), 0);
             EXPECT_EQ(::symlink("first.tpe", (folder / "second.tpe").c_str()), 0);
             return Paths{folder / "second.tpe", folder / "first.tpe"};
         },
         true},
        {"a chain longer than the system follows",
         [](const ScratchFolder &folder) {
             const std::string real = folder.write("real.tpe", "old");
             std::string next = "real.tpe";
             // link0 points to real.tpe and link44, the one read, lies 45 links away from it.
             // Linux stops after 40, so opening this path fails whether or not the save has been
             // written.
             for (int i = 0; i < 45; i++) {
                 const std::string name = "link" + std::to_string(i) + ".tpe";
                 EXPECT_EQ(::symlink(next.c_str(), (folder / name).c_str()), 0);
                 next = name;
             }
             return Paths{real, folder / next};
         },
         false},
        {"a dangling relative link in another folder",
         [](const ScratchFolder &folder) {
             EXPECT_TRUE(CFileUtil::MakeDirectories((folder / "sub").c_str()));
             // From sub the target is new.tpe in the scratch folder. As that file is missing,
             // realpath fails on the whole path, and the match has to be found without the file
             // being there.
             EXPECT_EQ(::symlink("../new.tpe", (folder / "sub/link.tpe").c_str()), 0);
             return Paths{folder / "new.tpe", folder / "sub/link.tpe"};
         },
         true},
        {"up from a linked folder, to a file not yet there",
         [](const ScratchFolder &folder) {
             EXPECT_TRUE(CFileUtil::MakeDirectories((folder / "a/b").c_str()));
             // The system enters a/b through d before it goes up, so d/../x.tpe is a/x.tpe.
             // Striking out "d/.." as text would give x.tpe in the scratch folder and miss the
             // save.
             EXPECT_EQ(::symlink("a/b", (folder / "d").c_str()), 0);
             return Paths{folder / "a/x.tpe", folder / "d/../x.tpe"};
         },
         true},
        {"a link leading up from a linked folder, to a file not yet there",
         [](const ScratchFolder &folder) {
             EXPECT_TRUE(CFileUtil::MakeDirectories((folder / "a/b").c_str()));
             EXPECT_TRUE(CFileUtil::MakeDirectories((folder / "sub").c_str()));
             EXPECT_EQ(::symlink("a/b", (folder / "d").c_str()), 0);
             // The same step up, now inside a link's target: from sub up to the scratch folder,
             // through d into a/b, up to a, and so to a/x.tpe.
             EXPECT_EQ(::symlink("../d/../x.tpe", (folder / "sub/link.tpe").c_str()), 0);
             return Paths{folder / "a/x.tpe", folder / "sub/link.tpe"};
         },
         true},
        {"the target of a link the save replaces",
         [](const ScratchFolder &folder) {
             const std::string real = folder.write("real.tpe", "old");
             // The reverse of the first case: the save replaces the link's own name, and real.tpe,
             // read directly, keeps its old bytes.
             EXPECT_EQ(::symlink("real.tpe", (folder / "link.tpe").c_str()), 0);
             return Paths{folder / "link.tpe", real};
         },
         false},
        {"another file",
         [](const ScratchFolder &folder) {
             return Paths{folder.write("real.tpe", "old"), folder.write("other.tpe", "other's")};
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const Paths paths = c.prepare(folder);
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        bool waited = false;
        // Keeps the save unfinished, so a reader who has to wait for it cannot find it already
        // written by luck.
        GameAppDocumentWriter::setWriteHook([&](const std::string &, bool) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return open; });
        });
        // Called when waitForPath is about to wait. It notes that and lets the save go on; without
        // this the reader would wait for a write that is itself waiting for open.
        GameAppDocumentWriter::setWaitHook([&](const std::string &) {
            std::lock_guard<std::mutex> guard(lock);
            waited = true;
            open = true;
            changed.notify_all();
        });
        GameAppDocumentWriter writer;
        std::string bytes = "new";
        writer.queueWrite(paths.saved, bytes, 1);
        writer.waitForPath(paths.read);
        {
            // For the cases where the reader did not wait: the wait hook never ran, so the save is
            // still held and waitUntilIdle would not return.
            std::lock_guard<std::mutex> guard(lock);
            open = true;
            changed.notify_all();
        }
        writer.waitUntilIdle();
        // Both hooks refer to locals of this round and must be gone before the next one makes its
        // own.
        GameAppDocumentWriter::setWriteHook(nullptr);
        GameAppDocumentWriter::setWaitHook(nullptr);
        EXPECT_EQ(waited, c.waits);
    }
}

// Bytes made in two frames one after the other both find a room made ahead.
TEST(DocumentWriter, TwoRoomsAreKeptReadyForTwoTakesInARow) {
    const size_t size = 1024 * 1024;
    GameAppDocumentWriter writer;
    std::string first, second;
    // The answer does not matter here: the call is made to tell the writer the size.
    writer.takeRoom(first, size);
    writer.waitUntilIdle();
    // Leaves the string without memory of its own, so what it holds after the next take came from
    // the writer.
    first = std::string();
    // Two takes with no wait between them, each stored first: joined by && in the check itself, a
    // failed first take would skip the second.
    const bool tookFirst = writer.takeRoom(first, size);
    const bool tookSecond = writer.takeRoom(second, size);
    EXPECT_TRUE(tookFirst && tookSecond);
}

// With no room ready the writer makes one before its next write: bytes queued
// meanwhile never leave the caller without a room for the bytes after them.
TEST(DocumentWriter, AMissingRoomIsMadeBeforeTheNextWrite) {
    ScratchFolder folder;
    const size_t size = 1024 * 1024;
    const std::string held = folder / "held.tpe";
    const std::string next = folder / "next.tpe";
    GameAppDocumentWriter writer;
    std::string buffer;
    writer.takeRoom(buffer, size);
    writer.waitUntilIdle();

    std::mutex lock;
    std::condition_variable changed;
    bool arrived = false, open = false;
    bool roomAtNextWrite = false;
    // The hook has two parts: the first write is held until the test opens it, the second just
    // looks whether a room is ready at that moment.
    GameAppDocumentWriter::setWriteHook([&](const std::string &path, bool) {
        if (path == next) {
            // The writer's thread, between the two writes.
            std::string probe;
            // Set on the writer's thread and read by the test after waitUntilIdle, when that write
            // is over.
            roomAtNextWrite = writer.takeRoom(probe, size);
            return;
        }
        std::unique_lock<std::mutex> guard(lock);
        arrived = true;
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
    });
    std::string bytes = pattern(1000, 'h');
    writer.queueScratchWrite(held, bytes);
    {
        // The rooms must not be taken before the writer is held, or it could make new ones before
        // it starts on the first write.
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return arrived; });
    }
    // While the first write is held every ready room is taken, then more
    // bytes are queued.
    std::string a, b;
    // Two takes, as many as the writer keeps ready, so none should be left when the next bytes are
    // queued.
    writer.takeRoom(a, size);
    writer.takeRoom(b, size);
    bytes = pattern(1000, 'n');
    // Queued before the first write is let go, so the writer comes out of it with a room missing
    // and a write waiting, and has to choose. The order wanted is held, a room, next.
    writer.queueScratchWrite(next, bytes);
    {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
    writer.waitUntilIdle();
    GameAppDocumentWriter::setWriteHook(nullptr);
    EXPECT_TRUE(roomAtNextWrite);
}

// A save the player waits for is written before the writer makes the rooms
// taken while its bytes were made; the rooms come after it.
TEST(DocumentWriter, ASaveIsWrittenBeforeTheRoomsTakenForIt) {
    ScratchFolder folder;
    const size_t size = 1024 * 1024;
    const std::string saved = folder / "saved.tpe";
    GameAppDocumentWriter writer;
    std::string buffer;
    writer.takeRoom(buffer, size);
    writer.waitUntilIdle();
    // Every ready room taken, as by the frame making the save's bytes.
    std::string a, b;
    // Both takes must succeed, or a room might still be lying ready and the hook below would find
    // it.
    ASSERT_TRUE(writer.takeRoom(a, size) && writer.takeRoom(b, size));
    // Starts as true, the failing value, so the test also fails if the hook never sees the save.
    bool roomBeforeSave = true;
    GameAppDocumentWriter::setWriteHook([&](const std::string &path, bool) {
        if (path == saved) {
            std::string probe;
            roomBeforeSave = writer.takeRoom(probe, size);
        }
    });
    std::string bytes = pattern(1000, 's');
    writer.queueWrite(saved, bytes, 1);
    writer.waitUntilIdle();
    GameAppDocumentWriter::setWriteHook(nullptr);
    // The opposite order to the test above: there queueScratchWrite lets a room be made first,
    // here queueWrite goes ahead of the missing rooms.
    EXPECT_FALSE(roomBeforeSave);
    EXPECT_EQ(fileBytes(saved), pattern(1000, 's'));
    std::string after;
    // waitUntilIdle covers the making of rooms as well as the writes, so one must be ready by now.
    EXPECT_TRUE(writer.takeRoom(after, size)) << "made after the save";
}

// A room asked for a little larger than the ones kept is made the size asked,
// not grown from a kept one to twice that one's size.
TEST(DocumentWriter, ALargerRoomIsMadeTheSizeAsked) {
    const size_t size = 1024 * 1024;
    // 1,048,576 bytes and an eighth more, 1,179,648: just too large for the rooms already kept.
    const size_t larger = size + size / 8;
    GameAppDocumentWriter writer;
    std::string buffer;
    writer.takeRoom(buffer, size);
    writer.waitUntilIdle();
    // Names the size wanted without taking a room, so the smaller ones are still with the writer
    // when it has to provide larger ones.
    writer.prepareRoom(larger);
    writer.waitUntilIdle();
    std::string a, b;
    ASSERT_TRUE(writer.takeRoom(a, larger) && writer.takeRoom(b, larger));
    // The limit is 1,310,720 bytes. A kept room grown to twice its size would have 2,097,152 and
    // fail, while one made at the size asked may still be rounded up a little.
    EXPECT_LT(a.capacity(), larger + size / 8);
    EXPECT_LT(b.capacity(), larger + size / 8);
}
