// Top-level windows: the "jwind" object and its toolkit window, a
// DocumentWindow with the menu bar of the native menu layer.  A new window
// takes the least used of six cascade slots 25 pixels apart; moving it
// gives the slot back.  The title and dirty state follow the owner's
// attributes (the jwind is attached to the owner), activation is reported
// into the "zam" object's "activewindow" and to the owner ("activate"),
// and closing asks the owner ("refcountoverride", "forbidclose", "okclose")
// and the user (the save question) before it sends the owner "close".
// Main thread.
#include "zam/zam_jwind.h"
#include "zam/zam.h"

#include "jpatcherlib/menus/sysmenu_internal.h"

#include <algorithm>
#include <cmath>
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <string>

namespace {

struct t_jwind;
class ZamTopLevelWindow;

t_class *s_class = nullptr;
signed char s_wind_canons[6] = {0, 0, 0, 0, 0, 0};
t_atom_long s_untitled = 0;

t_symbol *S(const char *s) { return gensym(s); }

struct t_jwind {
    t_object ob;
    void *obex;
    ZamTopLevelWindow *window;
    t_object *assoc;
    t_int32 refcount;
    char active;
};

bool has_attr(t_object *o, t_symbol *name) { return o && object_attr_get(o, name) != nullptr; }
bool has_method(t_object *o, t_symbol *s) {
    if (!o) return false;
    method m = object_getmethod(o, s);
    return m && m != as_method(method_false);
}
t_symbol *owner_sym(t_object *o, const char *name) {
    t_symbol *s = has_attr(o, S(name)) ? object_attr_getsym(o, S(name)) : nullptr;
    return s ? s : S("");
}
bool owner_dirty(t_object *o) { return has_attr(o, S("dirty")) && object_attr_getchar(o, S("dirty")) != 0; }
t_atom_long ask(t_object *o, const char *msg) {
    if (!has_method(o, S(msg))) return 0;
    return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(o, S(msg))));
}

class ZamTopLevelWindow : public juce::DocumentWindow {
public:
    ZamTopLevelWindow(t_jwind *w, t_object *owner)
        : juce::DocumentWindow("", juce::Colours::white, juce::DocumentWindow::allButtons, false), m_jwind(w),
          m_owner(owner) {
        setWantsKeyboardFocus(false);
        setUsingNativeTitleBar(true);
        setDropShadowEnabled(false);
        setResizable(true, false);
        setResizeLimits(50, 50, 32768, 32768);
        setMenuBar(zamsysmenu::menubarmodel(), 24);
        setBounds(0, 0, 800, 600);
        addToDesktop(getDesktopWindowStyleFlags());
        // The least used slot (the lowest of equals).
        int slot = 0, least = 255;
        for (int i = 0; i < 6; i++)
            if (s_wind_canons[i] < least) {
                least = s_wind_canons[i];
                slot = i;
            }
        const auto area = usable_area();
        const auto frame = frame_size();
        m_placing = true;
        setTopLeftPosition(area.getX() + frame.getLeft() + 25 * slot + 25, area.getY() + frame.getTop() + 25 * slot + 25);
        m_placing = false;
        s_wind_canons[slot]++;
        m_slot = slot;
        updateTitle();
        updateDirty();
    }
    ~ZamTopLevelWindow() override {
        clearCanon();
        setMenuBar(nullptr);
        clearContentComponent();
    }

    t_jwind *jwind() const { return m_jwind; }
    int slot() const { return m_slot; }
    bool dirtyShown() const { return m_dirty; }

