// The toolkit's view of the native menu layer: a menu bar model that every
// top-level window shows, built afresh from the menu model each time a
// menu opens, and pop-up menus.  A menu is populated (the application
// object hears "updatemenu") before it is built.  Main thread.
#include "jpatcherlib/menus/sysmenu_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"

#include <cstdlib>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

using Choice = std::pair<t_sysmenu *, short>;

// The toolkit's item ids of one built menu: id n is choices[n - 1].
struct Built {
    std::vector<Choice> choices;
};

juce::String title_of(const t_sysmenu *m) {
    // The application menu's title is the apple mark of the older system.
    if (m->title == "\x14") return "ZamUlk";
    return juce::String::fromUTF8(m->title.c_str());
}

// The look of our menus, which also reports the item under the mouse (or
// the keyboard's highlight): when the highlighted item changes, the clue of
// its command shows (after the paint, from the message loop).
class HoverLook : public juce::LookAndFeel_V4 {
public:
    void begin(const Built *b) {
        m_built = b;
        m_last = 0;
    }
    void drawPopupMenuItemWithOptions(juce::Graphics &g, const juce::Rectangle<int> &area, bool highlighted,
                                      const juce::PopupMenu::Item &item,
                                      const juce::PopupMenu::Options &options) override {
        if (highlighted && item.itemID != m_last && m_built) {
            m_last = item.itemID;
            const auto &c = m_built->choices;
            if (item.itemID >= 1 && item.itemID <= static_cast<int>(c.size())) {
                const Choice ch = c[static_cast<size_t>(item.itemID - 1)];
                const short pos = ch.second;
                if (ch.first && pos >= 1 && pos <= static_cast<short>(ch.first->items.size()))
                    if (const t_uint32 id = ch.first->items[static_cast<size_t>(pos - 1)].cmdid)
                        juce::MessageManager::callAsync([id] { jmenu_showcmdclue(static_cast<t_atom_long>(id)); });
            }
        }
        juce::LookAndFeel_V4::drawPopupMenuItemWithOptions(g, area, highlighted, item, options);
    }

private:
    const Built *m_built = nullptr;
    int m_last = 0;
};

HoverLook &hover_look() {
    static HoverLook *look = new HoverLook;
    return *look;
}

juce::PopupMenu build(t_sysmenu *m, Built &b, int depth) {
    juce::PopupMenu pm;
    if (!m || depth > 16) return pm;
    pm.setLookAndFeel(&hover_look());
    zamsysmenu::populate(m);
    for (size_t i = 0; i < m->items.size(); i++) {
        const SysMenuItem &it = m->items[i];
        if (it.separator) {
            pm.addSeparator();
            continue;
        }
        juce::PopupMenu::Item item(juce::String::fromUTF8(it.text.c_str()));
        b.choices.emplace_back(m, static_cast<short>(i + 1));
        item.itemID = static_cast<int>(b.choices.size());
        item.isEnabled = it.enabled;
        item.isTicked = it.mark != 0 && !it.submenu;
        item.shortcutKeyDescription = juce::String(zamsysmenu::shortcuttext(it));
        if (it.submenu) item.subMenu = std::make_unique<juce::PopupMenu>(build(it.submenu, b, depth + 1));
        pm.addItem(std::move(item));
    }
    return pm;
}

class BarModel : public juce::MenuBarModel {
public:
    juce::StringArray getMenuBarNames() override {
        juce::StringArray names;
        for (t_sysmenu *m : zamsysmenu::barmenus()) names.add(title_of(m));
        return names;
    }
    juce::PopupMenu getMenuForIndex(int index, const juce::String &) override {
        const auto &bar = zamsysmenu::barmenus();
        m_built = Built{};
        hover_look().begin(&m_built);
        if (index < 0 || index >= static_cast<int>(bar.size())) return {};
        return build(bar[static_cast<size_t>(index)], m_built, 0);
    }
    void menuItemSelected(int id, int) override {
        if (id < 1 || id > static_cast<int>(m_built.choices.size())) return;
        const Choice c = m_built.choices[static_cast<size_t>(id - 1)];
        zamsysmenu::choose(c.first, c.second);
    }

private:
    Built m_built;
};

BarModel *s_model = nullptr;

} // namespace

namespace zamsysmenu {

juce::MenuBarModel *menubarmodel() {
    if (!s_model) {
        s_model = new BarModel;
        setbarlistener([] {
            if (s_model) s_model->menuItemsChanged();
        });
    }
    return s_model;
}

juce::PopupMenu popupmenu(t_sysmenu *menu, std::vector<std::pair<t_sysmenu *, short>> *choices) {
    Built b;
    juce::PopupMenu pm = build(menu, b, 0);
    if (choices) *choices = b.choices;
    return pm;
}

std::pair<t_sysmenu *, short> showpopup(t_sysmenu *menu, short top, short left, short item) {
    if (!juce::MessageManager::getInstanceWithoutCreating() || !std::getenv("DISPLAY")) return {nullptr, 0};
    Built b;
    hover_look().begin(&b);
    juce::PopupMenu pm = build(menu, b, 0);
    int visible = 0;
    for (size_t i = 0; i < b.choices.size(); i++)
        if (b.choices[i].first == menu && b.choices[i].second == item) visible = static_cast<int>(i + 1);
    auto options = juce::PopupMenu::Options().withTargetScreenArea(juce::Rectangle<int>(left, top, 1, 1));
    if (visible) options = options.withItemThatMustBeVisible(visible);
    const int chosen = pm.showMenu(options);
    hover_look().begin(nullptr);
    if (chosen < 1 || chosen > static_cast<int>(b.choices.size())) return {nullptr, 0};
    return b.choices[static_cast<size_t>(chosen - 1)];
}

} // namespace zamsysmenu
