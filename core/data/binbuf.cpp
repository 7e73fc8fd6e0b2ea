// Message buffers: the "binbuf" class, its packed storage, appending,
// reading, editing, evaluation, text and files, and saving boxes.
#include "core/data/binbuf_internal.h"
#include "core/files/loadhooks_internal.h"
#include "core/files/replacefile_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_charset.h"
#include "zam/zam_class.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_lockout.h"
#include "zam/zam_message.h"
#include "zam/zam_obex.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

using zam_loader::LoadStep;
using zam_loader::tell_load;

namespace {

// Filled by c_install the first time a buffer is made. While it is null zam_binbuf_check turns
// down every pointer, since no binbuf can exist yet.
t_messlist *s_binbuf_class = nullptr;
std::once_flag s_binbuf_class_once;
// Shared by all buffers. append and parse_text set it when they fail, and parse_text clears it
// when it starts, so it tells about everything since the last parse began.
std::atomic<bool> s_binbuf_error{false};

// An empty buffer is four type bytes, the first of them 0, and no values. This is also the
// smallest storage block a buffer may have.
constexpr t_atom_long kEmptySize = 4;
// Atoms parsed from text per append.
constexpr t_atom_long kTextBatch = 4096;
// Longs copied from a handle per append.
constexpr t_atom_long kHandleBatch = 128;
// Atoms of binbuf_vinsert.
constexpr int kVinsertMax = 32;
// Evaluation stacks up to this many atoms live on the call stack.
constexpr t_atom_long kLocalStack = 256;

// The type area keeps a size that is a multiple of 4: 5 rounds up to 8, and 7 rounds down to 4.
inline t_atom_long round_up4(t_atom_long n) { return (n + 3) & ~static_cast<t_atom_long>(3); }
inline t_atom_long round_down4(t_atom_long n) { return n & ~static_cast<t_atom_long>(3); }

// A resize may move the block and detach replaces it, so the pointer has to be fetched again after
// either.
inline char *base(t_binbuf *b) { return *b->b_storage; }
// The storage is one block: b_typesize bytes of types, ending in a 0, then the packed values up to
// b_used. Both areas are in atom order, but value widths differ, so positions come as a pair of
// type index and value offset.
inline t_atom_long value_bytes(const t_binbuf *b) { return b->b_used - b->b_typesize; }

inline const char *symtext(const t_symbol *s) { return s && s->s_name ? s->s_name : ""; }

// Set by zam_binbuf_setloadcheck and read by binbuf_loadeval. The pointer itself is kept, so the
// structure must outlive its use here.
const ZamLoadCheck *s_loadcheck = nullptr;

void *set_method(void *x, t_symbol *s, long argc, t_atom *argv);
void *append_method(void *x, t_symbol *s, long argc, t_atom *argv);

// Runs once, through the once flag in binbuf_new. binbuf_free is registered as the free method,
// and "set" and "append" messages reach the buffer through the two wrappers below.
void build_class() {
    c_setup(nullptr, nullptr, 0, nullptr);
    c_new(gensym("binbuf"), as_method(binbuf_free), sizeof(t_binbuf), 1, 0);
    addmess(as_method(set_method), "set", A_GIMME, 0);
    addmess(as_method(append_method), "append", A_GIMME, 0);
    c_install(&s_binbuf_class);
}

// Resets the counters of an empty buffer over storage of at least 4 bytes.
void reset(t_binbuf *b) {
    base(b)[0] = 0;
    b->b_typesize = kEmptySize;
    b->b_count = 0;
    b->b_used = kEmptySize;
}

// A storage block set aside while evaluations may still walk it.
struct Retired {
    // The old block is owned by this entry and no longer by the buffer, until free_retired
    // releases it.
    t_handle h;
    Retired *next;
};

// An evaluation walks the storage by offsets that it re-reads after every
// message, so a message may append to the buffer it comes from.  A change
// that rewrites bytes the walk has yet to read (moving the value area,
// clearing, deleting) would hand it wrong values, so while an evaluation
// is under way such a change goes to a new block holding the first `keep`
// bytes, and the old block stays as it is until the last evaluation ends.
bool detach(t_binbuf *b, t_ptr_size keep, t_ptr_size size) {
    // Without an evaluation under way the caller may change the block in place, so success is
    // reported with nothing done. During one, each call retires another block, even if an earlier
    // change already did so.
    if (!b->b_evaldepth) return true;
    auto *r = static_cast<Retired *>(sysmem_newptr(sizeof(Retired)));
    t_handle h = r ? sysmem_newhandle(size < kEmptySize ? kEmptySize : size) : nullptr;
    if (!h) {
        if (r) sysmem_freeptr(r);
        return false;
    }
    // The caller says how much content still matters: binbuf_clear passes 0 and append passes
    // b_used. On failure the buffer has not been touched.
    if (keep) std::memcpy(*h, *b->b_storage, keep);
    r->h = b->b_storage;
    r->next = static_cast<Retired *>(b->b_retired);
    b->b_retired = r;
    b->b_storage = h;
    return true;
}

void free_retired(t_binbuf *b) {
    auto *r = static_cast<Retired *>(b->b_retired);
    b->b_retired = nullptr;
    while (r) {
        Retired *next = r->next;
        sysmem_freehandle(r->h);
        sysmem_freeptr(r);
        r = next;
    }
}

// Writes one atom's value into the storage at p.
void put_value(char *p, const t_atom &a) {
    // Semicolons and commas are told by their type byte alone and store no value. The widths
    // written here must agree with zam_binbuf_valuesize, by which the other functions step through
    // the values.
    switch (static_cast<unsigned char>(a.a_type)) {
    case A_SEMI:
    case A_COMMA: break;
    case A_FLOAT: {
        // Floats are stored as double whatever the width of t_atom_float. memcpy is used because
        // the value area is only sure to start at a multiple of 4, which may not suit an 8-byte
        // value.
        const double d = a.a_w.w_float;
        std::memcpy(p, &d, sizeof d);
        break;
    }
    case A_LONG:
    case A_DOLLAR: {
        const t_ptr_int v = a.a_w.w_long;
        std::memcpy(p, &v, sizeof v);
        break;
    }
    default: {
        void *v = a.a_w.w_obj;
        std::memcpy(p, &v, sizeof v);
        break;
    }
    }
}

// Reads the value of an atom of the given type stored at p.
void get_value(const char *p, unsigned char type, t_atom *a) {
    // Clearing the whole atom first gives semicolons and commas a zero value and leaves no stale
    // bytes beside a narrower one.
    std::memset(a, 0, sizeof *a);
    a->a_type = type;
    switch (type) {
    case A_SEMI:
    case A_COMMA: break;
    case A_FLOAT: {
        double d;
        std::memcpy(&d, p, sizeof d);
        a->a_w.w_float = static_cast<t_atom_float>(d);
        break;
    }
    case A_LONG:
    case A_DOLLAR: {
        t_ptr_int v;
        std::memcpy(&v, p, sizeof v);
        a->a_w.w_long = static_cast<t_atom_long>(v);
        break;
    }
    default: {
        void *v;
        std::memcpy(&v, p, sizeof v);
        a->a_w.w_obj = static_cast<t_object *>(v);
        break;
    }
    }
}

// Appends n atoms, and a semicolon after them when `semi` is set, as one
// change: either all of them are stored or none.  Atoms of type 0 are left
// out, since a 0 type byte ends the stored atoms.
t_zam_err append(t_binbuf *b, t_atom_long n, const t_atom *argv, bool grow, bool growonly, bool semi) {
    if (n < 0 || (n > 0 && !argv)) return ZAM_ERR_GENERIC;
    t_atom_long m = 0;
    int64_t vbytes = 0;
    // A first pass adds up atoms and value bytes, so the new size is known and checked before
    // anything is written.
    for (t_atom_long i = 0; i < n; i++) {
        const auto t = static_cast<unsigned char>(argv[i].a_type);
        if (!t) continue;
        m++;
        vbytes += zam_binbuf_valuesize(t);
    }
    if (semi) m++;
    // Nothing to store means no resize and no new block, even when growonly is off.
    if (!m) return ZAM_ERR_NONE;

    // The extra byte is for the 0 that ends the types. An empty buffer takes 3 atoms in its 4 type
    // bytes, while a fourth needs 5, rounded up to 8.
    const t_atom_long need = round_up4(b->b_count + m + 1);
    t_atom_long newtype = b->b_typesize;
    if (need > b->b_typesize) {
        newtype = need;
        // Spare type bytes save later appends from moving the value area each time. A need of 100
        // gets round_down4(25) = 24 more, 124 in all.
        if (grow) newtype += round_down4(need / 4);
    }
    const t_atom_long growth = newtype - b->b_typesize;
    const int64_t newused = static_cast<int64_t>(b->b_used) + vbytes + growth;
    // The sum is made in 64 bits, so it is still exact when it passes the limit. Offsets into the
    // storage must stay within INT32_MAX.
    if (newused > INT32_MAX) {
        warn("couldn't grow binbuf to %ld", static_cast<long>(INT32_MAX));
        s_binbuf_error = true;
        return ZAM_ERR_GENERIC;
    }
    // Only a larger type area moves values that a running evaluation may still read. Without
    // growth the new atoms go behind the existing ones, and the block can be shared with the
    // evaluation.
    if (growth && !detach(b, static_cast<t_ptr_size>(b->b_used), static_cast<t_ptr_size>(b->b_used))) {
        warn("couldn't grow binbuf to %ld", static_cast<long>(newused));
        s_binbuf_error = true;
        return ZAM_ERR_GENERIC;
    }
    const auto cur = static_cast<int64_t>(sysmem_handlesize(b->b_storage));
    // With growonly a block that is already large enough keeps its size, which avoids a resize for
    // each small append. Otherwise the block is fitted to the exact size, even if that shrinks it.
    if (!growonly || newused >= cur) {
        if (sysmem_resizehandle(b->b_storage, static_cast<t_ptr_size>(newused)) != 0) {
            warn("couldn't grow binbuf to %ld", static_cast<long>(newused));
            s_binbuf_error = true;
            return ZAM_ERR_GENERIC;
        }
    }
    // Fetched after the resize, which may have moved the block.
    char *p = base(b);
    if (growth) {
        // The values move up to make room for types. The two ranges can overlap, so memmove is
        // needed, and the gap is cleared afterwards because it still holds old value bytes.
        std::memmove(p + newtype, p + b->b_typesize, static_cast<size_t>(value_bytes(b)));
        std::memset(p + b->b_typesize, 0, static_cast<size_t>(growth));
    }
    // The first new type overwrites the old terminating 0, and a new 0 is written after the last
    // one.
    char *types = p + b->b_count;
    char *values = p + b->b_used + growth;
    for (t_atom_long i = 0; i < n; i++) {
        const auto t = static_cast<unsigned char>(argv[i].a_type);
        if (!t) continue;
        *types++ = static_cast<char>(t);
        put_value(values, argv[i]);
        values += zam_binbuf_valuesize(t);
    }
    if (semi) *types++ = A_SEMI;
    *types = 0;
    // The counters change last, so the failures above leave a buffer whose counts still fit its
    // contents.
    b->b_count += m;
    b->b_typesize = newtype;
    b->b_used = static_cast<t_atom_long>(newused);
    return ZAM_ERR_NONE;
}

// The value offset of the atom at type index ti, found by walking the
// type bytes; -1 when ti is not an index of b (or the end).
t_atom_long offset_of(t_binbuf *b, t_atom_long ti) {
    // The end, ti equal to b_count, is a valid position and gives the size of all values. The walk
    // starts from the first atom each time, so the cost grows with the index.
    if (ti < 0 || ti > b->b_count) return -1;
    const char *p = base(b);
    t_atom_long off = 0;
    for (t_atom_long i = 0; i < ti; i++) off += zam_binbuf_valuesize(static_cast<unsigned char>(p[i]));
    return off;
}

// Binds "#" followed by a digit to a dollar atom and "#" followed by a digit
// and more text (not a second digit) to a dollar symbol.
void convert_pound(t_atom *a) {
    if (a->a_type != A_SYM || !a->a_w.w_sym || !a->a_w.w_sym->s_name) return;
    const char *t = a->a_w.w_sym->s_name;
    // Here digit 0 is accepted, whereas zam_binbuf_convertsym starts at 1 for the dollar sign.
    // "#1" becomes dollar 1, "#1foo" the dollar symbol "1foo", and "#12" stays a plain symbol.
    if (t[0] != '#' || t[1] < '0' || t[1] > '9') return;
    if (!t[2]) {
        a->a_type = A_DOLLAR;
        a->a_w.w_long = t[1] - '0';
    } else if (t[2] < '0' || t[2] > '9') {
        a->a_type = A_DOLLSYM;
        a->a_w.w_sym = gensym(t + 1);
    }
}

// The text with its backslashes removed, each escaped character kept.
t_symbol *unescaped(const char *text) {
    const size_t len = std::strlen(text);
    char local[256];
    // The result is never longer than the text, so len + 1 bytes are enough and short texts need
    // no allocation. When memory is short the text keeps its backslashes.
    char *out = len < sizeof local ? local : static_cast<char *>(sysmem_newptr(len + 1));
    if (!out) return gensym(text);
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\\') {
            // A backslash at the very end has nothing to protect and is dropped. A doubled one
            // leaves one, since the second is copied as an ordinary character.
            if (++i >= len) break;
        }
        out[n++] = text[i];
    }
    out[n] = 0;
    t_symbol *s = gensym(out);
    if (out != local) sysmem_freeptr(out);
    return s;
}

