// Collectives: the chunk format written and read byte for byte, damaged
// directories refused, open collectives found by the file search and opened
// as files, loading their patchers, plug-ins carried inside them, and the
// reference counting with the late release of collectives made in memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "collective_test_support.h"
#include "zam_test_support.h"

namespace {

constexpr t_fourcc kTEXT = fcc("TEXT");
constexpr t_fourcc kJSON = fcc("JSON");

// ---- A stand-in patcher class: records what it was made from, holds the
// collective it came from through "frontcoll" and lets it go when freed. ----

struct Made {
    t_object *obj = nullptr;
    std::string filename;
    long path = 0;
    t_xpcoll *coll = nullptr;
};
std::vector<Made> g_made;

struct Standin {
    t_object ob;
    // A position in g_made and not a pointer to the record, because emplace_back may move the
    // vector's elements when it grows.
    size_t index;
    // A counted reference once standin_frontcoll has set it. standin_new doesn't touch the field,
    // so the check in standin_free relies on object_alloc handing out zeroed memory.
    t_xpcoll *coll;
};
t_class *s_standin = nullptr;

void *standin_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<Standin *>(object_alloc(s_standin));
    if (!x) return nullptr;
    // Taken before emplace_back, so the old size is the position of the new record: the first
    // patcher in a test gets 0, the second 1.
    x->index = g_made.size();
    g_made.emplace_back();
    g_made.back().obj = &x->ob;
    return x;
}
// Gives back the reference taken in standin_frontcoll. A patcher that was never told of a
// collective has nothing to give back. If this was the last reference, the collective is released
// here, inside the freeing of the patcher.
void standin_free(Standin *x) {
    if (x->coll) xpcoll_dereference(x->coll);
}
void standin_filename(Standin *x, t_symbol *name, long path, long) {
    g_made[x->index].filename = name->s_name;
    g_made[x->index].path = path;
}
// Keeps the collective alive for as long as the patcher exists, which is what the loading tests
// count. Meant to arrive once for each object: a second call would overwrite x->coll without
// giving back the first reference.
void standin_frontcoll(Standin *x, t_xpcoll *coll, t_atom_long) {
    x->coll = coll;
    g_made[x->index].coll = coll;
    xpcoll_reference(coll);
}

// Each test gets its own temporary folder, but the list of collectives, the default folder, the
// late-release delay and the plug-in switch belong to the whole process. SetUp notes or sets what
// a test depends on, and TearDown puts it back so that tests don't affect one another.
class Collective : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (s_standin) return;
        // A recording stand-in replaces the patcher class in this program.
        if (t_class *real = class_findbyname(gensym("nobox"), gensym("jpatcher"))) class_free(real);
        s_standin = class_new("jpatcher", as_method(standin_new), as_method(standin_free), sizeof(Standin), nullptr, A_GIMME, 0);
        class_addmethod(s_standin, as_method(standin_filename), "filename", A_SYM, A_LONG, A_LONG, 0);
        // A_CANT because the argument is a plain C pointer, which typed message arguments can't
        // carry. The other method takes a symbol and integers, so it is declared with their types.
        class_addmethod(s_standin, as_method(standin_frontcoll), "frontcoll", A_CANT, 0);
        class_register(gensym("nobox"), s_standin);
    }
    void SetUp() override {
        g_made.clear();
        // Collectives open at this point aren't the test's own. TearDown frees down to this count
        // and no further.
        m_before = zamcoll::all().size();
        m_default = path_getdefault();
        // Searches that name no folder look in the default folder, so pointing it at the temporary
        // tree lets tests find their files by bare name.
        path_setdefault(tree.id(), 0);
    }
    // The loop ends because freeing a collective takes it off the list; it frees whatever the
    // reference count says. A test may therefore end, or stop at a failed assertion, while it
    // still holds references.
    void TearDown() override {
        // Whatever a test left open goes, newest first.
        while (zamcoll::all().size() > m_before) object_free(zamcoll::all().back());
        // Undoes the delay of 30 that the named-data test sets. The switch for plug-in code on the
        // next line is turned off in the same way after the plug-in test.
        zamcoll::set_latefree_delay(60000.);
        g_xpcoll_loadcode = 0;
        if (m_default) path_setdefault(m_default, 0);
    }
    // Writes a collective file: entries (name, type, text, flags, date).
    struct In {
        std::string name;
        t_fourcc type;
        std::string text;
        t_atom_long flags;
        t_uint32 date;
    };
    // Runs the whole writing sequence: begin, add each entry, end, then free the writer. A failed
    // ASSERT in a void helper returns from the helper alone, so the calling test goes on and would
    // fail later at its open.
    void write_collective(const std::string &file, const std::vector<In> &entries) {
        t_xpcoll *w = nullptr;
        ASSERT_EQ(xpcoll_beginwrite(file.c_str(), tree.id(), &w), 0);
        // While it is being written a collective has volume ID 0. That is why writing files
        // between two opens uses up no ID.
        ASSERT_EQ(xpcoll_getvol(w), 0);
        for (const In &e : entries) {
            t_handle h = handle_of(e.text);
            ASSERT_NE(xpcoll_addhandle(w, h, e.name.c_str(), e.type, 0, 0, e.flags, e.date), nullptr) << e.name;
            // Freed straight after the call, so the writer must have finished with the handle by
            // the time xpcoll_addhandle returns.
            sysmem_freehandle(h);
        }
        ASSERT_EQ(xpcoll_endwrite(w), 0);
        object_free(w);
    }
    // Returns a collective with a reference count of 0, or null on failure. With load left at 0 no
    // patcher is opened. Nothing holds the result yet, so the first entry file opened and closed
    // on it releases it; take a reference first to go on using it.
    t_xpcoll *open(const std::string &file, short load = 0) {
        return xpcoll_open(file.c_str(), tree.id(), fcc("zx@c"), load, 0, nullptr);
    }
    // Reads a whole entry as a string. The marker text for a missing or unopenable entry differs
    // from the empty string, which an entry of no bytes gives. Closing the file drops a reference,
    // so x may be gone on return unless the caller holds one.
    std::string entry_text(t_xpcoll *x, const char *name) {
        t_filehandle fh = nullptr;
        t_xpcentry *e = xpcoll_getnamedentry(x, name);
        if (!e || xpcoll_openentry(x, e, &fh)) return "<none>";
        std::string s = read_all(fh);
        sysfile_close(fh);
        return s;
    }
    TempTree tree;
    size_t m_before = 0;
    short m_default = 0;
};

