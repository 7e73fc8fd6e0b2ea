// Reference pages read into class reference dictionaries: the sections and
// their keys, the attribute filters, the page name of an object name,
// finding pages on the search path (the project's own documentation tree
// too), and the class-information entry points.
#include "zam_test_support.h"
#include "temp_folder.h"
#include "atom_lists.h"

#include "core/refpage/refpage_internal.h"
#include "zam/zam_refpage.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef ZAM_DOCS_DIR
#error "ZAM_DOCS_DIR names the documentation tree beside the program"
#endif

namespace {

// Returns the symbol that gensym gives for the text. Equal texts give the same pointer, so the
// tests can compare symbols directly with EXPECT_EQ, as the page name mapping tests do.
t_symbol *S(const char *s) { return gensym(s); }

// A dictionary freed with the test.
struct Dict {
    // Owned by this struct and may be null. Dictionaries got from it through sub() belong to it,
    // so they must not be used after it goes out of scope.
    t_dictionary *d;
    explicit Dict(t_dictionary *x) : d(x) {}
    ~Dict() {
        // A reader that finds no page returns null, and the tests wrap that result too, so null
        // has to be skipped here.
        if (d) object_free(d);
    }
    // A copy would hold the same pointer, and both destructors would then free one dictionary.
    Dict(const Dict &) = delete;
    Dict &operator=(const Dict &) = delete;
};

// The dictionary a page text reads into (null when none).
t_dictionary *read_page(const std::string &xml, const char *pagename = "page") {
    // The document is freed before the dictionary is handed back, so what the tests read
    // afterwards must not depend on the XML tree. The parse is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value. The caller owns the result.
    t_xmltree_document *doc = xmltree_document_new();
    EXPECT_EQ(xmltree_document_read_frombuffer(doc, xml.data(), static_cast<t_atom_long>(xml.size())), 0) << xml;
    t_dictionary *d = refpage_dictionary_from_document(doc, S(pagename));
    object_free(doc);
    return d;
}

// Copies the key names out in dictionary order, then gives the key array back. Tests compare the
// whole vector, so a changed order fails just as a missing or extra key does. A failed key lookup
// gives an empty vector.
std::vector<std::string> keys(t_dictionary *d) {
    std::vector<std::string> out;
    t_atom_long n = 0;
    t_symbol **k = nullptr;
    if (dictionary_getkeys_ordered(d, &n, &k) != 0) return out;
    for (t_atom_long i = 0; i < n; ++i) out.push_back(k[i]->s_name);
    dictionary_freekeys(d, n, k);
    return out;
}

using Keys = std::vector<std::string>;

// Returns a dictionary nested under key, still owned by its parent, so it must not be wrapped in
// Dict. A null d gives null, which lets calls be chained: sub(sub(d, "attributes"), "size") gives
// null when there is no "attributes" section.
t_dictionary *sub(t_dictionary *d, const char *key) {
    t_object *o = nullptr;
    if (!d || dictionary_getdictionary(d, S(key), &o) != 0) return nullptr;
    return o;
}

std::string str(t_dictionary *d, const char *key) {
    const char *s = nullptr;
    if (!d || dictionary_getstring(d, S(key), &s) != 0 || !s) return "<none>";
    return s;
}

// The type is checked before the value is read, so an entry stored as something other than a
// symbol shows up as "<not a symbol>" and cannot pass for a matching name.
std::string sym(t_dictionary *d, const char *key) {
    t_atom a;
    if (!d || dictionary_getatom(d, S(key), &a) != 0) return "<none>";
    if (atom_gettype(&a) != A_SYM) return "<not a symbol>";
    return atom_getsym(&a)->s_name;
}

// Two marker values keep the failures apart: -999 for a missing key or null d, -998 for a value
// that is not a long. Neither is a value the tests expect, so a missing "optional" cannot pass for
// 0.
long lng(t_dictionary *d, const char *key) {
    t_atom a;
    if (!d || dictionary_getatom(d, S(key), &a) != 0) return -999;
    if (atom_gettype(&a) != A_LONG) return -998;
    return static_cast<long>(atom_getlong(&a));
}

// The text of the atoms under key ("<none>" when missing).
std::string atoms(t_dictionary *d, const char *key) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (!d || dictionary_getatoms(d, S(key), &ac, &av) != 0) return "<none>";
    return atomlists::text(ac, av);
}

