// The old text patcher reader on any bytes: the text read into a message
// buffer with the older lexer (as the loader reads such files, Mac Roman
// text converted first), tested for a loadable patcher or a table, and the
// round trip: written as text and read again, the same atoms.
#include "fuzz_support.h"

namespace {

// Reads the text as the loader does; false when the buffer refuses it.
bool read_text(void *b, const char *text, size_t size) {
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(size));
    if (!h) std::abort();
    if (size) std::memcpy(*h, text, size);
    const t_atom_long before = cmdlex_setoldreadatom(1);
    const bool ok = binbuf_text(b, h, static_cast<t_atom_long>(size)) == 0;
    cmdlex_setoldreadatom(before);
    sysmem_freehandle(h);
    return ok;
}

// Symbols of valid UTF-8 only: such a text is read without conversion.
bool all_utf8(const std::vector<t_atom> &atoms) {
    for (const t_atom &a : atoms)
        if ((a.a_type == A_SYM || a.a_type == A_DOLLSYM) &&
            !charset_isvalidutf8(a.a_w.w_sym->s_name, static_cast<t_atom_long>(std::strlen(a.a_w.w_sym->s_name)),
                                 nullptr))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    void *b = binbuf_new();
    if (read_text(b, reinterpret_cast<const char *>(data), size)) {
        binbuf_chkload(b);
        binbuf_misc(b);
        t_handle table = nullptr;
        t_atom_long count = 0;
        if (binbuf_gethandle(b, &table, &count, gensym("table")) == 0 && table) sysmem_freehandle(table);
        const std::vector<t_atom> atoms = fuzz::binbuf_atoms(b);
        if (all_utf8(atoms) && fuzz::longest_symbol(atoms) <= 32765 && !fuzz::has_empty_symbol(atoms)) {
            const std::string written = fuzz::write(atoms);
            void *again = binbuf_new();
            if (!read_text(again, written.data(), written.size())) std::abort();
            const std::vector<t_atom> back = fuzz::binbuf_atoms(again);
            if (!fuzz::same(atoms, back, fuzz::Floats::AsWritten)) fuzz::mismatch("old text patcher", atoms, back, written);
            freeobject(static_cast<t_object *>(again));
        }
    }
    freeobject(static_cast<t_object *>(b));
    fuzz::quiet();
    return 0;
}
