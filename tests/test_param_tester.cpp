// The parameter tester: its stored value through "setvalueof" and
// "getvalueof", and its hub messages inside a device, in a patcher without a hub and outside
// any patcher.
#include "param_life_support.h"

#include "zam/zam_jpatcher_queries.h"

#include <string>

using namespace lifetest;

namespace {

class ParamTester : public WithPatcher {
protected:
    t_object *tester(t_object *in) {
        t_object *box = newobject_sprintf(in, "@zamclass newobj @text param_tester @patching_rect 10. 10. 80. 20.");
        return box ? jbox_get_object(box) : nullptr;
    }
    static std::string value_of(t_object *x) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        object_method(x, S("getvalueof"), &ac, &av);
        std::string out;
        for (t_atom_long i = 0; i < ac; ++i) out += (i ? " " : "") + std::to_string(atom_getlong(av + i));
        sysmem_freeptr(av);
        return out;
    }
};

TEST_F(ParamTester, KeepsTheValueItIsGiven) {
    t_object *x = tester(patcher);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(object_classname(x), S("param_tester"));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(object_method(x, S("getvalueof"), &ac, &av)), 0);
    EXPECT_EQ(ac, 0);
    EXPECT_EQ(av, nullptr);
    t_atom three[3];
    atom_setlong(three, 1);
    atom_setlong(three + 1, 2);
    atom_setlong(three + 2, 3);
    object_method(x, S("setvalueof"), static_cast<t_atom_long>(3), three);
    EXPECT_EQ(value_of(x), "1 2 3");
    object_method(x, S("setvalueof"), static_cast<t_atom_long>(0), three);
    EXPECT_EQ(value_of(x), "1 2 3");
}

// In parameter mode an int becomes the parameter's value, which reaches the
// tester through "setvalueof" and comes back from "getvalueof"; with the
// mode off the same message changes nothing.
TEST_F(ParamTester, AnIntBecomesItsValueOnlyInParameterMode) {
    t_object *off = tester(patcher);
    t_object *on = tester(patcher);
    ASSERT_TRUE(off && on);
    object_attr_setlong(on, S("parameter_enable"), 1);
    load();
    for (t_object *x : {off, on}) {
        t_atom a;
        atom_setlong(&a, 7);
        typedmess(x, S("int"), 1, &a);
    }
    EXPECT_EQ(value_of(off), "");
    EXPECT_EQ(value_of(on), "7");
}

TEST_F(ParamTester, HubMessagesNeedADevice) {
    t_object *x = tester(patcher);
    ASSERT_NE(x, nullptr);
    {
        PostCapture posts;
        object_method(x, S("gather"));
        object_method(x, S("blobtest"));
        EXPECT_TRUE(posts.has("parameter: missing parameter hub.")) << posts.dump();
    }
    // With a device the hub gathers and swaps: the tester's parameter is numbered.
    object_attr_setlong(x, S("parameter_enable"), 1);
    load();
    ASSERT_NE(parameter_get_hub_for_patcher(patcher, 0), nullptr);
    PostCapture posts;
    object_method(x, S("gather"));
    EXPECT_FALSE(posts.has("parameter: missing parameter hub.")) << posts.dump();
    t_object *p = nullptr;
    object_obex_lookup(x, S("_parameter"), &p);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<t_param_object *>(p)->parameter_index, 0);
}

} // namespace