// Shared by the reader tests from WholePageInOrder to SeeAlso. They compare complete key lists, so
// an element added here usually means a changed expectation in one of them. The odd entries are
// deliberate cases: empty names, a repeated arg id, two defaults, runs of spaces and attributes
// that a filter drops.
const char *kFullPage = R"(<?xml version="1.0" encoding="utf-8"?>
<?xml-stylesheet href="./_v19_ref.xsl" type="text/xsl"?>
<v19object name="metro" category="Timing">
	<digest>Output a bang   at intervals</digest>
	<description>Starts with <m>bang</m> , stops with <m>stop</m>.</description>
	<inletlist><inlet id="0"><digest>not the object's digest</digest></inlet></inletlist>
	<objarglist>
		<objarg name="interval ms" type="float" optional="1">
			<digest>Time between bangs</digest>
		</objarg>
		<objarg name="" type="int"><digest>nameless: skipped</digest></objarg>
		<objarg type="int"/>
	</objarglist>
	<methodlist>
		<method name="bang"><digest>Start</digest></method>
		<method name="int" inlet="0 1">
			<arglist>
				<arg id="0" name="on" type="int" optional="0"/>
				<arg id="10" name="far" type="float" optional="5"/>
				<arg id="0" name="again" type="symbol"/>
			</arglist>
			<digest>Start or stop</digest>
			<description>   </description>
		</method>
		<method name=""><digest>nameless</digest></method>
		<method name="stop" inlet=""/>
	</methodlist>
	<attributelist>
		<attribute name="interval" type="float" size="1" get="1" set="1">
			<digest>Time between bangs</digest>
			<attributelist>
				<attribute name="default" value="5."/>
				<attribute name="default" value="5 ms"/>
				<attribute name="label" value="Interval"/>
			</attributelist>
		</attribute>
		<attribute name="hidden" type="long" get="1">
			<attributelist><attribute name="invisible" value="1"/></attributelist>
		</attribute>
		<attribute name="legacy">
			<attributelist><attribute name="alias" value="interval"/></attributelist>
		</attribute>
		<attribute name="patching_rect" type="float" size="4" get="1" set="1">
			<attributelist><attribute name="jboxattr" value="1"/></attributelist>
		</attribute>
		<attribute name="quiet"/>
		<attribute name=""/>
	</attributelist>
	<seealsolist>
		<seealso name="delay"/>
		<seealso name="tempo  ref"/>
		<seealso name=""/>
	</seealsolist>
</v19object>
)";

// The keys follow the order of the page's elements under the dictionary's own section names, for
// example objarglist becomes "objargs". The inletlist gives no key.
TEST(RefpageReader, WholePageInOrder) {
    Dict page(read_page(kFullPage));
    ASSERT_NE(page.d, nullptr);
    EXPECT_EQ(keys(page.d), (Keys{"v19object", "digest", "description", "objargs", "methods", "attributes",
                                  "seealsos"}));
    EXPECT_EQ(sym(page.d, "v19object"), "metro");
    // The page has three spaces between "bang" and "at"; a run of white space is read as one
    // space.
    EXPECT_EQ(str(page.d, "digest"), "Output a bang at intervals");
    // The m tags are dropped and their text kept. The page has a space between the closing tag and
    // the comma, and that space goes too, so "bang , stops" reads "bang, stops".
    EXPECT_EQ(str(page.d, "description"), "Starts with bang, stops with stop.");
}

