// Kernel-private parts of the path module: the path table, the volume map,
// the name conversion core, the resolution of (path ID, name) pairs to
// POSIX names, the links to subsystems built elsewhere, and the records
// behind folder iteration and file handles.
#pragma once

#include "zam/zam_filehandle.h"
#include "zam/zam_path.h"

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

namespace zampath {

// ---------------------------------------------------------------------------
// Bounded string helpers.
// ---------------------------------------------------------------------------

// Copies src into dst (cap bytes); false (dst empty) when it does not fit.
bool copy_text(char *dst, size_t cap, const char *src);
// Appends src to dst (cap bytes); false (dst unchanged) when it does not fit.
bool append_text(char *dst, size_t cap, const char *src);
// Joins a POSIX folder name and an item name with one '/'; false when too long.
bool join_sys(char *dst, size_t cap, const char *folder, const char *name);
// True for a name of one item inside a folder: not empty, not "." or "..",
// no '/', at most PATH_FILENAME_MAXLEN bytes.
bool plain_name(const char *name);
// The absolute name of the running program, as path_getappfileref recorded
// it ("" before that or when it is unknown).
const char *app_file();

// ---------------------------------------------------------------------------
// Name conversion.
// ---------------------------------------------------------------------------

// The fixed names a conversion depends on: the boot volume, and the
// absolute (slash style) names of the application and support folders;
// support may be null or empty when there is no support folder.
struct NameContext {
    const char *boot;
    const char *app;
    const char *support;
};

// path_nameconform with the given fixed names.
ZAM_EXPORT short nameconform(const char *src, char *dst, long style, long kind, const NameContext &ctx);

// ---------------------------------------------------------------------------
// Volumes: every mounted file system other than the root is a volume named
// after its mount point's last name.  The boot form of a name on such a
// volume is "/Volumes/<name>/...", which the operating system knows under
// the mount point.
// ---------------------------------------------------------------------------

struct Volume {
    std::string name;
    std::string mount; // POSIX name of the mount point, no trailing '/'
};

// The volumes of a mount table in the text form of /proc/self/mountinfo.
// Pseudo file systems, mount points that are no folders, and names that are
// empty, taken, or the boot or support volume's are left out.
ZAM_EXPORT std::vector<Volume> parse_mountinfo(const std::string &text, bool check_folders);
// A POSIX name to its boot form and back; false when the result is too long.
ZAM_EXPORT bool sys_to_boot(const char *sys, char *out, size_t cap, const std::vector<Volume> &vols);
ZAM_EXPORT bool boot_to_sys(const char *boot, char *out, size_t cap, const std::vector<Volume> &vols);
// The same with the live mount table (reread when it changes).
bool sys_to_boot(const char *sys, char *out, size_t cap);
bool boot_to_sys(const char *boot, char *out, size_t cap);
// The live volumes (a copy).
std::vector<Volume> volumes();

// ---------------------------------------------------------------------------
// The path table: slots 1..size-1 hold folder records (slot 0 is never
// used); a record's ID is -slot.  IDs are signed 16-bit, so the table never
// holds more than 32,767 folders.
// ---------------------------------------------------------------------------

class ZAM_EXPORT PathTable {
public:
    PathTable(size_t start_slots, size_t grow_by, size_t max_slots);
    ~PathTable();
    PathTable(const PathTable &) = delete;
    PathTable &operator=(const PathTable &) = delete;

    // The ID of a record: its own, an equal registered record's (written
    // into rec), or a new slot's; 0 when the table is full.
    short genpath(t_pathobject *rec);
    // The ID of an equal registered record (written into rec), or 0.
    short lookup(t_pathobject *rec);
    // Copies the record of a negative ID; -1 when there is none.
    int copy(short id, t_pathobject *out);
    // The table's own record of a negative ID, or null; *empty_inside is set
    // when the ID lies inside the table but its slot is empty.
    t_pathobject *record(short id, bool *empty_inside);
    size_t size();
    size_t highwater();

private:
    short lookup_locked(const t_pathobject *rec, uint64_t hash);
    short add_locked(t_pathobject *rec, uint64_t hash, bool *report);
    bool grow_locked();

