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

    // Fails (with the error line) when the calling thread holds the lock already.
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

// A process-wide value reached only under its own CPthreadMutex (the
// registries that the main and the drawing thread share). It is made on first
// use and never destroyed, so objects deleted late at exit still find it.
//
//     CPthreadMutexGuarded<Table>::Locked table; // holds the lock for the scope
//     table->entries.clear();
template <class T> class CPthreadMutexGuarded {
public:
    class Locked {
    public:
        Locked() : _guard(shared()._mutex) {}
        T *operator->() { return &shared()._value; }
        T &operator*() { return shared()._value; }

    private:
        std::lock_guard<CPthreadMutex> _guard;
    };

private:
    static CPthreadMutexGuarded &shared() {
        static CPthreadMutexGuarded *instance = new CPthreadMutexGuarded;
        return *instance;
    }

    CPthreadMutex _mutex;
    T _value;
};
