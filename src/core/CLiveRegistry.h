// The set of live objects of one kind, behind one lock: an object enters it
// when it is made and leaves it when its destruction starts, so code holding a
// plain pointer asks contains() before it touches the object. Each entry keeps
// the object's identity number as well: contains(pointer, id) tells a new
// object made at a reused address from the one the holder remembered.
//
// The lock is a leaf: nothing else is locked and no object code runs while it
// is held, except the small readers given to withLive and forEach, which may
// only read plain or atomic fields of the entry (never a virtual member, never
// another lock but leaf locks of their own). Because an object leaves the set
// under the lock before its memory goes, such a reader never sees freed memory.
//
// An entry may be held back to one thread: an object entered with
// enterHeldBack is seen (by contains, idOf, size, snapshot, withLive and
// forEach) only by the thread that entered it until release() shows it to
// every thread, and holdBack() gives an entry back to the calling thread
// alone. A class whose objects are built in several constructor steps or torn
// down in several destructor steps uses this so that no other thread meets one
// half made or half gone, while the thread doing the work still finds it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

template <class T> class CLiveRegistry {
public:
    CLiveRegistry() = default;
    CLiveRegistry(const CLiveRegistry &) = delete;
    CLiveRegistry &operator=(const CLiveRegistry &) = delete;

    // The program-wide set of T: made on first use and never destroyed, so
    // objects with static storage can still leave it at exit.
    static CLiveRegistry &shared() {
        static CLiveRegistry *instance = new CLiveRegistry;
        return *instance;
    }

    // Adds the object under the identity number it carries itself (null is
    // ignored; entering twice keeps the first entry).
    bool enter(T *object, int64_t id) {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        return _entries.emplace(object, Entry{object, id}).second;
    }

    // Adds the object under the next number of this set (never reused in a
    // run) and returns it; -1 for null, the existing number when already in.
    int64_t enter(T *object) {
        if (object == nullptr) return -1;
        std::lock_guard<std::mutex> guard(_lock);
        auto inserted = _entries.emplace(object, Entry{object, _nextId});
        if (inserted.second) ++_nextId;
        return inserted.first->second.id;
    }

    // Adds the object under its own number, seen by the calling thread only
    // until release() (null is ignored; entering twice keeps the first entry).
    bool enterHeldBack(T *object, int64_t id) {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        bool inserted = _entries.emplace(object, Entry{object, id, std::this_thread::get_id(), false}).second;
        if (inserted) ++_heldBack;
        return inserted;
    }

    // Shows an entry held back by the calling thread to every thread; true
    // when the object is now seen by all. An entry held back by another
    // thread or by holdBack() stays held back, and an object that is not in
    // stays out.
    bool release(const void *object) {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        if (it == _entries.end() || it->second.final || !seen(it->second)) return false;
        if (it->second.owner != std::thread::id()) {
            it->second.owner = std::thread::id();
            --_heldBack;
        }
        return true;
    }

    // Hides the entry from every thread but the calling one, for good: true
    // when other threads could see it until now.
    bool holdBack(const void *object) {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        if (it == _entries.end()) return false;
        const bool wasShared = it->second.owner == std::thread::id();
        if (wasShared) ++_heldBack;
        it->second.owner = std::this_thread::get_id();
        it->second.final = true;
        return wasShared;
    }

    // Takes the object out; false when it was not in.
    bool remove(const void *object) {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        if (it == _entries.end()) return false;
        if (it->second.owner != std::thread::id()) --_heldBack;
        _entries.erase(it);
        return true;
    }

    // Forgets every entry (the objects themselves are untouched).
    void clear() {
        std::lock_guard<std::mutex> guard(_lock);
        _entries.clear();
        _heldBack = 0;
    }

    bool contains(const void *object) const {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        return it != _entries.end() && seen(it->second);
    }

    // True only while the object at this address is the one with this id.
    bool contains(const void *object, int64_t id) const {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        return it != _entries.end() && it->second.id == id && seen(it->second);
    }

    // The id of a live object, or -1.
    int64_t idOf(const void *object) const {
        if (object == nullptr) return -1;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        return it != _entries.end() && seen(it->second) ? it->second.id : -1;
    }

    size_t size() const {
        std::lock_guard<std::mutex> guard(_lock);
        if (_heldBack == 0) return _entries.size();
        size_t count = 0;
        for (const auto &entry : _entries) count += seen(entry.second) ? 1 : 0;
        return count;
    }

    // Every live object, in address order.
    std::vector<T *> snapshot() const {
        std::vector<T *> out;
        std::lock_guard<std::mutex> guard(_lock);
        out.reserve(_entries.size());
        for (const auto &entry : _entries)
            if (seen(entry.second)) out.push_back(entry.second.object);
        std::sort(out.begin(), out.end(), std::less<const void *>());
        return out;
    }

    // Runs read(object) under the lock when the object is live; returns
    // whether it was. See the note at the top for what read may do.
    template <class Read> bool withLive(const void *object, Read &&read) const {
        if (object == nullptr) return false;
        std::lock_guard<std::mutex> guard(_lock);
        auto it = _entries.find(object);
        if (it == _entries.end() || !seen(it->second)) return false;
        read(it->second.object);
        return true;
    }

    // Runs visit(object, id) under the lock for every live object, in address
    // order. See the note at the top for what visit may do.
    template <class Visit> void forEach(Visit &&visit) const {
        std::lock_guard<std::mutex> guard(_lock);
        std::vector<const Entry *> live;
        live.reserve(_entries.size());
        for (const auto &entry : _entries)
            if (seen(entry.second)) live.push_back(&entry.second);
        std::sort(live.begin(), live.end(), [](const Entry *a, const Entry *b) {
            return std::less<const void *>()(a->object, b->object);
        });
        for (const Entry *entry : live) visit(entry->object, entry->id);
    }

private:
    struct Entry {
        T *object;
        int64_t id;
        // The one thread that sees the entry; none: every thread does.
        std::thread::id owner{};
        // Held back for the object's destruction: never shown again.
        bool final = false;
    };

    // Called under the lock.
    static bool seen(const Entry &entry) {
        return entry.owner == std::thread::id() || entry.owner == std::this_thread::get_id();
    }

    mutable std::mutex _lock;
    // Hashed by address: looking an object up is what the set is asked most,
    // and the lists above put their entries in address order themselves.
    std::unordered_map<const void *, Entry> _entries;
    int64_t _nextId = 1;
    // Entries held back to one thread (size() counts them one by one only then).
    size_t _heldBack = 0;
};
