// Preferences: attributes of the global object "zam" with their
// attribute-attributes, the kernel's own table of them, restoring them from
// "zampreferences.zampref" at start-up and saving them there soon after a
// change and at shutdown.
#include "zam/zam_jwind.h"
#include "core/prefs/prefs_internal.h"
#include "core/files/defaults_internal.h"
#include "core/objects/attrattr_internal.h"
#include "core/runtime/sched_internal.h"
#include "core/runtime/zamapp_internal.h"
#include "core/files/replacefile_internal.h"

#include "zam/zam.h"
#include "zam/zam_prefs.h"
#include "zam/zam_appoptions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using zam_sched::call_as;

// ---- Kernel values behind the preferences. ----

t_atom_float s_fontsize = 12.0f;
// These symbols stay null until symbol_setter stores something, for instance through
// preferences_defaults; symbol_getter answers a null one as the empty symbol.
t_symbol *s_systemfont = nullptr;
t_symbol *s_fallbackfont = nullptr;
t_symbol *s_twobyte = nullptr;

// The on/off options: name, default, the char that holds the value.
struct Option {
    const char *name;
    const char *label;
    const char *category;
    // Both the default and the live storage: preferences_zamclass hands out the address of this
    // char. An option backed by one of the g_zam_ flags uses that flag instead, so its initial
    // value is the flag's and not the one written here.
    char value;
    // Preference flags as add_marks tests them, not attribute flags; preferences_zamclass passes
    // them on as the last argument.
    t_atom_long flags;
};
// Not const, because option_setter writes into the value chars at run time. The links hold
// pointers into this array, so its elements must not move.
Option s_options[] = {
    {"overdrive", "Overdrive", "Scheduler", 0, 0},
    {"allwindowsactive", "All Windows Active", "Interface", 0, 0},
    {"autofixwidth", "Auto Fix Width", "Font", 1, 0},
    {"segpatchcords", "Segmented Patch Cords", "Patching", 0, 0},
    {"assistance", "Assistance Bubbles", "Assistance", 1, 0},
    {"layoutbubbles", "Layout Bubbles", "Assistance", 1, 0},
    {"zamatstartup", "Zam Window at Startup", "Windows", 1, 1},
    {"filebrowseratstartup", "File Browser at Startup", "Browser", 0, 1},
    {"floatdisplaycorrection", "Float Display Correction", "Interface", 1, 0},
    {"helpinlockedpatchers", "Help In Locked Patchers", "Assistance", 0, 0},
    {"savedialogshowsfilelocation", "Save Dialog Shows File Location", "Interface", 0, 0},
    {"autocompletion", "Object Box Autocompletion", "Patching", 1, 0},
    {"autoboxedit_patching", "Typing Automatically Edits Selected Box (patching mode)", "Patching", 0, 0},
    {"autoboxedit_presentation", "Typing Automatically Edits Selected Box (presentation mode)", "Patching", 0, 0},
    {"selecttextonclick_patching", "Edit Box on Click (patching mode)", "Patching", 0, 0},
    {"selecttextonclick_presentation", "Edit Box on Click (presentation mode)", "Patching", 0, 0},
    {"probeenable", "Probing", "Debugging", 0, 0},
    {"gridsnapdefault", "Snap to Grid (default for new patchers)", "Patching", 0, 0},
    {"gridshowdefault", "Show Grid (default for new patchers)", "Patching", 0, 0},
    {"politeautocompletion", "Polite Autocompletion", "Patching", 0, 0},
    {"savewatchpoints", "Save Watchpoints in Patcher", "Debugging", 0, 0},
    {"disableschedstop", "Disable Scheduler Stopping", "Debugging", 0, 0},
    {"checkencoding", "Attempt Text Encoding Conversion", "Font", 1, 0},
    {"fixwidthonfontchange", "Fix Width on Font Change", "Font", 1, 0},
    {"nativetextrendering", "Native Text Rendering", "Font", 0, 0},
    {"enablerefresh", "Enable Refresh", "Scheduler", 1, 0},
};

// What the on/off options' accessors need: the char and the notifier.
struct OptionLink {
    // Belongs to whoever defined the option and has to outlive the attribute, since the getter and
    // the setter dereference it at each access.
    char *value;
    method notify;
};
// Guards s_optlinks alone. It does not cover the chars the links point to, and it is not held
// while a notifier runs.
std::mutex s_optlock;
// Keyed by the attribute object, because that is all the shared option accessors are given to tell
// one option from another.
std::unordered_map<const t_object *, OptionLink> s_optlinks;

// The numbered values: each passes its value to a service (or a kernel
// variable) and reads it back from there.  Values from files or messages
// are clamped to the range the service works in.
enum NumberId { kRefresh, kSleep, kInterval, kEventInterval, kSlop, kPollThrottle, kQueueThrottle, kSysqThrottle,
                kFixWidthRatio, kFontSize, kMaxCharHeight };
