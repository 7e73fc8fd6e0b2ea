// The remote-object server: the process-wide "zamserver" that listens
// through a "tcpconnection" (a TCP port on the loopback address or this
// user's local socket), reads one request per accepted connection on that
// connection's own thread, and runs the request on the main thread, where
// it writes the response.  It keeps a table of the objects handed out to
// the peer, by number.
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace zamremote;

namespace {

constexpr size_t kPeerUrlSize = 1024;
// Entries one server keeps for its peer; more requests for new ones fail.
constexpr size_t kMaxEntries = 65536;

struct Impl;

struct t_zamserver {
    t_object ob;
    std::shared_ptr<Impl> *impl;
};

// One request: read on the connection's thread, run on the main thread.
struct t_zamservercontext {
    t_object ob;
    Impl *server;
    t_object *connection;
    t_symbol *selector;
    long argc;
    t_atom *argv;
    long flags;
    long contentlength;
    char *content;
    long done; // guarded by the server's lock
};

// An entry of the object table.  It is attached to its object, whose free
// clears it.
struct t_serverobject {
    t_object ob;
    t_symbol *bound; // owned entries: a unique symbol whose thing is the object
    t_object *object;
    long id;
    long owned;
    Impl *server;
};

struct Impl {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<t_zamservercontext *> pending;
    bool stopping = false;

    // The table; the lock also guards entries' objects, which a free
    // notification may clear on any thread.
    std::mutex tablelock;
    std::map<long, t_serverobject *> table;
    long nextid = 1;

    t_object *listener = nullptr;
    // What the listener sends "handleconnection": lives as long as this
    // state, so that connection threads never reach a freed server.
    t_object *handler = nullptr;
    // Listeners stopped whose connection threads are still to be waited for.
    std::vector<t_object *> closing;
    t_atom startparam;
    t_symbol *peer = nullptr;
    t_qelem *service = nullptr;
};

t_class *s_server_class = nullptr;
t_class *s_context_class = nullptr;
t_class *s_entry_class = nullptr;
t_class *s_handler_class = nullptr;

struct t_handler {
    t_object ob;
    Impl *impl;
};
t_zamserver *s_instance = nullptr;
t_zamservercontext *s_current = nullptr;
long s_passes = 0;     // passes under way (nested)
long s_passcount = 0;  // passes so far, for the trace

std::shared_ptr<Impl> impl_of(t_zamserver *x) { return x && x->impl ? *x->impl : nullptr; }

bool valid_object(const t_object *x) {
    return x && static_cast<t_ptr_uint>(x->o_magic) == ZAM_MAGIC && x->o_messlist;
}

bool named(const t_atom *a) { return atom_gettype(a) == A_SYM && atom_getsym(a) && atom_getsym(a)->s_name[0]; }

t_atom long_atom(long v) {
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(v));
    return a;
}

// ---- Table entries. ----

void *entry_notify(t_serverobject *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg != gensym("free") || sender != x->object) return nullptr;
    std::lock_guard<std::mutex> g(x->server->tablelock);
    // The object goes: the entry no longer hands it out.
    if (x->owned && x->bound && x->bound->s_thing == x->object) x->bound->s_thing = nullptr;
    x->object = nullptr;
    return nullptr;
}

void entry_free(t_serverobject *x) {
    t_object *o = nullptr;
    {
        std::lock_guard<std::mutex> g(x->server->tablelock);
        o = x->object;
        x->object = nullptr;
        // A found object's name is not the entry's.
        if (o && x->owned && x->bound && x->bound->s_thing == o) x->bound->s_thing = nullptr;
    }
    if (!o) return;
    object_detach_byptr(x, o);
    if (x->owned && valid_object(o)) object_free(o);
}

// A new entry for the object (null when it cannot be attached to it).
t_serverobject *entry_new(Impl *server, t_symbol *s, t_object *obj, long id, long owned) {
    auto *x = static_cast<t_serverobject *>(object_alloc(s_entry_class));
    if (!x) return nullptr;
    x->server = server;
    x->id = id;
    x->owned = owned;
    x->bound = s ? s : symbol_unique();
    x->object = obj;
    if (object_attach_byptr_register(x, obj, gensym("nobox")) != 0) {
        x->object = nullptr;
        object_free(x);
        return nullptr;
    }
    if (!s && x->bound) x->bound->s_thing = obj;
    return x;
}

