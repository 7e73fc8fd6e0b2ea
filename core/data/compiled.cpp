// Compiled patchers ('zamb'): writing atoms as tagged records, reading them
// back into message buffers, and the fast loader that evaluates a file's
// atoms directly.
#include "core/data/binbuf_internal.h"
#include "core/files/replacefile_internal.h"
#include "core/files/toolfile_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_binbuf.h"
#include "zam/zam_charset.h"
#include "zam/zam_compiled.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_message.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The loader refuses a file whose header holds another number. put_header spells the same value
// out as bytes, so the two must change together.
constexpr t_atom_long kFormatVersion = 2;

// Record kinds (the tag's high nibble).
enum : unsigned {
    // In the sized kinds for longs and symbols, the low nibble gives the number of value bytes
    // that follow the tag. 0x12, for instance, is a long held in two bytes.
    kLong = 0x1,
    kFloat = 0x2,
    kSym = 0x3,
    // The small kinds carry the value itself in the low nibble, so the tag byte is the whole
    // number: 0x57 is the long 7.
    kSmallLong = 0x5,
    kSmallSym = 0x7,
    kSmallDollSym = 0x9,
    kSemi = 0xA,
    kComma = 0xB,
    // Semicolons and commas leave the low nibble at 0, while a dollar record keeps its argument
    // number there, as in 0xC1 for argument 1.
    kDollar = 0xC,
    kDollSym = 0xD
};

inline const char *safe(const char *s) { return s ? s : ""; }

// ---------------------------------------------------------------------------
// Writer state.
// ---------------------------------------------------------------------------

constexpr int kBuckets = 1024;

// One symbol already written, chained within its hash bucket. The index is its order of first
// appearance, which the reader rebuilds by counting the names it meets.
struct SymEntry {
    t_symbol *sym;
    SymEntry *next;
    t_atom_long index;
};

// There is a single writer for the whole program, so one file or handle can be written at a time.
// A non-null `tf` marks it as busy, and both opening functions test that first.
struct Writer {
    t_toolfile *tf = nullptr;
    short compiled = 0;
    // Writing a file: the bytes gather in `bytes` and go to the temporary
    // file `out` stands for, which replaces the file once all is written.
    t_filehandle out = nullptr;
    // Set together with `out`, and only when writing a file. When writing to a caller's handle
    // both stay null, which tells bf_closewrite to leave that handle alone.
    t_handle bytes = nullptr;
    SymEntry *table[kBuckets] = {nullptr};
    t_atom_long nsyms = 0;
};
Writer s_w;

// Two running sums make the order of the letters count: "ab" ends with t = 97 + 195 = 292 and "ba"
// with 98 + 195 = 293, so they land in different buckets. Wrapping at 16 bits does not alter the
// bucket, since 65536 is a multiple of 1024.
int bucket_of(const char *name) {
    uint16_t s = 0, t = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        s = static_cast<uint16_t>(s + *p);
        t = static_cast<uint16_t>(t + s);
    }
    return t % kBuckets;
}

// Resetting the count along with the chains makes the next file number its symbols from 0, as the
// reader expects.
void table_free() {
    for (auto &head : s_w.table) {
        SymEntry *e = head;
        while (e) {
            SymEntry *next = e->next;
            sysmem_freeptr(e);
            e = next;
        }
        head = nullptr;
    }
    s_w.nsyms = 0;
}

// The index of sym, adding it when absent (*added set).  -1 when memory is
// short.
t_atom_long table_index(t_symbol *sym, bool *added) {
    *added = false;
    // A reference to the bucket's head, so that the new entry can be linked in below without a
    // second lookup.
    SymEntry *&head = s_w.table[bucket_of(safe(sym->s_name))];
    // Entries match by symbol pointer, not by text; the name serves to choose the bucket.
    for (SymEntry *e = head; e; e = e->next)
        if (e->sym == sym) return e->index;
    auto *e = static_cast<SymEntry *>(sysmem_newptr(sizeof(SymEntry)));
    if (!e) return -1;
    e->sym = sym;
    // The number is taken after the allocation has succeeded, so a failure leaves no gap in the
    // numbering. A gap would make the reader take later indexes for unknown ones.
    e->index = s_w.nsyms++;
    e->next = head;
    head = e;
    *added = true;
    return e->index;
}

