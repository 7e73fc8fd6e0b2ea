// The path table and path IDs, the volume map, the fixed folders of the
// application, and the start-up of the path module.
#include "core/files/path_internal.h"
#include "core/files/search_internal.h"
#include "core/files/searchprefs_internal.h"

#include "zam/zam.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace zampath {

// ---------------------------------------------------------------------------
// Bounded strings.
// ---------------------------------------------------------------------------

bool copy_text(char *dst, size_t cap, const char *src) {
    // A text that does not fit is not cut short: dst becomes an empty string and the call returns
    // false, so a caller that ignores the result gets "" and not a wrong path. With cap 4, "abc"
    // fits with its terminator and "abcd" is refused. The memmove lets src overlap dst.
    size_t n = strlen(src);
    if (n >= cap) {
        if (cap) dst[0] = 0;
        return false;
    }
    memmove(dst, src, n + 1);
    return true;
}

// Unlike copy_text, a failed append leaves dst as it was. dst must already be a terminated string,
// because its length is measured first.
bool append_text(char *dst, size_t cap, const char *src) {
    size_t a = strlen(dst), b = strlen(src);
    if (a + b >= cap) return false;
    memmove(dst + a, src, b + 1);
    return true;
}

// The result is built in tmp and copied out only when complete, so dst may be the same buffer as
// folder or name, and it stays untouched on failure.
bool join_sys(char *dst, size_t cap, const char *folder, const char *name) {
    char tmp[PATH_CHAR_MAX];
    size_t a = strlen(folder), b = strlen(name);
    // A slash is added unless folder already ends in one: "/" and "a" give "/a", "/x" and "a" give
    // "/x/a". An empty folder also gets the slash, so "" and "a" give "/a".
    bool slash = !(a && folder[a - 1] == '/');
    // The comparison uses >= so that one byte remains for the terminator, in tmp as well as in
    // dst.
    if (a + b + (slash ? 1 : 0) >= std::min(cap, sizeof tmp)) return false;
    memcpy(tmp, folder, a);
    if (slash) tmp[a++] = '/';
    memcpy(tmp + a, name, b + 1);
    memcpy(dst, tmp, a + b + 1);
    return true;
}

// Accepts a single path component only. Refusing "/", "." and ".." keeps a joined name directly
// inside its folder, which canonical_subfolder relies on when it skips realpath for real folders.
bool plain_name(const char *name) {
    if (!name || !*name) return false;
    if (!strcmp(name, ".") || !strcmp(name, "..")) return false;
    if (strchr(name, '/')) return false;
    return strlen(name) <= PATH_FILENAME_MAXLEN;
}

// Folds the system's many error numbers into the path error codes. Several causes share one code,
// so the original errno can't be recovered from the result; a number not listed becomes
// PATH_ERR_IO.
short errno_code(int e) {
    switch (e) {
    case 0: return 0;
    case ENOENT: return PATH_ERR_NOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS: return PATH_ERR_ACCESS;
    case EEXIST:
    case ENOTEMPTY: return PATH_ERR_DUPLICATE;
    case ENOSPC:
    case EDQUOT: return PATH_ERR_DISKFULL;
    case ENAMETOOLONG: return PATH_ERR_BADNAME;
    case ENOTDIR: return PATH_ERR_NOTFOLDER;
    case EISDIR: return PATH_ERR_NOTAFILE;
    case EMFILE:
    case ENFILE: return PATH_ERR_TOOMANYFILES;
    case EBUSY:
    case ETXTBSY: return PATH_ERR_BUSY;
    case EBADF: return PATH_ERR_WRITEPERM;
    default: return PATH_ERR_IO;
    }
}

// ---------------------------------------------------------------------------
// Volumes.
// ---------------------------------------------------------------------------

