// The patcher's controller: nested transactions make one undo entry, empty
// ones none; undo and redo of removing, creating and connecting boxes give
// back ids, stacking order and cords with the same serial numbers; cancel;
// text typed into a box, changed in place or replacing the box, as one
// entry; the paste cascade; copy, cut, paste and duplicate through the text
// clipboard; refusals (boxes that are gone, text that is no patcher, a box
// the debugger holds, a prototype that does not exist, a missing file);
// the clean serial behind the patcher's "dirty" answer.
#include "zam_test_support.h"
#include "temp_folder.h"

#include "zam/zam.h"

#include "core/files/prototypes_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// gensym interns its text, so two calls with the same text give the same pointer. That lets a test
// compare a box's id with S("obj-6") by pointer instead of by letters.
t_symbol *S(const char *s) { return gensym(s); }

// The t_jbox must stay the first member: the tests cast the box pointer they get from the patcher
// straight to CtlBox or to t_jbox, and both have to start at the same address.
struct CtlBox {
    t_jbox b;
    void *out[2];
};
// Null until setup_class has registered the class, which makes it the mark for "already done" as
// well.
t_class *s_ctlbox = nullptr;
// The "annotation" each new box found in its dictionary ("" when none).
std::vector<std::string> s_annotations;
// When set, a box receiving "int" tries to cut itself (it is then on the
// message stack).
t_object *s_cut_controller = nullptr;
// Written by ctlbox_int while a message is running and read by the test once outlet_int has
// returned. The test sets it to 0 first, so a -1 can only come from the refused cut.
t_zam_err s_cut_result = 0;

