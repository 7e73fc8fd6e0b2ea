// XML documents: parsing into node trees, writing them back, tree edits,
// values, character data, attributes, files and errors.
#include "zam_test_support.h"

#include "core/data/xmltree/xmltree_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test drives the document, node, element or character functions on documents that free
// themselves at the end of scope, then checks the tree's links or the text it writes. Most trees
// come from parsing a string; others are put together with the create and append calls or by
// calling the parser's handlers by hand. Comparing whole written text is the main check, since one
// string shows structure, order, escaping and indentation together. Failures are checked through
// return codes and captured console posts, and file tests work in a folder that is removed
// afterwards.
t_symbol *S(const char *s) { return gensym(s); }
t_xmltree_node *N(void *x) { return static_cast<t_xmltree_node *>(x); }

// A document freed with the test.
struct Doc {
    t_xmltree_document *d = xmltree_document_new();
    ~Doc() { object_free(d); }
    // The size is passed along, so the buffer's length doesn't depend on a terminating null.
    t_zam_err read(const std::string &text) {
        return xmltree_document_read_frombuffer(d, text.data(), static_cast<t_atom_long>(text.size()));
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value; on failure the
    // caller gets whatever was written so far.
    std::string text() {
        std::string out;
        EXPECT_TRUE(xmltree_document_totext(d, out));
        return out;
    }
    // The document's first child, or null when nothing was built, so tests that may have no root
    // check it first.
    t_xmltree_node *root() { return N(d->node.firstchild); }
};

// The cast is unchecked: pass only text, comment or CDATA nodes. Null data gives an empty string,
// and the length field, not a null byte, sets the end.
std::string chardata(void *node) {
    auto *c = static_cast<t_xmltree_charnode *>(node);
    return c->data ? std::string(c->data, static_cast<size_t>(c->length)) : std::string();
}

// Binary mode keeps the bytes as they are on disk, which the encoding checks rely on. A file that
// can't be opened gives an empty string.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A private folder for the files of one test, removed afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/zam_xmltree_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const char *name) const { return path + "/" + name; }
};

// The shell's exit status is 0 only when it finds the program.
bool have_xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

} // namespace

