// The file-type table: suffixes tied to four-character types, sniffers that
// recognise types by a file's first bytes, and the lookups built on them.
//
// Both lists only ever grow.  Readers walk them without a lock (files are
// typed from the file thread and plug-in threads too); registration appends
// under a writer lock and publishes each new node with a release store, so a
// reader sees either the old end of the list or a complete new node.
#include "core/files/fileformat_internal.h"

#include "zam/zam.h"
#include "zam/zam_path.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first byte of a type is its first letter, in the order fileformat_typetostring unpacks it.
// These five are named because several functions share them; other types are spelled out where
// they are registered.
constexpr t_fourcc kTEXT = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kZAMB = ZAM_FOURCC('z', 'a', 'm', 'b');
constexpr t_fourcc kAPPL = ZAM_FOURCC('A', 'P', 'P', 'L');
// No start-up row or sniffer carries this type. It is the answer fileformat_filetype_foldertest
// gives for a folder that is not a package.
constexpr t_fourcc kFOLD = ZAM_FOURCC('f', 'o', 'l', 'd');
constexpr t_fourcc kILAX = ZAM_FOURCC('i', 'L', 'a', 'X');

// An append-only singly linked list with lock-free readers.
template <class T>
class GrowList {
public:
    // The caller must hold s_write, because m_tail is a plain pointer. On false the list is
    // unchanged and the caller still owns item; on true the item stays reachable for good.
    bool append(T *item) {
        Node *n = new (std::nothrow) Node;
        if (!n) return false;
        // Filled before the release store below, so that a reader who reaches the node also sees
        // its item.
        n->item = item;
        // A null tail means the list is still empty, and the first node must be published through
        // the head instead of a predecessor.
        if (m_tail)
            m_tail->next.store(n, std::memory_order_release);
        else
            m_head.store(n, std::memory_order_release);
        m_tail = n;
        return true;
    }
    // Calls f(item) for each item in order until f answers true; answers
    // the item it stopped at, or null.
    template <class F>
    T *find(F f) const {
        // The acquire loads pair with the release stores in append. Nodes are not unlinked or
        // freed, so n stays valid without a lock; a node appended during the walk may or may not
        // be seen.
        for (Node *n = m_head.load(std::memory_order_acquire); n; n = n->next.load(std::memory_order_acquire))
            if (f(n->item)) return n->item;
        // A callback that answers false throughout turns find into a plain walk over the whole
        // list; the counting and printing code uses it that way.
        return nullptr;
    }

private:
    struct Node {
        T *item = nullptr;
        // Null marks the end of the list. It changes once, when append links the following node.
        std::atomic<Node *> next{nullptr};
    };
    std::atomic<Node *> m_head{nullptr};
    Node *m_tail = nullptr; // writer side only
};

// Order matters here: first_entry takes the earliest row of a suffix, so registration order
// decides which type a suffix with several rows maps to.
GrowList<t_filemap> s_maps;
// At most one sniffer per type. Without a list of types, sniff_with tries them in this order and
// the first match wins.
GrowList<t_sniffer> s_sniffers;
// Tested and set by ensure_made, which runs from fileformat_init and the two registration
// functions. Lookups do not call it, so they see an empty table until one of those has run.
std::atomic<bool> s_made{false};
// Registration may recurse (the first add makes the table, which adds).
std::recursive_mutex s_write;

// Null selects builtin_resolver. fileformat_sysname loads it afresh on each call.
std::atomic<fileformat_resolver> s_resolver{nullptr};

// Fields of a published row that registration may still change.
short map_ambiguous(const t_filemap *m) { return __atomic_load_n(&m->ambiguous, __ATOMIC_ACQUIRE); }
// Adding a known suffix and type again replaces the description while readers may be walking,
// hence the atomic load. The suffix, type and nosub fields stay fixed once a row is published.
t_symbol *map_description(const t_filemap *m) { return __atomic_load_n(&m->description, __ATOMIC_ACQUIRE); }

// Stands in for a missing description, so a row's description is not null.
t_symbol *empty_symbol() { return gensym(""); }

// Works on ASCII letters alone, whatever the locale; bytes above 127 compare exactly.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Null on either side is no match, not even against another null.
bool same_nocase(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // Both strings must end together: ".pat" against ".patch" leaves the loop with 0 on one side
    // and 'c' on the other, and fails.
    return *a == *b;
}