// The box's dictionary is expected as the second atom; with fewer atoms, or another type there, no
// box is made. The annotation is noted before jbox_new runs, so s_annotations lists the boxes in
// the order in which they were started.
void *ctlbox_new(t_symbol *, long argc, t_atom *argv) {
    if (argc < 2 || atom_gettype(argv + 1) != A_OBJ) return nullptr;
    auto *x = static_cast<CtlBox *>(object_alloc(s_ctlbox));
    const char *note = nullptr;
    dictionary_getstring(static_cast<t_object *>(atom_getobj(argv + 1)), S("annotation"), &note);
    s_annotations.push_back(note ? note : "");
    if (jbox_new(&x->b, JBOX_FLAG_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    inlet_new(x, nullptr);
    // Outlets are made from right to left, so the one made last, out[0], is outlet 0 of a cord and
    // out[1] is outlet 1.
    x->out[1] = outlet_new(x, nullptr);
    x->out[0] = outlet_new(x, nullptr);
    return x;
}
void *ctlbox_free(CtlBox *x) {
    jbox_free(&x->b);
    return nullptr;
}
// Normally the number goes on through outlet 0. With s_cut_controller set the box asks for its own
// removal instead and passes nothing on, so a message travelling down a chain of these boxes ends
// at the first one it meets.
void *ctlbox_int(CtlBox *x, t_atom_long n) {
    if (s_cut_controller) {
        t_atom a;
        // The box is named by its object here, where most tests give its id as a symbol; the
        // controller's calls are used with both kinds of atom.
        atom_setobj(&a, x);
        s_cut_result = jpatchercontroller_cutboxes(s_cut_controller, 1, &a);
    } else {
        outlet_int(x->out[0], n);
    }
    return nullptr;
}

// A text box: "enter" leaves it as it is unless its text reads "ctlbox",
// when it asks the patcher to put a "ctlbox" in its place (as an object box
// does when its new text names another class).
struct CtlText {
    // First member for the same reason as in CtlBox: the object is handled through t_jbox and
    // t_object pointers.
    t_jbox b;
    void *out;
};
t_class *s_ctltext = nullptr;

void *ctltext_new(t_symbol *, long argc, t_atom *argv) {
    auto *x = static_cast<CtlText *>(object_alloc(s_ctltext));
    if (jbox_new(&x->b, JBOX_FLAG_TEXTFIELD | JBOX_FLAG_DRAWFIRSTIN, argc, argv) != 0) {
        object_free(x);
        return nullptr;
    }
    inlet_new(x, nullptr);
    x->out = outlet_new(x, nullptr);
    jbox_ready(&x->b);
    return x;
}
void *ctltext_free(CtlText *x) {
    jbox_free(&x->b);
    return nullptr;
}
// Builds {"boxes": [{"box": {"zamclass": "ctlbox"}}]} and sends it to the patcher with this box as
// the one to replace. The new box's id, place and cords are not in the dictionary, so it is for
// the patcher to carry them over. A null text counts as "leave the box alone".
void *ctltext_enter(CtlText *x) {
    const char *text = jbox_get_text(&x->b.b_ob);
    if (!text || std::strcmp(text, "ctlbox") != 0) return nullptr;
    t_object *entry = dictionary_new();
    dictionary_appenddictionary(entry, S("box"), dictionary_sprintf("@zamclass ctlbox"));
    t_atom e;
    atom_setobj(&e, entry);
    t_object *pd = dictionary_new();
    dictionary_appendatoms(pd, S("boxes"), 1, &e);
    t_atom a[2];
    atom_setobj(a, pd);
    atom_setobj(a + 1, x);
    // The box is gone once the patcher has replaced it.
    object_method_typed(x->b.b_patcher, S("replace"), 2, a, nullptr);
    // x must not be read from here on. The dictionary is a local of this function, so it can still
    // be released after the box has gone.
    object_free(pd);
    return nullptr;
}

// Runs before each test but registers the classes only once per process. s_ctlbox is the guard and
// is set after the text class has been registered, so finding it set means that s_ctltext is ready
// too.
void setup_class() {
    if (s_ctlbox) return;
    s_ctltext = class_new("ctltext", as_method(ctltext_new), as_method(ctltext_free), sizeof(CtlText), nullptr, A_GIMME, 0);
    jbox_initclass(s_ctltext, JBOX_FLAG_TEXTFIELD);
    // A_CANT marks "enter" as a method for C callers with no checked argument list, so it is not
    // something a patch can send as an ordinary message.
    class_addmethod(s_ctltext, as_method(ctltext_enter), "enter", A_CANT, 0);
    s_ctltext->c_flags |= CLASS_FLAG_BOX;
    class_register(S("box"), s_ctltext);
    s_ctlbox = class_new("ctlbox", as_method(ctlbox_new), as_method(ctlbox_free), sizeof(CtlBox), nullptr, A_GIMME, 0);
    jbox_initclass(s_ctlbox, 0);
    class_addmethod(s_ctlbox, as_method(ctlbox_int), "int", A_LONG, 0);
    s_ctlbox->c_flags |= CLASS_FLAG_BOX;
    class_register(S("box"), s_ctlbox);
}

// {"box": {"zamclass": cls, "id": id, "patching_rect": r}}
t_object *boxentry(const char *id, t_rect r, const char *cls = "ctlbox") {
    // The inner dictionary is handed to the outer one, so a caller holds and frees just the
    // returned entry. For example boxentry("obj-1", {10, 10, 50, 20}) gives a "ctlbox" entry whose
    // patching_rect is 10 10 50 20: x and y first, then width and height.
    t_object *bd = dictionary_new();
    dictionary_appendsym(bd, S("zamclass"), S(cls));
    dictionary_appendsym(bd, S("id"), S(id));
    t_atom a[4];
    atom_setfloat(a, r.x), atom_setfloat(a + 1, r.y), atom_setfloat(a + 2, r.width), atom_setfloat(a + 3, r.height);
    dictionary_appendatoms(bd, S("patching_rect"), 4, a);
    t_object *e = dictionary_new();
    dictionary_appenddictionary(e, S("box"), bd);
    return e;
}

// Gives each test a new patcher with an empty history. The helpers act through the controller and
// read the result back from the patcher's own lists, so a test sees what really happened and not
// only what a call answered. Boxes are looked up by id each time, because replacing, undoing and
// redoing can put a new object behind an old id.
class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        setup_class();
        clipboard_setsystem(0);
        // The clipboard outlives a test, so its text is emptied here; otherwise a paste could pick
        // up what an earlier test had copied.
        clipboard_settext("");
        p = jpatcher_newdefault();
        ASSERT_NE(p, nullptr);
        c = jpatcher_get_controller(p);
        ASSERT_NE(c, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp has failed, so p can be null here. The
        // controller came from the patcher and is not freed on its own.
        if (p) object_free(p);
    }
    // Makes boxes through the controller (one undo entry).
    void make(const std::vector<std::pair<const char *, t_rect>> &boxes) {
        std::vector<t_atom> a(boxes.size());
        for (size_t i = 0; i < boxes.size(); i++) atom_setobj(&a[i], boxentry(boxes[i].first, boxes[i].second));
        // The whole batch goes in one call, which is why tests expect a depth of 1 after make,
        // however many boxes it was given.
        ASSERT_EQ(jpatchercontroller_newobjects(c, 0, static_cast<t_atom_long>(a.size()), a.data()), 0);
        // The controller does not take over the dictionaries it is given, so they are released
        // here once the boxes exist.
        for (t_atom &x : a) object_free(atom_getobj(&x));
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    // Both boxes must exist. The tests count on this call adding nothing to the undo depth: make,
    // connect and three pastes are expected to leave a depth of 4, not 5.
    void connect(const char *a, t_atom_long o, const char *b, t_atom_long i) {
        ASSERT_EQ(jpatchercontroller_connectobjects(c, box(a), o, box(b), i), 0);
    }
    // The ids in the order of the patcher's box list. Tests with several boxes compare this with
    // an earlier snapshot, so they check that the order is restored without depending on which end
    // of the list is the front.
    std::vector<std::string> order() {
        std::vector<std::string> out;
        t_linklist *l = jpatcher_getboxlist(p);
        for (t_atom_long i = 0; i < linklist_getsize(l); i++)
            out.push_back(jbox_get_id(static_cast<t_object *>(linklist_getindex(l, i)))->s_name);
        return out;
    }
    // Writes each cord as source:outlet>destination:inlet, for example "obj-2:1>obj-4:0". The
    // result is sorted, so two answers are equal when the same cords exist, whatever order the
    // line list holds them in.
    std::vector<std::string> cords() {
        std::vector<std::string> out;
        t_linklist *l = jpatcher_getlinelist(p);
        for (t_atom_long i = 0; i < linklist_getsize(l); i++) {
            auto *line = static_cast<t_object *>(linklist_getindex(l, i));
            out.push_back(std::string(jbox_get_id(jpatchline_get_box1(line))->s_name) + ":" +
                          std::to_string(jpatchline_get_outletnum(line)) + ">" +
                          jbox_get_id(jpatchline_get_box2(line))->s_name + ":" +
                          std::to_string(jpatchline_get_inletnum(line)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The leftmost x of the boxes not in the list of known ids.
    double newx(const std::vector<std::string> &known) {
        // With no new box the answer stays 1e9, so a paste that added nothing fails the comparison
        // instead of passing by chance.
        double x = 1e9;
        t_linklist *l = jpatcher_getboxlist(p);
        for (t_atom_long i = 0; i < linklist_getsize(l); i++) {
            auto *b = static_cast<t_jbox *>(linklist_getindex(l, i));
            if (std::find(known.begin(), known.end(), b->b_id->s_name) == known.end()) x = std::min(x, b->b_patching_rect.x);
        }
        return x;
    }
    // Returned by value, so a snapshot stays valid after the box has been replaced or removed. The
    // id must belong to a box in the patcher.
    t_rect rect(const char *id) { return reinterpret_cast<t_jbox *>(box(id))->b_patching_rect; }
    // Counts the finished entries on the undo stack. An open transaction is not among them until
    // its outermost end, and an undo lowers the count by moving its entry to the redo stack.
    t_atom_long undodepth() {
        return jundo_commandgroup_getsize(jundo_getundostack(jpatchercontroller_gethistory(c), JUNDO_CONTEXT_UNDO));
    }
    t_atom_long dirty() { return object_attr_getlong(p, S("dirty")); }
    t_object *p = nullptr;
    t_object *c = nullptr;
};

// ---- Transactions. ----

TEST_F(Controller, AnEmptyHistoryAnswersNothingAndUndoChangesNothing) {
    EXPECT_EQ(jpatchercontroller_topundoname(c), nullptr);
    EXPECT_EQ(jpatchercontroller_topredoname(c), nullptr);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 0);
    EXPECT_EQ(jpatchercontroller_canundo(c), 0);
    make({{"obj-1", {10, 10, 50, 20}}});
    // The first entry gets serial 1. After the undo and redo below, the top serial is 1 again and
    // not 2: redo puts the old entry back and does not number a new one.
    ASSERT_EQ(jpatchercontroller_topserialnumber(c), 1);
    jpatchercontroller_undo(c);
    // The surplus undo and redo must do nothing. If either disturbed the stacks, the box or its
    // serial would be wrong at the end.
    jpatchercontroller_undo(c); // empty now: nothing
    jpatchercontroller_redo(c);
    jpatchercontroller_redo(c); // empty now: nothing
    EXPECT_EQ(order(), std::vector<std::string>{"obj-1"});
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), 1);
    // Ending or cancelling with no transaction open is an error, answered with -1.
    EXPECT_EQ(jpatchercontroller_endtransaction(c), -1);
    EXPECT_EQ(jpatchercontroller_canceltransaction(c), -1);
}

// Each removal would be an entry by itself. Inside the outer transaction they are held back, so
// the depth stays at 1 through both and rises to 2 only when the outer one ends, under the outer
// name.
TEST_F(Controller, NestedTransactionsMakeOneEntryWithTheOuterName) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {100, 0, 50, 20}}});
    ASSERT_EQ(undodepth(), 1);
    const auto before = order();
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "Outer"), 0);
    t_atom a;
    atom_setsym(&a, S("obj-1"));
    EXPECT_EQ(jpatchercontroller_removeobjects(c, 1, &a), 0);
    atom_setsym(&a, S("obj-2"));
    EXPECT_EQ(jpatchercontroller_removeobjects(c, 1, &a), 0);
    EXPECT_EQ(undodepth(), 1); // nothing pushed while the outer one is open
    EXPECT_EQ(jpatchercontroller_endtransaction(c), 0);
    EXPECT_EQ(undodepth(), 2);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "Outer");
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    jpatchercontroller_undo(c); // one undo reverts both
    EXPECT_EQ(order(), before);
    EXPECT_STREQ(jpatchercontroller_topredoname(c), "Outer");
}