// Stores an entry under a new id: 0, or -1 when the table is full or the
// entry cannot be made (the id is used up all the same).
long store(Impl &st, t_object *obj, t_symbol *name, long owned, long &id) {
    id = st.nextid++;
    {
        std::lock_guard<std::mutex> g(st.tablelock);
        if (st.table.size() >= kMaxEntries) return -1;
    }
    t_serverobject *e = entry_new(&st, name, obj, id, owned);
    if (!e) return -1;
    std::lock_guard<std::mutex> g(st.tablelock);
    st.table[id] = e;
    return 0;
}

// The object under an id, checked again at every use.
t_object *lookup(Impl &st, long id) {
    std::lock_guard<std::mutex> g(st.tablelock);
    auto it = st.table.find(id);
    t_object *o = it == st.table.end() ? nullptr : it->second->object;
    if (!o || !valid_object(o)) {
        zamremote_cpost(0, "zamserver_getobjectfromid: NULL object: so=%p bound_symbol=%s\n",
                        it == st.table.end() ? nullptr : static_cast<void *>(it->second),
                        it == st.table.end() || !it->second->bound ? "" : it->second->bound->s_name);
        return nullptr;
    }
    return o;
}

bool in_table(Impl &st, t_object *o) {
    std::lock_guard<std::mutex> g(st.tablelock);
    for (auto &it : st.table)
        if (it.second->object == o) return true;
    return false;
}

void free_table(Impl &st) {
    std::map<long, t_serverobject *> entries;
    {
        std::lock_guard<std::mutex> g(st.tablelock);
        entries.swap(st.table);
    }
    for (auto &it : entries) object_free(it.second);
}

// ---- Responses. ----

void respond(t_zamservercontext *c, const char *selector, const std::vector<t_atom> &atoms, long clen = 0,
             const char *content = nullptr) {
    zamremote_sendmessage(c->connection, gensym(selector), static_cast<long>(atoms.size()), atoms.data(), 0, clen,
                          content);
}

// The answer to a request that is not served: "<selector>_response" with
// -1, so that a waiting client fails at once.
void respond_failure(t_zamservercontext *c) {
    const char *s = c->selector ? c->selector->s_name : "";
    if (strlen(s) + 10 >= 2000) return;
    std::string sel = std::string(s) + "_response";
    respond(c, sel.c_str(), {long_atom(-1)});
}

// ---- Commands (main thread). ----

t_zam_err set_result(t_atom *rv, long r) {
    if (rv) atom_setlong(rv, static_cast<t_atom_long>(r));
    return static_cast<t_zam_err>(r);
}

t_zam_err cmd_new_typed(t_zamservercontext *c, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    Impl &st = *c->server;
    long result = -1, id = 0;
    if (argc >= 2 && named(argv) && named(argv + 1)) {
        void *o = nullptr;
        for (int attempt = 0; attempt < 2 && !o; ++attempt) {
            o = object_new_typed(atom_getsym(argv), atom_getsym(argv + 1), static_cast<t_atom_long>(argc - 2),
                                 argv + 2);
            if (o) break;
            cpost("loading audio lib!\n");
            // Making a "cycle~" loads the audio library, where that class
            // lives; without such a class nothing happens.
            if (!gensym("dsp")->s_thing) {
                void *probe = newinstance(gensym("cycle~"), 0, nullptr);
                if (probe) freeobject(static_cast<t_object *>(probe));
            }
        }
        if (o) result = store(st, static_cast<t_object *>(o), nullptr, 1, id);
        if (o && result != 0) {
            object_free(o);
        }
    }
    respond(c, "object_new_typed_response", {long_atom(result), long_atom(result == 0 || id ? id : 0)});
    return set_result(rv, result);
}

t_zam_err cmd_get(t_zamservercontext *c, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    Impl &st = *c->server;
    long result = -1, id = 0;
    // Only an object passes: a name's thing may be any block.
    if (argc >= 1 && named(argv) && valid_object(atom_getsym(argv)->s_thing))
        result = store(st, atom_getsym(argv)->s_thing, atom_getsym(argv), 0, id);
    respond(c, "object_get_response", {long_atom(result), long_atom(result == 0 ? id : 0)});
    return set_result(rv, result);
}

