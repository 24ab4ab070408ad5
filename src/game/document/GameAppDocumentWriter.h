// Writes layout files on a thread of its own, so that the frame that made a
// layout's bytes does not also wait for the disk. Writes run one at a time in
// the order they were handed over, each atomically (temporary file beside the
// target, flushed, renamed over it). A write handed over while an earlier one
// to the same path still waits its turn takes that one's place: the later
// bytes are written once and answer for both.
// Scratch files (the undo history) go the same way, in the same order,
// without the flush and rename and without an answer; so do their removals.
// The writer also keeps the room of written bytes and, asked for more room
// than it keeps, makes it between writes with its pages touched, so that the
// frame that makes the next bytes fills memory that is already there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class GameAppDocumentWriter {
public:
    // What became of one handed-over write.
    struct Answer {
        uint64_t token = 0;
        std::string path;
        bool written = false;
    };
    // Runs on the writer's thread before each write (scratch ones included),
    // with the target path.
    typedef std::function<void(const std::string &path, bool scratch)> WriteHook;
    // Runs on a thread that is about to wait for the writes to a path.
    typedef std::function<void(const std::string &path)> WaitHook;

    GameAppDocumentWriter() = default;
    // Finishes every write handed over, then ends the thread.
    ~GameAppDocumentWriter();

    GameAppDocumentWriter(const GameAppDocumentWriter &) = delete;
    GameAppDocumentWriter &operator=(const GameAppDocumentWriter &) = delete;

    // Takes the bytes (bytes is left empty, with room kept from an earlier
    // write) and answers token once they are on disk or have failed.
    void queueWrite(const std::string &path, std::string &bytes, uint64_t token);
    // Takes the bytes as queueWrite does and writes them to a new file of
    // this process only (created exclusively, never through a link), without
    // flush or rename; a failed write leaves no file. No answer.
    void queueScratchWrite(const std::string &path, std::string &bytes);
    // True when the scratch write to path has failed (then no file of it
    // is there, or one that is not its own).
    bool hasScratchFailed(const std::string &path) const;
    // When a scratch write has failed since the count in seen (the caller's,
    // 0 at first), copies the paths of failed scratch writes not yet removed
    // into out and brings seen up to date; false when there are none. With
    // no new failure: false at once, out untouched, without the lock. Never
    // waits for a write.
    bool getFailedScratch(std::vector<std::string> &out, uint64_t &seen) const;
    // Removes the file once the writes handed over before are done.
    void queueRemove(const std::string &path);
    // Swaps a kept room of at least `bytes` into buffer (emptied) when
    // buffer has less; false when buffer still has less room. Never waits
    // for a write. A taken room is made again after the bytes made in it
    // are handed over, so that the making does not run beside the filling.
    bool takeRoom(std::string &buffer, size_t bytes);
    // Asks for a kept room of at least `bytes`, made on the writer's thread.
    void prepareRoom(size_t bytes);
    // Moves the answers of finished writes into out, oldest first; false
    // when there are none.
    bool takeAnswers(std::vector<Answer> &out);
    // Waits until no write waits or runs and no room asked for is being made.
    void waitUntilIdle();
    // Waits until no write or removal waits or runs that changes what a read
    // of path reads: one of its own name or of a name its links lead to (a
    // save replaces a link there with a file); at once when none does.
    void waitForPath(const std::string &path);
    // True while a write or removal handed over with this very path (the
    // same spelling) waits or runs. Never waits for a write.
    bool isPathPending(const std::string &path) const;

    // A test's stand-in for a slow disk; empty for none.
    static void setWriteHook(WriteHook hook);
    // Lets a test see a reader wait for a write; empty for none.
    static void setWaitHook(WaitHook hook);

private:
    enum JobKind { eJob_document, eJob_scratch, eJob_remove };
    struct Job {
        std::string path;
        std::string key; // the path as sameFileKey spells it
        std::string bytes;
        std::vector<uint64_t> tokens;
        JobKind kind = eJob_document;
    };

    void run();
    // Under the lock: a job of this kind queued, its room swapped with bytes.
    void queueJob(const std::string &path, std::string &key, std::string &bytes, JobKind kind, uint64_t token);
    // Under the lock: the largest kept room moved into out (out's own room
    // goes back to the keep); false when none is kept.
    bool giveRoom(std::string &out);
    // Under the lock: rooms are asked for and fewer than kReadyRooms kept
    // rooms are as large as the one asked for.
    bool isRoomWanted() const;
    // Under the lock: the missing ready rooms are asked for (a larger room
    // asked, bytes handed over, a wait for idle); a room taken alone does
    // not ask, so that its making does not run beside the filling.
    void askRooms();
    // Under the lock: the kept rooms of at least the asked size.
    size_t readyRoomCount() const;
    // Under the lock: a document save waits its turn.
    bool isSaveWaiting() const;
    // Under the lock: a written job's room kept (in place of a smaller one).
    void keepRoom(std::string &room);
    // Writes a scratch file; true when whole.
    static bool writeScratch(const std::string &path, const std::string &bytes);
    // One spelling for every way of naming a file: "./x.tpe", "a/../x.tpe"
    // and a path through a linked folder give the same key.
    static std::string sameFileKey(const std::string &path);
    // The names a reader of the path passes, as sameFileKey spells them:
    // its own first, then each its links lead to (to a file not yet there
    // too), up to the first one seen again.
    static void readFileKeys(const std::string &path, std::vector<std::string> &keys);
    // The links the system follows at most in one name.
    static constexpr int kMostLinks = 40;
    // Under the lock: a write or removal waits or runs to one of these names.
    bool isPending(const std::vector<std::string> &keys) const;

    mutable std::mutex _lock;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Job> _jobs;
    std::vector<Answer> _answers;
    // Paths of scratch writes that failed.
    std::vector<std::string> _failedScratch;
    // How many scratch writes have failed (never reset); read without the
    // lock to tell that nothing new has failed.
    std::atomic<uint64_t> _scratchFailures{0};
    // Rooms of written jobs' bytes (at most kKeptRooms), handed to callers.
    static constexpr size_t kKeptRooms = 2;
    // Rooms of the asked size kept ready: one for the caller's next bytes and
    // one for the bytes after them, should they come before the writer has
    // made another. While none is ready one is made before the next write.
    static constexpr size_t kReadyRooms = 2;
    // Rooms below this are not worth keeping.
    static constexpr size_t kSmallRoom = 64 * 1024;
    std::vector<std::string> _rooms;
    // The room asked for by prepareRoom.
    size_t _roomWanted = 0;
    // The missing ready rooms are to be made; cleared once they are.
    bool _roomsAsked = false;
    // The job running (under the lock); null between writes.
    const Job *_running = nullptr;
    bool _busy = false;
    bool _stop = false;
    std::thread _thread; // started by the first write
};