struct Number {
    const char *name;
    const char *type;
    const char *label;
    const char *category;
    t_atom_long flags;
    // Inclusive bounds. A lower bound of -HUGE_VAL means there is none, which number_set also uses
    // to choose the replacement for a NaN.
    double lo, hi;
    // The fraction is cut off before the range is checked, so 0.9 for setsleep first becomes 0 and
    // is then raised to 1.
    bool whole;
};
// Rows stand in the order of NumberId: number_of returns a row index, and number_get and
// number_set switch on it as the enum. setsleep is row 1 and kSleep is 1. A row inserted here
// without its enumerator at the same place would send every later value to the wrong service.
const Number s_numbers[] = {
    {"refreshrate", "float64", "Refresh Rate (ms)", "Scheduler", 0, 1, 1000, false},
    {"setsleep", "float64", "Sleep Interval (ms)", "Scheduler", 3, 1, 1000, true},
    {"setinterval", "float64", "Scheduler Interval (ms)", "Scheduler", 0, 1, 20, false},
    {"seteventinterval", "float64", "Event Interval (ms)", "Scheduler", 0, 1, 1000, true},
    {"setslop", "float64", "Scheduler Slop (ms)", "Scheduler", 0, 0, 1000, false},
    {"setpollthrottle", "float64", "Poll Throttle", "Scheduler", 0, 1, 10000, true},
    {"setqueuethrottle", "float64", "Queue Throttle", "Scheduler", 0, 1, 32767, true},
    {"setsysqelemthrottle", "float64", "Redraw Queue Throttle", "Scheduler", 0, 1, 100000, true},
    {"fixwidthratio", "float64", "Fix Width Ratio", "Patching", 0, -HUGE_VAL, HUGE_VAL, false},
    {"default_fontsize", "float32", "Default Font Size", "Font", 0, 1, 1000, false},
    {"maxcharheightforsubpixelantialiasing", "float32", "Max Font Size for Native Subpixel Antialiasing", "Font", 0,
     0, 1000, false},
};

// Asks the place where the value lives instead of keeping a copy, so a change made there by other
// code shows up in the attribute and in the next saved file.
double number_get(int id) {
    switch (id) {
    case kRefresh: return g_zam_flushrate;
    case kSleep: return static_cast<double>(g_zam_sleep);
    case kInterval: return systimer_getinterval();
    case kEventInterval: return static_cast<double>(zamobject_eventinterval());
    // A negative argument together with an out pointer is the query form; the three throttles
    // below are read the same way with -1. The lower bounds in s_numbers are 0 or more for these
    // rows, so number_set cannot pass a query value by accident.
    case kSlop: {
        double v = 0;
        sched_setslop(-1.0, &v);
        return v;
    }
    case kPollThrottle: {
        t_atom_long v = 0;
        sched_setpollthrottle(-1, &v);
        return static_cast<double>(v);
    }
    case kQueueThrottle: {
        t_atom_long v = 0;
        sched_setqueuethrottle(-1, &v);
        return static_cast<double>(v);
    }
    case kSysqThrottle: {
        t_atom_long v = 0;
        sysqelem_setthrottle(-1, &v);
        return static_cast<double>(v);
    }
    case kFixWidthRatio: return g_zam_fixwidthratio;
    case kFontSize: return s_fontsize;
    // Answers whole sizes only: if the service holds 12.7, the attribute reads 12.
    case kMaxCharHeight: return std::trunc(jgraphics_getmaxcharheightforsubpixelantialiasing());
    default: return 0;
    }
}

// Brings the value into the row's range and then hands it to its service. The steps run in a fixed
// order: NaN first, then the fraction, then the bounds.
void number_set(int id, double v) {
    const Number &n = s_numbers[id];
    // NaN compares false with both bounds and would slip through the range check below, so it is
    // replaced here: by the lower bound, or by 0 for a row without one, such as fixwidthratio.
    if (std::isnan(v)) v = n.lo > -HUGE_VAL ? n.lo : 0;
    if (n.whole) v = std::trunc(v);
    // An out-of-range value is reported and moved to the nearer bound, not refused: refreshrate
    // 5000 becomes 1000, and setinterval 0 becomes 1. The message shows the value after
    // truncation.
    if (v < n.lo || v > n.hi) {
        const double c = v < n.lo ? n.lo : n.hi;
        error("preferences: %s %g is out of range, %g is used", n.name, v, c);
        v = c;
    }
    switch (id) {
    case kRefresh: g_zam_flushrate = v; break;
    case kSleep: g_zam_sleep = static_cast<t_atom_long>(v); break;
    case kInterval: systimer_setinterval(v); break;
    // Goes through the eventinterval attribute of the global object and not through a direct call;
    // while there is no global object the value is dropped.
    case kEventInterval: {
        if (t_object *z = zamobject_get()) object_attr_setlong(z, gensym("eventinterval"), static_cast<t_atom_long>(v));
        break;
    }
    case kSlop: sched_setslop(v, nullptr); break;
    case kPollThrottle: sched_setpollthrottle(static_cast<t_atom_long>(v), nullptr); break;
    case kQueueThrottle: sched_setqueuethrottle(static_cast<t_atom_long>(v), nullptr); break;
    case kSysqThrottle: sysqelem_setthrottle(static_cast<t_atom_long>(v), nullptr); break;
    case kFixWidthRatio: g_zam_fixwidthratio = v; break;
    case kFontSize: s_fontsize = static_cast<t_atom_float>(v); break;
    case kMaxCharHeight: jgraphics_setmaxcharheightforsubpixelantialiasing(static_cast<float>(v)); break;
    default: break;
    }
}

// Storage for one or n answer atoms (allocated when the caller has none).
bool answer(t_atom_long *argc, t_atom **argv, t_atom_long n) {
    if (!argc || !argv) return false;
    // The flag is not passed on. A caller that came with a null array knows that the result is its
    // own to free, as preferences_savefile does with sysmem_freeptr.
    char alloc = 0;
    if (atom_alloc_array(n, argc, argv, &alloc) != ZAM_ERR_NONE) return false;
    *argc = n;
    return true;
}

// The shared accessors learn from this name which value is meant. A null attribute gives a null
// name, which matches nothing in number_of or symbol_of.
t_symbol *attr_name(t_object *attr) {
    return attr ? static_cast<t_symbol *>(object_method(attr, gensym("getname"))) : nullptr;
}

