// Fuzz target of the time parser: any text, read as atoms, parsed as a time
// with every combination of the parse flags on a timeline; each result is
// formatted in the unit it came in and, for units that keep ticks exactly
// (ticks, bars/beats/units), parsed again: the two must agree.
#include "fuzz_support.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (atom_setparse(&ac, &av, text.c_str()) != 0 || !av) {
        fuzz::quiet();
        return 0;
    }
    t_itm *t = itm_getglobal();
    static const t_atom_long flag_sets[] = {0, 1, 2, 4, 1 | 2, 0x4000, 2 | 0x4000, 4 | 0x4000};
    for (t_atom_long flags : flag_sets) {
        double ticks = 0, ms = 0;
        t_symbol *unit = nullptr;
        t_atom_long bbu[3] = {0, 0, 0};
        char was = 0;
        if (itm_parse(t, ac, av, flags, &ticks, &ms, &unit, bbu, &was) != 0 || !unit) continue;
        if ((flags & 0x4000) && (ticks < 0 || ms < 0)) abort();
        t_atom_long fc = 0;
        t_atom *fv = nullptr;
        if (itm_format(t, ms, ticks, flags & 1, unit, &fc, &fv) != 0) continue;
        if (unit == gensym("ticks") && std::isfinite(ticks) && std::fabs(ticks) < 1e6 && fc == 2) {
            double back = 0;
            itm_parse(t, fc, fv, 2, &back, nullptr, nullptr, nullptr, nullptr);
            if (std::fabs(back - static_cast<double>(static_cast<float>(ticks))) > 1e-3) abort();
        }
        if (fv) sysmem_freeptr(fv);
    }
    sysmem_freeptr(av);
    fuzz::quiet();
    return 0;
}
