// The web-view box "jweb": in a locked view it shows a live page (one web
// view per patcher view, laid over the box), in an unlocked one a grey
// placeholder with the address and title.  It loads pages on request,
// walks its own back/forward history, reports title, address, resources
// and errors out of its outlet, routes the pages' "zammessage:" links to
// its outlet and "zam:" links to the "zam" object, takes dropped files and
// offers find-in-page through its view's find bar.  Main thread.
#include "jpatcherlib/web/jweb_internal.h"

#include "jpatcherlib/web/zamweb.h"
#include "zam/zam.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jdrag.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_patcherview.h"
#include "zam/zam_path.h"
#include "zam/zam_prefs.h"
#include "zam/zam_search.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using zam_web::ZamWeb;

namespace {

// Null until jweb_initclass has registered the class. jweb_new refuses to make a box while it is
// null.
t_class *s_jweb_class = nullptr;

t_symbol *S(const char *s) { return gensym(s); }
t_object *O(t_jweb *x) { return &x->j_box.b_ob; }
t_symbol *empty() { return gensym(""); }

// A callback's text as the box keeps it: at most 1,023 bytes, not cut
// inside a character.
std::string fitted(const char *s) {
    std::string t = s ? s : "";
    if (t.size() <= 1023) return t;
    // Byte n is the first one dropped, so the cut moves back while that byte is a UTF-8
    // continuation byte (10xxxxxx). With a three-byte character at bytes 1022 to 1024, n goes from
    // 1023 to 1022, the lead byte, and the whole character is left out.
    size_t n = 1023;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) n--;
    return t.substr(0, n);
}

// Percent-encodes the characters of a file path that a URL cannot hold.
std::string file_url(const char *native) {
    static const char *hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(native); *p; p++) {
        // Slashes stay as they are, so the path keeps its structure. The characters "%", "?" and
        // "#" are not in the list and get encoded; otherwise a file name holding one would be read
        // as an escape, a query or a fragment.
        if (std::isalnum(*p) || std::strchr("/-._~!$&'()*+,;=:@", *p)) out += static_cast<char>(*p);
        else {
            // The high four bits give the first digit and the low four the second: a space, 0x20,
            // becomes "%20". The unsigned pointer keeps bytes above 127 from indexing the table
            // with a negative number.
            out += '%';
            out += hex[*p >> 4];
            out += hex[*p & 15];
        }
    }
    return out;
}

} // namespace

// ---- The web view of one patcher view. ----

namespace zam_web {

class MyWebComponent : public juce::Component, public juce::ComponentMovementWatcher {
public:
    // The component watches itself. JUCE's movement watcher also follows the parents, so a move or
    // a hidden parent is reported here even when this component's own bounds and visible flag stay
    // the same.
    MyWebComponent(t_jweb *box, t_object *view) : juce::ComponentMovementWatcher(this), box(box), view(view) {
        setInterceptsMouseClicks(true, true);
    }
    ~MyWebComponent() override { detachBox(); }

    // Ends the web view and every tie to the box (also when the box goes
    // before its views' components).
    void detachBox() {
        // This must come while box is still set, as the attachment is between the box and the top
        // view. Clearing box at the end turns later placing and view-making into no-ops. The
        // method can run twice, first from jweb_free and then from the destructor, where the
        // second pass finds the fields null.
        if (box && topview) object_detach_byptr(O(box), topview);
        topview = nullptr;
        FreeZamWebInstance(web);
        web = nullptr;
        box = nullptr;
    }

    t_object *patcherview() const { return view; }
    ZamWeb *instance() const { return web; }

    void paint(juce::Graphics &) override {}
    void resized() override {
        if (web) web->layout();
    }
    void visibilityChanged() override { syncHost(); }
    void parentHierarchyChanged() override { syncHost(); }
    void componentVisibilityChanged() override {
        if (!box) return;
        // A view that could not be made earlier, for want of a window, gets another try whenever
        // the component's showing state changes.
        if (!web) makeView();
        syncHost();
    }
    void componentMovedOrResized(bool, bool) override {
        if (box) place();
    }
    void componentPeerChanged() override {}

    // The web view, once the view has a window.
    void makeView() {
        // Without a peer the component is in no window yet, and there is nothing to embed into.
        // place, navigate and componentVisibilityChanged each call this again while web is null,
        // so returning here only postpones the work.
        if (!box || web || !getPeer()) return;
        // web is set before the calls to syncHost and place below. place calls makeView when web
        // is null, so the order keeps the two from calling each other without end.
        web = NewZamWebInstance(box);
        if (!web->running()) {
            // Static, so the error is posted once per run of the program, however many boxes and
            // views meet it. The instance is kept and set up in the same way even when it is not
            // running.
            static bool told = false;
            if (!told)
                object_error(O(box), helper_path().empty()
                                         ? "error loading instance of the web view: zamwebview is not installed "
                                           "(built without WebKitGTK, libwebkit2gtk-4.0-dev)"
                                         : "error loading instance of the web view: zamwebview did not start");
            told = true;
        }
        // The callbacks get the box, not this component, as their context: title, address and
        // errors are state of the box, shared by its views.
        SetTitleCallback(web, jweb_titlecallback);
        SetResourceCallback(web, jweb_resourcecallback);
        SetHistoryCallback(web, jweb_historycallback);
        SetErrorCallback(web, jweb_errorcallback);
        SetZamUrlCallback(web, jweb_zamurlcallback);
        syncHost();
        place();
    }