// Copies at most size-1 bytes and terminates.
void copy_cut(char *dst, const char *src, size_t size) {
    // With size 0 there is not even room for the terminator, so nothing is written.
    if (!dst || !size) return;
    size_t n = src ? strlen(src) : 0;
    // With size 256 and a source of 300 bytes, 255 bytes are copied and dst[255] becomes the
    // terminator. A null source gives an empty string.
    if (n >= size) n = size - 1;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

// A missing or empty list means "any type", not "no type". Callers that build a list must keep
// this in mind when it can come out empty.
bool type_listed(t_fourcc type, const t_fourcc *types, t_atom_long n) {
    if (!types || n <= 0) return true;
    for (t_atom_long i = 0; i < n; ++i)
        if (types[i] == type) return true;
    return false;
}

// The earliest row decides: ".pat" answers the kZAMB row, since register_startup_rows adds it
// before the kTEXT one. An empty suffix matches no row.
const t_filemap *first_entry(const char *suffix) {
    if (!suffix || !*suffix) return nullptr;
    return s_maps.find([&](t_filemap *m) { return same_nocase(m->suffix->s_name, suffix); });
}

// True when some row ties the suffix to one of the types.
bool registered_for(const char *suffix, const t_fourcc *types, t_atom_long n) {
    // Looks at every row of the suffix, unlike first_entry. ".pat" with only kTEXT in the list is
    // true here although its first row is kZAMB.
    if (!suffix || !*suffix) return false;
    return s_maps.find([&](t_filemap *m) {
        return same_nocase(m->suffix->s_name, suffix) && type_listed(m->type, types, n);
    }) != nullptr;
}

// The first hit is the only one, because fileformat_installsniffer refuses a second sniffer for a
// type.
const t_sniffer *sniffer_of(t_fourcc type) {
    return s_sniffers.find([&](t_sniffer *s) { return s->type == type; });
}

// ---- The start-up sniffers. ----

t_atom_long sniff_text(void *, const unsigned char *bytes, t_atom_long, t_atom_long count, t_ptr_int, void *) {
    // Printable or white space in the C library's "C" classes.
    for (t_atom_long i = 0; i < count; ++i) {
        // Unsigned, so that a byte such as 0xE9 compares as 233 and is rejected rather than
        // turning negative.
        unsigned char c = bytes[i];
        bool print = c >= 0x20 && c <= 0x7E;
        // '\t' to '\r' is the range 9 to 13: tab, line feed, vertical tab, form feed and carriage
        // return.
        bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!print && !space) return 0;
    }
    // Reached with count 0 as well, so an empty file or block is recognised as text.
    return 1;
}

t_atom_long sniff_compiled(void *, const unsigned char *bytes, t_atom_long, t_atom_long count, t_ptr_int,
                           void *) {
    // The length test is needed here: SniffContext::run holds back short files for byte patterns
    // alone, so this function can be called with 0 or 1 bytes.
    return count >= 2 && bytes[0] == 0x02 && bytes[1] == 0x00;
}

// Patterns are shorts so that -1, which no byte can equal, is free to mean "any byte here".
const short kPatCollective[] = {'z', 'x', '@', 'c'};
// The four -1 entries skip the chunk size at bytes 4 to 7. The form type is cut to three letters,
// so both AIFF and AIFC files match.
const short kPatAIFF[] = {'F', 'O', 'R', 'M', -1, -1, -1, -1, 'A', 'I', 'F'};
const short kPatNeXT[] = {'.', 's', 'n', 'd'};
// Bytes 4 to 7 hold the RIFF size, which differs from file to file, and are skipped.
const short kPatWAVE[] = {'R', 'I', 'F', 'F', -1, -1, -1, -1, 'W', 'A', 'V', 'E'};
const short kPatMidi[] = {'M', 'T', 'h', 'd'};
// The version that follows is left out, so GIF87a and GIF89a both match.
const short kPatGIF[] = {'G', 'I', 'F'};
// Start of image, then the first marker's lead byte.
const short kPatJPEG[] = {0xFF, 0xD8, 0xFF};
// The first four bytes are the size of the leading atom. A file matches when "moov" is that first
// atom; one that begins with another atom does not.
const short kPatMooV[] = {-1, -1, -1, -1, 'm', 'o', 'o', 'v'};

// N is deduced from the array, so the byte count given to the sniffer cannot drift from the
// pattern's real length.
template <size_t N>
void install_pattern(t_fourcc type, const short (&pattern)[N]) {
    // The table keeps the pointer and does not copy the pattern, so the array must last as long as
    // the table, as the constants above do. Dropping const is harmless because
    // fileformat_matchdatasniffer reads it through a const pointer.
    fileformat_installsniffer(type, fileformat_matchdatasniffer, (t_atom_long)N,
                              const_cast<short *>(pattern));
}

// The order of these calls is part of the table: where a suffix appears twice, the earlier call
// gives the type that first_entry answers.
void register_startup_rows() {
    // fileformat_add turns a null description into the empty symbol.
    t_symbol *none = nullptr;
    fileformat_add(gensym(".txt"), kTEXT, 0, none, gensym("textfile"));
    fileformat_add(gensym(".zxo"), kILAX, 0, none, gensym("object"));
    fileformat_add(gensym(".app"), kAPPL, 0, gensym("Application"), gensym("application"));
    fileformat_add(gensym(".pat"), kZAMB, 0, none, gensym("patcher"));
    fileformat_add(gensym(".zxb"), kZAMB, 0, none, gensym("patcher"));
    // The second type for ".pat" makes both of its rows ambiguous. fileformat_filetype_foldertest
    // may then look into the file to choose between kZAMB and kTEXT.
    fileformat_add(gensym(".pat"), kTEXT, 0, none, gensym("patcher"));
    fileformat_add(gensym(".zxf"), ZAM_FOURCC('z', 'x', '@', 'c'), 0, gensym("Collective"), gensym("collective"));
    // nosub is 1 here, so fileformat_stripsuffix leaves ".help" on a name: "x.help" stays "x.help"
    // while "x.pat" becomes "x".
    fileformat_add(gensym(".help"), kZAMB, 1, none, gensym("helpfile"));
    fileformat_add(gensym(".help"), kTEXT, 1, none, gensym("helpfile"));
    fileformat_add(gensym(".zampat"), ZAM_FOURCC('J', 'S', 'O', 'N'), 0, gensym("Zam 5 patcher"), gensym("patcher"));
    fileformat_add(gensym(".zamhelp"), ZAM_FOURCC('J', 'S', 'O', 'N'), 1, gensym("Zam 5 help file"),
                   gensym("helpfile"));
}

