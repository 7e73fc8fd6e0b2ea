// The console "jzamwindow": one object for the run, made on the first show,
// that takes every post from the sink, queues it and moves it into the
// table of its window, a locked patcher titled "Zam" holding one
// "zamviewer" box.  It owns the patcher's view and answers its commands
// (copy, clear, select all, reveal, inspect, sort by time, export), saving,
// dropped files and font changes.  Its rectangle, font and column widths
// are preferences.  The sink runs on any thread; everything else on the
// main thread.
#include "core/objects/creation_internal.h"
#include "jpatcherlib/console/console_internal.h"

#include "core/files/replacefile_internal.h"
#include "core/objects/post_internal.h"
#include "core/runtime/zammessages_internal.h"
#include "zam/zam_console.h"
#include "zam/zam_jboxgeometry.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_reveal.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zam_console {

namespace {

// Interns through gensym, so a literal here and the same name arriving in a notice give one
// t_symbol. That is why m_notify can compare msg with S("free") by pointer.
t_symbol *S(const char *s) { return gensym(s); }

// Its memory comes from object_alloc, which runs no C++ constructor, so make_console fills in the
// fields by hand. Core has a mutex and a vector and therefore sits behind a pointer, made with new
// and deleted in console_free.
struct t_jzamwindow {
    t_object ob;
    // The table box, held but not owned: it lives in the patcher. Null before make_patcher, and
    // again once the box or the patcher is gone; lines drained while it is null reach no table.
    t_object *viewer;
    // Owned. Null until the first show and after a free notice, in which case the next
    // jzamwindow_show makes another.
    t_object *patcher;
    Core *core;
    // Owned, may be null. The table's column widths: read from kPrefFile in make_console, replaced
    // by m_invis when the window hides, written back in jzamwindow_shutdown.
    t_dictionary *saved;
    // 1 from the show that sends "imbed" to the patcher until m_invis, so that repeated shows of a
    // visible window send it once.
    char held;
};

constexpr const char *kPrefFile = "zamwindow.zampref";

t_class *s_class = nullptr;
// Read by posting threads in console_sink, hence atomic. make_console stores it only when core,
// the display element and the throttle clock are in place, so a thread that sees the pointer can
// use all three.
std::atomic<t_jzamwindow *> s_console{nullptr};
// Posting threads inside the sink now: the console is freed only once
// none is.
std::atomic<int> s_inside{0};
// Only the pointer is kept, so the ops a test sets have to outlive every drain that runs before it
// sets null again.
const ViewerOps *s_test_ops = nullptr;

// Left, top, width, height: make_patcher uses the last two as the table's size, 475 by 480 at
// first. Like the font below, it is a static and not a field, so the preferences can be read and
// set before a console exists.
double s_rect[4] = {730, 100, 475, 480};
t_symbol *s_fontname = nullptr;
double s_fontsize = 12.0;

// The symbol is looked up at the call, so s_fontname can stay null until a preference sets it.
t_symbol *fontname() { return s_fontname ? s_fontname : S("Arial"); }

// ---- The sink and the pre-posts ----

bool is_object(t_object *x) {
    return x && static_cast<t_ptr_uint>(x->o_magic) == static_cast<t_ptr_uint>(ZAM_MAGIC) && x->o_messlist;
}

// Runs on the posting thread, so it only copies into the ring and asks for a drain; rows are made
// later in drain_task. The text is copied by enqueue and need not outlive the call.
void console_sink(t_object *x, long level, long flags, const char *text) {
    s_inside.fetch_add(1, std::memory_order_acq_rel);
    if (t_jzamwindow *c = s_console.load(std::memory_order_acquire)) {
        // The name is taken now because the object may be freed before the drain runs; the row can
        // then still show who posted.
        t_symbol *name = postrow_refname(x);
        // An x that fails is_object gets the empty reference: its line is still queued, but its
        // row leads to no object for reveal or inspect.
        const zam_weakref::Ref ref = is_object(x) ? zam_weakref::take(x) : zam_weakref::Ref{};
        enqueue(*c->core, ref, name, text, level, flags);
        // Called even when enqueue refused the line: a full ring takes entries again only after a
        // drain, and the drain also reports the overflow.
        throttle(*c->core);
    }
    s_inside.fetch_sub(1, std::memory_order_acq_rel);
}

// The context that make_console hands through post_setconsolesink to move_prepost. It lives on
// make_console's stack, so it is valid only during that call.
struct Moved {
    t_jzamwindow *console;
    long count;
};

// Queues one line posted before the console existed. It does not call throttle for each line, as
// make_console does that once after the whole move.
void move_prepost(const zam_weakref::Ref &ref, long level, long flags, const char *text, void *ctx) {
    auto *m = static_cast<Moved *>(ctx);
    t_object *x = zam_weakref::get(ref);
    // An object freed since it posted gives null from get, and its line goes in with the empty
    // reference. The count below also includes a line that enqueue refused.
    enqueue(*m->console->core, x ? ref : zam_weakref::Ref{}, postrow_refname(x), text, level, flags);
    ++m->count;
}

// ---- The viewer the drain uses ----

void *ops_addrow(void *ctx, t_object *object, t_symbol *name, const char *text, long level) {
    auto *c = static_cast<t_jzamwindow *>(ctx);
    return c->viewer ? zamviewer_addrow(c->viewer, object, name, text, level) : nullptr;
}
void ops_append(void *ctx, void *row, const char *text) {
    auto *c = static_cast<t_jzamwindow *>(ctx);
    if (c->viewer) zamviewer_appendtorow(c->viewer, row, text);
}
void ops_flush(void *ctx, long force) {
    auto *c = static_cast<t_jzamwindow *>(ctx);
    if (c->viewer) zamviewer_flushrows(c->viewer, force);
}

// The display element's task, and also what drain_now calls, possibly with no console, hence the
// null check.
void drain_task(t_jzamwindow *c) {
    if (!c || !c->core) return;
    if (s_test_ops) {
        drain(*c->core, *s_test_ops);
        return;
    }
    // The struct can live on the stack because drain uses it only until it returns.
    const ViewerOps ops{ops_addrow, ops_append, ops_flush, c};
    drain(*c->core, ops);
}

// Makes no rows itself: it moves the throttle's next update on and sets the display element, whose
// task then drains.
void clock_task(t_jzamwindow *c) {
    if (c && c->core) throttle_fired(*c->core);
}

// ---- Rows and the table ----

t_zamviewer *table(t_jzamwindow *c) { return c && c->viewer ? reinterpret_cast<t_zamviewer *>(c->viewer) : nullptr; }
// Null when there is no viewer or the viewer has no data view; callers have to test it.
t_jdataview *model(t_jzamwindow *c) {
    t_zamviewer *v = table(c);
    return v ? v->dv : nullptr;
}

// The selected rows, in the table's order.
std::vector<t_postrow *> selected_rows(t_jzamwindow *c) {
    std::vector<t_postrow *> out;
    t_jdataview *dv = model(c);
    void **rows = dv ? jdataview_getselectedrows(dv) : nullptr;
    if (!rows) return out;
    for (void **r = rows; *r; ++r) out.push_back(static_cast<t_postrow *>(*r));
    sysmem_freeptr(rows);
    return out;
}

// The text of the rows: the visible cells with text joined by ": ", each
// row ended by a carriage return.
std::string rows_text(t_jzamwindow *c, void **rows) {
    t_jdataview *dv = model(c);
    if (!dv || !rows) return {};
    char *text = nullptr;
    char sep[] = ": ";
    jdataview_gettextinrows(dv, rows, sep, &text);
    std::string out = text ? text : "";
    if (text) sysmem_freeptr(text);
    return out;
}

// The posting object of the one selected row, when there is exactly one
// and its object still exists.
t_object *single_object(t_jzamwindow *c) {
    std::vector<t_postrow *> sel = selected_rows(c);
    return sel.size() == 1 ? postrow_object(sel[0]) : nullptr;
}

// ---- Commands ----

void *result(t_atom *rv) {
    if (rv) atom_setlong(rv, 1);
    return nullptr;
}

// The enabled test of cut, copy and clr. The 0 or 1 travels in the returned pointer, so it is cast
// through an integer of pointer size.
void *en_selection(t_jzamwindow *c, t_symbol *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(!selected_rows(c).empty()));
}
void *en_always(t_jzamwindow *, t_symbol *) { return reinterpret_cast<void *>(1); }
void *en_single(t_jzamwindow *c, t_symbol *) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(single_object(c) != nullptr));
}

