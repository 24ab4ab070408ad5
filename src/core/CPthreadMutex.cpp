#include "core/CPthreadMutex.h"

#include "core/CMisc.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

CPthreadMutex::CPthreadMutex(const char *name) {
    if (name) _name = name;
    // Error-checking: a thread that locks what it already holds gets a
    // failure (and the error line) instead of waiting on itself for ever.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    const int made = pthread_mutex_init(&_mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (made != 0) {
        CMisc::Print("==!!!!!!!!! Error pthread_mutex_init=%s\n", _name.c_str());
        pthread_mutex_t initial = PTHREAD_MUTEX_INITIALIZER;
        _mutex = initial;
    }
}

CPthreadMutex::~CPthreadMutex() {
    if (pthread_mutex_destroy(&_mutex) != 0) {
        CMisc::Print("==!!!!!!!!! Error pthread_mutex_destroy=%s\n", _name.c_str());
    }
}

bool CPthreadMutex::lock() {
    if (pthread_mutex_lock(&_mutex) != 0) {
        CMisc::Print("==!!!!!!!!! Error pthread_mutex_lock=%s\n", _name.c_str());
        return false;
    }
    return true;
}

bool CPthreadMutex::unlock() {
    if (pthread_mutex_unlock(&_mutex) != 0) {
        CMisc::Print("==!!!!!!!!! Error pthread_mutex_unlock=%s\n", _name.c_str());
        return false;
    }
    return true;
}

int CPthreadMutex::tryLock() {
    // Nothing in the engine is meant to poll a lock; flag any caller.
    CMISC_REPORT("a lock is polled with tryLock");
    int err = pthread_mutex_trylock(&_mutex);
    if (err != 0) return err;
    struct timespec wait = {0, 10000000};
    struct timespec remaining = {0, 0};
    while (nanosleep(&wait, &remaining) != 0 && errno == EINTR) wait = remaining;
    return 0;
}

// A thread's entry stays in the table at count 0 once it has left, so that
// entering and leaving again (a draw walk does it many times a frame)
// allocates nothing.
bool CPthreadMutex::threadBeginCritical() {
    uint32_t thread = CMisc::GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(_countsGuard);
        auto it = _lockCounts.find(thread);
        if (it != _lockCounts.end() && it->second >= 1) {
            it->second += 1;
            return false;
        }
    }
    // Outermost entry: block outside the table guard.
    if (!lock()) return false;
    std::lock_guard<std::mutex> guard(_countsGuard);
    _lockCounts[thread] = 1;
    return true;
}

bool CPthreadMutex::threadEndCritical() {
    uint32_t thread = CMisc::GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(_countsGuard);
        auto it = _lockCounts.find(thread);
        if (it == _lockCounts.end() || it->second <= 0) {
            CMisc::Print("==!!!!! CPthreadMutex::threadEndCritical() Error not locked\n");
            return false;
        }
        if (it->second > 1) {
            it->second -= 1;
            return false;
        }
        it->second = 0;
    }
    return unlock();
}
