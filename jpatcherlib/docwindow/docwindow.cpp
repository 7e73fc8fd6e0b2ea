// The documentation window "docwindow": a locked patcher window holding a
// search entry along the top and a web-view box below it, opened by the
// "zam" object's "showdoc" family.  Normally one shared window is reused; a
// request with the new-window flag makes an extra one.  Each of the five
// window styles remembers where its last window stood, kept as an
// invisible preference of the "zam" object.  Main thread.
#include "jpatcherlib/docwindow/docwindow_internal.h"

#include "zam/zam.h"
#include "zam/zam_docrelated.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_prefs.h"
#include "zam/zam_search.h"
#include "zam/zam_strutil.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
t_object *O(void *p) { return static_cast<t_object *>(p); }
// Carries a number in the pointer-sized result of a method. The enablers and
// docwindow_updatecommand answer this way, so 0 comes back as a null pointer and 1 as a non-null
// one.
void *L(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// The maker's online documentation server, where "browser_web" sends a
// page's online copy.
constexpr const char *kWebHost = "docs.zamulk.org";

// One row of the style table. The rectangle is x, y, width, height: the place a window of this
// style opens at until its preference holds another one.
struct StyleDef {
    const char *name;
    double rect[4];
    const char *pref;
    const char *label;
};
// Sizes the style table, the records, the preference rectangles and the two method tables below.
// These are all matched by index, so a new style needs a row here and a new entry in both kPrefGet
// and kPrefSet.
constexpr int kStyleCount = 5;
constexpr StyleDef kStyles[kStyleCount] = {
    {"document", {100, 100, 500, 400}, "docwindow_docrect", "Document Window Location"},
    {"toc", {100, 100, 500, 400}, "docwindow_tocrect", "TOC Window Location"},
    {"tutorial", {600, 100, 300, 500}, "docwindow_tutrect", "Tutorials Window Location"},
    {"reference", {500, 100, 400, 500}, "docwindow_refrect", "Reference Window Location"},
    {"search", {100, 100, 500, 400}, "docwindow_searchrect", "Search Window Location"},
};
// These two are row numbers in kStyles and have to follow when rows move. The document style
// stands in for a missing or unknown style when a window opens, the search style when a rectangle
// is stored.
constexpr int kDocumentStyle = 0;
constexpr int kSearchStyle = 4;

// What the windows share. Index i means the same style in kStyles, records and prefrects. A
// record's prefrect points into prefrects, so the two must stay together.
struct State {
    t_class *cls = nullptr;
    t_class *stylecls = nullptr;
    t_hashtab *styles = nullptr;
    t_docstyle *records[kStyleCount] = {};
    float prefrects[kStyleCount][4] = {};
    // The window that requests without the new-window flag reuse, or null. docwindow_free clears
    // it, so it does not outlast its window.
    t_docwindow *shared = nullptr;
};
// Made on first use and not deleted, so the pointers that the style records hold into prefrects
// stay valid for the rest of the run.
State &st() {
    static State *s = new State;
    return *s;
}

// ---- Styles ----

t_docstyle *style_lookup(t_symbol *name) {
    t_object *o = nullptr;
    // Null is the answer for an unknown name, a null name, and also when make_styles could not
    // make the table. Callers have to test for it.
    if (!st().styles || !name || hashtab_lookup(st().styles, name, &o) != ZAM_ERR_NONE) return nullptr;
    return reinterpret_cast<t_docstyle *>(o);
}

// Can still be null when the document record itself could not be made, which is why make_patcher
// has its own default rectangle and color.
t_docstyle *style_or_default(t_symbol *name) {
    t_docstyle *s = style_lookup(name);
    return s ? s : st().records[kDocumentStyle];
}

// Brings the double rectangle, which make_patcher reads, in line with the float one that the
// preference reads and writes. The float copy is the master.
void style_refresh(t_docstyle *s) {
    if (!s || !s->prefrect) return;
    s->rect = t_rect{s->prefrect[0], s->prefrect[1], s->prefrect[2], s->prefrect[3]};
}

// Writes the floats first and then reads them back through style_refresh, so the preference and
// the record hold the same values at float precision. A null style is ignored, so callers may pass
// a failed lookup.
void style_store(t_docstyle *s, const double *v) {
    if (!s || !s->prefrect) return;
    for (int i = 0; i < 4; i++) s->prefrect[i] = static_cast<float>(v[i]);
    style_refresh(s);
}

// The style index is a template argument because the getter's own arguments carry nothing that
// tells which style is asked for.
template <int I> t_zam_err pref_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    char alloc = 0;
    if (atom_alloc_array(4, argc, argv, &alloc) != ZAM_ERR_NONE || !*argv) return ZAM_ERR_GENERIC;
    *argc = 4;
    for (int i = 0; i < 4; i++) atom_setfloat(*argv + i, st().prefrects[I][i]);
    return ZAM_ERR_NONE;
}