// The symbol of the text escaped for saving.
t_symbol *escaped(const char *text) {
    // The first call has no output and only measures; the added byte is for the terminating zero.
    // If no memory is left for a long text, its unescaped symbol is used.
    const size_t need = zam_cmdlex_escape(text, nullptr, 0) + 1;
    char local[256];
    char *out = need <= sizeof local ? local : static_cast<char *>(sysmem_newptr(need));
    if (!out) return gensym(text);
    zam_cmdlex_escape(text, out, need);
    t_symbol *s = gensym(out);
    if (out != local) sysmem_freeptr(out);
    return s;
}

// Parses len bytes of text into b, in batches.
t_atom_long parse_text(t_binbuf *b, t_handle h, t_atom_long len, bool addtext) {
    // Clearing the flag first lets a caller ask zam_binbuf_error after the parse whether memory
    // ran out. Empty text counts as success and leaves b as it is.
    s_binbuf_error = false;
    if (!h || !*h || len <= 0) return 0;
    const auto size = static_cast<t_atom_long>(sysmem_handlesize(h));
    if (len > size) len = size; // never read past the handle
    const char *text = *h;
    char *converted = nullptr;
    // Text that is not valid UTF-8 is taken as Mac Roman and converted. If the conversion returns
    // null, the bytes are parsed as they are.
    if (!charset_isvalidutf8(text, len, nullptr)) {
        t_atom_long outlen = 0;
        converted = charset_macromantoutf8(text, len, &outlen);
        if (converted) {
            // Curly single quotes of old text stand for double quotes.
            t_atom_long w = 0;
            for (t_atom_long r = 0; r < outlen; r++) {
                // The quotes U+2018 and U+2019 are E2 80 98 and E2 80 99 in UTF-8. Three bytes
                // shrink to one, so w never passes r and the text can be rewritten in place.
                if (r + 2 < outlen && static_cast<unsigned char>(converted[r]) == 0xE2 &&
                    static_cast<unsigned char>(converted[r + 1]) == 0x80 &&
                    (static_cast<unsigned char>(converted[r + 2]) == 0x98 ||
                     static_cast<unsigned char>(converted[r + 2]) == 0x99)) {
                    converted[w++] = '"';
                    r += 2;
                } else {
                    converted[w++] = converted[r];
                }
            }
            text = converted;
            len = w;
        }
    }
    char *token = static_cast<char *>(sysmem_newptr(CMDLEX_TOKENSIZE));
    auto *batch = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * kTextBatch));
    bool failed = !token || !batch;
    if (failed) s_binbuf_error = true;
    t_atom_long pos = 0, n = 0;
    while (!failed && zam_cmdlex_readatom(token, text, &pos, len, batch + n)) {
        if (addtext) {
            // Added text keeps semicolons and commas as symbols, so they do not divide messages
            // when the buffer is evaluated. binbuf_text leaves them as separators.
            if (batch[n].a_type == A_SEMI) atom_setsym(batch + n, gensym(";"));
            else if (batch[n].a_type == A_COMMA) atom_setsym(batch + n, gensym(","));
        }
        // Emptying the batch as soon as it is full keeps batch + n inside the array for the next
        // read. Many atoms per append also keep the number of resizes low.
        if (++n == kTextBatch) {
            failed = append(b, n, batch, true, true, false) != 0;
            n = 0;
        }
    }
    if (!failed && n) failed = append(b, n, batch, true, true, false) != 0;
    if (token) sysmem_freeptr(token);
    if (batch) sysmem_freeptr(batch);
    if (converted) sysmem_freeptr(converted);
    if (failed) {
        // Earlier batches may already be stored, so a failed parse empties the whole buffer,
        // including atoms it held before the text was added.
        binbuf_clear(b);
        return 1;
    }
    return 0;
}

