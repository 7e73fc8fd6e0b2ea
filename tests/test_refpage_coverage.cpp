// Every class an object box can make has a reference page, and the page
// documents what the class has: its documentable messages (the selection
// the quick-reference menu and the page generator share) and the
// attributes a page keeps (none marked "invisible"; "jboxattr" ones only on
// the "jbox" page), neither more nor fewer.
//
// The classes are the entries of the creation object "#N" and the classes
// of the "box" namespace once every entry and every plug-in the program
// carries has been made.  What the class has is what the page generator
// writes for an object made as the generator makes it, read back as a page.
#include "zam_test_support.h"
#include "externals_folder.h"

#include "core/refpage/refpage_internal.h"
#include "zam/zam_refgen.h"
#include "zam/zam_refpage.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifndef ZAM_DOCS_DIR
#error "ZAM_DOCS_DIR names the documentation tree beside the program"
#endif

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Names that make no class of their own that a user makes, with the reason.
const std::map<std::string, std::string> kNoPage = {
    {"anything", "the registry's fallback: a name it does not hold is loaded by that name"},
    {"vpatcher", "a line of the old text format that makes a subpatcher"},
    {"vpreset", "a line of the old text format that makes a preset box"},
    {"comlet", "a line of the old text format that keeps an inlet's or outlet's comment"},
    {"picture", "the object of an old-format picture line, which no box holds"},
    {"tcin", "time code input: registered, but it makes no object"},
    {"vtable", "the old table object: the program has no table class"},
    {"jbogus", "the placeholder of a box whose text made nothing"},
    {"juibogus", "the placeholder of a user-interface box whose class is missing"},
    {"inspector", "the attribute table of the inspector windows, made by those windows"},
    {"zamviewer", "the table of the console window, made by that window"},
    {"tapviewer", "the table of the Watchpoints window, made by that window"},
    {"param_hub_windata", "the table of the parameter window, made by that window"},
    {"onecopy", "the start-up's one-copy loader, made by no box"},
    {"jgraphics_tester", "a test box of the drawing interface"},
    {"jdatatest", "a test box of the table view"},
    {"fcb", "a test box of the table view"},
    {"param_tester", "a test box of the parameter system"},
    {"tableboxtest", "a test box of the table view"},
    {"testplug", "a test plug-in"},
};

// Box texts of classes whose objects need arguments that the generator's
// own tries ("name", "name a", "name 1") do not give.
const std::map<std::string, std::string> kTexts = {{"if", "if $i1 then 1"}};

// Classes made without a box, documented all the same.
const char *const kNobox[] = {"sqlite", "workspace"};

struct Doc {
    t_dictionary *d = nullptr;
    explicit Doc(t_dictionary *x) : d(x) {}
    ~Doc() {
        if (d) object_free(d);
    }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
};

std::set<std::string> keys_of(t_dictionary *d, const char *section) {
    std::set<std::string> out;
    t_object *sub = nullptr;
    if (!d || dictionary_getdictionary(d, S(section), &sub) != 0 || !sub) return out;
    t_atom_long n = 0;
    t_symbol **k = nullptr;
    if (dictionary_getkeys(reinterpret_cast<t_dictionary *>(sub), &n, &k) != 0) return out;
    for (t_atom_long i = 0; i < n; i++) out.insert(k[i]->s_name);
    dictionary_freekeys(reinterpret_cast<t_dictionary *>(sub), n, k);
    return out;
}

std::string listed(const std::set<std::string> &s) {
    std::string out;
    for (const auto &x : s) out += (out.empty() ? "" : " ") + x;
    return out.empty() ? "(none)" : out;
}

// What the class has: the generator's page of it, read as a page.
t_dictionary *generated(t_class *c, t_object *x, t_object *box, t_symbol *page) {
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) return nullptr;
    t_dictionary *d = nullptr;
    if (object_refpage_generate(c, x, box, page, doc, 0) == 0) d = refpage_dictionary_from_document(doc, page);
    object_free(doc);
    return d;
}

