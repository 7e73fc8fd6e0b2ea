// Atom buffers: a count and an array of atoms in one memory block, holding
// box texts and named defaults; their text form, evaluation, iteration,
// matching and saving.
#include "core/data/binbuf_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_message.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <cstring>

namespace {

// Arguments handed on by atombuf_eval.
constexpr t_atom_long kEvalArgs = 20;

// An empty buffer still gets room for one atom, so counts 0 and 1 give blocks of the same size.
// The atoms sit at the tail of the block, which is why the offset of a_argv is added to their
// bytes.
size_t block_size(t_atom_long n) {
    return offsetof(t_atombuf, a_argv) + sizeof(t_atom) * static_cast<size_t>(n > 0 ? n : 1);
}

// Null buffers and negative counts read as 0, so a caller can loop up to the result or compare
// against it without a null test of its own.
inline t_atom_long count_of(const t_atombuf *a) { return a && a->a_argc > 0 ? a->a_argc : 0; }

// Parses len bytes of text into at most `cap` atoms of out; returns the
// number read (cap + 1 when the text holds more).  -1 when memory is short.
t_atom_long parse_atoms(const char *text, t_atom_long len, t_atom *out, t_atom_long cap) {
    if (!text || len <= 0) return 0;
    char *token = static_cast<char *>(sysmem_newptr(CMDLEX_TOKENSIZE));
    if (!token) return -1;
    t_atom_long pos = 0, n = 0;
    t_atom extra;
    while (n < cap && zam_cmdlex_readatom(token, text, &pos, len, out + n)) n++;
    // With out full, one more atom is read into a spare to learn whether text is left. With cap 2
    // and the text "a b c", a and b go to out, c goes to extra and the result is 3. The result can
    // therefore exceed what out holds, and the caller has to clamp it.
    if (n == cap && zam_cmdlex_readatom(token, text, &pos, len, &extra)) n++;
    sysmem_freeptr(token);
    return n;
}

// Box text: at most 4,096 atoms, the rest dropped with a report.  The
// number of atoms in out, or -1 when memory is short.
t_atom_long parse_boxtext(const char *text, t_atom_long len, t_atom *out) {
    // out must have room for BINBUF_MAXMESSAGE atoms, whatever the length of the text. A -1 passes
    // through unchanged, since it is below the limit.
    t_atom_long n = parse_atoms(text, len, out, BINBUF_MAXMESSAGE);
    if (n > BINBUF_MAXMESSAGE) {
        bug("atombuf_text");
        n = BINBUF_MAXMESSAGE;
    }
    return n;
}

// A fixed text buffer that keeps what fits.
class BoundedSink final : public ZamTextSink {
public:
    // The buffer stays the caller's, and no terminating zero is written here. The caller keeps a
    // byte free for it and places it at size().
    BoundedSink(char *out, size_t cap) : m_out(out), m_cap(cap) {}
    bool put(const char *text, size_t n) override {
        // m_len never passes m_cap, so this subtraction cannot wrap. When the text is longer than
        // the room its tail is dropped, and put still returns true so that the writer does not see
        // a failure.
        const size_t room = m_cap - m_len;
        const size_t k = n < room ? n : room;
        std::memcpy(m_out + m_len, text, k);
        m_len += k;
        return true;
    }
    size_t size() const { return m_len; }

private:
    char *m_out;
    size_t m_cap;
    size_t m_len = 0;
};

// A new buffer of the atoms of a (at `at`) with n atoms of argv inserted,
// the inserted ones converted; null when memory is short.
t_atombuf *spliced(const t_atombuf *a, t_atom_long at, t_atom_long n, const t_atom *argv) {
    // at must lie between 0 and the count of a. A null a counts as empty, so at must then be 0.
    const t_atom_long old = count_of(a);
    if (n < 0 || !argv) n = 0;
    t_atombuf *c = atombuf_new(old + n, nullptr);
    if (!c) return nullptr;
    // The guards matter when a is null: at and old are then 0 and a is not dereferenced.
    if (at) std::memcpy(c->a_argv, a->a_argv, sizeof(t_atom) * static_cast<size_t>(at));
    if (n) std::memcpy(c->a_argv + at, argv, sizeof(t_atom) * static_cast<size_t>(n));
    if (old > at)
        std::memcpy(c->a_argv + at + n, a->a_argv + at, sizeof(t_atom) * static_cast<size_t>(old - at));
    // Conversion runs on the copies, so the caller's argv keeps its symbols. binbuf_append differs
    // here, as it converts the caller's atoms in place.
    for (t_atom_long i = 0; i < n; i++) zam_binbuf_convertsym(c->a_argv + at + i);
    return c;
}

// Takes ownership of c and frees the buffer it replaces. Because c is complete before this runs,
// argv of an append may point into the old buffer.
void replace_with(t_atombuf **a, t_atombuf *c) {
    if (!c) return; // memory is short: the old buffer stays
    if (*a) sysmem_freeptr(*a);
    *a = c;
}

} // namespace

