// The table-view model: its defaults, the notifications its views get and
// their order, rows, the client protocol, redraws (deferred from any
// thread, whole-table redraws coalesced), the delayed cell edit, deferred
// work withdrawn when the model goes, and its columns.
#include "tableview_test_support.h"
#include "notify_listener.h"

#include <thread>

using namespace tvtest;

namespace {

using Model = Table;

// ---- Making a model and its views. ----

TEST_F(Model, StartsWithTheDocumentedAppearance) {
    EXPECT_EQ(jdataview_getheight(dv), 18);
    EXPECT_EQ(jdataview_getautoheight(dv), 1);
    EXPECT_DOUBLE_EQ(jdataview_getcolumnheaderheight(dv), 22);
    // The red component of 0.95 tells the second row colour from a zeroed struct, so reading it
    // back shows that the model filled in the whole colour rather than only its alpha.
    t_jrgba c;
    jdataview_getrowcolor2(dv, &c);
    EXPECT_DOUBLE_EQ(c.red, 0.95);
    EXPECT_DOUBLE_EQ(c.alpha, 1);
    // The return value is what counts here: a new model answers 0 for its border colour. The
    // struct still held the row colour before the call, so its contents prove nothing.
    EXPECT_EQ(jdataview_getbordercolor(dv, &c), 0);
    EXPECT_EQ(jdataview_getinset(dv), 1);
    EXPECT_EQ(jdataview_getdrawgrid(dv), 1);
    EXPECT_EQ(jdataview_getkeyfocusable(dv), 1);
    EXPECT_DOUBLE_EQ(jdataview_getfontsize(dv), 14);
    EXPECT_EQ(jdataview_getclient(dv), &client->ob);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 0);
    EXPECT_STREQ(object_classname(dv)->s_name, "jdataview");
}

TEST_F(Model, ANewViewIsPlacedInItsPatcherViewAndToldTheStateInOrder) {
    // This is set before there is a view, so the view can learn of it only from what the model
    // tells it while it is being made.
    jdataview_setusecharheightfont(dv, 1);
    RecordingView *v = show();
    // The whole list is compared, not just its members, because the order is part of the contract:
    // "<patchervis>" marks where the placing in the patcher view falls among the notifications. A
    // step added to the set-up or moved within it has to be matched here.
    EXPECT_EQ(v->names(), (std::vector<std::string>{"usecharheight", "<patchervis>", "rowheightchanged",
                                                   "fontnamechanged", "fontsizechanged", "canselectchanged",
                                                   "update", "keyfocuschanged", "borderchanged"}));
    EXPECT_EQ(pvs[0]->contained, 1);
    EXPECT_EQ(pvs[0]->client, &client->ob);
    EXPECT_EQ(pvs[0]->component, static_cast<zam_tableview::View *>(v));
    // Its late set-up waits for the main-thread queue.
    EXPECT_EQ(v->inits, 0);
    // One pass of the queue stands in for the main thread getting round to deferred work; the
    // count going from 0 to 1 shows that the set-up runs there and not inside show().
    sched_dequeue();
    EXPECT_EQ(v->inits, 1);
}

TEST_F(Model, NotificationsReachEveryViewInTheOrderTheyWereMade) {
    RecordingView *a = show();
    RecordingView *b = show();
    // Being shown already produced a run of notifications in each view, so both lists are emptied
    // to leave only what the setters below cause.
    a->notes.clear();
    b->notes.clear();
    jdataview_setheight(dv, 30);
    jdataview_setfontname(dv, gensym("Courier"));
    t_jrgba red = {1, 0, 0, 1};
    jdataview_setrowcolor1(dv, &red);
    jdataview_setborderthickness(dv, 2);
    jdataview_setcancopy(dv, 1);
    object_method(dv, gensym("showhidden"));
    // There is one entry per call above, in call order. Both views are held to the same list, so a
    // notification that is dropped, doubled or sent to just one view fails the test.
    const std::vector<std::string> want = {"rowheightchanged", "fontnamechanged", "rowcolorchanged",
                                           "borderchanged", "cancopychanged", "showallcolumns"};
    EXPECT_EQ(a->names(), want);
    EXPECT_EQ(b->names(), want);
    EXPECT_FALSE(a->wrongmodel || b->wrongmodel);
    EXPECT_EQ(jdataview_getheight(dv), 30);
    EXPECT_EQ(jdataview_getfontname(dv), gensym("Courier"));
    // "notifycomponents" hands any notification on, with its data.
    int token = 0;
    // Only the address of the token matters. The view must receive that very pointer, which shows
    // that the data is passed through untouched, even for a message that normally comes from a
    // setter.
    object_method(dv, gensym("notifycomponents"), gensym("insetchanged"), &token);
    ASSERT_EQ(a->notes.back().msg, "insetchanged");
    EXPECT_EQ(a->notes.back().data, &token);
}

// An object attached to the model hears each notification once per view.
using Listener = zamtest::NotifyListener;