    // The embedded window follows whether this component shows: the
    // embedding keeps its window mapped while it is in a window, so a
    // hidden view takes it out.
    void syncHost() {
        if (!web) return;
        // isShowing is also false when a parent is hidden, unlike isVisible, which tells only of
        // this component's own flag.
        if (isShowing()) PutInHostWindow(web, this);
        else RemoveFromHostWindow(web);
    }

    // Placing: the box's area of the view, shown only while the page shown
    // is the box's and the view is locked.
    void place() {
        if (!box || !getPeer()) return;
        if (!web) makeView();
        t_object *top = patcherview_get_topview(view);
        if (!top) return;
        // The box attaches to the top view to hear of its "locked" and "visiblecanvasrect" changes
        // in m_notify. When the page shown in the view changes, the old attachment ends before the
        // new one is made, so each component holds at most one.
        if (top != topview) {
            if (topview) object_detach_byptr(O(box), topview);
            topview = top;
            object_attach_byptr(O(box), topview);
        }
        // This test comes after the attachment on purpose: a view that is not visible yet must
        // still be able to notify the box later.
        if (!patcherview_get_visible(topview)) return;
        if (box->autosize) {
            t_rect r, visible;
            jbox_get_rect_for_view(O(box), view, &r);
            object_method(view, S("getvisiblecanvasrect"), &visible);
            // The size that keeps the stored distance from the right edge of the visible canvas,
            // and at least 80 wide. With a canvas from 0 to 800, a box at x = 20 and a right
            // margin of 30, the width is 800 - 20 - 30 = 750. The height works alike, with a
            // minimum of 60.
            const double w = std::max(80.0, visible.width - (r.x - visible.x) - box->rightmargin);
            const double h = std::max(60.0, visible.height - (r.y - visible.y) - box->bottommargin);
            // Setting the rectangle can lead back here through componentMovedOrResized. The second
            // pass computes the same size and stops, so this comparison is what ends the loop.
            if (w != r.width || h != r.height) {
                r.width = w;
                r.height = h;
                jbox_set_rect_for_view(O(box), view, &r);
            }
        }
        // The bounds are the box component's to give (the box's rectangle
        // inside its margin); the native view follows what of them shows.
        if (web) web->layout();
        // Symbols are unique for their text, so comparing pointers compares addresses. After a
        // read the two differ until navigate copies url to navigated, and the component stays
        // hidden in between.
        setVisible(box->url == box->navigated && patcherview_get_locked(topview));
    }

    void navigate() {
        // Must come first: makeView and the place at the end both show the component only when
        // navigated equals url.
        box->navigated = box->url;
        if (!web) makeView();
        if (web) {
            // Set at each navigation, so a web view made after the attribute was changed gets the
            // box's current setting as well.
            SetScrollbars(web, box->scrollbars);
            LoadURL(web, box->url ? box->url->s_name : "");
        }
        place();
    }

    // One action of the box on this view.
    void apply(char action) {
        // Codes 2 and 3, back and forward, have no case here. step handles them once for the box,
        // and the views receive the resulting address as action 1.
        switch (action) {
        case 1: navigate(); break;
        case 4: Reload(web); break;
        case 5: setVisible(true); break;
        case 6: setVisible(false); break;
        case 7:
        case 8:
            if (box->findtext) {
                // Compares the text, not the pointer, since m_findtextchanged allocates a new
                // buffer each time. The search is told whether this view is looking for a new text
                // or going on with the one it searched for last.
                const bool fresh = lastsearch != box->findtext;
                lastsearch = box->findtext;
                if (action == 7) SearchForward(web, box->findtext, fresh);
                else SearchBackward(web, box->findtext, fresh);
            }
            break;
        case 9: CopySelected(web); break;
        default: break;
        }
    }

    // A locked view's paint: shows the page when the box is not hidden.
    void showWhenLocked() {
        // The early return keeps repeated paints of a page already on show from reloading it. The
        // load below happens only when the component was invisible until this paint.
        if (isVisible() || jbox_get_hidden(O(box))) return;
        setVisible(true);
        // The address may have been changed while this view did not show it; navigating again when
        // it is the same would be needless, as the reload below refreshes it.
        if (box->url != box->navigated) navigate();
        Reload(web);
    }

private:
    t_jweb *box;
    t_object *view;
    // The top view the box is attached to through this component, or null. place changes it and
    // detachBox ends it.
    t_object *topview = nullptr;
    // Kept per view, because each view has its own web view and so its own place in the search.
    std::string lastsearch;
    ZamWeb *web = nullptr;
};

} // namespace zam_web

using zam_web::MyWebComponent;

