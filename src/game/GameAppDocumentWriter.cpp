#include "game/GameAppDocumentWriter.h"

#include "core/CFileUtil.h"
#include "core/CMisc.h"

namespace {

std::mutex &hookLock() {
    static std::mutex *lock = new std::mutex;
    return *lock;
}

GameAppDocumentWriter::WriteHook &hookSlot() {
    static GameAppDocumentWriter::WriteHook *hook = new GameAppDocumentWriter::WriteHook;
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

void GameAppDocumentWriter::queueWrite(const std::string &path, std::string &bytes, uint64_t token) {
    std::unique_lock<std::mutex> guard(_lock);
    Job *waiting = nullptr;
    for (Job &job : _jobs) {
        if (job.path == path) {
            waiting = &job;
        }
    }
    if (waiting == nullptr) {
        _jobs.push_back(Job{path, std::move(_spare), {}});
        _spare.clear();
        waiting = &_jobs.back();
    }
    waiting->bytes.swap(bytes);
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

bool GameAppDocumentWriter::isIdle() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _jobs.empty() && !_busy;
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
        if (_spare.capacity() < job.bytes.capacity()) {
            job.bytes.clear();
            _spare.swap(job.bytes);
        }
        _busy = false;
        if (_jobs.empty()) {
            _idle.notify_all();
        }
    }
}
