// The Window menu: the visible windows listed by title ("listwindows"), a
// chosen one brought to the front ("window"), and the window items behind
// the menu's entries.  Main thread.
#include "core/objects/creation_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jwind.h"
#include "zam/zam_keyboard.h"
#include "zam/zam_windowlist.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Made by the first call of windowitem_new.
t_class *s_windowitem_class = nullptr;

// The items of the last listing; the next listing frees them first.
std::vector<t_windowitem *> &listed() {
    static auto *v = new std::vector<t_windowitem *>;
    return *v;
}

void free_listed() {
    for (t_windowitem *it : listed()) object_free(&it->w_ob);
    listed().clear();
}

// Gives 0 for a missing object, a missing attribute or a value that is not a number, so callers
// need no checks of their own. The value array comes back allocated and is freed here whatever its
// type.
t_atom_long attr_flag(t_object *o, const char *name) {
    if (!o || !object_attr_get(o, gensym(name))) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_atom_long v = 0;
    if (object_attr_getvalueof(o, gensym(name), &ac, &av) == ZAM_ERR_NONE && ac > 0 && av &&
        (atom_gettype(av) == A_LONG || atom_gettype(av) == A_FLOAT))
        v = atom_getlong(av);
    if (av) sysmem_freeptr(av);
    return v;
}

// Called by windowlist_traverse for a window; arg is the vector that listwindows collects into.
// Both attributes must be nonzero for the window to be kept.
t_atom_long keep_listed(t_object *, void *arg, t_object *window) {
    auto *out = static_cast<std::vector<t_object *> *>(arg);
    if (window && attr_flag(window, "listwindow") && attr_flag(window, "visible")) out->push_back(window);
    return 0;
}

// A window object that still exists: a menu item may outlive its window
// when the "window" message is sent by hand with an old number.
bool is_live_window(const void *o) {
    // Only addresses are compared and o is never dereferenced, so a pointer to a window that is
    // gone may be passed in.
    if (!o) return false;
    const t_atom_long n = jwind_getcount();
    for (t_atom_long i = 0; i < n; i++)
        if (jwind_getat(i) == o) return true;
    return false;
}

} // namespace

