// The user's search-path slots, the help and startup path names, and the
// global object's messages that set them.  Everything here runs on the
// main thread.
#include "core/files/searchprefs_internal.h"

#include "core/files/search_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam.h"
#include "zam/zam_fileprefs.h"
#include "zam/zam_searchprefs.h"

#include <vector>

namespace {

constexpr short kFirstSlots = 16;
constexpr short kGrowBy = 10;
constexpr short kMaxSlots = 32767;

struct Slot {
    t_symbol *name;
    t_symbol *label;
    short flags;
};

std::vector<Slot> s_slots;
bool s_made = false;
t_symbol *s_helpname = nullptr;
t_symbol *s_startupname = nullptr;

t_symbol *none() { return gensym("<none>"); }

void grow_to(size_t n) {
    if (n > static_cast<size_t>(kMaxSlots)) n = kMaxSlots;
    if (s_slots.size() < n) s_slots.resize(n, Slot{none(), none(), 0});
}

// The slot index (from 0) of a slot number, clamped to the array; the
// array is made when it does not exist yet.
size_t clamped(short slot) {
    // Making the array first guarantees at least kFirstSlots entries, so the size() - 1 below
    // cannot wrap around.
    if (!s_made) path_expandsearchnames(1);
    if (slot < 1) slot = 1;
    size_t i = static_cast<size_t>(slot) - 1;
    return i < s_slots.size() ? i : s_slots.size() - 1;
}

// Comparing pointers is enough because gensym returns the same symbol for the same text. Null
// counts as unused too.
bool in_use(t_symbol *s) { return s && s != none(); }

// name conformed (style and kind kept) and interned; "<none>" stays.
bool conform(t_symbol *name, t_symbol **out) {
    if (!in_use(name)) {
        *out = none();
        return true;
    }
    char buf[PATH_CHAR_MAX];
    if (path_nameconform(name->s_name, buf, 0, PATH_KIND_KEEP)) return false;
    *out = gensym(buf);
    return true;
}

// ---- The global object's messages. ----

// Adds the folder (unless "<none>") to a list and remembers it.  A name that
// names no existing folder changes nothing.
void add_and_store(const char *msg, short kind, short slot, t_symbol *name, short recursive, t_symbol *label) {
    // The folder is added before the slot is written, so a failed add leaves the slot as it was.
    if (in_use(name) && path_addnamed(kind, name->s_name, recursive)) {
        error("%s: %s: no such folder", msg, name->s_name);
        return;
    }
    if (path_setprefstring(kind, slot, name, recursive, label)) error("%s: %s: bad path name", msg, name->s_name);
}

// Takes an optional slot number, then a folder name and an optional label symbol. Without a number
// the slot stays -1, which asks for an unused one.
void set_search(const char *msg, long argc, t_atom *argv, short recursive) {
    short slot = -1;
    long i = 0;
    if (argc > 0 && atom_gettype(argv) == A_LONG) {
        t_atom_long n = atom_getlong(argv);
        // The range is limited before narrowing to short: 40000 becomes 32767 and -5 becomes -1.
        slot = static_cast<short>(n > kMaxSlots ? kMaxSlots : (n < -1 ? -1 : n));
        i = 1;
        if (argc == 1) {
            // Only the slot: it is cleared; the folder stays in the list.
            path_setprefstring(PATHPREF_SEARCH, slot, none(), 0, none());
            return;
        }
    }
    if (i >= argc || atom_gettype(argv + i) != A_SYM) {
        error("%s: expected a folder name", msg);
        return;
    }
    t_symbol *name = atom_getsym(argv + i);
    t_symbol *label = i + 1 < argc && atom_gettype(argv + i + 1) == A_SYM ? atom_getsym(argv + i + 1) : none();
    add_and_store(msg, PATHPREF_SEARCH, slot, name, recursive, label);
}

} // namespace