void *set_method(void *x, t_symbol *s, long argc, t_atom *argv) {
    // binbuf_set takes a 16-bit count. Without the limit 40000 atoms would turn into -25536 and be
    // taken for none. append_method limits its count for the same reason.
    binbuf_set(x, s, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    return nullptr;
}

void *append_method(void *x, t_symbol *s, long argc, t_atom *argv) {
    binbuf_append(x, s, static_cast<short>(argc > 32767 ? 32767 : argc), argv);
    return nullptr;
}

// Sends the buffer's messages with the arguments as they are, on the
// caller's stack or on the default one.
void *run(t_binbuf *b, t_atom_long argc, t_atom *argv, void *receiver, t_atom *stack = nullptr,
          t_atom_long stacksize = 0) {
    // The depth makes detach set old blocks aside while messages from this buffer are being sent.
    // An evaluation started by one of those messages adds to it. b must still exist when the
    // evaluation returns, as the count is lowered in it.
    b->b_evaldepth++;
    void *r = stack ? eval_internal(b->b_storage, b->b_typesize, argc, argv, static_cast<t_object *>(receiver),
                                    stack, stacksize)
                    : eval(b->b_storage, b->b_typesize, argc, argv, static_cast<t_object *>(receiver));
    // Only the outermost evaluation frees the retired blocks, since outer ones may still be
    // walking them.
    if (--b->b_evaldepth == 0 && b->b_retired) free_retired(b);
    return r;
}

} // namespace

// ---- Kernel-private. ----

const ZamLoadCheck *zam_binbuf_setloadcheck(const ZamLoadCheck *check) {
    // Returns the former check so that the caller can put it back afterwards. Passing null turns
    // checking off.
    const ZamLoadCheck *before = s_loadcheck;
    s_loadcheck = check;
    return before;
}

void *zam_binbuf_eval_checked(void *x, short argc, t_atom *argv, const ZamReceiverCheck *check) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    // Counts the depth just as run does. An evaluation that left this out would have its storage
    // rewritten while it is being read.
    b->b_evaldepth++;
    void *r = zam_eval_checked(b->b_storage, b->b_typesize, argc, argv, check);
    if (--b->b_evaldepth == 0 && b->b_retired) free_retired(b);
    return r;
}

t_binbuf *zam_binbuf_check(void *x) {
    auto *b = static_cast<t_binbuf *>(x);
    if (!b || !s_binbuf_class) return nullptr;
    // The magic number marks a live object, and the message list must be the one right after the
    // binbuf class entry. x may be null or another kind of object, but it has to point to readable
    // memory.
    if (static_cast<t_ptr_uint>(b->b_magic) != ZAM_MAGIC || b->b_messlist != s_binbuf_class + 1) return nullptr;
    // A buffer whose storage is gone, as after binbuf_free, is refused too. Callers can then use
    // base without a test.
    if (!b->b_storage || !*b->b_storage) return nullptr;
    return b;
}