template <int I> t_zam_err pref_set(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    // A value with fewer than four atoms is dropped without an error and the old rectangle stays;
    // atoms past the fourth are ignored.
    if (argc < 4 || !argv) return ZAM_ERR_NONE;
    double v[4];
    for (int i = 0; i < 4; i++) v[i] = atom_getfloat(argv + i);
    // Going through style_store also updates the record's own rectangle, so the next window made
    // in this style opens there. Windows already open are not moved.
    style_store(st().records[I], v);
    return ZAM_ERR_NONE;
}

// One instance for each style, in the order of kStyles: entry i must be the one made for index i,
// as make_styles picks them by row number.
const method kPrefGet[kStyleCount] = {as_method(pref_get<0>), as_method(pref_get<1>), as_method(pref_get<2>),
                                      as_method(pref_get<3>), as_method(pref_get<4>)};
const method kPrefSet[kStyleCount] = {as_method(pref_set<0>), as_method(pref_set<1>), as_method(pref_set<2>),
                                      as_method(pref_set<3>), as_method(pref_set<4>)};

void make_styles() {
    State &s = st();
    s.stylecls = class_new("docstyle", nullptr, nullptr, sizeof(t_docstyle), nullptr, 0);
    s.styles = hashtab_new(0);
    // Without the class or the table there are no records. Windows can still be made, at the
    // default place in make_patcher, but no place is remembered.
    if (!s.stylecls || !s.styles) return;
    // The records live for the whole run.
    hashtab_flags(s.styles, ZAM_ITEM_REF);
    // For each style the default rectangle is filled in and the record stored before its
    // preference is defined, because the preference's getter and setter reach both by index as
    // soon as they are called.
    for (int i = 0; i < kStyleCount; i++) {
        auto *r = static_cast<t_docstyle *>(object_alloc(s.stylecls));
        if (!r) continue;
        r->name = S(kStyles[i].name);
        r->prefrect = s.prefrects[i];
        for (int k = 0; k < 4; k++) s.prefrects[i][k] = static_cast<float>(kStyles[i].rect[k]);
        style_refresh(r);
        r->color = t_jrgba{1, 1, 1, 1};
        s.records[i] = r;
        hashtab_store(s.styles, r->name, O(r));
        preferences_define(kStyles[i].pref, "atom", kStyles[i].label, "rect", nullptr, 0, kPrefGet[i], kPrefSet[i],
                           PREFERENCES_FLAGS_INVISIBLE);
    }
}

// Reads the view's rectangle as x, y, width, height. On failure v is left unset, so callers must
// test the result before they use it. The atom array is freed on both outcomes, even when it held
// too few values.
bool view_rect(t_object *view, double *v) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    const bool ok = view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4 && av;
    if (ok)
        for (int i = 0; i < 4; i++) v[i] = atom_getfloat(av + i);
    if (av) sysmem_freeptr(av);
    return ok;
}

