// Running a line of patcher scripting in a test: the text parsed into atoms
// and sent to the patcher as "script", both expected to succeed.
#pragma once

#include <gtest/gtest.h>

#include "zam/zam.h"
#include "zam/zam_jpatcher_script.h"

namespace scripttest {

inline void script(t_object *p, const char *text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(atom_setparse(&ac, &av, text), 0);
    ASSERT_EQ(jpatcher_script(p, gensym("script"), static_cast<long>(ac), av), 0) << text;
    sysmem_freeptr(av);
}

} // namespace scripttest
