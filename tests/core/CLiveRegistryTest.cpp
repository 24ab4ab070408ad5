#include "core/CLiveRegistry.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_TRUE(registry.enter(&c, 77));
    EXPECT_FALSE(registry.enter(&c, 78));
    EXPECT_EQ(registry.idOf(&c), 77);
    EXPECT_EQ(registry.size(), 3u);

    EXPECT_TRUE(registry.contains(&a));
    EXPECT_TRUE(registry.contains(&a, first));
    EXPECT_FALSE(registry.contains(&a, second));
    EXPECT_FALSE(registry.contains(nullptr));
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
    Item items[3];
    for (Item &item : items) registry.enter(&item);
    registry.remove(&items[1]);

    int calls = 0;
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