// The window's rectangle goes into its style's preference rectangle; a
// window of a style not in the table keeps it as the search rectangle.
void update_style(t_docwindow *x) {
    double v[4];
    if (!view_rect(x->view, v)) {
        // The view went before the window: the rectangle it last had.
        if (!x->view && x->rect.width > 0 && x->rect.height > 0) {
            // The size test matters for a window that failed early: its rectangle is still all
            // zero, and storing that would make the style's next window open with no size.
            v[0] = x->rect.x, v[1] = x->rect.y, v[2] = x->rect.width, v[3] = x->rect.height;
        } else {
            return;
        }
    }
    t_docstyle *s = style_lookup(x->style);
    if (!s) {
        // The window's own style name changes too, so later calls for it find the search record
        // directly.
        x->style = S(kStyles[kSearchStyle].name);
        s = st().records[kSearchStyle];
    }
    style_store(s, v);
}

// A null or empty name becomes "document". An unknown name is kept as given: style_or_default
// opens it at the document place, and update_style later files it under search.
t_symbol *style_name(t_symbol *style) { return style && style != S("") ? style : S(kStyles[kDocumentStyle].name); }

// ---- The window's boxes ----

void set_rect(t_object *box, t_object *view, double x, double y, double w, double h) {
    // A box that could not be made is skipped here, so layout need not know which of the two
    // exist.
    if (!box) return;
    const t_rect r{x, y, w, h};
    if (view) jbox_set_rect_for_view(box, view, &r);
    else jbox_set_patching_rect(box, &r);
}

// Fits both boxes to the view and notes its rectangle in the window, where update_style finds it
// once the view is gone. It runs after creation and again whenever the view's rectangle changes.
void layout(t_docwindow *x) {
    double v[4];
    if (!view_rect(x->view, v)) return;
    x->rect = t_rect{v[0], v[1], v[2], v[3]};
    // The search entry takes the top 24 units and the web box the rest. In a view 500 wide and 400
    // high the entry gets 0, 0, 500, 24 and the web box 0, 24, 500, 376.
    set_rect(x->webbox, x->view, 0, 24, v[2], v[3] - 24);
    set_rect(x->searchentry, x->view, 0, 0, v[2], 24);
}

bool make_patcher(t_docwindow *x) {
    const t_docstyle *s = style_or_default(x->style);
    const t_rect r = s ? s->rect : t_rect{100, 100, 500, 400};
    const t_jrgba c = s ? s->color : t_jrgba{1, 1, 1, 1};
    t_dictionary *d = dictionary_sprintf("@defrect %.6f %.6f %.6f %.6f @title Documentation @bgcolor %.6f %.6f %.6f "
                                         "%.6f @presentation 0 @toolbarid docwindow",
                                         r.x, r.y, r.width, r.height, c.red, c.green, c.blue, c.alpha);
    if (!d) return false;
    t_atom a;
    atom_setobj(&a, d);
    x->patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The dictionary belongs to this function. It is freed before the result is tested, so a
    // failed patcher does not leave it behind.
    object_free(d);
    if (!x->patcher) return false;
    // make_boxes takes its sizes from here, as it must work even when no view was found.
    x->rect = r;
    object_attr_setlong(x->patcher, S("locked"), 1);
    // The scroll bars are off because layout keeps the boxes exactly as large as the window.
    object_attr_setlong(x->patcher, S("enablehscroll"), 0);
    object_attr_setlong(x->patcher, S("enablevscroll"), 0);
    // Attaching is what brings the patcher's "free" message to docwindow_notify when the user
    // closes the window.
    object_attach_byptr_register(x, x->patcher, S("nobox"));
    return true;
}

