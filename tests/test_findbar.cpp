// The find bar of a patcher window (the window tests run under xvfb-run,
// FindBarWindow.*): typing into the field counts the matches here and in
// subpatchers, next and previous step through them with wrap-around,
// Select All selects them all, Return tinges them, Escape and Done hide
// the bar, and the subpatcher label opens the subpatcher searching the
// same text.  The field's width follows the bar's width within its limits.
#include "zam_test_support.h"
#include "patcher_window.h"

#include "jpatcherlib/editor/frame/findcomponent.h"
#include "jpatcherlib/editor/frame/patcherframe.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include <set>
#include <string>
#include <vector>

using namespace zam_editor;
using treetest::B;
using treetest::file_json;
using treetest::patcher_json;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

TEST(FindBarLayout, TheFieldTakesAThirdOfTheRoomLeftWithinItsLimits) {
    // The limits are 100 and 250. With 1200 and 240, 960 is left and its third, 320, is cut to
    // 250; with 500 and 240, a third of 260 is 86 and is raised to 100. A width of 0 leaves a
    // negative room and gives 100 as well. The first row lies between the limits: a third of 460
    // would be 153, so 142 shows that some further room is kept back.
    struct Case {
        int width, buttons, field;
    } cases[] = {{700, 240, 142}, {500, 240, 100}, {1200, 240, 250}, {0, 240, 100}, {1200, 0, 250}};
    for (const Case &c : cases) EXPECT_EQ(find_field_width(c.width, c.buttons), c.field) << c.width;
}

// Three boxes here whose class, text or scripting name holds "pack", and
// three subpatchers: one with a "pack", one with a "pack" and a "zip", one
// with a "zip" and two "solo".
std::string tree() {
    std::string top = patcher_json(
        {{"obj-1", "lbrec pack", ""},
         {"obj-2", "lbrec unpack", ""},
         {"obj-3", "lbrec other", ""},
         {"obj-s1", "p inner1", patcher_json({{"obj-a", "lbrec pack", ""}})},
         {"obj-s2", "p inner2", patcher_json({{"obj-b", "lbrec pack", ""}, {"obj-c", "lbrec zip", ""}})},
         {"obj-s3", "p inner3",
          patcher_json({{"obj-d", "lbrec zip", ""}, {"obj-e", "lbrec solo", ""}, {"obj-f", "lbrec solo 2", ""}})}});
    // Wide enough that the buttons leave the labels uncovered.
    const std::string rect = "[ 0.0, 0.0, 400.0, 300.0 ]";
    // If the rectangle's text were not found, find would return npos and replace would throw, so a
    // changed format in patcher_json stops the tests here instead of leaving a narrow window.
    top.replace(top.find(rect), rect.size(), "[ 40.0, 40.0, 900.0, 300.0 ]");
    const std::string id = "\"id\" : \"obj-3\"";
    // obj-3 has no "pack" in its text; this scripting name makes it the third match, and its
    // capital P counts because the default search ignores case.
    top.replace(top.find(id), id.size(), id + ", \"varname\" : \"Packer\"");
    return file_json(top);
}

void run_queue() {
    // Several passes, so that work queued by other queued work gets its turn as well.
    for (int i = 0; i < 20; i++) sched_dequeue();
}

class FindBarWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown is still called, which is why
        // it asks for the display again before closing anything.
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        treetest::setup_classes();
        // An ASSERT inside a helper returns from the helper alone; this wrapper ends SetUp too,
        // before the lines below use a view that did not open.
        ASSERT_NO_FATAL_FAILURE(open(tree().c_str()));
        // A locked view refuses the "find" command, and search() depends on it.
        object_attr_setchar(v, S("locked"), 0);
        ASSERT_NE(x->frame, nullptr);
        bar = x->frame->getFindBar();
        ASSERT_NE(bar, nullptr);
        run_queue();
    }
    void TearDown() override {
        if (!wintest::have_display()) return;
        close();
    }
    void command(t_object *view, const char *name) {
        t_atom rv;
        object_method_typed(view, S(name), 0, nullptr, &rv);
        wintest::settle(3);
    }
    // Typed into the field on the window, then the search queue runs.
    void type(const std::string &text) {
        // Keys go to the window and from there to whatever has the focus, so the field must have
        // it already, as search() ensures. One key is sent for each byte, which limits this to
        // ASCII; accented text has to be set with "setfindtext".
        for (char c : text) wintest::key(*top, juce::KeyPress(c, juce::ModifierKeys(), static_cast<juce::juce_wchar>(c)));
        // The field tells of its changes a moment later.
        wintest::settle(3);
        run_queue();
        wintest::settle(2);
    }
    // Opens the bar if needed and replaces the field's text, so it can be called repeatedly on one
    // window. Call it within ASSERT_NO_FATAL_FAILURE, since its own ASSERTs do not stop the
    // caller.
    void search(const std::string &text) {
        command(v, "find");
        ASSERT_TRUE(x->frame->isFindVisible());
        // The field takes the focus once the window has it, which a loaded
        // display gives a moment later.
        ASSERT_TRUE(wintest::pump_until([&] { return bar->getField()->hasKeyboardFocus(false); }));
        bar->getField()->selectAll();
        // Typing over the selection replaces the old text, but an empty text sends no keys, so the
        // selection is deleted with backspace.
        if (text.empty()) wintest::key(*top, juce::KeyPress(juce::KeyPress::backspaceKey));
        type(text);
    }
    // Returns the IDs as a set, so tests do not depend on the order of the selection. The
    // attribute call allocates the atom array and the caller frees it; with no array the result is
    // an empty set.
    std::set<std::string> selected() {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        object_attr_getvalueof(v, S("selectedboxes"), &ac, &av);
        std::set<std::string> out;
        for (t_atom_long i = 0; i < ac; i++) out.insert(jbox_get_id(static_cast<t_object *>(atom_getobj(av + i)))->s_name);
        if (av) sysmem_freeptr(av);
        return out;
    }
    // The index is not checked here: i must be below findcount.
    std::string result(t_atom_long i) { return atom_getsym(x->findresults + i)->s_name; }
    FindComponent *bar = nullptr;
};