// ---- Volume IDs: first, so that no other collective was made before. ----

TEST_F(Collective, VolumeIDsStartAtTenAndACollectiveBeingWrittenIsNeverSearched) {
    // The exact numbers 10 and 11 hold only if this is the first test in the process to open a
    // collective, so shuffling the tests or putting another before it breaks them.
    write_collective("a.zxf", {{"one.txt", kTEXT, "1", 0, 0}});
    t_xpcoll *a = open("a.zxf");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(xpcoll_getvol(a), 10);
    write_collective("b.zxf", {{"two.txt", kTEXT, "2", 0, 0}});
    t_xpcoll *b = open("b.zxf");
    ASSERT_NE(b, nullptr);
    // The next ID after 10, although b.zxf was also written in between: writers stay at volume 0
    // and take no number.
    EXPECT_EQ(xpcoll_getvol(b), 11);
    EXPECT_EQ(xpcoll_fromvolid(11), b);
    char name[PATH_CHAR_MAX];
    ASSERT_EQ(xpcoll_voltoname(10, name), 0);
    EXPECT_STREQ(name, "a.zxf");

    // A collective being written holds an entry nobody can find.
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("w.zxf", tree.id(), &w), 0);
    t_handle h = handle_of("hidden");
    xpcoll_addhandle(w, h, "hidden.txt", kTEXT, 0, 0, 0, 0);
    sysmem_freehandle(h);
    // The search gets a writable buffer of full path length because it may change the name in
    // place, as it does when it completes a name with a suffix.
    char find[PATH_CHAR_MAX] = "hidden.txt";
    short path = 0;
    t_fourcc type = 0;
    // A result of 1 means not found; 0 is success. The entry has already been added to w, so it is
    // the state of being written that hides it.
    EXPECT_EQ(locatefile_extended(find, &path, &type, nullptr, 0), 1);
    EXPECT_EQ(xpcoll_fromname("hidden.txt"), nullptr);
    xpcoll_endwrite(w);
    object_free(w);
}

// ---- The format, byte for byte. ----

TEST_F(Collective, AnEmptyCollectiveIsTwentyFourBytes) {
    write_collective("empty.zxf", {});
    // The argument of header is the offset of the directory, here 16, straight after the header
    // itself. The size in a chunk counts its own 8-byte head, so an empty 'dlst' says 8, and 16 +
    // 8 gives 24 bytes.
    Bytes want = header(16);
    want.cc("dlst").u32(8);
    const std::string got = slurp(tree.sys("empty.zxf"));
    EXPECT_EQ(got, want.b) << hexdiff(got, want.b);
}

TEST_F(Collective, EntriesAndTheirDirectoryAreWrittenAsTheTablesSay) {
    const t_uint32 date = 3800000000u; // past 2^31: the date is unsigned
    // Data is packed without padding: "hello" takes bytes 16 to 20, "{}" starts at 21 and the
    // directory follows at 23. These are the offsets expected in the two directory entries and in
    // the header.
    write_collective("two.zxf", {{"ab", kTEXT, "hello", 0x11, date}, {"abcd.zampat", kJSON, "{}", 0x20, 7}});
    Bytes dir;
    dir.raw(plain_dire("ab", "TEXT", 5, 16, 0x11, date).b);
    dir.raw(plain_dire("abcd.zampat", "JSON", 2, 21, 0x20, 7).b);
    Bytes want = header(23);
    want.raw("hello").raw("{}").chunk("dlst", dir);
    const std::string got = slurp(tree.sys("two.zxf"));
    EXPECT_EQ(got, want.b) << hexdiff(got, want.b);
}

TEST_F(Collective, NamesArePaddedToFourBytesWithTheirZero) {
    // The size is the 8-byte head plus the name with its zero, rounded up to four. "abc" needs 4
    // bytes and gives 12, while "abcd" needs 5, which becomes 8, and gives 16. The last case needs
    // 9, which becomes 12, and gives 20.
    struct Case {
        const char *name;
        t_uint32 size;
    } cases[] = {{"ab", 12}, {"abc", 12}, {"abcd", 16}, {"abcdefgh", 20}};
    for (const Case &c : cases) {
        Bytes s;
        s.str("fnam", c.name);
        EXPECT_EQ(s.size(), c.size) << c.name;
        // The entry has no data, so the directory starts right after the header and 'fnam' is at a
        // fixed offset: 16 + 8 + 8 + 12 = 44. The 12 is the 'type' chunk, an 8-byte head and a
        // 4-byte value.
        write_collective("pad.zxf", {{c.name, kTEXT, "", 0, 0}});
        const std::string got = slurp(tree.sys("pad.zxf"));
        // header, no data, 'dlst' head, 'dire' head, 'type': then 'fnam'.
        ASSERT_GE(got.size(), 16u + 8 + 8 + 12 + c.size);
        EXPECT_EQ(got.substr(16 + 8 + 8 + 12, c.size), s.b) << c.name;
    }
}

