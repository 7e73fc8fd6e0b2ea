// The patcher view as the master of its window's find bar: it opens the
// bar, searches the patcher and its subpatchers through the patcher's
// "find" from a queue element (so that a burst of typing runs one search),
// writes the counts into the bar's labels, steps through the matches with
// wrap-around, selects them all, tinges them on Return, and opens a
// subpatcher holding matches with its own bar searching the same text.
#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/editor/frame/patcherframe.h"

#include "zam/zam_fontinfo.h"
#include "zam/zam_jpatcher.h"
#include "zam/zam_jpatcher_housekeeping.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_prefs.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace zam_editor {

namespace {

t_symbol *S(const char *s) { return gensym(s); }
// The cast goes through t_ptr_int because object_method takes its extra arguments as pointer-sized
// values. The result is a number in pointer form and must not be dereferenced.
void *L(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

// Counts the searches that really ran: run_search raises it after its early returns, so a call
// that finds no bar, a locked view or no patcher leaves it as it was. view_find_searches reads it
// out.
std::atomic<t_atom_long> s_searches{0};

// Null while the view has no frame, so callers test the result before using it.
FindComponent *bar_of(t_patcherview *x) { return x->frame ? x->frame->getFindBar() : nullptr; }

// Both arrays are owned by the view and come from the patcher's "find". Pointers and counts are
// reset together, so a count above zero never outlives its array, and a second call in a row frees
// nothing twice.
void clear_results(t_patcherview *x) {
    if (x->findresults) sysmem_freeptr(x->findresults);
    if (x->findsubresults) sysmem_freeptr(x->findsubresults);
    x->findresults = x->findsubresults = nullptr;
    x->findcount = x->findsubcount = 0;
}

// "1 match", "2 matches", "0 matches".
juce::String matches(t_atom_long n) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId32 " match%s", n, n == 1 ? "" : "es");
    return juce::String(text);
}

void run_search(t_patcherview *x) {
    FindComponent *bar = bar_of(x);
    if (!bar || x->locked || !x->patcher) return;
    // The std::string has to stay alive across the "find" call, which is handed a pointer into it.
    const std::string text = bar->getFindText().toStdString();
    const t_atom_long flags = static_cast<t_atom_long>(bar->getFindFlags());
    // The old arrays must be freed before the call below, which gets the addresses of these same
    // fields to write new pointers into; freeing later would lose the old blocks or release the
    // new ones.
    clear_results(x);
    s_searches++;
    object_method(x->patcher, S("find"), const_cast<char *>(text.c_str()), L(flags), &x->findcount, &x->findresults,
                  &x->findsubcount, &x->findsubresults);
    bar->setFindEnablement(x->findcount != 0);
    bar->setFindResult1Text(matches(x->findcount));
    juce::String sub;
    char line[96];
    // findsubresults holds two atoms for a subpatcher, its patcher id and then its number of
    // matches, so atom 1 is the count of the first pair. One subpatcher with 3 matches gives "(3
    // in a subpatcher)", while four subpatchers give "(4 subpatchers have matches)". With none,
    // sub stays empty and wipes the label of the previous search.
    if (x->findsubcount == 1 && x->findsubresults) {
        std::snprintf(line, sizeof line, "(%" PRId32 " in a subpatcher)", atom_getlong(x->findsubresults + 1));
        sub = line;
    } else if (x->findsubcount > 1) {
        std::snprintf(line, sizeof line, "(%" PRId32 " subpatchers have matches)", x->findsubcount);
        sub = line;
    }
    bar->setFindResult2Text(sub);
}

// Setting a queue element that is already pending adds no second run. The search reads the bar's
// text when it runs, not when it is scheduled, so typing "a", "ab", "abc" before the queue is
// served searches for "abc" alone. After view_find_free the element is null and this does nothing.
void schedule(t_patcherview *x) {
    if (x->findqelem) qelem_set(x->findqelem);
}

// The one match at the index selected and scrolled into view, the editor
// taking the keyboard focus.
void select_matches(t_patcherview *x, t_atom_long count, t_atom *atoms) {
    // Selection comes first, since the scroll message works on whatever is selected at that
    // moment. The atoms stay owned by the view; Next and Previous pass one of them, Select All
    // passes the whole array.
    object_attr_setvalueof(&x->ob, S("selectedboxes"), count, atoms);
    object_method(&x->ob, S("scrollselectedobjectsintoview"), L(1));
    if (x->component) x->component->grabKeyboardFocus();
}