// What a page says wrongly about its class: messages and attributes the
// class has that the page misses, those the page names that the class
// lacks, and a missing digest.
std::vector<std::string> problems(t_dictionary *want, t_dictionary *have) {
    std::vector<std::string> out;
    for (const char *section : {"methods", "attributes"}) {
        const std::set<std::string> w = keys_of(want, section), h = keys_of(have, section);
        std::set<std::string> missing, extra;
        std::set_difference(w.begin(), w.end(), h.begin(), h.end(), std::inserter(missing, missing.end()));
        std::set_difference(h.begin(), h.end(), w.begin(), w.end(), std::inserter(extra, extra.end()));
        if (!missing.empty()) out.push_back(std::string(section) + " the class has and the page misses: " + listed(missing));
        if (!extra.empty()) out.push_back(std::string(section) + " the page names and the class lacks: " + listed(extra));
    }
    const char *digest = nullptr;
    if (dictionary_getstring(have, S("digest"), &digest) != 0 || !digest || !*digest) out.push_back("no digest");
    return out;
}

bool has_page(t_symbol *page) {
    char name[PATH_CHAR_MAX];
    std::snprintf(name, sizeof name, "%s.zamref.xml", page->s_name);
    short path = 0;
    t_fourcc type = 0;
    return locatefile_extended(name, &path, &type, nullptr, 0) == 0;
}

class RefpageCoverage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char name[PATH_CHAR_MAX];
        short docs = 0;
        ASSERT_EQ(path_frompathname(ZAM_DOCS_DIR, &docs, name), 0) << ZAM_DOCS_DIR;
        path_addpath(docs, 1, 0);
        zamtest::use_externals();
    }
    void SetUp() override {
        p = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        for (t_object *b : made) object_free(b);
        if (p) object_free(p);
        loadbang_clearqueue();
    }

    // A box made from a text; null when it holds only a placeholder.
    t_object *box_of(const std::string &text) {
        t_object *b = newobject_sprintf(p, "@zamclass newobj @text \"%s\"", text.c_str());
        if (!b) return nullptr;
        made.push_back(b);
        return jbox_get_bogus(b) ? nullptr : b;
    }
    // An object of the name made as the page generator makes one.
    t_object *box_for(const std::string &name) {
        t_class *c = class_findbyname(S("box"), S(name.c_str()));
        if (c && class_is_ui(c)) {
            t_object *b = newobject_sprintf(p, "@zamclass %s", name.c_str());
            if (b) made.push_back(b);
            return b;
        }
        auto t = kTexts.find(name);
        if (t != kTexts.end()) return box_of(t->second);
        for (const std::string &text : {name, name + " a", name + " 1"})
            if (t_object *b = box_of(text)) return b;
        return nullptr;
    }

    // Every name the registry holds, then every box class made so far.
    std::vector<std::string> all_names() {
        std::vector<std::string> names;
        auto *registry = S("#N")->s_thing;
        for (t_messlist *m = registry ? registry->o_messlist + 1 : nullptr; m && m->m_sym; m++)
            names.push_back(m->m_sym->s_name);
        for (const std::string &n : names)
            if (!kNoPage.count(n)) box_for(n);
        // The program's plug-ins, made by name as a box makes them.
        for (const auto &e : std::filesystem::directory_iterator(ZAM_EXTERNALS_DIR)) {
            const std::string f = e.path().filename().string();
            if (f.size() > 4 && f.compare(f.size() - 4, 4, ".zxo") == 0) {
                const std::string n = f.substr(0, f.size() - 4);
                if (!class_findbyname(S("box"), S(n.c_str()))) object_free(object_new_typed(S("nobox"), S(n.c_str()), 0, nullptr));
                box_for(n);
            }
        }
        t_atom_long n = 0;
        t_symbol **cls = nullptr;
        class_namespace_getclassnames(S("box"), &n, &cls);
        for (t_atom_long i = 0; i < n; i++) names.push_back(cls[i]->s_name);
        if (cls) sysmem_freeptr(cls);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }

    // Checks one page against what its class has.
    void check(const std::string &what, t_class *c, t_object *x, t_object *box, t_symbol *page) {
        SCOPED_TRACE(what + " (page " + page->s_name + ")");
        Doc want(generated(c, x, box, page));
        ASSERT_NE(want.d, nullptr) << "the generator wrote no page";
        Doc have(object_refpage_getdictionary(page));
        ASSERT_NE(have.d, nullptr) << "no reference page " << page->s_name << ".zamref.xml";
        for (const std::string &problem : problems(want.d, have.d)) ADD_FAILURE() << problem;
        checked++;
    }

    t_object *p = nullptr;
    std::vector<t_object *> made;
    size_t checked = 0;
};