    void clearCanon() {
        if (m_slot >= 0 && m_slot < 6) s_wind_canons[m_slot]--;
        m_slot = 127;
    }
    void updateTitle() {
        t_symbol *t = owner_sym(m_owner, "title");
        // The menus do not update while the title is handed over.
        s_settingtitle = true;
        setName(juce::String::fromUTF8(t->s_name));
        s_settingtitle = false;
    }
    void updateDirty() {
        const bool d = owner_dirty(m_owner);
        if (d != m_dirty) m_dirty = d;
    }
    juce::Colour ownerBackground() const {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        juce::Colour c = juce::Colours::white;
        if (has_attr(m_owner, S("bgcolor")) && object_attr_getvalueof(m_owner, S("bgcolor"), &ac, &av) == 0 && ac >= 4)
            c = juce::Colour::fromFloatRGBA(static_cast<float>(atom_getfloat(av)), static_cast<float>(atom_getfloat(av + 1)),
                                            static_cast<float>(atom_getfloat(av + 2)), 1.0f);
        if (av) sysmem_freeptr(av);
        return c;
    }
    void makeVisible() {
        if (!m_owner) return;
        const auto b = getBounds();
        juce::Component *content = nullptr;
        if (has_method(m_owner, S("getcomponent"))) object_method(m_owner, S("getcomponent"), &content);
        if (content) setContentNonOwned(content, false);
        setBounds(b);
        setVisible(true);
        toFront(true);
    }
    void makeInvisible() {
        setVisible(false);
        t_object *zam = S("zam")->s_thing;
        if (zam && object_attr_getobj(zam, S("activewindow")) == &m_jwind->ob)
            object_attr_setobj(zam, S("activewindow"), nullptr);
        clearContentComponent();
        clearCanon();
    }
    // Moves the window so that its title strip lies on a display.
    void moveIfOffDisplay() {
        const auto frame = frame_size();
        const int top = frame.getTop() ? frame.getTop() : 20;
        const auto b = getBounds();
        juce::Rectangle<int> strip(b.getX() - frame.getLeft(), b.getY() - top, b.getWidth() + frame.getLeftAndRight(), top);
        juce::RectangleList<int> all;
        const auto &displays = juce::Desktop::getInstance().getDisplays().displays;
        for (const auto &d : displays) all.add(d.userArea);
        if (displays.isEmpty() || all.containsRectangle(strip)) return;
        juce::Rectangle<int> best = displays.getReference(0).userArea;
        double bestd = 1e300;
        for (const auto &d : displays) {
            const double dist = d.userArea.getTopLeft().getDistanceFrom(strip.getTopLeft());
            if (dist < bestd) {
                bestd = dist;
                best = d.userArea;
            }
        }
        int dx = 0, dy = 0;
        if (strip.getRight() > best.getRight()) dx = best.getRight() - strip.getRight();
        if (strip.getX() < best.getX()) dx = best.getX() - strip.getX();
        if (strip.getBottom() > best.getBottom()) dy = best.getBottom() - (strip.getBottom() + b.getHeight() / 2);
        if (strip.getY() < best.getY()) dy = best.getY() - strip.getY();
        setTopLeftPosition(b.getX() + dx, b.getY() + dy);
    }

    void paint(juce::Graphics &g) override { g.fillAll(ownerBackground()); }
    void resized() override {
        juce::DocumentWindow::resized();
    }
    void moved() override {
        juce::DocumentWindow::moved();
        if (!m_placing) clearCanon();
    }
    void activeWindowStatusChanged() override {
        juce::DocumentWindow::activeWindowStatusChanged();
        t_object *zam = S("zam")->s_thing;
        t_atom a;
        if (isActiveWindow()) {
            m_jwind->active = 1;
            if (zam) object_attr_setobj(zam, S("activewindow"), &m_jwind->ob);
            atom_setlong(&a, -1);
        } else {
            m_jwind->active = 0;
            atom_setlong(&a, 0);
        }
        if (has_method(m_owner, S("activate"))) object_method_typed(m_owner, S("activate"), 1, &a, nullptr);
    }
    void closeButtonPressed() override { jwind_close(&m_jwind->ob); }

    static juce::Rectangle<int> usable_area() {
        if (const auto *d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()) return d->userArea;
        return {0, 0, 1024, 768};
    }
    juce::BorderSize<int> frame_size() const {
        if (auto *p = getPeer())
            if (auto f = p->getFrameSizeIfPresent()) return *f;
        return {};
    }

    static bool s_settingtitle;

private:
    t_jwind *m_jwind;
    t_object *m_owner;
    int m_slot = 127;
    bool m_dirty = false;
    bool m_placing = false;
};
bool ZamTopLevelWindow::s_settingtitle = false;