TEST(XmlTree, ClassesAreRegisteredAndParsingBuildsTheSixNodeKinds) {
    for (const char *c : {"xmltree_document", "xmltree_element", "xmltree_attribute", "xmltree_text",
                          "xmltree_comment", "xmltree_cdata"})
        EXPECT_NE(class_findbyname(S("nobox"), S(c)), nullptr) << c;
    Doc doc;
    // The document itself is the sixth kind, beside the element, attribute, comment, text and
    // CDATA nodes made here.
    ASSERT_EQ(doc.read("<r a=\"1 2\"><!--c-->t<![CDATA[<x>]]><e/></r>"), 0);
    t_xmltree_node *r = doc.root();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nodetype, S("element"));
    EXPECT_EQ(r->name, S("r"));
    // The top element's parent is the document's own node, so a walk upwards ends at the document
    // and not at null.
    EXPECT_EQ(r->parentnode, &doc.d->node.ob);
    EXPECT_EQ(r->ownerdocument, &doc.d->node.ob);
    const char *types[] = {"comment", "text", "cdata", "element"};
    int i = 0;
    // Starts as null, so the loop also requires the first child to have no previous sibling; after
    // the loop it must equal lastchild.
    t_xmltree_node *prev = nullptr;
    for (t_xmltree_node *c = N(r->firstchild); c; c = N(c->nextsibling), ++i) {
        // Stops the test before types[4] would be read, should the parser make an extra node.
        ASSERT_LT(i, 4);
        EXPECT_EQ(c->nodetype, S(types[i]));
        EXPECT_EQ(N(c->previoussibling), prev);
        EXPECT_EQ(c->ownerdocument, &doc.d->node.ob);
        prev = c;
    }
    EXPECT_EQ(i, 4);
    EXPECT_EQ(N(r->lastchild), prev);
    EXPECT_EQ(chardata(r->firstchild), "c");
    EXPECT_EQ(chardata(N(r->firstchild)->nextsibling), "t");
    EXPECT_EQ(chardata(N(N(r->firstchild)->nextsibling)->nextsibling), "<x>");
    auto *a = xmltree_element_getattributenode(reinterpret_cast<t_xmltree_element *>(r), S("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->specified, 1);
    // The value "1 2" holds two numbers: the single getter takes the first, and the array getter
    // returns how many there are, 2, although there is room for 4.
    EXPECT_EQ(xmltree_element_getattribute_long(reinterpret_cast<t_xmltree_element *>(r), S("a")), 1);
    t_atom_long vals[4] = {};
    EXPECT_EQ(xmltree_element_getattribute_long_array(reinterpret_cast<t_xmltree_element *>(r), S("a"), 4, vals), 2);
    EXPECT_EQ(vals[1], 2);
    // The node interface answers by attribute too.
    EXPECT_EQ(object_attr_getsym(r, S("nodename")), S("r"));
    EXPECT_EQ(object_attr_getsym(r, S("tagname")), S("r"));
    EXPECT_EQ(object_attr_getobj(r, S("firstchild")), r->firstchild);
    EXPECT_EQ(object_attr_getlong(r->firstchild, S("length")), 1);
}

// Each input is parsed and written back. Children go on lines of their own, one tab deeper, unless
// text stands among them: added white space would then become content, so <a>x<b>y</b></a> stays
// on one line. Attribute values come out in double quotes, so an inner double quote turns into a
// reference and an apostrophe doesn't need one.
TEST(XmlTree, WrittenText) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"<a/>", "<a />\n"},
        {"<a v='x\"&amp;y&apos;'/>", "<a v=\"x&quot;&amp;y'\" />\n"},
        {"<a><b/><c/></a>", "<a>\n\t<b />\n\t<c />\n</a>\n"},
        // Text is written as it was read, entities replaced.
        {"<a>  two\n   lines &lt; </a>", "<a>  two\n   lines &lt; </a>\n"},
        {"<a>x<b>y</b></a>", "<a>x<b>y</b></a>\n"},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a/>",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\n\n<a />\n"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n\n<a />\n"},
        // A declaration without an encoding gives no header.
        {"<?xml version=\"1.0\"?><a/>", "<a />\n"},
        {"<?pi data here?><a><!--n--></a>", "<?pi data here?>\n\n<a>\n\t<!--n-->\n</a>\n"},
        // White space a reader would turn into spaces is kept by references.
        {"<a v=\"&#9;&#10;&#13;\">&#13;</a>", "<a v=\"&#9;&#10;&#13;\">&#13;</a>\n"},
    };
    for (const Case &c : cases) {
        Doc doc;
        // An input that doesn't parse ends the test here, while a wrong output below is reported
        // and the next case still runs.
        ASSERT_EQ(doc.read(c.in), 0) << c.in;
        EXPECT_EQ(doc.text(), c.out) << c.in;
    }
}

TEST(XmlTree, WhatWouldEndACdataSectionOrACommentIsSplit) {
    Doc doc;
    auto *r = xmltree_document_createelement(doc.d, S("r"));
    xmltree_node_appendchild(&doc.d->node, &r->node);
    // The value is cut after its inner "]]", so the first section holds a]] and the second >b]],
    // and neither contains the closing mark.
    xmltree_node_appendchild(&r->node, &xmltree_document_createcdatasection(doc.d, "a]]>b]]")->node);
    // A space follows a hyphen that stands before another hyphen or at the end, so x--y- is
    // written as "x- -y- ". Unlike the CDATA text, the comment therefore doesn't read back as it
    // was.
    xmltree_node_appendchild(&r->node, &xmltree_document_createcomment(doc.d, "x--y-")->node);
    const std::string text = doc.text();
    EXPECT_EQ(text, "<r>\n\t<![CDATA[a]]]]><![CDATA[>b]]]]>\n\t<!--x- -y- -->\n</r>\n");
    Doc back;
    ASSERT_EQ(back.read(text), 0);
    // The CDATA text reads back whole, across its two sections.
    std::string cdata;
    // Joining the CDATA nodes makes the check hold whether the reader keeps the two sections apart
    // or merges them.
    for (t_xmltree_node *c = N(back.root()->firstchild); c; c = N(c->nextsibling))
        if (c->nodetype == S("cdata")) cdata += chardata(c);
    EXPECT_EQ(cdata, "a]]>b]]");
    EXPECT_EQ(back.text(), text);
}

