// Runs two bodies at once, one on a second thread, for a bounded number of
// rounds each. Both start together; a body that finishes early leaves the
// other to run its rounds alone. A round budget in seconds caps the run on a
// slow machine (under the sanitizers); it stops the loops, it asserts nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

inline void runTwoThreads(int rounds, const std::function<void(int)> &first, const std::function<void(int)> &second,
                          double budgetSeconds = 20.0) {
    std::atomic<int> ready{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds);
    auto run = [&](const std::function<void(int)> &body) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
            std::this_thread::yield();
        }
        for (int round = 0; round < rounds; round++) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            body(round);
        }
    };
    std::thread other(run, std::cref(second));
    run(first);
    other.join();
}

// Set while no first body of runAlongside runs: a second body that waits for
// the first one's progress (a frame, an object) stops waiting once it is set,
// since no progress comes after the first body's last round.
inline std::atomic<bool> &alongsideFirstDone() {
    static std::atomic<bool> done{true};
    return done;
}

// Runs first for a bounded number of rounds on this thread and second over and
// over on a second thread for as long as first runs (at least once), so that
// a quick second body keeps meeting a slow first one.
inline void runAlongside(int rounds, const std::function<void(int)> &first, const std::function<void(int)> &second,
                         double budgetSeconds = 20.0) {
    std::atomic<bool> &firstDone = alongsideFirstDone();
    firstDone = false;
    std::atomic<bool> secondStarted{false};
    std::thread other([&] {
        secondStarted = true;
        int round = 0;
        do {
            second(round++);
        } while (!firstDone.load());
    });
    while (!secondStarted.load()) {
        std::this_thread::yield();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(budgetSeconds);
    for (int round = 0; round < rounds; round++) {
        if (std::chrono::steady_clock::now() > deadline) {
            break;
        }
        first(round);
    }
    firstDone = true;
    other.join();
}
