// Revealing objects in their patchers, through a test view that writes
// down what it is told: the patcher is found from an object, its box or a
// user-interface box; a closed subpatcher is opened only when asked; a
// patcher shown only inside an embedding box gets a window of its own
// unless its associate opens it; the tinge takes at most 256 boxes; the
// inspector gets the boxes of the items that have one; an object of a
// patcher that is being freed opens nothing and says why.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_reveal.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using namespace treetest;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Every test reads its evidence from here. The view methods and assoc_openassoc append one line
// per call, and tests compare the whole vector, so an extra, missing or reordered call fails. It
// is cleared just before the step under test.
std::vector<std::string> g_log;

// ---- The test view. ----

struct View {
    // Must stay the first member: object_alloc's result is cast to View, and held_view casts the
    // t_object answered by jpatcher_makeview back to View.
    t_object ob;
    t_object *patcher;
    // Null for a view with a window of its own. held_view puts a "bpatcher_holder" object here,
    // which makes the view count as one inside an embedding box.
    t_object *holder;
    int number;
};
t_class *s_view = nullptr;
int s_viewnumber = 0;
// The live views in order of creation. view_new adds to it and view_free removes from it, so it
// holds no dangling pointers.
std::vector<View *> s_views;

// Names an object for the log by the id of its box: a box is asked directly, another object
// through its "#B" entry. Without a box or an id the class name stands in, and null gives "null".
std::string id_of(t_object *o) {
    if (!o) return "null";
    t_object *box = jbox_isjbox(o) ? o : nullptr;
    if (!box) object_obex_lookup(o, S("#B"), &box);
    return box && jbox_get_id(box) ? jbox_get_id(box)->s_name : object_classname(o)->s_name;
}

// The patcher arrives as the first atom. The number is taken before the log entry is written, so
// the first view of a test logs "new view 1".
void *view_new(t_symbol *, long argc, t_atom *argv) {
    auto *v = static_cast<View *>(object_alloc(s_view));
    v->patcher = argc > 0 ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    v->holder = nullptr;
    v->number = ++s_viewnumber;
    jpatcher_linkview(v->patcher, &v->ob);
    s_views.push_back(v);
    g_log.push_back("new view " + std::to_string(v->number));
    return v;
}
void *view_free(View *v) {
    // The patcher may go before its view. view_patchernotify has then set the pointer to null, and
    // unlinking is skipped rather than done on a freed patcher.
    if (v->patcher) jpatcher_unlinkview(v->patcher, &v->ob);
    s_views.erase(std::remove(s_views.begin(), s_views.end(), v), s_views.end());
    return nullptr;
}
void *view_vis(View *v) {
    g_log.push_back("vis " + std::to_string(v->number));
    return nullptr;
}
// The patcher's "free": the view no longer belongs to it.
void *view_patchernotify(View *v, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && atom_getsym(argv) == S("free")) v->patcher = nullptr;
    return nullptr;
}
void *view_getholder(View *v) { return v->holder; }
// Two boxes tinged in view 1 with 1, 1 and keep 0 log "tinge 1 (1 1 0): obj-b obj-c". It answers
// null, so this view hands no tinge back even when keep is set.
void *view_tinge(View *v, t_ptr_int count, t_atom *boxes, t_ptr_int a, t_ptr_int b, t_ptr_int keep) {
    std::string e = "tinge " + std::to_string(v->number) + " (" + std::to_string(a) + " " + std::to_string(b) + " " +
                    std::to_string(keep) + "):";
    // Up to four items are listed by id; beyond that only the count is logged, which keeps the
    // expected text for 256 items short.
    if (count > 4) e += " " + std::to_string(count) + " items";
    else
        for (t_ptr_int i = 0; i < count; i++) e += " " + id_of(static_cast<t_object *>(atom_getobj(boxes + i)));
    g_log.push_back(e);
    return nullptr;
}
// An item that is not a box is marked in the log, so an expected text without the mark also proves
// that objects were turned into their boxes before the call.
void *view_inspector(View *v, t_symbol *, long argc, t_atom *argv) {
    std::string e = "inspector " + std::to_string(v->number) + ":";
    for (long i = 0; i < argc; i++) {
        auto *o = static_cast<t_object *>(atom_getobj(argv + i));
        e += " " + id_of(o) + (jbox_isjbox(o) ? "" : "(not a box)");
    }
    g_log.push_back(e);
    return nullptr;
}