TEST(XmlTree, LongCharacterDataIsKeptWhole) {
    std::string body;
    // Gives 28890 bytes over 3000 lines, enough to show up a fixed buffer or a piece that gets
    // lost.
    for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + "\n";
    Doc doc;
    ASSERT_EQ(doc.read("<a>" + body + "</a>"), 0);
    ASSERT_NE(doc.root()->firstchild, nullptr);
    EXPECT_EQ(chardata(doc.root()->firstchild), body);
    // The same node first and last means the whole text ended up in one node.
    EXPECT_EQ(doc.root()->firstchild, doc.root()->lastchild);
    Doc cd;
    ASSERT_EQ(cd.read("<a><![CDATA[" + body + "]]></a>"), 0);
    EXPECT_EQ(chardata(cd.root()->firstchild), body);
}

TEST(XmlTree, WrittenDocumentsReadBackToTheSameText) {
    const char *in = "<?xml version='1.0' encoding='utf-8'?><top k=\"v\">\n  <x a='&lt;&gt;'>t &amp; u</x>"
                     "<!-- c --><y><z/><![CDATA[q]]></y>tail</top>";
    Doc one;
    ASSERT_EQ(one.read(in), 0);
    // The first writing settles quotes, header and indentation, so the second text is compared
    // with this one and not with the input.
    const std::string text1 = one.text();
    Doc two;
    ASSERT_EQ(two.read(text1), 0);
    EXPECT_EQ(two.text(), text1);
}

TEST(XmlTree, MalformedTextIsReportedWithItsLine) {
    PostCapture posts;
    Doc doc;
    // Byte 9 is the "a" of the closing tag: <a> fills 0 to 2, the line break is 3, <b> fills 4 to
    // 6 and </ is 7 and 8. The posted line begins at that byte, hence "a>".
    EXPECT_EQ(doc.read("<a>\n<b></a>"), -1);
    EXPECT_TRUE(posts.contains("xmltree_document: error reading buffer at byte offset 9 / mismatched tag"))
        << posts.dump();
    EXPECT_TRUE(posts.has("line (2): a>")) << posts.dump();
    // What was built before the error stays.
    ASSERT_NE(doc.root(), nullptr);
    EXPECT_EQ(doc.root()->name, S("a"));
    // Emptied so that the check below can't be met by a post from the first document.
    posts.clear();
    Doc unknown;
    EXPECT_EQ(unknown.read("<?xml version=\"1.0\" encoding=\"x-none\"?><a/>"), -1);
    EXPECT_TRUE(posts.contains("unknown encoding")) << posts.dump();
    // The encoding is refused before the first element, so unlike above there is no partial tree.
    EXPECT_EQ(unknown.root(), nullptr);
}

