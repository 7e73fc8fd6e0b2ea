// The embedded-patcher box "bpatcher" without a display: a patcher file
// found by name (a ".zampat" file preferred beside one of another type),
// embedded contents, reloading that keeps the box's cords, the embed
// switch as one undo step, saving with the parent and reopening, the
// arguments, the background, the old text line and its embedding chain,
// bad input (a missing file, a box naming itself, directly or through
// another, what is no patcher), and the component in each view of the
// parent: offset, zoom, click-through and the holder of the inner view.
#include "zam_test_support.h"
#include "holder_window.h"
#include "patcher_tree_support.h"
#include "temp_folder.h"
#include "box_test_support.h"

#include "jpatcherlib/editor/bpatcher/bpatchercomponent.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jbpatcher.h"
#include "zam/zam_jclue.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_arrange.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_loader_patcher.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Symbols are unique for each string, so the tests compare them as pointers and need no string
// compare.
t_symbol *S(const char *s) { return gensym(s); }

// A patcher file's text: inlet and outlet boxes (in that left-to-right
// order) and object boxes, no cords.
std::string inner_file(int inlets, int outlets, const std::vector<std::string> &objects = {}) {
    // Ids count on through inlets, outlets and objects: inner_file(1, 1, {"+ 1"}) makes obj-1 the
    // inlet, obj-2 the outlet and obj-3 the object box, so count_boxes gives 3. The background
    // colour here is the one the background test expects when the file's own colour shows. The
    // text "boxes" : [ with its spaces is also searched for by tests that insert a box, so its
    // spelling must stay as it is.
    std::string s = "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 300.0, 200.0 ], "
                    "\"bgcolor\" : [ 0.2, 0.3, 0.4, 1.0 ], \"boxes\" : [ ";
    int id = 1;
    bool first = true;
    // The comma goes before each box except the first, so the list is valid JSON for any mix of
    // counts, even when no box is added at all.
    auto add = [&](const std::string &body) {
        s += std::string(first ? "" : ", ") + "{ \"box\" : { \"id\" : \"obj-" + std::to_string(id++) + "\", " + body +
             " } }";
        first = false;
    };
    // Steps of 40 keep the ports apart and in order: the inlets lie at x = 10, 50, 90 and so on.
    // The outlets use the same x positions further down, at y = 150.
    for (int i = 0; i < inlets; i++)
        add("\"zamclass\" : \"inlet\", \"patching_rect\" : [ " + std::to_string(10 + 40 * i) + ".0, 10.0, 25.0, 25.0 ]");
    for (int i = 0; i < outlets; i++)
        add("\"zamclass\" : \"outlet\", \"patching_rect\" : [ " + std::to_string(10 + 40 * i) +
            ".0, 150.0, 25.0, 25.0 ]");
    // The first object box lies at (100, 60) and is 60 by 22, the next at (100, 90). The view
    // tests work out their click points and shifted positions from the first one, so moving it
    // changes their expected numbers. The text goes in unescaped and must not hold a double quote.
    for (size_t i = 0; i < objects.size(); i++)
        add("\"zamclass\" : \"newobj\", \"text\" : \"" + objects[i] + "\", \"patching_rect\" : [ 100.0, " +
            std::to_string(60 + 30 * i) + ".0, 60.0, 22.0 ]");
    return s + " ], \"lines\" : [ ] } }";
}

// A parent patcher's text: "t b" (obj-1) above a bpatcher (obj-2) with the
// given extra keys, "print" (obj-3) below, cords through the bpatcher's
// first inlet and outlet when asked.
std::string parent_file(const std::string &bpatcher_keys, bool cords = true) {
    // The keys are raw JSON pairs without a leading or trailing comma; the comma is put in front
    // only when there are any, since an empty string would otherwise leave a stray one. The box's
    // rectangle, (10, 50) and 200 by 150, is the base for the holder, click and resize numbers in
    // the view tests.
    std::string s =
        "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 500.0, 400.0 ], \"boxes\" : [ "
        "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-1\", \"text\" : \"t b\", "
        "\"patching_rect\" : [ 10.0, 10.0, 40.0, 22.0 ] } }, "
        "{ \"box\" : { \"zamclass\" : \"bpatcher\", \"id\" : \"obj-2\", \"patching_rect\" : [ 10.0, 50.0, 200.0, "
        "150.0 ]" +
        (bpatcher_keys.empty() ? std::string() : ", " + bpatcher_keys) +
        " } }, "
        "{ \"box\" : { \"zamclass\" : \"newobj\", \"id\" : \"obj-3\", \"text\" : \"print\", "
        "\"patching_rect\" : [ 10.0, 250.0, 40.0, 22.0 ] } } ], \"lines\" : [ ";
    // One cord runs into inlet 0 of the box and one out of its outlet 0, so a count of 2 lines
    // means both survived. Pass false for inner files without an inlet and an outlet, where a cord
    // would have nothing to hold on to.
    if (cords)
        s += "{ \"patchline\" : { \"source\" : [ \"obj-1\", 0 ], \"destination\" : [ \"obj-2\", 0 ] } }, "
             "{ \"patchline\" : { \"source\" : [ \"obj-2\", 0 ], \"destination\" : [ \"obj-3\", 0 ] } }";
    return s + " ] } }";
}

// A plain cast without a class check: the caller must know that the box is a bpatcher. A null
// pointer stays null, which inner_of relies on.
t_jbpatcher *BP(t_object *box) { return reinterpret_cast<t_jbpatcher *>(box); }

// The flag is asked before the pointer because an empty box reports itself as its object, as the
// placeholder test expects; a look at the object alone could take the box for its own contents.
// Gives null for a null box as well, so tests can chain it on a failed lookup.
t_object *inner_of(t_object *box) {
    t_jbpatcher *x = BP(box);
    return x && x->haspatcher ? x->b_box.b_object : nullptr;
}

// A null patcher counts as 0 boxes, so a check on lost contents fails with a number and does not
// crash.
long count_boxes(t_object *p) {
    long n = 0;
    for (t_object *b = p ? jpatcher_getfirstobject(p) : nullptr; b; b = jbox_get_nextobject(b)) n++;
    return n;
}

long count_lines(t_object *p) {
    long n = 0;
    for (t_object *l = p ? jpatcher_getfirstline(p) : nullptr; l; l = jpatchline_get_nextline(l)) n++;
    return n;
}

// Starting with a count of 0 and a null pointer makes the getter allocate the atoms, which are
// then ours: they are copied into the vector and freed here. When the attribute can't be read the
// result is empty, which is why callers check the size before they index it.
std::vector<t_atom> arguments_of(t_object *p) {
    t_atom_long n = 0;
    t_atom *v = nullptr;
    std::vector<t_atom> out;
    if (object_attr_getvalueof(p, S("arguments"), &n, &v) == 0 && v) out.assign(v, v + n);
    if (v) sysmem_freeptr(v);
    return out;
}

// Fixture that gives each test its own folder on the search path and owns the patchers the test
// loads. Files go in with write, patchers come from load or open, and TearDown frees them and then
// checks that nothing is left on the embedding chain.
class BPatcher : public ::testing::Test {
protected:
    void SetUp() override {
        // An id below zero is needed because 0 is what a patcher without a folder reads as its
        // path, as the embed test checks; a folder with that id could not be told from none.
        ASSERT_LT(dir.path(), 0);
        ASSERT_EQ(path_addsearchpath(dir.path(), 0), 0);
        // Files written during the test are found without the path cache.
        slow = g_zam_use_slow_but_complete_searching;
        // This is a process-wide setting, so the value found before is kept and put back in
        // TearDown; otherwise later tests would run with the slow search too.
        g_zam_use_slow_but_complete_searching = 1;
    }
    void TearDown() override {
        // Freed from the last loaded to the first, while the folder is still on the search path.
        // This has to come before the chain check at the end, because a box still on the chain
        // leaves it when it is freed.
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        made.clear();
        path_removepath(dir.path());
        g_zam_use_slow_but_complete_searching = slow;
        EXPECT_EQ(S("#BP")->s_thing, nullptr) << "the embedding chain outlived its boxes";
    }
    void write(const std::string &name, const std::string &text) { dir.write(name, text); }
    // Makes a patcher from text alone. It belongs to the fixture, so a test must not free it; a
    // failed load gives null and records nothing.
    t_object *load(const std::string &text) {
        auto *p = treetest::load_text(text);
        if (p) made.push_back(p);
        return p;
    }
    // Unlike load, this reads a real file from the test folder. The tests of files that name
    // themselves need it, since there the outermost patcher has to come from the very file that
    // its inner box names.
    t_object *open(const char *name) {
        auto *p = static_cast<t_object *>(fileload(name, dir.path()));
        if (p) made.push_back(p);
        return p;
    }
    TempFolder dir{"bpatcher"};
    t_atom_long slow = 0;
    // Owned patchers in the order they were loaded. A patcher got by another way, such as
    // fileload_type, must be added by hand or it is never freed.
    std::vector<t_object *> made;
};

} // namespace

