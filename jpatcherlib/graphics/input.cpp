// The mouse (position, the object under it, cursors), the displays, and
// the conversions of modifier keys, key codes and typed characters between
// the toolkit and the program.  Main thread.
#include "jpatcherlib/graphics/jinput_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpopupmenu.h"

#include <cmath>
#include <cstdlib>

namespace {

// Reads and sets the pointer, cursors, modifiers and display areas through JUCE, and converts keys
// between its constants and the program's. Functions that need the desktop ask have_desktop()
// first and otherwise give zeros or null, or do nothing. A pointer position in a box goes through
// the box's rectangle in the view, the view's own canvas conversion and then the global setter.
// Components are found by sending a view a message, so a view that does not answer it is passed
// over. Both directions of key conversion search one shared table.
t_symbol *S(const char *s) { return gensym(s); }

// The desktop can be asked only with a toolkit loop and a display.
bool have_desktop() {
    const char *d = std::getenv("DISPLAY");
    // Asks for an existing message manager without creating one, so the test has no side effect.
    // An empty DISPLAY counts as none.
    return juce::MessageManager::getInstanceWithoutCreating() && d && *d;
}

// Converting a double outside the range of int is undefined, so values are clamped first: 5e12
// becomes 1000000000. Infinities and NaN give 0, and fractions are cut toward zero, so -3.9 gives
// -3.
int to_pixel(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::max(-1e9, std::min(1e9, v)));
}

// ---- Key codes. ----

struct KeyPair {
    int juce_code;
    t_atom_long zam_code;
};

// Built at the first call and kept. Both directions search it from the front, so if a code ever
// stood in it twice, the earlier pair would win.
const std::vector<KeyPair> &key_table() {
    static const std::vector<KeyPair> table = [] {
        using K = juce::KeyPress;
        std::vector<KeyPair> t = {
            {K::spaceKey, ZAM_KEY_SPACE},         {K::escapeKey, ZAM_KEY_ESCAPE},
            {K::returnKey, ZAM_KEY_RETURN},       {K::tabKey, ZAM_KEY_TAB},
            {K::deleteKey, ZAM_KEY_DELETE},       {K::backspaceKey, ZAM_KEY_BACKSPACE},
            {K::insertKey, ZAM_KEY_INSERT},       {K::upKey, ZAM_KEY_UPARROW},
            {K::downKey, ZAM_KEY_DOWNARROW},      {K::leftKey, ZAM_KEY_LEFTARROW},
            {K::rightKey, ZAM_KEY_RIGHTARROW},    {K::pageUpKey, ZAM_KEY_PAGEUP},
            {K::pageDownKey, ZAM_KEY_PAGEDOWN},   {K::homeKey, ZAM_KEY_HOME},
            {K::endKey, ZAM_KEY_END},
            {K::numberPadAdd, ZAM_KEY_NUMPADADD}, {K::numberPadSubtract, ZAM_KEY_NUMPADSUBTRACT},
            {K::numberPadMultiply, ZAM_KEY_NUMPADMULTIPLY}, {K::numberPadDivide, ZAM_KEY_NUMPADDIVIDE},
            {K::numberPadSeparator, ZAM_KEY_NUMPADSEPARATOR},
            {K::numberPadDecimalPoint, ZAM_KEY_NUMPADDECIMALPOINT},
            {K::numberPadEquals, ZAM_KEY_NUMPADEQUALS}, {K::numberPadDelete, ZAM_KEY_NUMPADDELETE},
            {K::playKey, ZAM_KEY_PLAY},           {K::stopKey, ZAM_KEY_STOP},
            {K::fastForwardKey, ZAM_KEY_FASTFORWARD}, {K::rewindKey, ZAM_KEY_REWIND},
        };
        const int fkeys[] = {K::F1Key,  K::F2Key,  K::F3Key,  K::F4Key,  K::F5Key,  K::F6Key,  K::F7Key,  K::F8Key,
                             K::F9Key,  K::F10Key, K::F11Key, K::F12Key, K::F13Key, K::F14Key, K::F15Key, K::F16Key};
        // The program's function key codes count downward from ZAM_KEY_F1, so F3, at i = 2, is
        // ZAM_KEY_F1 - 2. This holds only while those constants stay consecutive.
        for (int i = 0; i < 16; i++) t.push_back({fkeys[i], ZAM_KEY_F1 - i});
        const int pad[] = {K::numberPad0, K::numberPad1, K::numberPad2, K::numberPad3, K::numberPad4,
                           K::numberPad5, K::numberPad6, K::numberPad7, K::numberPad8, K::numberPad9};
        // The keypad digits count downward in the same way, digit 7 being ZAM_KEY_NUMPAD0 - 7.
        for (int i = 0; i < 10; i++) t.push_back({pad[i], ZAM_KEY_NUMPAD0 - i});
        return t;
    }();
    return table;
}

