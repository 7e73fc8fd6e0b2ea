/*
 * Calls start-up on an already running kernel, which must return 0 and stay up.
 */
#include "zam_test_support.h"
#include "zam/zam.h"

TEST(Startup, KernelIsUpAndSecondStartIsHarmless) {
    EXPECT_TRUE(zam_isup());
    EXPECT_EQ(zam_startup(), 0);
    EXPECT_TRUE(zam_isup());
    EXPECT_NE(g_timer_critical, nullptr);
    EXPECT_NE(g_clock_critical, nullptr);
}
