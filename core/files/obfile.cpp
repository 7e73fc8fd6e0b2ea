// "obfile": a file handle driven by messages and attributes.
#include "zam/zam_obfile.h"

#include "zam/zam_atom.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_attr.h"
#include "zam/zam_byteorder.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_obex.h"
#include "zam/zam_path.h"
#include "zam/zam_search.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns messages into typed reads and writes on one open file. obfile_init builds and registers
// the class; a new object stores its arguments and tries to open its file at once, and the "open"
// message does so again with the attributes as they then stand. Reads go through read_raw, which
// cuts the request to what the file still holds, and then load, which puts the bytes in host
// order; writes go the other way, through store and write_raw. The handle and its position carry
// over between messages, so a read starts where the last read or write ended unless the position
// was set.
struct t_obfile {
    t_object ob;
    void *obex;
    t_symbol *filename;
    // Folder of the file. Zero makes obfile_open search for the name; a successful open stores the
    // folder it used here.
    short path;
    // Number of places in use in typelist; it also serves as the count field of the "typelist"
    // attribute.
    t_atom_long typecount;
    t_symbol *typelist[OBFILE_MAX_TYPES];
    t_symbol *filetype;
    t_symbol *byteorder;
    t_symbol *linebreak;
    t_symbol *access;
    t_atom_long isopen;
    // Null while no file is open. isopen is kept in step with it by obfile_open and obfile_close.
    t_filehandle fh;
};

// Keywords as symbols, so that settings are compared by address and not by text.
struct Syms {
    t_symbol *empty, *big, *little, *native, *dos, *mac, *unix_, *read, *write, *readwrite;
};
const Syms &syms() {
    static const Syms s{gensym(""),    gensym("big"), gensym("little"), gensym("native"), gensym("dos"),
                        gensym("mac"), gensym("unix"), gensym("read"),  gensym("write"),  gensym("readwrite")};
    return s;
}

t_class *s_class = nullptr;
t_symbol *s_bytesyms[256];

// Anything but the two writing modes, null included, becomes "read", so a misspelt mode cannot
// create or change a file.
t_symbol *norm_access(t_symbol *s) {
    return s == syms().write || s == syms().readwrite ? s : syms().read;
}
t_symbol *norm_order(t_symbol *s) { return s == syms().big || s == syms().little ? s : syms().native; }
t_symbol *norm_break(t_symbol *s) {
    return s == syms().dos || s == syms().mac || s == syms().unix_ ? s : syms().native;
}

// The answer is used as the swap flag of load and store, which suits a little-endian host:
// "little" and "native" both leave the bytes as they are.
bool big(const t_obfile *x) { return x->byteorder == syms().big; }

// May be called at any time: clearing the handle keeps a second close, or the free after a close,
// from closing it twice.
void obfile_close(t_obfile *x) {
    if (x->fh) sysfile_close(x->fh);
    x->fh = nullptr;
    x->isopen = 0;
}

// ---- Opening. ----

t_zam_err obfile_open(t_obfile *x) {
    // The type given to a file created below. The type list does not set it here; it only narrows
    // the search.
    const t_fourcc type = sym2type(x->filetype);
    short path = x->path;
    // The old file is closed before anything can fail, so after a failed open the object has no
    // file rather than the previous one.
    obfile_close(x);
    if (!x->filename || x->filename == syms().empty) return 0;
    t_fourcc types[OBFILE_MAX_TYPES];
    const short ntypes = obfile_typelistconvert(&x->ob, types);
    // A local copy, because the name may be replaced below while the text of a symbol is shared by
    // all its users.
    char name[PATH_CHAR_MAX];
    std::strncpy(name, x->filename->s_name, sizeof name - 1);
    name[sizeof name - 1] = 0;
    t_fourcc found_type = type;
    short err = 0;
    // A nonzero folder is used as it stands and counts as found without a look at the disk. That
    // is why the writing branch further down can still meet a missing file.
    if (path == 0) err = locatefile_extended(name, &path, &found_type, types, ntypes);
    const bool found = err == 0;
    t_filehandle fh = nullptr;
    t_zam_err oerr;
    if (x->access == syms().read) {
        // Reading never creates a file: the error of the search is the result.
        if (!found) return err;
        oerr = path_opensysfile(name, path, &fh, PATH_READ_PERM);
    } else if (!found) {
        // Created: a name with separators names its folder, a plain name
        // goes to the default folder.
        path = 0;
        if (std::strpbrk(name, ":/\\")) {
            char file[PATH_CHAR_MAX];
            if (path_frompotentialpathname(name, &path, file) != 0) return PATH_ERR_NOTFOUND;
            std::memcpy(name, file, sizeof name);
        }
        oerr = path_createsysfile(name, path, type, &fh);
        // The failed search may have left another value here; the new file has the type it was
        // created with.
        found_type = type;
    } else {
        oerr = path_opensysfile(name, path, &fh, x->access == syms().write ? PATH_WRITE_PERM : PATH_RW_PERM);
        // Reached when the folder was already known but holds no such file: writing then creates
        // it there.
        if (oerr == PATH_ERR_NOTFOUND) oerr = path_createsysfile(name, path, type, &fh);
    }
    // The fields change only after this point, so a failure keeps the earlier name, folder and
    // type. A missing handle without an error code is reported as -1.
    if (oerr || !fh) return oerr ? oerr : -1;
    x->fh = fh;
    x->isopen = 1;
    if (found_type) x->filetype = type2sym(found_type);
    x->filename = gensym(name);
    x->path = path;
    return 0;
}

