// Pop-up menus of boxes and plug-ins: a toolkit pop-up menu with a look of
// its own for colours and font, shown modally at a point, next to a box or
// against the area below a box; and the one hover callback of the program,
// told which item is under the mouse while a menu is open.  Main thread.
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/graphics/jinput_internal.h"

#include "zam/zam_jpopupmenu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The look of a menu whose colours or font were set.
class JPopupMenuLookAndFeel : public juce::LookAndFeel_V4 {
public:
    // Asks the base class by name, because the override would read menu_font before it is
    // constructed. A menu that was given only colours thus keeps the toolkit's usual font.
    JPopupMenuLookAndFeel() : menu_font(juce::LookAndFeel_V4::getPopupMenuFont()) {}
    juce::Font getPopupMenuFont() override { return menu_font; }
    void setPopupMenuFont(const t_jfont &f) { menu_font = f.font; }

    juce::Font menu_font;
};

// Hears the item under the mouse of any open menu and hands it to the
// hover callback.
class JPopupMenuListener {
public:
    virtual ~JPopupMenuListener() = default;
    virtual void mouseOverMenuItem(const juce::PopupMenu &, const juce::String &text, int itemid, bool enabled,
                                   bool checked, bool separator) {
        // The text pointer leads into the string argument, so a callback that wants to keep the
        // text must copy it before returning.
        if (callback)
            callback(callback_arg, text.toRawUTF8(), itemid, enabled ? 1 : 0, checked ? 1 : 0, separator ? 1 : 0);
    }
    virtual void mouseOutsideMenu(const juce::PopupMenu &) {}

    t_jpopupmenu_itemcallback callback = nullptr;
    void *callback_arg = nullptr;
};

JPopupMenuListener *shared_listener() {
    // Made on first use and never deleted; menus hold plain pointers to it, so it has to outlast
    // them.
    static JPopupMenuListener *listener = new JPopupMenuListener;
    return listener;
}

int to_pixel(double v) {
    if (!std::isfinite(v)) return 0;
    // Clamped before the cast because converting a double beyond the range of int is undefined:
    // 5e12 becomes 1000000000. Fractions are cut toward zero, so -3.7 gives -3.
    return static_cast<int>(std::max(-1e9, std::min(1e9, v)));
}

} // namespace

struct _jpopupmenu {
    juce::PopupMenu menu;
    // Borrowed pointers: destroying the menu empties the list without deleting the listeners. The
    // look below is owned by the menu.
    std::vector<JPopupMenuListener *> listeners;
    JPopupMenuLookAndFeel *look_and_feel = nullptr;
};

namespace {

JPopupMenuLookAndFeel *own_look(t_jpopupmenu *m) {
    // Created at the first colour or font setting, so a menu without any stays on the toolkit's
    // default look. Later settings change the same object and add to each other.
    if (!m->look_and_feel) {
        m->look_and_feel = new JPopupMenuLookAndFeel;
        m->menu.setLookAndFeel(m->look_and_feel);
    }
    return m->look_and_feel;
}

bool can_show() {
    const char *d = std::getenv("DISPLAY");
    // The message manager is only looked up, not created, so asking has no side effect. The
    // display variable must be set and not empty, but no connection is tried.
    return juce::MessageManager::getInstanceWithoutCreating() && d && *d;
}

// Watches the mouse while a menu is shown: the menu window under it, the
// item under it there, and which of the shown menus (the menu or one of its
// submenus) that window holds, matched by its items' texts.
class HoverWatch : public juce::Timer {
public:
    HoverWatch(const juce::PopupMenu &top, std::vector<JPopupMenuListener *> listeners)
        : m_listeners(std::move(listeners)) {
        // Stores pointers into the menu and its submenus, not copies, so the menu must neither
        // change nor go away while the watch exists.
        collect(top, 0);
    }
    void timerCallback() override { look(); }
    // Finds the item in three steps: the menu window under the mouse, the child component under it
    // there, and the menu whose items match that window's children. If a step fails, the mouse
    // counts as outside.
    void look() {
        const juce::Point<int> mouse = juce::Desktop::getInstance().getMousePosition();
        auto &desk = juce::Desktop::getInstance();
        // Runs from the highest index down because the desktop keeps its front windows last, so an
        // overlapping submenu is found before the menu beneath it.
        for (int i = desk.getNumComponents(); --i >= 0;) {
            juce::Component *w = desk.getComponent(i);
            if (!w || !w->isShowing() || !w->getScreenBounds().contains(mouse)) continue;
            // The toolkit's menu window class is not public, so menu windows are told from others
            // by their accessibility role.
            auto *h = w->getAccessibilityHandler();
            if (!h || h->getRole() != juce::AccessibilityRole::popupMenu) continue;
            // Child bounds are relative to their window, so the screen position is converted
            // before it is compared with them.
            const juce::Point<int> local = w->getLocalPoint(nullptr, mouse);
            const int n = w->getNumChildComponents();
            for (int k = 0; k < n; k++) {
                juce::Component *c = w->getChildComponent(k);
                if (!c->isVisible() || !c->getBounds().contains(local)) continue;
                // The child's index k also serves as the item's index; that works because menu_of
                // accepts only a menu with as many items as the window has children.
                if (const juce::PopupMenu *shown = menu_of(*w))
                    if (const juce::PopupMenu::Item *item = item_at(*shown, k)) {
                        over(shown, k, *item);
                        return;
                    }
            }
            // Only the front menu window under the mouse counts; one lying behind it must not
            // report an item it hides.
            break;
        }
        outside();
    }

private:
    std::vector<const juce::PopupMenu *> m_menus;
    std::vector<JPopupMenuListener *> m_listeners;
    const juce::PopupMenu *m_last_menu = nullptr;
    int m_last_index = -1;