void do_copy(t_jzamwindow *c) {
    std::vector<t_postrow *> sel = selected_rows(c);
    if (sel.empty()) return;
    // rows_text finds the end of the array by its null. The early return above leaves the
    // clipboard as it was when nothing is selected.
    sel.push_back(nullptr);
    const std::string text = rows_text(c, reinterpret_cast<void **>(sel.data()));
    clipboard_settext(text.c_str());
}

// Deletes from the copied list, not from the table's live selection, which changes as rows go. A
// selection that is not empty also proves that table(c) is not null.
void do_clear(t_jzamwindow *c) {
    std::vector<t_postrow *> sel = selected_rows(c);
    if (!sel.empty()) zamviewer_deleterows(table(c), static_cast<long>(sel.size()), sel.data());
}

void *cmd_copy(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    do_copy(c);
    return result(rv);
}
// The copy has to come first, because do_clear frees the rows whose text it reads.
void *cmd_cut(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    do_copy(c);
    do_clear(c);
    return result(rv);
}
void *cmd_clr(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    do_clear(c);
    return result(rv);
}
void *cmd_selectall(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    // Rows can still wait in the viewer's batch of up to 128. The forced flush hands them to the
    // table first, so that they are selected too.
    zamviewer_flushrows(c->viewer, 1);
    if (t_jdataview *dv = model(c)) jdataview_selectall(dv);
    return result(rv);
}

