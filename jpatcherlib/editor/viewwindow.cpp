// The patcher view's side of its window conversation: the messages that
// pass to the window, the owner or the patcher ("window" with its rebuild
// guard, "savewindow", "fullscreen", "topmost", "getsyswind",
// "nativewindow", "popupmenu", "extension"), the boxes told around a
// rebuild of the window ("recreate_vis", "recreate_invis"), and the
// file-type questions of saving ("rawsave", "gettypelist", "getdefext",
// "getdeftype").  Main thread only.
#include "jpatcherlib/editor/editor_internal.h"

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_jmenu.h"

#include <cstring>
#include <string>

namespace zam_editor {

namespace {

t_object *O(t_patcherview *x) { return &x->ob; }
void *as_long(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }
bool answers(t_object *o, const char *msg) { return o && zgetfn(o, S(msg)); }

constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');

// "window" (object, count, atoms): passed to the window.  A rebuild
// ("exec") of a visible view must not bang the patcher's closebang when
// the window hides around it, and the activation it causes does not reach
// the "active" objects.
void *m_window(t_patcherview *x, t_object *o, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv || !x->window) return nullptr;
    const char saved = x->noclosebang;
    if (x->visible && atom_gettype(argv) == A_SYM && atom_getsym(argv) == S("exec")) {
        x->skipactivate = 1;
        x->noclosebang = 1;
    }
    if (answers(x->window, "window")) object_method(x->window, S("window"), o, as_long(argc), argv);
    x->noclosebang = saved;
    return nullptr;
}

void *m_savewindow(t_patcherview *x, void *b, t_symbol *receiver) {
    if (answers(x->window, "savewindow")) object_method(x->window, S("savewindow"), b, receiver);
    return nullptr;
}

void *m_fullscreen(t_patcherview *x, t_object *o, t_atom_long flag) {
    return answers(x->window, "fullscreen") ? object_method(x->window, S("fullscreen"), o, as_long(flag)) : nullptr;
}
void *m_topmost(t_patcherview *x, t_object *o, t_atom_long flag) {
    return answers(x->window, "topmost") ? object_method(x->window, S("topmost"), o, as_long(flag)) : nullptr;
}

void *m_getsyswind(t_patcherview *x) {
    return answers(x->window, "getsyswind") ? object_method(x->window, S("getsyswind")) : nullptr;
}

// The platform window showing the view: the window's, else the one of the
// component's peer.  1 when one was found.
void *m_nativewindow(t_patcherview *x, void **handle) {
    void *h = m_getsyswind(x);
    if (!h) {
        juce::Component *c = x->frame ? static_cast<juce::Component *>(x->frame) : x->component;
        if (juce::ComponentPeer *peer = c ? c->getPeer() : nullptr) h = peer->getNativeHandle();
    }
    if (handle) *handle = h;
    return as_long(h ? 1 : 0);
}

// The window's "getwind" answer (the window to use for menus), as the
// answer: the callers ask without a pointer to fill.
void *m_getwind(t_patcherview *x) {
    if (!x->window) return nullptr;
    return answers(x->window, "getwind") ? object_method(x->window, S("getwind")) : x->window;
}

void *m_popupmenu(t_patcherview *x, t_jmenu *menu, t_atom_long px, t_atom_long py) {
    auto *w = static_cast<t_object *>(m_getwind(x));
    if (!w || !menu) return as_long(0);
    return as_long(jmenu_popup(menu, w, px, py, nullptr));
}

void *m_extension(t_patcherview *x, const char *text, t_atom_long v) {
    return answers(x->patcher, "extension") ? object_method(x->patcher, S("extension"), text, as_long(v)) : as_long(0);
}

void *m_ownerdrawsresizer(t_patcherview *x) {
    return answers(x->owner, "drawsresizer") ? object_method(x->owner, S("drawsresizer")) : as_long(0);
}

void *m_updatelookandfeel(t_patcherview *x) {
    if (answers(x->owner, "updatelookandfeel")) object_method(x->owner, S("updatelookandfeel"));
    return nullptr;
}

// Around a rebuild of the desktop window: every box, in box order.
void tell_boxes(t_patcherview *x, t_symbol *msg) {
    t_jpatcher *p = zam_jpatcher::P(x->patcher);
    if (!p) return;
    for (t_object *b : zam_jpatcher::items_of(p->boxes))
        if (zgetfn(b, msg)) object_method(b, msg, O(x));
}
void *m_recreate_vis(t_patcherview *x) {
    tell_boxes(x, S("recreate_vis"));
    return nullptr;
}
void *m_recreate_invis(t_patcherview *x) {
    tell_boxes(x, S("recreate_invis"));
    return nullptr;
}

// An owner that saves by itself answers; otherwise -1 (the window then
// saves through "saveto").
void *m_rawsave(t_patcherview *x, t_atom_long *done) {
    if (!x->owner || !answers(x->owner, "rawsave")) return as_long(-1);
    if (done) *done = 1;
    return object_method(x->owner, S("rawsave"), done);
}

void *m_gettypelist(t_patcherview *x, t_atom_long *count, t_fourcc **types) {
    if (!count || !types) return as_long(-1);
    if (answers(x->owner, "gettypelist")) return object_method(x->owner, S("gettypelist"), O(x), count, types);
    *types = static_cast<t_fourcc *>(sysmem_newptr(sizeof(t_fourcc)));
    if (!*types) {
        *count = 0;
        return as_long(-1);
    }
    (*types)[0] = kJSON;
    *count = 1;
    return as_long(0);
}

// The suffix offered for a new file: help files keep being help files.
void *m_getdefext(t_patcherview *x, char *ext) {
    if (!ext) return nullptr;
    if (answers(x->owner, "getdefext")) return object_method(x->owner, S("getdefext"), O(x), ext);
    const t_jpatcher *p = zam_jpatcher::P(x->patcher);
    std::string kept = p && p->filename ? p->filename->s_name : "";
    if (p && p->sourcefilename && *p->sourcefilename->s_name) kept = p->sourcefilename->s_name;
    const size_t dot = kept.rfind('.');
    const bool help = dot != std::string::npos && kept.compare(dot, std::string::npos, ".help") == 0;
    std::strcpy(ext, help ? ".zamhelp" : ".zampat");
    return nullptr;
}

void *m_getdeftype(t_patcherview *x, t_atom_long *type) {
    if (!type) return nullptr;
    if (answers(x->owner, "getdeftype")) return object_method(x->owner, S("getdeftype"), O(x), type);
    *type = static_cast<t_atom_long>(kJSON);
    return nullptr;
}

} // namespace

