#pragma once
// A test that works in one empty patcher, "p", made before the test; after
// it, the patcher is freed with what it left in the loadbang queue and the
// calls it deferred.

#include <gtest/gtest.h>

#include "zam/zam.h"

namespace patchertest {

class InPatcher : public ::testing::Test {
protected:
    void SetUp() override {
        p = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        if (p) object_free(p);
        loadbang_clearqueue();
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    t_object *p = nullptr;
};

} // namespace patchertest