// Comparing pointers is enough, because gensym gives the same symbol for the same text. The result
// is an index into s_numbers, or -1 for an attribute that has no row there.
int number_of(t_object *attr) {
    t_symbol *name = attr_name(attr);
    for (int i = 0; i < static_cast<int>(sizeof s_numbers / sizeof s_numbers[0]); i++)
        if (name == gensym(s_numbers[i].name)) return i;
    return -1;
}

// Serves every row of s_numbers. The answer is one float atom, also for the rows marked whole.
t_zam_err number_getter(t_object *, t_object *attr, t_atom_long *argc, t_atom **argv) {
    const int id = number_of(attr);
    if (id < 0 || !answer(argc, argv, 1)) return ZAM_ERR_GENERIC;
    atom_setfloat(*argv, number_get(id));
    return ZAM_ERR_NONE;
}

// An empty argument list or an unknown attribute changes nothing and still returns success;
// number_getter, by contrast, reports an unknown attribute as an error.
t_zam_err number_setter(t_object *, t_object *attr, t_atom_long argc, t_atom *argv) {
    const int id = number_of(attr);
    if (id < 0 || argc < 1 || !argv) return ZAM_ERR_NONE;
    number_set(id, atom_getfloat(argv));
    return ZAM_ERR_NONE;
}

// The kernel's symbol values.
t_symbol **symbol_of(t_object *attr) {
    // Returning the variable's address lets the getter and the setter share one lookup. A new
    // symbol preference with these accessors needs its name tested here, or it can be neither read
    // nor set.
    t_symbol *name = attr_name(attr);
    if (name == gensym("system_fontname")) return &s_systemfont;
    if (name == gensym("fallback_fontname")) return &s_fallbackfont;
    if (name == gensym("twobytesourcemode")) return &s_twobyte;
    return nullptr;
}

t_zam_err symbol_getter(t_object *, t_object *attr, t_atom_long *argc, t_atom **argv) {
    t_symbol **v = symbol_of(attr);
    if (!v || !answer(argc, argv, 1)) return ZAM_ERR_GENERIC;
    atom_setsym(*argv, *v ? *v : gensym(""));
    return ZAM_ERR_NONE;
}

t_zam_err symbol_setter(t_object *, t_object *attr, t_atom_long argc, t_atom *argv) {
    t_symbol **v = symbol_of(attr);
    if (!v || argc < 1 || !argv) return ZAM_ERR_NONE;
    // A null symbol is stored as the empty one, so the variable is never null again once it has
    // been set.
    t_symbol *s = atom_getsym(argv);
    *v = s ? s : gensym("");
    return ZAM_ERR_NONE;
}

t_zam_err grid_getter(t_object *, t_object *, t_atom_long *argc, t_atom **argv) {
    // The answer is a pair, so room for two atoms is asked for before either is written.
    if (!answer(argc, argv, 2)) return ZAM_ERR_GENERIC;
    // The grid new patchers get.
    double grid[2];
    jpatcher_getdefaultgridsize(grid, grid + 1);
    atom_setfloat(*argv, static_cast<t_atom_float>(grid[0]));
    atom_setfloat(*argv + 1, static_cast<t_atom_float>(grid[1]));
    return ZAM_ERR_NONE;
}

t_zam_err grid_setter(t_object *, t_object *, t_atom_long argc, t_atom *argv) {
    // Both sizes are set together: a list of one number or of three leaves the current grid as it
    // is.
    if (argc != 2 || !argv) return ZAM_ERR_NONE;
    jpatcher_setdefaultgridsize(atom_getfloat(argv), atom_getfloat(argv + 1));
    return ZAM_ERR_NONE;
}

// Returns a copy, so the lock is released before the caller touches the value or runs the
// notifier; a notifier may therefore define or set options itself. An attribute without a link
// gives two nulls, which option_getter turns into an error and option_setter into a no-op.
OptionLink link_of(const t_object *attr) {
    std::lock_guard<std::mutex> g(s_optlock);
    auto it = s_optlinks.find(attr);
    return it != s_optlinks.end() ? it->second : OptionLink{nullptr, nullptr};
}

t_zam_err option_getter(t_object *, t_object *attr, t_atom_long *argc, t_atom **argv) {
    const OptionLink link = link_of(attr);
    if (!link.value || !answer(argc, argv, 1)) return ZAM_ERR_GENERIC;
    atom_setlong(*argv, *link.value);
    return ZAM_ERR_NONE;
}

t_zam_err option_setter(t_object *x, t_object *attr, t_atom_long argc, t_atom *argv) {
    const OptionLink link = link_of(attr);
    if (!link.value || argc < 1 || !argv) return ZAM_ERR_NONE;
    *link.value = static_cast<char>(atom_getlong(argv));
    // Runs after the store, so a notifier that reads the option back sees the new value. It is
    // passed the value as held in the char, and it is called on every set, also when the value did
    // not change.
    if (link.notify) call_as<void (*)(t_object *, t_atom_long)>(link.notify)(x, *link.value);
    return ZAM_ERR_NONE;
}

// option_setter casts the stored method to this very signature, object and then t_atom_long, so
// every notifier must be declared with it.
void overdrive_changed(t_object *, t_atom_long on) { zam_overdrive(on); }
// "All Windows Active": a click no longer brings a window to the front.
void allwindowsactive_changed(t_object *, t_atom_long on) { jwind_setactivelock(on ? 1 : 0); }
// Text measured and drawn by the font engine line by line.
void nativetextrendering_changed(t_object *, t_atom_long on) { jgraphics_setnativetextrendering(on ? 1 : 0); }

// ---- Attribute-attributes. ----

// The label as one symbol: a label with a space that is not already in
// double quotes is quoted first.
std::string label_text(const char *label) {
    // Poll Throttle comes out enclosed in double quotes, while Overdrive has no space and stays as
    // it is.
    std::string s = label;
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one, and keeps front and back off an empty string.
    const bool quoted = s.size() >= 2 && s.front() == '"' && s.back() == '"';
    if (!quoted && s.find(' ') != std::string::npos) s = "\"" + s + "\"";
    return s;
}

