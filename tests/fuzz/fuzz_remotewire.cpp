// Fuzz target of the remote-object wire: any bytes read as messages; each
// message read is written again and read back, and the second reading has
// the same selector, flags and content and the same atoms, one by one
// (floats as the writer gives them; a dollar symbol travels quoted, as the
// symbol of its text with the "$").  The writer may refuse a message only
// when a symbol of it holds a line break.
#include "fuzz_support.h"

#include "remote_wire_support.h"

#include <sys/socket.h>

namespace {

using wirefuzz::Msg;
using wirefuzz::socket_pair;

using zamremote::Connection;

constexpr size_t kMaxInput = 16 * 1024;

bool breaks_line(const t_symbol *s) { return s && std::strpbrk(s->s_name, "\r\n"); }

bool holds_line_break(const Msg &m) {
    if (breaks_line(m.sel)) return true;
    for (long i = 0; i < m.argc; i++)
        if ((m.argv[i].a_type == A_SYM || m.argv[i].a_type == A_DOLLSYM) && breaks_line(m.argv[i].a_w.w_sym))
            return true;
    return false;
}

// The atoms as they read after a trip over the wire.
std::vector<t_atom> as_sent(std::vector<t_atom> atoms) {
    for (t_atom &a : atoms)
        if (a.a_type == A_DOLLSYM) atom_setsym(&a, gensym((std::string("$") + a.a_w.w_sym->s_name).c_str()));
    return atoms;
}

void check_roundtrip(const Msg &m) {
    int fds[2];
    if (!socket_pair(fds)) return;
    Connection a(fds[0]), b(fds[1]);
    if (zamremote::sendmessage(a, m.sel, m.argc, m.argv, m.flags, m.clen, m.content) != 0) {
        if (holds_line_break(m)) return;
        std::fprintf(stderr, "a message read is refused by the writer: <%s> %s\n", m.sel->s_name,
                     fuzz::show(m.atoms()).c_str());
        std::abort();
    }
    a.shutdown();
    Msg again;
    again.read(b);
    const bool same = again.result == 0 && again.sel == m.sel && again.flags == m.flags && again.clen == m.clen &&
                      (!m.clen || std::memcmp(again.content, m.content, static_cast<size_t>(m.clen)) == 0) &&
                      fuzz::same(as_sent(m.atoms()), again.atoms(), fuzz::Floats::AsWritten);
    if (!same) {
        std::fprintf(stderr, "a message written again does not read back:\n<%s> flags %ld, %ld bytes: %s\n",
                     m.sel->s_name, m.flags, m.clen, fuzz::show(m.atoms()).c_str());
        std::fprintf(stderr, "<%s> flags %ld, %ld bytes: %s\n", again.sel ? again.sel->s_name : "(none)", again.flags,
                     again.clen, fuzz::show(again.atoms()).c_str());
        std::abort();
    }
    // Nothing more was written than the one message.
    Msg more;
    more.read(b);
    if (more.result == 0) {
        std::fprintf(stderr, "one message written reads as two: <%s> then <%s>\n", m.sel->s_name, more.sel->s_name);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaxInput) return 0;
    wirefuzz::each_message(data, size, [](const Msg &m) {
        check_roundtrip(m);
    });
    fuzz::quiet();
    return 0;
}