TEST_F(Model, AttachedObjectsHearTheNotificationsAfterEachView) {
    t_class *c = zamtest::notify_listener_class();
    std::vector<std::string> heard;
    auto *l = static_cast<Listener *>(object_alloc(c));
    l->heard = &heard;
    t_symbol *name = symbol_unique();
    // Attaching by pointer works on a registered object, so the model is first registered under a
    // unique name. The end of the test undoes this in reverse: detach, unregister, then free the
    // listener.
    ASSERT_NE(object_register(gensym("nobox"), name, dv), nullptr);
    object_attach_byptr(l, dv);
    jdataview_setheight(dv, 20);
    EXPECT_TRUE(heard.empty()); // no view: no notification
    show();
    show();
    // Making the two views causes notifications of its own, which the listener may have heard, so
    // the list is emptied before the one that is counted.
    heard.clear();
    jdataview_setheight(dv, 21);
    // One change with two views gives two entries: the listener hears it per view, not per change.
    EXPECT_EQ(heard, (std::vector<std::string>{"rowheightchanged", "rowheightchanged"}));
    object_detach_byptr(l, dv);
    object_unregister(dv);
    object_free(l);
}

TEST_F(Model, PatcherInvisForgetsOnlyThatView) {
    RecordingView *a = show();
    RecordingView *b = show();
    // The model finds the view through the patcher view it was shown in, so the caller passes that
    // object and not the view. pvs[0] goes with the first view made and pvs[1] with the second.
    jdataview_patcherinvis(dv, &pvs[0]->ob);
    EXPECT_TRUE(a->invised);
    EXPECT_FALSE(b->invised);
    a->notes.clear();
    b->notes.clear();
    jdataview_setheight(dv, 40);
    EXPECT_TRUE(a->notes.empty());
    EXPECT_EQ(b->names(), (std::vector<std::string>{"rowheightchanged"}));
    // An unknown patcher view changes nothing.
    jdataview_patcherinvis(dv, &client->ob);
    jdataview_setheight(dv, 41);
    // The two are for heights 40 and 41; the call with the unknown object in between must not have
    // dropped the remaining view.
    EXPECT_EQ(b->count("rowheightchanged"), 2u);
}

// A view that, told "rowheightchanged", makes the model forget another.
struct Remover : RecordingView {
    using RecordingView::RecordingView;
    // The base class records the message before the victim is dropped, so a view that removes
    // itself still counts the notification it was handling. The removal happens while the model is
    // going through its views, which is the case under test: that walk must survive its list
    // shrinking underneath it.
    void handleNotification(t_jdataview *m, t_symbol *msg, void *data) override {
        RecordingView::handleNotification(m, msg, data);
        if (victim && msg == gensym("rowheightchanged")) jdataview_patcherinvis(m, victim);
    }
    // This holds the patcher view of the view to forget, as jdataview_patcherinvis expects, and
    // not the view itself. While it is null this class only records.
    t_object *victim = nullptr;
};

TEST_F(Model, AViewForgottenDuringANotificationIsNotToldAndTheOthersAreToldOnce) {
    zam_tableview::set_view_maker([](t_jdataview *m) -> zam_tableview::View * {
        // The list owns the view and the model gets a bare pointer, so the test can still read
        // what a view recorded after the model has forgotten it, or has itself been freed.
        made_views().push_back(std::make_unique<Remover>(m, 0));
        return made_views().back().get();
    });
    auto *a = static_cast<Remover *>(show());
    RecordingView *b = show();
    RecordingView *c = show();
    // The first view, told before the others, removes the second while the third is still waiting.
    // A walk by plain index would then skip the third; a walk over a stale copy would still tell
    // the second.
    a->victim = &pvs[1]->ob;
    for (RecordingView *v : {static_cast<RecordingView *>(a), b, c}) v->notes.clear();
    jdataview_setheight(dv, 25);
    EXPECT_EQ(a->count("rowheightchanged"), 1u);
    EXPECT_EQ(b->count("rowheightchanged"), 0u);
    EXPECT_TRUE(b->invised);
    EXPECT_EQ(c->count("rowheightchanged"), 1u);
    // The one forgotten was the one told next; forgetting oneself works too.
    a->victim = &pvs[0]->ob;
    // Now the first view removes itself. It has recorded its second notification by then, and the
    // last view must still get its own, so both counts stand at 2.
    jdataview_setheight(dv, 26);
    EXPECT_EQ(a->count("rowheightchanged"), 2u);
    EXPECT_EQ(c->count("rowheightchanged"), 2u);
    jdataview_setheight(dv, 27);
    // The first view stays at 2 because it is gone, while the last one moves on to 3.
    EXPECT_EQ(a->count("rowheightchanged"), 2u);
    EXPECT_EQ(c->count("rowheightchanged"), 3u);
}

TEST_F(Model, AViewGoneBeforeItsDeferredSetUpIsSkipped) {
    RecordingView *a = show();
    RecordingView *b = show();
    jdataview_patcherinvis(dv, &pvs[0]->ob);
    // Two set-ups were queued and one view has gone since. The pass must drop that view's entry
    // without calling it and still run the other.
    sched_dequeue();
    EXPECT_EQ(a->inits, 0);
    EXPECT_EQ(b->inits, 1);
}

