// Symbols and the symbol table.
//
// A symbol is made once per name and never freed, so names compare by
// pointer.  The 532 static symbols are initial data; they and the names made
// at run time share one open-addressed table that doubles when half full.
// A run-time symbol's record and its name are cut together from large
// blocks, so a new symbol rarely calls the allocator.  Looking up a name
// that exists takes no lock; making a new one runs under the one symbol
// mutex.
#include "core/objects/symbol_internal.h"

#include "zam/zam_commonsyms.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <emmintrin.h>

t_symbol *ps_int, *ps_bang, *ps_float, *ps_list, *ps_set, *ps_in1, *ps_in2, *ps_ft1, *ps_ft2,
    *ps_assist, *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update, *ps_symbol,
    *ps_monitor, *ps_;

t_symbol *g_zam_ports[6];
t_systhread_mutex g_symtab_critical = nullptr;

#define S(name) { const_cast<char *>(name), nullptr }
// The bound is left to the initialiser so that a wrong count does not compile
// against the declaration in the header.
t_symbol g_mess_sym_static[] = {
    S("zam"), S("new"), S("#N"), S("#P"), S("#T"), S("#K"), S("#L"), S("#X"), S("#B"), S("#C"),
    S("#I"), S("#BP"), S("patcher"), S("vpatcher"), S("vnewobj"), S("vnewex"), S("vmessage"),
    S("vcomment"), S("vbutton"), S("vtoggle"), S("vslider"), S("vnumber"), S("vflonum"),
    S("vinlet"), S("voutlet"), S("button"), S("toggle"), S("message"), S("slider"), S("preset"),
    S("_preset"), S("vpreset"), S("recall"), S("assign"), S("picture"), S("vpicture"),
    S("bpatcher"), S("replace"), S("newobj"), S("newex"), S("comment"), S("number"), S("flonum"),
    S("inlet"), S("outlet"), S("int"), S("float"), S("+"), S("-"), S("*"), S("/"), S("random"),
    S("bangbang"), S("delay"), S("gate"), S("metro"), S("switch"), S("line"), S("timer"), S("seq"),
    S("table"), S("sel"), S("select"), S("selected"), S(">"), S(">="), S("<"), S("<="), S("=="),
    S("!="), S("&"), S("|"), S("&&"), S("||"), S("%"), S("<<"), S(">>"), S("pipe"), S("makenote"),
    S("stripnote"), S("pgmin"), S("pgmout"), S("touchin"), S("touchout"), S("bendin"), S("bendout"),
    S("ctlin"), S("ctlout"), S("polyin"), S("polyout"), S("notein"), S("noteout"), S("midiin"),
    S("midiout"), S("tcin"), S("sysexin"), S("pack"), S("unpack"), S("swap"), S("fswap"),
    S("change"), S("midiparse"), S("midiformat"), S("key"), S("keyup"), S("send"), S("put"), S("s"),
    S("receive"), S("r"), S("value"), S("v"), S("through"), S("vtable"), S("follow"), S("del"),
    S("tabwind"), S("sustain"), S("expr"), S("bag"), S("trigger"), S("t"), S("i"), S("p"),
    S("rtin"), S("INT"), S("FLOAT"), S("lib"), S("if"), S("multi"), S("then"), S("else"), S("out2"),
    S("counter"), S("Counter"), S("grab"), S("pcontrol"), S("thispatcher"), S("bogus"), S("proxy"),
    S("port"), S("sprite"), S("sxformat"), S("bog"), S("setclock"), S("_clox"), S("comlet"),
    S("bang"), S("symbol"), S("list"), S("anything"), S("hook"), S("fasten"), S("connect"),
    S("checkin"), S("clear"), S("clr"), S("clearall"), S("print"), S("qelem"), S("color"),
    S("colorchanged"), S("wcolor"), S("install"), S("set"), S("locate"), S("goto"), S("start"),
    S("stop"), S("record"), S("save"), S("tick"), S("append"), S("prepend"), S("restore"),
    S("psave"), S("front"), S("window"), S("frontcoll"), S("setport"), S("dblclick"), S("end"),
    S("prestore"), S("store"), S("read"), S("write"), S("writeas"), S("eval"), S("flush"), S("inv"),
    S("res"), S("quantile"), S("writeold"), S("debug"), S("border"), S("next"), S("prev"),
    S("size"), S("range"), S("imbed"), S("embed"), S("undo"), S("undoitem"), S("zero"), S("const"),
    S("pop"), S("length"), S("getbits"), S("setbits"), S("get"), S("getwho"), S("load"),
    S("normal"), S("shroud"), S("checksum"), S("ext"), S("reset"), S("reduce"), S("loadbang"),
    S("active"), S("commit"), S("telnet"), S("offscreen"), S("mode"), S("nth"), S("refer"), S("up"),
    S("down"), S("updown"), S("min"), S("cancel"), S("channel"), S("and"), S("jump"), S("free"),
    S("remote"), S("retype"), S("preempt"), S("help"), S("assist"), S("click"), S("mouseup"),
    S("update"), S("paste"), S("dup"), S("wsize"), S("oksize"), S("idle"), S("close"), S("wclose"),
    S("pclose"), S("activate"), S("dialog"), S("scroll"), S("invis"), S("vis"), S("boxvis"),
    S("offset"), S("chkmenu"), S("saveto"), S("savecoll"), S("filename"), S("font"), S("bfont"),
    S("bsize"), S("btext"), S("bclick"), S("pupdate"), S("eachdo"), S("edit"), S("fixwidth"),
    S("lineup"), S("hide"), S("show"), S("lock"), S("rock"), S("dock"), S("setdiv"), S("open"),
    S("folder"), S("include"), S("hidden"), S("flags"), S("info"), S("enable"), S("setrock"),
    S("names"), S("selectall"), S("edclose"), S("edeval"), S("edsave"), S("text"), S("user"),
    S("enter"), S("closebang"), S("find"), S("repo"), S("controller"), S("okclose"), S("otclick"),
    S("clean"), S("dispose"), S("textport"), S("hit"), S("unset"), S("zoom"), S("frame"), S("exec"),
    S("pwrite"), S("search"), S("mute"), S("unmute"), S("menubar"), S("overdrive"), S("resume"),
    S("fixwind"), S("menutitle"), S("item"), S("checkitem"), S("markitem"), S("enableitem"),
    S("apple"), S("saveas"), S("file"), S("pname"), S("newitem"), S("closeitem"), S("#Palette"),
    S("subscribe"), S("egetfn"), S("linkThing"), S("timeline"), S("timelineTrack"), S("event"),
    S("marker"), S("messenger"), S("eventStart"), S("eventEnd"), S("inumber"), S("fnumber"),
    S("#TR"), S("#TL"), S("#TA"), S("timein"), S("timeout"), S("ignoreclick"), S("respondtoclick"),
    S("noclick"), S("notitle"), S("title"), S("in1"), S("in2"), S("in3"), S("in4"), S("in5"),
    S("in6"), S("in7"), S("in8"), S("in9"), S("ft1"), S("ft2"), S("ft3"), S("ft4"), S("ft5"),
    S("ft6"), S("ft7"), S("ft8"), S("ft9"), S("sm1"), S("sm2"), S("sm3"), S("sm4"), S("sm5"),
    S("sm6"), S("sm7"), S("sm8"), S("sm9"), S("zombie"), S("binop1"), S("binop2"), S("shift"),
    S("logic"), S("v2"), S("v3"), S("iaccum"), S("faccum"), S("abs"), S("cut"), S("copy"),
    S("accum"), S("dump"), S("obj"), S("matrix"), S("poly"), S("messfilt"), S("strip"), S("route"),
    S("defer"), S("schedule"), S("modem"), S("printer"), S("clock"), S("patchoutlet"), S("post"),
    S("graphic"), S("link"), S("unlink"), S("blkcopy"), S("myfiles"), S("finder"), S("patchline"),
    S("fix"), S("fixfix"), S("dll"), S("binbuf"), S("patchinlet"), S("toolfile"), S("linknote"),
    S("bfront"), S("back"), S("quit"), S("userconnect"), S("signal"), S("drawline"), S("opened"),
    S("bidle"), S("thisobject"), S("mult"), S("subpatcher"), S("error"), S("disconnect"), S("move"),
    S("script"), S("delete"), S("showbg"), S("showfg"), S("includebg"), S("excludebg"), S("lockbg"),
    S("background"), S("contextmenu"), S("lcolor"), S("origin"), S("setorigin"), S("restoreorigin"),
    S("patcherfile"), S("setbglock"), S("clipregion"), S("class"), S("objectname"), S("sendbox"),
    S("rebind"), S("wobjectname"), S("showconnections"), S("bcut"), S("bclr"), S("bcopy"),
    S("bpaste"), S("bpastepic"), S("bundo"), S("bselected"), S("findwindow"), S("freplace"),
    S("pstate"), S("boxclip"), S("frgb"), S("brgb"), S("bhilite"), S("onecopy"), S("connectcolor"),
    S("sendtoback"), S("bringtofront"), S("rawtitle"), S("global"), S("showpalette"), S("rgb2"),
    S("rgb3"), S("com"), S("offsetfrom"), S("pastereplace"), S("pvar"), S("modulo"), S("save2"),
    S("setfont"), S("macintosh"), S("windows"), S("cursor"), S("widle"), S("showimages"),
    S("wobjectimage"), S("objectimage"), S("imagefilename"), S("imagesettings"), S("redoitem"),
    S("redo"), S("getimage"), S("setimage"), S("bfixwidth"), S("input1"), S("input2"),
    S("bidleout"), S("cursorout"), S("encapsulate"), S("deencapsulate"), S("linecount"), S("poly~"),
    S("parentpatcher"), S("inletinfo"), S("monitor"), S("plus"), S("minus"), S("times"), S("div"),
    S("greaterthan"), S("greaterthaneq"), S("lessthan"), S("lessthaneq"), S("equals"),
    S("notequals"), S("bitand"), S("bitor"), S("logand"), S("logor"), S("shiftleft"),
    S("shiftright"), S("a"), S("b"), S("c"), S("d"), S("e"), S("f"), S(""),
};
#undef S
static_assert(sizeof(g_mess_sym_static) / sizeof(g_mess_sym_static[0]) == ZAM_STATIC_SYMBOL_COUNT,
              "static symbol count");