bool zam_binbuf_error(void) { return s_binbuf_error.load(); }

void zam_binbuf_convertsym(t_atom *a) {
    if (!a || a->a_type != A_SYM || !a->a_w.w_sym || !a->a_w.w_sym->s_name) return;
    const char *t = a->a_w.w_sym->s_name;
    // An escaped semicolon begins with a backslash, so it misses this test and ends below as the
    // plain symbol ";".
    if (t[0] == ';' || t[0] == ',') {
        a->a_type = t[0] == ';' ? A_SEMI : A_COMMA;
        a->a_w.w_long = 0;
        return;
    }
    // "$3" becomes dollar 3, and "$1foo" becomes a dollar symbol holding "1foo", its digit kept
    // and the dollar sign gone. "$0" and "$12" remain plain symbols.
    if (t[0] == '$' && t[1] >= '1' && t[1] <= '9') {
        if (!t[2]) {
            a->a_type = A_DOLLAR;
            a->a_w.w_long = t[1] - '0';
            return;
        }
        if (!(t[2] >= '1' && t[2] <= '9')) {
            a->a_type = A_DOLLSYM;
            t = t + 1;
            a->a_w.w_sym = std::strchr(t, '\\') ? unescaped(t) : gensym(t);
            return;
        }
    }
    if (std::strchr(t, '\\')) a->a_w.w_sym = unescaped(t);
}

bool zam_binbuf_saveatom(const t_atom *in, t_atom *out) {
    // Turns bound atoms back into symbols, the reverse of zam_binbuf_convertsym: dollar 3 becomes
    // "$3" again. False means that the type cannot be saved or memory ran out, and the caller must
    // then not use out.
    switch (in->a_type) {
    case A_SEMI: atom_setsym(out, gensym(";")); return true;
    case A_COMMA: atom_setsym(out, gensym(",")); return true;
    case A_DOLLAR: {
        char name[24];
        std::snprintf(name, sizeof name, "$%ld", static_cast<long>(in->a_w.w_long));
        atom_setsym(out, gensym(name));
        return true;
    }
    case A_DOLLSYM: {
        const char *t = symtext(in->a_w.w_sym);
        // Two bytes are added, one for the dollar sign in front and one for the terminating zero.
        // Only the text after the dollar sign is escaped, so the sign itself keeps its meaning.
        const size_t need = zam_cmdlex_escape(t, nullptr, 0) + 2;
        char local[256];
        char *name = need <= sizeof local ? local : static_cast<char *>(sysmem_newptr(need));
        if (!name) return false;
        name[0] = '$';
        zam_cmdlex_escape(t, name + 1, need - 1);
        atom_setsym(out, gensym(name));
        if (name != local) sysmem_freeptr(name);
        return true;
    }
    case A_SYM:
        *out = *in;
        if (in->a_w.w_sym && zam_cmdlex_needsescape(symtext(in->a_w.w_sym)))
            out->a_w.w_sym = escaped(in->a_w.w_sym->s_name);
        return true;
    case A_LONG:
    case A_FLOAT: *out = *in; return true;
    default: return false;
    }
}

t_zam_err zam_binbuf_savebox(void *dst, t_symbol *classsym, short a, short b, short c, t_atom_long d,
                             short hidden, short user, const t_atom *src, t_atom_long n, const char *truncated) {
    if (!zam_binbuf_check(dst)) return ZAM_ERR_GENERIC;
    if (n < 0 || !src) n = 0;
    if (n > BINBUF_MAXMESSAGE) {
        // The text is passed as an argument and not as the format, so a percent sign in it is
        // harmless.
        warn("%s", truncated);
        n = BINBUF_MAXMESSAGE;
    }
    // The largest header is "#P", "hidden", "user", the class name and four numbers, which makes 8
    // atoms. A new header field must raise this number, as the block is sized by it.
    constexpr t_atom_long kHeader = 8;
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(kHeader + n)));
    if (!atoms) return ZAM_ERR_GENERIC;
    t_atom_long k = 0;
    atom_setsym(atoms + k++, gensym("#P"));
    if (hidden) atom_setsym(atoms + k++, gensym("hidden"));
    if (user) atom_setsym(atoms + k++, gensym("user"));
    atom_setsym(atoms + k++, classsym ? classsym : ps_);
    atom_setlong(atoms + k++, a);
    atom_setlong(atoms + k++, b);
    atom_setlong(atoms + k++, c);
    atom_setlong(atoms + k++, d);
    for (t_atom_long i = 0; i < n; i++) {
        // k moves on only when an atom was written, so one that cannot be saved is reported and
        // leaves no gap.
        if (zam_binbuf_saveatom(src + i, atoms + k)) k++;
        else bug("binbuf_dump");
    }
    // binbuf_insert adds the closing semicolon, binds "#1" and the like, and applies its own
    // length limit to header and atoms together. It stores the values, so the block can be freed
    // right after.
    const t_zam_err r = binbuf_insert(dst, nullptr, static_cast<short>(k), atoms);
    sysmem_freeptr(atoms);
    return r;
}

extern "C" {

// ---- Creating and clearing. ----

void *binbuf_new(void) {
    // The class is built on first use, and call_once makes other threads wait until it is ready.
    std::call_once(s_binbuf_class_once, build_class);
    if (!s_binbuf_class) return nullptr;
    auto *b = static_cast<t_binbuf *>(c_newobject(s_binbuf_class));
    if (!b) return nullptr;
    b->b_storage = sysmem_newhandle(kEmptySize);
    if (!b->b_storage) {
        freeobject(reinterpret_cast<t_object *>(b));
        return nullptr;
    }
    b->b_evaldepth = 0;
    b->b_retired = nullptr;
    reset(b);
    return b;
}

void binbuf_free(void *x) {
    // This releases what the buffer owns and not the object itself, which is freeobject's part. A
    // null storage handle makes zam_binbuf_check refuse the buffer from then on.
    auto *b = static_cast<t_binbuf *>(x);
    if (!b) return;
    free_retired(b);
    if (b->b_storage) sysmem_freehandle(b->b_storage);
    b->b_storage = nullptr;
}

void binbuf_clear(void *x) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    // Without a new block the old one is emptied in place, as zero does.
    if (detach(b, 0, kEmptySize)) sysmem_resizehandle(b->b_storage, kEmptySize); // shrinking never fails
    reset(b);
}

void binbuf_zero(void *x) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    // The block keeps its size, so refilling the buffer through appends with growonly needs no new
    // memory. If detach finds no memory its result is ignored and the block is emptied in place.
    detach(b, 0, sysmem_handlesize(b->b_storage));
    reset(b);
}

// ---- Appending. ----