void put(unsigned byte) { toolfile_putc(s_w.tf, static_cast<t_atom_long>(byte & 0xFF)); }

// A value with the small kind when it is 0 to 15, else with the sized kind
// in 1, 2 or 4 little-endian bytes.
void put_value(unsigned sized, unsigned small, t_atom_long v) {
    // The shortest form that holds the value wins. 7 as a long becomes 57; 200 becomes 11 C8; 300
    // becomes 12 2C 01; -1 becomes 12 FF FF; 70000 becomes 14 70 11 01 00 (all hex).
    if (v >= 0 && v <= 15) {
        put(small << 4 | static_cast<unsigned>(v));
        return;
    }
    const auto u = static_cast<t_uint32>(v);
    // One-byte values are read back unsigned, so this form takes 16 to 255 and small negative
    // numbers go to the two-byte form, which is sign-extended on reading.
    if (v >= 16 && v <= 255) {
        put(sized << 4 | 1);
        put(u);
    } else if (v >= -32768 && v <= 32767) {
        put(sized << 4 | 2);
        put(u);
        put(u >> 8);
    } else {
        put(sized << 4 | 4);
        for (int i = 0; i < 4; i++) put(u >> (8 * i));
    }
}

// Writes a symbol as its table index, followed by its zero-terminated name the first time it
// appears. If "foo" is the first symbol of the file, it goes out as 70 'f' 'o' 'o' 00, and later
// uses are the single byte 70. The seventeenth new symbol has index 16 and needs the sized form,
// 31 10, before its name.
void put_symbol(unsigned sized, unsigned small, t_symbol *sym) {
    if (!sym) sym = gensym("");
    bool added = false;
    const t_atom_long index = table_index(sym, &added);
    if (index < 0) {
        // The data cannot be written correctly any more; the closing reports
        // it.
        error("bf_putatom: out of memory");
        return;
    }
    put_value(sized, small, index);
    // The name must come straight after the index: the reader sees an index equal to its own count
    // and takes the next bytes as the name.
    if (added) {
        const char *name = safe(sym->s_name);
        toolfile_fwrite(s_w.tf, name, static_cast<t_atom_long>(std::strlen(name)));
        put(0);
    }
}

void put_header() {
    static const unsigned char header[4] = {2, 0, 0, 0};
    toolfile_fwrite(s_w.tf, header, 4);
}

// ---------------------------------------------------------------------------
// Reader state.
// ---------------------------------------------------------------------------

constexpr t_atom_long kTableStep = 1024;
// Longest name kept on reading, without the closing zero. The rest of a longer name is consumed
// but dropped.
constexpr size_t kNameMax = 4095;

// The single reader shared by all the loading functions. While open it owns `tf` and `names`, and
// bf_closeread releases both.
struct Reader {
    t_toolfile *tf = nullptr;
    t_handle names = nullptr; // t_symbol * per index
    t_atom_long count = 0;
    char name[kNameMax + 1] = {0};
};
Reader s_r;

// A value of n little-endian bytes (n = 1 unsigned, 2 sign-extended, 4);
// false when the data ends inside it.
bool read_sized(unsigned n, t_atom_long *out) {
    t_uint32 u = 0;
    for (unsigned i = 0; i < n; i++) {
        const t_atom_long c = toolfile_getc(s_r.tf);
        if (c < 0) return false;
        u |= static_cast<t_uint32>(c) << (8 * i);
    }
    // Through int16_t the sign comes back: bytes FF FF give -1, not 65535.
    if (n == 2) *out = static_cast<int16_t>(static_cast<uint16_t>(u));
    else *out = static_cast<t_atom_long>(u);
    return true;
}

// A sized value of the low nibble n: a size other than 1, 2 or 4 reads as
// 0.  False when the data ends inside it.
bool read_index(unsigned n, t_atom_long *out) {
    *out = 0;
    // No value bytes are consumed in this case, so reading goes on with the byte right after the
    // tag.
    if (n != 1 && n != 2 && n != 4) {
        error("bf_getlong: data size error %d", static_cast<int>(n));
        return true;
    }
    return read_sized(n, out);
}