extern "C" {

// The atoms are copied as they are, without binding dollar signs or semicolons. With no argv the
// atoms are zeroed, for the caller to fill. The caller owns the block and releases it with
// atombuf_free.
t_atombuf *atombuf_new(t_atom_long n, const t_atom *argv) {
    if (n < 0) n = 0;
    auto *a = static_cast<t_atombuf *>(sysmem_newptr(block_size(n)));
    if (!a) return nullptr;
    a->a_argc = n;
    if (argv && n) std::memcpy(a->a_argv, argv, sizeof(t_atom) * static_cast<size_t>(n));
    else std::memset(a->a_argv, 0, sizeof(t_atom) * static_cast<size_t>(n > 0 ? n : 1));
    return a;
}

void atombuf_free(t_atombuf *a) {
    if (a) sysmem_freeptr(a);
}

short atombuf_count(t_atombuf *a) { return a ? static_cast<short>(a->a_argc) : 0; }

void atombuf_print(t_atombuf *) {}

t_atombuf *atombuf_frombinbuf(void *x, t_atom_long typeindex, t_atom_long valueoffset, t_atom_long skip) {
    // skip is the number of atoms that lie before the given position, so want is what should
    // remain. The position is passed by value, and the caller's own indices do not move.
    const t_atom_long want = binbuf_countatoms(x) - skip;
    t_atombuf *a = atombuf_new(want, nullptr);
    if (!a) return nullptr;
    t_atom_long n = 0;
    while (n < want && !binbuf_getatom(x, &typeindex, &valueoffset, a->a_argv + n)) n++;
    // The count becomes the number of atoms really read, which is lower than want when the reading
    // stops early. The block keeps its first size.
    a->a_argc = n;
    return a;
}

void atombuf_text(t_atombuf **a, t_handle h, t_atom_long len) {
    if (!a) return;
    t_atom_long n = 0;
    t_atom *atoms = nullptr;
    // Without text n stays 0 and atoms stays null, and the buffer is replaced by an empty one.
    // When memory is short the old buffer is kept instead.
    if (h && *h && len > 0) {
        const auto size = static_cast<t_atom_long>(sysmem_handlesize(h));
        if (len > size) len = size;
        atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * BINBUF_MAXMESSAGE));
        if (!atoms) return;
        n = parse_boxtext(*h, len, atoms);
        if (n < 0) {
            sysmem_freeptr(atoms);
            return;
        }
    }
    replace_with(a, atombuf_new(n, atoms));
    if (atoms) sysmem_freeptr(atoms);
}

t_atom_long atombuf_totext(t_atombuf *a, t_handle h, t_atom_long *len) {
    if (len) *len = 0;
    if (!h || !len) return 1;
    // The handle is unlocked so that it can be resized while the text grows, and its former lock
    // state is put back at the end on success and failure alike.
    const short locked = sysmem_lockhandle(h, 0);
    const t_atom_long n = count_of(a);
    // Room for 4 bytes an atom first; the handle grows when it needs more
    // and ends at the exact length of the text.
    bool ok = sysmem_resizehandle(h, static_cast<t_ptr_size>(4 * n)) == 0;
    ZamHandleSink sink(h);
    ZamAtomWriter writer(sink);
    for (t_atom_long i = 0; ok && i < n; i++) ok = writer.write(a->a_argv[i]);
    ok = ok && sink.finish();
    // After a failure the handle is cut to one byte and *len keeps the 0 it got at the start, so
    // partial text is not reported.
    if (!ok) sysmem_resizehandle(h, 1);
    else *len = static_cast<t_atom_long>(sink.size());
    if (locked) sysmem_lockhandle(h, 1);
    return ok ? 0 : 1;
}

