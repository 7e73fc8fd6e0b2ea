// The related-pages index of the documentation: reading a key from the
// head of a page, the menu order, group keys of page URLs, and scanning
// documentation folders into groups.
#include "zam_test_support.h"

#include "jpatcherlib/docrelated/docrelated_internal.h"
#include "temp_folder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Tests the related-pages index from its text helpers up to whole folder scans. getxmlkeystr takes
// a name and a private mark from page text, docwindow_related_sort orders the entries, and
// docwindow_related_parsekey turns a page URL into the "folder|group" key under which a scan
// stores its result. The scan tests write pages below a temporary docs folder, run
// docwindow_buildrelated_in or docwindow_related_buildall, and read the stored group back by that
// key. Stored groups outlast the scan that made them, so the fixture clears them before and after
// each test.
t_symbol *S(const char *s) { return gensym(s); }

// One page head with the return code, the copied value and the private mark expected for it. In
// the table a result of -1 goes together with an empty value and a mark of 0.
struct KeyCase {
    const char *text;
    const char *key;
    short result;
    const char *value;
    char isprivate;
};

TEST(DocRelatedKeys, NameOfTheTagHoldingTheKey) {
    // The private mark counts as a number other than zero: "1" and "-3" set it, while "0" and
    // "yes" do not. The name must start inside the tag of the key, but a value whose closing quote
    // is missing runs on to the end of the text, as in "open to the end>".
    const KeyCase cases[] = {
        {"<?xml version=\"1.0\"?>\n<vignette name=\"Getting Started\">", "vignette", 0, "Getting Started", 0},
        {"<vignette name=\"Tom &amp; Jerry &lt;3&gt; &quot;q&quot;\">", "vignette", 0, "Tom & Jerry <3> \"q\"", 0},
        {"<chapter id=\"2\" name=\"Two\" private=\"1\">", "chapter", 0, "Two", 1},
        {"<chapter name=\"Two\" private=\"0\">", "chapter", 0, "Two", 0},
        {"<chapter name=\"Two\" private=\"-3\">", "chapter", 0, "Two", 1},
        {"<chapter name=\"Two\" private=\"yes\">", "chapter", 0, "Two", 0},
        // A private mark of another element does not count.
        {"<chapter name=\"Two\"><x private=\"1\">", "chapter", 0, "Two", 0},
        {"<v19object module=\"zam\" name=\"metro\" category=\"Timing\">", "v19object", 0, "metro", 0},
        {"<other name=\"x\">", "vignette", -1, "", 0},
        // "name" only in a later tag.
        {"<vignette id=\"1\"><title name=\"x\">", "vignette", -1, "", 0},
        {"<vignette name=\"x\"", "vignette", -1, "", 0},  // no end of the tag
        {"<vignette name=x>", "vignette", -1, "", 0},     // no quote
        {"<vignette name=\"\">", "vignette", -1, "", 0},  // empty
        {"<vignette name>\"late\"", "vignette", 0, "late", 0}, // the quote after the tag still counts
        {"<vignette name=\"open to the end>", "vignette", 0, "open to the end>", 0},
        {"", "vignette", -1, "", 0},
    };
    for (const KeyCase &c : cases) {
        char out[256];
        // The buffer and the mark start with values no case expects, so the checks also prove that
        // both are written when the lookup fails.
        memset(out, 'z', sizeof out);
        char priv = 7;
        EXPECT_EQ(getxmlkeystr(c.text, c.key, out, sizeof out, &priv), c.result) << c.text;
        EXPECT_STREQ(out, c.value) << c.text;
        EXPECT_EQ(priv, c.isprivate) << c.text;
    }
}