TEST_F(Collective, OptionalFieldsAreWrittenOnlyWhenSetAndReadBack) {
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("opt.zxf", tree.id(), &w), 0);
    t_handle h = handle_of("RES");
    t_xpcentry *r = xpcoll_addhandle(w, h, "icon", fcc("rsrc"), fcc("ICON"), 128, 0, 5);
    ASSERT_NE(r, nullptr);
    // Flags were passed as 0, so the writer sets this one by itself for a resource. It shows up as
    // the value 2 in the 'flag' chunk below.
    EXPECT_EQ(r->e_flags, XPCENTRY_FLAG_RESOURCE); // a resource entry is never found by name
    // These fields have no argument in xpcoll_addhandle, so they are set on the returned entry.
    // This must happen before xpcoll_endwrite, which writes the directory from the entries as they
    // stand then.
    r->e_rsrcname = gensym("Icon");
    r->e_auth = gensym("me");
    r->e_creator = fcc("Zam2");
    r->e_creatorvers = 3;
    r->e_comp = 0x99;
    sysmem_freehandle(h);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);

    Bytes d;
    // The order of the chunks is part of what is compared. 'vers' is expected although its value
    // is 0, unlike the optional fields on the following lines.
    d.value("type", fcc("rsrc")).str("fnam", "icon").value("sz32", 3).value("of32", 16).value("vers", 0);
    d.value("rsrc", fcc("ICON")).value("rsid", 128).str("rnam", "Icon").str("auth", "me");
    d.value("crea", fcc("Zam2")).value("cvrs", 3).value("comp", 0x99).value("flag", 2).value("mdat", 5);
    Bytes dire, want = header(19);
    dire.chunk("dire", d);
    want.raw("RES").chunk("dlst", dire);
    const std::string got = slurp(tree.sys("opt.zxf"));
    EXPECT_EQ(got, want.b) << hexdiff(got, want.b);

    t_xpcoll *x = open("opt.zxf");
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(xpcoll_getnumentries(x), 1);
    t_xpcentry *e = xpcoll_getentryat(x, 0);
    EXPECT_EQ(e->e_rsrctype, fcc("ICON"));
    EXPECT_EQ(e->e_rsrcid, 128);
    EXPECT_EQ(e->e_rsrcname, gensym("Icon"));
    EXPECT_EQ(e->e_auth, gensym("me"));
    EXPECT_EQ(e->e_creator, fcc("Zam2"));
    EXPECT_EQ(e->e_creatorvers, 3);
    EXPECT_EQ(e->e_comp, 0x99);
    // Opening the file again doesn't make the resource findable by name; it was reached above by
    // its position in the directory.
    EXPECT_EQ(xpcoll_getnamedentry(x, "icon"), nullptr);
}

// A directory written by hand: fields in any order, unknown chunks skipped,
// 'xcfm' read as 'iLaF', a checksum taken, an entry without a name found
// only as the main patcher.
TEST_F(Collective, TheReaderTakesFieldsInAnyOrderAndSkipsWhatItDoesNotKnow) {
    // The values describe real data: "abc" at 16 with 3 bytes, "{}" at 19 with 2 bytes, and the
    // directory at 21. 'zzzz' is an unknown field inside an entry; 'junk' below is an unknown
    // chunk between entries. The reader must step over both by their sizes.
    Bytes d1, d2, dir;
    d1.value("mdat", 9).value("flag", 0).value("zzzz", 1).value("of32", 16).value("sz32", 3);
    d1.value("cksm", 77).str("fnam", "Frag").value("type", fcc("xcfm"));
    d2.value("type", kJSON).value("of32", 19).value("sz32", 2).value("flag", 0x10);
    dir.chunk("dire", d1).chunk("junk", Bytes().u32(5)).chunk("dire", d2);
    Bytes file = header(21);
    file.raw("abc").raw("{}").chunk("dlst", dir);
    tree.file("hand.zxf", file.b);
    t_xpcoll *x = open("hand.zxf");
    ASSERT_NE(x, nullptr);
    xpcoll_reference(x); // opening and closing entries must not release it
    ASSERT_EQ(xpcoll_getnumentries(x), 2);
    // Asked for in lower case although stored as "Frag". The match ignores case, while e_name
    // keeps the spelling from the file.
    t_xpcentry *frag = xpcoll_getnamedentry(x, "frag");
    ASSERT_NE(frag, nullptr);
    EXPECT_EQ(frag->e_type, fcc("iLaF"));
    EXPECT_EQ(frag->e_cksm, 77);
    EXPECT_EQ(frag->e_name, gensym("Frag"));
    EXPECT_EQ(entry_text(x, "frag"), "abc");
    t_xpcentry *main = xpcoll_getnamedentry(x, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->e_type, kJSON);
    EXPECT_EQ(entry_text(x, ""), "{}");
    xpcoll_dereference(x);
}