// The pointer holds until the handle is next resized, so callers fetch it afresh for each access
// instead of keeping it.
t_symbol **name_table() { return reinterpret_cast<t_symbol **>(*s_r.names); }

// The symbol for index i, reading its name when i is new; null when the
// name cannot be stored.
t_symbol *symbol_at(t_atom_long i) {
    if (i < 0 || i > s_r.count) {
        // An index no record has brought: the first name, or the empty
        // symbol while there is none.
        if (!s_r.count) return gensym("");
        i = 0;
    }
    // Below the count the name is already known and no bytes follow. An index equal to the count
    // announces a new name, mirroring the order in which table_index hands out numbers.
    if (i < s_r.count) return name_table()[i];
    // A new name: its bytes up to a zero byte or the end of the data.
    size_t len = 0;
    for (;;) {
        const t_atom_long c = toolfile_getc(s_r.tf);
        if (c <= 0) break;
        // Bytes past the limit are still read, so that the next record is found at the right
        // place.
        if (len < kNameMax) s_r.name[len++] = static_cast<char>(c);
    }
    s_r.name[len] = 0;
    // The table opens with room for 1,024 symbols. With 1,024 stored, the next one needs 1,025
    // places and the handle grows to 2,048.
    const t_ptr_size need = static_cast<t_ptr_size>(s_r.count + 1) * sizeof(t_symbol *);
    if (need > sysmem_handlesize(s_r.names)) {
        const t_ptr_size grown = static_cast<t_ptr_size>(s_r.count + kTableStep) * sizeof(t_symbol *);
        if (sysmem_resizehandle(s_r.names, grown)) {
            error("bf_getatom: out of memory");
            return nullptr;
        }
    }
    t_symbol *sym = gensym(s_r.name);
    name_table()[s_r.count++] = sym;
    return sym;
}

// Every ending goes through here: the plain end of the data, a record cut short, an unknown tag
// and a name that could not be stored. The read loops stop on any of them and cannot tell which it
// was.
short end_of_data(t_atom *a) {
    a->a_type = A_NOTHING;
    a->a_w.w_long = 0;
    return -1;
}

// ---------------------------------------------------------------------------
// Helpers of the loaders.
// ---------------------------------------------------------------------------

// Reads the atoms of the current reader into a growing array (1,024 atoms
// at first, 2,048 more whenever full).  Null when memory is short.
t_atom *read_all(t_atom_long *count, bool convert, const char *name) {
    // An empty file still gives a non-null array with a count of 0, so null means failure alone.
    // The caller frees the array.
    t_atom_long cap = 1024, n = 0;
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(cap)));
    if (!atoms) {
        error("%s: can't read, out of memory", name);
        return nullptr;
    }
    t_atom a;
    while (bf_getatom(&a) == 0) {
        if (n == cap) {
            cap += 2048;
            auto *grown = static_cast<t_atom *>(sysmem_resizeptr(atoms, sizeof(t_atom) * static_cast<size_t>(cap)));
            if (!grown) {
                // A failed resize leaves the old block allocated, so it is released here before
                // giving up.
                sysmem_freeptr(atoms);
                error("%s: can't read, out of memory", name);
                return nullptr;
            }
            atoms = grown;
        }
        if (convert && a.a_type == A_SYM && a.a_w.w_sym) {
            for (const unsigned char *p = reinterpret_cast<const unsigned char *>(a.a_w.w_sym->s_name); *p; p++) {
                // Plain ASCII names are the same in both encodings, so a symbol is converted only
                // once a byte above 127 turns up. One call converts the whole name, hence the
                // break.
                if (*p > 127) {
                    t_symbol *u = charset_macromantoutf8_sym(a.a_w.w_sym);
                    if (u) a.a_w.w_sym = u;
                    break;
                }
            }
        }
        atoms[n++] = a;
    }
    *count = n;
    return atoms;
}

// Fills a binbuf from the current reader; false when an append failed.
bool append_all(t_binbuf *b) {
    // Atoms go in small batches: the same result as one at a time, without
    // moving the value area for every atom.
    constexpr short kBatch = 256;
    t_atom batch[kBatch];
    short n = 0;
    t_atom a;
    while (bf_getatom(&a) == 0) {
        batch[n++] = a;
        if (n == kBatch) {
            if (binbuf_insq(b, n, batch, 1, 1)) return false;
            n = 0;
        }
    }
    // The last, partly filled batch. With nothing left over there is nothing to append and the
    // result is true.
    return !n || !binbuf_insq(b, n, batch, 1, 1);
}