t_zam_err binbuf_insq(void *x, short n, const t_atom *argv, short grow, short growonly) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return ZAM_ERR_GENERIC;
    if (n <= 0) return ZAM_ERR_NONE;
    // The atoms go in just as given: no symbol is bound and no semicolon is added, unlike in
    // binbuf_insert and binbuf_append.
    return append(b, n, argv, grow != 0, growonly != 0, false);
}

t_zam_err binbuf_insert(void *x, t_symbol *, short argc, t_atom *argv) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return ZAM_ERR_GENERIC;
    if (argc <= 0 || !argv) return ZAM_ERR_NONE;
    // The caller's atoms are changed in place, so argv must be writable and may hold dollar atoms
    // afterwards. All argc atoms are converted, even those cut off below.
    for (short i = 0; i < argc; i++) convert_pound(argv + i);
    t_atom_long n = argc;
    if (n > BINBUF_MAXMESSAGE) {
        warn("message too long");
        n = BINBUF_MAXMESSAGE;
    }
    // Message and semicolon are stored as one change, so a failure cannot leave a message without
    // its end.
    return append(b, n, argv, true, false, true);
}

void binbuf_set(void *x, t_symbol *, short argc, t_atom *argv) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    if (argc < 0 || !argv) argc = 0;
    // Also converts in the caller's array. The old contents are cleared before the new atoms are
    // stored, so if the append fails the buffer is left empty.
    for (short i = 0; i < argc; i++) zam_binbuf_convertsym(argv + i);
    binbuf_clear(b);
    append(b, argc, argv, false, false, false);
}

void binbuf_append(void *x, t_symbol *, short argc, t_atom *argv) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || argc <= 0 || !argv) return;
    for (short i = 0; i < argc; i++) zam_binbuf_convertsym(argv + i);
    append(b, argc, argv, true, false, false);
}

void binbuf_addsym(void *x, t_symbol *sym) {
    t_atom a;
    // The symbol passes through the conversion in binbuf_append, so ";" is stored as a semicolon
    // and "$1" as a dollar atom. A null symbol is replaced by ps_.
    atom_setsym(&a, sym ? sym : ps_);
    binbuf_append(x, nullptr, 1, &a);
}

void binbuf_valistinsert(void *x, const char *types, va_list args) {
    t_atom av[kVinsertMax];
    short n = 0;
    for (const char *p = types; p && *p; p++) {
        const char c = *p;
        // Other letters are skipped without taking an argument, so the arguments must match the
        // accepted letters alone.
        if (c != 'f' && c != 'l' && c != 'o' && c != 's') continue;
        if (n == kVinsertMax) {
            error("binbuf_vinsert: more than %d arguments, the rest are dropped", kVinsertMax);
            break;
        }
        switch (c) {
        case 'f': atom_setfloat(av + n++, va_arg(args, double)); break;
        // The argument must really be a t_atom_long. A plain int where that type is wider would be
        // misread, because variable arguments are not converted. Floats arrive as double by the
        // language's own rule.
        case 'l': atom_setlong(av + n++, va_arg(args, t_atom_long)); break;
        case 'o': atom_setobj(av + n++, va_arg(args, void *)); break;
        case 's': {
            t_symbol *s = va_arg(args, t_symbol *);
            atom_setsym(av + n++, s ? s : ps_);
            break;
        }
        }
    }
    // All atoms form one message with a semicolon after it. If types gave no atoms, binbuf_insert
    // returns without storing anything.
    binbuf_insert(x, nullptr, n, av);
}

void binbuf_vinsert(void *x, const char *types, ...) {
    va_list ap;
    va_start(ap, types);
    binbuf_valistinsert(x, types, ap);
    va_end(ap);
}

void binbuf_version(void *x) {
    t_atom av[2];
    // Writes the message "zam v2" with its semicolon. Its first symbol is one of those
    // binbuf_chkload accepts at the start of a buffer.
    atom_setsym(av, gensym("zam"));
    atom_setsym(av + 1, gensym("v2"));
    binbuf_insert(x, nullptr, 2, av);
}

void binbuf_inshandle(void *x, t_handle h, t_atom_long n) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !h || !*h || n <= 0) return;
    // The handle is read as raw t_atom_long values, and n is cut to the whole ones it holds.
    const auto held = static_cast<t_atom_long>(sysmem_handlesize(h) / sizeof(t_atom_long));
    if (n > held) n = held;
    t_atom batch[kHandleBatch];
    for (t_atom_long done = 0; done < n;) {
        // 300 longs go in as batches of 128, 128 and 44, so a small array on the stack is enough.
        // If an append fails, the batches before it stay in the buffer.
        const t_atom_long k = n - done < kHandleBatch ? n - done : kHandleBatch;
        for (t_atom_long i = 0; i < k; i++) {
            t_atom_long v;
            std::memcpy(&v, *h + sizeof(t_atom_long) * static_cast<size_t>(done + i), sizeof v);
            atom_setlong(batch + i, v);
        }
        if (append(b, k, batch, false, false, false) != 0) return;
        done += k;
    }
}

// ---- Reading. ----

t_atom_long binbuf_getatom(void *x, t_atom_long *typeindex, t_atom_long *valueoffset, t_atom *a) {
    if (a) {
        // Set before any test, so after each failure a holds a defined empty atom.
        std::memset(a, 0, sizeof *a);
        a->a_type = A_NOTHING;
    }
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !typeindex || !valueoffset || !a) return 1;
    const t_atom_long ti = *typeindex, vo = *valueoffset;
    // typeindex and valueoffset are one position and must move together: start both at 0 and pass
    // them back unchanged. When 1 is returned neither has moved.
    if (ti < 0 || ti >= b->b_count || ti >= b->b_typesize || vo < 0) return 1;
    const char *p = base(b);
    const auto type = static_cast<unsigned char>(p[ti]);
    if (!type) return 1;
    const t_atom_long size = zam_binbuf_valuesize(type);
    // Checks that the whole value lies inside the used storage, in 64 bits so that a large offset
    // cannot overflow. This catches an offset past the end, but not one that belongs to a
    // different type index.
    if (static_cast<int64_t>(b->b_typesize) + vo + size > b->b_used) return 1;
    get_value(p + b->b_typesize + vo, type, a);
    *typeindex = ti + 1;
    *valueoffset = vo + size;
    return 0;
}

t_atom_long binbuf_getlong(void *x, t_atom_long *typeindex, t_atom_long *valueoffset, t_atom_long *value) {
    t_atom a;
    // A wrong type still consumes the atom: the position is already past it when 1 is returned.
    // binbuf_getsemi behaves the same way, so save both indices before probing.
    if (binbuf_getatom(x, typeindex, valueoffset, &a) || a.a_type != A_LONG) return 1;
    if (value) *value = a.a_w.w_long;
    return 0;
}