t_zam_err cmd_free(t_zamservercontext *c, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    Impl &st = *c->server;
    long result = -1;
    if (argc >= 1) {
        t_serverobject *e = nullptr;
        {
            std::lock_guard<std::mutex> g(st.tablelock);
            auto it = st.table.find(static_cast<long>(atom_getlong(argv)));
            if (it != st.table.end()) {
                e = it->second;
                st.table.erase(it);
            }
        }
        if (e) {
            object_free(e);
            result = 0;
        }
    }
    respond(c, "object_free_response", {long_atom(result)});
    return set_result(rv, result);
}

bool is_data_class(t_object *o) {
    t_symbol *cls = object_classname(o);
    return cls == gensym("dictionary") || cls == gensym("atomarray") || cls == gensym("string");
}

t_zam_err cmd_method_typed(t_zamservercontext *c, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    Impl &st = *c->server;
    long result = -1;
    t_atom ret;
    atom_setlong(&ret, 0);
    ret.a_type = A_NOTHING;
    t_object *o = argc >= 2 && atom_gettype(argv + 1) == A_SYM ? lookup(st, static_cast<long>(atom_getlong(argv)))
                                                               : nullptr;
    if (o) {
        zamremote_cpost(0, "zamservercontext_object_method_typed: calling %s method on %p\n",
                        atom_getsym(argv + 1)->s_name, static_cast<void *>(o));
        result = static_cast<long>(object_method_typed(o, atom_getsym(argv + 1), static_cast<t_atom_long>(argc - 2),
                                                       argv + 2, &ret));
    }
    t_handle blob = nullptr;
    if (atom_gettype(&ret) == A_OBJ) {
        auto *r = static_cast<t_object *>(atom_getobj(&ret));
        atom_setlong(&ret, 0);
        if (valid_object(r) && object_getmethod(r, gensym("serializeblob"))) {
            atom_setsym(&ret, object_classname(r));
            object_method(r, gensym("serializeblob"), &blob);
        } else if (r) {
            cpost("zamservercontext_object_method_typed: object atom but no serializeblob\n");
        }
        // Only a data object made for the caller is the caller's to free:
        // not the object called, nor one handed out or registered.
        t_symbol *ns = nullptr, *name = nullptr;
        if (valid_object(r) && r != o && is_data_class(r) && !in_table(st, r) &&
            object_findregisteredbyptr(&ns, &name, r) != 0)
            object_free(r);
    }
    const long clen = blob ? static_cast<long>(sysmem_handlesize(blob)) : 0;
    respond(c, "object_method_typed_response", {long_atom(result), ret}, clen, blob ? *blob : nullptr);
    if (blob) sysmem_freehandle(blob);
    return set_result(rv, result);
}

t_zam_err cmd_attr_setvalueof(t_zamservercontext *c, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    Impl &st = *c->server;
    long result = -1;
    t_object *o = argc >= 2 && named(argv + 1) ? lookup(st, static_cast<long>(atom_getlong(argv))) : nullptr;
    if (o) {
        t_symbol *name = atom_getsym(argv + 1);
        zamremote_cpost(0, "zamservercontext_object_attr_setvalueof: attrname=%s and obj=%p\n", name->s_name,
                        static_cast<void *>(o));
        // What a user may not set, a peer may not either.
        if (!object_attr_usercanset(o, name))
            error("zamserver: attribute \"%s\" of %s can't be set", name->s_name, object_classname(o)->s_name);
        else
            result = static_cast<long>(
                object_attr_setvalueof(o, name, static_cast<t_atom_long>(argc - 2), argv + 2));
    }
    respond(c, "object_attr_setvalueof_response", {long_atom(result)});
    return set_result(rv, result);
}

t_zam_err cmd_attr_getvalueof(t_zamservercontext *c, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    Impl &st = *c->server;
    long result = -1;
    std::vector<t_atom> out;
    t_object *o = argc >= 2 && named(argv + 1) ? lookup(st, static_cast<long>(atom_getlong(argv))) : nullptr;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (o) {
        zamremote_cpost(0, "zamservercontext_object_attr_getvalueof: attrname=%s obj=%p\n",
                        atom_getsym(argv + 1)->s_name, static_cast<void *>(o));
        result = static_cast<long>(object_attr_getvalueof(o, atom_getsym(argv + 1), &ac, &av));
    }
    out.push_back(long_atom(result));
    if (av && ac > 0) out.insert(out.end(), av, av + ac);
    if (av) sysmem_freeptr(av);
    respond(c, "object_attr_getvalueof_response", out);
    return set_result(rv, result);
}