// ---- Reading and writing. ----

// The bytes left from the current position, so that a read never asks for
// more memory than the file can fill.
t_uint32 bytes_left(t_obfile *x) {
    t_uint32 pos = 0, eof = 0;
    // A position past the end would wrap in the unsigned subtraction: end 4 and position 10 would
    // give 4294967290 instead of 0. A failed query also counts as nothing left.
    if (sysfile_getpos(x->fh, &pos) || sysfile_geteof(x->fh, &eof) || eof < pos) return 0;
    return eof - pos;
}

// Returns the bytes read, which may be fewer than asked for. Ten 4-byte values with 7 bytes left
// in the file ask for min(40, 7) = 7 bytes. Empty when no file is open or the count is not
// positive.
std::vector<unsigned char> read_raw(t_obfile *x, t_atom_long count, size_t unit) {
    std::vector<unsigned char> buf;
    if (!x->fh || count <= 0) return buf;
    const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(count) * unit, bytes_left(x));
    buf.resize(static_cast<size_t>(want));
    t_uint32 n = static_cast<t_uint32>(want);
    if (n) sysfile_read(x->fh, &n, buf.data());
    // n went in as the size asked for and is taken here as the size read, so the unfilled tail is
    // dropped.
    buf.resize(n);
    return buf;
}

// The result is in bytes, taken from the count after the write; callers turn it into values where
// needed.
t_atom_long write_raw(t_obfile *x, const void *p, size_t n) {
    if (!x->fh || n == 0) return 0;
    t_uint32 c = static_cast<t_uint32>(n);
    sysfile_write(x->fh, &c, p);
    return static_cast<t_atom_long>(c);
}

void answer_long(t_atom *rv, t_atom_long v) {
    if (rv) atom_setlong(rv, v);
}

void answer_array(t_atom *rv, std::vector<t_atom> &atoms) {
    // With no values the answer atom is left untouched, not set to an empty array.
    if (!rv || atoms.empty()) return;
    if (t_atomarray *a = atomarray_new(static_cast<t_atom_long>(atoms.size()), atoms.data()))
        atom_setobj(rv, a);
}

t_atom_long count_arg(t_atom_long argc, t_atom *argv, t_atom_long dflt) {
    return argc > 0 ? atom_getlong(argv) : dflt;
}

template <typename T>
T load(const unsigned char *p, bool swap) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof b);
    if (swap) std::reverse(b, b + sizeof b);
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
}

template <typename T>
void store(std::vector<unsigned char> &out, T v, bool swap) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof b);
    if (swap) std::reverse(b, b + sizeof b);
    out.insert(out.end(), b, b + sizeof b);
}

