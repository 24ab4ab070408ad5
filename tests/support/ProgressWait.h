// Waiting on progress rather than on the clock: a wait goes on for as long as
// what it waits for keeps advancing, however slowly a busy machine lets it
// advance, and gives up only when nothing has advanced for minutes (a hung
// program) or when it advanced a bounded number of times without the awaited
// state coming (a program that runs but never gets there).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace ProgressWait {

// How long nothing may advance before a wait gives up.
constexpr double kStallSeconds = 300.0;
// Advances without the awaited state after which a wait gives up.
constexpr uint64_t kNoBudget = UINT64_MAX;

// Runs `turn` until `done` holds (true). `progress` is any count that grows
// while the awaited work goes on. False when it stood still for
// `stallSeconds`, or grew by more than `budget` while `done` did not hold.
inline bool Until(const std::function<bool()> &done, const std::function<uint64_t()> &progress,
                  const std::function<void()> &turn, uint64_t budget = kNoBudget,
                  double stallSeconds = kStallSeconds) {
    using Clock = std::chrono::steady_clock;
    const uint64_t first = progress();
    uint64_t last = first;
    Clock::time_point changed = Clock::now();
    while (!done()) {
        turn();
        const uint64_t now = progress();
        if (now != last) {
            last = now;
            changed = Clock::now();
            if (now - first > budget) return false;
        } else if (std::chrono::duration<double>(Clock::now() - changed).count() > stallSeconds) {
            return false;
        }
    }
    return true;
}

} // namespace ProgressWait