// Shared by the class and the object form, which differ only in the function handed in as add. A
// null label, style or category adds nothing. The two flags work in opposite ways: invisible is
// added when its bit is set, save when its bit is clear. preferences_savefile skips unmarked
// attributes unless told to take all.
template <class AddParse>
void add_marks(AddParse add, const char *label, const char *style, const char *category, t_atom_long flags) {
    if (label) add("label", "symbol", label_text(label).c_str());
    if (style) add("style", "symbol", style);
    if (category) add("category", "symbol", category);
    if (flags & PREFERENCES_FLAGS_INVISIBLE) add("invisible", "long", "1");
    if (!(flags & PREFERENCES_FLAGS_DONTSAVE)) add("save", "long", "1");
}

void class_marks(t_class *c, const char *name, const char *label, const char *style, const char *category,
                 t_atom_long flags) {
    add_marks(
        [c, name](const char *aa, const char *type, const char *text) {
            class_attr_addattr_parse(c, name, aa, gensym(type), 0, text);
        },
        label, style, category, flags);
}

// Marks the attribute on this one object, for preferences declared on the global object after its
// class was set up.
void object_marks(t_object *x, const char *name, const char *label, const char *style, const char *category,
                  t_atom_long flags) {
    add_marks(
        [x, name](const char *aa, const char *type, const char *text) {
            object_attr_addattr_parse(x, name, aa, gensym(type), 0, text);
        },
        label, style, category, flags);
}

// Hands attr back so that it can wrap a define call. A null attr, from a define that failed, or a
// null pchar records nothing; a second call for the same attribute replaces its link.
t_object *make_option(t_object *attr, char *pchar, method notify) {
    if (attr && pchar) {
        std::lock_guard<std::mutex> g(s_optlock);
        s_optlinks[attr] = OptionLink{pchar, notify};
    }
    return attr;
}

// ---- The dictionaries read at start-up and the coalesced save. ----

t_object *s_filedict = nullptr;
// The inner dictionary of s_filedict and not a separate object: it dies with s_filedict, so the
// two are cleared together. Null until preferences_startup has restored a file.
t_object *s_prefsdict = nullptr;
// True from the end of preferences_startup until preferences_shutdown. While it is false, changes
// schedule no save and a queued save writes nothing.
std::atomic<bool> s_live{false};
// Set while restored values or defaults are being put in, so that those changes are not taken for
// the user's and saved again.
std::atomic<bool> s_restoring{false};
// Set by the first change and cleared when the queued save runs, so a burst of changes starts the
// clock once.
std::atomic<bool> s_pending{false};
t_clock *s_saveclock = nullptr;
t_qelem *s_saveq = nullptr;
// A bare object attached to the global object; its notify method is what hears about changed
// attributes.
t_object *s_saver = nullptr;
t_class *s_saverclass = nullptr;
// Changes within this time are written together.
constexpr double kSaveDelay = 1000.0;

void save_queued(void *) {
    // Cleared before the write, not after it: a change that arrives during the save then starts
    // the clock again instead of being taken as already covered.
    s_pending.store(false);
    // The save may have been queued before shutdown began. preferences_shutdown clears s_live and
    // writes the file itself, so nothing is left to do here in that case.
    if (s_live.load()) preferences_save();
}

// Runs on the scheduler's thread: hands the write to the main thread.
void save_tick(void *) {
    if (s_saveq) qelem_set(s_saveq);
}

// Start of the path to a save: a changed attribute starts the clock, save_tick queues the element
// from the scheduler's thread, and save_queued writes on the main thread.
void *saver_notify(t_object *, t_symbol *, t_symbol *msg, void *, void *) {
    if (msg != gensym("attr_modified") || !s_live.load() || s_restoring.load()) return nullptr;
    // Later changes do not push the clock back: with changes at 0, 300 and 900 ms the file is
    // written once, at about 1000 ms, with all three in it. Restarting the clock each time could
    // put the save off for as long as changes keep coming.
    if (!s_pending.exchange(true) && s_saveclock) clock_fdelay(s_saveclock, kSaveDelay);
    return nullptr;
}

void *saver_new(void) { return s_saverclass ? object_alloc(s_saverclass) : nullptr; }

void start_saver() {
    // A second call does nothing, so there is one saver, one clock and one queue element for the
    // process.
    if (s_saver) return;
    s_saverclass = class_new("prefsaver", as_method(&saver_new), nullptr, sizeof(t_object), nullptr, 0);
    if (!s_saverclass) return;
    class_addmethod(s_saverclass, as_method(&saver_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), s_saverclass);
    s_saver = static_cast<t_object *>(saver_new());
    s_saveclock = clock_new(s_saver, as_method(&save_tick));
    s_saveq = qelem_new(nullptr, as_method(&save_queued));
    // Attached last, so that the clock and the queue element exist before the first notification
    // can arrive.
    if (t_object *z = zamobject_get()) object_attach_byptr(s_saver, z);
}

// ---- The global object's inspector window. ----

