// Buffered tool files: the old-style class "toolfile", a byte reader or
// writer over a file handle or a memory handle with a 512-byte buffer.
#include "core/files/toolfile_internal.h"

#include "zam/zam_class.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_path.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

struct _toolfile {
    t_object t_ob;
    t_filehandle t_fh;        // the file read or written; null over memory
    char t_eof;               // a read found no more data
    char t_writer;            // 1 writer, 0 reader
    short t_path;             // folder of the file; 0 over memory
    unsigned char *t_cur;     // next byte to read, or next free byte to write
    unsigned char *t_readend; // end of the valid bytes
    unsigned char *t_writeend;
    unsigned char t_buf[TOOLFILE_BUFSIZE];
    short t_writeerr; // error of the last failed write
    char t_readerr;   // a refill returned an error: the next refill ends the data
    t_handle t_mem;   // handle of a memory tool file
    short t_memlock;  // the handle's lock state before the tool file locked it
    char t_memory;    // made over memory (or turned into a memory reader)
    char t_burped;    // t_mem was made by toolfile_burp
    t_atom_long t_version;
    unsigned char *t_membase; // start of a memory reader's bytes
};

namespace {

t_messlist *s_class = nullptr;
std::once_flag s_class_once;
std::atomic<t_zam_err> s_lasterror{0};

void build_class() {
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym("toolfile"), as_method(toolfile_free), sizeof(_toolfile), 0, 0);
    c_install(&s_class);
}

t_toolfile *make() {
    std::call_once(s_class_once, build_class);
    if (!s_class) return nullptr;
    auto *tf = static_cast<t_toolfile *>(c_newobject(s_class));
    if (!tf) return nullptr;
    tf->t_fh = nullptr;
    tf->t_eof = 0;
    tf->t_writer = 0;
    tf->t_path = 0;
    tf->t_cur = tf->t_buf;
    tf->t_readend = tf->t_buf;
    tf->t_writeend = tf->t_buf + TOOLFILE_BUFSIZE;
    tf->t_writeerr = 0;
    tf->t_readerr = 0;
    tf->t_mem = nullptr;
    tf->t_memlock = 0;
    tf->t_memory = 0;
    tf->t_burped = 0;
    tf->t_version = 0;
    tf->t_membase = nullptr;
    return tf;
}

inline bool is_memreader(const t_toolfile *tf) { return tf->t_memory && !tf->t_writer; }
inline bool is_memwriter(const t_toolfile *tf) { return tf->t_memory && tf->t_writer; }

// Fills the buffer of a file reader; false at the end of the data.
bool refill(t_toolfile *tf) {
    if (tf->t_eof) return false;
    if (tf->t_memory || tf->t_readerr || !tf->t_fh) {
        tf->t_eof = 1;
        return false;
    }
    t_uint32 n = TOOLFILE_BUFSIZE;
    const t_zam_err e = sysfile_read(tf->t_fh, &n, tf->t_buf);
    if (e) tf->t_readerr = 1;
    if (n > TOOLFILE_BUFSIZE) n = 0;
    if (!n) {
        tf->t_eof = 1;
        return false;
    }
    tf->t_cur = tf->t_buf;
    tf->t_readend = tf->t_buf + n;
    return true;
}

// Hands the first n bytes of a writer's buffer on to the handle or the
// file and empties the buffer.  A failure is kept as the write error.
bool pass_on(t_toolfile *tf, t_uint32 n) {
    tf->t_cur = tf->t_buf;
    if (!n) return true;
    if (tf->t_memory) {
        const t_ptr_size old = sysmem_handlesize(tf->t_mem);
        if (!tf->t_mem || sysmem_resizehandle(tf->t_mem, old + n)) {
            tf->t_writeerr = SYSMEM_ERR_MEMFULL;
            return false;
        }
        std::memcpy(*tf->t_mem + old, tf->t_buf, n);
        return true;
    }
    t_uint32 count = n;
    t_zam_err e = tf->t_fh ? sysfile_write(tf->t_fh, &count, tf->t_buf) : -1;
    // A short write without an error is a full disk all the same.
    if (!e && count != n) e = PATH_ERR_DISKFULL;
    if (e) {
        tf->t_writeerr = static_cast<short>(e);
        return false;
    }
    return true;
}

} // namespace

