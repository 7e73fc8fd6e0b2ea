// The interface the program ships beside itself (its "interfaces" and
// "toolbar-icons" folders as the build installs them): every command that a
// window class of the program registers is reached from a menu of the menu
// bar, a toolbar or a key command, and every item of every toolbar has a
// picture found on the search path that reads as a drawable.
#include "zam_test_support.h"
#include "patcher_window.h"
#include "program_interface.h"
#include "window_test_support.h"

#include "jpatcherlib/dependencies/tablewindow_internal.h"
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/frame/patchertoolbar.h"

#include "zam/zam.h"
#include "zam/zam_console.h"
#include "zam/zam_fileprefs.h"
#include "zam/zam_fontpanel.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_midisetup.h"
#include "zam/zam_path.h"
#include "zam/zam_search.h"
#include "zam/zam_strutil.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

const std::string kProgram = ZAM_TEST_PROGRAM_DIR;

// The program's folder on the search path with its subfolders, as the
// program has it, and its interface file read once.
struct Shipped {
    bool loaded = false;
    std::string posts; // what loading it posted
    Shipped() {
        PostCapture cap;
        short folder = 0;
        char name[PATH_CHAR_MAX] = "";
        if (path_frompathname(kProgram.c_str(), &folder, name) != 0 || folder == 0) return;
        path_addpath(folder, 1, 0);
        short interfaces = 0;
        if (path_frompathname((kProgram + "/interfaces").c_str(), &interfaces, name) != 0) return;
        loaded = jmenu_interface_fromfile("zaminterface.json", interfaces) == 0;
        posts = cap.dump();
    }
};
const Shipped &shipped() {
    static const Shipped s;
    return s;
}

// The ids of the toolbars of the interface file, in order.
std::vector<t_symbol *> toolbar_ids() {
    std::vector<t_symbol *> out;
    t_dictionary *d = jmenu_interface_getdictionary();
    t_atomarray *bars = nullptr;
    if (!d || dictionary_getatomarray(d, S("toolbars"), reinterpret_cast<t_object **>(&bars)) != ZAM_ERR_NONE)
        return out;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(bars, &n, &av);
    for (t_atom_long i = 0; i < n; i++) {
        auto *bar = static_cast<t_dictionary *>(atom_getobj(av + i));
        t_symbol *id = nullptr;
        if (bar && dictionary_getsym(bar, S("id"), &id) == ZAM_ERR_NONE && id) out.push_back(id);
    }
    return out;
}

// Every menu reached from the menu bar, through submenus.
void walk_menu(t_jmenu *m, std::set<t_jmenu *> &seen) {
    if (!m || !seen.insert(m).second) return;
    for (t_atom_long i = 0; i < linklist_getsize(m->m_items); i++) {
        auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
        if (it && it->i_submenu) walk_menu(it->i_submenu, seen);
    }
}

// The commands of a command's items in a menu, with their inverse
// messages (an item switching between a label and its inverse runs both).
void add_command(t_jcommand *c, std::set<std::string> &names) {
    if (!c) return;
    names.insert(c->c_message->s_name);
    if (c->c_invmsg && c->c_invmsg->s_name[0]) names.insert(c->c_invmsg->s_name);
}

// The selectors of the key command file's "definecommand" lines (the
// third word: key, context, selector).
std::set<std::string> key_selectors() {
    std::set<std::string> out;
    std::ifstream in(kProgram + "/interfaces/zamkeycommands.txt");
    std::string line;
    while (std::getline(in, line, ';')) {
        std::istringstream words(line);
        std::string define, key, context, selector;
        if (words >> define >> key >> context >> selector && define == "definecommand") out.insert(selector);
    }
    return out;
}

