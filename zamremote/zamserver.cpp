// The remote-object server: the process-wide "zamserver" that listens on
// this user's local socket, reads one request per accepted connection on
// that connection's own thread, and runs the request on the main thread,
// where it writes the response.
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zamremote;

namespace {

constexpr size_t kPeerUrlSize = 1024;

// One request and the connection it came by.
struct Request {
    explicit Request(t_object *c) : conn(c) {}
    t_object *conn; // freed by its connection's thread
    t_symbol *selector = nullptr;
    std::vector<t_atom> atoms;
    long flags = 0;
    std::vector<char> content;
    bool done = false;
};
using RequestPtr = std::shared_ptr<Request>;

struct Entry {
    t_symbol *bound; // its thing is the object
    bool owned;      // the entry frees the object
};

struct State {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<RequestPtr> pending;
    std::atomic<bool> stopping{false};
    t_object *listener = nullptr; // a listening "tcpconnection"

    std::map<long, Entry> table;
    long next_id = 1;
    t_symbol *peer = nullptr;
    t_atom startparam;
    t_qelem *service = nullptr;

    ~State() {
        if (service) qelem_free(service);
    }
};

struct t_zamserver {
    t_object ob;
    std::shared_ptr<State> *state;
};

t_class *s_class = nullptr;
t_zamserver *s_instance = nullptr;
Request *s_current = nullptr;
bool s_quitting = false;

// ---- Connection threads. ----

std::shared_ptr<State> state_of(t_zamserver *x) { return x && x->state ? *x->state : nullptr; }

// "handleconnection", sent by the listener on the connection's own thread:
// reads the request, queues it for the main thread, waits until it ran and
// the client closed, and frees the connection.
void *handleconnection(t_zamserver *x, t_object *conn) {
    std::shared_ptr<State> st = state_of(x);
    zamremote_cpost(0, "zamserver_handleconnection in\n");
    t_symbol *sel = nullptr;
    long argc = 0, flags = 0, clen = 0;
    t_atom *argv = nullptr;
    char *content = nullptr;
    long result = -1;
    if (st && zamremote_readmessage(conn, &sel, &argc, &argv, &flags, &clen, &content) == 0) {
        auto req = std::make_shared<Request>(conn);
        req->selector = sel;
        if (argv) req->atoms.assign(argv, argv + argc);
        req->flags = flags;
        if (content) req->content.assign(content, content + clen);
        bool queued = false;
        {
            std::lock_guard<std::mutex> g(st->lock);
            if (!st->stopping) {
                st->pending.push_back(req);
                queued = true;
            }
        }
        if (queued) {
            qelem_set(st->service);
            wake_readers();
            std::unique_lock<std::mutex> g(st->lock);
            st->changed.wait(g, [&] { return req->done; });
        }
        zamremote_cpost(0, "zamserver_handleconnection: calling waitforclientdisconnect\n");
        // The exchange is over when the client closes.
        object_method(conn, gensym("waitforclientdisconnect"));
        zamremote_cpost(0, "zamserver_handleconnection: back from waitforclientdisconnect \n");
        result = 0;
    }
    if (argv) sysmem_freeptr(argv);
    if (content) sysmem_freeptr(content);
    object_free(conn);
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(result));
}

// ---- Main thread. ----

void respond(Request &req, const char *selector, std::vector<t_atom> atoms, long clen = 0,
             const char *content = nullptr) {
    zamremote_sendmessage(req.conn, gensym(selector), static_cast<long>(atoms.size()), atoms.data(), 0, clen, content);
}

t_atom long_atom(long v) {
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(v));
    return a;
}

bool named(const t_atom &a) { return atom_gettype(&a) == A_SYM && atom_getsym(&a) && atom_getsym(&a)->s_name[0]; }

t_object *lookup(State &st, long id) {
    auto it = st.table.find(id);
    return it == st.table.end() ? nullptr : it->second.bound->s_thing;
}

void cmd_new(State &st, Request &req) {
    auto &a = req.atoms;
    long result = -1, id = 0;
    if (a.size() >= 2 && named(a[0]) && named(a[1])) {
        void *o = object_new_typed(atom_getsym(&a[0]), atom_getsym(&a[1]), static_cast<t_atom_long>(a.size() - 2),
                                   a.data() + 2);
        if (o) {
            id = st.next_id++;
            t_symbol *s = symbol_unique();
            if (s) {
                s->s_thing = static_cast<t_object *>(o);
                st.table[id] = Entry{s, true};
                result = 0;
            } else {
                object_free(o);
            }
        }
    }
    respond(req, "object_new_typed_response", {long_atom(result), long_atom(result ? 0 : id)});
}

