// The interface definition file: commands found by message and by id, the
// shortcut grammar, key variants, menus, the menu bar and toolbars built
// from it, check-mark attributes, and the console lines for bad input.
#include "zam_test_support.h"
#include "temp_folder.h"

#include <string>
#include <vector>

namespace {

// Feeds interface definitions written as JSON to the loader and checks what then stands in the
// program's tables. Fixture tests write the text to a temporary folder, capture the console while
// it loads, and look up the resulting commands, menus, bar and toolbars by name or id; the grammar
// test calls the shortcut parser directly, and the last test loads the program's real file. The
// tables outlive a single load, so the fixture tests give their names prefixes such as ifa_ and
// ifb_, which keeps one test's definitions from answering or clashing with another's.
t_symbol *S(const char *s) { return gensym(s); }

// ---- The shortcut grammar ----

TEST(Shortcut, TextGivesKeyModifiersAndGlyph) {
    // Modifiers are a sum of bits: shift 1, alt or opt 2, ctrl 4. So "shift ctrl delete" gives 1 +
    // 4 = 5, and "ctrl shift alt ," gives 7.
    struct Case {
        const char *text;
        t_int32 key;
        short modifiers, glyph, present;
    };
    // A modifier word counts even when it also supplies the key: "shift" alone gives bit 1 and,
    // from its last letter, the key 't'. In the last row the byte 0xE9 is 233 unsigned, and 233 -
    // 256 = -23 once it is widened as a signed char.
    const std::vector<Case> cases = {
        {"k", 'k', 0, 0, 1},
        {"shift alt k", 'k', 3, 0, 1},
        {"opt k", 'k', 2, 0, 1},
        {"ctrl del", 9, 4, 23, 1},
        {"shift ctrl delete", 9, 5, 23, 1},
        {"shift", 't', 1, 0, 1}, // the last character is the key
        {"ctrl shift alt ,", ',', 7, 0, 1},
        {"SHIFT k", 'k', 0, 0, 1}, // case-sensitive
        {"\xe9", -23, 0, 0, 1},    // the last byte, sign-extended
    };
    for (const Case &k : cases) {
        // Zeroed anew for each row, because the parser can leave fields as they were; a shared
        // record could carry values from one row into the next.
        t_jshortcut sc = {};
        jmenu_parseshortcut(k.text, &sc);
        EXPECT_EQ(sc.key, k.key) << k.text;
        EXPECT_EQ(sc.modifiers, k.modifiers) << k.text;
        EXPECT_EQ(sc.glyph, k.glyph) << k.text;
        EXPECT_EQ(sc.present, k.present) << k.text;
    }
    // The empty text clears "present" and leaves the rest.
    t_jshortcut sc = {'q', 1, 0, 2, 0};
    // The key and modifiers start out nonzero, so a parser that wiped the whole record would be
    // noticed.
    jmenu_parseshortcut("", &sc);
    EXPECT_EQ(sc.present, 0);
    EXPECT_EQ(sc.key, 'q');
    EXPECT_EQ(sc.modifiers, 2);
}

// ---- Loading files ----

class Interface : public ::testing::Test {
protected:
    TempFolder dir{"zam_interface"};
    // Loads the text as an interface file of that name and gives the
    // console lines.
    PostCapture *load(const std::string &name, const std::string &json) {
        dir.write(name, json);
        // The old capture must end before the new one begins. Assignment alone would build the new
        // one while the old one still existed.
        cap.reset();
        cap = std::make_unique<PostCapture>();
        // The capture already exists here, so lines posted during the load land in it. The pointer
        // returned below belongs to the fixture and is good only until the next load or reset.
        result = jmenu_interface_fromfile(name.c_str(), dir.path());
        return cap.get();
    }
    // Null until the first load, so a test that never calls load must use a capture of its own.
    std::unique_ptr<PostCapture> cap;
    // Outcome of the most recent load, where 0 means success.
    t_zam_err result = 0;
};

// Gives the text the native menu shows. Here n counts from 1, while the record's own m_items list
// counts from 0.
std::string item_text(t_jmenu *m, short n) {
    char buf[256];
    sysmenu_gettext(m->m_native, n, buf);
    return buf;
}

TEST_F(Interface, CommandsMenusBarAndToolbarsAreBuilt) {
    load("ifa.json", R"J({"interface": {
      "commands": [
        {"message": "ifa_new", "label": "New", "shortcut": "n", "label_mac": "New (mac)"},
        {"message": "ifa_open", "label_mac": "Open...", "target": "window", "flags": 16},
        {"message": "ifa_minus", "label": "-", "shortcut_mac": "shift m"},
        {"message": "ifa_list", "label": "List", "enummsg": "ifa_enum", "enumtarget": "ifa_enumerator"},
        "not a dictionary"
      ],
      "menus": [
        {"id": "ifa_sub", "label": "Sub", "commands": ["ifa_open"]},
        {"id": "ifa_file", "label": "File", "commands_runtime": ["ifa_new", "-", "ifa_sub", "ifa_minus", "ifa_list"],
         "commands": ["ifa_open"]}
      ],
      "menubar": {"id": "ifa_bar", "menus_runtime": ["ifa_file", "ifa_nomenu", "ifa_sub"]},
      "toolbars": [{"id": "ifa_tools", "commands": ["ifa_new", "ifa_file", "ifa_nothing"]}]
    }})J");
    ASSERT_EQ(result, 0) << cap->dump();
    // Silence matters here: the entry that is not a dictionary, the unknown menu in the bar and
    // the unknown name in the toolbar are all passed over without a console line. An unknown name
    // in a menu's item list, by contrast, is reported.
    EXPECT_EQ(cap->count(), 0u) << cap->dump();

    t_jcommand *n = jcommand_lookup(S("ifa_new"));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->c_label, S("New")); // the plain key before its "_mac" form
    // The definition gives no target, so this is the default.
    EXPECT_EQ(n->c_target, S("zam"));
    EXPECT_EQ(n->c_shortcut.key, 'n');
    t_jcommand *o = jcommand_lookup(S("ifa_open"));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->c_label, S("Open...")); // only the "_mac" form
    EXPECT_EQ(o->c_target, S("window"));
    // This is the command defined with flags 16. The same state shows up further down as the check
    // mark on its item in ifa_sub.
    EXPECT_EQ(o->c_state, 1);
    EXPECT_EQ(jcommand_lookup(S("ifa_minus"))->c_shortcut.modifiers, 1);

    // The "_runtime" item list wins; a submenu, a separator, a command
    // labelled "-" (a separator line that keeps its command) and the
    // placeholder of an enumerated command whose enumerator is not there.
    t_jmenu *file = jmenu_lookup(S("ifa_file"));
    ASSERT_NE(file, nullptr);
    // Five items come from "commands_runtime" alone. Had the two lists been merged, ifa_open would
    // make a sixth.
    ASSERT_EQ(linklist_getsize(file->m_items), 5);
    EXPECT_EQ(item_text(file, 1), "New");
    EXPECT_EQ(item_text(file, 2), SYSMENU_SEPARATOR_TEXT);
    EXPECT_EQ(item_text(file, 3), "Sub");
    EXPECT_EQ(item_text(file, 4), SYSMENU_SEPARATOR_TEXT);
    EXPECT_EQ(item_text(file, 5), "standin");
    // Index 3 in the list is the same item as native position 4 above.
    auto *minus = static_cast<t_jmenuitem *>(linklist_getindex(file->m_items, 3));
    EXPECT_EQ(minus->i_command, jcommand_lookup(S("ifa_minus")));
    t_sysmenu *sub = nullptr;
    // The submenu is shared, not copied: the handle found under item 3 is the very one held by the
    // record of ifa_sub.
    EXPECT_EQ(sysmenu_getsubmenu(file->m_native, 3, &sub), 1);
    EXPECT_EQ(sub, jmenu_lookup(S("ifa_sub"))->m_native);
    // The default is the command of the menu's first item. The toolbar check below depends on it,
    // since a toolbar item naming a menu takes that menu's default command.
    EXPECT_EQ(file->m_defaultcommand, S("ifa_new"));

    // Items carry command ids that lead back to the command and the item.
    auto *first = static_cast<t_jmenuitem *>(linklist_getindex(file->m_items, 0));
    EXPECT_GT(first->i_id, 0);
    EXPECT_EQ(jcommand_fromid(first->i_id), n);
    EXPECT_EQ(jmenuitem_fromid(first->i_id), first);
    EXPECT_EQ(n->c_id, first->i_id);
    short key = 0;
    sysmenu_getcmd(file->m_native, 1, &key);
    EXPECT_EQ(key, 'n');
    // The checked command starts checked in its menu.
    short mark = 0;
    sysmenu_getcheck(jmenu_lookup(S("ifa_sub"))->m_native, 1, &mark);
    EXPECT_NE(mark, 0);
    // The native menu leads back to its record.
    EXPECT_EQ(sysmenu_getreference(file->m_native, ZAM_FOURCC('j', 'm', 'e', 'n')), reinterpret_cast<t_ptr_uint>(file));

    // The bar skips the name of no menu.
    t_jmenubar *bar = jmenubar_getapplication();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->b_id, S("ifa_bar"));
    EXPECT_EQ(linklist_getsize(bar->b_menus), 2);

    // Toolbar items: a command, a menu (its default command), nothing.
    t_jtoolbar *tools = jtoolbar_lookup(S("ifa_tools"));
    ASSERT_NE(tools, nullptr);
    // Unlike the bar, a toolbar keeps a slot for a name it cannot resolve, so later items hold
    // their positions.
    ASSERT_EQ(linklist_getsize(tools->t_items), 3);
    auto *t0 = static_cast<t_jtoolbaritem *>(linklist_getindex(tools->t_items, 0));
    auto *t1 = static_cast<t_jtoolbaritem *>(linklist_getindex(tools->t_items, 1));
    auto *t2 = static_cast<t_jtoolbaritem *>(linklist_getindex(tools->t_items, 2));
    EXPECT_EQ(t0->t_command, n);
    EXPECT_EQ(t0->t_menu, nullptr);
    EXPECT_EQ(t1->t_menu, file);
    EXPECT_EQ(t1->t_command, n);
    EXPECT_EQ(t2->t_command, nullptr);
    EXPECT_EQ(t2->t_menu, nullptr);
    EXPECT_NE(jmenu_interface_getdictionary(), nullptr);
}

