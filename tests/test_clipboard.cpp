// The "clipboard" object on the in-process clipboard: classification of
// its text into data types, text flavours (UTF-16 written, UTF-16 or bytes
// read) and pictures, the box count and copied text of patcher text, JSON
// and compressed patcher dictionaries in both directions, old text into a
// message buffer with and without the patcher wrapper, and new documents
// made from the clipboard, whose text reaches only what it builds.
#include "zam_test_support.h"

#include "zam/zam.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_compression.h"
#include "zam/zam_jpatcher_accessors.h"

#include "jpatcherlib/patcher/clipboard_internal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }
// Arguments and results of object_method pass through here as pointers, so W packs an integer into
// one and N unpacks it. A result of -1 survives the trip, because the cast in N compiles only if
// the integer type is wide enough to hold a pointer.
void *W(t_ptr_int v) { return reinterpret_cast<void *>(v); }
t_ptr_int N(void *v) { return reinterpret_cast<t_ptr_int>(v); }

// Owns one clipboard object from construction to destruction. Don't copy a Clip: both copies would
// hold the same pointer and free it twice.
struct Clip {
    t_object *o = static_cast<t_object *>(object_new(S("nobox"), S("clipboard")));
    ~Clip() {
        if (o) object_free(o);
    }
    t_ptr_int has(t_atom_long type) { return N(object_method(o, S("hasdatatype"), W(type))); }
    t_ptr_int size(t_atom_long type) { return N(object_method(o, S("getdatasize"), W(type))); }
    // The byte count goes first, then the type, then the data. Because the length is explicit, the
    // terminator isn't counted and bytes that aren't text, such as a picture's, pass through
    // whole.
    t_ptr_int set(const std::string &data, t_atom_long type) {
        return N(object_method(o, S("setdata"), W(static_cast<t_ptr_int>(data.size())), W(type), data.data()));
    }
    // getdata into a handle that starts as "untouched"; the handle's text.
    t_ptr_int get(t_atom_long type, std::string *out) {
        // Ten bytes hold the nine letters of "untouched" and their zero. After a failed read the
        // result is therefore "untouched" plus '\0', which tells a handle left alone from one that
        // was emptied.
        t_handle h = sysmem_newhandle(10);
        std::memcpy(*h, "untouched", 10);
        const t_ptr_int r = N(object_method(o, S("getdata"), h, W(type)));
        *out = std::string(*h, sysmem_handlesize(h));
        sysmem_freehandle(h);
        return r;
    }
    t_ptr_int count() { return N(object_method(o, S("objectcount"))); }
    // getcopytext into a handle holding "untouched".
    std::string copytext() {
        // Unlike get, this reads the handle as a C string, so the result ends at the first zero
        // and the untouched case compares equal to plain "untouched".
        t_handle h = sysmem_newhandle(10);
        std::memcpy(*h, "untouched", 10);
        object_method(o, S("getcopytext"), h);
        std::string r(*h);
        sysmem_freehandle(h);
        return r;
    }
};

// Makes clipboard text in the compressed form, for tests that need both forms of the same JSON.
// The check is an EXPECT because an ASSERT can't be used in a function that returns a value.
std::string compressed(const std::string &json) {
    t_handle h = sysmem_newhandle(0);
    EXPECT_EQ(compression_compressjson(json.data(), static_cast<t_atom_long>(json.size()), h), 0);
    std::string r(*h);
    sysmem_freehandle(h);
    return r;
}

// Dictionaries are compared through their JSON text, so two of them match when the writer gives
// the same characters for both. The text is copied into r before the writer is freed.
std::string json_of(t_object *d) {
    t_object *w = jsonwriter_new();
    jsonwriter_writedictionary(w, d);
    char **out = nullptr;
    jsonwriter_getoutput(w, &out);
    std::string r = out && *out ? *out : "";
    object_free(w);
    return r;
}