// Gives the storage at least 4,096 bytes up front to spare small resizes while loading. It leaves
// the storage alone while b_evaldepth is nonzero. A failed resize is not reported, since this is
// just a head start.
void presize(t_binbuf *b) {
    if (!b->b_evaldepth && sysmem_handlesize(b->b_storage) < 4096) sysmem_resizehandle(b->b_storage, 4096);
}

// Reads a binbuf from an open tool file at the file's start (consumed):
// the older layout and a bad header are refused.
t_atom_long read_into(t_binbuf *b, t_toolfile *tf, short isnew, const char *name) {
    // Results are 0 for success, 1 for the older layout or a failed append, and -1 for a header
    // that is refused. The tool file is released on each path, so callers must not touch it
    // afterwards.
    if (!isnew) {
        // The whole file is read before it is refused, as the older
        // program did.
        const t_atom_long len = toolfile_length(tf);
        t_handle h = sysmem_newhandle(len > 0 ? static_cast<t_ptr_size>(len) : 0);
        if (!h) {
            error("%s: can't load, out of memory", name);
        } else {
            if (toolfile_fread(tf, *h, len) != len) error("%s: error reading file", name);
            else error("%s: can't read old format files", name);
            sysmem_freehandle(h);
        }
        freeobject(reinterpret_cast<t_object *>(tf));
        return 1;
    }
    // On failure the reader has not taken the tool file over, so it is freed here. On success
    // bf_closeread frees it.
    if (bf_openfromtoolfile(tf, 1)) {
        freeobject(reinterpret_cast<t_object *>(tf));
        error("%s: bad magic number", name);
        return -1;
    }
    presize(b);
    const bool ok = append_all(b);
    bf_closeread();
    if (!ok) {
        // Drops the atoms appended before the failure, so the caller gets an empty binbuf and not
        // part of a file.
        binbuf_clear(b);
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Writing.
// ---------------------------------------------------------------------------

short bf_opentowrite(const char *name, short path, short compiled) {
    if (!compiled) {
        bug("bf_opentowrite");
        return 1;
    }
    // A length equal to PATH_CHAR_MAX is refused too, as the closing zero needs a place.
    if (!name || !*name || std::strlen(name) >= PATH_CHAR_MAX) {
        error("%s: error %d creating file", safe(name), static_cast<int>(PATH_ERR_BADNAME));
        return 1;
    }
    if (s_w.tf) {
        error("%s: another file is being written", name);
        return 1;
    }
    t_filehandle out = nullptr;
    // The replacement is begun before any memory is taken. From here on each way out must end it:
    // with false just below, or in bf_closewrite.
    const t_zam_err e = zam_replacefile_begin(name, path, &out);
    if (e) {
        error("%s: error %d creating file", name, static_cast<int>(e));
        return 1;
    }
    s_w.bytes = sysmem_newhandle(0);
    s_w.tf = s_w.bytes ? toolfile_tohandle(s_w.bytes) : nullptr;
    if (!s_w.tf) {
        if (s_w.bytes) sysmem_freehandle(s_w.bytes);
        s_w.bytes = nullptr;
        zam_replacefile_end(out, false);
        error("%s: out of memory before writing file", name);
        return 1;
    }
    s_w.out = out;
    s_w.compiled = compiled;
    put_header();
    // Forgets the symbols of any earlier file, so that the first one in this file gets index 0 and
    // its name is written out. The header does not use the table, so the order of these two calls
    // is free.
    table_free();
    return 0;
}

// Writes into the caller's handle, which stays the caller's after closing. `out` is left null, so
// bf_closewrite skips the file part.
short bf_writetohandle(t_handle h) {
    if (s_w.tf) {
        error("bf_writetohandle: another file is being written");
        return 1;
    }
    s_w.tf = toolfile_tohandle(h);
    if (!s_w.tf) return 1;
    s_w.compiled = 1;
    put_header();
    table_free();
    return 0;
}

// Does nothing without an open writer. Atoms must arrive in file order, because a symbol's name is
// stored at its first use.
void bf_putatom(const t_atom *a) {
    if (!a || !s_w.tf) return;
    switch (a->a_type) {
    case A_LONG: put_value(kLong, kSmallLong, a->a_w.w_long); break;
    case A_FLOAT: {
        t_uint32 bits;
        const t_atom_float f = a->a_w.w_float;
        std::memcpy(&bits, &f, sizeof bits);
        // Floats are stored as the four bytes of their 32-bit pattern, low byte first: 1.0 is
        // 3F800000 and becomes 24 00 00 80 3F.
        put(kFloat << 4 | 4);
        for (int i = 0; i < 4; i++) put(bits >> (8 * i));
        break;
    }
    // Both symbol types share one table, so a name already written for one is not repeated for the
    // other; the kind in the tag tells them apart.
    case A_SYM: put_symbol(kSym, kSmallSym, a->a_w.w_sym); break;
    case A_DOLLSYM: put_symbol(kDollSym, kSmallDollSym, a->a_w.w_sym); break;
    case A_SEMI: put(kSemi << 4); break;
    case A_COMMA: put(kComma << 4); break;
    // The record has room for the low four bits of the number, 0 to 15.
    case A_DOLLAR: put(kDollar << 4 | (static_cast<t_uint32>(a->a_w.w_long) & 0xF)); break;
    default: bug("bf_putatom"); break;
    }
}

// Ends either sort of writing and frees the writer for the next one. The first error met is the
// one returned; -1 means nothing was open.
t_zam_err bf_closewrite(void) {
    if (!s_w.tf) return -1;
    // The last bytes are flushed before the error is taken, so that a
    // failure to write them is reported too.
    toolfile_flush(s_w.tf);
    t_zam_err e = toolfile_error(s_w.tf);
    freeobject(reinterpret_cast<t_object *>(s_w.tf));
    // The tool file goes first, as it stands on the handle that is released further down.
    s_w.tf = nullptr;
    table_free();
    if (s_w.out) {
        const size_t size = sysmem_handlesize(s_w.bytes);
        for (size_t at = 0; !e && at < size;) {
            // sysfile_write counts in 32 bits, so large data goes out in pieces of at most 1 GB.
            // `n` comes back as the number of bytes written, and a short write continues from
            // there.
            t_uint32 n = static_cast<t_uint32>(std::min<size_t>(size - at, size_t(1) << 30));
            e = sysfile_write(s_w.out, &n, *s_w.bytes + at);
            // A write that succeeds with no bytes would otherwise repeat forever.
            if (!e && n == 0) e = PATH_ERR_DISKFULL;
            at += n;
        }
        // The old file is replaced only if every byte went out; after an error the replacement is
        // ended with false.
        const t_zam_err ended = zam_replacefile_end(s_w.out, e == 0);
        if (!e) e = ended;
        s_w.out = nullptr;
        sysmem_freehandle(s_w.bytes);
        s_w.bytes = nullptr;
    }
    return e;
}

t_atom_long binbuf_writecompiled(void *x, const char *name, short path) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !name) return 1;
    if (bf_opentowrite(name, path, 1)) return 1;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    while (!binbuf_getatom(b, &ti, &vo, &a)) bf_putatom(&a);
    const t_zam_err e = bf_closewrite();
    if (e) {
        error("%s: error %d writing file", name, static_cast<int>(e));
        return 1;
    }
    return 0;
}