TEST_F(Interface, ALaterDefinitionWinsAndIdsAreNotTakenTwice) {
    load("ifb.json", R"J({"interface": {
      "commands": [{"message": "ifb_save", "label": "First"}, {"message": "ifb_other", "label": "Other"}],
      "menus": [{"id": "ifb_menu", "label": "M", "commands": ["ifb_save"]}]}})J");
    t_jcommand *first = jcommand_lookup(S("ifb_save"));
    ASSERT_NE(first, nullptr);
    // This load replaces the capture, so the check below sees only what the second file posted.
    load("ifb2.json", R"J({"interface": {"commands": [{"message": "ifb_save", "label": "Second"}]}})J");
    EXPECT_TRUE(cap->contains("ifb2.json: command ifb_save: defined again")) << cap->dump();
    t_jcommand *second = jcommand_lookup(S("ifb_save"));
    ASSERT_NE(second, nullptr);
    // Comparing addresses is meaningful because the first command is still alive, held by the menu
    // item. Redefinition changes what the name finds, not what existing items point to.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->c_label, S("Second"));
    // The item made for the first still runs the first.
    auto *item = static_cast<t_jmenuitem *>(linklist_getindex(jmenu_lookup(S("ifb_menu"))->m_items, 0));
    EXPECT_EQ(item->i_command, first);
    EXPECT_EQ(jcommand_fromid(item->i_id), first);

    // An id that is taken stays with its command.
    jmenu_command_setid(S("ifb_other"), item->i_id);
    // The refused request leaves the table untouched. The id still finds the first command, even
    // though its name now leads to the second.
    EXPECT_EQ(jcommand_fromid(item->i_id), first);
    jmenu_command_setid(S("ifb_other"), 1000000);
    EXPECT_EQ(jcommand_fromid(1000000), jcommand_lookup(S("ifb_other")));
    // An unknown command name must not claim the id either.
    jmenu_command_setid(S("ifb_nosuch"), 1000001);
    EXPECT_EQ(jcommand_fromid(1000001), nullptr);
}