t_atom_long binbuf_getsemi(void *x, t_atom_long *typeindex, t_atom_long *valueoffset) {
    t_atom a;
    if (binbuf_getatom(x, typeindex, valueoffset, &a) || a.a_type != A_SEMI) return 1;
    return 0;
}

t_atom_long binbuf_firstatom(void *x, t_atom *a) {
    t_atom_long ti = 0, vo = 0;
    t_atom tmp;
    // binbuf_getatom refuses a null atom, so a local one stands in when the caller only asks
    // whether there is an atom.
    return binbuf_getatom(x, &ti, &vo, a ? a : &tmp);
}

t_atom_long binbuf_issym(void *x, t_symbol *sym) {
    t_atom a;
    // Comparing pointers is enough, since gensym gives equal text the same symbol.
    return !binbuf_firstatom(x, &a) && a.a_type == A_SYM && a.a_w.w_sym == sym;
}

t_atom_long binbuf_countatoms(void *x) {
    t_binbuf *b = zam_binbuf_check(x);
    // Semicolons and commas are atoms too and are included. An invalid buffer counts as empty.
    return b ? b->b_count : 0;
}

t_atom_long binbuf_misc(void *x) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return 0;
    t_atom_long r = 0;
    t_atom a;
    if (!binbuf_firstatom(b, &a) && a.a_type == A_SYM &&
        (a.a_w.w_sym == gensym("patcher") || a.a_w.w_sym == gensym("p")))
        r |= 1;
    const char *p = base(b);
    // Works on the type bytes alone, without reading values. The last atom is included, so a
    // single message with its closing semicolon already sets bit 2, unlike in atombuf_misc.
    for (t_atom_long i = 0; i < b->b_count; i++) {
        if (p[i] == A_SEMI || p[i] == A_COMMA) {
            r |= 2;
            break;
        }
    }
    return r;
}

t_atom_long binbuf_chkload(void *x) {
    t_atom a;
    // Looks at the first symbol alone and leaves the rest of the contents unexamined.
    if (binbuf_firstatom(x, &a) || a.a_type != A_SYM) return 0;
    t_symbol *s = a.a_w.w_sym;
    return s == gensym("zam") || s == gensym("new") || s == gensym("#N") || s == gensym("table");
}

t_atom_long binbuf_subset(void *x, void *y) {
    t_binbuf *bx = zam_binbuf_check(x), *by = zam_binbuf_check(y);
    if (!bx || !by || !by->b_count) return 0;
    auto same = [](const t_atom &a, const t_atom &b) {
        if (a.a_type != b.a_type) return false;
        switch (a.a_type) {
        case A_LONG: return a.a_w.w_long == b.a_w.w_long;
        case A_SYM: return a.a_w.w_sym == b.a_w.w_sym;
        case A_FLOAT: return static_cast<double>(a.a_w.w_float) == static_cast<double>(b.a_w.w_float);
        // Kinds not listed above match by type alone, as semicolons and commas do.
        default: return true;
        }
    };
    t_atom_long sti = 0, svo = 0;
    for (;;) {
        // For each start in x, y is read again from its beginning. With x as 1 1 2 and y as 1 2,
        // the first start fails at the second atom, and the start one further on matches.
        t_atom_long xti = sti, xvo = svo, yti = 0, yvo = 0;
        for (;;) {
            t_atom ay, ax;
            // y is read first, so running out of it means that all its atoms matched. In the other
            // order a match at the very end of x would be missed.
            if (binbuf_getatom(by, &yti, &yvo, &ay)) return 1;
            if (binbuf_getatom(bx, &xti, &xvo, &ax)) return 0; // fewer atoms left than y has
            if (!same(ax, ay)) break;
        }
        t_atom skip;
        if (binbuf_getatom(bx, &sti, &svo, &skip)) return 0;
    }
}

t_atom_long binbuf_gethandle(void *x, t_handle *h, t_atom_long *count, t_symbol *sym) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !h || !count) return 1;
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    if (binbuf_getatom(b, &ti, &vo, &a) || a.a_type != A_SYM || a.a_w.w_sym != sym) return 1;
    // The numbers are read twice, first to count them and then to copy them, so the position after
    // the symbol is kept for the second pass.
    const t_atom_long start_ti = ti, start_vo = vo;
    t_atom_long n = 0;
    bool extra = false;
    while (!binbuf_getatom(b, &ti, &vo, &a)) {
        // The first atom that is not a long ends the run. What follows is left out, with a warning
        // once the numbers are copied.
        if (a.a_type != A_LONG) {
            extra = true;
            break;
        }
        n++;
    }
    // The new handle goes to the caller, who has to free it. The result is 1 when the buffer does
    // not have this form and -1 when memory is short, and *h is untouched in both cases.
    t_handle out = sysmem_newhandle(sizeof(t_atom_long) * static_cast<size_t>(n));
    if (!out) {
        debug_printf("no space for table");
        return -1;
    }
    ti = start_ti;
    vo = start_vo;
    for (t_atom_long i = 0; i < n && !binbuf_getatom(b, &ti, &vo, &a); i++)
        std::memcpy(*out + sizeof(t_atom_long) * static_cast<size_t>(i), &a.a_w.w_long, sizeof(t_atom_long));
    if (extra) warn("extra baggage after table");
    *h = out;
    *count = n;
    return 0;
}

// ---- Editing. ----

void binbuf_delete(void *x, t_atom_long fromtype, t_atom_long totype, t_atom_long fromvalue, t_atom_long tovalue) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    // Type and value positions are given separately and are checked against each other by walking
    // the types. A pair that did not match would cut a value in two and shift all those after it.
    if (fromtype < 0 || totype < fromtype || totype > b->b_count || offset_of(b, fromtype) != fromvalue ||
        offset_of(b, totype) != tovalue) {
        error("binbuf_delete: positions do not match the buffer");
        return;
    }
    if (fromtype == totype) return;
    // Both areas are about to be shifted, so a running evaluation must keep its old block.
    if (!detach(b, static_cast<t_ptr_size>(b->b_used), static_cast<t_ptr_size>(b->b_used))) {
        error("binbuf_delete: out of memory");
        return;
    }
    char *p = base(b);
    // The type bytes after the range, with the terminating 0.
    std::memmove(p + fromtype, p + totype, static_cast<size_t>(b->b_count - totype + 1));
    // The values after the range close up. The type area keeps its size even with fewer types in
    // it, so the value area still starts at the same place.
    std::memmove(p + b->b_typesize + fromvalue, p + b->b_typesize + tovalue,
                 static_cast<size_t>(value_bytes(b) - tovalue));
    // Deleting the second of three longs, with type positions 1 to 2 and 8-byte values at 8 to 16,
    // lowers the count from 3 to 2 and the used size by 8.
    b->b_count -= totype - fromtype;
    b->b_used -= tovalue - fromvalue;
    if (!b->b_count) p[0] = 0;
    sysmem_resizehandle(b->b_storage, static_cast<t_ptr_size>(b->b_used < kEmptySize ? kEmptySize : b->b_used));
}

