#include "game/document/GameAppDocumentWriter.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    // its place is replaced rather than followed. The folder is resolved as
    // spelled: a ".." after a linked folder leads up from the folder it
    // links to, not back to where its name is.
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path whole = fs::absolute(fs::path(path), error);
    if (error) {
        return path;
    }
    const fs::path name = whole.filename();
    if (name.empty() || name == "." || name == "..") {
        const fs::path folder = fs::weakly_canonical(whole, error);
        return error ? whole.lexically_normal().string() : folder.string();
    }
    const fs::path folder = fs::weakly_canonical(whole.parent_path(), error);
    if (error) {
        return whole.lexically_normal().string();
    }
    return (folder / name).lexically_normal().string();
}

void GameAppDocumentWriter::readFileKeys(const std::string &path, std::vector<std::string> &keys) {
    namespace fs = std::filesystem;
    keys.assign(1, sameFileKey(path));
    // As many links as the system follows in one name; a loop ends at the
    // first name seen again.
    for (int step = 0; step < kMostLinks; ++step) {
        std::error_code error;
        const fs::path name(keys.back());
        if (!fs::is_symlink(fs::symlink_status(name, error))) {
            return;
        }
        const fs::path target = fs::read_symlink(name, error);
        if (error) {
            return;
        }
        std::string key = sameFileKey((target.is_absolute() ? target : name.parent_path() / target).string());
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            return;
        }
        keys.push_back(std::move(key));
    }
}

void GameAppDocumentWriter::queueJob(const std::string &path, std::string &key, std::string &bytes, JobKind kind,
                                     uint64_t token) {
    Job *waiting = nullptr;
    if (kind == eJob_document) {
        for (Job &job : _jobs) {
            if (job.kind == eJob_document && job.key == key) {
                waiting = &job;
            }
        }
    }
    if (waiting == nullptr) {
        _jobs.push_back(Job{path, std::move(key), std::move(bytes), {}, kind});
        waiting = &_jobs.back();
        // What the caller gets back: a kept room, when there is one.
        bytes = std::string();
        giveRoom(bytes);
    } else {
        // The replaced bytes' room goes back to the caller.
        waiting->bytes.swap(bytes);
    }
    if (kind == eJob_document) {
        waiting->tokens.push_back(token);
    }
    bytes.clear();
    // The rooms taken for these bytes are made again, after the save when
    // one waits.
    askRooms();
    if (!_thread.joinable()) {
        _thread = std::thread([this] { run(); });
    }
}

void GameAppDocumentWriter::queueWrite(const std::string &path, std::string &bytes, uint64_t token) {
    std::string key = sameFileKey(path);
    {
        std::lock_guard<std::mutex> guard(_lock);
        queueJob(path, key, bytes, eJob_document, token);
    }
    _wake.notify_one();
}

void GameAppDocumentWriter::queueScratchWrite(const std::string &path, std::string &bytes) {
    std::string key = sameFileKey(path);
    {
        std::lock_guard<std::mutex> guard(_lock);
        queueJob(path, key, bytes, eJob_scratch, 0);
    }
    _wake.notify_one();
}

void GameAppDocumentWriter::queueRemove(const std::string &path) {
    std::string key = sameFileKey(path);
    {
        std::lock_guard<std::mutex> guard(_lock);
        _jobs.push_back(Job{path, std::move(key), std::string(), {}, eJob_remove});
        if (!_thread.joinable()) {
            _thread = std::thread([this] { run(); });
        }
    }
    _wake.notify_one();
}

bool GameAppDocumentWriter::hasScratchFailed(const std::string &path) const {
    std::lock_guard<std::mutex> guard(_lock);
    return std::find(_failedScratch.begin(), _failedScratch.end(), path) != _failedScratch.end();
}

bool GameAppDocumentWriter::getFailedScratch(std::vector<std::string> &out, uint64_t &seen) const {
    if (_scratchFailures.load(std::memory_order_acquire) == seen) {
        return false;
    }
    std::lock_guard<std::mutex> guard(_lock);
    seen = _scratchFailures.load(std::memory_order_relaxed);
    out = _failedScratch;
    return !out.empty();
}