// The fixed characters of navigation keys, by toolkit key code; 0 when
// the key has none.
t_atom_long navigation_character(int code) {
    using K = juce::KeyPress;
    // The toolkit's key codes are variables rather than constant expressions, so a switch cannot
    // take them. The values given here also stand in juce_textcharacter_from_zam_character, and
    // the two lists must change together.
    if (code == K::leftKey) return 28;
    if (code == K::rightKey) return 29;
    if (code == K::upKey) return 30;
    if (code == K::downKey) return 31;
    if (code == K::pageUpKey) return 11;
    if (code == K::pageDownKey) return 12;
    if (code == K::homeKey) return 1;
    if (code == K::endKey) return 4;
    if (code == K::deleteKey) return 127;
    // F1 to F12 share one character, so only the key code tells them apart. F13 to F16 are in the
    // key table but get 0 here.
    const int fkeys[] = {K::F1Key, K::F2Key, K::F3Key, K::F4Key, K::F5Key,  K::F6Key,
                         K::F7Key, K::F8Key, K::F9Key, K::F10Key, K::F11Key, K::F12Key};
    for (int f : fkeys)
        if (code == f) return 16;
    return 0;
}

// ---- Cursors. ----

juce::MouseCursor standard_cursor(t_atom_long type) {
    // The toolkit's list starts with "the parent's cursor", which the
    // program's list leaves out.
    if (type < 0 || type > JMOUSE_CURSOR_RESIZE_BOTTOMRIGHTCORNER) type = JMOUSE_CURSOR_ARROW;
    return juce::MouseCursor(static_cast<juce::MouseCursor::StandardCursorType>(type + 1));
}

// Asks whether the view has the method before sending, and the answer comes back through the last
// argument. It stays null when the method does not fill it, so callers must test it.
juce::Component *ask_component(t_object *view, t_symbol *msg, t_object *box) {
    if (!view || !zgetfn(view, msg)) return nullptr;
    juce::Component *c = nullptr;
    if (box)
        object_method(view, msg, box, &c);
    else
        object_method(view, msg, &c);
    return c;
}

// The toolkit looks up the cursor when the mouse moves; this makes it look again at once, so a
// change shows under a resting pointer.
void refresh_cursor() {
    if (!have_desktop()) return;
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

// With a view and a box it changes the box in that view, with a box alone the box in every view of
// its patcher, and with a view alone the view's content. With neither it does nothing.
void apply_cursor(t_object *view, t_object *box, const juce::MouseCursor &cursor) {
    if (view && box) {
        if (juce::Component *c = ask_component(view, S("boxcomponent"), box)) c->setMouseCursor(cursor);
    } else if (box) {
        t_object *patcher = jbox_get_patcher(box);
        // Remembers whether a view had a component, so that the pointer is refreshed once after
        // the loop rather than once per view.
        bool any = false;
        for (t_object *v = patcher ? jpatcher_get_firstview(patcher) : nullptr; v; v = patcherview_get_nextview(v))
            if (juce::Component *c = ask_component(v, S("boxcomponent"), box)) {
                c->setMouseCursor(cursor);
                any = true;
            }
        if (any) refresh_cursor();
    } else if (view) {
        if (juce::Component *c = ask_component(view, S("patchercontentcomponent"), nullptr)) {
            c->setMouseCursor(cursor);
            refresh_cursor();
        }
    }
}

// ---- Displays. ----

t_rect to_rect(const juce::Rectangle<int> &r) {
    return t_rect{static_cast<double>(r.getX()), static_cast<double>(r.getY()), static_cast<double>(r.getWidth()),
                  static_cast<double>(r.getHeight())};
}

const juce::Displays *displays() {
    if (!have_desktop()) return nullptr;
    return &juce::Desktop::getInstance().getDisplays();
}

// Any nonzero workarea selects the part of the display that panels and docks leave free.
juce::Rectangle<int> area_of(const juce::Displays::Display &d, t_atom_long workarea) {
    return workarea ? d.userArea : d.totalArea;
}

} // namespace

