// Both text lexers on any bytes, with the round trip: the atoms read, written
// as text by the message-buffer writer, read again by the same lexer, must
// be the same atoms.  For the current lexer atom_gettext and atom_setparse
// make the same round trip.
#include "fuzz_support.h"

namespace {

void message_buffer_round_trip(const char *text, size_t size, t_atom_long old) {
    const t_atom_long before = cmdlex_setoldreadatom(old);
    const std::vector<t_atom> atoms = fuzz::lex(text, size);
    // A quoted symbol is cut to 32,765 characters when written.
    if (fuzz::longest_symbol(atoms) <= 32765 && !(old && fuzz::has_empty_symbol(atoms))) {
        const std::string written = fuzz::write(atoms);
        const std::vector<t_atom> back = fuzz::lex(written.data(), written.size());
        if (!fuzz::same(atoms, back, fuzz::Floats::AsWritten))
            fuzz::mismatch(old ? "old lexer" : "current lexer", atoms, back, written);
    }
    cmdlex_setoldreadatom(before);
}

void gettext_round_trip(const std::string &text) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text.c_str()) != 0) return;
    const std::vector<t_atom> atoms(av, av + ac);
    if (av) sysmem_freeptr(av);
    if (atoms.empty() || fuzz::longest_symbol(atoms) > 32765) return;
    t_atom_long size = 0;
    char *out = nullptr;
    if (atom_gettext(ac, atoms.data(), &size, &out, 0) != 0 || !out) std::abort();
    const std::string written = out;
    sysmem_freeptr(out);
    ac = 0;
    av = nullptr;
    atom_setparse(&ac, &av, written.c_str());
    const std::vector<t_atom> back(av, av + ac);
    if (av) sysmem_freeptr(av);
    if (!fuzz::same(atoms, back, fuzz::Floats::AsWritten)) fuzz::mismatch("atom_gettext", atoms, back, written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    // Without a terminator, so that reading past the end shows.
    std::vector<char> text(data, data + size);
    message_buffer_round_trip(text.data(), size, 0);
    message_buffer_round_trip(text.data(), size, 1);
    gettext_round_trip(std::string(text.begin(), text.end()).c_str());
    fuzz::quiet();
    return 0;
}
