// The global "zam" object: the one instance of the class "zam", the thing
// of the symbol "zam" from start-up to the end of the process.  It receives
// the application-wide messages of message boxes, text preference files and
// interface commands, and holds the application's attributes (the active
// window, the font panel's choice, the event interval, the quitting flag)
// and every preference.  The messages are listed by family in
// zammessages_internal.h; this file registers them and answers those whose
// families the kernel holds (files and search paths, font information,
// scheduler and MIDI diagnostics, quitting and the keyboard shortcut
// table).
#include "core/runtime/zamapp_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam_boxcolor.h"
#include "zam/zam_finder.h"
#include "zam/zam_keyboard.h"
#include "zam/zam.h"

#include <atomic>
#include <cinttypes>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The instance record.  The attribute store follows the header so that
// preferences declared later can be added to the instance.
struct t_zamobject {
    t_object ob;
    t_hashtab *obex;
    t_object *activewindow;
    t_atom_long eventinterval; // unused: the value lives in s_eventinterval
    t_symbol *fontpanelfontname;
    float fontpanelfontsize;
    char fontpanelfontface;
    double fontpanelfontcolor[4];
    t_atom_long quitting;
};

// The interval lives outside the object so that any thread can read it
// without a lock; the attribute's accessors read and write it.
std::atomic<t_atom_long> s_eventinterval{2};
std::atomic<t_zamobject *> s_zam{nullptr};
std::atomic<void (*)(void)> s_quithook{nullptr};
t_class *s_class = nullptr;

t_zam_err eventinterval_get(t_zamobject *, t_object *, t_atom_long *argc, t_atom **argv) {
    if (!argc || !argv) return ZAM_ERR_GENERIC;
    if (!*argc || !*argv) {
        *argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(sizeof(t_atom))));
        if (!*argv) {
            *argc = 0;
            return ZAM_ERR_OUT_OF_MEM;
        }
    }
    *argc = 1;
    atom_setlong(*argv, s_eventinterval.load(std::memory_order_relaxed));
    return ZAM_ERR_NONE;
}

t_zam_err eventinterval_set(t_zamobject *, t_object *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv) return ZAM_ERR_GENERIC;
    s_eventinterval.store(atom_getlong(argv), std::memory_order_relaxed);
    return ZAM_ERR_NONE;
}

// "activewindow": the object of the first atom (null for anything else).
t_zam_err activewindow_set(t_zamobject *x, t_object *, t_atom_long argc, t_atom *argv) {
    x->activewindow = argc > 0 && argv ? static_cast<t_object *>(atom_getobj(argv)) : nullptr;
    return ZAM_ERR_NONE;
}

t_symbol *first_sym(long argc, t_atom *argv) {
    return argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : nullptr;
}
bool is_number(const t_atom *a) { return atom_gettype(a) == A_LONG || atom_gettype(a) == A_FLOAT; }

// The shortcut table: a key atom and the command text of each entry.
struct Shortcut {
    t_atom key;
    t_symbol *text;
};
std::mutex s_shortcut_lock;
std::vector<Shortcut> *s_shortcuts = nullptr;

} // namespace