bool GameAppDocumentWriter::giveRoom(std::string &out) {
    auto largest = std::max_element(_rooms.begin(), _rooms.end(), [](const std::string &a, const std::string &b) {
        return a.capacity() < b.capacity();
    });
    if (largest == _rooms.end() || largest->capacity() <= out.capacity()) {
        return false;
    }
    out.clear();
    out.swap(*largest);
    // The caller's own room is kept in its place unless it is a small one.
    if (largest->capacity() < kSmallRoom) {
        _rooms.erase(largest);
    }
    return true;
}

bool GameAppDocumentWriter::takeRoom(std::string &buffer, size_t bytes) {
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (buffer.capacity() < bytes) {
            auto fits = std::find_if(_rooms.begin(), _rooms.end(),
                                     [bytes](const std::string &room) { return room.capacity() >= bytes; });
            if (fits != _rooms.end()) {
                buffer.clear();
                buffer.swap(*fits);
                if (fits->capacity() < kSmallRoom) {
                    _rooms.erase(fits);
                }
                // Taken: another is made for the next caller once the bytes
                // are handed over, not while the caller is filling this one.
            }
        }
        // A larger room than asked before is made now, off the caller's thread.
        if (bytes > _roomWanted && bytes >= kSmallRoom) {
            _roomWanted = bytes;
            askRooms();
            wake = true;
        }
        if (wake && !_thread.joinable()) {
            _thread = std::thread([this] { run(); });
        }
    }
    if (wake) {
        _wake.notify_one();
    }
    return buffer.capacity() >= bytes;
}

void GameAppDocumentWriter::prepareRoom(size_t bytes) {
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (bytes <= _roomWanted || bytes < kSmallRoom) {
            return;
        }
        _roomWanted = bytes;
        askRooms();
        if (!_thread.joinable()) {
            _thread = std::thread([this] { run(); });
        }
    }
    _wake.notify_one();
}

bool GameAppDocumentWriter::isRoomWanted() const {
    return _roomsAsked && _roomWanted != 0 && readyRoomCount() < kReadyRooms;
}

void GameAppDocumentWriter::askRooms() {
    if (_roomWanted != 0 && readyRoomCount() < kReadyRooms) {
        _roomsAsked = true;
    }
}

bool GameAppDocumentWriter::isSaveWaiting() const {
    return std::any_of(_jobs.begin(), _jobs.end(), [](const Job &job) { return job.kind == eJob_document; });
}

size_t GameAppDocumentWriter::readyRoomCount() const {
    return (size_t)std::count_if(_rooms.begin(), _rooms.end(),
                                 [this](const std::string &room) { return room.capacity() >= _roomWanted; });
}

void GameAppDocumentWriter::keepRoom(std::string &room) {
    if (room.capacity() >= kSmallRoom) {
        room.clear();
        if (_rooms.size() < kKeptRooms) {
            _rooms.push_back(std::move(room));
        } else {
            auto smallest = std::min_element(_rooms.begin(), _rooms.end(),
                                             [](const std::string &a, const std::string &b) {
                                                 return a.capacity() < b.capacity();
                                             });
            if (smallest->capacity() < room.capacity()) {
                smallest->swap(room);
            }
        }
    }
    // Enough are ready: a room taken from now on is made once asked again.
    if (readyRoomCount() >= kReadyRooms) {
        _roomsAsked = false;
    }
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
    // A room taken since the last write is made now.
    askRooms();
    if (isRoomWanted() && _thread.joinable()) {
        _wake.notify_one();
    }
    _idle.wait(guard, [this] { return _jobs.empty() && !_busy && !isRoomWanted(); });
}

bool GameAppDocumentWriter::isPending(const std::vector<std::string> &keys) const {
    auto changes = [&keys](const Job &job) { return std::find(keys.begin(), keys.end(), job.key) != keys.end(); };
    if (_running != nullptr && changes(*_running)) {
        return true;
    }
    return std::any_of(_jobs.begin(), _jobs.end(), changes);
}

bool GameAppDocumentWriter::isPathPending(const std::string &path) const {
    std::lock_guard<std::mutex> guard(_lock);
    if (_running != nullptr && _running->path == path) {
        return true;
    }
    return std::any_of(_jobs.begin(), _jobs.end(), [&path](const Job &job) { return job.path == path; });
}