namespace {

// The box holds the list as an untyped pointer. Callers test x->views first where it may be null,
// since jweb_free deletes the list and clears it.
std::vector<MyWebComponent *> &views_of(t_jweb *x) { return *static_cast<std::vector<MyWebComponent *> *>(x->views); }

MyWebComponent *component_for(t_jweb *x, t_object *view) {
    if (!x->views) return nullptr;
    for (MyWebComponent *c : views_of(x))
        if (c->patcherview() == view) return c;
    return nullptr;
}

void apply_all(t_jweb *x, char action) {
    if (!x->views) return;
    // The code stands in the box while the views act, so calls made from within can tell what is
    // going on. It is 0 again afterwards, which is why jweb_doread saves and restores it around
    // this call.
    x->action = action;
    // Goes through a copy, so that a view added or removed during an action does not upset the
    // iteration.
    const std::vector<MyWebComponent *> copy = views_of(x);
    for (MyWebComponent *c : copy) c->apply(action);
    x->action = 0;
}

void redraw(t_jweb *x) { jbox_redraw(&x->j_box); }

} // namespace

// ---- Reading. ----

void jweb_doread(t_jweb *x, t_symbol *s, long argc, t_atom *argv) {
    (void)s;
    // Anything but a symbol as the first argument, or no argument at all, reads as the empty
    // address.
    t_symbol *url = argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : empty();
    if (url != empty()) {
        // A page reached by back or forward is in the history already, so the flag is 0 for those
        // two actions. It stays in the history state after this call returns, until the next read
        // of a non-empty address.
        x->hist.addtostack = (x->action != 2 && x->action != 3) ? 1 : 0;
        // Kept for jweb_errorcallback, which puts both back when the load fails. An empty address
        // does not replace them.
        x->prevurl = x->url;
        x->prevtitle = x->title;
    }
    x->url = url;
    x->title = empty();
    // With no view there is nothing to load into. The address waits in pendingurl until a view
    // appears: m_patcherview_vis starts the clock, and pending_tick sends the address back here. A
    // second read before that replaces the first.
    if (!x->views || views_of(x).empty()) {
        x->pendingurl = url;
        return;
    }
    if (!url) return;
    // apply_all leaves the action at 0. During a back or forward the 2 or 3 is put back, and step
    // clears it when the read is done.
    const char keep = x->action;
    apply_all(x, 1);
    x->action = keep;
    redraw(x);
}

namespace {

// Calls jweb_doread directly instead of deferring it. step relies on this: it sets x->action just
// for the length of the call, and a deferred read would find it cleared and add the page to the
// history again.
void read_now(t_jweb *x, t_symbol *url) {
    t_atom a;
    atom_setsym(&a, url ? url : empty());
    jweb_doread(x, nullptr, 1, &a);
}

void *m_read(t_jweb *x, t_symbol *s, long argc, t_atom *argv) {
    defer(x, as_method(jweb_doread), s, static_cast<short>(argc), argv);
    return nullptr;
}

// A file name or path, through the search path, as its "file://" address;
// "" when it is not found.
std::string file_address(const char *name) {
    char found[PATH_CHAR_MAX];
    // locatefile_extended gets a buffer of its own, as it may write the name it found there, while
    // the caller's text can be a symbol's name, which must not be changed.
    std::snprintf(found, sizeof found, "%s", name);
    short path = 0;
    t_fourcc type = 0;
    // A failure at this or the two following steps gives the empty string, upon which doreadfile
    // returns and the current page stays.
    if (locatefile_extended(found, &path, &type, nullptr, 0) != 0) return "";
    char full[PATH_CHAR_MAX], native[PATH_CHAR_MAX];
    if (path_topathname(path, found, full) != 0) return "";
    if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return "";
    return file_url(native);
}

void doreadfile(t_jweb *x, t_symbol *, long argc, t_atom *argv) {
    std::string address;
    if (argc > 0 && argv && atom_gettype(argv) == A_SYM && atom_getsym(argv) != empty()) {
        address = file_address(atom_getsym(argv)->s_name);
    } else {
        char name[PATH_CHAR_MAX] = {0};
        short path = 0;
        t_fourcc type = 0;
        // A non-zero result, such as a cancelled dialog, leaves the page and the history as they
        // are.
        if (open_dialog(name, &path, &type, nullptr, 0) != 0) return;
        char full[PATH_CHAR_MAX], native[PATH_CHAR_MAX];
        if (path_topathname(path, name, full) != 0) return;
        if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return;
        address = file_url(native);
    }
    if (address.empty()) return;
    read_now(x, gensym(address.c_str()));
}

void *m_readfile(t_jweb *x, t_symbol *s, long argc, t_atom *argv) {
    defer(x, as_method(doreadfile), s, static_cast<short>(argc), argv);
    return nullptr;
}

void readfile_now(t_jweb *x, t_symbol *name) {
    t_atom a;
    atom_setsym(&a, name);
    doreadfile(x, nullptr, 1, &a);
}

// Back and forward: one step of the history for the message however many
// views show the box; the page there is read into every view.
void step(t_jweb *x, char action) {
    if (!x->views || views_of(x).empty()) return;
    critical_enter(0);
    // Null means there is no page in that direction; then nothing is read. The address goes
    // through read_now, so each view loads it while the history moves by one entry only.
    t_symbol *to = action == 2 ? jweb_history_back(&x->hist) : jweb_history_forward(&x->hist);
    if (to) {
        x->action = action;
        read_now(x, to);
        x->action = 0;
    }
    critical_exit(0);
}

void *m_back(t_jweb *x) {
    step(x, 2);
    return nullptr;
}
void *m_forward(t_jweb *x) {
    step(x, 3);
    return nullptr;
}
void *m_reload(t_jweb *x) {
    if (!x->views || views_of(x).empty()) return nullptr;
    critical_enter(0);
    apply_all(x, 4);
    critical_exit(0);
    return nullptr;
}

void *m_gethistory(t_jweb *x) {
    jweb_history_get(&x->hist);
    return nullptr;
}
void *m_writehistory(t_jweb *x, t_symbol *s, long argc, t_atom *argv) {
    jweb_history_write(&x->hist, s, argc, argv);
    return nullptr;
}
void *m_canback(t_jweb *x, char *out) {
    if (out) jweb_history_canback(&x->hist, out);
    return nullptr;
}
void *m_canforward(t_jweb *x, char *out) {
    if (out) jweb_history_canforward(&x->hist, out);
    return nullptr;
}

// The views offer no editing.
void *m_cannot(t_jweb *, char *out) {
    if (out) *out = 0;
    return nullptr;
}
void *m_nothing(t_jweb *) { return nullptr; }

// ---- Find. ----

void *m_showfind(t_jweb *x) {
    // Opening the find bar forgets the previous text, so next and previous do nothing until
    // m_findtextchanged brings a new one. The answer is 1 when the box offers find, and 0
    // otherwise.
    if (x->findtext) sysmem_freeptr(x->findtext);
    x->findtext = nullptr;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->enablefind ? 1 : 0));
}
void *m_findtextchanged(t_jweb *x) {
    if (!x->findview) return nullptr;
    char *text = nullptr;
    // The view hands over a buffer that this method must free. The box keeps its own copy,
    // including the closing zero; if that allocation fails, findtext stays null and the find
    // buttons do nothing.
    object_method(x->findview, S("getfindtext"), &text);
    if (x->findtext) sysmem_freeptr(x->findtext);
    x->findtext = nullptr;
    if (text) {
        const size_t n = std::strlen(text);
        x->findtext = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n + 1)));
        if (x->findtext) std::memcpy(x->findtext, text, n + 1);
        sysmem_freeptr(text);
    }
    return nullptr;
}
void *m_findnext(t_jweb *x) {
    if (x->findtext) apply_all(x, 7);
    return nullptr;
}
void *m_findprev(t_jweb *x) {
    if (x->findtext) apply_all(x, 8);
    return nullptr;
}
void *m_finddone(t_jweb *x) {
    if (x->findview) object_method(x->findview, S("finddoneclicked"));
    return nullptr;
}
void *m_answer0(t_jweb *) { return nullptr; }
void *m_answer1(t_jweb *) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(1)); }