TEST(DocRelatedKeys, ValueIsBoundedByTheBuffer) {
    // Far longer than the 17 bytes offered below, of which 16 can hold text and the last is needed
    // for the closing zero.
    const std::string value(5000, 'v');
    const std::string text = "<vignette name=\"" + value + "\">";
    std::vector<char> out(17, 'z');
    out.push_back('#'); // a guard past the end handed in
    EXPECT_EQ(getxmlkeystr(text.c_str(), "vignette", out.data(), 17, nullptr), 0);
    EXPECT_EQ(std::string(out.data()), std::string(16, 'v'));
    EXPECT_EQ(out[17], '#');
    // Entities are turned back before the cut.
    char small[6];
    // The value decodes to the seven characters a&b&c&d, of which five fit beside the closing
    // zero. Cutting the raw text to five first would have left "a&amp" instead.
    EXPECT_EQ(getxmlkeystr("<vignette name=\"a&amp;b&amp;c&amp;d\">", "vignette", small, sizeof small, nullptr), 0);
    EXPECT_STREQ(small, "a&b&c");
    char one[1] = {'z'};
    // One byte has room for the closing zero only, so the call reports failure but still leaves a
    // terminated string.
    EXPECT_EQ(getxmlkeystr("<vignette name=\"a\">", "vignette", one, 1, nullptr), -1);
    EXPECT_EQ(one[0], 0);
}

// ---- Menu order. ----

t_docrelated_entry E(const char *display) { return t_docrelated_entry{S("base"), display ? S(display) : nullptr, nullptr}; }

TEST(DocRelatedOrder, EntriesInMenuOrder) {
    // Each pair is asked in both directions. Equal texts answer true both ways, while equal
    // numbers after the same word answer false both ways, so callers cannot rely on a strict
    // order. In text order "Chapter 10" comes before "Chapter 2" because '1' is less than '2'. The
    // two long Lesson numbers exceed 64 bits and must still compare by value, as text order would
    // put the one starting with 1 first.
    const struct {
        const char *a;
        const char *b;
        bool a_first;
        bool b_first;
    } cases[] = {
        {nullptr, "Anything", true, false},
        {nullptr, nullptr, true, true},
        {"Apple", "Banana", true, false},
        {"Same", "Same", true, true},
        {"Chapter 2: Loops", "Chapter 10: Arrays", true, false},
        {"Chapter 10: Arrays", "Chapter 2: Loops", false, true},
        {"Chapter 2: Loops", "Chapter 2: Arrays", false, false}, // equal numbers: neither first
        {"Chapter 02: X", "Chapter 2: Y", false, false},
        {"Chapter 2: X", "Lesson 10: Y", true, false},          // other words: text order
        {"Chapter 2b: X", "Chapter 10: Y", false, true},        // no whole number: text order
        {"Chapter 2", "Chapter 10", false, true},               // no colon: text order
        {"Lesson 9999999999999999999999: X", "Lesson 10000000000000000000000: Y", true, false},
    };
    for (const auto &c : cases) {
        const t_docrelated_entry a = E(c.a), b = E(c.b);
        EXPECT_EQ(docwindow_related_sort(&a, &b) != 0, c.a_first) << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)");
        EXPECT_EQ(docwindow_related_sort(&b, &a) != 0, c.b_first) << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)");
    }
    // Parts longer than 255 bytes are compared as text.
    const std::string words(300, 'w');
    // The numbers are 2 and 10: by value the first entry would lead, but as text "10" comes before
    // "2", so the expected order is the reverse.
    const t_docrelated_entry a = E((words + " 2: x").c_str()), b = E((words + " 10: x").c_str());
    EXPECT_FALSE(docwindow_related_sort(&a, &b));
    EXPECT_TRUE(docwindow_related_sort(&b, &a));
}

TEST(DocRelatedOrder, MatchComparesTheBaseName) {
    // Base and display name differ only in their capital, which shows that the base name is the
    // one compared, with regard to case and over its whole length.
    const t_docrelated_entry e{S("metro"), S("Metro"), nullptr};
    EXPECT_TRUE(docwindow_related_match(&e, "metro"));
    EXPECT_FALSE(docwindow_related_match(&e, "Metro"));
    EXPECT_FALSE(docwindow_related_match(&e, "metr"));
    EXPECT_FALSE(docwindow_related_match(&e, nullptr));
}

