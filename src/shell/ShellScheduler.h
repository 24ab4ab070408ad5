// The one scheduler of the shell's delayed work: every follow-up, poll and
// timer runs on the main thread when the media clock (Platform::MediaTime)
// reaches its time, so tests that pin the clock decide when work is due.
// Work may be posted from any thread; it never runs on the posting one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ShellScheduler {
public:
    static ShellScheduler &shared();

    // Runs the work `seconds` of media time from now (0: on the next turn of
    // the main loop). With an owner, the work is dropped once the owner is gone.
    void after(double seconds, std::function<void()> work);
    void after(double seconds, std::function<void()> work, const std::weak_ptr<void> &owner);
    void post(std::function<void()> work) { after(0.0, std::move(work)); }
    // Runs the work every `seconds` for as long as the owner lives.
    void every(double seconds, std::function<void()> work, const std::weak_ptr<void> &owner);

    // Main thread: runs the work that is due now (work added meanwhile waits
    // for the next call). The main loop calls it on its own.
    void runDue();
    // Entries waiting, due or not (work of owners that are gone included).
    size_t pendingCount();
    // Forgets every entry (tests).
    void clear();

private:
    struct Entry {
        double due = 0.0;
        uint64_t order = 0;
        double period = 0.0;
        bool owned = false;
        std::weak_ptr<void> owner;
        std::function<void()> work;
    };
    void add(Entry entry);
    void attachSource();
    static int sourceCallback(void *data);

    std::mutex _lock;
    std::vector<Entry> _entries;
    uint64_t _nextOrder = 1;
    bool _sourceAttached = false;
};