TEST_F(Interface, BadInputIsReportedWithFileAndEntryAndTheRestLoads) {
    struct Case {
        const char *name;
        const char *json;
        std::vector<std::string> lines; // each contained in some console line
        const char *loads;              // a command that is there afterwards, or null
    };
    // Entries without a name are reported by position counted from 1, as in "command #1", and so
    // are list elements: the 3 in ifc_bar is element 2. The text "shift  " ends in a blank, so no
    // last character can serve as a key, yet its command still loads. The toolbar row must stay
    // last, because checks after the loop read the console lines of the final load.
    const std::vector<Case> cases = {
        {"ifc_damaged.json", R"J({"interface": {"commands": [{"message": "ifc_x")J",
         {"ifc_damaged.json: the file cannot be read as JSON"}, nullptr},
        {"ifc_nointerface.json", R"J({"commands": []})J", {"ifc_nointerface.json: no \"interface\" dictionary"}, nullptr},
        {"ifc_keys.json",
         R"J({"interface": {"commands": [{"message": "ifc_keys", "lable": "Typo", "label_mac": "ok"}],
              "menus": [{"id": "ifc_m", "colour": 1, "commands": ["ifc_keys", "ifc_nosuch"]}]}})J",
         {"ifc_keys.json: command \"ifc_keys\": unknown key \"lable\"", "ifc_keys.json: menu \"ifc_m\": unknown key \"colour\"",
          "jmenu: ifc_nosuch: reference to undefined command or submenu"},
         "ifc_keys"},
        {"ifc_missing.json",
         R"J({"interface": {"commands": [{"label": "No message"}, {"message": "ifc_enum", "enummsg": "x"},
              {"message": "ifc_good", "label": "Good"}]}})J",
         {"ifc_missing.json: command #1: no \"message\"", "ifc_missing.json: command ifc_enum: \"enummsg\" without"},
         "ifc_good"},
        {"ifc_shortcut.json",
         R"J({"interface": {"commands": [{"message": "ifc_sc", "shortcut": "shift  "}, {"message": "ifc_ok", "shortcut": "k"}]}})J",
         {"ifc_shortcut.json: command ifc_sc: the shortcut \"shift  \" names no key"}, "ifc_ok"},
        {"ifc_toolbars.json",
         R"J({"interface": {"commands": [{"message": "ifc_tool"}],
              "toolbars": [{"commands": ["ifc_tool"]}, {"id": "ifc_bar", "commands": ["ifc_tool", 3, {"a": 1}, "-"]}]}})J",
         {"ifc_toolbars.json: toolbar #1: no \"id\"", "ifc_toolbars.json: toolbar ifc_bar: element 2 of \"commands\" is not a name",
          "ifc_toolbars.json: toolbar ifc_bar: element 3 of \"commands\" is not a name"},
         "ifc_tool"},
    };
    for (const Case &k : cases) {
        load(k.name, k.json);
        // Lines are matched as substrings, so a row may give just the start of a message.
        for (const std::string &l : k.lines) EXPECT_TRUE(cap->contains(l)) << k.name << ": " << l << "\n" << cap->dump();
        if (k.loads) {
            EXPECT_NE(jcommand_lookup(S(k.loads)), nullptr) << k.name;
        }
    }
    // An enumerated command lacking its other half is dropped entirely, while a bad shortcut costs
    // a command only its shortcut.
    EXPECT_EQ(jcommand_lookup(S("ifc_enum")), nullptr);
    ASSERT_NE(jcommand_lookup(S("ifc_sc")), nullptr);
    EXPECT_EQ(jcommand_lookup(S("ifc_sc"))->c_shortcut.present, 0);
    // The toolbar keeps its four items, the two that are not names empty.
    t_jtoolbar *bar = jtoolbar_lookup(S("ifc_bar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(linklist_getsize(bar->t_items), 4);
    EXPECT_EQ(static_cast<t_jtoolbaritem *>(linklist_getindex(bar->t_items, 1))->t_name, S(""));
    EXPECT_FALSE(cap->contains("element 1 of")) << cap->dump();
    // Element 4 is "-", which is a valid name in a toolbar and draws no complaint.
    EXPECT_FALSE(cap->contains("element 4 of")) << cap->dump();
    // A file that is not there.
    cap.reset();
    // Begun only after the fixture's capture has been released, in the same order as in load. The
    // fixture's pointer is null from here on.
    PostCapture missing;
    EXPECT_NE(jmenu_interface_fromfile("ifc_absent.json", dir.path()), 0);
    EXPECT_TRUE(missing.contains("ifc_absent.json: not found")) << missing.dump();
}

TEST_F(Interface, AFileOfAnotherTypeBuildsNothing) {
    // The JSON after the eight PNG signature bytes is well formed, so a loader that skipped over
    // the signature would define ifd_x and be caught.
    dir.write("ifd.png", std::string("\x89PNG\r\n\x1a\n", 8) + R"J({"interface": {"commands": [{"message": "ifd_x"}]}})J");
    PostCapture quiet;
    jmenu_interface_fromfile("ifd.png", dir.path());
    EXPECT_EQ(jcommand_lookup(S("ifd_x")), nullptr);
}

TEST_F(Interface, CheckMarkAttributesFollowTheirValue) {
    load("ife.json", R"J({"interface": {
      "commands": [{"message": "ife_size", "label": "Size",
                    "attributes": [{"name": "bytext", "type": "name"}, {"name": "bynumber", "type": "number"},
                                   {"name": "byindex", "type": "index"}, {"name": "plain", "type": "other"}]}],
      "menus": [{"id": "ife_menu", "label": "Sizes", "commands": []}]}})J");
    t_jcommand *c = jcommand_lookup(S("ife_size"));
    ASSERT_NE(c, nullptr);
    t_jmenu *m = jmenu_lookup(S("ife_menu"));
    ASSERT_NE(m, nullptr);
    // Three items of the command, as an enumerator would add them.
    jcommand_addreference(c, m);
    for (const char *text : {"9", "12", "Large"}) {
        jmenu_add(m, c);
        // The new item is appended, so the item count is also its position, counted from 1.
        sysmenu_settext(m->m_native, sysmenu_itemcount(m->m_native), text);
    }
    // Draws the three items as a string, x for checked and a dot for unchecked, so ".x." means
    // only "12" is marked.
    auto marks = [&] {
        std::string s;
        for (short i = 1; i <= 3; i++) {
            short mark = 0;
            sysmenu_getcheck(m->m_native, i, &mark);
            s += mark ? "x" : ".";
        }
        return s;
    };
    EXPECT_EQ(object_attr_getlong(c, S("bynumber")), 0);
    object_attr_setlong(c, S("bynumber"), 12);
    // The number 12 is matched against the item texts and finds the second. The index attribute
    // has not been set yet and marks nothing.
    EXPECT_EQ(marks(), ".x.");
    object_attr_setlong(c, S("bynumber"), 9);
    EXPECT_EQ(marks(), "x..");
    object_attr_setsym(c, S("bytext"), S("Large"));
    // Each attribute has a mark of its own: the number keeps "9" checked while the name adds
    // "Large".
    EXPECT_EQ(marks(), "x.x");
    object_attr_setlong(c, S("bynumber"), 99);
    // No item reads 99, so the number's mark disappears and the name's stays.
    EXPECT_EQ(marks(), "..x");
    object_attr_setlong(c, S("byindex"), 1);
    // The index counts from 0, so 1 marks the second item, "12".
    EXPECT_EQ(marks(), ".xx");
    object_attr_setlong(c, S("plain"), 0);
    // A type other than name, number or index leaves the marks alone.
    EXPECT_EQ(marks(), ".xx");
    EXPECT_EQ(object_attr_getsym(c, S("bytext")), S("Large"));
    // Users may not set them.
    EXPECT_EQ(object_attr_usercanset(c, S("bytext")), 0);
}

