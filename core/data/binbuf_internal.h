// Kernel-private parts of message buffers, atom buffers and the lexer.
#pragma once

#include "zam/zam_binbuf.h"
#include "zam/zam_loader_patcher.h"
#include "zam/zam_message.h"
#include "core/objects/message_internal.h"

#include <stddef.h>

// A message buffer.  Its class has the short header: only the message-list
// pointer and the magic word precede the fields.
//
// Storage layout (as eval walks it): the type area, one byte per atom (the
// low byte of its type code) ended by a 0 byte, then spare bytes up to
// b_typesize; the value area from b_typesize: the values in atom order,
// packed, ZAM_BINBUF_WORD bytes for every long, symbol, object, dollar
// number and dollar symbol (a long stored as a sign-extended t_ptr_int), an
// 8-byte double for a float, nothing for a semicolon or comma.  The type
// area holds at least count + 1 bytes and its size is a multiple of 4.
struct _binbuf {
    t_messlist *b_messlist;
    t_ptr_int b_magic;
    t_handle b_storage;     // type area, then value area
    t_atom_long b_typesize; // bytes before the value area
    t_atom_long b_count;    // atoms stored
    t_atom_long b_used;     // bytes in use: type area plus values
    // Evaluations of this buffer under way, and the storage blocks they
    // may still be walking after a change moved the buffer to a new block.
    t_atom_long b_evaldepth;
    void *b_retired;
};

// Bytes of value that an atom of the type takes in the storage.
inline t_atom_long zam_binbuf_valuesize(short type) {
    return (type == A_SEMI || type == A_COMMA) ? 0 : ZAM_BINBUF_WORD;
}

// The buffer as a binbuf, or null when x is not a live object of the
// "binbuf" class.
t_binbuf *zam_binbuf_check(void *x);

// The binbuf error flag: set when storage fails to grow, cleared at the
// start of each text conversion.
bool zam_binbuf_error(void);

// Evaluates a buffer's messages under a check of their receivers (see
// ZamReceiverCheck); no receiver is given.
void *zam_binbuf_eval_checked(void *x, short argc, t_atom *argv, const ZamReceiverCheck *check);

// The check that the load evaluation (binbuf_loadeval without a receiver:
// the messages of a patcher file) puts on its receivers: begin makes the
// context of one load (given the object the messages are meant for, or
// null), end releases it, told the load's result, and answers what the
// load answers.  The patcher library installs it.
struct ZamLoadCheck {
    void *(*begin)(t_object *target);
    bool (*allow)(t_symbol *name, t_object *receiver, t_symbol *selector, void *context);
    void (*sent)(t_symbol *name, t_object *receiver, t_symbol *selector, void *result, void *context);
    void *(*end)(void *context, void *result);
    // Asked first, given the buffer: false refuses the whole load (it
    // answers null and nothing is evaluated).
    bool (*accept)(void *binbuf);
};
// Installs the check (null: none); the one installed before.
const ZamLoadCheck *zam_binbuf_setloadcheck(const ZamLoadCheck *check);

// ---- Symbol conversions shared by binbufs and atombufs. ----

// Converts one atom as binbuf_set does: ";" and "," become separators,
// "$N" (N 1 to 9) a dollar atom, "$N..." a dollar symbol, and backslash
// escapes are removed.  Atoms other than symbols are left alone.
void zam_binbuf_convertsym(t_atom *a);
// The atom made ready for saving (separators and dollars as symbols,
// escapes added); false for a kind that cannot be saved (objects).
bool zam_binbuf_saveatom(const t_atom *in, t_atom *out);
// Appends the "#P" message of a box whose text has n atoms; src holds the
// first of them, at most 4,096 (more posts the warning `truncated`).
t_zam_err zam_binbuf_savebox(void *dst, t_symbol *classsym, short a, short b, short c, t_atom_long d,
                             short hidden, short user, const t_atom *src, t_atom_long n, const char *truncated);

// ---- The lexer and the text writer (core/data/cmdlex.cpp). ----

// readatom over a const text.
bool zam_cmdlex_readatom(char *token, const char *text, t_atom_long *pos, t_atom_long len, t_atom *a);

// The escaped text of a symbol: a leading "$" and digit 1 to 9 gets a
// backslash in front, and each ; , \ and " gets one before it.  Writes at
// most cap - 1 bytes and a terminator; returns the full escaped length.
size_t zam_cmdlex_escape(const char *text, char *out, size_t cap);
// True when the text holds a character that zam_cmdlex_escape escapes.
bool zam_cmdlex_needsescape(const char *text);

// Destination of the text writer; put returns false when it cannot take
// the text (memory is short).
class ZamTextSink {
public:
    virtual bool put(const char *text, size_t n) = 0;

protected:
    ~ZamTextSink() = default;
};

// Writes atoms as text one after the other: spaces between atoms, ";"
// followed by a carriage return, escaped and quoted symbols, floats
// without trailing zeros.
class ZamAtomWriter {
public:
    explicit ZamAtomWriter(ZamTextSink &out) : m_out(out) {}
    bool write(const t_atom &a);

private:
    ZamTextSink &m_out;
    bool m_first = true;
    bool m_nospace = false;
};

// A text written into a handle from its start, gathered in pieces of a
// few kilobytes; after finish the handle holds exactly the text.
class ZamHandleSink final : public ZamTextSink {
public:
    explicit ZamHandleSink(t_handle h) : m_h(h) {}
    bool put(const char *text, size_t n) override;
    // Writes what is gathered; false when the handle could not grow.
    bool finish();
    size_t size() const { return m_len + m_fill; }

private:
    bool flush();
    t_handle m_h;
    size_t m_len = 0;  // bytes in the handle
    size_t m_fill = 0; // bytes gathered in m_buf
    bool m_failed = false;
    char m_buf[4096];
};

// The writer's float text: "%f" without trailing zeros, the point kept,
// corrected for float noise when the preference is on.
void zam_cmdlex_floattext(double value, char *out, size_t cap);

// The preference "floatdisplaycorrection" (initially on); the preference
// layer binds this char.
extern "C" ZAM_EXPORT char g_cmdlex_floatdisplaycorrection;

// ---- Calls into the loader and the built-in objects.  Each has a weak
// minimal form in core/data/binbuf.cpp that the owning layer replaces. ----

extern "C" {
// 1 while an outermost load is under way.
ZAM_EXPORT extern char g_loader_inlowload;
// The next "#0" number of a patcher loaded with arguments (from 1000).
ZAM_EXPORT extern t_atom_long g_zam_dollzerocount;
// The ten "#" arguments: #0 a fresh number, then at most nine of argv,
// then long 0; *outcount becomes 10.
ZAM_EXPORT void argpad(short argc, const t_atom *argv, short *outcount, t_atom *out);
// A table made from a handle of count 32-bit values, or null.
ZAM_EXPORT void *tabfromhandle(t_handle h, t_atom_long count);
// The compiled patcher format: reading a file into x and writing x to a
// file.  0, or an error after posting.
ZAM_EXPORT t_atom_long binbuf_readcompiled(void *x, const char *name, short path);
ZAM_EXPORT t_atom_long binbuf_writecompiled(void *x, const char *name, short path);
}