void make_boxes(t_docwindow *x) {
    const double w = x->rect.width, h = x->rect.height;
    x->webbox = newobject_sprintf(x->patcher,
                                  "@zamclass jweb @patching_rect %.6f %.6f %.6f %.6f @scrollbars 1 @patcher_title 1 "
                                  "@patcher_title_prefix Documentation @enablefind 1",
                                  0.0, 24.0, w, h - 24);
    // A box of another class is not taken for a web view. With webbox null the commands do
    // nothing, web_url is empty and layout skips the box.
    if (x->webbox && object_classname(x->webbox) != S("jweb")) x->webbox = nullptr;
    // The address goes in whole as the attribute's one symbol: blanks or
    // quotes in it cannot change the box's other attributes.
    if (x->webbox && x->url && x->url != S("")) object_attr_setsym(x->webbox, S("url"), x->url);
    if (!x->webbox) error("docwindow: could not make the web view");

    t_symbol *font = preferences_getsym("system_fontname");
    const char *fontname = font && font != S("") ? font->s_name : "Arial";
    // The font name is quoted because it may contain blanks, which would otherwise end the
    // attribute's value. The rectangle is a starting one that layout replaces when there is a
    // view.
    t_object *e = newobject_sprintf(x->patcher,
                                    "@zamclass searchentry @emptytext \"Search Documentation\" @patching_rect %.6f "
                                    "%.6f %.6f %.6f @fontname %s @fontsize 11.6 @output_on_keypress 0 @repetitious 1",
                                    1.0, 1.0, w - 2, 22.0, quotestring(fontname));
    if (e && object_classname(e) == S("searchentry")) {
        x->searchentry = e;
        // Its "searchtext" message arrives through this attachment and starts the search in
        // docwindow_notify.
        object_attach_byptr_register(x, e, S("box"));
    } else if (e) {
        // Without the search entry's plug-in the box holds nothing useful.
        object_method(x->patcher, S("deleteobj"), e);
    }
}

void forget_view(t_docwindow *x) {
    if (!x->view) return;
    // The owner is cleared only when it is still this window, so an owner set by someone else is
    // left alone. The view must not keep a pointer to a window about to go.
    if (object_attr_getobj(x->view, S("owner")) == O(x)) object_attr_setobj(x->view, S("owner"), nullptr);
    object_detach_byptr(x, x->view);
    x->view = nullptr;
}

// Cuts every attachment this window made but frees nothing. The patcher pointer is left in place,
// and both callers set it to null themselves.
void detach_all(t_docwindow *x) {
    forget_view(x);
    if (x->searchentry) object_detach_byptr(x, x->searchentry);
    x->searchentry = nullptr;
    if (x->patcher) object_detach_byptr(x, x->patcher);
    x->webbox = nullptr;
}

// The page shown: the web box's address (empty without one).
std::string web_url(t_docwindow *x) {
    // The address is asked from the box and not taken from the window's url, which holds the page
    // last requested and does not follow links clicked inside the web view.
    if (!x->webbox) return std::string();
    t_symbol *u = object_attr_getsym(x->webbox, S("url"));
    return u ? u->s_name : "";
}

void show_page(t_docwindow *x, t_symbol *page) {
    // When the page is not found the web box is not told to read, so it keeps showing the page it
    // had, while the window's url is now empty.
    if (docwindow_seturl(x, page ? page->s_name : "") != 0)
        error("docwindow: can't find the page %s", page && page->s_name[0] ? page->s_name : "(none)");
    else if (x->webbox) {
        t_atom a;
        atom_setsym(&a, x->url);
        object_method_typed(x->webbox, S("read"), 1, &a, nullptr);
    }
}

// ---- Creation and freeing ----

void *docwindow_new(t_symbol *page, t_symbol *style, t_atom_long newwindow) {
    State &s = st();
    // The shared window is brought up and given the new page where it stands. It is not moved to
    // the new style's rectangle.
    if (!newwindow && s.shared) {
        t_docwindow *x = s.shared;
        // Must come before the style changes: the present place belongs to the old style. From
        // then on the window's place counts for the new one.
        update_style(x);
        x->style = style_name(style);
        if (x->patcher) object_method(x->patcher, S("vis"));
        show_page(x, page);
        return x;
    }
    auto *x = static_cast<t_docwindow *>(object_alloc(s.cls));
    if (!x) return nullptr;
    // The fields are set before anything can fail, because object_free runs docwindow_free, which
    // reads them.
    x->patcher = x->view = x->webbox = x->searchentry = nullptr;
    x->url = S("");
    x->style = style_name(style);
    x->rect = t_rect{0, 0, 0, 0};
    // A missing page is reported but does not stop the window, which then opens with an empty web
    // view.
    if (docwindow_seturl(x, page ? page->s_name : "") != 0)
        error("docwindow: can't find the page %s", page && page->s_name[0] ? page->s_name : "(none)");
    if (!make_patcher(x)) {
        error("docwindow: could not make the window");
        object_free(x);
        return nullptr;
    }
    // The order counts: the patcher is shown first, then its first view is looked up, then the
    // boxes are made, and layout comes last because it needs both the view and the boxes.
    object_method(x->patcher, S("vis"));
    x->view = jpatcher_get_firstview(x->patcher);
    make_boxes(x);
    if (x->view) {
        object_attach_byptr_register(x, x->view, S("nobox"));
        // With this window as the view's owner, the view's commands can reach the ones registered
        // in docwindow_initclass.
        object_attr_setobj(x->view, S("owner"), O(x));
        layout(x);
    }
    // Set only once the window is complete, so a failed one is not reused. An extra window is not
    // recorded here.
    if (!newwindow) s.shared = x;
    return x;
}