// ---- Finding and loading by name. ----

TEST_F(BPatcher, ANameLoadsTheFileAsAnAbstractionWhosePortsAreTheBoxs) {
    // Two inlets against one outlet, so that swapped counts would show in the checks below.
    write("inner.zampat", inner_file(2, 1));
    PostCapture posts;
    t_object *p = load(parent_file("\"name\" : \"inner\""));
    ASSERT_NE(p, nullptr) << posts.dump();
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(box, nullptr);
    t_jbpatcher *x = BP(box);
    t_object *sub = inner_of(box);
    ASSERT_NE(sub, nullptr) << posts.dump();
    EXPECT_EQ(x->isfileinstance, 1);
    EXPECT_EQ(jbox_get_bogus(box), 0);
    EXPECT_EQ(jbox_get_object(box), sub);
    // The parent asks for "inner" and the box ends up with "inner.zampat": the suffix found by the
    // search becomes part of the name, which is also what a later save writes.
    EXPECT_EQ(x->name, S("inner.zampat")) << "the located name is kept";
    EXPECT_EQ(x->path, dir.path());
    EXPECT_EQ(jpatcher_get_box(sub), box);
    EXPECT_EQ(jpatcher_get_parentpatcher(sub), p);
    EXPECT_EQ(zam_jpatcher::P(sub)->abstraction, 1);
    EXPECT_EQ(jbox_numinlets(box), 2);
    EXPECT_EQ(jbox_numoutlets(box), 1);
    EXPECT_EQ(count_lines(p), 2) << "the cords of the file reach the loaded ports";
    // No window of its own opened for a patcher shown inside a box.
    t_linklist *views = jpatcher_getviewlist(sub);
    // A null list and an empty list both mean that no view exists, so either one passes.
    EXPECT_TRUE(!views || linklist_getsize(views) == 0);
}

TEST_F(BPatcher, AnOldSuffixLoadsTheZampatFileBesideIt) {
    // The old text file holds an empty patcher and its twin has 3 inlets, so the inlet count at
    // the end tells which of the two was read, apart from what the name says.
    write("twin.txt", "zam v2;\r#N vpatcher 0 0 100 100;\r#P pop;\r");
    write("twin.zampat", inner_file(3, 0));
    t_object *p = load(parent_file("\"name\" : \"twin.txt\"", false));
    ASSERT_NE(p, nullptr);
    t_jbpatcher *x = BP(jpatcher_getboxfromid(p, S("obj-2")));
    ASSERT_NE(inner_of(&x->b_box.b_ob), nullptr);
    EXPECT_EQ(x->name, S("twin.zampat"));
    // The file type has to follow the file that was really used, not the suffix that was asked
    // for: the request says ".txt" and the box ends with the JSON type.
    EXPECT_EQ(x->filetype, ZAM_FOURCC('J', 'S', 'O', 'N'));
    EXPECT_EQ(jbox_numinlets(&x->b_box.b_ob), 3);
}

// Whatever leaves the box without contents keeps it a placeholder that
// holds its cords.
TEST_F(BPatcher, AnEmptyBoxIsAPlaceholderThatKeepsItsCords) {
    // Each row is one way to end up without contents: the reserved name, an empty name, no name
    // key at all, and a name that no file has. A null error means that the messages are not
    // checked for that row.
    struct Case {
        const char *keys;
        const char *error; // posted, or null
    } cases[] = {
        {"\"name\" : \"<none>\"", nullptr},
        {"\"name\" : \"\"", nullptr},
        {"", nullptr},
        {"\"name\" : \"nosuchfile\"", "bpatcher: error loading patcher nosuchfile"},
    };
    for (const Case &c : cases) {
        PostCapture posts;
        t_object *p = load(parent_file(c.keys));
        ASSERT_NE(p, nullptr) << c.keys;
        t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
        EXPECT_EQ(inner_of(box), nullptr) << c.keys;
        EXPECT_NE(jbox_get_bogus(box), 0) << c.keys;
        // An empty box is its own object. This is the state that inner_of tells apart by the
        // haspatcher flag.
        EXPECT_EQ(jbox_get_object(box), box) << c.keys;
        // Without an inner patcher there are no ports to attach to, so the placeholder itself must
        // accept the cords while the parent's lines are read; otherwise a missing file would cost
        // the user the connections at the next save.
        EXPECT_EQ(count_lines(p), 2) << c.keys << "\n" << posts.dump();
        if (c.error) {
            EXPECT_TRUE(posts.has(c.error)) << posts.dump();
        }
    }
}