void *binbuf_copyfrom(void *x, t_atom_long typeindex, t_atom_long valueoffset, t_atom_long) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    // The value offset must belong to the type index. The end of the buffer is accepted and gives
    // an empty copy.
    if (offset_of(b, typeindex) != valueoffset || valueoffset < 0) {
        error("binbuf_copyfrom: position does not match the buffer");
        return nullptr;
    }
    auto *c = static_cast<t_binbuf *>(binbuf_new());
    if (!c) return nullptr;
    const t_atom_long rest = b->b_count - typeindex;
    // This leaves room for the remaining types and their terminating 0. With a type area of 8, 6
    // atoms and a start at 3, the copy gets round_down4(5) + 4 = 8 bytes for its 3 types.
    const t_atom_long typesize = round_down4(b->b_typesize - typeindex) + 4;
    const t_atom_long values = value_bytes(b) - valueoffset;
    const t_atom_long used = typesize + values;
    if (sysmem_resizehandle(c->b_storage, static_cast<t_ptr_size>(used)) != 0) {
        freeobject(reinterpret_cast<t_object *>(c));
        return nullptr;
    }
    char *d = base(c);
    const char *s = base(b);
    // The copied types do not include their terminating 0, so clearing the block first supplies it
    // along with the unused bytes after it.
    std::memset(d, 0, static_cast<size_t>(used));
    std::memcpy(d, s + typeindex, static_cast<size_t>(rest));
    std::memcpy(d + typesize, s + b->b_typesize + valueoffset, static_cast<size_t>(values));
    c->b_typesize = typesize;
    c->b_count = rest;
    c->b_used = used;
    return c;
}

// ---- Evaluating. ----

void *binbuf_eval(void *x, short argc, t_atom *argv, void *receiver) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    // Ten atoms are a filler in slot 0 and nine arguments, the most a single digit after a dollar
    // sign can name. The count passed to run leaves slot 0 out.
    t_atom args[10];
    short n = 10;
    argpad(argc, argv, &n, args);
    return run(b, 9, args, receiver);
}

void *binbuf_eval_dynamic(void *x, short argc, t_atom *argv, void *receiver, t_atom_long n) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    // Without a given size the stack gets as many atoms as the storage has bytes, plus 20. A
    // buffer of 600 bytes gets 620 atoms, which is above kLocalStack and so comes from the heap.
    if (n <= 0) n = b->b_used + 20;
    if (n > 32767) n = 32767; // a message counts its atoms in 16 bits
    t_atom args[10];
    short padded = 10;
    argpad(argc, argv, &padded, args);
    t_atom local[kLocalStack];
    t_atom *stack = local;
    if (n > kLocalStack) {
        stack = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(n)));
        if (!stack) {
            ouchstring("Message stack overflow");
            return nullptr;
        }
    }
    void *r = run(b, 9, args, receiver, stack, n);
    // The stack is used for the whole evaluation and can be freed only after run returns. The
    // local array must not be passed to sysmem_freeptr.
    if (stack != local) sysmem_freeptr(stack);
    return r;
}

void *binbuf_make(void *x, short argc, t_atom *argv, void *receiver) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    // The former lockout state is kept and put back, so calls may be nested. The arguments go on
    // unpadded, so argv must already follow the layout with slot 0 in front.
    const short old = lockout_set(1);
    void *r = run(b, argc, argv, receiver);
    lockout_set(old);
    return r;
}

void *binbuf_loadeval(void *x, short argc, t_atom *argv, void *receiver) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    static t_symbol *const s_table = gensym("table");
    if (binbuf_issym(b, s_table)) {
        t_handle h = nullptr;
        t_atom_long count = 0;
        if (binbuf_gethandle(b, &h, &count, s_table) != 0) return nullptr;
        // On success the handle is left with the table; on failure it is still ours and is freed
        // here.
        void *table = tabfromhandle(h, count);
        if (!table) sysmem_freehandle(h);
        return table;
    }
    // The check applies only when no receiver is given. A caller that names one gets an ordinary
    // evaluation.
    if (!receiver && s_loadcheck && s_loadcheck->begin) {
        // accept can refuse the buffer before begin is called, so no context is left open and end
        // is not needed.
        if (s_loadcheck->accept && !s_loadcheck->accept(b)) return nullptr;
        // A loaded file's messages may reach only what the load builds.
        ZamReceiverCheck check = {s_loadcheck->allow, s_loadcheck->begin(nullptr), s_loadcheck->sent};
        void *r = zam_binbuf_eval_checked(b, argc, argv, &check);
        // end receives the result and may return a different one, so its return value is what
        // counts.
        if (s_loadcheck->end) r = s_loadcheck->end(check.context, r);
        return r;
    }
    return run(b, argc, argv, receiver);
}

void *binbuf_binload(void *x, const char *name, short argc, t_atom *argv) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return nullptr;
    const short old = lockout_set(1);
    // A load can start another while its messages run. Only the outermost one sets the flag and
    // reports the load steps, so a nested load does not end the steps of the one around it.
    const bool outermost = !g_loader_inlowload;
    if (outermost) {
        tell_load(LoadStep::Drop);
        g_loader_inlowload = 1;
    }
    // Cleared first, so a value found after the evaluation comes from this load and not from an
    // earlier shortage.
    __atomic_store_n(&g_zam_memislow, static_cast<short>(0), __ATOMIC_RELAXED);
    void *result = binbuf_loadeval(b, argc, argv, nullptr);
    const short low = __atomic_load_n(&g_zam_memislow, __ATOMIC_RELAXED);
    // An object built while memory ran short may be incomplete, so it is freed and null is
    // returned. The message is printed only when the flag is exactly 1.
    if (low && result) {
        if (low == 1) error("%s: can't load, out of memory", name ? name : "");
        object_free(result);
        result = nullptr;
    }
    // The load uses up the buffer: it is freed whether or not the load succeeded, and the caller
    // must not touch it again.
    freeobject(reinterpret_cast<t_object *>(b));
    lockout_set(old);
    if (outermost) {
        // The flag is cleared before the steps are reported, so whoever handles them no longer
        // sees a load in progress.
        g_loader_inlowload = 0;
        tell_load(LoadStep::Ended);
        tell_load(low ? LoadStep::Drop : LoadStep::Serve);
    }
    return result;
}

void binbuf_bang(void *x) {
    if (t_binbuf *b = zam_binbuf_check(x)) run(b, 0, nullptr, nullptr);
}