ZamTopLevelWindow *window_of(t_object *x) {
    return x && s_class && object_classname(x) == S("jwind") ? reinterpret_cast<t_jwind *>(x)->window : nullptr;
}

// Windows exist only with a display and the toolkit's loop.
bool desktop_ready() {
    const char *d = std::getenv("DISPLAY");
    return d && *d && juce::MessageManager::getInstanceWithoutCreating();
}

// The jwinds in the desktop's order, front first.
std::vector<t_jwind *> in_order() {
    std::vector<t_jwind *> out;
    if (!desktop_ready()) return out;
    auto &d = juce::Desktop::getInstance();
    for (int i = d.getNumComponents(); --i >= 0;)
        if (auto *w = dynamic_cast<ZamTopLevelWindow *>(d.getComponent(i))) out.push_back(w->jwind());
    return out;
}

void jwind_free(t_jwind *x) {
    jmenu_cleartargetwind(&x->ob);
    if (x->assoc) object_detach_byptr(x, x->assoc);
    t_object *zam = S("zam")->s_thing;
    if (zam && object_attr_getobj(zam, S("activewindow")) == &x->ob) object_attr_setobj(zam, S("activewindow"), nullptr);
    delete x->window;
    x->window = nullptr;
}

void *jwind_construct(t_symbol *, long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_OBJ || !atom_getobj(argv)) return nullptr;
    return jwind_new(static_cast<t_object *>(atom_getobj(argv)));
}

void *m_vis(t_jwind *x) {
    if (x->window) x->window->makeVisible();
    return nullptr;
}
void *m_invis(t_jwind *x) {
    if (x->window) x->window->makeInvisible();
    return nullptr;
}
void *m_close(t_jwind *x, t_symbol *, long, t_atom *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jwind_close(&x->ob)));
}
void *m_getassoc(t_jwind *x, void **assoc) {
    if (assoc) *assoc = x->assoc;
    return x->assoc;
}
void *m_getwind(t_jwind *x) { return x; }
void *m_bringtofront(t_jwind *x) {
    if (x->window) x->window->toFront(true);
    return nullptr;
}
void *m_moveifoffdisplay(t_jwind *x) {
    if (x->window) x->window->moveIfOffDisplay();
    return nullptr;
}
void *m_getrect(t_jwind *x, t_rect *r) {
    if (!x->window || !r) return nullptr;
    const auto b = x->window->getBounds();
    *r = t_rect{double(b.getX()), double(b.getY()), double(b.getWidth()), double(b.getHeight())};
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
}
void *m_setrect(t_jwind *x, t_rect *r) {
    if (!x->window || !r) return nullptr;
    x->window->setBounds(static_cast<int>(r->x), static_cast<int>(r->y), static_cast<int>(r->width),
                         static_cast<int>(r->height));
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
}
void *m_retain(t_jwind *x) {
    x->refcount++;
    return x;
}
void *m_release(t_jwind *x) {
    x->refcount--;
    return x;
}
void *m_save(t_jwind *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(jwind_save(&x->ob))); }
void *m_notify(t_jwind *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (sender != x->assoc || msg != S("attr_modified") || !data || !x->window) return nullptr;
    t_symbol *name = static_cast<t_symbol *>(object_method(data, S("getname")));
    if (name == S("dirty")) x->window->updateDirty();
    if (name == S("title")) x->window->updateTitle();
    return nullptr;
}
void *m_closeall() { return reinterpret_cast<void *>(static_cast<t_ptr_int>(jwind_closeall())); }

// The prompt's name: the owner's "filename", else "name", else "title".
std::string prompt_name(t_object *o) {
    for (const char *a : {"filename", "name", "title"}) {
        t_symbol *s = owner_sym(o, a);
        if (*s->s_name) return s->s_name;
    }
    return "";
}

} // namespace

