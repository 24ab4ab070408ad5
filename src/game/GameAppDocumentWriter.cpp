/*
 * Callers hand their bytes to queueWrite, and one background thread in run takes jobs from the
 * front of the deque, writes them and leaves an answer per token for takeAnswers. _lock guards the
 * jobs, the answers, the spare buffer and the key of the running write; run lets go of it during
 * the disk write, so callers can keep queueing meanwhile. Both waiting calls sleep on _idle, which
 * run signals after a write has been answered. The two static hooks are shared by all writers and
 * have a lock of their own.
 */
#include "game/GameAppDocumentWriter.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// The lock and both hook slots are allocated on first use and not deleted, so a writer thread that
// outlives static destruction still finds them.
std::mutex &hookLock() {
    static std::mutex *lock = new std::mutex;
    return *lock;
}

GameAppDocumentWriter::WriteHook &hookSlot() {
    static GameAppDocumentWriter::WriteHook *hook = new GameAppDocumentWriter::WriteHook;
    return *hook;
}

GameAppDocumentWriter::WaitHook &waitHookSlot() {
    static GameAppDocumentWriter::WaitHook *hook = new GameAppDocumentWriter::WaitHook;
    return *hook;
}

} // namespace

GameAppDocumentWriter::~GameAppDocumentWriter() {
    {
        // The flag changes under the lock, so run cannot test its wait condition, miss the flag
        // and then sleep through the notification.
        std::lock_guard<std::mutex> guard(_lock);
        _stop = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
}

void GameAppDocumentWriter::setWriteHook(WriteHook hook) {
    std::lock_guard<std::mutex> guard(hookLock());
    hookSlot() = std::move(hook);
}

void GameAppDocumentWriter::setWaitHook(WaitHook hook) {
    std::lock_guard<std::mutex> guard(hookLock());
    waitHookSlot() = std::move(hook);
}

std::string GameAppDocumentWriter::sameFileKey(const std::string &path) {
    // The folder resolved (links, "." and ".." followed), the file's own
    // name kept: the save renames a new file over that name, so a link in
    // its place is replaced rather than followed.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path whole = fs::absolute(fs::path(path), error);
    if (error) {
        return path;
    }
    whole = whole.lexically_normal();
    if (!whole.has_filename()) {
        return whole.string();
    }
    // weakly_canonical resolves the part of the folder that exists and keeps the rest, so a folder
    // not made yet still yields a key.
    fs::path folder = fs::weakly_canonical(whole.parent_path(), error);
    if (error) {
        return whole.string();
    }
    return (folder / whole.filename()).lexically_normal().string();
}

void GameAppDocumentWriter::queueWrite(const std::string &path, std::string &bytes, uint64_t token) {
    std::string key = sameFileKey(path);
    std::unique_lock<std::mutex> guard(_lock);
    Job *waiting = nullptr;
    // A job is pushed only when no waiting one has the key, so there is at most one match. The
    // running write has left the deque, so a save made during it gets a job of its own.
    for (Job &job : _jobs) {
        if (job.key == key) {
            waiting = &job;
        }
    }
    if (waiting == nullptr) {
        _jobs.push_back(Job{path, std::move(key), std::move(_spare), {}});
        _spare.clear();
        waiting = &_jobs.back();
    }
    waiting->bytes.swap(bytes);
    // Tokens add up: saves 4 and 5 of one path waiting together give one write and two answers.
    waiting->tokens.push_back(token);
    // What the caller gets back: the replaced bytes' room, or the spare's.
    bytes.clear();
    if (!_thread.joinable()) {
        _thread = std::thread([this] { run(); });
    }
    guard.unlock();
    _wake.notify_one();
}

bool GameAppDocumentWriter::takeAnswers(std::vector<Answer> &out) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_answers.empty()) {
        return false;
    }
    for (Answer &answer : _answers) {
        out.push_back(std::move(answer));
    }
    _answers.clear();
    return true;
}

void GameAppDocumentWriter::waitUntilIdle() {
    std::unique_lock<std::mutex> guard(_lock);
    _idle.wait(guard, [this] { return _jobs.empty() && !_busy; });
}

bool GameAppDocumentWriter::isPending(const std::string &key) const {
    // _writing points into run's local job, so it may be read only under _lock.
    if (_writing != nullptr && *_writing == key) {
        return true;
    }
    return std::any_of(_jobs.begin(), _jobs.end(), [&key](const Job &job) { return job.key == key; });
}

void GameAppDocumentWriter::waitForPath(const std::string &path) {
    const std::string key = sameFileKey(path);
    std::unique_lock<std::mutex> guard(_lock);
    if (!isPending(key)) {
        return;
    }
    // The lock is dropped while the hook runs, so run can go on and the hook may call this writer.
    guard.unlock();
    WaitHook hook;
    {
        std::lock_guard<std::mutex> hookGuard(hookLock());
        hook = waitHookSlot();
    }
    if (hook) {
        hook(path);
    }
    guard.lock();
    // At most the write running and the one waiting its turn (a later save
    // of the path takes that one's place).
    _idle.wait(guard, [this, &key] { return !isPending(key); });
}

void GameAppDocumentWriter::run() {
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        _wake.wait(guard, [this] { return _stop || !_jobs.empty(); });
        if (_jobs.empty()) {
            return; // stopped with nothing left to write
        }
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        _busy = true;
        _writing = &job.key;
        guard.unlock();

        WriteHook hook;
        {
            std::lock_guard<std::mutex> hookGuard(hookLock());
            hook = hookSlot();
        }
        if (hook) {
            hook(job.path);
        }
        const long length = (long)job.bytes.size();
        const bool written = CFileUtil::WriteFile(job.path.c_str(), job.bytes.data(), length) == length;
        if (!written) {
            CMisc::Print("Error GameAppDocument::saveDocument could not write %s\n", job.path.c_str());
        }

        guard.lock();
        for (uint64_t token : job.tokens) {
            _answers.push_back(Answer{token, job.path, written});
        }
        // The roomier buffer is kept: with a spare of 1 KB and a job of 64 KB the two swap, and
        // the small one goes with the job.
        if (_spare.capacity() < job.bytes.capacity()) {
            job.bytes.clear();
            _spare.swap(job.bytes);
        }
        // Both are reset under the lock before job leaves scope, because _writing points at its
        // key.
        _busy = false;
        _writing = nullptr;
        // Readers of this path wait for it as well as callers waiting for idle.
        _idle.notify_all();
    }
}