void docwindow_free(t_docwindow *x) {
    // The rectangle is saved first, while the view can still be asked. When the user closed the
    // window the view is already forgotten, and the last rectangle noted in the window is stored
    // instead.
    update_style(x);
    if (st().shared == x) st().shared = nullptr;
    t_object *p = x->patcher;
    // Detaching comes before the patcher is freed. Otherwise its "free" message would come back to
    // docwindow_notify and free this window a second time.
    detach_all(x);
    x->patcher = nullptr;
    if (p) object_free(p);
}

void *docwindow_notify(t_docwindow *x, t_symbol *, t_symbol *msg, void *sender, void *data) {
    if (msg == S("free")) {
        if (sender && sender == x->patcher) {
            // The user closed the window: the rectangle is kept while the
            // view is still there, then the window goes.
            update_style(x);
            detach_all(x);
            x->patcher = nullptr;
            // This frees the window from inside its own notification, so nothing after it may
            // touch x. The patcher pointer is null by now, which keeps docwindow_free from freeing
            // a patcher that is already going.
            object_free(x);
        } else if (sender && sender == x->view) {
            double v[4];
            // Last chance to read the view's place. update_style falls back on this copy when the
            // window itself goes later.
            if (view_rect(x->view, v)) x->rect = t_rect{v[0], v[1], v[2], v[3]};
            forget_view(x);
        } else if (sender && sender == x->searchentry) {
            object_detach_byptr(x, x->searchentry);
            x->searchentry = nullptr;
        }
        return nullptr;
    }
    // For "attr_modified" the data is the attribute object, asked here for its name. Only a move
    // or resize of the view calls for a new layout, and layout changes the boxes and not the view,
    // so it does not set itself off again.
    if (msg == S("attr_modified") && sender && sender == x->view && data &&
        object_method(data, S("getname")) == S("rect")) {
        layout(x);
        return nullptr;
    }
    if (msg == S("searchtext") && sender && sender == x->searchentry && data)
        docwindow_search(x, static_cast<const char *>(data));
    return nullptr;
}

void *docwindow_updatecommand(t_docwindow *x, t_symbol *name, t_atom_long *handled) {
    // Set whatever the answer is, so a disabled command also counts as dealt with.
    if (handled) *handled = 1;
    return L(object_commandenabled(x, name));
}

// ---- Commands ----

void handled(t_atom *rv) {
    // The commands call this first, before their early returns, so a command with nothing to do is
    // still reported as handled. The result atom may be null.
    if (rv) atom_setlong(rv, 1);
}

bool web_answers(t_docwindow *x, const char *question) {
    if (!x->webbox) return false;
    // The box writes its answer through the pointer. Starting at 0 makes an answer that was not
    // written count as no.
    char yes = 0;
    object_method(x->webbox, S(question), &yes);
    return yes != 0;
}

// The two shapes that the command and enabler pairs share. The edit commands are templates and
// spell the same arguments out, so a change here has to be made there too.
#define DOCWINDOW_COMMAND(name) t_zam_err name(t_docwindow *x, t_symbol *, long ac, t_atom *av, t_atom *rv)
#define DOCWINDOW_ENABLER(name) void *name(t_docwindow *x, t_symbol *)

DOCWINDOW_COMMAND(cmd_fwd) {
    (void)ac, (void)av;
    handled(rv);
    if (x->webbox) object_method(x->webbox, S("forward"));
    return ZAM_ERR_NONE;
}
DOCWINDOW_ENABLER(en_fwd) { return L(web_answers(x, "canforward")); }