// The length reported by binbuf_totext sets the end of the string, so the result doesn't depend on
// a terminator in the handle.
std::string binbuf_string(void *b) {
    t_handle h = sysmem_newhandle(0);
    t_atom_long len = 0;
    binbuf_totext(b, h, &len);
    std::string r(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    return r;
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // Switching the system clipboard off comes first, so that the clearing below and the
        // writes of the tests stay on the in-process clipboard.
        clipboard_setsystem(0);
        // The contents outlive a Clip, so text left by an earlier test is cleared here and again
        // in TearDown.
        clipboard_settext("");
        ASSERT_NE(clip.o, nullptr);
    }
    void TearDown() override { clipboard_settext(""); }
    Clip clip;
};

// ---- Classification. ----

TEST_F(Clipboard, TextIsClassifiedIntoDataTypes) {
    const std::string packed = compressed("{\"patcher\":{\"boxes\":[]}}");
    struct Case {
        std::string text;
        t_ptr_int plain, old, patcher, attributes;
        // The one code that classify picks for the text: 2 for old patcher text, 4 for a patcher,
        // 16 for attributes and 256 for text that is none of these. The third row has both
        // "attributes" and "boxes" and yields 4, so the patcher reading wins.
        t_atom_long kind;
    } cases[] = {
        {"{\"patcher\":{\"boxes\":[]}}", 1, 0, 1, 0, 4},
        {" \r\n\t{\"attributes\":{\"x\":1}}", 1, 0, 0, 1, 16},
        {"{\"attributes\":{},\"boxes\":[]}", 1, 0, 1, 0, 4},
        {packed, 1, 0, 1, 0, 4},
        {"zam v2;\r#N vpatcher 10 10 200 200;\r#P pop;\r", 1, 1, 0, 0, 2},
        {"\n #P newex 10 10 50 196617 + 1;", 1, 1, 0, 0, 2},
        {"#N vpatcher 0 0 9 9;", 1, 1, 0, 0, 2},
        {"hello there", 1, 0, 0, 0, 256},
        {"[\"boxes\"]", 1, 0, 0, 0, 256},
        // A byte above 127 ends the leading white space: this is no JSON.
        {"\xC2\xA0{\"boxes\":[]}", 1, 0, 0, 0, 256},
        {"\xC2\xA0#P newex", 1, 0, 0, 0, 256},
        {"zam v1;", 1, 0, 0, 0, 256},
    };
    // Type 1 holds in every row, next to at most one finer type. Type 3 is refused even for old
    // text, where 1 and 2 both hold: the code is compared as a whole and not as a mask of bits.
    for (const Case &c : cases) {
        ASSERT_EQ(clip.set(c.text, 1), 0);
        EXPECT_EQ(clip.has(1), c.plain) << c.text;
        EXPECT_EQ(clip.has(2), c.old) << c.text;
        EXPECT_EQ(clip.has(4), c.patcher) << c.text;
        EXPECT_EQ(clip.has(16), c.attributes) << c.text;
        EXPECT_EQ(clip.has(8), 0) << c.text;
        EXPECT_EQ(clip.has(3), 0) << c.text;
        EXPECT_EQ(zam_clipboard::classify(c.text), c.kind) << c.text;
    }
    // With no text left, even the plain type 1 answers 0.
    clipboard_settext("");
    for (t_atom_long type : {1, 2, 4, 8, 16}) EXPECT_EQ(clip.has(type), 0) << type;
}

// ---- Flavours. ----

TEST_F(Clipboard, TextTravelsAsUtf16AndComesBackAsUtf8) {
    // e-acute, the euro sign and a character beyond 16 bits: 1 + 1 + 2 units.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    ASSERT_EQ(clip.set(text, 1), 0);
    // "a", the e-acute and the euro sign take one unit each and the last character takes a
    // surrogate pair: 1 + 1 + 1 + 2 = 5 units of two bytes. The size is that of the stored UTF-16,
    // without a terminator.
    EXPECT_EQ(clip.size(1), 2 * 5);
    EXPECT_EQ(clip.size(4), 2 * 5); // every text type shares the one flavour
    std::string got;
    // Type 2 is asked for although the text isn't old patcher text. Reading goes by the stored
    // flavour and not by the classification, and the UTF-8 comes back with one zero byte appended.
    ASSERT_EQ(clip.get(2, &got), 0);
    EXPECT_EQ(got, text + '\0');
    // Damaged UTF-8 becomes replacement characters, never a crash.
    ASSERT_EQ(clip.set("x\xFF\xC3", 1), 0);
    ASSERT_EQ(clip.get(1, &got), 0);
    // 0xFF can't occur in UTF-8 and 0xC3 lacks its second byte, so each of the two yields one
    // U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(got, std::string("x\xEF\xBF\xBD\xEF\xBF\xBD") + '\0');
    // Byte text from elsewhere is read byte for byte.
    zam_clipboard::put_flavour(zam_clipboard::kByteText, "bytes \xA5");
    ASSERT_EQ(clip.get(1, &got), 0);
    EXPECT_EQ(got, std::string("bytes \xA5") + '\0');
    // Byte text is measured in bytes: six for "bytes " and one for 0xA5. The zero that a read
    // appends isn't part of the size.
    EXPECT_EQ(clip.size(1), 7);
}