// Moves findindex by one and wraps at both ends. With 3 matches, Next from 2 gives 3, which
// becomes 0, and Previous from 0 gives -1, which becomes 2. From the initial -1, Next lands on the
// first match, and Previous reaches -2 and wraps to the last.
void step(t_patcherview *x, bool forward) {
    t_atom_long i = x->findindex + (forward ? 1 : -1);
    if (forward && i >= x->findcount) i = 0;
    if (!forward && i < 0) i = x->findcount - 1;
    x->findindex = i;
    // With no matches, Next yields 0 and Previous yields -1; both are out of range here, so
    // nothing is selected.
    if (i < 0 || i >= x->findcount || !x->findresults) return;
    select_matches(x, 1, x->findresults + i);
}

// ---- Messages of the bar. ----

void *m_updatefind(t_patcherview *x) {
    schedule(x);
    return nullptr;
}

// The search is only queued here, so the loop below tinges the matches already held from the last
// completed search. The atom is copied to a local because the message takes a pointer to it.
void *m_findreturnkeypressed(t_patcherview *x) {
    schedule(x);
    for (t_atom_long i = 0; x->findresults && i < x->findcount; i++) {
        t_atom a = x->findresults[i];
        object_method(&x->ob, S("tinge"), L(1), &a, L(0), L(1), L(0));
    }
    return nullptr;
}

void *m_findnextclicked(t_patcherview *x) {
    step(x, true);
    return nullptr;
}

void *m_findprevclicked(t_patcherview *x) {
    step(x, false);
    return nullptr;
}

void *m_findselectallclicked(t_patcherview *x) {
    if (x->findcount > 0 && x->findresults) select_matches(x, x->findcount, x->findresults);
    return nullptr;
}

// Accepts the click on the first label and does nothing with it: the bar sends a message for
// either label, and the matches of this patcher need no menu.
void *m_findresults1clicked(t_patcherview *, double, double) { return nullptr; }

// The popup of the subpatchers holding matches: bold system font at 11.5
// on the quick-reference menu's colours.
class SubpatcherMenuLook : public juce::LookAndFeel_V4 {
public:
    SubpatcherMenuLook() {
        juce::String family = juce::Font::getDefaultSansSerifFontName();
        t_symbol *name = preferences_getsym("system_fontname");
        // The preference replaces the toolkit's default sans serif family only when it names
        // something; an unset or empty one keeps the default.
        if (name && *name->s_name) family = juce::String::fromUTF8(name->s_name);
        font = juce::Font(family, 11.5f, juce::Font::bold);
        setColour(juce::PopupMenu::textColourId, juce::Colour(61, 53, 53));
        setColour(juce::PopupMenu::backgroundColourId, juce::Colour(244, 251, 215));
        setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(61, 53, 53));
        setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(216, 221, 192));
        setColour(juce::PopupMenu::headerTextColourId, juce::Colour::fromFloatRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    }
    juce::Font getPopupMenuFont() override { return font; }

private:
    juce::Font font;
};

// The index counts pairs, not atoms: pair 2 has its id at atom 4 and its count at atom 5. The
// range is tested against the results held now, and an id that no longer leads to a patcher ends
// the call quietly.
void open_subpatcher(t_patcherview *x, t_atom_long pair) {
    if (pair < 0 || pair >= x->findsubcount || !x->findsubresults) return;
    t_object *sub = jpatcher_frompatcherid(atom_getsym(x->findsubresults + 2 * pair));
    if (!sub) return;
    // "vis" comes before the view is asked for, since a patcher whose window is closed may have no
    // view until it is shown.
    object_method(sub, S("vis"));
    t_object *view = jpatcher_getfirstview(sub);
    FindComponent *bar = bar_of(x);
    if (!view || !bar) return;
    const std::string text = bar->getFindText().toStdString();
    // The view must be unlocked first, because m_executefind returns at once for a locked one.
    // That handler then opens the other bar, writes the text into it and queues its search.
    object_attr_setchar(view, S("locked"), 0);
    object_method(view, S("executefind"), const_cast<char *>(text.c_str()));
}