// ---- Drops. ----

void *m_dropfiles(t_jweb *x, t_object *, t_pt, t_atom_long argc, t_atom *argv) {
    // Takes exactly one file, given as a symbol, and answers null for other drops. The 1 below
    // says that the drop was taken, not that the file was found.
    if (argc != 1 || !argv || atom_gettype(argv) != A_SYM) return nullptr;
    readfile_now(x, atom_getsym(argv));
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(1));
}

void *m_acceptsdrag(t_jweb *x, t_object *drag, t_object *) {
    if (!drag) return nullptr;
    // A drag of one of these kinds is refused by the box, which answers null without adding an
    // action.
    for (const char *role : {"patcher", "helpfile", "object", "prototype", "clipping"})
        if (jdrag_itemcount(drag) > 0 && jdrag_matchdragrole(drag, S(role), 0)) return nullptr;
    char description[2200];
    std::snprintf(description, sizeof description, "Load %s in web browser", jdrag_getitemstring(drag, 0, 0, 0));
    // Names the message for the drop: choosing this entry calls m_drag_drag, which does the
    // loading.
    jdrag_add(drag, O(x), S("drag_drag"), description, nullptr);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(1));
}

void *m_drag_drag(t_jweb *x, t_object *drag, void *index, t_object *, void *) {
    if (!drag) return nullptr;
    std::string name = jdrag_getitemstring(drag, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(index)), 0, 0);
    // The item string of these two kinds lacks the file's ending, and the search in file_address
    // needs the full name: a tutorial "basics" is looked up as "basics.zamtut.xml".
    if (jdrag_matchdragrole(drag, S("tutorial"), 1)) name += ".zamtut.xml";
    else if (jdrag_matchdragrole(drag, S("vignette"), 1)) name += ".zamvig.xml";
    readfile_now(x, gensym(name.c_str()));
    return nullptr;
}

// ---- Views. ----

void *m_patcherview_vis(t_jweb *x, t_object *view);

void *m_newpatcherview(t_jweb *x, t_object *view) {
    // One component for each view: a second call for the same view changes nothing.
    if (!view || component_for(x, view)) return nullptr;
    auto *c = new MyWebComponent(x, view);
    c->setVisible(false);
    // The cast matters. The component has two base classes and the message passes an untyped
    // pointer, so the address handed over must be that of the juce::Component part.
    object_method(view, S("setcontainedcomponent"), O(x), static_cast<juce::Component *>(c));
    views_of(x).push_back(c);
    t_object *top = patcherview_get_topview(view);
    c->setVisible(top && patcherview_get_locked(top) && x->url == x->navigated);
    c->place();
    // Called here as well so that an address waiting in pendingurl gets its clock, and the view
    // its find master, without depending on a later visibility message.
    m_patcherview_vis(x, view);
    return nullptr;
}