void *atombuf_eval(t_atombuf *a, t_atom_long argc, t_atom *argv, void *receiver) {
    const t_atom_long n = count_of(a);
    if (!n) return nullptr;
    if (argc <= 0 || !argv) return aeval(n, a->a_argv, 0, nullptr, static_cast<t_object *>(receiver));
    if (argc > kEvalArgs) argc = kEvalArgs;
    // Slot 0 is a filler and the arguments start at slot 1, hence the extra element. The count
    // handed on leaves slot 0 out: 25 arguments become 20, in args[1] to args[20].
    t_atom args[kEvalArgs + 1];
    atom_setlong(args, 0);
    std::memcpy(args + 1, argv, sizeof(t_atom) * static_cast<size_t>(argc));
    return aeval(n, a->a_argv, argc, args, static_cast<t_object *>(receiver));
}

void atombuf_set(t_atombuf *a, t_atom_long from, t_atom_long n) {
    const t_atom_long count = count_of(a);
    if (!count) return;
    // A start and length of zero stand for the whole buffer. Any other call with a length of 0
    // changes nothing.
    if (from == 0 && n == 0) n = count;
    if (from < 0 || n <= 0 || from >= count) return;
    // Comparing n with count - from avoids adding two large numbers. With 5 atoms, from 3 and n
    // 10, the end becomes 5.
    const t_atom_long end = n > count - from ? count : from + n;
    for (t_atom_long i = from; i < end; i++) zam_binbuf_convertsym(a->a_argv + i);
}

void atombuf_append(t_atombuf **a, t_symbol *, t_atom_long n, t_atom *argv) {
    if (a) replace_with(a, spliced(*a, count_of(*a), n, argv));
}

void atombuf_prepend(t_atombuf **a, t_symbol *, t_atom_long n, t_atom *argv) {
    if (a) replace_with(a, spliced(*a, 0, n, argv));
}

void atombuf_replace(t_atombuf **a, t_symbol *, t_atom_long n, t_atom *argv) {
    // Passing no old buffer to spliced leaves just the new atoms. As with append and prepend, *a
    // may point to a different block afterwards, so pointers into the old one must be dropped.
    if (a) replace_with(a, spliced(nullptr, 0, n, argv));
}

t_atom_long atombuf_replaceargs(t_atombuf *a, t_atom_long argc, t_atom *argv, char marker, char flag) {
    t_atom_long any = 0;
    const t_atom_long n = count_of(a);
    // The loop does not stop at the first replacement, because each atom may hold a marker. The
    // result tells whether at least one call reported a change.
    for (t_atom_long i = 0; i < n; i++)
        if (atom_replacearg(a->a_argv + i, argc, argv, marker, flag, 0)) any = 1;
    return any;
}

t_atom_long atombuf_replacepoundargs(t_atombuf *a, t_atom_long argc, t_atom *argv) {
    return atombuf_replaceargs(a, argc, argv, '#', 0);
}

t_atom_long atombuf_next(t_atombuf *a, t_atom_long *i, t_atom *atom) {
    // At the end, or with an index out of range, neither *i nor *atom is touched, so a loop can
    // simply run until the result is 1.
    if (!i || *i < 0 || *i >= count_of(a)) return 1;
    if (atom) *atom = a->a_argv[*i];
    (*i)++;
    return 0;
}

t_atom_long atombuf_firstatom(t_atombuf *a, t_atom *atom) {
    t_atom_long i = 0;
    return atombuf_next(a, &i, atom);
}

t_atom_long atombuf_nextsymbol(t_atombuf *a, t_atom_long *i, t_symbol **sym) {
    t_atom at;
    // An atom of the wrong type is still consumed: *i has moved past it when 1 is returned. To try
    // another type at the same place, the caller must save the index first. atombuf_nextint does
    // the same.
    if (atombuf_next(a, i, &at) || at.a_type != A_SYM) return 1;
    if (sym) *sym = at.a_w.w_sym;
    return 0;
}

