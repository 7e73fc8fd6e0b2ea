// The commands the "zam" object answers itself: before a menu opens, its
// number preferences drive the check marks of the commands of the same
// name and the tracing and scheduler commands are enabled as their state
// says; the snap-to-grid option tells the patchers only of a change; the
// command definitions are kept under key and name and looked up as real
// objects.
#include "atom_lists.h"
#include "menu_dispatch_support.h"

#include "zam/zam_appoptions.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_inletoutlet.h"
#include "zam/zam_sched.h"

#include <string>
#include <vector>

using namespace mdtest;

namespace {

t_object *zam() { return S("zam")->s_thing; }

constexpr const char *kCommands = R"J({"interface": {
  "commands": [
    {"message": "autoboxedit_patching", "label": "Auto Edit", "target": "zam", "flags": 1},
    {"message": "overdrive", "label": "Overdrive", "target": "zam", "flags": 1},
    {"message": "traceenable", "label": "Enable Tracing", "invlabel": "Disable Tracing", "target": "zam"},
    {"message": "tracestep", "label": "Step", "target": "zam"},
    {"message": "resume", "label": "Resume", "target": "zam"},
    {"message": "snaptogrid", "label": "Snap", "target": "zam", "flags": 1},
    {"message": "ac_nosuchpref", "label": "Nothing", "target": "zam"}
  ],
  "menus": [
    {"id": "ac_menu", "label": "Options", "commands": ["autoboxedit_patching", "overdrive", "traceenable",
                                                     "tracestep", "resume", "snaptogrid", "ac_nosuchpref"]}
  ]
}})J";

t_jmenu *options_menu() {
    static t_jmenu *menu = [] {
        static TempFolder dir{"zam_actest"};
        dir.write("ac.json", kCommands);
        jmenu_interface_fromfile("ac.json", dir.path());
        return jmenu_lookup(S("ac_menu"));
    }();
    return menu;
}

Shown open_and_show(const char *message) {
    t_jmenu *m = options_menu();
    interface_setmenus_forwindow(nullptr, m->m_native);
    return shown(m, item_of(m, message));
}

t_atom_long ask(const char *message) {
    t_atom_long handled = 0;
    return reinterpret_cast<t_ptr_int>(object_method(zam(), S("updatecommand"), S(message), &handled));
}

TEST(AppCommands, PreferencesDriveCheckMarksEachTimeTheMenuOpens) {
    ASSERT_NE(options_menu(), nullptr);
    for (const char v : {1, 0, 1, 0}) {
        object_attr_setchar(zam(), S("autoboxedit_patching"), v);
        EXPECT_EQ(open_and_show("autoboxedit_patching").checked, v != 0);
    }
    // The option message stores the flag through the same preference.
    t_atom a;
    atom_setlong(&a, 1);
    typedmess(zam(), S("autoboxedit"), 1, &a);
    EXPECT_TRUE(open_and_show("autoboxedit_patching").checked);
    object_attr_setchar(zam(), S("autoboxedit_patching"), 0);
    EXPECT_EQ(g_zam_autoboxedit_patching, 0);
    // "overdrive" follows the preference too, switching the scheduler.
    object_attr_setchar(zam(), S("overdrive"), 1);
    EXPECT_TRUE(open_and_show("overdrive").checked);
    EXPECT_EQ(sched_getoverdrive(), 1);
    object_attr_setchar(zam(), S("overdrive"), 0);
    EXPECT_FALSE(open_and_show("overdrive").checked);
    EXPECT_EQ(sched_getoverdrive(), 0);
    // No such attribute: no answer, the item is left as it is.
    EXPECT_EQ(ask("ac_nosuchpref"), -1);
    EXPECT_TRUE(open_and_show("ac_nosuchpref").enabled);
}