void cmd_get(State &st, Request &req) {
    auto &a = req.atoms;
    long result = -1, id = 0;
    if (!a.empty() && named(a[0]) && atom_getsym(&a[0])->s_thing) {
        id = st.next_id++;
        st.table[id] = Entry{atom_getsym(&a[0]), false};
        result = 0;
    }
    respond(req, "object_get_response", {long_atom(result), long_atom(id)});
}

void drop_entry(const Entry &e) {
    if (e.owned && e.bound->s_thing) {
        t_object *o = e.bound->s_thing;
        e.bound->s_thing = nullptr;
        object_free(o);
    }
}

void cmd_free(State &st, Request &req) {
    long result = -1;
    if (!req.atoms.empty()) {
        auto it = st.table.find(static_cast<long>(atom_getlong(&req.atoms[0])));
        if (it != st.table.end()) {
            Entry e = it->second;
            st.table.erase(it);
            drop_entry(e);
            result = 0;
        }
    }
    respond(req, "object_free_response", {long_atom(result)});
}

void cmd_method(State &st, Request &req) {
    auto &a = req.atoms;
    long result = -1;
    t_atom rv;
    atom_setlong(&rv, 0);
    rv.a_type = A_NOTHING;
    t_object *o = a.size() >= 2 && atom_gettype(&a[1]) == A_SYM ? lookup(st, static_cast<long>(atom_getlong(&a[0])))
                                                                 : nullptr;
    if (o)
        result = static_cast<long>(
            object_method_typed(o, atom_getsym(&a[1]), static_cast<t_atom_long>(a.size() - 2), a.data() + 2, &rv));
    t_handle blob = nullptr;
    if (atom_gettype(&rv) == A_OBJ) {
        t_object *ret = static_cast<t_object *>(atom_getobj(&rv));
        atom_setlong(&rv, 0);
        if (ret && object_getmethod(ret, gensym("serializeblob"))) {
            atom_setsym(&rv, object_classname(ret));
            object_method(ret, gensym("serializeblob"), &blob);
        }
        if (ret) object_free(ret);
    }
    long clen = blob ? static_cast<long>(sysmem_handlesize(blob)) : 0;
    respond(req, "object_method_typed_response", {long_atom(result), rv}, clen, blob ? *blob : nullptr);
    if (blob) sysmem_freehandle(blob);
}

void process(State &st, Request &req) {
    Request *previous = s_current;
    s_current = &req;
    const char *s = req.selector ? req.selector->s_name : "";
    if (!strcmp(s, "object_new_typed"))
        cmd_new(st, req);
    else if (!strcmp(s, "object_get"))
        cmd_get(st, req);
    else if (!strcmp(s, "object_free"))
        cmd_free(st, req);
    else if (!strcmp(s, "object_method_typed"))
        cmd_method(st, req);
    else
        error("zamserver: doesn't understand \"%s\"", s);
    s_current = previous;
}

void service_qfn(void *) { zamserver_serviceconnections(0); }

void start_listening(t_zamserver *x, t_symbol *, short argc, t_atom *argv) {
    std::shared_ptr<State> st = state_of(x);
    if (!st || argc < 1 || atom_gettype(argv) != A_SYM || st->listener) return;
    t_object *l = tcpconnection_new();
    if (!l) return;
    t_atom av[2];
    av[0] = argv[0];
    atom_setobj(av + 1, &x->ob);
    st->stopping = false;
    if (tcpconnection_startlistening(l, 2, av) != 0 ||
        tcpconnection_socket(l) == nullptr || !tcpconnection_socket(l)->isListener()) {
        object_free(l);
        return;
    }
    st->listener = l;
}

void zamserver_free(t_zamserver *x) {
    zamserver_stop(&x->ob);
    if (std::shared_ptr<State> st = state_of(x)) {
        // Objects made for the peer go with the program; a server stopped
        // while the program runs leaves them to their peer.
        if (s_quitting)
            for (auto &it : st->table) drop_entry(it.second);
        st->table.clear();
    }
    delete x->state;
    x->state = nullptr;
    if (s_instance == x) {
        s_instance = nullptr;
        gensym("s_zamserver_instance")->s_thing = nullptr;
    }
}

void quit_free(void *) {
    if (!s_instance) return;
    s_quitting = true;
    object_free(s_instance);
    s_quitting = false;
}

} // namespace

