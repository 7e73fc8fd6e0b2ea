// The parameter window of a hub on a real display (run under xvfb-run):
// "show_window" opens one table window at the shared rectangle listing
// every parameter; the pointer over its header and cells asks for clues; a click on a cell's component writes the parameter's
// attribute; parameters added and removed while it is open come and go in
// the shown table; a closed window leaves its rectangle for the next one.
#include "param_life_support.h"
#include "window_test_support.h"

#include "jpatcherlib/tableview/component/DataTableComponent.h"
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "parameter/param_window_internal.h"
#include "zam/zam_jdataview.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace lifetest;

namespace {

class ParamWindowOnScreen : public WithPatcher {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        WithPatcher::SetUp();
        jdataview_initclass();
        ASSERT_NO_FATAL_FAILURE(make_boxes());
        hub = hub_of(patcher);
        ASSERT_NE(hub, nullptr);
    }
    // The device's parameter boxes, registered.
    virtual void make_boxes() {
        a = make_box("alpha");
        b = make_box("beta");
        load();
    }
    void TearDown() override {
        if (!gui) return;
        WithPatcher::TearDown(); // the hub goes with its patcher, and its window with it
        wintest::settle();
        gui.reset();
    }
    // Opens the window and waits until its table is on screen.
    void open() {
        object_method(hub, S("show_window"));
        ASSERT_NE(hub->window, nullptr);
        win = reinterpret_cast<t_param_hub_window *>(hub->window);
        ASSERT_NE(win->viewer, nullptr);
        dv = reinterpret_cast<t_param_hub_windata *>(win->viewer)->dv;
        ASSERT_NE(dv, nullptr);
        ASSERT_TRUE(wintest::pump_until([&] {
            table = dynamic_cast<DataViewComponent *>(zam_tableview::first_view(dv));
            return table && table->isShowing() && table->getPeer();
        }));
        wintest::settle(10);
    }
    std::vector<double> view_rect() {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        std::vector<double> r;
        if (win && win->view && object_attr_getvalueof(win->view, S("rect"), &ac, &av) == ZAM_ERR_NONE)
            for (t_atom_long i = 0; i < ac; i++) r.push_back(atom_getfloat(av + i));
        sysmem_freeptr(av);
        return r;
    }
    static std::vector<double> shared_rect() {
        const double *r = param_hub_window_rect();
        return {r[0], r[1], r[2], r[3]};
    }
    // The parameters shown, by long name, in the table's row order.
    std::vector<std::string> shown() {
        std::vector<std::string> names;
        const int n = table->getNumRows();
        for (int i = 0; i < n; i++) {
            auto *p = static_cast<t_param_object *>(jdataview_id2row(dv, i));
            names.push_back(p && p->parameter_longname ? p->parameter_longname->s_name : "?");
        }
        return names;
    }
    int column(const char *name) { return static_cast<int>(jdataview_colname2id(dv, S(name))); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    LifeBox *a = nullptr, *b = nullptr;
    t_param_hub *hub = nullptr;
    t_param_hub_window *win = nullptr;
    t_jdataview *dv = nullptr;
    DataViewComponent *table = nullptr;
};

TEST_F(ParamWindowOnScreen, ShowWindowOpensOneTableAtTheSharedRectangleListingEveryParameter) {
    const std::vector<double> expected = shared_rect();
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(view_rect(), expected);
    juce::Component *top = table->getTopLevelComponent();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->isOnDesktop());
    EXPECT_EQ(top->getName(), juce::String("Parameter Objects in ''"));
    EXPECT_EQ(table->getNumRows(), 2);
    std::vector<std::string> names = shown();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta"}));
    // Asked again, the same window comes forward: no second one.
    const int windows = juce::Desktop::getInstance().getNumComponents();
    t_object *first = hub->window;
    object_method(hub, S("show_window"));
    wintest::settle(10);
    EXPECT_EQ(hub->window, first);
    EXPECT_EQ(juce::Desktop::getInstance().getNumComponents(), windows);
    // The rows are painted: the table's area is not one flat colour.
    juce::Image img = wintest::snapshot(*table, "param_window");
    EXPECT_GT(wintest::pixels_unlike(img, img.getBounds(), img.getPixelAt(img.getWidth() - 2, img.getHeight() - 2)), 50);
}

