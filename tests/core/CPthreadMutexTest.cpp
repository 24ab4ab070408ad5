/*
 * Exercises a mutex that counts nested begins per thread, together with its plain lock, unlock and
 * tryLock calls. Begin and end answer true only at the outermost level, so the tests read those
 * answers to learn where the mutex is really taken and given back. Helper threads store what they
 * saw in locals of the test, and the main thread checks the plain ones only after join, which
 * orders the writes before the reads.
 */
#include "core/CPthreadMutex.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

// Only the outermost begin takes the mutex; a second thread's begin waits
// until the outermost end and then enters as its own outermost entry.
TEST(CPthreadMutex, NestedCriticalSectionsAcrossTwoThreads) {
    CPthreadMutex mutex;
    EXPECT_TRUE(mutex.threadBeginCritical());
    EXPECT_FALSE(mutex.threadBeginCritical());
    EXPECT_FALSE(mutex.threadBeginCritical());

    std::atomic<bool> trying{false}, entered{false};
    // All but otherNested start at the opposite of the expected answer, so a call that never ran
    // would show.
    bool otherBegin = false, otherNested = false, otherEnd1 = true, otherEnd2 = false;
    std::thread other([&] {
        trying = true;
        otherBegin = mutex.threadBeginCritical();
        entered = true;
        otherNested = mutex.threadBeginCritical();
        otherEnd1 = mutex.threadEndCritical();
        otherEnd2 = mutex.threadEndCritical();
    });
    while (!trying) std::this_thread::yield();

    // Depth goes 3, 2, 1 over these two ends, and the mutex stays held until the third.
    EXPECT_FALSE(mutex.threadEndCritical());
    EXPECT_FALSE(entered);
    EXPECT_FALSE(mutex.threadEndCritical());
    EXPECT_FALSE(entered);
    EXPECT_TRUE(mutex.threadEndCritical());
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(otherBegin);
    EXPECT_FALSE(otherNested);
    EXPECT_FALSE(otherEnd1);
    EXPECT_TRUE(otherEnd2);

    // Free again for this thread.
    EXPECT_TRUE(mutex.threadBeginCritical());
    EXPECT_TRUE(mutex.threadEndCritical());
}

TEST(CPthreadMutex, CriticalSectionsExcludeEachOther) {
    CPthreadMutex mutex("counter");
    long counter = 0; // deliberately unguarded except by the mutex
    auto work = [&] {
        for (int i = 0; i < 2000; ++i) {
            mutex.threadBeginCritical();
            mutex.threadBeginCritical();
            // Read and write are separate steps, so overlapping threads would lose increments and
            // end below 2 * 2000 = 4000.
            long v = counter;
            counter = v + 1;
            mutex.threadEndCritical();
            mutex.threadEndCritical();
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 4000);
}

TEST(CPthreadMutex, UnbalancedEndIsReportedAndLeavesTheHolderAlone) {
    CPthreadMutex mutex;
    ASSERT_TRUE(mutex.threadBeginCritical());
    bool endResult = true;
    int busy = 0;
    std::string printed;
    std::thread other([&] {
        LogCapture::Start();
        endResult = mutex.threadEndCritical();
        printed = LogCapture::Stop();
        // EBUSY here shows that the stray end did not release the main thread's hold.
        busy = mutex.tryLock();
    });
    other.join();
    EXPECT_FALSE(endResult);
    EXPECT_EQ(printed, "==!!!!! CPthreadMutex::threadEndCritical() Error not locked\n");
    EXPECT_EQ(busy, EBUSY);
    EXPECT_TRUE(mutex.threadEndCritical());

    LogCapture::Start();
    EXPECT_FALSE(mutex.threadEndCritical());
    EXPECT_EQ(LogCapture::Stop(), "==!!!!! CPthreadMutex::threadEndCritical() Error not locked\n");
}

TEST(CPthreadMutex, PlainLockAndTryLock) {
    CPthreadMutex mutex(nullptr);
    EXPECT_TRUE(mutex.lock());
    int busy = 0;
    // The try comes from another thread because this one already holds the mutex.
    std::thread([&] { busy = mutex.tryLock(); }).join();
    EXPECT_EQ(busy, EBUSY);
    EXPECT_TRUE(mutex.unlock());

    // A successful try leaves the mutex held.
    EXPECT_EQ(mutex.tryLock(), 0);
    std::thread([&] { busy = mutex.tryLock(); }).join();
    EXPECT_EQ(busy, EBUSY);
    EXPECT_TRUE(mutex.unlock());
}
