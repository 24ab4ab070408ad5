/*
 * Hands out fixed-size slots for rigid bodies from large blocks, under one lock. A block is
 * allocated only when no slot is free, and blocks are not given back, so a slot's address stays
 * valid memory for good. The static functions forward to a single shared Storage.
 */
#include "physics/BPRigidBodyStorage.h"

#include <btBulletDynamicsCommon.h>

#include <cstddef>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define BP_STORAGE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BP_STORAGE_ASAN 1
#endif
#endif
#ifdef BP_STORAGE_ASAN
#include <sanitizer/asan_interface.h>
#define BP_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define BP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define BP_POISON(p, n) ((void)(p), (void)(n))
#define BP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Slots taken from blocks that are kept for the program's life; a freed slot
// is used again first. Free slots stay poisoned under the address sanitizer.
class Storage {
public:
    // Rounded up to a multiple of 16 so that every slot in an aligned block is aligned too: 600
    // bytes would become 608, and 608 would stay 608.
    static constexpr size_t kSlot = (sizeof(btRigidBody) + 15) & ~size_t(15);
    static constexpr size_t kSlotsPerBlock = 64;

    void *allocate() {
        std::lock_guard<std::mutex> guard(_lock);
        if (_free.empty()) {
            char *block = static_cast<char *>(btAlignedAlloc(kSlot * kSlotsPerBlock, 16));
            BP_POISON(block, kSlot * kSlotsPerBlock);
            _blocks.push_back(block);
            // Pushed from the last slot to the first, because slots are taken from the back: the
            // lowest address goes out first and new bodies lie in ascending order.
            for (size_t i = kSlotsPerBlock; i > 0; i--) {
                _free.push_back(block + (i - 1) * kSlot);
            }
        }
        void *slot = _free.back();
        _free.pop_back();
        BP_UNPOISON(slot, kSlot);
        return slot;
    }
    // The body's destructor must have run before this call, since the slot is poisoned and may be
    // handed out again at once.
    bool release(void *body) {
        std::lock_guard<std::mutex> guard(_lock);
        if (!isSlot(body)) {
            return false;
        }
        BP_POISON(body, kSlot);
        _free.push_back(body);
        return true;
    }
    bool owns(const void *body) {
        std::lock_guard<std::mutex> guard(_lock);
        return isSlot(body);
    }

private:
    // Callers hold the lock. A pointer into the middle of a slot is refused by the remainder test,
    // and the memory itself is not read.
    bool isSlot(const void *body) const {
        const char *p = static_cast<const char *>(body);
        for (const char *block : _blocks) {
            if (p >= block && p < block + kSlot * kSlotsPerBlock) {
                return (size_t)(p - block) % kSlot == 0;
            }
        }
        return false;
    }

    std::mutex _lock;
    std::vector<char *> _blocks;
    std::vector<void *> _free;
};

Storage &storage() {
    // Allocated and not deleted, so bodies released during static destruction at exit still find
    // their storage.
    static Storage *instance = new Storage();
    return *instance;
}

} // namespace

void *BPRigidBodyStorage::allocate() { return storage().allocate(); }

bool BPRigidBodyStorage::release(void *body) { return storage().release(body); }

bool BPRigidBodyStorage::owns(const void *body) { return storage().owns(body); }
