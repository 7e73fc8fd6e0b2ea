// Fuzz target of what a path-mirror peer sends: any bytes read as
// remote-object messages; each message read is written again and must read
// back with the same selector, atom count and content, and the path
// mirror's own calls among them ("addpath", "removepath", "addpaths",
// "getallpaths", also inside "object_method_typed") are applied to a
// mirror, without subfolders, and undone.
#include "zam/zam.h"

#include "core/objects/post_internal.h"
#include "remote_wire_support.h"

#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using wirefuzz::Msg;
using wirefuzz::socket_pair;

using zamremote::Connection;

constexpr size_t kMaxInput = 32 * 1024;

t_object *s_mirror = nullptr;

bool start() {
    if (zam_startup() != 0) return false;
    s_mirror = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("remotezampathsync"), 0, nullptr));
    return s_mirror != nullptr;
}

// The mirror's call, with every recursive flag cleared, then undone.
void apply(t_symbol *sel, long argc, t_atom *argv) {
    static t_symbol *const add = gensym("addpath"), *const remove = gensym("removepath"),
                           *const adds = gensym("addpaths"), *const all = gensym("getallpaths");
    if (sel != add && sel != remove && sel != adds && sel != all) return;
    std::vector<t_atom> atoms(argv, argv + argc);
    for (size_t i = 1; i < atoms.size(); i += 2) atom_setlong(&atoms[i], 0);
    t_atom rv;
    atom_setlong(&rv, 0);
    object_method_typed(s_mirror, sel, static_cast<t_atom_long>(atoms.size()), atoms.data(), &rv);
    if (atom_gettype(&rv) == A_OBJ && atom_getobj(&rv)) object_free(atom_getobj(&rv));
    // Whatever was added goes again.
    for (size_t i = 0; i < atoms.size(); i += (sel == adds ? 2 : atoms.size()))
        if (atom_gettype(&atoms[i]) == A_SYM) path_removenamed(1, atom_getsym(&atoms[i])->s_name);
}

void check_roundtrip(const Msg &m) {
    int fds[2];
    if (!socket_pair(fds)) return;
    Connection a(fds[0]), b(fds[1]);
    if (zamremote::sendmessage(a, m.sel, m.argc, m.argv, m.flags, m.clen, m.content) != 0) return;
    a.shutdown();
    Msg again;
    again.read(b);
    if (again.result != 0 || again.sel != m.sel || again.argc != m.argc || again.clen != m.clen ||
        (m.clen && memcmp(again.content, m.content, static_cast<size_t>(m.clen)))) {
        std::fprintf(stderr, "a message written again does not read back: <%s> %ld atoms, %ld bytes\n",
                     m.sel ? m.sel->s_name : "", m.argc, m.clen);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = start();
    if (!ready || size > kMaxInput) return 0;
    wirefuzz::each_message(data, size, [](const Msg &m) {
        check_roundtrip(m);
        apply(m.sel, m.argc, m.argv);
        if (m.sel == gensym("object_method_typed") && m.argc >= 2 && atom_gettype(m.argv + 1) == A_SYM)
            apply(atom_getsym(m.argv + 1), m.argc - 2, m.argv + 2);
    });
    sched_dequeue();
    post_prepost_clear();
    return 0;
}