t_atom_long atombuf_nextint(t_atombuf *a, t_atom_long *i, t_atom_long *value) {
    t_atom at;
    if (atombuf_next(a, i, &at) || at.a_type != A_LONG) return 1;
    if (value) *value = at.a_w.w_long;
    return 0;
}

t_atom_long atombuf_nextargc(t_atombuf *a, t_atom_long i) {
    // Pairs with atombuf_nextargv: for one index they give the count and the start of the atoms
    // from there on, or 0 and null when the index is out of range.
    const t_atom_long n = count_of(a);
    return i >= 0 && i < n ? n - i : 0;
}

t_atom *atombuf_nextargv(t_atombuf *a, t_atom_long i) {
    return i >= 0 && i < count_of(a) ? a->a_argv + i : nullptr;
}

t_atom_long atombuf_moveargc(t_atombuf *a, t_atom_long *i) {
    const t_atom_long n = count_of(a);
    if (!i || *i < 0 || *i >= n) return 0;
    for (t_atom_long j = *i; j < n; j++) {
        // For the atoms a b ; c and *i at 0 this returns 2 and moves *i to 3, past the semicolon.
        // Since *i moves, the caller has to take atombuf_nextargv before this call.
        if (a->a_argv[j].a_type == A_SEMI) {
            const t_atom_long k = j - *i;
            *i = j + 1;
            return k;
        }
    }
    // The last message has no semicolon after it, so the rest is counted and *i stays where it is.
    // In the example above a second call returns 1 with *i still 3.
    return n - *i;
}

t_atom_long atombuf_issym(t_atombuf *a, t_symbol *sym) {
    return count_of(a) && a->a_argv[0].a_type == A_SYM && a->a_argv[0].a_w.w_sym == sym;
}

void atombuf_subst(t_atombuf *a, const t_atom *atom, t_atom_long i) {
    if (atom && i >= 0 && i < count_of(a)) a->a_argv[i] = *atom;
}

t_atom_long atombuf_match(t_atombuf *a, t_atom_long argc, const t_atom *argv) {
    // Lengths are compared first, so a match covers the whole buffer and not a leading part. A
    // null buffer matches nothing, not even an empty list.
    if (!a || a->a_argc != argc) return 0;
    if (argc > 0 && !argv) return 0;
    for (t_atom_long i = 0; i < argc; i++) {
        const t_atom &x = a->a_argv[i], &y = argv[i];
        if (x.a_type != y.a_type) return 0;
        bool same;
        switch (x.a_type) {
        case A_LONG:
        case A_DOLLAR: same = x.a_w.w_long == y.a_w.w_long; break;
        // Floats are compared bit by bit, so 0.0 and -0.0 differ while a NaN matches the same NaN.
        case A_FLOAT: same = std::memcmp(&x.a_w.w_float, &y.a_w.w_float, sizeof(t_atom_float)) == 0; break;
        case A_SEMI:
        case A_COMMA: same = true; break;
        default: same = x.a_w.w_obj == y.a_w.w_obj; break;
        }
        if (!same) return 0;
    }
    return 1;
}

t_atom_long atombuf_misc(t_atombuf *a) {
    const t_atom_long n = count_of(a);
    if (!n) return 0;
    t_atom_long r = 0;
    if (a->a_argv[0].a_type == A_SYM &&
        (a->a_argv[0].a_w.w_sym == gensym("patcher") || a->a_argv[0].a_w.w_sym == gensym("p")))
        r |= 1;
    // The last atom is left out, so a closing semicolon alone does not set bit 2: "a ;" gives 0
    // and "a ; b" gives 2. binbuf_misc does look at its last atom.
    for (t_atom_long i = 0; i + 1 < n; i++) {
        if (a->a_argv[i].a_type == A_SEMI || a->a_argv[i].a_type == A_COMMA) {
            r |= 2;
            break;
        }
    }
    return r;
}

