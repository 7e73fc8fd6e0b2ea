// Kernel-private parts of collectives: the collective and entry records,
// the entry list with its name index, and what the format, opening and
// merging code share.
#pragma once

#include "zam/zam.h"
#include "zam/zam_collective.h"

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>
#include <vector>

struct _xpcentry {
    t_xpcoll *e_coll;         // owning collective
    t_symbol *e_lname;        // lower-case name: the key of every lookup
    t_uint32 e_offset;        // data position in the collective's file
    t_fourcc e_type;
    t_uint32 e_size;          // data size in bytes
    t_fourcc e_rsrctype;      // 0 unless the entry is one resource
    t_symbol *e_rsrcname;
    t_atom_long e_flags;
    t_atom_long e_rsrcid;
    t_atom_long e_vers;
    t_symbol *e_auth;
    t_fourcc e_creator;
    t_atom_long e_creatorvers;
    t_atom_long e_comp;
    t_atom_long e_cksm;
    t_symbol *e_name;         // case kept
    t_uint32 e_moddate;       // seconds since 1904
    // Merging: the same-named file on disk as seen at the last pass.
    short e_diskpath;
    t_uint32 e_diskmoddate;
    t_uint32 e_disksize;
    t_atom_long e_mergeaction;
};

namespace zamcoll {

// The entries of a collective in list order, and an index from lower-case
// name to the entries of that name (in list order) for the lookups.
class Entries {
public:
    ~Entries();
    void append(t_xpcentry *e);
    // Entries of the name (null when none); every entry, flagged or not.
    const std::vector<t_xpcentry *> *named(t_symbol *lname) const;
    // Re-indexes an entry whose name changed after it was appended.
    void reindex(t_xpcentry *e, t_symbol *oldname);
    std::vector<t_xpcentry *> list;

private:
    std::unordered_map<t_symbol *, std::vector<t_xpcentry *>> m_index;
};

} // namespace zamcoll

struct _xpcoll {
    t_object c_ob;
    t_symbol *c_name;            // file name, empty, or a unique symbol
    zamcoll::Entries *c_entries; // owned
    short c_volid;               // 0 while being written
    short c_filepath;            // folder of the file, or XPCOLL_MEMORY_PATH
    t_filehandle c_fh;
    short c_loadargc;
    t_atom *c_loadargv;
    short c_resfile;
    short c_loading;
    t_atom_long c_refcount;
    void *c_clientarg;
    t_xpcoll_clientfn c_clientfn;
    t_atom_long c_searchflags;   // bit 0: skipped by searches by name
    t_atom_long c_numconflicts;
    t_atom_long c_numunresolved;
    t_atom_long c_conflictsstale;
    t_clock *c_latefree;
    // Writing: the first error met, reported by xpcoll_endwrite.
    t_zam_err c_writeerr;
    bool c_listed;
};

namespace zamcoll {

constexpr t_fourcc kZXC = ZAM_FOURCC('z', 'x', '@', 'c');
constexpr t_fourcc kZAMC = ZAM_FOURCC('z', 'a', 'm', 'c');
constexpr t_fourcc kZXFR = ZAM_FOURCC('z', 'x', 'f', 'r');
constexpr t_fourcc kDLST = ZAM_FOURCC('d', 'l', 's', 't');
constexpr t_fourcc kDIRE = ZAM_FOURCC('d', 'i', 'r', 'e');
constexpr t_fourcc kILAX = ZAM_FOURCC('i', 'L', 'a', 'X');
constexpr t_fourcc kILAF = ZAM_FOURCC('i', 'L', 'a', 'F');
constexpr t_fourcc kXCFM = ZAM_FOURCC('x', 'c', 'f', 'm');
constexpr t_fourcc kRSRC = ZAM_FOURCC('r', 's', 'r', 'c');
constexpr t_fourcc kXDLL = ZAM_FOURCC('x', 'd', 'l', 'l');
constexpr t_fourcc kJSON = ZAM_FOURCC('J', 'S', 'O', 'N');
constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kFOLD = ZAM_FOURCC('f', 'o', 'l', 'd');

// snprintf that tells whether the whole text fitted.
bool fmt(char *dst, size_t cap, const char *format, ...) ZAM_PRINTF(3, 4);

// Longest directory string (name, author, resource name) read or written.
constexpr size_t kMaxString = 511;

// The class of collective records; made by xpcoll_init.
t_class *coll_class();
// Every collective in the order made.
std::vector<t_xpcoll *> &all();
// A new entry record, every field 0 or none.
t_xpcentry *entry_new(t_xpcoll *owner);
// Sets both names of an entry from a name (null: none).
void entry_setname(t_xpcentry *e, const char *name);
// The lower-case symbol of a name.
t_symbol *lower(const char *name);
// True for a name an entry may carry: not empty, no control character, not
// "." or "..", and no "/" unless it is a bundle part name whose pieces are
// plain names.
bool entry_name_ok(const char *name);
// The four-char code as text ("<zero>" for 0), for messages.
std::string fourcc_text(t_fourcc t);
// Big-endian numbers.
inline void put32(unsigned char *p, t_uint32 v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline t_uint32 get32(const unsigned char *p) {
    return (static_cast<t_uint32>(p[0]) << 24) | (static_cast<t_uint32>(p[1]) << 16) |
           (static_cast<t_uint32>(p[2]) << 8) | p[3];
}

// Creates a folder that must not exist yet (an existing item, link or not,
// is never replaced or followed); 0 with its path ID, else -1.
short create_fresh_folder(short parent, const char *name, short *made);
// Writes an entry's bytes into a new file of the destination folder (an
// existing item is never replaced unless replace is set, and a link is never
// followed); 0 or an error code.
t_zam_err write_entry_file(t_xpcoll *x, t_xpcentry *e, const char *name, short destpath, bool replace);
// The whole entry in a new handle.
t_zam_err read_entry(t_xpcoll *x, t_xpcentry *e, t_handle *h);

// Keeps a collective alive while several of its entries are opened and
// closed in turn, leaving its count as it was found (a collective nothing
// references is not freed by the holder going).
struct Hold {
    explicit Hold(t_xpcoll *x) : m_x(x) {
        if (m_x) m_x->c_refcount++;
    }
    ~Hold() {
        if (m_x) m_x->c_refcount--;
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    t_xpcoll *m_x;
};

// The merge messages of the collective class.
void add_merge_methods(t_class *c);

// Tests: the delay of the late free of collectives made in memory.
ZAM_EXPORT void set_latefree_delay(double ms);

} // namespace zamcoll
