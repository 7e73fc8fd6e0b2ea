// The text editor window "jed".  Without a display: the encoding of a text
// (not UTF-8 is Mac Roman), the LF line breaks of a saved file and the
// find indices, and that no editor is made without a window.  On a display
// (run under xvfb-run, JedWindow.*): files open as text in real windows,
// Mac Roman converted; saving writes LF and cleans, and a save that cannot
// write keeps the name and the changes, so that closing still asks; a
// compiled patcher opens untitled; typing dirties and "settext" does not;
// Ctrl-V pastes through the clipboard object (patcher text expanded); the
// find bar finds next and previous with wrap-around; scratch editors close
// without asking; an owner takes saving and hears the final text; the
// commands and their enablers; the font preferences; the application's
// "newtext" and "openastext".
#include "zam_test_support.h"
#include "window_test_support.h"
#include "temp_folder.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "core/objects/post_internal.h"
#include "jpatcherlib/editor/frame/findcomponent.h"
#include "jpatcherlib/textwindow/jed_internal.h"
#include "zam/zam_clipboard.h"
#include "zam/zam_compression.h"
#include "zam/zam_jed.h"
#include "zam/zam_jgraphics.h"
#include "zam/zam_jwind.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace zam_jed;

namespace {

t_symbol *S(const char *s) { return gensym(s); }
// W and N carry whole numbers through untyped messages, whose arguments and results are
// pointer-sized. Both casts go through the signed t_ptr_int, so a method's -1 comes back from N as
// -1 and not as a large positive number.
void *W(t_ptr_int v) { return reinterpret_cast<void *>(v); }
t_atom_long N(void *v) { return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(v)); }

// Opened in binary mode, so CR and LF arrive exactly as they are on disk and the line break checks
// mean something. A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- The text, without a window ----

TEST(JedText, TextThatIsNotUtf8IsReadAsMacRoman) {
    // The bytes are chosen by hand: in Mac Roman 0x8E is e-acute, 0x8A a-umlaut, 0x9F u-umlaut and
    // 0xA5 the bullet. None of them can stand alone in UTF-8, which is what decides the encoding.
    // The pair C3 A9 is valid UTF-8 and so passes through unchanged.
    struct Case {
        const char *bytes;
        const char *encoding;
        const char *utf8;
    } cases[] = {
        {"plain", "utf-8", "plain"},
        {"caf\xC3\xA9", "utf-8", "caf\xC3\xA9"},
        {"caf\x8E", "macroman", "caf\xC3\xA9"},
        {"\x8A\x9F line", "macroman", "\xC3\xA4\xC3\xBC line"},
        // A lone continuation byte is not UTF-8.
        {"x\xA5y", "macroman", "x\xE2\x80\xA2y"},
        {"", "utf-8", ""},
    };
    for (const Case &c : cases) {
        // strlen is enough here because no case holds a NUL byte inside its text.
        const size_t len = std::strlen(c.bytes);
        t_symbol *enc = text_encoding(c.bytes, len);
        EXPECT_EQ(enc, S(c.encoding)) << c.bytes;
        std::string out;
        EXPECT_TRUE(text_to_utf8(c.bytes, len, enc, out)) << c.bytes;
        EXPECT_EQ(out, c.utf8) << c.bytes;
    }
    // The string starts out filled, so the emptiness check shows that a failed conversion clears
    // the output and does not just leave it alone.
    std::string out = "left over";
    EXPECT_FALSE(text_to_utf8("abc", 3, S("no-such-encoding"), out));
    EXPECT_TRUE(out.empty());
}

TEST(JedText, ASavedTextHasOneLfForEveryLineBreakAndNoTerminator) {
    // The cases with a NUL are built with an explicit length, since a plain literal would be cut
    // at the NUL. A NUL at the very end is dropped, one in the middle is kept. "a\r\r\nb" has two
    // breaks: the lone CR, then CR LF taken together. LF followed by CR is no such pair and counts
    // as two.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\rb", "a\nb"},
        {"a\r\nb", "a\nb"},
        {"a\nb\n", "a\nb\n"},
        {"a\r\r\nb", "a\n\nb"},
        {"a\n\rb", "a\n\nb"},
        {"end\r", "end\n"},
        {std::string("text\0", 5), "text"},
        {std::string("mid\0dle", 7), std::string("mid\0dle", 7)},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(text_with_lf(c.in.data(), c.in.size()), c.out) << c.in;
}