t_zam_err zam_toolfile_lasterror(void) { return s_lasterror.load(); }

extern "C" {

t_toolfile *toolfile_new(const char *name, short path, t_uint32 type) {
    if (!name || !*name) {
        s_lasterror = PATH_ERR_BADNAME;
        return nullptr;
    }
    t_filehandle fh = nullptr;
    t_zam_err e;
    if (type) {
        e = path_createsysfile(name, path, type, &fh);
        if (!e && fh) e = sysfile_seteof(fh, 0);
    } else {
        e = path_opensysfile(name, path, &fh, PATH_READ_PERM);
    }
    if (e || !fh) {
        if (fh) sysfile_close(fh);
        s_lasterror = e ? e : -1;
        return nullptr;
    }
    t_toolfile *tf = make();
    if (!tf) {
        sysfile_close(fh);
        s_lasterror = SYSMEM_ERR_MEMFULL;
        return nullptr;
    }
    s_lasterror = 0;
    tf->t_fh = fh;
    tf->t_path = path;
    tf->t_writer = type ? 1 : 0;
    return tf;
}

t_toolfile *toolfile_fromhandle(t_handle h, t_atom_long size) {
    if (!h) return nullptr;
    t_toolfile *tf = make();
    if (!tf) return nullptr;
    // Never more than the handle holds.
    const t_ptr_size have = sysmem_handlesize(h);
    const t_ptr_size n = size <= 0 ? 0 : std::min<t_ptr_size>(static_cast<t_ptr_size>(size), have);
    tf->t_memory = 1;
    tf->t_mem = h;
    tf->t_memlock = sysmem_lockhandle(h, 1);
    tf->t_membase = reinterpret_cast<unsigned char *>(*h);
    tf->t_cur = tf->t_membase;
    tf->t_readend = tf->t_membase + n;
    return tf;
}

t_toolfile *toolfile_tohandle(t_handle h) {
    // A handle that cannot be emptied (a locked one) could not take the
    // bytes either.
    if (!h || sysmem_resizehandle(h, 0)) return nullptr;
    t_toolfile *tf = make();
    if (!tf) return nullptr;
    tf->t_memory = 1;
    tf->t_writer = 1;
    tf->t_mem = h;
    return tf;
}

void toolfile_free(t_toolfile *tf) {
    if (!tf) return;
    if (tf->t_writer) toolfile_flush(tf);
    if (tf->t_fh) {
        sysfile_close(tf->t_fh);
        tf->t_fh = nullptr;
    }
    if (tf->t_burped) {
        // Nothing but this tool file knows the handle any more.
        toolfile_freedata(tf);
    } else if (is_memreader(tf) && tf->t_mem) {
        sysmem_lockhandle(tf->t_mem, tf->t_memlock);
    }
    tf->t_mem = nullptr;
}

// ---- Reading. ----

t_atom_long toolfile_getc(t_toolfile *tf) {
    if (!tf || tf->t_writer || tf->t_eof) return -1;
    if (tf->t_cur >= tf->t_readend && !refill(tf)) return -1;
    return *tf->t_cur++;
}

t_atom_long toolfile_fread(t_toolfile *tf, void *buffer, t_atom_long n) {
    if (!tf || tf->t_writer || !buffer || n <= 0) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    t_atom_long done = 0;
    while (done < n && !tf->t_eof) {
        if (tf->t_cur >= tf->t_readend && !refill(tf)) break;
        const t_atom_long take =
            std::min<t_atom_long>(n - done, static_cast<t_atom_long>(tf->t_readend - tf->t_cur));
        std::memcpy(out + done, tf->t_cur, static_cast<size_t>(take));
        tf->t_cur += take;
        done += take;
    }
    return done;
}

} // extern "C"

