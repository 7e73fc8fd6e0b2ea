// Assistance texts: the object's own "assist" text after the box's
// description, cut to the buffer; texts made from the box, its scripting
// name, port types and the class's first messages; "inletinfo".
#include "zam_test_support.h"
#include "box_test_support.h"

#include "patcher_test_support.h"
#include "zam/zam.h"

#include <cstring>
#include <string>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

struct AssistBox {
    t_jbox b;
};

void *assistbox_free(AssistBox *x) {
    jbox_free(&x->b);
    return nullptr;
}
void *nothing(AssistBox *) { return nullptr; }

// The "assist" of the long box fills the whole buffer it is given.
void long_assist(AssistBox *, void *, t_atom_long, t_atom_long, char *s) {
    std::memset(s, 'x', ASSIST_STRING_MAXSIZE - 1);
    s[ASSIST_STRING_MAXSIZE - 1] = 0;
}
void cold_inletinfo(AssistBox *, void *, t_atom_long a, char *t) { *t = a ? 1 : 0; }

t_class *s_classes[4] = {};

void *box_new(t_class *c, long argc, t_atom *argv) {
    auto *x = static_cast<AssistBox *>(object_alloc(c));
    jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv);
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    inlet_append(x, x, S("int"), nullptr);
    inlet_append(x, x, nullptr, nullptr);
    outlet_append(x, nullptr, S("bang"));
    outlet_append(x, nullptr, nullptr);
    jbox_ready(&x->b);
    return x;
}
void *new0(t_symbol *, long argc, t_atom *argv) { return box_new(s_classes[0], argc, argv); }
void *new1(t_symbol *, long argc, t_atom *argv) { return box_new(s_classes[1], argc, argv); }
void *new2(t_symbol *, long argc, t_atom *argv) { return box_new(s_classes[2], argc, argv); }
void *new3(t_symbol *, long argc, t_atom *argv) { return box_new(s_classes[3], argc, argv); }

// 0 "assist_five": a b c d e (with messages a patcher cannot send among
// them) before the box messages; 1 "assist_four": exactly a b c d;
// 2 "assist_long": a long "assist" and "inletinfo"; 3 "assist_plain":
// only the box messages.
void setup() {
    if (s_classes[0]) return;
    const char *names[4] = {"assist_five", "assist_four", "assist_long", "assist_plain"};
    method news[4] = {as_method(new0), as_method(new1), as_method(new2), as_method(new3)};
    for (int i = 0; i < 4; i++) {
        t_class *c = class_new(names[i], news[i], as_method(assistbox_free), sizeof(AssistBox), nullptr, A_GIMME, 0);
        c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        if (i <= 1) {
            class_addmethod(c, as_method(nothing), "a", 0);
            class_addmethod(c, as_method(nothing), "in1", A_LONG, 0);
            class_addmethod(c, as_method(nothing), "b", A_LONG, 0);
            class_addmethod(c, as_method(nothing), "hidden", A_CANT, 0);
            class_addmethod(c, as_method(nothing), "preset", 0);
            class_addmethod(c, as_method(nothing), "c", A_GIMME, 0);
            class_addmethod(c, as_method(nothing), "ft2", A_FLOAT, 0);
            class_addmethod(c, as_method(nothing), "d", 0);
            if (i == 0) class_addmethod(c, as_method(nothing), "e", 0);
        }
        if (i == 2) {
            class_addmethod(c, as_method(long_assist), "assist", A_CANT, 0);
            class_addmethod(c, as_method(cold_inletinfo), "inletinfo", A_CANT, 0);
        }
        jbox_initclass(c, 0);
        class_register(S("box"), c);
        s_classes[i] = c;
    }
}

class Assist : public patchertest::InPatcher {
protected:
    void SetUp() override {
        setup();
        InPatcher::SetUp();
    }
    t_object *make(const char *cls, const char *varname = nullptr) {
        t_object *d = dictionary_new();
        if (varname) dictionary_appendsym(d, S("varname"), S(varname));
        t_object *b = boxtest::construct(p, cls, d);
        EXPECT_NE(b, nullptr);
        return b;
    }
    std::string text(t_object *b, t_atom_long kind, t_atom_long n, char *info = nullptr) {
        char buf[ASSIST_STRING_MAXSIZE + 16];
        std::memset(buf, '#', sizeof buf);
        assist_getstring(b, kind, n, buf, info);
        // Nothing past the buffer's usual size is written.
        for (size_t i = ASSIST_STRING_MAXSIZE; i < sizeof buf; i++) EXPECT_EQ(buf[i], '#');
        return buf;
    }
};

} // namespace

TEST_F(Assist, TextsMadeFromTheBox) {
    t_object *b = make("assist_five");
    t_object *named = make("assist_five", "osc");
    struct Case {
        t_object *box;
        t_atom_long kind, n;
        std::string expected;
    };
    const Case cases[] = {
        {b, 1, 0, "assist_five inlet 1 (a,b,c,d...)"},
        {named, 1, 0, "assist_five (osc) inlet 1 (a,b,c,d...)"},
        {b, 1, 1, "assist_five inlet 2 (int)"},
        {b, 1, 2, "assist_five inlet 3 "},
        {b, 2, 0, "assist_five outlet 1 (bang)"},
        {named, 2, 1, "assist_five (osc) outlet 2 "},
        {b, 3, 0, ""},
    };
    for (const Case &c : cases) {
        char info = 5;
        EXPECT_EQ(text(c.box, c.kind, c.n, &info), c.expected);
        EXPECT_EQ(info, 0);
    }
    object_free(b);
    object_free(named);
}

TEST_F(Assist, MessageListsEndAfterFourNames) {
    t_object *four = make("assist_four");
    t_object *plain = make("assist_plain");
    EXPECT_EQ(text(four, 1, 0), "assist_four inlet 1 (a,b,c,d...)");
    EXPECT_EQ(text(plain, 1, 0), "assist_plain inlet 1 (message,help,reference,openquery...)");
    object_free(four);
    object_free(plain);
}

// The object's "assist" was handed the end of the text with no room left;
// it now writes into a buffer of its own, and the parts are joined within
// the caller's buffer.
TEST_F(Assist, TheObjectsTextFollowsTheDescriptionWithinTheBuffer) {
    t_object *b = make("assist_long", "osc");
    char info = 5;
    const std::string t = text(b, 1, 1, &info);
    EXPECT_EQ(t.size(), static_cast<size_t>(ASSIST_STRING_MAXSIZE - 1));
    EXPECT_EQ(t.rfind("assist_long (osc): xxx", 0), 0u) << t;
    EXPECT_EQ(t.find_first_not_of('x', std::strlen("assist_long (osc): ")), std::string::npos);
    EXPECT_EQ(info, 1); // the object's "inletinfo": a cold inlet
    info = 5;
    text(b, 1, 0, &info);
    EXPECT_EQ(info, 0);
    info = 5;
    text(b, 2, 0, &info);
    EXPECT_EQ(info, 0); // outlets have no inletinfo
    object_free(b);
}

TEST_F(Assist, ABoxWithoutObjectAndThePatcherSayNothing) {
    t_object *b = make("assist_plain");
    jbox_set_object(b, nullptr);
    char buf[ASSIST_STRING_MAXSIZE] = "untouched";
    assist_getstring(b, 1, 0, buf, nullptr);
    EXPECT_STREQ(buf, "untouched");
    jbox_set_object(b, b);
    std::strcpy(buf, "untouched");
    jpatcher_assist(p, b, 1, 0, buf);
    EXPECT_STREQ(buf, "untouched");
    object_free(b);
}
