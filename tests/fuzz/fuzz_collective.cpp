// Fuzz target of the collective reader: any bytes opened as a collective in
// memory; every entry that opens is read; a collective that opens is written
// again by the collective writer and read back, and the two must agree
// (the writer marks every entry with a resource type as a resource, so that
// flag is not compared).
#include "fuzz_support.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name;
    t_fourcc type;
    t_atom_long flags;
    t_uint32 date;
    std::string bytes;
};

// Every entry of a collective with its bytes.
std::vector<Entry> entries_of(t_xpcoll *x) {
    std::vector<Entry> out;
    for (t_atom_long i = 0; i < xpcoll_getnumentries(x); i++) {
        t_xpcentry *e = xpcoll_getentryat(x, i);
        Entry r{xpcentry_getname(e) ? xpcentry_getname(e)->s_name : "", xpcentry_gettype(e), xpcentry_getflags(e),
                xpcentry_getmoddate(e), ""};
        t_filehandle fh = nullptr;
        if (xpcoll_openentry(x, e, &fh) == 0) {
            t_handle h = nullptr;
            if (sysfile_readtohandle(fh, &h) == 0 && h) {
                r.bytes.assign(*h, sysmem_handlesize(h));
                sysmem_freehandle(h);
            }
            sysfile_close(fh);
        }
        out.push_back(r);
    }
    return out;
}

t_xpcoll *open_bytes(const void *data, size_t size) {
    t_handle h = sysmem_newhandle(size);
    if (!h) return nullptr;
    if (size) memcpy(*h, data, size);
    t_filehandle fh = nullptr;
    if (sysfile_openhandle(h, SYSFILE_OWNED, &fh) || !fh) {
        sysmem_freehandle(h);
        return nullptr;
    }
    t_xpcoll *x = xpcoll_opensysfile("fuzz.zxf", ZAM_FOURCC('z', 'x', '@', 'c'), fh, 0, 0, nullptr);
    if (!x) sysfile_close(fh);
    return x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    t_xpcoll *x = open_bytes(data, size);
    if (!x) {
        fuzz::quiet();
        return 0;
    }
    xpcoll_reference(x);
    const std::vector<Entry> first = entries_of(x);

    // Round trip: write the entries again into memory, read them back.
    t_handle out = sysmem_newhandleclear(16);
    t_filehandle ofh = nullptr;
    t_xpcoll *w = nullptr;
    if (out && sysfile_openhandle(out, SYSFILE_WRITABLE | SYSFILE_GROWABLE | SYSFILE_NEVERFREE, &ofh) == 0 &&
        xpcoll_beginwritetofilehandle(nullptr, 0, ofh, &w) == 0) {
        const bool copied = xpcoll_duplicate(x, w) == 0;
        const bool ended = xpcoll_endwrite(w) == 0;
        object_free(w);
        if (copied && ended) {
            t_xpcoll *y = open_bytes(*out, sysmem_handlesize(out));
            if (!y) __builtin_trap();
            xpcoll_reference(y);
            const std::vector<Entry> second = entries_of(y);
            if (second.size() != first.size()) __builtin_trap();
            for (size_t i = 0; i < first.size(); i++) {
                const Entry &a = first[i], &b = second[i];
                if (a.name != b.name || a.type != b.type || (a.flags & ~XPCENTRY_FLAG_RESOURCE) != (b.flags & ~XPCENTRY_FLAG_RESOURCE) || a.date != b.date ||
                    a.bytes != b.bytes)
                    __builtin_trap();
            }
            xpcoll_dereference(y);
        }
    } else if (ofh) {
        sysfile_close(ofh);
    }
    if (out) sysmem_freehandle(out);
    xpcoll_dereference(x);
    fuzz::quiet();
    return 0;
}
