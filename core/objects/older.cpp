// Functions kept from the older object interface: placeholders, clock and
// time wrappers, settings, event serial numbers, assistance string lists
// and named connections.
#include "zam/zam_class.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_inletoutlet.h"
#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_older.h"
#include "zam/zam_startfolders.h"
#include "zam/zam_post.h"
#include "zam/zam_sched.h"
#include "zam/zam_search.h"
#include "zam/zam_symbol.h"
#include "zam/zam_systhread.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Keeps older entry points working by forwarding them to current calls, returning plain settings,
// or doing nothing. Two parts hold state. Assistance strings live in a table keyed by number,
// which sysres_addstring fills and assist_string reads through sysres_getstring. Named connections
// hang from a symbol's s_thing and join one server to a chain of clients, whose next pointers are
// stored in the clients and reached through a link function they supply. Both the table and the
// connection class are built on first use.
std::atomic<t_atom_long> s_support_event_serialno{0};
std::atomic<t_atom_long> s_support_event_hipri_serialno{0};

t_hashtab *s_strings = nullptr;
std::once_flag s_strings_once;

void make_strings() {
    s_strings = hashtab_new(0);
    // call_once counts this as done, so a failed allocation is not retried and the string
    // functions keep finding no table.
    if (!s_strings) return;
    // The lists belong to their callers: the table never frees them.
    hashtab_flags(s_strings, 2);
    hashtab_readonly(s_strings, 1);
}

// The number itself is carried in the pointer, so 128 becomes the pointer value 128. It is a key
// and must never be dereferenced as a symbol.
t_symbol *number_key(short number) { return reinterpret_cast<t_symbol *>(static_cast<t_ptr_int>(number)); }

// ---- Connections. ----

struct Connection {
    // The first two fields stand where an object header has its message list and magic number,
    // which find checks and freeobject relies on.
    t_messlist *c_messlist;
    t_ptr_int c_magic;
    t_symbol *c_name;
    void *c_server;
    // Head of the client chain, null when empty. The connection stores no other client pointers.
    void *c_first;
    // Given a client, returns the next one and sets the cell to the address of that client's own
    // next pointer. Null until a client has supplied one.
    t_connection_linkfn c_link;
};

t_messlist *s_connection_class = nullptr;
std::once_flag s_connection_once;

// Runs from freeobject, which releases the memory afterwards. The name is cleared only if it still
// points here, so a newer binding survives.
void connection_free(Connection *c) {
    if (c && c->c_name && c->c_name->s_thing == reinterpret_cast<t_object *>(c)) c->c_name->s_thing = nullptr;
}

// c_new fills the record opened by c_setup, and c_install closes it and stores the message list.
// The tiny flag of 1 keeps the header code and freeobject away from inlet and outlet words, which
// a Connection does not have.
void build_connection_class() {
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym("connection"), as_method(connection_free), sizeof(Connection), 1, 0);
    c_install(&s_connection_class);
}

constexpr size_t kNameMax = 246;

// Adds a suffix so that connection names don't collide with ordinary symbols. At most 246
// characters of the name are kept; with the 8 of ".connect" and the terminator that fills the 255
// bytes exactly. Names that differ only after that point share one connection.
t_symbol *connection_name(const char *name) {
    char buf[kNameMax + sizeof ".connect"];
    std::snprintf(buf, sizeof buf, "%.*s.connect", static_cast<int>(kNameMax), name ? name : "");
    return gensym(buf);
}

Connection *find(t_symbol *s) {
    auto *c = reinterpret_cast<Connection *>(s->s_thing);
    if (!c || !s_connection_class) return nullptr;
    // s_thing may hold some other kind of object, so both the magic number and the message list
    // must match. The list is compared with + 1 because obj_header skips the first entry, which
    // holds the class.
    if (c->c_magic != static_cast<t_ptr_int>(ZAM_MAGIC) || c->c_messlist != s_connection_class + 1) return nullptr;
    return c;
}

Connection *make(t_symbol *s) {
    std::call_once(s_connection_once, build_connection_class);
    if (!s_connection_class) return nullptr;
    auto *c = static_cast<Connection *>(c_newobject(s_connection_class));
    if (!c) return nullptr;
    c->c_name = s;
    c->c_server = nullptr;
    c->c_first = nullptr;
    c->c_link = nullptr;
    // From here on find returns this connection for the name.
    s->s_thing = reinterpret_cast<t_object *>(c);
    return c;
}

// Every client, in chain order, hears the selector.
void tell_clients(Connection *c, t_symbol *selector, void *argument) {
    if (!c->c_link) return;
    void *client = c->c_first;
    while (client) {
        void **cell = nullptr;
        // The next client is fetched before the call, since the method may unlink or free the
        // client it is sent to.
        void *next = c->c_link(client, &cell);
        method m = getfn(static_cast<t_object *>(client), selector);
        if (m) m(client, c->c_server, argument);
        client = next;
    }
}