// A single subpatcher is opened directly; with more, a menu offers them at the given screen
// position. The coordinates are those the bar computed for the lower left corner of the clicked
// label.
void *m_findresults2clicked(t_patcherview *x, double sx, double sy) {
    if (x->findsubcount <= 0 || !x->findsubresults) return nullptr;
    if (x->findsubcount == 1) {
        open_subpatcher(x, 0);
        return nullptr;
    }
    // Declared before the menu, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the look outlives the menu.
    SubpatcherMenuLook look;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    for (t_atom_long i = 0; i < x->findsubcount; i++) {
        t_object *sub = jpatcher_frompatcherid(atom_getsym(x->findsubresults + 2 * i));
        if (!sub) continue;
        char description[512] = {0};
        jpatcher_getdescription(sub, description, sizeof description);
        const t_atom_long n = atom_getlong(x->findsubresults + 2 * i + 1);
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, " (%" PRId32 " match%s)", n, n == 1 ? "" : "es");
        // Item ids are the pair index plus one, because the menu returns 0 when it is dismissed.
        // Skipped patchers leave gaps instead of shifting the ids: if pair 1 is gone, pairs 0 and
        // 2 get ids 1 and 3, and choosing 3 still opens pair 2.
        menu.addItem(static_cast<int>(i + 1), juce::String::fromUTF8(description) + juce::String(suffix));
    }
    if (menu.getNumItems() == 0) return nullptr;
    const juce::Point<int> at(static_cast<int>(sx), static_cast<int>(sy));
    const int item = menu.showMenu(juce::PopupMenu::Options()
                                       .withTargetScreenArea(juce::Rectangle<int>(at.x, at.y, 1, 1))
                                       .withItemThatMustBeVisible(1));
    if (item > 0) open_subpatcher(x, item - 1);
    return nullptr;
}

// Hides the bar but keeps the results and the index; they are released by the next search or with
// the view.
void *m_finddoneclicked(t_patcherview *x) {
    x->findvisible = 0;
    if (x->locked) x->findlocked = 0;
    if (x->frame) x->frame->setFindVisible(false, false);
    return nullptr;
}

// The answer of a view that is its own find master: non-null, which open_bar takes as a request
// for the Select All button.
void *m_find_enableselectall(t_patcherview *) { return L(1); }

// Hands out a fresh zero-terminated copy that the caller owns and must release with
// sysmem_freeptr. The pointer is null if the allocation fails, and is left untouched when there is
// no bar.
void *m_getfindtext(t_patcherview *x, char **text) {
    FindComponent *bar = bar_of(x);
    if (!bar || !text) return nullptr;
    const std::string t = bar->getFindText().toStdString();
    char *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(t.size() + 1)));
    if (copy) std::memcpy(copy, t.c_str(), t.size() + 1);
    *text = copy;
    return nullptr;
}