namespace {

constexpr uint64_t kFirstCapacity = 4096;   // slots of the first table (a power of two)
constexpr unsigned kStatBuckets = 32749;    // buckets of the chain statistics
constexpr size_t kTextBlockSize = 65536;    // records and names are cut from these

// A symbol made at run time: the two symbol words, then its name (the
// record and its text share a cache line for short names).  Its fields are
// set before it is published and never change afterwards.
struct ts {
    t_symbol sym;
    char text[1];
};

// Blocks are chained through their first word so that mess_free finds them.
struct TextBlock {
    TextBlock *link;
    size_t size; // bytes usable after the header
};

// One open-addressed table of every symbol, static and made at run time.
// A slot holds the name's hash (never 0: 0 marks an empty slot) and the
// symbol; a probe reads one 16-byte slot and compares texts only when the
// hashes agree.  Slots are filled under the mutex, the symbol first and the
// hash last (a release store), so that a reader that sees the hash sees the
// symbol.  When the table is half full a table of twice the size replaces
// it; the old one stays until mess_free, as readers may still walk it (a
// name it lacks is then looked up again under the mutex).
struct Slot {
    uint64_t hash;
    t_symbol *sym;
};
struct Table {
    Table *older;
    uint64_t mask;
    uint64_t used;
    uint64_t pad; // slots 16-byte aligned, so that none straddles two cache lines
    Slot slot[1];
};
static_assert(offsetof(Table, slot) % 16 == 0, "slots on 16-byte boundaries");

// Readers look names up without the mutex; everything that changes (new
// symbols, new blocks, new tables) changes under g_symtab_critical.
// s_table is published once the static symbols are in and withdrawn first
// by mess_free.
Table *s_table = nullptr;
TextBlock *s_textblock = nullptr;
size_t s_textused = 0;
long s_dynamic = 0; // symbols made at run time

// Context serial 0..999 and the flag; read by gensym, set from anywhere.
std::atomic<int> s_mess_context_sn{0};
std::atomic<int> s_mess_context_inuse{0};

// False when the mutex could not be made or taken; nothing is touched then.
bool lock() {
    if (systhread_mutex_newlock(&g_symtab_critical, SYSTHREAD_MUTEX_NORMAL) == 0) return true;
    debug_printf("symbol table: cannot take the symbol mutex");
    return false;
}
void unlock() { systhread_mutex_unlock(g_symtab_critical); }

inline Table *current_table() { return __atomic_load_n(&s_table, __ATOMIC_ACQUIRE); }

// The 64x64->128 multiply folded to 64 bits: every input bit reaches every
// output bit.
inline uint64_t mum(uint64_t a, uint64_t b) {
    __uint128_t r = static_cast<__uint128_t>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
inline uint64_t word8(const char *p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline uint64_t word4(const char *p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

constexpr uint64_t kHash0 = 0xa0761d6478bd642full, kHash1 = 0xe7037ed1a0b428dbull,
                   kHash2 = 0x8ebc6af09c88c6e3ull;

// The sixteen bytes at q mixed into seed: one group of a long name.
inline uint64_t mix_group(const char *q, uint64_t seed) { return mum(word8(q) ^ kHash1, word8(q + 8) ^ seed); }

// The end of rawhash for a name of more than sixteen bytes, once every
// group of sixteen before its last sixteen bytes is mixed into seed.
inline uint64_t rawhash_last(const char *p, size_t n, uint64_t seed) {
    // The last sixteen bytes of the name (1 to 16 of them not mixed yet).
    const uint64_t h = mum(kHash1 ^ n, mum(word8(p + n - 16) ^ kHash1, word8(p + n - 8) ^ seed ^ kHash2));
    return h ? h : 1;
}

// A hash over every byte of the name, sixteen at a time, with the length
// mixed in; names that share a long prefix still spread over the whole
// table.  Never 0.
inline uint64_t rawhash(const char *p, size_t n) {
    uint64_t seed = kHash0;
    uint64_t a, b;
    if (n <= 16) {
        if (n >= 4) {
            const size_t mid = (n >> 3) << 2;
            a = word4(p) << 32 | word4(p + mid);
            b = word4(p + n - 4) << 32 | word4(p + n - 4 - mid);
        } else if (n) {
            a = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) << 16 |
                static_cast<uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8 |
                static_cast<unsigned char>(p[n - 1]);
            b = 0;
        } else {
            a = b = 0;
        }
    } else {
        size_t i = n;
        const char *q = p;
        for (; i > 16; i -= 16, q += 16) seed = mix_group(q, seed);
        return rawhash_last(p, n, seed);
    }
    const uint64_t h = mum(kHash1 ^ n, mum(a ^ kHash1, b ^ seed ^ kHash2));
    return h ? h : 1;
}

// Bit i set where byte i of the sixteen at q is 0.  Not instrumented by
// the sanitizers, which would take the bytes after a name's end for reads
// past its allocation (as they do not for the C library's own string
// functions); the callers read only within the name's pages.
__attribute__((no_sanitize_address, no_sanitize_thread)) inline unsigned zeros16(const char *q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
}

// The length of a terminated name (at most ZAM_SYMBOL_MAXLEN) and its
// rawhash in one pass, sixteen bytes at a time.  A sixteen-byte read is made
// only where it cannot reach into the next page, so bytes past the end of
// the name may be read but never a page the name does not touch; near a
// page's end, and for long names, the length is found first instead.
inline size_t scan_hash(const char *p, uint64_t &h) {
    constexpr uintptr_t kPage = 4096;
    constexpr size_t kScanMax = 256;
    auto safe = [](const char *q) { return (reinterpret_cast<uintptr_t>(q) & (kPage - 1)) <= kPage - 16; };
    size_t n;
    if (safe(p)) {
        if (const unsigned m = zeros16(p)) {
            n = static_cast<size_t>(__builtin_ctz(m));
            h = rawhash(p, n);
            return n;
        }
        // The first sixteen bytes hold no end.  On entry for the group at q,
        // every group but the last before q is mixed into seed, as rawhash
        // mixes every group before the name's last sixteen bytes.
        uint64_t seed = kHash0;
        for (const char *q = p + 16; q < p + kScanMax && safe(q); q += 16) {
            const unsigned m = zeros16(q);
            if (m & 1) {
                // The name ends where the group starts.
                n = static_cast<size_t>(q - p);
                h = n == 16 ? rawhash(p, n) : rawhash_last(p, n, seed);
                return n;
            }
            seed = mix_group(q - 16, seed);
            if (m) {
                n = static_cast<size_t>(q - p) + static_cast<size_t>(__builtin_ctz(m));
                h = rawhash_last(p, n, seed);
                return n;
            }
        }
    }
    n = strnlen(p, ZAM_SYMBOL_MAXLEN);
    h = rawhash(p, n);
    return n;
}

// The symbol's place in the chain statistics (which model chained buckets).
inline unsigned stat_bucket(const char *name) {
    const uint64_t h = rawhash(name, std::strlen(name));
    return static_cast<unsigned>((h ^ (h >> 32)) % kStatBuckets);
}

inline bool is_static(const t_symbol *s) {
    return s >= g_mess_sym_static && s < g_mess_sym_static + ZAM_STATIC_SYMBOL_COUNT;
}

// Whether the name (terminated) is the n bytes at p.  Reads only those n
// bytes of each, a word or sixteen bytes at a time, the last group
// overlapping the one before.
inline bool same_name(const char *name, const char *p, size_t n) {
    if (n >= 16) {
        for (size_t i = 0;; i += 16) {
            const size_t at = i + 16 < n ? i : n - 16;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) != 0xffff) return false;
            if (at == n - 16) break;
        }
    } else if (n >= 8) {
        if ((word8(name) ^ word8(p)) | (word8(name + n - 8) ^ word8(p + n - 8))) return false;
    } else if (n >= 4) {
        if ((word4(name) ^ word4(p)) | (word4(name + n - 4) ^ word4(p + n - 4))) return false;
    } else {
        for (size_t i = 0; i < n; i++)
            if (name[i] != p[i]) return false;
    }
    return name[n] == 0;
}

// Looks up the n bytes at p (not necessarily terminated there) in table t.
// Takes no lock.
inline t_symbol *lookupsym(const Table *t, const char *p, size_t n, uint64_t h) {
    const uint64_t mask = t->mask;
    for (uint64_t i = h & mask;; i = (i + 1) & mask) {
        const Slot &s = t->slot[i];
        const uint64_t sh = __atomic_load_n(&s.hash, __ATOMIC_ACQUIRE);
        if (!sh) return nullptr;
        if (sh == h) {
            t_symbol *sym = __atomic_load_n(&s.sym, __ATOMIC_RELAXED);
            if (same_name(sym->s_name, p, n)) return sym;
        }
    }
}

Table *table_new(uint64_t capacity) {
    auto *t = static_cast<Table *>(
        sysmem_newptrclear(sizeof(Table) + (capacity - 1) * sizeof(Slot)));
    if (!t) return nullptr;
    t->mask = capacity - 1;
    return t;
}

// Under the lock: the slot of a new hash in t (which has room).
void table_put(Table *t, uint64_t h, t_symbol *sym) {
    uint64_t i = h & t->mask;
    while (t->slot[i].hash) i = (i + 1) & t->mask;
    __atomic_store_n(&t->slot[i].sym, sym, __ATOMIC_RELAXED);
    __atomic_store_n(&t->slot[i].hash, h, __ATOMIC_RELEASE);
    t->used++;
}

// Under the lock: room for one more symbol, in a larger table if the
// current one is half full.  False without memory (nothing changed).
bool table_room() {
    Table *t = s_table;
    if ((t->used + 1) * 2 <= t->mask + 1) return true;
    Table *bigger = table_new((t->mask + 1) * 2);
    if (!bigger) return false;
    for (uint64_t i = 0; i <= t->mask; i++)
        if (t->slot[i].hash) table_put(bigger, t->slot[i].hash, t->slot[i].sym);
    bigger->older = t;
    __atomic_store_n(&s_table, bigger, __ATOMIC_RELEASE);
    return true;
}

// Under the lock.  The table is withdrawn first, so that look-ups from now
// on take the lock and find nothing of what goes.
std::atomic<unsigned> s_generation{0};

void free_all() {
    s_generation.fetch_add(1, std::memory_order_release);
    Table *t = s_table;
    __atomic_store_n(&s_table, nullptr, __ATOMIC_RELEASE);
    while (s_textblock) {
        TextBlock *next = s_textblock->link;
        sysmem_freeptr(s_textblock);
        s_textblock = next;
    }
    while (t) {
        Table *older = t->older;
        sysmem_freeptr(t);
        t = older;
    }
    s_textused = 0;
    s_dynamic = 0;
}

// Makes the table with the static symbols once (under the lock).
bool symtab_build() {
    if (s_table) return true;
    symbols_init();
    Table *t = table_new(kFirstCapacity);
    if (!t) {
        debug_printf("no space for symtab");
        return false;
    }
    for (t_symbol &s : g_mess_sym_static) {
        const size_t len = std::strlen(s.s_name); // static names are short
        const uint64_t h = rawhash(s.s_name, len);
        // A name given twice keeps its first symbol.
        if (!lookupsym(t, s.s_name, len, h)) table_put(t, h, &s);
    }
    static const char *const ports[6] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; i++) g_zam_ports[i] = lookupsym(t, ports[i], 1, rawhash(ports[i], 1));
    s_textblock = nullptr;
    s_textused = 0;
    s_dynamic = 0;
    __atomic_store_n(&s_table, t, __ATOMIC_RELEASE);
    return true;
}

