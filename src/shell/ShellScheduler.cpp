/*
 * Keeps delayed work in one list and runs it from the GLib main loop. The after and every methods
 * build an entry and hand it to add, which numbers it and makes sure a tick is attached; the tick
 * calls runDue, which picks due entries by time and then by number. The lock guards the list, the
 * counter and the tick flag, and is released while work runs, so work may schedule more work.
 */
#include "shell/ShellScheduler.h"

#include "platform/Platform.h"

#include <algorithm>
#include <glib.h>

ShellScheduler &ShellScheduler::shared() {
    static ShellScheduler scheduler;
    return scheduler;
}

// A negative delay counts as 0.
void ShellScheduler::after(double seconds, std::function<void()> work) {
    Entry entry;
    entry.due = Platform::MediaTime() + std::max(0.0, seconds);
    entry.work = std::move(work);
    add(std::move(entry));
}

void ShellScheduler::after(double seconds, std::function<void()> work, const std::weak_ptr<void> &owner) {
    Entry entry;
    entry.due = Platform::MediaTime() + std::max(0.0, seconds);
    // Needed beside the weak pointer, because an expired owner and no owner both lock to null.
    // Only an owned entry is dropped for it.
    entry.owned = true;
    entry.owner = owner;
    entry.work = std::move(work);
    add(std::move(entry));
}

void ShellScheduler::every(double seconds, std::function<void()> work, const std::weak_ptr<void> &owner) {
    Entry entry;
    // The lower bound keeps the period above 0, which is how runDue tells a timer from one-time
    // work. The first run comes one period from now.
    entry.period = std::max(0.01, seconds);
    entry.due = Platform::MediaTime() + entry.period;
    entry.owned = true;
    entry.owner = owner;
    entry.work = std::move(work);
    add(std::move(entry));
}

void ShellScheduler::add(Entry entry) {
    std::lock_guard<std::mutex> guard(_lock);
    entry.order = _nextOrder++;
    // Worked out before the entry is moved into the list, after which its fields should not be
    // read.
    const bool atOnce = entry.period == 0.0 && entry.due <= Platform::MediaTime();
    _entries.push_back(std::move(entry));
    attachSource();
    if (atOnce) {
        g_idle_add(
            [](gpointer data) -> gboolean {
                static_cast<ShellScheduler *>(data)->runDue();
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

// A short real-time tick looks at the media clock while entries wait, and
// work due at once also gets an idle turn. Called with the lock held;
// g_idle_add and g_timeout_add may be called from any thread and wake the
// main loop.
void ShellScheduler::attachSource() {
    if (_sourceAttached) return;
    _sourceAttached = true;
    g_timeout_add(10, [](gpointer data) -> gboolean { return sourceCallback(data); }, this);
}

int ShellScheduler::sourceCallback(void *data) {
    auto *scheduler = static_cast<ShellScheduler *>(data);
    // Runs before the lock is taken, since runDue locks the same mutex. The empty check and the
    // flag change then share one lock, so an entry added from another thread is either seen here
    // or attaches a new tick.
    scheduler->runDue();
    std::lock_guard<std::mutex> guard(scheduler->_lock);
    if (!scheduler->_entries.empty()) return G_SOURCE_CONTINUE;
    scheduler->_sourceAttached = false;
    return G_SOURCE_REMOVE;
}

void ShellScheduler::runDue() {
    uint64_t limit;
    {
        std::lock_guard<std::mutex> guard(_lock);
        // Entries numbered from here on wait for the next call, so work that posts itself again
        // cannot keep this loop going forever.
        limit = _nextOrder;
    }
    for (;;) {
        Entry entry;
        {
            std::lock_guard<std::mutex> guard(_lock);
            const double now = Platform::MediaTime();
            auto best = _entries.end();
            for (auto it = _entries.begin(); it != _entries.end(); ++it) {
                if (it->order >= limit || it->due > now) continue;
                if (best == _entries.end() || it->due < best->due ||
                    (it->due == best->due && it->order < best->order))
                    best = it;
            }
            if (best == _entries.end()) return;
            entry = std::move(*best);
            _entries.erase(best);
        }
        // Holding the owner here keeps it alive while its work runs. A timer whose owner is gone
        // is not put back, which ends it.
        std::shared_ptr<void> owner = entry.owner.lock();
        if (entry.owned && !owner) continue;
        if (entry.work) entry.work();
        if (entry.period > 0.0) {
            // A timer keeps its beat; one that fell behind fires once and
            // goes on from now.
            const double now = Platform::MediaTime();
            // With a period of 1, a timer due at 10 is next due at 11; if the clock already shows
            // 13.5, it is next due at 14.5.
            entry.due += entry.period;
            if (entry.due <= now) entry.due = now + entry.period;
            std::lock_guard<std::mutex> guard(_lock);
            entry.order = _nextOrder++; // not again in this call
            _entries.push_back(std::move(entry));
            attachSource();
        }
    }
}

// An entry whose work is running has left the list and is not counted.
size_t ShellScheduler::pendingCount() {
    std::lock_guard<std::mutex> guard(_lock);
    return _entries.size();
}

void ShellScheduler::clear() {
    std::lock_guard<std::mutex> guard(_lock);
    // The tick stays attached and removes itself when it next finds the list empty.
    _entries.clear();
}
