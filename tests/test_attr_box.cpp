// Attributes reached through an object box: an attribute the box lacks is
// read and written on the object inside it, and the box is told of the
// change.  The patcher model's two calls are answered here.
#include "attr_test_support.h"

using namespace attr_test;

namespace {

struct Box {
    t_object ob;
    void *obex;
    t_object *inner;
};

t_class *box_class() {
    static t_class *const c = [] {
        t_class *k = class_new("at_box", nullptr, nullptr, sizeof(Box), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Box, obex)));
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

extern "C" t_atom_long isnewex(void *x) { return x && object_class(x) == box_class(); }
extern "C" t_object *jbox_get_object(t_object *box) {
    return box && object_class(box) == box_class() ? reinterpret_cast<Box *>(box)->inner : nullptr;
}

namespace {

TEST(AttrBox, ValuesPassThroughTheBoxToItsObject) {
    Thing *x = thing_new();
    auto *b = static_cast<Box *>(object_alloc(box_class()));
    b->inner = &x->ob;
    Client *c = client_new();
    ASSERT_EQ(object_attach_byptr_register(c, b, S("nobox")), 0);

    EXPECT_EQ(object_attr_setlong(b, S("along"), 21), 0);
    EXPECT_EQ(x->along, 21);
    EXPECT_EQ(object_attr_getlong(b, S("along")), 21);
    ASSERT_EQ(c->notes->size(), 1u);
    EXPECT_EQ((*c->notes)[0].message, "attr_modified");
    EXPECT_EQ((*c->notes)[0].sender, b);
    EXPECT_EQ((*c->notes)[0].data, object_attr_get(x, S("along")));

    // A box with nothing inside has no attributes; neither does one that
    // holds itself.
    b->inner = nullptr;
    t_atom v = L(1);
    EXPECT_EQ(object_attr_setvalueof(b, S("along"), 1, &v), -1);
    b->inner = &b->ob;
    EXPECT_EQ(object_attr_setvalueof(b, S("along"), 1, &v), -1);

    object_detach_byptr(c, b);
    object_unregister(b);
    object_free(c);
    object_free(b);
    object_free(x);
}

} // namespace