TEST(DocRelatedKeys, GroupKeyOfAPageUrl) {
    // The key joins the names of the last two folders with a bar, so
    // .../docs/refpages/zam-ref/metro.zamref.xml gives refpages|zam-ref. A slash is needed before
    // the first of these folders as well, which is why "a/refpages/zam-ref/x.xml" has a key and
    // "refpages/zam-ref/x.xml" has none.
    const struct {
        const char *url;
        const char *key;
    } cases[] = {
        {"file:///opt/zam/docs/refpages/zam-ref/metro.zamref.xml", "refpages|zam-ref"},
        {"file:///opt/zam/docs/tutorials/zam-tut/zamtut_01.zamtut.xml", "tutorials|zam-tut"},
        {"a/refpages/zam-ref/x.xml", "refpages|zam-ref"},
        {"refpages/zam-ref/x.xml", nullptr},       // two slashes
        {"file:///docs/a/b/page.html", nullptr},   // no ".xml"
        {"", nullptr},
    };
    for (const auto &c : cases) {
        t_symbol *k = docwindow_related_parsekey(c.url);
        if (c.key) {
            // Stops before the line below would read s_name through a null symbol.
            ASSERT_NE(k, nullptr) << c.url;
            EXPECT_STREQ(k->s_name, c.key) << c.url;
        } else {
            EXPECT_EQ(k, nullptr) << c.url;
        }
    }
    // 8 + 2020 + 23 characters make 2051, just above 2047. The ending is the same as in a URL that
    // has a key, so the length alone must be what gives null.
    const std::string longurl = "file:///" + std::string(2020, 'd') + "/refpages/zam-ref/x.xml";
    ASSERT_GT(longurl.size(), 2047u);
    EXPECT_EQ(docwindow_related_parsekey(longurl.c_str()), nullptr);
    EXPECT_EQ(docwindow_related_parsekey(nullptr), nullptr);
}

// ---- Scanning folders. ----

class DocRelatedScan : public ::testing::Test {
protected:
    void SetUp() override {
        docwindow_related_clear();
        std::filesystem::create_directories(root.sys("docs"));
        // The scans take a path id and not a path text, so the docs folder has to exist before its
        // id can be asked for.
        ASSERT_EQ(path_getpath(root.path(), "docs", &docs), 0);
    }
    void TearDown() override { docwindow_related_clear(); }
    // Writes a page given relative to the docs folder and makes its parent folders first, so a
    // test can name any depth directly.
    void page(const std::string &rel, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(root.sys("docs/" + rel)).parent_path());
        root.write("docs/" + rel, text);
    }
    // The group's entries as "base=display>linked" texts, in order.
    static std::vector<std::string> entries(const char *key) {
        std::vector<std::string> v;
        t_docrelated_group *g = docwindow_related_getgroup(S(key));
        // An absent group gives the same empty vector as one without entries, so tests that must
        // tell them apart ask docwindow_related_getgroup directly.
        if (!g) return v;
        for (t_atom_long i = 0; i < linklist_getsize(g->entries); i++) {
            auto *e = static_cast<t_docrelated_entry *>(linklist_getindex(g->entries, i));
            std::string t = e->basename->s_name;
            t += "=";
            // A null display name is legal: it marks a page whose name could not be found or read.
            t += e->displayname ? e->displayname->s_name : "(none)";
            if (e->linkedfile) t += std::string(">") + e->linkedfile->s_name;
            v.push_back(t);
        }
        return v;
    }
    TempFolder root{"zam_docrelated"};
    short docs = 0;
};

