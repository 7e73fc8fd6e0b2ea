/*
 * Checks the main tick: it serves a queue element once per set and raises the serial number by
 * one, a nested tick does nothing, and the event interval reads as at least one.
 */
#include "zam_test_support.h"

#include "core/runtime/zamtick_internal.h"

namespace {
int g_runs = 0;
void count_run(void *) { ++g_runs; }
} // namespace

TEST(MainTick, CountsTicksAndServesQueueElements) {
    t_atom_long before = serialno();
    g_runs = 0;
    t_qelem *q = qelem_new(nullptr, as_method(count_run));
    ASSERT_NE(q, nullptr);
    qelem_set(q);
    zam_tick();
    EXPECT_EQ(serialno(), before + 1);
    EXPECT_EQ(g_runs, 1);
    zam_tick();
    EXPECT_EQ(g_runs, 1) << "a queue element runs once per set";
    qelem_free(q);
}

TEST(MainTick, EventIntervalOfZeroOrLessCountsAsOne) {
    struct Case { t_atom_long set, expect; } cases[] = {{2, 2}, {0, 1}, {-5, 1}, {7, 7}};
    for (auto c : cases) {
        zam_eventinterval_set(c.set);
        EXPECT_EQ(zam_eventinterval_get(), c.expect) << c.set;
    }
    // The interval is global, and other tests expect to find 2.
    zam_eventinterval_set(2);
}

namespace {
int g_nested = 0;
void reenter(void *) {
    ++g_nested;
    zam_tick(); // a tick inside a tick returns at once
}
} // namespace

TEST(MainTick, ATickInsideATickReturnsAtOnce) {
    t_qelem *q = qelem_new(nullptr, as_method(reenter));
    t_atom_long before = serialno();
    g_nested = 0;
    qelem_set(q);
    zam_tick();
    EXPECT_EQ(g_nested, 1);
    // Had the nested call run as a full tick, the serial number would be two higher.
    EXPECT_EQ(serialno(), before + 1);
    qelem_free(q);
}