TEST(JedText, FindNextWrapsAndFindPreviousLooksBeforeTheCaretLessOne) {
    // The matches of "alpha" in any case start at 0, 11 and 23, and the text is 28 characters
    // long. Next accepts a match that starts at the caret (0 gives 0), and a caret beyond the end
    // wraps to 0. Previous skips the match that ends at the caret: from 28 it gives 11 and not 23,
    // from 16 it gives 0, and from 5 it wraps to 23. An empty or absent search text gives -1.
    const juce::String text("Alpha beta ALPHA gamma alpha");
    struct Case {
        bool next;
        const char *what;
        int caret, found;
    } cases[] = {
        {true, "alpha", 0, 0},    {true, "alpha", 1, 11},   {true, "ALPHA", 16, 23},
        {true, "alpha", 24, 0},   {true, "beta", 28, 6},    {true, "delta", 0, -1},
        {true, "", 0, -1},        {false, "alpha", 28, 11}, {false, "alpha", 16, 0},
        {false, "alpha", 0, 23},  {false, "ALPHA", 5, 23},  {false, "zeta", 10, -1},
        {true, "alpha", 900, 0},  {false, "", 5, -1},
    };
    for (const Case &c : cases) {
        const int i = c.next ? find_next_index(text, c.what, c.caret) : find_prev_index(text, c.what, c.caret);
        EXPECT_EQ(i, c.found) << (c.next ? "next " : "previous ") << c.what << " from " << c.caret;
    }
    // The caret right after a one-character match: the one before it.
    EXPECT_EQ(find_prev_index("xaxa", "a", 4), 1);
    // The matches are at 1 and 3. The caret at 2 sits right after the first, which is skipped, so
    // the search wraps to 3.
    EXPECT_EQ(find_prev_index("xaxa", "a", 2), 3) << "nothing before: the last one";
}

TEST(JedHeadless, NoEditorIsMadeWithoutAWindow) {
    // With a display the calls below could make a real window, and this test has no JUCE set up
    // for one.
    if (wintest::have_display()) GTEST_SKIP() << "runs without a display";
    PostCapture posts;
    EXPECT_EQ(jed_new(nullptr, 0), nullptr);
    EXPECT_TRUE(posts.contains("no text window can be made here")) << posts.dump();
    // An unreadable file opens nothing and says why.
    posts.clear();
    jed_openfile("no-such-file-anywhere.txt", 0);
    EXPECT_TRUE(posts.contains("no-such-file-anywhere.txt: can't open, error")) << posts.dump();
}

// ---- An owner of editors: records what it is told and may take saving. ----

struct Owner {
    // Must stay the first member: the same address serves as an Owner and as a t_object, both in
    // object_alloc's result and in the methods' first argument.
    t_object ob;
    // The strings are held by pointer because object_alloc gets nothing but the class and runs no
    // C++ constructor for Owner. new_owner makes them and owner_free deletes them, so they must be
    // read before the owner is freed.
    std::string *closed;
    std::string *saved;
    // Stays at -1 until "edclose" arrives, so a missing message cannot be mistaken for an empty
    // text.
    t_atom_long closedlen;
    // What "edsave" answers: non-zero says that the owner has saved the text itself, zero leaves
    // the writing to the editor.
    t_atom_long takesave;
};
t_class *s_owner = nullptr;

// Takes the text as a C string up to its NUL and keeps the length apart, so the test can check
// both. "?" marks a null handle or null contents, which an empty text would not show.
void *owner_edclose(Owner *o, t_handle h, t_atom_long len) {
    *o->closed = h && *h ? std::string(*h) : "?";
    o->closedlen = len;
    return nullptr;
}
// Uses the length that came with the message, unlike owner_edclose, so a wrong length would show
// up in the recorded text.
void *owner_edsave(Owner *o, t_handle h, t_atom_long len, t_symbol *, short) {
    *o->saved = h && *h ? std::string(*h, static_cast<size_t>(len)) : "?";
    return W(o->takesave);
}
void owner_free(Owner *o) {
    delete o->closed;
    delete o->saved;
}
Owner *new_owner() {
    // The class is made and registered on the first call and reused by later ones. The methods are
    // added before it is registered.
    if (!s_owner) {
        s_owner = class_new("jedtestowner", nullptr, as_method(owner_free), sizeof(Owner), nullptr, 0);
        class_addmethod(s_owner, as_method(owner_edclose), "edclose", A_CANT, 0);
        class_addmethod(s_owner, as_method(owner_edsave), "edsave", A_CANT, 0);
        class_register(S("nobox"), s_owner);
    }
    auto *o = static_cast<Owner *>(object_alloc(s_owner));
    o->closed = new std::string;
    o->saved = new std::string;
    o->closedlen = -1;
    o->takesave = 1;
    return o;
}

// The file dialogs' stand-in: answers with the path set (a cancel when it
// is empty) and counts what it was asked.
std::string g_answer;
int g_dialogs = 0;
zam_dialog_reply answer_dialog(const zam_dialog_request &) {
    g_dialogs++;
    zam_dialog_reply rep;
    rep.accepted = !g_answer.empty();
    rep.path = g_answer;
    return rep;
}

// ---- Real windows ----