TEST(XmlTree, FilesAreWrittenReadAndPassXmllint) {
    TempDir dir;
    const std::string in = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a v=\"\xE9\">caf\xE9<b/></a>";
    Doc doc;
    ASSERT_EQ(doc.read(in), 0);
    const std::string path = dir.file("out.xml");
    t_atom a;
    atom_setsym(&a, S(path.c_str()));
    ASSERT_EQ(xmltree_document_write(doc.d, nullptr, 1, &a), 0);
    // Only the last part of the path is kept as the file name.
    EXPECT_EQ(doc.d->filename, S("out.xml"));
    const std::string bytes = slurp(path);
    // The file is in Latin-1: one byte for the accented letter.
    EXPECT_NE(bytes.find("caf\xE9"), std::string::npos);
    Doc back;
    ASSERT_EQ(xmltree_document_read(back.d, nullptr, 1, &a), 0);
    EXPECT_EQ(back.d->encoding, S("iso-8859-1"));
    // In memory the text is UTF-8: the single byte E9 from the file has become C3 A9.
    EXPECT_EQ(chardata(back.root()->firstchild), "caf\xC3\xA9");
    EXPECT_EQ(back.text(), doc.text());

    // UTF-16 files too.
    Doc wide;
    ASSERT_EQ(wide.read("<w>\xE2\x82\xAC</w>"), 0);
    // The text was read without a declaration, so this header is what makes the writer use UTF-16.
    xmltree_document_createheader(wide.d, S("utf-16"));
    const std::string wpath = dir.file("wide.xml");
    atom_setsym(&a, S(wpath.c_str()));
    ASSERT_EQ(xmltree_document_write(wide.d, nullptr, 1, &a), 0);
    Doc wback;
    ASSERT_EQ(xmltree_document_read(wback.d, nullptr, 1, &a), 0);
    EXPECT_EQ(chardata(wback.root()->firstchild), "\xE2\x82\xAC");

    // Placed last, so the checks above have already run when the tool is missing and the test is
    // marked as skipped.
    if (!have_xmllint()) GTEST_SKIP() << "xmllint is not installed";
    for (const std::string &p : {path, wpath})
        EXPECT_EQ(std::system(("xmllint --noout '" + p + "'").c_str()), 0) << p;
}

TEST(XmlTree, WriteAnswersAnErrorWhenNothingCouldBeWritten) {
    PostCapture posts;
    TempDir dir;
    Doc doc;
    ASSERT_EQ(doc.read("<a/>"), 0);
    t_atom a;
    const std::string missing = dir.file("no/such/folder/x.xml");
    atom_setsym(&a, S(missing.c_str()));
    EXPECT_EQ(xmltree_document_write(doc.d, nullptr, 1, &a), -1);
    EXPECT_TRUE(posts.contains("xmltree_document_write: could not open file")) << posts.dump();

    // Text that the declared encoding cannot hold: nothing is written.
    Doc latin;
    ASSERT_EQ(latin.read("<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>&#x20AC;</a>"), 0);
    const std::string path = dir.file("ascii.xml");
    atom_setsym(&a, S(path.c_str()));
    EXPECT_EQ(xmltree_document_write(latin.d, nullptr, 1, &a), -1);
    // A failed conversion must not leave an empty or half-written file behind.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(posts.contains("does not convert to us-ascii")) << posts.dump();
}

TEST(XmlTree, ReadingAFileReplacesTheChildrenAndAMissingFileChangesNothing) {
    TempDir dir;
    const std::string path = dir.file("in.xml");
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the document reads it.
    std::ofstream(path) << "<new/>";
    Doc doc;
    ASSERT_EQ(doc.read("<old/>"), 0);
    t_atom a;
    atom_setsym(&a, S((dir.file("absent.xml")).c_str()));
    EXPECT_EQ(xmltree_document_read(doc.d, nullptr, 1, &a), -1);
    EXPECT_EQ(doc.root()->name, S("old"));
    atom_setsym(&a, S(path.c_str()));
    ASSERT_EQ(xmltree_document_read(doc.d, nullptr, 1, &a), 0);
    EXPECT_EQ(doc.root()->name, S("new"));
    // First and last child being the same shows that the old root was removed and not just pushed
    // aside.
    EXPECT_EQ(doc.root(), N(doc.d->node.lastchild));
    // A buffer adds to the children.
    ASSERT_EQ(doc.read("<more/>"), 0);
    EXPECT_EQ(N(doc.d->node.lastchild)->name, S("more"));
}

