// Shared parts of the fuzz targets: the kernel brought up once, the console
// kept from filling up, the lexer over a byte range and the text writer
// (atom lists are compared with tests/support/atom_lists.h).  Include it from the one source file of a
// target: it defines the target's LLVMFuzzerInitialize.
#pragma once

#include "zam/zam.h"

#include "core/data/binbuf_internal.h"
#include "core/objects/post_internal.h"
#include "tests/support/atom_lists.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// Posts go nowhere without a console; they are dropped after each input
// so that a long run does not pile them up.  (The kernel's reports of
// memory faults never wait here: they stop the target as they are made,
// see fault_watch.cpp.)
inline void quiet() { post_prepost_clear(); }

// Every atom of len bytes of text, read with readatom and the lexer that is
// selected now.
inline std::vector<t_atom> lex(const char *text, size_t len) {
    static std::vector<char> token(CMDLEX_TOKENSIZE);
    std::vector<t_atom> out;
    t_atom_long pos = 0;
    t_atom a;
    while (zam_cmdlex_readatom(token.data(), text, &pos, static_cast<t_atom_long>(len), &a)) out.push_back(a);
    return out;
}

// The text the message-buffer writer makes of the atoms.
inline std::string write(const std::vector<t_atom> &atoms) {
    void *b = binbuf_new();
    if (!b) std::abort();
    for (size_t i = 0; i < atoms.size(); i += 4096) {
        const size_t n = atoms.size() - i < 4096 ? atoms.size() - i : 4096;
        if (binbuf_insq(b, static_cast<short>(n), atoms.data() + i, 1, 0) != 0) std::abort();
    }
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    if (binbuf_totext(b, h, &len) != 0) std::abort();
    std::string text(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(b));
    return text;
}

using atomlists::binbuf_atoms;
using atomlists::same;
using atomlists::show;
using Floats = atomlists::Floats;

// Prints both lists and stops the run: libFuzzer keeps the input.
[[noreturn]] inline void mismatch(const char *what, const std::vector<t_atom> &x, const std::vector<t_atom> &y,
                                  const std::string &text) {
    std::fprintf(stderr, "%s: the text does not read back as the atoms it was written from\ntext: <%s>\n", what,
                 text.c_str());
    std::fprintf(stderr, "wrote: %s\nread:  %s\n", show(x).c_str(), show(y).c_str());
    std::abort();
}

// True when an atom is the empty symbol: the older lexer makes it of a
// token of NUL bytes, and no text gives it back to that lexer (a quoted
// part without white space keeps its quotes).
inline bool has_empty_symbol(const std::vector<t_atom> &atoms) {
    for (const t_atom &a : atoms)
        if (a.a_type == A_SYM && a.a_w.w_sym && !a.a_w.w_sym->s_name[0]) return true;
    return false;
}

// The longest symbol among the atoms, in bytes.
inline size_t longest_symbol(const std::vector<t_atom> &atoms) {
    size_t n = 0;
    for (const t_atom &a : atoms)
        if ((a.a_type == A_SYM || a.a_type == A_DOLLSYM) && a.a_w.w_sym) n = std::max(n, std::strlen(a.a_w.w_sym->s_name));
    return n;
}

// The dictionary a JSON text of at most 64 KB reads as (the caller frees
// it), or null when it is longer, does not read or is no dictionary.
inline t_object *read_dictionary(const uint8_t *data, size_t size) {
    static t_object *reader = jsonreader_new();
    if (size > 1 << 16 || !reader) return nullptr;
    t_atom out;
    if (jsonreader_parse_len(reader, reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size), &out) != 0)
        return nullptr;
    t_object *d = out.a_type == A_OBJ ? out.a_w.w_obj : nullptr;
    if (d && object_classname(d) != gensym("dictionary")) {
        object_free(d);
        return nullptr;
    }
    return d;
}

// The patcher's file text (in canonical order when asked); empty when it
// cannot be written.
inline std::string patcher_text(t_object *p, bool canonical) {
    t_object *d = dictionary_new();
    if (!d) std::abort();
    std::string text;
    if (jpatcher_appendtodictionary(p, d) == 0) {
        if (canonical) jpatcher_sortdictionary(d);
        t_object *w = jsonwriter_new();
        char **h = nullptr;
        if (w && jsonwriter_writedictionary(w, d) == 0 && jsonwriter_getoutput(w, &h) == 0 && h && *h) text = *h;
        if (w) object_free(w);
    }
    object_free(d);
    return text;
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (zam_startup() != 0) std::abort();
    return 0;
}