// The way from the patcher over its first view to the window; null when the patcher or the view is
// not there, and the save commands then do nothing.
t_object *window_of(t_jzamwindow *c) {
    t_object *view = c->patcher ? jpatcher_get_firstview(c->patcher) : nullptr;
    return view ? static_cast<t_object *>(object_method(view, S("getwind"))) : nullptr;
}

void *cmd_windsave(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    if (t_object *w = window_of(c)) object_method(w, S("save"));
    return result(rv);
}
void *cmd_windsaveas(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    if (t_object *w = window_of(c)) object_method(w, S("saveas"));
    return result(rv);
}
void *cmd_sortbytime(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    // As in cmd_selectall, batched rows go into the table first so that the sort covers them.
    zamviewer_flushrows(c->viewer, 1);
    if (t_jdataview *dv = model(c)) {
        jdataview_sort(dv, S("order"), 1);
        jdataview_redrawrow(dv, nullptr);
    }
    return result(rv);
}
void *cmd_reveal(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    // Looked up again although en_single guards the command: the object can be freed, or the
    // selection changed, after the menu item was enabled.
    t_object *o = single_object(c);
    if (o) show_object(o);
    return result(rv);
}
void *cmd_dialog(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    t_object *o = single_object(c);
    if (o) inspect_object(o);
    return result(rv);
}
void *cmd_clearall(t_jzamwindow *c, t_symbol *, t_ptr_int, t_atom *, t_atom *rv) {
    zamviewer_clear(table(c));
    return result(rv);
}

// ---- Messages ----

void *m_updatecommand(t_jzamwindow *c, t_symbol *cmd, t_atom_long *handled) {
    if (handled) *handled = 1;
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(object_commandenabled(c, cmd) ? 1 : 0));
}

// Drops both pointers and the notices tied to them but frees nothing; a caller that wants to free
// the patcher has to keep its pointer first, as console_free does.
void forget_patcher(t_jzamwindow *c) {
    if (c->viewer) object_detach_byptr(c, c->viewer);
    if (c->patcher) object_detach_byptr(c, c->patcher);
    c->viewer = nullptr;
    c->patcher = nullptr;
}