TEST(XmlTree, TreeEdits) {
    Doc doc;
    auto *p = xmltree_document_createelement(doc.d, S("p"));
    xmltree_node_appendchild(&doc.d->node, &p->node);
    auto *b = xmltree_document_createelement(doc.d, S("b"));
    auto *c = xmltree_document_createelement(doc.d, S("c"));
    auto *a = xmltree_document_createelement(doc.d, S("a"));
    EXPECT_EQ(xmltree_node_haschildnodes(&p->node), 0);
    // b has been created but not yet added to p, so there is nothing to remove and the call fails.
    EXPECT_EQ(xmltree_node_removechild(&p->node, &b->node), -1);
    EXPECT_EQ(xmltree_node_appendchild(&p->node, &b->node), 0);
    EXPECT_EQ(xmltree_node_appendchild(&p->node, &c->node), 0);
    EXPECT_EQ(xmltree_node_insertbefore(&p->node, &a->node, nullptr), 0); // null: at the front
    EXPECT_EQ(doc.text(), "<p>\n\t<a />\n\t<b />\n\t<c />\n</p>\n");
    EXPECT_EQ(N(p->node.firstchild), &a->node);
    EXPECT_EQ(N(a->node.nextsibling), &b->node);
    EXPECT_EQ(N(c->node.previoussibling), &b->node);
    // Moving a node takes it out of its old place.
    auto *q = xmltree_document_createelement(doc.d, S("q"));
    xmltree_node_appendchild(&doc.d->node, &q->node);
    EXPECT_EQ(xmltree_node_appendchild(&q->node, &b->node), 0);
    // Taking b out must also join its former neighbours, a and c.
    EXPECT_EQ(N(a->node.nextsibling), &c->node);
    EXPECT_EQ(N(b->node.parentnode), &q->node);
    // Replacing frees the old node.
    auto *d = xmltree_document_createelement(doc.d, S("d"));
    // a must not be used after this call, since it is freed; d takes over its place in front of c.
    EXPECT_EQ(xmltree_node_replacechild(&p->node, &d->node, &a->node), 0);
    EXPECT_EQ(N(p->node.firstchild), &d->node);
    EXPECT_EQ(N(d->node.nextsibling), &c->node);
    EXPECT_EQ(xmltree_node_removechild(&p->node, &c->node), 0);
    EXPECT_EQ(N(p->node.lastchild), &d->node);
    // Removing the last child has to clear the link of the one before it as well as move
    // lastchild.
    EXPECT_EQ(d->node.nextsibling, nullptr);
    EXPECT_EQ(doc.text(), "<p>\n\t<d />\n</p>\n<q>\n\t<b />\n</q>\n");
    // Found depth first in document order, the node itself first.
    auto *inner = xmltree_document_createelement(doc.d, S("q"));
    xmltree_node_appendchild(&q->node, &inner->node);
    t_linklist *found = xmltree_document_getelementsbytagname(doc.d, S("q"));
    ASSERT_NE(found, nullptr);
    // The inner q lies inside the outer one, so the search goes on below a match.
    ASSERT_EQ(linklist_getsize(found), 2);
    EXPECT_EQ(linklist_getindex(found, 0), q);
    EXPECT_EQ(linklist_getindex(found, 1), inner);
    // Lets go of the list but not of its elements, which still belong to the tree.
    linklist_chuck(found);
    // No match gives null and not an empty list, so callers must test before asking for the size.
    EXPECT_EQ(xmltree_document_getelementsbytagname(doc.d, S("none")), nullptr);
    EXPECT_EQ(xmltree_node_removeallchildren(&doc.d->node), 0);
    EXPECT_EQ(doc.d->node.firstchild, nullptr);
    EXPECT_EQ(doc.text(), "");
}