extern "C" {

t_windowitem *windowitem_new(t_object *window, t_atom_long data) {
    if (!s_windowitem_class) {
        s_windowitem_class = class_new("windowitem", nullptr, nullptr, sizeof(t_windowitem), nullptr, 0);
        if (!s_windowitem_class) return nullptr;
        class_register(gensym("nobox"), s_windowitem_class);
    }
    auto *x = static_cast<t_windowitem *>(object_alloc(s_windowitem_class));
    if (!x) return nullptr;
    x->w_window = window;
    x->w_data = static_cast<t_int32>(data);
    return x;
}

void windowitem_setdata(t_windowitem *item, t_atom_long data) {
    if (item) item->w_data = static_cast<t_int32>(data);
}

t_atom_long windowitem_matchdata(t_windowitem *item, t_atom_long data) { return item && item->w_data == data ? 1 : 0; }

// The buffer must hold WINDOWITEM_TITLE_SIZE bytes; longer titles are cut to fit. A missing item,
// window or title, or an empty title, gives "<untitled>".
void windowitem_makemenutitle(t_windowitem *item, char *out) {
    if (!out) return;
    t_symbol *title = nullptr;
    if (item && item->w_window && object_attr_get(item->w_window, gensym("title")))
        title = object_attr_getsym(item->w_window, gensym("title"));
    if (!title || !title->s_name[0]) {
        strncpy_zero(out, "<untitled>", WINDOWITEM_TITLE_SIZE);
        return;
    }
    strncpy_zero(out, title->s_name, WINDOWITEM_TITLE_SIZE);
}

// Compares the titles as the menu shows them, cut and with "<untitled>" filled in. Case counts:
// "Zebra" comes before "apple", as 'Z' is 0x5A and 'a' is 0x61.
t_atom_long windowitem_comparetitles(t_windowitem *a, t_windowitem *b) {
    char ta[WINDOWITEM_TITLE_SIZE], tb[WINDOWITEM_TITLE_SIZE];
    windowitem_makemenutitle(a, ta);
    windowitem_makemenutitle(b, tb);
    // strcmp compares as unsigned bytes.
    const int r = std::strcmp(ta, tb);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// The windows are reached through the jwind class's "iterate" method, which takes fn and arg
// directly and no object, hence the cast. If the class or the method is not found, nothing is
// called.
void windowlist_traverse(t_jwind_iterfn fn, void *arg) {
    if (!fn) return;
    t_class *c = class_findbyname(gensym("nobox"), gensym("jwind"));
    method m = c ? class_method(c, gensym("iterate")) : nullptr;
    if (!m || m == as_method(method_false)) return;
    reinterpret_cast<void *(*)(t_jwind_iterfn, void *)>(m)(fn, arg);
}

void windowlist_hidesubwindows(void) {}

// Hides the window only if its owner sits in a patcher that has a parent patcher; windows of
// top-level patchers stay open.
void windowlist_hideifsubwindow(t_object *window) {
    if (!window) return;
    void *assoc = nullptr;
    object_method(window, gensym("getassoc"), &assoc);
    auto *owner = static_cast<t_object *>(assoc);
    t_object *patcher = nullptr;
    if (owner && object_attr_get(owner, gensym("patcher")))
        patcher = static_cast<t_object *>(object_attr_getobj(owner, gensym("patcher")));
    if (!patcher || !object_attr_get(patcher, gensym("parentpatcher")) ||
        !object_attr_getobj(patcher, gensym("parentpatcher")))
        return;
    // A window may refuse to be hidden by answering "refcountoverride" with a nonzero value. The
    // method is looked up first, so a window without it is simply hidden.
    if (zgetfn(window, gensym("refcountoverride")) &&
        reinterpret_cast<t_ptr_int>(object_method(window, gensym("refcountoverride"))) != 0)
        return;
    object_method(window, gensym("invis"));
}

// "listwindows" (menu, command): one item per visible listed window, by
// title.
ZAM_MSG_SIG_CANT(listwindows) {
    (void)x, (void)c, (void)d;
    auto *menu = static_cast<t_jmenu *>(a);
    auto *command = static_cast<t_jcommand *>(b);
    // Done before the arguments are checked, so the old items go even when there is no menu to
    // fill.
    free_listed();
    if (!menu || !command) return nullptr;
    jmenu_clearcommands(menu, command);
    std::vector<t_object *> windows;
    windowlist_traverse(keep_listed, &windows);
    for (t_object *w : windows)
        if (t_windowitem *it = windowitem_new(w, 0)) listed().push_back(it);
    // A stable sort, so windows with equal titles, such as several untitled ones, stay in the
    // order of the traversal.
    std::stable_sort(listed().begin(), listed().end(),
                     [](t_windowitem *p, t_windowitem *q) { return windowitem_comparetitles(p, q) < 0; });
    for (t_windowitem *it : listed()) {
        char title[WINDOWITEM_TITLE_SIZE];
        windowitem_makemenutitle(it, title);
        t_jmenuitem *item = nullptr;
        // The id goes into the window item, where windowitem_matchdata can compare it, and the
        // window goes into the menu item, where the "window" message finds it again.
        const t_atom_long id = jmenu_addenum2(menu, command, title, &item);
        windowitem_setdata(it, id);
        if (item) item->i_data = it->w_window;
    }
    return nullptr;
}

// "window" text id: brings the window of the chosen item to the front
// (moved onto the main screen first with the Option key held).
ZAM_MSG_SIG_GIMME(window) {
    (void)x, (void)s;
    if (argc < 2 || !argv) return nullptr;
    const t_atom_long id = atom_getlong(argv + 1);
    t_jmenuitem *item = jmenuitem_fromid(id);
    if (item && item->i_data) {
        auto *o = static_cast<t_object *>(item->i_data);
        // This test must come before any message is sent to o, since the menu item holds a bare
        // pointer that does not keep its window alive.
        if (!is_live_window(o)) return nullptr;
        auto *w = static_cast<t_object *>(object_method(o, gensym("getwind")));
        if (!w) return nullptr;
        if (OptionKeyDown()) object_method(w, gensym("movetomainscreen"));
        object_method(w, gensym("bringtofront"));
    }
    // Also reached when the id has no item or the item carries no window, so the id is passed on
    // in those cases too. Only a window that is gone, or has no "getwind" result, ends the message
    // earlier.
    interface_menubar_process(id);
    return nullptr;
}

} // extern "C"