// The sender is checked for null because c->patcher and c->viewer can be null themselves and would
// then match it. When the patcher goes, its box goes with it, so both are forgotten; when only the
// box goes, the patcher stays.
void *m_notify(t_jzamwindow *c, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg == S("free") && sender && sender == c->patcher) forget_patcher(c);
    else if (msg == S("free") && sender && sender == c->viewer) {
        object_detach_byptr(c, c->viewer);
        c->viewer = nullptr;
    }
    return nullptr;
}

// Answers 0 when the file was written and also when there was no text, in which case no file is
// touched; -1 when writing failed. The forced flush brings batched rows into the table before they
// are read.
t_atom_long export_rows(t_jzamwindow *c, const char *name, short path) {
    t_jdataview *dv = model(c);
    zamviewer_flushrows(c->viewer, 1);
    // The rows in the table's order; without a view, in the order made.
    void **rows = dv ? jdataview_getallrows(dv) : nullptr;
    std::string text;
    if (rows) {
        text = rows_text(c, rows);
        sysmem_freeptr(rows);
    } else if (t_zamviewer *v = table(c)) {
        // A copy of the viewer's list, because the null that rows_text needs at the end must not
        // get into the list itself.
        std::vector<void *> all(v->rows->begin(), v->rows->end());
        all.push_back(nullptr);
        text = rows_text(c, all.data());
    }
    if (text.empty()) return 0;
    // Written whole to a temporary file that then replaces the file, so that
    // a failed export leaves an older file as it was.
    const t_zam_err err = zam_replacefile(name, path, text.data(), text.size());
    if (err != ZAM_ERR_NONE) {
        error("Zam Window: could not export to %s (error %ld)", name ? name : "", static_cast<long>(err));
        return -1;
    }
    return 0;
}

void *m_saveto(t_jzamwindow *c, t_symbol *name, void *path, void *) {
    // The path id travels by value inside the pointer argument; it is not an address to read from.
    const short p = static_cast<short>(reinterpret_cast<t_ptr_int>(path));
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(export_rows(c, name ? name->s_name : "", p)));
}

// Keeps the view's rectangle in s_rect for the preference and as the patcher's "defrect". A failed
// read or fewer than four values leaves both as they were; the atoms are freed either way.
void save_rect_from(t_object *view, t_jzamwindow *c) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (view && object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4) {
        for (int i = 0; i < 4; i++) s_rect[i] = static_cast<float>(atom_getfloat(av + i));
        if (c->patcher) object_attr_setvalueof(c->patcher, S("defrect"), 4, av);
    }
    if (av) sysmem_freeptr(av);
}

// The view is going out of sight: the rectangle and the column widths are read now, while the view
// and the table still exist. Clearing held lets the next show send "imbed" again.
void *m_invis(t_jzamwindow *c, t_object *view) {
    c->held = 0;
    save_rect_from(view, c);
    if (t_jdataview *dv = model(c)) {
        t_dictionary *d = nullptr;
        jdataview_savecolumnwidths(dv, &d);
        if (d) {
            // The old dictionary is freed only when a new one came back, so a failed save keeps
            // the earlier widths.
            if (c->saved) object_free(c->saved);
            c->saved = d;
        }
    }
    t_object *zam = S("zam")->s_thing;
    // When the application is quitting, the flag keeps its value, so a window closed by the quit
    // itself does not count as closed by the user. Without a "zam" object it is taken as not
    // quitting.
    if (!zam || !object_attr_getlong(zam, S("quitting"))) g_zam_startupwind = 0;
    return nullptr;
}

void *m_caninspect(t_jzamwindow *) { return reinterpret_cast<void *>(1); }

// The file-type questions of saving come from the console's view, which
// passes itself first, as it does to every owner.
void *m_gettypelist(t_jzamwindow *, t_object *, t_atom_long *count, t_fourcc **types) {
    if (!count || !types) return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    *types = static_cast<t_fourcc *>(sysmem_newptr(sizeof(t_fourcc)));
    if (!*types) {
        *count = 0;
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    }
    **types = ZAM_FOURCC('T', 'E', 'X', 'T');
    *count = 1;
    return nullptr;
}

void *m_getdefext(t_jzamwindow *, t_object *, char *buf) {
    // Writes five bytes, the terminator included, so buf must have room for them.
    if (buf) std::strcpy(buf, ".txt");
    return nullptr;
}

