// File handles over disk files, windows of disk files and memory blocks;
// text files with line-break conversion and conversion to UTF-8.
#include "core/files/path_internal.h"

#include "zam/zam.h"

#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <emmintrin.h>

namespace zampath {

// ---------------------------------------------------------------------------
// Text encodings.  The guess and the conversion live here only until the
// kernel's text-encoding service exists; nothing else depends on them.
// ---------------------------------------------------------------------------

namespace {

// UTF-8 as the kernel reads it: lead bytes 194..223 take one continuation
// byte, 224..239 two, 240..244 three.  A zero byte is allowed only as the
// last byte.
bool valid_utf8(const unsigned char *t, size_t len) {
    for (size_t i = 0; i < len;) {
        // Runs of plain ASCII (no zero byte, no byte above 127), 16 bytes
        // at a time: most of a patcher file.
        while (len - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i));
            // The first mask has a bit for each byte above 127, the second for each zero byte.
            // Either one hands the block over to the byte-wise code below.
            if (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) break;
            i += 16;
        }
        // Reached when the fast loop used up the text exactly, for example 32 plain bytes; t[i]
        // would lie behind the end.
        if (i >= len) break;
        unsigned char c = t[i];
        // "ab" with a closing zero is valid, but a zero with text after it is not. This is what
        // turns away UTF-16 text in Latin letters.
        if (c == 0) return i + 1 == len;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t more;
        // 192 and 193 fall through to the refusal: they could only start overlong forms of plain
        // ASCII.
        if (c >= 194 && c <= 223)
            more = 1;
        else if (c >= 224 && c <= 239)
            more = 2;
        else if (c >= 240 && c <= 244)
            more = 3;
        else
            return false;
        // The sequence must be complete: a two-byte lead in the last place has i + 1 equal to len
        // and fails.
        if (i + more >= len) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((t[i + k] & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// The names with explicit byte order make iconv treat a byte-order mark as an ordinary character,
// so it reappears in the UTF-8 output, where sysfile_readtextfile removes it.
const char *iconv_name(Encoding e) {
    switch (e) {
    case Encoding::Utf16LE: return "UTF-16LE";
    case Encoding::Utf16BE: return "UTF-16BE";
    case Encoding::MacRoman: return "MACINTOSH";
    default: return "UTF-8";
    }
}

} // namespace

// Goes from the strictest test to the loosest: valid UTF-8, a byte-order mark, the place of zero
// bytes in pairs, and MacRoman for whatever remains.
Encoding guess_encoding(const unsigned char *text, size_t len) {
    if (text && valid_utf8(text, len)) return Encoding::Utf8;
    if (!text || len <= 1) return Encoding::MacRoman;
    if (text[0] == 0xFF && text[1] == 0xFE) return Encoding::Utf16LE;
    if (text[0] == 0xFE && text[1] == 0xFF) return Encoding::Utf16BE;
    // The scan leaves out a tail of a tenth of the text, and of at least 10 bytes once the text is
    // longer than 40. For 1000 bytes it stops with 100 left, for 60 with 10 left.
    size_t limit = len / 10;
    if (len > 40 && limit < 10) limit = 10;
    for (size_t i = 0; i + 1 < len && len - i > limit; i += 2) {
        unsigned char a = text[i], b = text[i + 1];
        // A Latin letter in UTF-16 has one zero byte, and its place tells the order: 00 41 is
        // big-endian, 41 00 little-endian. The first such pair decides.
        if (a == 0 && b != 0) return Encoding::Utf16BE;
        if (b == 0 && a != 0) return Encoding::Utf16LE;
        // A pair of zeros tells nothing about the order and ends the scan.
        if (a == 0 && b == 0) break;
    }
    return Encoding::MacRoman;
}

// On 0 the caller owns *out and frees it with sysmem_freeptr; on any error *out is null. The text
// gets no terminator.
int convert_to_utf8(Encoding enc, const char *text, size_t len, char **out, size_t *outlen) {
    *out = nullptr;
    *outlen = 0;
    if (!text || !len) return -1;
    iconv_t cd = iconv_open("UTF-8", iconv_name(enc));
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error("charset: could not create new converter (error initializing converter)");
        return -1;
    }
    // Enough for every source here: a MacRoman byte becomes at most three bytes, a two-byte UTF-16
    // unit at most three, and a surrogate pair four.
    size_t cap = len * 4;
    char *work = static_cast<char *>(sysmem_newptr(cap));
    if (!work) {
        iconv_close(cd);
        error("charset: memory error allocating temporary character buffer");
        return -4;
    }
    char *in = const_cast<char *>(text);
    size_t inleft = len;
    char *o = work;
    size_t oleft = cap;
    size_t r = iconv(cd, &in, &inleft, &o, &oleft);
    iconv_close(cd);
    // iconv answers -1 on an error and otherwise the number of characters it could not convert
    // reversibly; both are refused. Input left over, such as half a character at the end, fails
    // too.
    if (r != 0 || inleft != 0) {
        error("charset: error %d converting character encodings", static_cast<int>(r));
        sysmem_freeptr(work);
        return -1;
    }
    size_t n = cap - oleft;
    // Copies into a block of the exact size, so the roomy work buffer is not kept. One byte is
    // asked for even when nothing came out.
    char *block = static_cast<char *>(sysmem_newptr(n ? n : 1));
    if (!block) {
        sysmem_freeptr(work);
        error("charset: memory error allocating output character buffer");
        return -4;
    }
    memcpy(block, work, n);
    sysmem_freeptr(work);
    *out = block;
    *outlen = n;
    return 0;
}

namespace {

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------

_filestruct *new_record() {
    auto *f = static_cast<_filestruct *>(sysmem_newptrclear(sizeof(_filestruct)));
    // A cleared record would hold descriptor 0, which is a valid one; -1 means no file.
    if (f) f->fs_fd = -1;
    return f;
}

// fs_data alone separates memory files from disk files, so a memory record must have it set even
// when it is empty.
inline bool is_memory(const _filestruct *f) { return f->fs_data != nullptr; }
inline bool is_window(const _filestruct *f) { return (f->fs_flags & SYSFILE_WINDOW) != 0; }
// Fetched anew at each use, because resizing the handle can move its block.
inline char *mem_base(const _filestruct *f) { return *f->fs_data; }

// The bytes a memory file may address from its start.
uint64_t mem_capacity(const _filestruct *f) {
    // A pointer file has the fixed size it was opened with. A handle is asked each time, as its
    // size can change.
    if (f->fs_flags & SYSFILE_POINTER) return f->fs_capacity;
    return sysmem_handlesize(f->fs_data);
}

inline uint64_t mem_start(const _filestruct *f) { return is_window(f) ? f->fs_window : 0; }

int disk_rawpos(const _filestruct *f, uint64_t *pos) {
    // Moving by 0 from the current place reports the position and changes nothing.
    off_t p = lseek(f->fs_fd, 0, SEEK_CUR);
    if (p < 0) return errno_code(errno);
    *pos = static_cast<uint64_t>(p);
    return 0;
}

// Repeats until want bytes are there, since read may deliver less. got is set on each path, so
// bytes read before an error are still counted.
int disk_read(int fd, char *buf, size_t want, size_t *got) {
    size_t total = 0;
    while (total < want) {
        ssize_t r = read(fd, buf + total, want - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            *got = total;
            return errno_code(errno);
        }
        if (r == 0) break;
        total += static_cast<size_t>(r);
    }
    *got = total;
    // A short result at the end of the file is reported as PATH_ERR_EOF although the bytes in buf
    // are good; callers must look at the count as well.
    return total < want ? PATH_ERR_EOF : 0;
}

int disk_write(int fd, const char *buf, size_t want, size_t *put) {
    size_t total = 0;
    while (total < want) {
        ssize_t r = write(fd, buf + total, want - total);
        if (r < 0) {
            if (errno == EINTR) continue;
            *put = total;
            return errno_code(errno);
        }
        // Without this exit a write that accepts nothing would keep the loop turning forever.
        if (r == 0) {
            *put = total;
            return PATH_ERR_DISKFULL;
        }
        total += static_cast<size_t>(r);
    }
    *put = total;
    return 0;
}

// count goes in as the bytes wanted and comes out as the bytes read. Memory files keep their
// position in fs_position, disk files and their windows in the descriptor.
t_zam_err do_read(_filestruct *f, t_uint32 *count, void *bytes, bool nocache) {
    if (!f || !count) return -1;
    t_uint32 want = *count;
    if (want && !bytes) return -1;
    if (is_memory(f)) {
        uint64_t pos = f->fs_position, len = f->fs_length;
        if (pos >= len) {
            *count = 0;
            return want ? PATH_ERR_EOF : 0;
        }
        // A short read from memory is no error: with length 10 at position 8, asking for 5 gives 2
        // bytes and 0. The same read on a plain disk file gives 2 bytes and PATH_ERR_EOF.
        uint64_t n = std::min<uint64_t>(want, len - pos);
        // The handle's size can have changed since the file was opened, so the read is limited by
        // the memory there is now and not by fs_length alone.
        uint64_t cap = mem_capacity(f), at = mem_start(f) + pos;
        if (at >= cap) n = 0;
        else n = std::min<uint64_t>(n, cap - at);
        if (n) memcpy(bytes, mem_base(f) + at, n);
        f->fs_position = static_cast<t_uint32>(pos + n);
        *count = static_cast<t_uint32>(n);
        return 0;
    }
    uint64_t raw = 0;
    if (is_window(f)) {
        int e = disk_rawpos(f, &raw);
        if (e) return e;
        uint64_t end = static_cast<uint64_t>(f->fs_window) + f->fs_length;
        if (raw >= end) {
            *count = 0;
            return PATH_ERR_EOF;
        }
        // Keeps the read inside the window; the bytes behind it belong to other content of the
        // same file.
        want = static_cast<t_uint32>(std::min<uint64_t>(want, end - raw));
    } else if (nocache) {
        disk_rawpos(f, &raw);
    }
    size_t got = 0;
    int e = disk_read(f->fs_fd, static_cast<char *>(bytes), want, &got);
    *count = static_cast<t_uint32>(got);
    // Tells the system that the range just read need not stay in its cache. raw was taken before
    // the read, because the descriptor has moved on since.
    if (nocache) posix_fadvise(f->fs_fd, static_cast<off_t>(raw), static_cast<off_t>(got), POSIX_FADV_DONTNEED);
    return e;
}

t_zam_err do_write(_filestruct *f, t_uint32 *count, const void *bytes, bool nocache) {
    if (!f || !count) return -1;
    t_uint32 want = *count;
    if (want && !bytes) return -1;
    // Windows are read-only, in memory as on disk.
    if (is_window(f)) return -1;
    if (is_memory(f)) {
        if (!(f->fs_flags & SYSFILE_WRITABLE)) return -1;
        uint64_t pos = f->fs_position, len = f->fs_length;
        // Added in 64 bits, so a position near the 32-bit limit cannot wrap to a small number.
        uint64_t need = pos + want;
        if (need > len) {
            if (f->fs_flags & SYSFILE_GROWABLE) {
                if (need > UINT32_MAX) return -1;
                // Asks for twice the need, so a run of small writes rarely resizes: a need of 100
                // bytes makes 200. sysfile_close trims the surplus.
                if (need > sysmem_handlesize(f->fs_data) && sysmem_resizehandle(f->fs_data, need * 2)) return -1;
                len = need;
                f->fs_length = static_cast<t_uint32>(len);
            } else {
                // A file that cannot grow takes what fits: with length 10 at position 8, a write
                // of 5 stores 2 and still answers 0. Callers have to compare the count.
                want = pos < len ? static_cast<t_uint32>(len - pos) : 0;
            }
        }
        // Asked after a possible resize, so that the new size counts.
        uint64_t cap = mem_capacity(f);
        if (pos >= cap) want = 0;
        else want = static_cast<t_uint32>(std::min<uint64_t>(want, cap - pos));
        if (want) memcpy(mem_base(f) + pos, bytes, want);
        f->fs_position = static_cast<t_uint32>(pos + want);
        *count = want;
        return 0;
    }
    uint64_t raw = 0;
    if (nocache) disk_rawpos(f, &raw);
    size_t put = 0;
    int e = disk_write(f->fs_fd, static_cast<const char *>(bytes), want, &put);
    *count = static_cast<t_uint32>(put);
    if (nocache) {
        // The advice below drops clean pages only, so the data has to reach the disk first.
        fdatasync(f->fs_fd);
        posix_fadvise(f->fs_fd, static_cast<off_t>(raw), static_cast<off_t>(put), POSIX_FADV_DONTNEED);
    }
    return e;
}

// Moves a window or memory file to a raw target.
t_zam_err apply_raw(_filestruct *f, uint64_t target) {
    if (is_memory(f)) {
        f->fs_position = static_cast<t_uint32>(target - mem_start(f));
        return 0;
    }
    if (lseek(f->fs_fd, static_cast<off_t>(target), SEEK_SET) < 0) return errno_code(errno);
    return 0;
}

t_zam_err open_disk(const char *sys, int oflags, int *fdout) {
    // O_NONBLOCK keeps the open from waiting on a named pipe; the type test below then turns the
    // pipe away.
    int fd = open(sys, oflags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno_code(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return PATH_ERR_NOTAFILE;
    }
    // Non-blocking mode was wanted for the open alone, so it is taken off again for reading and
    // writing.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    *fdout = fd;
    return 0;
}

// The folder ID and last name a handle remembers for an item.
void remember(_filestruct *f, short path, const char *name, const char *sys) {
    char dir[PATH_CHAR_MAX], leaf[PATH_CHAR_MAX];
    // A negative folder ID with a name that passes plain_name is kept as given. Anything else is
    // derived from the system name, so that folder and last name belong together.
    if (path < 0 && plain_name(name)) {
        f->fs_path = path;
        copy_text(f->fs_name, sizeof f->fs_name, name);
        return;
    }
    split_sys(sys, dir, leaf);
    f->fs_path = folder_id(dir);
    // A name that does not fit leaves the field empty, and path_infoforopensysfile then refuses to
    // answer for the handle.
    if (!copy_text(f->fs_name, sizeof f->fs_name, leaf)) f->fs_name[0] = 0;
}

} // namespace

} // namespace zampath

using namespace zampath;

extern "C" {

t_zam_err path_opensysfile(const char *name, short path, t_filehandle *fh, short perm) {
    if (!fh) return -1;
    *fh = nullptr;
    if (!name) return -1;
    // Positive IDs denote collectives, whose items are not separate disk files.
    if (path > 0) return collective_openfile(name, path, fh, perm);
    char sys[PATH_CHAR_MAX];
    int r = item_sysname(path, name, sys, sizeof sys, false);
    // The general -1 is turned into a code that names the trouble; other codes pass through.
    if (r) return r == -1 ? PATH_ERR_NOTFOLDER : r;
    int fd = -1;
    t_zam_err e;
    switch (perm) {
    case PATH_READ_PERM: e = open_disk(sys, O_RDONLY, &fd); break;
    case PATH_WRITE_PERM: e = open_disk(sys, O_WRONLY, &fd); break;
    case PATH_RW_PERM: e = open_disk(sys, O_RDWR, &fd); break;
    default:
        // Whatever the file allows.
        e = open_disk(sys, O_RDWR, &fd);
        // Falls back to reading only when access was refused; a missing file or other failure is
        // reported from the first try.
        if (e == PATH_ERR_ACCESS) e = open_disk(sys, O_RDONLY, &fd);
        break;
    }
    if (e) return e;
    _filestruct *f = new_record();
    if (!f) {
        // No record owns the descriptor yet, so it has to be closed here.
        close(fd);
        return ZAM_ERR_OUT_OF_MEM;
    }
    f->fs_fd = fd;
    remember(f, path, name, sys);
    *fh = f;
    return 0;
}

namespace {
// Shared by both ways of creating a file; exclusive is handed on to create_sysfile. *fh is set
// only when everything has succeeded.
t_zam_err create_file(const char *name, short path, t_filehandle *fh, bool exclusive) {
    if (!fh) return -1;
    *fh = nullptr;
    if (!name || !*name) return PATH_ERR_BADNAME;
    if (path > 0) return -1;
    short folder = path;
    char leaf[PATH_CHAR_MAX];
    t_atom_long flag = 0;
    // A name with folders in it is resolved only for ID 0 or the default folder. With any other ID
    // the name is taken as it stands, inside that folder.
    if ((path == 0 || path == default_folder()) && path_namehasseparators(name, &flag)) {
        if (path_frompotentialpathname(name, &folder, leaf) || !leaf[0]) return PATH_ERR_NOTFOUND;
    } else {
        // ID 0 stands for the default folder, and the record remembers the real ID.
        if (path == 0) folder = default_folder();
        if (!copy_text(leaf, sizeof leaf, name)) return PATH_ERR_BADNAME;
    }
    char sys[PATH_CHAR_MAX];
    int r = item_sysname(folder, leaf, sys, sizeof sys, false);
    if (r) return r == -1 ? PATH_ERR_NOTFOLDER : r;
    int fd = -1;
    r = create_sysfile(sys, &fd, exclusive);
    if (r) return r;
    _filestruct *f = new_record();
    if (!f) {
        close(fd);
        return ZAM_ERR_OUT_OF_MEM;
    }
    f->fs_fd = fd;
    f->fs_path = folder;
    copy_text(f->fs_name, sizeof f->fs_name, leaf);
    *fh = f;
    return 0;
}
} // namespace

// The type argument is accepted and not used.
t_zam_err path_createsysfile(const char *name, short path, t_uint32, t_filehandle *fh) {
    return create_file(name, path, fh, false);
}

static t_zam_err zam_create_sysfile_exclusive(const char *name, short path, t_filehandle *fh) {
    return create_file(name, path, fh, true);
}

// Makes a memory file over the caller's handle without copying it, so the handle must live until
// the file is closed.
t_zam_err sysfile_openhandle(t_handle h, t_atom_long flags, t_filehandle *fh) {
    if (!fh) return -1;
    *fh = nullptr;
    if (!h) return -1;
    t_ptr_size size = sysmem_handlesize(h);
    // Lengths and positions are 32 bits wide in the record.
    if (size > UINT32_MAX) return -1;
    _filestruct *f = new_record();
    if (!f) return ZAM_ERR_OUT_OF_MEM;
    // SYSFILE_EXTERNAL marks the handle as the caller's: sysfile_close then frees it only if
    // SYSFILE_OWNED was passed as well.
    f->fs_flags = static_cast<t_uint32>(flags) | SYSFILE_EXTERNAL;
    // These bits describe how the record is laid out. Taken from the caller, they would make
    // mem_capacity and mem_start read fields that are not set here.
    f->fs_flags &= ~static_cast<t_uint32>(SYSFILE_POINTER | SYSFILE_WINDOW);
    f->fs_data = h;
    f->fs_length = static_cast<t_uint32>(size);
    *fh = f;
    return 0;
}

t_zam_err sysfile_openptrsize(char *p, t_uint32 size, t_atom_long flags, t_filehandle *fh) {
    if (!fh) return -1;
    *fh = nullptr;
    // A caller's plain block cannot be resized, so a growing file needs a handle.
    if (flags & SYSFILE_GROWABLE) return -1;
    if (!p && size) return -1;
    // Gives an empty file over a null pointer a real address, so that mem_base does not answer
    // null.
    static char s_empty[1];
    // A small block holding the pointer gives pointer files the same double indirection as
    // handles, so the reading and writing code serves both.
    char **holder = static_cast<char **>(sysmem_newptr(sizeof(char *)));
    if (!holder) return ZAM_ERR_OUT_OF_MEM;
    *holder = p ? p : s_empty;
    _filestruct *f = new_record();
    if (!f) {
        sysmem_freeptr(holder);
        return ZAM_ERR_OUT_OF_MEM;
    }
    f->fs_flags = (static_cast<t_uint32>(flags) | SYSFILE_POINTER) & ~static_cast<t_uint32>(SYSFILE_WINDOW);
    f->fs_data = holder;
    f->fs_length = size;
    // Kept apart from fs_length, which sysfile_seteof can lower and raise again up to this limit.
    f->fs_capacity = size;
    *fh = f;
    return 0;
}

t_zam_err sysfile_read(t_filehandle fh, t_uint32 *count, void *bytes) { return do_read(fh, count, bytes, false); }
t_zam_err sysfile_readnocache(t_filehandle fh, t_uint32 *count, void *bytes) { return do_read(fh, count, bytes, true); }
t_zam_err sysfile_write(t_filehandle fh, t_uint32 *count, const void *bytes) { return do_write(fh, count, bytes, false); }
t_zam_err sysfile_writenocache(t_filehandle fh, t_uint32 *count, const void *bytes) {
    return do_write(fh, count, bytes, true);
}

t_zam_err sysfile_geteof(t_filehandle fh, t_uint32 *length) {
    if (!fh || !length) return -1;
    // For a window this is the window's length, not that of the file under it.
    if (is_memory(fh) || is_window(fh)) {
        *length = fh->fs_length;
        return 0;
    }
    struct stat st;
    if (fstat(fh->fs_fd, &st) != 0) return errno_code(errno);
    *length = static_cast<t_uint32>(static_cast<uint64_t>(st.st_size));
    // A length that 32 bits cannot hold is an error, not a wrong length.
    return static_cast<uint64_t>(st.st_size) > UINT32_MAX ? -1 : 0;
}

t_zam_err sysfile_seteof(t_filehandle fh, t_uint32 length) {
    if (!fh) return -1;
    // A window is read-only: its length is fixed, and the file under it
    // (a collective) must not be cut.
    if (is_window(fh)) return -1;
    if (is_memory(fh)) {
        // A block of 10 bytes can be set to length 4 and back to 10, but not to 11. The memory
        // itself is not resized here.
        if (length > mem_capacity(fh)) return -1;
        fh->fs_length = length;
        // Keeps the position from lying behind the new end.
        if (fh->fs_position > length) fh->fs_position = length;
        return 0;
    }
    // The descriptor's position stays where it was, and a longer length is filled with zeros.
    if (ftruncate(fh->fs_fd, static_cast<off_t>(length)) != 0) return errno_code(errno);
    return 0;
}

t_zam_err sysfile_getpos(t_filehandle fh, t_uint32 *pos) {
    if (!fh || !pos) return -1;
    if (is_memory(fh)) {
        *pos = fh->fs_position;
        return 0;
    }
    uint64_t raw = 0;
    int e = disk_rawpos(fh, &raw);
    if (e) return e;
    // Positions in a window count from its start: with a window at 100, raw position 120 is 20.
    if (is_window(fh)) raw = raw >= fh->fs_window ? raw - fh->fs_window : 0;
    *pos = static_cast<t_uint32>(raw);
    return raw > UINT32_MAX ? -1 : 0;
}

t_zam_err sysfile_setpos(t_filehandle fh, t_atom_long mode, t_atom_long offset) {
    if (!fh) return -1;
    // An unknown mode moves nothing and counts as success.
    if (mode != SYSFILE_FROMSTART && mode != SYSFILE_FROMEOF && mode != SYSFILE_FROMMARK) return 0;
    // Plain disk files follow lseek and may be placed behind their end. Windows and memory files,
    // below, are held between their start and end.
    if (!is_memory(fh) && !is_window(fh)) {
        int whence = SEEK_CUR;
        if (mode == SYSFILE_FROMSTART) whence = SEEK_SET;
        else if (mode == SYSFILE_FROMEOF) whence = SEEK_END;
        if (lseek(fh->fs_fd, static_cast<off_t>(offset), whence) < 0)
        {
            // lseek reports EINVAL when the result would lie before the start of the file.
            if (errno == EINVAL) return PATH_ERR_POSITION;
            return errno_code(errno);
        }
        return 0;
    }
    int64_t start = static_cast<int64_t>(mem_start(fh));
    if (!is_memory(fh)) start = fh->fs_window;
    int64_t len = fh->fs_length;
    int64_t end = start + len;
    int64_t target;
    if (mode == SYSFILE_FROMSTART) {
        target = offset < 0 ? start : start + std::min<int64_t>(offset, len);
    } else if (mode == SYSFILE_FROMEOF) {
        // A positive offset from the end counts as 0, so the target does not pass the end.
        int64_t off = std::min<int64_t>(offset, 0);
        target = std::max<int64_t>(end + off, start);
    } else {
        uint64_t raw = 0;
        if (is_memory(fh)) {
            raw = static_cast<uint64_t>(start) + fh->fs_position;
        } else {
            int e = disk_rawpos(fh, &raw);
            if (e) return e;
        }
        if (static_cast<int64_t>(raw) >= end) return 0;
        // With a window at 100 of length 50 and raw position 120, an offset of -30 gives 90 and is
        // raised to 100; an offset of 40 gives 160 and is lowered to 150.
        target = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(raw) + offset, start), end);
    }
    return apply_raw(fh, static_cast<uint64_t>(target));
}

// Counts from the start of the underlying memory or file, so position 20 in a window at 100
// answers 120.
t_zam_err sysfile_getrawpos(t_filehandle fh, t_uint32 *pos) {
    if (!fh || !pos) return -1;
    if (is_memory(fh)) {
        *pos = static_cast<t_uint32>(mem_start(fh) + fh->fs_position);
        return 0;
    }
    uint64_t raw = 0;
    int e = disk_rawpos(fh, &raw);
    if (e) return e;
    *pos = static_cast<t_uint32>(raw);
    return raw > UINT32_MAX ? -1 : 0;
}

t_zam_err sysfile_setrawpos(t_filehandle fh, t_atom_long mode, t_atom_long offset) {
    if (!fh) return -1;
    // From the start, the offset is itself a raw position: for a window from 100 to 150, an offset
    // of 30 lands on 100. The other modes mean the same in both countings and go to
    // sysfile_setpos.
    if ((is_memory(fh) || is_window(fh)) && mode == SYSFILE_FROMSTART) {
        // Raw positions of a window or memory file stay inside it.
        int64_t start = is_memory(fh) ? static_cast<int64_t>(mem_start(fh)) : fh->fs_window;
        int64_t end = start + fh->fs_length;
        int64_t target = std::min<int64_t>(std::max<int64_t>(offset, start), end);
        return apply_raw(fh, static_cast<uint64_t>(target));
    }
    return sysfile_setpos(fh, mode, offset);
}

// Turns the handle itself into a window; it is no second handle. offset counts from the start of
// the underlying file or memory, even when the handle already was a window.
t_zam_err sysfile_subfile(t_filehandle fh, t_uint32 offset, t_uint32 length) {
    if (!fh) return -1;
    // A window of memory must lie inside the memory.
    if (is_memory(fh) && static_cast<uint64_t>(offset) + length > mem_capacity(fh)) return -1;
    // From here on do_write and sysfile_seteof refuse the handle.
    fh->fs_flags |= SYSFILE_WINDOW;
    fh->fs_window = offset;
    fh->fs_length = length;
    fh->fs_position = 0;
    // A disk window keeps its position in the descriptor, which must therefore move to the
    // window's start.
    if (!is_memory(fh) && lseek(fh->fs_fd, static_cast<off_t>(offset), SEEK_SET) < 0) return errno_code(errno);
    return 0;
}

t_zam_err sysfile_readtoptr(t_filehandle fh, char **p) {
    if (!fh || !p) return -1;
    *p = nullptr;
    t_uint32 len = 0;
    t_zam_err e = sysfile_geteof(fh, &len);
    if (e) return e;
    // The whole file is read, wherever the position was before.
    if ((e = sysfile_setpos(fh, SYSFILE_FROMSTART, 0))) return e;
    // At least one byte, so an empty file does not ask for a block of size 0. No terminator is
    // added to the text.
    char *block = static_cast<char *>(sysmem_newptr(len ? len : 1));
    if (!block) return -1;
    t_uint32 n = len;
    e = sysfile_read(fh, &n, block);
    // The count is compared too, because a memory file can deliver less without an error.
    if (e || n != len) {
        sysmem_freeptr(block);
        return e ? e : PATH_ERR_EOF;
    }
    *p = block;
    return 0;
}

t_zam_err sysfile_readtohandle(t_filehandle fh, t_handle *h) {
    if (!fh || !h) return -1;
    *h = nullptr;
    t_uint32 len = 0;
    t_zam_err e = sysfile_geteof(fh, &len);
    if (e) return e;
    if ((e = sysfile_setpos(fh, SYSFILE_FROMSTART, 0))) return e;
    t_handle hd = sysmem_newhandle(len);
    if (!hd) return -1;
    t_uint32 n = len;
    // An empty file gives an empty handle without a read.
    e = len ? sysfile_read(fh, &n, *hd) : 0;
    if (e || n != len) {
        sysmem_freehandle(hd);
        return e ? e : PATH_ERR_EOF;
    }
    *h = hd;
    return 0;
}

t_zam_err sysfile_spoolcopy(t_filehandle from, t_filehandle to, t_uint32 count) {
    if (!from || !to) return -1;
    char buf[1024];
    // A count of 0 means everything up to the end of the source.
    uint64_t left = count ? count : UINT64_MAX;
    while (left) {
        t_uint32 n = static_cast<t_uint32>(std::min<uint64_t>(sizeof buf, left));
        t_zam_err e = sysfile_read(from, &n, buf);
        // PATH_ERR_EOF goes on, because the last bytes may have come with it and still have to be
        // written.
        if (e && e != PATH_ERR_EOF) return e;
        if (n) {
            t_uint32 w = n;
            t_zam_err we = sysfile_write(to, &w, buf);
            if (we) return we;
            // A memory file that cannot grow stores part of a block and reports success, so a
            // short count is turned into an error here.
            if (w != n) return -1;
            left -= n;
        }
        if (e == PATH_ERR_EOF) {
            // Asked for 2000 bytes of a 1500-byte disk file, the loop copies 1024 and then 476,
            // and ends here with 524 missing bytes reduced to the 500 still in left.
            if (count && left) return PATH_ERR_EOF;
            break;
        }
    }
    t_uint32 pos = 0;
    t_zam_err e = sysfile_getpos(to, &pos);
    if (e) return e;
    // Cuts the target where the copy ended, so that older and longer contents do not show behind
    // it.
    return sysfile_seteof(to, pos);
}

// Reads from the current position into h in four steps: raw bytes, conversion to UTF-8, line
// breaks, and an optional closing zero. h is resized to the result.
t_zam_err sysfile_readtextfile(t_filehandle fh, t_handle h, t_uint32 limit, t_atom_long flags) {
    if (!fh || !h) return 0;
    t_uint32 len = 0, pos = 0;
    t_zam_err e = sysfile_geteof(fh, &len);
    if (e) return -1;
    if (sysfile_getpos(fh, &pos)) return -1;
    t_uint32 avail = pos < len ? len - pos : 0;
    // A limit of 0 means no limit. It counts bytes in the file, before conversion.
    t_uint32 want = (limit && limit < avail) ? limit : avail;

    char *raw = static_cast<char *>(sysmem_newptr(want ? want : 1));
    if (!raw) return -1;
    t_uint32 n = want;
    e = want ? sysfile_read(fh, &n, raw) : 0;
    // An early end is accepted, and the text is then as long as what arrived.
    if (e && e != PATH_ERR_EOF) {
        sysmem_freeptr(raw);
        return -1;
    }
    size_t textlen = n;
    const char *text = raw;
    char *converted = nullptr;
    t_zam_err result = 0;

    // The text becomes UTF-8 first: a line break inside UTF-16 text is two
    // bytes, and must not be rewritten byte by byte.
    if (!(flags & TEXT_ENCODING_USE_FILE) && textlen) {
        Encoding enc = guess_encoding(reinterpret_cast<const unsigned char *>(text), textlen);
        if (enc == Encoding::Utf8) {
            // The byte-order mark is no part of the text, so it is skipped by moving the start;
            // raw itself is still the block to free.
            if (textlen >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3)) {
                text += 3;
                textlen -= 3;
            }
        } else {
            size_t outlen = 0;
            if (convert_to_utf8(enc, text, textlen, &converted, &outlen) == 0) {
                text = converted;
                textlen = outlen;
                // A UTF-16 byte-order mark has become these three bytes in the conversion.
                if (textlen >= 3 && !memcmp(text, "\xEF\xBB\xBF", 3)) {
                    text += 3;
                    textlen -= 3;
                }
            } else {
                // The raw bytes stay in text, and h still receives them, but the caller gets -1.
                result = -1;
            }
        }
    }