TEST(RefpageReader, Arguments) {
    Dict page(read_page(kFullPage));
    t_dictionary *objargs = sub(page.d, "objargs");
    ASSERT_NE(objargs, nullptr);
    // Keyed by the first atom of the name; nameless ones are skipped.
    EXPECT_EQ(keys(objargs), (Keys{"interval"}));
    // The name "interval ms" splits into two atoms and the first becomes the key, so the complete
    // name can be found only under "fullname".
    t_dictionary *a = sub(objargs, "interval");
    EXPECT_EQ(keys(a), (Keys{"fullname", "type", "optional", "digest"}));
    EXPECT_EQ(str(a, "fullname"), "interval ms");
    EXPECT_EQ(sym(a, "type"), "float");
    EXPECT_EQ(lng(a, "optional"), 1);
    EXPECT_EQ(str(a, "digest"), "Time between bangs");
}

TEST(RefpageReader, MessagesInletsAndArgs) {
    Dict page(read_page(kFullPage));
    t_dictionary *methods = sub(page.d, "methods");
    ASSERT_NE(methods, nullptr);
    EXPECT_EQ(keys(methods), (Keys{"bang", "int", "stop"}));
    t_dictionary *bang = sub(methods, "bang");
    // The page gives this method just a digest, yet "inlet" is there as well: it is filled in with
    // 0 when the page does not state it.
    EXPECT_EQ(keys(bang), (Keys{"digest", "inlet"}));
    EXPECT_EQ(lng(bang, "inlet"), 0) << "no inlet attribute";
    EXPECT_EQ(lng(sub(methods, "stop"), "inlet"), 0) << "an empty inlet attribute";
    t_dictionary *in = sub(methods, "int");
    // A description of white space only gives no key.
    EXPECT_EQ(keys(in), (Keys{"digest", "inlet", "args"}));
    // inlet="0 1" is stored as two atoms, so it is read as a list here, while a single inlet is
    // read with lng().
    EXPECT_EQ(atoms(in, "inlet"), "0 1");
    t_dictionary *args = sub(in, "args");
    // The later arg of a repeated id replaces the earlier one (and moves to
    // the end of the order).
    EXPECT_EQ(keys(args), (Keys{"10", "0"}));
    // The repeated id replaces the entry as a whole: name and type both come from the second arg.
    // That arg has no optional attribute, which reads as 0.
    t_dictionary *a0 = sub(args, "0");
    EXPECT_EQ(keys(a0), (Keys{"name", "type", "optional"}));
    EXPECT_EQ(sym(a0, "name"), "again");
    EXPECT_EQ(sym(a0, "type"), "symbol");
    EXPECT_EQ(lng(a0, "optional"), 0);
    EXPECT_EQ(lng(sub(args, "10"), "optional"), 1) << "any non-zero optional is 1";
    // A method without an arglist has no "args" key at all, rather than an empty dictionary under
    // it.
    EXPECT_EQ(sub(bang, "args"), nullptr);
}

TEST(RefpageReader, AttributesAndTheirFilters) {
    Dict page(read_page(kFullPage));
    t_dictionary *attrs = sub(page.d, "attributes");
    ASSERT_NE(attrs, nullptr);
    // Meta attributes are not attributes of the class; invisible and alias
    // ones are left out; a box attribute only on the "jbox" page.
    EXPECT_EQ(keys(attrs), (Keys{"interval", "quiet"}));
    // Of the nested meta attributes, "default" becomes a key of the attribute and "label" does
    // not.
    t_dictionary *iv = sub(attrs, "interval");
    EXPECT_EQ(keys(iv), (Keys{"digest", "type", "size", "get", "set", "default"}));
    EXPECT_EQ(sym(iv, "type"), "float");
    EXPECT_EQ(lng(iv, "size"), 1);
    EXPECT_EQ(lng(iv, "get"), 1);
    EXPECT_EQ(lng(iv, "set"), 1);
    EXPECT_EQ(atoms(iv, "default"), "5 ms") << "the later default wins";
    // An attribute element with nothing but a name still gets type, size, get and set, filled with
    // an empty symbol or 0. Digest and default have no such filler and stay absent.
    t_dictionary *quiet = sub(attrs, "quiet");
    EXPECT_EQ(keys(quiet), (Keys{"type", "size", "get", "set"}));
    EXPECT_EQ(sym(quiet, "type"), "");
    EXPECT_EQ(lng(quiet, "size"), 0);

    // The same text read under the page name "jbox" now keeps patching_rect, at its place in the
    // page. The invisible "hidden" and the alias "legacy" stay out here as well, so the page name
    // lifts just the jboxattr filter.
    Dict jbox(read_page(kFullPage, "jbox"));
    EXPECT_EQ(keys(sub(jbox.d, "attributes")), (Keys{"interval", "patching_rect", "quiet"}));
    EXPECT_EQ(lng(sub(sub(jbox.d, "attributes"), "patching_rect"), "size"), 4);
}