t_atom_long binbuf_writetohandle(void *x, t_handle h) {
    t_binbuf *b = zam_binbuf_check(x);
    // The binbuf's own storage is refused as a target, because writing would overwrite the atoms
    // still being read.
    if (!b || !h || h == b->b_storage) return 1;
    if (bf_writetohandle(h)) return 1;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    while (!binbuf_getatom(b, &ti, &vo, &a)) bf_putatom(&a);
    return bf_closewrite();
}

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------

short bf_openfromtoolfile(t_toolfile *tf, short) {
    // Expects the tool file at its start and reads the four header bytes. On success the reader
    // owns `tf`; on failure the caller still does, and a reader already open stays as it was.
    if (!tf) return 1;
    unsigned char header[4];
    if (toolfile_fread(tf, header, 4) != 4) return 1;
    const t_atom_long version = static_cast<t_atom_long>(static_cast<t_uint32>(header[0]) |
                                                         static_cast<t_uint32>(header[1]) << 8 |
                                                         static_cast<t_uint32>(header[2]) << 16 |
                                                         static_cast<t_uint32>(header[3]) << 24);
    toolfile_check(tf, version);
    if (version != kFormatVersion) return 1;
    // Taken before the old reader is closed, so running short of memory here leaves that reader
    // intact.
    t_handle names = sysmem_newhandle(static_cast<t_ptr_size>(kTableStep) * sizeof(t_symbol *));
    if (!names) return 1;
    // Another file still open is closed first. If the same tool file is opened again, only its
    // name table is replaced.
    if (s_r.tf && s_r.tf != tf) bf_closeread();
    if (s_r.names) sysmem_freehandle(s_r.names);
    s_r.tf = tf;
    s_r.names = names;
    s_r.count = 0;
    return 0;
}

