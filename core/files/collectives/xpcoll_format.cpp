// The collective file format: the writer that builds a collective from
// files, handles and plug-in bundles, and the reader that turns a
// directory into entry records.  Big-endian chunks throughout.
//
// The reader takes outside input: every chunk size is checked to advance
// and to stay inside its parent, the directory inside the file, every
// entry's data inside the file before the directory, and every string and
// entry name against its limits.  A damaged directory is refused whole.
#include "core/files/collectives/xpcoll_internal.h"
#include "core/files/replacefile_internal.h"

#include <stdio.h>
#include <string.h>

using namespace zamcoll;

namespace {

// Switched by xpcoll_setdebug for the whole process, so it traces the reading of every collective
// at once. dump and dump_entry_field both test it before doing any work.
bool s_debug = false;

constexpr t_fourcc kTYPE = ZAM_FOURCC('t', 'y', 'p', 'e');
constexpr t_fourcc kFNAM = ZAM_FOURCC('f', 'n', 'a', 'm');
constexpr t_fourcc kSZ32 = ZAM_FOURCC('s', 'z', '3', '2');
constexpr t_fourcc kOF32 = ZAM_FOURCC('o', 'f', '3', '2');
constexpr t_fourcc kVERS = ZAM_FOURCC('v', 'e', 'r', 's');
constexpr t_fourcc kRSRCT = ZAM_FOURCC('r', 's', 'r', 'c');
constexpr t_fourcc kRSID = ZAM_FOURCC('r', 's', 'i', 'd');
constexpr t_fourcc kRNAM = ZAM_FOURCC('r', 'n', 'a', 'm');
constexpr t_fourcc kAUTH = ZAM_FOURCC('a', 'u', 't', 'h');
constexpr t_fourcc kCREA = ZAM_FOURCC('c', 'r', 'e', 'a');
constexpr t_fourcc kCVRS = ZAM_FOURCC('c', 'v', 'r', 's');
constexpr t_fourcc kCOMP = ZAM_FOURCC('c', 'o', 'm', 'p');
constexpr t_fourcc kFLAG = ZAM_FOURCC('f', 'l', 'a', 'g');
constexpr t_fourcc kMDAT = ZAM_FOURCC('m', 'd', 'a', 't');
constexpr t_fourcc kCKSM = ZAM_FOURCC('c', 'k', 's', 'm');

// Entry data can start no earlier than this offset, since the header is written first and takes
// bytes 0 to 15. The reader uses the same number as the lower limit for the directory and for
// entries that have data.
constexpr t_uint32 kHeaderSize = 16;

// ---- Writing. ----

// Records the first write error of a collective and passes it on.
t_zam_err note(t_xpcoll *x, t_zam_err e) {
    // Only the first error is kept, so the code that xpcoll_endwrite returns names the original
    // failure and not one that followed from it. The error stays set, and a collective that has
    // one is not put in place of the old file.
    if (e && !x->c_writeerr) x->c_writeerr = e;
    return e;
}

t_zam_err write_all(t_xpcoll *x, const void *bytes, t_uint32 n) {
    t_uint32 count = n;
    t_zam_err e = sysfile_write(x->c_fh, &count, bytes);
    // A short write counts as a failure even when sysfile_write reports none. Otherwise the
    // offsets of later entries would no longer match what the directory says.
    if (!e && count != n) e = -1;
    return note(x, e);
}

// A growing chunk buffer: chunk heads are written with size 0 and patched
// when the chunk ends.
class ChunkBuf {
public:
    // Returns an offset into the buffer, not a pointer, because the vector may move its storage as
    // more chunks are added. Chunks can nest: the directory chunk stays open while write_dire
    // begins and ends each entry chunk inside it.
    size_t begin(t_fourcc type) {
        size_t at = m_bytes.size();
        put(type);
        put(0);
        return at;
    }
    // A chunk's size counts its own 8-byte head. A chunk holding a single value of 12 bytes is
    // therefore patched to 20, and an empty one to 8.
    void end(size_t at) { put32(&m_bytes[at + 4], static_cast<t_uint32>(m_bytes.size() - at)); }
    void value(t_fourcc type, t_uint32 v) {
        put(type);
        put(12);
        put(v);
    }
    // Stores the text with at least one zero byte and pads the chunk to a multiple of 4. For "abc"
    // the size is 12 with one zero byte; for "abcd" it is 16 with four. The size field includes
    // the padding, so the reader steps over it and finds the end of the text by its zero byte.
    void string(t_fourcc type, const char *s) {
        const size_t len = strlen(s);
        const size_t size = (8 + len + 1 + 3) & ~static_cast<size_t>(3);
        put(type);
        put(static_cast<t_uint32>(size));
        m_bytes.insert(m_bytes.end(), s, s + len);
        m_bytes.resize(m_bytes.size() + (size - 8 - len), 0);
    }
    const std::vector<unsigned char> &bytes() const { return m_bytes; }

private:
    void put(t_uint32 v) {
        unsigned char b[4];
        put32(b, v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    std::vector<unsigned char> m_bytes;
};

// Writes one entry as a chunk of sub-chunks. Empty names and zero creator or compression fields
// are left out; on reading, a field that is absent leaves the entry as entry_new made it. Type,
// size, offset, version, flags and date are written even when zero.
void write_dire(ChunkBuf &buf, const t_xpcentry *e) {
    const size_t at = buf.begin(kDIRE);
    buf.value(kTYPE, e->e_type);
    if (e->e_name && e->e_name->s_name[0]) buf.string(kFNAM, e->e_name->s_name);
    buf.value(kSZ32, e->e_size);
    buf.value(kOF32, e->e_offset);
    buf.value(kVERS, static_cast<t_uint32>(e->e_vers));
    if (e->e_type == kRSRC) {
        buf.value(kRSRCT, e->e_rsrctype);
        buf.value(kRSID, static_cast<t_uint32>(e->e_rsrcid));
        if (e->e_rsrcname && e->e_rsrcname->s_name[0]) buf.string(kRNAM, e->e_rsrcname->s_name);
    }
    if (e->e_auth && e->e_auth->s_name[0]) buf.string(kAUTH, e->e_auth->s_name);
    if (e->e_creator) buf.value(kCREA, e->e_creator);
    if (e->e_creatorvers) buf.value(kCVRS, static_cast<t_uint32>(e->e_creatorvers));
    if (e->e_comp) buf.value(kCOMP, static_cast<t_uint32>(e->e_comp));
    buf.value(kFLAG, static_cast<t_uint32>(e->e_flags));
    buf.value(kMDAT, e->e_moddate);
    buf.end(at);
}

// The header chunk: type, size 16, the directory position as 64 bits (the
// 32-bit position sign-extended).
void header_bytes(unsigned char *h, t_uint32 dirpos) {
    put32(h, kZXC);
    put32(h + 4, kHeaderSize);
    // A position of 0x20 gives the words 0 and 0x20, while 0x80000000 gives 0xFFFFFFFF and
    // 0x80000000. xpcoll_readheader takes only the second word, so the sign extension does not
    // change what it gets back.
    const int64_t wide = static_cast<int32_t>(dirpos);
    put32(h + 8, static_cast<t_uint32>(static_cast<uint64_t>(wide) >> 32));
    put32(h + 12, static_cast<t_uint32>(static_cast<uint64_t>(wide)));
}

// A new entry at the file's current position, or null after posting why.
t_xpcentry *start_entry(t_xpcoll *x, const char *entryname) {
    if (!x || !x->c_fh) return nullptr;
    if (entryname && *entryname && !entry_name_ok(entryname)) {
        error("xpcoll: can't add an entry named %s", entryname);
        return nullptr;
    }
    t_uint32 pos = 0;
    // A failure here is recorded as a write error, because without the position the entry's offset
    // would be unknown.
    if (note(x, sysfile_getpos(x->c_fh, &pos))) return nullptr;
    // The entry is not in the collective's list yet. The caller writes the data, fills in size and
    // type and then appends it, or frees it with sysmem_freeptr if the data could not be written.
    t_xpcentry *e = entry_new(x);
    if (!e) return nullptr;
    e->e_offset = pos;
    entry_setname(e, entryname && *entryname ? entryname : nullptr);
    return e;
}

// Adds an open file under a name, with type, date and flags; null on error.
t_xpcentry *add_opened(t_xpcoll *x, const char *filename, short path, const char *entryname, t_fourcc type,
                       t_uint32 moddate, t_atom_long flags) {
    t_filehandle fh = nullptr;
    if (path_opensysfile(filename, path, &fh, PATH_READ_PERM) || !fh) return nullptr;
    t_xpcentry *e = xpcoll_addfilehandle(x, entryname, fh, type, moddate, flags);
    // The source is only copied from, so it is closed here whether or not an entry was made.
    sysfile_close(fh);
    return e;
}

// Gives the bundle's leaf name without its folder and without the suffix for kILAX. The caller's
// buffer must hold PATH_CHAR_MAX characters. The result is the prefix under which the parts of the
// bundle are stored.
void base_of_bundle(const char *bundlename, char *base) {
    char leaf[PATH_CHAR_MAX];
    path_namefrompathname(bundlename, leaf);
    fmt(base, PATH_CHAR_MAX, "%s", leaf);
    const t_fourcc types[] = {kILAX};
    fileformat_stripsuffix(base, types, 1);
}

// ---- Reading. ----

struct Reader {
    t_xpcoll *x;
    // Upper limit for entry data: read_dire refuses an entry whose bytes would reach past this
    // offset.
    t_uint32 dirpos;
    // Size of the whole file, against which the directory chunk's position and size are checked.
    t_uint32 length;
};

void dump(const char *fmt, ...) ZAM_PRINTF(1, 2);
void dump(const char *fmt, ...) {
    if (!s_debug) return;
    // Longer messages are cut to 2047 characters by vsnprintf, which matters for names and strings
    // taken from the file.
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    cpost("%s", buf);
}

// Runs after the field has been stored and prints the entry's value, not the raw one, so a type
// that read_dire replaced shows as its replacement. The early return avoids building the text and
// the date when debugging is off.
void dump_entry_field(t_fourcc type, const t_xpcentry *e) {
    if (!s_debug) return;
    switch (type) {
    case kTYPE: dump("  filetype: %s\n", fourcc_text(e->e_type).c_str()); break;
    case kFNAM: dump("  filename: %s\n", e->e_name ? e->e_name->s_name : ""); break;
    case kSZ32: dump("  size: %ld\n", static_cast<long>(e->e_size)); break;
    case kOF32: dump("  offset: %ld\n", static_cast<long>(e->e_offset)); break;
    case kVERS:
        if (e->e_vers) dump("  version: %ld\n", static_cast<long>(e->e_vers));
        break;
    case kCKSM: dump("  checksum: %ld\n", static_cast<long>(e->e_cksm)); break;
    case kRSRCT: dump("  resource type: %s\n", fourcc_text(e->e_rsrctype).c_str()); break;
    case kRSID: dump("  resource id: %d\n", static_cast<int>(e->e_rsrcid)); break;
    case kRNAM: dump("  resource name: %s\n", e->e_rsrcname ? e->e_rsrcname->s_name : ""); break;
    case kAUTH: dump("  author info: %s\n", e->e_auth ? e->e_auth->s_name : ""); break;
    case kCREA: dump("  creator type: %s\n", fourcc_text(e->e_creator).c_str()); break;
    case kCVRS: dump("  creator version: %d\n", static_cast<int>(e->e_creatorvers)); break;
    case kCOMP: dump("  compression data: %lx\n", static_cast<unsigned long>(e->e_comp)); break;
    case kFLAG:
        if (e->e_flags) dump("  item flags: %lx\n", static_cast<unsigned long>(e->e_flags));
        break;
    case kMDAT:
        if (e->e_moddate) {
            t_datetime d;
            systime_secondstodate(e->e_moddate, &d);
            dump("  file mod date: %d/%d/%d, %d:%d:%d\n", static_cast<int>(d.datetime_month),
                 static_cast<int>(d.datetime_day), static_cast<int>(d.datetime_year),
                 static_cast<int>(d.datetime_hour), static_cast<int>(d.datetime_minute),
                 static_cast<int>(d.datetime_second));
        } else {
            dump("  file mod date is zero\n");
        }
        break;
    default: break;
    }
}

// One sub-chunk inside a parent's data: false when the rest of the data is
// too short for a head, or the size does not advance or runs past the end.
bool next_chunk(const unsigned char *data, size_t size, size_t *pos, t_fourcc *type, const unsigned char **body,
                size_t *bodylen) {
    // Needs *pos to be no larger than size, or the unsigned subtraction would wrap. Callers start
    // at 0 and the check below keeps it so. One to seven leftover bytes at the end of a parent
    // count as damage, since no head fits in them.
    if (size - *pos < 8) return false;
    *type = get32(data + *pos);
    const t_uint32 csize = get32(data + *pos + 4);
    // The claimed size is compared with what is left, so no addition can overflow. With 20 bytes
    // and a position of 12, 8 remain, and a chunk claiming 12 is refused. A size below 8 would not
    // get past its own head, and a size of 0 would keep the caller's loop in place forever.
    if (csize < 8 || csize > size - *pos) return false;
    *body = data + *pos + 8;
    *bodylen = csize - 8;
    *pos += csize;
    // The position is now past the whole chunk, so a caller can ignore a type it does not know by
    // simply going on.
    return true;
}

// A string value: the characters up to the zero byte (or the end).  Null
// for a string longer than the limit.
t_symbol *string_value(const unsigned char *body, size_t len) {
    const void *zero = memchr(body, 0, len);
    const size_t n = zero ? static_cast<size_t>(static_cast<const unsigned char *>(zero) - body) : len;
    // The limit is tested before the copy because the buffer holds exactly kMaxString characters
    // and a zero byte. A string of kMaxString characters is accepted, one more is refused, and an
    // empty body gives the empty symbol.
    if (n > kMaxString) return nullptr;
    char buf[kMaxString + 1];
    memcpy(buf, body, n);
    buf[n] = 0;
    return gensym(buf);
}

// The fields of one 'dire' chunk; -1 for a damaged one.
t_zam_err read_dire(const Reader &r, const unsigned char *data, size_t size, t_xpcentry *e) {
    // Fields may come in any order, and when one is repeated the last one wins.
    size_t pos = 0;
    while (pos < size) {
        t_fourcc type = 0;
        const unsigned char *body = nullptr;
        size_t len = 0;
        if (!next_chunk(data, size, &pos, &type, &body, &len)) return -1;
        const bool isstring = type == kFNAM || type == kRNAM || type == kAUTH;
        const bool known = isstring || type == kTYPE || type == kSZ32 || type == kOF32 || type == kVERS ||
                           type == kRSRCT || type == kRSID || type == kCREA || type == kCVRS || type == kCOMP ||
                           type == kFLAG || type == kMDAT || type == kCKSM;
        // Unknown fields are skipped before their length is looked at, so a directory with
        // additional field types still loads.
        if (!known) continue;
        t_symbol *s = nullptr;
        t_uint32 v = 0;
        if (isstring) {
            if (!(s = string_value(body, len))) return -1;
        } else {
            // A number needs four bytes. A longer body is accepted and only its first four bytes
            // are used.
            if (len < 4) return -1;
            v = get32(body);
        }
        switch (type) {
        // Entries marked kXCFM are taken in as kILAF, so the rest of the program does not meet the
        // former type from this reader.
        case kTYPE: e->e_type = v == kXCFM ? kILAF : v; break;
        case kFNAM:
            // A bad name fails the entry, and through xpcoll_loaddirectory the whole load, instead
            // of leaving an entry without a name.
            if (!entry_name_ok(s->s_name)) return -1;
            entry_setname(e, s->s_name);
            break;
        case kSZ32: e->e_size = v; break;
        case kOF32: e->e_offset = v; break;
        case kVERS: e->e_vers = static_cast<int32_t>(v); break;
        case kRSRCT: e->e_rsrctype = v; break;
        case kRSID: e->e_rsrcid = static_cast<int32_t>(v); break;
        case kRNAM: e->e_rsrcname = s; break;
        case kAUTH: e->e_auth = s; break;
        case kCREA: e->e_creator = v; break;
        case kCVRS: e->e_creatorvers = static_cast<int32_t>(v); break;
        case kCOMP: e->e_comp = static_cast<int32_t>(v); break;
        case kFLAG: e->e_flags = static_cast<int32_t>(v); break;
        case kMDAT: e->e_moddate = v; break;
        // Read if present, though write_dire does not write this field.
        case kCKSM: e->e_cksm = static_cast<int32_t>(v); break;
        default: break;
        }
        dump_entry_field(type, e);
    }
    // The data lies after the header and before the directory.
    if (e->e_size) {
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and is
        // refused, where 32 bits would wrap to 0x10. With the directory at 100, offset 16 and size
        // 84 end at 100 and pass, while size 85 does not.
        const uint64_t end = static_cast<uint64_t>(e->e_offset) + e->e_size;
        if (e->e_offset < kHeaderSize || end > r.dirpos) return -1;
    } else if (e->e_offset > r.dirpos) {
        // An entry without data may have any offset up to the directory's own, even one inside the
        // header, because there are no bytes to read there.
        return -1;
    }
    return 0;
}

// The format passed in must take an unsigned long, a string and an int, in that order. The result
// is never 0, so a caller can return it directly even when the error it holds is 0.
t_zam_err fail(const t_xpcoll *x, const char *what, t_zam_err e) {
    dump(what, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(x)), x->c_name ? x->c_name->s_name : "",
         static_cast<int>(e));
    return e ? e : -1;
}

} // namespace

extern "C" {

void xpcoll_setdebug(t_atom_long flag) { s_debug = flag != 0; }

// ---------------------------------------------------------------------------
// Writing.
// ---------------------------------------------------------------------------

t_zam_err xpcoll_beginwrite(const char *name, short path, t_xpcoll **out) {
    // Cleared first, so that the failure path below can tell whether a collective was made.
    if (out) *out = nullptr;
    if (!name || !out) return -1;
    // The collective is written to a temporary file that replaces the old
    // one when xpcoll_endwrite finds everything written.
    t_filehandle fh = nullptr;
    t_zam_err e = zam_replacefile_begin(name, path, &fh);
    if (e || !fh) {
        error("%s: can't create file error %d", name, static_cast<int>(e ? e : -1));
        return -1;
    }
    if (xpcoll_beginwritetofilehandle(name, path, fh, out)) {
        // A null *out means no collective took over the handle, so the temporary file is dropped
        // here. If only the header write failed, *out is set, the collective holds the handle and
        // the recorded error makes xpcoll_endwrite discard the file.
        if (!*out) zam_replacefile_end(fh, false);
        return -1;
    }
    return 0;
}

t_zam_err xpcoll_beginwritetofilehandle(const char *name, short path, t_filehandle fh, t_xpcoll **out) {
    if (out) *out = nullptr;
    if (!fh || !out) return -1;
    // Empties the file and goes to its start, because entry offsets are taken from the file
    // position and count the header from 0.
    if (sysfile_seteof(fh, 0) || sysfile_setpos(fh, SYSFILE_FROMSTART, 0)) return -1;
    t_xpcoll *x = xpcoll_new(gensym(name ? name : ""), path, fh, 0);
    if (!x) return -1;
    *out = x;
    unsigned char h[kHeaderSize];
    // The directory's position is not known until all data is written, so the header first holds 0
    // and xpcoll_endwrite writes it again. The reader refuses a directory position below 16, so a
    // file that was never finished does not load.
    header_bytes(h, 0);
    return write_all(x, h, sizeof h) ? -1 : 0;
}

// Copies the handle's bytes into the collective; the caller still owns the handle and frees it. A
// nonzero resource type also sets the resource flag on the entry. An empty handle is allowed and
// gives an entry of size 0.
t_xpcentry *xpcoll_addhandle(t_xpcoll *x, t_handle h, const char *entryname, t_fourcc type, t_fourcc rsrctype,
                             t_atom_long rsrcid, t_atom_long flags, t_uint32 moddate) {
    if (!h) return nullptr;
    const t_ptr_size size = sysmem_handlesize(h);
    // The size field in the file has 32 bits, so larger data is refused before anything is
    // written.
    if (size > UINT32_MAX) return nullptr;
    t_xpcentry *e = start_entry(x, entryname);
    if (!e) return nullptr;
    if (size && write_all(x, *h, static_cast<t_uint32>(size))) {
        sysmem_freeptr(e);
        return nullptr;
    }
    e->e_size = static_cast<t_uint32>(size);
    e->e_type = type;
    e->e_rsrctype = rsrctype;
    e->e_rsrcid = rsrcid;
    e->e_flags = flags | (rsrctype ? XPCENTRY_FLAG_RESOURCE : 0);
    e->e_moddate = moddate;
    // Appended only once its bytes are written, so the directory does not list an entry whose data
    // failed.
    x->c_entries->append(e);
    return e;
}

t_xpcentry *xpcoll_addfilehandle(t_xpcoll *x, const char *entryname, t_filehandle fh, t_fourcc type,
                                 t_uint32 moddate, t_atom_long flags) {
    if (!fh) return nullptr;
    t_xpcentry *e = start_entry(x, entryname);
    if (!e) return nullptr;
    // The size is what was copied, so that a source read from the middle
    // still gives an entry whose size matches its bytes.
    t_uint32 end = 0;
    // A failed copy also stays in c_writeerr, so the file is not installed even if the caller
    // ignores the null result.
    if (note(x, sysfile_spoolcopy(fh, x->c_fh, 0)) || note(x, sysfile_getpos(x->c_fh, &end)) || end < e->e_offset) {
        // Cuts off what was partly copied, back to where this entry began.
        sysfile_seteof(x->c_fh, e->e_offset);
        sysmem_freeptr(e);
        return nullptr;
    }
    e->e_size = end - e->e_offset;
    e->e_type = type;
    e->e_moddate = moddate;
    e->e_flags = flags;
    x->c_entries->append(e);
    return e;
}

// Chooses by type: a kILAX bundle is spread over several entries, kRSRC goes to xpcoll_addresfile,
// and other types are copied as one file. The given entry name is used only in the last case, with
// the file name in its place when it is null.
t_zam_err xpcoll_addfile(t_xpcoll *x, const char *filename, const char *entryname, short path, t_fourcc type,
                         t_uint32 moddate, t_atom_long flags) {
    if (!x || !filename) return -1;
    if (type == kILAX) {
        t_zam_err r = xpcoll_addmachoextern(x, filename, path, moddate, flags);
        // The result is dropped on purpose of the return value: the call reports only how adding
        // the bundle went.
        xpcoll_addwinexternformac(x, filename, flags);
        return r;
    }
    if (type == kRSRC) return xpcoll_addresfile(x, filename, path, type, moddate);
    t_filehandle fh = nullptr;
    t_zam_err e = path_opensysfile(filename, path, &fh, PATH_READ_PERM);
    if (e || !fh) return e ? e : -1;
    t_xpcentry *made = xpcoll_addfilehandle(x, entryname ? entryname : filename, fh, type, moddate, flags);
    sysfile_close(fh);
    return made ? 0 : -1;
}

// Takes part in the dispatch of xpcoll_addfile but fails for every input, with a message when the
// arguments are not null.
t_zam_err xpcoll_addresfile(t_xpcoll *x, const char *filename, short, t_fourcc, t_uint32) {
    // Files on this system have no resource forks to list.
    if (!x || !filename) return -1;
    error("can't open %s", filename);
    return -1;
}

t_zam_err xpcoll_addmachoextern(t_xpcoll *x, const char *bundlename, short path, t_uint32 moddate,
                                t_atom_long flags) {
    if (!x || !bundlename) return -1;
    char base[PATH_CHAR_MAX];
    base_of_bundle(bundlename, base);
    // A bundle is a folder and has no bytes of its own, so four zero bytes stand for it under the
    // bundle's name and type. Its contents follow as entries of type 0 named after the base: for
    // "foo" these are foo/executable, foo/plist, foo/resource and foo/resfile/ with each file's
    // name.
    t_handle h = sysmem_newhandleclear(4);
    if (!h) return -1;
    t_xpcentry *placeholder = xpcoll_addhandle(x, h, bundlename, kILAX, 0, 0, flags, moddate);
    sysmem_freehandle(h);
    if (!placeholder) return -1;
    char part[PATH_CHAR_MAX], exec[PATH_CHAR_MAX];
    short execpath = 0;
    // Only the placeholder is required. A part that is not found or can't be opened is passed over
    // and the call still returns 0.
    if (path_getbundleexecutable(bundlename, path, exec, &execpath) == 0) {
        if (fmt(part, sizeof part, "%s/executable", base)) add_opened(x, exec, execpath, part, 0, moddate, flags);
    }
    xpcoll_addmachoresources(x, bundlename, base, path, moddate, flags);
    return 0;
}

void xpcoll_addmachoresources(t_xpcoll *x, const char *bundlename, const char *basename, short path,
                              t_uint32 moddate, t_atom_long flags) {
    if (!x || !bundlename || !basename) return;
    char part[PATH_CHAR_MAX], file[PATH_CHAR_MAX];
    short where = 0;
    if (path_getbundleplist(bundlename, path, file, &where) == 0) {
        if (fmt(part, sizeof part, "%s/plist", basename)) add_opened(x, file, where, part, 0, moddate, flags);
    }
    if (path_getbundleresfile(bundlename, path, file, &where) == 0) {
        if (fmt(part, sizeof part, "%s/resource", basename)) add_opened(x, file, where, part, 0, moddate, flags);
    }
    t_symbol **names = nullptr;
    t_atom_long count = 0;
    if (path_getbundlenamedresfiles(bundlename, path, &names, &count, &where) == 0 && names) {
        for (t_atom_long i = 0; i < count; i++) {
            if (fmt(part, sizeof part, "%s/resfile/%s", basename, names[i]->s_name)) add_opened(x, names[i]->s_name, where, part, 0, moddate, flags);
        }
        // Frees the array that path_getbundlenamedresfiles handed out, not the symbols it points
        // to.
        sysmem_freeptr(names);
    }
}

t_zam_err xpcoll_addwinexternformac(t_xpcoll *x, const char *bundlename, t_atom_long flags) {
    if (!x || !bundlename) return -1;
    char base[PATH_CHAR_MAX], name[PATH_CHAR_MAX];
    base_of_bundle(bundlename, base);
    if (!fmt(name, sizeof name, "%s.zxe", base)) return -1;
    short path = 0;
    t_fourcc type = 0;
    // Not finding the file counts as success, since a bundle need not have such a counterpart.
    // Once found, failing to add it is an error.
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0) return 0;
    t_uint32 date = 0;
    path_getfilemoddate(name, path, &date);
    // Stored under its own file name and with its own date, not the bundle's.
    return add_opened(x, name, path, name, kXDLL, date, flags) ? 0 : -1;
}

t_zam_err xpcoll_copyentry(t_xpcentry *e, t_xpcoll *dest) {
    if (!e || !dest || !e->e_coll) return -1;
    t_filehandle fh = nullptr;
    t_zam_err err = xpcoll_openentry(e->e_coll, e, &fh);
    if (err) return err;
    const char *name = e->e_name ? e->e_name->s_name : nullptr;
    t_xpcentry *made = nullptr;
    // Resources go through a handle because xpcoll_addhandle is the call that takes a resource
    // type and id. Other data is copied straight from file to file, without holding it all in
    // memory.
    if (e->e_rsrctype) {
        t_handle h = nullptr;
        if (sysfile_readtohandle(fh, &h) == 0 && h) {
            made = xpcoll_addhandle(dest, h, name, e->e_type, e->e_rsrctype, e->e_rsrcid, e->e_flags, e->e_moddate);
            sysmem_freehandle(h);
        }
    } else {
        made = xpcoll_addfilehandle(dest, name, fh, e->e_type, e->e_moddate, e->e_flags);
    }
    // Neither of the two add calls takes a resource name, so it is set on the finished entry.
    if (made && e->e_rsrcname) made->e_rsrcname = e->e_rsrcname;
    sysfile_close(fh);
    return made ? 0 : -1;
}

t_zam_err xpcoll_duplicate(t_xpcoll *x, t_xpcoll *dest) {
    if (!x || !dest) return -1;
    t_zam_err first = 0;
    Hold hold(x);
    // A copy of the list: copying into the same collective must not loop.
    std::vector<t_xpcentry *> entries = x->c_entries->list;
    for (t_xpcentry *e : entries) {
        t_zam_err r = xpcoll_copyentry(e, dest);
        // One failing entry does not stop the others; the first error is returned after all have
        // been tried.
        if (r && !first) first = r;
    }
    return first;
}

// Finishes the file: the current position, just after the last data, becomes the directory's. With
// no entries that is 16, and an 8-byte directory chunk makes a file of 24 bytes. The handle is
// given up whatever the outcome, so a second call finds none and returns an error.
t_zam_err xpcoll_endwrite(t_xpcoll *x) {
    if (!x) return -1;
    if (!x->c_fh) return x->c_writeerr ? x->c_writeerr : -1;
    t_uint32 dirpos = 0;
    if (!note(x, sysfile_getpos(x->c_fh, &dirpos))) {
        ChunkBuf buf;
        const size_t at = buf.begin(kDLST);
        for (const t_xpcentry *e : x->c_entries->list) write_dire(buf, e);
        buf.end(at);
        unsigned char h[kHeaderSize];
        header_bytes(h, dirpos);
        // The header is rewritten at the start, then the position must go back to the end of the
        // data before the directory is written, or it would overwrite the first entry. The
        // conditions stop at the first step that fails.
        if (!note(x, sysfile_setpos(x->c_fh, SYSFILE_FROMSTART, 0)) && !write_all(x, h, sizeof h) &&
            !note(x, sysfile_setpos(x->c_fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(dirpos))))
            write_all(x, buf.bytes().data(), static_cast<t_uint32>(buf.bytes().size()));
    }
    t_filehandle fh = x->c_fh;
    x->c_fh = nullptr;
    // The old file is replaced only if nothing failed up to here. An error from the replacement
    // itself is recorded too and so reaches the caller.
    note(x, zam_replacefile_end(fh, x->c_writeerr == 0));
    xpcoll_closefile(x);
    if (x->c_writeerr)
        error("%s: error %d writing file", x->c_name ? x->c_name->s_name : "", static_cast<int>(x->c_writeerr));
    return x->c_writeerr;
}

// ---------------------------------------------------------------------------
// Reading.
// ---------------------------------------------------------------------------

t_zam_err xpcoll_readheader(t_xpcoll *x, t_uint32 *dirpos) {
    if (dirpos) *dirpos = 0;
    if (!x || !x->c_fh) return -1;
    t_zam_err e = sysfile_setpos(x->c_fh, SYSFILE_FROMSTART, 0);
    if (e) return e;
    unsigned char h[kHeaderSize];
    t_uint32 n = sizeof h;
    e = sysfile_read(x->c_fh, &n, h);
    if (e || n != sizeof h) return e ? e : PATH_ERR_EOF;
    // The first chunk's type is not looked at, but its size must hold the
    // position it carries.
    if (get32(h + 4) < kHeaderSize) return -1;
    // The low half of the 64-bit position; the high half is not looked at.
    if (dirpos) *dirpos = get32(h + 12);
    return 0;
}

t_zam_err xpcoll_loaddirectory(t_xpcoll *x) {
    if (!x || !x->c_fh) return -1;
    Reader r{x, 0, 0};
    t_zam_err e = xpcoll_readheader(x, &r.dirpos);
    if (e) return fail(x, "xpcoll %lx (%s) error %d getting header\n", e);
    dump("xpcoll %lx (%s) reading directory: starts at offset %ld\n",
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(x)), x->c_name ? x->c_name->s_name : "",
         static_cast<long>(r.dirpos));
    // The length is needed before the checks below, which compare the directory's position and
    // size with it.
    if ((e = sysfile_geteof(x->c_fh, &r.length))) return e;
    // The directory lies after the header and its head inside the file.
    if (r.dirpos < kHeaderSize || static_cast<uint64_t>(r.dirpos) + 8 > r.length)
        return fail(x, "xpcoll %lx (%s) error %d getting directory chunk\n", -1);
    if ((e = sysfile_setpos(x->c_fh, SYSFILE_FROMSTART, 0)))
        return fail(x, "xpcoll %lx (%s) error %d seeking to zero\n", e);
    if ((e = sysfile_setpos(x->c_fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(r.dirpos)))) {
        dump("xpcoll %lx (%s) error %d seeking to %ld\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(x)),
             x->c_name ? x->c_name->s_name : "", static_cast<int>(e), static_cast<long>(r.dirpos));
        return e;
    }
    unsigned char head[8];
    t_uint32 n = sizeof head;
    if ((e = sysfile_read(x->c_fh, &n, head)) || n != sizeof head)
        return fail(x, "xpcoll %lx (%s) error %d getting directory chunk\n", e ? e : PATH_ERR_EOF);
    if (get32(head) != kDLST) {
        dump("the first chunk is %s, not dlst, bailing\n", fourcc_text(get32(head)).c_str());
        return -1;
    }
    const t_uint32 size = get32(head + 4);
    if (size < 8 || static_cast<uint64_t>(r.dirpos) + size > r.length)
        return fail(x, "xpcoll %lx (%s) error %d getting directory chunk\n", -1);
    // The size was checked against the file's length first, so a false size can't ask for more
    // memory than the file has bytes.
    std::vector<unsigned char> data(size - 8);
    n = static_cast<t_uint32>(data.size());
    // A directory of just its head is valid and loads as a collective with no entries; there is
    // nothing to read then.
    if (n && ((e = sysfile_read(x->c_fh, &n, data.data())) || n != data.size()))
        return fail(x, "xpcoll %lx (%s) error %d getting directory chunk\n", e ? e : PATH_ERR_EOF);

    size_t pos = 0;
    while (pos < data.size()) {
        t_fourcc type = 0;
        const unsigned char *body = nullptr;
        size_t len = 0;
        if (!next_chunk(data.data(), data.size(), &pos, &type, &body, &len)) return -1;
        dump("--- chunk type %s:\n", fourcc_text(type).c_str());
        // Chunks of other types between the entries are skipped by their size.
        if (type != kDIRE) continue;
        t_xpcentry *entry = entry_new(x);
        if (!entry) return ZAM_ERR_OUT_OF_MEM;
        // The entry is filled while still outside the list, so a damaged one can be freed without
        // leaving a pointer to it behind.
        if (read_dire(r, body, len, entry)) {
            sysmem_freeptr(entry);
            return -1;
        }
        x->c_entries->append(entry);
        dump("-------\n");
    }
    dump("---- end of directory for %lx (%s)\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(x)),
         x->c_name ? x->c_name->s_name : "");
    return 0;
}

} // extern "C"