void *m_setfindtext(t_patcherview *x, const char *text) {
    if (FindComponent *bar = bar_of(x)) bar->setFindText(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}

void *m_getfindflags(t_patcherview *x, t_atom_long *flags) {
    if (FindComponent *bar = bar_of(x))
        if (flags) *flags = static_cast<t_atom_long>(bar->getFindFlags());
    return nullptr;
}

void *m_setfindflags(t_patcherview *x, t_ptr_int flags) {
    // Passing through uint32_t keeps a negative value from being sign-extended where unsigned long
    // has 64 bits: -1 arrives as 0xFFFFFFFF on every platform.
    if (FindComponent *bar = bar_of(x)) bar->setFindFlags(static_cast<unsigned long>(static_cast<uint32_t>(flags)));
    return nullptr;
}

void *m_setfindresult1text(t_patcherview *x, const char *text) {
    if (FindComponent *bar = bar_of(x)) bar->setFindResult1Text(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}

void *m_setfindresult2text(t_patcherview *x, const char *text) {
    if (FindComponent *bar = bar_of(x)) bar->setFindResult2Text(juce::String::fromUTF8(text ? text : ""));
    return nullptr;
}

void *m_setfindenablement(t_patcherview *x, t_ptr_int enabled) {
    if (FindComponent *bar = bar_of(x)) bar->setFindEnablement(enabled != 0);
    return nullptr;
}

// ---- Opening the bar. ----

void open_bar(t_patcherview *x) {
    if (!x->frame) return;
    t_object *master = &x->ob;
    if (x->locked) {
        master = x->findmaster;
        if (!master) return;
        if (!object_method(master, S("showfind"))) return;
    }
    const bool selectAll = object_method(master, S("find_enableselectall")) != nullptr;
    x->frame->setFindVisible(true, selectAll);
    x->findvisible = 1;
    if (x->locked) x->findlocked = 1;
    if (FindComponent *bar = bar_of(x)) bar->setFindMaster(master);
}

void *m_executefind(t_patcherview *x, const char *text) {
    if (x->locked || !x->frame) return nullptr;
    open_bar(x);
    if (FindComponent *bar = bar_of(x)) bar->setFindText(juce::String::fromUTF8(text ? text : ""));
    // setFindText sends no change notification, so the search has to be queued explicitly.
    schedule(x);
    return nullptr;
}

// ---- Commands. ----

void *h_find(t_patcherview *x, t_symbol *, t_ptr_int, t_atom *, t_atom *) {
    open_bar(x);
    return nullptr;
}
void *h_findnext(t_patcherview *x, t_symbol *, t_ptr_int, t_atom *, t_atom *) { return m_findnextclicked(x); }
void *h_findprev(t_patcherview *x, t_symbol *, t_ptr_int, t_atom *, t_atom *) { return m_findprevclicked(x); }

// Tests whether some master exists, the same first condition as in open_bar, without asking that
// master "showfind".
bool find_enabled(t_patcherview *x) { return !x->locked || x->findmaster; }
void *find_enable(t_patcherview *x, t_symbol *) { return L(find_enabled(x) ? 1 : 0); }
// Next and Previous also need an open bar and at least one match in this view; matches in
// subpatchers alone don't enable them.
void *findstep_enable(t_patcherview *x, t_symbol *) {
    return L(find_enabled(x) && (x->findvisible || x->findlocked) && x->findcount != 0 ? 1 : 0);
}

} // namespace

void view_find_init(t_patcherview *x) {
    x->findqelem = qelem_new(x, as_method(run_search));
    x->findvisible = x->findlocked = 0;
    x->findcount = x->findsubcount = 0;
    x->findresults = x->findsubresults = nullptr;
    // One before the first match, so that the first Next selects index 0.
    x->findindex = -1;
}

// The queue element goes first, so no pending run_search can fill the results again after they are
// released.
void view_find_free(t_patcherview *x) {
    if (x->findqelem) qelem_free(x->findqelem);
    x->findqelem = nullptr;
    clear_results(x);
}

t_atom_long view_find_searches() { return s_searches.load(); }

void view_add_find_methods(t_class *c) {
    patcherview_addcommand(c, as_method(h_find), as_method(find_enable), "find");
    patcherview_addcommand(c, as_method(h_findnext), as_method(findstep_enable), "findnext");
    patcherview_addcommand(c, as_method(h_findprev), as_method(findstep_enable), "findprev");
    // Both names lead to the same handler; the bar itself sends "findtextchanged" as the user
    // types.
    for (const char *n : {"updatefind", "findtextchanged"}) class_addmethod(c, as_method(m_updatefind), n, A_CANT, 0);
    class_addmethod(c, as_method(m_executefind), "executefind", A_CANT, 0);
    class_addmethod(c, as_method(m_findreturnkeypressed), "findreturnkeypressed", A_CANT, 0);
    class_addmethod(c, as_method(m_findnextclicked), "findnextclicked", A_CANT, 0);
    class_addmethod(c, as_method(m_findprevclicked), "findprevclicked", A_CANT, 0);
    class_addmethod(c, as_method(m_findselectallclicked), "findselectallclicked", A_CANT, 0);
    // The two label clicks are declared with float arguments because the bar sends them through
    // object_method_typed with two float atoms. The A_CANT methods are called directly with raw C
    // arguments, so their signatures must match what the callers pass.
    class_addmethod(c, as_method(m_findresults1clicked), "findresults1clicked", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(m_findresults2clicked), "findresults2clicked", A_FLOAT, A_FLOAT, 0);
    class_addmethod(c, as_method(m_finddoneclicked), "finddoneclicked", A_CANT, 0);
    class_addmethod(c, as_method(m_find_enableselectall), "find_enableselectall", A_CANT, 0);
    class_addmethod(c, as_method(m_getfindtext), "getfindtext", A_CANT, 0);
    class_addmethod(c, as_method(m_setfindtext), "setfindtext", A_CANT, 0);
    class_addmethod(c, as_method(m_getfindflags), "getfindflags", A_CANT, 0);
    class_addmethod(c, as_method(m_setfindflags), "setfindflags", A_CANT, 0);
    class_addmethod(c, as_method(m_setfindresult1text), "setfindresult1text", A_CANT, 0);
    class_addmethod(c, as_method(m_setfindresult2text), "setfindresult2text", A_CANT, 0);
    class_addmethod(c, as_method(m_setfindenablement), "setfindenablement", A_CANT, 0);
}

} // namespace zam_editor