    void collect(const juce::PopupMenu &m, int depth) {
        // Limits the recursion: the top menu is depth 0, so submenus down to depth 16 are
        // collected and deeper ones are not watched.
        if (depth > 16) return;
        m_menus.push_back(&m);
        // The iterator stays within one menu, hence the recursive call. Parents are stored before
        // their submenus, which is also the order in which menu_of tries them.
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();)
            if (it.getItem().subMenu) collect(*it.getItem().subMenu, depth + 1);
    }
    static std::vector<const juce::PopupMenu::Item *> items_of(const juce::PopupMenu &m) {
        std::vector<const juce::PopupMenu::Item *> out;
        // Collects pointers to the menu's own items. A menu of "Open" and a final separator must
        // yield one entry, as its window has one child; otherwise the counts in menu_of would
        // differ.
        for (juce::PopupMenu::MenuItemIterator it(m); it.next();) out.push_back(&it.getItem());
        // The toolkit leaves out a separator at the end.
        if (!out.empty() && out.back()->isSeparator) out.pop_back();
        return out;
    }
    const juce::PopupMenu *menu_of(juce::Component &w) const {
        const int n = w.getNumChildComponents();
        for (const juce::PopupMenu *m : m_menus) {
            const auto items = items_of(*m);
            if (static_cast<int>(items.size()) != n) continue;
            bool same = true;
            for (int k = 0; k < n && same; k++) {
                auto *h = w.getChildComponent(k)->getAccessibilityHandler();
                // A child without an accessibility handler has no title to compare and is taken as
                // matching. When several menus fit, the first one collected is used.
                same = !h || h->getTitle() == items[static_cast<size_t>(k)]->text;
            }
            if (same) return m;
        }
        return nullptr;
    }
    static const juce::PopupMenu::Item *item_at(const juce::PopupMenu &m, int k) {
        const auto items = items_of(m);
        return k >= 0 && k < static_cast<int>(items.size()) ? items[static_cast<size_t>(k)] : nullptr;
    }
    void over(const juce::PopupMenu *m, int k, const juce::PopupMenu::Item &item) {
        // The timer asks again every 20 ms, so without this a mouse resting on an item would
        // repeat the same report about 50 times a second.
        if (m == m_last_menu && k == m_last_index) return;
        m_last_menu = m;
        m_last_index = k;
        // Separators and section headers are reported with item id 0, and headers with an empty
        // text as well, so a callback can tell them from items that can be chosen.
        for (JPopupMenuListener *l : m_listeners)
            l->mouseOverMenuItem(*m, item.isSectionHeader ? juce::String() : item.text,
                                 item.isSeparator || item.isSectionHeader ? 0 : item.itemID, item.isEnabled,
                                 item.isTicked, item.isSeparator);
    }
    void outside() {
        // Nothing to report if no item was under the mouse since the last such report, so leaving
        // a menu is told once and not at each tick.
        if (!m_last_menu) return;
        const juce::PopupMenu *m = m_last_menu;
        m_last_menu = nullptr;
        m_last_index = -1;
        for (JPopupMenuListener *l : m_listeners) {
            // Leaving reaches the same callback as an item with empty text and id 0, which lets it
            // undo whatever it showed for the last item.
            l->mouseOverMenuItem(*m, juce::String(), 0, false, false, false);
            l->mouseOutsideMenu(*m);
        }
    }
};