// Reads whole values of T and answers them as atoms made by make.
template <typename T, typename Make>
t_zam_err read_values(t_obfile *x, t_atom_long argc, t_atom *argv, t_atom *rv, Make make) {
    std::vector<unsigned char> raw = read_raw(x, count_arg(argc, argv, 0), sizeof(T));
    const size_t n = raw.size() / sizeof(T);
    // Seven bytes read as 32-bit values give one value and 3 spare bytes; the position goes back
    // by 3 so that the next read begins with them. An empty read has no remainder, so a null
    // handle does not get here.
    if (raw.size() % sizeof(T)) {
        // Leave the position after the whole values only.
        t_uint32 pos = 0;
        sysfile_getpos(x->fh, &pos);
        sysfile_setpos(x->fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(pos - raw.size() % sizeof(T)));
    }
    std::vector<t_atom> atoms(n);
    for (size_t i = 0; i < n; ++i) make(&atoms[i], load<T>(&raw[i * sizeof(T)], big(x)));
    answer_array(rv, atoms);
    return 0;
}

template <typename T, typename Get>
t_zam_err write_values(t_obfile *x, t_atom_long argc, t_atom *argv, t_atom *rv, Get get) {
    if (!x->fh || argc <= 0 || !argv) {
        answer_long(rv, 0);
        return 0;
    }
    // All values are gathered first and written with one call.
    std::vector<unsigned char> out;
    out.reserve(static_cast<size_t>(argc) * sizeof(T));
    for (t_atom_long i = 0; i < argc; ++i) store<T>(out, get(&argv[i]), big(x));
    // Counts whole values only: 10 bytes written of 32-bit values answer 2.
    answer_long(rv, write_raw(x, out.data(), out.size()) / static_cast<t_atom_long>(sizeof(T)));
    return 0;
}

using Args = t_atom_long;

t_zam_err m_open(t_obfile *x, t_symbol *, Args, t_atom *, t_atom *rv) {
    const t_zam_err err = obfile_open(x);
    answer_long(rv, err);
    return err;
}
t_zam_err m_close(t_obfile *x, t_symbol *, Args, t_atom *, t_atom *) {
    obfile_close(x);
    return 0;
}

t_zam_err m_readbytes(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return read_values<uint8_t>(x, ac, av, rv, [](t_atom *a, uint8_t v) { atom_setlong(a, v); });
}
t_zam_err m_writebytes(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return write_values<uint8_t>(x, ac, av, rv,
                                 [](t_atom *a) { return static_cast<uint8_t>(atom_getlong(a) & 0xFF); });
}
t_zam_err m_readchars(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return read_values<uint8_t>(x, ac, av, rv, [](t_atom *a, uint8_t v) { atom_setsym(a, byte2symchar(v)); });
}
t_zam_err m_writechars(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return write_values<uint8_t>(x, ac, av, rv, [](t_atom *a) {
        // Only the first byte of a symbol is written, and an atom that is not a symbol writes a
        // zero byte.
        return static_cast<uint8_t>(symchar2byte(a->a_type == A_SYM ? a->a_w.w_sym : nullptr));
    });
}
t_zam_err m_readint16(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    // The signed type makes the result signed: the 16-bit pattern FFFE is answered as -2.
    return read_values<int16_t>(x, ac, av, rv, [](t_atom *a, int16_t v) { atom_setlong(a, v); });
}
t_zam_err m_writeint16(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return write_values<int16_t>(x, ac, av, rv, [](t_atom *a) {
        // Going through unsigned types keeps the low 16 bits: 70000 is stored as 4464, and 40000
        // keeps its bit pattern though it reads back as -25536.
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(atom_getlong(a))));
    });
}
t_zam_err m_readint32(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return read_values<int32_t>(x, ac, av, rv, [](t_atom *a, int32_t v) { atom_setlong(a, v); });
}
t_zam_err m_writeint32(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return write_values<int32_t>(x, ac, av, rv, [](t_atom *a) { return static_cast<int32_t>(atom_getlong(a)); });
}
t_zam_err m_readfloat32(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return read_values<float>(x, ac, av, rv, [](t_atom *a, float v) { atom_setfloat(a, v); });
}
t_zam_err m_writefloat32(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return write_values<float>(x, ac, av, rv, [](t_atom *a) { return static_cast<float>(atom_getfloat(a)); });
}
t_zam_err m_readfloat64(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return read_values<double>(x, ac, av, rv, [](t_atom *a, double v) { atom_setfloat(a, v); });
}
t_zam_err m_writefloat64(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    return write_values<double>(x, ac, av, rv, [](t_atom *a) { return static_cast<double>(atom_getfloat(a)); });
}