void binbuf_int(void *x, t_atom_long n) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    // Slot 0 is a filler and the number in slot 1 is the first argument, so the count is 1
    // although two atoms are set. binbuf_float and binbuf_fixfix build their arguments the same
    // way.
    t_atom args[2];
    atom_setlong(args, 0);
    atom_setlong(args + 1, n);
    run(b, 1, args, nullptr);
}

void binbuf_float(void *x, double f) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    t_atom args[2];
    atom_setlong(args, 0);
    atom_setfloat(args + 1, f);
    run(b, 1, args, nullptr);
}

void binbuf_fixfix(void *x, t_atom_long a, t_atom_long c) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    t_atom args[3];
    atom_setlong(args, 0);
    atom_setlong(args + 1, a);
    atom_setlong(args + 2, c);
    run(b, 2, args, nullptr);
}

// ---- Text and files. ----

t_atom_long binbuf_text(void *x, t_handle h, t_atom_long len) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return 1;
    // Cleared before parsing, so empty text leaves an empty buffer and not the old contents.
    binbuf_clear(b);
    return parse_text(b, h, len, false);
}

t_atom_long binbuf_addtext(void *x, t_handle h, t_atom_long len) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return 1;
    return parse_text(b, h, len, true);
}

t_atom_long binbuf_totext(void *x, t_handle h, t_atom_long *len) {
    if (len) *len = 0;
    t_binbuf *b = zam_binbuf_check(x);
    // The buffer's own storage is refused as a target, because writing text into it would destroy
    // the atoms still to be read.
    if (!b || !h || !len || h == b->b_storage) return 1;
    bool ok = true;
    ZamHandleSink sink(h);
    ZamAtomWriter writer(sink);
    t_atom_long ti = 0, vo = 0;
    t_atom a;
    while (ok && !binbuf_getatom(b, &ti, &vo, &a)) ok = writer.write(a);
    ok = ok && sink.finish();
    if (!ok) {
        // A failed conversion leaves a one-byte handle and a length of 0, so cut-off text cannot
        // be mistaken for the whole.
        sysmem_resizehandle(h, 1);
        return 1;
    }
    *len = static_cast<t_atom_long>(sink.size());
    return 0;
}

t_atom_long binbuf_read(void *x, const char *name, short path, short compiled) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !name) return 1;
    if (compiled) return binbuf_readcompiled(b, name, path);
    // The old contents go before the file is opened, so a read that fails leaves the buffer empty.
    binbuf_clear(b);
    t_filehandle fh = nullptr;
    t_zam_err e = path_opensysfile(name, path, &fh, PATH_READ_PERM);
    if (e || !fh) {
        // No error code but also no file still has to count as a failure, so a nonzero code is
        // made up. The same is done after reading.
        if (!e) e = -1;
        error("%s: can't load, error %d", name, static_cast<int>(e));
        return e;
    }
    t_handle h = nullptr;
    e = sysfile_readtohandle(fh, &h);
    sysfile_close(fh);
    if (e || !h) {
        if (h) sysmem_freehandle(h);
        if (!e) e = -1;
        error("%s: can't load, error %d", name, static_cast<int>(e));
        return e;
    }
    // The text is parsed from the whole handle, which is freed on either outcome since the atoms
    // keep nothing in it.
    const t_atom_long r = binbuf_text(b, h, static_cast<t_atom_long>(sysmem_handlesize(h)));
    sysmem_freehandle(h);
    if (r) {
        error("%s: can't load, out of memory", name);
        return 1;
    }
    return 0;
}

t_atom_long binbuf_write(void *x, const char *name, short path, short compiled) {
    t_binbuf *b = zam_binbuf_check(x);
    if (!b || !name) return 1;
    if (compiled) return binbuf_writecompiled(b, name, path);
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    // The text is complete in memory before the file is touched, so running out of memory here
    // leaves an existing file as it was.
    if (!h || binbuf_totext(b, h, &len)) {
        if (h) sysmem_freehandle(h);
        error("%s: out of memory before writing file", name);
        return 1;
    }
    // The text goes to a temporary file that replaces the old one only when
    // it is all written.
    const t_zam_err e = zam_replacefile_writetext(name, path, h, TEXT_LB_NATIVE);
    sysmem_freehandle(h);
    if (e) {
        error("%s: error %d creating file", name, static_cast<int>(e));
        return 1;
    }
    return 0;
}

// ---- Saving a box. ----

t_zam_err binbuf_savebox(void *src, void *dst, t_symbol *classsym, short a, short b, short c, t_atom_long d,
                         short hidden, short user) {
    if (!zam_binbuf_check(dst)) return ZAM_ERR_GENERIC;
    // An invalid src counts as empty, and the box is then saved with its header alone.
    const t_atom_long n = binbuf_countatoms(src);
    const t_atom_long take = n < BINBUF_MAXMESSAGE ? n : BINBUF_MAXMESSAGE;
    t_atom *atoms = nullptr;
    if (take > 0) {
        atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * static_cast<size_t>(take)));
        if (!atoms) return ZAM_ERR_GENERIC;
        t_atom_long ti = 0, vo = 0;
        for (t_atom_long i = 0; i < take; i++) binbuf_getatom(src, &ti, &vo, atoms + i);
    }
    // The full count n is passed although only take atoms were copied. zam_binbuf_savebox lowers
    // it to the same limit before reading them, and it needs the full number to know that it must
    // warn.
    const t_zam_err r = zam_binbuf_savebox(dst, classsym, a, b, c, d, hidden, user, atoms, n,
                                           "binbuf_savebox: buffer truncated");
    if (atoms) sysmem_freeptr(atoms);
    return r;
}

// ---- Debugging. ----

void binbuf_print(void *x) {
    post("prbuf:");
    t_binbuf *b = zam_binbuf_check(x);
    if (!b) return;
    const char *p = base(b);
    char line[ZAM_POST_BUFSIZE];
    size_t len = 0;
    line[0] = 0;
    t_atom_long vo = 0;
    for (t_atom_long i = 0; i < b->b_count; i++) {
        const auto type = static_cast<unsigned char>(p[i]);
        // A line is sent after eight atoms. The test on i keeps an empty line from being printed
        // before the first atom.
        if (i && i % 8 == 0) {
            post("%s", line);
            len = 0;
            line[0] = 0;
        }
        const char *text = attostr(static_cast<char>(type), p + b->b_typesize + vo);
        const int w = std::snprintf(line + len, sizeof line - len, " %s", text);
        // snprintf returns the length the text would have needed, which may be more than was
        // written. Limiting the step keeps len at most one below the size of line, so the
        // remaining room never becomes 0 or wraps.
        if (w > 0) len += static_cast<size_t>(w) < sizeof line - len ? static_cast<size_t>(w) : sizeof line - len - 1;
        vo += zam_binbuf_valuesize(type);
    }
    if (b->b_count) post("%s", line);
}

} // extern "C"