namespace zamremote {

void zamserver_initclass() {
    t_class *c = class_new("zamserver", nullptr, as_method(zamserver_free), sizeof(t_zamserver), nullptr, 0);
    // Freeing a server withdraws its deferred start.
    c->c_flags |= CLASS_FLAG_PURGE;
    class_addmethod(c, as_method(handleconnection), "handleconnection", A_CANT, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

long servable_pending() {
    std::shared_ptr<State> st = state_of(s_instance);
    if (!st) return 0;
    std::lock_guard<std::mutex> g(st->lock);
    long n = 0;
    for (auto &req : st->pending)
        if (!(req->flags & 1)) ++n;
    return n;
}

} // namespace zamremote

extern "C" {

t_object *zamserver_new(void) {
    if (s_instance) return &s_instance->ob;
    zamremote_init();
    auto *x = static_cast<t_zamserver *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->state = new std::shared_ptr<State>(std::make_shared<State>());
    State &st = **x->state;
    atom_setlong(&st.startparam, 0);
    st.service = qelem_new(nullptr, as_method(service_qfn));
    s_instance = x;
    gensym("s_zamserver_instance")->s_thing = &x->ob;
    quittask_install(as_method(quit_free), nullptr);
    return &x->ob;
}

void zamserver_start(t_object *ob, t_symbol *, t_atom_long argc, t_atom *argv) {
    auto *x = reinterpret_cast<t_zamserver *>(ob);
    std::shared_ptr<State> st = state_of(x);
    if (!st) return;
    if (st->listener) zamserver_stop(ob);
    if (argc < 1 || !argv) return;
    st->startparam = argv[0];
    if (atom_gettype(argv) == A_LONG) {
        error("zamserver: TCP port %ld refused: peers are served over this user's local socket only",
              static_cast<long>(atom_getlong(argv)));
        return;
    }
    if (atom_gettype(argv) != A_SYM) return;
    char url[kPeerUrlSize];
    snprintf(url, sizeof url, "%s_LS", atom_getsym(argv)->s_name);
    st->peer = gensym(url);
    defer_low(x, as_method(start_listening), nullptr, 1, argv);
}

t_atom_long zamserver_stop(t_object *ob) {
    std::shared_ptr<State> st = state_of(reinterpret_cast<t_zamserver *>(ob));
    if (!st || !st->listener) return -1;
    t_object *l = st->listener;
    object_method(l, gensym("stoplistening"));
    {
        // Waiting requests get no answer; every connection thread is woken
        // and ends.
        std::lock_guard<std::mutex> g(st->lock);
        st->stopping = true;
        for (auto &req : st->pending) req->done = true;
        st->pending.clear();
        st->changed.notify_all();
    }
    tcpconnection_closeaccepted(l);
    st->listener = nullptr;
    object_free(l);
    return 0;
}

t_object *zamserver_getinstance(void) { return s_instance ? &s_instance->ob : nullptr; }

void zamserver_serviceconnections(t_atom_long fromread) {
    std::shared_ptr<State> st = state_of(s_instance);
    if (!st) return;
    size_t i = 0;
    for (;;) {
        RequestPtr req;
        {
            std::lock_guard<std::mutex> g(st->lock);
            if (i >= st->pending.size()) break;
            if (fromread && (st->pending[i]->flags & 1)) {
                ++i;
                continue;
            }
            req = st->pending[i];
            st->pending.erase(st->pending.begin() + static_cast<std::ptrdiff_t>(i));
        }
        process(*st, *req);
        std::lock_guard<std::mutex> g(st->lock);
        req->done = true;
        st->changed.notify_all();
    }
}

t_atom_long zamserver_connectionspending(void) {
    std::shared_ptr<State> st = state_of(s_instance);
    if (!st) return 0;
    std::lock_guard<std::mutex> g(st->lock);
    return static_cast<t_atom_long>(st->pending.size());
}

t_object *zamserver_getobjectfromid(t_object *x, t_atom_long id) {
    std::shared_ptr<State> st = state_of(reinterpret_cast<t_zamserver *>(x));
    return st ? lookup(*st, static_cast<long>(id)) : nullptr;
}

t_zam_err zamserver_getcontent(t_atom_long *contentlength, char **content) {
    if (!contentlength || !content) return ZAM_ERR_GENERIC;
    *contentlength = 0;
    *content = nullptr;
    if (!s_current) return ZAM_ERR_GENERIC;
    *contentlength = static_cast<t_atom_long>(s_current->content.size());
    *content = s_current->content.empty() ? nullptr : s_current->content.data();
    return ZAM_ERR_NONE;
}

t_symbol *zamserver_getremoteurl(void) {
    std::shared_ptr<State> st = state_of(s_instance);
    return st ? st->peer : nullptr;
}

} // extern "C"