TEST_F(ParamWindowOnScreen, AClickOnACheckBoxCellWritesTheParametersAttribute) {
    t_param_object *pa = param_of(a);
    const t_atom_long was = object_attr_getlong(pa, S("parameter_initial_enable"));
    ASSERT_NO_FATAL_FAILURE(open());
    const int row = static_cast<int>(jdataview_row2id(dv, pa));
    ASSERT_GE(row, 0);
    auto *box = dynamic_cast<CheckBoxCustomComponent *>(table->getCellComponent(row, column("parameter_initial_enable")));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->button().getToggleState(), was != 0);
    // The pointer passes over the header and the cell on its way: both ask
    // the window for their clues.
    auto &header = table->getTable()->getHeader();
    wintest::move(header, {60, header.getHeight() / 2});
    wintest::move(header, {120, header.getHeight() / 2});
    wintest::settle(5);
    wintest::click_centre(box->button());
    ASSERT_TRUE(wintest::pump_until([&] { return object_attr_getlong(pa, S("parameter_initial_enable")) != was; }));
    EXPECT_EQ(object_attr_getlong(pa, S("parameter_initial_enable")), was ? 0 : 1);
    EXPECT_EQ(object_attr_getlong(param_of(b), S("parameter_initial_enable")), 0) << "only the clicked row";
    // Changed through the attribute, the shown cell follows.
    object_attr_setlong(pa, S("parameter_initial_enable"), was);
    ASSERT_TRUE(wintest::pump_until([&] {
        auto *now = dynamic_cast<CheckBoxCustomComponent *>(table->getCellComponent(row, column("parameter_initial_enable")));
        return now && now->button().getToggleState() == (was != 0);
    }));
}

TEST_F(ParamWindowOnScreen, ParametersAddedAndRemovedWhileOpenComeAndGoInTheTable) {
    ASSERT_NO_FATAL_FAILURE(open());
    LifeBox *c = make_box("gamma");
    load();
    ASSERT_TRUE(wintest::pump_until([&] { return table->getNumRows() == 3; }));
    std::vector<std::string> names = shown();
    EXPECT_NE(std::find(names.begin(), names.end(), "gamma"), names.end());
    // A freed box leaves its parameter as a placeholder: the row stays,
    // with its cells disabled.
    t_param_object *pc = param_of(c);
    const int row = static_cast<int>(jdataview_row2id(dv, pc));
    ASSERT_GE(row, 0);
    object_free(c);
    EXPECT_GE(pc->parameter_bogus, PARAM_BOGUS_FREED);
    ASSERT_TRUE(wintest::pump_until([&] {
        juce::Component *cell = table->getCellComponent(row, column("parameter_initial_enable"));
        return cell && !cell->isEnabled();
    }));
    juce::Component *other = table->getCellComponent(static_cast<int>(jdataview_row2id(dv, param_of(a))),
                                                     column("parameter_initial_enable"));
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->isEnabled()) << "the other rows stay enabled";
    // Gathered again, the hub drops the placeholder and the row goes.
    object_method(hub, S("gather"), 0);
    object_method(hub, S("swap"));
    ASSERT_TRUE(wintest::pump_until([&] { return table->getNumRows() == 2; }));
    std::vector<std::string> left = shown();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"alpha", "beta"}));
    wintest::settle(10);
    juce::Image img = wintest::snapshot(*table, "param_window_removed");
    EXPECT_FALSE(img.isNull());
}

TEST_F(ParamWindowOnScreen, AClosedWindowLeavesItsRectangleForTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(open());
    t_atom r[4];
    const double moved[4] = {80, 120, 700, 260};
    for (int i = 0; i < 4; i++) atom_setfloat(r + i, moved[i]);
    ASSERT_EQ(object_attr_setvalueof(win->view, S("rect"), 4, r), ZAM_ERR_NONE);
    wintest::settle(10);
    object_free(win->patcher); // closing the window frees its patcher
    wintest::settle(10);
    EXPECT_EQ(hub->window, nullptr);
    EXPECT_EQ(shared_rect(), (std::vector<double>{80, 120, 700, 260}));
    win = nullptr;
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(view_rect(), (std::vector<double>{80, 120, 700, 260}));
    EXPECT_EQ(table->getNumRows(), 2);
}

} // namespace