TEST_F(Clipboard, EachWriteLeavesOneFlavourAndReadsOfAnAbsentOneFail) {
    // The length 15 leaves out the literal's terminator. 0x89 isn't valid as the start of UTF-8,
    // so a detour through text conversion would damage these bytes.
    const std::string picture("\x89PNG-not-really", 15);
    ASSERT_EQ(clip.set(picture, 8), 0);
    EXPECT_EQ(clip.has(8), 1);
    EXPECT_EQ(clip.has(1), 0);
    EXPECT_EQ(clip.size(8), 15);
    std::string got;
    ASSERT_EQ(clip.get(8, &got), 0);
    // A picture comes back at exactly its stored length, without the zero that text reads append.
    EXPECT_EQ(got, picture);
    EXPECT_EQ(clip.get(1, &got), -1);
    EXPECT_EQ(got, std::string("untouched") + '\0');
    // Writing text replaces the picture; the two don't stay side by side.
    ASSERT_EQ(clip.set("text", 1), 0);
    EXPECT_EQ(clip.has(8), 0);
    EXPECT_EQ(N(object_method(clip.o, S("clear"))), 0);
    EXPECT_EQ(clip.has(1), 0);
    // An absent flavour has size 0, whereas getdata reports it as -1.
    EXPECT_EQ(clip.size(1), 0);
    // Codes without a flavour: every read fails, no write happens.
    EXPECT_EQ(clip.set("x", 32), -1);
    EXPECT_EQ(clip.get(0, &got), -1);
    t_jsurface *s = nullptr;
    EXPECT_EQ(N(object_method(clip.o, S("getimage"), &s)), -1);
    EXPECT_EQ(s, nullptr);
}

TEST_F(Clipboard, APictureComesBackAsAnImageSurfaceOfItsSize) {
    t_jsurface *src = jgraphics_image_surface_create(JGRAPHICS_FORMAT_ARGB32, 6, 4);
    // One opaque red pixel, away from the corner and the diagonal. A swapped axis or a shifted row
    // would move it, and the later check of (0, 0) shows that transparency survives too.
    jgraphics_image_surface_set_pixel(src, 2, 1, t_jrgba{1, 0, 0, 1});
    char tmpl[] = "/tmp/zamclipXXXXXX";
    // mkdtemp overwrites the X's in place, which is why tmpl is a writable array and not a pointer
    // to a literal.
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string file = std::string(tmpl) + "/p.png";
    short path = 0;
    char name[512];
    // The PNG writer wants a path number and a file name, so the new directory is turned into a
    // number first. This has to follow mkdtemp, which creates the directory and its final name.
    ASSERT_EQ(path_frompathname(tmpl, &path, name), 0);
    ASSERT_EQ(jgraphics_image_surface_writepng(src, "p.png", path, 72), 0);
    jgraphics_surface_destroy(src);
    FILE *f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string png;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) png.append(buf, n);
    std::fclose(f);
    // The file goes before its directory, since rmdir removes only an empty one. From here on the
    // picture exists just in png.
    std::remove(file.c_str());
    rmdir(tmpl);
    ASSERT_EQ(clip.set(png, 8), 0);
    t_jsurface *s = nullptr;
    ASSERT_EQ(N(object_method(clip.o, S("getimage"), &s)), 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(jgraphics_image_surface_get_width(s), 6);
    EXPECT_EQ(jgraphics_image_surface_get_height(s), 4);
    t_jrgba c{};
    jgraphics_image_surface_get_pixel(s, 2, 1, &c);
    // The tolerance leaves room for 8-bit channels, whose steps are 1/255, about 0.004.
    EXPECT_NEAR(c.red, 1, 0.01);
    EXPECT_NEAR(c.alpha, 1, 0.01);
    jgraphics_image_surface_get_pixel(s, 0, 0, &c);
    EXPECT_NEAR(c.alpha, 0, 0.01);
    jgraphics_surface_destroy(s); // frees the pixels it was made over
    // Bytes that are no image give nothing.
    ASSERT_EQ(clip.set("not an image", 8), 0);
    // Reset, so that the surface destroyed above can't be mistaken for a result of the failing
    // call.
    s = nullptr;
    EXPECT_EQ(N(object_method(clip.o, S("getimage"), &s)), -1);
    EXPECT_EQ(s, nullptr);
}