bool canvas_to_screen(t_object *view, double cx, double cy, t_atom_long *sx, t_atom_long *sy) {
    // The view's "canvastoscreen" takes the canvas point as doubles.
    using Fn = void *(*)(t_object *, double, double, t_atom_long *, t_atom_long *);
    // The method is called through a cast pointer, which the compiler cannot check, so it must
    // have exactly the signature of Fn. When there is no view or no method, the outputs are left
    // untouched; otherwise both must be valid pointers.
    method m = view ? zgetfn(view, S("canvastoscreen")) : nullptr;
    if (!m) return false;
    *sx = 0;
    *sy = 0;
    reinterpret_cast<Fn>(m)(view, cx, cy, sx, sy);
    return true;
}

// ---- Conversions. ----

t_atom_long zam_modifiers_from_juce_modifier_keys(const juce::ModifierKeys &keys, t_atom_long flag) {
    t_atom_long m = 0;
    // On this platform the toolkit's command flag is its control flag (the
    // Ctrl key), which the program calls command; its control bit has no
    // toolkit flag of its own here.
    if (keys.isCommandDown()) m |= ZAM_MODIFIER_COMMAND;
    if (keys.isShiftDown()) m |= ZAM_MODIFIER_SHIFT;
    // Where the two toolkit flags are the same bit, a held Ctrl key sets only the command bit
    // above; without the comparison it would set both.
    if (juce::ModifierKeys::ctrlModifier != juce::ModifierKeys::commandModifier && keys.isCtrlDown())
        m |= ZAM_MODIFIER_CONTROL;
    if (keys.isAltDown()) m |= ZAM_MODIFIER_OPTION;
    if (keys.isLeftButtonDown()) m |= ZAM_MODIFIER_LEFTBUTTON;
    if (keys.isRightButtonDown()) m |= ZAM_MODIFIER_RIGHTBUTTON;
    if (keys.isMiddleButtonDown()) m |= ZAM_MODIFIER_MIDDLEBUTTON;
    // Added beside the bits of the buttons and keys, not in place of them.
    if (keys.isPopupMenu()) m |= ZAM_MODIFIER_POPUP;
    if (flag) m |= ZAM_MODIFIER_FLAGGED;
    return m;
}

// The way back is not exact. Caps lock and the caller's flag have no counterpart here and are
// dropped, and the popup bit becomes two toolkit flags.
juce::ModifierKeys juce_modifiers_from_zam_modifiers(t_atom_long m) {
    using MK = juce::ModifierKeys;
    int f = 0;
    if (m & ZAM_MODIFIER_COMMAND) f |= MK::commandModifier;
    if (m & ZAM_MODIFIER_SHIFT) f |= MK::shiftModifier;
    if (m & ZAM_MODIFIER_CONTROL) f |= MK::ctrlModifier;
    if (m & ZAM_MODIFIER_OPTION) f |= MK::altModifier;
    if (m & ZAM_MODIFIER_LEFTBUTTON) f |= MK::leftButtonModifier;
    if (m & ZAM_MODIFIER_RIGHTBUTTON) f |= MK::rightButtonModifier;
    if (m & ZAM_MODIFIER_MIDDLEBUTTON) f |= MK::middleButtonModifier;
    // Sets both ways of asking for a context menu. Where control and command share a bit,
    // converting the result back also reports the command bit.
    if (m & ZAM_MODIFIER_POPUP) f |= MK::rightButtonModifier | MK::ctrlModifier;
    return MK(f);
}

t_atom_long zam_keycode_from_juce_keycode(int code) {
    // Letters are folded to lower case before the table is searched, so 65 gives 97. Codes found
    // nowhere are passed on unchanged.
    if (code >= 'A' && code <= 'Z') return code + ('a' - 'A');
    if (code >= 'a' && code <= 'z') return code;
    for (const KeyPair &k : key_table())
        if (k.juce_code == code) return k.zam_code;
    return code;
}

int juce_keycode_from_zam_keycode(t_atom_long code) {
    // Only negative codes are looked up; the others are taken to be the same on both sides. A
    // negative code that is not in the table also falls through unchanged.
    if (code < 0)
        for (const KeyPair &k : key_table())
            if (k.zam_code == code) return k.juce_code;
    return static_cast<int>(code);
}