TEST_F(Controller, AnEmptyTransactionLeavesNoTraceAndKeepsTheRedoStack) {
    make({{"obj-1", {0, 0, 50, 20}}});
    jpatchercontroller_undo(c);
    // The undo leaves one entry to redo and none to undo. That redo entry is what the two empty
    // transactions below must not throw away, since a recorded edit empties the redo stack.
    ASSERT_EQ(jpatchercontroller_canredo(c), 1);
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "Nothing"), 0);
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "Inner nothing"), 0);
    EXPECT_EQ(jpatchercontroller_endtransaction(c), 0);
    EXPECT_EQ(jpatchercontroller_endtransaction(c), 0);
    EXPECT_EQ(undodepth(), 0);
    EXPECT_EQ(jpatchercontroller_canredo(c), 1);
    // A new edit does empty it.
    make({{"obj-9", {0, 0, 50, 20}}});
    EXPECT_EQ(jpatchercontroller_canredo(c), 0);
}

// The cord is really made before the cancel, so this checks that the work is reversed and not
// merely left unrecorded. Afterwards depth and serial are those of make alone.
TEST_F(Controller, CancellingPutsBackWhatTheTransactionDidAndRecordsNothing) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {0, 100, 50, 20}}});
    const t_atom_long serial = jpatchercontroller_topserialnumber(c);
    ASSERT_EQ(jpatchercontroller_begintransaction(c, "Drag a cord"), 0);
    // A cord made through the controller inside the open transaction.
    t_object *ld = dictionary_sprintf("@source obj-1 0 @destination obj-2 0");
    ASSERT_NE(ld, nullptr);
    t_object *entry = dictionary_new();
    dictionary_appenddictionary(entry, S("patchline"), ld);
    t_atom a;
    atom_setobj(&a, entry);
    EXPECT_EQ(jpatchercontroller_newlines(c, 1, &a), 0);
    // Freeing the outer entry is enough, since the line dictionary was handed to it. The cord
    // already exists and does not depend on it.
    object_free(entry);
    EXPECT_EQ(cords(), std::vector<std::string>{"obj-1:0>obj-2:0"});
    EXPECT_EQ(jpatchercontroller_canceltransaction(c), 0);
    EXPECT_TRUE(cords().empty());
    EXPECT_EQ(undodepth(), 1);
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), serial);
    // No transaction may stay open after a cancel; later edits would otherwise be collected into
    // it and never reach the undo stack.
    EXPECT_EQ(jpatchercontroller_toptransaction(c), nullptr);
}

// ---- Boxes and cords. ----

TEST_F(Controller, UndoingARemovalRestoresIdsStackingOrderAndCords) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {20, 5, 50, 20}}, {"obj-3", {40, 10, 50, 20}}, {"obj-4", {0, 90, 50, 20}}});
    connect("obj-1", 0, "obj-2", 0);
    connect("obj-2", 1, "obj-4", 0);
    connect("obj-3", 0, "obj-4", 0);
    const auto before = order();
    const auto lines = cords();
    t_atom a[2];
    atom_setsym(a, S("obj-2"));
    atom_setsym(a + 1, S("obj-3"));
    ASSERT_EQ(jpatchercontroller_removeobjects(c, 2, a), 0);
    // The expected order is the old one with the two ids taken out, so the test asks that the
    // remaining boxes keep their places relative to each other.
    std::vector<std::string> left = before;
    left.erase(std::remove_if(left.begin(), left.end(), [](const std::string &s) { return s == "obj-2" || s == "obj-3"; }),
               left.end());
    EXPECT_EQ(order(), left);
    // Each of the three cords ends at obj-2 or obj-3, so removing those two takes them all,
    // although obj-1 and obj-4 stay. Undo therefore has to bring back cords as well as boxes.
    EXPECT_TRUE(cords().empty());
    const t_atom_long serial = jpatchercontroller_topserialnumber(c);
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);
    EXPECT_EQ(rect("obj-3").x, 40);
    jpatchercontroller_redo(c);
    EXPECT_EQ(order(), left);
    // Redo gives the entry its earlier serial back. The dirty answer depends on this, as it
    // compares serials to tell whether the patcher is in its saved state.
    EXPECT_EQ(jpatchercontroller_topserialnumber(c), serial);
    // The second undo works on boxes that redo has removed, so it shows that the entry is still
    // complete after one round trip.
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);
}

