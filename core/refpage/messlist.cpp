// Which entries of a class's message list are documented, in which order,
// and under which names.
#include "zam/zam.h"
#include "zam/zam_refpage.h"

#include "../objects/obex_method_internal.h"

#include <cstring>

namespace {

// The selectors and attribute names this code compares against, interned once so that each test is
// a pointer comparison.
struct Syms {
    t_symbol *methods, *documentable, *undocumented, *obsolete, *undocumentedfor, *helpname, *nsiginlets;
    t_symbol *signal, *importattrs, *exportattrs, *clear, *bang, *intsym, *floatsym, *list, *anything;
    t_symbol *midi, *mouse, *drag;
    t_symbol *handlers_mouse[5], *handlers_drag[3], *input1;
    t_symbol *hidden_always[6], *hidden_ui[7], *vortel_skip[7], *gl_skip[6];
};

// Built on the first call and shared afterwards; the language makes this initialization run once
// even when threads race for it.
const Syms &S() {
    static const Syms s = [] {
        Syms y{};
        y.methods = gensym("methods");
        y.documentable = gensym("documentable");
        y.undocumented = gensym("undocumented");
        y.obsolete = gensym("obsolete");
        y.undocumentedfor = gensym("undocumentedfor");
        y.helpname = gensym("helpname");
        y.nsiginlets = gensym("nsiginlets");
        y.signal = gensym("signal");
        y.importattrs = gensym("importattrs");
        y.exportattrs = gensym("exportattrs");
        y.clear = gensym("clear");
        y.bang = gensym("bang");
        y.intsym = gensym("int");
        y.floatsym = gensym("float");
        y.list = gensym("list");
        y.anything = gensym("anything");
        y.midi = gensym("(MIDI)");
        y.mouse = gensym("(mouse)");
        y.drag = gensym("(drag)");
        y.input1 = gensym("input1");
        // A new name needs three changes: this array, the loop bound below and the array size in
        // Syms. A slot left unfilled stays null, and among would then match a null selector. The
        // same holds for the arrays that follow.
        const char *mouse[] = {"dblclick", "mousedoubleclick", "mousedown", "mousedrag", "mouseup"};
        for (int i = 0; i < 5; i++) y.handlers_mouse[i] = gensym(mouse[i]);
        const char *drag[] = {"dropfiles", "acceptsdrag_unlocked", "acceptsdrag_locked"};
        for (int i = 0; i < 3; i++) y.handlers_drag[i] = gensym(drag[i]);
        const char *always[] = {"assist", "preset", "userconnect", "enable", "sendbox", "stdargs"};
        for (int i = 0; i < 6; i++) y.hidden_always[i] = gensym(always[i]);
        const char *ui[] = {"message", "help", "reference", "openquery", "subpatcher", "understands", "bfixwidth"};
        for (int i = 0; i < 7; i++) y.hidden_ui[i] = gensym(ui[i]);
        const char *vor[] = {"vor_matrix", "outputmatrix", "getattributes", "getstate",
                             "summary",    "exportsummary", "register"};
        for (int i = 0; i < 7; i++) y.vortel_skip[i] = gensym(vor[i]);
        const char *gl[] = {"bang", "draw", "drawraw", "drawimmediate", "rebuild_geometry", "vor_gl_texture"};
        for (int i = 0; i < 6; i++) y.gl_skip[i] = gensym(gl[i]);
        return y;
    }();
    return s;
}

// The array size is deduced, so sets of different lengths share this one search.
template <size_t N> bool among(t_symbol *s, t_symbol *const (&set)[N]) {
    for (t_symbol *m : set)
        if (m == s) return true;
    return false;
}

// The type byte is read as unsigned, so that a value above 127 does not turn negative where char
// is signed.
bool is_private(const t_messlist *m) { return static_cast<unsigned char>(m->m_type[0]) == A_CANT; }

bool is_handler(t_symbol *s) {
    const Syms &y = S();
    return s == y.input1 || among(s, y.handlers_mouse) || among(s, y.handlers_drag);
}

// The class's table of method objects, or null when it has none.
t_hashtab *methods_table(t_class *c) {
    // The table in the class structure is preferred, and the one stored under "methods" is the
    // fallback.
    if (!c) return nullptr;
    if (c->c_methods) return static_cast<t_hashtab *>(c->c_methods);
    return static_cast<t_hashtab *>(class_extra_lookup(c, S().methods));
}

// A null table gives null just as a missing method does, so callers need not check methods_table
// first.
t_object *method_object(t_hashtab *table, t_symbol *s) {
    t_object *mob = nullptr;
    if (!table || hashtab_lookup(table, s, &mob) != ZAM_ERR_NONE) return nullptr;
    return mob;
}

// A missing object or attribute reads as 0, which callers take as "not set".
t_atom_long mob_long(t_object *mob, t_symbol *name) {
    if (!mob || !object_attr_get(mob, name)) return 0;
    return object_attr_getlong(mob, name);
}

// The rank of the selectors that lead the order; 5 for every other one.
int lead_rank(t_symbol *s) {
    const Syms &y = S();
    if (s == y.bang) return 0;
    if (s == y.intsym) return 1;
    if (s == y.floatsym) return 2;
    if (s == y.list) return 3;
    if (s == y.anything) return 4;
    return 5;
}

using is_attr_fn = t_atom_long (*)(void *, t_symbol *);

} // namespace