// Where in block b, from `used` on, a record of `need` bytes goes: a
// record that fits in a cache line is not cut by a line's end, so that a
// look-up reads one line of it.  At most the block's size.
size_t record_place(const TextBlock *b, size_t used, size_t need) {
    constexpr size_t kLine = 64;
    const size_t off = reinterpret_cast<uintptr_t>(reinterpret_cast<const char *>(b + 1) + used) % kLine;
    if (need <= kLine && off + need > kLine) used += kLine - off;
    return used < b->size ? used : b->size;
}

// Under the lock, after a failed look-up.  The record is made and the table
// has room before anything is published, so a failure leaves the table as
// it was.
t_symbol *newsym(const char *p, size_t len, uint64_t h) {
    const size_t need = (offsetof(ts, text) + len + 1 + 15) & ~size_t{15};
    if (!s_textblock || need > s_textblock->size - record_place(s_textblock, s_textused, need)) {
        const size_t size = need > kTextBlockSize ? need : kTextBlockSize;
        auto *b = static_cast<TextBlock *>(sysmem_newptr(sizeof(TextBlock) + size));
        if (!b) {
            debug_printf("no space for new symbol");
            return nullptr;
        }
        b->link = s_textblock;
        b->size = size;
        s_textblock = b;
        s_textused = 0;
    }
    if (!table_room()) {
        debug_printf("no space for new symbol");
        return nullptr;
    }
    s_textused = record_place(s_textblock, s_textused, need);
    auto *r = reinterpret_cast<ts *>(reinterpret_cast<char *>(s_textblock + 1) + s_textused);
    s_textused += need;
    std::memcpy(r->text, p, len);
    r->text[len] = '\0';
    r->sym.s_name = r->text;
    r->sym.s_thing = nullptr;
    table_put(s_table, h, &r->sym);
    s_dynamic++;
    return &r->sym;
}