namespace {

// File systems that hold no user files.
const char *const k_pseudo_fs[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs",
    "debugfs", "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl",
    "binfmt_misc", "autofs", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs", "squashfs",
    "fuse.gvfsd-fuse", "fuse.portal"};

// The character after the match must end the path or be a slash, so "/dev" covers "/dev" and
// "/dev/shm" but not "/devices". Indexing path[n] is fine here because a successful compare means
// the path has at least n characters.
bool under(const std::string &path, const char *top) {
    size_t n = strlen(top);
    return path.compare(0, n, top) == 0 && (path.size() == n || path[n] == '/');
}

// Mount table fields escape space, tab, newline and backslash as \ooo.
std::string unescape_mount(const std::string &s) {
    // For example "/media/my\040disk" becomes "/media/my disk": 0*64 + 4*8 + 0 = 32, a space. The
    // first digit is limited to 3 so that the value fits in a byte, and a backslash without three
    // valid digits after it is copied as it stands.
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool is_support_volume(const std::string &name) {
    return name.size() == 3 && (name[0] == 'V' || name[0] == 'v') && name[1] == '1' && name[2] == '9';
}

} // namespace

// Turns mount table text into volume names and mount points, keeping the order of the text. It
// keeps no state of its own, and with check_folders false it does not touch the disk, so it can be
// run on any text.
std::vector<Volume> parse_mountinfo(const std::string &text, bool check_folders) {
    std::vector<Volume> vols;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack a newline; it then ends at the end of the text, and pos moves
        // past it to stop the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // id parent major:minor root mountpoint options [optional...] - fstype source ...
        std::vector<std::string> f;
        size_t p = 0;
        while (p < line.size()) {
            size_t q = line.find(' ', p);
            if (q == std::string::npos) q = line.size();
            // Empty fields are dropped, so repeated spaces do not shift the positions used below.
            if (q > p) f.push_back(line.substr(p, q - p));
            p = q + 1;
        }
        if (f.size() < 7) continue;
        std::string fstype;
        // The optional fields before the lone "-" vary in number, so the file system type has to
        // be searched for and not read at a fixed index. The bound i + 1 guarantees that a field
        // follows the dash. Without a dash fstype stays empty, which matches no pseudo file
        // system.
        for (size_t i = 6; i + 1 < f.size(); ++i)
            if (f[i] == "-") {
                fstype = f[i + 1];
                break;
            }
        std::string mount = unescape_mount(f[4]);
        // The root mount is left out: its paths need no translation, and path_getindvolume and
        // pathobject_getname name it with PATH_BOOT_VOLUME themselves.
        if (mount.empty() || mount[0] != '/' || mount == "/") continue;
        while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
        if (under(mount, "/proc") || under(mount, "/sys") || under(mount, "/dev")) continue;
        bool pseudo = false;
        for (const char *fs : k_pseudo_fs)
            if (fstype == fs) pseudo = true;
        if (pseudo) continue;
        std::string name = mount.substr(mount.rfind('/') + 1);
        // The volume name is the last component of the mount point, ended before the first colon
        // or backslash: "/mnt/a:b" is listed as "a". A name that starts with one of them becomes
        // empty and is dropped on the next check.
        size_t cut = name.find_first_of(":\\");
        if (cut != std::string::npos) name.resize(cut);
        // A mount that bears the name of the boot volume would make that name ambiguous, so it
        // gets no entry; its paths then pass through the conversions unchanged.
        if (name.empty() || name == PATH_BOOT_VOLUME || is_support_volume(name)) continue;
        if (mount.size() > PATH_NAME_MAXLEN) continue;
        if (check_folders) {
            struct stat st;
            if (stat(mount.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        }
        // A later mount on the same point replaces the earlier one; a name
        // that another mount point already holds stays with the first.
        bool taken = false;
        // Names must be unique in the list because boot_to_sys finds a volume by its name alone. A
        // second mount called "usb" is left out, and its files keep their plain system paths.
        for (auto &v : vols) {
            if (v.mount == mount) {
                taken = true;
                break;
            }
            if (v.name == name) taken = true;
        }
        if (!taken) vols.push_back({name, mount});
    }
    return vols;
}

// Rewrites a system path under a mount as "/Volumes/name/...". With "usb" mounted at "/media/usb",
// "/media/usb/a.txt" becomes "/Volumes/usb/a.txt". A path on no listed volume is copied unchanged.
// False means only that the result did not fit, and out is then empty.
bool sys_to_boot(const char *sys, char *out, size_t cap, const std::vector<Volume> &vols) {
    const Volume *best = nullptr;
    size_t len = strlen(sys);
    for (const auto &v : vols) {
        size_t n = v.mount.size();
        // The next character must end the path or be a slash, so "/media/usb" does not claim
        // "/media/usb2". Of several matches the longest mount point wins, since a volume may be
        // mounted inside another.
        if (len >= n && !memcmp(sys, v.mount.data(), n) && (sys[n] == 0 || sys[n] == '/'))
            if (!best || n > best->mount.size()) best = &v;
    }
    if (!best) return copy_text(out, cap, sys);
    std::string s = "/Volumes/" + best->name + (sys + best->mount.size());
    return copy_text(out, cap, s.c_str());
}

// The reverse of sys_to_boot: "/Volumes/usb/a.txt" becomes "/media/usb/a.txt". The whole component
// must equal the volume name. An unknown name is no error; the path is copied as given, so a real
// folder below "/Volumes" still works.
bool boot_to_sys(const char *boot, char *out, size_t cap, const std::vector<Volume> &vols) {
    static const char k_prefix[] = "/Volumes/";
    if (!strncmp(boot, k_prefix, sizeof k_prefix - 1)) {
        const char *name = boot + sizeof k_prefix - 1;
        size_t n = strcspn(name, "/");
        for (const auto &v : vols) {
            if (v.name.size() == n && !memcmp(v.name.data(), name, n)) {
                std::string s = v.mount + (name + n);
                return copy_text(out, cap, s.c_str());
            }
        }
    }
    return copy_text(out, cap, boot);
}

namespace {

// Caches the parsed mount table and reads it again only when the kernel signals a change. The lock
// guards every field, so refresh_locked and any use of vols must happen while it is held.
struct LiveVolumes {
    std::mutex lock;
    std::vector<Volume> vols;
    // Kept open between calls, because the change signal is reported on this descriptor.
    int fd = -1;
    bool loaded = false;

    void refresh_locked() {
        if (fd < 0) fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        bool changed = !loaded;
        if (fd >= 0 && loaded) {
            // The mount table reports a change as an exceptional condition.
            struct pollfd p = {fd, POLLPRI, 0};
            // A timeout of 0 makes this a mere check that does not wait. The poll comes before the
            // read, so a mount made during the read is reported at the next refresh.
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR))) changed = true;
        }
        if (!changed) return;
        loaded = true;
        if (fd < 0) {
            vols.clear();
            return;
        }
        std::string text;
        char buf[4096];
        // The descriptor stays open at the end of the previous read, so it must go back to the
        // start to give the whole table again.
        lseek(fd, 0, SEEK_SET);
        for (;;) {
            ssize_t r = read(fd, buf, sizeof buf);
            // A signal may interrupt the read; that is neither the end of the table nor an error,
            // so the read is tried again.
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            text.append(buf, static_cast<size_t>(r));
        }
        vols = parse_mountinfo(text, true);
    }
};