// Runs once per process, as s_view stays set. The editor's view class is withdrawn before this one
// is registered under the name "patcherview", so that views made by jpatcher_makeview are the
// logging ones.
void setup_view() {
    if (s_view) return;
    zam_editor::withdraw_view_class();
    s_view = class_new("patcherview", as_method(view_new), as_method(view_free), sizeof(View), nullptr, A_GIMME, 0);
    class_addmethod(s_view, as_method(view_vis), "vis", 0);
    class_addmethod(s_view, as_method(view_patchernotify), "patchernotify", A_GIMME, 0);
    // A_CANT methods receive plain C arguments, so their signatures must match what callers pass;
    // A_GIMME methods receive a symbol, a count and atoms.
    class_addmethod(s_view, as_method(view_getholder), "getholder", A_CANT, 0);
    class_addmethod(s_view, as_method(view_tinge), "tinge", A_CANT, 0);
    class_addmethod(s_view, as_method(view_inspector), "inspector", A_GIMME, 0);
    class_register(S("nobox"), s_view);
}

View *view_number(int n) {
    for (View *v : s_views)
        if (v->number == n) return v;
    return nullptr;
}

// ---- An embedding box ("bpatcher"), the holder of a view inside one
// ("bpatcher_holder") and an associate that opens its patcher. ----

struct Embed {
    // First member, since the fixture casts the box it gets from boxtest::make to Embed.
    t_jbox b;
    t_object *sub;
};
t_class *s_embed = nullptr;
void *embed_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<Embed *>(object_alloc(s_embed));
    if (!x) return nullptr;
    if (jbox_new(&x->b, 0, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    // The box is its own object, so no separate object stands behind it.
    jbox_set_object(&x->b.b_ob, &x->b.b_ob);
    x->sub = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    // Ties the inner patcher to this box, which is how it comes to be contained within a
    // "bpatcher". It is done before jbox_ready, so the box is complete when it is announced as
    // ready.
    jpatcher_set_box(x->sub, &x->b.b_ob);
    jbox_ready(&x->b);
    return x;
}
void *embed_free(Embed *x) {
    jbox_free(&x->b);
    if (x->sub) object_free(x->sub);
    x->sub = nullptr;
    return nullptr;
}

// Serves two classes: the holder, which makes no use of answer, and the associate, whose
// "openassoc" returns it.
struct Plain {
    t_object ob;
    t_object *answer;
};
t_class *s_holder = nullptr;
t_class *s_assoc = nullptr;
void *assoc_openassoc(Plain *x, t_object *p) {
    g_log.push_back(std::string("openassoc ") + (p ? "patcher" : "null"));
    return x->answer;
}

// A box class whose object, when freed with its patcher, asks to be shown.
struct Dying {
    t_object ob;
};
t_class *s_dying = nullptr;
void *dying_new() { return object_alloc(s_dying); }
// Runs in the middle of object_free on the patcher. object_show expects an array of objects, so
// the address of a local pointer is passed with a count of 1.
void dying_free(Dying *x) {
    t_object *self = &x->ob;
    object_show(1, &self);
}

// Called before each test, but each class is guarded by its own pointer and so is made once. If
// some other "bpatcher" box class exists, s_embed stays null and the RevealEmbedded tests are
// skipped.
bool setup_classes_once() {
    setup_classes();
    setup_view();
    if (!s_embed && !class_findbyname(S("box"), S("bpatcher"))) {
        s_embed = class_new("bpatcher", as_method(embed_new), as_method(embed_free), sizeof(Embed), nullptr, A_GIMME, 0);
        s_embed->c_flags |= CLASS_FLAG_NEWDICTIONARY;
        jbox_initclass(s_embed, 0);
        class_register(S("box"), s_embed);
    }
    // Not registered, and neither is s_assoc below: plain_object allocates from the class pointer,
    // so no lookup by name is needed.
    if (!s_holder) s_holder = class_new("bpatcher_holder", nullptr, nullptr, sizeof(Plain), nullptr, 0);
    if (!s_assoc) {
        s_assoc = class_new("reveal_assoc", nullptr, nullptr, sizeof(Plain), nullptr, 0);
        class_addmethod(s_assoc, as_method(assoc_openassoc), "openassoc", A_CANT, 0);
    }
    // A user-interface box: the box is its own object.
    using UiBox = boxtest::SelfBox<0, 0, 4901>;
    if (!UiBox::cls()) {
        t_class *c = UiBox::setup("reveal_ui", 0);
        c->c_flags |= CLASS_FLAG_UIOBJECT;
        class_register(S("box"), c);
    }
    if (!s_dying) {
        s_dying = class_new("reveal_dying", as_method(dying_new), as_method(dying_free), sizeof(Dying), nullptr, 0);
        class_register(S("box"), s_dying);
    }
    return true;
}

class Reveal : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes_once();
        g_log.clear();
        // Numbering restarts with each test, which lets the expected texts name view 1 or 2
        // outright.
        s_viewnumber = 0;
    }
    // The order matters. Views go first, while their patchers and holders still exist; each
    // view_free shortens s_views, which ends the loop. Then come the plain objects, and last the
    // patchers, newest first.
    void TearDown() override {
        while (!s_views.empty()) object_free(&s_views.back()->ob);
        for (t_object *o : plain) object_free(o);
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        loadbang_clearqueue();
    }
    // The fixture owns what is loaded and frees it in TearDown. A failed load answers null and is
    // not recorded, so callers must check the result.
    t_object *load(const std::string &patcher) {
        t_object *p = load_text(file_json(patcher));
        if (p) made.push_back(p);
        return p;
    }
    t_object *plain_object(t_class *c, t_object *answer = nullptr) {
        auto *x = static_cast<Plain *>(object_alloc(c));
        x->answer = answer;
        plain.push_back(&x->ob);
        return &x->ob;
    }
    int views_of(t_object *p) { return static_cast<int>(object_attr_getlong(p, S("numviews"))); }
    std::vector<t_object *> made, plain;
};

