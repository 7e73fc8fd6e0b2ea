// The client side of the remote-object protocol: handles of the peer's
// objects (class "remoteobject") and the calls on them.  Each call opens
// its own connection, sends one request and reads one response.
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <string.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace zamremote {
// Defined with their classes and declared here because the shared header leaves them out;
// zamremote_init calls them.
void tcpconnection_initclass();
void namedpipeconnection_initclass();
void zamserver_initclass();
} // namespace zamremote

using namespace zamremote;

namespace {

// Requests carry their atom count in 16 bits.
constexpr long kMaxArgs = 32767;

struct t_remoteobject {
    // Must stay the first field: handle_of casts a t_object pointer to this struct, and
    // handle_from hands out the address of ob as the handle.
    t_object ob;
    // Kept for the life of the handle, since every request reconnects to it.
    t_symbol *url;
    long id; // the peer's number for the object, 0 for none
};

// Null until zamremote_init has run; handle_of then accepts no object at all, and remoteobject_new
// runs the init before allocating from it.
t_class *s_class = nullptr;

// A response read into owned storage.
struct Response {
    t_symbol *selector = nullptr;
    long argc = 0;
    t_atom *argv = nullptr;
    long flags = 0;
    long clen = 0;
    char *content = nullptr;
    // Both blocks belong to the Response and go on every return path, so whatever a caller is to
    // keep must be copied out before the Response leaves scope.
    ~Response() {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
    }
};

// Answers a connected connection that the caller must free, or null; a connection that fails to
// connect is freed here.
t_object *createconnection(t_remoteobject *x) {
    t_object *c = static_cast<t_object *>(object_new(gensym("nobox"), gensym("tcpconnection")));
    if (!c) return nullptr;
    zamremote_cpost(0, "remoteobject_createconnection: calling connect\n");
    // "connect" answers 0 on success, so any nonzero result takes the failure branch.
    if (object_method(c, gensym("connect"), x->url)) {
        object_free(c);
        return nullptr;
    }
    return c;
}

// Sends a request on a new connection and reads the response; false when
// the peer cannot be reached, the exchange fails or the response is not
// `expect` with at least `least` atoms.
bool exchange(t_remoteobject *x, const char *request, const std::vector<t_atom> &atoms, long flags, long clen,
              const char *content, const char *expect, long least, Response &r, bool withcontent) {
    // Checked before connecting, so an oversized request costs no connection. The count includes
    // the leading atoms the callers add: 32765 of the user's atoms plus an id and a name make
    // 32767, which still passes.
    if (static_cast<long>(atoms.size()) > kMaxArgs) {
        error("remote: \"%s\" not sent: more than %ld atoms", request, kMaxArgs);
        return false;
    }
    t_object *c = createconnection(x);
    if (!c) return false;
    // Sending also fails when a symbol holds a line break or the content length is negative; the
    // read is then skipped, as no answer would come.
    bool ok = zamremote_sendmessage(c, gensym(request), static_cast<long>(atoms.size()), atoms.data(), flags, clen,
                                    content) == 0;
    if (ok) {
        // Timing starts after the request is written, so connecting and sending don't count
        // towards the wait. The steady clock keeps a change of the system time from distorting it.
        const auto start = std::chrono::steady_clock::now();
        // Without withcontent the reader gets null outputs: it still takes announced content off
        // the stream, but frees it. On the main thread this call also serves queued requests, so
        // other objects' code can run before it returns.
        ok = zamremote_readmessage(c, &r.selector, &r.argc, &r.argv, withcontent ? &r.flags : nullptr,
                                   withcontent ? &r.clen : nullptr, withcontent ? &r.content : nullptr) == 0;
        // A failure counts as a time-out only when the whole limit has passed: with 30000 ms, a
        // peer hanging up after 50 ms posts nothing here. A limit of 0 means reads wait forever,
        // so nothing is posted then either.
        const long timeout = limits().readtimeout_ms;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  start)
                                .count();
        // Two processes waiting for each other (each calling the other from
        // its main thread with requests it may not serve meanwhile) end here.
        if (!ok && timeout > 0 && waited >= timeout)
            error("remote: no answer to \"%s\" from %s within %ld ms", request, x->url->s_name, timeout);
    }
    object_free(c);
    // Symbols are interned, so comparing pointers compares names. The count and argv tests are
    // what let callers index the first `least` atoms without checking again.
    return ok && r.selector == gensym(expect) && r.argc >= least && r.argv;
}