TEST_F(Collective, TheDebugFlagPrintsEachEntryToStandardOutput) {
    write_collective("dbg.zxf", {{"a.txt", kTEXT, "abc", 0x20, 0}});
    const std::string out = tree.sys("stdout.txt");
    // Text still in the buffer of stdout must go out before descriptor 1 is swapped, or it would
    // land in the captured file.
    fflush(stdout);
    // The redirection works on the descriptor, not the stream, so everything the process writes to
    // standard output is caught. The saved copy is the way back.
    const int saved = dup(1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    xpcoll_setdebug(1);
    t_xpcoll *x = open("dbg.zxf");
    xpcoll_setdebug(0);
    // The captured lines may still sit in the buffer. Flushing after the descriptor is restored
    // would send them to the real output and leave the file short.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    // Checked after standard output is back, so that a failure message reaches the person running
    // the test and not the captured file.
    ASSERT_NE(x, nullptr);
    const std::string text = slurp(out);
    // The directory offset is 16 + 3 = 19 for the three bytes of "abc". The flags are printed in
    // hexadecimal, so 0x20 appears as 20.
    for (const char *line : {"reading directory: starts at offset 19\n", "--- chunk type dire:\n", "  filetype: TEXT\n",
                             "  filename: a.txt\n", "  size: 3\n", "  offset: 16\n", "  item flags: 20\n",
                             "  file mod date is zero\n", "-------\n", "---- end of directory for "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("  version:"), std::string::npos); // shown only when not 0
}

// ---- Damaged input: the directory is refused, nothing opens. ----

TEST_F(Collective, DamagedDirectoriesAreRefusedWhole) {
    // Wraps the given 'dire' bytes in an otherwise correct file: data of datalen bytes from 16,
    // then a 'dlst' whose size and offset are right. With the default of 3 the directory starts at
    // 19. A refusal can then be blamed on the 'dire' alone.
    auto dir_with = [](const Bytes &dire, t_uint32 datalen = 3) {
        Bytes f = header(16 + datalen);
        f.raw(std::string(datalen, 'x'));
        Bytes dl;
        dl.raw(dire.b);
        return f.chunk("dlst", dl).b;
    };
    // The data range is correct here, 3 bytes at 16, so the name alone decides whether the file is
    // accepted.
    auto named = [&](const std::string &name) { return dir_with(plain_dire(name, "TEXT", 3, 16, 0, 0)); };
    Bytes zero, tiny, past, novalue, longname;
    // A size must cover at least the 8-byte head. With 0 a reader that steps by the size would
    // stay on the same chunk forever; with 4, as in tiny, it would step into the middle of the
    // head.
    zero.cc("dire").u32(0);
    tiny.cc("dire").u32(4).u32(0);
    past.cc("dire").u32(400);
    {
        Bytes d;
        // A 'type' chunk of 8 is a head and nothing more. Its size is legal in itself, but there
        // is no room for the four-byte value the field must have.
        d.cc("type").u32(8);
        novalue.chunk("dire", d);
    }
    longname.raw(plain_dire(std::string(600, 'n'), "TEXT", 3, 16, 0, 0).b);
    // Each case breaks one rule. Data of 50 bytes from 16 would end at 66, past the directory at
    // 19. In the wrapping case 0x20 + 0xfffffff0 comes to 0x10 in 32 bits, which would look in
    // range, so the end of the data has to be checked without overflow. The strings built with a
    // length of 4 contain zero bytes that would otherwise end them.
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"truncated header", header(16).b.substr(0, 10)},
        {"directory past the end", header(400).b},
        {"directory inside the header", header(8).b + "dlst" + std::string("\0\0\0\x08", 4)},
        {"directory not dlst", header(16).b + "dire" + std::string("\0\0\0\x08", 4)},
        {"dlst size past the end", header(16).b + "dlst" + std::string("\0\0\x10\0", 4)},
        {"dlst size too small", header(16).b + "dlst" + std::string("\0\0\0\x04", 4)},
        {"sub-chunk of size 0", dir_with(zero)},
        {"sub-chunk of size 4", dir_with(tiny)},
        {"sub-chunk past its parent", dir_with(past)},
        {"value without its value", dir_with(novalue)},
        {"name too long", dir_with(longname)},
        {"data past the directory", dir_with(plain_dire("a.txt", "TEXT", 50, 16, 0, 0))},
        {"data inside the header", dir_with(plain_dire("a.txt", "TEXT", 3, 2, 0, 0))},
        {"size wrapping the offset", dir_with(plain_dire("a.txt", "TEXT", 0xfffffff0u, 0x20, 0, 0))},
        {"name ..", named("..")},
        {"name .", named(".")},
        {"name with a slash", named("x/y")},
        {"name climbing out", named("../evil.txt")},
        {"bundle part climbing out", named("b/resfile/..")},
        {"bundle part of an empty base", named("/executable")},
        {"name with a control character", named("a\nb")},
    };
    for (const Case &c : cases) {
        tree.file("bad.zxf", c.bytes);
        // A new capture for each case, so a message from an earlier one can't satisfy the check.
        PostCapture posts;
        const size_t before = zamcoll::all().size();
        EXPECT_EQ(open("bad.zxf"), nullptr) << c.what;
        // A refused file must also leave nothing behind on the list of open collectives, where the
        // file search would come across it.
        EXPECT_EQ(zamcoll::all().size(), before) << c.what;
        EXPECT_TRUE(posts.contains("bad.zxf: error ") && posts.contains(" making directory")) << c.what << "\n"
                                                                                           << posts.dump();
    }
    // The bundle parts themselves are good names.
    for (const char *ok : {"b/executable", "b/plist", "b/resource", "b/resfile/x.rsrc", "Foo Bar.txt"}) {
        // Most of these contain a slash, which the table above refuses in "x/y". The part names
        // after a base are the exception, and this loop keeps the name check from becoming too
        // strict for bundles.
        tree.file("good.zxf", named(ok));
        t_xpcoll *x = open("good.zxf");
        EXPECT_NE(x, nullptr) << ok;
        if (x) object_free(x);
    }
    PostCapture posts;
    EXPECT_EQ(open("missing.zxf"), nullptr);
    // A file that can't be opened gets a message of its own, different from that of a damaged
    // directory.
    EXPECT_TRUE(posts.has("missing.zxf: error opening file", 1)) << posts.dump();
}