bool is_command(t_symbol *s) {
    static const char *const names[] = {"object_new_typed",       "object_get",
                                        "object_free",            "object_method_typed",
                                        "object_attr_setvalueof", "object_attr_getvalueof"};
    for (const char *n : names)
        if (s == gensym(n)) return true;
    return false;
}

void context_free(t_zamservercontext *c) {
    if (c->argv) sysmem_freeptr(c->argv);
    if (c->content) sysmem_freeptr(c->content);
    c->argv = nullptr;
    c->content = nullptr;
}

void processconnection(t_zamservercontext *c) {
    t_zamservercontext *previous = s_current;
    s_current = c;
    if (is_command(c->selector)) {
        t_atom rv;
        object_method_typed(c, c->selector, static_cast<t_atom_long>(c->argc), c->argv, &rv);
    } else {
        // No other message of the context is the peer's to send.
        error("zamserver: doesn't understand \"%s\"", c->selector ? c->selector->s_name : "");
        respond_failure(c);
        object_method(c->connection, gensym("disconnect"));
    }
    s_current = previous;
    if (c->argv) sysmem_freeptr(c->argv);
    if (c->content) sysmem_freeptr(c->content);
    c->argv = nullptr;
    c->content = nullptr;
    c->argc = 0;
    c->contentlength = 0;
}

// ---- Connection threads. ----

// "handleconnection", sent by the listener on the connection's own thread:
// reads the request, queues it for the main thread, waits until it ran and
// the client closed; then frees the request and the connection.
void *handleconnection(t_handler *x, t_object *conn) {
    zamremote_cpost(0, "zamserver_handleconnection in\n");
    // The server's state outlives every connection thread (its teardown
    // waits for them); the server object itself may go first.
    Impl *st = x ? x->impl : nullptr;
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    if (!st || zamremote_readmessage(conn, &sel, &argc, &argv, &flags, &clen, &content) != 0) {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
        object_free(conn);
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    }
    auto *c = static_cast<t_zamservercontext *>(object_alloc(s_context_class));
    if (!c) {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
        object_free(conn);
        return reinterpret_cast<void *>(static_cast<t_ptr_int>(-1));
    }
    c->server = st;
    c->connection = conn;
    c->selector = sel;
    c->argc = argc;
    c->argv = argv;
    c->flags = flags;
    c->contentlength = clen;
    c->content = content;
    bool queued = false;
    {
        std::lock_guard<std::mutex> g(st->lock);
        if (!st->stopping) {
            st->pending.push_back(c);
            queued = true;
        }
    }
    if (queued) {
        qelem_set(st->service);
        wake_readers();
        std::unique_lock<std::mutex> g(st->lock);
        st->changed.wait(g, [&] { return c->done != 0; });
    }
    zamremote_cpost(0, "zamserver_handleconnection: calling waitforclientdisconnect\n");
    object_method(conn, gensym("waitforclientdisconnect"));
    zamremote_cpost(0, "zamserver_handleconnection: back from waitforclientdisconnect \n");
    // The request goes here, then its connection: the server's teardown
    // waits for the connections, so nothing of it is used after this.
    object_free(c);
    object_free(conn);
    return nullptr;
}

// ---- Starting and stopping. ----

void start_listening(t_zamserver *x, t_symbol *, short argc, t_atom *argv) {
    std::shared_ptr<Impl> st = impl_of(x);
    // Not again after a failure, and not after a later start.
    if (!st || argc < 1 || st->listener || !st->peer) return;
    t_object *l = tcpconnection_new();
    if (!l) return;
    t_atom av[2];
    av[0] = argv[0];
    atom_setobj(av + 1, st->handler);
    st->stopping = false;
    if (tcpconnection_startlistening(l, 2, av) != 0) {
        object_free(l);
        // Nobody can reach this server: no peer address is given out.
        error("zamserver: not listening; no remote address");
        st->peer = nullptr;
        return;
    }
    st->listener = l;
}