extern "C" {

t_atom_long object_refpage_method_is_undocumented(t_object *x, t_object *mob) {
    const Syms &y = S();
    if (!mob) return 0;
    // Either flag hides the method for every object; the list of names below hides it only for the
    // objects it mentions.
    if (mob_long(mob, y.undocumented) || mob_long(mob, y.obsolete)) return 1;
    if (!object_attr_get(mob, y.undocumentedfor)) return 0;
    t_symbol *names[32] = {nullptr};
    const t_atom_long n = object_attr_getsym_array(mob, y.undocumentedfor, 32, names);
    if (n <= 0 || !x) return 0;
    // An object that cannot tell its help name matches no entry, so the method counts as
    // documented.
    method fn = zgetfn(x, y.helpname);
    if (!fn) return 0;
    char buf[256] = {0};
    // The method is called with its real signature, object and text buffer; the cast through a
    // plain function type only converts the pointer.
    reinterpret_cast<void (*)(t_object *, char *)>(reinterpret_cast<void (*)(void)>(fn))(x, buf);
    buf[sizeof buf - 1] = 0;
    if (!buf[0]) return 0;
    // Interning the name lets it be compared by pointer with the attribute's symbols. The loop
    // stops at 32 as well as n, so it stays inside names even if a larger count is reported.
    t_symbol *help = gensym(buf);
    for (t_atom_long i = 0; i < n && i < 32; i++)
        if (names[i] == help) return 1;
    return 0;
}

// Returns 1 to leave the entry out and 0 to keep it. A missing or private entry is left out.
t_atom_long object_refpage_filter_message(t_object *x, t_messlist *entry, t_atom_long uiobject) {
    const Syms &y = S();
    if (!entry) return 1;
    if (is_private(entry)) return 1;
    t_symbol *s = entry->m_sym;
    // "signal" is kept only when the object answers nsiginlets with a nonzero value; without an
    // object it is left out.
    if (s == y.signal) return (x && object_method(x, y.nsiginlets)) ? 0 : 1;
    if (among(s, y.hidden_always)) return 1;
    if (uiobject == 1 && among(s, y.hidden_ui)) return 1;
    return 0;
}

// The match function that object_refpage_messlist hands to linklist_findfirst, to see whether a
// selector is already listed.
t_atom_long object_refpage_find_by_messlistsym(void *entry, void *selector) {
    return entry && static_cast<t_messlist *>(entry)->m_sym == static_cast<t_symbol *>(selector) ? 1 : 0;
}

// Returns 1 when a may stand before b, else 0. bang against clear gives ranks 0 and 5, so 1; the
// reverse gives 0.
t_atom_long object_refpage_messlist_sort(void *a, void *b) {
    t_symbol *sa = a ? static_cast<t_messlist *>(a)->m_sym : nullptr;
    t_symbol *sb = b ? static_cast<t_messlist *>(b)->m_sym : nullptr;
    // Entries without a symbol go last, and two of them keep their order.
    if (!sa || !sb) return sa ? 1 : (sb ? 0 : 1);
    const int ra = lead_rank(sa), rb = lead_rank(sb);
    if (ra != rb) return ra < rb ? 1 : 0;
    // Equal ranks below 5 mean the same selector, so the order is kept.
    if (ra < 5) return 1;
    // Byte by byte, as unsigned characters; equal names keep their order.
    return std::strcmp(sa->s_name, sb->s_name) <= 0 ? 1 : 0;
}

// Several handlers share one display name: mousedown and mouseup both become "(mouse)". Other
// selectors come back unchanged.
t_symbol *object_refpage_mess2sym(t_symbol *selector) {
    const Syms &y = S();
    if (selector == y.input1) return y.midi;
    if (among(selector, y.handlers_mouse)) return y.mouse;
    if (among(selector, y.handlers_drag)) return y.drag;
    return selector;
}

// Expects a name that object_refpage_mess2sym returned. "(mouse)" gives 0, but the raw selector
// mousedown gives 1.
t_atom_long object_refpage_mess_can_have_args(t_symbol *selector) {
    const Syms &y = S();
    return (selector == y.midi || selector == y.mouse || selector == y.drag) ? 0 : 1;
}

t_atom_long object_refpage_messlist(t_class *c, t_object *x, t_messlist *messlist, t_atom_long count,
                                    t_linklist **result, t_atom_long flags) {
    // A list already in *result is extended, so calls can build on each other. When no entry
    // passes, *result is left as it was, possibly null, and the return is still 0.
    if (!messlist || count <= 0 || !result) return -1;
    const Syms &y = S();
    t_hashtab *table = methods_table(c);
    // Entry 0 is never looked at, and a null symbol ends the walk before count is reached.
    for (t_atom_long i = 1; i < count; i++) {
        t_messlist *m = messlist + i;
        t_symbol *s = m->m_sym;
        if (!s) break;
        if (is_private(m)) {
            if (!(flags & ZAM_REFPAGE_PRIVATE)) continue;
            t_object *mob = method_object(table, s);
            // A handler is kept unless its method object marks it undocumented, even when it has
            // no method object. Any other private method needs one whose documentable attribute is
            // nonzero. So a private mousedown without a method object passes, and a private assist
            // without one does not.
            if (is_handler(s)) {
                if (mob && object_refpage_method_is_undocumented(x, mob)) continue;
            } else if (!mob || !mob_long(mob, y.documentable)) {
                continue;
            }
        } else {
            // Without an object no public entry passes; only private ones can still be listed.
            if (!x || object_refpage_filter_message(x, m, flags & ZAM_REFPAGE_UIOBJECT)) continue;
            t_object *mob = method_object(table, s);
            if (mob && object_refpage_method_is_undocumented(x, mob)) continue;
        }
        if (flags & ZAM_REFPAGE_VORTEL) {
            if (x) {
                // The entry may be null, in which case the object is not asked. A nonzero answer
                // for the selector drops it.
                if (auto fn = reinterpret_cast<is_attr_fn>(reinterpret_cast<void (*)(void)>(obex_vor_entry(4))))
                    if (fn(x, s)) continue;
            }
            if (among(s, y.vortel_skip)) continue;
            // Keeping these spares only the two tests below; the checks above have already run.
            if (!(flags & ZAM_REFPAGE_KEEPVORTEL)) {
                if ((flags & ZAM_REFPAGE_MOP) && (s == y.clear || s == y.bang)) continue;
                if ((flags & ZAM_REFPAGE_3D) && among(s, y.gl_skip)) continue;
            }
        }
        if (s == y.importattrs || s == y.exportattrs) continue;
        if (*result) {
            void *found = nullptr;
            // An index of 0 or more means the selector is already listed, so the first entry with
            // a given name wins, also across calls that share *result.
            if (linklist_findfirst(*result, &found, object_refpage_find_by_messlistsym, s) >= 0) continue;
        } else {
            *result = linklist_new();
            // The list is made only once an entry has passed all the tests, which is why this
            // failure can come up partway through the walk.
            if (!*result) return -1;
            // The entries belong to the class, whichever way the list is freed.
            linklist_flags(*result, ZAM_ITEM_DATA);
        }
        // Entries stay in table order here; object_refpage_messlist_sort is not applied.
        linklist_append(*result, m);
    }
    return 0;
}

} // extern "C"