// Opens a file by name into the shared reader. After success, call bf_getatom until it returns
// nonzero, then bf_closeread.
short bf_opentoread(const char *name, short path, short compiled) {
    t_toolfile *tf = toolfile_new(name, path, 0);
    if (!tf) return 1;
    if (bf_openfromtoolfile(tf, compiled)) {
        freeobject(reinterpret_cast<t_object *>(tf));
        return 1;
    }
    return 0;
}

short bf_getatom(t_atom *a) {
    t_atom dummy;
    // A null argument skips a record. It is still decoded in full, so that new names enter the
    // table and later indexes stay right.
    if (!a) a = &dummy;
    if (!s_r.tf) return end_of_data(a);
    const t_atom_long tag = toolfile_getc(s_r.tf);
    if (tag < 0) return end_of_data(a);
    const unsigned kind = static_cast<unsigned>(tag) >> 4, low = static_cast<unsigned>(tag) & 0xF;
    t_atom_long v = 0;
    switch (kind) {
    case kLong:
        if (!read_index(low, &v)) return end_of_data(a);
        atom_setlong(a, v);
        return 0;
    case kSmallLong: atom_setlong(a, static_cast<t_atom_long>(low)); return 0;
    case kFloat: {
        if (low != 4) error("unknown floating-point size");
        if (!read_sized(4, &v)) return end_of_data(a);
        // The value went through read_sized as an integer; copying its bits into the float gives
        // back the exact pattern written by bf_putatom.
        const auto bits = static_cast<t_uint32>(v);
        t_atom_float f;
        std::memcpy(&f, &bits, sizeof f);
        a->a_type = A_FLOAT;
        a->a_w.w_float = f;
        return 0;
    }
    case kSym:
    case kDollSym:
    case kSmallSym:
    case kSmallDollSym: {
        if (kind == kSym || kind == kDollSym) {
            if (!read_index(low, &v)) return end_of_data(a);
        } else {
            // A small symbol has its index in the tag, so no index bytes are read; a new name may
            // still follow.
            v = static_cast<t_atom_long>(low);
        }
        t_symbol *sym = symbol_at(v);
        if (!sym) return end_of_data(a);
        a->a_type = (kind == kSym || kind == kSmallSym) ? A_SYM : A_DOLLSYM;
        a->a_w.w_sym = sym;
        return 0;
    }
    case kSemi:
        a->a_type = A_SEMI;
        a->a_w.w_long = 0;
        return 0;
    case kComma:
        a->a_type = A_COMMA;
        a->a_w.w_long = 0;
        return 0;
    case kDollar:
        a->a_type = A_DOLLAR;
        a->a_w.w_long = static_cast<t_atom_long>(low);
        return 0;
    // The length of an unknown record cannot be known, so there is no way to find the next tag and
    // reading ends here.
    default: error("bad file byte %d", static_cast<int>(tag)); return end_of_data(a);
    }
}

// Clears the fields after releasing them, so a second call does nothing. Symbols already handed
// out in atoms stay valid, as they belong to the symbol table of the program and not to the
// reader.
void bf_closeread(void) {
    if (s_r.tf) freeobject(reinterpret_cast<t_object *>(s_r.tf));
    if (s_r.names) sysmem_freehandle(s_r.names);
    s_r.tf = nullptr;
    s_r.names = nullptr;
    s_r.count = 0;
}