void *m_freepatcherview(t_jweb *x, t_object *view) {
    if (!view || !x->views) return nullptr;
    std::vector<MyWebComponent *> &v = views_of(x);
    // Drops the pointer from the list without deleting the component. Later actions, and
    // jweb_free, go through this list, so an entry left behind would be used after its component
    // is gone.
    v.erase(std::remove_if(v.begin(), v.end(), [&](MyWebComponent *c) { return c->patcherview() == view; }), v.end());
    if (x->findview == view) x->findview = nullptr;
    return nullptr;
}

void pending_tick(t_jweb *x) {
    if (!x->pendingurl) return;
    t_symbol *url = x->pendingurl;
    // Cleared before the read is queued, so one address is read once. If the views have gone by
    // then, jweb_doread stores it again.
    x->pendingurl = nullptr;
    t_atom a;
    atom_setsym(&a, url);
    defer_low(x, as_method(jweb_doread), nullptr, 1, &a);
}

void *m_patcherview_vis(t_jweb *x, t_object *view) {
    // Each view that appears sets the clock anew, so several views opening together lead to one
    // read after the last of them.
    if (x->pendingurl && x->pendingclock) clock_fdelay(x->pendingclock, 500);
    if (x->enablefind && view) {
        object_attr_setobj(view, S("findmaster"), O(x));
        // The find methods talk to this view: the one that became visible last, when find is
        // enabled.
        x->findview = view;
    }
    return nullptr;
}

void *m_patcherview_invis(t_jweb *x, t_object *view) {
    if (MyWebComponent *c = component_for(x, view)) c->apply(6);
    return nullptr;
}

// The placeholder of an unlocked view; a locked one shows the page.
void *m_paint(t_jweb *x, t_object *view) {
    t_object *top = view ? patcherview_get_topview(view) : nullptr;
    MyWebComponent *c = component_for(x, view);
    // The page is shown only when a web view exists. A locked view without one falls through to
    // the placeholder, so the box is not left blank.
    if (top && patcherview_get_locked(top) && c && c->instance()) {
        c->showWhenLocked();
        return nullptr;
    }
    if (c && c->isVisible()) c->setVisible(false);
    t_jgraphics *g = view ? patcherview_get_jgraphics(view) : nullptr;
    if (!g) return nullptr;
    t_rect r;
    jbox_get_rect_for_view(O(x), view, &r);
    t_jrgba grey;
    set_jrgba_from_palette_index(21, &grey);
    jgraphics_set_source_jrgba(g, &grey);
    jgraphics_rectangle(g, 1, 1, r.width - 2, r.height - 2);
    jgraphics_fill(g);
    t_symbol *fontname = preferences_getsym("system_fontname");
    t_jfont *font = jfont_create(fontname && fontname->s_name[0] ? fontname->s_name : "", 0,
                                 0, 10);
    t_jtextlayout *layout = jtextlayout_create();
    if (font && layout) {
        const t_jrgba black{0, 0, 0, 1};
        jtextlayout_settextcolor(layout, &black);
        // Without an address the placeholder shows the name "jweb" instead.
        const char *url = x->url && x->url->s_name[0] ? x->url->s_name : "jweb";
        jtextlayout_set(layout, url, font, 0, 10, r.width, 20, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED,
                        JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
        jtextlayout_draw(layout, g);
        if (x->title && x->title->s_name[0]) {
            jtextlayout_set(layout, x->title->s_name, font, 0, 20, r.width, 30, JGRAPHICS_TEXT_JUSTIFICATION_CENTERED,
                            JGRAPHICS_TEXTLAYOUT_NOWRAP | JGRAPHICS_TEXTLAYOUT_USEELLIPSIS);
            jtextlayout_draw(layout, g);
        }
    }
    if (layout) jtextlayout_destroy(layout);
    if (font) jfont_destroy(font);
    return nullptr;
}

void *m_getdrawparams(t_jweb *, t_object *, t_jboxdrawparams *params) {
    if (!params) return nullptr;
    // Makes the box's own border and fill invisible, leaving what m_paint draws and the web view.
    params->d_bordercolor.alpha = 0;
    params->d_boxfillcolor.alpha = 0;
    params->d_borderthickness = 0;
    return nullptr;
}

void *m_notify(t_jweb *x, t_symbol *s, t_symbol *msg, void *sender, void *data) {
    if (msg == S("attr_modified") && data) {
        t_symbol *name = static_cast<t_symbol *>(object_method(data, S("getname")));
        // These notices come from the box itself, which is why jweb_new attaches the box to
        // itself. Hiding acts on the views at once; showing again is left to showWhenLocked at the
        // next paint of a locked view.
        if (name == S("hidden") && sender == O(x)) {
            if (jbox_get_hidden(O(x)) && x->views && !views_of(x).empty()) apply_all(x, 6);
        } else if (name == S("locked") && sender != O(x)) {
            if (x->views)
                for (MyWebComponent *c : std::vector<MyWebComponent *>(views_of(x))) c->place();
            redraw(x);
        } else if (name == S("visiblecanvasrect") && sender != O(x)) {
            // In a locked view a change of the visible area moves or resizes the page, above all
            // with autosize on, so each view is placed anew.
            if (x->views && patcherview_get_locked(static_cast<t_object *>(sender)))
                for (MyWebComponent *c : std::vector<MyWebComponent *>(views_of(x))) c->place();
        }
    }
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jbox_notify(&x->j_box, s, msg, sender, data)));
}