// What a person reaches in every window: the menus of the menu bar (with
// the commands an enumerated item stands for) and the key commands.
std::set<std::string> reached_everywhere() {
    std::set<std::string> names;
    std::set<t_jmenu *> menus;
    if (t_jmenubar *bar = jmenubar_getapplication())
        for (t_atom_long i = 0; i < linklist_getsize(bar->b_menus); i++)
            walk_menu(static_cast<t_jmenu *>(linklist_getindex(bar->b_menus, i)), menus);
    for (t_jmenu *m : menus)
        for (t_atom_long i = 0; i < linklist_getsize(m->m_items); i++) {
            auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, i));
            if (it) add_command(it->i_command, names);
        }
    t_dictionary *d = jmenu_interface_getdictionary();
    t_atomarray *commands = nullptr;
    if (d && dictionary_getatomarray(d, S("commands"), reinterpret_cast<t_object **>(&commands)) == ZAM_ERR_NONE) {
        t_atom_long n = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(commands, &n, &av);
        for (t_atom_long i = 0; i < n; i++) {
            t_symbol *message = nullptr;
            auto *cd = static_cast<t_dictionary *>(atom_getobj(av + i));
            t_jcommand *c =
                cd && dictionary_getsym(cd, S("message"), &message) == ZAM_ERR_NONE ? jcommand_lookup(message) : nullptr;
            for (t_atom_long k = 0; c && c->c_menus && k < linklist_getsize(c->c_menus); k++)
                if (menus.count(static_cast<t_jmenu *>(linklist_getindex(c->c_menus, k)))) add_command(c, names);
        }
    }
    for (const std::string &s : key_selectors()) names.insert(s);
    return names;
}

// What a toolbar reaches: its commands, and a menu's commands through it.
std::set<std::string> reached_by_toolbar(t_symbol *id) {
    std::set<std::string> names;
    t_jtoolbar *bar = jtoolbar_lookup(id);
    for (t_atom_long i = 0; bar && i < linklist_getsize(bar->t_items); i++) {
        auto *item = static_cast<t_jtoolbaritem *>(linklist_getindex(bar->t_items, i));
        if (!item) continue;
        if (item->t_menu) {
            std::set<t_jmenu *> menus;
            walk_menu(item->t_menu, menus);
            for (t_jmenu *m : menus)
                for (t_atom_long k = 0; k < linklist_getsize(m->m_items); k++)
                    if (auto *it = static_cast<t_jmenuitem *>(linklist_getindex(m->m_items, k)))
                        add_command(it->i_command, names);
        } else {
            add_command(item->t_command, names);
        }
    }
    return names;
}

// The commands a class registered (its command table).
std::vector<std::string> registered(t_class *c) {
    std::vector<std::string> out;
    auto *tab = c ? static_cast<t_hashtab *>(class_extra_lookup(c, S("commandtab"))) : nullptr;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (!tab || hashtab_getkeys(tab, &n, &keys) != ZAM_ERR_NONE) return out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(keys[i]->s_name);
    sysmem_freeptr(keys);
    return out;
}

// Commands nothing in the interface file reaches, and why; a name with a
// class before it holds for that class only.
const std::map<std::string, const char *> kExceptions = {
    // Sent by other parts with arguments only they have.
    {"font", "the font and size of the selected boxes, sent with both numbers by the font menus of boxes"},
    {"wcolor", "a colour index, sent with its number by the colour pickers"},
    {"prototype", "a prototype name, chosen from the object palette's prototype button"},
    {"build", "a command that the patcher's own \"build\" extension defines and sends"},
    {"allowmod", "asked by the alert that opens when an abstraction is first edited"},
    {"insertrecent", "the object palette's recent objects at a point that its caller gives"},
    // Reached another way.
    {"contextualpaste", "paste at the last mouse position, from a box's context menu"},
    {"showfg", "the older switch of the foreground layer: the View menu's Show Foreground / Hide Foreground"},
    {"showbg", "the older switch of the background layer: the View menu's Show Background / Hide Background"},
    {"jed:windsave", "a text window has no toolbar: the File menu's Save of its window saves it"},
    {"jed:windsaveas", "a text window has no toolbar: the File menu's Save As of its window saves it"},
    {"addattr", "a button of the inspector's own tool row"},
    {"removeattr", "a button of the inspector's own tool row"},
    {"attr_reveal", "a button of the inspector's own tool row"},
    {"revert", "a button of the inspector's own tool row"},
    {"freeze", "a button of the inspector's own tool row"},
    {"unfreeze", "a button of the inspector's own tool row"},
    {"showattrs", "a button of the inspector's own tool row"},
    {"loadskin", "the name of saved settings, which its caller gives (the settings are files of \"default-settings\")"},
    {"singleinspector:listpaths", "forwarded to the inspected object, which here never answers it (File Preferences has its own)"},
    {"addattr_single", "a button of the patcher inspector's own tool row"},
    {"removeattr_single", "a button of the patcher inspector's own tool row"},
    // Debugging aids.
    {"copyjundo", "the undo history as text on the clipboard"},
};