void *inspector_title(t_object *, t_symbol **title) {
    if (title) *title = gensym("Preferences");
    return nullptr;
}
// Gives a size only; the two position arguments are left as the caller set them.
void *inspector_rect(t_object *, double *, double *, double *width, double *height) {
    if (width) *width = 640;
    if (height) *height = 360;
    return nullptr;
}
void *inspector_customize(t_object *, t_object *inspector) {
    if (!inspector) return nullptr;
    // Two colours of four components, b for brgba and f for frgba. The one array a is filled and
    // sent twice, so the second fill must come after the first set.
    const double b[4] = {0.96, 0.96, 0.96, 1}, f[4] = {0.89, 0.89, 0.89, 1};
    t_atom a[4];
    for (int i = 0; i < 4; i++) atom_setfloat(a + i, b[i]);
    object_attr_setvalueof(inspector, gensym("brgba"), 4, a);
    for (int i = 0; i < 4; i++) atom_setfloat(a + i, f[i]);
    object_attr_setvalueof(inspector, gensym("frgba"), 4, a);
    object_attr_setfloat(inspector, gensym("name_width"), 336);
    return nullptr;
}
void *inspector_clueclass(t_object *, t_symbol **clue) {
    if (clue) *clue = gensym("zam");
    return nullptr;
}
void *inspector_fontattr(t_object *, t_symbol **name, t_symbol **size, t_symbol **face) {
    if (name) *name = gensym("default_fontname");
    if (size) *size = gensym("default_fontsize");
    if (face) *face = gensym("default_fontface");
    return nullptr;
}

} // namespace

extern "C" {

// ---- Declaring. ----

t_object *preferences_define(const char *name, const char *type, const char *label, const char *style,
                             const char *category, t_atom_long attrflags, method get, method set, t_atom_long flags) {
    // An unknown name gets a new attribute. A name that is already there, from the class or made
    // by preferences_restore for a key in the file, keeps its attribute and only has its accessors
    // exchanged; type and attrflags are not used then.
    t_object *z = zamobject_get();
    if (!z || !name) return nullptr;
    t_symbol *s = gensym(name);
    t_object *a = object_attr_get(z, s);
    if (!a) {
        a = attribute_new(name, type ? gensym(type) : nullptr, attrflags, get, set);
        if (!a || object_addattr(z, a) != ZAM_ERR_NONE) return nullptr;
    } else {
        // A value the file held reaches the late declarer's setter first.
        if (set) {
            // The value has to be read before the methods are exchanged below: afterwards the same
            // call would ask the new getter, which knows nothing yet of what the file held. An
            // attribute without atoms skips the setter.
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (object_attr_getvalueof(z, s, &ac, &av) == ZAM_ERR_NONE && ac > 0)
                call_as<t_zam_err (*)(t_object *, t_object *, t_atom_long, t_atom *)>(set)(z, a, ac, av);
            if (av) sysmem_freeptr(av);
        }
        // A null accessor leaves the attribute's present one in place, so a declarer can replace
        // just the getter or just the setter.
        if (get) object_method(a, gensym("setmethod"), gensym("get"), get);
        if (set) object_method(a, gensym("setmethod"), gensym("set"), set);
    }
    // Done in both cases, so an attribute that preferences_restore made from a bare key gets its
    // label and category once its owner declares it.
    object_marks(z, name, label, style, category, flags);
    return a;
}

t_object *preferences_class_define(t_class *c, const char *name, const char *type, const char *label,
                                   const char *style, const char *category, t_atom_long attrflags, method get,
                                   method set, t_atom_long flags) {
    if (!c || !name) return nullptr;
    // Makes a new attribute each time; unlike preferences_define, it does not look for one already
    // there under this name.
    t_object *a = attribute_new(name, type ? gensym(type) : nullptr, attrflags, get, set);
    if (!a || class_addattr(c, a) != ZAM_ERR_NONE) return nullptr;
    class_marks(c, name, label, nullptr, category, flags);
    if (style) class_attr_addattr_parse(c, name, "style", gensym("symbol"), 0, style);
    return a;
}

t_object *preferences_defineoption(const char *name, const char *label, const char *category, char *pchar,
                                   method notify, t_atom_long flags) {
    // Without a char to hold the value there is nothing for the option accessors to work on, so
    // the attribute is then defined without accessors and make_option records no link.
    method get = pchar ? as_method(&option_getter) : nullptr;
    method set = pchar ? as_method(&option_setter) : nullptr;
    // The link must exist before a value restored from the file reaches
    // the setter.
    t_object *z = zamobject_get();
    if (z && name)
        if (t_object *old = object_attr_get(z, gensym(name))) make_option(old, pchar, notify);
    // The outer make_option is for an attribute created just now, whose address was not known
    // earlier. For one that existed already it stores the same link a second time, which does no
    // harm.
    return make_option(preferences_define(name, "char", label, "onoff", category, 0, get, set, flags), pchar, notify);
}

t_object *preferences_class_defineoption(t_class *c, const char *name, const char *label, const char *category,
                                         char *pchar, method notify, t_atom_long flags) {
    method get = pchar ? as_method(&option_getter) : nullptr;
    method set = pchar ? as_method(&option_setter) : nullptr;
    // No early link is needed as in preferences_defineoption: defining on a class passes no
    // restored value to the setter, so linking after the define is soon enough.
    return make_option(preferences_class_define(c, name, "char", label, "onoff", category, 0, get, set, flags), pchar,
                       notify);
}

// ---- Reading and writing by name. ----

t_symbol *preferences_getsym(const char *name) {
    return name ? object_attr_getsym(zamobject_get(), gensym(name)) : nullptr;
}
// Goes through the attribute, so the setter declared for the name runs: a numbered preference is
// clamped by number_set and an option calls its notifier. A null name is ignored.
void preferences_setsym(const char *name, t_symbol *value) {
    if (name) object_attr_setsym(zamobject_get(), gensym(name), value);
}
t_atom_long preferences_getlong(const char *name) {
    return name ? object_attr_getlong(zamobject_get(), gensym(name)) : 0;
}
void preferences_setlong(const char *name, t_atom_long value) {
    if (name) object_attr_setlong(zamobject_get(), gensym(name), value);
}
t_atom_float preferences_getfloat(const char *name) {
    return name ? object_attr_getfloat(zamobject_get(), gensym(name)) : 0;
}
void preferences_setfloat(const char *name, t_atom_float value) {
    if (name) object_attr_setfloat(zamobject_get(), gensym(name), value);
}
char preferences_getchar(const char *name) { return name ? object_attr_getchar(zamobject_get(), gensym(name)) : 0; }
void preferences_setchar(const char *name, char value) {
    if (name) object_attr_setchar(zamobject_get(), gensym(name), value);
}
t_zam_err preferences_getatoms(const char *name, t_atom_long *argc, t_atom **argv) {
    // With no value that could stand for a missing name, the atom forms report an error where the
    // single-value readers return 0 or null.
    if (!name) return ZAM_ERR_GENERIC;
    return object_attr_getvalueof(zamobject_get(), gensym(name), argc, argv);
}
t_zam_err preferences_setatoms(const char *name, t_atom_long argc, t_atom *argv) {
    if (!name) return ZAM_ERR_GENERIC;
    return object_attr_setvalueof(zamobject_get(), gensym(name), argc, argv);
}

t_zam_err preferences_getatomforkey(t_symbol *key, t_atom *value) {
    // Looks in the dictionary read at start-up and not in the attributes, so a change made since
    // then is not seen. It fails when no file was restored and again after shutdown.
    if (!s_prefsdict || !key || !value) return ZAM_ERR_GENERIC;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // An entry without atoms counts as missing; of an entry with several, the first is returned.
    if (dictionary_getatoms(s_prefsdict, key, &ac, &av) != ZAM_ERR_NONE || ac < 1 || !av) return ZAM_ERR_GENERIC;
    *value = av[0];
    return ZAM_ERR_NONE;
}

t_zam_err preferences_readdictionary(const char *filename, t_object **d) {
    short path = 0;
    const short err = preferences_path(nullptr, 1, &path);
    if (err) return err;
    // A file that is not there fails here too. The path_exists test below tells that harmless case
    // from a file that is present but cannot be read.
    const t_zam_err e = dictionary_read(filename, path, d);
    // A file there that does not read is kept, not written over.
    if (e != ZAM_ERR_NONE && filename && path_exists(path, filename)) zam_prefs::keep_unreadable(filename, path);
    return e;
}

t_zam_err preferences_writedictionary(t_object *d, const char *filename) {
    short path = 0;
    const short err = preferences_path(nullptr, 1, &path);
    if (err) return err;
    return dictionary_write(d, filename, path);
}

// ---- An object's attributes as JSON. ----

} // extern "C"