// ---- Box counts and copied text. ----

TEST_F(Clipboard, ObjectCountReadsDictionariesAndOldText) {
    // The first box's text is a lone "}". Skipping over that box has to respect quoted strings, or
    // the brace would end it too early and upset the count.
    const std::string two = "{\"patcher\":{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"text\":\"}\"}},{\"box\":{\"id\":\"obj-2\"}}]}}";
    struct Case {
        std::string text;
        // The answer is none, one or several: it stops at 2, both for three boxes in JSON and for
        // "copycount 17". A copycount line also outranks the boxes after it, as "copycount 0"
        // followed by a newex gives 0. Without that line the newex lines count, while connect,
        // fasten, pop, objectname, window and setfont lines don't.
        t_ptr_int count;
    } cases[] = {
        {"{\"patcher\":{\"boxes\":[]}}", 0},
        {"{\"boxes\":[{\"box\":{\"id\":\"obj-1\",\"a\":{\"b\":1}}}]}", 1},
        {two, 2},
        {compressed(two), 2},
        // Plain JSON that merely holds the compressed text's marker.
        {"{\"----------begin_zam5_patcher----------\":1,\"boxes\":[{\"box\":{}}]}", 1},
        {"{\"boxes\":[{\"box\":{},\"x\":1},{\"box\":{}},{\"box\":{}}]}", 2},
        // The first box's value cannot be skipped (unterminated, or no
        // object at all): the one box found is the answer.
        {"{\"boxes\":[{\"box\":{\"id\":\"obj-1\"", 1},
        {"{\"boxes\":[{\"box\"", 1},
        {"{\"boxes\":[{\"box\": 5}, {\"box\":{}}]}", 1},
        {"#P window clipboard copycount 1;", 1},
        {"#P window clipboard copycount 2;", 2},
        {"#P window clipboard copycount 17;", 2},
        {"#P window clipboard copycount 0;#P newex 1 1 50 196617 + 1;", 0},
        {"#P window setfont \"Sans Serif\" 9.;\r#P newex 10 10 50 196617 + 1;\r", 1},
        {"#P newex 10 10 50 196617 + 1;\r#P newex 10 40 50 196617 + 2;\r#P connect 0 0 1 0;\r", 2},
        {"#P connect 0 0 1 0;\r#P pop;\r#P fasten 0 0 1 0 1 1;\r#P objectname a;\r#P window linecount 2;\r", 0},
        {"zam v2;\r#N vpatcher 1 1 9 9;\r#P newex 1 1 50 196617 + 1;\r#P pop;\r", 1},
        {"hello", 0},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(clip.set(c.text, 1), 0);
        EXPECT_EQ(clip.count(), c.count) << c.text;
    }
    clipboard_settext("");
    EXPECT_EQ(clip.count(), 0);
}