void view_add_window_methods(t_class *c) {
    class_addmethod(c, as_method(m_window), "window", A_CANT, 0);
    class_addmethod(c, as_method(m_savewindow), "savewindow", A_CANT, 0);
    class_addmethod(c, as_method(m_fullscreen), "fullscreen", A_CANT, 0);
    class_addmethod(c, as_method(m_topmost), "topmost", A_CANT, 0);
    class_addmethod(c, as_method(m_getsyswind), "getsyswind", A_CANT, 0);
    class_addmethod(c, as_method(m_nativewindow), "nativewindow", A_CANT, 0);
    class_addmethod(c, as_method(m_getwind), "getwind", A_CANT, 0);
    class_addmethod(c, as_method(m_popupmenu), "popupmenu", A_CANT, 0);
    class_addmethod(c, as_method(m_extension), "extension", A_CANT, 0);
    class_addmethod(c, as_method(m_ownerdrawsresizer), "ownerdrawsresizer", A_CANT, 0);
    class_addmethod(c, as_method(m_updatelookandfeel), "updatelookandfeel", A_CANT, 0);
    class_addmethod(c, as_method(m_recreate_vis), "recreate_vis", A_CANT, 0);
    class_addmethod(c, as_method(m_recreate_invis), "recreate_invis", A_CANT, 0);
    class_addmethod(c, as_method(m_rawsave), "rawsave", A_CANT, 0);
    class_addmethod(c, as_method(m_gettypelist), "gettypelist", A_CANT, 0);
    class_addmethod(c, as_method(m_getdefext), "getdefext", A_CANT, 0);
    class_addmethod(c, as_method(m_getdeftype), "getdeftype", A_CANT, 0);
}

} // namespace zam_editor