void *m_getdeftype(t_jzamwindow *, t_object *, t_atom_long *type) {
    if (type) *type = ZAM_FOURCC('T', 'E', 'X', 'T');
    return nullptr;
}

// One bad item does not stop the rest: atoms that are not symbols, empty names and names that
// path_frompathname cannot resolve are passed over.
void *m_dropfiles(t_jzamwindow *, t_object *, void *, t_atom_long count, t_atom *av) {
    if (!av) return nullptr;
    for (t_atom_long i = 0; i < count; i++) {
        if (atom_gettype(av + i) != A_SYM) continue;
        t_symbol *s = atom_getsym(av + i);
        if (!s || !s->s_name[0]) continue;
        char file[PATH_CHAR_MAX] = "";
        short path = 0;
        if (path_frompathname(s->s_name, &path, file) != 0 || !file[0]) continue;
        dropload(file, path);
    }
    return nullptr;
}

// The row height of the console font: its measured height, whole, times
// 1.33, whole.
long row_height() {
    t_jfont *f = jfont_create(fontname()->s_name, 0, 0, s_fontsize);
    double w = 0, h = 0;
    if (f) {
        jfont_text_measure(f, "", &w, &h);
        jfont_destroy(f);
    }
    return static_cast<long>(std::trunc(std::trunc(h) * 1.33));
}

// Setting the font preferences changes only the statics; an open table takes them up here. Name,
// size and height go together, as the height is measured from the other two.
void *m_fontinfochanged(t_jzamwindow *c) {
    if (t_zamviewer *v = table(c)) {
        if (v->dv) {
            jdataview_setfontname(v->dv, fontname());
            jdataview_setfontsize(v->dv, s_fontsize);
            jdataview_setheight(v->dv, row_height());
        }
    }
    return nullptr;
}