TEST_F(Model, ScrollBarFlagsApplyToViewsMadeLater) {
    struct ScrollView : RecordingView {
        using RecordingView::RecordingView;
        // Each call is recorded in the order vertical, horizontal, the same order as the arguments
        // of jdataview_setscrollvisible.
        void applyScrollVisible(bool v, bool h) override { applied.push_back({v, h}); }
        std::vector<std::pair<bool, bool>> applied;
    };
    zam_tableview::set_view_maker([](t_jdataview *m) -> zam_tableview::View * {
        made_views().push_back(std::make_unique<ScrollView>(m, 0));
        return made_views().back().get();
    });
    auto *first = static_cast<ScrollView *>(show());
    // Until the flags have been set, a new view is not called at all; it isn't handed a default
    // pair.
    EXPECT_TRUE(first->applied.empty());
    jdataview_setscrollvisible(dv, 0, 1);
    auto *second = static_cast<ScrollView *>(show());
    EXPECT_EQ(first->applied, (std::vector<std::pair<bool, bool>>{{false, true}}));
    // The first view got the pair from the setter, the second when it was made, so the model has
    // to store the flags as well as pass them on. Exactly one call each is expected.
    EXPECT_EQ(second->applied, (std::vector<std::pair<bool, bool>>{{false, true}}));
}

// ---- Rows. ----

TEST_F(Model, EachRowChangeIsOneRowCountNotification) {
    RecordingView *v = show();
    v->notes.clear();
    add_rows({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    // row(n) means the nth row added, whatever its position is now, and order() lists the
    // survivors by that number. Taking out 0 and 2 therefore leaves 1 and 3.
    void *two[] = {row(0), row(2)};
    jdataview_deleterows(dv, 2, two);
    EXPECT_EQ(order(), (std::vector<int>{1, 3}));
    // This form takes no count and stops at the null entry. A null array is accepted too, and must
    // not cause a notification, as the total of seven below shows.
    void *zt[] = {row(3), nullptr};
    jdataview_deleteztrows(dv, zt);
    jdataview_deleteztrows(dv, nullptr);
    EXPECT_EQ(order(), (std::vector<int>{1}));
    jdataview_clear(dv);
    EXPECT_EQ(jdataview_getnumrows(dv), 0);
    EXPECT_EQ(v->count("numrowschanged"), 7u); // four adds, two deletes, one clear
    EXPECT_EQ(v->notes.size(), 7u);
}

TEST_F(Model, WithoutViewsRowsAreKeptAndViewQueriesAnswerNothing) {
    add_rows({{"a", 1}, {"b", 2}});
    EXPECT_EQ(jdataview_getnumrows(dv), 2);
    EXPECT_EQ(jdataview_getallrows(dv), nullptr);
    EXPECT_EQ(jdataview_getselectedrows(dv), nullptr);
    EXPECT_EQ(jdataview_selectedrowcount(dv), 0);
    EXPECT_EQ(jdataview_getsortcolumn(dv), 0);
    double lo = 5, hi = 5, st = 5, sz = 5;
    // With no view to ask, the call answers -1 and leaves the caller's values alone, so callers
    // must check the result before using them.
    EXPECT_EQ(jdataview_getvertscrollvalues(dv, &lo, &hi, &st, &sz), -1);
    EXPECT_EQ(lo, 5);
    // The selection belongs to a view. Without one nothing is selected, so no row may go.
    jdataview_deleteselectedrows(dv);
    EXPECT_EQ(jdataview_getnumrows(dv), 2);
    EXPECT_EQ(jdataview_row2id(dv, row(1)), 1);
    EXPECT_EQ(jdataview_id2row(dv, 0), row(0));
    // Row ids are positions counted from zero. With two rows, 2 is just past the end and gives
    // null; a pointer that is not a row of this model gives -1 the other way round.
    EXPECT_EQ(jdataview_id2row(dv, 2), nullptr);
    EXPECT_EQ(jdataview_row2id(dv, &state), -1);
}

TEST_F(Model, SelectionOfTheFirstViewIsReadAndDeleted) {
    add_rows({{"a", 1}, {"b", 2}, {"c", 3}});
    RecordingView *v = show();
    EXPECT_EQ(jdataview_getselectedrows(dv), nullptr); // nothing selected
    // The rows are selected out of table order on purpose: the array must come back in the view's
    // order, row 2 before row 0.
    v->selection = {row(2), row(0)};
    void **sel = jdataview_getselectedrows(dv);
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel[0], row(2));
    EXPECT_EQ(sel[1], row(0));
    // The array ends with a null entry after the last row, and the caller owns it and frees it
    // with sysmem_freeptr. When nothing is selected the result is null, not an empty array.
    EXPECT_EQ(sel[2], nullptr);
    sysmem_freeptr(sel);
    void **all = jdataview_getallrows(dv);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all[0], row(0));
    EXPECT_EQ(all[3], nullptr);
    sysmem_freeptr(all);
    EXPECT_EQ(jdataview_selectedrowcount(dv), 2);
    v->notes.clear();
    jdataview_deleteselectedrows(dv);
    EXPECT_EQ(order(), (std::vector<int>{1}));
    EXPECT_TRUE(v->selection.empty());
    // Two rows went in a single call, so the views hear of one change in the row count, not two.
    EXPECT_EQ(v->count("numrowschanged"), 1u);
}