// Created on first use and not deleted, so the list can still be used while other static objects
// are being destroyed at exit.
LiveVolumes &live_volumes() {
    static LiveVolumes *v = new LiveVolumes;
    return *v;
}

} // namespace

// The lock is held through the conversion, not just the refresh, because another thread's refresh
// could replace lv.vols while it is being walked.
bool sys_to_boot(const char *sys, char *out, size_t cap) {
    auto &lv = live_volumes();
    std::lock_guard<std::mutex> g(lv.lock);
    lv.refresh_locked();
    return sys_to_boot(sys, out, cap, lv.vols);
}

bool boot_to_sys(const char *boot, char *out, size_t cap) {
    auto &lv = live_volumes();
    std::lock_guard<std::mutex> g(lv.lock);
    lv.refresh_locked();
    return boot_to_sys(boot, out, cap, lv.vols);
}

// Returns a copy made under the lock, so the caller can loop over it without holding anything,
// even if the mounts change meanwhile.
std::vector<Volume> volumes() {
    auto &lv = live_volumes();
    std::lock_guard<std::mutex> g(lv.lock);
    lv.refresh_locked();
    return lv.vols;
}

// ---------------------------------------------------------------------------
// The path table.
// ---------------------------------------------------------------------------

namespace {
// The hash only spares string comparisons in lookup_locked; equal hashes are still confirmed with
// strcmp, so a collision costs time but gives no wrong ID. The unsigned arithmetic wraps on
// overflow, and the cast keeps bytes above 127 from being sign-extended.
uint64_t name_hash(const char *s) {
    uint64_t h = 1469598103934665603ull;
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    return h;
}
} // namespace

PathTable::PathTable(size_t start_slots, size_t grow_by, size_t max_slots)
    : m_grow_by(grow_by), m_max(max_slots) {
    m_size = std::min(start_slots, max_slots);
    m_slots = static_cast<t_pathobject **>(calloc(m_size, sizeof *m_slots));
    m_hashes = static_cast<uint64_t *>(calloc(m_size, sizeof *m_hashes));
    // If either array can't be had, both are dropped and the table starts with size 0. Lookups
    // then find nothing, and the first add tries to allocate again through grow_locked.
    if (!m_slots || !m_hashes) {
        free(m_slots);
        free(m_hashes);
        m_slots = nullptr;
        m_hashes = nullptr;
        m_size = 0;
    }
}

PathTable::~PathTable() {
    for (size_t i = 0; i < m_size; ++i)
        if (m_slots[i]) sysmem_freeptr(m_slots[i]);
    free(m_slots);
    free(m_hashes);
}

// The caller must hold m_lock. Both new arrays are made before the old ones are freed, so a failed
// growth leaves the table intact. Only the array of pointers moves: slot numbers, and so the IDs,
// stay the same, and pointers given out by record() remain valid.
bool PathTable::grow_locked() {
    if (m_size >= m_max) return false;
    // The last step is clipped to the maximum: from 32,256 slots a step of 512 gives exactly
    // 32,768.
    size_t n = std::min(m_size + m_grow_by, m_max);
    auto **slots = static_cast<t_pathobject **>(calloc(n, sizeof(t_pathobject *)));
    auto *hashes = static_cast<uint64_t *>(calloc(n, sizeof(uint64_t)));
    if (!slots || !hashes) {
        free(slots);
        free(hashes);
        return false;
    }
    if (m_size) {
        memcpy(slots, m_slots, m_size * sizeof *slots);
        memcpy(hashes, m_hashes, m_size * sizeof *hashes);
    }
    free(m_slots);
    free(m_hashes);
    m_slots = slots;
    m_hashes = hashes;
    m_size = n;
    return true;
}

// The caller must hold m_lock. The search starts at 1 because slot 0 would mean ID 0, which stands
// for the default folder and for failure. Slots above m_highwater are empty, so the scan ends
// there. Slot 5 gives ID -5.
short PathTable::lookup_locked(const t_pathobject *rec, uint64_t hash) {
    for (size_t i = 1; i <= m_highwater && i < m_size; ++i) {
        const t_pathobject *r = m_slots[i];
        if (r && m_hashes[i] == hash && !strcmp(r->po_ref.fsr_name, rec->po_ref.fsr_name))
            return static_cast<short>(-static_cast<int>(i));
    }
    return 0;
}

// Searches without adding. The record's po_id is filled in only when the folder is known;
// otherwise it is left as it was and 0 is returned.
short PathTable::lookup(t_pathobject *rec) {
    if (!rec) return 0;
    uint64_t h = name_hash(rec->po_ref.fsr_name);
    std::lock_guard<std::mutex> g(m_lock);
    short id = lookup_locked(rec, h);
    if (id) rec->po_id = id;
    return id;
}

short PathTable::genpath(t_pathobject *rec) {
    if (!rec) return 0;
    // A record that already carries an ID is returned at once without looking at its name, so
    // callers must set po_id to 0 in a new record before they pass it here.
    if (rec->po_id) return rec->po_id;
    uint64_t h = name_hash(rec->po_ref.fsr_name);
    bool report = false;
    short id = add_locked(rec, h, &report);
    // Said once, and outside the lock: a console listener may ask for paths.
    if (report) error("path table is full: no more folders can be given a path ID");
    return id;
}