// Answers the box of the first selected row only, even when more are selected. With no selection,
// a freed object or an object without a box it fails before touching argc and argv.
t_zam_err get_selectedboxes(t_jzamwindow *c, t_object *, t_atom_long *argc, t_atom **argv) {
    std::vector<t_postrow *> sel = selected_rows(c);
    t_object *o = sel.empty() ? nullptr : postrow_object(sel[0]);
    t_object *box = nullptr;
    if (o) object_obex_lookup(o, S("#B"), &box);
    if (!box || !argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setobj(*argv, box);
    return ZAM_ERR_NONE;
}

// The clock goes before the display element, because its task sets that element; both go before
// the Core they work on.
void console_free(t_jzamwindow *c) {
    if (c->core) {
        if (c->core->throttle) clock_free(c->core->throttle);
        if (c->core->display) qelem_free(c->core->display);
        c->core->throttle = nullptr;
        c->core->display = nullptr;
    }
    // forget_patcher clears c->patcher, so the pointer is kept here. Detaching first means that
    // the free below sends no notice back into a console that is half torn down.
    t_object *p = c->patcher;
    forget_patcher(c);
    if (p) object_free(p);
    delete c->core;
    c->core = nullptr;
    if (c->saved) object_free(c->saved);
    c->saved = nullptr;
}

// ---- Making it ----

t_jzamwindow *make_console() {
    if (t_jzamwindow *c = s_console.load(std::memory_order_acquire)) return c;
    if (!s_class) return nullptr;
    auto *c = static_cast<t_jzamwindow *>(object_alloc(s_class));
    if (!c) return nullptr;
    c->core = new Core();
    c->core->display = qelem_new(c, as_method(drain_task));
    c->core->throttle = clock_new(c, as_method(clock_task));
    c->viewer = c->patcher = nullptr;
    c->held = 0;
    c->saved = nullptr;
    t_object *d = nullptr;
    if (preferences_readdictionary(kPrefFile, &d) == ZAM_ERR_NONE) c->saved = d;
    // Must come before the sink is installed: console_sink drops a line when it finds no console
    // here.
    s_console.store(c, std::memory_order_release);
    // From now on posts go to the ring; those made before come first.
    Moved moved{c, 0};
    const long dropped = post_setconsolesink(console_sink, move_prepost, &moved);
    if (moved.count > 0) {
        std::lock_guard<std::mutex> g(c->core->mutex);
        // A post through the sink may already have moved the next update on. If one at 1000 ms set
        // it to 1200, a throttle at 1001 would wait 199 ms; with 0 the moved lines are shown at
        // once.
        c->core->next_update = 0;
    }
    if (moved.count > 0) throttle(*c->core);
    if (dropped > 0)
        error("Too many lines (> %ld) were posted before the Zam Window opened; %ld were dropped.",
              static_cast<long>(kRingSize - 1), dropped);
    return c;
}

// Builds the patcher from a dictionary and puts the table box into it. False means that there is
// no patcher; when only the box fails, an error is posted and the patcher is kept.
bool make_patcher(t_jzamwindow *c) {
    t_dictionary *d = dictionary_sprintf(
        "@defrect %.6f %.6f %.6f %.6f @title %s @bgcolor %.6f %.6f %.6f %.6f @presentation 0 @toolbarid zamwindow "
        "@defaultfocusbox thezamviewer",
        s_rect[0], s_rect[1], s_rect[2], s_rect[3], "Zam", 0.999, 0.999, 0.999, 1.0);
    if (!d) return false;
    t_atom a;
    atom_setobj(&a, d);
    c->patcher = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 1, &a));
    // The dictionary was only the argument for making the patcher and is still ours, so it is
    // freed whether or not that worked.
    object_free(d);
    if (!c->patcher) return false;
    object_attr_setlong(c->patcher, S("locked"), 1);
    object_attr_setlong(c->patcher, S("enablehscroll"), 0);
    object_attr_setlong(c->patcher, S("enablevscroll"), 0);
    object_attach_byptr_register(c, c->patcher, S("nobox"));
    // Starts with the saved width and height, which stay in use if jpatcher_get_rect leaves r
    // unchanged.
    t_rect r{0, 0, s_rect[2], s_rect[3]};
    jpatcher_get_rect(c->patcher, &r);
    const long rowheight = row_height();
    t_symbol *font = fontname();
    // A font name with a space, such as Courier New, is quoted so that it stays one value in the
    // text that is parsed.
    const bool quote = std::strchr(font->s_name, ' ') != nullptr;
    c->viewer = newobject_sprintf(c->patcher,
                                  "@zamclass zamviewer @patching_rect %.6f %.6f %.6f %.6f @fontname %s%s%s "
                                  "\t\t@fontsize %.2f @rowheight %ld @varname thezamviewer",
                                  0.0, 0.0, r.width, r.height, quote ? "\"" : "", font->s_name, quote ? "\"" : "",
                                  s_fontsize, rowheight);
    if (c->viewer) object_attach_byptr_register(c, c->viewer, S("nobox"));
    else error("could not make zamviewer");
    return true;
}

// ---- Preferences ----

t_zam_err answer_floats(t_atom_long *argc, t_atom **argv, const double *v, int n) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n * sizeof(t_atom))));
        if (!*argv) return ZAM_ERR_OUT_OF_MEM;
    } else if (*argc < n) {
        return ZAM_ERR_GENERIC;
    }
    *argc = n;
    for (int i = 0; i < n; i++) atom_setfloat(*argv + i, v[i]);
    return ZAM_ERR_NONE;
}

// An open window answers its present rectangle, so a move is seen before m_invis has stored it;
// otherwise the stored one is answered.
t_zam_err rect_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    t_jzamwindow *c = s_console.load(std::memory_order_acquire);
    t_object *view = c && c->patcher ? jpatcher_get_firstview(c->patcher) : nullptr;
    if (view) return object_attr_getvalueof(view, S("rect"), argc, argv);
    return answer_floats(argc, argv, s_rect, 4);
}

// Fewer than four values are ignored without an error. Only s_rect changes: an open window stays
// put, and the next make_patcher uses the new values.
t_zam_err rect_set(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 4 || !argv) return ZAM_ERR_NONE;
    for (int i = 0; i < 4; i++) s_rect[i] = static_cast<float>(atom_getfloat(argv + i));
    return ZAM_ERR_NONE;
}

t_zam_err fontname_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setsym(*argv, fontname());
    return ZAM_ERR_NONE;
}

