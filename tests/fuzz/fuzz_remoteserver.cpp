// Fuzz target of the remote server's commands: any bytes read as request
// messages, each run through the server's commands as the main thread runs
// a queued request (objects are made only of the target's own class; any
// other class name is tried against a namespace that holds none).  Each
// answer must read back as exactly one message named after the request
// with "_response", whose first atom is a long result; when the command
// succeeded, the ids it handed out look up objects of this process.
#include "fuzz_support.h"

#include "remote_wire_support.h"

#include <sys/socket.h>

namespace {

using wirefuzz::Msg;
using wirefuzz::socket_pair;

constexpr size_t kMaxInput = 16 * 1024;

struct t_fuzzobj {
    t_object ob;
    t_atom_long value;
};
t_class *s_class = nullptr;

void *fuzzobj_new(t_symbol *, long, t_atom *) { return object_alloc(s_class); }
t_zam_err fuzzobj_list(t_fuzzobj *, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    atom_setobj(rv, atomarray_new(static_cast<t_atom_long>(argc), argv));
    return 0;
}
t_zam_err fuzzobj_self(t_fuzzobj *x, t_symbol *, long, t_atom *, t_atom *rv) {
    atom_setobj(rv, x);
    return 0;
}

t_object *s_server = nullptr;

void setup() {
    if (s_server) return;
    t_class *c = class_new("fuzzremoteobj", as_method(fuzzobj_new), nullptr, sizeof(t_fuzzobj), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(fuzzobj_list), "list", A_GIMMEBACK, 0);
    class_addmethod(c, as_method(fuzzobj_self), "self", A_GIMMEBACK, 0);
    class_addattr(c, attr_offset_new("value", gensym("long"), 0, nullptr, nullptr,
                                     static_cast<t_atom_long>(offsetof(t_fuzzobj, value))));
    class_register(gensym("fuzzremote"), c);
    s_class = c;
    s_server = zamserver_new();
    // Names the requests may find.
    gensym("fuzzbound")->s_thing = static_cast<t_object *>(object_alloc(c));
}

// Object creation is kept to the target's own namespace.
void confine(std::vector<t_atom> &atoms, t_symbol *sel) {
    if (sel != gensym("object_new_typed") || atoms.empty()) return;
    atom_setsym(&atoms[0], gensym("fuzzremote"));
}

void check(const Msg &m) {
    std::vector<t_atom> atoms = m.atoms();
    confine(atoms, m.sel);
    int fds[2];
    if (!socket_pair(fds)) return;
    zamremote::Connection server(fds[0]), client(fds[1]);
    zamremote::zamserver_runrequest(server.object(), m.sel, static_cast<long>(atoms.size()), atoms.data(), m.flags,
                                    m.clen, m.content);
    server.shutdown();
    Msg answer;
    answer.read(client);
    const std::string want = std::string(m.sel->s_name) + "_response";
    if (answer.result != 0) {
        // Only a selector too long to answer goes unanswered.
        if (want.size() < 2000) {
            std::fprintf(stderr, "no answer to <%s>\n", m.sel->s_name);
            std::abort();
        }
        return;
    }
    if (answer.sel != gensym(want.c_str()) || answer.argc < 1 || answer.argv[0].a_type != A_LONG) {
        std::fprintf(stderr, "a malformed answer <%s> to <%s>\n", answer.sel->s_name, m.sel->s_name);
        std::abort();
    }
    const bool hands_out_id = m.sel == gensym("object_new_typed") || m.sel == gensym("object_get");
    if (hands_out_id && atom_getlong(answer.argv) == 0) {
        const t_atom_long id = answer.argc >= 2 ? atom_getlong(answer.argv + 1) : 0;
        if (!zamserver_getobjectfromid(s_server, id)) {
            std::fprintf(stderr, "id %ld handed out for nothing\n", static_cast<long>(id));
            std::abort();
        }
    }
    Msg more;
    more.read(client);
    if (more.result == 0) {
        std::fprintf(stderr, "two answers to <%s>\n", m.sel->s_name);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    setup();
    wirefuzz::each_message(data, size, [](const Msg &m) { check(m); });
    fuzz::quiet();
    return 0;
}