void unlink_client(Connection *c, void *x) {
    if (!c->c_link) return;
    void **cell = nullptr;
    // The successor of x is read first; it then replaces x in the previous client's cell or at the
    // head. In a chain A, B, C, removing B makes A point to C. If x is not in the chain, nothing
    // changes.
    void *after = c->c_link(x, &cell);
    void *prev = nullptr;
    void *client = c->c_first;
    while (client) {
        void **ccell = nullptr;
        void *next = c->c_link(client, &ccell);
        if (client == x) {
            if (prev) {
                void **pcell = nullptr;
                c->c_link(prev, &pcell);
                if (pcell) *pcell = after;
            } else {
                c->c_first = after;
            }
        } else {
            prev = client;
        }
        client = next;
    }
}

} // namespace

extern "C" {

double g_zam_exttime = 0.0;
short g_zam_extfmt = 0;
short g_zam_noworrymove = 0;
short g_zam_versionnumber = 0;
short g_zam_tempresfile = 0;

// ---- Errors and placeholders. ----

void exterror(const char *format, ...) {
    // Posted even when format is null, so the error still leaves a trace.
    post("%c external object error:", 0xA5);
    if (!format) return;
    char text[2049];
    va_list ap;
    va_start(ap, format);
    // Text beyond 2048 characters is cut. It is then posted through "%s", so a percent sign in it
    // is not read as a format again.
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    post("%s", text);
}

void c_notyet(void) { exterror("function not yet implemented"); }
void SIOUXclrscr(void) {}
void *callback_new(void) { return nullptr; }

// ---- Clocks and time. ----

void clock_xdelay(t_clock *c, t_atom_long delay) { clock_delay(c, delay); }
void clock_xset(t_clock *c, t_atom_long time) { clock_set(c, time); }
void clock_xunset(t_clock *c) { clock_unset(c); }

namespace {
// Drops the fraction and clamps to the 32-bit range, as converting an out-of-range double is
// undefined: 1.9 gives 1 and 3000000000.0 gives 2147483647. NaN, the one value unequal to itself,
// gives 0.
t_atom_long truncated(double t) {
    if (!(t == t)) return 0;
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return static_cast<t_atom_long>(t);
}
} // namespace

t_atom_long getschedtime(void) { return truncated(zam_clock_gettime()); }
t_atom_long gettime(void) { return truncated(zam_clock_gettime()); }
t_atom_long getexttime(void) { return truncated(g_zam_exttime); }
short clock_getextfmt(void) { return g_zam_extfmt; }

// ---- Settings. ----

short defvolume(void) { return path_getdefault(); }
void wind_noworrymove(short n) { g_zam_noworrymove = n; }
short zamversion(void) { return g_zam_version; }
short tempfile(void) { return g_zam_tempresfile; }

// ---- Creation and event serial numbers. ----

void *newinstance(t_symbol *s, short argc, t_atom *argv) {
    if (!s) return nullptr;
    // The class name is sent as a message to the creation object, with the arguments passed along.
    return typedmess(&g_zam_qnewobj, s, argc, argv);
}

// The main thread and all other threads count separately, and evnum_get picks the counter by the
// same test. Compare serial numbers only if they were read on the same side.
void evnum_incr(void) {
    if (systhread_ismainthread()) s_support_event_serialno.fetch_add(1);
    else s_support_event_hipri_serialno.fetch_add(1);
    gensym("")->s_thing = nullptr;
}

t_atom_long evnum_get(void) {
    return systhread_ismainthread() ? s_support_event_serialno.load() : s_support_event_hipri_serialno.load();
}

// ---- Assistance strings. ----

void sysres_addstring(const void *list, short number) {
    std::call_once(s_strings_once, make_strings);
    if (!s_strings) return;
    if (!list) {
        hashtab_chuckkey(s_strings, number_key(number));
        return;
    }
    hashtab_store(s_strings, number_key(number), static_cast<t_object *>(const_cast<void *>(list)));
}

// A list is a short count followed by strings, each with a length byte in front. With the strings
// "abc" and "de", asking for number 2 steps over 1 + 3 bytes and copies "de". Numbers below 1 mean
// the first string. Failure returns -1 with dst empty; dst needs room for up to 255 characters and
// a terminator.
short sysres_getstring(short number, short n, char *dst) {
    if (!dst) return -1;
    dst[0] = 0;
    if (!s_strings) return -1;
    t_object *value = nullptr;
    if (hashtab_lookup(s_strings, number_key(number), &value) || !value) return -1;
    const auto *p = reinterpret_cast<const unsigned char *>(value);
    short count;
    // Copied bytewise because the list need not be aligned for a short.
    std::memcpy(&count, p, sizeof count);
    p += sizeof count;
    if (n <= 0) n = 1;
    if (n > count) return -1;
    // The lengths are unsigned bytes: strings of 128 to 255 characters are
    // stepped over whole.
    for (short i = 1; i < n; i++) p += 1 + *p;
    const size_t len = *p;
    std::memcpy(dst, p + 1, len);
    dst[len] = 0;
    return 0;
}

void assist_string(short list, t_atom_long message, t_atom_long index, short firstinlet, short firstoutlet,
                   char *dst, ...) {
    if (!dst) return;
    char format[ASSIST_STRING_MAXSIZE];
    // Message 1 counts from the first inlet string, anything else from the first outlet string.
    // With firstoutlet 4, outlet index 2 reads string 6.
    const t_atom_long which = index + (message == 1 ? firstinlet : firstoutlet);
    // The range is checked before narrowing, as a larger sum would wrap and pick a different
    // string.
    if (which < INT16_MIN || which > INT16_MAX ||
        sysres_getstring(list, static_cast<short>(which), format) != 0) {
        dst[0] = 0;
        return;
    }
    // The caller's buffer is the assistance buffer: the text is cut to fit
    // and always terminated.
    va_list ap;
    va_start(ap, dst);
    std::vsnprintf(dst, ASSIST_STRING_MAXSIZE, format, ap);
    va_end(ap);
}

// Index 0 leaves the flag as the caller set it; any other index sets it to 1.
void stdinletinfo(void *, void *, t_atom_long index, char *flag) {
    if (index && flag) *flag = 1;
}

// These leave the buffer untouched, so a caller must have set it beforehand if it reads it.
void stdassist(void *, void *, t_atom_long, t_atom_long, char *) {}
void assist_text(void *, void *, t_atom_long, t_atom_long, char *) {}
void assist_sprintf(char *, const char *, ...) {}

// ---- Named connections. ----

void connection_server(void *x, const char *name) {
    if (!x) return;
    t_symbol *s = connection_name(name);
    Connection *c = find(s);
    if (!c) {
        c = make(s);
        // A new connection has no clients yet, so there is nobody to tell.
        if (c) c->c_server = x;
        return;
    }
    static t_symbol *const s_freeserver = gensym("freeserver");
    static t_symbol *const s_newserver = gensym("newserver");
    // The old server is still in place during this call, so clients receive it as the one going
    // away. The second message then carries the new one.
    if (c->c_server) tell_clients(c, s_freeserver, nullptr);
    c->c_server = x;
    tell_clients(c, s_newserver, nullptr);
}

// Returns the current server, or null when there is none yet or no connection could be made. A
// server of another class gives -1 and the client does not join. Without a link function the call
// is only a query.
void *connection_client(void *x, const char *name, t_symbol *classname, t_connection_linkfn link) {
    if (!x) return nullptr;
    t_symbol *s = connection_name(name);
    Connection *c = find(s);
    if (!c) c = make(s);
    if (!c) return nullptr;
    if (c->c_server && classname && object_classname(c->c_server) != classname) return reinterpret_cast<void *>(-1);
    if (!link) return c->c_server;
    c->c_link = link;
    // A client already in the chain stays where it is.
    for (void *client = c->c_first; client;) {
        if (client == x) return c->c_server;
        void **cell = nullptr;
        client = link(client, &cell);
    }
    // The new client ends the chain.
    void **own = nullptr;
    link(x, &own);
    // The new client's next pointer is cleared before it joins, because it may hold an old value
    // and the walks stop at null.
    if (own) *own = nullptr;
    if (!c->c_first) {
        c->c_first = x;
    } else {
        void *last = c->c_first;
        void **cell = nullptr;
        // When link returns null, last is the final client and cell is its next pointer, which
        // then receives x.
        for (void *next = link(last, &cell); next; next = link(last, &cell)) last = next;
        if (cell) *cell = x;
    }
    return c->c_server;
}

void connection_send(void *x, const char *name, t_symbol *selector, void *argument) {
    if (!x || !selector) return;
    Connection *c = find(connection_name(name));
    // Only the registered server may send; calls from other objects are ignored.
    if (c && c->c_server == x) tell_clients(c, selector, argument);
}

void connection_delete(void *x, const char *name) {
    if (!x) return;
    Connection *c = find(connection_name(name));
    if (!c) return;
    if (c->c_server == x) {
        // A departing server frees the connection if it has no clients. Otherwise they are told,
        // and the connection stays with no server so that a later connection_server can take it
        // over.
        if (!c->c_first) {
            freeobject(reinterpret_cast<t_object *>(c));
            return;
        }
        static t_symbol *const s_freeserver = gensym("freeserver");
        tell_clients(c, s_freeserver, nullptr);
        c->c_server = nullptr;
        return;
    }
    unlink_client(c, x);
}

// The first atom chooses the message. A lone long, float or symbol goes out as itself, 3 4 goes
// out as a list, and the symbol set followed by 5 goes out as message set with one argument. Other
// leading types send nothing and return null.
void *outlet_atoms(void *o, short argc, t_atom *argv) {
    if (!o || argc <= 0 || !argv) return nullptr;
    const short t = argv[0].a_type;
    if (argc == 1) {
        if (t == A_LONG) return outlet_int(o, argv[0].a_w.w_long);
        if (t == A_FLOAT) return outlet_float(o, argv[0].a_w.w_float);
        if (t == A_SYM) return outlet_anything(o, argv[0].a_w.w_sym, 0, nullptr);
        return nullptr;
    }
    if (t == A_LONG || t == A_FLOAT) return outlet_list(o, gensym("list"), argc, argv);
    if (t == A_SYM) return outlet_anything(o, argv[0].a_w.w_sym, static_cast<short>(argc - 1), argv + 1);
    return nullptr;
}

} // extern "C"