TEST_F(FindBarWindow, TypingCountsTheMatchesHereAndInSubpatchers) {
    struct Case {
        // The second label has two wordings. "zip" is in inner2 and inner3, so it counts
        // subpatchers; "solo" is in inner3 alone, so it counts the two matches inside. "inner1"
        // matches the text of the subpatcher's own box and is therefore a match here.
        const char *text, *here, *sub;
        bool enabled;
    } cases[] = {
        {"PACK", "3 matches", "(2 subpatchers have matches)", true},
        {"unpack", "1 match", "", true},
        {"zip", "0 matches", "(2 subpatchers have matches)", false},
        {"solo", "0 matches", "(2 in a subpatcher)", false},
        {"lbrec", "3 matches", "(3 subpatchers have matches)", true},
        {"inner1", "1 match", "", true},
        {"", "0 matches", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NO_FATAL_FAILURE(search(c.text));
        EXPECT_EQ(bar->getFindText().toStdString(), c.text);
        EXPECT_EQ(bar->getResults1()->getText().toStdString(), c.here);
        EXPECT_EQ(bar->getResults2()->getText().toStdString(), c.sub);
        for (juce::Button *b : {static_cast<juce::Button *>(bar->getNextButton()), static_cast<juce::Button *>(bar->getPrevButton()),
                                static_cast<juce::Button *>(bar->getSelectAllButton())})
            EXPECT_EQ(b->isEnabled(), c.enabled);
    }
}

TEST_F(FindBarWindow, NextAndPreviousStepThroughTheMatchesWithWrapAround) {
    ASSERT_NO_FATAL_FAILURE(search("pack"));
    ASSERT_EQ(x->findcount, 3);
    // Compared as a set because the order of the results is left open; the steps below name their
    // target by its place in findresults.
    EXPECT_EQ((std::set<std::string>{result(0), result(1), result(2)}), (std::set<std::string>{"obj-1", "obj-2", "obj-3"}));
    // Each row starts as a view just opened; the steps and the match each
    // one selects.
    struct Case {
        // True is a click on next, false one on previous. In the last row next goes to 0, previous
        // wraps from 0 to 2, and previous again gives 1.
        std::vector<bool> next;
        std::vector<int> at;
    } cases[] = {
        {{true}, {0}},
        {{false}, {2}},
        {{true, true, true, true}, {0, 1, 2, 0}},
        {{false, false, false, false}, {2, 1, 0, 2}},
        {{true, false, false}, {0, 2, 1}},
    };
    for (const Case &c : cases) {
        // -1 stands for no match visited yet: next then goes to 0 and previous to the last match,
        // 2. Without this reset a row would go on from where the row before it ended.
        x->findindex = -1;
        for (size_t i = 0; i < c.next.size(); i++) {
            // The cast gives both branches of the conditional the common type juce::Component.
            wintest::click_centre(c.next[i] ? *static_cast<juce::Component *>(bar->getNextButton()) : *bar->getPrevButton());
            wintest::settle(3);
            const std::set<std::string> want{result(c.at[i])};
            // The outcome of the wait is ignored on purpose: the comparison after it fails on a
            // timeout and prints both sets.
            wintest::pump_until([&] { return selected() == want; }, 2000);
            EXPECT_EQ(selected(), want) << i;
            // The click has to move the focus from the field to the patcher; true accepts the
            // focus in a child component as well.
            EXPECT_TRUE(pc->hasKeyboardFocus(true)) << i;
        }
    }
    // The menu commands step too.
    x->findindex = -1;
    command(v, "findprev");
    EXPECT_EQ(selected(), (std::set<std::string>{result(2)}));
    // Previous has left the index at 2, so next wraps to 0.
    command(v, "findnext");
    EXPECT_EQ(selected(), (std::set<std::string>{result(0)}));
}

TEST_F(FindBarWindow, AShorterNewSearchWrapsTheIndexOnTheNextStep) {
    ASSERT_NO_FATAL_FAILURE(search("pack"));
    x->findindex = -1;
    for (int i = 0; i < 3; i++) object_method(v, S("findnextclicked"));
    // The index now stands on the last of three matches, a place the next search, with its single
    // match, does not have.
    ASSERT_EQ(x->findindex, 2);
    ASSERT_NO_FATAL_FAILURE(search("unpack"));
    ASSERT_EQ(x->findcount, 1);
    // Counting on from 2 would give 3, past the single result; the step has to come back to entry
    // 0, which is obj-2.
    object_method(v, S("findnextclicked"));
    EXPECT_EQ(selected(), (std::set<std::string>{"obj-2"}));
}

TEST_F(FindBarWindow, SelectAllSelectsEveryMatchAndNothingWithoutMatches) {
    ASSERT_NO_FATAL_FAILURE(search("pack"));
    wintest::click_centre(*bar->getSelectAllButton());
    wintest::settle(3);
    // The matches inside the subpatchers, obj-a and obj-b, are not selected.
    EXPECT_EQ(selected(), (std::set<std::string>{"obj-1", "obj-2", "obj-3"}));
    EXPECT_TRUE(pc->hasKeyboardFocus(true));

    // Setting no atoms clears the selection; otherwise the three boxes selected above would make
    // the checks below fail.
    object_attr_setvalueof(v, S("selectedboxes"), 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(search("zip"));
    // Sent straight to the view because the buttons are disabled when nothing matches here. With a
    // count of zero there is no index to wrap to, so the methods must leave the selection empty.
    for (const char *m : {"findselectallclicked", "findnextclicked", "findprevclicked"}) {
        object_method(v, S(m));
        EXPECT_TRUE(selected().empty()) << m;
    }
}

TEST_F(FindBarWindow, ReturnTingesEveryMatchAndTheTingesFadeByThemselves) {
    ASSERT_NO_FATAL_FAILURE(search("pack"));
    ASSERT_TRUE(pc->getTinges().empty());
    wintest::key(*top, juce::KeyPress(juce::KeyPress::returnKey));
    wintest::settle(2);
    EXPECT_EQ(pc->getTinges().size(), 3u);
    // Looked at soon after Return, while the tinges are still in the time they hold before fading.
    for (TingeComponent *t : pc->getTinges()) EXPECT_FALSE(tinge_fading(t)) << "not yet";
    // The limit is far above the expected two seconds to leave room for a slow display. The tinges
    // must be gone before the next part, which expects none.
    ASSERT_TRUE(wintest::pump_until([&] { return pc->getTinges().empty(); }, 8000)) << "gone after about 2 s";
    // Nothing to tinge without matches.
    ASSERT_NO_FATAL_FAILURE(search("zip"));
    wintest::key(*top, juce::KeyPress(juce::KeyPress::returnKey));
    wintest::settle(2);
    EXPECT_TRUE(pc->getTinges().empty());
}

TEST_F(FindBarWindow, EscapeInTheFieldAndDoneHideTheBar) {
    // Both rounds use the same window, so the second also shows that a bar hidden by Escape can be
    // opened again.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Done");
        ASSERT_NO_FATAL_FAILURE(search("pack"));
        ASSERT_EQ(x->findvisible, 1);
        EXPECT_EQ(object_commandenabled(v, S("findnext")), 1);
        if (escape) wintest::key(*top, juce::KeyPress(juce::KeyPress::escapeKey));
        else wintest::click_centre(*bar->getDoneButton());
        wintest::settle(3);
        EXPECT_FALSE(x->frame->isFindVisible());
        // The view keeps its own flag beside the state of the frame, and the two have to agree.
        EXPECT_EQ(x->findvisible, 0);
        EXPECT_EQ(object_commandenabled(v, S("findnext")), 0) << "stepping is off with the bar hidden";
    }
}

TEST_F(FindBarWindow, TheSubpatcherLabelOpensTheSubpatcherSearchingTheSameText) {
    ASSERT_NO_FATAL_FAILURE(search("solo"));
    // This counts the subpatchers with matches, not the matches: "solo" occurs twice, both times
    // in inner3.
    ASSERT_EQ(x->findsubcount, 1);
    t_object *inner = treetest::sub_of(p, "obj-s3");
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(jpatcher_get_firstview(inner), nullptr) << "closed until asked";
    wintest::click_centre(*bar->getResults2());
    // The queue is run here and again once the new window shows, so that both the opening and the
    // search in the new view get their turn.
    run_queue();
    wintest::settle(5);
    t_object *view = jpatcher_get_firstview(inner);
    ASSERT_NE(view, nullptr);
    t_patcherview *y = view_of(view);
    ASSERT_NE(y, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return y->component->isShowing(); }));
    run_queue();
    wintest::settle(3);
    // The view must come up unlocked, since a locked one searches nothing and would show no
    // matches.
    EXPECT_EQ(y->locked, 0);
    ASSERT_NE(y->frame, nullptr);
    EXPECT_TRUE(y->frame->isFindVisible());
    FindComponent *inbar = y->frame->getFindBar();
    EXPECT_EQ(inbar->getFindText().toStdString(), "solo");
    EXPECT_EQ(inbar->getResults1()->getText().toStdString(), "2 matches");
    // inner3 holds no subpatchers, so its second label stays empty.
    EXPECT_EQ(inbar->getResults2()->getText().toStdString(), "");
    EXPECT_EQ(y->findcount, 2);
    juce::Desktop &d = juce::Desktop::getInstance();
    ASSERT_GT(d.getNumComponents(), 0);
    // JUCE keeps the desktop's components in stacking order from back to front, so the last one is
    // in front.
    EXPECT_EQ(d.getComponent(d.getNumComponents() - 1), y->frame->getTopLevelComponent()) << "the front window";
}