// Anything but a symbol with at least one character is ignored, so fontname() never answers an
// empty name.
t_zam_err fontname_set(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc >= 1 && argv && atom_gettype(argv) == A_SYM && atom_getsym(argv) && atom_getsym(argv)->s_name[0])
        s_fontname = atom_getsym(argv);
    return ZAM_ERR_NONE;
}

// The preference is declared "long", so the size is answered whole: 12.5 is given as 12.
t_zam_err fontsize_get(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    char alloc = 0;
    if (atom_alloc(argc, argv, &alloc) != ZAM_ERR_NONE) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, static_cast<t_atom_long>(s_fontsize));
    return ZAM_ERR_NONE;
}

t_zam_err fontsize_set(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc >= 1 && argv) {
        const double v = atom_getfloat(argv);
        // Zero and negative sizes are ignored and the old size stays.
        if (v > 0) s_fontsize = v;
    }
    return ZAM_ERR_NONE;
}

void console_show() { jzamwindow_show(); }

void shutdown_task(void *) { jzamwindow_shutdown(); }

} // namespace

// ---- Hooks of the tests ----

void set_viewer_ops(const ViewerOps *ops) { s_test_ops = ops; }

Core *core() {
    t_jzamwindow *c = s_console.load(std::memory_order_acquire);
    return c ? c->core : nullptr;
}

t_object *create() { return reinterpret_cast<t_object *>(make_console()); }

void drain_now() { drain_task(s_console.load(std::memory_order_acquire)); }

// The order matters: the sink is taken out, the pointer cleared so that no new call picks it up,
// the calls under way waited for, and only then the console freed. It must not be called from
// inside console_sink, as the wait would never end. Lines still queued are freed without being
// shown.
void destroy() {
    t_jzamwindow *c = s_console.load(std::memory_order_acquire);
    if (!c) return;
    post_setconsolesink(nullptr, nullptr, nullptr);
    s_console.store(nullptr, std::memory_order_release);
    while (s_inside.load(std::memory_order_acquire) > 0) std::this_thread::yield();
    object_free(c);
}

// Sets only the pointer and, unlike make_patcher, does not attach to the box, so the caller should
// set null before it frees the box.
void set_console_viewer(t_object *viewer) {
    if (t_jzamwindow *c = s_console.load(std::memory_order_acquire)) c->viewer = viewer;
}

void show_object(t_object *o) {
    if (o) object_show(1, &o);
}

void inspect_object(t_object *o) {
    if (o) object_inspect(1, &o);
}

t_symbol *console_fontname() { return fontname(); }
double console_fontsize() { return s_fontsize; }

} // namespace zam_console

using namespace zam_console;