TEST_F(Controller, EditsNamingBoxesOrCordsThatAreGoneRecordNothing) {
    make({{"obj-1", {0, 0, 50, 20}}});
    const t_atom_long depth = undodepth();
    t_atom a;
    atom_setsym(&a, S("obj-77"));
    EXPECT_EQ(jpatchercontroller_removeobjects(c, 1, &a), -1);
    // This describes a cord to obj-8, which does not exist. The answer of removelines is not
    // checked; what counts is that the depth below has not moved.
    t_object *gone = dictionary_sprintf("@type jpatchline @box1 obj-1 @outletnum 0 @box2 obj-8 @inletnum 0");
    atom_setobj(&a, gone);
    jpatchercontroller_removelines(c, 1, &a);
    object_free(gone);
    t_atom none;
    atom_setsym(&none, S("obj-77"));
    t_object *d = nullptr;
    EXPECT_EQ(jpatchercontroller_copytodictionary(c, 1, &none, &d), -1);
    // On failure the output pointer is left null, so there is no dictionary for the caller to
    // free.
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(undodepth(), depth);
    EXPECT_EQ(order(), std::vector<std::string>{"obj-1"});
}

TEST_F(Controller, CreatingRecordsItsRemovalAndRedoMakesTheSameBoxes) {
    make({{"obj-5", {5, 6, 50, 20}}});
    // The name the controller gives an entry when the caller has not opened a transaction with a
    // name of its own.
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "insertobject");
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
    jpatchercontroller_redo(c);
    EXPECT_EQ(order(), std::vector<std::string>{"obj-5"});
    EXPECT_EQ(rect("obj-5").y, 6);
    t_object *made = jpatchercontroller_createobject(c, dictionary_sprintf("@zamclass ctlbox @id obj-6"), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(jbox_get_id(made), S("obj-6"));
    // The redo has put the first entry back, which makes one, and createobject adds its own, which
    // makes two.
    EXPECT_EQ(undodepth(), 2);
}

// ---- Text entry. ----

class TextEntry : public Controller {
protected:
    // A text box with that text, made through the controller.
    void make_text(const char *id, t_rect r, const char *text) {
        t_object *e = boxentry(id, r, "ctltext");
        t_object *bd = nullptr;
        // This fetches the inner dictionary that the entry holds, not a copy, so the text appended
        // next becomes part of the entry sent to the controller.
        dictionary_getdictionary(e, S("box"), &bd);
        dictionary_appendstring(bd, S("text"), text);
        t_atom a;
        atom_setobj(&a, e);
        ASSERT_EQ(jpatchercontroller_newobjects(c, 0, 1, &a), 0);
        object_free(e);
        ASSERT_NE(box(id), nullptr);
    }
    std::string text(const char *id) {
        const char *t = jbox_get_text(box(id));
        return t ? t : "(none)";
    }
    // The class name shows whether a box was changed in place ("ctltext") or replaced ("ctlbox"),
    // since its id is the same in both cases.
    std::string cls(const char *id) { return object_classname(box(id))->s_name; }
    // The atom holds the object itself and not its id, so it is good only until that box is
    // replaced or removed.
    t_atom at(const char *id) {
        t_atom a;
        atom_setobj(&a, box(id));
        return a;
    }
    static bool same(const t_rect &a, const t_rect &b) {
        // Exact comparison is meant: undo must put back the stored rectangle itself, not one that
        // is worked out again and comes close.
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    t_rect presentation(const char *id) { return reinterpret_cast<t_jbox *>(box(id))->b_presentation_rect; }
};

TEST_F(TextEntry, TextChangedInPlaceIsOneEditThatUndoPutsBackWithBothRectangles) {
    make_text("obj-1", {10, 10, 80, 20}, "old words");
    const t_rect patching = rect("obj-1"), shown = presentation("obj-1");
    const t_atom_long depth = undodepth();
    t_atom a = at("obj-1");
    // The text field starts the edit at the first change; the box grows
    // while the user types.
    ASSERT_EQ(jpatchercontroller_beginentertext(c, &a), 0);
    t_rect r{10, 10, 160, 40};
    jbox_set_rect_for_sym(box("obj-1"), S("patching_rect"), &r);
    r = {200, 5, 160, 40};
    jbox_set_rect_for_sym(box("obj-1"), S("presentation_rect"), &r);
    // (The box keeps the height its text takes.)
    const t_rect wide = rect("obj-1"), inview = presentation("obj-1");
    // These two guards keep the undo checks below meaningful: had the rectangles not changed,
    // finding the old ones again would prove nothing.
    ASSERT_FALSE(same(wide, patching));
    ASSERT_FALSE(same(inview, shown));
    ASSERT_EQ(jpatchercontroller_entertext(c, &a, 0, "new words"), 0);

    EXPECT_EQ(text("obj-1"), "new words");
    EXPECT_EQ(undodepth(), depth + 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "typing");
    t_object *same_box = box("obj-1");

    jpatchercontroller_undo(c);
    EXPECT_EQ(box("obj-1"), same_box); // changed in place, never made again
    EXPECT_EQ(text("obj-1"), "old words");
    EXPECT_TRUE(same(rect("obj-1"), patching));
    EXPECT_TRUE(same(presentation("obj-1"), shown));
    EXPECT_STREQ(jpatchercontroller_topredoname(c), "typing");

    jpatchercontroller_redo(c);
    EXPECT_EQ(text("obj-1"), "new words");
    EXPECT_TRUE(same(rect("obj-1"), wide));
    EXPECT_TRUE(same(presentation("obj-1"), inview));
    // Undo and redo move the same entry to and fro, so the depth is again one above the start and
    // not two.
    EXPECT_EQ(undodepth(), depth + 1);
}

TEST_F(TextEntry, TextNamingAnotherClassReplacesTheBoxAndUndoBringsTheOldOneBackWithItsCords) {
    // Three separate calls put the text box between two others in the making, with a cord on each
    // side, so a lost stacking place or a lost cord on either side would show.
    make({{"obj-1", {10, 10, 50, 20}}});
    make_text("obj-2", {10, 60, 80, 20}, "words");
    make({{"obj-3", {10, 110, 50, 20}}});
    connect("obj-1", 0, "obj-2", 0);
    connect("obj-2", 0, "obj-3", 0);
    const auto before = order();
    const auto lines = cords();
    const t_atom_long depth = undodepth();
    t_atom a = at("obj-2");

    // Without a begun edit (the path of undo and redo) the controller
    // begins it itself.
    ASSERT_EQ(jpatchercontroller_entertext(c, &a, 0, "ctlbox"), 0);
    EXPECT_EQ(cls("obj-2"), "ctlbox");
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);
    EXPECT_EQ(undodepth(), depth + 1);
    EXPECT_STREQ(jpatchercontroller_topundoname(c), "typing");

