// Writes layout files on a thread of its own, so that the frame that made a
// layout's bytes does not also wait for the disk. Writes run one at a time in
// the order they were handed over, each atomically (temporary file beside the
// target, flushed, renamed over it). A write handed over while an earlier one
// to the same path still waits its turn takes that one's place: the later
// bytes are written once and answer for both.
#pragma once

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
    // Runs on the writer's thread before each write, with the target path.
    typedef std::function<void(const std::string &path)> WriteHook;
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
    // Moves the answers of finished writes into out, oldest first; false
    // when there are none.
    bool takeAnswers(std::vector<Answer> &out);
    // Waits until no write waits or runs.
    void waitUntilIdle();
    // Waits until no write to path waits or runs; at once when none does.
    void waitForPath(const std::string &path);

    // A test's stand-in for a slow disk; empty for none.
    static void setWriteHook(WriteHook hook);
    // Lets a test see a reader wait for a write; empty for none.
    static void setWaitHook(WaitHook hook);

private:
    struct Job {
        std::string path;
        std::string key; // the path as sameFileKey spells it
        std::string bytes;
        std::vector<uint64_t> tokens;
    };

    void run();
    // One spelling for every way of naming a file: "./x.tpe", "a/../x.tpe"
    // and a path through a linked folder give the same key.
    static std::string sameFileKey(const std::string &path);
    // Under the lock; key as sameFileKey gives it.
    bool isPending(const std::string &key) const;

    mutable std::mutex _lock;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<Job> _jobs;
    std::vector<Answer> _answers;
    // Room of a written job's bytes, handed to the next caller.
    std::string _spare;
    // The key of the write running (under the lock); null between writes.
    const std::string *_writing = nullptr;
    bool _busy = false;
    bool _stop = false;
    std::thread _thread; // started by the first write
};