TEST(InterfaceFile, TheProgramsOwnFileLoadsWithoutComplaint) {
    t_fsref ref;
    strncpy_zero(ref.fsr_name, ZAM_TEST_INTERFACES, sizeof ref.fsr_name);
    const short folder = path_fromfsref(&ref);
    // Zero means the folder was not found, and nothing below could work without it.
    ASSERT_NE(folder, 0);
    PostCapture cap;
    ASSERT_EQ(jmenu_interface_fromfile("zaminterface.json", folder), 0);
    // A single line fails the test, so an unknown key or a command defined twice in the file is
    // caught here.
    EXPECT_EQ(cap.count(), 0u) << cap.dump();
    for (const char *m : {"quit", "about", "preferences", "newjpatcher", "jopen", "save", "close", "undo", "cut",
                          "copy", "paste", "zamwindow", "snaptogrid", "edit"})
        EXPECT_NE(jcommand_lookup(S(m)), nullptr) << m;
    EXPECT_EQ(jcommand_lookup(S("save"))->c_target, S("window"));
    EXPECT_EQ(jcommand_lookup(S("cut"))->c_target, S("owner"));
    EXPECT_EQ(jcommand_lookup(S("clr"))->c_shortcut.glyph, JSHORTCUT_DELETE_GLYPH);
    t_jmenubar *bar = jmenubar_getapplication();
    ASSERT_NE(bar, nullptr);
    // This count is what catches a misspelt menu name in the bar, since such a name is skipped
    // silently. Adding a menu to the bar or removing one means changing the number.
    EXPECT_EQ(linklist_getsize(bar->b_menus), 9);
    EXPECT_NE(jmenu_lookup(S("filemenu")), nullptr);
    EXPECT_NE(jmenu_lookup(S("viewmenu")), nullptr);
    // The view's lock is a key away.
    EXPECT_EQ(jcommand_lookup(S("edit"))->c_target, S("owner"));
    EXPECT_NE(jtoolbar_lookup(S("patcher")), nullptr);
    EXPECT_NE(gensym("g_zam_snaptogrid")->s_thing, nullptr);
}

} // namespace