TEST_F(DocRelatedScan, VignettesByNameWithPrivatePagesLeftOut) {
    page("vignettes/intro/start.zamvig.xml", "<?xml version=\"1.0\"?>\n<vignette name=\"Getting Started\">\n</vignette>");
    page("vignettes/intro/amp.zamvig.xml", "<vignette name=\"Cords &amp; Boxes\">");
    page("vignettes/intro/secret.zamvig.xml", "<vignette name=\"Secret\" private=\"1\">");
    page("vignettes/intro/open.zamvig.xml", "<vignette name=\"Public\" private=\"0\">");
    // The suffix need not end the file name: this page is expected in the group under the base
    // name "copy", the part before the suffix.
    page("vignettes/intro/copy.zamvig.xml.bak", "<vignette name=\"Backup\">");
    // The 3000 dashes push the tag beyond the part of the page that is searched. The page keeps
    // its entry but has no display name.
    page("vignettes/intro/late.zamvig.xml", "<?xml version=\"1.0\"?>\n<!--" + std::string(3000, '-') +
                                                "-->\n<vignette name=\"Too Late\">");
    page("vignettes/intro/notes.txt", "<vignette name=\"Not a page\">");
    // A folder whose name carries the suffix must not be taken for a page.
    std::filesystem::create_directories(root.sys("docs/vignettes/intro/folder.zamvig.xml"));
    docwindow_buildrelated_in(docs, "vignettes", ".zamvig.xml", "intro", "vignette", nullptr, 0);

    t_docrelated_group *g = docwindow_related_getgroup(S("vignettes|intro"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->suffix, S(".zamvig.xml"));
    EXPECT_EQ(g->refgroup, 0);
    // No link key was passed to the scan, so no entry can have a linked file.
    EXPECT_EQ(g->hasfilelinks, 0);
    // The nameless page leads and the others follow by display name, not by file name: Backup,
    // Cords & Boxes, Getting Started, Public. The private page, the text file and the folder are
    // absent.
    EXPECT_EQ(entries("vignettes|intro"),
              (std::vector<std::string>{"late=(none)", "copy=Backup", "amp=Cords & Boxes", "start=Getting Started",
                                        "open=Public"}));
}

TEST_F(DocRelatedScan, TutorialChaptersInNumberOrderWithTheirPatchers) {
    // By text, "Tutorial 10" would come before "Tutorial 2"; the chapters have to come out by
    // number.
    page("tutorials/zam-tut/t10.zamtut.xml", "<chapter name=\"Tutorial 10: Arrays\">\n<openfile name=\"10arrays.zampat\"/>");
    page("tutorials/zam-tut/t2.zamtut.xml", "<chapter name=\"Tutorial 2: Loops\">\n<openfile name=\"02loops.zampat\"/>");
    page("tutorials/zam-tut/t1.zamtut.xml", "<chapter name=\"Tutorial 1: Hello\">");
    // The sixth argument names the tag whose name attribute becomes an entry's linked file, here
    // the patcher that belongs to the chapter.
    docwindow_buildrelated_in(docs, "tutorials", ".zamtut.xml", "zam-tut", "chapter", "openfile", 0);
    t_docrelated_group *g = docwindow_related_getgroup(S("tutorials|zam-tut"));
    ASSERT_NE(g, nullptr);
    // The first chapter has no openfile tag, so the flag does not require a link on every page.
    EXPECT_EQ(g->hasfilelinks, 1);
    EXPECT_EQ(entries("tutorials|zam-tut"),
              (std::vector<std::string>{"t1=Tutorial 1: Hello", "t2=Tutorial 2: Loops>02loops.zampat",
                                        "t10=Tutorial 10: Arrays>10arrays.zampat"}));
}

TEST_F(DocRelatedScan, GroupsWithoutKeysUseBaseNamesAndReadNoFile) {
    // The capital in "Metro" tells the two scans below apart: without a name key the entry shows
    // the base name metro, with one it shows the text of the tag.
    page("refpages/zam-ref/metro.zamref.xml", "<v19object name=\"Metro\">");
    page("refpages/zam-ref/delay.zamref.xml", "");
    // A page that cannot be opened still gets its entry.
    ASSERT_EQ(symlink("/nonexistent/target", root.sys("docs/refpages/zam-ref/gone.zamref.xml").c_str()), 0);
    docwindow_buildrelated_in(docs, "refpages", ".zamref.xml", "zam-ref", nullptr, nullptr, 1);
    t_docrelated_group *g = docwindow_related_getgroup(S("refpages|zam-ref"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->refgroup, 1);
    EXPECT_EQ(entries("refpages|zam-ref"), (std::vector<std::string>{"delay=delay", "gone=gone", "metro=metro"}));

    // With a name key the unopenable page has no display name.
    docwindow_buildrelated_in(docs, "refpages", ".zamref.xml", "zam-ref", "v19object", nullptr, 1);
    // Pages without a name come first, among themselves in folder order.
    std::vector<std::string> named = entries("refpages|zam-ref");
    // Still three entries, not six: a second scan under the same key replaces the stored group and
    // does not add to it.
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[2], "metro=Metro");
    // The named entry has been checked by its place and is taken out. The two nameless ones may
    // come in either order, so they are sorted before the comparison.
    named.pop_back();
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"delay=(none)", "gone=(none)"}));
}

