// Objects of the video/matrix library: while no library object is bound to
// "vortel" they are served like old-style objects; once one is bound with
// all ten entry points, untyped calls and lookups go through the library.
// (A library object that lacks an entry point is in
// test_objmethod_vorpartial.cpp: that answer is remembered for the run.)
#include "zam_test_support.h"

#include "core/objects/obex_method_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

void *W(t_ptr_int v) { return reinterpret_cast<void *>(v); }

struct VorObject {
    t_object ob;
    int native_calls;
};

void *vor_native(VorObject *x) {
    x->native_calls++;
    return W(0xA1);
}

// What the fake library saw.
struct Seen {
    void *obj = nullptr;
    t_symbol *sel = nullptr;
    void *words[16] = {};
    int method_calls = 0;
    int getmethod_calls = 0;
} g_seen;

void *lib_object_method(void *x, t_symbol *s, void *w0, void *w1, void *w2, void *w3, void *w4, void *w5,
                        void *w6, void *w7, void *w8, void *w9, void *w10, void *w11, void *w12, void *w13,
                        void *w14, void *w15) {
    void *w[16] = {w0, w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12, w13, w14, w15};
    g_seen.obj = x;
    g_seen.sel = s;
    std::memcpy(g_seen.words, w, sizeof w);
    g_seen.method_calls++;
    return W(0xB2);
}

void *lib_answer(void *, ...) { return W(0xC3); }

method lib_object_getmethod(void *x, t_symbol *s) {
    g_seen.obj = x;
    g_seen.sel = s;
    g_seen.getmethod_calls++;
    return lib_answer;
}

void *lib_other(void *) { return nullptr; }

const char *const kEntries[] = {"exp_vor_object_method",      "exp_vor_object_getmethod",
                                "exp_vor_object_findregistered", "exp_zam_vor_obex_vorob_get",
                                "exp_zam_vor_method_is_attr", "exp_zam_vor_obex_attrlist_get",
                                "exp_vor_mop_ioproc_tosym",   "exp_zam_vor_classex_get",
                                "exp_zam_defer_method",       "exp_zam_vor_usurp_method"};

t_object *make_library() {
    t_class *c = class_new("om_vortel_lib", nullptr, nullptr, sizeof(t_object), nullptr, 0);
    class_addmethod(c, as_method(lib_object_method), kEntries[0], A_CANT, 0);
    class_addmethod(c, as_method(lib_object_getmethod), kEntries[1], A_CANT, 0);
    for (int i = 2; i < 10; i++) class_addmethod(c, as_method(lib_other), kEntries[i], A_CANT, 0);
    class_register(gensym("nobox"), c);
    return static_cast<t_object *>(object_alloc(c));
}

// A class whose header entry carries the library's kind word.
VorObject *make_vor_object() {
    static t_class *c = [] {
        t_class *k = class_new("om_vor_thing", nullptr, nullptr, sizeof(VorObject), nullptr, 0);
        class_addmethod(k, as_method(vor_native), "native", A_CANT, 0);
        class_register(gensym("nobox"), k);
        const t_ptr_uint kind = ZAM_CLASS_KIND_VOR;
        std::memcpy(k->c_messlist[0].m_type, &kind, sizeof kind);
        return k;
    }();
    return static_cast<VorObject *>(object_alloc(c));
}

TEST(VideoLibrary, ObjectsGoThroughTheLibraryOnceItIsBound) {
    ASSERT_EQ(obex_init(), 0);
    t_symbol *vortel = gensym("vortel");
    ASSERT_EQ(vortel->s_thing, nullptr);
    VorObject *x = make_vor_object();
    ASSERT_NE(x, nullptr);

    // Without the library: served like an old-style object, and looked up
    // again on every call.
    EXPECT_EQ(obex_vor_init(), 0);
    EXPECT_EQ(object_method(x, gensym("native")), W(0xA1));
    EXPECT_EQ(x->native_calls, 1);
    EXPECT_EQ(object_getmethod(x, gensym("native")), as_method(vor_native));
    EXPECT_EQ(obex_vor_entry(0), nullptr);

    // With it.
    t_object *lib = make_library();
    vortel->s_thing = lib;
    EXPECT_EQ(obex_vor_init(), 1);
    EXPECT_EQ(obex_vor_entry(3), as_method(lib_other));
    EXPECT_EQ(obex_vor_entry(10), nullptr);
    void *w[16];
    for (int i = 0; i < 16; i++) w[i] = W(0x900 + i);
    EXPECT_EQ(object_method(x, gensym("native"), w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                            w[11], w[12], w[13], w[14], w[15]),
              W(0xB2));
    EXPECT_EQ(x->native_calls, 1);
    EXPECT_EQ(g_seen.method_calls, 1);
    EXPECT_EQ(g_seen.obj, x);
    EXPECT_EQ(g_seen.sel, gensym("native"));
    for (int i = 0; i < 16; i++) EXPECT_EQ(g_seen.words[i], w[i]) << "word " << i;

    EXPECT_EQ(object_getmethod(x, gensym("anything_at_all")), as_method(lib_answer));
    EXPECT_EQ(g_seen.getmethod_calls, 1);
    EXPECT_EQ(g_seen.sel, gensym("anything_at_all"));

    // The library stays known even when the binding goes.
    vortel->s_thing = nullptr;
    EXPECT_EQ(obex_vor_init(), 1);
    object_method(x, gensym("native"));
    EXPECT_EQ(g_seen.method_calls, 2);

    // Other objects are not handed to the library.
    t_object *plain = make_library();
    object_method(plain, gensym("exp_zam_defer_method"));
    EXPECT_EQ(g_seen.method_calls, 2);

    object_free(plain);
    object_free(lib);
    object_free(x);
}

} // namespace