// Freeing a handle sends the peer an "object_free" request and waits for its answer, so it can
// block as long as any other call.
void remoteobject_free(t_remoteobject *x) {
    // An id of 0 means the peer never gave an object, as when handle_from discards a handle after
    // a failed request; freeing it then stays local.
    if (!x->id) return;
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(x->id));
    Response r;
    // The outcome is ignored: the handle goes away even if the peer can't be reached.
    exchange(x, "object_free", {a}, 0, 0, nullptr, "object_free_response", 1, r, false);
}

void remoteobject_initclass() {
    t_class *c =
        class_new("remoteobject", nullptr, as_method(remoteobject_free), sizeof(t_remoteobject), nullptr, 0);
    class_register(gensym("nobox"), c);
    s_class = c;
}

t_remoteobject *remoteobject_new(const char *url) {
    zamremote_init();
    auto *x = static_cast<t_remoteobject *>(object_alloc(s_class));
    if (!x) return nullptr;
    // A null URL becomes the empty symbol, so x->url can always be dereferenced, as the time-out
    // message in exchange does.
    x->url = gensym(url ? url : "");
    x->id = 0;
    return x;
}

// Gives null for a null pointer or an object of another class, which call_atoms then turns down;
// the public calls thus need no check of their own.
t_remoteobject *handle_of(t_object *x) {
    return x && s_class && object_classname(x) == gensym("remoteobject") ? reinterpret_cast<t_remoteobject *>(x)
                                                                          : nullptr;
}

// The peer's answer [result, id] to a create or find request.
t_object *handle_from(const char *url, const char *request, const std::vector<t_atom> &atoms, long flags, long clen,
                      const char *content, const char *expect) {
    // The handle is made before the request because exchange takes its URL from it; its id stays 0
    // until the peer has answered.
    t_remoteobject *x = remoteobject_new(url);
    if (!x) return nullptr;
    Response r;
    // The order matters: the atoms may be read only once exchange has vouched for two of them. An
    // answer of [0, 12] gives a handle with id 12, while [0, 0] and [-1, 12] both give null.
    if (!exchange(x, request, atoms, flags, clen, content, expect, 2, r, false) || atom_getlong(r.argv) != 0 ||
        atom_getlong(r.argv + 1) == 0) {
        object_free(x);
        return nullptr;
    }
    x->id = static_cast<long>(atom_getlong(r.argv + 1));
    return &x->ob;
}

t_atom sym_atom(t_symbol *s) {
    t_atom a;
    atom_setsym(&a, s);
    return a;
}

t_atom long_atom(long v) {
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(v));
    return a;
}

// The request atoms of a call on a handle: id, name, then the caller's.
bool call_atoms(t_remoteobject *x, t_symbol *name, t_atom_long argc, const t_atom *argv, std::vector<t_atom> &out) {
    // Also turns down a handle without an id and a nonzero count without atoms. The output vector
    // is appended to, so callers pass an empty one.
    if (!x || !x->id || !name || argc < 0 || (argc && !argv)) return false;
    // Two places are kept for the id and the name. Comparing against the reduced limit, instead of
    // adding 2 to argc, can't overflow for a huge count.
    if (argc > kMaxArgs - 2) {
        error("remote: \"%s\" not sent: more than %ld atoms", name->s_name, kMaxArgs - 2);
        return false;
    }
    out.reserve(static_cast<size_t>(argc) + 2);
    out.push_back(long_atom(x->id));
    out.push_back(sym_atom(name));
    if (argc) out.insert(out.end(), argv, argv + argc);
    return true;
}