TEST(XmlTree, EditsByMessage) {
    Doc doc;
    // The same calls as above, reached by message name; the created element comes back as the
    // method's result.
    auto *e = object_method(doc.d, S("createelement"), S("m"));
    ASSERT_NE(e, nullptr);
    object_method(doc.d, S("appendchild"), e);
    EXPECT_EQ(N(doc.d->node.firstchild), N(e));
    EXPECT_EQ(doc.text(), "<m />\n");
}

TEST(XmlTree, AttributesOfElements) {
    Doc doc;
    auto *el = xmltree_document_createelement(doc.d, S("e"));
    xmltree_node_appendchild(&doc.d->node, &el->node);
    EXPECT_EQ(xmltree_element_setattribute_sym(el, S("k"), S("v")), 0);
    EXPECT_EQ(xmltree_element_getattribute_sym(el, S("k")), S("v"));
    // The symbol getter can't tell a missing attribute from an empty one; the atom getter below
    // can, as it returns -1.
    EXPECT_EQ(xmltree_element_getattribute_sym(el, S("absent")), S(""));
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    EXPECT_EQ(xmltree_element_getattribute(el, S("absent"), &ac, &av), -1);
    auto *a1 = xmltree_document_createattribute(doc.d, S("n"));
    auto *a2 = xmltree_document_createattribute(doc.d, S("n"));
    xmltree_node_nodevalue_long(&a1->node, 1);
    xmltree_node_nodevalue_long(&a2->node, 2);
    xmltree_element_setattributenode(el, a1);
    xmltree_element_setattributenode(el, a2);
    // k and n make two: adding a2 replaced a1 because both are named n, and the element now holds
    // a2 itself.
    EXPECT_EQ(linklist_getsize(el->node.attributes), 2);
    EXPECT_EQ(xmltree_element_getattributenode(el, S("n")), a2);
    float f[2] = {0.5f, 2.0f};
    xmltree_element_setattribute_float_array(el, S("f"), 2, f);
    // The whole number 2 is written "2." with its point, so it still reads as a float. The
    // replaced n keeps its place between k and f.
    EXPECT_EQ(doc.text(), "<e k=\"v\" n=\"2\" f=\"0.5 2.\" />\n");
    EXPECT_EQ(xmltree_element_removeattribute(el, S("k")), 0);
    EXPECT_EQ(xmltree_element_removeattribute(el, S("k")), -1);
    EXPECT_EQ(doc.text(), "<e n=\"2\" f=\"0.5 2.\" />\n");
}

TEST(XmlTree, NodeValues) {
    Doc doc;
    auto *el = xmltree_document_createelement(doc.d, S("v"));
    t_atom atoms[4];
    atom_setlong(atoms, 1);
    atom_setfloat(atoms + 1, 2.5f);
    atom_setsym(atoms + 2, S("x"));
    // A dollar symbol stores the name without its sign; the "$" is put back when the value is
    // written.
    atoms[3].a_type = A_DOLLSYM;
    atoms[3].a_w.w_sym = S("y");
    EXPECT_EQ(xmltree_node_nodevalue(&el->node, nullptr, 4, atoms), 0);
    t_atom_long len = 0;
    char *text = nullptr;
    ASSERT_EQ(xmltree_node_getnodevalasstring(&el->node, &len, &text), 0);
    EXPECT_STREQ(text, "1 2.5 x $y");
    // The text has 10 characters, so this length counts the terminating null too.
    EXPECT_EQ(len, 11);
    sysmem_freeptr(text);
    char small[4];
    // A buffer of the caller's is filled instead of a new one, up to its size: 4 bytes hold "1 2"
    // and the null. It must not be freed.
    text = small;
    len = sizeof small;
    xmltree_node_getnodevalasstring(&el->node, &len, &text);
    EXPECT_STREQ(small, "1 2");
    // A text value is parsed into atoms on the way out.
    xmltree_node_setnodevalasstring(&el->node, "7 8.5 word");
    EXPECT_EQ(xmltree_node_getnodevalue_long(&el->node), 7);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(xmltree_node_getnodevalue(&el->node, nullptr, &ac, &av), 0);
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getfloat(av + 1), 8.5f);
    EXPECT_EQ(atom_getsym(av + 2), S("word"));
    sysmem_freeptr(av);
    t_symbol *syms[2] = {};
    // Returns how many values the node has, 3, and not how many fitted in the array, 2, so callers
    // must cap the result before looping.
    EXPECT_EQ(xmltree_node_getnodevalue_sym_array(&el->node, 2, syms), 3);
    // No value leaves the caller's outputs alone.
    xmltree_node_nodevalue(&el->node, nullptr, 0, nullptr);
    ac = 5;
    // Points at a local array to show that it is left alone. Success with no value means av may
    // still be the caller's old pointer, so it isn't freed here.
    av = atoms;
    EXPECT_EQ(xmltree_node_getnodevalue(&el->node, nullptr, &ac, &av), 0);
    EXPECT_EQ(ac, 5);
    EXPECT_EQ(xmltree_node_getnodevalue_sym(&el->node), S(""));
    EXPECT_EQ(xmltree_node_nodevalue_long(nullptr, 1), -1);
    // This element was never appended to the document, so the test frees it itself.
    object_free(el);
}