TEST(RefpageReader, SeeAlso) {
    Dict page(read_page(kFullPage));
    t_dictionary *see = sub(page.d, "seealsos");
    // Unlike an argument, a see-also entry is keyed by its complete name, with the double space in
    // "tempo  ref" reduced to one. The entry with an empty name is dropped.
    EXPECT_EQ(keys(see), (Keys{"delay", "tempo ref"}));
    // The information is in the key; the value stored under it is just the long 0.
    EXPECT_EQ(lng(see, "delay"), 0);
}

TEST(RefpageReader, SparsePages) {
    // Without a digest of its own the page takes the first one in document
    // order; empty lists give no section; a missing name is the empty
    // symbol.
    Dict a(read_page("<v19object><methodlist><method name=\"bang\"><digest>From the method</digest>"
                     "</method></methodlist><objarglist/><attributelist/><seealsolist/></v19object>"));
    ASSERT_NE(a.d, nullptr);
    EXPECT_EQ(keys(a.d), (Keys{"v19object", "digest", "methods"}));
    EXPECT_EQ(sym(a.d, "v19object"), "");
    EXPECT_EQ(str(a.d, "digest"), "From the method");
    // The root need not be the document element.
    Dict b(read_page("<wrapper><v19object name=\"inner\"><digest> \n\t </digest></v19object></wrapper>"));
    // A digest of white space alone counts as empty, so the page has no "digest" key.
    EXPECT_EQ(keys(b.d), (Keys{"v19object"}));
    EXPECT_EQ(sym(b.d, "v19object"), "inner");
    // Well-formed XML without a v19object element gives null, not an empty dictionary.
    Dict c(read_page("<vignette name=\"not a reference page\"/>"));
    EXPECT_EQ(c.d, nullptr);
}

// ---- Pages found by name. ----

const char *kSmallPage = "<?xml version=\"1.0\"?><v19object name=\"%s\"><digest>%s</digest></v19object>";

// Fills the page template as plain text. The arguments are not escaped, so they must not hold XML
// characters such as & or <, and the finished page must fit in 512 bytes or its closing tags are
// cut off.
std::string small_page(const char *name, const char *digest) {
    char buf[512];
    std::snprintf(buf, sizeof buf, kSmallPage, name, digest);
    return buf;
}