// Stops listening and answers every waiting request with a failure; the
// listener is kept to be closed.
t_object *stop_accepting(Impl &st) {
    t_object *l = st.listener;
    if (!l) return nullptr;
    object_method(l, gensym("stoplistening"));
    st.listener = nullptr;
    std::lock_guard<std::mutex> g(st.lock);
    st.stopping = true;
    for (t_zamservercontext *c : st.pending) {
        respond_failure(c);
        c->done = 1;
    }
    st.pending.clear();
    st.changed.notify_all();
    return l;
}

// Wakes every connection thread of a stopped listener, waits until each
// has ended and frees the listener.  Never inside a free function (the
// threads free objects too) nor inside a request (its thread waits for it).
void close_listener(Impl &st, t_object *l) {
    tcpconnection_closeaccepted(l);
    object_free(l);
    std::lock_guard<std::mutex> g(st.lock);
    st.stopping = false;
}

void destroy(const std::shared_ptr<Impl> &st) {
    if (t_object *l = stop_accepting(*st)) st->closing.push_back(l);
    for (t_object *l : st->closing) close_listener(*st, l);
    st->closing.clear();
    // Objects made for the peer go with the server.
    free_table(*st);
    if (st->service) qelem_free(st->service);
    st->service = nullptr;
    if (st->handler) object_free(st->handler);
    st->handler = nullptr;
}

// Servers (or their stopped listeners) whose end must wait: for the
// outermost service pass, or for a main-thread pass outside any free.
std::vector<std::shared_ptr<Impl>> s_doomed;
std::vector<std::shared_ptr<Impl>> s_closing;
t_qelem *s_reaper = nullptr;

void reap() {
    if (s_passes > 0) return;
    std::vector<std::shared_ptr<Impl>> closing, doomed;
    closing.swap(s_closing);
    doomed.swap(s_doomed);
    for (auto &st : closing) {
        for (t_object *l : st->closing) close_listener(*st, l);
        st->closing.clear();
    }
    for (auto &st : doomed) destroy(st);
}

void reap_qfn(void *) { reap(); }

void reap_later() {
    if (!s_reaper) s_reaper = qelem_new(nullptr, as_method(reap_qfn));
    if (s_reaper) qelem_set(s_reaper);
}

void zamserver_free(t_zamserver *x) {
    std::shared_ptr<Impl> st = impl_of(x);
    if (s_instance == x) {
        s_instance = nullptr;
        gensym("s_zamserver_instance")->s_thing = nullptr;
    }
    delete x->impl;
    x->impl = nullptr;
    if (!st) return;
    if (s_passes > 0 || st->listener || !st->closing.empty()) {
        // Still listening, or inside a request: its connection threads are
        // waited for later, on the main thread (they also free objects,
        // which waits for this free to end).
        if (t_object *l = stop_accepting(*st)) st->closing.push_back(l);
        s_doomed.push_back(st);
        reap_later();
    } else {
        destroy(st);
    }
}

void quit_free(void *) {
    if (!s_instance) return;
    zamserver_stop(&s_instance->ob);
    object_free(s_instance);
    reap();
}

void service_qfn(void *) { zamserver_serviceconnections(0); }

void *zamserver_start_method(t_zamserver *x, t_symbol *s, long argc, t_atom *argv) {
    zamserver_start(&x->ob, s, static_cast<t_atom_long>(argc), argv);
    return nullptr;
}

void *zamserver_stop_method(t_zamserver *x) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(zamserver_stop(&x->ob)));
}

} // namespace