t_toolfile *bf_chktype(const char *name, short path, short *isnew) {
    t_toolfile *tf = toolfile_new(name, path, 0);
    if (!tf) {
        error("%s: error %d opening file", safe(name), static_cast<int>(zam_toolfile_lasterror()));
        return nullptr;
    }
    unsigned char header[4];
    if (toolfile_fread(tf, header, 4) != 4) {
        freeobject(reinterpret_cast<t_object *>(tf));
        error("%s: error %d reading file", safe(name), static_cast<int>(PATH_ERR_EOF));
        return nullptr;
    }
    // The top byte of the header tells the layouts apart: 1 there means the older one. A current
    // header, 2 0 0 0, has 0 there and counts as new. The version itself is checked later, on
    // opening.
    if (isnew) *isnew = header[3] != 1;
    // Rewinds because bf_openfromtoolfile reads the header again. The caller owns the returned
    // tool file.
    toolfile_seek(tf, 0);
    return tf;
}

short bf_newformat(const char *name, short path, short *isnew) {
    t_filehandle fh = nullptr;
    t_zam_err e = path_opensysfile(name, path, &fh, PATH_READ_PERM);
    if (e || !fh) {
        error("%s: error %d opening file", safe(name), static_cast<int>(e ? e : -1));
        return 1;
    }
    unsigned char header[4];
    // Holds the number of bytes wanted going in and the number read coming out.
    t_uint32 n = 4;
    e = sysfile_read(fh, &n, header);
    sysfile_close(fh);
    if (n != 4) {
        error("%s: error %d reading file", safe(name), static_cast<int>(e ? e : PATH_ERR_EOF));
        return 1;
    }
    if (isnew) *isnew = header[3] != 1;
    return 0;
}

// The result is the answer itself, 0 for the older layout and 1 otherwise, and not a success code
// as in bf_newformat.
short bin_chktype(t_handle h, short *isnew) {
    // A handle too short for a header holds no older layout either.
    const short r = (h && sysmem_handlesize(h) >= 4 && (*h)[3] == 1) ? 0 : 1;
    if (isnew) *isnew = r;
    return r;
}

t_atom_long binbuf_readcompiled(void *x, const char *name, short path) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !name) return 1;
    // Cleared before the file is opened, so a file that cannot be opened leaves the binbuf empty.
    binbuf_clear(b);
    short isnew = 1;
    t_toolfile *tf = bf_chktype(name, path, &isnew);
    if (!tf) return 1;
    return read_into(b, tf, isnew, name);
}

// Like binbuf_readcompiled, but from bytes in memory. The handle is not freed here.
t_atom_long binbuf_newread(void *x, const char *name, t_handle h, t_atom_long size) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return 1;
    name = safe(name);
    binbuf_clear(b);
    t_toolfile *tf = h ? toolfile_fromhandle(h, size) : nullptr;
    if (!tf) {
        error("%s: error reading file", name);
        return 1;
    }
    short isnew = 1;
    unsigned char header[4];
    // Data shorter than a header keeps isnew at 1 and is then refused by read_into as a bad
    // header.
    if (toolfile_fread(tf, header, 4) == 4) isnew = header[3] != 1;
    toolfile_seek(tf, 0);
    const t_atom_long r = read_into(b, tf, isnew, name);
    // With the new layout, 1 from read_into means a failed append, which it does not report
    // itself. The other failures have printed their message already.
    if (r == 1 && isnew) error("%s: error reading file", name);
    return r;
}

// ---------------------------------------------------------------------------
// The fast loader.
// ---------------------------------------------------------------------------