TEST_F(RefpageCoverage, EveryClassAnObjectBoxMakesHasAPageListingWhatItHas) {
    std::set<std::string> pages;
    for (const std::string &name : all_names()) {
        if (kNoPage.count(name)) continue;
        SCOPED_TRACE(name);
        if (name == "jpatcher") {
            auto *sub = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
            ASSERT_NE(sub, nullptr);
            check(name, object_class(sub), sub, nullptr, S("patcher"));
            object_free(sub);
            continue;
        }
        t_object *box = box_for(name);
        ASSERT_NE(box, nullptr) << "no box makes " << name;
        t_object *x = jbox_get_object(box);
        ASSERT_NE(x, nullptr);
        // An alias shares its class's page: the page of the name, else the
        // page of the class it made.
        t_symbol *page = object_refpage_objname2objname(S(name.c_str()));
        if (!has_page(page)) page = object_refpage_objname2objname(object_classname(x));
        if (!pages.insert(page->s_name).second && page != object_refpage_objname2objname(S(name.c_str()))) continue;
        check(name, object_class(x), x, box, page);
    }
    // The page of what every box has.
    t_object *box = box_of("newobj");
    ASSERT_NE(box, nullptr);
    check("jbox", class_findbyname(S("box"), S("newobj")), nullptr, box, S("jbox"));
    for (const char *name : kNobox) {
        auto *x = static_cast<t_object *>(object_new_typed(S("nobox"), S(name), 0, nullptr));
        ASSERT_NE(x, nullptr) << name;
        check(name, object_class(x), x, nullptr, S(name));
        object_free(x);
    }
    EXPECT_GT(checked, 90u);
}

// The check itself: a page that misses a message its class answers, names
// one the class lacks, or has no digest, is reported.
TEST_F(RefpageCoverage, APageOutOfStepWithItsClassIsReported) {
    t_object *box = box_for("route");
    ASSERT_NE(box, nullptr);
    t_object *x = jbox_get_object(box);
    Doc want(generated(object_class(x), x, box, S("route")));
    ASSERT_NE(want.d, nullptr);
    const std::string page = R"(<v19object name="route"><methodlist>
        <method name="bang"/><method name="int"/><method name="float"/><method name="list"/><method name="clear"/>
        </methodlist></v19object>)";
    t_xmltree_document *doc = xmltree_document_new();
    ASSERT_EQ(xmltree_document_read_frombuffer(doc, page.data(), static_cast<t_atom_long>(page.size())), 0);
    Doc have(refpage_dictionary_from_document(doc, S("route")));
    object_free(doc);
    ASSERT_NE(have.d, nullptr);
    EXPECT_EQ(problems(want.d, have.d),
              (std::vector<std::string>{"methods the class has and the page misses: anything",
                                        "methods the page names and the class lacks: clear", "no digest"}));
    Doc shipped(object_refpage_getdictionary(S("route")));
    ASSERT_NE(shipped.d, nullptr);
    EXPECT_TRUE(problems(want.d, shipped.d).empty());
    EXPECT_FALSE(has_page(S("qqnopageclass")));
}

} // namespace
