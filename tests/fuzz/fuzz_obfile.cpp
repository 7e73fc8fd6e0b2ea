// Fuzz target of file objects: any bytes read through every typed read of
// an "obfile" in both byte orders; values written by an "obfile" are read
// back unchanged.
#include "fuzz_tempfolder.h"
#include "zam/zam.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

short g_path = 0;

t_atom A(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom S(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}

// A typed method can hand back an object in its return atom, and the caller then owns it. Numbers
// and symbols need no release.
void drop(t_atom *rv) {
    if (rv->a_type == A_OBJ) object_free(rv->a_w.w_obj);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zam_startup();
    g_path = fuzz_tempfolder::make("zam_fuzz_obfile");
    // The objects below open their files by bare name, so the temporary folder has to be the
    // default path first.
    path_setdefault(g_path, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    fuzz_tempfolder::write("input", data, size);
    static const char *const reads[] = {"readbytes", "readchars", "readstring", "readint16", "readint32",
                                        "readfloat32", "readfloat64", "readline"};
    t_atom args[2] = {S("input"), S("read")};
    t_object *x = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("obfile"), 2, args));
    if (!x) return 0;
    // The input serves twice: it is the file's content and also the list of reads made on it.
    for (size_t i = 0; i < size; ++i) {
        // Bit 7 picks the byte order, bits 4 to 6 the read, and the low four bits the count less
        // 2, so -2 to 13. 0x93 is big-endian "readchars" with count 1.
        const uint8_t op = data[i];
        object_attr_setsym(x, gensym("byteorder"), gensym(op & 0x80 ? "big" : "little"));
        t_atom count = A(static_cast<t_atom_long>(op & 0x0F) - 2);
        t_atom rv;
        object_method_typed(x, gensym(reads[(op >> 4) & 7]), 1, &count, &rv);
        drop(&rv);
    }
    object_free(x);

    // Values written in one byte order come back in it.
    t_atom wargs[2] = {S("written"), S("readwrite")};
    x = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("obfile"), 2, wargs));
    if (!x) abort();
    // Each run opens the same file name, so the end of file is set to 0 before anything is
    // written.
    object_attr_setlong(x, gensym("eof"), 0);
    object_attr_setsym(x, gensym("byteorder"), gensym(size && (data[0] & 1) ? "big" : "little"));
    // Up to three trailing bytes are left out: 10 bytes give two values.
    const size_t n = size / 4;
    // The extra element keeps the request above zero bytes, for which malloc may return null.
    t_atom *vals = static_cast<t_atom *>(malloc((n + 1) * sizeof(t_atom)));
    for (size_t i = 0; i < n; ++i) {
        int32_t v;
        memcpy(&v, data + 4 * i, 4);
        vals[i] = A(v);
    }
    t_atom rv;
    object_method_typed(x, gensym("writeint32"), static_cast<t_atom_long>(n), vals, &rv);
    // Writing moved the position past the values, so reading must start again from 0.
    object_attr_setlong(x, gensym("position"), 0);
    t_atom cnt = A(static_cast<t_atom_long>(n));
    object_method_typed(x, gensym("readint32"), 1, &cnt, &rv);
    if (n) {
        if (rv.a_type != A_OBJ) abort();
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(reinterpret_cast<t_atomarray *>(rv.a_w.w_obj), &ac, &av);
        if (static_cast<size_t>(ac) != n) abort();
        for (size_t i = 0; i < n; ++i)
            if (atom_getlong(&av[i]) != atom_getlong(&vals[i])) abort();
    }
    drop(&rv);
    free(vals);
    object_free(x);
    return 0;
}
