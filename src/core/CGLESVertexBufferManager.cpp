#include "core/CGLESVertexBufferManager.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CLiveRegistry.h"
#include "core/CPthreadMutex.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct Registry {
    CGLESVertexBufferManager *instance = nullptr;
    std::map<std::string, CGLESVertexBuffer *> names;
    std::set<CGLESVertexBuffer *> pending;
};

std::atomic<uint64_t> destroyedGeneration{1};

// Holds the registry lock for a scope.
using Locked = CPthreadMutexGuarded<Registry>::Locked;
// The live buffers; its lock is a leaf taken inside the registry lock.
using LiveBuffers = CLiveRegistry<CGLESVertexBuffer>;

// Caller holds the lock.
CGLESVertexBuffer *findLocked(Registry &r, const std::string &name) {
    if (name.empty()) return nullptr;
    auto it = r.names.find(name);
    if (it == r.names.end()) return nullptr;
    CGLESVertexBuffer *buffer = it->second;
    if (!LiveBuffers::shared().contains(buffer)) {
        r.names.erase(it);
        return nullptr;
    }
    return buffer;
}

} // namespace

CGLESVertexBufferManager::CGLESVertexBufferManager() {
    Locked r;
    if (r->instance == nullptr) r->instance = this;
}

CGLESVertexBufferManager::~CGLESVertexBufferManager() {
    ReleaseAllVertexBuffers(false);
    Locked r;
    if (r->instance == this) r->instance = nullptr;
}

CGLESVertexBufferManager *CGLESVertexBufferManager::GetInstance() {
    {
        Locked r;
        if (r->instance != nullptr) return r->instance;
    }
    // The constructor takes the registry lock itself; a second lock keeps two
    // threads from making two managers.
    static CPthreadMutex *createLock = new CPthreadMutex;
    std::lock_guard<CPthreadMutex> creating(*createLock);
    {
        Locked r;
        if (r->instance != nullptr) return r->instance;
    }
    new CGLESVertexBufferManager();
    Locked r;
    return r->instance;
}

void CGLESVertexBufferManager::CreateInstance() { GetInstance(); }

CGLESVertexBuffer *CGLESVertexBufferManager::CreateVertexBuffer(const std::string &name, int formatCode,
                                                                bool keepVertexBufferMem, int modifiable) {
    return GetInstance()->createVertexBuffer(name, formatCode, keepVertexBufferMem, modifiable);
}

CGLESVertexBuffer *CGLESVertexBufferManager::FindVertexBuffer(const std::string &name) {
    return GetInstance()->findVertexBuffer(name);
}

void CGLESVertexBufferManager::RegisterNameVertexBuffer(const std::string &name, CGLESVertexBuffer *buffer) {
    GetInstance()->registerNameVertexBuffer(name, buffer);
}

bool CGLESVertexBufferManager::SetupVertexBuffer(const std::string &name) {
    CGLESVertexBuffer *buffer = FindVertexBuffer(name);
    if (buffer == nullptr) return false;
    if (!buffer->isValidVBO()) buffer->generateVBO();
    return true;
}

bool CGLESVertexBufferManager::IsValidVertexBuffer(CGLESVertexBuffer *buffer) {
    GetInstance();
    // Read under the live-set lock: a buffer leaves the set before its
    // destruction starts, so the purge cannot free it during the read.
    bool valid = false;
    LiveBuffers::shared().withLive(buffer, [&valid](CGLESVertexBuffer *live) { valid = live->isValidVBO(); });
    return valid;
}

void CGLESVertexBufferManager::GenerateVBO(CGLESVertexBuffer *buffer) {
    GetInstance();
    if (!IsLiveVertexBuffer(buffer)) return;
    if (!buffer->isValidVBO()) buffer->generateVBO();
}

void CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(CGLESVertexBuffer *buffer) {
    GetInstance();
    if (!IsLiveVertexBuffer(buffer)) return;
    if (!buffer->isValidVBO()) buffer->generateVBOFromVertexBufferMem();
}

void CGLESVertexBufferManager::ReleaseVertexBuffer(const std::string &name) {
    GetInstance();
    Locked r;
    CGLESVertexBuffer *buffer = findLocked(*r, name);
    if (buffer != nullptr) r->pending.insert(buffer);
}