// The symbol of the n bytes at p (n at most ZAM_SYMBOL_MAXLEN): found without
// the lock when it exists, made under it otherwise.
inline t_symbol *intern(const char *p, size_t n, uint64_t h) {
    if (const Table *t = current_table()) {
        if (t_symbol *s = lookupsym(t, p, n, h)) return s;
    }
    t_symbol *s = nullptr;
    if (!lock()) return nullptr;
    if (symtab_build()) {
        s = lookupsym(s_table, p, n, h);
        if (!s) s = newsym(p, n, h);
    }
    unlock();
    return s;
}

// "---x" while the context is in use: the three context digits, then "x",
// cut to ZAM_SYMBOL_MAXLEN characters in all.
__attribute__((noinline)) t_symbol *intern_in_context(const char *name) {
    const size_t rest = strnlen(name + 3, ZAM_SYMBOL_MAXLEN - 3);
    char local[256];
    std::unique_ptr<char[]> big;
    char *buf = local;
    if (rest + 3 > sizeof local) {
        big.reset(new (std::nothrow) char[rest + 3]);
        if (!big) return nullptr;
        buf = big.get();
    }
    const int sn = s_mess_context_sn.load(std::memory_order_relaxed);
    buf[0] = static_cast<char>('0' + sn / 100 % 10);
    buf[1] = static_cast<char>('0' + sn / 10 % 10);
    buf[2] = static_cast<char>('0' + sn % 10);
    std::memcpy(buf + 3, name + 3, rest);
    return intern(buf, rest + 3, rawhash(buf, rest + 3));
}

} // namespace