t_atom_long atombuf_subset(t_atombuf *a, t_atombuf *b) {
    const t_atom_long na = count_of(a), nb = count_of(b);
    // An empty b is not found in anything, and returning here also keeps b->a_argv[0] from being
    // read.
    if (!nb) return 0;
    t_atom_long j = 0;
    for (t_atom_long i = 0; i < na; i++) {
        const t_atom &x = a->a_argv[i], &y = b->a_argv[j];
        if (x.a_type != y.a_type) continue;
        bool same;
        switch (x.a_type) {
        case A_LONG: same = x.a_w.w_long == y.a_w.w_long; break;
        case A_SYM: same = x.a_w.w_sym == y.a_w.w_sym; break;
        case A_FLOAT: same = x.a_w.w_float == y.a_w.w_float; break;
        default: continue; // kinds that are not compared change nothing
        }
        if (!same) {
            j = 0;
            continue;
        }
        if (++j == nb) return 1;
    }
    return 0;
}

t_atom_long atombuf_save(t_atombuf *a, t_atom *out, t_atom_long limit) {
    const t_atom_long n = count_of(a);
    if (!out || limit <= 0) return 0;
    t_atom_long k = 0;
    // k moves on only for atoms that could be saved, so out has no gaps and the result may be
    // smaller than the count of the buffer.
    for (t_atom_long i = 0; i < n && k < limit; i++)
        if (zam_binbuf_saveatom(a->a_argv + i, out + k)) k++;
    return k;
}

t_atom_long atombuf_gethandle(t_atom_long argc, const t_atom *argv, t_handle *h, t_atom_long *count, t_symbol *sym) {
    if (argc <= 0 || !argv || argv[0].a_type != A_SYM || argv[0].a_w.w_sym != sym || !h || !count) return 1;
    // Counts the unbroken run of longs after the leading symbol. The handle holds them as raw
    // t_atom_long values and belongs to the caller; *h and *count are set only on success.
    t_atom_long n = 0;
    while (1 + n < argc && argv[1 + n].a_type == A_LONG) n++;
    t_handle out = sysmem_newhandle(sizeof(t_atom_long) * static_cast<size_t>(n));
    if (!out) return -1;
    for (t_atom_long i = 0; i < n; i++)
        std::memcpy(*out + sizeof(t_atom_long) * static_cast<size_t>(i), &argv[1 + i].a_w.w_long,
                    sizeof(t_atom_long));
    if (1 + n < argc) warn("extra baggage after %s", sym && sym->s_name ? sym->s_name : "");
    *h = out;
    *count = n;
    return 0;
}

void text_converttoatoms(const char *text, t_atom_long *count, t_atom *out, t_atom_long limit) {
    if (count) *count = 0;
    if (!text || !count) return;
    auto *atoms = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * BINBUF_MAXMESSAGE));
    if (!atoms) return;
    const t_atom_long n = parse_boxtext(text, static_cast<t_atom_long>(strnlen(text, INT32_MAX)), atoms);
    if (n > 0) {
        *count = n;
        // *count is the number of atoms parsed, which may exceed what was copied. With 10 atoms
        // and a limit of 4, the caller gets 4 atoms and a count of 10.
        const t_atom_long k = out && limit > 0 ? (n < limit ? n : limit) : 0;
        if (k) std::memcpy(out, atoms, sizeof(t_atom) * static_cast<size_t>(k));
    }
    sysmem_freeptr(atoms);
}

void atoms_converttotext(char *out, t_atom_long argc, const t_atom *argv, t_atom_long size) {
    if (!out || size <= 0) return;
    // One byte is held back for the terminating zero, so a size of 1 gives an empty string and
    // longer text is cut to size - 1 bytes.
    BoundedSink sink(out, static_cast<size_t>(size - 1));
    ZamAtomWriter writer(sink);
    for (t_atom_long i = 0; argv && i < argc; i++) writer.write(argv[i]);
    out[sink.size()] = 0;
}

t_zam_err atombuf_savebox(t_atombuf *src, void *dst, t_symbol *classsym, short a, short b, short c, t_atom_long d,
                          short hidden, short user) {
    return zam_binbuf_savebox(dst, classsym, a, b, c, d, hidden, user, src ? src->a_argv : nullptr, count_of(src),
                              "atombuf_savebox: buffer truncated");
}

} // extern "C"