// ---- Attributes. ----

t_zam_err url_set(t_jweb *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) return ZAM_ERR_NONE;
    t_symbol *url = atom_getsym(argv);
    if (url == empty()) return ZAM_ERR_NONE;
    t_atom a;
    atom_setsym(&a, url);
    // The setter does not store the address itself. jweb_doread does so later, once it has saved
    // the previous one, and a setting made while the box is being built is read only after it is
    // complete.
    defer_low(x, as_method(jweb_doread), nullptr, 1, &a);
    return ZAM_ERR_NONE;
}

t_zam_err autosize_set(t_jweb *x, t_object *, t_atom_long argc, t_atom *argv) {
    x->autosize = argc > 0 && argv && atom_getlong(argv) ? 1 : 0;
    if (!x->autosize || !x->views) return ZAM_ERR_NONE;
    for (MyWebComponent *c : views_of(x)) {
        t_rect r, visible;
        jbox_get_rect_for_view(O(x), c->patcherview(), &r);
        object_method(c->patcherview(), S("getvisiblecanvasrect"), &visible);
        // The reverse of the sum in place: a visible edge at 800 and a box from 20 to 770 give a
        // margin of 30. The margins belong to the box, not the view, so with several views the
        // last in the list decides.
        x->rightmargin = (visible.x + visible.width) - (r.x + r.width);
        x->bottommargin = (visible.y + visible.height) - (r.y + r.height);
    }
    return ZAM_ERR_NONE;
}

t_zam_err scrollbars_set(t_jweb *x, t_object *, t_atom_long argc, t_atom *argv) {
    x->scrollbars = argc > 0 && argv && atom_getlong(argv) ? 1 : 0;
    // Changes the web views that exist now; navigate passes the setting on to later ones.
    if (x->views)
        for (MyWebComponent *c : views_of(x)) zam_web::SetScrollbars(c->instance(), x->scrollbars);
    return ZAM_ERR_NONE;
}

void add(t_class *c, t_object *a) {
    // A registered attribute belongs to the class; a refused one is still ours and is freed here.
    if (a && class_addattr(c, a) != 0) object_free(a);
}
void meta(t_class *c, const char *attr, const char *key, const char *type, const char *text) {
    class_attr_addattr_parse(c, attr, key, gensym(type), 0, text);
}

// Attributes added with this offset and without a setter are written straight into the box's
// field, so such a change triggers no code here.
#define OFF(f) static_cast<t_atom_long>(offsetof(t_jweb, f))

void add_attributes(t_class *c) {
    add(c, attr_offset_new("autosize", S("char"), 0, nullptr, as_method(autosize_set), OFF(autosize)));
    meta(c, "autosize", "style", "symbol", "onoff");
    meta(c, "autosize", "label", "symbol", "\"Autosize to Containing View\"");
    meta(c, "autosize", "category", "symbol", "Appearance");
    meta(c, "autosize", "default", "atom", "0");
    meta(c, "autosize", "save", "long", "1");
    add(c, attr_offset_new("scrollbars", S("char"), 0, nullptr, as_method(scrollbars_set), OFF(scrollbars)));
    meta(c, "scrollbars", "style", "symbol", "onoff");
    meta(c, "scrollbars", "label", "symbol", "\"Enable Scrollbars\"");
    meta(c, "scrollbars", "category", "symbol", "Appearance");
    meta(c, "scrollbars", "default", "atom", "0");
    meta(c, "scrollbars", "save", "long", "1");
    add(c, attr_offset_new("patcher_title", S("char"), 0, nullptr, nullptr, OFF(patcher_title)));
    meta(c, "patcher_title", "invisible", "long", "1");
    meta(c, "patcher_title", "category", "symbol", "Appearance");
    add(c, attr_offset_new("patcher_title_prefix", S("symbol"), 0, nullptr, nullptr, OFF(patcher_title_prefix)));
    meta(c, "patcher_title_prefix", "invisible", "long", "1");
    meta(c, "patcher_title_prefix", "category", "symbol", "Appearance");
    add(c, attr_offset_new("res_report", S("char"), 0, nullptr, nullptr, OFF(res_report)));
    meta(c, "res_report", "style", "symbol", "onoff");
    meta(c, "res_report", "label", "symbol", "\"Report Resource Loading\"");
    meta(c, "res_report", "default", "atom", "0");
    meta(c, "res_report", "save", "long", "1");
    add(c, attr_offset_new("enablefind", S("char"), 0, nullptr, nullptr, OFF(enablefind)));
    meta(c, "enablefind", "invisible", "long", "1");
    add(c, attr_offset_new("url", S("symbol"), 0, nullptr, as_method(url_set), OFF(url)));
    meta(c, "url", "label", "symbol", "\"Current URL\"");
    meta(c, "url", "save", "long", "1");
    meta(c, "ignoreclick", "invisible", "long", "1");
    meta(c, "patching_rect", "default", "atom", "0. 0. 320. 240.");
}