TEST_F(Model, ApplyToSelectedRowsSendsByRowOrByCellInColumnOrder) {
    jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    jdataview_addcolumn_hidden(dv, gensym("value"), nullptr, 1);
    add_rows({{"a", 1}, {"b", 2}});
    RecordingView *v = show();
    v->selection = {row(1)};
    jdataview_applytoselectedrows(dv, gensym("applyrow"), 0);
    // With 0 the message goes out once per selected row and names no column, recorded as "-". With
    // 1 it goes out for each column of the row, and the hidden "value" column is included.
    jdataview_applytoselectedrows(dv, gensym("applycell"), 1);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"apply - 1", "apply name 1", "apply value 1"}));
}

TEST_F(Model, TextInRowsJoinsTheVisibleColumnsInViewOrder) {
    t_jcolumn *name = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    t_jcolumn *value = jdataview_addcolumn(dv, gensym("value"), nullptr, 1);
    jdataview_addcolumn_hidden(dv, gensym("secret"), nullptr, 1);
    add_rows({{"alpha", 1.5}, {"", 2}});
    RecordingView *v = show();
    // The view shows the columns the other way round from the order they were added in, so the
    // text has to start with the number.
    v->order = {value, name};
    void *rows[] = {row(0), row(1), nullptr};
    char *text = nullptr;
    jdataview_gettextinrows(dv, rows, const_cast<char *>("\t"), &text);
    ASSERT_NE(text, nullptr);
    // The first row gives 1.500000, a tab, alpha and a return. The second row's name is empty and
    // adds neither text nor a tab, so that row is just 2.000000 and a return. The hidden column
    // appears in neither.
    EXPECT_STREQ(text, (std::to_string(1.5) + "\talpha\r" + std::to_string(2.0) + "\r").c_str());
    sysmem_freeptr(text);
}

// ---- The client protocol. ----

TEST_F(Model, QueriesNeedAClientAColumnNameAndARow) {
    add_rows({{"hello", 1}});
    char text[64] = "junk";
    // A null row is refused before the client is asked, which the call count of 0 confirms. The
    // buffer is still emptied, so the old "junk" can't be taken for an answer.
    EXPECT_EQ(jdataview_getcelltext(dv, gensym("name"), nullptr, text, sizeof text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(state.textcalls, 0);
    EXPECT_EQ(jdataview_getcelltext(dv, nullptr, row(0), text, sizeof text), -1);
    EXPECT_EQ(jdataview_getcelltext(dv, gensym("name"), row(0), text, sizeof text), 0);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(state.textcalls, 1);
    // A client without the method: the length query is not sent.
    t_atom_long len = 9;
    EXPECT_EQ(jdataview_getcelltextlength(dv, gensym("name"), row(0), &len), -1);
    EXPECT_EQ(len, 0);
    // No client: nothing is sent, out-values keep what the model put in.
    jdataview_setclient(dv, nullptr);
    EXPECT_EQ(jdataview_getcelltext(dv, gensym("name"), row(0), text, sizeof text), -1);
    EXPECT_EQ(state.textcalls, 1);
    // Starting from 9 in each component shows that the model writes its own default, with red 0
    // and alpha 1, although nobody is there to answer.
    t_jrgba col = {9, 9, 9, 9};
    jdataview_getcelltextcolor(dv, gensym("name"), row(0), &col);
    EXPECT_EQ(col.red, 0);
    EXPECT_EQ(col.alpha, 1);
    // Without a client a cell counts as editable, so a client that wants read-only cells has to
    // say so.
    EXPECT_EQ(jdataview_getcelleditable(dv, gensym("name"), row(0)), 1);
}

TEST_F(Model, RowColoursComeFromTheModelWithoutAClientAnswer) {
    add_rows({{"a", 1}});
    t_jrgba c1 = {0.1, 0.2, 0.3, 1}, got;
    jdataview_setrowcolor1(dv, &c1);
    jdataview_getrowcolor(dv, row(0), 0, &got);
    EXPECT_DOUBLE_EQ(got.green, 0.2);
    // The flag picks between two separate colours: with 0 the green is the 0.2 just set, with 1 it
    // is still 0.95, untouched by the setter for the first colour.
    jdataview_getrowcolor(dv, row(0), 1, &got);
    EXPECT_DOUBLE_EQ(got.green, 0.95);
    // A result of 0 means that there is no colour for the cell itself.
    EXPECT_EQ(jdataview_getcellcolor(dv, gensym("name"), row(0), 0, &got), 0);
}

TEST_F(Model, SelectingACellTellsTheViewsThenTheClient) {
    t_jcolumn *name = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"a", 1}, {"b", 2}});
    RecordingView *a = show();
    RecordingView *b = show();
    a->notes.clear();
    // The patcher view given is the second one, so only that view's selection changes. The first
    // view still gets the "selectcell" notification, with the row's position and the column's id
    // in the descriptor.
    jdataview_selectcellinview(dv, &pvs[1]->ob, gensym("name"), row(1));
    EXPECT_TRUE(a->selection.empty());
    EXPECT_EQ(b->selection, (std::vector<void *>{row(1)}));
    ASSERT_EQ(a->notes.size(), 1u);
    EXPECT_EQ(a->notes[0].msg, "selectcell");
    EXPECT_EQ(a->notes[0].desc.row, 1);
    EXPECT_EQ(a->notes[0].desc.column, jcolumn_getid(name));
    EXPECT_EQ(state.calls, (std::vector<std::string>{"selected name 1"}));
}