    std::mutex m_lock;
    t_pathobject **m_slots = nullptr;
    uint64_t *m_hashes = nullptr;
    size_t m_size = 0;
    size_t m_highwater = 0;
    size_t m_grow_by;
    size_t m_max;
    bool m_full_reported = false;
};

// The kernel's one table.
PathTable &table();

// ---------------------------------------------------------------------------
// Resolution of folders and items.
// ---------------------------------------------------------------------------

// The record of a folder path ID (0: the default folder); -1 when none.
int folder_record(short path, t_pathobject *out);
// The POSIX name of a folder path ID; -1 when none.
int folder_sysname(short path, char *out, size_t cap);
// The POSIX name of an item: path < 0 with a plain name (an empty or null
// name is the folder itself when allow_folder is set); path 0 with a name
// holding separators is a path name, else a name in the default folder.
// 0, PATH_ERR_BADNAME, or -1 when the folder is unknown.
int item_sysname(short path, const char *name, char *out, size_t cap, bool allow_folder);
// Any path name to its (unresolved) POSIX name; -1 when it cannot be
// converted.
int name_to_sys(const char *name, char *out, size_t cap);
// The absolute path name of a POSIX name.
int sys_to_absolute(const char *sys, char *out, size_t cap);
// The canonical POSIX name of an existing folder; -1 when it is none.
int canonical_folder(const char *sys, char *out, size_t cap);
// The ID of the folder with that POSIX name (made canonical); 0 when none.
short folder_id(const char *sys);
// The ID of the subfolder `name` of a folder whose POSIX name is known to be
// canonical (a folder reached by the search path walk below its top): a
// plain folder that is no link keeps its joined name, so one lstat replaces
// resolving each part of the name again; a link goes through path_getpath.
short canonical_subfolder(short parent, const char *name, short *outpath);
// Splits a POSIX name into its folder ("/" for the root) and last name.
void split_sys(const char *sys, char *dir, char *leaf);
// The folder record and name of an existing item by its POSIX name: a
// folder gives its own record and an empty name, anything else (a package
// too, when packages is set) its parent and its name.  resolve follows a
// symbolic link at the end.
short parse_sys(const char *sys, t_pathobject *rec, char *filename, bool resolve, bool packages);
// Creates a file when missing (taking the existing-file template's dates)
// or, unless `exclusive`, opens the existing one unchanged, read-write; 0
// with the descriptor, or an error.
int create_sysfile(const char *sys, int *fd, bool exclusive = false);
// path_createsysfile, refusing a name that already exists.
t_zam_err create_sysfile_exclusive(const char *name, short path, t_filehandle *fh);
// The kernel's error code for an errno value.
short errno_code(int e);

// The temporary folder's ID when it has been made, else 0.
short temp_folder_made();
// Removes the run's temporary folder when it has been made and nothing is
// left in it.
void temp_folder_remove();
// The default folder's ID: the first folder of the default list (0 when
// the list is empty).
short default_folder();
// Makes the default list the folder alone (a negative ID), or empties it.
ZAM_EXPORT void set_default_folder(short path);

// The application folder's and the support folder's absolute names (empty
// before start-up), and the live conversion context.
NameContext live_context();

// ---------------------------------------------------------------------------
// Links to subsystems built elsewhere.  Each is called through one function
// here, so that its owner can take it over without touching the callers.
// ---------------------------------------------------------------------------

// The file type of an item from the file-type table (suffix, and contents
// when sniff is set; with foldertest also folders and packages); 0 when
// unknown.
t_uint32 filetype_lookup(const char *name, short path, const t_uint32 *types, long n, bool sniff,
                         bool foldertest);
// 1 when a folder counts as one file (a package), with its type.
bool folder_is_package(const char *name, short path, t_uint32 *type);
// The type the table gives a suffix, or 0.
t_uint32 filetype_of_suffix(const char *suffix);
// Removes the suffix of one of the types from a name, in place.
void strip_type_suffix(char *name, const t_uint32 *types, long n);
// 1 when the name's suffix is of one of the types.
long match_type_suffix(const char *name, const t_uint32 *types, long n, t_uint32 *type);
// Tells the file-type code how to turn (name, path ID) into POSIX names.
void install_filetype_resolver();

// Collectives (positive path IDs), answered by the open collectives.
int collective_gettype(const char *name, short path, t_uint32 *type);
int collective_sourcetype(short path);
int collective_openfile(const char *name, short path, t_filehandle *fh, short perm);
bool collective_exists(const char *name, short path);

// A unique symbol's text ("u" and nine digits).
void unique_name(char *out, size_t cap);

// ---------------------------------------------------------------------------
// Dates: seconds since 1904 from and to Unix seconds.
// ---------------------------------------------------------------------------
constexpr int64_t k_epoch_offset = 2082844800; // 1904-01-01 to 1970-01-01
inline uint64_t date_from_unix(int64_t t) { return t < -k_epoch_offset ? 0 : static_cast<uint64_t>(t + k_epoch_offset); }
inline int64_t date_to_unix(uint64_t d) { return static_cast<int64_t>(d) - k_epoch_offset; }
// Dates are kept in 64 bits; only the interfaces that store 32 bits clamp,
// so a date after 2040 reads as the last representable second, not 1904.
inline t_uint32 date_clamp32(uint64_t d) { return d > UINT32_MAX ? UINT32_MAX : static_cast<t_uint32>(d); }

// ---------------------------------------------------------------------------
// Text encodings of text files.
// ---------------------------------------------------------------------------

enum class Encoding { Utf8, Utf16LE, Utf16BE, MacRoman };
// The encoding a text is most likely in.
ZAM_EXPORT Encoding guess_encoding(const unsigned char *text, size_t len);
// The text converted to UTF-8 in a new sysmem block (*out, *outlen); 0, or
// -1 after posting why.
int convert_to_utf8(Encoding enc, const char *text, size_t len, char **out, size_t *outlen);
// The rest of a file whose text is UTF-8 by rule (a JSON file), into h as
// sysfile_readtextfile reads it without line-break changes, except that a
// text in no UTF-16 keeps its bytes: a byte that is not UTF-8 leaves the
// text's other characters as they are (the JSON reader reads such a byte
// as its Mac Roman character).  0 or an error.
ZAM_EXPORT t_zam_err readtextfile_utf8(t_filehandle fh, t_handle h);

} // namespace zampath

// ---------------------------------------------------------------------------
// Records.
// ---------------------------------------------------------------------------

struct _folderstate {
    t_fileref current;   // the current item
    t_pathobject folder; // the folder being read
    long index;          // running index, from 1
    long subfolders;     // subfolders seen
    DIR *dir;            // opened on the first request
};

struct _filestruct {
    int fs_fd;                 // the open file (-1 for memory files)
    t_uint32 fs_flags;         // SYSFILE_ flags
    t_uint32 fs_window;        // window start in the underlying file or memory
    t_uint32 fs_length;        // windows and memory files: length in bytes
    t_uint32 fs_position;      // memory files: position from the window start
    t_handle fs_data;          // memory files: the data
    t_object *fs_owner;        // told "fclose"
    t_uint32 fs_capacity;      // pointer blocks: the block's size
    short fs_path;             // disk files: the folder
    char fs_name[PATH_FILENAME_MAXLEN + 1]; // disk files: the name
};