// Takes m_lock itself, unlike lookup_locked and grow_locked, so it must not be called with the
// lock held. It returns 0 when the table is full or memory runs out; only the first refusal to
// grow sets *report.
short PathTable::add_locked(t_pathobject *rec, uint64_t h, bool *report) {
    std::lock_guard<std::mutex> g(m_lock);
    // Looking up and adding under one hold of the lock: two threads asking
    // for the same new folder get one ID.
    short id = lookup_locked(rec, h);
    if (id) {
        rec->po_id = id;
        return id;
    }
    // The first free slot is sought above the highest used one. If the array ends there,
    // grow_locked makes room, and slot, equal to the old size, becomes the first new entry.
    size_t slot = m_highwater + 1;
    while (slot < m_size && m_slots[slot]) ++slot;
    if (slot >= m_size) {
        if (!grow_locked()) {
            if (!m_full_reported) {
                m_full_reported = true;
                *report = true;
            }
            return 0;
        }
    }
    // The table keeps its own copy, so the caller's record may live on the stack. The ID is
    // written both into that copy and into the caller's record.
    auto *copy = static_cast<t_pathobject *>(sysmem_newptr(sizeof(t_pathobject)));
    if (!copy) return 0;
    memcpy(copy, rec, sizeof *copy);
    id = static_cast<short>(-static_cast<int>(slot));
    copy->po_id = id;
    m_slots[slot] = copy;
    m_hashes[slot] = h;
    if (slot > m_highwater) m_highwater = slot;
    rec->po_id = id;
    return id;
}

// Hands out a copy taken under the lock. ID 0 is refused here; folder_record is what turns it into
// the default folder first.
int PathTable::copy(short id, t_pathobject *out) {
    if (id >= 0 || !out) return -1;
    // Widening to int before negating matters: -32,768 has no positive counterpart in 16 bits. As
    // an int it becomes slot 32,768, which the bounds check rejects.
    size_t slot = static_cast<size_t>(-static_cast<int>(id));
    std::lock_guard<std::mutex> g(m_lock);
    if (slot >= m_size || !m_slots[slot]) return -1;
    memcpy(out, m_slots[slot], sizeof *out);
    return 0;
}

// Returns the table's own record, not a copy, so the caller must not free it. It stays valid after
// the lock is released because records are freed only in the destructor. empty_inside tells an
// unused slot within the array from an ID beyond it.
t_pathobject *PathTable::record(short id, bool *empty_inside) {
    if (empty_inside) *empty_inside = false;
    if (id >= 0) return nullptr;
    size_t slot = static_cast<size_t>(-static_cast<int>(id));
    std::lock_guard<std::mutex> g(m_lock);
    if (slot >= m_size) return nullptr;
    if (!m_slots[slot] && empty_inside) *empty_inside = true;
    return m_slots[slot];
}

size_t PathTable::size() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_size;
}

size_t PathTable::highwater() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_highwater;
}

PathTable &table() {
    // Slots 1..32,767: the IDs -1..-32,767 of a signed 16-bit number.
    static PathTable *t = new PathTable(1024, 512, 32768);
    return *t;
}

// ---------------------------------------------------------------------------
// Fixed folders and the default folder.
// ---------------------------------------------------------------------------

namespace {

// Filled in by path_init and read afterwards without a lock. An ID of 0 means that the folder was
// not found or not yet looked for.
struct FixedFolders {
    char appfile[PATH_CHAR_MAX] = {0}; // the application's executable
    short app = 0;
    // Set only when the program runs from a bundle; otherwise it stays 0.
    short contents = 0;
    short resources = 0;
    short support = 0;
    char appname[PATH_CHAR_MAX] = {0};     // absolute name of the application folder
    char supportname[PATH_CHAR_MAX] = {0}; // absolute name of the support folder
};

FixedFolders g_fixed;
// Guards g_temp, the ID of the temporary folder, which is 0 until one has been made.
std::mutex g_temp_lock;
short g_temp = 0;

// Shortens the path in place: "/a/b" becomes "/a", "/a" becomes "/", and "/" stays "/". Text
// without a slash is left alone.
void parent_of(char *path) {
    char *s = strrchr(path, '/');
    if (!s) return;
    if (s == path)
        path[1] = 0;
    else
        *s = 0;
}

const char *last_of(const char *path) {
    const char *s = strrchr(path, '/');
    return s ? s + 1 : path;
}

} // namespace

const char *app_file() { return g_fixed.appfile; }

// Path ID 0 names the first folder of the default list.
short default_folder() { return zamsearch::default_get(); }

short temp_folder_made() {
    std::lock_guard<std::mutex> g(g_temp_lock);
    return g_temp;
}
void temp_folder_remove() {
    char sys[PATH_CHAR_MAX];
    const short temp = temp_folder_made();
    // rmdir removes only an empty folder, so one that still has files in it is left in place.
    if (temp && folder_sysname(temp, sys, sizeof sys) == 0) rmdir(sys);
}
void set_default_folder(short path) { zamsearch::default_set(path); }

NameContext live_context() {
    return NameContext{PATH_BOOT_VOLUME, g_fixed.appname, g_fixed.supportname};
}