namespace {

// A param_tester in the device prints its hub's lists and, double-clicked,
// opens the hub's window.
TEST_F(ParamWindowOnScreen, ATesterPrintsTheHubAndOpensItsWindow) {
    t_object *box = newobject_sprintf(patcher, "@zamclass newobj @text param_tester @patching_rect 10. 200. 80. 20.");
    ASSERT_NE(box, nullptr);
    t_object *tester = jbox_get_object(box);
    ASSERT_NE(tester, nullptr);
    {
        PostCapture posts;
        object_method(tester, S("print"));
        EXPECT_TRUE(posts.contains("alpha")) << posts.dump();
        EXPECT_TRUE(posts.contains("beta")) << posts.dump();
    }
    ASSERT_EQ(hub->window, nullptr);
    object_method(tester, S("dblclick"));
    ASSERT_NE(hub->window, nullptr);
    win = reinterpret_cast<t_param_hub_window *>(hub->window);
    dv = reinterpret_cast<t_param_hub_windata *>(win->viewer)->dv;
    ASSERT_TRUE(wintest::pump_until([&] {
        table = dynamic_cast<DataViewComponent *>(zam_tableview::first_view(dv));
        return table && table->isShowing();
    }));
}

} // namespace

namespace {

// Three parameters of other kinds, none with link names or defer: a Blob
// "state" (order 0), an Enum "mode" (1) and a Float "cutoff" (2).  Sorting
// changes no parameter, so each row keeps its cells' states and values
// through every sort.
class ParamWindowSort : public ParamWindowOnScreen {
protected:
    void make_boxes() override {
        const std::pair<const char *, t_atom_long> made[] = {
            {"state", PARAM_TYPE_BLOB}, {"mode", PARAM_TYPE_ENUM}, {"cutoff", PARAM_TYPE_FLOAT}};
        for (const auto &m : made) {
            LifeBox *box = make_box(m.first);
            ASSERT_NE(box, nullptr);
            object_attr_setlong(param_of(box), S("parameter_type"), m.second);
            params.push_back(param_of(box));
        }
        load();
        for (t_atom_long i = 0; i < 3; i++) object_attr_setlong(params[static_cast<size_t>(i)], S("parameter_order"), i);
    }
    // A cell's state as the table shows it: enabled, and for a check box
    // whether it is ticked (-1 for other cells).
    struct Cell {
        bool enabled;
        int ticked;
        bool operator==(const Cell &o) const { return enabled == o.enabled && ticked == o.ticked; }
    };
    using States = std::map<std::string, std::map<std::string, Cell>>;
    static constexpr const char *kColumns[] = {"parameter_linknames", "parameter_type",    "parameter_range",
                                               "parameter_modmode",   "parameter_modrange", "parameter_defer",
                                               "parameter_initial_enable", "parameter_initial", "parameter_mval"};
    States states() {
        States out;
        for (int row = 0; row < table->getNumRows(); row++) {
            auto *p = static_cast<t_param_object *>(jdataview_id2row(dv, row));
            for (const char *c : kColumns) {
                juce::Component *k = table->getCellComponent(row, column(c));
                if (!k) continue;
                auto *check = dynamic_cast<CheckBoxCustomComponent *>(k);
                out[p->parameter_longname->s_name][c] = {k->isEnabled(),
                                                         check ? (check->button().getToggleState() ? 1 : 0) : -1};
            }
        }
        return out;
    }
    static std::string text(const States &st) {
        std::string t;
        for (const auto &row : st) {
            t += row.first + ":";
            for (const auto &c : row.second)
                t += " " + c.first.substr(10) + "=" + (c.second.enabled ? "on" : "off") +
                     (c.second.ticked < 0 ? "" : c.second.ticked ? "/ticked" : "/clear");
            t += "\n";
        }
        return t;
    }
    // The darkest pixel (its grey level) of a parameter's cell on a
    // snapshot of the table: a disabled cell draws its text and box at
    // half alpha.
    int darkest(const juce::Image &img, const char *name, const char *col) {
        int row = -1;
        for (int r = 0; r < table->getNumRows(); r++)
            if (static_cast<t_param_object *>(jdataview_id2row(dv, r))->parameter_longname == S(name)) row = r;
        const juce::Rectangle<int> cell =
            table->getLocalArea(table->getTable(), table->getTable()->getCellPosition(column(col), row, true))
                .getIntersection(img.getBounds());
        int best = 255;
        for (int y = cell.getY(); y < cell.getBottom(); y++)
            for (int x = cell.getX(); x < cell.getRight() - 2; x++)
                best = std::min(best, static_cast<int>(img.getPixelAt(x, y).getBrightness() * 255));
        return cell.isEmpty() ? -1 : best;
    }
    std::vector<std::string> order() {
        std::vector<std::string> names;
        for (int i = 0; i < table->getNumRows(); i++)
            names.push_back(static_cast<t_param_object *>(jdataview_id2row(dv, i))->parameter_longname->s_name);
        return names;
    }
    // A click on the "#" header until the rows stand in that order.
    bool sort_to(const std::vector<std::string> &want) {
        auto &h = table->getTable()->getHeader();
        const juce::Rectangle<int> at = h.getColumnPosition(h.getIndexOfColumnId(column("parameter_order"), true));
        for (int attempt = 0; attempt < 3 && order() != want; attempt++) {
            wintest::click(h, at.getCentre());
            wintest::pump_until([&] { return order() == want; }, 3000);
        }
        wintest::settle(10);
        return order() == want;
    }
    std::vector<t_param_object *> params;
};

constexpr const char *ParamWindowSort::kColumns[];

TEST_F(ParamWindowSort, EveryRowKeepsItsCellsStatesThroughEachSort) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_TRUE(sort_to({"state", "mode", "cutoff"}));
    const States opened = states();
    ASSERT_EQ(opened.size(), 3u) << text(opened);
    // The rules of the rows at opening.
    const auto &state = opened.at("state"), &mode = opened.at("mode"), &cutoff = opened.at("cutoff");
    EXPECT_FALSE(state.at("parameter_initial").enabled) << text(opened);
    EXPECT_FALSE(state.at("parameter_mval").enabled) << text(opened);
    EXPECT_EQ(state.at("parameter_linknames").ticked, 0) << text(opened);
    EXPECT_EQ(state.at("parameter_defer").ticked, 0) << text(opened);
    EXPECT_TRUE(mode.at("parameter_mval").enabled) << text(opened);
    EXPECT_FALSE(mode.at("parameter_modmode").enabled) << text(opened);
    EXPECT_TRUE(cutoff.at("parameter_modmode").enabled) << text(opened);
    EXPECT_FALSE(cutoff.at("parameter_modrange").enabled) << "its mod mode is None\n" << text(opened);
    // On the display: the disabled cells draw lighter than enabled ones.
    const juce::Image first = wintest::snapshot(*table, "param_window_sort_ascending");
    EXPECT_GT(darkest(first, "cutoff", "parameter_modrange"), darkest(first, "cutoff", "parameter_range") + 40);
    std::map<std::string, int> ink;
    for (const char *name : {"state", "mode", "cutoff"})
        for (const char *col : kColumns) ink[std::string(name) + " " + col] = darkest(first, name, col);

    for (const auto &want : {std::vector<std::string>{"cutoff", "mode", "state"},
                             std::vector<std::string>{"state", "mode", "cutoff"}}) {
        const std::string way = want.front() == "cutoff" ? "descending" : "ascending";
        ASSERT_TRUE(sort_to(want)) << way;
        EXPECT_EQ(text(states()), text(opened)) << "sorted " << way;
        const juce::Image img = wintest::snapshot(*table, "param_window_sort_" + way);
        for (const char *name : {"state", "mode", "cutoff"})
            for (const char *col : kColumns) {
                const int before = ink[std::string(name) + " " + col], now = darkest(img, name, col);
                if (before >= 0) {
                    EXPECT_NEAR(now, before, 30) << way << ": " << name << " " << col;
                }
            }
    }
    for (t_param_object *p : params) {
        EXPECT_EQ(p->parameter_linknames, 0) << "sorting changes no parameter";
        EXPECT_EQ(p->parameter_defer, 0) << "sorting changes no parameter";
    }
}

} // namespace
