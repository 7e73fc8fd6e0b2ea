// What the editor tells the host about a device's patcher: gestures on
// parameter boxes, the host's items in a parameter box's context menu and
// the 0-based choice among them, the selection of a box that is no
// automated parameter, the device under the mouse (on a real window, run
// under xvfb-run) and help text shown or cleared through the host kernel
// object.  Without the host object concerned nothing is sent.
#include "param_life_support.h"
#include "patcher_window.h"

#include "jpatcherlib/box/boxorder_internal.h"
#include "zam/zam_paramhost.h"

#include <string>
#include <vector>

namespace {

using namespace lifetest;

std::vector<std::string> &heard() { return devdetail::heard(); }

// The host kernel object bound to "zokf_kernel": writes down the help text
// it is sent.
struct Kernel {
    t_object ob;
    t_object *device_seen;
};
void *showhelptext(Kernel *, const char *head, const char *text) {
    heard().push_back(std::string("showhelptext ") + head + " / " + text);
    return nullptr;
}
void *clearhelptext(Kernel *x, t_object *device) {
    x->device_seen = device;
    heard().push_back(std::string("clearhelptext ") + (device ? "device" : "null"));
    return nullptr;
}
t_object *make_kernel() {
    static t_class *const c = [] {
        t_class *k = class_new("phooks_kernel", nullptr, nullptr, sizeof(Kernel), nullptr, 0);
        class_addmethod(k, as_method(&showhelptext), "showhelptext", A_CANT, 0);
        class_addmethod(k, as_method(&clearhelptext), "clearhelptext", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    auto *x = static_cast<Kernel *>(object_alloc(c));
    x->device_seen = nullptr;
    return &x->ob;
}

// A box in parameter mode that the host automates, numbered `index`.
void automate(LifeBox *b, t_atom_long index) {
    t_param_object *p = param_of(b);
    p->parameter_index = index;
    p->parameter_type = PARAM_TYPE_FLOAT;
    p->parameter_invisible = PARAM_VISIBILITY_AUTOMATED;
}

class ParamHooks : public WithPatcher {
protected:
    void TearDown() override {
        S("zokf_kernel")->s_thing = nullptr;
        if (kernel) object_free(kernel);
        kernel = nullptr;
        zam_box::set_context_menu_runner(nullptr);
        WithPatcher::TearDown();
    }
    void bind_kernel() {
        kernel = make_kernel();
        S("zokf_kernel")->s_thing = kernel;
    }
    // Asks the host's items as the box's context menu does.
    t_atom_long items_of(t_object *box, std::vector<std::string> *texts = nullptr, std::string *marks = nullptr) {
        t_symbol *items[PARAM_CONTEXTMENU_CAPACITY] = {};
        void *extra[PARAM_CONTEXTMENU_CAPACITY] = {};
        char m[PARAM_CONTEXTMENU_CAPACITY] = {};
        t_atom_long count = 99;
        object_parameter_getcontextmenuitems(box, &count, items, extra, m);
        for (t_atom_long i = 0; i < count && i < 8; i++) {
            if (texts) texts->push_back(items[i] ? items[i]->s_name : "(null)");
            if (marks) marks->push_back(m[i] ? 'x' : '.');
        }
        return count;
    }
    t_object *kernel = nullptr;
};

// The device hears "begingesture" and "endgesture" for a box in parameter
// mode, automated or not; a box whose patcher no host holds sends nothing.
TEST_F(ParamHooks, GesturesReachTheDeviceOfTheBoxsPatcher) {
    struct Case {
        bool plugged;
        t_atom_long index;
        std::vector<std::string> want;
    } cases[] = {
        {true, 2, {"begingesture", "endgesture"}},
        {true, -1, {"begingesture", "endgesture"}},
        {false, 2, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.plugged) + " " + std::to_string(c.index));
        t_object *p = new_patcher();
        extra.push_back(p);
        LifeBox *b = make_box(nullptr, p);
        ASSERT_NE(b, nullptr);
        automate(b, c.index);
        if (c.plugged) plug(p);
        heard().clear();
        object_parameter_gesture_begin(&b->b.b_ob);
        object_parameter_gesture_end(&b->b.b_ob);
        EXPECT_EQ(heard(), c.want);
        if (device) object_free(device);
        device = nullptr;
    }
    // No object at all.
    object_parameter_gesture_begin(nullptr);
    object_parameter_gesture_end(nullptr);
}

// The device gives its items for an automated parameter only, asked with
// the parameter's index; the count is 0 otherwise, and never beyond the
// caller's room.
TEST_F(ParamHooks, ContextMenuItemsComeFromTheDeviceForAnAutomatedParameter) {
    LifeBox *b = make_box();
    ASSERT_NE(b, nullptr);
    plug();
    devdetail::menu() = {"*Map", "---", "Unmap"};
    struct Case {
        const char *what;
        std::function<void()> setup;
        t_atom_long count;
        bool asked;
    } cases[] = {
        {"automated", [] {}, 3, true},
        {"Blob", [&] { param_of(b)->parameter_type = PARAM_TYPE_BLOB; }, 0, false},
        {"File", [&] { param_of(b)->parameter_type = PARAM_TYPE_FILE; }, 0, false},
        {"Stored Only", [&] { param_of(b)->parameter_invisible = PARAM_VISIBILITY_STORED; }, 0, false},
        {"Hidden", [&] { param_of(b)->parameter_invisible = PARAM_VISIBILITY_HIDDEN; }, 0, false},
        {"no index", [&] { param_of(b)->parameter_index = -1; }, 0, false},
        {"no host", [&] { object_obex_storeflags(patcher, S("##plugdevice##"), nullptr, 2); }, 0, false},
        {"claims too many", [] { devdetail::claimed() = PARAM_CONTEXTMENU_CAPACITY + 44; },
         PARAM_CONTEXTMENU_CAPACITY, true},
        {"claims a negative count", [] { devdetail::claimed() = -5; }, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        automate(b, 3);
        object_obex_storeflags(patcher, S("##plugdevice##"), device, 2);
        devdetail::claimed() = -1;
        c.setup();
        heard().clear();
        std::vector<std::string> texts;
        std::string marks;
        EXPECT_EQ(items_of(&b->b.b_ob, &texts, &marks), c.count);
        EXPECT_EQ(heard(), c.asked ? std::vector<std::string>{"contextmenu_items 3"} : std::vector<std::string>{});
        if (c.count == 3) {
            EXPECT_EQ(texts, (std::vector<std::string>{"Map", "---", "Unmap"}));
            EXPECT_EQ(marks, "x..");
        }
    }
    // Parameter mode off: no "valueof", nothing asked.
    automate(b, 3);
    object_attr_setlong(b, S("parameter_enable"), 0);
    heard().clear();
    EXPECT_EQ(items_of(&b->b.b_ob), 0);
    EXPECT_TRUE(heard().empty());
    // A box without a patcher, and no count to fill.
    EXPECT_EQ(items_of(nullptr), 0);
    object_parameter_getcontextmenuitems(&b->b.b_ob, nullptr, nullptr, nullptr, nullptr);
}

// A chosen host item goes back with the parameter's index and its 0-based
// number, automated or not; without the device or the parameter nothing.
TEST_F(ParamHooks, TheChosenItemGoesToTheDeviceWithTheParametersIndex) {
    LifeBox *b = make_box();
    ASSERT_NE(b, nullptr);
    plug();
    automate(b, 3);
    struct Case {
        const char *what;
        std::function<void()> setup;
        t_atom_long item;
        std::vector<std::string> want;
    } cases[] = {
        {"second item", [] {}, 1, {"contextmenu_action 3 1"}},
        {"first item", [] {}, 0, {"contextmenu_action 3 0"}},
        {"Stored Only", [&] { param_of(b)->parameter_invisible = PARAM_VISIBILITY_STORED; }, 2,
         {"contextmenu_action 3 2"}},
        {"no host", [&] { object_obex_storeflags(patcher, S("##plugdevice##"), nullptr, 2); }, 1, {}},
        {"parameter mode off", [&] { object_attr_setlong(b, S("parameter_enable"), 0); }, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        heard().clear();
        object_parameter_contextaction(&b->b.b_ob, c.item);
        EXPECT_EQ(heard(), c.want);
    }
    object_parameter_contextaction(nullptr, 0);
}

// The box's context menu: the host's items first (ids 1 to n, "---" a
// separator line, marks as check marks), the box's own after them; a host
// item chosen reaches the device 0-based, an own item the box.
TEST_F(ParamHooks, TheBoxMenuShowsTheHostsItemsFirstAndReportsTheChoice) {
    LifeBox *b = make_box();
    ASSERT_NE(b, nullptr);
    plug();
    automate(b, 3);
    devdetail::menu() = {"*Map", "---", "Unmap"};
    detail::menu() = {"Open"};
    zam_box::ContextMenu seen;
    int choice = 0;
    zam_box::set_context_menu_runner([&](const zam_box::ContextMenu &m) {
        seen = m;
        return choice;
    });
    auto contextmenu = [&] {
        using Fn = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long);
        method m = zgetfn(&b->b.b_ob, S("boxcontextmenu"));
        EXPECT_NE(m, nullptr);
        return m ? reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(m))(&b->b.b_ob, nullptr, t_pt{1, 1}, 0) : 0;
    };
    struct Case {
        int choice;
        std::vector<std::string> device, own;
    } cases[] = {
        {1, {"contextmenu_items 3", "contextmenu_action 3 0"}, {}},
        {3, {"contextmenu_items 3", "contextmenu_action 3 2"}, {}},
        {4, {"contextmenu_items 3"}, {"own item 4"}},
        {0, {"contextmenu_items 3"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        choice = c.choice;
        heard().clear();
        detail::calls().clear();
        EXPECT_EQ(contextmenu(), 4);
        EXPECT_EQ(heard(), c.device);
        EXPECT_EQ(detail::calls(), c.own);
    }
    struct Item {
        const char *text;
        bool separator, checked;
        int number;
    } want[] = {{"Map", false, true, 1}, {"", true, false, 0}, {"Unmap", false, false, 3}, {"Open", false, false, 4}};
    ASSERT_EQ(seen.items.size(), 4u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(seen.items[i].text, want[i].text) << i;
        EXPECT_EQ(seen.items[i].separator, want[i].separator) << i;
        EXPECT_EQ(seen.items[i].checked, want[i].checked) << i;
        EXPECT_EQ(seen.items[i].number, want[i].number) << i;
    }
    // A parameter that the host does not automate: the box's own items only.
    param_of(b)->parameter_invisible = PARAM_VISIBILITY_STORED;
    choice = 1;
    heard().clear();
    detail::calls().clear();
    EXPECT_EQ(contextmenu(), 1);
    EXPECT_TRUE(heard().empty());
    EXPECT_EQ(detail::calls(), std::vector<std::string>{"own item 1"});
}

// Host items that fill the whole menu leave no room for the box's own: the
// menu holds exactly the capacity and the box is not asked to write past it.
TEST_F(ParamHooks, HostItemsFillingTheMenuLeaveTheBoxsOwnOut) {
    LifeBox *b = make_box();
    ASSERT_NE(b, nullptr);
    plug();
    automate(b, 0);
    devdetail::menu().assign(PARAM_CONTEXTMENU_CAPACITY, "Item");
    devdetail::claimed() = PARAM_CONTEXTMENU_CAPACITY + 10;
    detail::menu() = {"Open", "Close"};
    size_t shown = 0;
    zam_box::set_context_menu_runner([&](const zam_box::ContextMenu &m) {
        shown = m.items.size();
        return 0;
    });
    using Fn = t_atom_long (*)(t_object *, t_object *, t_pt, t_atom_long);
    method m = zgetfn(&b->b.b_ob, S("boxcontextmenu"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<Fn>(reinterpret_cast<void (*)(void)>(m))(&b->b.b_ob, nullptr, t_pt{1, 1}, 0),
              PARAM_CONTEXTMENU_CAPACITY);
    EXPECT_EQ(shown, static_cast<size_t>(PARAM_CONTEXTMENU_CAPACITY));
}

// Selecting a box that is no automated parameter tells its device.
TEST_F(ParamHooks, SelectingABoxThatIsNoAutomatedParameterTellsTheDevice) {
    LifeBox *param = make_box();
    LifeBox *stored = make_box();
    LifeBox *plainbox = make_box(nullptr, nullptr, false);
    ASSERT_TRUE(param && stored && plainbox);
    automate(param, 1);
    automate(stored, 2);
    param_of(stored)->parameter_invisible = PARAM_VISIBILITY_STORED;
    struct Case {
        const char *what;
        bool plugged;
        LifeBox *box;
        bool told;
    } cases[] = {
        {"automated parameter", true, param, false},
        {"stored parameter", true, stored, true},
        {"no parameter", true, plainbox, true},
        {"no host", false, plainbox, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plugged && !device) plug();
        if (!c.plugged) object_obex_storeflags(patcher, S("##plugdevice##"), nullptr, 2);
        heard().clear();
        object_parameter_box_selected(&c.box->b.b_ob);
        EXPECT_EQ(heard(), c.told ? std::vector<std::string>{"deviceselected"} : std::vector<std::string>{});
    }
    object_parameter_box_selected(nullptr);
}

// Help text reaches the host kernel object; a null first argument clears
// it, with the device under the mouse (none without a display).
TEST_F(ParamHooks, HelpTextIsShownAndClearedThroughTheHostKernel) {
    struct Case {
        const char *what;
        std::function<void()> call;
        std::vector<std::string> want;
    } cases[] = {
        {"write", [] { object_parameter_clue_writetext(S("x"), "Gain", "The level"); },
         {"showhelptext Gain / The level"}},
        {"write with null", [] { object_parameter_clue_writetext(nullptr, "Gain", "The level"); },
         {"clearhelptext null"}},
        {"clear", [] { object_parameter_clue_clear(); }, {"clearhelptext null"}},
    };
    for (bool bound : {false, true}) {
        if (bound) bind_kernel();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (bound ? " bound" : " unbound"));
            heard().clear();
            c.call();
            EXPECT_EQ(heard(), bound ? c.want : std::vector<std::string>{});
        }
    }
}

// ---- On a real window. ----

const char *kDevice = R"({ "patcher" : { "fileversion" : 1, "rect" : [ 20.0, 40.0, 300.0, 260.0 ], "boxes" : [
  { "box" : { "zamclass" : "newobj", "id" : "obj-1", "text" : "p inner", "patching_rect" : [ 20.0, 20.0, 60.0, 22.0 ],
    "patcher" : { "fileversion" : 1, "rect" : [ 340.0, 40.0, 280.0, 240.0 ], "boxes" : [ ], "lines" : [ ] } } } ],
  "lines" : [ ] } })";

class ParamHooksWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        life_class();
        device_class();
        heard().clear();
        ASSERT_NO_FATAL_FAILURE(open(kDevice));
        box = boxtest::make(p, dictionary_sprintf("@patching_rect 120 120 60 40"), "plifebox");
        ASSERT_NE(box, nullptr);
        device = static_cast<t_object *>(object_new(S("nobox"), S("plifedevice")));
        object_obex_storeflags(p, S("##plugdevice##"), device, 2);
        sub = treetest::sub_of(p, "obj-1");
        ASSERT_NE(sub, nullptr);
        subview = jpatcher_vis_imp(sub, 1);
        ASSERT_NE(subview, nullptr);
        auto *subcomp = zam_editor::view_of(subview)->component;
        ASSERT_TRUE(wintest::pump_until([&] { return subcomp->isShowing() && subcomp->getPeer(); }));
        wintest::settle(10);
    }
    void TearDown() override {
        S("zokf_kernel")->s_thing = nullptr;
        if (kernel) object_free(kernel);
        jmouse_setposition_global(5000, 5000);
        close();
        if (device) object_free(device);
    }
    // Moves the pointer and lets the display catch up.
    void point_at(t_object *view, double cx, double cy) {
        jmouse_setposition_view(view, cx, cy);
        wintest::settle(5);
    }

    t_object *box = nullptr, *device = nullptr, *sub = nullptr, *subview = nullptr, *kernel = nullptr;
};