bool CGLESVertexBufferManager::PurgeReleasedVertexBuffers() {
    GetInstance();
    bool deleted = false;
    // Deletion runs GL calls and the destructor deregisters under the lock, so
    // each buffer is taken out of the queue first and deleted outside it.
    for (;;) {
        CGLESVertexBuffer *buffer = nullptr;
        {
            Locked r;
            while (!r->pending.empty() && buffer == nullptr) {
                CGLESVertexBuffer *candidate = *r->pending.begin();
                r->pending.erase(r->pending.begin());
                if (LiveBuffers::shared().contains(candidate)) buffer = candidate;
            }
        }
        if (buffer == nullptr) break;
        delete buffer;
        deleted = true;
    }
    return deleted;
}

void CGLESVertexBufferManager::ReleaseAllVertexBuffers(bool deferred) {
    GetInstance();
    if (!deferred) PurgeReleasedVertexBuffers();
    const std::vector<CGLESVertexBuffer *> snapshot = LiveBuffers::shared().snapshot();
    for (CGLESVertexBuffer *buffer : snapshot) {
        if (deferred) {
            Locked r;
            if (LiveBuffers::shared().contains(buffer)) r->pending.insert(buffer);
            continue;
        }
        if (!IsLiveVertexBuffer(buffer)) continue;
        delete buffer;
    }
}

bool CGLESVertexBufferManager::IsLiveVertexBuffer(const CGLESVertexBuffer *buffer) {
    return LiveBuffers::shared().contains(buffer);
}

bool CGLESVertexBufferManager::IsLiveVertexBuffer(const CGLESVertexBuffer *buffer, int64_t liveId) {
    return LiveBuffers::shared().contains(buffer, liveId);
}

int64_t CGLESVertexBufferManager::GetLiveVertexBufferId(const CGLESVertexBuffer *buffer) {
    return LiveBuffers::shared().idOf(buffer);
}

void CGLESVertexBufferManager::EnterLiveVertexBuffer(CGLESVertexBuffer *buffer) { LiveBuffers::shared().enter(buffer); }

uint64_t CGLESVertexBufferManager::GetDestroyedGeneration() {
    return destroyedGeneration.load(std::memory_order_acquire);
}

void CGLESVertexBufferManager::RemoveDestroyedVertexBuffer(CGLESVertexBuffer *buffer) {
    destroyedGeneration.fetch_add(1, std::memory_order_acq_rel);
    Locked r;
    // A buffer may be registered under names other than its own
    // (RegisterNameVertexBuffer), so every entry that maps to it goes.
    for (auto it = r->names.begin(); it != r->names.end();) {
        if (it->second == buffer) {
            it = r->names.erase(it);
        } else {
            ++it;
        }
    }
    LiveBuffers::shared().remove(buffer);
    r->pending.erase(buffer);
    // Counted before and after: a look-up that ran in between holds a stale number.
    destroyedGeneration.fetch_add(1, std::memory_order_acq_rel);
}

void CGLESVertexBufferManager::registerNameVertexBuffer(const std::string &name, CGLESVertexBuffer *buffer) {
    if (buffer == nullptr || name.empty()) return;
    Locked r;
    if (findLocked(*r, name) != nullptr) return;
    r->names[name] = buffer;
}

CGLESVertexBuffer *CGLESVertexBufferManager::createVertexBuffer(const std::string &name, int formatCode,
                                                                bool keepVertexBufferMem, int modifiable) {
    if (modifiable != 1 && name.empty()) return nullptr;
    {
        Locked r;
        CGLESVertexBuffer *existing = findLocked(*r, name);
        if (existing != nullptr) return existing;
    }
    auto *buffer = new CGLESVertexBuffer(name, formatCode, keepVertexBufferMem, modifiable);
    if (name.empty()) return buffer;
    registerNameVertexBuffer(name, buffer);
    // Another thread may have registered the name in between: the first
    // registration stays and the new buffer is dropped.
    CGLESVertexBuffer *registered = findVertexBuffer(name);
    if (registered != buffer && registered != nullptr) {
        delete buffer;
        return registered;
    }
    return buffer;
}

CGLESVertexBuffer *CGLESVertexBufferManager::findVertexBuffer(const std::string &name) {
    Locked r;
    return findLocked(*r, name);
}