extern "C" {

// Makes what is not there yet, console, then patcher, then view, so it serves the first show as
// well as later ones.
void jzamwindow_show(void) {
    t_jzamwindow *c = make_console();
    if (!c) return;
    if (!c->patcher && !make_patcher(c)) return;
    t_object *view = jpatcher_get_firstview(c->patcher);
    // The widths are restored only while the patcher has no view, so showing a window that is
    // already open keeps the widths the user has set since.
    if (c->viewer && !view && c->saved)
        if (t_jdataview *dv = model(c)) jdataview_restorecolumnwidths(dv, c->saved);
    object_method(c->patcher, S("vis"));
    // Asked again because "vis" may just have made the view.
    view = jpatcher_get_firstview(c->patcher);
    if (!c->held) {
        jpatcher_patchernotify(c->patcher, S("imbed"));
        c->held = 1;
    }
    if (view) {
        // As owner, the console gets the view's questions and notices, such as the file types,
        // dropped files and patcherview_invis.
        object_attr_setobj(view, S("owner"), c);
        object_attr_setchar(view, S("listwindow"), 0);
    }
    g_zam_startupwind = 1;
}

void jzamwindow_shutdown(void) {
    t_jzamwindow *c = s_console.load(std::memory_order_acquire);
    if (!c) return;
    // Written before destroy, which frees the dictionary.
    if (c->saved) preferences_writedictionary(c->saved, kPrefFile);
    destroy();
}

// The "zam" object's "zamwindow" (the menu bar's console command).
ZAM_MSG_SIG_GIMME(zamwindow) {
    (void)x, (void)s;
    jzamwindow_show();
    // Chosen from a menu: the patcher menu bar hears of the item.
    if (argc > 0 && argv && atom_gettype(argv) == A_LONG) interface_menubar_process(atom_getlong(argv));
    return nullptr;
}

// Answers 0, 0 wherever the window is; either pointer may be null.
void post_getpos(short *x, short *y) {
    if (x) *x = 0;
    if (y) *y = 0;
}

// Later calls do nothing once s_class is set. The row and table classes come first, since the
// console's patcher needs a zamviewer box.
void jzamwindow_initclass(void) {
    if (s_class) return;
    postrow_initclass();
    zamviewer_initclass();
    t_class *c = class_new("jzamwindow", nullptr, as_method(console_free), sizeof(t_jzamwindow), nullptr, 0);
    if (!c) return;
    class_addmethod(c, as_method(m_notify), "notify", A_CANT, 0);
    class_addmethod(c, as_method(m_updatecommand), "updatecommand", A_CANT, 0);
    class_addmethod(c, as_method(m_saveto), "saveto", A_CANT, 0);
    class_addmethod(c, as_method(m_invis), "patcherview_invis", A_CANT, 0);
    class_addmethod(c, as_method(m_caninspect), "caninspect", A_CANT, 0);
    class_addmethod(c, as_method(m_gettypelist), "gettypelist", A_CANT, 0);
    class_addmethod(c, as_method(m_getdefext), "getdefext", A_CANT, 0);
    class_addmethod(c, as_method(m_getdeftype), "getdeftype", A_CANT, 0);
    class_addmethod(c, as_method(m_dropfiles), "dropfiles", A_CANT, 0);
    class_addmethod(c, as_method(m_fontinfochanged), "fontinfochanged", A_CANT, 0);
    class_addcommand(c, as_method(cmd_cut), as_method(en_selection), nullptr, "cut");
    class_addcommand(c, as_method(cmd_copy), as_method(en_selection), nullptr, "copy");
    class_addcommand(c, as_method(cmd_clr), as_method(en_selection), nullptr, "clr");
    class_addcommand(c, as_method(cmd_selectall), as_method(en_always), nullptr, "selectall");
    class_addcommand(c, as_method(cmd_windsave), as_method(en_always), nullptr, "windsave");
    class_addcommand(c, as_method(cmd_windsaveas), as_method(en_always), nullptr, "windsaveas");
    class_addcommand(c, as_method(cmd_sortbytime), as_method(en_always), nullptr, "sortbytime");
    class_addcommand(c, as_method(cmd_reveal), as_method(en_single), nullptr, "reveal");
    class_addcommand(c, as_method(cmd_dialog), as_method(en_single), nullptr, "dialog");
    class_addcommand(c, as_method(cmd_clearall), as_method(en_always), nullptr, "zamclearall");
    // No setter is given, so the attribute can only be read.
    class_addattr(c, attribute_new("selectedboxes", S("object"), ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER,
                                   as_method(get_selectedboxes), nullptr));
    class_register(S("nobox"), c);
    s_class = c;
    preferences_define("zamwindow_rect", "atom", "Zam Window Location", "rect", "Windows", 0, as_method(rect_get),
                       as_method(rect_set), PREFERENCES_FLAGS_INVISIBLE);
    preferences_define("zamwindow_fontname", "symbol", "Zam Window Font Name", "font", "Windows", 0,
                       as_method(fontname_get), as_method(fontname_set), PREFERENCES_FLAGS_INVISIBLE);
    preferences_define("zamwindow_fontsize", "long", "Zam Window Font Size", nullptr, "Windows", 0,
                       as_method(fontsize_get), as_method(fontsize_set), PREFERENCES_FLAGS_INVISIBLE);
    // Reached only when the class exists, so a failed class_new leaves neither the show hook nor
    // the quit task behind.
    post_setconsoleshow(console_show);
    quittask_install(as_method(shutdown_task), nullptr);
}

} // extern "C"