// Resolves links, "." and ".." and accepts only an existing folder, so that one folder has one
// spelling and the path table can compare names as text. The resolved name is in separate memory
// until it is copied, so out may be the same buffer as sys.
int canonical_folder(const char *sys, char *out, size_t cap) {
    if (!sys || !*sys) return -1;
    char *real = realpath(sys, nullptr);
    if (!real) return -1;
    struct stat st;
    int r = -1;
    if (stat(real, &st) == 0 && S_ISDIR(st.st_mode) && copy_text(out, cap, real)) r = 0;
    free(real);
    return r;
}

short canonical_subfolder(short parent, const char *name, short *outpath) {
    if (!outpath) return -1;
    t_pathobject rec;
    if (!plain_name(name) || folder_record(parent, &rec)) return -1;
    t_pathobject sub;
    sub.po_id = 0;
    if (!join_sys(sub.po_ref.fsr_name, sizeof sub.po_ref.fsr_name, rec.po_ref.fsr_name, name)) return -1;
    struct stat st;
    // lstat does not follow a link. The parent's name is already canonical, so a real subfolder
    // joined to it is canonical too and realpath can be spared. Anything else goes through
    // path_getpath, which resolves a link to a folder and fails for a plain file.
    if (lstat(sub.po_ref.fsr_name, &st) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) return path_getpath(parent, name, outpath);
    short id = table().genpath(&sub);
    if (!id) return -1;
    *outpath = id;
    return 0;
}

// Gives the ID of an existing folder, adding it to the table if it is new. 0 means failure here,
// not the default folder.
short folder_id(const char *sys) {
    t_pathobject rec;
    rec.po_id = 0;
    if (canonical_folder(sys, rec.po_ref.fsr_name, sizeof rec.po_ref.fsr_name)) return 0;
    return table().genpath(&rec);
}

int folder_record(short path, t_pathobject *out) {
    if (!out) return -1;
    // The default folder may itself be unset, so the value is tested again after the substitution;
    // only negative IDs reach the table.
    if (path == 0) path = default_folder();
    if (path >= 0) return -1;
    return table().copy(path, out);
}

int folder_sysname(short path, char *out, size_t cap) {
    t_pathobject rec;
    if (folder_record(path, &rec)) return -1;
    return copy_text(out, cap, rec.po_ref.fsr_name) ? 0 : -1;
}

int name_to_sys(const char *name, char *out, size_t cap) {
    char boot[PATH_CHAR_MAX];
    if (!name || !*name) return -1;
    if (path_nameconform(name, boot, PATH_STYLE_SLASH, PATH_KIND_BOOT)) return -1;
    // Only a name that conforms to an absolute path is accepted, because a relative one would
    // depend on the current directory.
    if (boot[0] != '/') return -1;
    return boot_to_sys(boot, out, cap) ? 0 : -1;
}

int sys_to_absolute(const char *sys, char *out, size_t cap) {
    char boot[PATH_CHAR_MAX];
    char abs[PATH_CHAR_MAX];
    if (!sys_to_boot(sys, boot, sizeof boot)) return -1;
    if (path_nameconform(boot, abs, PATH_STYLE_SLASH, PATH_KIND_ABSOLUTE)) return -1;
    return copy_text(out, cap, abs) ? 0 : -1;
}

// Turns a folder ID and a name into a system path without checking that the item exists. A folder
// that can't be resolved gives -1, an unusable name PATH_ERR_BADNAME. An empty name stands for the
// folder itself, if allow_folder permits it.
int item_sysname(short path, const char *name, char *out, size_t cap, bool allow_folder) {
    if (!out) return -1;
    bool empty = !name || !*name;
    if (path > 0) return -1;
    // With ID 0, a name that contains separators is taken as a full path and the default folder
    // plays no part. A name without them falls through and is looked up in the default folder.
    if (path == 0 && !empty) {
        t_atom_long flag = 0;
        if (path_namehasseparators(name, &flag)) return name_to_sys(name, out, cap) ? PATH_ERR_BADNAME : 0;
    }
    char folder[PATH_CHAR_MAX];
    if (folder_sysname(path, folder, sizeof folder)) return -1;
    if (empty) {
        if (!allow_folder) return PATH_ERR_BADNAME;
        return copy_text(out, cap, folder) ? 0 : PATH_ERR_BADNAME;
    }
    if (!plain_name(name)) return PATH_ERR_BADNAME;
    return join_sys(out, cap, folder, name) ? 0 : PATH_ERR_BADNAME;
}

} // namespace zampath

using namespace zampath;