// Also the order of trial when no types are given. Text comes first, so a file whose first 16
// bytes are all printable is text even if a pattern below would match. A MIDI file still gets
// through: the zero byte after "MThd" fails sniff_text.
void install_startup_sniffers() {
    // 16 is the most the test will look at; a shorter file is judged on the bytes it has.
    fileformat_installsniffer(kTEXT, sniff_text, 16, nullptr);
    fileformat_installsniffer(kZAMB, sniff_compiled, 16, nullptr);
    install_pattern(ZAM_FOURCC('z', 'x', '@', 'c'), kPatCollective);
    install_pattern(ZAM_FOURCC('A', 'I', 'F', 'F'), kPatAIFF);
    install_pattern(ZAM_FOURCC('N', 'x', 'T', 'S'), kPatNeXT);
    install_pattern(ZAM_FOURCC('W', 'A', 'V', 'E'), kPatWAVE);
    install_pattern(ZAM_FOURCC('M', 'i', 'd', 'i'), kPatMidi);
    install_pattern(ZAM_FOURCC('G', 'I', 'F', 'f'), kPatGIF);
    install_pattern(ZAM_FOURCC('J', 'P', 'E', 'G'), kPatJPEG);
    install_pattern(ZAM_FOURCC('M', 'o', 'o', 'V'), kPatMooV);
}

// Makes the lists on first use.  Call with s_write held.
void ensure_made() {
    // Later calls end here, which makes it cheap for each registration to call this function.
    if (s_made.load(std::memory_order_acquire)) return;
    // Set before the rows go in, because fileformat_add and fileformat_installsniffer call
    // ensure_made again. Set afterwards, the two would recurse without end.
    s_made.store(true, std::memory_order_release);
    register_startup_rows();
    install_startup_sniffers();
}

// ---- Reading a file's first bytes. ----

t_zam_err builtin_resolver(const char *name, short path, char *dst, size_t size) {
    // Until a path table answers for folder IDs, only absolute POSIX names
    // can be reached; collective IDs (positive) never can.
    if (!name || name[0] != '/' || path > 0 || !dst) return ZAM_ERR_GENERIC;
    // The terminator needs a place too, so the longest name that fits has size - 1 characters. A
    // longer one is refused, not cut, since a cut name would denote another file.
    if (strlen(name) >= size) return ZAM_ERR_GENERIC;
    memcpy(dst, name, strlen(name) + 1);
    return ZAM_ERR_NONE;
}

// The state of one sniffing pass over a file or a memory block.
struct SniffContext {
    // Borrowed from the caller and used when the file is opened, so it must outlive the context.
    const char *name = nullptr;
    short path = 0;
    // Not cleared; only the first nread bytes have meaning.
    unsigned char buffer[FILEFORMAT_SNIFF_BYTES];
    // Doubles as the offset in buffer where the next read continues.
    t_atom_long nread = 0;
    // Stays -1 for a memory block, which makes read_to do nothing.
    int fd = -1;
    bool opened = false;  // the file was opened (or the block copied)
    bool failed = false;  // opening failed: sniffing ends with no type
    // The length of the whole file or block, not of the part in buffer; it is handed on to each
    // test.
    t_ptr_int size = 0;
    t_fourcc result = 0;
    t_fourcc trying = 0;

    ~SniffContext() {
        // The context owns the descriptor, so it is passed by reference; a copy would close the
        // same descriptor twice.
        if (fd >= 0) ::close(fd);
    }