// Three sources in rising order of precedence: the typed text, the fixed character of a navigation
// key, and the control character of a Ctrl combination.
t_atom_long zam_character_from_juce_keypress(const juce::KeyPress &key) {
    const int code = key.getKeyCode();
    t_atom_long c = static_cast<t_atom_long>(key.getTextCharacter());
    if (const t_atom_long nav = navigation_character(code)) c = nav;
    const juce::ModifierKeys mods = key.getModifiers();
    // Ctrl+C has code 67, and 67 - 64 = 3; a lower-case 99 is folded to 67 first. Ctrl+1 gives 49
    // - 64 = -15, which is out of range, so the character found above stays. Holding Alt as well
    // also keeps it.
    if (mods.isCtrlDown()) {
        t_atom_long k = code;
        if (k >= 'a' && k <= 'z') k -= 'a' - 'A';
        k -= 64;
        if (!mods.isAltDown() && k >= 0 && k <= 31) return k;
    }
    return c;
}

extern "C" {

t_atom_long juce_textcharacter_from_zam_character(t_atom_long c) {
    switch (c) {
    // These are the values that navigation_character gives, which are no typed text. The test is
    // by number alone, so the 1 that Ctrl+A produces is turned into 0 too.
    case 28: case 29: case 30: case 31: case 11: case 12: case 1: case 4: case 127: case 16:
        return 0;
    default:
        return c;
    }
}

t_atom_long jkeyboard_getcurrentmodifiers(void) {
    t_atom_long m = zam_modifiers_from_juce_modifier_keys(juce::ModifierKeys::currentModifiers, 0);
    // Caps lock is not among the toolkit's modifier flags, so it is asked for separately and added
    // after the conversion.
    if (AlphaLockDown()) m |= ZAM_MODIFIER_CAPSLOCK;
    return m;
}

t_atom_long jkeyboard_getcurrentmodifiers_realtime(void) {
    // The realtime query asks the window system directly and so needs a desktop; without one the
    // state from the last event is used.
    const juce::ModifierKeys keys =
        have_desktop() ? juce::ModifierKeys::getCurrentModifiersRealtime() : juce::ModifierKeys::currentModifiers;
    t_atom_long m = zam_modifiers_from_juce_modifier_keys(keys, 0);
    if (AlphaLockDown()) m |= ZAM_MODIFIER_CAPSLOCK;
    return m;
}

// ---- The mouse. ----

void jmouse_getposition_global(t_atom_long *x, t_atom_long *y) {
    // Starts at 0, 0, which is the answer without a desktop. Either output may be null.
    juce::Point<int> p;
    if (have_desktop()) p = juce::Desktop::getInstance().getMousePosition();
    if (x) *x = p.x;
    if (y) *y = p.y;
}

void jmouse_setposition_global(t_atom_long x, t_atom_long y) {
    if (!have_desktop()) return;
    juce::Desktop::setMousePosition(juce::Point<int>(static_cast<int>(x), static_cast<int>(y)));
}

void jmouse_setposition_view(t_object *view, double cx, double cy) {
    t_atom_long sx = 0, sy = 0;
    // When the view cannot convert the point, the pointer stays where it is instead of jumping to
    // 0, 0.
    if (!canvas_to_screen(view, cx, cy, &sx, &sy)) return;
    jmouse_setposition_global(sx, sy);
}

void jmouse_setposition_box(t_object *view, t_object *box, double bx, double by) {
    if (!view || !box) return;
    t_rect r{};
    // The box's place in this view is the origin for bx and by: a box at 40, 30 with the offset 5,
    // 2 gives the canvas point 45, 32.
    jbox_get_rect_for_view(box, view, &r);
    jmouse_setposition_view(view, r.x + bx, r.y + by);
}

t_object *jmouse_getobject(void) {
    if (!have_desktop()) return nullptr;
    const juce::Point<int> p = juce::Desktop::getInstance().getMousePosition();
    // Starts at the deepest component under the pointer and climbs. A box component met on the way
    // answers for its box; a patcher's content answers with a box that holds the point or with the
    // patcher itself.
    for (juce::Component *c = juce::Desktop::getInstance().findComponentAt(p); c; c = c->getParentComponent()) {
        if (auto *b = dynamic_cast<zam_editor::BoxComponent *>(c)) return b->getBox();
        if (t_object *patcher = zam_editor::PatcherComponent::patcherFromContentComponent(c)) {
            // The editor's tool layers lie over the boxes: the front-most
            // showing box whose area holds the point is under the mouse.
            auto *content = dynamic_cast<zam_editor::PatcherContentComponent *>(c);
            const auto &boxes = content->getPatcherComponent()->getBoxComponents();
            t_object *front = nullptr;
            for (zam_editor::BoxComponent *b : boxes) {
                // Both the bounds and the point are in screen coordinates, so boxes in different
                // layers can be compared without conversion.
                if (!b->isShowing() || !b->getScreenBounds().contains(p)) continue;
                if (!front) {
                    front = b->getBox();
                    continue;
                }
                // Of two, the one drawn later (in front) wins.
                auto *fc = content->getPatcherComponent()->boxComponentFromBox(front);
                // Under one parent the higher child index is drawn later and wins. Under different
                // parents a box replaces the current one only if it lies in the foreground layer;
                // otherwise the box found first stays.
                if (fc && b->getParentComponent() == fc->getParentComponent() &&
                    b->getParentComponent()->getIndexOfChildComponent(b) >
                        fc->getParentComponent()->getIndexOfChildComponent(fc))
                    front = b->getBox();
                else if (fc && b->getParentComponent() != fc->getParentComponent() &&
                         b->getParentComponent() == content->getPatcherComponent()->getForegroundLayer())
                    front = b->getBox();
            }
            return front ? front : patcher;
        }
    }
    return nullptr;
}

void jmouse_setcursor(t_object *view, t_object *box, t_jmouse_cursortype type) {
    apply_cursor(view, box, standard_cursor(type));
}

void jmouse_setcursor_surface(t_object *view, t_object *box, t_jsurface *surface, t_atom_long xhot,
                              t_atom_long yhot) {
    // An unusable surface leaves the present cursor as it is.
    if (!surface || !surface->image.isValid()) return;
    apply_cursor(view, box, juce::MouseCursor(surface->image, static_cast<int>(xhot), static_cast<int>(yhot)));
}

// ---- Displays. ----

t_atom_long jmonitor_getnumdisplays(void) {
    const juce::Displays *d = displays();
    return d ? d->displays.size() : 0;
}

void jmonitor_getdisplayrect(t_atom_long workarea, t_atom_long index, t_rect *rect) {
    if (!rect) return;
    *rect = t_rect{0, 0, 0, 0};
    const juce::Displays *d = displays();
    // The rectangle has been zeroed by now, so a bad index or an absent desktop gives an empty
    // one.
    if (!d || index < 0 || index >= d->displays.size()) return;
    *rect = to_rect(area_of(d->displays.getReference(static_cast<int>(index)), workarea));
}

void jmonitor_getdisplayrect_foralldisplays(t_atom_long workarea, t_rect *rect) {
    if (!rect) return;
    *rect = t_rect{0, 0, 0, 0};
    const juce::Displays *d = displays();
    if (!d || d->displays.isEmpty()) return;
    // Starts from a real display rather than from an empty rectangle at the origin. Two displays
    // of 1920 by 1080 side by side give 3840 by 1080; with uneven displays the result also covers
    // places that no display shows.
    juce::Rectangle<int> all = area_of(d->displays.getReference(0), workarea);
    for (const auto &disp : d->displays) all = all.getUnion(area_of(disp, workarea));
    *rect = to_rect(all);
}

void jmonitor_getdisplayrect_forpoint(t_atom_long workarea, t_pt pt, t_rect *rect) {
    if (!rect) return;
    *rect = t_rect{0, 0, 0, 0};
    if (!have_desktop()) return;
    // The desktop hands out its displays as const, while refresh() changes them, hence the cast.
    auto &d = const_cast<juce::Displays &>(juce::Desktop::getInstance().getDisplays());
    // Reads the layout again before the search, so a display added or moved since the last reading
    // is taken into account.
    d.refresh();
    const juce::Point<int> p(to_pixel(pt.x), to_pixel(pt.y));
    // The point is tested against the whole display even when the work area is asked for, so a
    // point on a panel still finds its display. The first match is taken, and a point outside
    // every display leaves zeros.
    for (const auto &disp : d.displays)
        if (disp.totalArea.contains(p)) {
            *rect = to_rect(area_of(disp, workarea));
            return;
        }
}

} // extern "C"