// Only the kernel's data classes are rebuilt from a peer's bytes: a peer
// naming any other class would make this process create what it likes.
bool rebuildable(t_symbol *cls) {
    return cls == gensym("dictionary") || cls == gensym("atomarray") || cls == gensym("string");
}

} // namespace

namespace zamremote {
void zamremote_init() {
    static std::once_flag once;
    // A second thread arriving during the first call waits here until all the classes are
    // registered, so none sees s_class half set up.
    std::call_once(once, [] {
        zamserver_initclass();
        remoteobject_initclass();
        tcpconnection_initclass();
        namedpipeconnection_initclass();
    });
}
} // namespace zamremote

extern "C" {

t_object *remote_object_new_typed_flags(const char *url, t_symbol *name_space, t_symbol *classname,
                                        t_atom_long argc, t_atom *argv, t_atom_long flags,
                                        t_atom_long contentlength, char *content) {
    if (!name_space || !classname || argc < 0 || (argc && !argv)) return nullptr;
    if (argc > kMaxArgs - 2) {
        error("remote: \"object_new_typed\" not sent: more than %ld atoms", kMaxArgs - 2);
        return nullptr;
    }
    // The peer gets namespace and class name first, then the caller's atoms: three arguments make
    // a request of five.
    std::vector<t_atom> atoms{sym_atom(name_space), sym_atom(classname)};
    if (argc) atoms.insert(atoms.end(), argv, argv + argc);
    return handle_from(url, "object_new_typed", atoms, flags, contentlength, content, "object_new_typed_response");
}

t_object *remote_object_new_typed(const char *url, t_symbol *name_space, t_symbol *classname, t_atom_long argc,
                                  t_atom *argv, t_atom_long contentlength, char *content) {
    // Flags of 0 leave bit 0 clear, so the peer may serve the request even while its main thread
    // is waiting for an answer of its own.
    return remote_object_new_typed_flags(url, name_space, classname, argc, argv, 0, contentlength, content);
}

t_object *remote_object_get_flags(const char *url, t_symbol *name, t_atom_long flags, t_atom_long contentlength,
                                  char *content) {
    if (!name) return nullptr;
    return handle_from(url, "object_get", {sym_atom(name)}, flags, contentlength, content, "object_get_response");
}

t_object *remote_object_get(const char *url, t_symbol *name, t_atom_long contentlength, char *content) {
    return remote_object_get_flags(url, name, 0, contentlength, content);
}

t_atom_long remote_object_method_typed_flags(t_object *ob, t_symbol *selector, t_atom_long argc, t_atom *argv,
                                             t_atom *rv, t_atom_long flags, t_atom_long contentlength,
                                             char *content) {
    // Done before any check, so that every failure leaves the caller an atom of type A_NOTHING and
    // not stale data.
    if (rv) {
        atom_setlong(rv, 0);
        rv->a_type = A_NOTHING;
    }
    t_remoteobject *x = handle_of(ob);
    std::vector<t_atom> atoms;
    if (!call_atoms(x, selector, argc, argv, atoms)) return -1;
    Response r;
    // The one call that asks for the content, since a returned object travels there as bytes.
    if (!exchange(x, "object_method_typed", atoms, flags, contentlength, content, "object_method_typed_response", 1,
                  r, true))
        return -1;
    t_atom_long result = atom_getlong(r.argv);
    // With content, the second atom names the class to rebuild from the bytes; without content, it
    // is itself the return value. A missing or empty class name leaves rv as A_NOTHING.
    if (rv && r.argc >= 2) {
        if (r.content) {
            t_symbol *cls = atom_gettype(r.argv + 1) == A_SYM ? atom_getsym(r.argv + 1) : nullptr;
            if (cls && cls->s_name[0] && !rebuildable(cls)) {
                // The peer's result is still returned in this case; only the object is withheld.
                error("remote: a returned object of class \"%s\" is not rebuilt: only dictionary, atomarray and "
                      "string are",
                      cls->s_name);
            } else if (cls && cls->s_name[0]) {
                // The data classes are made by untyped calls: a count of 0
                // and no atoms make an empty one.
                void *o = object_new(gensym("nobox"), cls, static_cast<t_ptr_int>(0), nullptr);
                if (o) {
                    const t_atom_long err = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(
                        o, gensym("deserializeblob"), static_cast<t_atom_long>(r.clen), r.content)));
                    // A failed rebuild replaces the peer's result with the error and drops the
                    // half-made object.
                    if (err) {
                        object_free(o);
                        result = err;
                    } else {
                        // The new object is not freed here: it passes to the caller through rv.
                        atom_setobj(rv, o);
                    }
                }
            }
        } else {
            *rv = r.argv[1];
        }
    }
    return result;
}

