// The client side of the remote-object protocol: handles of the peer's
// objects (class "remoteobject") and the calls on them.  Each call opens
// its own connection, sends one request and reads one response.
#include "zamremote/remote_internal.h"

#include "zam/zam.h"

#include <string.h>

#include <vector>

using namespace zamremote;

namespace {

// Requests carry their atom count in 16 bits.
constexpr long kMaxArgs = 32767;

struct t_remoteobject {
    t_object ob;
    t_symbol *url;
    long id; // the peer's number for the object, 0 for none
};

t_class *s_class = nullptr;

// A response read into owned storage.
struct Response {
    t_symbol *selector = nullptr;
    long argc = 0;
    t_atom *argv = nullptr;
    long clen = 0;
    char *content = nullptr;
    ~Response() {
        if (argv) sysmem_freeptr(argv);
        if (content) sysmem_freeptr(content);
    }
};

// Sends a request on a new connection to url and reads the response; false
// when the peer cannot be reached, the exchange fails or the response is
// not `expect` with at least `least` atoms.
bool exchange(t_symbol *url, const char *request, const std::vector<t_atom> &atoms, long flags, long clen,
              const char *content, const char *expect, long least, Response &r) {
    if (!url) return false;
    Connection c;
    if (!c.connect(url->s_name)) return false;
    if (sendmessage(c, gensym(request), static_cast<long>(atoms.size()), atoms.data(), flags, clen, content) != 0)
        return false;
    if (readmessage_serving(c, &r.selector, &r.argc, &r.argv, nullptr, &r.clen, &r.content) != 0) return false;
    return r.selector == gensym(expect) && r.argc >= least;
}

void remoteobject_free(t_remoteobject *x) {
    if (!x->id) return;
    t_atom a;
    atom_setlong(&a, static_cast<t_atom_long>(x->id));
    Response r;
    exchange(x->url, "object_free", {a}, 0, 0, nullptr, "object_free_response", 1, r);
}

t_remoteobject *remoteobject_new(const char *url) {
    if (!s_class) {
        t_class *c = class_new("remoteobject", nullptr, as_method(remoteobject_free), sizeof(t_remoteobject),
                               nullptr, 0);
        if (!c) return nullptr;
        class_register(gensym("nobox"), c);
        s_class = c;
    }
    auto *x = static_cast<t_remoteobject *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->url = gensym(url ? url : "");
    x->id = 0;
    return x;
}

bool is_handle(t_object *x) { return x && s_class && object_classname(x) == gensym("remoteobject"); }

// The peer's answer [result, id] to a create or find request.
t_object *handle_from(const char *url, const char *request, const std::vector<t_atom> &atoms, long flags, long clen,
                      const char *content, const char *expect) {
    t_remoteobject *x = remoteobject_new(url);
    if (!x) return nullptr;
    Response r;
    if (!exchange(x->url, request, atoms, flags, clen, content, expect, 2, r) || atom_getlong(r.argv) != 0 ||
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

} // namespace

extern "C" {

t_object *remote_object_new_typed_flags(const char *url, t_symbol *name_space, t_symbol *classname,
                                        t_atom_long argc, t_atom *argv, t_atom_long flags,
                                        t_atom_long contentlength, char *content) {
    if (!name_space || !classname || argc < 0 || argc > kMaxArgs - 2 || (argc && !argv)) return nullptr;
    std::vector<t_atom> atoms{sym_atom(name_space), sym_atom(classname)};
    if (argc) atoms.insert(atoms.end(), argv, argv + argc);
    return handle_from(url, "object_new_typed", atoms, flags, contentlength, content, "object_new_typed_response");
}

t_object *remote_object_new_typed(const char *url, t_symbol *name_space, t_symbol *classname, t_atom_long argc,
                                  t_atom *argv, t_atom_long contentlength, char *content) {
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
    if (rv) {
        atom_setlong(rv, 0);
        rv->a_type = A_NOTHING;
    }
    if (!is_handle(ob) || !selector || argc < 0 || argc > kMaxArgs - 2 || (argc && !argv)) return -1;
    auto *x = reinterpret_cast<t_remoteobject *>(ob);
    if (!x->id) return -1;
    t_atom id;
    atom_setlong(&id, static_cast<t_atom_long>(x->id));
    std::vector<t_atom> atoms{id, sym_atom(selector)};
    if (argc) atoms.insert(atoms.end(), argv, argv + argc);
    Response r;
    if (!exchange(x->url, "object_method_typed", atoms, flags, contentlength, content,
                  "object_method_typed_response", 1, r))
        return -1;
    t_atom_long result = atom_getlong(r.argv);
    if (rv && r.argc >= 2) {
        if (r.content) {
            t_symbol *cls = atom_gettype(r.argv + 1) == A_SYM ? atom_getsym(r.argv + 1) : nullptr;
            if (cls && cls->s_name[0]) {
                // The data classes are made by untyped calls: no arguments
                // make an empty one.
                void *o = object_new(gensym("nobox"), cls, nullptr, nullptr);
                if (o) {
                    t_atom_long err = static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(object_method(
                        o, gensym("deserializeblob"), static_cast<t_atom_long>(r.clen), r.content)));
                    if (err) {
                        object_free(o);
                        result = err;
                    } else {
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

} // extern "C"