namespace {

template <typename T, bool Big>
t_atom_long read_ints(t_toolfile *tf, T *buffer, t_atom_long n) {
    if (!tf || !buffer || n <= 0) return 0;
    t_atom_long got = 0;
    unsigned char b[sizeof(T)];
    for (; got < n; got++) {
        if (toolfile_fread(tf, b, sizeof(T)) != static_cast<t_atom_long>(sizeof(T))) break;
        uint32_t v = 0;
        for (size_t i = 0; i < sizeof(T); i++) {
            const size_t k = Big ? i : sizeof(T) - 1 - i;
            v = (v << 8) | b[k];
        }
        buffer[got] = static_cast<T>(v);
    }
    return got;
}

} // namespace

extern "C" {

t_atom_long toolfile_longfrombigendian(t_toolfile *tf, t_int32 *buffer, t_atom_long n) {
    return read_ints<t_int32, true>(tf, buffer, n);
}
t_atom_long toolfile_shortfrombigendian(t_toolfile *tf, t_int16 *buffer, t_atom_long n) {
    return read_ints<t_int16, true>(tf, buffer, n);
}
t_atom_long toolfile_longfromlittleendian(t_toolfile *tf, t_int32 *buffer, t_atom_long n) {
    return read_ints<t_int32, false>(tf, buffer, n);
}
t_atom_long toolfile_shortfromlittleendian(t_toolfile *tf, t_int16 *buffer, t_atom_long n) {
    return read_ints<t_int16, false>(tf, buffer, n);
}

// ---- Writing. ----

short toolfile_putc(t_toolfile *tf, t_atom_long byte) {
    if (!tf || !tf->t_writer) return -1;
    if (tf->t_cur >= tf->t_writeend && !pass_on(tf, TOOLFILE_BUFSIZE)) return -1;
    *tf->t_cur++ = static_cast<unsigned char>(byte);
    return 0;
}

t_atom_long toolfile_fwrite(t_toolfile *tf, const void *buffer, t_atom_long n) {
    if (!tf || !tf->t_writer || !buffer || n <= 0) return 0;
    const auto *in = static_cast<const unsigned char *>(buffer);
    t_atom_long done = 0;
    while (done < n && !toolfile_putc(tf, in[done])) done++;
    return done;
}

void toolfile_flush(t_toolfile *tf) {
    if (!tf || !tf->t_writer) return;
    pass_on(tf, static_cast<t_uint32>(tf->t_cur - tf->t_buf));
}

// ---- Position. ----

t_zam_err toolfile_seek(t_toolfile *tf, t_atom_long position) {
    if (!tf) return -1;
    if (position < 0) return PATH_ERR_POSITION;
    t_zam_err e = 0;
    if (tf->t_writer) {
        toolfile_flush(tf);
        if (tf->t_memory) {
            if (static_cast<t_ptr_size>(position) != sysmem_handlesize(tf->t_mem)) e = -1;
        } else {
            e = sysfile_setpos(tf->t_fh, SYSFILE_FROMSTART, position);
        }
    } else if (tf->t_memory) {
        const t_ptr_size size = static_cast<t_ptr_size>(tf->t_readend - tf->t_membase);
        tf->t_cur = tf->t_membase + std::min<t_ptr_size>(static_cast<t_ptr_size>(position), size);
    } else {
        e = sysfile_setpos(tf->t_fh, SYSFILE_FROMSTART, position);
        tf->t_cur = tf->t_readend = tf->t_buf;
    }
    tf->t_eof = 0;
    tf->t_readerr = 0;
    return e;
}

t_atom_long toolfile_tell(t_toolfile *tf) {
    if (!tf) return 0;
    if (is_memreader(tf)) return static_cast<t_atom_long>(tf->t_cur - tf->t_membase);
    const t_atom_long pending = static_cast<t_atom_long>(tf->t_cur - tf->t_buf);
    if (is_memwriter(tf)) return static_cast<t_atom_long>(sysmem_handlesize(tf->t_mem)) + pending;
    t_uint32 pos = 0;
    if (!tf->t_fh || sysfile_getpos(tf->t_fh, &pos)) return 0;
    // The logical position: what the buffer holds is ahead of (reader) or
    // behind (writer) the file's own.
    if (tf->t_writer) return static_cast<t_atom_long>(pos) + pending;
    return static_cast<t_atom_long>(pos) - static_cast<t_atom_long>(tf->t_readend - tf->t_cur);
}

t_atom_long toolfile_length(t_toolfile *tf) {
    if (!tf) return 0;
    if (is_memreader(tf)) return static_cast<t_atom_long>(tf->t_readend - tf->t_membase);
    if (is_memwriter(tf))
        return static_cast<t_atom_long>(sysmem_handlesize(tf->t_mem)) +
               static_cast<t_atom_long>(tf->t_cur - tf->t_buf);
    t_uint32 len = 0;
    if (!tf->t_fh || sysfile_geteof(tf->t_fh, &len)) return 0;
    const t_atom_long n = static_cast<t_atom_long>(len);
    return tf->t_writer ? std::max(n, toolfile_tell(tf)) : n;
}

short toolfile_error(t_toolfile *tf) { return tf ? tf->t_writeerr : 0; }

// ---- Whole files in memory. ----

char *toolfile_burp(t_toolfile *tf) {
    if (!tf || tf->t_writer || tf->t_memory || !tf->t_fh) return nullptr;
    t_uint32 pos = 0, len = 0;
    if (sysfile_getpos(tf->t_fh, &pos) || sysfile_geteof(tf->t_fh, &len)) return nullptr;
    // The bytes buffered but not yet handed out come first, so that the
    // memory reader goes on exactly where the file reader was.
    const t_uint32 buffered = tf->t_eof ? 0 : static_cast<t_uint32>(tf->t_readend - tf->t_cur);
    const t_uint32 rest = len > pos ? len - pos : 0;
    t_handle h = sysmem_newhandle(static_cast<t_ptr_size>(buffered) + rest);
    if (!h) return nullptr;
    if (buffered) std::memcpy(*h, tf->t_cur, buffered);
    t_uint32 got = rest;
    if (rest) {
        const t_zam_err e = sysfile_read(tf->t_fh, &got, *h + buffered);
        if ((e && e != PATH_ERR_EOF) || got > rest) {
            sysfile_setpos(tf->t_fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(pos));
            sysmem_freehandle(h);
            return nullptr;
        }
    }
    const t_ptr_size total = static_cast<t_ptr_size>(buffered) + got;
    sysmem_resizehandle(h, total);
    sysmem_lockhandle(h, 1);
    sysfile_close(tf->t_fh);
    tf->t_fh = nullptr;
    tf->t_memory = 1;
    tf->t_writer = 0;
    tf->t_burped = 1;
    tf->t_mem = h;
    tf->t_memlock = 0;
    tf->t_membase = reinterpret_cast<unsigned char *>(*h);
    tf->t_cur = tf->t_membase;
    tf->t_readend = tf->t_membase + total;
    tf->t_eof = 0;
    tf->t_readerr = 0;
    return reinterpret_cast<char *>(tf->t_readend);
}

void toolfile_freedata(t_toolfile *tf) {
    if (!tf || !tf->t_burped || !tf->t_mem) return;
    sysmem_lockhandle(tf->t_mem, 0);
    sysmem_freehandle(tf->t_mem);
    tf->t_mem = nullptr;
    tf->t_burped = 0;
    tf->t_membase = tf->t_cur = tf->t_readend = nullptr;
}

short toolfile_check(t_toolfile *tf, t_atom_long version) {
    if (tf) tf->t_version = version;
    return (version == 2 || version == 3) ? 0 : 1;
}

} // extern "C"