t_atom_long remote_object_method_typed(t_object *x, t_symbol *selector, t_atom_long argc, t_atom *argv, t_atom *rv,
                                       t_atom_long contentlength, char *content) {
    return remote_object_method_typed_flags(x, selector, argc, argv, rv, 0, contentlength, content);
}

t_atom_long remote_object_attr_setvalueof_flags(t_object *ob, t_symbol *attrname, t_atom_long argc, t_atom *argv,
                                                t_atom_long flags, t_atom_long contentlength, char *content) {
    t_remoteobject *x = handle_of(ob);
    std::vector<t_atom> atoms;
    if (!call_atoms(x, attrname, argc, argv, atoms)) return -1;
    Response r;
    if (!exchange(x, "object_attr_setvalueof", atoms, flags, contentlength, content,
                  "object_attr_setvalueof_response", 1, r, false))
        return -1;
    // The peer's own result; a call that never got a valid answer gives -1 above.
    return atom_getlong(r.argv);
}

t_atom_long remote_object_attr_setvalueof(t_object *x, t_symbol *attrname, t_atom_long argc, t_atom *argv,
                                          t_atom_long contentlength, char *content) {
    return remote_object_attr_setvalueof_flags(x, attrname, argc, argv, 0, contentlength, content);
}

t_atom_long remote_object_attr_getvalueof_flags(t_object *ob, t_symbol *attrname, t_atom_long *argc, t_atom **argv,
                                                t_atom_long flags, t_atom_long contentlength, char *content) {
    // Both outputs are required, and they are cleared before the handle is looked at, so a failed
    // call leaves a count of 0 and a null pointer.
    if (!argc || !argv) return -1;
    *argc = 0;
    *argv = nullptr;
    t_remoteobject *x = handle_of(ob);
    std::vector<t_atom> atoms;
    if (!call_atoms(x, attrname, 0, nullptr, atoms)) return -1;
    Response r;
    if (!exchange(x, "object_attr_getvalueof", atoms, flags, contentlength, content,
                  "object_attr_getvalueof_response", 1, r, false))
        return -1;
    // The first atom is the result and the rest are the values: an answer of [0, 10, 20] gives
    // *argc 2 with 10 and 20.
    if (r.argc > 1) {
        // A separate block is needed because r frees its atoms on return; this one belongs to the
        // caller, who releases it with sysmem_freeptr.
        auto *values = static_cast<t_atom *>(sysmem_newptr(static_cast<t_atom_long>(sizeof(t_atom)) * (r.argc - 1)));
        if (!values) return -1;
        memcpy(values, r.argv + 1, sizeof(t_atom) * static_cast<size_t>(r.argc - 1));
        *argv = values;
        *argc = static_cast<t_atom_long>(r.argc - 1);
    }
    return atom_getlong(r.argv);
}

t_atom_long remote_object_attr_getvalueof(t_object *x, t_symbol *attrname, t_atom_long *argc, t_atom **argv,
                                          t_atom_long contentlength, char *content) {
    return remote_object_attr_getvalueof_flags(x, attrname, argc, argv, 0, contentlength, content);
}

} // extern "C"