t_zam_err m_readstring(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    std::vector<unsigned char> raw = read_raw(x, count_arg(ac, av, 0), 1);
    if (raw.empty() || !rv) return 0;
    // gensym needs a terminated string. A zero byte in the data ends the symbol early, though the
    // position has moved past all the bytes read.
    raw.push_back(0);
    atom_setsym(rv, gensym(reinterpret_cast<const char *>(raw.data())));
    return 0;
}

t_zam_err m_writestring(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    t_symbol *s = ac > 0 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : nullptr;
    // Writes the text without a terminator, so the reader has to know its length.
    answer_long(rv, s && x->fh ? write_raw(x, s->s_name, std::strlen(s->s_name)) : 0);
    return 0;
}

// Reads a block (512 bytes unless a count is given), looks for the first break and moves back to
// just after it. Any kind of break is accepted, whatever the linebreak attribute says. At the end
// of the file the answer is left untouched, while an empty line answers an empty symbol.
t_zam_err m_readline(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    if (!x->fh) return 0;
    t_uint32 start = 0;
    sysfile_getpos(x->fh, &start);
    std::vector<unsigned char> raw = read_raw(x, count_arg(ac, av, 512), 1);
    if (raw.empty()) return 0;
    size_t len = 0;
    while (len < raw.size() && raw[len] != '\n' && raw[len] != '\r') ++len;
    // Without a break the whole block is the answer and the position stays after it, so a long
    // line comes in pieces.
    if (len < raw.size()) {
        size_t brk = 1;
        // CR and LF together count as one break: with "ab", CR, LF, "cd" read from position 0, len
        // is 2, brk is 2 and the next line starts at 4.
        if (raw[len] == '\r' && len + 1 < raw.size() && raw[len + 1] == '\n') brk = 2;
        sysfile_setpos(x->fh, SYSFILE_FROMSTART, static_cast<t_atom_long>(start + len + brk));
    }
    std::string line(reinterpret_cast<const char *>(raw.data()), len);
    if (rv) atom_setsym(rv, gensym(line.c_str()));
    return 0;
}

t_zam_err m_writeline(t_obfile *x, t_symbol *, Args ac, t_atom *av, t_atom *rv) {
    t_symbol *s = ac > 0 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : nullptr;
    if (!s || !x->fh) {
        answer_long(rv, 0);
        return 0;
    }
    // "native" and "unix" both end the line with LF.
    const char *brk = x->linebreak == syms().dos ? "\r\n" : x->linebreak == syms().mac ? "\r" : "\n";
    std::string text(s->s_name);
    const t_atom_long n = write_raw(x, text.c_str(), text.size());
    write_raw(x, brk, std::strlen(brk));
    // The bytes of the line break are not counted in the answer.
    answer_long(rv, n);
    return 0;
}

// ---- Attributes with accessors of their own. ----

t_zam_err answer_attr(t_atom_long *ac, t_atom **av, t_atom value) {
    char alloc = 0;
    // The caller's atom may be written only after this has succeeded.
    const t_zam_err err = atom_alloc(ac, av, &alloc);
    if (err) return err;
    **av = value;
    *ac = 1;
    return 0;
}

t_atom sym_atom(t_symbol *s) {
    t_atom a;
    atom_setsym(&a, s);
    return a;
}
t_atom long_atom(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}

t_symbol *first_sym(t_atom_long ac, t_atom *av) {
    return ac > 0 && av && av[0].a_type == A_SYM ? av[0].a_w.w_sym : nullptr;
}

