// A fixture for objects driven by the scheduler's logical time: the time
// starts at 1000 ms for each test and only moves forward, through advance,
// which polls the scheduler at the new time.
#pragma once

#include "builtin_test_support.h"
#include "sched_test_support.h"

namespace logical_time {

inline double &now() {
    static double t = 1000;
    return t;
}

inline void advance(double ms) {
    now() += ms;
    schedtest::poll_at(now());
}

class Fixture : public schedtest::ManualTime {
protected:
    void SetUp() override {
        ManualTime::SetUp();
        now() = 1000;
        builtin_test::out();
    }
};

} // namespace logical_time