// The window classes of the program ("nobox" classes) with the toolbars
// their windows show; the patcher view serves every patcher window,
// whatever toolbar its patcher names.
struct WindowClass {
    const char *name;
    std::vector<const char *> toolbars;
    bool every_toolbar;
};
const WindowClass kWindowClasses[] = {
    {"patcherview", {}, true},
    {"jzamwindow", {"zamwindow"}, false},
    {"docwindow", {"docwindow"}, false},
    {"jed", {}, false},
    {"inspectorcontroller", {}, false},
    {"singleinspector", {"defaultswindow"}, false},
    {"filepreferences", {"filepreferenceswindow"}, false},
    {"midisetup", {}, false},
    {"tapcontroller", {}, false},
    {"param_hub_window", {}, false},
    {"dependencies", {"dependencieswindow"}, false},
    {"resolveconflicts", {"resolveconflictswindow"}, false},
};

TEST(ShippedInterface, EveryRegisteredCommandIsReachedOrNamedAsAnException) {
    ASSERT_TRUE(shipped().loaded);
    jzamwindow_initclass();
    filepreferences_initclass();
    midisetup_initclass();
    zam_depwin::dependencies_initclasses();
    zam_depwin::resolveconflicts_initclasses();
    const std::set<std::string> everywhere = reached_everywhere();
    std::string unreached;
    std::set<std::string> used;
    for (const WindowClass &w : kWindowClasses) {
        t_class *c = class_findbyname(S("nobox"), S(w.name));
        if (!c) {
            ADD_FAILURE() << w.name << " is not registered";
            continue;
        }
        std::set<std::string> names = everywhere;
        std::vector<t_symbol *> bars;
        if (w.every_toolbar) bars = toolbar_ids();
        for (const char *id : w.toolbars) bars.push_back(S(id));
        for (t_symbol *id : bars) {
            EXPECT_NE(jtoolbar_lookup(id), nullptr) << w.name << " shows the toolbar " << id->s_name;
            for (const std::string &s : reached_by_toolbar(id)) names.insert(s);
        }
        for (const std::string &cmd : registered(c)) {
            if (names.count(cmd)) continue;
            const std::string own = std::string(w.name) + ":" + cmd;
            if (kExceptions.count(own)) used.insert(own);
            else if (kExceptions.count(cmd)) used.insert(cmd);
            else unreached += " " + own;
        }
    }
    EXPECT_EQ(unreached, "") << "registered commands that no menu, toolbar or key command reaches";
    // Every exception stands for a command that nothing reaches.
    for (const auto &e : kExceptions) EXPECT_TRUE(used.count(e.first)) << e.first << " is reached or not registered";
}

// The file loads without a line on the console, and no two commands share
// a shortcut: the zoom commands have keys of their own that the shortcut
// grammar reads as plain keys with the Command key.
TEST(ShippedInterface, EveryShortcutBelongsToOneCommandAndTheZoomCommandsHaveTheirs) {
    ASSERT_TRUE(shipped().loaded);
    EXPECT_EQ(shipped().posts, "");
    t_dictionary *d = jmenu_interface_getdictionary();
    t_atomarray *commands = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, S("commands"), reinterpret_cast<t_object **>(&commands)), ZAM_ERR_NONE);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(commands, &n, &av);
    std::map<std::string, std::string> owner;
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *message = nullptr;
        auto *cd = static_cast<t_dictionary *>(atom_getobj(av + i));
        ASSERT_EQ(dictionary_getsym(cd, S("message"), &message), ZAM_ERR_NONE);
        const t_jcommand *c = jcommand_lookup(message);
        ASSERT_NE(c, nullptr) << message->s_name;
        if (!c->c_shortcut.present) continue;
        const std::string key = std::to_string(c->c_shortcut.key) + "/" + std::to_string(c->c_shortcut.modifiers) +
                                "/" + std::to_string(c->c_shortcut.glyph);
        const auto [it, fresh] = owner.emplace(key, message->s_name);
        EXPECT_TRUE(fresh) << message->s_name << " takes the shortcut of " << it->second;
    }
    const struct {
        const char *message;
        char key;
    } zoom[] = {{"zoomin", '='}, {"zoomout", '-'}, {"showat100percent", '0'}};
    for (const auto &z : zoom) {
        const t_jcommand *c = jcommand_lookup(S(z.message));
        ASSERT_NE(c, nullptr) << z.message;
        EXPECT_EQ(c->c_shortcut.present, 1) << z.message;
        EXPECT_EQ(c->c_shortcut.key, z.key) << z.message;
        EXPECT_EQ(c->c_shortcut.modifiers, 0) << z.message;
        EXPECT_EQ(c->c_shortcut.glyph, 0) << z.message;
    }
}