t_atom_long show(t_jpopupmenu *m, const juce::Rectangle<int> &target, t_atom_long defitemid) {
    // Returns 0 both when no menu can be shown and when the user closes it without choosing, so
    // callers cannot tell the two apart.
    if (!m || !can_show()) return 0;
    auto options = juce::PopupMenu::Options().withTargetScreenArea(target);
    if (defitemid) options = options.withItemThatMustBeVisible(static_cast<int>(defitemid));
    std::unique_ptr<HoverWatch> watch;
    // Decided once, before the menu opens: a callback installed while it is open is not heard if
    // there was none at this point.
    if (shared_listener()->callback && !m->listeners.empty()) {
        watch = std::make_unique<HoverWatch>(m->menu, m->listeners);
        watch->startTimer(20);
    }
    // The menu takes a button seen down and then up over an item as a
    // choice. A release the toolkit never saw (its window closed before it
    // came) leaves its buttons down, and the next pointer move over an item
    // would choose that item: the buttons are read from the display first.
    juce::ComponentPeer::getCurrentModifiersRealtime();
    // Blocks until the menu closes but keeps handling messages, which is what lets the watch's
    // timer run meanwhile. The watch is destroyed on return, and its timer stops with it.
    const int chosen = m->menu.showMenu(options);
    return chosen;
}

t_rect box_rect(t_object *box, t_object *view) {
    // Starts as an empty rectangle at the origin, so the result has defined values even if the
    // call below writes nothing.
    t_rect r{0, 0, 0, 0};
    jbox_get_rect_for_view(box, view, &r);
    return r;
}

} // namespace