// A top patcher with box a and a closed subpatcher (box s) holding b and c.
std::string two_levels() {
    // Each entry is an id, the text of the box and the JSON of an inner patcher, empty when the
    // box has none.
    const std::string sub = patcher_json({{"obj-b", "lbrec b", ""}, {"obj-c", "lbrec c", ""}});
    return patcher_json({{"obj-a", "lbrec a", ""}, {"obj-s", "p inner", sub}});
}

// ---- Finding the patcher and the view. ----

TEST_F(Reveal, ThePatcherIsFoundFromTheObjectItsBoxOrAUserInterfaceBox) {
    t_object *p = load(two_levels());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    ASSERT_NE(sub, nullptr);
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("id"), S("obj-ui"));
    t_object *ui = boxtest::make(sub, d, "reveal_ui");
    ASSERT_NE(ui, nullptr);
    jpatcher_makeview(sub, nullptr);
    jpatcher_makeview(p, nullptr);
    // The subpatcher's view was made first, so with the counter at 2 it is number 1 and the top
    // patcher's view is number 2. Both patchers have a view, so a wrong choice of patcher shows up
    // as the wrong view.
    View *subview = view_number(s_viewnumber - 1), *topview = view_number(s_viewnumber);
    ASSERT_NE(subview, nullptr);
    t_object *stranger = plain_object(s_holder);
    const struct {
        const char *what;
        t_object *item;
        View *want;
    } cases[] = {
        {"nothing", nullptr, nullptr},
        {"an object of no patcher", stranger, nullptr},
        {"the object in a box", object_of(sub, "obj-b"), subview},
        {"its object box", box_of(sub, "obj-b"), subview},
        {"a user-interface box", ui, subview},
        {"a subpatcher's box", box_of(p, "obj-s"), topview},
    };
    for (const auto &c : cases) {
        g_log.clear();
        t_object *want = c.want ? &c.want->ob : nullptr;
        // The box of a subpatcher counts as an item of the patcher it sits in, not of the one it
        // holds, hence the top view for obj-s.
        EXPECT_EQ(object_reveal(c.item, 0), want) << c.what;
        EXPECT_TRUE(g_log.empty()) << c.what << ": flag 0 opens nothing";
    }
}

TEST_F(Reveal, AClosedSubpatcherOpensOnlyWhenShown) {
    t_object *p = load(two_levels());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    t_object *b = object_of(sub, "obj-b");
    ASSERT_NE(b, nullptr);

    object_show_ifvisible(1, &b);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(views_of(sub), 0) << "nothing opened";
    EXPECT_EQ(object_reveal(b, 0), nullptr);

    object_show(1, &b);
    EXPECT_EQ(views_of(sub), 1);
    // Opening a closed subpatcher logs no "vis"; only showing it again while open does.
    EXPECT_EQ(g_log, (std::vector<std::string>{"new view 1", "tinge 1 (1 1 0): obj-b"}));

    // Now open: shown again it is brought forward; shown if visible it is
    // only tinged.
    g_log.clear();
    t_object *items[] = {b, object_of(sub, "obj-c")};
    object_show(2, items);
    object_show_ifvisible(2, items);
    // object_show gives the "vis" and the first tinge, object_show_ifvisible the second tinge
    // alone. Two items of one patcher share a single tinge call.
    EXPECT_EQ(g_log, (std::vector<std::string>{"vis 1", "tinge 1 (1 1 0): obj-b obj-c", "tinge 1 (1 1 0): obj-b obj-c"}));
    EXPECT_EQ(views_of(sub), 1);
}