extern "C" {

// ---- Quitting ----

char g_zam_quit = 0;

// The quit sequence: every window closes (each dirty one asking to save)
// through the window class's class-level "closeall"; when none refuses,
// the application is told to quit.  Main thread; a request that arrives
// while it runs is ignored.
void wind_quit(void) {
    static std::atomic<int> s_running{0};
    if (s_running.exchange(1)) return;
    // The message debugger stopped in a trace: no quitting until it is done.
    if (msg_debug_intraceloop()) {
        advise_explain("Quitting is not possible now", "Before you can quit, you need to finish debugging", "OK", "",
                       "");
        s_running.store(0);
        return;
    }
    t_zamobject *z = s_zam.load(std::memory_order_acquire);
    if (z) z->quitting = 1;
    t_class *c = class_findbyname(gensym("nobox"), gensym("jwind"));
    method closeall = c ? class_method(c, gensym("closeall")) : nullptr;
    if (closeall && closeall != as_method(method_false) && closeall(nullptr) != nullptr) {
        if (z) z->quitting = 0;
    } else if (auto fn = s_quithook.load(std::memory_order_acquire)) {
        g_zam_quit = 1;
        fn();
    } else if (z) {
        // No application to quit (a program without one): nothing quits.
        z->quitting = 0;
    }
    s_running.store(0);
}

static void quit_deferred(void *, t_symbol *, short, t_atom *) { wind_quit(); }

// A window's patcher marked clean; 0 so that every window is visited.
t_atom_long wind_clean(t_object *owner) {
    t_object *p = owner && object_attr_get(owner, gensym("patcher")) ? static_cast<t_object *>(object_attr_getobj(owner, gensym("patcher"))) : nullptr;
    if (p) object_attr_setchar(p, gensym("dirty"), 0);
    return 0;
}

// Every window's patcher marked clean, through the window class's
// class-level "iterate".
void wind_allclean(void) {
    t_class *c = class_findbyname(gensym("nobox"), gensym("jwind"));
    method iterate = c ? class_method(c, gensym("iterate")) : nullptr;
    if (!iterate || iterate == as_method(method_false)) return;
    t_atom_long (*fn)(t_object *, void *, t_object *) = [](t_object *owner, void *, t_object *) { return wind_clean(owner); };
    iterate(reinterpret_cast<void *>(fn), nullptr);
}

ZAM_MSG_SIG_GIMME(clean) {
    (void)x, (void)s, (void)argc, (void)argv;
    wind_allclean();
    return nullptr;
}

// "quit" and "quitnow" run the sequence on the main thread: at once there,
// else deferred to it (a message box on the scheduler thread must not drive
// the windows from that thread).
ZAM_MSG_SIG_GIMME(quit) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (systhread_ismainthread()) wind_quit();
    else defer(nullptr, as_method(quit_deferred), nullptr, 0, nullptr);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(quitnow) { return zam_msg_quit(x, s, argc, argv); }

// ---- Scheduler messages the kernel answers ----

ZAM_MSG_SIG_BACK(loadbangsuspend) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (rv) atom_setlong(rv, 0);
    loadbang_suspend();
    return ZAM_ERR_NONE;
}
ZAM_MSG_SIG_BACK(loadbangresume) {
    (void)x, (void)s, (void)argc, (void)argv;
    if (rv) atom_setlong(rv, 0);
    loadbang_resume();
    return ZAM_ERR_NONE;
}
ZAM_MSG_SIG_GIMME(seteventinterval) {
    (void)s;
    if (argc < 1 || !argv || !is_number(argv) || atom_getlong(argv) <= 0) return nullptr;
    object_attr_setlong(x, gensym("eventinterval"), atom_getlong(argv));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(geteventinterval) {
    (void)x, (void)s;
    zamobject_answerint(first_sym(argc, argv), s_eventinterval.load(std::memory_order_relaxed));
    return nullptr;
}

// ---- Box colours ----

ZAM_MSG_SIG_GIMME(boxcolor) {
    (void)x, (void)s;
    if (argc < 5 || !argv) return nullptr;
    t_atom_long v[5];
    for (int i = 0; i < 5; i++) {
        if (!is_number(argv + i)) return nullptr;
        v[i] = atom_getlong(argv + i);
    }
    if (v[0] < 1 || v[0] > 15) return nullptr;
    // Each component's low byte, as the high byte of a 16-bit component.
    RGBColor c;
    c.red = static_cast<unsigned short>((v[1] & 0xff) << 8);
    c.green = static_cast<unsigned short>((v[2] & 0xff) << 8);
    c.blue = static_cast<unsigned short>((v[3] & 0xff) << 8);
    boxcolor_setcolor(static_cast<short>(v[0]), &c, static_cast<short>(v[4] != 0));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(getboxcolor) {
    (void)x, (void)s;
    if (argc < 2 || !argv || !is_number(argv)) return nullptr;
    const t_atom_long index = atom_getlong(argv);
    if (index < 0 || index > 15) return nullptr;
    RGBColor c;
    box_getcolor(nullptr, static_cast<short>(index), &c);
    t_atom av[3];
    atom_setlong(av, c.red >> 8);
    atom_setlong(av + 1, c.green >> 8);
    atom_setlong(av + 2, c.blue >> 8);
    zamobject_answer(first_sym(argc - 1, argv + 1), gensym("list"), 3, av);
    return nullptr;
}

// No effect in this system.
ZAM_MSG_NO_EFFECT(buildcollective)
ZAM_MSG_NO_EFFECT(newfilebrowser)
ZAM_MSG_NO_EFFECT(updatepath)

// ---- Keyboard shortcuts ----

// "shortcut" key text...: an entry of the shortcut table, when there is a
// text after the key.
ZAM_MSG_SIG_GIMME(shortcut) {
    (void)x, (void)s;
    if (argc > 1 && argv) shortcut_addentry(argv, argc - 1, argv + 1);
    return nullptr;
}

// ---- Files, search paths, file types, fonts and the file database ----

ZAM_MSG_SIG_GIMME(definesniffer) {
    fileformat_definesniffer(x, s, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(fontmap) {
    (void)x, (void)s;
    if (argc >= 2 && argv && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM)
        fontmap_add(atom_getsym(argv), atom_getsym(argv + 1));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(genericfontmap) {
    (void)x, (void)s;
    if (argc >= 2 && argv && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM)
        fontmap_addgeneric(atom_getsym(argv), atom_getsym(argv + 1));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(savefontmap) {
    (void)x, (void)s;
    if (argc >= 2 && argv && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM)
        fontmap_addsave(atom_getsym(argv), atom_getsym(argv + 1));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(genericsavefontmap) {
    (void)x, (void)s;
    if (argc >= 2 && argv && atom_gettype(argv) == A_SYM && atom_gettype(argv + 1) == A_SYM)
        fontmap_addsavegeneric(atom_getsym(argv), atom_getsym(argv + 1));
    return nullptr;
}
ZAM_MSG_SIG_SYMS(oblist) {
    finder_symaddclass(x, a, b, c);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(findertest) {
    (void)x, (void)s, (void)argc, (void)argv;
    finder_test();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(definekind) {
    filekind_define(x, s, argc, argv);
    return nullptr;
}
ZAM_MSG_SIG_GIMME(dumpkinds) {
    (void)x, (void)s, (void)argc, (void)argv;
    filekind_dump();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(listskinfiles) {
    (void)x, (void)s, (void)argc, (void)argv;
    defaults_listskinfiles();
    return nullptr;
}
#define ZAM_DB_MESSAGE(name, fn)                                                                                       \
    ZAM_MSG_SIG_GIMME(name) {                                                                                          \
        fn(x, s, argc, argv);                                                                                          \
        return nullptr;                                                                                                \
    }
ZAM_DB_MESSAGE(db_filter, pathcache_db_filter)
ZAM_DB_MESSAGE(db_flushorphans, pathcache_flushorphans)
ZAM_DB_MESSAGE(db_reset, pathcache_reset)
ZAM_DB_MESSAGE(db_object_addinternal, pathcache_object_addinternal)
ZAM_DB_MESSAGE(db_addvirtual, pathcache_addvirtual)
ZAM_DB_MESSAGE(db_object_typed, pathcache_object_typed)
ZAM_DB_MESSAGE(db_addobjectmetadata, pathcache_addobjectmetadata)
ZAM_DB_MESSAGE(db_addmetadata, pathcache_addmetadata)
ZAM_DB_MESSAGE(db_updatemetadata, pathcache_update_metadata_summary)
ZAM_DB_MESSAGE(db_exportmetadata, pathcache_exportmetadata)
ZAM_DB_MESSAGE(db_importmetadata, pathcache_importmetadata)
ZAM_DB_MESSAGE(db_log, pathcache_db_log)
ZAM_DB_MESSAGE(db_dump, pathcache_dump)
ZAM_DB_MESSAGE(db_getprogress, pathcache_getprogress)
#undef ZAM_DB_MESSAGE

// ---- Font information ----

ZAM_MSG_SIG_GIMME(fontinfo) {
    (void)x, (void)s;
    if (argc < 2 || !argv || !is_number(argv) || atom_gettype(argv + 1) != A_SYM) return nullptr;
    if (t_fontinfo *e = fontinfo_new()) fontinfo_add(e, static_cast<short>(atom_getlong(argv)), atom_getsym(argv + 1));
    return nullptr;
}
ZAM_MSG_SIG_GIMME(fontinfomake) {
    (void)x, (void)s, (void)argc, (void)argv;
    fontinfo_makefile();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(fontinfomakecode) {
    (void)x, (void)s, (void)argc, (void)argv;
    fontinfo_makecode();
    return nullptr;
}

// ---- Scheduler and MIDI diagnostics ----

ZAM_MSG_SIG_GIMME(takedump) {
    (void)x, (void)s, (void)argc, (void)argv;
    sched_takedump();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(printthreads) {
    (void)x, (void)s, (void)argc, (void)argv;
    sched_printthreads();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(printqueue) {
    (void)x, (void)s, (void)argc, (void)argv;
    sched_printqueue();
    return nullptr;
}
ZAM_MSG_SIG_GIMME(midilist) {
    (void)x, (void)s, (void)argc, (void)argv;
    sysmidi_listinfo();
    return nullptr;
}

// ---- Kernel utilities ----

ZAM_MSG_SIG_GIMME(setcontext) {
    (void)s;
    if (argc > 0 && argv && is_number(argv)) utils_setcontext(x, atom_getlong(argv));
    return nullptr;
}
ZAM_MSG_SIG_CANT(within_freeobject) {
    (void)x, (void)a, (void)b, (void)c, (void)d;
    return reinterpret_cast<void *>(within_freeobject());
}

} // extern "C"

namespace {

// Registers one message with the argument types of its kind.
void add_GIMME(t_class *c, method m, const char *sel) { class_addmethod(c, m, sel, A_GIMME, 0); }
void add_CANT(t_class *c, method m, const char *sel) { class_addmethod(c, m, sel, A_CANT, 0); }
void add_BACK(t_class *c, method m, const char *sel) { class_addmethod(c, m, sel, A_GIMMEBACK, 0); }
void add_SYMS(t_class *c, method m, const char *sel) { class_addmethod(c, m, sel, A_SYM, A_SYM, A_DEFSYM, 0); }

void add_attr(t_class *c, t_object *attr, const char *name, const char *deflt) {
    if (!attr) return;
    class_addattr(c, attr);
    class_attr_addattr_parse(c, name, "invisible", gensym("long"), 0, "1");
    if (deflt) class_attr_addattr_parse(c, name, "default", gensym("atom"), 0, deflt);
}

// zam_initclass: the class, its messages with the sticky "undocumented",
// its attributes and the preference attributes, registered in "nobox".
t_class *zam_initclass() {
    // 1. No typed arguments: only start-up makes the instance.
    t_class *c = class_new("zam", nullptr, nullptr, sizeof(t_zamobject), nullptr, A_CANT, 0);
    if (!c) return nullptr;
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_zamobject, obex)));
    // 2. Every message but the last carries "undocumented" 1.
    t_symbol *undocumented = gensym("undocumented");
    t_symbol *sticky = gensym("sticky_method");
    class_sticky(c, sticky, undocumented, attribute_new_parse("undocumented", gensym("long"), 0, "1"));
    // 3. The messages, "dspstatus" last and without the sticky attribute.
    const char *last = "dspstatus";
#define ZAM_MSG_REGISTER(name, sel, kind)                                                                              \
    if (std::strcmp(sel, last) != 0) add_##kind(c, as_method(zam_msg_##name), sel);
    ZAM_MESSAGES(ZAM_MSG_REGISTER)
#undef ZAM_MSG_REGISTER
    class_sticky_clear(c, sticky, undocumented);
    add_GIMME(c, as_method(zam_msg_dspstatus), last);
    // 4. The attributes; none but "eventinterval" may be set by the user.
    constexpr t_atom_long ro = ATTR_SET_OPAQUE_USER;
    add_attr(c,
             attr_offset_new("activewindow", gensym("object"), ro, nullptr, as_method(activewindow_set),
                             offsetof(t_zamobject, activewindow)),
             "activewindow", nullptr);
    add_attr(c,
             attr_offset_new("fontpanelfontname", gensym("symbol"), ro, nullptr, nullptr,
                             offsetof(t_zamobject, fontpanelfontname)),
             "fontpanelfontname", "Arial");
    add_attr(c,
             attr_offset_new("fontpanelfontsize", gensym("float32"), ro, nullptr, nullptr,
                             offsetof(t_zamobject, fontpanelfontsize)),
             "fontpanelfontsize", "12");
    add_attr(c,
             attr_offset_new("fontpanelfontface", gensym("char"), ro, nullptr, nullptr,
                             offsetof(t_zamobject, fontpanelfontface)),
             "fontpanelfontface", "0");
    add_attr(c,
             attr_offset_array_new("fontpanelfontcolor", gensym("float64"), 4, ro, nullptr,
                                   as_method(jgraphics_attr_setrgba), 0, offsetof(t_zamobject, fontpanelfontcolor)),
             "fontpanelfontcolor", "0. 0. 0. 1.");
    class_attr_addattr_parse(c, "fontpanelfontcolor", "paint", gensym("long"), 0, "1");
    add_attr(c, attr_offset_new("quitting", gensym("long"), ro, nullptr, nullptr, offsetof(t_zamobject, quitting)),
             "quitting", "0");
    add_attr(c,
             attr_offset_new("eventinterval", gensym("long"), 0, as_method(eventinterval_get),
                             as_method(eventinterval_set), 0),
             "eventinterval", nullptr);
    // 5. The preferences.
    preferences_zamclass(c);
    // 6. Registered in "nobox".
    class_register(gensym("nobox"), c);
    return c;
}

} // namespace

extern "C" {

void zamobject_init(void) {
    static std::once_flag once;
    std::call_once(once, [] {
        t_class *c = zam_initclass();
        if (!c) {
            error("couldn't make the global object \"zam\"");
            return;
        }
        s_class = c;
        // zam_new: a zeroed instance whose interval is 2.
        auto *x = static_cast<t_zamobject *>(object_alloc(c));
        if (!x) {
            error("couldn't make the global object \"zam\"");
            return;
        }
        x->activewindow = nullptr;
        s_eventinterval.store(2, std::memory_order_relaxed);
        // Registered under a unique name, so that other objects can attach
        // to it, and bound to "zam".
        auto *r = static_cast<t_zamobject *>(object_register(gensym("nobox"), symbol_unique(), x));
        if (r) x = r;
        gensym("zam")->s_thing = &x->ob;
        s_zam.store(x, std::memory_order_release);
        preferences_defaults();
    });
}

t_class *zamobject_class(void) { return s_class; }

void zamobject_answer(t_symbol *receiver, t_symbol *selector, long argc, t_atom *argv) {
    if (!receiver || !receiver->s_thing) return;
    typedmess(receiver->s_thing, selector, static_cast<short>(argc), argv);
}

void zamobject_answerint(t_symbol *receiver, t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    zamobject_answer(receiver, gensym("int"), 1, &a);
}

t_object *zamobject_get(void) {
    t_zamobject *x = s_zam.load(std::memory_order_acquire);
    return x ? &x->ob : nullptr;
}

t_atom_long zamobject_eventinterval(void) { return s_eventinterval.load(std::memory_order_relaxed); }

void zamobject_setquithook(void (*fn)(void)) { s_quithook.store(fn, std::memory_order_release); }

// ---- The keyboard shortcut table ----

void shortcut_addentry(t_atom *key, t_atom_long argc, t_atom *argv) {
    if (!key) return;
    char *text = nullptr;
    t_atom_long size = 0;
    t_symbol *joined = gensym("");
    if (argc > 0 && argv && atom_gettext(argc, argv, &size, &text, 0) == ZAM_ERR_NONE && text) {
        // At most 1,023 bytes of text.
        if (std::strlen(text) > 1023) text[1023] = 0;
        joined = gensym(text);
    }
    if (text) sysmem_freeptr(text);
    std::lock_guard<std::mutex> hold(s_shortcut_lock);
    if (!s_shortcuts) s_shortcuts = new std::vector<Shortcut>;
    s_shortcuts->push_back(Shortcut{*key, joined});
}

t_atom_long shortcut_interrogate(const char *text, t_symbol **result) {
    if (!text || !result) return 0;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) != ZAM_ERR_NONE || ac < 1 || !av) {
        if (av) sysmem_freeptr(av);
        return 0;
    }
    t_atom first = av[0];
    sysmem_freeptr(av);
    std::lock_guard<std::mutex> hold(s_shortcut_lock);
    if (!s_shortcuts) return 0;
    for (const Shortcut &e : *s_shortcuts) {
        if (atom_equal(&e.key, &first)) {
            *result = e.text;
            return 1;
        }
    }
    return 0;
}

} // extern "C"