TEST_F(Model, CellChangesAreBracketedForTheClient) {
    t_jcolumn *col = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    // The three messages are for setting the value, beginning a change and ending it. The client
    // is sent the last two by the calls below.
    jcolumn_setvaluemsg(col, gensym("setvalue"), gensym("beginedit"), gensym("endedit"));
    add_rows({{"a", 1}});
    jdataview_begincellchange(dv, gensym("name"), row(0));
    EXPECT_EQ(jdataview_getinchange(dv), 1);
    jdataview_endcellchange(dv, gensym("name"), row(0));
    EXPECT_EQ(jdataview_getinchange(dv), 0);
    // A column that can't be found must not open a change, since no matching end would reach the
    // client; the flag stays 0 and the client's list stays at two entries.
    jdataview_begincellchange(dv, gensym("nosuch"), row(0));
    EXPECT_EQ(jdataview_getinchange(dv), 0);
    EXPECT_EQ(state.calls, (std::vector<std::string>{"begin name 0", "end name 0"}));
}

TEST_F(Model, ContainerSizeFollowsTheAutoSizeFlags) {
    double w = -1, h = -1;
    EXPECT_EQ(jdataview_containersize(dv, 300, 200, &w, &h), 0);
    // The -1 values show which sizes were written. With no auto-size flag set the call returns 0
    // and writes neither; with only the bottom flag it returns 1 and writes the height, here 200,
    // leaving the width alone.
    EXPECT_EQ(w, -1);
    jdataview_setautosizebottom(dv, 1);
    EXPECT_EQ(jdataview_containersize(dv, 300, 200, &w, &h), 1);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, 200);
}

TEST_F(Model, CluesComeFromTheClientsClueMessages) {
    t_jcolumn *col = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"apple", 1}});
    jdataview_setcolumnheadercluemsg(dv, gensym("headerclue"));
    // The last argument tells entering, 1, from leaving, 2. Entering asks the client for the
    // clue's head and text and shows them as kind 0; a cell's clue, further down, is kind 1.
    jdataview_columnheadermouse(dv, col, 1);
    EXPECT_STREQ(jclue_lasthead(), "name header 1");
    EXPECT_STREQ(jclue_lasttext(), "about the column");
    EXPECT_EQ(jclue_lastkind(), 0);
    jdataview_columnheadermouse(dv, col, 2); // exit clears
    EXPECT_STREQ(jclue_lasthead(), "");
    jdataview_cellenter(dv, gensym("name"), row(0)); // no cell clue message yet
    EXPECT_STREQ(jclue_lasthead(), "");
    jcolumn_setcellcluemsg(col, gensym("cellclue"));
    jdataview_cellenter(dv, gensym("name"), row(0));
    EXPECT_STREQ(jclue_lasthead(), "name cell apple");
    EXPECT_STREQ(jclue_lasttext(), "about the cell");
    EXPECT_EQ(jclue_lastkind(), 1);
    // The clue is read without naming a model, so it is shared state and is cleared here to keep
    // it from showing up in later tests.
    jclue_clear();
}

// ---- Redraws. ----

TEST_F(Model, WholeTableRedrawsInOnePassGiveOneCellsChanged) {
    add_rows({{"a", 1}});
    RecordingView *v = show();
    // The view's own late set-up is run off the queue first, so that the next pass holds only the
    // redraws.
    sched_dequeue();
    v->notes.clear();
    // An empty name, a null name and a null row all ask for the whole table. These ten calls and
    // the three after them make thirteen requests, and they are merged into one notification.
    for (int i = 0; i < 10; i++) jdataview_redrawcell(dv, gensym(""), row(0));
    jdataview_redrawcell(dv, nullptr, row(0));
    jdataview_redrawcell(dv, gensym("name"), nullptr);
    jdataview_redrawrow(dv, nullptr);
    EXPECT_TRUE(v->notes.empty());
    sched_dequeue();
    EXPECT_EQ(v->names(), (std::vector<std::string>{"cellschanged"}));
    // A second pass adds nothing, so the merged request is used up once it has been delivered.
    sched_dequeue();
    EXPECT_EQ(v->notes.size(), 1u);
}

TEST_F(Model, RedrawsOfUnknownRowsOrColumnsRedrawEverything) {
    t_jcolumn *name = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"a", 1}, {"b", 2}});
    RecordingView *v = show();
    v->notes.clear();
    // This row was never added to the model, so its address can't be turned into a position.
    Row stranger{"x", 0, 99};
    jdataview_redrawrow(dv, &stranger);
    jdataview_redrawcell(dv, gensym("nosuch"), row(1));
    jdataview_redrawcell(dv, gensym("name"), &stranger);
    // These fall back to redrawing the whole table, but they are sent at once and one by one:
    // three calls give three notifications with no queue pass, unlike whole-table requests made
    // with an empty name or a null row.
    EXPECT_EQ(v->names(), (std::vector<std::string>{"cellschanged", "cellschanged", "cellschanged"}));
    v->notes.clear();
    jdataview_redrawcell(dv, gensym("name"), row(1));
    jdataview_redrawrow(dv, row(0));
    ASSERT_EQ(v->names(), (std::vector<std::string>{"1cellchanged", "rowchanged"}));
    EXPECT_EQ(v->notes[0].desc.row, 1);
    EXPECT_EQ(v->notes[0].desc.column, jcolumn_getid(name));
    EXPECT_EQ(v->notes[1].desc.row, 0);
    // A column of -1 marks a notification about the row as a whole.
    EXPECT_EQ(v->notes[1].desc.column, -1);
}