// The pages are written once for the whole suite, and the folder joins the search path after that.
// The tests then ask for a page by object name, without ".zamref.xml".
struct PageFolder : ::testing::Test {
    static TempFolder *folder;
    static void SetUpTestSuite() {
        folder = new TempFolder("zam_refpages");
        folder->write("qqrefobj.zamref.xml", small_page("qqrefobj", "A page on the search path"));
        folder->write("patcher.zamref.xml", small_page("patcher", "The patcher page"));
        folder->write("qqhelped.zamref.xml", small_page("qqhelped", "Documented under another name"));
        // The next two pages fail in different ways: this one stops inside an open element, so it
        // does not parse, while "qqnotref" parses but has no v19object element.
        folder->write("qqbroken.zamref.xml", "<v19object name=\"qqbroken\"><digest>never closed");
        folder->write("qqnotref.zamref.xml", "<other/>");
        path_addsearchpath(folder->path(), 0);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
};
TempFolder *PageFolder::folder = nullptr;

TEST_F(PageFolder, ReadsPagesByName) {
    Dict d(object_refpage_getdictionary(S("qqrefobj")));
    ASSERT_NE(d.d, nullptr);
    EXPECT_EQ(str(d.d, "digest"), "A page on the search path");
}

TEST_F(PageFolder, MissingOrUnusablePagesGiveNothingQuietly) {
    PostCapture posts;
    EXPECT_EQ(object_refpage_getdictionary(S("qqnosuchpage")), nullptr);
    EXPECT_EQ(object_refpage_getdictionary(S("qqnotref")), nullptr);
    EXPECT_EQ(object_refpage_getdictionary(S("")), nullptr);
    EXPECT_EQ(object_refpage_getdictionary(nullptr), nullptr);
    // The count has to be checked before the malformed page is read, because the XML reader
    // reports that one.
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
    // A page that is not well-formed XML gives nothing either (the XML
    // reader says where it stopped).
    EXPECT_EQ(object_refpage_getdictionary(S("qqbroken")), nullptr);
}

TEST_F(PageFolder, ObjectNamesMapToPageNames) {
    EXPECT_EQ(object_refpage_objname2objname(S("metro")), S("metro"));
    EXPECT_EQ(object_refpage_objname2objname(S("jpatcher")), S("patcher"));
    // The lookup maps the name itself: asked for "jpatcher", it reads patcher.zamref.xml without
    // the caller translating first.
    Dict p(object_refpage_getdictionary(S("jpatcher")));
    EXPECT_EQ(str(p.d, "digest"), "The patcher page");
    // A help name recorded in the object name table wins.
    nametab_add(S("qqaliasobj"), S("qqaliasobj"), S("qqhelped"));
    EXPECT_EQ(object_refpage_objname2objname(S("qqaliasobj")), S("qqhelped"));
    Dict h(object_refpage_getdictionary(S("qqaliasobj")));
    EXPECT_EQ(str(h.d, "digest"), "Documented under another name");
    // This has to follow the checks above, since the new entry takes over from the mapping of
    // jpatcher to patcher that they expect.
    nametab_add(S("jpatcher"), S("jpatcher"), S("qqhelped"));
    EXPECT_EQ(object_refpage_objname2objname(S("jpatcher")), S("qqhelped"));
}

// The documentation tree beside the program joins the search path once.
void use_docs() {
    // Set only once the folder has been added. When the ASSERT below fails it returns from this
    // helper alone: the flag stays false, the calling test goes on, and the next call tries again.
    static bool added = false;
    if (added) return;
    char name[PATH_CHAR_MAX];
    short docs = 0;
    ASSERT_EQ(path_frompathname(ZAM_DOCS_DIR, &docs, name), 0) << ZAM_DOCS_DIR;
    path_addpath(docs, 1, 0);
    added = true;
}

// The project's own pages, beside the program.
TEST(RefpageDocsTree, ProjectPagesRead) {
    use_docs();
    Dict print(object_refpage_getdictionary(S("print")));
    ASSERT_NE(print.d, nullptr);
    EXPECT_EQ(sym(print.d, "v19object"), "print");
    EXPECT_EQ(str(print.d, "digest"), "Print any message in the console");
    // Keys compare in page order, so moving a method within print's page changes this result.
    EXPECT_EQ(keys(sub(print.d, "methods")), (Keys{"bang", "int", "float", "list", "anything", "(mouse)"}));
    EXPECT_EQ(keys(sub(print.d, "seealsos")), (Keys{"loadbang"}));
    // Every page the reference pages point to is there.
    for (const char *page : {"print", "loadbang", "jbox"}) {
        Dict d(object_refpage_getdictionary(S(page)));
        ASSERT_NE(d.d, nullptr) << page;
        for (const std::string &seen : keys(sub(d.d, "seealsos"))) {
            Dict other(object_refpage_getdictionary(S(seen.c_str())));
            EXPECT_NE(other.d, nullptr) << page << " points to " << seen;
        }
    }
    // The box page documents the box attributes.
    Dict jbox(object_refpage_getdictionary(S("jbox")));
    EXPECT_EQ(keys(sub(jbox.d, "attributes")),
              (Keys{"annotation", "background", "color", "fontface", "fontname", "fontsize", "hidden", "hint",
                    "ignoreclick", "patching_rect", "position", "presentation", "presentation_rect", "rect", "size",
                    "textcolor", "varname"}));
    EXPECT_EQ(atoms(sub(sub(jbox.d, "attributes"), "presentation_rect"), "default"), "0. 0. 0. 0.");
}

// Every page of the tree is named after the object or vignette it
// documents (the documentation window and the search database find pages
// by that name), and every vignette has a title.
TEST(RefpageDocsTree, PagesAreNamedAfterTheirFiles) {
    namespace fs = std::filesystem;
    // Counted so that the test cannot pass on an empty tree: without files the loop checks
    // nothing, and the two minimums at the end fail.
    int refpages = 0, vignettes = 0;
    for (const auto &entry : fs::recursive_directory_iterator(ZAM_DOCS_DIR)) {
        const std::string file = entry.path().filename().string();
        for (const char *suffix : {".zamref.xml", ".zamvig.xml"}) {
            const size_t at = file.find(suffix);
            // The suffix must end the file name. For "print.zamref.xml" it is found at 5, and 5 +
            // 11 equals the length 16; for "print.zamref.xml.bak" the length is 20 and the file is
            // skipped.
            if (at == std::string::npos || at + std::strlen(suffix) != file.size()) continue;
            const std::string base = file.substr(0, at);
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string xml = text.str();
            t_xmltree_document *doc = xmltree_document_new();
            ASSERT_EQ(xmltree_document_read_frombuffer(doc, xml.data(), static_cast<t_atom_long>(xml.size())), 0)
                << file;
            char *search = nullptr, *title = nullptr;
            // Fills search and title with memory that this test has to release, which it does with
            // sysmem_freeptr after the checks. Both start as null, so an output left unset can be
            // told apart.
            object_refpage_text_from_node(&doc->node, &search, nullptr, &title, 1);
            EXPECT_NE(search, nullptr) << file;
            // The two suffixes first differ at index 4: 'r' in ".zamref.xml" and 'v' in
            // ".zamvig.xml".
            if (suffix[4] == 'r') {
                ++refpages;
                Dict d(refpage_dictionary_from_document(doc, S(base.c_str())));
                ASSERT_NE(d.d, nullptr) << file;
                EXPECT_EQ(sym(d.d, "v19object"), base) << file;
                EXPECT_NE(str(d.d, "digest"), "<none>") << file;
            } else {
                ++vignettes;
                t_linklist *roots = xmltree_document_getelementsbytagname(doc, S("vignette"));
                // A missing list and an empty one both end as a null root, which the next line
                // reports with the file name.
                auto *root = roots ? static_cast<t_xmltree_element *>(linklist_getindex(roots, 0)) : nullptr;
                ASSERT_NE(root, nullptr) << file;
                EXPECT_EQ(std::string(xmltree_element_getattribute_sym(root, S("name"))->s_name), base) << file;
                object_free(roots);
                // Must be an ASSERT: building a std::string from a null title on the next line
                // would be undefined behaviour.
                ASSERT_NE(title, nullptr) << file;
                EXPECT_NE(std::string(title), base) << file << " has a title of its own";
            }
            if (search) sysmem_freeptr(search);
            if (title) sysmem_freeptr(title);
            object_free(doc);
        }
    }
    EXPECT_GE(refpages, 3);
    EXPECT_GE(vignettes, 2);
}

// ---- Class information. ----

TEST(RefpageClassInfo, AClassWithoutAPageHasNone) {
    ASSERT_NE(refpage_class_info_table(), nullptr) << "made at start-up";
    // With the documentation tree on the search path, the null answers below mean that no page
    // exists, not that the pages were out of reach.
    use_docs();
    t_class *c = class_findbyname(S("nobox"), S("linklist"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(object_refpage_get_class_info(c), nullptr);
    EXPECT_EQ(object_refpage_get_class_info(nullptr), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(S("qqnosuchpage")), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(S("")), nullptr);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(nullptr), nullptr);
    EXPECT_EQ(object_refpage_get_fallback_dictionary_item(nullptr, S("attributes"), S("x")), nullptr);
    auto *anything = static_cast<t_object *>(object_new(S("nobox"), S("linklist")));
    ASSERT_NE(anything, nullptr);
    EXPECT_EQ(object_refpage_get_fallback_dictionary_item(anything, S("attributes"), S("x")), nullptr);
    object_free(anything);
}

// A class with a page is answered from it: read on first demand, kept in
// the table and answered again without reading; an alias reaches its
// class's page through the object name table.
TEST(RefpageClassInfo, AClassWithAPageIsAnsweredFromItsPage) {
    use_docs();
    // May be null when no box class is registered under this name, so the comparison by class
    // further down is made only if it was found.
    t_class *c = class_findbyname(S("box"), S("jbox"));
    // The dictionary belongs to the class information table, so it is not wrapped in Dict; freeing
    // it here would leave the table with a dead pointer.
    auto *print = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(S("print")));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(str(print, "digest"), "Print any message in the console");
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(S("print")), print) << "kept, not read again";
    t_object *kept = nullptr;
    EXPECT_EQ(hashtab_lookup(refpage_class_info_table(), S("print"), &kept), 0);
    EXPECT_EQ(kept, reinterpret_cast<t_object *>(print));
    auto *jbox = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(S("jbox")));
    ASSERT_NE(jbox, nullptr);
    EXPECT_NE(sub(jbox, "attributes"), nullptr);
    if (c) {
        EXPECT_EQ(object_refpage_get_class_info(c), jbox);
    }
    nametab_add(S("qqprintalias"), S("print"), S("print"));
    auto *alias = static_cast<t_dictionary *>(object_refpage_get_class_info_fromclassname(S("qqprintalias")));
    ASSERT_NE(alias, nullptr);
    // Compares the text and not the pointer, so the test does not settle whether the alias shares
    // print's dictionary or has one of its own.
    EXPECT_EQ(str(alias, "digest"), "Print any message in the console");
}