t_zam_err get_foldername(t_obfile *x, void *, t_atom_long *ac, t_atom **av) {
    char name[PATH_CHAR_MAX];
    name[0] = 0;
    // An empty file name asks for the path of the folder alone; a failure is answered as an empty
    // name.
    if (path_topathname(x->path, "", name) != 0) name[0] = 0;
    return answer_attr(ac, av, sym_atom(gensym(name)));
}
t_zam_err get_position(t_obfile *x, void *, t_atom_long *ac, t_atom **av) {
    t_uint32 pos = 0;
    const bool ok = x->fh && sysfile_getpos(x->fh, &pos) == 0;
    // -1 tells "no file, or the query failed" apart from the valid position 0.
    return answer_attr(ac, av, long_atom(ok ? static_cast<t_atom_long>(pos) : -1));
}
t_zam_err set_position(t_obfile *x, void *, t_atom_long ac, t_atom *av) {
    if (x->fh && ac > 0 && av) sysfile_setpos(x->fh, SYSFILE_FROMSTART, atom_getlong(av));
    return 0;
}
t_zam_err get_eof(t_obfile *x, void *, t_atom_long *ac, t_atom **av) {
    t_uint32 eof = 0;
    const bool ok = x->fh && sysfile_geteof(x->fh, &eof) == 0;
    return answer_attr(ac, av, long_atom(ok ? static_cast<t_atom_long>(eof) : -1));
}
t_zam_err set_eof(t_obfile *x, void *, t_atom_long ac, t_atom *av) {
    // A negative size is ignored; cast to unsigned, -1 would become 4294967295.
    if (x->fh && ac > 0 && av && atom_getlong(av) >= 0)
        sysfile_seteof(x->fh, static_cast<t_uint32>(atom_getlong(av)));
    return 0;
}
t_zam_err set_access(t_obfile *x, void *, t_atom_long ac, t_atom *av) {
    // Read by obfile_open only: a file already open keeps the permission it was opened with until
    // the next "open".
    x->access = norm_access(first_sym(ac, av));
    return 0;
}
t_zam_err set_byteorder(t_obfile *x, void *, t_atom_long ac, t_atom *av) {
    // Takes effect with the next value read or written, even in the middle of an open file.
    x->byteorder = norm_order(first_sym(ac, av));
    return 0;
}
t_zam_err set_linebreak(t_obfile *x, void *, t_atom_long ac, t_atom *av) {
    x->linebreak = norm_break(first_sym(ac, av));
    return 0;
}

void *obfile_new(t_symbol *, t_atom_long argc, t_atom *argv) {
    // The class pointer is set at the end of obfile_init; until then no object can be made.
    if (!s_class) return nullptr;
    auto *x = static_cast<t_obfile *>(object_alloc(s_class));
    if (!x) return nullptr;
    x->filename = syms().empty;
    x->path = 0;
    x->typecount = 0;
    x->filetype = syms().empty;
    x->byteorder = syms().native;
    x->linebreak = syms().native;
    x->access = syms().read;
    x->isopen = 0;
    // Must be null before obfile_open below, which first closes whatever handle it finds.
    x->fh = nullptr;
    // Arguments are the file name, the access mode and then the file types, all as symbols. Types
    // that are not symbols are skipped without using a place.
    if (argc > 0 && argv[0].a_type == A_SYM) x->filename = argv[0].a_w.w_sym;
    if (argc > 1) x->access = norm_access(argv[1].a_type == A_SYM ? argv[1].a_w.w_sym : nullptr);
    // Types beyond the list's 128 places are dropped.
    for (t_atom_long i = 2; i < argc && x->typecount < OBFILE_MAX_TYPES; ++i)
        if (argv[i].a_type == A_SYM) x->typelist[x->typecount++] = argv[i].a_w.w_sym;
    // The first type listed is also the one a newly created file gets.
    if (x->typecount) x->filetype = x->typelist[0];
    // The result is not passed on: the object exists even when its file could not be opened, and
    // "isopen" tells which.
    obfile_open(x);
    return x;
}

void obfile_free(t_obfile *x) { obfile_close(x); }

void add_attr(t_class *c, const char *name, const char *type, t_atom_long flags, method get, method set,
              size_t offset) {
    class_addattr(c, attr_offset_new(name, gensym(type), flags, get, set, static_cast<t_atom_long>(offset)));
}

} // namespace