namespace {

// Writes the dictionary as the file's JSON text, unless the file already
// holds that very text: an unchanged file is left alone.
t_zam_err write_unless_same(t_object *d, const char *filename, short path) {
    t_object *w = jsonwriter_new();
    if (!w) return ZAM_ERR_OUT_OF_MEM;
    t_zam_err err = jsonwriter_writedictionary(w, d);
    char **text = nullptr;
    if (err == ZAM_ERR_NONE) err = jsonwriter_getoutput(w, &text);
    // Output can be missing although no error was returned. That case becomes ZAM_ERR_GENERIC, so
    // a caller does not take a file that was not written for a saved one.
    if (err != ZAM_ERR_NONE || !text || !*text) {
        object_error(nullptr, "error %d writing %s", static_cast<int>(err), filename);
        object_free(w);
        return err != ZAM_ERR_NONE ? err : ZAM_ERR_GENERIC;
    }
    err = zam_replacefile_ifchanged(filename, path, *text, std::strlen(*text));
    if (err != ZAM_ERR_NONE) object_error(nullptr, "error %d writing %s", static_cast<int>(err), filename);
    // Freed only now, after the text obtained from the writer has been written.
    object_free(w);
    return err;
}

} // namespace

extern "C" {

t_zam_err preferences_savefile(t_object *x, t_symbol *key, const char *filename, short path, t_atom_long flags) {
    // In flags, bit 1 writes every attribute whether or not it is marked save, and bit 2 leaves
    // out values equal to those of the class prototype. preferences_save passes 0: marked
    // attributes only, with unchanged defaults included.
    if (!x || !key || !filename) return ZAM_ERR_GENERIC;
    t_object *outer = dictionary_new();
    t_object *inner = dictionary_new();
    if (!outer || !inner) {
        if (outer) object_free(outer);
        if (inner) object_free(inner);
        return ZAM_ERR_OUT_OF_MEM;
    }
    // From here on inner belongs to outer, so freeing outer at the end releases both. Before this
    // point each has to be freed by itself.
    dictionary_appenddictionary(outer, key, inner);
    t_object *proto = (flags & 2) ? class_cloneprototype(object_class(x)) : nullptr;
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_attr_getnames(x, &n, &names);
    // In the order of their names, whatever order the attributes were
    // added in: the same settings always make the same file.
    if (names && n > 1)
        std::sort(names, names + n, [](t_symbol *a, t_symbol *b) { return std::strcmp(a->s_name, b->s_name) < 0; });
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *name = names[i];
        if (!(flags & 1) && !object_attr_attr_getlong(x, name, gensym("save"))) continue;
        // Both start empty so that the getter allocates the array, which is freed at the end of
        // the pass. A value of no atoms reaches neither append below and leaves no key in the
        // file.
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (object_attr_getvalueof(x, name, &ac, &av) != ZAM_ERR_NONE) continue;
        bool same = false;
        if (proto) {
            t_atom_long pc = 0;
            t_atom *pv = nullptr;
            // An attribute the prototype has no entry for counts as different and is written.
            if (dictionary_getvalueatoms(proto, name, &pc, &pv) == ZAM_ERR_NONE) {
                // The counts are compared first, and the loop runs only when they agree, so it
                // never reads past the end of pv.
                same = pc == ac;
                for (t_atom_long k = 0; k < ac && same; k++) same = atom_equal(av + k, pv + k);
            }
        }
        // One atom is stored as a scalar, several as an array.  An object
        // among the atoms (a dictionary restored from the file) stays its
        // owner's: the outgoing dictionary only refers to it.
        if (!same && ac == 1) dictionary_appendatom_flags(inner, name, av, DICTIONARY_ENTRY_REF);
        else if (!same && ac > 1) dictionary_appendatoms_flags(inner, name, ac, av, DICTIONARY_ENTRY_REF);
        if (av) sysmem_freeptr(av);
    }
    if (names) sysmem_freeptr(names);
    if (proto) object_free(proto);
    // The outgoing dictionary merely refers to objects among the values, so they must stay alive
    // until this write is done.
    const t_zam_err err = write_unless_same(outer, filename, path);
    object_free(outer);
    return err;
}