void GameAppDocumentWriter::waitForPath(const std::string &path) {
    // Every name the read passes, spelled before the lock is taken: under
    // it only names are compared.
    std::vector<std::string> keys;
    readFileKeys(path, keys);
    std::unique_lock<std::mutex> guard(_lock);
    if (!isPending(keys)) {
        return;
    }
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
    _idle.wait(guard, [this, &keys] { return !isPending(keys); });
}

bool GameAppDocumentWriter::writeScratch(const std::string &path, const std::string &bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += (size_t)n;
    }
    const bool closed = ::close(fd) == 0;
    if (done != bytes.size() || !closed) {
        CFileUtil::RemoveFile(path.c_str());
        return false;
    }
    return true;
}

void GameAppDocumentWriter::run() {
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        _wake.wait(guard, [this] { return _stop || !_jobs.empty() || isRoomWanted(); });
        if (_jobs.empty() && _stop) {
            return; // stopped with nothing left to write
        }
        // Room asked for is made between writes; with no room ready at all it
        // comes before the next scratch write, as the caller's next bytes
        // need it, but never in front of a save the player waits for.
        if (!_stop && isRoomWanted() && (_jobs.empty() || (readyRoomCount() == 0 && !isSaveWaiting()))) {
            // Made here, its pages touched, in place of the largest kept room
            // that is still too small (a ready one stays as it is).
            const size_t wanted = _roomWanted;
            std::string room;
            auto largest = _rooms.end();
            for (auto it = _rooms.begin(); it != _rooms.end(); ++it) {
                if (it->capacity() < wanted && (largest == _rooms.end() || it->capacity() > largest->capacity())) {
                    largest = it;
                }
            }
            if (largest != _rooms.end()) {
                room.swap(*largest);
                _rooms.erase(largest);
            }
            _busy = true;
            guard.unlock();
            // Freed first: grown in place, a room a little too small would
            // come back twice its size, every byte of it touched.
            std::string().swap(room);
            room.reserve(wanted);
            room.resize(room.capacity(), '\0');
            room.clear();
            guard.lock();
            keepRoom(room);
            _busy = false;
            _idle.notify_all();
            // A room not kept is freed without the lock.
            guard.unlock();
            std::string().swap(room);
            guard.lock();
            continue;
        }
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        _busy = true;
        _running = &job;
        // A scratch file that could not be made is not this process's own:
        // it stays.
        bool keep = false;
        if (job.kind == eJob_remove) {
            auto failed = std::find(_failedScratch.begin(), _failedScratch.end(), job.path);
            if (failed != _failedScratch.end()) {
                _failedScratch.erase(failed);
                keep = true;
            }
        }
        guard.unlock();

        bool written = false;
        if (job.kind != eJob_remove) {
            WriteHook hook;
            {
                std::lock_guard<std::mutex> hookGuard(hookLock());
                hook = hookSlot();
            }
            if (hook) {
                hook(job.path, job.kind == eJob_scratch);
            }
        }
        if (job.kind == eJob_document) {
            const long length = (long)job.bytes.size();
            written = CFileUtil::WriteFile(job.path.c_str(), job.bytes.data(), length) == length;
            if (!written) {
                CMisc::Print("Error GameAppDocument::saveDocument could not write %s\n", job.path.c_str());
            }
        } else if (job.kind == eJob_scratch) {
            written = writeScratch(job.path, job.bytes);
            if (!written) {
                CMisc::Print("Error GameAppDocument::saveSnapshot could not write %s\n", job.path.c_str());
            }
        } else if (!keep) {
            CFileUtil::RemoveFile(job.path.c_str());
        }

        guard.lock();
        for (uint64_t token : job.tokens) {
            _answers.push_back(Answer{token, job.path, written});
        }
        if (job.kind == eJob_scratch && !written) {
            _failedScratch.push_back(job.path);
            _scratchFailures.fetch_add(1, std::memory_order_release);
        }
        keepRoom(job.bytes);
        _busy = false;
        _running = nullptr;
        // Readers of this path wait for it as well as callers waiting for idle.
        _idle.notify_all();
        // The bytes not kept as room are freed without the lock.
        {
            Job done = std::move(job);
            guard.unlock();
        }
        guard.lock();
    }
}
