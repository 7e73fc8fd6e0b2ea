// Symbols and the symbol table.
//
// A symbol is made once per name and never freed, so names compare by
// pointer.  The 532 static symbols are initial data and resolve in a small
// open-addressed index; names made at run time go into a chained hash of
// 32,749 buckets.  Records and name texts are cut from large blocks, so a new
// symbol rarely calls the allocator.  Looking up a name that exists takes no
// lock; making a new one runs under the one symbol mutex.
#include "core/objects/symbol_internal.h"

#include "zam/zam_commonsyms.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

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

constexpr unsigned kStaticSlots = 1973;     // static index, open addressing
constexpr unsigned kBucketModulus = 32749;  // buckets 0..32748 are used
constexpr unsigned kBucketCount = 32768;    // bucket heads allocated
constexpr int kRecordsPerBlock = 160;
constexpr size_t kStringBlockSize = 32768;  // a block holds ZAM_SYMBOL_MAXLEN + 1
static_assert(kStringBlockSize == ZAM_SYMBOL_MAXLEN + 1, "a longest name fills a block");

// A symbol made at run time: the two symbol words, then the bucket link, the
// name's hash and its length (so that a look-up compares texts only when
// both agree).  A record's fields are set before it is linked and never
// change afterwards.
struct ts {
    t_symbol sym;
    ts *next;
    uint32_t hash;
    uint32_t len;
};

// Blocks are chained through their first word so that mess_free finds them.
struct RecordBlock {
    RecordBlock *link;
    ts rec[kRecordsPerBlock];
};
struct StringBlock {
    StringBlock *link;
    char text[kStringBlockSize];
};

// Readers look names up without the mutex: symbols are never removed, a
// record is complete before it is published at the head of its bucket (a
// release store) and bucket heads are read with acquire loads.  Everything
// that changes (new records, new blocks, the tables themselves) changes
// under g_symtab_critical.  s_ready is published last, once the tables
// exist, and withdrawn first by mess_free.
bool s_ready = false;
// The static index, kStaticSlots words: each holds a static name's hash in
// its high half, the name's length in bits 16 to 31 and the symbol's number
// plus one in bits 0 to 15 (0: an empty slot), so that a probe reads one
// word and compares texts only when hash and length agree.
uint64_t *s_mess_sym_stat = nullptr;
ts **s_mess_sym_hash = nullptr;         // kBucketCount heads
RecordBlock *s_recblock = nullptr;
int s_recused = 0;
StringBlock *s_strblock = nullptr;
size_t s_strused = 0;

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

bool ready() { return __atomic_load_n(&s_ready, __ATOMIC_ACQUIRE); }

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

// A hash over every byte of the name, eight at a time, with the length mixed
// in; names that share a long prefix still spread over the whole table.
uint32_t rawhash(const char *p, size_t n) {
    constexpr uint64_t k0 = 0xa0761d6478bd642full, k1 = 0xe7037ed1a0b428dbull,
                       k2 = 0x8ebc6af09c88c6e3ull;
    uint64_t h = k0 ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) h = mum(h ^ word8(p + i), k1);
    const size_t rest = n - i;
    if (rest) {
        const char *q = p + i;
        uint64_t w;
        if (rest >= 4) {
            w = word4(q) | word4(q + rest - 4) << 32;
        } else {
            w = static_cast<uint64_t>(static_cast<unsigned char>(q[0])) << 16 |
                static_cast<uint64_t>(static_cast<unsigned char>(q[rest >> 1])) << 8 |
                static_cast<unsigned char>(q[rest - 1]);
        }
        h = mum(h ^ w, k2);
    }
    h = mum(h, k1);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

void free_blocks() {
    while (s_strblock) {
        StringBlock *next = s_strblock->link;
        sysmem_freeptr(s_strblock);
        s_strblock = next;
    }
    while (s_recblock) {
        RecordBlock *next = s_recblock->link;
        sysmem_freeptr(s_recblock);
        s_recblock = next;
    }
    sysmem_freeptr(s_mess_sym_hash);
    sysmem_freeptr(s_mess_sym_stat);
    s_mess_sym_hash = nullptr;
    s_mess_sym_stat = nullptr;
    s_recused = 0;
    s_strused = 0;
}

// Makes the blocks, the buckets and the static index once (under the lock).
bool symtab_build() {
    if (s_ready) return true;
    symbols_init();
    s_strblock = static_cast<StringBlock *>(sysmem_newptr(sizeof(StringBlock)));
    if (!s_strblock) {
        debug_printf("no space for symtab");
        return false;
    }
    s_strblock->link = nullptr;
    s_strused = 0;
    s_recblock = static_cast<RecordBlock *>(sysmem_newptr(sizeof(RecordBlock)));
    if (!s_recblock) {
        debug_printf("no space for symtab 2");
        free_blocks();
        return false;
    }
    s_recblock->link = nullptr;
    s_recused = 0;
    s_mess_sym_hash = static_cast<ts **>(sysmem_newptr(kBucketCount * sizeof(ts *)));
    if (!s_mess_sym_hash) {
        debug_printf("no space for symtab 3");
        free_blocks();
        return false;
    }
    for (unsigned i = 0; i < kBucketCount; i++) s_mess_sym_hash[i] = nullptr;
    s_mess_sym_stat = static_cast<uint64_t *>(sysmem_newptrclear(kStaticSlots * sizeof(uint64_t)));
    if (!s_mess_sym_stat) {
        debug_printf("no space for symtab 4");
        free_blocks();
        return false;
    }
    for (uint64_t k = 0; k < ZAM_STATIC_SYMBOL_COUNT; k++) {
        const char *name = g_mess_sym_static[k].s_name;
        const size_t len = std::strlen(name); // static names are short
        const uint32_t h = rawhash(name, len);
        unsigned i = h % kStaticSlots;
        while (s_mess_sym_stat[i]) {
            if (++i == kStaticSlots) i = 0;
        }
        s_mess_sym_stat[i] = static_cast<uint64_t>(h) << 32 | len << 16 | (k + 1);
    }
    static const char *const ports[6] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 6; i++) {
        for (t_symbol &s : g_mess_sym_static) {
            if (!std::strcmp(s.s_name, ports[i])) {
                g_zam_ports[i] = &s;
                break;
            }
        }
    }
    __atomic_store_n(&s_ready, true, __ATOMIC_RELEASE);
    return true;
}