    jpatchercontroller_undo(c);
    EXPECT_EQ(cls("obj-2"), "ctltext");
    EXPECT_EQ(text("obj-2"), "words");
    EXPECT_EQ(rect("obj-2").y, 60);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);

    jpatchercontroller_redo(c);
    EXPECT_EQ(cls("obj-2"), "ctlbox");
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);
    // A second undo has to rebuild the text box from what the redo recorded, including its cords.
    jpatchercontroller_undo(c);
    EXPECT_EQ(cls("obj-2"), "ctltext");
    EXPECT_EQ(cords(), lines);
}

TEST_F(TextEntry, TextForABoxThatIsGoneOrNoBoxRecordsNothing) {
    make_text("obj-1", {10, 10, 80, 20}, "words");
    const t_atom_long depth = undodepth();
    t_atom gone;
    atom_setsym(&gone, S("obj-9"));
    // A symbol that names no box and a null atom are both answered with -1, and neither may leave
    // an edit begun behind it.
    EXPECT_EQ(jpatchercontroller_entertext(c, &gone, 0, "other"), -1);
    EXPECT_EQ(jpatchercontroller_entertext(c, nullptr, 0, "other"), -1);
    EXPECT_EQ(jpatchercontroller_beginentertext(c, nullptr), -1);
    // An edit begun twice keeps only the second beginning; ending it makes
    // one entry.
    t_atom a = at("obj-1");
    ASSERT_EQ(jpatchercontroller_beginentertext(c, &a), 0);
    ASSERT_EQ(jpatchercontroller_beginentertext(c, &a), 0);
    // Beginning an edit records nothing yet; the entry appears when entertext ends it.
    EXPECT_EQ(undodepth(), depth);
    ASSERT_EQ(jpatchercontroller_entertext(c, &a, 0, "more words"), 0);
    EXPECT_EQ(undodepth(), depth + 1);
    EXPECT_EQ(text("obj-1"), "more words");
    jpatchercontroller_undo(c);
    EXPECT_EQ(text("obj-1"), "words");
}

// ---- The clipboard. ----

TEST_F(Controller, PastesOfOneCopyCascadeBy15AndACopyStartsAgain) {
    make({{"obj-1", {100, 100, 50, 20}}, {"obj-2", {100, 200, 50, 20}}});
    connect("obj-1", 0, "obj-2", 0);
    t_atom a[2];
    atom_setsym(a, S("obj-1"));
    atom_setsym(a + 1, S("obj-2"));
    // The offset counts pastes since the last copy. The pasted copies shift by 15 each time: the
    // leftmost box at 100 gives 115, then 130, then 145.
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 2, a, 0), 0);
    for (int k = 1; k <= 3; k++) {
        // Taken anew in every round, so that newx looks only at the two boxes this paste added and
        // not at those of earlier rounds.
        const auto known = order();
        ASSERT_EQ(jpatchercontroller_paste(c), 0);
        ASSERT_EQ(order().size(), known.size() + 2);
        EXPECT_EQ(newx(known), 100 + 15 * k) << "paste " << k;
    }
    EXPECT_EQ(cords().size(), 4u); // each pasted pair keeps its own cord
    // One entry from make and one for each of the three pastes; the cord made by connect adds
    // none.
    EXPECT_EQ(undodepth(), 4);
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 2, a, 0), 0);
    const auto known = order();
    ASSERT_EQ(jpatchercontroller_paste(c), 0);
    // The new copy starts the cascade again at 100 + 15, although a pasted pair already stands
    // there.
    EXPECT_EQ(newx(known), 115);
    jpatchercontroller_undo(c);
    // Two boxes, three pastes of two and one more after the second copy make 10; undoing the last
    // paste leaves 8.
    EXPECT_EQ(jpatcher_getboxcount(p), 8);
}

TEST_F(Controller, PastingTextThatIsNoPatcherRecordsNothing) {
    make({{"obj-1", {0, 0, 50, 20}}});
    // None of these holds a usable patcher: empty text, plain words, an empty box list, a text
    // that breaks off, a list, and a "patcher" that is a string. Each must be refused with -1 and
    // leave the depth at 1.
    for (const char *text : {"", "hello", "{\"boxes\": []}", "{\"patcher\": 3", "[1, 2]", "{\"patcher\": \"x\"}"}) {
        clipboard_settext(text);
        EXPECT_EQ(jpatchercontroller_paste(c), -1) << text;
        EXPECT_EQ(undodepth(), 1) << text;
    }
    EXPECT_EQ(order(), std::vector<std::string>{"obj-1"});
    // The offset did not move: the next real paste lands at +15.
    t_atom a;
    atom_setsym(&a, S("obj-1"));
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 1, &a, 0), 0);
    const auto known = order();
    ASSERT_EQ(jpatchercontroller_paste(c), 0);
    EXPECT_EQ(newx(known), 15);
}

