// The engine's lock: a POSIX mutex with plain lock/unlock and a re-entrant
// critical section per thread (only the outermost begin takes the mutex).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <pthread.h>

class CPthreadMutex {
public:
    explicit CPthreadMutex(const char *name = nullptr);
    ~CPthreadMutex();
    CPthreadMutex(const CPthreadMutex &) = delete;
    CPthreadMutex &operator=(const CPthreadMutex &) = delete;

    bool lock();
    bool unlock();
    // Tries without blocking: 0 with the mutex held, else the error number.
    int tryLock();

    // Re-entrant per-thread section. Begin returns true only for the thread's
    // outermost entry; end returns the unlock result only for the outermost exit.
    bool threadBeginCritical();
    bool threadEndCritical();

private:
    pthread_mutex_t _mutex = PTHREAD_MUTEX_INITIALIZER;
    std::string _name;
    // Nesting count per thread number; guarded by _countsGuard because a
    // thread looks its own entry up while the holder may change its entry.
    std::map<uint32_t, int32_t> _lockCounts;
    std::mutex _countsGuard;
};