namespace zamremote {

void zamserver_initclass() {
    t_class *c = class_new("zamserver", nullptr, as_method(zamserver_free), sizeof(t_zamserver), nullptr, 0);
    // Freeing a server withdraws its deferred start.
    c->c_flags |= CLASS_FLAG_PURGE;
    class_addmethod(c, as_method(zamserver_start_method), "start", A_GIMME, 0);
    class_addmethod(c, as_method(zamserver_stop_method), "stop", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_server_class = c;

    // Named like the server (its connections speak for it), in a
    // namespace of its own.
    t_class *h = class_new("zamserver", nullptr, nullptr, sizeof(t_handler), nullptr, 0);
    class_addmethod(h, as_method(handleconnection), "handleconnection", A_CANT, 0);
    class_register(gensym("zamserver_private"), h);
    s_handler_class = h;

    t_class *k = class_new("zamservercontext", nullptr, as_method(context_free), sizeof(t_zamservercontext), nullptr,
                           0);
    class_addmethod(k, as_method(cmd_new_typed), "object_new_typed", A_GIMMEBACK, 0);
    class_addmethod(k, as_method(cmd_get), "object_get", A_GIMMEBACK, 0);
    class_addmethod(k, as_method(cmd_free), "object_free", A_GIMMEBACK, 0);
    class_addmethod(k, as_method(cmd_method_typed), "object_method_typed", A_GIMMEBACK, 0);
    class_addmethod(k, as_method(cmd_attr_setvalueof), "object_attr_setvalueof", A_GIMMEBACK, 0);
    class_addmethod(k, as_method(cmd_attr_getvalueof), "object_attr_getvalueof", A_GIMMEBACK, 0);
    class_register(gensym("nobox"), k);
    s_context_class = k;

    t_class *e = class_new("serverobject", nullptr, as_method(entry_free), sizeof(t_serverobject), nullptr, 0);
    class_addmethod(e, as_method(entry_notify), "notify", A_CANT, 0);
    class_register(gensym("nobox"), e);
    s_entry_class = e;
}

long zamserver_runrequest(t_object *connection, t_symbol *selector, long argc, const t_atom *argv, long flags,
                          long contentlength, const char *content) {
    std::shared_ptr<Impl> st = impl_of(s_instance);
    if (!st || !connection || !selector) return -1;
    auto *c = static_cast<t_zamservercontext *>(object_alloc(s_context_class));
    if (!c) return -1;
    c->server = st.get();
    c->connection = connection;
    c->selector = selector;
    c->flags = flags;
    if (argc > 0 && argv) {
        c->argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_atom_long>(sizeof(t_atom)) * argc));
        if (c->argv) {
            memcpy(c->argv, argv, sizeof(t_atom) * static_cast<size_t>(argc));
            c->argc = argc;
        }
    }
    if (contentlength > 0 && content) {
        c->content = static_cast<char *>(sysmem_newptr(contentlength + 1));
        if (c->content) {
            memcpy(c->content, content, static_cast<size_t>(contentlength));
            c->content[contentlength] = 0;
            c->contentlength = contentlength;
        }
    }
    ++s_passes;
    processconnection(c);
    --s_passes;
    object_free(c);
    if (s_passes == 0 && (!s_doomed.empty() || !s_closing.empty())) reap();
    return 0;
}

long servable_pending() {
    std::shared_ptr<Impl> st = impl_of(s_instance);
    if (!st) return 0;
    std::lock_guard<std::mutex> g(st->lock);
    long n = 0;
    for (t_zamservercontext *c : st->pending)
        if (!(c->flags & 1)) ++n;
    return n;
}

} // namespace zamremote