extern "C" {

void jwind_initclass(void) {
    if (s_class) return;
    t_class *c = class_new("jwind", as_method(jwind_construct), as_method(jwind_free), sizeof(t_jwind), nullptr,
                           A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, offsetof(t_jwind, obex));
    class_addmethod(c, as_method(m_vis), "vis", 0);
    class_addmethod(c, as_method(m_invis), "invis", 0);
    class_addmethod(c, as_method(m_close), "close", A_GIMME, 0);
    class_addmethod(c, as_method(m_getassoc), "getassoc", A_CANT, 0);
    class_addmethod(c, as_method(m_getwind), "getwind", A_CANT, 0);
    class_addmethod(c, as_method(m_bringtofront), "bringtofront", A_CANT, 0);
    class_addmethod(c, as_method(m_moveifoffdisplay), "moveifoffdisplay", A_CANT, 0);
    class_addmethod(c, as_method(m_getrect), "getrect", A_CANT, 0);
    class_addmethod(c, as_method(m_setrect), "setrect", A_CANT, 0);
    for (const char *n : {"imbed", "retain"}) class_addmethod(c, as_method(m_retain), n, A_CANT, 0);
    for (const char *n : {"unimbed", "release"}) class_addmethod(c, as_method(m_release), n, A_CANT, 0);
    class_addmethod(c, as_method(m_save), "save", A_CANT, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_closeall), "closeall", A_CANT, 0);
    class_register(S("nobox"), c);
    s_class = c;
}

t_object *jwind_new(t_object *owner) {
    if (!owner) return nullptr;
    jwind_initclass();
    if (!s_class) return nullptr;
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (!desktop_ready() || !mm->isThisTheMessageThread()) {
        error("jwind: no window can be made here (windows need a display and the main thread of the application)");
        return nullptr;
    }
    auto *x = static_cast<t_jwind *>(object_alloc(s_class));
    if (!x) return nullptr;
    if (auto *r = static_cast<t_jwind *>(object_register(S("nobox"), symbol_unique(), x))) x = r;
    x->assoc = owner;
    x->refcount = 0;
    x->active = 0;
    object_attach_byptr_register(x, owner, S("nobox"));
    x->window = new ZamTopLevelWindow(x, owner);
    // The owner's rectangle: at 0, 0 only its size (the cascade stays).
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (has_attr(owner, S("windowrect")) && object_attr_getvalueof(owner, S("windowrect"), &ac, &av) == 0 && ac >= 4) {
        double r[4];
        for (int i = 0; i < 4; i++) r[i] = atom_getfloat(av + i);
        const auto clamp = [](double v) { return std::isfinite(v) ? static_cast<int>(std::max(-1e6, std::min(1e6, v))) : 0; };
        const int w = std::max(50, clamp(r[2])), h = std::max(50, clamp(r[3]));
        if (r[0] == 0 && r[1] == 0)
            x->window->setSize(w, h);
        else
            x->window->setBounds(clamp(r[0]), clamp(r[1]), w, h);
    }
    if (av) sysmem_freeptr(av);
    return &x->ob;
}

t_atom_long jwind_close(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    if (!w) return -1;
    auto *x = reinterpret_cast<t_jwind *>(jw);
    t_object *owner = x->assoc;
    struct ClearNoCancel {
        ~ClearNoCancel() { g_zam_advise_nocancel = 0; }
    } clear;
    // Blocked by another modal component: it is told, and the close refused.
    if (auto *m = juce::ModalComponentManager::getInstance(); m->getNumModalComponents() > 0 && w->isCurrentlyBlockedByAnotherModalComponent()) {
        if (juce::Component *front = m->getModalComponent(0)) front->inputAttemptWhenModal();
        return -1;
    }
    if (ask(owner, "refcountoverride") == 0 && x->refcount != 0) {
        if (has_method(owner, S("hidewindow"))) object_method(owner, S("hidewindow"));
        else w->makeInvisible();
        return 0;
    }
    if (ask(owner, "forbidclose")) return -1;
    if (owner_dirty(owner)) {
        w->toFront(true);
        // The name is text, never a format.
        const std::string prompt = "Save changes to \"" + prompt_name(owner) + "\" before closing?";
        bool asked = false;
        if (has_method(owner, S("okclose"))) {
            short answer = 0;
            object_method(owner, S("okclose"), prompt.c_str(), &answer);
            if (answer == 4) return -1;
            if (answer == 2) object_attr_setchar(owner, S("dirty"), 0);
            asked = answer == 2 || answer == 3;
        }
        if (!asked) {
            const short a = wind_advise(owner, "%s", prompt.c_str());
            if (a == 3) return -1;
            if (a == 2) object_attr_setchar(owner, S("dirty"), 0);
            if (a == 1 && jwind_save(jw) != 0) return -1;
        }
    }
    object_method(owner, S("close"));
    return 0;
}