extern "C" {

t_jpopupmenu *jpopupmenu_create(void) {
    auto *m = new _jpopupmenu;
    m->listeners.push_back(shared_listener());
    return m;
}

void jpopupmenu_destroy(t_jpopupmenu *m) {
    if (!m) return;
    m->listeners.clear();
    // The look is deleted after the struct, because the menu inside it still refers to the look
    // until it is destroyed.
    JPopupMenuLookAndFeel *look = m->look_and_feel;
    delete m;
    delete look;
}

void jpopupmenu_clear(t_jpopupmenu *m) {
    if (m) m->menu.clear();
}

// Replaces the one callback that serves all menus; a null function turns reports off. The argument
// is kept as a plain pointer and must stay valid until it is replaced.
void jpopupmenu_setitemcallback(t_jpopupmenu_itemcallback fn, void *arg) {
    JPopupMenuListener *l = shared_listener();
    l->callback = fn;
    l->callback_arg = arg;
}

void jpopupmenu_setcolors(t_jpopupmenu *m, t_jrgba text, t_jrgba bg, t_jrgba highlightedtext, t_jrgba highlightedbg) {
    if (!m) return;
    JPopupMenuLookAndFeel *look = own_look(m);
    look->setColour(juce::PopupMenu::textColourId, juce_color_from_jrgba(&text));
    look->setColour(juce::PopupMenu::backgroundColourId, juce_color_from_jrgba(&bg));
    look->setColour(juce::PopupMenu::highlightedTextColourId, juce_color_from_jrgba(&highlightedtext));
    look->setColour(juce::PopupMenu::highlightedBackgroundColourId, juce_color_from_jrgba(&highlightedbg));
}

void jpopupmenu_setheadercolor(t_jpopupmenu *m, t_jrgba *color) {
    if (!m || !color) return;
    own_look(m)->setColour(juce::PopupMenu::headerTextColourId, juce_color_from_jrgba(color));
}

void jpopupmenu_setfont(t_jpopupmenu *m, t_jfont *font) {
    if (!m || !font) return;
    // The font is copied into the look, so the caller keeps its t_jfont and may release it.
    own_look(m)->setPopupMenuFont(*font);
}

void jpopupmenu_additem(t_jpopupmenu *m, t_atom_long itemid, const char *text, t_jrgba *textcolor,
                        t_atom_long checked, t_atom_long disabled, t_jsurface *icon) {
    if (!m) return;
    juce::PopupMenu::Item item(juce::String::fromUTF8(text ? text : ""));
    // This id is what the popup calls return when the item is chosen. Since 0 also means that
    // nothing was chosen, an item needs another id to be recognised; it is narrowed to int.
    item.itemID = static_cast<int>(itemid);
    item.isEnabled = disabled == 0;
    item.isTicked = checked != 0;
    if (textcolor) item.colour = juce_color_from_jrgba(textcolor);
    // A surface without a valid image is treated as no icon. Otherwise the item gets its own
    // handle on the pixels, so it does not depend on the caller keeping the surface.
    if (icon && icon->image.isValid()) {
        auto image = std::make_unique<juce::DrawableImage>();
        image->setImage(icon->image);
        item.image = std::move(image);
    }
    m->menu.addItem(std::move(item));
}

void jpopupmenu_addsubmenu(t_jpopupmenu *m, const char *text, t_jpopupmenu *submenu, t_atom_long disabled) {
    if (!m || !submenu) return;
    // The toolkit takes the submenu by value, so it must be filled before this call: items added
    // to it later do not appear here. The caller still owns the submenu and must destroy it.
    m->menu.addSubMenu(juce::String::fromUTF8(text ? text : ""), submenu->menu, disabled == 0);
}

void jpopupmenu_addseperator(t_jpopupmenu *m) {
    if (m) m->menu.addSeparator();
}

void jpopupmenu_addheader(t_jpopupmenu *m, const char *text) {
    if (m) m->menu.addSectionHeader(juce::String::fromUTF8(text ? text : ""));
}

void jpopupmenu_addownerdrawitem(t_jpopupmenu *, t_atom_long, t_object *) {}

t_atom_long jpopupmenu_popup(t_jpopupmenu *m, t_pt screen, t_atom_long defitemid) {
    // A target of a single pixel makes the menu open at the point itself.
    return show(m, juce::Rectangle<int>(to_pixel(screen.x), to_pixel(screen.y), 1, 1), defitemid);
}

t_atom_long jpopupmenu_popup_nearbox(t_jpopupmenu *m, t_object *box, t_object *view, t_atom_long defitemid) {
    if (!m || !box) return 0;
    const t_rect r = box_rect(box, view);
    t_atom_long sx = 0, sy = 0;
    // The box's corner is in canvas units and must be turned into a screen position first; if that
    // fails no menu is shown and the result is 0.
    if (!canvas_to_screen(view, r.x, r.y, &sx, &sy)) return 0;
    return show(m, juce::Rectangle<int>(static_cast<int>(sx), static_cast<int>(sy), std::max(1, to_pixel(r.width)),
                                        std::max(1, to_pixel(r.height))),
                defitemid);
}

t_atom_long jpopupmenu_popup_abovebox(t_jpopupmenu *m, t_object *box, t_object *view, t_atom_long offset,
                                      t_atom_long defitemid) {
    if (!m || !box) return 0;
    const t_rect r = box_rect(box, view);
    t_atom_long sx = 0, sy = 0;
    // The offset moves the point in canvas units and once more in pixels.
    if (!canvas_to_screen(view, r.x + static_cast<double>(offset), r.y, &sx, &sy)) return 0;
    const int left = static_cast<int>(sx + offset), top = static_cast<int>(sy);
    t_rect area{0, 0, 0, 0};
    // Asks for the area of the display that holds the point, so with several monitors the bottom
    // edge is taken from the right one.
    jmonitor_getdisplayrect_forpoint(1, t_pt{static_cast<double>(left), static_cast<double>(top)}, &area);
    const int bottom = to_pixel(area.y + area.height);
    // The target reaches from the box's top to the bottom of the display, leaving no room below
    // it, so the toolkit places the menu above. With top 300 and bottom 1080 it is 780 high; a box
    // beyond the bottom edge still gets a height of 1.
    return show(m, juce::Rectangle<int>(left, top, std::max(1, to_pixel(r.width)), std::max(1, bottom - top)),
                defitemid);
}

void jpopupmenu_closeall(void) {
    // Without a message manager no menu can be open, and the check avoids creating one just for
    // this. Dismissing a menu ends its showMenu call, so the waiting popup call returns.
    if (juce::MessageManager::getInstanceWithoutCreating()) juce::PopupMenu::dismissAllActiveMenus();
}

} // extern "C"