TEST_F(FindBarWindow, FreeingAMatchedBoxRecountsTheMatches) {
    ASSERT_NO_FATAL_FAILURE(search("pack"));
    ASSERT_EQ(bar->getResults1()->getText().toStdString(), "3 matches");
    object_free(box("obj-2"));
    // The labels are read after the queue has run, so that the search can be done again without
    // obj-2.
    run_queue();
    wintest::settle(3);
    EXPECT_EQ(bar->getResults1()->getText().toStdString(), "2 matches");
    EXPECT_EQ(x->findcount, 2);
}

TEST_F(FindBarWindow, ALockedViewOpensTheBarOnlyThroughAFindMasterThatAgrees) {
    object_attr_setchar(v, S("locked"), 1);
    // "find" depends on the lock alone, while "findnext" also needs the bar to be visible, as the
    // checks after unlocking show.
    EXPECT_EQ(object_commandenabled(v, S("find")), 0);
    command(v, "find");
    EXPECT_FALSE(x->frame->isFindVisible());
    EXPECT_EQ(x->findvisible, 0);
    // A locked view searches nothing.
    object_method(v, S("setfindtext"), const_cast<char *>("pack"));
    // The bar has a text at this point, so the count of 0 below comes from the lock and not from
    // an empty search.
    object_method(v, S("updatefind"));
    run_queue();
    EXPECT_EQ(x->findcount, 0);
    object_attr_setchar(v, S("locked"), 0);
    EXPECT_EQ(object_commandenabled(v, S("find")), 1);
    EXPECT_EQ(object_commandenabled(v, S("findnext")), 0) << "bar hidden";
    // One message does what search() does in steps: it sets the text, shows the bar and starts the
    // search, which is finished by the queue.
    object_method(v, S("executefind"), const_cast<char *>("unpack"));
    run_queue();
    wintest::settle(3);
    EXPECT_TRUE(x->frame->isFindVisible());
    EXPECT_EQ(bar->getResults1()->getText().toStdString(), "1 match");
    EXPECT_EQ(object_commandenabled(v, S("findnext")), 1);
}