// A patcher dictionary that does not convert is reported and records
// nothing: no empty "paste" entry, and the next real paste still lands at
// +15.
TEST_F(Controller, AFailingJsonPasteIsReportedAndRecordsNothing) {
    make({{"obj-1", {0, 0, 50, 20}}});
    for (const char *text : {"{\"patcher\":{\"boxes\":[{\"box\":", "{\"boxes\": [ nope ]}"}) {
        clipboard_settext(text);
        // Made inside the loop and before the paste, so each text is judged by the messages it
        // caused itself.
        PostCapture posts;
        EXPECT_NE(jpatchercontroller_paste(c), 0) << text;
        EXPECT_TRUE(posts.has("clipboard JSON conversion", 1)) << posts.dump();
        EXPECT_EQ(undodepth(), 1) << text;
        EXPECT_EQ(jpatchercontroller_canredo(c), 0);
    }
    EXPECT_STRNE(jpatchercontroller_topundoname(c), "paste");
    t_atom a;
    atom_setsym(&a, S("obj-1"));
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 1, &a, 0), 0);
    const auto known = order();
    ASSERT_EQ(jpatchercontroller_paste(c), 0);
    EXPECT_EQ(newx(known), 15);
}

// Old text from another program pastes its boxes into the patcher (no
// wrapper patcher) and reaches no receiver outside what it builds.
TEST_F(Controller, PastedOldTextAddsItsBoxesAndReachesNothingOutside) {
    // The class is static because it stays registered for the whole process; running the test
    // again must not register it twice. The counter is static too, since the method below has no
    // other way to reach it, and is therefore set to 0 before use.
    static t_class *victim = nullptr;
    static int heard = 0;
    if (!victim) {
        victim = class_new("ctl_clipvictim", nullptr, nullptr, sizeof(t_object), nullptr, 0);
        // The unary plus turns the lambda, which captures nothing, into a plain function pointer
        // that can serve as a method.
        class_addmethod(victim, as_method(+[](t_object *, t_symbol *, long, t_atom *) -> void * {
                            heard++;
                            return nullptr;
                        }),
                        "anything", A_GIMME, 0);
        class_register(S("nobox"), victim);
    }
    auto *v = static_cast<t_object *>(object_alloc(victim));
    // Binding the object to the symbol makes it a receiver that a message to that name would
    // reach. Without this the count would stay 0 for want of a target, and the test would show
    // nothing.
    S("ctl_clipoutside")->s_thing = v;
    heard = 0;
    clipboard_settext("#P newex 10 10 50 196617 + 1;\r#P newex 10 40 50 196617 + 2;\r#P connect 0 0 1 0;\r"
                      "ctl_clipoutside bang;\r");
    PostCapture posts;
    ASSERT_EQ(jpatchercontroller_paste(c), 0);
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
    EXPECT_EQ(cords().size(), 1u);
    EXPECT_EQ(heard, 0);
    EXPECT_TRUE(posts.contains("ctl_clipoutside: message \"bang\" refused")) << posts.dump();
    // Unbound before the object is freed, or the symbol, which lives on, would point at freed
    // memory.
    S("ctl_clipoutside")->s_thing = nullptr;
    object_free(v);
}

// Paste replace takes the box of a copy (held under "patcher"); a
// definition without a box replaces nothing and records nothing.
TEST_F(Controller, PasteReplaceTakesTheCopiedBoxAndADefinitionWithoutOneRecordsNothing) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {0, 50, 80, 30}}});
    t_atom a;
    atom_setsym(&a, S("obj-2"));
    ASSERT_EQ(jpatchercontroller_copyboxes(c, 1, &a, 0), 0);
    atom_setsym(&a, S("obj-1"));
    // The copied box is 80 wide and the target 50, so the width shows which definition was used.
    // The copy itself records nothing: make and this replacement give the depth of 2.
    ASSERT_EQ(jpatchercontroller_pastereplaceboxes(c, 1, &a), 0);
    EXPECT_EQ(undodepth(), 2);
    EXPECT_EQ(rect("obj-1").width, 80);
    // The first definition has no "boxes" at all, the second has a number where the box entries
    // belong.
    for (const char *def : {"@fileversion 1", "@boxes 3"}) {
        t_object *d = dictionary_sprintf(def);
        EXPECT_EQ(jpatchercontroller_replaceboxes(c, d, 1, &a, 0), -1) << def;
        object_free(d);
        EXPECT_EQ(undodepth(), 2) << def;
    }
    jpatchercontroller_undo(c);
    EXPECT_EQ(rect("obj-1").width, 50);
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
}

TEST_F(Controller, PastedCordsJoinOnlyPastedBoxesSoUndoGivesThePatcherBack) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {0, 50, 50, 20}}});
    const auto before = order();
    // The second box cannot be made: its cord would name the patcher's own
    // "obj-2"; the first box's id is taken, so its cord follows it.
    clipboard_settext("{ \"patcher\" : { \"boxes\" : ["
                      " { \"box\" : { \"zamclass\" : \"ctlbox\", \"id\" : \"obj-1\" } },"
                      " { \"box\" : { \"id\" : \"obj-2\" } } ],"
                      " \"lines\" : ["
                      " { \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } },"
                      " { \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-2\", 1 ] } },"
                      " { \"patchline\" : { \"source\" : [ \"obj-1\", 1 ], \"destination\" : [ \"obj-1\", 1 ] } } ] } }");
    // The second entry names no class, so only one box is made and it gets a new id. Two of the
    // three cords name obj-2 and must be dropped, not tied to the patcher's own obj-2. The third
    // runs from the pasted box to itself and survives under the new id, which leaves 3 boxes and
    // one cord.
    ASSERT_EQ(jpatchercontroller_paste(c), 0);
    ASSERT_EQ(order().size(), 3u);
    // A newly pasted box stands at the end of the box list, which is how the test learns the id it
    // was given.
    const std::string pasted = order().back();
    EXPECT_EQ(cords(), std::vector<std::string>{pasted + ":1>" + pasted + ":1"});
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), before);
    EXPECT_TRUE(cords().empty());
    // Replacing still reconnects the old box's cords to the boxes around it.
    connect("obj-1", 0, "obj-2", 0);
    t_object *pd = dictionary_new();
    t_object *entry = dictionary_new();
    dictionary_appenddictionary(entry, S("box"), dictionary_sprintf("@zamclass ctlbox"));
    t_atom e;
    atom_setobj(&e, entry);
    dictionary_appendatoms(pd, S("boxes"), 1, &e);
    t_atom a;
    atom_setsym(&a, S("obj-2"));
    // Here the opposite rule holds: the definition names no cords, yet the one from obj-1 must be
    // found on the new obj-2.
    ASSERT_EQ(jpatchercontroller_replaceboxes(c, pd, 1, &a, 0), 0);
    EXPECT_EQ(cords(), std::vector<std::string>{"obj-1:0>obj-2:0"});
    object_free(pd);
}