TEST(XmlTree, CharacterData) {
    Doc doc;
    auto *t = xmltree_document_createtextnode(doc.d, "abcd");
    char *s = xmltree_charnode_substringdata(t, 1, 2);
    EXPECT_STREQ(s, "bc");
    sysmem_freeptr(s);
    // An offset or count below zero gives an empty string and not null, and it is still allocated,
    // so it must be freed.
    s = xmltree_charnode_substringdata(t, -3, -1);
    EXPECT_STREQ(s, "");
    sysmem_freeptr(s);
    // An offset past the end is pulled back to it: "abcd" becomes "abcd!", and the next call puts
    // "<" in front.
    xmltree_charnode_insertdata(t, 99, "!");
    xmltree_charnode_insertdata(t, 0, "<");
    EXPECT_EQ(chardata(t), "<abcd!");
    // The count is cut at the end of the data, so of "<abcd!" the last two characters go.
    xmltree_charnode_deletedata(t, 4, 100);
    EXPECT_EQ(chardata(t), "<abc");
    // Two characters from offset 1, "ab", give way to "XY"; the "<" before and the "c" after stay.
    xmltree_charnode_replacedata(t, 1, 2, "XY");
    EXPECT_EQ(chardata(t), "<XYc");
    EXPECT_EQ(t->length, 4);
    EXPECT_EQ(t->node.name, S("text"));
    object_free(t);
    t_atom_long len = 0;
    char *u = xmltree_unconvert_entities("a&lt;b&amp;&quot;&gt;", &len);
    EXPECT_STREQ(u, "a<b&\">");
    // Here the length leaves out the terminating null, unlike that of the node value string.
    EXPECT_EQ(len, 6);
    sysmem_freeptr(u);
    // Null means that there was nothing to replace and the caller should go on using its own
    // string.
    EXPECT_EQ(xmltree_unconvert_entities("plain", &len), nullptr);
}

TEST(XmlTree, PrintPostsOneLinePerNode) {
    Doc doc;
    ASSERT_EQ(doc.read("<a k=\"v\"><b/></a>"), 0);
    PostCapture posts;
    xmltree_document_print(doc.d);
    EXPECT_TRUE(posts.has("<a k=\"v\">")) << posts.dump();
    // Printing indents by four spaces a level, where writing uses a tab.
    EXPECT_TRUE(posts.has("    <b />")) << posts.dump();
    EXPECT_TRUE(posts.has("</a>")) << posts.dump();
}