DOCWINDOW_COMMAND(cmd_back) {
    (void)ac, (void)av;
    handled(rv);
    if (x->webbox) object_method(x->webbox, S("back"));
    return ZAM_ERR_NONE;
}
DOCWINDOW_ENABLER(en_back) { return L(web_answers(x, "canback")); }

// The view's own find bar (not through its owner, which is this window).
DOCWINDOW_COMMAND(cmd_find) {
    handled(rv);
    if (x->view) {
        // A separate atom takes the view's result, so the caller's keeps the 1 that handled wrote.
        t_atom r;
        object_handlecommand(x->view, S("find"), ac, av, &r);
    }
    return ZAM_ERR_NONE;
}
DOCWINDOW_ENABLER(en_always) {
    (void)x;
    return L(1);
}

DOCWINDOW_COMMAND(cmd_home) {
    (void)x, (void)ac, (void)av;
    handled(rv);
    if (t_object *zam = S("zam")->s_thing) object_method_typed(zam, S("docintro"), 0, nullptr, nullptr);
    return ZAM_ERR_NONE;
}
DOCWINDOW_ENABLER(en_home) { return L(x->webbox ? 1 : 0); }

// Null when there is no web box, no address, no key for the address or no group for the key.
// cmd_related, page_patcher and their enablers all rest on this one lookup.
t_docrelated_group *page_group(t_docwindow *x) {
    const std::string url = web_url(x);
    t_symbol *key = url.empty() ? nullptr : docwindow_related_parsekey(url.c_str());
    return key ? docwindow_related_getgroup(key) : nullptr;
}

DOCWINDOW_COMMAND(cmd_related) {
    (void)ac, (void)av;
    handled(rv);
    if (!x->webbox) return ZAM_ERR_NONE;
    t_docrelated_group *g = page_group(x);
    if (!g || !g->entries) return ZAM_ERR_NONE;
    t_jpopupmenu *menu = jpopupmenu_create();
    if (!menu) return ZAM_ERR_NONE;
    t_symbol *font = preferences_getsym("system_fontname");
    t_jfont *f = jfont_create(font && font != S("") ? font->s_name : "Arial", 0, 1, 11.5);
    if (f) {
        jpopupmenu_setfont(menu, f);
        jfont_destroy(f);
    }
    const t_atom_long n = linklist_getsize(g->entries);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_docrelated_entry *>(linklist_getindex(g->entries, i));
        if (!e) continue;
        t_symbol *label = e->displayname ? e->displayname : e->basename;
        // Item numbers start at 1, since a result below 1 means that nothing was chosen. The
        // second entry, index 1, is item 2, and the choice 2 leads back to index 1 below. Null
        // entries are left out without shifting the numbers of the others.
        jpopupmenu_additem(menu, i + 1, label ? label->s_name : "", nullptr, 0, 0, nullptr);
    }
    t_atom_long mx = 0, my = 0;
    jmouse_getposition_global(&mx, &my);
    const t_atom_long chosen = jpopupmenu_popup(menu, t_pt{static_cast<double>(mx), static_cast<double>(my)}, 0);
    jpopupmenu_destroy(menu);
    if (chosen < 1 || chosen > linklist_getsize(g->entries)) return ZAM_ERR_NONE;
    auto *e = static_cast<t_docrelated_entry *>(linklist_getindex(g->entries, chosen - 1));
    if (!e || !e->basename) return ZAM_ERR_NONE;
    const std::string file = std::string(e->basename->s_name) + (g->suffix ? g->suffix->s_name : "");
    if (t_object *zam = S("zam")->s_thing) {
        t_atom a;
        atom_setsym(&a, S(file.c_str()));
        // The choice goes through the "zam" object by file name, like other requests for a page,
        // and not straight to show_page.
        object_method_typed(zam, S("showdoc"), 1, &a, nullptr);
    }
    return ZAM_ERR_NONE;
}
DOCWINDOW_ENABLER(en_related) { return L(x->webbox && page_group(x) ? 1 : 0); }