TEST_F(Controller, CutCopiesThenRemovesAsOneEntry) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {0, 50, 50, 20}}});
    const auto before = order();
    t_atom a;
    atom_setsym(&a, S("obj-2"));
    ASSERT_EQ(jpatchercontroller_cutboxes(c, 1, &a), 0);
    EXPECT_EQ(order(), std::vector<std::string>{"obj-1"});
    EXPECT_EQ(undodepth(), 2);
    char *text = clipboard_gettext();
    EXPECT_NE(std::string(text).find("obj-2"), std::string::npos);
    // clipboard_gettext hands over memory that the caller has to release.
    sysmem_freeptr(text);
    jpatchercontroller_undo(c);
    EXPECT_EQ(order(), before);
}

TEST_F(Controller, ACutTheDebuggerRefusesLeavesTheClipboardAlone) {
    make({{"obj-1", {0, 0, 50, 20}}, {"obj-2", {0, 50, 50, 20}}});
    connect("obj-1", 0, "obj-2", 0);
    // The mark shows the order of the steps inside a cut: if the copy were written before the
    // refusal, this text would be gone.
    clipboard_settext("what was there");
    msg_debug_settrace(1);
    s_cut_controller = c;
    s_cut_result = 0;
    // obj-2 runs "int" from obj-1's outlet and tries to cut itself.
    auto *one = reinterpret_cast<CtlBox *>(box("obj-1"));
    outlet_int(one->out[0], 1);
    // Both settings are global to the process. Left as they are, a later test that sends an "int"
    // to one of these boxes would have it try to cut itself.
    s_cut_controller = nullptr;
    msg_debug_settrace(0);
    EXPECT_EQ(s_cut_result, -1);
    char *text = clipboard_gettext();
    EXPECT_STREQ(text, "what was there");
    sysmem_freeptr(text);
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
    EXPECT_EQ(undodepth(), 1);
}

TEST_F(Controller, DuplicateMakesOffsetCopiesWithTheirInnerCords) {
    make({{"obj-1", {10, 10, 50, 20}}, {"obj-2", {10, 60, 50, 20}}, {"obj-3", {200, 60, 50, 20}}});
    connect("obj-1", 0, "obj-2", 0);
    connect("obj-2", 0, "obj-3", 0);
    t_atom a[2];
    atom_setsym(a, S("obj-1"));
    atom_setsym(a + 1, S("obj-2"));
    const auto known = order();
    // obj-3 is not duplicated, so the cord from obj-2 to obj-3 has only one end among the copies
    // and is not copied: two old cords and one new one make 3. The copies are shifted by 15, from
    // 10 to 25.
    ASSERT_EQ(jpatchercontroller_duplicateboxes(c, 2, a), 0);
    EXPECT_EQ(jpatcher_getboxcount(p), 5);
    EXPECT_EQ(cords().size(), 3u); // the copy of the inner cord only
    EXPECT_EQ(undodepth(), 2);
    EXPECT_EQ(newx(known), 25);
    jpatchercontroller_undo(c);
    EXPECT_EQ(jpatcher_getboxcount(p), 3);
    EXPECT_EQ(cords().size(), 2u);
}

// ---- Faults mended. ----

// Replacing keeps each box's id, place and cords; every box starts from
// its own copy of the definition, so one box's annotation does not reach
// the next.
TEST_F(Controller, ReplacingKeepsIdsAndCordsAndStartsEachBoxAfresh) {
    make({{"obj-1", {10, 10, 50, 20}}, {"obj-2", {10, 60, 50, 20}}, {"obj-3", {10, 110, 50, 20}}});
    connect("obj-1", 0, "obj-2", 0);
    connect("obj-2", 0, "obj-3", 0);
    const auto before = order();
    const auto lines = cords();
    auto *one = reinterpret_cast<t_jbox *>(box("obj-1"));
    // Six bytes hold the five letters of "first" and the closing zero. Only obj-1 gets an
    // annotation, so it can be seen if it spreads to obj-2.
    one->b_annotation = static_cast<char *>(sysmem_newptr(6));
    std::strcpy(one->b_annotation, "first");
    t_object *def = dictionary_sprintf("@zamclass ctlbox @patching_rect 0 0 80 30");
    t_object *entry = dictionary_new();
    dictionary_appenddictionary(entry, S("box"), def);
    t_atom e;
    atom_setobj(&e, entry);
    t_object *pd = dictionary_new();
    dictionary_appendatoms(pd, S("boxes"), 1, &e);
    t_atom a[4];
    atom_setlong(a, 1); // keep the attributes
    atom_setsym(a + 1, S("obj-1"));
    atom_setsym(a + 2, S("obj-2"));
    atom_setobj(a + 3, pd);
    s_annotations.clear();
    // "replace" [options], dictionary, boxes: the options here are 0.
    t_atom msg[4];
    atom_setlong(msg, 0);
    msg[1] = a[3];
    msg[2] = a[1];
    msg[3] = a[2];
    // The size comes from the definition and the place from the old box: obj-2 becomes 80 wide but
    // stays at y 60, not at the definition's 0. Both boxes are replaced within one entry.
    ASSERT_EQ(jpatchercontroller_replaceboxes(c, pd, 2, msg + 2, 0), 0);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);
    EXPECT_EQ(rect("obj-2").width, 80);
    EXPECT_EQ(rect("obj-2").y, 60);
    EXPECT_EQ(undodepth(), 2);
    jpatchercontroller_undo(c);
    EXPECT_EQ(rect("obj-2").width, 50);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(cords(), lines);
    // With the keep-attributes flag, straight to the patcher.
    one = reinterpret_cast<t_jbox *>(box("obj-1"));
    one->b_annotation = static_cast<char *>(sysmem_newptr(6));
    std::strcpy(one->b_annotation, "first");
    s_annotations.clear();
    t_atom r[4];
    // The order here is the dictionary, the flag, then the boxes. ctltext_enter sends the same
    // message without the flag, with its box directly after the dictionary.
    r[0] = a[3];
    atom_setlong(r + 1, 1);
    r[2] = a[1];
    r[3] = a[2];
    EXPECT_EQ(object_method_typed(p, S("replace"), 4, r, nullptr), 0);
    // One note for each box made, in order. Had both boxes been built from the same dictionary,
    // the annotation put in for obj-1 would still be there for obj-2, and the list would read
    // "first", "first".
    EXPECT_EQ(s_annotations, (std::vector<std::string>{"first", ""}));
    EXPECT_EQ(cords(), lines);
    // Freed only now because both replacements read it; neither changes it or takes it over.
    object_free(pd);
}