// The device under the mouse: that of the box there, else that of the
// top-level patcher of the patcher whose content is there, else none.
TEST_F(ParamHooksWindow, TheDeviceUnderTheMouseIsThatOfTheBoxOrPatcherThere) {
    struct Case {
        const char *what;
        std::function<void()> move;
        t_object *under;
        bool plugged;
        bool found;
    } cases[] = {
        {"a box", [&] { point_at(v, 150, 140); }, box, true, true},
        {"the device's empty content", [&] { point_at(v, 250, 200); }, p, true, true},
        {"a subpatcher's empty content", [&] { point_at(subview, 150, 120); }, sub, true, true},
        {"no host", [&] { point_at(v, 150, 140); }, box, false, false},
        {"nowhere", [&] {
             jmouse_setposition_global(5000, 5000);
             wintest::settle(5);
         }, nullptr, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        object_obex_storeflags(p, S("##plugdevice##"), c.plugged ? device : nullptr, 2);
        c.move();
        ASSERT_EQ(jmouse_getobject(), c.under);
        EXPECT_EQ(object_parameter_deviceundermouse(), c.found ? device : nullptr);
    }
    // Clearing the host's help text names the device under the mouse.
    object_obex_storeflags(p, S("##plugdevice##"), device, 2);
    kernel = make_kernel();
    S("zokf_kernel")->s_thing = kernel;
    point_at(subview, 150, 120);
    heard().clear();
    object_parameter_clue_writetext(nullptr, "", "");
    EXPECT_EQ(heard(), std::vector<std::string>{"clearhelptext device"});
    EXPECT_EQ(reinterpret_cast<Kernel *>(kernel)->device_seen, device);
}

// A real click (through XTEST) on a parameter box of the device's locked
// patcher: the device hears the gesture begin and end, in that order; a
// patcher that no host holds sends nothing.
TEST_F(ParamHooksWindow, AClickOnAParameterBoxBeginsAndEndsAGestureInTheDevice) {
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    object_attr_setlong(box, S("parameter_enable"), 1);
    patcherview_setlocked(v, 1);
    wintest::settle(5);
    zam_editor::BoxComponent *bc = pc->boxComponentFromBox(box);
    ASSERT_NE(bc, nullptr);
    struct Case {
        bool plugged;
        std::vector<std::string> want;
    } cases[] = {{true, {"begingesture", "endgesture"}}, {false, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plugged);
        object_obex_storeflags(p, S("##plugdevice##"), c.plugged ? device : nullptr, 2);
        heard().clear();
        // Pressed, then released once the press has arrived.
        xt.move_to(bc->localPointToGlobal(bc->getLocalBounds().getCentre()));
        wintest::settle(4);
        xt.press();
        wintest::pump_until([&] { return !heard().empty() || !c.plugged; }, 5000);
        wintest::settle(4);
        xt.release();
        wintest::pump_until([&] { return heard().size() >= c.want.size(); }, 5000);
        wintest::settle(10);
        EXPECT_EQ(heard(), c.want);
    }
}

} // namespace
