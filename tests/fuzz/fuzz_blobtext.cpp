// Fuzz target of byte-blob text: any text decoded as the blob of a claimed
// length; any bytes stored as a blob and decoded again must come back.
#include "zam/zam.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zam_startup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    // The first two bytes claim a length; the rest is the text.
    const t_atom_long claimed = static_cast<t_atom_long>(data[0] | data[1] << 8) - 100;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    t_atom av[3];
    atom_setlong(&av[0], claimed);
    atom_setsym(&av[1], gensym("fuzz"));
    atom_setobj(&av[2], static_cast<t_object *>(string_new(text.c_str())));
    t_atomarray *a = atomarray_new(3, av);
    atomarray_flags(a, ATOMARRAY_FLAG_FREECHILDREN);
    char *out = nullptr;
    t_atom_long len = 0;
    t_symbol *type = nullptr;
    if (atomarray_decodebinarydata(a, &out, &len, &type) == 0) {
        if (len != claimed || type != gensym("fuzz")) abort();
        sysmem_freeptr(out);
    }
    object_free(a);

    t_dictionary *d = dictionary_new();
    if (binarydata_appendtodictionary(reinterpret_cast<const char *>(data), static_cast<t_atom_long>(size),
                                      gensym("blob"), gensym("t"), d) != 0)
        abort();
    t_object *stored = nullptr;
    if (dictionary_getatomarray(d, gensym("blob"), &stored) != 0) abort();
    if (atomarray_decodebinarydata(stored, &out, &len, &type) != 0) abort();
    if (len != static_cast<t_atom_long>(size) || memcmp(out, data, size) != 0) abort();
    sysmem_freeptr(out);
    object_free(d);
    return 0;
}