// The picture of a toolbar item: its command's icon, or its menu's.
t_symbol *icon_of(const t_jtoolbaritem *item) {
    if (item->t_command) return item->t_command->c_icon;
    return item->t_menu ? item->t_menu->m_icon : nullptr;
}

// The file the toolbar reads for an icon name, found as it finds it, or "".
std::string located(t_symbol *icon) {
    char name[PATH_CHAR_MAX] = "", full[PATH_CHAR_MAX] = "", native[PATH_CHAR_MAX] = "";
    strncpy_zero(name, icon->s_name, sizeof name);
    short path = 0;
    t_fourcc type = 0;
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return "";
    if (path_topathname(path, name, full) != 0) return "";
    if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return "";
    return native;
}

bool reserved(t_symbol *name) {
    return name && (!std::strcmp(name->s_name, "-") || !std::strcmp(name->s_name, " ") || !std::strcmp(name->s_name, "--"));
}

// Every item of every toolbar names an icon that the search path finds in
// the program's "toolbar-icons" folder and that draws as a picture at the
// toolbar's size (a sheet of them all is kept as toolbar-icons.png).
TEST(ShippedInterface, EveryToolbarItemHasAPictureOnTheSearchPath) {
    ASSERT_TRUE(shipped().loaded);
    juce::ScopedJuceInitialiser_GUI gui;
    const std::vector<t_symbol *> ids = toolbar_ids();
    ASSERT_FALSE(ids.empty());
    std::vector<std::unique_ptr<juce::Drawable>> pictures;
    for (t_symbol *id : ids) {
        t_jtoolbar *bar = jtoolbar_lookup(id);
        ASSERT_NE(bar, nullptr) << id->s_name;
        for (t_atom_long i = 0; i < linklist_getsize(bar->t_items); i++) {
            auto *item = static_cast<t_jtoolbaritem *>(linklist_getindex(bar->t_items, i));
            if (!item || reserved(item->t_name)) continue;
            const std::string where = std::string(id->s_name) + " " + item->t_name->s_name;
            EXPECT_TRUE(item->t_command || item->t_menu) << where << " names no command or menu";
            t_symbol *icon = icon_of(item);
            if (!icon || !icon->s_name[0]) {
                ADD_FAILURE() << where << " names no icon";
                continue;
            }
            const std::string file = located(icon);
            if (file.empty()) {
                ADD_FAILURE() << where << ": " << icon->s_name << " is not on the search path";
                continue;
            }
            EXPECT_NE(file.find("/toolbar-icons/"), std::string::npos) << file;
            auto d = juce::Drawable::createFromImageFile(juce::File(file));
            if (!d) {
                ADD_FAILURE() << where << ": " << file << " does not read as a picture";
                continue;
            }
            // Drawn as the toolbar draws it (26 high, 2 inside), it covers
            // part of its square and leaves the rest clear.
            juce::Image img(juce::Image::ARGB, 22, 22, true);
            {
                juce::Graphics g(img);
                d->drawWithin(g, juce::Rectangle<float>(0, 0, 22, 22), juce::RectanglePlacement::centred, 1.0f);
            }
            int inked = 0;
            for (int y = 0; y < 22; y++)
                for (int x = 0; x < 22; x++) inked += img.getPixelAt(x, y).getAlpha() > 96;
            EXPECT_GT(inked, 22) << where << " draws almost nothing";
            EXPECT_LT(inked, 22 * 22 * 3 / 4) << where << " fills its square";
            pictures.push_back(std::move(d));
        }
    }
    juce::Image sheet(juce::Image::RGB, 40 * static_cast<int>(pictures.size()), 40, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(202, 202, 202));
    for (size_t i = 0; i < pictures.size(); i++)
        pictures[i]->drawWithin(g, juce::Rectangle<float>(40.0f * i + 8, 8, 24, 24), juce::RectanglePlacement::centred,
                                1.0f);
    if (const char *dir = std::getenv("ZAM_TEST_PNG_DIR")) {
        juce::File f = juce::File(dir).getChildFile("toolbar-icons.png");
        f.deleteFile();
        juce::FileOutputStream out(f);
        if (out.openedOk()) juce::PNGImageFormat().writeImageToStream(sheet, out);
    }
}