// A bar never shown reads an empty text; a text set before it first shows
// is in its field as it shows, the field laid out between the buttons and
// the Done button.
TEST_F(FindBarWindow, ATextSetBeforeTheBarFirstShowsIsInItsField) {
    EXPECT_EQ(bar->getFindText(), juce::String());
    object_method(v, S("setfindtext"), const_cast<char *>("pack"));
    command(v, "find");
    ASSERT_TRUE(x->frame->isFindVisible());
    FindComponentTextEditor *field = bar->getField();
    EXPECT_EQ(field->getText().toStdString(), "pack");
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->getParentComponent(), bar);
    // The width must come from the same function that FindBarLayout tests, fed with the widths of
    // all four buttons, Done included.
    EXPECT_EQ(field->getWidth(), find_field_width(bar->getWidth(), bar->getSelectAllButton()->getWidth() +
                                                                       bar->getPrevButton()->getWidth() +
                                                                       bar->getNextButton()->getWidth() +
                                                                       bar->getDoneButton()->getWidth()));
    EXPECT_EQ(field->getRight() + 4, bar->getDoneButton()->getX());
    // From left to right the order is next, field, Done, with a gap of 4 on both sides of the
    // field.
    EXPECT_EQ(bar->getNextButton()->getRight() + 4, field->getX());
}

TEST_F(FindBarWindow, TheViewReadsAndWritesTheBarsTextFlagsAndLabels) {
    // The last letter takes two bytes in UTF-8, so text handled byte by byte would not come back
    // the same.
    object_method(v, S("setfindtext"), const_cast<char *>("caf\xc3\xa9"));
    char *text = nullptr;
    object_method(v, S("getfindtext"), &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "caf\xc3\xa9");
    // "getfindtext" hands over a newly allocated copy, which the caller frees.
    sysmem_freeptr(text);
    t_atom_long flags = 0;
    object_method(v, S("getfindflags"), &flags);
    EXPECT_EQ(flags, 0xFFFF);
    // The flags travel in a pointer-sized argument, hence the cast through t_ptr_int. They stay in
    // force for the searches below.
    object_method(v, S("setfindflags"), reinterpret_cast<void *>(static_cast<t_ptr_int>(0x10002)));
    object_method(v, S("getfindflags"), &flags);
    EXPECT_EQ(flags, 0x10002);
    // Case-sensitive texts only: "PACK" finds nothing, "pack" the two texts.
    object_method(v, S("executefind"), const_cast<char *>("PACK"));
    run_queue();
    EXPECT_EQ(x->findcount, 0);
    object_method(v, S("executefind"), const_cast<char *>("pack"));
    run_queue();
    // The two are obj-1 and obj-2; obj-3, found in the default searches through "Packer", drops
    // out.
    EXPECT_EQ(x->findcount, 2);
    object_method(v, S("setfindresult1text"), const_cast<char *>("one"));
    object_method(v, S("setfindresult2text"), const_cast<char *>("two"));
    // The last search had matches and left the buttons on, so finding next disabled shows that
    // this message did it.
    object_method(v, S("setfindenablement"), reinterpret_cast<void *>(0));
    EXPECT_EQ(bar->getResults1()->getText().toStdString(), "one");
    EXPECT_EQ(bar->getResults2()->getText().toStdString(), "two");
    EXPECT_FALSE(bar->getNextButton()->isEnabled());
}

} // namespace