TEST(RefpageClassInfo, AFilledTableIsAnsweredByClass) {
    t_hashtab *table = refpage_class_info_table();
    ASSERT_NE(table, nullptr);
    t_dictionary *d = dictionary_new();
    dictionary_appendsym(d, S("v19object"), S("linklist"));
    // Stored under the class name, the key by which both lookups below find it. The class has no
    // page, so an answer can come only from this entry, and the null after the delete confirms
    // that.
    hashtab_store(table, S("linklist"), d);
    t_class *c = class_findbyname(S("nobox"), S("linklist"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(object_refpage_get_class_info(c), d);
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(S("linklist")), d);
    hashtab_delete(table, S("linklist"));
    EXPECT_EQ(object_refpage_get_class_info(c), nullptr);
}

TEST(RefpageClassInfo, FreeingTellsTheApplicationToDropItsJargon) {
    t_object *zam = S("zam")->s_thing;
    ASSERT_NE(zam, nullptr);
    t_atom av[2];
    atom_setsym(av, S("qqterm"));
    atom_setsym(av + 1, S("explained"));
    object_method_typed(zam, S("definejargon"), 2, av, nullptr);
    // Passes the same array with a count of 1, so just the term is sent. The ASSERT below proves
    // that the term is known before the free, without which the later check would show nothing.
    object_method_typed(zam, S("jargon"), 1, av, nullptr);
    ASSERT_STREQ(jclue_lasthead(), "qqterm");
    object_refpage_free();
    EXPECT_EQ(refpage_class_info_table(), nullptr);
    // Print has a page, but with the table gone the lookup answers null instead of reading the
    // page again.
    EXPECT_EQ(object_refpage_get_class_info_fromclassname(S("print")), nullptr);
    // Puts a different head in place first. If the term were still known, the jargon message would
    // bring back "qqterm"; "after" staying there shows that it is not.
    jclue_writetext(0, "after", "x");
    object_method_typed(zam, S("jargon"), 1, av, nullptr);
    EXPECT_STREQ(jclue_lasthead(), "after") << "the jargon is forgotten";
    // Makes the table again, because tests that run later in the same process expect the one from
    // start-up.
    object_refpage_init();
    EXPECT_NE(refpage_class_info_table(), nullptr);
}

} // namespace