class JedWindow : public ::testing::Test {
protected:
    // When there is no display this returns before gui is made. Google Test then leaves out the
    // test body but still calls TearDown, which is why that checks gui first.
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // Paired with the call with 1 in TearDown: the clipboard setting is changed for the length
        // of one test and then put back.
        clipboard_setsystem(0);
        g_answer.clear();
        g_dialogs = 0;
        // The previous runner is kept so that TearDown can put it back. From here on a save or
        // open dialog is answered by answer_dialog and waits for nobody.
        old_runner = dialogs_setrunner(answer_dialog);
    }
    // The order matters: the editors are freed first, then the loop gets a chance to finish what
    // that started, and JUCE is shut down last, since windows and pending messages need it until
    // then.
    void TearDown() override {
        if (!gui) return;
        for (t_object *e : editors) object_free(e);
        editors.clear();
        wintest::settle();
        dialogs_setrunner(old_runner);
        clipboard_setsystem(1);
        gui.reset();
    }

    // Every "jed" object registered now.
    static std::vector<t_object *> all_editors() {
        // Goes from the windows to their editors: the "assoc" of a window is its owner, and the
        // class name tells a "jed" from other owners. An editor without a window in the list is
        // not found this way.
        std::vector<t_object *> out;
        for (t_atom_long i = 0; i < jwind_getcount(); i++) {
            t_object *w = jwind_getat(i);
            t_object *owner = w ? static_cast<t_object *>(object_attr_getobj(w, S("assoc"))) : nullptr;
            if (owner && object_classname(owner) == S("jed")) out.push_back(owner);
        }
        return out;
    }
    // The editor made by an action, taken into the test's care.
    t_object *made_by(const std::function<void()> &action) {
        // The editors are listed before and after the action, and the one that was not there
        // before is the result. This serves messages that hand back no editor. If the action made
        // several, the first new one found is returned and put in editors; if it made none, the
        // result is null.
        const auto before = all_editors();
        action();
        for (t_object *e : all_editors())
            if (std::find(before.begin(), before.end(), e) == before.end()) {
                editors.push_back(e);
                return e;
            }
        return nullptr;
    }
    t_object *open(const std::string &name) {
        return made_by([&] { jed_openfile(name.c_str(), dir.path()); });
    }
    // An editor made here is freed by TearDown. A test that closes or frees it must call forget,
    // or it would be freed twice.
    t_object *fresh(t_object *owner = nullptr, t_atom_long flags = 0) {
        t_object *e = jed_new(owner, flags);
        if (e) editors.push_back(e);
        return e;
    }
    // Forgets an editor the test closed or freed itself.
    void forget(t_object *e) { editors.erase(std::remove(editors.begin(), editors.end(), e), editors.end()); }

    // Null when the editor has no frame. text_of and window_of allow for that; focus and selection
    // use the result directly and need a live editor.
    static JedTextEditor *editor_of(t_object *e) {
        JedFrameComponent *f = jed_frame(e);
        return f ? f->getJedTextEditor() : nullptr;
    }
    static std::string text_of(t_object *e) {
        JedTextEditor *ed = editor_of(e);
        return ed ? ed->getText().toStdString() : "?";
    }
    static t_object *wind_of(t_object *e) { return static_cast<t_object *>(object_attr_getobj(e, S("wind"))); }
    // The JUCE window that holds the text, for bounds, name and visibility. wind_of gives the
    // window object of the same editor instead, the one that jwind_save and jwind_close take.
    static juce::Component *window_of(t_object *e) {
        JedTextEditor *ed = editor_of(e);
        return ed ? ed->getTopLevelComponent() : nullptr;
    }
    static char dirty(t_object *e) { return object_attr_getchar(e, S("dirty")); }
    static std::string title(t_object *e) { return object_attr_getsym(e, S("title"))->s_name; }
    static std::string filename(t_object *e) { return object_attr_getsym(e, S("filename"))->s_name; }

    // Without an encoding a null symbol is sent and the editor has to guess. The result is 0 on
    // success and -1 when the text is null.
    static t_atom_long settext(t_object *e, const char *text, const char *encoding = nullptr) {
        return N(object_method(e, S("settext"), text, encoding ? S(encoding) : nullptr));
    }
    static t_atom_long saveto(t_object *e, const char *name, short path) {
        return N(object_method(e, S("saveto"), S(name), W(path), W(0)));
    }
    static t_atom_long command(t_object *e, const char *name) {
        t_atom rv;
        // Preset to 0, so a method that sets no result reads as "not done" and not as a random
        // value.
        atom_setlong(&rv, 0);
        object_method_typed(e, S(name), 0, nullptr, &rv);
        wintest::settle(2);
        return atom_getlong(&rv);
    }
    // The answer is the enabled state. What the method writes to handled is not looked at, so 0
    // can mean a disabled command as well as one the editor does not know, such as "duplicate".
    static t_atom_long enabled(t_object *e, const char *name) {
        t_atom_long handled = 0;
        return N(object_method(e, S("updatecommand"), S(name), &handled));
    }
    // Shows the editor's window and gives it the display's keyboard focus.
    static bool focus(wintest::XTest &xt, t_object *e) {
        juce::Component *w = window_of(e);
        // JUCE gives the keyboard focus to a component only if it is showing in a window with a
        // peer, so both are waited for first. Then the display's focus goes to the window, and
        // after it JUCE's own focus to the text. False means that one of the waits ran out.
        if (!w || !wintest::pump_until([&] { return w->isShowing() && w->getPeer(); })) return false;
        wintest::settle(5);
        xt.focus(*w);
        editor_of(e)->grabKeyboardFocus();
        return wintest::pump_until([&] { return editor_of(e)->hasKeyboardFocus(true); }, 3000);
    }
    static juce::Range<int> selection(t_object *e) { return editor_of(e)->getHighlightedRegion(); }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    // Google Test makes a new fixture for each test, so the files of one test do not meet those of
    // another.
    TempFolder dir{"zam_jed"};
    std::vector<t_object *> editors;
    zam_dialog_runner old_runner = nullptr;
};

// ---- Opening ----