t_zam_err preferences_restore(t_object *x, const char *filename, t_symbol *key, short path, t_object **d,
                              t_object **sub) {
    // Cleared before anything can fail, so after an error the caller finds nulls and has nothing
    // to free.
    if (d) *d = nullptr;
    if (sub) *sub = nullptr;
    if (!x || !filename || !key) return ZAM_ERR_GENERIC;
    t_object *file = nullptr;
    if (dictionary_read(filename, path, &file) != ZAM_ERR_NONE || !file) {
        if (file) object_free(file);
        return ZAM_ERR_GENERIC;
    }
    t_object *inner = nullptr;
    // A file that reads well but has no dictionary under key is a failure as well; nothing has
    // been set on x by then.
    if (dictionary_getdictionary(file, key, &inner) != ZAM_ERR_NONE || !inner) {
        object_free(file);
        return ZAM_ERR_GENERIC;
    }
    // The earlier state is remembered and put back at the end. Simply storing false would let a
    // restore nested in another one reopen the way to saving too early.
    const bool was = s_restoring.exchange(true);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys_ordered(inner, &n, &keys);
    for (t_atom_long i = 0; i < n; i++) {
        t_symbol *k = keys[i];
        if (!k) continue;
        // A key without an attribute gets a plain one, so the setting is not lost when its owner
        // declares it later: preferences_define finds it and passes the value to the owner's
        // setter. If nobody declares it in this run, the save mark carries it into the next
        // written file.
        if (!object_attr_get(x, k)) {
            t_object *a = attribute_new(k->s_name, nullptr, 0, nullptr, nullptr);
            if (!a || object_addattr(x, a) != ZAM_ERR_NONE) continue;
            object_attr_addattr_parse(x, k->s_name, "instanceattr", gensym("long"), 0, "1");
            object_attr_addattr_parse(x, k->s_name, "save", gensym("long"), 0, "1");
        }
        dictionary_getattribute(inner, k, k, x);
    }
    if (keys) sysmem_freeptr(keys);
    s_restoring.store(was);
    // Ownership goes to the caller along with d. sub points into that same file dictionary, so it
    // lives only as long as the file does and must not be freed by itself.
    if (d) *d = file;
    if (sub) *sub = inner;
    if (!d) object_free(file);
    return ZAM_ERR_NONE;
}

// ---- Start and stop. ----

void preferences_zamclass(t_class *c) {
    if (!c) return;
    class_addmethod(c, as_method(&inspector_title), "inspector_title", A_CANT, 0);
    class_addmethod(c, as_method(&inspector_rect), "inspector_rect", A_CANT, 0);
    class_addmethod(c, as_method(&inspector_customize), "inspector_customize", A_CANT, 0);
    class_addmethod(c, as_method(&inspector_clueclass), "inspector_clueclass", A_CANT, 0);
    class_addmethod(c, as_method(&inspector_fontattr), "inspector_fontattr", A_CANT, 0);
    preferences_class_define(c, "default_fontname", "symbol", "Default Font", "font", "Font", 0, nullptr, nullptr, 0);
    // symbol_getter and symbol_setter find their variable through this name, so it must be spelled
    // as in symbol_of.
    preferences_class_define(c, "system_fontname", "symbol", "System Font", "font", "Font", 0,
                             as_method(&symbol_getter), as_method(&symbol_setter), 0);
    class_attr_addattr_parse(c, "system_fontname", "nofontpanel", gensym("long"), 0, "1");
    preferences_class_define(c, "fallback_fontname", "symbol", "Fallback Font", "font", "Font", 0,
                             as_method(&symbol_getter), as_method(&symbol_setter), 0);
    class_attr_addattr_parse(c, "fallback_fontname", "nofontpanel", gensym("long"), 0, "1");
    class_attr_addattr_parse(c, "fallback_fontname", "clearitem", gensym("long"), 0, "1");
    preferences_class_define(c, "export_dpi", "long", "Export Image Resolution (DPI)", "enum", "Interface", 0,
                             nullptr, nullptr, 0);
    class_attr_addattr_parse(c, "export_dpi", "enumvals", gensym("atom"), 0, "72 96 150 300");
    preferences_class_define(c, "twobytesourcemode", "symbol", "Two Byte Comment Import Encoding", "enum", "Font", 0,
                             as_method(&symbol_getter), as_method(&symbol_setter), 0);
    class_attr_addattr_parse(c, "twobytesourcemode", "enumvals", gensym("atom"), 0, "Autodetect Shift-JIS Macroman");
    // Taken by reference, because &o.value below becomes the option's storage for the rest of the
    // run. With a copy, the link would point at a loop variable that is gone after the pass.
    for (Option &o : s_options) {
        // Three options have to act at once on a change; the others get a null notifier and are
        // just stored for whoever reads them.
        method notify = !strcmp(o.name, "overdrive")          ? as_method(&overdrive_changed)
                        : !strcmp(o.name, "allwindowsactive") ? as_method(&allwindowsactive_changed)
                        : !strcmp(o.name, "nativetextrendering") ? as_method(&nativetextrendering_changed)
                                                              : nullptr;
        // The console's start-up flag is the posting module's own.
        // Some options are the storage of a flag that the editor and the
        // file dialogs read.
        char *value = !strcmp(o.name, "zamatstartup")                     ? &g_zam_startupwind
                      : !strcmp(o.name, "autoboxedit_patching")           ? &g_zam_autoboxedit_patching
                      : !strcmp(o.name, "autoboxedit_presentation")       ? &g_zam_autoboxedit_presentation
                      : !strcmp(o.name, "selecttextonclick_patching")     ? &g_zam_selecttextonclick_patching
                      : !strcmp(o.name, "selecttextonclick_presentation") ? &g_zam_selecttextonclick_presentation
                      : !strcmp(o.name, "savedialogshowsfilelocation")    ? &g_zam_setdlgtofilepath
                                                                          : &o.value;
        preferences_class_defineoption(c, o.name, o.label, o.category, value, notify, o.flags);
    }
    for (const Number &n : s_numbers)
        preferences_class_define(c, n.name, n.type, n.label, nullptr, n.category, 0, as_method(&number_getter),
                                 as_method(&number_setter), n.flags);
    // The table has no column for a style, so these two marks are added here, after the loop has
    // created the attribute they belong to.
    class_attr_addattr_parse(c, "default_fontsize", "style", gensym("symbol"), 0, "enum");
    class_attr_addattr_parse(c, "default_fontsize", "enumvals", gensym("atom"), 0,
                             "8 9 10 11 12 13 14 16 18 20 24 30 36 48 64 72");
    preferences_class_define(c, "gridsizedefault", "float64", "Grid Size (default for new patchers)", nullptr,
                             "Patching", 0, as_method(&grid_getter), as_method(&grid_setter), 0);
}