// ---- In a real window (run under xvfb-run). ----

const char *kToolbarPatcher =
    "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 80.0, 80.0, 560.0, 360.0 ], \"locked\" : 0, "
    "\"toolbarvisible\" : 1, \"toolbarid\" : \"patcher\", \"boxes\" : [ { \"box\" : { \"zamclass\" : "
    "\"newobj\", \"id\" : \"obj-1\", \"text\" : \"+ 1\", \"patching_rect\" : [ 30.0, 40.0, 60.0, 22.0 ] } } ], "
    "\"lines\" : [ ] } }";

class ShippedInterfaceWindow : public ::testing::Test, protected wintest::PatcherWindow {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        start();
        ASSERT_TRUE(shipped().loaded);
        ASSERT_NO_FATAL_FAILURE(open(kToolbarPatcher));
        object_attr_setobj(S("zam")->s_thing, S("activewindow"), x->window);
    }
    void TearDown() override {
        if (!gui) return;
        if (t_object *zam = S("zam")->s_thing) object_attr_setobj(zam, S("activewindow"), nullptr);
        close();
    }
    // The command's item in its menu, enabled once the menu is brought up
    // to date for the window, is chosen.
    void choose(const char *command) {
        t_jmenuitem *it = menutest::item_of(command);
        ASSERT_NE(it, nullptr) << command << " is in no menu";
        interface_setmenus_forwindow(x->window, it->i_menu->m_native);
        ASSERT_TRUE(it->i_menu->m_native->items.at(static_cast<size_t>(it->i_position - 1)).enabled)
            << command << " is disabled";
        jmenu_process(it->i_id, x->window);
        wintest::settle(2);
    }
    // The menu bar's menu of that title, opened and its item of that text
    // clicked with the display's pointer; false when the menu, the item or
    // its enabled state is missing.
    bool pick(const char *menu, const char *item) {
        auto *dw = dynamic_cast<juce::DocumentWindow *>(top);
        juce::Component *bar = dw ? dw->getMenuBarComponent() : nullptr;
        if (!bar || !xt.ok()) return false;
        juce::Component *title = nullptr;
        for (juce::Component *k : bar->getChildren())
            if (auto *h = k->getAccessibilityHandler(); h && h->getTitle() == menu) title = k;
        if (!title) return false;
        xt.take_focus(*top);
        xt.click_at(title->localPointToGlobal(title->getLocalBounds().getCentre()));
        if (!wintest::pump_until([] { return !wintest::menu_windows().empty(); })) {
            ADD_FAILURE() << "the " << menu << " menu did not open";
            return false;
        }
        wintest::settle(4);
        for (const wintest::MenuItemView &i : wintest::menu_items(wintest::menu_windows().front()))
            if (i.text == item && i.enabled) {
                // The toolkit takes no click in a menu's first moments: the
                // click is made again while the menu stays open.
                for (int attempt = 0; attempt < 6; attempt++) {
                    xt.click_centre(*i.comp);
                    if (wintest::pump_until([] { return wintest::menu_windows().empty(); }, 1000)) return true;
                }
                ADD_FAILURE() << "the " << menu << " menu stayed open";
                return false;
            }
        for (const wintest::MenuItemView &i : wintest::menu_items(wintest::menu_windows().front()))
            ADD_FAILURE() << "shown: " << i.text << (i.enabled ? "" : " (disabled)");
        wintest::key(*wintest::menu_windows().front(), juce::KeyPress(juce::KeyPress::escapeKey));
        wintest::pump_until([] { return wintest::menu_windows().empty(); });
        return false;
    }
    wintest::XTest xt;
    std::string item_text(const char *command) {
        t_jmenuitem *it = menutest::item_of(command);
        if (!it) return "";
        interface_setmenus_forwindow(x->window, it->i_menu->m_native);
        return it->i_menu->m_native->items.at(static_cast<size_t>(it->i_position - 1)).text;
    }
};

