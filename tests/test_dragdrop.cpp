// Item drags and drops: the drag's name and the table of live drags, the
// text functions' buffers (a second call, another thread), item strings
// and symbols, drag roles, the actions receivers offer, carrying out a
// drop (first action, Alt with two, the Alt menu with its own look), the
// drop target's messages and the clue text, and desktop files dropped on a
// patcher view.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "zam/zam.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jdrag.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace zam_editor;

namespace {

// The callbacks of things, receivers and file-drop owners append a line here when called. Tests
// compare the vector as a whole, so the order of calls counts as much as their content. It is
// cleared in SetUp and again inside tests, to drop lines logged by preparatory calls.
std::vector<std::string> g_log;

// ---- Dragged things: a name and, for one class, a drag role. ----

struct Thing {
    // Has to stay the first field: the object is allocated as a Thing but handed around and freed
    // as a t_object.
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
};
t_class *s_rolething = nullptr, *s_plainthing = nullptr;
// The name goes out through the pointer, not the return value. A thing made without a name writes
// null, which is how the "no name" item of the item tests comes about.
void *thing_getname(Thing *x, t_symbol **out) {
    if (out) *out = x->name;
    return nullptr;
}
// Registered for the role class alone, so plain things leave no trace of a drop in the log. A null
// flag pointer is logged as -1 to tell it from a flag of 0.
void *thing_selectdropped(Thing *, t_int32 *flag) {
    g_log.push_back("selectdropped " + std::to_string(flag ? *flag : -1));
    return nullptr;
}
void setup_things() {
    // One pointer guards both classes, since they are made together in this call.
    if (s_rolething) return;
    s_rolething = class_new("dragrolething", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_addmethod(s_rolething, as_method(thing_getname), "getname", A_CANT, 0);
    class_addmethod(s_rolething, as_method(thing_selectdropped), "selectdropped", A_CANT, 0);
    // The attribute reads the struct field at this offset, so thing() sets a role just by writing
    // the field.
    class_addattr(s_rolething, attr_offset_new("dragrole", gensym("symbol"), 0, nullptr, nullptr, offsetof(Thing, dragrole)));
    class_register(gensym("nobox"), s_rolething);
    s_plainthing = class_new("dragplainthing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_addmethod(s_plainthing, as_method(thing_getname), "getname", A_CANT, 0);
    class_register(gensym("nobox"), s_plainthing);
}
// The role also picks the class. With a null role the object has no "dragrole" attribute
// whatsoever, which is a different case from an attribute with an empty value. The caller owns the
// result and frees it, directly or through keep().
t_object *thing(const char *name, const char *role = nullptr) {
    setup_things();
    auto *x = static_cast<Thing *>(object_alloc(role ? s_rolething : s_plainthing));
    x->name = name ? gensym(name) : nullptr;
    x->dragrole = role ? gensym(role) : nullptr;
    return &x->ob;
}

// ---- A receiver that offers the actions it is told to and logs. ----

struct Receiver {
    t_object ob;
};
t_class *s_receiver = nullptr;
// Read when "acceptsdrag" arrives, so a new offer takes effect at the next
// isInterestedInDragSource, not when it is assigned.
std::vector<std::string> g_offer; // action messages offered on "acceptsdrag"
// Adds one action per offered message, using the message name as the data symbol too so that
// rec_action can tell which one ran. "act_a" gives the text "do act_a with %s"; the %s is left for
// the drag code to fill with the item's name. The result is 1 even with an empty offer, so a
// receiver can take a drag and still offer no action.
void *rec_acceptsdrag(Receiver *, t_object *drag, t_object *) {
    g_log.push_back("acceptsdrag");
    for (const std::string &m : g_offer)
        jdrag_add(drag, nullptr, gensym(m.c_str()), ("do " + m + " with %s").c_str(), gensym(m.c_str()));
    return reinterpret_cast<void *>(1);
}
// Logs the position, so tests can check that the point given to the target arrives unchanged.
void *rec_dragenter(Receiver *, t_object *, t_object *, void *, t_atom_long x, t_atom_long y) {
    g_log.push_back("dragenter " + std::to_string(x) + " " + std::to_string(y));
    return nullptr;
}
void *rec_dragmove(Receiver *, t_object *, t_object *, void *, t_atom_long, t_atom_long) {
    g_log.push_back("dragmove");
    return nullptr;
}
void *rec_dragexit(Receiver *, t_object *, t_object *, void *) {
    g_log.push_back("dragexit");
    return nullptr;
}
void *rec_dragdrop(Receiver *, t_object *, t_object *, void *, t_atom_long x, t_atom_long y) {
    g_log.push_back("dragdrop " + std::to_string(x) + " " + std::to_string(y));
    return nullptr;
}
// Serves three messages and identifies them by the data symbol. A non-null third argument adds "
// nonzero" to the line, which makes the exact log comparison in the drop test fail.
void *rec_action(Receiver *, t_object *drag, void *zero, t_object *view, t_symbol *data) {
    g_log.push_back(std::string("action ") + (data ? data->s_name : "?") + (zero ? " nonzero" : ""));
    return nullptr;
}
t_object *receiver() {
    if (!s_receiver) {
        s_receiver = class_new("droptestreceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(s_receiver, as_method(rec_acceptsdrag), "acceptsdrag", A_CANT, 0);
        class_addmethod(s_receiver, as_method(rec_dragenter), "dragenter", A_CANT, 0);
        class_addmethod(s_receiver, as_method(rec_dragmove), "dragmove", A_CANT, 0);
        class_addmethod(s_receiver, as_method(rec_dragexit), "dragexit", A_CANT, 0);
        class_addmethod(s_receiver, as_method(rec_dragdrop), "dragdrop", A_CANT, 0);
        for (const char *m : {"act_a", "act_b", "act_c"}) class_addmethod(s_receiver, as_method(rec_action), m, A_CANT, 0);
        class_register(gensym("nobox"), s_receiver);
    }
    return static_cast<t_object *>(object_alloc(s_receiver));
}

// Gives DragRecipient a fixed receiver without a real component behind it. The receiver is
// borrowed: the fixture's keep() frees it.
class TestRecipient : public DragRecipient {
public:
    explicit TestRecipient(t_object *r) : r(r) {}
    t_object *getDragReceiver() override { return r; }
    t_object *r;
};

// A drag reaches a target as text alone, so the source component is null here. The default point
// is for calls whose position is not checked.
juce::DragAndDropTarget::SourceDetails details(const char *description, int x = 5, int y = 6) {
    return juce::DragAndDropTarget::SourceDetails(juce::var(description), nullptr, juce::Point<int>(x, y));
}

class DragTest : public ::testing::Test {
protected:
    // The modifier keys are a process-wide static, so they are reset here and in TearDown;
    // otherwise an Alt left down by a failed assertion would change the next test's choice of
    // action.
    void SetUp() override {
        juce::MessageManager::getInstance();
        g_log.clear();
        g_offer.clear();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    }
    void TearDown() override {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        // The function a test installs captures that test's locals by reference, so it must not
        // stay installed after the test body has returned.
        set_drop_menu_function(nullptr);
        // Frees in the order of the keep() calls. Tests keep the drag before its items, so the
        // drag goes first and the items it refers to are still alive at that moment.
        for (t_object *o : owned) object_free(o);
    }
    // Returns its argument so that it can wrap a creation call. An object given to it must not
    // also be freed by the test.
    t_object *keep(t_object *o) {
        owned.push_back(o);
        return o;
    }
    std::vector<t_object *> owned;
};

// ---- The drag's name. ----

TEST_F(DragTest, ADescriptionNamesOnlyALiveDrag) {
    // Not kept, because the test frees this drag itself halfway through.
    t_object *a = jdrag_new();
    t_object *b = keep(jdrag_new());
    const std::string da = jdrag_tostring(a), db = jdrag_tostring(b);
    EXPECT_NE(da, db);
    for (char c : da) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << da;
    EXPECT_EQ(jdrag_fromstring(da.c_str()), a);
    EXPECT_EQ(jdrag_fromstring(db.c_str()), b);
    // The drag's address is no name: text is never read back as a pointer.
    char address[40];
    // Printed in the same lowercase hex form as a real name, so the lookup has to refuse it for
    // not being in the table, not for its shape.
    std::snprintf(address, sizeof address, "%" PRIxPTR, reinterpret_cast<uintptr_t>(a));
    EXPECT_EQ(jdrag_fromstring(address), nullptr);
    object_free(a);
    EXPECT_EQ(jdrag_fromstring(da.c_str()), nullptr) << "a freed drag is not found again";
    // Text that is empty, not hex, a file address, zero, too long for 64 bits, or signed: each
    // must give null.
    for (const char *other : {"", "zz", "file:///tmp/x", "0", "ffffffffffffffffff", "-1"})
        EXPECT_EQ(jdrag_fromstring(other), nullptr) << other;
    std::string upper = db;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A name made of digits alone is the same in upper case and would rightly be found, so the
    // check applies only when the case change altered something.
    if (upper != db) {
        EXPECT_EQ(jdrag_fromstring(upper.c_str()), nullptr);
    }
    EXPECT_EQ(jdrag_fromstring(nullptr), nullptr);
}

TEST_F(DragTest, TextsSurviveTheNextCallAndOtherThreads) {
    t_object *a = keep(jdrag_new()), *b = keep(jdrag_new());
    t_object *ta = keep(thing("alpha")), *tb = keep(thing("beta"));
    jdrag_addsource(a, ta, nullptr);
    jdrag_addsource(b, tb, nullptr);
    // The raw pointer is kept on purpose, next to a copy of its text: comparing the two later
    // shows whether another call wrote into the same buffer.
    const char *sa = jdrag_tostring(a);
    const std::string sacopy = sa;
    const char *sb = jdrag_tostring(b);
    EXPECT_EQ(std::string(sa), sacopy) << "the second drag's text did not overwrite the first";
    EXPECT_NE(std::string(sb), sacopy);
    const char *ia = jdrag_getitemstring(a, 0, 0, 0);
    const char *ib = jdrag_getitemstring(b, 0, 0, 0);
    EXPECT_STREQ(ia, "alpha");
    EXPECT_STREQ(ib, "beta");
    // A hundred rounds are enough to come back to the first buffer of a short ring, so buffers
    // shared between threads would show up as changed text.
    std::thread other([&] {
        for (int i = 0; i < 100; i++) {
            jdrag_getitemstring(b, 0, 0, 0);
            jdrag_tostring(b);
        }
    });
    other.join();
    EXPECT_STREQ(ia, "alpha") << "another thread has buffers of its own";
    EXPECT_EQ(std::string(sa), sacopy);
}

// ---- Items. ----

TEST_F(DragTest, ItemStringsAndSymbols) {
    t_object *d = keep(jdrag_new());
    // Longer than the text buffer. The result is cut to 2047 characters, which with the ending
    // null makes 2048 bytes.
    const std::string longname(3000, 'n');
    // The checks below use these positions: index 4 is the thing without a name, 5 the long name,
    // and the null object added after the loop becomes 6.
    const char *names[] = {"two words", "/Users/me/patches/synth.zampat", "/a/b/tune.wav", "plain", nullptr,
                           longname.c_str()};
    for (const char *n : names) jdrag_addsource(d, keep(thing(n)), nullptr);
    jdrag_addsource(d, nullptr, nullptr);
    EXPECT_EQ(jdrag_itemcount(d), 7);
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 0, 0), "two words");
    EXPECT_STREQ(jdrag_getitemstring(d, 0, 1, 100), "\"two words\"");
    EXPECT_STREQ(jdrag_getitemstring(d, 3, 1, 100), "plain");
    // The quoted text is 11 characters long. A length of 5 counts the ending null, so 4 characters
    // remain.
    EXPECT_EQ(std::strlen(jdrag_getitemstring(d, 0, 1, 5)), 4u) << "quoted copy cut to rezLength";
    EXPECT_STREQ(jdrag_getitemstring(d, 4, 0, 0), "") << "no name";
    EXPECT_STREQ(jdrag_getitemstring(d, 6, 0, 0), "") << "no object";
    EXPECT_STREQ(jdrag_getitemstring(d, 99, 0, 0), "") << "out of range";
    EXPECT_STREQ(jdrag_getitemstring(d, -1, 0, 0), "");
    EXPECT_EQ(std::strlen(jdrag_getitemstring(d, 5, 0, 0)), 2047u);
    // Both the folders and ".zampat" are dropped: "/Users/me/patches/synth.zampat" becomes
    // "synth". For the sound file only the folders go.
    EXPECT_EQ(jdrag_getitemsymbol(d, 1), gensym("synth")) << "a patcher file's name without its suffix";
    EXPECT_EQ(jdrag_getitemsymbol(d, 2), gensym("tune.wav")) << "other suffixes stay";
    EXPECT_EQ(jdrag_getitemsymbol(d, 3), gensym("plain"));
    EXPECT_EQ(jdrag_getobject(d, 99), nullptr);

    // The call allocates the atom array and the caller releases it with sysmem_freeptr. There is
    // one atom per item, and the nameless item gets the empty symbol, so indexes still line up
    // with the items.
    t_atom_long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(jdrag_attribute_getnames(d, &n, &av), 0);
    ASSERT_EQ(n, 7);
    EXPECT_EQ(atom_getsym(av + 3), gensym("plain"));
    EXPECT_EQ(atom_getsym(av + 4), gensym(""));
    sysmem_freeptr(av);
}

TEST_F(DragTest, DragRolesMatchEveryItemOrAny) {
    struct Case {
        std::vector<const char *> roles; // nullptr: an item without the attribute
        const char *role;
        // With 0 the role must match on every item, with 1 a single match is enough. An item
        // without the attribute counts as no match, and a drag with no items matches in neither
        // mode.
        t_atom_long flags;
        bool match;
    };
    const Case cases[] = {
        {{"file", "folder"}, "file", 0, false},
        {{"file", "folder"}, "file", 1, true},
        {{"file", "file"}, "file", 0, true},
        {{"folder"}, "file", 1, false},
        {{"file", nullptr}, "file", 0, false},
        {{nullptr, "file"}, "file", 1, true},
        {{}, "file", 0, false},
        {{}, "file", 1, false},
    };
    for (const Case &c : cases) {
        // Drag and things are made afresh for each case and freed at its end, the drag before the
        // things it refers to.
        t_object *d = jdrag_new();
        std::vector<t_object *> things;
        for (const char *r : c.roles) {
            things.push_back(thing("x", r));
            jdrag_addsource(d, things.back(), nullptr);
        }
        EXPECT_EQ(jdrag_matchdragrole(d, gensym(c.role), c.flags) != 0, c.match)
            << c.roles.size() << " items, flags " << c.flags;
        object_free(d);
        for (t_object *t : things) object_free(t);
    }
}

// ---- Actions and drops. ----

TEST_F(DragTest, BoxAndObjectActionsDependOnTheLock) {
    // An unlocked patcher offers a second action, connecting a message box, because that edits the
    // patch. Locked, just the direct read is left.
    for (bool locked : {false, true}) {
        std::string text = std::string("{ \"patcher\" : { \"fileversion\" : 1, \"locked\" : ") + (locked ? "1" : "0") +
                           ", \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", "
                           "\"patching_rect\" : [ 10.0, 10.0, 40.0, 22.0 ] } } ], \"lines\" : [ ] } }";
        t_object *p = treetest::load_text(text);
        ASSERT_NE(p, nullptr);
        t_object *box = jpatcher_getboxfromid(p, gensym("obj-1"));
        t_object *d = jdrag_new();
        t_object *t = thing("drum.aif");
        jdrag_addsource(d, t, nullptr);
        jdrag_box_add(d, box, gensym("read"));
        ASSERT_EQ(jdrag_actioncount(d), locked ? 1 : 2);
        EXPECT_STREQ(jdrag_actiondescription(d, 0), "Read drum.aif into this object (using message read)");
        if (!locked) {
            EXPECT_STREQ(jdrag_actiondescription(d, 1), "Connect a message box containing 'read drum.aif' to this object");
        }
        // Without this the object's actions would be added behind the box's, and the counts and
        // index 0 below would refer to the old ones.
        jdrag_clearactions(d);
        jdrag_object_add(d, jbox_get_object(box), gensym("open"));
        ASSERT_EQ(jdrag_actioncount(d), locked ? 1 : 2);
        EXPECT_STREQ(jdrag_actiondescription(d, 0), "Read drum.aif into this object");
        object_free(d);
        object_free(t);
        object_free(p);
    }
}

TEST_F(DragTest, TheDropCarriesOutTheActionChosenByAltAndTheMenu) {
    struct Case {
        std::vector<std::string> offer;
        bool alt;
        // The number the menu function returns, counted from 1: 3 runs act_c, and 0 means the menu
        // was dismissed and nothing runs.
        int menuAnswer; // -1: the menu must not appear
        // Null when nothing may run; then the item must not get "selectdropped" either.
        const char *ran;
    };
    const Case cases[] = {
        {{"act_a", "act_b"}, false, -1, "action act_a"},
        {{"act_a", "act_b"}, true, -1, "action act_b"},
        {{"act_a"}, true, -1, "action act_a"},
        {{"act_a", "act_b", "act_c"}, false, -1, "action act_a"},
        {{"act_a", "act_b", "act_c"}, true, 3, "action act_c"},
        {{"act_a", "act_b", "act_c"}, true, 0, nullptr}, // dismissed
        {{}, true, -1, nullptr},
    };
    for (const Case &c : cases) {
        t_object *r = keep(receiver());
        t_object *d = jdrag_new();
        t_object *t = thing("loop.wav", "file");
        jdrag_addsource(d, t, nullptr);
        g_offer = c.offer;
        TestRecipient target(r);
        const std::string desc = jdrag_tostring(d);
        // This question is what fills the drag with actions, through rec_acceptsdrag. The drop
        // itself does not ask again: no "acceptsdrag" appears in the log afterwards.
        ASSERT_TRUE(target.isInterestedInDragSource(details(desc.c_str())));
        // The screen point where the menu should open. It is separate from the drop position
        // passed to jdrag_process_drop.
        jdrag_setglobalcoords(d, 300, 200);
        std::vector<std::string> shown;
        bool ownLook = false;
        // Replaces the popup menu and answers at once, so the drop runs to its end inside the
        // call. A filled "shown" also proves that the menu was asked for.
        set_drop_menu_function([&](const std::vector<std::string> &items, juce::Point<int> where, juce::LookAndFeel &lnf) {
            shown = items;
            EXPECT_EQ(where, juce::Point<int>(300, 200));
            ownLook = &lnf != &juce::LookAndFeel::getDefaultLookAndFeel() &&
                      lnf.findColour(juce::PopupMenu::backgroundColourId) == juce::Colours::lightyellow;
            return c.menuAnswer;
        });
        // The drop reads the keys from this static, so they must be set before the call.
        if (c.alt) juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
        g_log.clear();
        // The fractions are cut off, not rounded: 12.7 is stored as 12, where rounding would give
        // 13.
        jdrag_process_drop(d, r, nullptr, gensym("dropaction"), 12.7, 30.2);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        double x = 0, y = 0;
        jdrag_getlocation(d, nullptr, &x, &y);
        EXPECT_EQ(x, 12);
        EXPECT_EQ(y, 30);
        if (c.menuAnswer >= 0) {
            EXPECT_EQ(shown, (std::vector<std::string>{"do act_a with loop.wav", "do act_b with loop.wav",
                                                        "do act_c with loop.wav"}));
            EXPECT_TRUE(ownLook) << "the menu has a look of its own";
        } else {
            EXPECT_TRUE(shown.empty());
        }
        if (c.ran) {
            // The item hears "selectdropped" with flag 1 before the receiver gets the action.
            EXPECT_EQ(g_log, (std::vector<std::string>{"selectdropped 1", c.ran}));
        } else {
            EXPECT_TRUE(g_log.empty());
        }
        object_free(d);
        object_free(t);
    }
    EXPECT_NE(juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::PopupMenu::backgroundColourId),
              juce::Colours::lightyellow)
        << "the shared look-and-feel is left alone";
}

TEST_F(DragTest, TheTargetPassesTheDragToItsReceiverAndWritesTheClue) {
    t_object *r = keep(receiver());
    TestRecipient target(r);
    t_object *d = keep(jdrag_new());
    jdrag_addsource(d, keep(thing("kick.wav", "file")), nullptr);
    const std::string desc = jdrag_tostring(d);

    EXPECT_FALSE(target.isInterestedInDragSource(details("not a drag")));
    EXPECT_TRUE(g_log.empty()) << "a description naming no drag does nothing";

    // No actions offered: no "dragmove", nothing in the clue window.
    jclue_writetext(0, "before", "before");
    ASSERT_TRUE(target.isInterestedInDragSource(details(desc.c_str())));
    target.itemDragEnter(details(desc.c_str(), 7, 8));
    target.itemDragMove(details(desc.c_str()));
    // The move was delivered to the target but, with no actions to offer, not passed on to the
    // receiver.
    EXPECT_EQ(g_log, (std::vector<std::string>{"acceptsdrag", "dragenter 7 8"}));
    EXPECT_STREQ(jclue_lasthead(), "before");

    g_offer = {"act_a", "act_b"};
    g_log.clear();
    ASSERT_TRUE(target.isInterestedInDragSource(details(desc.c_str())));
    // Still 2 after the second question, not 4: the old actions are cleared before the receiver
    // adds its own.
    EXPECT_EQ(jdrag_actioncount(d), 2) << "actions are rebuilt on each question";
    ASSERT_TRUE(target.isInterestedInDragSource(details(desc.c_str())));
    EXPECT_EQ(jdrag_actioncount(d), 2);
    target.itemDragMove(details(desc.c_str()));
    // The head is built from the item's drag role, "file", and the receiver's class name; the
    // item's own name, kick.wav, is not used. The text keeps its raw %s, unlike the drop menu,
    // where the name is filled in.
    EXPECT_STREQ(jclue_lasthead(), "Drag file to droptestreceiver");
    EXPECT_STREQ(jclue_lasttext(), "do act_a with %s");
    // The clue follows the keys at each move, by the same rule as the drop: with two actions, Alt
    // takes the second.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::altModifier);
    target.itemDragMove(details(desc.c_str()));
    EXPECT_STREQ(jclue_lasttext(), "do act_b with %s");
    g_offer = {"act_a", "act_b", "act_c"};
    // The longer offer needs a new question to reach the drag. Alt is still held, and with three
    // actions the clue announces the menu instead of naming one.
    ASSERT_TRUE(target.isInterestedInDragSource(details(desc.c_str())));
    target.itemDragMove(details(desc.c_str()));
    EXPECT_STREQ(jclue_lasttext(), "Multiple actions possible, menu will appear when item dropped");
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    g_log.clear();
    target.itemDropped(details(desc.c_str(), 40, 50));
    target.itemDragExit(details(desc.c_str()));
    EXPECT_EQ(g_log, (std::vector<std::string>{"dragdrop 40 50", "dragexit"}));
    EXPECT_STREQ(jclue_lasthead(), "");
    EXPECT_STREQ(jclue_lasttext(), "");
}

// ---- Desktop files onto a patcher view. ----

struct Owner {
    t_object ob;
};
t_class *s_owner = nullptr;
// The answer the owner gives to its messages; the test changes it to steer isInterestedInFileDrag.
t_atom_long g_interest = 0;
// Flattens a message into one line, with floats cut to whole numbers and marked "f". A drag at 10,
// 20 with two files becomes "dragenter 10f 20f 2" and the two paths, so a count sent as a float
// would show. Anything neither float nor long is read as a symbol.
t_zam_err owner_filemsg(Owner *, t_symbol *s, long argc, t_atom *argv, t_atom *rv) {
    std::string e = s->s_name;
    for (long i = 0; i < argc; i++) {
        e += " ";
        if (atom_gettype(argv + i) == A_FLOAT) e += std::to_string(static_cast<int>(atom_getfloat(argv + i))) + "f";
        else if (atom_gettype(argv + i) == A_LONG) e += std::to_string(atom_getlong(argv + i));
        else e += atom_getsym(argv + i)->s_name;
    }
    g_log.push_back(e);
    // The return atom may be null, when the sender wants no answer.
    if (rv) atom_setlong(rv, g_interest);
    return 0;
}
t_object *owner() {
    if (!s_owner) {
        s_owner = class_new("filedropowner", nullptr, nullptr, sizeof(Owner), nullptr, 0);
        for (const char *m : {"isinterestedinfiledrag", "dragenter", "dragmove", "dragexit", "dropfiles"})
            class_addmethod(s_owner, as_method(owner_filemsg), m, A_GIMMEBACK, 0);
        class_register(gensym("nobox"), s_owner);
    }
    return static_cast<t_object *>(object_alloc(s_owner));
}

TEST_F(DragTest, FilesDroppedOnTheCanvasReachTheViewThenExit) {
    t_object *p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"boxes\" : [ ], \"lines\" : [ ] } }");
    ASSERT_NE(p, nullptr);
    t_object *o = owner();
    t_atom av[2];
    atom_setobj(av, p);
    atom_setobj(av + 1, o);
    // The view is built from two atoms, the patcher first and the owner second.
    auto *v = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("patcherview"), 2, av));
    ASSERT_NE(v, nullptr);
    PatcherComponent *pc = view_of(v)->component;
    ASSERT_NE(pc, nullptr);
    // The second path has accents and a space, to show that the bytes arrive unchanged and the
    // path is not split. fromUTF8 is needed because juce::String's plain constructor expects
    // ASCII.
    const juce::StringArray files{"/tmp/one.wav", juce::String::fromUTF8("/tmp/d\xc3\xa9j\xc3\xa0 vu.txt")};
    g_interest = 1;
    EXPECT_TRUE(pc->isInterestedInFileDrag(files));
    g_interest = 0;
    EXPECT_FALSE(pc->isInterestedInFileDrag(files));
    // Drops the lines logged by the two interest questions, so the indexes below start at the
    // enter.
    g_log.clear();
    pc->fileDragEnter(files, 10, 20);
    pc->fileDragMove(files, 11, 21);
    // No fileDragExit is called here, so the fourth logged line has to come from the drop itself.
    pc->filesDropped(files, 12, 22);
    // Has to be an ASSERT: the lines below index the log up to 3.
    ASSERT_EQ(g_log.size(), 4u);
    EXPECT_EQ(g_log[0], "dragenter 10f 20f 2 /tmp/one.wav /tmp/d\xc3\xa9j\xc3\xa0 vu.txt");
    // Compares the name and position alone, here 17 characters with the last space; the file list
    // was checked in full on the enter.
    EXPECT_EQ(g_log[1].substr(0, 17), "dragmove 11f 21f ");
    EXPECT_EQ(g_log[2].substr(0, 18), "dropfiles 12f 22f ");
    EXPECT_EQ(g_log[3].substr(0, 9), "dragexit ") << "the drop ends with the exit";

    // The patcher sets the drop highlight through its view.
    object_method(v, gensym("dragactive"), reinterpret_cast<void *>(1));
    EXPECT_TRUE(pc->getDragAndDropActive());
    object_method(v, gensym("dragactive"), nullptr);
    EXPECT_FALSE(pc->getDragAndDropActive());
    // The view's component names the patcher as the receiver of item drags, and the view object as
    // the reference passed along.
    EXPECT_EQ(pc->getDragReceiver(), p);
    EXPECT_EQ(pc->getDragReference(), v);
    // The view goes first, since it was made on the owner and the patcher.
    object_free(v);
    object_free(o);
    object_free(p);
    for (int i = 0; i < 5; i++) zam_tick();
}

} // namespace