TEST_F(JedWindow, FilesOpenAsTextWithMacRomanConvertedAndTheirNames) {
    // The lone 0x8E and 0x8A make this file invalid as UTF-8, so it is read as Mac Roman. Its CR
    // line breaks come back as LF from the editor's text.
    dir.write("roman.txt", "caf\x8E \x8A\rline\r");
    dir.write("utf8.txt", "caf\xC3\xA9\n\xE2\x82\xAC\n");
    struct Case {
        const char *file, *text;
    } cases[] = {{"roman.txt", "caf\xC3\xA9 \xC3\xA4\nline\n"}, {"utf8.txt", "caf\xC3\xA9\n\xE2\x82\xAC\n"}};
    for (const Case &c : cases) {
        t_object *e = open(c.file);
        ASSERT_NE(e, nullptr) << c.file;
        ASSERT_TRUE(wintest::pump_until([&] { return window_of(e) && window_of(e)->isShowing(); })) << c.file;
        EXPECT_EQ(text_of(e), c.text) << c.file;
        EXPECT_EQ(title(e), c.file);
        EXPECT_EQ(filename(e), c.file);
        EXPECT_EQ(dirty(e), 0) << c.file;
        EXPECT_EQ(object_attr_getchar(e, S("visible")), 1);
        // "filename" is the bare name while "filepath" is the full path, so the expected value is
        // built from the folder and the name.
        char full[PATH_CHAR_MAX] = "";
        ASSERT_EQ(path_topathname(dir.path(), c.file, full), 0);
        EXPECT_STREQ(object_attr_getsym(e, S("filepath"))->s_name, full);
        EXPECT_EQ(window_of(e)->getName().toStdString(), c.file) << "the window's title";
    }
    // "settext" guesses the encoding, or takes the one given.
    t_object *e = editors.back();
    // 0x8E alone is not UTF-8, so the guess is Mac Roman and the text becomes e-acute.
    EXPECT_EQ(settext(e, "\x8E"), 0);
    EXPECT_EQ(text_of(e), "\xC3\xA9");
    EXPECT_EQ(settext(e, "\xC3\xA9", "utf-8"), 0);
    EXPECT_EQ(text_of(e), "\xC3\xA9");
    EXPECT_EQ(settext(e, "\xC3\xA9", "macroman"), 0);
    EXPECT_EQ(text_of(e), "\xE2\x88\x9A\xC2\xA9");
    EXPECT_EQ(N(object_method(e, S("settext"), nullptr, nullptr)), -1);
    EXPECT_EQ(N(object_method(e, S("inserttext"), "x", nullptr)), -1) << "no encoding: nothing converts";
}

TEST_F(JedWindow, AFileThatCannotBeReadOpensNothing) {
    PostCapture posts;
    EXPECT_EQ(open("missing.txt"), nullptr);
    EXPECT_TRUE(posts.contains("missing.txt: can't open, error")) << posts.dump();
}

TEST_F(JedWindow, ACompiledPatcherOpensAsUntitledTextAndSavingAsksForAName) {
    void *b = binbuf_new();
    t_atom a[3];
    atom_setsym(a, S("hello"));
    atom_setlong(a + 1, 42);
    atom_setsym(a + 2, S("world"));
    binbuf_insert(b, nullptr, 3, a);
    ASSERT_EQ(binbuf_write(b, "compiled.zxb", dir.path(), 1), 0);
    freeobject(static_cast<t_object *>(b));
    t_fourcc type = 0;
    path_getzamfiletype("compiled.zxb", dir.path(), &type);
    // The rest depends on this: if the file were not of the compiled type, the test would exercise
    // the opening of plain text.
    ASSERT_EQ(type, ZAM_FOURCC('z', 'a', 'm', 'b'));

    t_object *e = open("compiled.zxb");
    ASSERT_NE(e, nullptr);
    EXPECT_NE(text_of(e).find("hello 42 world"), std::string::npos) << text_of(e);
    // rfind from position 0 can match at the start and nowhere else, so this tests the prefix and
    // leaves open what follows "Untitled".
    EXPECT_EQ(title(e).rfind("Untitled", 0), 0u) << title(e);
    EXPECT_EQ(filename(e), "");
    EXPECT_STREQ(object_attr_getsym(e, S("filepath"))->s_name, "");
    // Saving asks for a name (cancelled here), and the compiled file stays.
    const std::string before = read_file(dir.sys("compiled.zxb"));
    // g_answer is still empty here, so the dialog is cancelled and the save reports that nothing
    // was written.
    EXPECT_NE(jwind_save(wind_of(e)), 0);
    EXPECT_EQ(g_dialogs, 1);
    EXPECT_EQ(read_file(dir.sys("compiled.zxb")), before);
    // With a name, it is saved as text.
    g_answer = dir.sys("compiled.txt");
    EXPECT_EQ(jwind_save(wind_of(e)), 0);
    EXPECT_EQ(read_file(dir.sys("compiled.txt")), "hello 42 world;\n") << "saved with LF";
    EXPECT_EQ(title(e), "compiled.txt");
}

// ---- Saving ----

