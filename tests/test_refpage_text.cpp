// Text taken out of reference pages: the flattened text of "digest" and
// "description" elements, and the searchable text of a documentation file
// with its title.
#include "zam_test_support.h"

#include "zam/zam_refpage.h"

#include <cstring>
#include <string>

namespace {

// A document parsed from text, freed with the test.
struct Doc {
    // Elements handed out by first() belong to this document, so they are valid only while the Doc
    // lives.
    t_xmltree_document *d = xmltree_document_new();
    explicit Doc(const std::string &text) {
        // The length is passed along with the bytes. A constructor cannot use the ASSERT macros,
        // which return from the function, so a parse failure is recorded and the test goes on.
        EXPECT_EQ(xmltree_document_read_frombuffer(d, text.data(), static_cast<t_atom_long>(text.size())), 0)
            << text;
    }
    ~Doc() { object_free(d); }
    // A copy would hold the same pointer, and both destructors would free it.
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;
    // Gives null when no element has the tag. The element is fetched before the result list is
    // freed and is used afterwards, so it must not depend on that list.
    t_xmltree_element *first(const char *tag) {
        t_linklist *l = xmltree_document_getelementsbytagname(d, gensym(tag));
        auto *el = l ? static_cast<t_xmltree_element *>(linklist_getindex(l, 0)) : nullptr;
        if (l) object_free(l);
        return el;
    }
};

// The flattened text of the first element of the document, or "<null>".
std::string flat(const std::string &xml, t_atom_long *len_out = nullptr) {
    Doc doc(xml);
    t_xmltree_element *el = doc.first("digest");
    EXPECT_NE(el, nullptr);
    // The impossible size -1 shows up a call that returns without setting the length.
    t_atom_long len = -1;
    char *text = object_refpage_xmltree_text_fromelement(el, &len);
    if (len_out) *len_out = len;
    // No text is reported as a null pointer with size 0, not as an empty string with size 1.
    if (!text) {
        EXPECT_EQ(len, 0);
        return "<null>";
    }
    std::string out(text);
    EXPECT_EQ(len, static_cast<t_atom_long>(out.size() + 1)) << "the size counts the text and its NUL";
    // The text is a block of its own that the caller must free; it has been copied into out by
    // now.
    sysmem_freeptr(text);
    return out;
}

// One row of the table: the markup placed inside digest and the text expected from it, where
// <null> stands for no text at all.
struct FlatCase {
    const char *what;
    const char *digest; // content of <digest>
    const char *expected;
};

// White space acts as a separator that shows only if something follows that wants it: "word ,
// next" gives "word, next" because the comma drops it, and a run of blanks alone gives nothing.
// Paragraphs add two line breaks after themselves and none before, so "first<p>second</p>third"
// joins the first two words.
const FlatCase kFlatCases[] = {
    {"two spaces between words", "two  words", "two words"},
    {"a space and a tab", "a \tb", "a b"},
    {"a space before a comma", "word , next", "word, next"},
    {"a comma after leading white space", "\n    , lead", ", lead"},
    {"a line break and indentation", "line one\n        line two", "line one line two"},
    {"CR LF line breaks", "one\r\n\r\n   two", "one two"},
    {"only white space", "  \n\t  ", "<null>"},
    {"empty", "", "<null>"},
    {"a paragraph adds no separator before it", "first<p>second</p>third", "firstsecond\n\nthird"},
    {"an inline element gets a space before it", "first<o>second</o>third", "first secondthird"},
    {"no second space before an inline element", "first <o>second</o>", "first second"},
    {"a line break element", "a<br/>b", "a\nb"},
    {"a comma takes the place of a line break element", "a<br/>, b", "a, b"},
    {"nested inline text inside a paragraph", "<p>A <i>b</i></p>C", "A b\n\nC"},
    {"a comment stands for one space", "a<!-- note -->b", "a b"},
    {"entities are text", "x &amp;  y &lt; z", "x & y < z"},
    {"multi-byte characters are kept", "caf\xc3\xa9  \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
    {"an element at the start gets no space", "<o>bold</o> text", "bold text"},
};

TEST(RefpageFlatten, FoldsWhiteSpaceAndFormatting) {
    for (const FlatCase &c : kFlatCases)
        EXPECT_EQ(flat(std::string("<digest>") + c.digest + "</digest>"), c.expected) << c.what;
}

TEST(RefpageFlatten, LongTextIsCopiedWhole) {
    // Much longer than any fixed buffer, with runs of white space to fold.
    std::string in, expected;
    // Each word is followed by seven white space characters that must shrink to one space, and the
    // first word has none before it. With the final " end" the text has 25893 characters, so the
    // reported size is 25894.
    for (int i = 0; i < 3000; ++i) {
        in += "word" + std::to_string(i) + "   \n\t  ";
        expected += (i ? " word" : "word") + std::to_string(i);
    }
    in += "end";
    expected += " end";
    t_atom_long len = 0;
    EXPECT_EQ(flat("<digest>" + in + "</digest>", &len), expected);
    EXPECT_EQ(len, static_cast<t_atom_long>(expected.size() + 1));
}

TEST(RefpageFlatten, NullElementAndBoundCoversOutput) {
    // Starts at a value other than 0 to prove that a null element resets it.
    t_atom_long len = 7;
    EXPECT_EQ(object_refpage_xmltree_text_fromelement(nullptr, &len), nullptr);
    EXPECT_EQ(len, 0);
    // The size bound never falls short of what is written, for every kind
    // of child (the writer fills a buffer of exactly that size).
    Doc doc("<digest>a , b<br/><p>c<o>d</o></p><!--x--><![CDATA[e]]>\n f ,g<p/></digest>");
    t_xmltree_element *el = doc.first("digest");
    const t_atom_long bound = object_refpage_xmltree_text_length(&el->node);
    // One byte more than the bound, filled with a value other than 0, so that the NUL found at the
    // end below must have been written by the call.
    std::string buf(static_cast<size_t>(bound) + 1, '\x7f');
    // Returns the position of the closing NUL. The expected text has no e: the content of the
    // CDATA section is left out.
    char *end = object_refpage_xmltree_text_fromnode(&el->node, &buf[0], &buf[0]);
    ASSERT_LE(end - &buf[0], bound);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(std::string(&buf[0]), "a, b\nc d\n\nf,g\n\n");
}

// ---- Search text. ----

struct Search {
    // A null text or title is stored here as an empty string, so these fields alone do not tell
    // the two apart.
    std::string text;
    std::string title;
};

Search search(const std::string &xml, bool wanttitle = true) {
    Doc doc(xml);
    char *text = nullptr, *title = nullptr;
    // A null text and a null position start a new text. The call allocates text and title, and
    // both are freed here once copied.
    char *end = object_refpage_text_from_node(&doc.d->node, &text, nullptr, &title, wanttitle ? 1 : 0);
    Search out;
    if (text) {
        out.text = text;
        EXPECT_EQ(end, text + out.text.size()) << "the position is the end of the text";
        sysmem_freeptr(text);
    } else {
        // With no text there is no position either, so every search of a document without words
        // checks this as well.
        EXPECT_EQ(end, nullptr);
    }
    if (title) {
        out.title = title;
        sysmem_freeptr(title);
    }
    return out;
}

// The parts to be skipped hold words found nowhere else in the page, such as INLETNAME and
// EXAMPLE, so a leak would show in the text. The name attributes metro and bang do become search
// words, but the title attribute does not.
const char *kPage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<v19object name=\"metro\" title=\"Metro\">\n"
    "  <digest>Output a bang\n     every interval</digest>\n"
    "  <inletlist><inlet id=\"0\" name=\"INLETNAME\"><digest>inlet words</digest></inlet></inletlist>\n"
    "  <outletlist><outlet id=\"0\" name=\"OUTLETNAME\"/></outletlist>\n"
    "  <metadatalist><metadata name=\"author\">Somebody</metadata></metadatalist>\n"
    "  <methodlist><method name=\"bang\"><digest>Start\tit</digest></method></methodlist>\n"
    "  <examplelist><example name=\"EXAMPLE\"/></examplelist>\n"
    "</v19object>\n";

TEST(RefpageSearchText, SkipsPortListsMetadataAndExamples) {
    Search s = search(kPage);
    // The white space after the last element leaves one space at the end.
    EXPECT_EQ(s.text, "metro Output a bang every interval bang Start it ");
    EXPECT_EQ(s.title, "Metro");
}

TEST(RefpageSearchText, TitleChoice) {
    struct Case {
        const char *xml, *title;
    } cases[] = {
        // The title attribute wins even when it differs from the name only
        // in case.
        {"<v19object name=\"metro\" title=\"Metro\"/>", "Metro"},
        {"<vignette name=\"intro\" title=\"\"/>", "intro"},
        {"<tutorial name=\"first\"/>", "first"},
        {"<page name=\"other\" title=\"Not a document\"/>", ""},
        // A later match replaces the earlier title.
        {"<vignette title=\"Outer\"><tutorial title=\"Inner\"/></vignette>", "Inner"},
        {"<vignette/>", ""},
    };
    // An empty title attribute falls back to the name, and an element called page yields no title
    // even with both attributes present.
    for (const Case &c : cases) EXPECT_EQ(search(c.xml).title, c.title) << c.xml;
    EXPECT_EQ(search("<v19object name=\"metro\" title=\"Metro\"/>", false).title, "");
}

TEST(RefpageSearchText, EmptyDocumentWritesNothing) {
    Search s = search("<a><b/></a>");
    EXPECT_EQ(s.text, "");
    char *text = nullptr;
    // A null node returns the null position it was given and allocates nothing.
    EXPECT_EQ(object_refpage_text_from_node(nullptr, &text, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(text, nullptr);
}

TEST(RefpageSearchText, AppendFoldsWhiteSpaceAndGrows) {
    char *text = nullptr;
    // All 12 bytes are read: leading blanks vanish at the start of the text, the inner run becomes
    // one space and the trailing run leaves one, which makes 8 characters.
    char *pos = object_refpage_text_from_node_append(&text, nullptr, "  one\n\ttwo  ", 12);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "one two ");
    EXPECT_EQ(pos, text + 8);
    // A piece goes after a space already there without another.
    pos = object_refpage_text_from_node_append(&text, pos, "three", 5);
    EXPECT_EQ(std::string(text), "one two three");
    // Only len bytes are taken.
    pos = object_refpage_text_from_node_append(&text, pos, "fourXXX", 4);
    EXPECT_EQ(std::string(text), "one two three four");
    // Pieces well past the first block: the block grows, keeps its text
    // and the position follows it.
    std::string expected = "one two three four";
    for (int i = 0; i < 200; ++i) {
        std::string piece = "piece" + std::to_string(i) + std::string(40, 'x');
        // The block may move when it grows, which makes the old position stale, so the returned
        // one must go into the next call.
        pos = object_refpage_text_from_node_append(&text, pos, piece.c_str(),
                                                   static_cast<t_atom_long>(piece.size()));
        expected += " " + piece;
    }
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(pos, text + expected.size());
    // The block must have room for the closing NUL as well as the text.
    EXPECT_GE(sysmem_ptrsize(text), expected.size() + 1);
    // One piece far larger than twice the block.
    std::string big(10000, 'y');
    pos = object_refpage_text_from_node_append(&text, pos, big.c_str(), static_cast<t_atom_long>(big.size()));
    expected += " " + big;
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(pos, text + expected.size());
    sysmem_freeptr(text);
}

TEST(RefpageSearchText, ContinuesFromAnEarlierFile) {
    Doc a("<vignette name=\"intro\" title=\"Introduction\">first  file</vignette>");
    Doc b("<v19object name=\"metro\">second file</v19object>");
    char *text = nullptr, *title = nullptr;
    char *pos = object_refpage_text_from_node(&a.d->node, &text, nullptr, &title, 1);
    // Passing on the text and position of the first call appends to it, with a space between file
    // and metro. This document has no title attribute, so its name replaces Introduction.
    pos = object_refpage_text_from_node(&b.d->node, &text, pos, &title, 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "intro first file metro second file");
    EXPECT_EQ(pos, text + std::strlen(text));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title), "metro");
    sysmem_freeptr(text);
    sysmem_freeptr(title);
}

} // namespace
