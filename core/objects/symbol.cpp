// Symbols and the symbol table.
//
// A symbol is made once per name and never freed, so names compare by
// pointer.  The 532 static symbols are initial data and resolve in a small
// open-addressed index; names made at run time go into a chained hash of
// 32,749 buckets.  Records and name texts are cut from large blocks, so a new
// symbol rarely calls the allocator.  Everything here runs under one mutex.
#include "core/objects/symbol_internal.h"

#include "zam/zam_commonsyms.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <cstring>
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

// A symbol made at run time: the two symbol words, then the bucket link.
struct ts {
    t_symbol sym;
    ts *next;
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

// All of this is guarded by g_symtab_critical.
bool s_built = false;
t_symbol **s_mess_sym_stat = nullptr;   // kStaticSlots slots
t_symbol **s_mess_sym_estat = nullptr;  // one past the last slot
ts **s_mess_sym_hash = nullptr;         // kBucketCount heads
RecordBlock *s_recblock = nullptr;
int s_recused = 0;
StringBlock *s_strblock = nullptr;
size_t s_strused = 0;
// The name actually looked up when it differs from the caller's (context
// digits put in, or cut to the longest length).
char s_mess_name[kStringBlockSize];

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

// h = (h + c) * c over at most the first 8 bytes (signed), wrapping at 2^32.
uint32_t rawhash(const char *name) {
    uint32_t h = 1;
    for (int i = 0; i < 8 && name[i]; i++) {
        uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i])));
        h = (h + c) * c;
    }
    return h;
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
    s_mess_sym_stat = s_mess_sym_estat = nullptr;
    s_recused = 0;
    s_strused = 0;
    s_built = false;
}

// Makes the blocks, the buckets and the static index once (under the lock).
bool symtab_build() {
    if (s_built) return true;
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
    s_mess_sym_stat = static_cast<t_symbol **>(sysmem_newptrclear(kStaticSlots * sizeof(t_symbol *)));
    if (!s_mess_sym_stat) {
        debug_printf("no space for symtab 4");
        free_blocks();
        return false;
    }
    s_mess_sym_estat = s_mess_sym_stat + kStaticSlots;
    for (t_symbol &s : g_mess_sym_static) {
        t_symbol **slot = s_mess_sym_stat + rawhash(s.s_name) % kStaticSlots;
        while (*slot) {
            if (++slot == s_mess_sym_estat) slot = s_mess_sym_stat;
        }
        *slot = &s;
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
    s_built = true;
    return true;
}

// The name to intern: "---x" becomes the three context digits and "x" while
// the context is in use, and any name is cut to ZAM_SYMBOL_MAXLEN characters
// so that a long name finds the symbol that was stored for it.
const char *effective_name(const char *name) {
    if (s_mess_context_inuse.load(std::memory_order_relaxed) && name[0] == '-' && name[1] == '-' &&
        name[2] == '-' && name[3] != '-' && name[3] != '\0') {
        int sn = s_mess_context_sn.load(std::memory_order_relaxed);
        s_mess_name[0] = static_cast<char>('0' + sn / 100 % 10);
        s_mess_name[1] = static_cast<char>('0' + sn / 10 % 10);
        s_mess_name[2] = static_cast<char>('0' + sn % 10);
        size_t n = strnlen(name + 3, ZAM_SYMBOL_MAXLEN - 3);
        std::memcpy(s_mess_name + 3, name + 3, n);
        s_mess_name[3 + n] = '\0';
        return s_mess_name;
    }
    size_t n = strnlen(name, ZAM_SYMBOL_MAXLEN + 1);
    if (n > ZAM_SYMBOL_MAXLEN) {
        std::memcpy(s_mess_name, name, ZAM_SYMBOL_MAXLEN);
        s_mess_name[ZAM_SYMBOL_MAXLEN] = '\0';
        return s_mess_name;
    }
    return name;
}

t_symbol *lookupsym(const char *name, uint32_t h) {
    t_symbol **slot = s_mess_sym_stat + h % kStaticSlots;
    while (*slot) {
        if (!std::strcmp((*slot)->s_name, name)) return *slot;
        if (++slot == s_mess_sym_estat) slot = s_mess_sym_stat;
    }
    for (ts *r = s_mess_sym_hash[h % kBucketModulus]; r; r = r->next) {
        if (!std::strcmp(r->sym.s_name, name)) return &r->sym;
    }
    return nullptr;
}

// Both blocks are made ready before anything is linked, so a failure leaves
// the table as it was.
t_symbol *newsym(const char *name, uint32_t h) {
    size_t len = std::strlen(name); // at most ZAM_SYMBOL_MAXLEN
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
    std::memcpy(text, name, len + 1);
    s_strused += len + 1;
    ts *r = &s_recblock->rec[s_recused++];
    r->sym.s_name = text;
    r->sym.s_thing = nullptr;
    ts **head = &s_mess_sym_hash[h % kBucketModulus];
    r->next = *head;
    *head = r;
    return &r->sym;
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
    t_symbol *s = nullptr;
    if (!lock()) return nullptr;
    if (symtab_build()) {
        const char *n = effective_name(name);
        uint32_t h = rawhash(n);
        s = lookupsym(n, h);
        if (!s) s = newsym(n, h);
    }
    unlock();
    return s;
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