void *bf_fastload(const char *name, short path, short compiled, short argc, t_atom *argv) {
    name = safe(name);
    t_toolfile *tf = toolfile_new(name, path, 0);
    if (!tf) {
        error("%s: can't open, error %d", name, static_cast<int>(zam_toolfile_lasterror()));
        return nullptr;
    }
    if (!toolfile_burp(tf)) {
        freeobject(reinterpret_cast<t_object *>(tf));
        error("%s: can't read, out of memory", name);
        return nullptr;
    }
    toolfile_seek(tf, 0);
    if (bf_openfromtoolfile(tf, compiled)) {
        toolfile_freedata(tf);
        freeobject(reinterpret_cast<t_object *>(tf));
        error("%s: can't open, bad header.", name);
        return nullptr;
    }
    t_atom_long n = 0;
    t_atom *atoms = read_all(&n, true, name);
    // Must come before bf_closeread, which frees the tool file.
    toolfile_freedata(tf);
    // The reader is closed before the atoms are evaluated. It is shared, so a load started during
    // evaluation finds it free, and the atoms no longer depend on it.
    bf_closeread();
    if (!atoms) return nullptr;
    void *result = nullptr;
    static t_symbol *const s_table = gensym("table");
    // A file whose first atom is the symbol `table` becomes a table and is not evaluated.
    // Comparing pointers is enough, as gensym gives one symbol per name.
    if (n > 0 && atoms[0].a_type == A_SYM && atoms[0].a_w.w_sym == s_table) {
        t_handle h = nullptr;
        t_atom_long count = 0;
        if (atombuf_gethandle(n, atoms, &h, &count, s_table) == 0) {
            result = tabfromhandle(h, count);
            // The handle is released here only when no table was made from it.
            if (!result) sysmem_freehandle(h);
        }
    } else {
        result = aeval(n, atoms, argc, argv, nullptr);
    }
    sysmem_freeptr(atoms);
    return result;
}

// Takes over the handle: whether or not loading works, a non-null `h` is freed before returning.
// The tool file built on it is gone by then.
void *bf_singlefast(t_handle h, t_atom_long size, short argc, t_atom *argv) {
    if (!h) return nullptr;
    t_toolfile *tf = toolfile_fromhandle(h, size);
    if (!tf) {
        sysmem_freehandle(h);
        return nullptr;
    }
    void *result = nullptr;
    if (bf_openfromtoolfile(tf, 1)) {
        freeobject(reinterpret_cast<t_object *>(tf));
    } else {
        t_atom_long n = 0;
        t_atom *atoms = read_all(&n, false, "bf_singlefast");
        bf_closeread();
        if (atoms) {
            result = aeval(n, atoms, argc, argv, nullptr);
            sysmem_freeptr(atoms);
        }
    }
    sysmem_freehandle(h);
    return result;
}

// Collects the longs left in the open reader into a handle of packed 32-bit integers. Other atoms
// are reported and skipped. The reader is not closed here, and `name` serves for the messages.
short bf_makehandle(t_handle *h, t_atom_long *count, const char **name) {
    const char *file = safe(name ? *name : nullptr);
    // Cleared first, so that a failure leaves the caller with null and 0.
    if (h) *h = nullptr;
    if (count) *count = 0;
    constexpr t_ptr_size kStep = 800;
    t_handle out = sysmem_newhandle(0);
    if (!out) {
        error("%s: not enough space for file", file);
        return 1;
    }
    t_atom_long n = 0;
    t_atom a;
    while (bf_getatom(&a) == 0) {
        if (a.a_type != A_LONG) {
            error("%s: bad item in file %s", file, atom_string(&a));
            continue;
        }
        const t_ptr_size need = static_cast<t_ptr_size>(n + 1) * sizeof(t_int32);
        t_ptr_size have = sysmem_handlesize(out);
        // Grows by 800 bytes, room for 200 values: the first value takes the handle from 0 to 800,
        // and the 201st, needing 804, takes it to 1,600.
        if (need > have && sysmem_resizehandle(out, have + kStep)) {
            sysmem_freehandle(out);
            error("%s: not enough space for file", file);
            return 1;
        }
        const t_int32 v = a.a_w.w_long;
        std::memcpy(*out + static_cast<size_t>(n) * sizeof v, &v, sizeof v);
        n++;
    }
    // Cuts off the unused part of the last step, so that the handle's size matches the count.
    sysmem_resizehandle(out, static_cast<t_ptr_size>(n) * sizeof(t_int32));
    if (h) *h = out;
    else sysmem_freehandle(out);
    if (count) *count = n;
    return 0;
}

} // extern "C"