t_atom_long jwind_save(t_object *jw) {
    auto *x = window_of(jw) ? reinterpret_cast<t_jwind *>(jw) : nullptr;
    if (!x) return -1;
    t_object *owner = x->assoc;
    if (has_method(owner, S("rawsave"))) {
        t_atom_long done = 0;
        void *r = object_method(owner, S("rawsave"), &done);
        if (done) return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(r));
    }
    t_symbol *fp = owner_sym(owner, "filepath");
    t_atom_long flag = 0;
    if (!*fp->s_name) {
        fp = owner_sym(owner, "savefilepath");
        flag = 1;
    }
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    if (*fp->s_name && path_frompathname(fp->s_name, &path, name) == 0 && *name && has_method(owner, S("saveto"))) {
        void *r = object_method(owner, S("saveto"), S(name), reinterpret_cast<void *>(static_cast<t_ptr_int>(path)),
                                reinterpret_cast<void *>(static_cast<t_ptr_int>(flag)));
        if (!r) return 0;
    }
    // Save as (the file dialog) is not reached here yet.
    return -1;
}

t_atom_long jwind_closeall(void) {
    for (int pass = 0; pass < 2; pass++) {
        std::vector<t_jwind *> all = in_order();
        for (auto i = all.rbegin(); i != all.rend(); ++i) {
            t_jwind *x = *i;
            if (pass == 0 && !jwind_canclose(&x->ob)) continue;
            if (jwind_close(&x->ob) != 0) return -1;
        }
    }
    return 0;
}

t_atom_long jwind_canclose(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    return w && (w->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton) ? 1 : 0;
}

t_object *jwind_gettopwindow(void) {
    auto all = in_order();
    return all.empty() ? nullptr : &all.front()->ob;
}
t_object *jwind_getbottomwindow(void) {
    auto all = in_order();
    return all.empty() ? nullptr : &all.back()->ob;
}
t_object *jwind_getnext(t_object *jw) {
    auto all = in_order();
    for (size_t i = 0; i + 1 < all.size(); i++)
        if (&all[i]->ob == jw) return &all[i + 1]->ob;
    return nullptr;
}
t_object *jwind_getprev(t_object *jw) {
    auto all = in_order();
    for (size_t i = 1; i < all.size(); i++)
        if (&all[i]->ob == jw) return &all[i - 1]->ob;
    return nullptr;
}

t_object *jwind_getactive(void) {
    for (t_jwind *x : in_order())
        if (x->window && x->window->isActiveWindow()) return &x->ob;
    return nullptr;
}
t_atom_long jwind_getcount(void) { return desktop_ready() ? juce::Desktop::getInstance().getNumComponents() : 0; }
t_object *jwind_getat(t_atom_long index) {
    if (!desktop_ready()) return nullptr;
    auto &d = juce::Desktop::getInstance();
    if (index < 0 || index >= d.getNumComponents()) return nullptr;
    auto *w = dynamic_cast<ZamTopLevelWindow *>(d.getComponent(static_cast<int>(index)));
    return w ? &w->jwind()->ob : nullptr;
}

t_symbol *jwind_nextuntitled(void) {
    s_untitled++;
    return gensym(("Untitled" + std::to_string(s_untitled)).c_str());
}

t_atom_long jwind_cascadeslot(t_object *jw) {
    ZamTopLevelWindow *w = window_of(jw);
    return w ? w->slot() : 127;
}

} // extern "C"