extern "C" {

t_fourcc sym2type(t_symbol *s) {
    if (!s || !s->s_name[0]) return ZAM_FOURCC('T', 'E', 'X', 'T');
    unsigned char c[4] = {' ', ' ', ' ', ' '};
    // Shorter names are padded with spaces and longer ones cut: "ab" becomes 'ab  '.
    for (int i = 0; i < 4 && s->s_name[i]; ++i) c[i] = static_cast<unsigned char>(s->s_name[i]);
    return ZAM_FOURCC(c[0], c[1], c[2], c[3]);
}

t_symbol *type2sym(t_fourcc type) {
    char s[5];
    // Takes the highest byte first. Padding spaces stay in the symbol, so "ab" sent through
    // sym2type and back becomes "ab" with two spaces.
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
    s[4] = 0;
    return gensym(s);
}

unsigned char symchar2byte(t_symbol *s) { return s ? static_cast<unsigned char>(s->s_name[0]) : 0; }

t_symbol *byte2symchar(unsigned char c) {
    // Each byte's symbol is made once and kept. Byte 0 gives an empty symbol, which symchar2byte
    // turns back into 0.
    if (!s_bytesyms[c]) {
        const char s[2] = {static_cast<char>(c), 0};
        s_bytesyms[c] = gensym(s);
    }
    return s_bytesyms[c];
}

// types needs room for OBFILE_MAX_TYPES entries. o must be an obfile: the cast relies on ob being
// the first field and checks nothing else.
short obfile_typelistconvert(t_object *o, t_fourcc *types) {
    auto *x = reinterpret_cast<t_obfile *>(o);
    if (!x || !types) return 0;
    short n = 0;
    for (t_atom_long i = 0; i < x->typecount && i < OBFILE_MAX_TYPES; ++i) types[n++] = sym2type(x->typelist[i]);
    return n;
}

void obfile_init(void) {
    // s_class is set last, so a failed class_new leaves it null and a later call tries again.
    if (s_class) return;
    for (int i = 0; i < 256; ++i) byte2symchar(static_cast<unsigned char>(i));
    t_class *c = class_new("obfile", as_method(obfile_new), as_method(obfile_free),
                           static_cast<t_atom_long>(sizeof(t_obfile)), nullptr, A_GIMME, 0);
    if (!c) return;
    class_obexoffset_set(c, static_cast<t_atom_long>(offsetof(t_obfile, obex)));
    struct Msg {
        const char *name;
        method fn;
    } const msgs[] = {
        {"open", as_method(m_open)},           {"close", as_method(m_close)},
        {"readbytes", as_method(m_readbytes)}, {"writebytes", as_method(m_writebytes)},
        {"readchars", as_method(m_readchars)}, {"writechars", as_method(m_writechars)},
        {"readstring", as_method(m_readstring)}, {"writestring", as_method(m_writestring)},
        {"readint16", as_method(m_readint16)}, {"writeint16", as_method(m_writeint16)},
        {"readint32", as_method(m_readint32)}, {"writeint32", as_method(m_writeint32)},
        {"readfloat32", as_method(m_readfloat32)}, {"writefloat32", as_method(m_writefloat32)},
        {"readfloat64", as_method(m_readfloat64)}, {"writefloat64", as_method(m_writefloat64)},
        {"readline", as_method(m_readline)},   {"writeline", as_method(m_writeline)},
    };
    // All messages share one signature: the arguments as an atom list and a last atom for the
    // answer, which the handlers allow to be null.
    for (const Msg &m : msgs) class_addmethod(c, m.fn, m.name, A_GIMMEBACK, 0);
    const t_atom_long readonly = ATTR_SET_OPAQUE | ATTR_SET_OPAQUE_USER;
    // Has no setter of its own, so storing a new name opens nothing; the "open" message does that.
    add_attr(c, "filename", "symbol", 0, nullptr, nullptr, offsetof(t_obfile, filename));
    add_attr(c, "foldername", "symbol", readonly, as_method(get_foldername), nullptr, offsetof(t_obfile, path));
    // This attribute and "eof" have no field behind them: both accessors ask the handle, and the
    // offset 0 is only a filler.
    add_attr(c, "position", "long", 0, as_method(get_position), as_method(set_position), 0);
    add_attr(c, "eof", "long", 0, as_method(get_eof), as_method(set_eof), 0);
    add_attr(c, "isopen", "long", readonly, nullptr, nullptr, offsetof(t_obfile, isopen));
    add_attr(c, "access", "symbol", 0, nullptr, as_method(set_access), offsetof(t_obfile, access));
    add_attr(c, "byteorder", "symbol", 0, nullptr, as_method(set_byteorder), offsetof(t_obfile, byteorder));
    add_attr(c, "linebreak", "symbol", 0, nullptr, as_method(set_linebreak), offsetof(t_obfile, linebreak));
    add_attr(c, "filetype", "symbol", 0, nullptr, nullptr, offsetof(t_obfile, filetype));
    class_addattr(c, attr_offset_array_new("typelist", gensym("symbol"), OBFILE_MAX_TYPES, 0, nullptr, nullptr,
                                           static_cast<t_atom_long>(offsetof(t_obfile, typecount)),
                                           static_cast<t_atom_long>(offsetof(t_obfile, typelist))));
    // Registered apart from the "box" classes that the object lookups by name search.
    class_register(gensym("nobox"), c);
    s_class = c;
}

} // extern "C"