// The "zam" object's search-path messages.
extern "C" {

ZAM_MSG_SIG_GIMME(setsearchpath) {
    (void)x, (void)s;
    set_search("setsearchpath", argc, argv, 1);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(setsearchpath_nonrecursive) {
    (void)x, (void)s;
    set_search("setsearchpath_nonrecursive", argc, argv, 0);
    return nullptr;
}

ZAM_MSG_SIG_GIMME(sethelppath) {
    (void)x, (void)s;
    if (argc < 1 || !argv || atom_gettype(argv) != A_SYM) {
        error("sethelppath: expected a folder name");
        return nullptr;
    }
    add_and_store("sethelppath", PATHPREF_HELP, 0, atom_getsym(argv), 1, none());
    return nullptr;
}

ZAM_MSG_SIG_GIMME(setactionpath) {
    (void)x, (void)s, (void)argc, (void)argv;
    return nullptr;
}

ZAM_MSG_SIG_GIMME(pathtest) {
    (void)x, (void)s;
    path_test(argc > 0 && argv && atom_gettype(argv) == A_SYM ? atom_getsym(argv)->s_name : "");
    return nullptr;
}

ZAM_MSG_SIG_GIMME(sendapppath) {
    (void)x, (void)s;
    if (argc > 0 && argv && atom_gettype(argv) == A_SYM) path_sendapppath(atom_getsym(argv));
    return nullptr;
}

} // extern "C"

namespace zamsearch {

// Goes straight to path_setprefstring, without the path_addnamed step that the messages take
// first. A null pathname changes nothing.
void searchslot_store(short slot, const char *pathname, short recursive) {
    if (pathname) path_setprefstring(PATHPREF_SEARCH, slot, gensym(pathname), recursive, none());
}

} // namespace zamsearch

namespace zamsearchprefs {

void reset() {
    s_slots.clear();
    // Must go with the clear: while this is true, clamped takes the array to be non-empty.
    s_made = false;
    s_helpname = nullptr;
    s_startupname = nullptr;
}

} // namespace zamsearchprefs

extern "C" {

// Turns a requested slot into a usable one, growing the array to hold it. 0 gives slot 1, and a
// negative number asks for an unused slot.
short path_expandsearchnames(short slot) {
    if (!s_made) {
        s_made = true;
        // On the first call, slot 5 makes 16 slots and returns 5, slot 40 makes 40, and -1 makes
        // 16 and returns 1, since all are still empty.
        grow_to(slot > kFirstSlots ? static_cast<size_t>(slot) : kFirstSlots);
        return slot <= 0 ? 1 : slot;
    }
    if (slot < 0) {
        for (size_t i = 0; i < s_slots.size(); ++i)
            if (!in_use(s_slots[i].name)) return static_cast<short>(i + 1);
        if (s_slots.size() >= static_cast<size_t>(kMaxSlots)) return kMaxSlots;
        grow_to(s_slots.size() + kGrowBy);
        return static_cast<short>(s_slots.size());
    }
    if (slot == 0) return 1;
    grow_to(static_cast<size_t>(slot));
    return slot;
}

short path_setprefstring(short kind, short slot, t_symbol *name, short flags, t_symbol *label) {
    t_symbol *n = nullptr;
    // Conforming comes before any slot is chosen, so a bad name neither grows the array nor
    // overwrites anything.
    if (!conform(name, &n)) return -1;
    switch (kind) {
    case PATHPREF_SEARCH: {
        short chosen = path_expandsearchnames(slot);
        // The reference is taken after the expand call because growing the vector can move its
        // elements.
        Slot &s = s_slots[static_cast<size_t>(chosen) - 1];
        s.name = n;
        s.label = label ? label : none();
        s.flags = flags;
        // Slot 1 is stored without this update.
        if (chosen != 1) filepreferences_update(nullptr, s.label);
        return 0;
    }
    case PATHPREF_HELP: s_helpname = n; return 0;
    case PATHPREF_STARTUP: s_startupname = n; return 0;
    default: return -1;
    }
}

short path_getprefstring(short kind, short slot, t_symbol **name) {
    if (!name) return -1;
    t_symbol *s = nullptr;
    switch (kind) {
    case PATHPREF_SEARCH:
        s = s_slots[clamped(slot)].name;
        if (!in_use(s)) {
            *name = none();
            return 0;
        }
        break;
    case PATHPREF_HELP: s = s_helpname ? s_helpname : none(); break;
    case PATHPREF_STARTUP: s = gensym("zam-startup"); break;
    default: *name = none(); return -1;
    }
    if (!in_use(s)) {
        *name = none();
        return 1;
    }
    char buf[PATH_CHAR_MAX];
    if (path_nameconform(s->s_name, buf, 0, PATH_KIND_KEEP)) {
        error("path_getprefstring: path_nameconform");
        *name = s;
        return -1;
    }
    *name = gensym(buf);
    return *name == none() ? 1 : 0;
}

short path_getpreflabel(short kind, short slot, t_symbol **label) {
    if (!label || kind != PATHPREF_SEARCH) return -1;
    *label = s_slots[clamped(slot)].label;
    return 0;
}

short path_getprefflags(short kind, short slot, short *flags) {
    if (!flags || kind != PATHPREF_SEARCH) return -1;
    *flags = s_slots[clamped(slot)].flags;
    return 0;
}

// Gives one more than the highest slot with a name or label, so gaps count: with slots 1 and 3 in
// use it returns 4, with none in use 1. Other kinds hold a single name.
short path_getprefsize(short kind) {
    if (kind != PATHPREF_SEARCH) return 1;
    size_t last = 0;
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (in_use(s_slots[i].name) || in_use(s_slots[i].label)) last = i + 1;
    return static_cast<short>(last + 1);
}

} // extern "C"