    // Opens the file for reading and notes its size.  Only regular files
    // are read (a folder or a device is not a file to sniff), and the open
    // does not wait on a named pipe.
    bool open_file() {
        // Set before anything can fail, so that opening is tried once per pass.
        opened = true;
        char sys[FILEFORMAT_NAME_CHARS];
        if (fileformat_sysname(name, path, sys, sizeof sys) != ZAM_ERR_NONE) return false;
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC
        // keeps the descriptor out of programs started meanwhile.
        fd = ::open(sys, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return false;
        struct stat st;
        // On this failure fd stays set and the destructor closes it.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        size = (t_ptr_int)st.st_size;
        return true;
    }

    // Reads on from where the last read ended, up to `want` bytes in all.
    void read_to(t_atom_long want) {
        // Sniffers of one pass share the buffer: after one that wanted 16 bytes, a pattern of 12
        // reads nothing more. want stays within the buffer because fileformat_installsniffer
        // limits each count to FILEFORMAT_SNIFF_BYTES.
        while (fd >= 0 && nread < want) {
            ssize_t got = ::read(fd, buffer + nread, size_t(want - nread));
            if (got < 0 && errno == EINTR) continue;
            // End of file and read errors both stop the reading; the sniffer is then judged on
            // what has arrived.
            if (got <= 0) break;
            nread += (t_atom_long)got;
        }
    }

    // Runs one sniffer; true when it recognises the bytes.
    bool run(const t_sniffer *s) {
        if (failed) return false;
        // The file is opened by the first sniffer that runs. When none of the asked types has a
        // sniffer, the file is not touched.
        if (!opened && !open_file()) {
            failed = true;
            return false;
        }
        t_atom_long want = s->bytes;
        read_to(want);
        // A sniffer sees no more than the count it was installed with, even when an earlier one
        // has read further.
        t_atom_long avail = nread < want ? nread : want;
        trying = s->type;
        // A byte pattern can only be matched in full: a file shorter than
        // the pattern is not of its type.
        if (s->test == fileformat_matchdatasniffer && avail < want) return false;
        if (s->test(nullptr, buffer, 0, avail, size, s->data)) {
            result = s->type;
            return true;
        }
        return false;
    }
};

// Tries sniffers until one matches or the file cannot be opened. Answers 1 and the type, or 0 with
// the type set to 0.
t_atom_long sniff_with(SniffContext &ctx, t_fourcc *type, const t_fourcc *types, t_atom_long n) {
    bool found = false;
    if (types && n > 0) {
        // The caller's order decides here, not the order of installation, so the preferred type
        // goes first.
        for (t_atom_long i = 0; i < n && !found && !ctx.failed; ++i) {
            const t_sniffer *s = sniffer_of(types[i]);
            // A listed type without a sniffer is passed over and does not end the search.
            if (s) found = ctx.run(s);
        }
    } else {
        // The callback also answers true on a failed open, to end the walk. The item find returns
        // is therefore no proof of a match; found is.
        s_sniffers.find([&](t_sniffer *s) { return ctx.failed || (found = ctx.run(s)); });
    }
    if (type) *type = found ? ctx.result : 0;
    return found ? 1 : 0;
}

// The last component of a name (a resolver may be handed a full name).
const char *last_component(const char *name) {
    const char *slash = strrchr(name, '/');
    return (slash && slash[1]) ? slash + 1 : name;
}

// A folder is a package when its extension is registered for a type whose
// items are packages.  suffix receives "." and the extension (at most 255
// characters of it).
bool posix_package(const char *sys, char *suffix, t_fourcc *type) {
    struct stat st;
    // stat follows symbolic links, so a link to a package folder counts as the package.
    if (!sys || stat(sys, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const char *leaf = last_component(sys);
    const char *dot = strrchr(leaf, '.');
    // A name that is nothing but a dot and letters, such as ".app", has no extension, and neither
    // has one that ends in its dot.
    if (!dot || dot == leaf || !dot[1]) return false;
    char ext[258];
    ext[0] = '.';
    // 255 characters and the terminator at most, which with the leading dot fill 257 of the 258
    // bytes.
    copy_cut(ext + 1, dot + 1, 256);
    const t_filemap *m = first_entry(ext);
    // The first row of the extension decides: "x.zxo" maps to kILAX and is a package, while a
    // folder named "x.txt" maps to kTEXT and is an ordinary folder.
    if (!m || !fileformat_typeisfolder(m->type)) return false;
    // suffix must have room for FILEFORMAT_NAME_CHARS bytes, as the buffers of both callers do.
    copy_cut(suffix, ext, FILEFORMAT_NAME_CHARS);
    *type = m->type;
    return true;
}

} // namespace

extern "C" {

// The exchange hands back the former resolver in the same step, so a caller can put it back later.
fileformat_resolver fileformat_setresolver(fileformat_resolver fn) {
    return s_resolver.exchange(fn);
}

t_zam_err fileformat_sysname(const char *name, short path, char *dst, size_t size) {
    if (!dst || !size) return ZAM_ERR_INVALID_PTR;
    dst[0] = 0;
    // Loaded once: the null test and the call see the same resolver even if another thread
    // replaces it in between.
    fileformat_resolver fn = s_resolver.load();
    t_zam_err err = fn ? fn(name, path, dst, size) : builtin_resolver(name, path, dst, size);
    // A resolver may have written part of a name before failing; callers find an empty string
    // instead.
    if (err != ZAM_ERR_NONE) dst[0] = 0;
    return err;
}

t_atom_long fileformat_isfolder(const char *name, short path) {
    char sys[FILEFORMAT_NAME_CHARS];
    if (fileformat_sysname(name, path, sys, sizeof sys) != ZAM_ERR_NONE) return 0;
    struct stat st;
    // An item that does not exist and one that is a file both answer 0.
    return (stat(sys, &st) == 0 && S_ISDIR(st.st_mode)) ? 1 : 0;
}

// ---- The table. ----

void fileformat_init(void) {
    std::lock_guard<std::recursive_mutex> lock(s_write);
    ensure_made();
}

// Adds a row, or updates the description when suffix and type are already tied together.
// Afterwards the ambiguous marks of the suffix are brought up to date and the kind, if one is
// given, is registered.
void fileformat_add(t_symbol *suffix, t_fourcc type, t_atom_long nosub, t_symbol *description, t_symbol *kind) {
    if (!suffix || !suffix->s_name[0]) {
        error("fileformat: no suffix given");
        return;
    }
    t_symbol *desc = description ? description : empty_symbol();
    {
        std::lock_guard<std::recursive_mutex> lock(s_write);
        // Makes the start-up rows go in first, so a caller's row for a suffix they already use
        // lands behind them.
        ensure_made();
        // The pair of suffix and type is the key. On a repeat just the description is replaced;
        // nosub keeps its first value.
        t_filemap *same = s_maps.find(
            [&](t_filemap *m) { return m->type == type && same_nocase(m->suffix->s_name, suffix->s_name); });
        if (same) {
            __atomic_store_n(&same->description, desc, __ATOMIC_RELEASE);
        } else {
            t_filemap *m = new (std::nothrow) t_filemap;
            if (!m) {
                error("fileformat: out of memory");
                return;
            }
            // Plain writes are enough here, because no reader can reach the row before append
            // publishes it.
            m->suffix = suffix;
            m->type = type;
            m->nosub = nosub;
            m->description = desc;
            m->ambiguous = 0;
            if (!s_maps.append(m)) {
                delete m;
                error("fileformat: out of memory");
                return;
            }
        }
        // Counts the rows of this suffix under the same lock as the insertion, so two
        // registrations cannot both miss each other's row.
        int count = 0;
        s_maps.find([&](t_filemap *m) {
            count += same_nocase(m->suffix->s_name, suffix->s_name) ? 1 : 0;
            return false;
        });
        // Marks the old rows along with the new one: ".pat" with kZAMB alone has 0, and adding
        // kTEXT sets both rows to 1. Nothing sets the mark back, as rows are not removed.
        if (count >= 2) {
            s_maps.find([&](t_filemap *m) {
                if (same_nocase(m->suffix->s_name, suffix->s_name)) __atomic_store_n(&m->ambiguous, (short)1, __ATOMIC_RELEASE);
                return false;
            });
        }
    }
    // Outside this call's lock scope, although during start-up the outer call still holds s_write.
    // It runs for repeated rows too.
    if (kind && kind->s_name[0]) filekind_add(kind, suffix, type, desc);
}

t_zam_err fileformat_installsniffer(t_fourcc type, t_sniffer_fn test, t_atom_long bytes, void *data) {
    if (!test) return ZAM_ERR_GENERIC;
    // The sniffing buffer holds FILEFORMAT_SNIFF_BYTES; a pattern must
    // examine at least one byte, or it would claim every file.
    if (bytes < 0) bytes = 0;
    // Keeps every later read inside SniffContext::buffer.
    if (bytes > FILEFORMAT_SNIFF_BYTES) bytes = FILEFORMAT_SNIFF_BYTES;
    // Tested after the adjustment above, so a negative count for a pattern has become 0 and is
    // refused.
    if (test == fileformat_matchdatasniffer && (bytes == 0 || !data)) return ZAM_ERR_GENERIC;
    std::lock_guard<std::recursive_mutex> lock(s_write);
    ensure_made();
    // The first sniffer of a type stays. Start-up sniffers are already in place by now, so their
    // types cannot be taken over.
    if (sniffer_of(type)) return ZAM_ERR_DUPLICATE;
    t_sniffer *s = new (std::nothrow) t_sniffer;
    if (!s) return ZAM_ERR_OUT_OF_MEM;
    s->type = type;
    s->bytes = bytes;
    s->test = test;
    // Kept as a bare pointer: after success it must stay valid as long as the table. On any error
    // it remains the caller's to free.
    s->data = data;
    if (!s_sniffers.append(s)) {
        delete s;
        return ZAM_ERR_OUT_OF_MEM;
    }
    return ZAM_ERR_NONE;
}

// Builds a byte pattern from a message: argv[0] names the type and each further atom describes one
// byte. The atoms W, * and 65 give the pattern {87, -1, 65}.
void fileformat_definesniffer(void *, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (argc < 1 || !argv || argv[0].a_type != A_SYM || !argv[0].a_w.w_sym) {
        error("definesniffer: expected a file type and the bytes to match");
        return;
    }
    t_fourcc type = 0;
    fileformat_symtofiletype(argv[0].a_w.w_sym, &type);
    t_atom_long count = argc - 1;
    if (count < 1) {
        error("definesniffer: no bytes to match for %s", argv[0].a_w.w_sym->s_name);
        return;
    }
    // Refused here because fileformat_installsniffer would shorten the count silently, and the
    // shorter pattern would match more files.
    if (count > FILEFORMAT_SNIFF_BYTES) {
        error("definesniffer: at most %d bytes can be matched", FILEFORMAT_SNIFF_BYTES);
        return;
    }
    // Belongs to this function until the sniffer is installed; from then on the table holds it and
    // it is not freed.
    short *pattern = static_cast<short *>(sysmem_newptr(t_ptr_size(count) * sizeof(short)));
    if (!pattern) {
        error("definesniffer: out of memory");
        return;
    }
    for (t_atom_long i = 0; i < count; ++i) {
        const t_atom &a = argv[i + 1];
        if (a.a_type == A_SYM && a.a_w.w_sym) {
            const char *text = a.a_w.w_sym->s_name;
            // A symbol stands for one byte, its first: "RIFF" gives 'R' alone, so a word has to be
            // spelled as separate atoms.
            pattern[i] = (strcmp(text, "*") == 0) ? short(-1) : short((unsigned char)text[0]);
        } else if (a.a_type == A_LONG) {
            t_atom_long v = a.a_w.w_long;
            // -1 is allowed as the number form of "*".
            if (v < -1 || v > 255) {
                error("definesniffer: byte value %ld out of range", (long)v);
                sysmem_freeptr(pattern);
                return;
            }
            pattern[i] = short(v);
        } else {
            // Atoms that are neither symbols nor integers match any byte.
            pattern[i] = -1;
        }
    }
    // A type that has a sniffer keeps it; the new pattern is dropped.
    if (fileformat_installsniffer(type, fileformat_matchdatasniffer, count, pattern) != ZAM_ERR_NONE)
        sysmem_freeptr(pattern);
}

t_atom_long fileformat_matchdatasniffer(void *, const unsigned char *bytes, t_atom_long offset, t_atom_long count,
                                        t_ptr_int, void *data) {
    const short *pattern = static_cast<const short *>(data);
    if (!pattern || !bytes || count < 0) return 0;
    // A negative offset counts as 0.
    bytes += offset > 0 ? offset : 0;
    // The pattern carries no length of its own, so count must not exceed its entries.
    // SniffContext::run passes exactly the installed count, having turned away shorter files.
    for (t_atom_long i = 0; i < count; ++i)
        if (pattern[i] != -1 && pattern[i] != bytes[i]) return 0;
    return 1;
}

// A search test over untyped pointers: item is a row and data a suffix as a C string.
t_atom_long fileformat_findbysuffix(void *item, void *data) {
    const t_filemap *m = static_cast<const t_filemap *>(item);
    return (m && data && same_nocase(m->suffix->s_name, static_cast<const char *>(data))) ? 1 : 0;
}

// data is a row that serves as the key; its suffix and type are compared and its other fields
// ignored.
t_atom_long fileformat_findunique(void *item, void *data) {
    const t_filemap *m = static_cast<const t_filemap *>(item);
    const t_filemap *want = static_cast<const t_filemap *>(data);
    if (!m || !want || !want->suffix) return 0;
    return (m->type == want->type && same_nocase(m->suffix->s_name, want->suffix->s_name)) ? 1 : 0;
}

// data points to the type itself. Several rows can match, since one type may have many suffixes.
t_atom_long fileformat_findbytype(void *item, void *data) {
    const t_filemap *m = static_cast<const t_filemap *>(item);
    return (m && data && m->type == *static_cast<const t_fourcc *>(data)) ? 1 : 0;
}

t_atom_long fileformat_findsniffer(void *item, void *data) {
    const t_sniffer *s = static_cast<const t_sniffer *>(item);
    return (s && data && s->type == *static_cast<const t_fourcc *>(data)) ? 1 : 0;
}

void fileformat_printlist(void) {
    s_maps.find([](t_filemap *m) {
        char text[5];
        fileformat_typetostring(m->type, text);
        post("%s -> %s, nosub %ld, ambiguous %d", m->suffix->s_name, text, (long)m->nosub, (int)map_ambiguous(m));
        return false;
    });
}

// ---- Suffixes of names. ----

void fileformat_suffix(const char *name, char *dst) {
    // dst must hold FILEFORMAT_NAME_CHARS bytes, and is emptied first so that a name without a dot
    // leaves an empty suffix.
    if (!dst) return;
    dst[0] = 0;
    if (!name) return;
    // A dot at the very start counts here, so ".pat" is all suffix; fileformat_divide treats that
    // name as all base.
    const char *dot = strrchr(name, '.');
    if (dot) copy_cut(dst, dot, FILEFORMAT_NAME_CHARS);
}

void fileformat_suffix2(const char *name, char *dst) {
    if (!dst) return;
    dst[0] = 0;
    if (!name) return;
    const char *last = strrchr(name, '.');
    if (!last) return;
    const char *second = nullptr;
    // Ends on the last dot before the final one: "a.b.xml" gives ".b.xml", and "a.xml" gives
    // nothing.
    for (const char *p = name; p < last; ++p)
        if (*p == '.') second = p;
    if (second) copy_cut(dst, second, FILEFORMAT_NAME_CHARS);
}

void fileformat_divide(const char *name, char *suffix, char *base) {
    if (suffix) suffix[0] = 0;
    if (base) base[0] = 0;
    if (!name) return;
    // The search starts at the second character, so a leading dot belongs to the base: "song.pat"
    // splits into "song" and ".pat", while ".pat" is a base without a suffix.
    const char *dot = (name[0] != 0) ? strrchr(name + 1, '.') : nullptr;
    if (!dot) {
        copy_cut(base, name, FILEFORMAT_NAME_CHARS);
        return;
    }
    copy_cut(suffix, dot, FILEFORMAT_NAME_CHARS);
    if (base) {
        size_t n = size_t(dot - name);
        if (n >= FILEFORMAT_NAME_CHARS) n = FILEFORMAT_NAME_CHARS - 1;
        memcpy(base, name, n);
        base[n] = 0;
    }
}

// The answer says whether the name has a suffix, not whether it is known: an unregistered one
// gives 1 with type 0.
t_atom_long fileformat_type(const char *name, t_fourcc *type) {
    char suffix[FILEFORMAT_NAME_CHARS];
    fileformat_suffix(name, suffix);
    if (!suffix[0]) {
        if (type) *type = 0;
        return 0;
    }
    if (type) *type = fileformat_suffixtotype(suffix);
    return 1;
}

t_atom_long fileformat_match(const char *name, const t_fourcc *types, t_atom_long n, char *base, t_fourcc *type) {
    char suffix[FILEFORMAT_NAME_CHARS];
    fileformat_suffix(name, suffix);
    const t_filemap *m = first_entry(suffix);
    // Tests the first row of the suffix only, so ".pat" is refused for a list holding just kTEXT.
    // base and type are left as they were on refusal.
    if (!m || !type_listed(m->type, types, n)) return 0;
    if (type) *type = m->type;
    if (base) {
        // The suffix is the tail of the name, so the difference in length is the length of the
        // base: 8 - 4 = 4 for "song.pat".
        size_t n_base = strlen(name) - strlen(suffix);
        if (n_base >= FILEFORMAT_NAME_CHARS) n_base = FILEFORMAT_NAME_CHARS - 1;
        memcpy(base, name, n_base);
        base[n_base] = 0;
    }
    return 1;
}

t_fourcc fileformat_suffixtotype(const char *suffix) {
    const t_filemap *m = first_entry(suffix);
    return m ? m->type : 0;
}

t_symbol *fileformat_suffixtodesc(const char *suffix) {
    const t_filemap *m = first_entry(suffix);
    // Null means the suffix is unknown; a known suffix without a description gives the empty
    // symbol.
    return m ? map_description(m) : nullptr;
}

t_atom_long fileformat_subok(const char *suffix) {
    const t_filemap *m = first_entry(suffix);
    return (m && m->nosub == 0) ? 1 : 0;
}

void fileformat_typetosuffix_description(t_fourcc type, t_symbol **suffixes, t_symbol **descriptions,
                                         t_atom_long *count) {
    if (!count) return;
    // count goes in as the room in the arrays and comes out as the entries stored. With both
    // arrays null the room is 0 and so is the answer.
    t_atom_long capacity = (suffixes || descriptions) ? *count : 0;
    t_atom_long stored = 0;
    s_maps.find([&](t_filemap *m) {
        // Stops when the arrays are full; the caller is not told whether more rows would have
        // followed.
        if (stored >= capacity) return true;
        if (m->type == type) {
            if (suffixes) suffixes[stored] = m->suffix;
            if (descriptions) descriptions[stored] = map_description(m);
            ++stored;
        }
        return false;
    });
    *count = stored;
}

void fileformat_typetosuffix(t_fourcc type, t_symbol **suffixes, t_atom_long *count) {
    fileformat_typetosuffix_description(type, suffixes, nullptr, count);
}

t_atom_long fileformat_suffixcouldmap(const char *name, t_fourcc type) {
    char suffix[FILEFORMAT_NAME_CHARS];
    fileformat_suffix(name, suffix);
    // A name without a suffix says nothing about its type, so it could be any.
    if (!suffix[0]) return 1;
    return registered_for(suffix, &type, 1) ? 1 : 0;
}

void fileformat_typesuffix(const char *name, char *dst, const t_fourcc *types, t_atom_long n) {
    if (!dst) return;
    dst[0] = 0;
    char suffix[FILEFORMAT_NAME_CHARS];
    fileformat_suffix(name, suffix);
    if (!registered_for(suffix, types, n)) return;
    // A double suffix such as ".b.xml" is answered whole when it has a row of its own for these
    // types; otherwise ".xml" alone is answered.
    if (same_nocase(suffix, ".xml")) {
        char two[FILEFORMAT_NAME_CHARS];
        fileformat_suffix2(name, two);
        if (two[0] && registered_for(two, types, n)) {
            copy_cut(dst, two, FILEFORMAT_NAME_CHARS);
            return;
        }
    }
    copy_cut(dst, suffix, FILEFORMAT_NAME_CHARS);
}

// Shortens name in place, and only by a suffix registered for one of the types. Rows with nosub
// keep their suffix unless the nosub argument is nonzero.
void fileformat_stripsuffixnosub(char *name, const t_fourcc *types, t_atom_long n, t_atom_long nosub) {
    if (!name) return;
    char suffix[FILEFORMAT_NAME_CHARS];
    fileformat_typesuffix(name, suffix, types, n);
    if (!suffix[0]) return;
    const t_filemap *m = first_entry(suffix);
    if (m && m->nosub && !nosub) return;
    size_t len = strlen(name), cut = strlen(suffix);
    // Cuts by length, since the suffix is the tail of the name: "song.pat" ends after 8 - 4
    // characters as "song".
    if (cut <= len) name[len - cut] = 0;
}

void fileformat_stripsuffix(char *name, const t_fourcc *types, t_atom_long n) {
    fileformat_stripsuffixnosub(name, types, n, 0);
}

t_atom_long fileformat_strcmp(const char *a, const char *b, const t_fourcc *types, t_atom_long n) {
    if (!a) a = "";
    if (!b) b = "";
    int r = strcmp(a, b);
    // Only a is stripped for the second comparison: "song.pat" equals "song" for kZAMB, but "song"
    // does not equal "song.pat". An empty list means no second try.
    if (r != 0 && n > 0) {
        char stripped[FILEFORMAT_NAME_CHARS];
        // Stripping writes into its argument, so it works on a copy.
        copy_cut(stripped, a, sizeof stripped);
        fileformat_stripsuffix(stripped, types, n);
        r = strcmp(stripped, b);
    }
    return r;
}

// ---- Types as text. ----

void fileformat_typetostring(t_fourcc type, char *text) {
    if (!text) return;
    // Shifts take the highest byte first, whatever the machine's byte order. text must hold five
    // bytes.
    text[0] = char((type >> 24) & 0xFF);
    text[1] = char((type >> 16) & 0xFF);
    text[2] = char((type >> 8) & 0xFF);
    text[3] = char(type & 0xFF);
    text[4] = 0;
}

void fileformat_symtofiletype(t_symbol *s, t_fourcc *type) {
    if (!type) return;
    const char *text = (s && s->s_name) ? s->s_name : "";
    t_fourcc code = 0;
    bool ended = false;
    for (int i = 0; i < 4; ++i) {
        // Once the end is seen, text[i] is not read again; the rest is filled with blanks, so
        // "GIF" becomes 'G', 'I', 'F', ' '. Characters after the fourth are ignored.
        if (!ended && !text[i]) ended = true;
        unsigned char c = ended ? ' ' : (unsigned char)text[i];
        code = (code << 8) | c;
    }
    *type = code;
}

void fileformat_filetypetosym(t_fourcc type, t_symbol **s) {
    if (!s) return;
    char text[5];
    fileformat_typetostring(type, text);
    // The blanks that fileformat_symtofiletype adds are dropped again below, so short types
    // survive the round trip.
    size_t n = strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
    *s = gensym(text);
}

// ---- Packages. ----

t_atom_long fileformat_typeisfolder(t_fourcc type) {
    if (type == kAPPL) return 1;
    // The document types the application declares as packages: plug-in
    // object bundles are folders that count as one file.
    static const t_fourcc kPackageDocumentTypes[] = {kILAX};
    for (t_fourcc t : kPackageDocumentTypes)
        if (t == type) return 1;
    return 0;
}

t_atom_long fileformat_ispackage(t_fileref *ref, char **extension, t_fourcc *type) {
    if (extension) *extension = nullptr;
    if (!ref) return 0;
    char suffix[FILEFORMAT_NAME_CHARS];
    t_fourcc t = 0;
    // The name in the reference is used directly as a system name, without the resolver.
    if (!posix_package(ref->fr_ref.fsr_name, suffix, &t)) return 0;
    if (extension) {
        // The extension without its dot, in a block the caller frees with
        // sysmem_freeptr.
        size_t n = strlen(suffix + 1);
        // If this allocation fails, the extension stays null while the answer is still 1.
        char *ext = static_cast<char *>(sysmem_newptr(n + 1));
        if (ext) memcpy(ext, suffix + 1, n + 1);
        *extension = ext;
    }
    if (type) *type = t;
    return 1;
}

t_atom_long fileformat_ispkg(const char *name, short path, char *suffix, t_fourcc *type) {
    if (suffix) suffix[0] = 0;
    char sys[FILEFORMAT_NAME_CHARS];
    if (fileformat_sysname(name, path, sys, sizeof sys) != ZAM_ERR_NONE) return 0;
    char found[FILEFORMAT_NAME_CHARS];
    t_fourcc t = 0;
    if (!posix_package(sys, found, &t)) return 0;
    if (suffix) copy_cut(suffix, found, FILEFORMAT_NAME_CHARS);
    if (type) *type = t;
    return 1;
}

// ---- Sniffing. ----

t_atom_long fileformat_sniff(const char *name, short path, t_fourcc *type, const t_fourcc *types, t_atom_long n) {
    SniffContext ctx;
    ctx.name = name;
    ctx.path = path;
    return sniff_with(ctx, type, types, n);
}

t_atom_long fileformat_sniffdata(const void *data, t_ptr_int length, t_fourcc *type, const t_fourcc *types,
                                 t_atom_long n) {
    SniffContext ctx;
    // Null data is treated as an empty block, which the text sniffer accepts.
    if (!data || length < 0) length = 0;
    t_ptr_int take = length < FILEFORMAT_SNIFF_BYTES ? length : FILEFORMAT_SNIFF_BYTES;
    if (take > 0) memcpy(ctx.buffer, data, size_t(take));
    ctx.nread = (t_atom_long)take;
    // The full length, even when only its beginning was copied.
    ctx.size = length;
    ctx.opened = true; // nothing to open: the block is the file
    return sniff_with(ctx, type, types, n);
}

t_atom_long fileformat_sniffambiguous(const char *name, short path, const t_filemap *entry, t_fourcc *type) {
    if (type) *type = 0;
    if (!entry || !entry->suffix) return 0;
    // Gathers the types of all rows with the suffix, in table order. ".pat" gives {kZAMB, kTEXT},
    // so the compiled form is tried before plain text.
    std::vector<t_fourcc> types;
    s_maps.find([&](t_filemap *m) {
        if (same_nocase(m->suffix->s_name, entry->suffix->s_name)) types.push_back(m->type);
        return false;
    });
    // An empty list would mean "any type" to sniff_with and let every sniffer try.
    if (types.empty()) return 0;
    return fileformat_sniff(name, path, type, types.data(), (t_atom_long)types.size());
}

// Finds a type by folder, then suffix, then contents. types restricts the last step alone: a
// registered suffix is answered even if its type is not listed.
t_atom_long fileformat_filetype_foldertest(const char *name, short path, t_fourcc *type, const t_fourcc *types,
                                           t_atom_long n, t_atom_long sniff, t_atom_long foldertest) {
    t_fourcc dummy = 0;
    if (!type) type = &dummy;
    *type = 0;
    if (!name) return 0;
    char suffix[FILEFORMAT_NAME_CHARS];
    suffix[0] = 0;
    bool package = false;
    t_fourcc packagetype = 0;
    if (foldertest) {
        // Asked before the plain folder test, because a package is a folder too and would
        // otherwise be answered as kFOLD.
        if (fileformat_ispkg(name, path, suffix, &packagetype)) {
            package = true;
            // A folder has no first bytes to read, so its suffix has to be enough.
            sniff = 0;
        } else if (fileformat_isfolder(name, path)) {
            *type = kFOLD;
            return 1;
        } else {
            fileformat_suffix(name, suffix);
        }
    } else {
        fileformat_suffix(name, suffix);
    }
    if (suffix[0]) {
        const t_filemap *m = first_entry(suffix);
        if (m) {
            t_fourcc found = m->type;
            // The file is read only when its suffix has several types; other suffixes are settled
            // by the table.
            if (sniff && map_ambiguous(m)) {
                t_fourcc sniffed = 0;
                // If no sniffer recognises the file, the type of the first row stands.
                if (fileformat_sniffambiguous(name, path, m, &sniffed)) found = sniffed;
            }
            *type = found;
            return 1;
        }
        if (package) {
            *type = packagetype;
            return 1;
        }
    }
    // No registered suffix: only the contents can tell, and only when the
    // caller allows reading them.
    if (!sniff) return 0;
    return fileformat_sniff(name, path, type, types, n);
}

t_atom_long fileformat_filetype(const char *name, short path, t_fourcc *type, const t_fourcc *types, t_atom_long n,
                                t_atom_long sniff) {
    return fileformat_filetype_foldertest(name, path, type, types, n, sniff, 1);
}

} // extern "C"