    const char *lb = nullptr;
    // When several line-break flags are set, the first in this order wins. Without any, the breaks
    // stay as they are.
    if (flags & TEXT_LB_NATIVE) lb = "\n";
    else if (flags & TEXT_LB_MAC) lb = "\r";
    else if (flags & TEXT_LB_PC) lb = "\r\n";
    else if (flags & TEXT_LB_UNIX) lb = "\n";
    // Unconverted UTF-16 keeps its bytes as they are.
    bool wide_raw = result && !(flags & TEXT_ENCODING_USE_FILE);
    if (wide_raw) lb = nullptr;
    size_t lblen = lb ? strlen(lb) : 0;

    size_t outlen = textlen;
    if (lb) {
        outlen = 0;
        // A counting pass, so the handle is resized once. "a", CR, LF, "b" needs 3 bytes with "\n"
        // and 4 with "\r\n".
        for (size_t i = 0; i < textlen; ++i) {
            if (text[i] == '\r') {
                // CR followed by LF is one line break, not two.
                if (i + 1 < textlen && text[i + 1] == '\n') ++i;
                outlen += lblen;
            } else if (text[i] == '\n') {
                outlen += lblen;
            } else {
                ++outlen;
            }
        }
    }
    bool nul = (flags & TEXT_NULL_TERMINATE) != 0;
    if (sysmem_resizehandle(h, outlen + (nul ? 1 : 0)) != 0) {
        sysmem_freeptr(raw);
        if (converted) sysmem_freeptr(converted);
        return -1;
    }
    // Fetched after the resize, which may have moved the block.
    char *dst = *h;
    if (lb) {
        size_t o = 0;
        // Must treat breaks exactly as the counting pass does; any difference would make the
        // writes miss the size reserved.
        for (size_t i = 0; i < textlen; ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') {
                if (c == '\r' && i + 1 < textlen && text[i + 1] == '\n') ++i;
                memcpy(dst + o, lb, lblen);
                o += lblen;
            } else {
                dst[o++] = c;
            }
        }
    } else if (textlen) {
        memcpy(dst, text, textlen);
    }
    if (nul) dst[outlen] = 0;
    sysmem_freeptr(raw);
    if (converted) sysmem_freeptr(converted);
    return result;
}

} // extern "C"