extern "C" {

t_object *zamserver_new(void) {
    if (s_instance) return &s_instance->ob;
    zamremote_init();
    auto *x = static_cast<t_zamserver *>(object_alloc(s_server_class));
    if (!x) return nullptr;
    x->impl = new std::shared_ptr<Impl>(std::make_shared<Impl>());
    Impl &st = **x->impl;
    atom_setlong(&st.startparam, 0);
    st.service = qelem_new(nullptr, as_method(service_qfn));
    auto *h = static_cast<t_handler *>(object_alloc(s_handler_class));
    if (h) h->impl = &st;
    st.handler = h ? &h->ob : nullptr;
    s_instance = x;
    gensym("s_zamserver_instance")->s_thing = &x->ob;
    quittask_remove(as_method(quit_free));
    quittask_install(as_method(quit_free), nullptr);
    return &x->ob;
}

void zamserver_start(t_object *ob, t_symbol *, t_atom_long argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_zamserver *>(ob);
    std::shared_ptr<Impl> st = impl_of(x);
    if (!st) return;
    if (st->listener) zamserver_stop(ob);
    st->peer = nullptr;
    if (argc < 1 || !argv) return;
    st->startparam = argv[0];
    char url[kPeerUrlSize];
    // Only a place the transport serves is taken: a port on the loopback
    // address whose next port (the peer's) is a port too, or one plain name
    // in this user's socket folder.  Anything else gives out no address.
    if (atom_gettype(argv) == A_LONG) {
        const t_atom_long port = atom_getlong(argv);
        if (port < 1 || port > 65534) {
            error("zamserver: refused port %ld: the server listens on a port from 1 to 65534", static_cast<long>(port));
            return;
        }
        // The peer listens on the next port.
        snprintf(url, sizeof url, "zamremote://127.0.0.1:%ld", static_cast<long>(port) + 1);
    } else if (atom_gettype(argv) == A_SYM && atom_getsym(argv)) {
        const char *name = atom_getsym(argv)->s_name;
        if (socket_path(name).empty()) {
            error("zamserver: refused \"%s\": a socket is named by one plain name in this user's socket folder", name);
            return;
        }
        snprintf(url, sizeof url, "%s_LS", name);
    } else {
        error("zamserver: refused: the server listens on a port number or a socket name");
        return;
    }
    st->peer = gensym(url);
    defer_low(x, as_method(start_listening), nullptr, 1, argv);
}

t_atom_long zamserver_stop(t_object *ob) {
    std::shared_ptr<Impl> st = impl_of(reinterpret_cast<t_zamserver *>(ob));
    if (!st) return -1;
    t_object *l = stop_accepting(*st);
    if (!l) return -1;
    if (s_passes > 0) {
        // Inside a request: its own connection thread waits for it.
        st->closing.push_back(l);
        s_closing.push_back(st);
        reap_later();
    } else {
        close_listener(*st, l);
    }
    return 0;
}

t_object *zamserver_getinstance(void) { return s_instance ? &s_instance->ob : nullptr; }

void zamserver_serviceconnections(t_atom_long fromread) {
    ++s_passcount;
    std::shared_ptr<Impl> st = impl_of(s_instance);
    if (!st) return;
    ++s_passes;
    zamremote_cpost(0, "zamserver_serviceconnections: fromread=%s entercount=%ld\n", fromread ? "true" : "false",
                    s_passes);
    size_t i = 0;
    for (;;) {
        t_zamservercontext *c = nullptr;
        {
            std::lock_guard<std::mutex> g(st->lock);
            if (i >= st->pending.size()) break;
            if (fromread && (st->pending[i]->flags & 1)) {
                ++i;
                continue;
            }
            c = st->pending[i];
            st->pending.erase(st->pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
        processconnection(c);
        std::lock_guard<std::mutex> g(st->lock);
        c->done = 1;
        st->changed.notify_all();
    }
    --s_passes;
    if (s_passes == 0 && (!s_doomed.empty() || !s_closing.empty())) reap();
}

t_atom_long zamserver_connectionspending(void) {
    std::shared_ptr<Impl> st = impl_of(s_instance);
    if (!st) return 0;
    std::lock_guard<std::mutex> g(st->lock);
    return static_cast<t_atom_long>(st->pending.size());
}

t_object *zamserver_getobjectfromid(t_object *x, t_atom_long id) {
    std::shared_ptr<Impl> st = impl_of(reinterpret_cast<t_zamserver *>(x));
    return st ? lookup(*st, static_cast<long>(id)) : nullptr;
}

t_zam_err zamserver_getcontent(t_atom_long *contentlength, char **content) {
    if (!contentlength || !content) return ZAM_ERR_GENERIC;
    *contentlength = 0;
    *content = nullptr;
    if (!s_current) return ZAM_ERR_GENERIC;
    *contentlength = static_cast<t_atom_long>(s_current->contentlength);
    *content = s_current->content;
    return ZAM_ERR_NONE;
}

t_symbol *zamserver_getremoteurl(void) {
    if (std::shared_ptr<Impl> st = impl_of(s_instance)) return st->peer;
    const char *text = nullptr;
    if (g_zamapp_commandline) {
        text = strstr(g_zamapp_commandline, "/sms ");
        if (text) text += 5;
    } else if (g_zamapp_nocmdline) {
        text = "zok";
    }
    if (!text) return nullptr;
    t_atom a;
    atom_setlong(&a, 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text) == 0 && ac > 0 && av &&
        (atom_gettype(av) == A_LONG || atom_gettype(av) == A_SYM))
        a = av[0];
    if (av) sysmem_freeptr(av);
    // A name that is no plain socket name is refused by the listener.
    t_object *zam = gensym("zam")->s_thing;
    if (zam) typedmess(zam, gensym("startzamserver"), 1, &a);
    std::shared_ptr<Impl> st = impl_of(s_instance);
    if (!st) return nullptr;
    // Listening starts now, so that a failure is known to the caller.
    if (!st->listener) start_listening(s_instance, nullptr, 1, &a);
    return st->listener ? st->peer : nullptr;
}

} // extern "C"