TEST_F(Collective, TheWriterRefusesNamesTheReaderWouldRefuse) {
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("names.zxf", tree.id(), &w), 0);
    t_handle h = handle_of("x");
    PostCapture posts;
    for (const char *bad : {"../x", "a/b", "..", "a\x01"}) EXPECT_EQ(xpcoll_addhandle(w, h, bad, kTEXT, 0, 0, 0, 0), nullptr) << bad;
    EXPECT_TRUE(posts.has("xpcoll: can't add an entry named ../x", 1)) << posts.dump();
    sysmem_freehandle(h);
    // Refused entries don't spoil the collective being written: it can still be finished, here
    // with no entries at all.
    EXPECT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    PostCapture create;
    EXPECT_EQ(xpcoll_beginwrite("nofolder/c.zxf", tree.id(), &w), -1);
    // Before this call w still held the pointer to the collective just freed. A failed begin must
    // clear it, so that callers can't go on with a stale one.
    EXPECT_EQ(w, nullptr);
    EXPECT_TRUE(create.contains("nofolder/c.zxf: can't create file error")) << create.dump();
}

// ---- Lookups and the file search. ----

TEST_F(Collective, EntriesAreFoundByNameWithoutRegardToCaseInTheFirstCollectiveOpened) {
    // Both collectives hold the same name, differing in case. Their texts "{1}" and "{2}" tell
    // which one a lookup reached.
    write_collective("one.zxf", {{"Foo.zampat", kJSON, "{1}", 0, 0}, {"only1.txt", kTEXT, "o", 0, 0}});
    write_collective("two.zxf", {{"foo.zampat", kJSON, "{2}", 0, 0}});
    t_xpcoll *one = open("one.zxf");
    t_xpcoll *two = open("two.zxf");
    ASSERT_TRUE(one && two);
    for (const char *n : {"foo.zampat", "FOO.ZAMPAT", "Foo.zampat"}) {
        char name[PATH_CHAR_MAX];
        snprintf(name, sizeof name, "%s", n);
        short path = 0;
        t_fourcc type = 0;
        ASSERT_EQ(locatefile_extended(name, &path, &type, nullptr, 0), 0) << n;
        // An entry is located by the volume ID of its collective, returned where the folder's path
        // ID would be. The one opened first wins over the later one.
        EXPECT_EQ(path, xpcoll_getvol(one)) << n;
        EXPECT_EQ(type, kJSON);
    }
    // By suffix, through the type list.
    char stem[PATH_CHAR_MAX] = "foo";
    short path = 0;
    t_fourcc type = 0;
    const t_fourcc patchers[] = {kJSON};
    ASSERT_EQ(locatefile_extended(stem, &path, &type, patchers, 1), 0);
    // The buffer now holds the completed name, in the case the caller used and not as the entry is
    // spelled, "Foo.zampat".
    EXPECT_STREQ(stem, "foo.zampat");
    // A type that does not pass, and a name nowhere.
    const t_fourcc text[] = {kTEXT};
    char again[PATH_CHAR_MAX] = "foo.zampat";
    // The name matches, but the type list admits text alone and the entry is JSON. A miss is -1
    // here, while locatefile_extended reports 1.
    EXPECT_EQ(xpcoll_filesearch(again, 0, &path, &type, text, 1, nullptr), -1);
    EXPECT_EQ(xpcoll_filesearch("nothere", 0, &path, &type, nullptr, 0, nullptr), -1);
    // File information and opening through the path layer.
    t_fileinfo info;
    // With a volume ID given, the lookup stays inside that collective, so two is asked here
    // although one would win an open search.
    ASSERT_EQ(path_fileinfo("FOO.zampat", xpcoll_getvol(two), &info), 0);
    EXPECT_EQ(info.type, kJSON);
    EXPECT_EQ(path_exists(xpcoll_getvol(one), "only1.txt"), 1);
    EXPECT_EQ(path_exists(xpcoll_getvol(two), "only1.txt"), 0);
    t_filehandle fh = nullptr;
    // Without this reference, closing the entry file below would bring the count to 0 and release
    // two.
    xpcoll_reference(two);
    ASSERT_EQ(path_opensysfile("foo.zampat", xpcoll_getvol(two), &fh, PATH_READ_PERM), 0);
    EXPECT_EQ(read_all(fh), "{2}");
    sysfile_close(fh);
    // Entries matching a pattern, in list order.
    t_xpcentry **found = nullptr;
    t_atom_long n = 0;
    // "O" matches both names in one, "Foo.zampat" and "only1.txt", because case is ignored. The
    // array of results belongs to the caller and is freed with sysmem_freeptr; the entries in it
    // still belong to the collective.
    ASSERT_EQ(xpcoll_getmatchingentries(one, "O", &found, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(found[0]->e_name, gensym("Foo.zampat"));
    sysmem_freeptr(found);
    xpcoll_dereference(two);
}

TEST_F(Collective, ALowPriorityEntryLosesToTheFileOnDisk) {
    tree.file("shared.txt", "disk");
    // shared.txt exists in both places and mine.txt in the collective alone. The flag therefore
    // changes the order of the search but doesn't hide the entry.
    write_collective("low.zxf", {{"shared.txt", kTEXT, "coll", XPCENTRY_FLAG_LOWPRIORITY, 0},
                                 {"mine.txt", kTEXT, "coll", XPCENTRY_FLAG_LOWPRIORITY, 0}});
    t_xpcoll *x = open("low.zxf");
    ASSERT_NE(x, nullptr);
    char a[PATH_CHAR_MAX] = "shared.txt", b[PATH_CHAR_MAX] = "mine.txt";
    short pa = 0, pb = 0;
    t_fourcc t = 0;
    ASSERT_EQ(locatefile_extended(a, &pa, &t, nullptr, 0), 0);
    EXPECT_EQ(pa, tree.id());
    ASSERT_EQ(locatefile_extended(b, &pb, &t, nullptr, 0), 0);
    EXPECT_EQ(pb, xpcoll_getvol(x));
}

// ---- Entry files and reference counting. ----

TEST_F(Collective, AnEntryOpensAsAWindowAndHoldsItsCollectiveUntilClosed) {
    write_collective("win.zxf", {{"a.txt", kTEXT, "first", 0, 0}, {"b.txt", kTEXT, "second!", 0, 0}});
    t_xpcoll *x = open("win.zxf");
    ASSERT_NE(x, nullptr);
    // Kept apart because x can't be used once the last file is closed. Looking up the ID
    // afterwards shows whether the collective is still there.
    const short vol = xpcoll_getvol(x);
    EXPECT_EQ(xpcoll_getrefcount(x), 0);
    t_filehandle fa = nullptr, fb = nullptr;
    // The second entry is opened first, and both stay open while they are read. Each file must
    // keep its own start, length and position, though both entries lie in the same collective.
    ASSERT_EQ(path_opensysfile("B.TXT", vol, &fb, PATH_READ_PERM), 0);
    ASSERT_EQ(path_opensysfile("a.txt", vol, &fa, PATH_READ_PERM), 0);
    EXPECT_EQ(xpcoll_getrefcount(x), 2);
    t_uint32 len = 0;
    sysfile_geteof(fb, &len);
    // The length of "second!", not of the collective file around it: the end of file is that of
    // the entry.
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(read_all(fb), "second!");
    EXPECT_EQ(read_all(fa), "first");
    sysfile_close(fa);
    // One file is still open, so the count has gone from 2 to 1 and the collective stays.
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    // The last entry file closed releases a collective nothing else holds.
    sysfile_close(fb);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
    EXPECT_EQ(xpcoll_fromname("a.txt"), nullptr);
}

TEST_F(Collective, ACollectiveFromNamedDataIsFoundAgainAndReleasedLate) {
    // Short enough for the test to wait for the release. TearDown sets a long delay again.
    zamcoll::set_latefree_delay(30.);
    t_handle data = handle_of("{ \"patcher\" : {} }");
    t_xpcoll *x = xpcoll_fromnameddata(data, SYSFILE_EXTERNAL, "mem.zampat");
    ASSERT_NE(x, nullptr);
    // Null data makes the call a lookup: it returns the collective already made under that name,
    // ignoring case, or null as on the next line, and makes nothing new.
    EXPECT_EQ(xpcoll_fromnameddata(nullptr, 0, "MEM.zampat"), x);
    EXPECT_EQ(xpcoll_fromnameddata(nullptr, 0, "other.zampat"), nullptr);
    t_xpcentry *e = xpcoll_getnamedentry(x, "mem.zampat");
    ASSERT_NE(e, nullptr);
    // No type was passed in; the entry is expected to be JSON all the same.
    EXPECT_EQ(e->e_type, kJSON);
    const short vol = xpcoll_getvol(x);
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_opensysfile("mem.zampat", vol, &fh, PATH_READ_PERM), 0);
    sysmem_freehandle(data); // the collective has its own copy
    EXPECT_EQ(read_all(fh), "{ \"patcher\" : {} }");
    sysfile_close(fh);
    // Still there at once; gone once the delay has run on the main thread.
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    // The ticks are needed because the release runs from the main thread's own work; waiting
    // without them would let nothing happen.
    EXPECT_TRUE(pump_until([&] {
        zam_tick();
        return xpcoll_fromvolid(vol) == nullptr;
    }));
    // Opened again before the delay ends, it stays.
    t_handle again = handle_of("x");
    t_xpcoll *y = xpcoll_fromnameddata(again, SYSFILE_EXTERNAL, "keep.txt");
    sysmem_freehandle(again);
    ASSERT_NE(y, nullptr);
    const short yvol = xpcoll_getvol(y);
    // This open and close starts the delay. The second open below takes a new reference before it
    // ends, which must keep the pending release from freeing y.
    ASSERT_EQ(path_opensysfile("keep.txt", yvol, &fh, PATH_READ_PERM), 0);
    sysfile_close(fh);
    ASSERT_EQ(path_opensysfile("keep.txt", yvol, &fh, PATH_READ_PERM), 0);
    // The condition is false every time, so this runs for its full limit of 100, meant to outlast
    // the delay of 30.
    pump_until([] {
        zam_tick();
        return false;
    }, 100);
    EXPECT_EQ(xpcoll_fromvolid(yvol), y);
    sysfile_close(fh);
}

TEST_F(Collective, AMemoryFileBecomesACollective) {
    write_collective("m.zxf", {{"in.txt", kTEXT, "inside", 0, 0}});
    const std::string bytes = slurp(tree.sys("m.zxf"));
    t_handle h = handle_of(bytes);
    t_filehandle fh = nullptr;
    // With SYSFILE_OWNED the file takes over the handle, which is why the test doesn't free it,
    // unlike the SYSFILE_EXTERNAL data above.
    ASSERT_EQ(sysfile_openhandle(h, SYSFILE_OWNED, &fh), 0);
    t_xpcoll *x = xpcoll_opensysfile("m.zxf", fcc("zx@c"), fh, 0, 0, nullptr);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(entry_text(x, "in.txt"), "inside");
    // Any other type is one entry holding the whole file.
    t_handle one = handle_of("plain");
    t_filehandle ofh = nullptr;
    ASSERT_EQ(sysfile_openhandle(one, SYSFILE_OWNED, &ofh), 0);
    t_xpcoll *y = xpcoll_opensysfile("plain.txt", kTEXT, ofh, 0, 0, nullptr);
    ASSERT_NE(y, nullptr);
    t_xpcentry *e = xpcoll_getnamedentry(y, "plain.txt");
    ASSERT_NE(e, nullptr);
    // The wrapped file is marked to be opened on loading, though no flags were given. A collective
    // made from a single patcher would have nothing to open otherwise.
    EXPECT_EQ(e->e_flags, XPCENTRY_FLAG_OPENONLOAD);
    EXPECT_EQ(entry_text(y, "plain.txt"), "plain");
}

TEST_F(Collective, CopyingEntriesKeepsTheirFields) {
    write_collective("src.zxf", {{"a.txt", kTEXT, "AAA", 0x20, 11}, {"b.zampat", kJSON, "{}", 0x11, 12}});
    t_xpcoll *src = open("src.zxf");
    ASSERT_NE(src, nullptr);
    t_xpcoll *dst = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("dst.zxf", tree.id(), &dst), 0);
    ASSERT_EQ(xpcoll_duplicate(src, dst), 0);
    ASSERT_EQ(xpcoll_endwrite(dst), 0);
    object_free(dst);
    // Comparing whole files covers names, types, flags, dates, data and order in one check.
    EXPECT_EQ(slurp(tree.sys("dst.zxf")), slurp(tree.sys("src.zxf")));
    // Nothing holds src, so opening and closing its entries during the copy could have brought the
    // count back to 0 and released it.
    EXPECT_EQ(xpcoll_fromvolid(xpcoll_getvol(src)), src); // copying did not release it
}