unsigned zam_symbols::generation() { return s_generation.load(std::memory_order_acquire); }

extern "C" {

void symbols_init(void) {
    static const struct {
        t_symbol **ps;
        const char *name;
    } binds[] = {
        {&ps_int, "int"},           {&ps_bang, "bang"},         {&ps_float, "float"},
        {&ps_list, "list"},         {&ps_set, "set"},           {&ps_in1, "in1"},
        {&ps_in2, "in2"},           {&ps_ft1, "ft1"},           {&ps_ft2, "ft2"},
        {&ps_assist, "assist"},     {&ps_anything, "anything"}, {&ps_dblclick, "dblclick"},
        {&ps_click, "click"},       {&ps_enable, "enable"},     {&ps_update, "update"},
        {&ps_symbol, "symbol"},     {&ps_monitor, "monitor"},   {&ps_, ""},
    };
    for (const auto &b : binds) {
        for (t_symbol &s : g_mess_sym_static) {
            if (!std::strcmp(s.s_name, b.name)) {
                *b.ps = &s;
                break;
            }
        }
    }
}

t_symbol *gensym(const char *name) {
    if (!name) {
        debug_printf("gensym: null name");
        name = "";
    }
    if (name[0] == '-' && name[1] == '-' && name[2] == '-' && name[3] != '-' && name[3] != '\0' &&
        s_mess_context_inuse.load(std::memory_order_relaxed))
        return intern_in_context(name);
    uint64_t h;
    const size_t n = scan_hash(name, h);
    return intern(name, n, h);
}

t_atom_long symtab_total(void) {
    long dynamic = 0;
    if (!lock()) return ZAM_STATIC_SYMBOL_COUNT;
    if (symtab_build()) dynamic = s_dynamic;
    unlock();
    // Posted outside the lock: a console listener may make symbols.
    post("%ld static symbols", static_cast<long>(ZAM_STATIC_SYMBOL_COUNT));
    return static_cast<t_atom_long>(ZAM_STATIC_SYMBOL_COUNT + dynamic);
}

void utils_setcontext(void *, t_atom_long n) {
    // The magnitude's last three digits, so a negative n gives digits too.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    s_mess_context_sn.store(static_cast<int>(m % 1000));
}

t_atom_long utils_usecontext(t_atom_long flag) {
    return s_mess_context_inuse.exchange(flag != 0 ? 1 : 0);
}

void mess_init(void) {
    if (!lock()) return;
    bool ok = symtab_build();
    unlock();
    if (ok) common_symbols_init();
}

void mess_free(void) {
    // The common table holds symbols that are about to go.
    common_symbols_free();
    if (!lock()) return;
    free_all();
    unlock();
}

void sym_hash_stats(t_atom_long small, t_atom_long large, t_atom_long verbose) {
    if (small == 0) small = 16;
    if (large == 0) large = 256;
    if (large < small) large = small + 1;
    // The symbols made at run time, counted per bucket of a chained table
    // of kStatBuckets buckets over the same hash.
    std::vector<int> len(kStatBuckets, 0);
    if (!lock()) return;
    if (symtab_build()) {
        const Table *t = s_table;
        for (uint64_t i = 0; i <= t->mask; i++) {
            const t_symbol *sym = t->slot[i].sym;
            if (t->slot[i].hash && !is_static(sym)) len[stat_bucket(sym->s_name)]++;
        }
    }
    unlock();

    const char *header = "____________SYS_HASH_STATS____________\n";
    cpost("%s", header);
    long total = 0;
    int minlen = 1073741824, maxlen = 0, first = -1, last = -1;
    int empty = 0, nsmall = 0, nmedium = 0, nlarge = 0;
    for (unsigned i = 0; i < kStatBuckets; i++) {
        int l = len[i];
        if (verbose) cpost("sym_hash[%d] len:%d\n", static_cast<int>(i), l);
        total += l;
        if (l == 0) {
            empty++;
        } else {
            if (l < minlen) minlen = l;
            if (l > maxlen) maxlen = l;
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
        if (l < small) nsmall++;
        else if (l <= large) nmedium++;
        else nlarge++;
    }
    const double slots = kStatBuckets;
    cpost("%s", header);
    cpost("total symbols:%d\n", static_cast<int>(total));
    cpost("min slot len:%d\n", minlen);
    cpost("rez slot len:%d\n", maxlen);
    cpost("average slot len:%f\n", total / slots);
    cpost("first non-empty slot:%d\n", first);
    cpost("last non-empty slot:%d\n", last);
    cpost("total empty slots:%d\n", empty);
    cpost("total small (<%d) slots:%d\n", static_cast<int>(small), nsmall);
    cpost("total medium (>%d,<%d) slots:%d\n", static_cast<int>(small), static_cast<int>(large), nmedium);
    cpost("total large (>%d) slots:%d\n", static_cast<int>(large), nlarge);
    cpost("percent: empty=%f; small=%f; medium=%f; large=%f\n", empty / slots, nsmall / slots,
          nmedium / slots, nlarge / slots);
}

} // extern "C"