// The handlers called directly, as a parser of the caller's own would,
// build the same tree the reader does; the ignored events change nothing.
TEST(XmlTree, ParserHandlersBuildTheTreeGivenTheDocument) {
    Doc doc;
    // Names and values take turns and a null ends the list.
    const char *atts[] = {"k", "v 2", nullptr};
    xmltree_document_xmlparse_doctype_start(doc.d, "r", nullptr, nullptr, 0);
    xmltree_document_xmlparse_doctype_end(doc.d);
    xmltree_document_xmlparse_element_start(doc.d, "r", atts);
    // Two calls in a row have to extend one text node, since a parser may deliver text in pieces;
    // "abcd" is checked below.
    xmltree_document_xmlparse_characterdata(doc.d, "ab", 2);
    xmltree_document_xmlparse_characterdata(doc.d, "cd", 2);
    xmltree_document_xmlparse_default(doc.d, "<!ignored>", 10);
    xmltree_document_xmlparse_comment(doc.d, "note");
    xmltree_document_xmlparse_cdata_start(doc.d);
    // Between the CDATA start and end the same handler fills a CDATA node, so "<x>" isn't added to
    // the text before.
    xmltree_document_xmlparse_characterdata(doc.d, "<x>", 3);
    xmltree_document_xmlparse_cdata_end(doc.d);
    // Null instead of a list stands for an element without attributes.
    xmltree_document_xmlparse_element_start(doc.d, "e", nullptr);
    xmltree_document_xmlparse_element_end(doc.d, "e");
    xmltree_document_xmlparse_element_end(doc.d, "r");
    // Back at the document: a second root goes beside the first.
    xmltree_document_xmlparse_element_start(doc.d, "s", nullptr);
    xmltree_document_xmlparse_element_end(doc.d, "s");
    // No element is open here, so this surplus end must leave the current node at the document and
    // not climb above it.
    xmltree_document_xmlparse_element_end(doc.d, "extra");

    Doc one;
    ASSERT_EQ(one.read("<r k=\"v 2\">abcd<!--note--><![CDATA[<x>]]><e/></r>"), 0);
    // Written text ends with a line break, so the second root simply follows it.
    EXPECT_EQ(doc.text(), one.text() + "<s />\n");
    EXPECT_EQ(chardata(doc.root()->firstchild), "abcd");
    // The value is "v 2", and the symbol getter gives its first item.
    EXPECT_EQ(xmltree_element_getattribute_sym(reinterpret_cast<t_xmltree_element *>(doc.root()), S("k")), S("v"));
    EXPECT_EQ(doc.d->currentnode, &doc.d->node.ob);
    // A missing document has to be tolerated; there is no result to compare, so returning at all
    // is the check.
    xmltree_document_xmlparse_element_start(nullptr, "x", nullptr);
}

// A node written on its own, at a depth, to an open file, in its
// document's encoding.
TEST(XmlTree, NodeWriteWritesOneNodeAtItsDepth) {
    TempDir dir;
    Doc doc;
    ASSERT_EQ(doc.read("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><a><b v=\"&amp;\">caf\xE9</b><c/></a>"), 0);
    const std::string path = dir.file("node.xml");
    t_filehandle fh = nullptr;
    ASSERT_EQ(path_createsysfile(path.c_str(), 0, 0x54455854, &fh), 0);
    ASSERT_NE(fh, nullptr);
    t_xmltree_node *b = N(doc.root()->firstchild);
    EXPECT_EQ(xmltree_node_write(b, fh, 1), 0);
    // c is a child of a, yet depth 0 writes it without a tab: the indentation comes from the
    // argument and not from the node's place in the tree.
    EXPECT_EQ(xmltree_node_write(N(b->nextsibling), fh, 0), 0);
    EXPECT_EQ(xmltree_node_write(nullptr, fh, 0), -1);
    EXPECT_EQ(xmltree_node_write(b, nullptr, 0), -1);
    // Closed before the file is read back, so that all that was written is there.
    sysfile_close(fh);
    // The single byte E9 shows that a lone node is converted to its document's encoding too, and
    // just two lines show that the refused calls wrote nothing.
    EXPECT_EQ(slurp(path), "\t<b v=\"&amp;\">caf\xE9</b>\n<c />\n");
}