void add_methods(t_class *c) {
    class_addmethod(c, as_method(m_read), "read", A_GIMME, 0);
    class_addmethod(c, as_method(m_readfile), "readfile", A_GIMME, 0);
    class_addmethod(c, as_method(m_back), "back", 0);
    class_addmethod(c, as_method(m_forward), "forward", 0);
    class_addmethod(c, as_method(m_reload), "reload", 0);
    class_addmethod(c, as_method(m_gethistory), "gethistory", 0);
    class_addmethod(c, as_method(m_writehistory), "writehistory", A_GIMME, 0);
    class_addmethod(c, as_method(m_canback), "canback", A_CANT, 0);
    class_addmethod(c, as_method(m_canforward), "canforward", A_CANT, 0);
    for (const char *n : {"cancut", "cancopy", "canpaste", "canselectall"})
        class_addmethod(c, as_method(m_cannot), n, A_CANT, 0);
    for (const char *n : {"bcut", "bcopy", "bpaste", "selectall"}) class_addmethod(c, as_method(m_nothing), n, 0);
    class_addmethod(c, as_method(m_showfind), "showfind", A_CANT, 0);
    class_addmethod(c, as_method(m_findtextchanged), "findtextchanged", A_CANT, 0);
    class_addmethod(c, as_method(m_findnext), "findnextclicked", A_CANT, 0);
    // The return key in the find bar acts as its next button.
    class_addmethod(c, as_method(m_findnext), "findreturnkeypressed", A_CANT, 0);
    class_addmethod(c, as_method(m_findprev), "findprevclicked", A_CANT, 0);
    class_addmethod(c, as_method(m_finddone), "finddoneclicked", A_CANT, 0);
    class_addmethod(c, as_method(m_answer0), "find_enableselectall", A_CANT, 0);
    class_addmethod(c, as_method(m_answer1), "candropfiles", A_CANT, 0);
    class_addmethod(c, as_method(m_dropfiles), "dropfiles", A_CANT, 0);
    class_addmethod(c, as_method(m_acceptsdrag), "acceptsdrag_locked", A_CANT, 0);
    class_addmethod(c, as_method(m_acceptsdrag), "acceptsdrag_unlocked", A_CANT, 0);
    class_addmethod(c, as_method(m_drag_drag), "drag_drag", A_CANT, 0);
    class_addmethod(c, as_method(m_newpatcherview), "newpatcherview", A_CANT, 0);
    class_addmethod(c, as_method(m_freepatcherview), "freepatcherview", A_CANT, 0);
    class_addmethod(c, as_method(m_patcherview_vis), "patcherview_vis", A_CANT, 0);
    class_addmethod(c, as_method(m_patcherview_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, as_method(m_paint), "paint", A_CANT, 0);
    class_addmethod(c, as_method(m_getdrawparams), "getdrawparams", A_CANT, 0);
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
}

} // namespace

// ---- Callbacks of the web layer (context: the box). ----

void jweb_titlecallback(void *context, const char *title) {
    auto *x = static_cast<t_jweb *>(context);
    const std::string t = fitted(title);
    // Stored before anything is sent out, so whatever the outlet sets off sees the new title in
    // the box.
    x->title = gensym(t.c_str());
    t_atom a;
    atom_setsym(&a, x->title);
    outlet_anything(x->outlet, S("title"), 1, &a);
    if (x->patcher_title && x->j_box.b_patcher) {
        const char *prefix = x->patcher_title_prefix ? x->patcher_title_prefix->s_name : "";
        // With the prefix "Docs" and the title "Home" the window reads "Docs: Home". An empty
        // prefix adds no colon.
        const std::string whole = *prefix ? std::string(prefix) + ": " + t : t;
        t_symbol *w = gensym(whole.c_str());
        jpatcher_set_title(x->j_box.b_patcher, w);
        if (t_object *first = jpatcher_get_firstview(x->j_box.b_patcher)) object_attr_setsym(first, S("title"), w);
    }
}

void jweb_historycallback(void *context, const char *url) {
    auto *x = static_cast<t_jweb *>(context);
    const std::string u = fitted(url);
    // Comes before the outlet call, so a patch that asks for the history on receiving "url" finds
    // this page handled already.
    jweb_history_add(&x->hist, u.c_str(), x->title ? x->title : empty());
    x->url = gensym(u.c_str());
    // The view shows this page: it needs no navigation to it.
    x->navigated = x->url;
    t_atom a;
    atom_setsym(&a, x->url);
    outlet_anything(x->outlet, S("url"), 1, &a);
    redraw(x);
}

void jweb_resourcecallback(void *context, long count, long completed, long failed) {
    auto *x = static_cast<t_jweb *>(context);
    if (!x->res_report) return;
    t_atom a[3];
    atom_setlong(a, static_cast<t_atom_long>(count));
    atom_setlong(a + 1, static_cast<t_atom_long>(completed));
    atom_setlong(a + 2, static_cast<t_atom_long>(failed));
    outlet_anything(x->outlet, S("resource"), 3, a);
}

