/*
 * Exercises a registry that maps object addresses to numbers and answers whether an address is
 * still entered. The tests enter local Item objects, take them out, and compare what the lookups,
 * callbacks and listings say before and after. The last test adds entries that are held back: the
 * thread holding them sees them, while a second thread gets answers as if they were absent until
 * they are released. Every thread is joined before its results are read, so the checks all run on
 * the test's own thread.
 */
#include "core/CLiveRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// The registry works with the address alone; value is there so that a callback can leave a visible
// trace.
struct Item {
    int value = 0;
};

} // namespace

TEST(CLiveRegistryTest, EnterRemoveAndIds) {
    CLiveRegistry<Item> registry;
    Item a, b, c;
    const int64_t first = registry.enter(&a);
    const int64_t second = registry.enter(&b);
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
    EXPECT_EQ(registry.enter(&a), first); // entering twice keeps the number
    // With a number given, the call answers true or false instead of a number. The refused 78 must
    // leave 77 in place.
    EXPECT_TRUE(registry.enter(&c, 77));
    EXPECT_FALSE(registry.enter(&c, 78));
    EXPECT_EQ(registry.idOf(&c), 77);
    EXPECT_EQ(registry.size(), 3u);

    EXPECT_TRUE(registry.contains(&a));
    EXPECT_TRUE(registry.contains(&a, first));
    EXPECT_FALSE(registry.contains(&a, second));
    EXPECT_FALSE(registry.contains(nullptr));
    // -1 stands for no number, both for a null pointer here and for a removed address below.
    EXPECT_EQ(registry.enter(nullptr), -1);

    EXPECT_TRUE(registry.remove(&a));
    EXPECT_FALSE(registry.remove(&a));
    EXPECT_FALSE(registry.contains(&a));
    EXPECT_EQ(registry.idOf(&a), -1);

    // The same address entered again is a new object with a new number.
    const int64_t again = registry.enter(&a);
    EXPECT_NE(again, first);
    EXPECT_FALSE(registry.contains(&a, first));
    EXPECT_TRUE(registry.contains(&a, again));
}

TEST(CLiveRegistryTest, ReadersRunOnlyForLiveEntriesInAddressOrder) {
    CLiveRegistry<Item> registry;
    // Elements of one array lie at rising addresses, which fixes the order expected from the
    // listings.
    Item items[3];
    for (Item &item : items) registry.enter(&item);
    registry.remove(&items[1]);

    int calls = 0;
    // The false result goes with a callback that never ran, which is why calls is still 0 below.
    EXPECT_FALSE(registry.withLive(&items[1], [&](Item *) { calls++; }));
    EXPECT_TRUE(registry.withLive(&items[2], [&](Item *item) { item->value = 5; }));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(items[2].value, 5);

    std::vector<Item *> seen;
    registry.forEach([&](Item *item, int64_t) { seen.push_back(item); });
    EXPECT_EQ(seen, registry.snapshot());
    EXPECT_EQ(seen, (std::vector<Item *>{&items[0], &items[2]}));
    registry.clear();
    EXPECT_EQ(registry.size(), 0u);
}

TEST(CLiveRegistryTest, HeldBackEntriesAreSeenByOneThreadOnly) {
    CLiveRegistry<Item> registry;
    Item shown, built, going;
    registry.enter(&shown, 1);
    ASSERT_TRUE(registry.enterHeldBack(&built, 2));
    ASSERT_TRUE(registry.enterHeldBack(&going, 3));
    // Released first so that the next call holds back an entry that is already shown. The second
    // holdBack then fails because the entry is held back already.
    ASSERT_TRUE(registry.release(&going));
    EXPECT_TRUE(registry.holdBack(&going)); // shown until now
    EXPECT_FALSE(registry.holdBack(&going));

    // What every reader answers on another thread, and what it may change.
    struct Seen {
        bool shown, built, going, released;
        size_t size, listed, visited;
    } other{};
    // The thread only collects answers. visited is counted up from the zero that the empty braces
    // give it.
    std::thread([&] {
        other.shown = registry.contains(&shown, 1);
        other.built = registry.contains(&built) || registry.contains(&built, 2) || registry.idOf(&built) != -1 ||
                      registry.withLive(&built, [](Item *) {});
        other.going = registry.contains(&going);
        other.released = registry.release(&built);
        other.size = registry.size();
        other.listed = registry.snapshot().size();
        registry.forEach([&](Item *, int64_t) { other.visited++; });
    }).join();
    EXPECT_TRUE(other.shown);
    EXPECT_FALSE(other.built);
    EXPECT_FALSE(other.going);
    EXPECT_FALSE(other.released); // only the thread holding it back shows it
    EXPECT_EQ(other.size, 1u);
    EXPECT_EQ(other.listed, 1u);
    EXPECT_EQ(other.visited, 1u);

    // The thread holding them back sees all three.
    EXPECT_TRUE(registry.contains(&built, 2));
    EXPECT_TRUE(registry.contains(&going, 3));
    EXPECT_EQ(registry.size(), 3u);
    EXPECT_EQ(registry.snapshot().size(), 3u);

    // Shown once released; never again once held back for going; never
    // entered by a release.
    EXPECT_TRUE(registry.release(&built));
    // built was entered held back and may be released; going had been shown before it was held
    // back, so its release is refused.
    EXPECT_FALSE(registry.release(&going));
    Item absent;
    EXPECT_FALSE(registry.release(&absent));
    size_t seenByOther = 0;
    std::thread([&] { seenByOther = registry.size(); }).join();
    EXPECT_EQ(seenByOther, 2u);
    // Removal still works where release was refused. The other thread keeps counting 2, shown and
    // built, since going was not in its count before.
    EXPECT_TRUE(registry.remove(&going));
    EXPECT_FALSE(registry.contains(&going));
    std::thread([&] { seenByOther = registry.size(); }).join();
    EXPECT_EQ(seenByOther, 2u);
}