TEST_F(Reveal, NullAndEmptyArgumentsDoNothing) {
    t_object *p = load(two_levels());
    ASSERT_NE(p, nullptr);
    t_object *b = object_of(sub_of(p, "obj-s"), "obj-b");
    // An array whose one entry is null, a different case from the null array passed above it.
    t_object *none = nullptr;
    object_show(1, nullptr);
    object_show(0, &b);
    object_show(-3, &b);
    object_show(1, &none);
    object_show_ifvisible(1, nullptr);
    object_inspect(1, nullptr);
    object_inspect(0, &b);
    object_tinge(nullptr, 1, &b);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(views_of(sub_of(p, "obj-s")), 0);
}

// ---- Tinge and inspector. ----

TEST_F(Reveal, TheTingePassesAtMost256ItemsAndSkipsNullOnes) {
    t_object *p = load(two_levels());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    t_object *view = jpatcher_makeview(sub, nullptr);
    ASSERT_NE(view, nullptr);
    t_object *b = object_of(sub, "obj-b"), *c = object_of(sub, "obj-c");
    const struct {
        size_t count;
        const char *want;
    } cases[] = {{1, "tinge 1 (1 1 0): obj-b"}, {4, "tinge 1 (1 1 0): obj-b obj-c obj-b obj-c"},
                 {256, "tinge 1 (1 1 0): 256 items"}, {300, "tinge 1 (1 1 0): 256 items"}};
    for (const auto &k : cases) {
        std::vector<t_object *> items(k.count);
        // Alternates the two objects, so four items log as b c b c and a change of order or a
        // dropped repeat would show.
        for (size_t i = 0; i < k.count; i++) items[i] = i % 2 ? c : b;
        g_log.clear();
        object_tinge(view, static_cast<t_atom_long>(k.count), items.data());
        // 256 passes whole and 300 is cut to 256, so the limit is tested both at its edge and past
        // it.
        EXPECT_EQ(g_log, (std::vector<std::string>{k.want})) << k.count;
    }
    t_object *holes[] = {nullptr, c, nullptr};
    g_log.clear();
    object_tinge(view, 3, holes);
    // Null entries are taken out before the call: three items with two holes reach the view as a
    // count of 1, not as "null" entries.
    EXPECT_EQ(g_log, (std::vector<std::string>{"tinge 1 (1 1 0): obj-c"}));
}

TEST_F(Reveal, TheInspectorGetsTheBoxesOfTheItemsThatHaveOne) {
    t_object *p = load(two_levels());
    ASSERT_NE(p, nullptr);
    t_object *sub = sub_of(p, "obj-s");
    t_object *stranger = plain_object(s_holder);
    // One of each kind: an object that must be turned into its box, one without a box that must be
    // left out, and a box that passes as it is.
    t_object *items[] = {object_of(sub, "obj-b"), stranger, box_of(sub, "obj-c")};
    object_inspect(3, items);
    EXPECT_EQ(g_log, (std::vector<std::string>{"new view 1", "inspector 1: obj-b obj-c"}));
    // The first item decides the patcher: one of none opens nothing.
    g_log.clear();
    t_object *first_stranger[] = {stranger, object_of(sub, "obj-b")};
    object_inspect(2, first_stranger);
    EXPECT_TRUE(g_log.empty());
}

// ---- A patcher shown inside an embedding box. ----

class RevealEmbedded : public Reveal {
protected:
    // Skipping or a failed assertion returns early and leaves the members null; the test body does
    // not run after a skip, while TearDown still does.
    void SetUp() override {
        Reveal::SetUp();
        if (!s_embed) GTEST_SKIP() << "another \"bpatcher\" class is registered";
        top = load(patcher_json({}));
        ASSERT_NE(top, nullptr);
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("id"), S("obj-bp"));
        embed = reinterpret_cast<Embed *>(boxtest::make(top, d, "bpatcher"));
        ASSERT_NE(embed, nullptr);
        // Owned by the embedding box and freed in embed_free, so it must not be added to made, or
        // it would be freed twice.
        sub = embed->sub;
        // What the patcher holds, made as a box of its own would be.
        t_object *d2 = dictionary_new();
        dictionary_appendsym(d2, S("id"), S("obj-in"));
        // A "reveal_ui" box is its own object, so inner serves both as the item to show and as the
        // box named in the log.
        inner = boxtest::make(sub, d2, "reveal_ui");
        g_log.clear();
    }
    // A view inside the embedding box.
    View *held_view() {
        // The view is made as any other and becomes a held one only when its holder is set. The
        // holder belongs to plain, which TearDown frees after the views.
        auto *v = reinterpret_cast<View *>(jpatcher_makeview(sub, nullptr));
        v->holder = plain_object(s_holder);
        return v;
    }
    t_object *top = nullptr, *sub = nullptr, *inner = nullptr;
    Embed *embed = nullptr;
};

