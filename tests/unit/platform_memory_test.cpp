// The conventional-memory budget: blocks of at most 64,512 bytes, lent only
// while they fit.
#include "test_support.h"

namespace {

TEST(PlatformMemory, LendsBlocksOnlyWithinTheBudget) {
    reset_run_state();
    EXPECT_EQ(memory_available(), 589824u);
    platform_set_memory_budget(150000);
    EXPECT_EQ(memory_allocate(PLATFORM_MAX_BLOCK + 1), nullptr);
    void* first = memory_allocate(PLATFORM_MAX_BLOCK);
    void* second = memory_allocate(PLATFORM_MAX_BLOCK);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(memory_available(), 150000u - 2 * PLATFORM_MAX_BLOCK);
    EXPECT_EQ(memory_allocate(PLATFORM_MAX_BLOCK), nullptr);  // 20,976 bytes left
    void* small = memory_allocate(20976);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(memory_available(), 0u);
    EXPECT_EQ(memory_allocate(1), nullptr);

    memory_release(second);
    EXPECT_EQ(memory_available(), (uint32_t)PLATFORM_MAX_BLOCK);
    int not_lent = 0;
    memory_release(&not_lent);  // not a block of the budget: ignored
    memory_release(nullptr);
    EXPECT_EQ(memory_available(), (uint32_t)PLATFORM_MAX_BLOCK);
    second = memory_allocate(PLATFORM_MAX_BLOCK);
    ASSERT_NE(second, nullptr);
    static_cast<uint8_t*>(second)[PLATFORM_MAX_BLOCK - 1] = 1;  // the whole block is usable

    platform_set_memory_budget(1000);  // less than is lent: nothing more to have
    EXPECT_EQ(memory_available(), 0u);
    memory_release(first);
    memory_release(second);
    memory_release(small);
    EXPECT_EQ(memory_available(), 1000u);
}

}  // namespace