TEST(AppCommands, TracingAndSchedulerCommandsFollowTheirState) {
    ASSERT_NE(options_menu(), nullptr);
    msg_debug_settrace(1);
    EXPECT_EQ(ask("traceenable"), 1);
    EXPECT_EQ(open_and_show("traceenable").text, "Disable Tracing");
    msg_debug_settrace(0);
    EXPECT_EQ(open_and_show("traceenable").text, "Enable Tracing");
    // Not paused in a trace: nothing to step.
    EXPECT_EQ(ask("tracestep"), 0);
    EXPECT_FALSE(open_and_show("tracestep").enabled);
    sched_stop();
    EXPECT_EQ(ask("resume"), 1);
    EXPECT_TRUE(open_and_show("resume").enabled);
    typedmess(zam(), S("resume"), 0, nullptr);
    EXPECT_EQ(sched_isstopped(), 0);
    EXPECT_EQ(ask("resume"), 0);
    EXPECT_FALSE(open_and_show("resume").enabled);
}

TEST(AppCommands, SnapToGridChecksAndStoresOnlyChanges) {
    ASSERT_NE(options_menu(), nullptr);
    auto *flag = reinterpret_cast<t_atom_long *>(S("g_zam_snaptogrid")->s_thing);
    ASSERT_NE(flag, nullptr);
    t_atom a;
    atom_setlong(&a, 1);
    typedmess(zam(), S("snaptogrid"), 1, &a);
    EXPECT_EQ(*flag, 1);
    t_atom_long state = -5;
    jmenu_command_getstate(S("snaptogrid"), &state);
    EXPECT_EQ(state, 1);
    // The same value again changes nothing (the check state set by hand stays).
    jmenu_command_setstate(S("snaptogrid"), 0);
    typedmess(zam(), S("snaptogrid"), 1, &a);
    jmenu_command_getstate(S("snaptogrid"), &state);
    EXPECT_EQ(state, 0);
    atom_setlong(&a, 0);
    typedmess(zam(), S("snaptogrid"), 1, &a);
    EXPECT_EQ(*flag, 0);
}

std::string lookup(const char *args) {
    std::vector<t_atom> av = atomlists::parse(args);
    t_atom rv;
    atom_setlong(&rv, 99);
    object_method_typed(zam(), S("lookupcommand"), static_cast<t_atom_long>(av.size()), av.data(), &rv);
    if (atom_gettype(&rv) == A_SYM) return std::string("sym:") + atom_getsym(&rv)->s_name;
    if (atom_gettype(&rv) != A_OBJ) return "other";
    // The answer is a real object holding the atoms.
    auto *o = static_cast<t_object *>(atom_getobj(&rv));
    if (!o || object_classname(o) != S("atomarray")) return "not an atom array";
    t_atom_long ac = 0;
    t_atom *at = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(o), &ac, &at);
    char *text = nullptr;
    t_atom_long size = 0;
    atom_gettext(ac, at, &size, &text, 0);
    std::string out = text ? text : "";
    if (text) sysmem_freeptr(text);
    return out;
}

TEST(AppCommands, DefinitionsAreKeptByKeyAndName) {
    struct Case {
        const char *define; // null: only look up
        const char *lookup;
        std::string want;
    };
    const std::vector<Case> cases = {
        {nullptr, "ac_key ac_name", "sym:"},
        {"ac_name ac_key go 1 2.5 there", "ac_key ac_name", "3 0 go 1 2.5 there"},
        // Key first when looking up, name first when defining.
        {nullptr, "ac_name ac_key", "sym:"},
        {"ac_name ac_key stop", "ac_key ac_name", "0 0 stop"},
        {"ac_other ac_key start 7", "ac_key ac_other", "1 0 start 7"},
        {nullptr, "ac_key ac_name", "0 0 stop"},
        {"ac_short ac_key", "ac_key ac_short", "sym:"},
        {nullptr, "ac_key", "sym:"},
        {nullptr, "", "sym:"},
    };
    for (const Case &k : cases) {
        if (k.define) {
            std::vector<t_atom> av = atomlists::parse(k.define);
            typedmess(zam(), S("definecommand"), static_cast<short>(av.size()), av.data());
        }
        EXPECT_EQ(lookup(k.lookup), k.want) << (k.define ? k.define : "") << " / " << k.lookup;
    }
}

} // namespace