TEST_F(BPatcher, NamingAnExistingFileFillsAnEmptyBoxAndKeepsItsCords) {
    PostCapture posts;
    t_object *p = load(parent_file("\"name\" : \"later\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_EQ(inner_of(box), nullptr) << "not written yet";
    write("later.zampat", inner_file(1, 1));
    // Setting the name is what starts a new search, even though the text is the same as in the
    // parent file. The slow search switched on in SetUp is what lets it see a file written only a
    // moment ago.
    object_attr_setsym(box, S("name"), S("later"));
    ASSERT_NE(inner_of(box), nullptr) << posts.dump();
    EXPECT_EQ(jbox_get_bogus(box), 0);
    // Both cords were made while the box was a placeholder. They carry over because the new
    // contents have an inlet 0 and an outlet 0 for them.
    EXPECT_EQ(count_lines(p), 2) << posts.dump();
    EXPECT_EQ(jbox_numinlets(box), 1);
}

// ---- Replacing and reloading. ----

TEST_F(BPatcher, ReloadingKeepsTheCordsWhoseInletsAndOutletsRemain) {
    // The three files hold 2, 3 and 1 boxes and differ in their ports: a and b have one inlet and
    // one outlet, c has only the inlet. The box count shows which file is loaded and the line
    // count what happened to the cords.
    write("a.zampat", inner_file(1, 1));
    write("b.zampat", inner_file(1, 1, {"+ 1"}));
    write("c.zampat", inner_file(1, 0));
    t_object *p = load(parent_file("\"name\" : \"a\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(inner_of(box), nullptr);
    ASSERT_EQ(count_lines(p), 2);
    t_object *before = inner_of(box);
    // From a to b the ports match one for one, so both cords must be carried from the old patcher
    // to the new one although the inlet and outlet boxes behind them are different objects.
    object_method(box, S("replace"), S("b"));
    EXPECT_NE(inner_of(box), before);
    EXPECT_EQ(count_boxes(inner_of(box)), 3);
    EXPECT_EQ(count_lines(p), 2);
    // The outlet is gone in c: only the cord into the box remains.
    object_method(box, S("replace"), S("c"));
    EXPECT_EQ(jbox_numoutlets(box), 0);
    EXPECT_EQ(count_lines(p), 1);
    // "pupdate" loads the same file again.
    t_object *now = inner_of(box);
    // Reloading c leaves 1 cord: the one dropped with the outlet does not come back, and the one
    // into the inlet is neither lost nor doubled.
    object_method(box, S("pupdate"), nullptr, nullptr);
    EXPECT_NE(inner_of(box), nullptr);
    EXPECT_NE(inner_of(box), now);
    EXPECT_EQ(count_lines(p), 1);
}

// ---- Embedded contents. ----

TEST_F(BPatcher, EmbeddedContentsAreNoAbstractionAndSaveWithTheParent) {
    const std::string contents = inner_file(1, 1, {"+ 5"});
    // Strips the outer wrapper to get the bare patcher dictionary: the text after the first colon,
    // up to but not including the last closing brace. For { "patcher" : { X } } that leaves { X },
    // which can then be nested under the parent's own "patcher" key.
    const std::string body = contents.substr(contents.find(':') + 1, contents.rfind('}') - contents.find(':') - 1);
    PostCapture posts;
    t_object *p = load(parent_file("\"embed\" : 1, \"patcher\" : " + body));
    ASSERT_NE(p, nullptr) << posts.dump();
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *sub = inner_of(box);
    ASSERT_NE(sub, nullptr) << posts.dump();
    // The two flags go together: contents from the parent's text belong to the box, so it is not a
    // file instance and the patcher inside is not an abstraction. With a name the first test
    // expects 1 for both.
    EXPECT_EQ(BP(box)->isfileinstance, 0);
    EXPECT_EQ(zam_jpatcher::P(sub)->abstraction, 0);
    EXPECT_EQ(count_boxes(sub), 3);
    EXPECT_EQ(count_lines(p), 2);
    // Saved with the parent and opened again: the same contents and cords.
    ASSERT_EQ(jpatcher_saveto(p, "saved.zampat", dir.path()), 0);
    const std::string saved = dir.read("saved.zampat");
    EXPECT_NE(saved.find("+ 5"), std::string::npos);
    t_object *again = open("saved.zampat");
    ASSERT_NE(again, nullptr) << posts.dump();
    t_object *box2 = jpatcher_getboxfromid(again, S("obj-2"));
    ASSERT_NE(inner_of(box2), nullptr);
    EXPECT_EQ(BP(box2)->embed, 1);
    EXPECT_EQ(count_boxes(inner_of(box2)), 3);
    EXPECT_EQ(count_lines(again), 2);
}

// "+ 7" occurs only in the inner file, so finding it in the saved parent would mean that the
// contents were written out as well. The name must be there with its suffix, in the form the
// search settled on.
TEST_F(BPatcher, AFileInstanceSavesItsNameButNotItsContents) {
    write("fileonly.zampat", inner_file(1, 1, {"+ 7"}));
    t_object *p = load(parent_file("\"name\" : \"fileonly\""));
    ASSERT_NE(inner_of(jpatcher_getboxfromid(p, S("obj-2"))), nullptr);
    ASSERT_EQ(jpatcher_saveto(p, "parent.zampat", dir.path()), 0);
    const std::string saved = dir.read("parent.zampat");
    EXPECT_NE(saved.find("fileonly.zampat"), std::string::npos);
    EXPECT_EQ(saved.find("+ 7"), std::string::npos);
}

// Embedding keeps the file's contents and makes them the box's own;
// leaving the embedded state loads the file again, recording the embedded
// contents in the same undo step.
TEST_F(BPatcher, TogglingEmbedIsOneUndoStepEach) {
    write("toggle.zampat", inner_file(1, 1));
    t_object *p = load(parent_file("\"name\" : \"toggle\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *ctl = jpatcher_get_controller(p);
    ASSERT_NE(ctl, nullptr);
    ASSERT_NE(inner_of(box), nullptr);
    // One atom names the box for the controller and two hold the values to set. The file has 2
    // boxes and the edited contents will have 3, so the box count tells the file's contents from
    // the embedded ones throughout this test.
    t_atom b, on, off;
    atom_setobj(&b, box);
    atom_setlong(&on, 1);
    atom_setlong(&off, 0);

    // The change goes through the parent's controller and not straight to the attribute, because
    // it is the controller that the undo and redo calls below are made on.
    jpatchercontroller_setattr(ctl, 1, &b, S("embed"), 1, &on);
    t_object *sub = inner_of(box);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(BP(box)->isfileinstance, 0);
    EXPECT_EQ(zam_jpatcher::P(sub)->abstraction, 0);
    // Once embedded, the patcher no longer belongs to a folder, so its path is cleared along with
    // the abstraction flag, and the name attribute is disabled below.
    EXPECT_EQ(zam_jpatcher::P(sub)->path, 0);
    EXPECT_NE(object_attr_attr_getlong(box, S("name"), S("disabled")), 0);
    // The embedded contents change.
    t_object *d = reinterpret_cast<t_object *>(dictionary_sprintf("@zamclass newobj @text \"+ 9\" @patching_rect 100. 100. 50. 22."));
    ASSERT_NE(d, nullptr);
    t_atom da, rv;
    atom_setobj(&da, d);
    // The new box is built from the dictionary, but the dictionary stays with this test, which
    // frees it right after the call. This edit brings the contents from 2 boxes to 3.
    object_method_typed(sub, S("newobject"), 1, &da, &rv);
    object_free(d);
    ASSERT_EQ(count_boxes(sub), 3);

    // Switching off throws the edited patcher away and reads the file again, so the count drops
    // from 3 to 2. The discarded state has to be kept with the undo step, or the undo below could
    // bring back only the flag.
    jpatchercontroller_setattr(ctl, 1, &b, S("embed"), 1, &off);
    ASSERT_NE(inner_of(box), nullptr);
    EXPECT_EQ(count_boxes(inner_of(box)), 2) << "the file's contents again";
    EXPECT_EQ(BP(box)->isfileinstance, 1);
    EXPECT_EQ(count_lines(p), 2);

    // One undo must restore three things at once: the embed value, the 3 edited boxes and the file
    // instance flag. The cords are counted too, since the contents behind them are replaced once
    // more.
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(BP(box)->embed, 1);
    ASSERT_NE(inner_of(box), nullptr);
    EXPECT_EQ(count_boxes(inner_of(box)), 3) << "the edited embedded contents come back with the same undo";
    EXPECT_EQ(BP(box)->isfileinstance, 0);
    EXPECT_EQ(count_lines(p), 2);

    // Redo goes back to the file's 2 boxes. It also puts the second step back on the undo stack,
    // which is why two undos are needed further down to reach the start.
    jpatchercontroller_redo(ctl);
    EXPECT_EQ(BP(box)->embed, 0);
    EXPECT_EQ(count_boxes(inner_of(box)), 2);

    // Back before the first step: a file instance of the file again.
    jpatchercontroller_undo(ctl);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(BP(box)->embed, 0);
    EXPECT_EQ(BP(box)->isfileinstance, 1);
    EXPECT_EQ(count_boxes(inner_of(box)), 2);
    EXPECT_EQ(count_lines(p), 2);
}

// The getter hands over one atom that holds a dictionary. The atom array and the dictionary are
// separate: the array is freed as soon as the pointer is read, while the dictionary is kept for
// the two writes and then freed by this test.
TEST_F(BPatcher, ThePatcherDictionaryRebuildsTheContentsAndRefusesAnythingElse) {
    write("pd.zampat", inner_file(1, 0, {"+ 1", "+ 2"}));
    t_object *p = load(parent_file("\"name\" : \"pd\"", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_atom_long n = 0;
    t_atom *v = nullptr;
    ASSERT_EQ(object_attr_getvalueof(box, S("patcherdictionary"), &n, &v), 0);
    ASSERT_EQ(n, 1);
    auto *d = static_cast<t_object *>(atom_getobj(v));
    ASSERT_NE(d, nullptr);
    sysmem_freeptr(v);
    // Emptied first, so that the 3 boxes found afterwards (one inlet and two objects) must have
    // come from the dictionary and not from the earlier load.
    object_method(box, S("replace"), S("<none>"));
    ASSERT_EQ(inner_of(box), nullptr);
    t_atom a;
    atom_setobj(&a, d);
    EXPECT_EQ(object_attr_setvalueof(box, S("patcherdictionary"), 1, &a), 0);
    ASSERT_NE(inner_of(box), nullptr);
    EXPECT_EQ(count_boxes(inner_of(box)), 3);
    // Read twice, the same dictionary gives the same contents.
    EXPECT_EQ(object_attr_setvalueof(box, S("patcherdictionary"), 1, &a), 0);
    EXPECT_EQ(count_boxes(inner_of(box)), 3);
    object_free(d);
    t_object *kept = inner_of(box);
    // Two wrong kinds of value: a number, and an object that is no dictionary. Both must return an
    // error before anything is torn down, which the unchanged inner patcher pointer shows.
    t_atom bad[2];
    atom_setlong(bad, 3);
    atom_setobj(bad + 1, box);
    EXPECT_NE(object_attr_setvalueof(box, S("patcherdictionary"), 1, bad), 0);
    EXPECT_NE(object_attr_setvalueof(box, S("patcherdictionary"), 1, bad + 1), 0);
    EXPECT_EQ(inner_of(box), kept);
}

// ---- Arguments. ----

TEST_F(BPatcher, OnlyNineArgumentsReachThePatcherAndZeroIsFreshEachLoad) {
    // Eleven arguments go in and ten atoms come out: index 0 is a number made new for each load,
    // indexes 1 to 9 hold the first nine arguments, and the 10 and 11 are dropped.
    write("args.zampat", inner_file(0, 0));
    t_object *p = load(parent_file("\"name\" : \"args\", \"args\" : [ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 ]", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(inner_of(box), nullptr);
    std::vector<t_atom> a = arguments_of(inner_of(box));
    ASSERT_EQ(a.size(), 10u);
    for (int i = 1; i <= 9; i++) EXPECT_EQ(atom_getlong(&a[i]), i);
    const t_atom_long zero = atom_getlong(&a[0]);
    object_method(box, S("pupdate"), nullptr, nullptr);
    std::vector<t_atom> b = arguments_of(inner_of(box));
    ASSERT_EQ(b.size(), 10u);
    EXPECT_NE(atom_getlong(&b[0]), zero);
    // One empty atom passes nothing: the rest are 0.
    BP(box)->argc = 1;
    atom_setsym(BP(box)->args, nullptr);
    BP(box)->args[0].a_type = A_NOTHING;
    object_method(box, S("pupdate"), nullptr, nullptr);
    std::vector<t_atom> c = arguments_of(inner_of(box));
    ASSERT_EQ(c.size(), 10u);
    for (int i = 1; i <= 9; i++) EXPECT_EQ(atom_getlong(&c[i]), 0);
}

TEST_F(BPatcher, NewArgumentsReloadAFileInstanceButNotEmbeddedContents) {
    write("reargs.zampat", inner_file(0, 0));
    t_object *p = load(parent_file("\"name\" : \"reargs\"", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *before = inner_of(box);
    ASSERT_NE(before, nullptr);
    t_atom one;
    atom_setlong(&one, 42);
    object_attr_setvalueof(box, S("args"), 1, &one);
    ASSERT_NE(inner_of(box), before);
    // Index 1 holds the first argument, since index 0 is taken by the number that is fresh for
    // each load.
    EXPECT_EQ(atom_getlong(&arguments_of(inner_of(box))[1]), 42);

    object_attr_setlong(box, S("embed"), 1);
    // Read again after the switch, so that the later check compares with the embedded patcher
    // whatever embedding did to the old pointer.
    t_object *embedded = inner_of(box);
    PostCapture posts;
    atom_setlong(&one, 43);
    // Embedded contents may hold edits that exist nowhere else, so new arguments must not rebuild
    // them. The patcher stays the same and the box posts a notice instead.
    object_attr_setvalueof(box, S("args"), 1, &one);
    EXPECT_EQ(inner_of(box), embedded);
    EXPECT_TRUE(posts.contains("args will be updated when patcher is reloaded")) << posts.dump();
}

// ---- Attributes. ----

TEST_F(BPatcher, NoscrollIsLockedDragScrollInverted) {
    t_object *p = load(parent_file("", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    const struct {
        // The last row sets 5: any nonzero value counts as on, so lockeddragscroll reads 0 and
        // noscroll reads back as 1, not as 5.
        t_atom_long set, lockeddragscroll;
    } cases[] = {{1, 0}, {0, 1}, {5, 0}};
    for (const auto &c : cases) {
        object_attr_setlong(box, S("noscroll"), c.set);
        EXPECT_EQ(object_attr_getlong(box, S("lockeddragscroll")), c.lockeddragscroll) << c.set;
        EXPECT_EQ(object_attr_getlong(box, S("noscroll")), c.lockeddragscroll ? 0 : 1) << c.set;
    }
}

TEST_F(BPatcher, AnOffsetMustBeFinite) {
    t_object *p = load(parent_file("\"offset\" : [ 4.0, 5.0 ]", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    PostCapture posts;
    // One bad coordinate refuses the pair. In the last row the 1 is a good value, yet it must not
    // be stored beside the old one: the offset stays at 4, 5 from the parent file.
    const double bad[][2] = {{INFINITY, 0}, {0, -INFINITY}, {NAN, 1}};
    for (const auto &b : bad) {
        t_atom a[2];
        atom_setfloat(a, b[0]);
        atom_setfloat(a + 1, b[1]);
        // Both ways in are tried with the same values, the attribute and the direct call, since
        // code that bypasses the attribute needs the same check.
        object_attr_setvalueof(box, S("offset"), 2, a);
        jbpatcher_setoffset(BP(box), b[0], b[1]);
        EXPECT_EQ(BP(box)->offset[0], 4.0);
        EXPECT_EQ(BP(box)->offset[1], 5.0);
    }
    EXPECT_TRUE(posts.contains("an offset must be finite")) << posts.dump();
}

TEST_F(BPatcher, TheBackgroundModeChoosesTheInnerBackground) {
    write("bg.zampat", inner_file(0, 0));
    t_object *p = load(parent_file("\"name\" : \"bg\", \"bgcolor\" : [ 0.9, 0.8, 0.7, 1.0 ]", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(inner_of(box), nullptr);
    const struct {
        long mode;
        t_jrgba expect;
        bool disabled;
    } cases[] = {
        {0, {0.9, 0.8, 0.7, 0.0}, true},
        {1, {0.2, 0.3, 0.4, 1.0}, true},
        {2, {0.9, 0.8, 0.7, 1.0}, false},
        {0, {0.9, 0.8, 0.7, 0.0}, true},
        {1, {0.2, 0.3, 0.4, 1.0}, true},
    };
    for (const auto &c : cases) {
        object_attr_setchar(box, S("bgmode"), static_cast<char>(c.mode));
        t_jrgba got{};
        jpatcher_get_bgcolor(inner_of(box), &got);
        EXPECT_NEAR(got.red, c.expect.red, 1e-6) << c.mode;
        EXPECT_NEAR(got.green, c.expect.green, 1e-6) << c.mode;
        EXPECT_NEAR(got.blue, c.expect.blue, 1e-6) << c.mode;
        EXPECT_NEAR(got.alpha, c.expect.alpha, 1e-6) << c.mode;
        // The box's colour can be edited only in mode 2, where it is shown in full; in the other
        // two modes the attribute is disabled.
        EXPECT_EQ(object_attr_attr_getlong(box, S("bgcolor"), S("disabled")) != 0, c.disabled) << c.mode;
    }
}

TEST_F(BPatcher, ThePatcherNameAndTheContextMenuNameTheFile) {
    write("menu.zampat", inner_file(0, 0));
    t_object *p = load(parent_file("\"name\" : \"menu\"", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    EXPECT_STREQ(static_cast<const char *>(object_method(box, S("pname"))), "menu.zampat");
    // The count goes in and comes back through the pointer, so it is reset to 0 before each call.
    // The array has room for the two labels that a file instance gives.
    t_atom_long n = 0;
    t_symbol *labels[2] = {nullptr, nullptr};
    object_method(box, S("contextmenu"), &n, labels);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(labels[0], S("Open Original \"menu.zampat\""));
    EXPECT_EQ(labels[1], S("New View of \"menu.zampat\""));
    object_attr_setlong(box, S("embed"), 1);
    n = 0;
    object_method(box, S("contextmenu"), &n, labels);
    // Embedded contents have no original to open, so the first label changes to making a new
    // patcher from them, though it still shows the name of the file they came from.
    EXPECT_EQ(labels[0], S("New Patcher With Contents of \"menu.zampat\""));
    object_attr_setsym(box, S("name"), S("<none>"));
    n = 0;
    object_method(box, S("contextmenu"), &n, labels);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(static_cast<const char *>(object_method(box, S("pname"))), "bpatcher");
}

// ---- The old text line and the embedding chain. ----

TEST_F(BPatcher, TheOldLineBecomesTheBoxDictionary) {
    // The atoms are the box's rectangle (4), its offset (2), then optionally a name, a flags
    // number and any arguments. Each later row extends an earlier one, and -1 or null in the
    // struct means that the key must be missing from the dictionary, not that it holds a default.
    struct Case {
        std::vector<t_atom> atoms;
        t_zam_err result;
        const char *name;                 // null: no entry
        long border, embed, noscroll;     // -1: no entry
        long args;                        // atoms of "args", -1: no entry
    };
    auto longs = [](std::vector<long> v) {
        std::vector<t_atom> a(v.size());
        for (size_t i = 0; i < v.size(); i++) atom_setlong(&a[i], v[i]);
        return a;
    };
    std::vector<t_atom> named = longs({1, 2, 3, 4, 5, 6});
    named.resize(7);
    atom_setsym(&named[6], S("thing"));
    std::vector<t_atom> flagged = named;
    flagged.resize(8);
    // The flags number packs three switches: 7 turns on border, embed and noscroll, while 2 turns
    // on embed alone. With the flags present, the switches that are off are still written, as 0.
    atom_setlong(&flagged[7], 7);
    std::vector<t_atom> withargs = flagged;
    withargs.resize(10);
    atom_setlong(&withargs[8], 11);
    atom_setsym(&withargs[9], S("x"));
    std::vector<t_atom> flags2 = named;
    flags2.resize(8);
    atom_setlong(&flags2[7], 2);
    const Case cases[] = {
        {longs({1, 2, 3, 4, 5}), -1, nullptr, -1, -1, -1, -1},
        {longs({1, 2, 3, 4, 5, 6}), 0, nullptr, -1, -1, -1, -1},
        {named, 0, "thing", -1, -1, -1, -1},
        {flagged, 0, "thing", 1, 1, 1, -1},
        {flags2, 0, "thing", 0, 1, 0, -1},
        {withargs, 0, "thing", 1, 1, 1, 2},
    };
    for (const Case &c : cases) {
        t_object *d = reinterpret_cast<t_object *>(dictionary_new());
        // A copy, because the table is const and the call takes a pointer to atoms it could write
        // to.
        std::vector<t_atom> av = c.atoms;
        EXPECT_EQ(jbpatcher_stdargs(d, S("bpatcher"), static_cast<long>(av.size()), av.data()), c.result);
        if (c.result == 0) {
            t_atom_long n = 0;
            t_atom *v = nullptr;
            ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(d), S("patching_rect"), &n, &v), 0);
            ASSERT_EQ(n, 4);
            // With the atoms 1 to 6, the third one is the width and the last one the vertical
            // offset, so these two checks would catch a shift by one place in either group.
            EXPECT_EQ(atom_getfloat(v + 2), 3.0);
            ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(d), S("offset"), &n, &v), 0);
            ASSERT_EQ(n, 2);
            EXPECT_EQ(atom_getfloat(v + 1), 6.0);
        }
        t_symbol *nm = nullptr;
        if (c.name) {
            ASSERT_EQ(dictionary_getsym(reinterpret_cast<t_dictionary *>(d), S("name"), &nm), 0);
            EXPECT_EQ(nm, S(c.name));
        } else {
            EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(d), S("name")));
        }
        const struct {
            const char *key;
            long want;
        } flags[] = {{"border", c.border}, {"embed", c.embed}, {"noscroll", c.noscroll}};
        for (const auto &f : flags) {
            // Starts at -1, so an entry that can't be read fails the comparison and is not
            // mistaken for a switch that is off.
            t_atom_long got = -1;
            if (f.want < 0) EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(d), S(f.key)));
            else {
                dictionary_getlong(reinterpret_cast<t_dictionary *>(d), S(f.key), &got);
                EXPECT_EQ(got, f.want) << f.key;
            }
        }
        t_atom_long n = 0;
        t_atom *v = nullptr;
        if (c.args < 0) EXPECT_FALSE(dictionary_hasentry(reinterpret_cast<t_dictionary *>(d), S("args")));
        else {
            ASSERT_EQ(dictionary_getatoms(reinterpret_cast<t_dictionary *>(d), S("args"), &n, &v), 0);
            EXPECT_EQ(n, c.args);
        }
        object_free(d);
    }
    // The six atoms would be enough on their own, so the error here comes from the missing
    // dictionary.
    EXPECT_EQ(jbpatcher_stdargs(nullptr, S("bpatcher"), 6, longs({1, 2, 3, 4, 5, 6}).data()), -1);
}

// An embedded box of an old text file takes the nested patcher that
// follows it through "#BP pop".
TEST_F(BPatcher, AnOldTextFileHandsTheNestedPatcherToTheEmbeddedBox) {
    // The order of the lines matters. The bpatcher line has flags 3, border and embed, which puts
    // the box on the chain; the next "#N vpatcher" builds a patcher with two boxes; "#P pop"
    // finishes it; "#BP pop" reaches the box through the symbol and hands it that patcher; the
    // last "#P pop" closes the parent.
    write("old.txt", "zam v2;\r"
                     "#N vpatcher 10 10 400 300;\r"
                     "#P bpatcher 20 20 120 80 5 6 <none> 3;\r"
                     "#N vpatcher 0 0 200 200;\r"
                     "#P newex 10 10 50 196617 + 1;\r"
                     "#P newex 10 60 50 196617 + 2;\r"
                     "#P pop;\r"
                     "#BP pop;\r"
                     "#P pop;\r");
    PostCapture posts;
    auto *p = static_cast<t_object *>(fileload_type("old.txt", dir.path(), ZAM_FOURCC('T', 'E', 'X', 'T')));
    ASSERT_NE(p, nullptr) << posts.dump();
    // This load goes around the fixture's helpers, so the patcher is added by hand to be freed in
    // TearDown.
    made.push_back(p);
    t_object *box = jpatcher_getfirstobject(p);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(object_classname(box), S("bpatcher"));
    t_object *sub = inner_of(box);
    ASSERT_NE(sub, nullptr) << posts.dump();
    EXPECT_EQ(count_boxes(sub), 2);
    EXPECT_EQ(BP(box)->embed, 1);
    EXPECT_EQ(BP(box)->border, 1);
    EXPECT_EQ(BP(box)->offset[0], 5);
    // Taking its patcher also removes the box from the chain: no next box is left in it and the
    // symbol points to nothing, so a later "#BP pop" can't reach it again.
    EXPECT_EQ(BP(box)->nextinchain, nullptr);
    EXPECT_EQ(S("#BP")->s_thing, nullptr);
}

// A box made with embed on from a file where no "pop" follows leaves the
// chain when the load ends; one made outside a load leaves it when freed.
TEST_F(BPatcher, TheEmbeddingChainNeverLeadsToAFreedBox) {
    t_object *p = load(parent_file("\"embed\" : 1", false));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(S("#BP")->s_thing, nullptr) << "cleared at the end of the load";
    // Two boxes made outside any load stay on the chain until freed.
    t_object *ctl = jpatcher_get_controller(p);
    auto make = [&]() {
        t_object *d = reinterpret_cast<t_object *>(dictionary_sprintf("@zamclass bpatcher @embed 1 @patching_rect 300. 10. 100. 100."));
        return jpatchercontroller_createobject(ctl, d, 0);
    };
    t_object *first = make();
    t_object *second = make();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The chain works as a stack: the newest box is bound to the symbol and points to the one made
    // before it, which suits old files where the innermost box gets its "pop" first.
    EXPECT_EQ(S("#BP")->s_thing, second);
    EXPECT_EQ(BP(second)->nextinchain, BP(first));
    t_atom a;
    atom_setobj(&a, second);
    // Removing the box at the head must bind the symbol to the next one, here the first box.
    // Removing that one as well leaves the symbol empty.
    jpatchercontroller_removeobjects(ctl, 1, &a);
    EXPECT_EQ(S("#BP")->s_thing, first);
    atom_setobj(&a, first);
    jpatchercontroller_removeobjects(ctl, 1, &a);
    EXPECT_EQ(S("#BP")->s_thing, nullptr);
    // A "pop" now reaches no freed box: the message has no receiver.
    PostCapture posts;
    EXPECT_EQ(S("#BP")->s_thing, nullptr);
}

TEST_F(BPatcher, APopWithoutAPatcherLeavesTheBoxEmptyAndOffTheChain) {
    t_object *p = load(parent_file("", false));
    t_object *ctl = jpatcher_get_controller(p);
    t_object *d = reinterpret_cast<t_object *>(dictionary_sprintf("@zamclass bpatcher @embed 1 @patching_rect 300. 10. 100. 100."));
    t_object *box = jpatchercontroller_createobject(ctl, d, 0);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(S("#BP")->s_thing, box);
    ASSERT_NE(inner_of(box), nullptr) << "embedding made an empty patcher";
    t_object *other = reinterpret_cast<t_object *>(dictionary_new());
    t_object *saved = g_zam_newest;
    // "pop" takes whatever was made last, which this global holds. Pointing it at a dictionary
    // imitates a load that produced no patcher; the real value goes back right after the call, so
    // the dictionary, freed below, is not left in it.
    g_zam_newest = other;
    PostCapture posts;
    object_method_typed(box, S("pop"), 0, nullptr, nullptr);
    g_zam_newest = saved;
    EXPECT_TRUE(posts.has("what was loaded is not a patcher!")) << posts.dump();
    // The empty patcher that embedding had made is gone as well: a refused handover leaves a
    // placeholder, not the earlier contents.
    EXPECT_EQ(inner_of(box), nullptr);
    EXPECT_NE(jbox_get_bogus(box), 0);
    EXPECT_EQ(S("#BP")->s_thing, nullptr);
    // Handed over by the caller, not the box's: still the caller's to free.
    EXPECT_EQ(object_classname(other), S("dictionary"));
    object_free(other);
}

// ---- Bad input. ----

TEST_F(BPatcher, ABoxNamingItsOwnFileDirectlyOrThroughAnotherLoadsNoLoop) {
    // The box text goes in 12 characters after the start of the search text, which is exactly its
    // length, so right behind the opening bracket. No comma is needed, because inner_file(0, 0)
    // has no other boxes.
    write("self.zampat", inner_file(0, 0).replace(inner_file(0, 0).find("\"boxes\" : [ ") + 12, 0,
                                                 "{ \"box\" : { \"zamclass\" : \"bpatcher\", \"id\" : \"obj-9\", "
                                                 "\"name\" : \"self.zampat\", \"patching_rect\" : [ 0.0, 0.0, 50.0, 50.0 ] } } "));
    const std::string ping = inner_file(0, 0).replace(inner_file(0, 0).find("\"boxes\" : [ ") + 12, 0,
                                                      "{ \"box\" : { \"zamclass\" : \"bpatcher\", \"id\" : \"obj-9\", "
                                                      "\"name\" : \"pong.zampat\", \"patching_rect\" : [ 0.0, 0.0, 50.0, 50.0 ] } } ");
    std::string pong = ping;
    // Both names are 11 characters long, and the name occurs once in the text. That gives two
    // files which differ only in the partner they name: ping loads pong, which asks for ping
    // again.
    pong.replace(pong.find("pong.zampat"), 11, "ping.zampat");
    write("ping.zampat", ping);
    write("pong.zampat", pong);
    for (const char *file : {"self.zampat", "ping.zampat"}) {
        PostCapture posts;
        t_object *p = open(file);
        ASSERT_NE(p, nullptr) << file << "\n" << posts.dump();
        EXPECT_TRUE(posts.contains("patcher attempting to load itself")) << posts.dump();
        EXPECT_TRUE(posts.contains("bpatcher: error loading patcher")) << posts.dump();
        // The innermost box that would repeat the chain stays empty.
        t_object *box = jpatcher_getfirstobject(p);
        int depth = 0;
        // Follows the first box of each level inwards until one is empty. The limit of 10 ends the
        // walk if loading did nest too deeply, so the test fails on the depth check and does not
        // run on.
        while (box && inner_of(box) && depth < 10) {
            box = jpatcher_getfirstobject(inner_of(box));
            depth++;
        }
        EXPECT_LT(depth, 3) << file;
        ASSERT_NE(box, nullptr);
        EXPECT_NE(jbox_get_bogus(box), 0);
    }
}

TEST_F(BPatcher, WhatIsNoPatcherIsRefusedAndLeftToWhoHandedIt) {
    write("ok.zampat", inner_file(1, 0));
    t_object *p = load(parent_file("\"name\" : \"ok\"", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(inner_of(box), nullptr);
    t_object *thing = reinterpret_cast<t_object *>(dictionary_new());
    PostCapture posts;
    // Refusing still drops what the box held: the patcher from ok.zampat is gone afterwards and
    // the box is a placeholder. The dictionary was only offered, so it is still alive and this
    // test frees it.
    object_method(box, S("setpatcher"), thing);
    EXPECT_TRUE(posts.has("what was loaded is not a patcher!")) << posts.dump();
    EXPECT_EQ(inner_of(box), nullptr);
    EXPECT_NE(jbox_get_bogus(box), 0);
    EXPECT_EQ(object_classname(thing), S("dictionary"));
    object_free(thing);
    // Its own parent is refused too: a box cannot hold the patcher it is in.
    object_method(box, S("setpatcher"), p);
    EXPECT_EQ(inner_of(box), nullptr);
    // The refusal must leave no mark on the parent either. If it named this box as its container,
    // the patcher and the box would each hold the other.
    EXPECT_EQ(jpatcher_get_box(p), nullptr);
}

// A text file whose load gives an object that is no patcher: the box
// refuses and frees what its own load made.
TEST_F(BPatcher, ALoadThatMakesNoPatcherLeavesTheBoxEmpty) {
    // The line makes an ordinary object where a patcher is expected, so the load itself yields
    // something and the box has to judge its class. A missing file would fail earlier, in the
    // search.
    write("notapatcher.txt", "zam v2;\r#N thispatcher;\r");
    PostCapture posts;
    t_object *p = load(parent_file("\"name\" : \"notapatcher.txt\"", false));
    ASSERT_NE(p, nullptr);
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    EXPECT_EQ(inner_of(box), nullptr) << posts.dump();
    EXPECT_NE(jbox_get_bogus(box), 0);
}

// ---- The component in each view of the parent. ----

namespace {

// The inner file of the component tests: one object box "+ 1" at
// (100, 60), 60 x 22, on a background of its own colour.
class BPatcherView : public BPatcher {
protected:
    void SetUp() override {
        BPatcher::SetUp();
        // JUCE components need the message manager, so it is created before any view or component
        // exists. The base SetUp has run by then, which the write below needs for its folder.
        juce::MessageManager::getInstance();
        zamtest::setup_holder_window("bpatcherwind");
        write("shown.zampat", inner_file(1, 1, {"+ 1"}));
    }
    void TearDown() override {
        // Views go before the patchers they show, which the base TearDown frees. A test that frees
        // a view itself has to take it out of this list first.
        for (t_object *v : views) object_free(v);
        views.clear();
        BPatcher::TearDown();
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // A view of the parent patcher (held by the test window class).
    t_object *view_of_parent(t_object *p) {
        t_atom av[2];
        atom_setobj(av, p);
        atom_setsym(av + 1, S("bpatcherwind"));
        auto *v = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 2, av));
        if (v) {
            views.push_back(v);
            object_method(v, S("vis"));
        }
        return v;
    }
    // Goes from the view to its component, to the component of the box, to what that contains.
    // Null means that the box has no component in this view or that it is of another kind; the
    // view itself must not be null.
    zam_editor::BPatcherComponent *component_in(t_object *view, t_object *box) {
        zam_editor::PatcherComponent *pc = zam_editor::view_of(view)->component;
        zam_editor::BoxComponent *bc = pc->boxComponentFromBox(box);
        return bc ? dynamic_cast<zam_editor::BPatcherComponent *>(bc->getContainedComponent()) : nullptr;
    }
    // Where the inner canvas point lands in the component, in pixels.
    juce::Point<int> shown_at(zam_editor::BPatcherComponent *c, double x, double y) {
        zam_editor::PatcherComponent *inner = zam_editor::view_of(c->getPatcherview())->component;
        juce::Component *viewed = inner->getViewport()->getViewedComponent();
        int px = 0, py = 0;
        inner->canvasToComponentPosition(viewed, x, y, &px, &py);
        return c->getLocalPoint(viewed, juce::Point<int>(px, py));
    }
    std::vector<t_object *> views;
};

} // namespace

TEST_F(BPatcherView, EachParentViewGetsAComponentWithAnInnerViewInAHolder) {
    t_object *p = load(parent_file("\"name\" : \"shown\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(inner_of(box), nullptr);
    t_object *v1 = view_of_parent(p);
    // Two views of the same parent, so that what belongs to the box (the inner patcher) can be
    // told from what belongs to each view (the component and its inner view).
    t_object *v2 = view_of_parent(p);
    ASSERT_NE(v1, nullptr);
    ASSERT_NE(v2, nullptr);
    zam_editor::BPatcherComponent *c1 = component_in(v1, box), *c2 = component_in(v2, box);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(linklist_getsize(BP(box)->componentlist), 2);
    EXPECT_EQ(c1->getOwner(), BP(box));
    EXPECT_EQ(c1->getParentPatcherview(), v1);
    t_object *iv = c1->getPatcherview();
    ASSERT_NE(iv, nullptr);
    EXPECT_NE(iv, c2->getPatcherview());
    // The lookup goes by the parent's view: asked with the second view, it must give the second
    // component's inner view and not just the first on the list.
    EXPECT_EQ(jbpatcher_innerview(BP(box), v2), c2->getPatcherview());
    EXPECT_EQ(patcherview_get_patcher(iv), inner_of(box));
    // The holder stands in for the inner view's window.
    t_object *holder = nullptr;
    object_method(iv, S("getholder"), &holder);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(object_classname(holder), S("bpatcher_holder"));
    EXPECT_EQ(object_method(holder, S("getassoc")), iv);
    EXPECT_EQ(object_method(holder, S("parentpatcherview")), v1);
    EXPECT_EQ(object_method(holder, S("focusonvis")), nullptr);
    // The rectangle comes back through the pointer. Its numbers are those of the box in the parent
    // file, x = 10 and width 200, although the inner view has no window to measure.
    t_rect r{0, 0, 0, 0};
    EXPECT_NE(object_method(holder, S("getrect"), &r), nullptr);
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.width, 200);
    juce::Component *innercomp = nullptr;
    object_method(iv, S("getcomponent"), &innercomp);
    ASSERT_NE(innercomp, nullptr);
    EXPECT_EQ(innercomp->getParentComponent(), c1);
    EXPECT_EQ(innercomp->getBounds(), c1->getLocalBounds());
    // The inner view is no window: the patcher counts none for closing.
    EXPECT_EQ(object_attr_getlong(inner_of(box), S("numwindowviews")), 0);
    // A new patcher gets new inner views; the old ones went with the old.
    object_method(box, S("pupdate"), nullptr, nullptr);
    EXPECT_NE(c1->getPatcherview(), nullptr);
    EXPECT_EQ(patcherview_get_patcher(c1->getPatcherview()), inner_of(box));
    // A view that goes takes its component off the box's list.
    object_free(v2);
    // The second view was the last one added, so this takes it off the fixture's list. Otherwise
    // TearDown would free it a second time.
    views.pop_back();
    EXPECT_EQ(linklist_getsize(BP(box)->componentlist), 1);
    // Emptied, the box's components hold no inner view.
    object_attr_setsym(box, S("name"), S("<none>"));
    EXPECT_EQ(c1->getPatcherview(), nullptr);
}

TEST_F(BPatcherView, TheOffsetShiftsTheContentsInPatcherUnitsAtAnyZoom) {
    t_object *p = load(parent_file("\"name\" : \"shown\", \"offset\" : [ 20.0, 10.0 ]"));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *v = view_of_parent(p);
    zam_editor::BPatcherComponent *c = component_in(v, box);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->getPatcherview(), nullptr);
    EXPECT_EQ(shown_at(c, 0, 0), juce::Point<int>(20, 10));
    // Contents smaller than the box still move: the view span reaches the
    // shifted origin.
    jbpatcher_setoffset(BP(box), 45, 30);
    EXPECT_EQ(shown_at(c, 0, 0), juce::Point<int>(45, 30));
    // The offset is simply added: 100 + 45 = 145 and 60 + 30 = 90. A negative offset moves the
    // contents left and up, so -30, -5 gives (70, 55) below.
    EXPECT_EQ(shown_at(c, 100, 60), juce::Point<int>(145, 90));
    jbpatcher_setoffset(BP(box), -30, -5);
    EXPECT_EQ(shown_at(c, 100, 60), juce::Point<int>(70, 55));
    // The parent view's zoom reaches the inner view; the offset stays in
    // patcher units.
    object_attr_setfloat(v, S("zoomfactor"), 2.0);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(c->getPatcherview()), 2.0);
    // The zoom applies to the shifted position: (100 - 30) * 2 = 140 and (60 - 5) * 2 = 110. If
    // the offset were in pixels, x would be 200 - 30 = 170.
    EXPECT_EQ(shown_at(c, 100, 60), juce::Point<int>(140, 110));
    // The zoom commands of the parent view reach it too.
    t_atom rv;
    object_method_typed(v, S("zoomin"), 0, nullptr, &rv);
    // From 200 percent one step in gives 300. The inner view has to follow commands as well as the
    // attribute, or the contents would stay at the old size inside a larger box.
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(c->getPatcherview()), 3.0);
    object_method_typed(v, S("showat100percent"), 0, nullptr, &rv);
    EXPECT_DOUBLE_EQ(patcherview_get_zoomfactor(c->getPatcherview()), 1.0);
    EXPECT_EQ(shown_at(c, 100, 60), juce::Point<int>(70, 55));
    object_attr_setfloat(v, S("zoomfactor"), 2.0);
    // Resizing the box keeps the scroll position.
    const juce::Point<int> before = shown_at(c, 100, 60);
    // Only the size changes, from 200 by 150 to 260 by 190. The position is compared at 200
    // percent with a shifted origin, where a scroll that was reset or clamped anew would show.
    t_rect r{10, 50, 260, 190};
    jbox_set_patching_rect(box, &r);
    EXPECT_EQ(shown_at(c, 100, 60), before);
}

// Clicks on the contents: with click-through on, only where an inner box
// lies; otherwise anywhere in the box.
TEST_F(BPatcherView, ClickThroughPassesClicksOnEmptyContents) {
    t_object *p = load(parent_file("\"name\" : \"shown\", \"offset\" : [ 5.0, 5.0 ]"));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *v = view_of_parent(p);
    ASSERT_NE(component_in(v, box), nullptr);
    // Locked, so that the clicks are meant for the contents and not for editing the box.
    patcherview_set_locked(v, 1);
    const struct {
        t_atom_long clickthrough;
        double x, y; // in the parent's canvas
        t_atom_long hit;
    } cases[] = {
        {0, 10 + 5 + 110, 50 + 5 + 70, 1},  // on "+ 1"
        {0, 10 + 20, 50 + 120, 1},          // empty contents
        {1, 10 + 5 + 110, 50 + 5 + 70, 1},
        {1, 10 + 20, 50 + 120, 0},
        {1, 10 + 5 + 100 - 3, 50 + 5 + 70, 0}, // just left of it
    };
    for (const auto &c : cases) {
        object_attr_setlong(box, S("clickthrough"), c.clickthrough);
        // Starts at -1, which counts as a hit, so the rows that expect a miss pass only if the
        // call really writes 0.
        t_atom_long result = -1;
        jbox_hittest(box, v, t_pt{c.x, c.y}, &result, nullptr);
        EXPECT_EQ(result != 0 ? 1 : 0, c.hit) << c.clickthrough << " at " << c.x << ", " << c.y;
    }
    // An empty box takes every click.
    object_attr_setsym(box, S("name"), S("<none>"));
    t_atom_long result = 0;
    jbox_hittest(box, v, t_pt{30, 170}, &result, nullptr);
    EXPECT_NE(result, 0);
}

TEST_F(BPatcherView, TheFrameIsBlackWithABorderAndLightBlueWhileUnlocked) {
    t_object *p = load(parent_file("\"name\" : \"shown\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *v = view_of_parent(p);
    zam_editor::BPatcherComponent *c = component_in(v, box);
    ASSERT_NE(c, nullptr);
    const struct {
        t_atom_long border;
        char locked;
        juce::Colour edge; // transparent: no frame
    } cases[] = {
        {1, 0, juce::Colours::black},
        {1, 1, juce::Colours::black},
        {0, 0, juce::Colours::lightblue},
        {0, 1, juce::Colours::transparentBlack},
    };
    for (const auto &k : cases) {
        object_attr_setlong(box, S("border"), k.border);
        patcherview_set_locked(v, k.locked);
        juce::Image img = c->createComponentSnapshot(c->getLocalBounds(), true, 1.0f);
        // A pixel on the left edge at half height lies on the frame and away from the corners.
        const juce::Colour px = img.getPixelAt(0, img.getHeight() / 2);
        if (k.edge.isTransparent()) {
            // What lies under a missing frame is the contents' own background, so the test only
            // rules out the two frame colours.
            EXPECT_NE(px.getARGB(), juce::Colours::black.getARGB()) << k.border << k.locked;
            EXPECT_NE(px.getARGB(), juce::Colours::lightblue.getARGB()) << k.border << k.locked;
        } else {
            EXPECT_EQ(px.getARGB(), k.edge.getARGB()) << k.border << k.locked;
        }
    }
}

// ---- Gestures and drops on the box. ----

namespace {

// A dragged file: its name and drag role.
struct DraggedFile {
    // The object header has to come first: object_alloc fills it in and the pointer to it doubles
    // as the pointer to the whole struct.
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
};
// The class is made on first use and then shared, since it should be registered only once in a
// run.
t_class *s_dragged = nullptr;
void *dragged_getname(DraggedFile *x, t_symbol **out) {
    if (out) *out = x->name;
    return nullptr;
}
// The file is not opened or looked up here; only its name and role are offered to the drag. The
// caller frees the object, after the drag that refers to it.
t_object *dragged_file(const char *name, const char *role) {
    if (!s_dragged) {
        s_dragged = class_new("bpatcher_draggedfile", nullptr, nullptr, sizeof(DraggedFile), nullptr, 0);
        class_addmethod(s_dragged, as_method(dragged_getname), "getname", A_CANT, 0);
        // The role is readable as an attribute through its offset in the struct, while the name is
        // given by the "getname" message.
        class_addattr(s_dragged, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr,
                                                 offsetof(DraggedFile, dragrole)));
        class_register(S("nobox"), s_dragged);
    }
    auto *x = static_cast<DraggedFile *>(object_alloc(s_dragged));
    x->name = S(name);
    x->dragrole = S(role);
    return &x->ob;
}

using MouseFn = void *(*)(t_object *, t_object *, t_pt, t_atom_long);
// The point is passed by value as two doubles, so the handler has to be called through a pointer
// of its exact type and not through the generic message call. The cast by way of a plain function
// type only changes the pointer's type on the way there.
void mouse(t_object *box, const char *msg, t_object *view, double x, double y, t_atom_long mods) {
    method m = zgetfn(box, S(msg));
    ASSERT_NE(m, nullptr) << msg;
    reinterpret_cast<MouseFn>(reinterpret_cast<void (*)(void)>(m))(box, view, t_pt{x, y}, mods);
}

} // namespace

TEST_F(BPatcherView, APatcherFileDroppedOnTheUnlockedBoxReplacesItsContentsAsOneUndoStep) {
    write("dropped.zampat", inner_file(1, 1, {"+ 3", "+ 4"}));
    t_object *p = load(parent_file("\"name\" : \"shown\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *v = view_of_parent(p);
    const struct {
        const char *role;
        bool accepted;
    } cases[] = {{"patcher", true}, {"helpfile", true}, {"image", false}};
    // A new drag for each role, so that the action count belongs to that role alone. Patcher and
    // help files are offered "Set Patcher"; an image must add no action, even though the name is
    // that of a patcher file.
    for (const auto &c : cases) {
        t_object *drag = jdrag_new();
        t_object *file = dragged_file("dropped.zampat", c.role);
        jdrag_addsource(drag, file, nullptr);
        EXPECT_EQ(object_method(box, S("acceptsdrag_unlocked"), drag, v) != nullptr, c.accepted) << c.role;
        if (c.accepted) {
            ASSERT_EQ(jdrag_actioncount(drag), 1);
            EXPECT_STREQ(jdrag_actiondescription(drag, 0), "Set Patcher");
        } else {
            EXPECT_EQ(jdrag_actioncount(drag), 0);
        }
        jdrag_free(drag);
        object_free(file);
    }
    // The argument works as a flag carried in a pointer: nonzero asks for the inner patcher, null
    // for the box itself.
    EXPECT_EQ(object_method(box, S("dragtarget"), reinterpret_cast<void *>(1)), inner_of(box));
    EXPECT_EQ(object_method(box, S("dragtarget"), nullptr), box);
    t_object *drag = jdrag_new();
    t_object *file = dragged_file("dropped.zampat", "patcher");
    jdrag_addsource(drag, file, nullptr);
    object_method(box, S("drag_replace"), drag, nullptr, v);
    jdrag_free(drag);
    object_free(file);
    EXPECT_EQ(BP(box)->name, S("dropped.zampat"));
    // One inlet, one outlet and two objects make 4 boxes, against 3 in shown.zampat, so the count
    // alone tells the dropped file from the first one, here and after the undo.
    EXPECT_EQ(count_boxes(inner_of(box)), 4);
    EXPECT_EQ(count_lines(p), 2);
    t_object *ctl = jpatcher_get_controller(p);
    jpatchercontroller_undo(ctl);
    EXPECT_EQ(BP(box)->name, S("shown.zampat"));
    EXPECT_EQ(count_boxes(inner_of(box)), 3);
    EXPECT_EQ(count_lines(p), 2);
}

// Command-Shift drags shift the contents: always while unlocked, while
// locked only with "lockeddragscroll".
TEST_F(BPatcherView, CommandShiftDragsMoveTheContents) {
    t_object *p = load(parent_file("\"name\" : \"shown\""));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    t_object *v = view_of_parent(p);
    zam_editor::BPatcherComponent *c = component_in(v, box);
    ASSERT_NE(c, nullptr);
    // Both keys are needed together; the rows with just one of them expect no movement even in an
    // unlocked view.
    const t_atom_long both = ZAM_MODIFIER_COMMAND | ZAM_MODIFIER_SHIFT;
    const struct {
        char locked;
        t_atom_long lockeddragscroll, mods;
        bool moves;
    } cases[] = {
        {0, 0, both, true},
        {0, 0, ZAM_MODIFIER_COMMAND, false},
        {0, 0, ZAM_MODIFIER_SHIFT, false},
        {1, 0, both, false},
        {1, 1, both, true},
    };
    for (const auto &k : cases) {
        // Back to 0, 0 for each row, so that a row which should not move can't pass or fail
        // because of the one before.
        jbpatcher_setoffset(BP(box), 0, 0);
        patcherview_set_locked(v, k.locked);
        object_attr_setlong(box, S("lockeddragscroll"), k.lockeddragscroll);
        mouse(box, "mousedown", v, 50, 50, k.mods);
        // The pointer passes through (5, 7) and ends at (10, 2) from where it was pressed. The
        // result must be 10, 2: adding the whole distance at each step would give 15, 9.
        mouse(box, "mousedrag", v, 55, 57, k.mods);
        mouse(box, "mousedrag", v, 60, 52, k.mods);
        mouse(box, "mouseup", v, 60, 52, k.mods);
        EXPECT_EQ(BP(box)->dragging, 0);
        if (k.moves) {
            EXPECT_EQ(BP(box)->offset[0], 10) << int(k.locked) << k.mods;
            EXPECT_EQ(BP(box)->offset[1], 2) << int(k.locked) << k.mods;
            EXPECT_EQ(shown_at(c, 0, 0), juce::Point<int>(10, 2));
            // The clue is updated during the drag and must show the final offset, in the same
            // numbers that the box stores.
            EXPECT_STREQ(jclue_lasthead(), "Move bpatcher Contents");
            EXPECT_STREQ(jclue_lasttext(), "X Offset 10, Y Offset 2");
        } else {
            EXPECT_EQ(BP(box)->offset[0], 0) << int(k.locked) << k.mods;
            EXPECT_EQ(BP(box)->offset[1], 0) << int(k.locked) << k.mods;
        }
    }
}

namespace {

// Record of the calls in the order they came, with the view each one got. It is shared by the
// handlers and never empties itself, so the test clears it before each part.
std::vector<std::pair<std::string, t_object *>> g_recreated;
// One handler for both messages: 0 records "recreate_vis" and 1 records "recreate_invis". The
// number is known at compile time, because a method gets no hint of the name it was called by.
template <int N> void *recreated(t_object *, t_object *view) {
    g_recreated.push_back({N ? "recreate_invis" : "recreate_vis", view});
    return nullptr;
}
using RecreatedBox = boxtest::SelfBox<0, 0, 77>;
void setup_recreated() {
    // The class stays registered for the whole run, so a second call has nothing to do.
    if (RecreatedBox::cls()) return;
    t_class *c = RecreatedBox::setup("bpatcher_recreated", 0);
    class_addmethod(c, as_method(&recreated<0>), "recreate_vis", A_CANT, 0);
    class_addmethod(c, as_method(&recreated<1>), "recreate_invis", A_CANT, 0);
    class_register(gensym("box"), c);
}

} // namespace

TEST_F(BPatcherView, RecreatingReachesTheInnerBoxesWithTheInnerView) {
    setup_recreated();
    std::string file = inner_file(0, 0);
    // Inserted right behind the opening bracket of the empty list of boxes, so no comma is needed.
    file.insert(file.find("\"boxes\" : [ ") + 12,
                "{ \"box\" : { \"zamclass\" : \"bpatcher_recreated\", \"id\" : \"obj-1\", "
                "\"patching_rect\" : [ 10.0, 10.0, 20.0, 20.0 ] } } ");
    write("recreated.zampat", file);
    t_object *p = load(parent_file("\"name\" : \"recreated\"", false));
    t_object *box = jpatcher_getboxfromid(p, S("obj-2"));
    ASSERT_NE(inner_of(box), nullptr);
    t_object *v = view_of_parent(p);
    g_recreated.clear();
    object_method(box, S("recreate_vis"), v);
    object_method(box, S("recreate_invis"), v);
    // The messages were sent with the parent's view, yet the inner box must have heard the inner
    // view: that is the one in which it is drawn.
    t_object *iv = jbpatcher_innerview(BP(box), v);
    ASSERT_NE(iv, nullptr);
    using Heard = std::vector<std::pair<std::string, t_object *>>;
    EXPECT_EQ(g_recreated, (Heard{{"recreate_vis", iv}, {"recreate_invis", iv}}));
    // A view of another patcher has no component of this box: nothing.
    g_recreated.clear();
    // The inner view shows the inner patcher, and the box has components only in views of its
    // parent. The lookup finds none, so nothing may be passed on.
    object_method(box, S("recreate_vis"), iv);
    EXPECT_TRUE(g_recreated.empty());
}