TEST_F(JedWindow, SavingWritesLfLineBreaksTakesTheNameAndCleans) {
    t_object *e = fresh();
    ASSERT_NE(e, nullptr);
    // One break of each kind, CR LF, CR and LF; the file must end up with three LFs.
    EXPECT_EQ(settext(e, "one\r\ntwo\rthree\n"), 0);
    EXPECT_EQ(saveto(e, "saved.txt", dir.path()), 0);
    EXPECT_EQ(read_file(dir.sys("saved.txt")), "one\ntwo\nthree\n");
    EXPECT_EQ(title(e), "saved.txt");
    EXPECT_EQ(filename(e), "saved.txt");
    EXPECT_EQ(dirty(e), 0);
    // The window's own save writes to the file's place again.
    editor_of(e)->moveCaretToEnd();
    editor_of(e)->insertTextAtCaret("four\r\n");
    // A JUCE text editor reports its changes through a posted message, so the flag is waited for
    // while the loop runs and not read at once.
    ASSERT_TRUE(wintest::pump_until([&] { return dirty(e) == 1; }));
    EXPECT_EQ(object_attr_getchar(wind_of(e), S("dirty")), 1) << "the window follows";
    EXPECT_EQ(command(e, "windsave"), 1);
    EXPECT_EQ(read_file(dir.sys("saved.txt")), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(dirty(e), 0);
    EXPECT_EQ(g_dialogs, 0) << "no dialog for a file with a place";
    // No temporary file is left beside it.
    int entries = 0;
    // IgnoreHiddenFiles is not passed, so a leftover whose name starts with a dot is counted as
    // well. The single entry allowed is saved.txt.
    for (const auto &f : juce::File(dir.dir()).findChildFiles(juce::File::findFilesAndDirectories, false, "*",
                                                             juce::File::FollowSymlinks::no))
        entries += f.getFileName().isNotEmpty();
    EXPECT_EQ(entries, 1);
}

TEST_F(JedWindow, ASaveThatCannotWriteKeepsTheNameAndTheChangesAndClosingStillAsks) {
    dir.write("kept.txt", "old text\n");
    t_object *e = open("kept.txt");
    ASSERT_NE(e, nullptr);
    // The caret is still at the start of the opened text, so the result is "new old text".
    editor_of(e)->insertTextAtCaret("new ");
    ASSERT_TRUE(wintest::pump_until([&] { return dirty(e) == 1; }));

    // A folder that is gone from the disk.
    short gone = 0;
    {
        // The folder lives for this block; its path number is kept and refers to nothing on the
        // disk afterwards.
        TempFolder other("zam_jed_gone");
        gone = other.path();
    }
    PostCapture posts;
    EXPECT_NE(saveto(e, "elsewhere.txt", gone), 0) << "nothing was saved";
    EXPECT_TRUE(posts.contains("elsewhere.txt: error")) << posts.dump();
    // A failed "saveto" must change nothing: the editor stays dirty, keeps its old name and title,
    // and the file it came from is untouched.
    EXPECT_EQ(dirty(e), 1);
    EXPECT_EQ(filename(e), "kept.txt");
    EXPECT_EQ(title(e), "kept.txt");
    EXPECT_EQ(read_file(dir.sys("kept.txt")), "old text\n");

    // The file's own folder is gone too: closing asks, "Save" cannot write,
    // the save dialog that follows is cancelled, and the window stays with
    // its text.
    std::filesystem::remove_all(dir.dir());
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    // Declared before steps, which holds a reference to it through the lambda and is destroyed
    // first.
    bool asked = false;
    auto press = wintest::press_modal_button(xt, "Save");
    // jwind_close below does not return until its question is answered, so the answer has to be
    // set up beforehand and given while the loop runs. The step first notes whether the window in
    // front has a "Don't Save" button, which tells the closing question from other windows, and
    // then tries to press "Save".
    wintest::Steps steps(std::vector<std::function<bool()>>{[&asked, press]() mutable {
        if (juce::Component *m = wintest::modal_front())
            if (wintest::button_named(m, "Don't Save")) asked = true;
        return press();
    }});
    EXPECT_EQ(jwind_close(wind_of(e)), -1) << "the close was refused";
    EXPECT_TRUE(asked);
    // The cancel comes from answer_dialog, since g_answer is empty. The count shows that the
    // failed write led to the dialog and not straight to closing.
    EXPECT_EQ(g_dialogs, 1) << "the failed save asked for another name";
    wintest::settle();
    ASSERT_EQ(all_editors().size(), 1u);
    EXPECT_EQ(dirty(e), 1);
    EXPECT_EQ(text_of(e), "new old text\n");
    EXPECT_EQ(filename(e), "kept.txt");
}

// ---- Editing ----

TEST_F(JedWindow, SettextLeavesTheEditorCleanAndTypingDirtiesIt) {
    t_object *e = fresh();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(settext(e, "quiet text"), 0);
    // Time for late change messages to arrive; a check made at once could find the editor clean
    // just because they were still waiting.
    wintest::settle(10);
    EXPECT_EQ(dirty(e), 0);
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    ASSERT_TRUE(focus(xt, e));
    editor_of(e)->setCaretPosition(0);
    xt.key('k');
    ASSERT_TRUE(wintest::pump_until([&] { return text_of(e) == "kquiet text"; })) << text_of(e);
    ASSERT_TRUE(wintest::pump_until([&] { return dirty(e) == 1; }));
    EXPECT_EQ(object_attr_getchar(wind_of(e), S("dirty")), 1);
}

TEST_F(JedWindow, CtrlVPastesThroughTheClipboardObjectWithPatcherTextExpanded) {
    const std::string json = "{ \"patcher\" : { \"boxes\" : [ ] } }";
    t_handle compressed = sysmem_newhandle(0);
    ASSERT_EQ(compression_compressjson(json.c_str(), static_cast<t_atom_long>(json.size()), compressed), 0);
    clipboard_settext(*compressed);
    sysmem_freehandle(compressed);

    t_object *e = fresh();
    ASSERT_NE(e, nullptr);
    // The clipboard was filled before, so there is something to paste even though the editor is
    // empty and has no selection.
    EXPECT_EQ(enabled(e, "paste"), 1);
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    ASSERT_TRUE(focus(xt, e));
    xt.key('v', true);
    ASSERT_TRUE(wintest::pump_until([&] { return !text_of(e).empty(); })) << "pasted";
    EXPECT_EQ(text_of(e), json) << "the JSON, not the marker text";
    ASSERT_TRUE(wintest::pump_until([&] { return dirty(e) == 1; }));

    // Plain text is pasted as it is, at the caret (shift-insert too).
    clipboard_settext("-plain-");
    // Position 1 is right after the opening brace, so the text must go in between it and the space
    // that follows.
    editor_of(e)->setCaretPosition(1);
    EXPECT_TRUE(editor_of(e)->keyPressed(juce::KeyPress(juce::KeyPress::insertKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(text_of(e), "{-plain- \"patcher\" : { \"boxes\" : [ ] } }");
}

TEST_F(JedWindow, TheFindBarFindsNextAndPreviousWithWrapAround) {
    t_object *e = fresh();
    ASSERT_NE(e, nullptr);
    // The same text as in the index test above, so the matches are again at 0, 11 and 23, each 5
    // characters long.
    settext(e, "Alpha beta ALPHA gamma alpha");
    JedFrameComponent *frame = jed_frame(e);
    zam_editor::FindComponent *bar = frame->getFindComponent();
    // While the bar is hidden the text fills the whole frame. Shown, the bar takes a strip of 26
    // pixels at the top and the text gives up exactly that height.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(editor_of(e)->getBounds(), frame->getLocalBounds());

    EXPECT_EQ(command(e, "find"), 1);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->getBounds(), juce::Rectangle<int>(0, 0, frame->getWidth(), 26));
    EXPECT_EQ(editor_of(e)->getBounds(), juce::Rectangle<int>(0, 26, frame->getWidth(), frame->getHeight() - 26));

    // The search text typed into the bar's field, Next clicked on the display.
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    juce::Component *w = window_of(e);
    // The click goes to a place on the display, so the button must really be showing before its
    // centre can be used.
    ASSERT_TRUE(wintest::pump_until([&] { return w->isShowing() && bar->getNextButton()->isShowing(); }));
    wintest::settle(5);
    xt.focus(*w);
    bar->getField()->grabKeyboardFocus();
    ASSERT_TRUE(wintest::pump_until([&] { return bar->getField()->hasKeyboardFocus(true); }, 3000));
    for (unsigned long k : {'a', 'l', 'p', 'h', 'a'}) xt.key(k);
    ASSERT_TRUE(wintest::pump_until([&] { return bar->getFindText() == "alpha"; })) << bar->getFindText();
    // From 3 the match at 0 is already behind the caret, so the click must select 11 to 16.
    editor_of(e)->setCaretPosition(3);
    xt.click_centre(*bar->getNextButton());
    ASSERT_TRUE(wintest::pump_until([&] { return selection(e) == juce::Range<int>(11, 16); }))
        << selection(e).getStart() << ".." << selection(e).getEnd();
    // The bar's Next (as the click above sent it) steps on and wraps.
    const std::vector<juce::Range<int>> expected = {{23, 28}, {0, 5}};
    for (const auto &r : expected) {
        object_method(e, S("findnextclicked"));
        EXPECT_EQ(selection(e), r);
        EXPECT_EQ(editor_of(e)->getCaretPosition(), r.getEnd());
    }
    // Previous from the start wraps to the last one, then goes back.
    object_method(e, S("findprevclicked"));
    EXPECT_EQ(selection(e), juce::Range<int>(23, 28));
    object_method(e, S("findprevclicked"));
    EXPECT_EQ(selection(e), juce::Range<int>(11, 16));
    // The menu's commands do the same.
    EXPECT_EQ(command(e, "findnext"), 1);
    EXPECT_EQ(selection(e), juce::Range<int>(23, 28));
    EXPECT_EQ(command(e, "findprev"), 1);
    EXPECT_EQ(selection(e), juce::Range<int>(11, 16));
    // Nothing found: nothing changes.
    bar->setFindText("delta");
    object_method(e, S("findnextclicked"));
    EXPECT_EQ(selection(e), juce::Range<int>(11, 16));

    // Escape in the text hides the bar.
    editor_of(e)->grabKeyboardFocus();
    ASSERT_TRUE(wintest::pump_until([&] { return editor_of(e)->hasKeyboardFocus(true); }, 3000));
    xt.key(0xff1b); // Escape
    ASSERT_TRUE(wintest::pump_until([&] { return !bar->isVisible(); }));
    EXPECT_EQ(editor_of(e)->getBounds(), frame->getLocalBounds());
}

TEST_F(JedWindow, CommandsAndTheirEnablersActOnTheSelection) {
    t_object *e = fresh();
    ASSERT_NE(e, nullptr);
    settext(e, "hello world");
    // Nothing is selected, and a text set by "settext" leaves nothing to undo.
    for (const char *c : {"cut", "copy", "clr", "undo", "redo"}) EXPECT_EQ(enabled(e, c), 0) << c;
    for (const char *c : {"selectall", "windsave", "windsaveas", "find", "findnext", "findprev"})
        EXPECT_EQ(enabled(e, c), 1) << c;
    EXPECT_EQ(enabled(e, "duplicate"), 0) << "not a command of the editor";

    object_method(e, S("scroll"), W(0), W(5));
    t_atom args[2];
    atom_setlong(args, 6);
    atom_setlong(args + 1, 11);
    // Two character positions select a range whose end is excluded: 6 and 11 pick "world". The
    // untyped message before it is sent with 0 and 5, and this later one replaces its range.
    object_method_typed(e, S("scroll"), 2, args, nullptr);
    EXPECT_EQ(selection(e), juce::Range<int>(6, 11));
    for (const char *c : {"cut", "copy", "clr"}) EXPECT_EQ(enabled(e, c), 1) << c;
    EXPECT_EQ(command(e, "copy"), 1);
    // The returned text belongs to the caller, who frees it with sysmem_freeptr.
    char *clip = clipboard_gettext();
    ASSERT_NE(clip, nullptr);
    EXPECT_STREQ(clip, "world");
    sysmem_freeptr(clip);
    EXPECT_EQ(command(e, "cut"), 1);
    EXPECT_EQ(text_of(e), "hello ");
    ASSERT_TRUE(wintest::pump_until([&] { return enabled(e, "undo") == 1; }));
    EXPECT_EQ(command(e, "undo"), 1);
    EXPECT_EQ(text_of(e), "hello world");
    ASSERT_TRUE(wintest::pump_until([&] { return enabled(e, "redo") == 1; }));
    EXPECT_EQ(command(e, "redo"), 1);
    EXPECT_EQ(text_of(e), "hello ");
    EXPECT_EQ(command(e, "selectall"), 1);
    EXPECT_EQ(selection(e), juce::Range<int>(0, 6));
    EXPECT_EQ(command(e, "clr"), 1);
    EXPECT_EQ(text_of(e), "");
    // "cut" had put "world" on the clipboard. That it is pasted now shows that "clr" removed the
    // text without putting it there.
    EXPECT_EQ(command(e, "paste"), 1);
    EXPECT_EQ(text_of(e), "world");
}

// ---- Closing ----

TEST_F(JedWindow, AScratchEditorClosesWithoutAskingAndADirtyOneAsks) {
    wintest::XTest xt;
    ASSERT_TRUE(xt.ok());
    // The scratch case has no button because no question is expected. "Don't Save" must close
    // without a file dialog, which the count at the end confirms.
    struct Case {
        bool scratch;
        const char *button; // the answer to the question, when it comes
        bool asked, closes;
    } cases[] = {{true, nullptr, false, true}, {false, "Cancel", true, false}, {false, "Don't Save", true, true}};
    for (const Case &c : cases) {
        t_object *e = fresh();
        ASSERT_NE(e, nullptr);
        object_attr_setchar(e, S("scratch"), c.scratch ? 1 : 0);
        editor_of(e)->insertTextAtCaret("unsaved");
        ASSERT_TRUE(wintest::pump_until([&] { return dirty(e) == 1; }));
        bool asked = false;
        // The scratch case gets "Cancel" ready all the same: a question that came by mistake would
        // be answered and fail the checks, where otherwise the test would hang in it.
        auto press = wintest::press_modal_button(xt, c.button ? c.button : "Cancel");
        wintest::Steps steps(std::vector<std::function<bool()>>{[&asked, press]() mutable {
            if (juce::Component *m = wintest::modal_front())
                if (wintest::button_named(m, "Don't Save")) asked = true;
            return press();
        }});
        const t_atom_long r = jwind_close(wind_of(e));
        EXPECT_EQ(asked, c.asked) << c.scratch << " " << (c.button ? c.button : "");
        EXPECT_EQ(r, c.closes ? 0 : -1);
        // A closed editor is freed later from the message loop, so it is forgotten before the
        // wait; if the wait failed, TearDown would otherwise free it again. After a cancelled
        // close the editor is still alive and the test frees it itself.
        if (c.closes) {
            forget(e);
            ASSERT_TRUE(wintest::pump_until([&] { return all_editors().empty(); })) << "freed from the loop";
        } else {
            EXPECT_EQ(all_editors().size(), 1u);
            EXPECT_EQ(dirty(e), 1);
            object_free(e);
            forget(e);
            wintest::settle();
        }
    }
    EXPECT_EQ(g_dialogs, 0);
}

TEST_F(JedWindow, AnOwnerTakesTheSaveAndHearsTheFinalText) {
    Owner *o = new_owner();
    t_object *e = fresh(&o->ob, 1);
    ASSERT_NE(e, nullptr);
    wintest::settle(5);
    EXPECT_FALSE(window_of(e) && window_of(e)->isVisible()) << "bit 0: not shown";
    settext(e, "owned\rtext");
    EXPECT_EQ(saveto(e, "owned.txt", dir.path()), 0);
    // The owner gets the text with its CR as it was set. The change to LF belongs to the editor's
    // own writing, as the second save shows. The title follows the new name in both cases.
    EXPECT_EQ(*o->saved, "owned\rtext");
    EXPECT_FALSE(juce::File(dir.sys("owned.txt")).exists()) << "the owner saved it";
    EXPECT_EQ(title(e), "owned.txt");
    // Not taken: the editor writes the file itself.
    o->takesave = 0;
    EXPECT_EQ(saveto(e, "owned.txt", dir.path()), 0);
    EXPECT_EQ(read_file(dir.sys("owned.txt")), "owned\ntext");
    // Freeing the editor sends "edclose", so the owner must still be alive here and is freed after
    // it. The length 10 is 5 for "owned", 1 for the CR and 4 for "text", without a terminator.
    object_free(e);
    forget(e);
    EXPECT_EQ(*o->closed, "owned\rtext");
    EXPECT_EQ(o->closedlen, 10);
    object_free(o);
}

// ---- Windows, fonts and the application's messages ----

TEST_F(JedWindow, ANewEditorIs640By480InTheFontOfThePreferences) {
    preferences_setsym("jed_fontname", S("DejaVu Sans"));
    // The fraction is dropped and not rounded: 13.7 is kept as 13, and the font height expected
    // below is 13 times the font scale.
    preferences_setfloat("jed_fontsize", 13.7f);
    EXPECT_EQ(preferences_getlong("jed_fontsize"), 13) << "kept as a whole number";
    t_object *e = fresh();
    ASSERT_NE(e, nullptr);
    juce::Component *w = window_of(e);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(wintest::pump_until([&] { return w->isShowing(); }));
    EXPECT_EQ(w->getWidth(), 640);
    EXPECT_EQ(w->getHeight(), 480);
    // With a zero count and a null pointer the call provides the atoms itself, so they are freed
    // below. Of the four values, the third and fourth are width and height.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(e, S("rect"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av + 2), 640.0);
    EXPECT_EQ(atom_getfloat(av + 3), 480.0);
    sysmem_freeptr(av);
    const juce::Font f = editor_of(e)->getFont();
    EXPECT_EQ(f.getTypefaceName(), "DejaVu Sans");
    EXPECT_FLOAT_EQ(f.getHeight(), static_cast<float>(13 * jgraphics_getfontscale()));
    // The rectangle moves the window.
    t_atom r[4];
    atom_setfloat(r, 120);
    atom_setfloat(r + 1, 140);
    atom_setfloat(r + 2, 500);
    atom_setfloat(r + 3, 300);
    EXPECT_EQ(object_attr_setvalueof(e, S("rect"), 4, r), 0);
    EXPECT_EQ(w->getBounds(), juce::Rectangle<int>(120, 140, 500, 300));
    // The count is checked: with three values the rectangle is refused.
    EXPECT_NE(object_attr_setvalueof(e, S("rect"), 3, r), 0) << "four values needed";
    // The type questions of saving.
    t_atom_long count = 0;
    t_fourcc *types = nullptr;
    // The editor provides the list and the caller frees it, while for "getdefext" the caller
    // brings the buffer.
    object_method(e, S("gettypelist"), &count, &types);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(types[0], ZAM_FOURCC('T', 'E', 'X', 'T'));
    sysmem_freeptr(types);
    char ext[64] = "";
    object_method(e, S("getdefext"), ext);
    EXPECT_STREQ(ext, ".txt");
}

TEST_F(JedWindow, TheApplicationOpensNewAndFileTexts) {
    // The application object is bound to the symbol "zam" and is reached through its s_thing.
    t_object *zam = S("zam")->s_thing;
    ASSERT_NE(zam, nullptr);
    t_object *e = made_by([&] { object_method_typed(zam, S("newtext"), 0, nullptr, nullptr); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(title(e).rfind("Untitled", 0), 0u) << title(e);
    EXPECT_EQ(text_of(e), "");
    dir.write("chosen.txt", "chosen\n");
    g_answer = dir.sys("chosen.txt");
    t_object *f = made_by([&] { object_method_typed(zam, S("openastext"), 0, nullptr, nullptr); });
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(g_dialogs, 1);
    EXPECT_EQ(text_of(f), "chosen\n");
    EXPECT_EQ(title(f), "chosen.txt");
    // Cancelled: nothing opens.
    g_answer.clear();
    // An empty g_answer counts as a cancel, and made_by then finds no new editor and returns null.
    EXPECT_EQ(made_by([&] { object_method_typed(zam, S("openastext"), 0, nullptr, nullptr); }), nullptr);
    // Plain clipboard text opens in a new editor.
    clipboard_settext("from the clipboard");
    t_object *g = made_by([&] { object_method_typed(zam, S("newfromclipboard"), 0, nullptr, nullptr); });
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(text_of(g), "from the clipboard");
}

} // namespace
