// Writing reference pages to folders: the template of a class, the final
// page with the edited file of the edit folder merged in, documenting an
// object by name through a box of a scratch patcher, the names that give
// no page, and carrying hand-made pages over.
#include "refgen_test_support.h"
#include "temp_folder.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "zam/zam_jpatcher_accessors.h"

#include <cstring>
#include <deque>
#include <fstream>

using namespace rgtest;

namespace {

// The smallest object that can be documented: a header, which has to come first, and the slot
// whose offset make_box_class hands to class_obexoffset_set. Memory is sized by sizeof(Plain), so
// the classes built here can share it.
struct Plain {
    t_object ob;
    void *obex;
};

void *plain_assist(Plain *, void *, long kind, long n, char *s) {
    if (kind == 1 && n == 0) std::strcpy(s, "plain input");
    return nullptr;
}
void *plain_any(Plain *) { return nullptr; }
// The makers and the class functions need each other: the class is built with the maker's address,
// and the maker allocates from the class. Declaring the makers first breaks that circle.
void *plain_new(t_symbol *, long, t_atom *);
void *secret_new(t_symbol *, long, t_atom *);

// Registers in the box namespace, so that object_refpage_fromname can create the object in a
// patcher by its name. The undocumented flag adds a method of that name; its presence is what
// marks the class, as the handler is the same one used for bang.
t_class *make_box_class(const char *name, method maker, bool undocumented) {
    t_class *k = class_new(name, maker, nullptr, sizeof(Plain), nullptr, A_GIMME, 0);
    class_obexoffset_set(k, offsetof(Plain, obex));
    class_addmethod(k, as_method(plain_assist), "assist", A_CANT, 0);
    class_addmethod(k, as_method(plain_any), "bang", 0);
    if (undocumented) class_addmethod(k, as_method(plain_any), "undocumented", A_CANT, 0);
    class_register(gensym("box"), k);
    return k;
}

// The static runs the registration on the first call only. Until something calls this, no object
// can be made under the name rg_plain, so the fixture calls both class functions before each test.
t_class *plain_class() {
    static t_class *c = make_box_class("rg_plain", as_method(plain_new), false);
    return c;
}
t_class *secret_class() {
    static t_class *c = make_box_class("rg_secret", as_method(secret_new), true);
    return c;
}

void *plain_new(t_symbol *, long, t_atom *) {
    auto *x = static_cast<Plain *>(object_alloc(plain_class()));
    if (x) outlet_new(x, nullptr);
    return x;
}
void *secret_new(t_symbol *, long, t_atom *) { return object_alloc(secret_class()); }

// True if the file can be opened for reading, so an empty file counts as existing.
bool exists(const TempFolder &f, const std::string &name) { return std::ifstream(f.sys(name)).good(); }

// Gives each test a scratch patcher and two folders of its own, edit for a writer's files and out
// for the pages written. The test framework builds a new fixture object for every test, so a file
// left by one test cannot satisfy a check in another.
class RefgenBatch : public ::testing::Test {
protected:
    void SetUp() override {
        plain_class();
        secret_class();
        patcher = static_cast<t_object *>(object_new_typed(gensym("nobox"), gensym("jpatcher"), 0, nullptr));
        ASSERT_NE(patcher, nullptr);
    }
    void TearDown() override {
        // The test framework runs TearDown even when the assertion in SetUp has failed, and then
        // there is no patcher to free.
        if (patcher) object_free(patcher);
    }
    // The page written to out under that name, parsed.
    t_xmltree_document *page(const std::string &name) {
        return parse(out.read(name));
    }
    t_object *patcher = nullptr;
    TempFolder edit{"rg_edit"};
    TempFolder out{"rg_out"};
};

TEST_F(RefgenBatch, WritesTheTemplateThenTheMergedPage) {
    Plain *x = static_cast<Plain *>(plain_new(nullptr, 0, nullptr));
    // The last argument chooses the result: 0 writes the template rg_plain_ref.xml, 1 writes the
    // final page rg_plain.zamref.xml with the edited file merged in. The template goes to out, so
    // the edit folder is still empty at this point.
    object_refpage_genprep(patcher, plain_class(), &x->ob, &x->ob, gensym("rg_plain"), 0, edit.path(), out.path(), 0);
    ASSERT_TRUE(exists(out, "rg_plain_ref.xml"));
    EXPECT_FALSE(exists(out, "rg_plain.zamref.xml"));
    {
        Doc t(out.read("rg_plain_ref.xml"));
        ASSERT_NE(t.d, nullptr);
        EXPECT_EQ(text(child(child(child(t.root(), "inletlist"), "inlet"), "digest")), "plain input");
    }
    // A writer fills in the template in the edit folder.
    std::string edited = out.read("rg_plain_ref.xml");
    const std::string from = "<digest>TEXT_HERE</digest>";
    // find returns the first match, which is the digest of the page itself, since that is the
    // first section. Placeholders further down keep their text. If the template had no such
    // digest, replace would throw and the test would fail.
    edited.replace(edited.find(from), from.size(), "<digest>A plain object</digest>");
    edit.write("rg_plain_ref.xml", edited);
    object_refpage_genprep(patcher, plain_class(), &x->ob, &x->ob, gensym("rg_plain"), 0, edit.path(), out.path(), 1);
    ASSERT_TRUE(exists(out, "rg_plain.zamref.xml"));
    Doc final_page(out.read("rg_plain.zamref.xml"));
    ASSERT_NE(final_page.d, nullptr);
    EXPECT_EQ(text(child(final_page.root(), "digest")), "A plain object");
    EXPECT_EQ(comments(N(final_page.d))[0].rfind("This is an automatically generated file.", 0), 0u);
    object_free(x);
}

TEST_F(RefgenBatch, WithoutAnEditedFileTheFinalPageIsTheSkeleton) {
    // The edit folder is empty, so a merge has nothing to take in and must still write a page. The
    // class is given without an object, which the generator accepts.
    object_refpage_genprep(patcher, plain_class(), nullptr, nullptr, gensym("rg_plain"), 0, edit.path(), out.path(),
                           1);
    Doc p(out.read("rg_plain.zamref.xml"));
    ASSERT_NE(p.d, nullptr);
    EXPECT_EQ(text(child(p.root(), "digest")), "TEXT_HERE");
}

TEST_F(RefgenBatch, DocumentsAnObjectByNameThroughABox) {
    PostCapture posts;
    object_refpage_fromname(patcher, gensym("rg_plain"), edit.path(), out.path(), 0);
    ASSERT_TRUE(exists(out, "rg_plain_ref.xml")) << posts.dump();
    Doc p(out.read("rg_plain_ref.xml"));
    EXPECT_EQ(attr(p.root(), "name"), "rg_plain");
    EXPECT_EQ(text(child(child(child(p.root(), "inletlist"), "inlet"), "digest")), "plain input");
    EXPECT_NE(child(child(p.root(), "methodlist"), "method", "name", "bang"), nullptr);
    // The box made for it is gone again.
    EXPECT_EQ(jpatcher_get_firstobject(patcher), nullptr);
}

TEST_F(RefgenBatch, ABuiltInObjectAndThePatcher) {
    PostCapture posts;
    object_refpage_fromname(patcher, gensym("print"), edit.path(), out.path(), 0);
    ASSERT_TRUE(exists(out, "print_ref.xml")) << posts.dump();
    Doc p(out.read("print_ref.xml"));
    EXPECT_EQ(attr(p.root(), "name"), "print");
    // Page and file both take the name patcher although jpatcher was asked for, so the file to
    // look for is patcher_ref.xml.
    object_refpage_fromname(patcher, gensym("jpatcher"), edit.path(), out.path(), 0);
    ASSERT_TRUE(exists(out, "patcher_ref.xml")) << posts.dump();
    Doc q(out.read("patcher_ref.xml"));
    EXPECT_EQ(attr(q.root(), "name"), "patcher");
}

TEST_F(RefgenBatch, NamesThatGiveNoPage) {
    PostCapture posts;
    object_refpage_fromname(patcher, gensym("rg_no_such_object"), edit.path(), out.path(), 0);
    EXPECT_TRUE(posts.has("no object rg_no_such_object, returning")) << posts.dump();
    EXPECT_FALSE(exists(out, "rg_no_such_object_ref.xml"));
    // An object that says it is undocumented.
    posts.clear();
    object_refpage_fromname(patcher, gensym("rg_secret"), edit.path(), out.path(), 0);
    EXPECT_FALSE(exists(out, "rg_secret_ref.xml"));
    EXPECT_EQ(posts.count(), 0u) << posts.dump();
}

TEST_F(RefgenBatch, HandMadePagesAreCarriedOver) {
    const std::string page = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<v19object name=\"rg_hand\">"
                             "<digest>By hand</digest></v19object>\n";
    edit.write("rg_hand_ref.xml", page);
    object_refpage_manual_merge(edit.path(), out.path(), "rg_hand_ref.xml", "rg_hand.zamref.xml", 0);
    // With a last argument of 0 the file arrives byte for byte. With 1, below, only the parsed
    // content is compared, and under a second name so that the first result stays.
    EXPECT_EQ(out.read("rg_hand.zamref.xml"), page);
    object_refpage_manual_merge(edit.path(), out.path(), "rg_hand_ref.xml", "rg_hand_x.zamref.xml", 1);
    Doc x(out.read("rg_hand_x.zamref.xml"));
    ASSERT_NE(x.d, nullptr);
    EXPECT_EQ(text(child(x.root(), "digest")), "By hand");
    // No edited file: nothing written.
    object_refpage_manual_merge(edit.path(), out.path(), "rg_none_ref.xml", "rg_none.zamref.xml", 0);
    EXPECT_FALSE(exists(out, "rg_none.zamref.xml"));
}

// Counts the calls of counted_free. It is shared by the whole program, so the test sets it to 0
// before it starts counting.
int g_freed = 0;
void *counted_free(Plain *) {
    g_freed++;
    return nullptr;
}

TEST_F(RefgenBatch, TheDeferredEndOfARunFreesTheObjectItIsGiven) {
    static t_class *c = [] {
        t_class *k = class_new("rg_counted", nullptr, as_method(counted_free), sizeof(Plain), nullptr, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    t_object *p = static_cast<t_object *>(object_alloc(c));
    ASSERT_NE(p, nullptr);
    t_atom a;
    atom_setobj(&a, p);
    g_freed = 0;
    // The object travels as an atom, the form in which a deferred call gets its arguments. The
    // second call passes no atoms and must free nothing, so the count stays at 1.
    object_refpage_kill_jpatcher(nullptr, nullptr, 1, &a);
    EXPECT_EQ(g_freed, 1);
    object_refpage_kill_jpatcher(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(g_freed, 1);
}

// The folder dialogs answer with the folders queued here, in turn; an
// empty queue cancels.
std::deque<std::string> g_folders;
int g_asked = 0;
// Takes the place of the real folder dialog. Each request is counted, even one that is then
// cancelled or asks for something other than a folder, so g_asked also shows where a run stopped.
// A reply left as constructed means cancelled.
zam_dialog_reply answer_folder(const zam_dialog_request &req) {
    zam_dialog_reply r;
    g_asked++;
    if (req.kind != zam_dialog_request::Folder || g_folders.empty()) return r;
    r.accepted = true;
    r.path = g_folders.front();
    g_folders.pop_front();
    return r;
}

class RefgenRuns : public RefgenBatch {
protected:
    // Calls the base SetUp itself, because overriding it replaces it. The previous runner is kept
    // for TearDown, and the queue and counter are emptied since they outlive a single test.
    void SetUp() override {
        RefgenBatch::SetUp();
        old = dialogs_setrunner(answer_folder);
        g_folders.clear();
        g_asked = 0;
    }
    void TearDown() override {
        dialogs_setrunner(old);
        // The runs' scratch patchers are freed on the main queue.
        for (int i = 0; i < 4; i++) sched_dequeue();
        RefgenBatch::TearDown();
    }
    zam_dialog_runner old = nullptr;
    TempFolder source{"rg_source"};
};

TEST_F(RefgenRuns, AFolderOfPluginsDocumentsEveryNameOfEachFile) {
    source.write("rg_plain.zxo", "");
    source.write("rg_multi.zxo", "");
    nametab_add(gensym("rg_secret"), gensym("rg_multi"), gensym(""));
    nametab_add(gensym("print"), gensym("rg_multi"), gensym("print"));
    // Three names: the file's own, rg_multi, and the two added above. No class is called rg_multi,
    // which is why the run posts that it found no such object and then carries on.
    ASSERT_EQ(nametab_objectcount("rg_multi.zxo"), 3);
    PostCapture posts;
    g_folders = {source.dir(), out.dir()};
    object_refpage_fromfolder(nullptr, 0, 0, nullptr, nullptr);
    EXPECT_EQ(g_asked, 2) << "the source folder, then the output folder";
    EXPECT_TRUE(exists(out, "rg_plain_ref.xml")) << posts.dump();
    EXPECT_TRUE(exists(out, "print_ref.xml")) << posts.dump();
    EXPECT_FALSE(exists(out, "rg_secret_ref.xml")) << "it says it is undocumented";
    EXPECT_TRUE(posts.has("no object rg_multi, returning")) << posts.dump();
}

// The atoms are rg_plain, 2.5 and 1. The symbol is documented, the float in the middle is passed
// over, and the final 1 turns merging on, so the run asks for an edit folder too and writes the
// final page.
TEST_F(RefgenRuns, AListDocumentsItsSymbolsAndALastNumberMerges) {
    edit.write("rg_plain_ref.xml", "<v19object name=\"rg_plain\"><digest>Edited plain</digest></v19object>");
    t_atom av[3];
    atom_setsym(av, gensym("rg_plain"));
    atom_setfloat(av + 1, 2.5);
    atom_setlong(av + 2, 1);
    g_folders = {edit.dir(), out.dir()};
    object_refpage_fromlist(nullptr, 3, av);
    EXPECT_EQ(g_asked, 2) << "the edit folder, then the output folder";
    Doc p(out.read("rg_plain.zamref.xml"));
    ASSERT_NE(p.d, nullptr);
    EXPECT_EQ(text(child(p.root(), "digest")), "Edited plain");
    // Cancelling a folder choice ends the run.
    g_asked = 0;
    atom_setsym(av + 1, gensym("print"));
    // Two symbols and no number this time, so no merging. Both queued folders were used up by the
    // first run, so the first request is cancelled, the count stops at 1 and nothing is written
    // for print.
    object_refpage_fromlist(nullptr, 2, av);
    EXPECT_EQ(g_asked, 1);
    EXPECT_FALSE(exists(out, "print_ref.xml"));
}

TEST_F(RefgenRuns, FoldersGivenByNameAreNotAskedFor) {
    PostCapture posts;
    edit.write("rg_plain_ref.xml", "<v19object name=\"rg_plain\"><digest>Edited plain</digest></v19object>");
    g_folders = {source.dir()};
    source.write("rg_plain.zxo", "");
    object_refpage_fromfolder(nullptr, 0, 1, edit.dir().c_str(), out.dir().c_str());
    EXPECT_EQ(g_asked, 1) << "only the source folder";
    Doc p(out.read("rg_plain.zamref.xml"));
    ASSERT_NE(p.d, nullptr) << posts.dump();
    EXPECT_EQ(text(child(p.root(), "digest")), "Edited plain");
    // The queue is empty by now, so a request for the source folder would be cancelled. The
    // missing edit folder must be reported all the same.
    object_refpage_fromfolder(nullptr, 0, 1, "/nonexistent/rg_edits", out.dir().c_str());
    EXPECT_TRUE(posts.has("refgen: no folder /nonexistent/rg_edits")) << posts.dump();
}

} // namespace