TEST_F(Model, RedrawsFromAnotherThreadWaitForTheMainThread) {
    jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"a", 1}, {"b", 2}});
    RecordingView *v = show();
    sched_dequeue();
    v->notes.clear();
    std::thread([this] {
        // A thousand requests for the whole table come first and must end up as one. The single
        // cell and the single row requested after them are not swallowed by it; each is still
        // delivered on its own.
        for (int i = 0; i < 1000; i++) jdataview_redrawcell(dv, gensym(""), nullptr);
        jdataview_redrawcell(dv, gensym("name"), row(1));
        jdataview_redrawrow(dv, row(0));
    }).join();
    // The thread has been joined, so all its requests have been made by now and none has reached
    // the view. That is also what makes reading the notes from here free of a race.
    EXPECT_TRUE(v->notes.empty());
    // Several passes leave room for queued work that queues more work. The exact counts below show
    // that the extra passes deliver nothing twice.
    for (int i = 0; i < 5; i++) sched_dequeue();
    EXPECT_EQ(v->count("cellschanged"), 1u);
    EXPECT_EQ(v->count("1cellchanged"), 1u);
    EXPECT_EQ(v->count("rowchanged"), 1u);
}

TEST_F(Model, EnablingARowOrCellTellsTheFlagThenRedrawsIt) {
    t_jcolumn *name = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"a", 1}, {"b", 2}});
    RecordingView *v = show();
    v->notes.clear();
    jdataview_enablerow(dv, row(1), 0);
    jdataview_enablecell(dv, gensym("name"), row(0), 1);
    // An unknown column is ignored here, with neither a flag nor a redraw. jdataview_redrawcell
    // treats the same mistake differently and redraws the whole table.
    jdataview_enablecell(dv, gensym("nosuch"), row(0), 1);
    ASSERT_EQ(v->names(), (std::vector<std::string>{"rowenabled", "rowchanged", "cellenabled", "1cellchanged"}));
    EXPECT_EQ(v->notes[0].desc.row, 1);
    EXPECT_EQ(v->notes[0].desc.column, -1);
    EXPECT_EQ(v->notes[0].desc.value, 0);
    EXPECT_EQ(v->notes[2].desc.column, jcolumn_getid(name));
    EXPECT_EQ(v->notes[2].desc.value, 1);
}

// ---- The delayed edit and deferred work when the model goes. ----

TEST_F(Model, EditCellFires300MsLaterWithTheRowsPositionThen) {
    jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"a", 1}, {"b", 2}, {"c", 3}});
    RecordingView *v = show();
    sched_dequeue();
    v->notes.clear();
    jdataview_editcell(dv, gensym("name"), row(2));
    // The row to edit was at position 2 when the edit was asked for. Deleting the first row moves
    // it to 1, and that is the position the notification must carry, so it has to be looked up
    // when the edit fires.
    jdataview_deleterow(dv, row(0));
    v->notes.clear();
    // The last millisecond before the edit is due must stay silent; due time is 1300, which is 300
    // after the request.
    schedtest::poll_at(1299);
    EXPECT_TRUE(v->notes.empty());
    schedtest::poll_at(1300);
    sched_dequeue();
    ASSERT_EQ(v->names(), (std::vector<std::string>{"editcell"}));
    EXPECT_EQ(v->notes[0].desc.row, 1);
    EXPECT_EQ(v->notes[0].desc.column, jdataview_colname2id(dv, gensym("name")));
}

TEST_F(Model, FreeingTheModelWithdrawsItsPendingEditsRedrawsAndViewSetUps) {
    jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    add_rows({{"a", 1}});
    RecordingView *v = show(); // its set-up is queued
    jdataview_editcell(dv, gensym("name"), row(0));
    // Together with the set-up and the edit above, these leave four pieces of work outstanding
    // when the model is freed: a view set-up, a timed edit, a whole-table redraw and a redraw of
    // one cell, the last two requested off the main thread.
    std::thread([this] {
        jdataview_redrawcell(dv, gensym(""), nullptr);
        jdataview_redrawcell(dv, gensym("name"), row(0));
    }).join();
    v->notes.clear();
    object_free(dv);
    // A model made next (likely in the freed one's memory) hears nothing of
    // what the freed one had asked for.
    dv = jdataview_new();
    jdataview_setclient(dv, &client->ob);
    jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    RecordingView *next = show();
    next->notes.clear();
    // This is past 1300, when the withdrawn edit would have fired, and the queue passes after it
    // would deliver any redraw or set-up that was left behind.
    schedtest::poll_at(1400);
    for (int i = 0; i < 5; i++) sched_dequeue();
    EXPECT_TRUE(v->notes.empty());
    EXPECT_EQ(v->inits, 0);
    // The new view is checked for these three messages only, not for an empty list, because its
    // own late set-up also runs in these passes.
    EXPECT_EQ(next->count("editcell"), 0u);
    EXPECT_EQ(next->count("cellschanged"), 0u);
    EXPECT_EQ(next->count("1cellchanged"), 0u);
}