// ---- Loading. ----

TEST_F(Collective, LoadingOpensInitTextFirstThenFlaggedPatchersAndKeepsTheCollective) {
    const std::string pat = "{ \"patcher\" : { \"rect\" : [0, 0, 10, 10] } }";
    // The entry written first is opened second. "init*setup.zampat" goes ahead of it because of
    // its name and text type, without a flag. The other two stay closed: one is a patcher without
    // the flag, the other lacks the asterisk.
    write_collective("load.zxf", {{"b.zampat", kJSON, pat, XPCENTRY_FLAG_OPENONLOAD, 0},
                                  {"skip.zampat", kJSON, pat, 0, 0},
                                  {"init*setup.zampat", kTEXT, pat, 0, 0},
                                  {"initsetup.zampat", kTEXT, pat, 0, 0}});
    t_xpcoll *x = open("load.zxf", 1);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(g_made.size(), 2u);
    EXPECT_EQ(g_made[0].filename, "init*setup.zampat");
    EXPECT_EQ(g_made[1].filename, "b.zampat");
    EXPECT_EQ(g_made[1].path, xpcoll_getvol(x));
    EXPECT_EQ(g_made[0].coll, x);
    EXPECT_EQ(g_made[1].coll, x);
    EXPECT_EQ(xpcoll_getrefcount(x), 2);
    const short vol = xpcoll_getvol(x);
    // The patchers go, and the collective with the last of them.
    object_free(g_made[0].obj);
    EXPECT_EQ(xpcoll_fromvolid(vol), x);
    object_free(g_made[1].obj);
    EXPECT_EQ(xpcoll_fromvolid(vol), nullptr);
}