TEST_F(RevealEmbedded, APatcherShownOnlyInsideItsBoxGetsAWindowOfItsOwn) {
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(jpatcher_containedwithin(sub, S("bpatcher"), 1), 1);
    View *held = held_view();
    g_log.clear();
    EXPECT_EQ(object_reveal(inner, 0), &held->ob) << "flag 0: the first view, held or not";
    object_show(1, &inner);
    // Held view 1 is passed over and view 2 is made, and unlike a closed subpatcher's new window
    // it is sent "vis" as well.
    EXPECT_EQ(g_log, (std::vector<std::string>{"new view 2", "vis 2", "tinge 2 (1 1 0): obj-in"}));
    EXPECT_EQ(views_of(sub), 2);
    // Shown again, the view of its own is taken.
    g_log.clear();
    object_show(1, &inner);
    EXPECT_EQ(g_log, (std::vector<std::string>{"vis 2", "tinge 2 (1 1 0): obj-in"}));
}

TEST_F(RevealEmbedded, TheAssociateOpensThePatcherWhenItCan) {
    ASSERT_NE(inner, nullptr);
    View *held = held_view();
    // An associate that answers a view: that view is the result.
    t_object *opener = plain_object(s_assoc, &held->ob);
    // From here on the associate is asked before any window is made for the patcher.
    jpatcher_set_assoc(sub, opener);
    g_log.clear();
    EXPECT_EQ(object_reveal(inner, 1), &held->ob);
    // A single reveal calls "openassoc" twice, each time with a patcher. There is no "new view"
    // entry, as the associate's answer is enough.
    EXPECT_EQ(g_log, (std::vector<std::string>{"openassoc patcher", "openassoc patcher"}));
    EXPECT_EQ(views_of(sub), 1) << "no window of its own";
    // One that answers none: the patcher is made visible and its first
    // view answered.
    reinterpret_cast<Plain *>(opener)->answer = nullptr;
    g_log.clear();
    EXPECT_EQ(object_reveal(inner, 1), &held->ob);
    EXPECT_EQ(g_log, (std::vector<std::string>{"openassoc patcher", "openassoc patcher"}));
    // TearDown frees the associate before the patchers, so the patcher must not go on pointing to
    // it.
    jpatcher_set_assoc(sub, nullptr);
}

TEST_F(RevealEmbedded, AViewOutsideTheBoxIsTakenBeforeAHeldOne) {
    ASSERT_NE(inner, nullptr);
    held_view();
    // Made second, so it is number 2 behind the held view. Choosing simply the first view would
    // log "vis 1" instead.
    auto *own = reinterpret_cast<View *>(jpatcher_makeview(sub, nullptr));
    g_log.clear();
    object_show(1, &inner);
    EXPECT_EQ(g_log, (std::vector<std::string>{"vis 2", "tinge 2 (1 1 0): obj-in"}));
    EXPECT_EQ(own->number, 2);
    EXPECT_EQ(views_of(sub), 2);
}

// ---- A patcher being freed. ----

TEST_F(Reveal, AnObjectOfAPatcherBeingFreedOpensNothingAndSaysWhy) {
    t_object *p = load(patcher_json({{"obj-s", "p inner", patcher_json({{"obj-d", "reveal_dying", ""}})}}));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(object_of(sub_of(p, "obj-s"), "obj-d"), nullptr);
    // Must exist before object_free, since the message is posted while the patcher is being freed.
    PostCapture posts;
    // The test frees the patcher itself; left in the list, it would be freed again in TearDown.
    made.clear();
    object_free(p);
    EXPECT_TRUE(posts.has("cannot be shown: its patcher is being freed", 1)) << posts.dump();
    EXPECT_TRUE(g_log.empty()) << "no view made for it";
    // Checks the views themselves as well as the log: none was made by the dying object and left
    // behind.
    EXPECT_TRUE(s_views.empty());
}

} // namespace
