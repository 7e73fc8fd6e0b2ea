// A "vortel" object that lacks one of the video/matrix library's ten entry
// points: the library counts as absent, that answer is remembered for the
// run, and the library's objects are served like old-style objects.
#include "zam_test_support.h"

#include "core/objects/obex_method_internal.h"

#include <cstring>

namespace {

// Binds an object with nine of the ten entry points to "vortel", checks that the library counts as
// absent, then binds one with all ten and checks that the answer stays. Both libraries use
// lib_entry for every entry point; it counts its calls and returns 0xB2, while the object's own
// method returns 0xA1, so a call's result tells which side served it. The test needs a process in
// which no earlier obex_vor_init has found a library.
void *W(t_ptr_int v) { return reinterpret_cast<void *>(v); }

int g_library_calls = 0;
void *lib_entry(void *, ...) {
    g_library_calls++;
    return W(0xB2);
}

struct VorObject {
    t_object ob;
    int native_calls;
};

void *vor_native(VorObject *x) {
    x->native_calls++;
    return W(0xA1);
}

const char *const kEntries[] = {"exp_vor_object_method",      "exp_vor_object_getmethod",
                                "exp_vor_object_findregistered", "exp_zam_vor_obex_vorob_get",
                                "exp_zam_vor_method_is_attr", "exp_zam_vor_obex_attrlist_get",
                                "exp_vor_mop_ioproc_tosym",   "exp_zam_vor_classex_get",
                                "exp_zam_defer_method",       "exp_zam_vor_usurp_method"};

// Adds the first `entries` names of kEntries: 9 leaves out only exp_zam_vor_usurp_method, 10 gives
// the full set, and more would read past the array.
t_object *make_library(const char *name, int entries) {
    t_class *c = class_new(name, nullptr, nullptr, sizeof(t_object), nullptr, 0);
    for (int i = 0; i < entries; i++) class_addmethod(c, as_method(lib_entry), kEntries[i], A_CANT, 0);
    class_register(gensym("nobox"), c);
    return static_cast<t_object *>(object_alloc(c));
}

TEST(VideoLibrary, IncompleteLibraryIsRememberedAsAbsent) {
    ASSERT_EQ(obex_init(), 0);
    t_class *c = class_new("om_vor_thing2", nullptr, nullptr, sizeof(VorObject), nullptr, 0);
    class_addmethod(c, as_method(vor_native), "native", A_CANT, 0);
    class_register(gensym("nobox"), c);
    const t_ptr_uint kind = ZAM_CLASS_KIND_VOR;
    std::memcpy(c->c_messlist[0].m_type, &kind, sizeof kind);
    auto *x = static_cast<VorObject *>(object_alloc(c));

    t_symbol *vortel = gensym("vortel");
    t_object *partial = make_library("om_vortel_partial", 9);
    vortel->s_thing = partial;
    EXPECT_EQ(obex_vor_init(), 0);
    EXPECT_EQ(object_method(x, gensym("native")), W(0xA1));
    EXPECT_EQ(object_getmethod(x, gensym("native")), as_method(vor_native));
    EXPECT_EQ(obex_vor_entry(0), nullptr);

    // A complete library bound later is not looked at again.
    t_object *full = make_library("om_vortel_full", 10);
    vortel->s_thing = full;
    EXPECT_EQ(obex_vor_init(), 0);
    EXPECT_EQ(object_method(x, gensym("native")), W(0xA1));
    // One call under each binding; object_getmethod only looks the method up and adds nothing.
    EXPECT_EQ(x->native_calls, 2);
    EXPECT_EQ(g_library_calls, 0);

    // The symbol outlives this test, so it is unbound before the object it points to is freed.
    vortel->s_thing = nullptr;
    object_free(full);
    object_free(partial);
    object_free(x);
}

} // namespace