TEST_F(Model, FreeingDuringACellEditTellsTheViewsWantFreeFirst) {
    t_jcolumn *col = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    jcolumn_setvaluemsg(col, gensym("setvalue"), gensym("beginedit"), gensym("endedit"));
    add_rows({{"a", 1}});
    RecordingView *a = show();
    RecordingView *b = show();
    // The change is left open on purpose: there is no matching end before the free, and that is
    // what makes the model send "wantfree". The next test has no open change and expects silence.
    jdataview_begincellchange(dv, gensym("name"), row(0));
    a->notes.clear();
    b->notes.clear();
    object_free(dv);
    // The pointer is cleared because the model is gone; the views are owned elsewhere and can
    // still be read.
    dv = nullptr;
    EXPECT_EQ(a->names(), (std::vector<std::string>{"wantfree"}));
    EXPECT_EQ(b->names(), (std::vector<std::string>{"wantfree"}));
}

TEST_F(Model, FreeingWithoutAnOpenEditSaysNothing) {
    RecordingView *a = show();
    a->notes.clear();
    object_free(dv);
    dv = nullptr;
    EXPECT_TRUE(a->notes.empty());
}

// ---- Columns. ----

TEST_F(Model, ColumnsAreAddedInFrontOfTheNamedOneOrAtTheEnd) {
    RecordingView *v = show();
    v->notes.clear();
    t_jcolumn *a = jdataview_addcolumn(dv, gensym("a"), nullptr, 1);
    // There is no column of that name to go in front of, so the new one goes to the end. The
    // hidden one after it does find "c" and lands between the two, giving a, b, c.
    t_jcolumn *c = jdataview_addcolumn(dv, gensym("c"), gensym("nosuch"), 1);
    t_jcolumn *b = jdataview_addcolumn_hidden(dv, gensym("b"), gensym("c"), 1);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 3);
    v->order.clear(); // the view knows no order: the list's order counts
    EXPECT_EQ(jdataview_getnthcolumn(dv, 0), a);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 1), b);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 2), c);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 3), nullptr);
    EXPECT_EQ(v->names(), (std::vector<std::string>{"columnadded", "columnadded", "columnadded_hidden"}));
    EXPECT_EQ(v->notes[2].data, b);
    EXPECT_EQ(jcolumn_getvisible(b), 0);
    EXPECT_EQ(jcolumn_getinsertbefore(b), gensym("c"));
    // The view's order wins where it knows a column.
    v->order = {c, a};
    EXPECT_EQ(jdataview_getnthcolumn(dv, 0), c);
    EXPECT_EQ(jdataview_getnthcolumn(dv, 2), c); // not known to the view: the list's
}

TEST_F(Model, ColumnsAreFoundByNameAndIdWithIdsUniqueAcrossModels) {
    t_jcolumn *a = jdataview_addcolumn(dv, gensym("a"), nullptr, 1);
    t_jdataview *other = jdataview_new();
    t_jcolumn *oa = jdataview_addcolumn(other, gensym("a"), nullptr, 1);
    EXPECT_NE(jcolumn_getid(a), jcolumn_getid(oa));
    EXPECT_EQ(jdataview_getnamedcolumn(dv, gensym("a")), a);
    EXPECT_EQ(jdataview_id2column(dv, jcolumn_getid(a)), a);
    // Names may repeat between models but ids may not, and a lookup covers only its own model: the
    // other model's id finds nothing here.
    EXPECT_EQ(jdataview_id2column(dv, jcolumn_getid(oa)), nullptr);
    EXPECT_EQ(jdataview_colname2id(dv, gensym("a")), jcolumn_getid(a));
    EXPECT_EQ(jdataview_colname2id(dv, gensym("zz")), -1);
    EXPECT_EQ(jdataview_id2colname(dv, jcolumn_getid(a)), gensym("a"));
    EXPECT_EQ(jcolumn_getname(a), gensym("a"));
    object_free(other);
}

TEST_F(Model, ColumnDefaultsAndTheCheckBoxSetting) {
    t_jcolumn *c = jdataview_addcolumn(dv, gensym("c"), nullptr, 1);
    EXPECT_EQ(jcolumn_getwidth(c), 50);
    EXPECT_EQ(jcolumn_getmaxwidth(c), 100);
    EXPECT_EQ(jcolumn_getminwidth(c), 50);
    EXPECT_EQ(jcolumn_getsortable(c), 1);
    EXPECT_EQ(jcolumn_getdraggable(c), 1);
    EXPECT_EQ(jcolumn_getsortdirection(c), 1);
    EXPECT_EQ(jcolumn_getlabel(c), gensym(""));
    // One call sets three things: the component, the numeric flag and the message used to set the
    // value. Passing null afterwards takes back the component and the numeric flag.
    jcolumn_setcheckbox(c, gensym("check"));
    EXPECT_EQ(jcolumn_getcomponent(c), 1);
    EXPECT_EQ(jcolumn_getnumeric(c), 1);
    EXPECT_EQ(jcolumn_getvaluemsg(c), gensym("check"));
    jcolumn_setcheckbox(c, nullptr);
    EXPECT_EQ(jcolumn_getcomponent(c), 0);
    EXPECT_EQ(jcolumn_getnumeric(c), 0);
}