void preferences_defaults(void) {
    t_object *z = zamobject_get();
    if (!z) return;
    // Keeps the saver from treating the defaults as changes, in the same way as
    // preferences_restore.
    const bool was = s_restoring.exchange(true);
    object_attr_setsym(z, gensym("default_fontname"), gensym("Arial"));
    // Ends in number_setter and so in s_fontsize. The on/off options and the other numbers are not
    // touched here and keep the values they started with.
    object_attr_setfloat(z, gensym("default_fontsize"), 12.0f);
    object_attr_setsym(z, gensym("system_fontname"), gensym("Arial"));
    object_attr_setsym(z, gensym("fallback_fontname"), gensym(""));
    object_attr_setlong(z, gensym("export_dpi"), 72);
    object_attr_setsym(z, gensym("twobytesourcemode"), gensym("Autodetect"));
    s_restoring.store(was);
}

void preferences_startup(void) {
    short path = 0;
    if (preferences_path(nullptr, 1, &path) != 0) {
        // Without a preferences folder the session runs with no saver, so changes are not written
        // as they happen; being live still lets preferences_shutdown try a last save.
        s_live.store(true);
        return;
    }
    t_object *z = zamobject_get();
    // Returns with s_live still false, so a later preferences_shutdown does nothing.
    if (!z) return;
    if (preferences_restore(z, PREFERENCES_FILENAME, gensym("preferences"), path, &s_filedict, &s_prefsdict) != 0) {
        // A file that does not exist is an ordinary first start and gets the defaults without a
        // message. One that is present but was refused, even just for lacking its "preferences"
        // dictionary, is set aside first.
        if (path_exists(path, PREFERENCES_FILENAME)) {
            // The settings are not lost: the damaged file is kept aside,
            // beside the copies of earlier damaged ones, before the
            // defaults are written over it.
            const std::string copy = zam_prefs::keep_unreadable(PREFERENCES_FILENAME, path, true);
            if (!copy.empty())
                error("preferences: %s cannot be read; the defaults are used and the file is kept as %s",
                      PREFERENCES_FILENAME, copy.c_str());
            else
                error("preferences: %s cannot be read, and it could not be kept aside", PREFERENCES_FILENAME);
        }
        preferences_defaults();
    }
    // The saver is attached after the restore and the defaults, and s_live is set last, so filling
    // in the values at start-up does not cause a save.
    start_saver();
    s_live.store(true);
}

t_zam_err preferences_save(void) {
    t_object *z = zamobject_get();
    short path = 0;
    if (!z || preferences_path(nullptr, 1, &path) != 0) return ZAM_ERR_GENERIC;
    // The key must be the one preferences_startup restores from, or the saved settings would not
    // be found at the next start.
    return preferences_savefile(z, gensym("preferences"), PREFERENCES_FILENAME, path, 0);
}

void preferences_shutdown(void) {
    // The exchange lets one caller through, so a second shutdown, or one without a start-up,
    // returns here. It also stops saver_notify from scheduling anything during the steps below.
    if (!s_live.exchange(false)) return;
    // Whatever save is still waiting is cancelled, in the order clock and then queue element,
    // since the clock is what sets the element. The direct save below covers those changes.
    if (s_saveclock) clock_unset(s_saveclock);
    if (s_saveq) qelem_unset(s_saveq);
    s_pending.store(false);
    // Comes before s_filedict is freed: values restored from the file can be objects that the
    // dictionary owns, and the save still has to read them.
    preferences_save();
    if (s_filedict) object_free(s_filedict);
    s_filedict = nullptr;
    // Pointed into the dictionary just freed; as null it makes preferences_getatomforkey fail
    // cleanly from now on.
    s_prefsdict = nullptr;
}

} // extern "C"