TEST_F(DocRelatedScan, MissingFoldersAndEmptyGroupsAreNotStored) {
    page("vignettes/core/secret.zamvig.xml", "<vignette name=\"Secret\" private=\"1\">");
    page("vignettes/core/other.txt", "x");
    // The three scans come up empty for different reasons: core holds only a private page and a
    // file without the suffix, intro has no folder although vignettes exists, and for ulk-ref even
    // the refpages folder is missing.
    docwindow_buildrelated_in(docs, "vignettes", ".zamvig.xml", "core", "vignette", nullptr, 0);
    docwindow_buildrelated_in(docs, "vignettes", ".zamvig.xml", "intro", "vignette", nullptr, 0);
    docwindow_buildrelated_in(docs, "refpages", ".zamref.xml", "ulk-ref", "v19object", nullptr, 1);
    EXPECT_EQ(docwindow_related_getgroup(S("vignettes|core")), nullptr);
    EXPECT_EQ(docwindow_related_getgroup(S("vignettes|intro")), nullptr);
    EXPECT_EQ(docwindow_related_getgroup(S("refpages|ulk-ref")), nullptr);
}

TEST_F(DocRelatedScan, AllGroupsFromTheDocsFolderOfTheSearchPath) {
    page("vignettes/core/patching.zamvig.xml", "<vignette name=\"Patching\">");
    page("refpages/ulk-ref/ulk.matrix.zamref.xml", "<v19object name=\"ulk.matrix\">");
    page("tutorials/vor-tut/v1.zamtut.xml", "<chapter name=\"Vortel 1: Start\"><openfile name=\"v1.zampat\">");
    ASSERT_EQ(path_addsearchpath(docs, 0), 0);
    short found = 0;
    // docwindow_related_buildall takes no folder and depends on the search path to find docs. This
    // makes sure that the name leads to the test's own folder and not to another one called docs.
    ASSERT_EQ(path_sysnameinpath("docs", &found), 0);
    ASSERT_EQ(found, docs);
    docwindow_related_buildall();
    // The entries are held in the stored groups, so the folder can leave the search path before
    // they are checked.
    path_removepath(docs);
    // One page of each kind was written, and each has its own suffix and name tag. Only the
    // tutorial entry shows a linked file.
    EXPECT_EQ(entries("vignettes|core"), (std::vector<std::string>{"patching=Patching"}));
    EXPECT_EQ(entries("refpages|ulk-ref"), (std::vector<std::string>{"ulk.matrix=ulk.matrix"}));
    EXPECT_EQ(entries("tutorials|vor-tut"), (std::vector<std::string>{"v1=Vortel 1: Start>v1.zampat"}));
    for (const char *absent : {"vignettes|intro", "refpages|vor-ref", "refpages|zam-ref", "tutorials|zam-tut"})
        EXPECT_EQ(docwindow_related_getgroup(S(absent)), nullptr) << absent;
}

} // namespace
