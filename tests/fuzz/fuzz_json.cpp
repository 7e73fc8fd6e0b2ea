// The JSON reader on any bytes, with the round trip: what it reads, written
// by the JSON writer and read again, is written as the same text.  What it
// reads is then looked through and changed.  The input's bytes also make
// symbols, valid UTF-8 or not, in a key, a value and an array: the
// writer's text is UTF-8, reads back, and is written again as the same
// text, with a key that was UTF-8 kept as it was.
#include "fuzz_support.h"

#include <algorithm>

namespace {

// The writer's text of a dictionary or an atom array; empty when the
// writer refuses it.
std::string write_json(t_object *value) {
    t_object *w = jsonwriter_new();
    if (!w) std::abort();
    t_zam_err err = object_classname(value) == gensym("dictionary") ? jsonwriter_writedictionary(w, value)
                                                                     : jsonwriter_writeatomarray(w, value);
    std::string text;
    char **h = nullptr;
    if (err == 0 && jsonwriter_getoutput(w, &h) == 0 && h && *h) text = *h;
    object_free(w);
    return text;
}

// Reads every entry of a dictionary the reader made, then changes it: a
// reader-made dictionary is compact until its first change.
void look_and_change(t_object *value) {
    if (object_classname(value) != gensym("dictionary")) return;
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    if (dictionary_getkeys_ordered(value, &n, &keys) != 0) return;
    for (t_atom_long i = 0; i < n; i++) {
        t_atom a;
        if (dictionary_getatom(value, keys[i], &a) != 0) std::abort();
    }
    if (n) dictionary_deleteentry(value, keys[0]);
    dictionary_freekeys(value, n, keys);
    dictionary_appendlong(value, gensym("fuzz_added"), 1);
    if (!dictionary_hasentry(value, gensym("fuzz_added"))) std::abort();
}

// Reads the text: the object made (the caller frees it), or null.
t_object *read_json(t_object *r, const std::string &text) {
    t_atom out;
    if (jsonreader_parse_len(r, text.data(), static_cast<t_atom_long>(text.size()), &out) != 0) return nullptr;
    if (out.a_type != A_OBJ || !out.a_w.w_obj) std::abort();
    return out.a_w.w_obj;
}

bool is_utf8(const std::string &text) {
    return charset_isvalidutf8(text.data(), static_cast<t_atom_long>(text.size()), nullptr) != 0;
}

void symbols_round_trip(t_object *reader, const std::string &input) {
    // Three pieces, split at NUL bytes, where a symbol's name would end.
    std::string piece[3];
    size_t at = 0;
    for (std::string &p : piece) {
        const size_t end = std::min(input.find('\0', at), input.size());
        p = input.substr(std::min(at, input.size()), end - std::min(at, input.size()));
        at = end + 1;
    }
    t_symbol *key = gensym(piece[0].c_str()), *arraykey = gensym("\x01" "fuzz array");
    if (key == arraykey) return;
    t_dictionary *d = dictionary_new();
    if (!d) std::abort();
    dictionary_appendsym(d, key, gensym(piece[1].c_str()));
    t_atom av[2];
    atom_setsym(av, gensym(piece[2].c_str()));
    atom_setsym(av + 1, key);
    dictionary_appendatoms(d, arraykey, 2, av);
    const std::string text1 = write_json(d);
    object_free(d);
    if (text1.empty() || !is_utf8(text1)) {
        std::fprintf(stderr, "the writer's text of the symbols is not UTF-8:\n%s\n", text1.c_str());
        std::abort();
    }
    t_object *back = read_json(reader, text1);
    if (!back) {
        std::fprintf(stderr, "the writer's text of the symbols does not read back:\n%s\n", text1.c_str());
        std::abort();
    }
    if (is_utf8(piece[0]) && !dictionary_hasentry(back, key)) {
        std::fprintf(stderr, "the UTF-8 key did not come back:\n%s\n", text1.c_str());
        std::abort();
    }
    const std::string text2 = write_json(back);
    object_free(back);
    if (text1 != text2) {
        std::fprintf(stderr, "written:\n%s\nread and written again:\n%s\n", text1.c_str(), text2.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static t_object *reader = jsonreader_new();
    if (size > 1 << 16 || !reader) return 0;
    const std::string input(reinterpret_cast<const char *>(data), size);
    if (t_object *first = read_json(reader, input)) {
        const std::string text1 = write_json(first);
        if (!text1.empty() && !is_utf8(text1)) {
            std::fprintf(stderr, "the writer's text is not UTF-8:\n%s\n", text1.c_str());
            std::abort();
        }
        look_and_change(first);
        object_free(first);
        if (!text1.empty()) {
            t_object *second = read_json(reader, text1);
            if (!second) {
                char why[256];
                jsonreader_errorstring(reader, text1.c_str(), why);
                std::fprintf(stderr, "the writer's text does not read back (%s):\n%s\n", why, text1.c_str());
                std::abort();
            }
            const std::string text2 = write_json(second);
            object_free(second);
            if (text1 != text2) {
                std::fprintf(stderr, "written:\n%s\nread and written again:\n%s\n", text1.c_str(), text2.c_str());
                std::abort();
            }
        }
    }
    symbols_round_trip(reader, input);
    fuzz::quiet();
    return 0;
}