TEST_F(Controller, ApplyingAPrototypeAnswersTheReplaceResult) {
    make({{"obj-1", {10, 10, 50, 20}}});
    TempFolder tree;
    ASSERT_EQ(mkdir(tree.sys("object-prototypes").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(tree.sys("object-prototypes/ctlbox").c_str(), 0755), 0);
    // The folder is named after the box's class and the file after the prototype, so "wide" is
    // found for a "ctlbox".
    tree.write("object-prototypes/ctlbox/wide.zamproto",
               "{ \"boxes\" : [ { \"box\" : { \"zamclass\" : \"ctlbox\", \"patching_rect\" : [ 0, 0, 90, 40 ] } } ] }");
    fileformat_add(S(".zamproto"), ZAM_FOURCC('J', 'S', 'O', 'N'), 0, nullptr, nullptr);
    ASSERT_EQ(path_addnamed(1, tree.dir().c_str(), 1), 0);
    // The scan has to come after the file type and the search path are in place, as it is what
    // makes the new prototype known to the controller.
    zamproto::scan_prototypes();
    EXPECT_EQ(jpatchercontroller_applyboxprototype(c, box("obj-1"), S("wide"), 0), 0);
    // The prototype gives the size, 90, while the box keeps its own x of 10 instead of the 0 in
    // the file.
    EXPECT_EQ(rect("obj-1").width, 90);
    EXPECT_EQ(rect("obj-1").x, 10);
    EXPECT_EQ(undodepth(), 2);
    // The search path and the scanned prototypes belong to the process, not to the patcher. Taking
    // the folder out and scanning again keeps "wide" from turning up in later tests.
    path_removepath(tree.path());
    zamproto::scan_prototypes();
}

TEST_F(Controller, ApplyingAPrototypeThatDoesNotExistAnswersAnError) {
    make({{"obj-1", {0, 0, 50, 20}}});
    EXPECT_EQ(jpatchercontroller_applyboxprototype(c, box("obj-1"), S("no such prototype"), 0), -1);
    EXPECT_EQ(undodepth(), 1);
}

TEST_F(Controller, PastingAFileThatIsMissingOrUnreadableAnswersAnError) {
    EXPECT_NE(jpatchercontroller_pastefileat(c, S("surely-not-here.zampat"), 10, 10), 0);
    TempFolder dir;
    dir.write("broken.zampat", "{ \"patcher\" : { \"boxes\" : [ ");
    // The default folder is shared by the whole process, so it is kept here and put back after the
    // call. In between, it lets the broken file be found by its name alone.
    const short old = path_getdefault();
    path_setdefault(dir.path(), 0);
    EXPECT_NE(jpatchercontroller_pastefileat(c, S("broken.zampat"), 10, 10), 0);
    path_setdefault(old, 0);
    // This test makes no boxes, so any entry or box would have come from one of the two failed
    // pastes.
    EXPECT_EQ(undodepth(), 0);
    EXPECT_EQ(jpatcher_getboxcount(p), 0);
}

TEST_F(Controller, DirtyFollowsTheCleanSerialThroughUndoAndRedo) {
    EXPECT_EQ(dirty(), 0);
    make({{"obj-1", {0, 0, 50, 20}}});
    EXPECT_EQ(dirty(), 1);
    TempFolder dir;
    // Saving takes the current top serial, 1, as the clean one. The second make brings it to 2,
    // which is dirty; one undo returns to 1, which is not; another gives 0, dirty again; the redo
    // comes back to 1. A patcher can thus be dirty by having been undone too far.
    ASSERT_EQ(jpatcher_saveto(p, "saved.zampat", dir.path()), 0);
    EXPECT_EQ(dirty(), 0);
    make({{"obj-2", {0, 50, 50, 20}}});
    EXPECT_EQ(dirty(), 1);
    jpatchercontroller_undo(c); // back to the saved state
    EXPECT_EQ(dirty(), 0);
    jpatchercontroller_undo(c); // past it
    EXPECT_EQ(dirty(), 1);
    jpatchercontroller_redo(c);
    EXPECT_EQ(dirty(), 0);
}

} // namespace
// A box the creation object makes from pasted old text ("#N newex",
// "#N toggle") goes into the patcher by itself, not through a box line: the
// paste is still one undo step that takes it away again.
TEST_F(Controller, BoxesTheCreationObjectMakesArePartOfThePasteUndo) {
    for (const char *text : {"#N newex", "#N toggle;\r#P newex 10 40 50 196617 + 2;\r"}) {
        SCOPED_TRACE(text);
        // Read in each round. The round ends with an undo, so the second text starts from the same
        // number of boxes as the first.
        const t_atom_long before = jpatcher_getboxcount(p);
        auto entries = [&] {
            return jundo_commandgroup_getsize(jundo_getundostack(jpatchercontroller_gethistory(c), JUNDO_CONTEXT_UNDO));
        };
        const t_atom_long undos = entries();
        clipboard_settext(text);
        PostCapture posts;
        jpatchercontroller_paste(c);
        // Only "more than before" is asked, as the two texts make different numbers of boxes. The
        // answer of the paste is not checked; its effect is.
        ASSERT_GT(jpatcher_getboxcount(p), before);
        ASSERT_EQ(entries(), undos + 1);
        jpatchercontroller_undo(c);
        EXPECT_EQ(jpatcher_getboxcount(p), before);
        // Redo must bring back the boxes the creation object made, and the undo after it must find
        // and remove them a second time.
        jpatchercontroller_redo(c);
        EXPECT_GT(jpatcher_getboxcount(p), before);
        jpatchercontroller_undo(c);
        EXPECT_EQ(jpatcher_getboxcount(p), before);
    }
}