TEST_F(Clipboard, CopyTextIsTakenFromOldTextBetweenItsMarkers) {
    struct Case {
        // The copied text runs from the first marker to "#E", less one quote at either end; quotes
        // in between stay, as the row with two markers shows. The marker alone isn't enough:
        // inside JSON, or after the word "say", the text isn't old patcher text and the handle
        // keeps what it had.
        std::string text, copied;
    } cases[] = {
        {"#P window clipboard copytext \"hello world\" #E;", "hello world"},
        {"#P window clipboard copytext plain words #E;", "plain words"},
        // Nothing, or only the quote, between the marker and "#E".
        {"#P window clipboard copytext #E;", ""},
        {"#P window clipboard copytext \"#E", ""},
        {"#P window clipboard copytext#E", ""},
        {"#P window clipboard copytext \"a\" ;\r#P window clipboard copytext \"b\" #E", "a\" ;\r#P window clipboard copytext \"b"},
        // No marker, no "#E" after it, or no old text: left as it was.
        {"#P newex 1 1 50 196617 + 1; #E", "untouched"},
        {"#P window clipboard copytext \"hello\"", "untouched"},
        {"#P window clipboard copytext", "untouched"},
        {"{\"boxes\":[], \"t\":\"#P window clipboard copytext x #E\"}", "untouched"},
        {"say window clipboard copytext x #E", "untouched"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(clip.set(c.text, 1), 0);
        EXPECT_EQ(clip.copytext(), c.copied) << c.text;
    }
}

// ---- Dictionaries. ----

TEST_F(Clipboard, DictionariesGoOutAsJsonOrCompressedTextAndComeBack) {
    // An integer, a float and a symbol in one list, and a name with a space, so that a lost type
    // or a lost quote would show in the JSON compared below.
    t_object *d = dictionary_sprintf("@fileversion 1 @name \"a b\" @values 1 2.5 three");
    ASSERT_NE(d, nullptr);
    const std::string want = json_of(d);
    // The same number is the argument that asks for compression and the answer expected from the
    // test for compressed text.
    for (t_atom_long compress : {0, 1}) {
        ASSERT_EQ(N(object_method(clip.o, S("fromdictionary_compress"), d, W(compress))), 0);
        char *text = clipboard_gettext();
        EXPECT_EQ(compression_istextcompressedjson(text, static_cast<t_atom_long>(std::strlen(text))), compress);
        // The text from clipboard_gettext belongs to the caller and is released with
        // sysmem_freeptr. The dictionary that todictionary hands back is likewise freed by the
        // test.
        sysmem_freeptr(text);
        t_object *back = nullptr;
        ASSERT_EQ(N(object_method(clip.o, S("todictionary"), &back)), 0) << compress;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(json_of(back), want);
        object_free(back);
    }
    ASSERT_EQ(N(object_method(clip.o, S("fromdictionary"), d)), 0);
    char *text = clipboard_gettext();
    EXPECT_EQ(std::string(text), want);
    sysmem_freeptr(text);
    object_free(d);
}

TEST_F(Clipboard, PlainJsonHoldingTheCompressedMarkerReadsAsJson) {
    const std::string marker = "----------begin_zam5_patcher----------";
    // The marker stands once as a key and once as a value behind leading blanks. Finding it
    // somewhere in the text must not send plain JSON to the decompressor.
    for (const std::string &text : {"{\"" + marker + "\":[]}", "  {\"a\":\"" + marker + "\"}"}) {
        ASSERT_EQ(clip.set(text, 1), 0);
        PostCapture posts;
        t_object *d = nullptr;
        ASSERT_EQ(N(object_method(clip.o, S("todictionary"), &d)), 0) << text << posts.dump();
        ASSERT_NE(d, nullptr);
        EXPECT_NE(json_of(d).find(marker), std::string::npos) << json_of(d);
        // Success has to be silent: a failed attempt at decompression before falling back to JSON
        // could leave a message here.
        EXPECT_EQ(posts.count(), 0u) << posts.dump();
        // Written back out uncompressed, it reads back once more.
        ASSERT_EQ(N(object_method(clip.o, S("fromdictionary_compress"), d, W(0))), 0);
        t_object *back = nullptr;
        ASSERT_EQ(N(object_method(clip.o, S("todictionary"), &back)), 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(json_of(back), json_of(d));
        object_free(back);
        object_free(d);
    }
}

TEST_F(Clipboard, TextThatIsNoDictionaryStoresNothing) {
    struct Case {
        std::string text;
        // Whether the failure is reported. "[1, 2]" is well-formed JSON but no dictionary, and it
        // fails without the conversion message, while the other rows post it.
        bool posts;
    } cases[] = {
        {"{\"boxes\": [ {\"box\": ", true},
        {"{ nope }", true},
        {"[1, 2]", false},
        {"\"just a string\"", true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(clip.set(c.text, 1), 0);
        PostCapture posts;
        t_object *d = nullptr;
        EXPECT_NE(N(object_method(clip.o, S("todictionary"), &d)), 0) << c.text;
        EXPECT_EQ(d, nullptr) << c.text;
        EXPECT_EQ(posts.has("clipboard JSON conversion", 1), c.posts) << c.text << posts.dump();
        if (c.posts) {
            EXPECT_EQ(posts.count(), 2u) << posts.dump();
        }
    }
    clipboard_settext("");
    t_object *d = nullptr;
    EXPECT_EQ(N(object_method(clip.o, S("todictionary"), &d)), -1);
}

// ---- Old text. ----

TEST_F(Clipboard, OldTextFillsAMessageBufferWrappedOnlyWhenAsked) {
    struct Case {
        std::string text;
        // Going in, the flag asks for a wrapper around headerless text. Coming out, it tells
        // whether the text had a header of its own: the third and fourth rows end with 1 whatever
        // was asked, and aren't wrapped again.
        short flagIn, flagOut;
        bool wrapped;
    } cases[] = {
        {"#P newex 10 10 50 196617 + 1;\r", 1, 0, true},
        {"#P newex 10 10 50 196617 + 1;\r", 0, 0, false},
        {"zam v2;\r#N vpatcher 0 0 9 9;\r#P pop;\r", 1, 1, false},
        {"zam v2;\r#N vpatcher 0 0 9 9;\r#P pop;\r", 0, 1, false},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(clip.set(c.text, 1), 0);
        void *b = binbuf_new();
        short flag = c.flagIn;
        ASSERT_EQ(N(object_method(clip.o, S("tobinbuf"), b, &flag)), 0);
        EXPECT_EQ(flag, c.flagOut) << c.text;
        const std::string got = binbuf_string(b);
        EXPECT_EQ(got.find("#N vpatcher 100 100 700 500") != std::string::npos, c.wrapped) << got;
        // "#P pop" closes a patcher, so it is there if the wrapper added it or the text brought
        // its own. Headerless text taken without the wrapper has neither.
        EXPECT_EQ(got.find("#P pop") != std::string::npos, c.wrapped || c.flagOut) << got;
        freeobject(static_cast<t_object *>(b));
    }
    // And a message buffer goes back as old patcher text.
    void *b = binbuf_new();
    t_atom a[3];
    atom_setsym(a, S("#P"));
    atom_setsym(a + 1, S("pop"));
    atom_setsym(a + 2, S(";"));
    binbuf_insert(b, nullptr, 2, a);
    ASSERT_EQ(N(object_method(clip.o, S("frombinbuf"), b)), 0);
    EXPECT_EQ(clip.has(2), 1);
    freeobject(static_cast<t_object *>(b));
    clipboard_settext("");
    b = binbuf_new();
    // An empty clipboard gives -1 and must leave the flag as it was, so it starts at 1 and not at
    // 0.
    short flag = 1;
    EXPECT_EQ(N(object_method(clip.o, S("tobinbuf"), b, &flag)), -1);
    EXPECT_EQ(flag, 1);
    freeobject(static_cast<t_object *>(b));
}

// ---- New documents. ----

// A box class that remembers the patcher it was made in.
t_object *s_madein = nullptr;
t_class *s_rec = nullptr;
void *rec_new(t_symbol *, long, t_atom *) {
    // While a patcher builds its boxes, the symbol "#P" is bound to it. Reading the binding in the
    // constructor gives the tests a hold on the patcher that "newfrom" makes.
    s_madein = S("#P")->s_thing;
    return object_alloc(s_rec);
}
struct Rec {
    t_object ob;
};
struct Victim {
    t_object ob;
    int heard;
};
t_class *s_victim = nullptr;
// Registered under "anything", this counts messages whatever their name, so heard stays 0 only if
// nothing got through.
void *victim_anything(Victim *x, t_symbol *, long, t_atom *) {
    x->heard++;
    return nullptr;
}

class NewFrom : public Clipboard {
protected:
    void SetUp() override {
        Clipboard::SetUp();
        // Classes are registered once for the process. s_rec doubles as the mark that this is
        // done, and later tests reuse both classes.
        if (!s_rec) {
            s_rec = class_new("cliprec", as_method(rec_new), nullptr, sizeof(Rec), nullptr, A_GIMME, 0);
            class_register(S("box"), s_rec);
            s_victim = class_new("clip_victim", nullptr, nullptr, sizeof(Victim), nullptr, 0);
            class_addmethod(s_victim, as_method(victim_anything), "anything", A_GIMME, 0);
            class_register(S("nobox"), s_victim);
        }
        victim = static_cast<Victim *>(object_alloc(s_victim));
        victim->heard = 0;
        // Binding the symbol makes the object reachable by name, so a line such as "clip_outside
        // bang;" in old text would find it if the text were evaluated without limits.
        S("clip_outside")->s_thing = &victim->ob;
        s_madein = nullptr;
    }
    void TearDown() override {
        // Unbound before the object is freed, so the symbol doesn't keep pointing at released
        // memory.
        S("clip_outside")->s_thing = nullptr;
        object_free(&victim->ob);
        // The patcher that "newfrom" built is left to the test, which finds it through s_madein
        // and frees it here.
        if (s_madein) object_free(s_madein);
        Clipboard::TearDown();
    }
    Victim *victim = nullptr;
};

TEST_F(NewFrom, HeaderlessOldTextBecomesADefaultPatcherThatReachesOnlyWhatItBuilds) {
    PostCapture posts;
    ASSERT_EQ(clip.set("#P newex 10 10 50 196617 cliprec;\r#P newex 10 40 50 196617 + 1;\r"
                       "clip_outside bang;\r",
                       1),
              0);
    object_method(clip.o, S("newfrom"));
    ASSERT_NE(s_madein, nullptr);
    EXPECT_EQ(object_classname(s_madein), S("jpatcher"));
    // The cliprec and "+" boxes make two; the message line adds none.
    EXPECT_EQ(jpatcher_getboxcount(s_madein), 2);
    t_rect r{};
    ASSERT_EQ(jpatcher_get_rect(s_madein, &r), 0);
    // This is the width of the default header seen in the message buffer test, "100 100 700 500":
    // 700 - 100 = 600.
    EXPECT_EQ(r.width, 600);
    // rfind with position 0 tests the start of the name, so a number after "Untitled" is accepted.
    EXPECT_EQ(std::string(jpatcher_get_name(s_madein)->s_name).rfind("Untitled", 0), 0u);
    EXPECT_EQ(object_attr_getlong(s_madein, S("locked")), 0);
    EXPECT_NE(jpatcher_get_dirty(s_madein), 0);
    EXPECT_EQ(victim->heard, 0);
    EXPECT_TRUE(posts.contains("clip_outside: message \"bang\" refused")) << posts.dump();
}

TEST_F(NewFrom, APatcherDictionaryBecomesAPatcher) {
    ASSERT_EQ(clip.set("{\"patcher\":{\"rect\":[50,60,300,200],\"boxes\":[{\"box\":{\"zamclass\":\"newobj\","
                       "\"text\":\"cliprec\",\"id\":\"obj-1\",\"patching_rect\":[10,10,50,20]}}]}}",
                       1),
              0);
    object_method(clip.o, S("newfrom"));
    ASSERT_NE(s_madein, nullptr);
    EXPECT_EQ(jpatcher_getboxcount(s_madein), 1);
    // The JSON above names no fileversion, yet the patcher made from it reports 1.
    EXPECT_EQ(object_attr_getlong(s_madein, S("fileversion")), 1);
    EXPECT_EQ(object_attr_getlong(s_madein, S("locked")), 0);
    EXPECT_NE(jpatcher_get_dirty(s_madein), 0);
}

TEST_F(NewFrom, TextThatBuildsNothingMakesNothing) {
    for (const char *text : {"clip_outside bang;", "just words", "{\"boxes\": ["}) {
        PostCapture posts;
        ASSERT_EQ(clip.set(text, 1), 0);
        object_method(clip.o, S("newfrom"));
        EXPECT_EQ(s_madein, nullptr) << text;
        EXPECT_EQ(victim->heard, 0) << text;
    }
}

} // namespace