extern "C" {

// ---------------------------------------------------------------------------
// Table and IDs.
// ---------------------------------------------------------------------------

short pathobject_genpath(t_pathobject *rec) { return table().genpath(rec); }
short pathobject_genpath_dir(t_pathobject *rec) { return table().genpath(rec); }
// The second argument is ignored; the result is the same as from pathobject_genpath.
short pathobject_genpath_pack(t_pathobject *rec, short) { return table().genpath(rec); }

short pathobject_frompath(t_pathobject *rec, short path) {
    if (!rec) return -1;
    return folder_record(path, rec) ? -1 : 0;
}

// Returns the table's own record, which must not be freed or altered. pathobject_newfrompath is
// the call that gives the caller a copy to own.
t_pathobject *path_indexlookup(short path) {
    if (path == 0) path = default_folder();
    bool empty_inside = false;
    t_pathobject *r = table().record(path, &empty_inside);
    if (empty_inside) cpost("path_indexlookup: NULL pointer at %d\n", -static_cast<int>(path));
    return r;
}

t_pathobject *pathobject_newfrompath(short path) {
    t_pathobject rec;
    if (folder_record(path, &rec)) return nullptr;
    auto *copy = static_cast<t_pathobject *>(sysmem_newptr(sizeof rec));
    if (copy) memcpy(copy, &rec, sizeof rec);
    return copy;
}

t_pathobject *pathobject_newfromstring(const char *name) {
    t_pathobject rec;
    if (pathobject_fromstring(&rec, name)) return nullptr;
    auto *copy = static_cast<t_pathobject *>(sysmem_newptr(sizeof rec));
    if (copy) memcpy(copy, &rec, sizeof rec);
    return copy;
}

// Two IDs decide the matter when both records have one, since the table holds each name once. If
// either lacks an ID, the names are compared as text, which works only for canonical names.
short pathobject_equal(const t_pathobject *a, const t_pathobject *b) {
    if (!a || !b) return 0;
    if (a->po_id && b->po_id) return a->po_id == b->po_id;
    return strcmp(a->po_ref.fsr_name, b->po_ref.fsr_name) == 0;
}

short pathobject_fromfsref(t_pathobject *rec, const t_fsref *ref) {
    if (!rec || !ref) return -1;
    t_pathobject tmp;
    tmp.po_id = 0;
    if (canonical_folder(ref->fsr_name, tmp.po_ref.fsr_name, sizeof tmp.po_ref.fsr_name)) return -1;
    memcpy(rec, &tmp, sizeof tmp);
    return 0;
}

short pathobject_tofsref(const t_pathobject *rec, t_fsref *ref) {
    if (!rec || !ref) return -1;
    // memmove, because ref may point at the record's own po_ref.
    memmove(ref, &rec->po_ref, sizeof *ref);
    return 0;
}

// Returns 0 only for an existing item that is neither "/" nor a mount point. A null record and an
// item that can't be examined also give -1, so a nonzero result means that there is no parent to
// climb to.
short pathobject_isroot(const t_pathobject *rec) {
    if (!rec) return -1;
    const char *n = rec->po_ref.fsr_name;
    if (!strcmp(n, "/")) return -1;
    struct stat st;
    if (stat(n, &st) != 0) return -1;
    for (const auto &v : volumes())
        if (v.mount == n) return -1;
    return 0;
}

short pathobject_getparent(const t_pathobject *rec, t_pathobject *out) {
    if (!rec || !out) return -1;
    if (pathobject_isroot(rec)) return -1;
    t_pathobject tmp;
    tmp.po_id = 0;
    // The work is done on tmp, so rec and out may be the same record, as in
    // pathobject_getparent_inplace, and out is unchanged on failure.
    copy_text(tmp.po_ref.fsr_name, sizeof tmp.po_ref.fsr_name, rec->po_ref.fsr_name);
    parent_of(tmp.po_ref.fsr_name);
    if (canonical_folder(tmp.po_ref.fsr_name, tmp.po_ref.fsr_name, sizeof tmp.po_ref.fsr_name)) return -1;
    // Only fills in an ID the parent already has; asking for a parent does not use up a table
    // slot. path_getname calls genpath afterwards because it has to return an ID.
    table().lookup(&tmp);
    memcpy(out, &tmp, sizeof tmp);
    return 0;
}

short pathobject_getparent_inplace(t_pathobject *rec) { return pathobject_getparent(rec, rec); }

short pathobject_subfolder(const t_pathobject *parent, const char *name, t_pathobject *out) {
    if (!parent || !out || !plain_name(name)) return -1;
    t_pathobject tmp;
    tmp.po_id = 0;
    char full[PATH_CHAR_MAX];
    if (!join_sys(full, sizeof full, parent->po_ref.fsr_name, name)) return -1;
    // The joined name may be a link to a folder elsewhere; the record then holds the link's
    // target, not the joined name.
    if (canonical_folder(full, tmp.po_ref.fsr_name, sizeof tmp.po_ref.fsr_name)) return -1;
    table().lookup(&tmp);
    memcpy(out, &tmp, sizeof tmp);
    return 0;
}

short pathobject_subfolder_inplace(t_pathobject *rec, const char *name) {
    return pathobject_subfolder(rec, name, rec);
}

// The buffer must hold PATH_CHAR_MAX bytes, as no size is passed. The root and mounted volumes
// give their volume names; other folders give the last component, so "/home/x" gives "x".
short pathobject_getname(const t_pathobject *rec, char *name) {
    if (!rec || !name) return -1;
    const char *n = rec->po_ref.fsr_name;
    if (!strcmp(n, "/")) return copy_text(name, PATH_CHAR_MAX, PATH_BOOT_VOLUME) ? 0 : -1;
    for (const auto &v : volumes())
        if (v.mount == n) return copy_text(name, PATH_CHAR_MAX, v.name.c_str()) ? 0 : -1;
    return copy_text(name, PATH_CHAR_MAX, last_of(n)) ? 0 : -1;
}

short path_fromfsref(const t_fsref *ref) {
    if (!ref) return 0;
    return folder_id(ref->fsr_name);
}

short path_tofsref(short path, const char *name, t_fsref *out) {
    if (!out) return -1;
    t_fsref tmp;
    if (item_sysname(path, name, tmp.fsr_name, sizeof tmp.fsr_name, true)) return -1;
    struct stat st;
    // lstat makes a link count as existing even if its target is gone. The result is copied to out
    // only after this check.
    if (lstat(tmp.fsr_name, &st) != 0) return -1;
    memcpy(out, &tmp, sizeof tmp);
    return 0;
}

short path_tospec_obsolete(short path, const char *name, t_fsref *out) {
    if (!out) return -1;
    t_fsref tmp;
    const int e = item_sysname(path, name, tmp.fsr_name, sizeof tmp.fsr_name, true);
    if (e) return static_cast<short>(e);
    memcpy(out, &tmp, sizeof tmp);
    // As the older record could, it names a file still to be made.
    struct stat st;
    // out has been filled by now, so a caller can use the name even when PATH_ERR_NOTFOUND comes
    // back.
    return lstat(tmp.fsr_name, &st) == 0 ? 0 : PATH_ERR_NOTFOUND;
}

short path_getpath(short path, const char *name, short *outpath) {
    if (!outpath) return -1;
    t_pathobject folder, sub;
    if (folder_record(path, &folder)) return -1;
    if (pathobject_subfolder(&folder, name, &sub)) return -1;
    short id = table().genpath(&sub);
    if (!id) return -1;
    *outpath = id;
    return 0;
}

// Either output may be null. A folder with no parent, such as the root of a volume, still succeeds
// and sets *parent to 0.
short path_getname(short path, char *name, short *parent) {
    t_pathobject rec, up;
    if (folder_record(path, &rec)) return -1;
    if (name && pathobject_getname(&rec, name)) return -1;
    if (parent) {
        *parent = 0;
        if (pathobject_getparent(&rec, &up) == 0) *parent = table().genpath(&up);
    }
    return 0;
}

short path_isroot(short path) {
    t_pathobject rec;
    if (folder_record(path, &rec)) return -1;
    return pathobject_isroot(&rec);
}

// ---------------------------------------------------------------------------
// Fixed folders.
// ---------------------------------------------------------------------------

void path_getappfileref(void) {
    char buf[PATH_CHAR_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink cuts a long name silently and adds no terminator. A result that fills the space
    // offered may have been cut, so it counts as a failure and leaves appfile empty.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf - 1)) {
        g_fixed.appfile[0] = 0;
        return;
    }
    buf[n] = 0;
    copy_text(g_fixed.appfile, sizeof g_fixed.appfile, buf);
}

short path_getapppath(void) { return g_fixed.app; }
short path_getsupportpath(void) { return g_fixed.support; }
short path_contentspath(void) { return g_fixed.contents; }

short path_getappresourcespath(short *id) {
    if (!id || !g_fixed.resources) return -1;
    *id = g_fixed.resources;
    return 0;
}

short path_tempfolder(void) {
    // The lock is held until the new ID is stored, so two threads asking at once share one folder
    // and do not make two.
    std::lock_guard<std::mutex> g(g_temp_lock);
    if (g_temp) {
        // The folder may have been removed since; make a new one then.
        t_pathobject rec;
        struct stat st;
        if (table().copy(g_temp, &rec) == 0 && stat(rec.po_ref.fsr_name, &st) == 0 && S_ISDIR(st.st_mode))
            return g_temp;
        g_temp = 0;
    }
    const char *base = getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current directory.
    if (!base || base[0] != '/') base = "/tmp";
    char tmpl[PATH_CHAR_MAX];
    // mkdtemp replaces the six X characters in tmpl in place, so they must stay at the end of the
    // name and tmpl must be a writable array.
    if (!join_sys(tmpl, sizeof tmpl, base, "ZamUlk-XXXXXX")) return 0;
    if (!mkdtemp(tmpl)) return 0; // mkdtemp makes the folder with mode 0700
    g_temp = folder_id(tmpl);
    return g_temp;
}

short path_desktopfolder(void) {
    const char *home = getenv("HOME");
    if (!home || home[0] != '/') return 0;
    char desk[PATH_CHAR_MAX];
    if (!join_sys(desk, sizeof desk, home, "Desktop")) return 0;
    return folder_id(desk);
}

// Works only on the first call. The order matters: the executable's path yields the application
// folder, which becomes the default folder and then the base for finding the support folder.
void path_init(void) {
    static bool s_done = false;
    if (s_done) return;
    s_done = true;

    gensym("addpath");
    gensym("removepath");
    t_symbol *tp = gensym("##temppath##");
    if (tp) {
        short (*fn)(void) = path_tempfolder;
        // What is bound to the symbol is the address of path_tempfolder, cast to an object
        // pointer. It is not an object and must not be used as one.
        hook_bind(tp, reinterpret_cast<t_object *>(reinterpret_cast<void *>(fn)));
    }
    gensym("<none>");

    g_fixed.support = 0;
    path_setexistingfile(nullptr, 0);
    table();

    // A path that is already set is kept.
    if (!g_fixed.appfile[0]) path_getappfileref();
    char dir[PATH_CHAR_MAX];
    if (g_fixed.appfile[0] && copy_text(dir, sizeof dir, g_fixed.appfile)) {
        // An application laid out as a bundle (Name/Contents/MacOS/program)
        // lives in the folder that holds the bundle; a plain program in the
        // folder that holds it.
        parent_of(dir); // the program's folder
        char up[PATH_CHAR_MAX], upup[PATH_CHAR_MAX];
        copy_text(up, sizeof up, dir);
        parent_of(up);
        // For "/opt/Foo/Contents/MacOS/prog", dir is "/opt/Foo/Contents/MacOS" and up is
        // "/opt/Foo/Contents". The resources are then in "/opt/Foo/Contents/Resources", and the
        // application folder is "/opt". For "/opt/foo/prog" both the application and resources
        // folders are "/opt/foo".
        bool bundle = !strcmp(last_of(dir), "MacOS") && !strcmp(last_of(up), "Contents");
        if (bundle) {
            g_fixed.contents = folder_id(up);
            char res[PATH_CHAR_MAX];
            g_fixed.resources = join_sys(res, sizeof res, up, "Resources") ? folder_id(res) : 0;
            copy_text(upup, sizeof upup, up);
            parent_of(upup); // the bundle
            parent_of(upup); // the folder that holds it
            g_fixed.app = folder_id(upup);
        } else {
            g_fixed.app = folder_id(dir);
            g_fixed.resources = g_fixed.app;
        }
    }
    t_pathobject rec;
    if (g_fixed.app && table().copy(g_fixed.app, &rec) == 0)
        sys_to_absolute(rec.po_ref.fsr_name, g_fixed.appname, sizeof g_fixed.appname);
    // From here on, path ID 0 resolves to the application folder until another default is set.
    set_default_folder(g_fixed.app);

    // The support folder: "Velmor '19" beside the program, else the
    // application folder itself.
    if (g_fixed.app) {
        short sup = 0;
        if (path_getpath(g_fixed.app, PATH_SUPPORT_FOLDER, &sup) != 0) sup = g_fixed.app;
        g_fixed.support = sup;
        if (table().copy(sup, &rec) == 0)
            sys_to_absolute(rec.po_ref.fsr_name, g_fixed.supportname, sizeof g_fixed.supportname);
    }
    install_filetype_resolver();
    zampathmirror::initclass();
}

// ---------------------------------------------------------------------------
// Older entries.
// ---------------------------------------------------------------------------

void path_getapp(void) {}
void path_getprefpaths(void) {}
void path_saveprefpaths(void) {}
void path_setpermanent(short) {}
short path_setactionpath(short) { return 0; }
short path_getlibraryspec(void *) { return -1; }
t_atom_long path_verbose(void) { return 0; }

// Index 1 is the boot volume and the mounted volumes follow from 2: index 3 reads vols[1] and
// gives refnum -3. An index past the end returns -1, so a caller can count up until that happens.
// The numbers follow the current list and may shift when mounts change.
short path_getindvolume(short index, char *name, short *refnum) {
    if (index < 1) return -1;
    std::string vname;
    if (index == 1) {
        vname = PATH_BOOT_VOLUME;
    } else {
        auto vols = volumes();
        if (static_cast<size_t>(index - 2) >= vols.size()) return -1;
        vname = vols[static_cast<size_t>(index - 2)].name;
    }
    if (name && !copy_text(name, PATH_CHAR_MAX, vname.c_str())) return -1;
    if (refnum) *refnum = static_cast<short>(-index);
    return 0;
}

char *path_returnname(const char *name) {
    // One buffer serves each call, so the returned text holds only until the next call. A null or
    // overlong name gives an empty string, not a null pointer.
    static char s_name[PATH_CHAR_MAX];
    if (!name || !copy_text(s_name, sizeof s_name, name)) s_name[0] = 0;
    return s_name;
}

short path_extension(const char *name, t_uint32 *type, const t_uint32 *list, short n) {
    t_uint32 t = 0;
    long r = name ? match_type_suffix(name, list, n, &t) : 0;
    if (type) *type = r ? t : 0;
    return r ? 1 : 0;
}

short path_zokf_apppath(t_pathobject *rec) {
    if (!rec) return -1;
    Dl_info info;
    // dladdr finds the binary that contains this very function, which may be a library and not the
    // program that loaded it, so the result can differ from path_getappfileref.
    if (!dladdr(reinterpret_cast<void *>(&path_zokf_apppath), &info) || !info.dli_fname) return -1;
    char dir[PATH_CHAR_MAX];
    char *real = realpath(info.dli_fname, nullptr);
    if (!real) return -1;
    bool ok = copy_text(dir, sizeof dir, real);
    free(real);
    if (!ok) return -1;
    parent_of(dir);
    char sup[PATH_CHAR_MAX];
    struct stat st;
    bool has_support = join_sys(sup, sizeof sup, dir, PATH_SUPPORT_FOLDER) && stat(sup, &st) == 0 &&
                       S_ISDIR(st.st_mode);
    // Without a support folder beside the binary, the absolute name is cut where "support" first
    // appears: ".../tools/support/bin" becomes ".../tools/". If the word is absent or the
    // shortened name can't be converted back, the binary's own folder is used.
    if (!has_support) {
        char abs[PATH_CHAR_MAX];
        if (sys_to_absolute(dir, abs, sizeof abs) == 0) {
            char *s = strstr(abs, "support");
            if (s) {
                *s = 0;
                char sys[PATH_CHAR_MAX];
                if (name_to_sys(abs, sys, sizeof sys) == 0) copy_text(dir, sizeof dir, sys);
            }
        }
    }
    t_pathobject tmp;
    tmp.po_id = 0;
    if (canonical_folder(dir, tmp.po_ref.fsr_name, sizeof tmp.po_ref.fsr_name)) return -1;
    // The record gets an ID only if the folder is already in the table; otherwise po_id stays 0
    // and the caller can use pathobject_genpath to obtain one.
    table().lookup(&tmp);
    memcpy(rec, &tmp, sizeof tmp);
    return 0;
}

} // extern "C"
