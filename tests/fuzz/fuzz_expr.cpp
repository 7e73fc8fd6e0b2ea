// Fuzz target of the expression compiler and evaluator: any text, read as
// box text into atoms, compiled by expr_new and, when it compiles,
// evaluated with a few inlet values and again with none.
#include "zam/zam.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zam_startup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text.c_str()) != 0 || !av) return 0;
    t_atom types[9];
    void *e = expr_new(ac, av, types);
    if (e) {
        t_atom in[9];
        for (int k = 0; k < 9; k++) {
            if (types[k].a_type == 2) atom_setfloat(&in[k], 1.5f * k - 3);
            else if (types[k].a_type == 3) atom_setsym(&in[k], gensym("fuzztab"));
            else atom_setlong(&in[k], k * 7 - 20);
        }
        t_atom result;
        expr_eval(e, 9, in, &result);
        expr_eval(e, 0, nullptr, &result);
        expr_free(e);
    }
    sysmem_freeptr(av);
    return 0;
}