TEST_F(Model, ColumnSettersTellTheViewsOnlyWhenTheValueChanges) {
    t_jcolumn *c = jdataview_addcolumn(dv, gensym("c"), nullptr, 1);
    RecordingView *v = show();
    v->notes.clear();
    // Each step is one setter call and the single notification it must cause. The steps are
    // lambdas without captures so that they fit in a plain function pointer.
    struct Step {
        void (*set)(t_jcolumn *);
        const char *note; // null: nothing
    };
    // The order matters, because all the steps act on the same column and each starts from what
    // the last one left. Width 50 is the default and says nothing, 80 is a change, and 80 again
    // says nothing. The final step shows that jcolumn_update sends whatever message it is given.
    const Step steps[] = {
        {[](t_jcolumn *x) { jcolumn_setwidth(x, 50); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_setwidth(x, 80); }, "columnwidthchanged"},
        {[](t_jcolumn *x) { jcolumn_setwidth(x, 80); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_setmaxwidth(x, 300); }, "columnminmaxchanged"},
        {[](t_jcolumn *x) { jcolumn_setminwidth(x, 50); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_setlabel(x, gensym("Name")); }, "columnnamechanged"},
        {[](t_jcolumn *x) { jcolumn_setlabel(x, gensym("Name")); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_setvisible(x, 1); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_setvisible(x, 0); }, "visibilitychanged"},
        {[](t_jcolumn *x) { jcolumn_sethideable(x, 1); }, "hideablechanged"},
        {[](t_jcolumn *x) { jcolumn_setsortable(x, 1); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_setsortable(x, 0); }, "sortablechanged"},
        {[](t_jcolumn *x) { jcolumn_setdraggable(x, 0); }, "draggablechanged"},
        {[](t_jcolumn *x) { jcolumn_setnumeric(x, 1); }, nullptr},
        {[](t_jcolumn *x) { jcolumn_update(x, gensym("custom")); }, "custom"},
    };
    for (const Step &s : steps) {
        v->notes.clear();
        s.set(c);
        if (!s.note) {
            // The streamed name is evaluated only when the check fails, that is, when the list has
            // an entry, so front() is never called on an empty list.
            EXPECT_TRUE(v->notes.empty()) << v->names().front();
            continue;
        }
        ASSERT_EQ(v->notes.size(), 1u) << s.note;
        EXPECT_EQ(v->notes[0].msg, s.note);
        // The data is the column itself, which is how a view with several columns knows which one
        // changed.
        EXPECT_EQ(v->notes[0].data, c);
    }
}

TEST_F(Model, DeletingAColumnTellsTheViewsFirstAndUnknownNamesAreReported) {
    t_jcolumn *a = jdataview_addcolumn(dv, gensym("a"), nullptr, 1);
    jdataview_addcolumn(dv, gensym("b"), nullptr, 1);
    RecordingView *v = show();
    v->notes.clear();
    // The id is read while the column still exists; after the deletion the pointer must not be
    // used, so the lookup below goes by the saved id.
    const t_atom_long id = jcolumn_getid(a);
    jdataview_deletecolumn(dv, a);
    ASSERT_EQ(v->names(), (std::vector<std::string>{"columndeleted"}));
    EXPECT_EQ(jdataview_getnamedcolumn(dv, gensym("a")), nullptr);
    EXPECT_EQ(jdataview_id2column(dv, id), nullptr);
    EXPECT_EQ(jdataview_getnumcolumns(dv), 1);
    PostCapture posts;
    // An unknown name is reported with a message and removes nothing, so the count stays at 1
    // until the real name is given.
    jdataview_colname_delete(dv, gensym("zz"));
    EXPECT_TRUE(posts.has("jdataview: no column zz to delete", 1)) << posts.dump();
    EXPECT_EQ(jdataview_getnumcolumns(dv), 1);
    jdataview_colname_delete(dv, gensym("b"));
    EXPECT_EQ(jdataview_getnumcolumns(dv), 0);
}

TEST_F(Model, RestoredWidthsHideShowAndSizeTheNamedColumns) {
    t_jcolumn *a = jdataview_addcolumn(dv, gensym("a"), nullptr, 1);
    t_jcolumn *b = jdataview_addcolumn_hidden(dv, gensym("b"), nullptr, 1);
    t_dictionary *d = dictionary_new();
    // A stored width of 0 means hidden, so this hides "a". A width above 0 both shows the column
    // and sizes it, as for "b", which starts out hidden and ends up visible at 120. The entry that
    // matches no column is skipped.
    dictionary_appendlong(d, gensym("a"), 0);
    dictionary_appendlong(d, gensym("b"), 120);
    dictionary_appendlong(d, gensym("nosuch"), 30);
    jdataview_restorecolumnwidths(dv, d);
    object_free(d);
    EXPECT_EQ(jcolumn_getvisible(a), 0);
    EXPECT_EQ(jcolumn_getvisible(b), 1);
    EXPECT_EQ(jcolumn_getwidth(b), 120);
    // The model makes the dictionary and hands it over, so the caller frees it. The widths come
    // from a view, and without one the result is an empty dictionary rather than null.
    t_dictionary *saved = nullptr;
    jdataview_savecolumnwidths(dv, &saved);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(dictionary_getentrycount(saved), 0); // no view to fill it
    object_free(saved);
}

} // namespace