t_zam_err zampath::readtextfile_utf8(t_filehandle fh, t_handle h) {
    if (!fh || !h) return -1;
    // Remembered because the text may have to be read twice from the same place.
    t_uint32 pos = 0;
    if (sysfile_getpos(fh, &pos)) return -1;
    // First reads the bytes untouched, so that the encoding can be judged before anything is
    // changed.
    t_zam_err e = sysfile_readtextfile(fh, h, 0, TEXT_ENCODING_USE_FILE);
    if (e) return e;
    const size_t n = sysmem_handlesize(h);
    if (!n) return 0;
    const Encoding enc = guess_encoding(reinterpret_cast<const unsigned char *>(*h), n);
    // Only UTF-16 is read again with conversion. Other text stays as its bytes, including text
    // taken for MacRoman.
    if (enc != Encoding::Utf16LE && enc != Encoding::Utf16BE) return 0;
    if (sysfile_setpos(fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(pos))) return -1;
    return sysfile_readtextfile(fh, h, 0, 0);
}

extern "C" {

t_zam_err sysfile_writetextfile(t_filehandle fh, t_handle h, t_atom_long flags) {
    if (!fh || !h) return -1;
    size_t size = sysmem_handlesize(h);
    const char *text = *h;
    // One closing zero, as TEXT_NULL_TERMINATE leaves it, is not written to the file.
    if (size && text[size - 1] == 0) --size;
    const char *lb = nullptr;
    if (flags & TEXT_LB_NATIVE) lb = "\n";
    else if (flags & TEXT_LB_MAC) lb = "\r";
    else if (flags & TEXT_LB_PC) lb = "\r\n";
    else if (flags & TEXT_LB_UNIX) lb = "\n";
    if (!lb) {
        size_t done = 0;
        while (done < size) {
            // The count of a single write is 32 bits wide, so a large text goes out in pieces of
            // at most 1 GiB.
            t_uint32 n = static_cast<t_uint32>(std::min<size_t>(size - done, 1u << 30));
            t_uint32 w = n;
            if (sysfile_write(fh, &w, text + done) || w != n) return -1;
            done += n;
        }
    } else {
        size_t lblen = strlen(lb);
        // The two spare bytes take a "\r\n" that arrives when 1023 are in use: o becomes 1025, and
        // the block is written out before the next character.
        char block[1024 + 2];
        size_t o = 0;
        for (size_t i = 0; i < size; ++i) {
            char c = text[i];
            if (c == '\r' || c == '\n') {
                // Looks ahead in the source and not in block, so a pair is recognised even where a
                // block ends between its two characters.
                if (c == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
                memcpy(block + o, lb, lblen);
                o += lblen;
            } else {
                block[o++] = c;
            }
            if (o >= 1024) {
                t_uint32 w = static_cast<t_uint32>(o);
                if (sysfile_write(fh, &w, block) || w != o) return -1;
                o = 0;
            }
        }
        if (o) {
            t_uint32 w = static_cast<t_uint32>(o);
            if (sysfile_write(fh, &w, block) || w != o) return -1;
        }
    }
    t_uint32 pos = 0;
    // Cuts off what an older, longer file would have left behind the new text.
    if (sysfile_getpos(fh, &pos) || sysfile_seteof(fh, pos)) return -1;
    return 0;
}

t_zam_err sysfile_setobject(t_filehandle fh, t_object *owner) {
    if (!fh) return -1;
    // The owner is sent "fclose" by sysfile_close, so it must still exist then, or be replaced by
    // null first.
    fh->fs_owner = owner;
    return 0;
}

// Releases the data according to the flags, tells the owner, and frees the record. The handle is
// gone afterwards even when an error is returned.
t_zam_err sysfile_close(t_filehandle fh) {
    if (!fh) return -1;
    t_zam_err result = 0;
    if (is_memory(fh)) {
        t_uint32 fl = fh->fs_flags;
        bool release = (fl & SYSFILE_OWNED) || !(fl & SYSFILE_EXTERNAL);
        if (fl & SYSFILE_POINTER) {
            // The holder of the pointer is the handle's own; the block
            // itself is freed only when the handle owns it.
            if (!(fl & SYSFILE_NEVERFREE) && (fl & SYSFILE_OWNED) && *fh->fs_data && fh->fs_capacity)
                sysmem_freeptr(*fh->fs_data);
            sysmem_freeptr(fh->fs_data);
        } else if (!(fl & SYSFILE_NEVERFREE)) {
            // Gives back the surplus that do_write reserved. A window is left out, because its
            // fs_length is the length of the window and not of the data.
            if ((fl & SYSFILE_GROWABLE) && !(fl & SYSFILE_WINDOW)) sysmem_resizehandle(fh->fs_data, fh->fs_length);
            if (!(fl & SYSFILE_RESOURCEDATA) && release) sysmem_freehandle(fh->fs_data);
        }
        fh->fs_data = nullptr;
    } else if (fh->fs_fd >= 0 && !(fh->fs_flags & SYSFILE_PLACEHOLDER)) {
        // An error from close is passed on to the caller, but the remaining steps still run.
        if (close(fh->fs_fd) != 0) result = errno_code(errno);
        fh->fs_fd = -1;
    }
    // Sent after the data has been released and before the record is freed.
    if (fh->fs_owner) object_method(fh->fs_owner, gensym("fclose"));
    sysmem_freeptr(fh);
    return result;
}

short path_infoforopensysfile(t_filehandle fh, char *name, short *path) {
    // Memory files have no place on disk, and a handle whose name did not fit has none to give;
    // both answer -1.
    if (!fh || is_memory(fh) || fh->fs_fd < 0 || !fh->fs_name[0]) return -1;
    // name must have room for PATH_CHAR_MAX bytes; either result pointer may be null.
    if (name) copy_text(name, PATH_CHAR_MAX, fh->fs_name);
    if (path) *path = fh->fs_path;
    return 0;
}

} // extern "C"

// Gives C++ callers in the namespace access to the file-local function above.
t_zam_err zampath::create_sysfile_exclusive(const char *name, short path, t_filehandle *fh) {
    return zam_create_sysfile_exclusive(name, path, fh);
}