TEST_F(Collective, ACollectiveWhosePatchersAllFailIsReleasedAtOnce) {
    write_collective("fail.zxf", {{"broken.zampat", kJSON, "{ not json", XPCENTRY_FLAG_OPENONLOAD, 0}});
    PostCapture posts;
    // The file itself is well formed and is read, but its one patcher fails to parse. No patcher
    // holds the collective, so it is released before the call returns null.
    EXPECT_EQ(open("fail.zxf", 1), nullptr);
    EXPECT_EQ(xpcoll_fromname("broken.zampat"), nullptr);
    // The loader's own open says it opened (error 0) though nothing stays.
    short err = 5;
    nameload("fail.zxf", 0, nullptr, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(xpcoll_fromname("broken.zampat"), nullptr);
    short err2 = 5;
    nameload("nosuch.zxf", 0, nullptr, 0, &err2);
    EXPECT_EQ(err2, -1);
}

// ---- Plug-ins carried in collectives. ----

TEST_F(Collective, APluginInACollectiveLoadsOnlyWhenAllowedFromAPrivateFolder) {
    char name[PATH_CHAR_MAX];
    short plugins = 0;
    // Turns the plug-in directory into a path ID, the form in which xpcoll_addfile takes a folder.
    ASSERT_EQ(path_frompathname(ZAM_TEST_PLUGIN_DIR, &plugins, name), 0);
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("plug.zxf", tree.id(), &w), 0);
    // One call stores the bundle as several entries: a placeholder of 4 bytes under the bundle's
    // own name, and its parts under names such as "testplug/executable". The date 100 is passed on
    // to the parts.
    ASSERT_EQ(xpcoll_addfile(w, "testplug.zxo", "testplug.zxo", plugins, fcc("iLaX"), 100, 0), 0);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    t_xpcoll *x = open("plug.zxf");
    ASSERT_NE(x, nullptr);
    t_xpcentry *placeholder = xpcoll_getnamedentry(x, "testplug.zxo");
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->e_type, fcc("iLaX"));
    EXPECT_EQ(placeholder->e_size, 4u);
    t_xpcentry *exec = xpcoll_getnamedentry(x, "testplug/executable");
    ASSERT_NE(exec, nullptr);
    EXPECT_EQ(exec->e_type, 0u);
    EXPECT_EQ(exec->e_moddate, 100u);
    // Loading may open and close entries of x, which would release it if nothing else held it.
    xpcoll_reference(x);

    const short vol = xpcoll_getvol(x);
    {
        PostCapture posts;
        EXPECT_EQ(external_load("testplug.zxo", vol, gensym("testplug")), -1);
        EXPECT_TRUE(posts.contains("testplug.zxo: plug-ins carried in collectives are not loaded")) << posts.dump();
        // Refusal has to come before any code runs, so the class must not have been registered.
        EXPECT_EQ(class_getifloaded(gensym("box"), gensym("testplug")), nullptr);
    }
    g_xpcoll_loadcode = 1;
    {
        PostCapture posts;
        ASSERT_EQ(external_load("testplug.zxo", vol, gensym("testplug")), 0) << posts.dump();
        EXPECT_NE(class_getifloaded(gensym("box"), gensym("testplug")), nullptr);
    }
    // The bundle was written into a private folder of its own, inside a
    // private folder of the temporary folder.
    const short folder = external_vol(gensym("testplug"));
    char sys[PATH_CHAR_MAX];
    ASSERT_EQ(zampath::folder_sysname(folder, sys, sizeof sys), 0);
    struct stat st;
    ASSERT_EQ(stat(sys, &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds. 0700
    // gives access to the owner alone, which matters because code is loaded from this folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << sys;
    // The path up to its last slash is the enclosing folder. It needs the same permissions, and it
    // is the one xpcoll_istemppath must recognise.
    const std::string parent = std::string(sys).substr(0, std::string(sys).rfind('/'));
    ASSERT_EQ(stat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << parent;
    EXPECT_NE(parent.find("Tarvorific-zxt-"), std::string::npos) << parent;
    EXPECT_EQ(xpcoll_istemppath(zampath::folder_id(parent.c_str())), 1);
    xpcoll_dereference(x);
}

TEST_F(Collective, WritingABundleOutNeverReplacesWhatIsThere) {
    char name[PATH_CHAR_MAX];
    short plugins = 0;
    ASSERT_EQ(path_frompathname(ZAM_TEST_PLUGIN_DIR, &plugins, name), 0);
    t_xpcoll *w = nullptr;
    ASSERT_EQ(xpcoll_beginwrite("b.zxf", tree.id(), &w), 0);
    ASSERT_EQ(xpcoll_addmachoextern(w, "testplug.zxo", plugins, 0, 0), 0);
    ASSERT_EQ(xpcoll_endwrite(w), 0);
    object_free(w);
    t_xpcoll *x = open("b.zxf");
    ASSERT_NE(x, nullptr);
    // The entry e is used for three writes. Without this reference, reading the parts for the
    // first could release x and leave e dangling.
    xpcoll_reference(x);
    tree.dir("out");
    t_xpcentry *e = xpcoll_getnamedentry(x, "testplug.zxo");
    ASSERT_EQ(xpcoll_writemachoextern(x, e, "testplug.zxo", "testplug.zxo", tree.id("out"), 0), 0);
    struct stat st;
    ASSERT_EQ(stat(tree.sys("out/testplug.zxo/Contents/MacOS/testplug").c_str(), &st), 0);
    EXPECT_EQ(slurp(tree.sys("out/testplug.zxo/Contents/MacOS/testplug")),
              slurp(std::string(ZAM_TEST_PLUGIN_DIR) + "/testplug.zxo/Contents/MacOS/testplug"));
    // Again: the folder exists and is left alone.
    tree.file("out/testplug.zxo/keep", "mine");
    PostCapture posts;
    EXPECT_EQ(xpcoll_writemachoextern(x, e, "testplug.zxo", "testplug.zxo", tree.id("out"), 0), -1);
    EXPECT_EQ(slurp(tree.sys("out/testplug.zxo/keep")), "mine");
    // A link of that name is not followed.
    tree.dir("elsewhere");
    ASSERT_EQ(symlink(tree.sys("elsewhere").c_str(), tree.sys("out/link.zxo").c_str()), 0);
    EXPECT_EQ(xpcoll_writemachoextern(x, e, "testplug.zxo", "link.zxo", tree.id("out"), 0), -1);
    // Following the link would have created Contents inside elsewhere, so a stat that fails shows
    // that nothing was written through it.
    EXPECT_NE(stat(tree.sys("elsewhere/Contents").c_str(), &st), 0);
    xpcoll_dereference(x);
}

} // namespace