// The file part of a URL: the text after its last "/".
std::string url_file(const std::string &url) {
    const size_t slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The patcher that goes with the page: a reference page's help patcher,
// or the file a tutorial chapter links to; empty when there is none.
std::string page_patcher(t_docwindow *x) {
    t_docrelated_group *g = page_group(x);
    if (!g) return std::string();
    const std::string url = web_url(x);
    if (g->refgroup) return docwindow_helpname(url.c_str());
    const std::string file = url_file(url);
    if (!g->hasfilelinks || !g->entries) return std::string();
    // Cut at the first dot, so "ch1.x.xml" is matched as "ch1". A name without a dot is used
    // whole.
    const std::string base = file.substr(0, file.find('.'));
    const t_atom_long n = linklist_getsize(g->entries);
    for (t_atom_long i = 0; i < n; i++) {
        auto *e = static_cast<t_docrelated_entry *>(linklist_getindex(g->entries, i));
        // The first matching entry decides. If it has no linked file the answer is empty, and
        // later entries are not tried.
        if (e && docwindow_related_match(e, base.c_str()))
            return e->linkedfile ? std::string(e->linkedfile->s_name) : std::string();
    }
    return std::string();
}

DOCWINDOW_COMMAND(cmd_patch) {
    (void)ac, (void)av;
    handled(rv);
    const std::string name = page_patcher(x);
    if (name.empty()) return ZAM_ERR_NONE;
    short err = 0;
    if (!nameload_unique(name.c_str(), 0, nullptr, 1, 1, &err) || err)
        error("docwindow: can't open %s", name.c_str());
    return ZAM_ERR_NONE;
}
// Asks the same function as the command, so the command is enabled exactly when there is a name to
// open.
DOCWINDOW_ENABLER(en_patch) { return L(page_patcher(x).empty() ? 0 : 1); }

// The online copy of a page under "docs": the page path after "docs" on
// the server, without its kind, as ".html".
std::string web_address(const std::string &url) {
    // An empty result means the page has no online copy. For a local page whose path goes on after
    // "docs" with "/ref/metro.zamref.xml", that part is put behind the server's path, loses ".xml"
    // and then ".zamref", and ends as "/ref/metro.html".
    if (url.find("file://") == std::string::npos) return std::string();
    const size_t docs = url.find("docs");
    if (docs == std::string::npos) return std::string();
    const size_t slash = url.find('/', docs);
    if (slash == std::string::npos) return std::string();
    std::string address = std::string("http://") + kWebHost + "/docs/zam5" + url.substr(slash);
    const size_t xml = address.find(".xml");
    // Everything from ".xml" on is dropped, so an anchor or query behind it goes too.
    if (xml != std::string::npos) address.erase(xml);
    // The page kind (such as ".zamref") goes; a dot of the server's name
    // is no page kind.
    const size_t dot = address.rfind('.');
    if (dot != std::string::npos && dot > address.rfind('/')) address.erase(dot);
    return address + ".html";
}

DOCWINDOW_COMMAND(cmd_web) {
    (void)ac, (void)av;
    handled(rv);
    const std::string address = web_address(web_url(x));
    if (address.empty()) return ZAM_ERR_NONE;
    if (t_object *zam = S("zam")->s_thing) {
        t_atom a;
        atom_setsym(&a, S(address.c_str()));
        object_method_typed(zam, S("launchbrowser"), 1, &a, nullptr);
    }
    return ZAM_ERR_NONE;
}
DOCWINDOW_ENABLER(en_web) { return L(web_url(x).find("file://") != std::string::npos ? 1 : 0); }

// The edit commands go to the web box, which takes none of them.
template <int I> t_zam_err cmd_edit(t_docwindow *x, t_symbol *, long, t_atom *, t_atom *rv) {
    // The template index picks the message: 0 cut, 1 copy, 2 paste, 3 select all. The questions in
    // en_edit and the registrations in docwindow_initclass keep the same order.
    static const char *const kSend[] = {"bcut", "bcopy", "bpaste", "selectall"};
    handled(rv);
    if (x->webbox) object_method(x->webbox, S(kSend[I]));
    return ZAM_ERR_NONE;
}
template <int I> void *en_edit(t_docwindow *x, t_symbol *) {
    static const char *const kAsk[] = {"cancut", "cancopy", "canpaste", "canselectall"};
    return L(web_answers(x, kAsk[I]));
}

#undef DOCWINDOW_COMMAND
#undef DOCWINDOW_ENABLER

} // namespace