void jweb_errorcallback(void *context, const char *description, zam_web::ZamWeb *, long, const char *) {
    auto *x = static_cast<t_jweb *>(context);
    // Goes back to the address and title that jweb_doread saved. If page A was current and reading
    // B fails, the box names A again, and setting navigated to it keeps the next paint from
    // navigating.
    x->url = x->prevurl ? x->prevurl : empty();
    x->title = x->prevtitle ? x->prevtitle : empty();
    x->navigated = x->url;
    redraw(x);
    t_atom a;
    atom_setsym(&a, gensym(fitted(description).c_str()));
    outlet_anything(x->outlet, S("error"), 1, &a);
}

void jweb_zamurlcallback(void *context, long flag, const char *text) {
    jweb_zammessage(static_cast<t_jweb *>(context), text ? text : "", flag);
}

void jweb_zammessage(t_jweb *x, const char *text, long flag) {
    std::vector<t_atom> atoms = zam_web::message_atoms(text);
    if (flag == zam_web::kZamMessageUrl) {
        outlet_anything(x->outlet, S("zammessage"), static_cast<short>(atoms.size()), atoms.data());
        return;
    }
    // Needed before atoms[0] is looked at. Messages for the outlet have returned above and may be
    // empty.
    if (atoms.empty()) return;
    t_symbol *sel = atom_gettype(&atoms[0]) == A_SYM ? atom_getsym(&atoms[0]) : empty();
    t_object *zam = S("zam")->s_thing;
    if (!zam) return;
    // The first atom is the message name and the rest are its arguments: three atoms give a name
    // and two arguments, starting at the second atom.
    object_method_typed(zam, sel, static_cast<t_atom_long>(atoms.size() - 1), atoms.data() + 1, nullptr);
}

// ---- Life. ----

void *jweb_new(t_symbol *, long argc, t_atom *argv) {
    t_object *d = object_dictionaryarg(argc, argv);
    if (!d || !s_jweb_class) return nullptr;
    auto *x = static_cast<t_jweb *>(object_alloc(s_jweb_class));
    if (!x) return nullptr;
    if (jbox_new(&x->j_box, 323, argc, argv) != 0) {
        // The box part could not be set up, so the half-made object is given back and creation
        // fails.
        object_free(x);
        return nullptr;
    }
    jbox_set_object(O(x), O(x));
    x->outlet = outlet_new(x, nullptr);
    x->url = x->navigated = x->title = empty();
    x->prevurl = x->prevtitle = empty();
    x->pendingurl = nullptr;
    x->patcher_title_prefix = empty();
    // The list, clock and history must exist before attr_dictionary_process below, since it runs
    // the attribute setters, and those of autosize and scrollbars walk the views.
    x->views = new std::vector<MyWebComponent *>();
    x->findtext = nullptr;
    x->findview = nullptr;
    x->pendingclock = clock_new(x, as_method(pending_tick));
    jweb_history_state_init(&x->hist, O(x), x->outlet);
    object_attach_byptr(O(x), O(x));
    attr_dictionary_process(x, d);
    jbox_ready(&x->j_box);
    return x;
}

void jweb_free(t_jweb *x) {
    object_detach_byptr(O(x), O(x));
    if (x->views)
        for (MyWebComponent *c : views_of(x)) c->detachBox();
    // Freed so that no tick can reach the box after it is gone.
    if (x->pendingclock) object_free(x->pendingclock);
    x->pendingclock = nullptr;
    delete static_cast<std::vector<MyWebComponent *> *>(x->views);
    x->views = nullptr;
    jweb_history_state_free(&x->hist);
    // The view would otherwise keep naming a freed box as its find master.
    if (x->findview) object_attr_setobj(x->findview, S("findmaster"), nullptr);
    x->findview = nullptr;
    if (x->findtext) sysmem_freeptr(x->findtext);
    x->findtext = nullptr;
    // Last, because the steps above still use the box part, for instance to detach from the top
    // views.
    jbox_free(&x->j_box);
}

void jweb_initclass() {
    if (s_jweb_class) return;
    t_class *c = class_new("jweb", as_method(jweb_new), as_method(jweb_free), sizeof(t_jweb), nullptr, A_GIMME, 0);
    if (!c) return;
    c->c_flags |= CLASS_FLAG_NEWDICTIONARY;
    jbox_initclass(c, JBOX_FLAG_COLOR);
    add_attributes(c);
    add_methods(c);
    // Only a successful registration sets s_jweb_class. After a failure the class is freed, and a
    // later call may try again.
    if (class_register(S("box"), c) != 0) {
        class_free(c);
        return;
    }
    s_jweb_class = c;
    jweb_history_init();
}

t_class *jweb_class() { return s_jweb_class; }

std::vector<zam_web::ZamWeb *> jweb_instances(t_jweb *x) {
    std::vector<zam_web::ZamWeb *> out;
    if (!x || !x->views) return out;
    // Lists only views whose web view has been made, so the result can be shorter than the list of
    // views. The pointers stay the components' own and end with detachBox.
    for (MyWebComponent *c : views_of(x))
        if (c->instance()) out.push_back(c->instance());
    return out;
}
