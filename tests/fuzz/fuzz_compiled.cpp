// The compiled patcher reader on any bytes held in a handle, with the round
// trip: the atoms read, written in the compiled format and read again, are
// the same atoms.
#include "fuzz_support.h"

namespace {

t_handle handle_of(const void *data, size_t size) {
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(size));
    if (!h) std::abort();
    if (size) std::memcpy(*h, data, size);
    return h;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    void *first = binbuf_new();
    void *second = binbuf_new();
    t_handle h = handle_of(data, size);
    if (binbuf_newread(first, "fuzz", h, static_cast<t_atom_long>(size)) == 0) {
        const std::vector<t_atom> atoms = fuzz::binbuf_atoms(first);
        t_handle image = sysmem_newhandle(0);
        if (binbuf_writetohandle(first, image) != 0) std::abort();
        const auto len = static_cast<t_atom_long>(sysmem_handlesize(image));
        if (binbuf_newread(second, "fuzz again", image, len) != 0) {
            std::fprintf(stderr, "the writer's image does not read back\n");
            std::abort();
        }
        const std::vector<t_atom> back = fuzz::binbuf_atoms(second);
        if (!fuzz::same(atoms, back)) fuzz::mismatch("compiled format", atoms, back, "(binary)");
        sysmem_freehandle(image);
    }
    sysmem_freehandle(h);
    freeobject(static_cast<t_object *>(first));
    freeobject(static_cast<t_object *>(second));
    fuzz::quiet();
    return 0;
}