// Looks up the n bytes at p (not necessarily terminated there); needs the
// tables (ready() true or the lock held after a build).  Takes no lock.
t_symbol *lookupsym(const char *p, size_t n, uint32_t h) {
    const uint64_t want = static_cast<uint64_t>(h) << 32 | n << 16;
    for (unsigned i = h % kStaticSlots;;) {
        const uint64_t w = s_mess_sym_stat[i];
        if (!w) break;
        if ((w & ~uint64_t{0xffff}) == want) {
            t_symbol *s = &g_mess_sym_static[(w & 0xffff) - 1];
            if (!std::memcmp(s->s_name, p, n)) return s;
        }
        if (++i == kStaticSlots) i = 0;
    }
    for (ts *r = __atomic_load_n(&s_mess_sym_hash[h % kBucketModulus], __ATOMIC_ACQUIRE); r;
         r = __atomic_load_n(&r->next, __ATOMIC_RELAXED)) {
        if (r->hash == h && r->len == n && !std::memcmp(r->sym.s_name, p, n)) return &r->sym;
    }
    return nullptr;
}

// Under the lock, after a failed look-up.  Both blocks are made ready before
// anything is linked, so a failure leaves the table as it was.
t_symbol *newsym(const char *p, size_t len, uint32_t h) {
    if (s_recused == kRecordsPerBlock) {
        auto *b = static_cast<RecordBlock *>(sysmem_newptr(sizeof(RecordBlock)));
        if (!b) {
            debug_printf("no space for new symbol");
            return nullptr;
        }
        b->link = s_recblock;
        s_recblock = b;
        s_recused = 0;
    }
    if (len + 1 > kStringBlockSize - s_strused) {
        auto *b = static_cast<StringBlock *>(sysmem_newptr(sizeof(StringBlock)));
        if (!b) {
            debug_printf("no space for new string");
            return nullptr;
        }
        b->link = s_strblock;
        s_strblock = b;
        s_strused = 0;
    }
    char *text = s_strblock->text + s_strused;
    std::memcpy(text, p, len);
    text[len] = '\0';
    s_strused += len + 1;
    ts *r = &s_recblock->rec[s_recused++];
    r->sym.s_name = text;
    r->sym.s_thing = nullptr;
    r->hash = h;
    r->len = static_cast<uint32_t>(len);
    ts **head = &s_mess_sym_hash[h % kBucketModulus];
    r->next = *head;
    __atomic_store_n(head, r, __ATOMIC_RELEASE);
    return &r->sym;
}

// The symbol of the n bytes at p (n at most ZAM_SYMBOL_MAXLEN): found without
// the lock when it exists, made under it otherwise.
t_symbol *intern(const char *p, size_t n) {
    const uint32_t h = rawhash(p, n);
    if (ready()) {
        if (t_symbol *s = lookupsym(p, n, h)) return s;
    }
    t_symbol *s = nullptr;
    if (!lock()) return nullptr;
    if (symtab_build()) {
        s = lookupsym(p, n, h);
        if (!s) s = newsym(p, n, h);
    }
    unlock();
    return s;
}

// "---x" while the context is in use: the three context digits, then "x",
// cut to ZAM_SYMBOL_MAXLEN characters in all.
t_symbol *intern_in_context(const char *name) {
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
    return intern(buf, rest + 3);
}

} // namespace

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
    return intern(name, strnlen(name, ZAM_SYMBOL_MAXLEN));
}

t_atom_long symtab_total(void) {
    long dynamic = 0;
    if (!lock()) return ZAM_STATIC_SYMBOL_COUNT;
    if (symtab_build()) {
        for (unsigned i = 0; i < kBucketCount; i++) {
            for (ts *r = s_mess_sym_hash[i]; r; r = r->next) dynamic++;
        }
    }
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
    __atomic_store_n(&s_ready, false, __ATOMIC_RELEASE);
    free_blocks();
    unlock();
}

void sym_hash_stats(t_atom_long small, t_atom_long large, t_atom_long verbose) {
    if (small == 0) small = 16;
    if (large == 0) large = 256;
    if (large < small) large = small + 1;
    std::vector<int> len(kBucketModulus, 0);
    if (!lock()) return;
    if (symtab_build()) {
        for (unsigned i = 0; i < kBucketModulus; i++) {
            for (ts *r = s_mess_sym_hash[i]; r; r = r->next) len[i]++;
        }
    }
    unlock();

    const char *header = "____________SYS_HASH_STATS____________\n";
    cpost("%s", header);
    long total = 0;
    int minlen = 1073741824, maxlen = 0, first = -1, last = -1;
    int empty = 0, nsmall = 0, nmedium = 0, nlarge = 0;
    for (unsigned i = 0; i < kBucketModulus; i++) {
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
    const double slots = kBucketModulus;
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