// The patcher toolbar of the interface file shows every item as its
// picture: each button's square holds dark line work on the toolbar's grey,
// no button shows its command's name as text, and hovering one shows its
// label as the caption below it.
TEST_F(ShippedInterfaceWindow, ThePatcherToolbarShowsEachItemsPictureAndItsCaptionOnHover) {
    ASSERT_NE(x->frame, nullptr);
    zam_editor::PatcherToolbarComponent *bar = x->frame->getToolbar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return bar->isShowing() && bar->getNumItems() > 0; }));
    object_method(v, S("activate"), reinterpret_cast<void *>(static_cast<t_ptr_int>(1)));
    std::vector<zam_editor::PatcherToolbarButton *> buttons;
    for (int i = 0; i < bar->getNumItems(); i++)
        if (bar->getItemId(i) > 0)
            if (auto *b = bar->getButton(bar->getItemId(i))) buttons.push_back(b);
    t_jtoolbar *def = jtoolbar_lookup(S("patcher"));
    ASSERT_NE(def, nullptr);
    t_atom_long items = 0;
    for (t_atom_long i = 0; i < linklist_getsize(def->t_items); i++)
        items += !reserved(static_cast<t_jtoolbaritem *>(linklist_getindex(def->t_items, i))->t_name);
    ASSERT_EQ(static_cast<t_atom_long>(buttons.size()), items);
    wintest::settle(10);
    const juce::Image shot = wintest::snapshot_as_shown(*bar, "patcher_toolbar");
    for (zam_editor::PatcherToolbarButton *b : buttons) {
        SCOPED_TRACE(b->getButtonText().toStdString());
        EXPECT_EQ(dynamic_cast<const juce::DrawableText *>(b->getNormalDrawable()), nullptr) << "the name, not a picture";
        // Line work inside the button's square: pixels unlike the toolbar's
        // gradient beside them in the same row (faded for a disabled item,
        // still far from the grey).
        const juce::Rectangle<int> r = bar->getLocalArea(b, b->getLocalBounds()).reduced(2);
        int ink = 0;
        for (int y = r.getY(); y < r.getBottom(); y++)
            ink += wintest::pixels_unlike(shot, {r.getX(), y, r.getWidth(), 1}, shot.getPixelAt(r.getX() - 1, y), 20);
        EXPECT_GT(ink, 20) << "nothing drawn in " << r.toString();
        EXPECT_LT(ink, r.getWidth() * r.getHeight() * 3 / 4) << "the square filled in " << r.toString();
    }
    // Hovering shows the command's label under the button.
    for (zam_editor::PatcherToolbarButton *b : {buttons.front(), buttons.back()}) {
        wintest::move(*b, b->getLocalBounds().getCentre());
        ASSERT_TRUE(wintest::pump_until([&] { return b->getCaptionComponent() != nullptr; }));
        t_jcommand *c = b->getCommand();
        const std::string label = c ? c->c_label->s_name : "Object";
        EXPECT_EQ(b->getCaptionComponent()->getText().toStdString(), label);
        EXPECT_TRUE(b->getCaptionComponent()->isOnDesktop());
        wintest::move(*pc, {100, 100});
        wintest::settle(2);
    }
}

// View > Navigator, enabled in the window's menu and chosen, opens the
// navigator over the window.
TEST_F(ShippedInterfaceWindow, TheNavigatorOpensFromItsMenuItem) {
    EXPECT_EQ(x->navigator, nullptr);
    ASSERT_NO_FATAL_FAILURE(choose("navigate"));
    ASSERT_NE(x->navigator, nullptr);
    zam_editor::t_patcherview *held = zam_editor::view_of(x->navigator);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->component, nullptr);
    EXPECT_TRUE(wintest::pump_until([&] { return held->component->isShowing(); }));
    object_method(x->navigator, S("invis"));
    wintest::settle(4);
}

// Object > Show Fonts, clicked in the window's menu bar, opens the font
// panel for the unlocked patcher; the item then reads Hide Fonts and
// closes it.
TEST_F(ShippedInterfaceWindow, TheFontPanelOpensAndClosesFromItsMenuItem) {
    ASSERT_EQ(fontpanel_isvisible(), 0);
    ASSERT_TRUE(xt.ok());
    EXPECT_EQ(item_text("showfontpanel"), "Show Fonts");
    ASSERT_TRUE(pick("Object", "Show Fonts")) << "Object > Show Fonts could not be chosen";
    EXPECT_TRUE(wintest::pump_until([] { return fontpanel_isvisible() != 0; }));
    EXPECT_EQ(item_text("showfontpanel"), "Hide Fonts");
    ASSERT_NO_FATAL_FAILURE(choose("showfontpanel"));
    EXPECT_TRUE(wintest::pump_until([] { return fontpanel_isvisible() == 0; }));
    EXPECT_EQ(item_text("showfontpanel"), "Show Fonts");
    fontpanel_shutdown(); // the panel's window goes before the toolkit
}

} // namespace
