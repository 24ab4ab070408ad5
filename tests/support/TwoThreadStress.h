// Runs two bodies at once, one on a second thread, for a bounded number of
// rounds each. Both start together; a body that finishes early leaves the
// other to run its rounds alone. A round budget in seconds caps the run on a
// slow machine (under the sanitizers); it stops the loops, it asserts nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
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

// The rounds of runAlongside's first body, for a second body that keeps its
// pace the way a window waits for the next frame: it sleeps until the next
// round is done instead of spinning, so the waiting takes no core from the
// rounds it waits for. The end of the run ends every wait.
class RoundPace {
public:
    uint64_t rounds() const {
        std::lock_guard<std::mutex> hold(_lock);
        return _rounds;
    }
    // Until a round after the `seen`th is done, or the run is over.
    void awaitRoundAfter(uint64_t seen) {
        std::unique_lock<std::mutex> hold(_lock);
        _changed.wait(hold, [&] { return _rounds != seen || _over; });
    }
    void roundDone() {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _rounds++;
        }
        _changed.notify_all();
    }
    void finish() {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _over = true;
        }
        _changed.notify_all();
    }

private:
    mutable std::mutex _lock;
    std::condition_variable _changed;
    uint64_t _rounds = 0;
    bool _over = false;
};

// Runs first for a bounded number of rounds on this thread and second over and
// over on a second thread for as long as first runs (at least once), so that
// a quick second body keeps meeting a slow first one. With a pace, each round
// of first is counted there and the end of the run ends its waits.
inline void runAlongside(int rounds, const std::function<void(int)> &first, const std::function<void(int)> &second,
                         double budgetSeconds = 20.0, RoundPace *pace = nullptr) {
    std::atomic<bool> firstDone{false};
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
        if (pace != nullptr) {
            pace->roundDone();
        }
    }
    firstDone = true;
    if (pace != nullptr) {
        pace->finish();
    }
    other.join();
}