int docwindow_seturl(t_docwindow *x, const char *page) {
    if (!x) return 1;
    if (!page) page = "";
    // Text with "://" in it is taken as a complete URL and is not checked. Anything else is
    // treated as a file name for path_tourl to resolve.
    if (std::strstr(page, "://")) {
        x->url = gensym(page);
        return 0;
    }
    char url[PATH_CHAR_MAX];
    // An empty name fails without a lookup. On failure the url is emptied as well, so the address
    // of an earlier page does not stay behind; the buffer is read only after path_tourl has
    // returned 0.
    if (!page[0] || path_tourl(page, url)) {
        x->url = gensym("");
        return 1;
    }
    x->url = gensym(url);
    return 0;
}

void docwindow_search(t_docwindow *x, const char *text) {
    if (!x || !text || !text[0]) return;
    docwindow_generate_result_page(x, text);
}

std::string docwindow_webaddress(const char *url) { return web_address(url ? url : ""); }

std::string docwindow_helpname(const char *url) {
    // "name.zamref.xml" loses ".xml" and then ".zamref".
    std::string file = url_file(url ? url : "");
    // Exactly two endings go, so dots inside the name survive: "a.b.zamref.xml" becomes "a.b" and
    // then "a.b.zamhelp". A name with fewer dots just loses what it has.
    for (int i = 0; i < 2; i++) {
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos) file.erase(dot);
    }
    // An empty name stays empty instead of becoming a bare ".zamhelp"; page_patcher's callers read
    // that as no patcher.
    return file.empty() ? file : file + ".zamhelp";
}

t_docwindow *docwindow_shared(void) { return st().shared; }

t_docstyle *docwindow_getstyle(t_symbol *name) { return style_lookup(name); }

extern "C" void docwindow_initclass(void) {
    State &s = st();
    // A second call does nothing, so the preferences and the related groups are set up once. The
    // class pointer is stored only after registration, and a failed class_new leaves it null.
    if (s.cls) return;
    t_class *c = class_new("docwindow", as_method(docwindow_new), as_method(docwindow_free), sizeof(t_docwindow),
                           nullptr, A_CANT, 0);
    if (!c) return;
    class_addmethod(c, as_method(docwindow_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(docwindow_updatecommand), "updatecommand", A_CANT, 0);
    class_addcommand(c, as_method(cmd_fwd), as_method(en_fwd), nullptr, "browser_fwd");
    class_addcommand(c, as_method(cmd_back), as_method(en_back), nullptr, "browser_back");
    class_addcommand(c, as_method(cmd_find), as_method(en_always), nullptr, "find");
    class_addcommand(c, as_method(cmd_home), as_method(en_home), nullptr, "browser_home");
    class_addcommand(c, as_method(cmd_related), as_method(en_related), nullptr, "browser_related");
    class_addcommand(c, as_method(cmd_patch), as_method(en_patch), nullptr, "browser_patch");
    class_addcommand(c, as_method(cmd_web), as_method(en_web), nullptr, "browser_web");
    // The number must be the same in both halves of a pair and fit the command's name, as it
    // selects the messages in cmd_edit and en_edit.
    class_addcommand(c, as_method(cmd_edit<0>), as_method(en_edit<0>), nullptr, "cut");
    class_addcommand(c, as_method(cmd_edit<1>), as_method(en_edit<1>), nullptr, "copy");
    class_addcommand(c, as_method(cmd_edit<2>), as_method(en_edit<2>), nullptr, "paste");
    class_addcommand(c, as_method(cmd_edit<3>), as_method(en_edit<3>), nullptr, "selectall");
    class_register(S("nobox"), c);
    s.cls = c;
    make_styles();
    docwindow_related_buildall();
}
