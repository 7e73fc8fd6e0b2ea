// Drops on a patcher through a real patcher view: the roles it accepts,
// tried in order, each with its actions in order (every item must have the
// role; a locked view or patcher refuses); a drop without a choice makes
// the first action's box; what the actions create, with names that carry
// quotes, backslashes or " @" kept whole rather than read as attributes;
// the attribute actions' messages.
#include "zam_test_support.h"
#include "patcher_tree_support.h"

#include "jpatcherlib/editor/editor_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam.h"
#include "zam/zam_jdrag.h"
#include "temp_folder.h"
#include "search_test_support.h"

#include "core/files/prototypes_internal.h"

#include <string>
#include <vector>

using namespace zam_editor;

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// A dragged thing: a name and a drag role.
struct Thing {
    // The t_object has to stay the first field: the object system works on that header, and the
    // tests pass &x->ob wherever an object is wanted.
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
};
t_class *s_thing = nullptr;
void *thing_getname(Thing *x, t_symbol **out) {
    if (out) *out = x->name;
    return nullptr;
}

// An attribute editor of the inspector: a message name, a format of two
// dollar atoms, current values, and whether the attribute is the box's.
struct Editor {
    t_object ob;
    t_symbol *name;
    t_symbol *dragrole;
    t_atom_long boxattr;
    t_atom_long values;
};
t_class *s_editor = nullptr;

void setup_classes() {
    // Class registration lasts for the whole process while SetUp runs before each test, so one set
    // pointer stands for both classes being ready.
    if (s_thing) return;
    s_thing = class_new("droppedthing", nullptr, nullptr, sizeof(Thing), nullptr, 0);
    class_addmethod(s_thing, as_method(thing_getname), "getname", A_CANT, 0);
    // dragrole is an attribute stored straight in the struct, so item() can set the field directly
    // and the patcher can still read it by name.
    class_addattr(s_thing, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(Thing, dragrole)));
    class_register(S("nobox"), s_thing);

    s_editor = class_new("droppededitor", nullptr, nullptr, sizeof(Editor), nullptr, 0);
    // The plus sign turns the lambda into a plain function pointer, which as_method can take.
    class_addmethod(s_editor, as_method(+[](Editor *x, t_symbol **out) {
                        if (out) *out = x->name;
                        return static_cast<void *>(nullptr);
                    }),
                    "getname", A_CANT, 0);
    class_addmethod(s_editor, as_method(+[](Editor *, t_symbol **out) {
                        // The message name differs from the attribute name "bgcolor", so the
                        // resulting text shows which of the two an action used.
                        if (out) *out = S("bgcolor_msg");
                        return static_cast<void *>(nullptr);
                    }),
                    "getmsgname", A_CANT, 0);
    class_addmethod(s_editor, as_method(+[](Editor *x, t_atom_long *flag) {
                        if (flag) *flag = x->boxattr;
                        return static_cast<void *>(nullptr);
                    }),
                    "sendboxattr", A_CANT, 0);
    class_addmethod(s_editor, as_method(+[](Editor *, t_atom_long *ac, t_atom **av) {
                        // Fills at most the room given.
                        const t_atom_long n = *ac < 2 ? *ac : 2;
                        // Dollar atoms numbered from 1.
                        for (t_atom_long i = 0; i < n; i++) {
                            // atom_setlong sets the atom's type as well as its value, so the
                            // change to A_DOLLAR has to come after it. The two atoms then print as
                            // $1 $2.
                            atom_setlong(*av + i, i + 1);
                            (*av)[i].a_type = A_DOLLAR;
                        }
                        *ac = n;
                        return static_cast<void *>(nullptr);
                    }),
                    "getformat", A_CANT, 0);
    class_addmethod(s_editor, as_method(+[](Editor *x, t_atom_long *ac, t_atom **av) {
                        *ac = 0;
                        *av = nullptr;
                        // With values at 0 the caller gets a count of 0 and a null pointer, the
                        // case in which no message box may be made.
                        if (!x->values) return static_cast<void *>(nullptr);
                        *av = static_cast<t_atom *>(sysmem_newptr(sizeof(t_atom) * 3));
                        // Gives 0, 0.5 and 1, which print as "0. 0.5 1.". Unlike getformat, which
                        // writes into the caller's room, this method hands over a newly allocated
                        // array that nothing in the test frees.
                        for (int i = 0; i < 3; i++) atom_setfloat(*av + i, 0.5 * i);
                        *ac = 3;
                        return static_cast<void *>(nullptr);
                    }),
                    "getcurrentvalue", A_CANT, 0);
    class_addattr(s_editor, attr_offset_new("dragrole", S("symbol"), 0, nullptr, nullptr, offsetof(Editor, dragrole)));
    class_register(S("nobox"), s_editor);
}

// Each test gets an empty unlocked patcher, a view on it and an empty drag. Tests add things with
// item() or editor(), then either ask accepts() and read offered(), or send an action with act(),
// and look at the box list afterwards. The things belong to the fixture and not to the drag, so a
// test can free the drag and start a new one at any time.
class Drops : public ::testing::Test {
protected:
    void SetUp() override {
        juce::MessageManager::getInstance();
        setup_classes();
        // The modifier keys are a global of JUCE, so they are cleared here to keep a key state
        // left by another test from affecting the drop.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        p = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"locked\" : 0, \"boxes\" : [ ], \"lines\" : [ ] } }");
        ASSERT_NE(p, nullptr);
        t_atom av[1];
        atom_setobj(av, p);
        view = static_cast<t_object *>(object_new_typed(S("nobox"), S("patcherview"), 1, av));
        ASSERT_NE(view, nullptr);
        drag = jdrag_new();
    }
    // The drag goes first, while the things it lists still exist, and the view goes before the
    // patcher it shows. The ticks at the end let deferred calls run before the next test starts.
    void TearDown() override {
        jdrag_free(drag);
        for (t_object *o : owned) object_free(o);
        object_free(view);
        object_free(p);
        for (int i = 0; i < 5; i++) zam_tick();
    }
    // The role is what the patcher matches against; the name ends up in the action descriptions
    // and in the boxes made.
    t_object *item(const std::string &name, const char *role) {
        auto *x = static_cast<Thing *>(object_alloc(s_thing));
        x->name = gensym(name.c_str());
        x->dragrole = S(role);
        owned.push_back(&x->ob);
        jdrag_addsource(drag, &x->ob, nullptr);
        return &x->ob;
    }
    // boxattr decides whether the message is prefixed with "sendbox", and values whether there is
    // a current value to write.
    Editor *editor(t_atom_long boxattr, t_atom_long values) {
        auto *x = static_cast<Editor *>(object_alloc(s_editor));
        x->name = S("bgcolor");
        x->dragrole = S("attribute");
        x->boxattr = boxattr;
        x->values = values;
        owned.push_back(&x->ob);
        jdrag_addsource(drag, &x->ob, nullptr);
        return x;
    }
    // Asking has a side effect: an accepted drag is filled with its actions, so offered() and
    // jdrag_actioncount are read after this call.
    bool accepts() { return object_method(p, S("acceptsdrag"), drag, view) != nullptr; }
    std::vector<std::string> offered() {
        std::vector<std::string> out;
        for (t_atom_long i = 0; i < jdrag_actioncount(drag); i++) out.push_back(jdrag_actiondescription(drag, i));
        return out;
    }
    t_atom_long boxes() { return linklist_getsize(jpatcher_getboxlist(p)); }
    // New boxes go to the end of the list, so the last one is what the latest action made. The
    // patcher must hold at least one box.
    t_object *newest() {
        t_linklist *l = jpatcher_getboxlist(p);
        return static_cast<t_object *>(linklist_getindex(l, linklist_getsize(l) - 1));
    }
    // The entries the newest box writes to a file.
    t_dictionary *saved() {
        // Every call writes the box out again into a new dictionary, so the answer reflects the
        // box's present state. The dictionaries are kept until TearDown, and pointers to their
        // strings stay valid until then.
        t_dictionary *d = dictionary_new();
        object_method(newest(), S("appendtodictionary"), d);
        owned.push_back(reinterpret_cast<t_object *>(d));
        return d;
    }
    std::string saved_sym(const char *key) {
        t_symbol *s = nullptr;
        if (dictionary_getsym(saved(), S(key), &s) != 0 || !s) {
            const char *t = nullptr;
            if (dictionary_getstring(saved(), S(key), &t) == 0 && t) return t;
            return "<none>";
        }
        return s->s_name;
    }
    // Sends the action's message straight to the patcher without asking accepts() first. The
    // thing's role is therefore not matched, and one "file" item can serve for image, audio or
    // movie actions alike.
    void act(const char *message, t_symbol *argument = nullptr) {
        object_method(p, S(message), drag, nullptr, view, argument);
    }
    t_object *p = nullptr, *view = nullptr, *drag = nullptr;
    std::vector<t_object *> owned;
};

// ---- What is offered. ----

TEST_F(Drops, EachRoleOffersItsActionsInOrder) {
    // The space in the name shows that descriptions carry the whole path, unquoted.
    const std::string f = "/tmp/My File.x";
    // The order inside each list matters, since a drop without a choice takes the first action. An
    // empty list, as for "spreadsheet", means the drag must be refused.
    const struct {
        const char *role;
        std::vector<std::string> actions;
    } cases[] = {
        {"patcher",
         {"Create an instance of " + f + " as an abstraction", "Create a subpatcher with the contents of " + f,
          "Insert the contents of " + f + " into the patcher", "Create a bpatcher with the contents of " + f,
          "Open " + f + " in a new window"}},
        {"helpfile", {"Create an instance of " + f + " as an abstraction", "Create a subpatcher with the contents of " + f,
                      "Insert the contents of " + f + " into the patcher", "Create a bpatcher with the contents of " + f,
                      "Open " + f + " in a new window"}},
        {"object", {"Create a new instance of " + f}},
        {"prototype", {"Create a new instance of the " + f + " prototype"}},
        {"clipping", {"Insert the contents of " + f + " into the patcher", "Create a bpatcher with the contents of " + f,
                      "Open " + f + " in a new window"}},
        {"imagefile", {"Create a message box with 'read " + f + "'", "Create an fpic object that loads " + f,
                       "Create an embedded image from " + f}},
        {"audiofile", {"Create a message box with 'open " + f + "'", "Create an sfplay~ object with " + f,
                       "Create a buffer~ object with " + f}},
        {"audioplugin", {"Create a message box with 'plug " + f + "'", "Create a vst~ object with " + f}},
        {"moviefile", {"Create a message box with 'read " + f + "'", "Create an imovie object with " + f,
                       "Create an vor.qt.movie object that loads " + f}},
        {"javascript", {"Create a jsui object that loads " + f, "Create a js object that loads " + f}},
        {"textfile", {"Create a message box with 'read " + f + "'", "Create a text object that loads " + f}},
        {"shader", {"Create a message box with 'read " + f + "'", "Create a vor.gl.shader object that loads " + f,
                    "Create a vor.gl.slab object that loads " + f}},
        {"webpage", {"Create a web browser object that loads " + f}},
        {"folder", {"Create a umenu object populated with the contents of " + f, "Create a folder object that loads " + f}},
        {"file", {"Create a message box with 'read " + f + "'"}},
        {"spreadsheet", {}},
    };
    for (const auto &c : cases) {
        // A new drag for each role keeps the previous thing and its actions out of the comparison.
        jdrag_free(drag);
        drag = jdrag_new();
        item(f, c.role);
        EXPECT_EQ(accepts(), !c.actions.empty()) << c.role;
        EXPECT_EQ(offered(), c.actions) << c.role;
    }
}

TEST_F(Drops, EveryItemMustHaveTheRoleAndALockRefuses) {
    // An audio file and an image file together: no role fits both.
    item("/tmp/a.wav", "audiofile");
    // Each of these two would be accepted alone, so the refusal comes from mixing them.
    item("/tmp/b.png", "imagefile");
    EXPECT_FALSE(accepts());
    EXPECT_EQ(jdrag_actioncount(drag), 0);
    // Two patchers: the patcher actions, named after the first.
    jdrag_free(drag);
    drag = jdrag_new();
    item("/tmp/one.zampat", "patcher");
    item("/tmp/two.zampat", "patcher");
    EXPECT_TRUE(accepts());
    ASSERT_EQ(jdrag_actioncount(drag), 5);
    EXPECT_STREQ(jdrag_actiondescription(drag, 0), "Create an instance of /tmp/one.zampat as an abstraction");
    // A locked view refuses; without a view the patcher's lock decides.
    jdrag_clearactions(drag);
    // The two patcher items are still in the drag and were accepted a moment ago, so the lock is
    // the only reason left to refuse. The actions were cleared beforehand, so a count of 0 shows
    // that none were added.
    object_attr_setlong(view, S("locked"), 1);
    EXPECT_FALSE(accepts());
    EXPECT_EQ(jdrag_actioncount(drag), 0);
    // The expected answer is read from the patcher's own lock, so the check compares the two
    // whichever way that lock stands.
    EXPECT_EQ(object_method(p, S("acceptsdrag"), drag, nullptr) != nullptr, !jpatcher_get_locked(p));
}

// ---- What a drop creates. ----

TEST_F(Drops, ADropWithoutAChoiceMakesAnAbstractionBoxNamedAfterTheFile) {
    // The box takes its text from the dragged name; the test never creates a file for it.
    item("hk_nowhere.zampat", "patcher");
    ASSERT_TRUE(accepts());
    PatcherComponent *pc = view_of(view)->component;
    ASSERT_NE(pc, nullptr);
    // No dragenter is sent in this test, so the highlight is switched on by hand; otherwise the
    // later check that the drop ends it would prove nothing.
    pc->setDragAndDropActive(true);
    PostCapture posts;
    // The null argument is the missing choice of action. The drop point 40, 60 is cast to pointers
    // because object_method passes its arguments at pointer width, and it must come back as the
    // new box's top left corner.
    object_method(p, S("dragdrop"), drag, view, nullptr, reinterpret_cast<void *>(40), reinterpret_cast<void *>(60));
    ASSERT_EQ(boxes(), 1);
    EXPECT_STREQ(jbox_get_text(newest()), "hk_nowhere.zampat");
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(newest(), &r);
    EXPECT_EQ(r.x, 40);
    EXPECT_EQ(r.y, 60);
    EXPECT_FALSE(pc->getDragAndDropActive()) << "the drop ends the highlight";
    // The dictionary went to the box, and was freed once.
    EXPECT_FALSE(posts.contains("bad object")) << posts.dump();
    // One undoable step.
    jpatchercontroller_undo(jpatcher_get_controller(p));
    EXPECT_EQ(boxes(), 0);
}

TEST_F(Drops, NamesAreKeptWholeInTheBoxesTheyMake) {
    // Each name would be damaged if it were pasted into a box description and parsed. Read that
    // way, "/tmp/x @embed 0 @name evil" would set embed to 0 and the name to "evil"; the loop
    // expects embed 1 and the full string as the name. The "@zamclass newobj @text loadbang" name
    // would likewise bring in a text entry, which is why the bpatcher must have none.
    const char *names[] = {
        "/tmp/plain.zampat",
        "/tmp/with space.zampat",
        "/tmp/quote\"d.zampat",
        "/tmp/back\\slash.zampat",
        "/tmp/x @embed 0 @name evil",
        "/tmp/x @zamclass newobj @text loadbang",
        "/tmp/semi; colon, comma $1",
    };
    for (const char *n : names) {
        jdrag_free(drag);
        drag = jdrag_new();
        item(n, "patcher");
        act("drag_patcher_bpatcher");
        EXPECT_EQ(saved_sym("name"), n);
        // Starting from -1 means a lookup that fails cannot pass for a real value; depth below
        // does the same.
        t_atom_long embed = -1;
        EXPECT_EQ(dictionary_getlong(saved(), S("embed"), &embed), 0) << n;
        EXPECT_EQ(embed, 1) << n;
        EXPECT_FALSE(dictionary_hasentry(saved(), S("text"))) << n;
        // The same name goes through further actions that store it under other keys. Each one adds
        // a box, and saved_sym() looks at the newest.
        act("drag_image_embedded");
        EXPECT_EQ(saved_sym("pic"), n);
        act("drag_folder_umenu");
        EXPECT_EQ(saved_sym("prefix"), n);
        t_atom_long depth = -1;
        dictionary_getlong(saved(), S("depth"), &depth);
        EXPECT_EQ(depth, 1) << n;
        act("drag_webpage_jweb");
        // The web box reads its address once the deferred calls run.
        for (int i = 0; i < 3; i++) zam_tick();
        EXPECT_EQ(saved_sym("url"), n);
    }
}

TEST_F(Drops, ActionsMakeTheirBoxes) {
    const std::string f = "/tmp/The File.x";
    item(f, "file");
    // Where the file name becomes part of a box's text it has to be quoted, because "The File.x"
    // would otherwise split into two arguments. Entries such as "pic" or "filename" hold the bare
    // name. The buffer~ box uses the name twice, as buffer name and as file, while the sfplay~
    // text does not mention the file at all.
    const struct {
        const char *action;
        const char *argument;
        const char *key;
        std::string want;
    } cases[] = {
        {"drag_file_message", "read", "text", "read \"" + f + "\""},
        {"drag_file_message", "plug", "text", "plug \"" + f + "\""},
        {"drag_image_fpic", nullptr, "pic", f},
        {"drag_movie_imovie", nullptr, "name", f},
        {"drag_javascript_jsui", nullptr, "filename", f},
        {"drag_audiofile_buffer", nullptr, "text", "buffer~ \"" + f + "\" \"" + f + "\" -1"},
        {"drag_text_text", nullptr, "text", "text \"" + f + "\""},
        {"drag_javascript_js", nullptr, "text", "js \"" + f + "\""},
        {"drag_folder_folder", nullptr, "text", "folder \"" + f + "\""},
        {"drag_shader_slab", nullptr, "text", "vor.gl.slab foo @file \"" + f + "\""},
        {"drag_shader_shader", nullptr, "text", "vor.gl.shader foo @name new_shader @file \"" + f + "\""},
        {"drag_movie_qtmovie", nullptr, "text", "vor.qt.movie @moviename \"" + f + "\""},
        {"drag_audioplugin_vst", nullptr, "text", "vst~ \"" + f + "\""},
        {"drag_audiofile_sfplay", nullptr, "text", "sfplay~ 2"},
    };
    PostCapture posts;
    for (const auto &c : cases) {
        // Boxes pile up from case to case, so each case is measured against the count just before
        // it.
        const t_atom_long before = boxes();
        act(c.action, c.argument ? S(c.argument) : nullptr);
        ASSERT_EQ(boxes(), before + 1) << c.action;
        if (std::string(c.key) == "text") {
            // Some boxes may give no text directly; the text entry they save is compared then.
            const char *t = jbox_get_text(newest());
            EXPECT_EQ(std::string(t ? t : saved_sym("text")), c.want) << c.action;
        } else {
            EXPECT_EQ(saved_sym(c.key), c.want) << c.action;
        }
    }
    EXPECT_FALSE(posts.contains("bad object")) << "each dictionary is freed once";
    // A file message without its argument makes nothing.
    const t_atom_long before = boxes();
    // The argument is the first word of the message, such as "read" or "plug", so there is nothing
    // to write without it.
    act("drag_file_message");
    EXPECT_EQ(boxes(), before);
}

TEST_F(Drops, AnAttributeMakesAMessageWithItsFormatOrValues) {
    // The dollar action combines the message name with the format atoms, giving "bgcolor_msg $1
    // $2", while the values action combines the plain attribute name with the current values,
    // giving "bgcolor 0. 0.5 1.". A boxattr of 1 puts "sendbox" in front of either. In the last
    // case values is 0 and no box is expected.
    const struct {
        t_atom_long boxattr, values;
        const char *action;
        std::string want; // "" for no box
    } cases[] = {
        {0, 1, "drag_attr_dollarargs", "bgcolor_msg $1 $2"},
        {1, 1, "drag_attr_dollarargs", "sendbox bgcolor_msg $1 $2"},
        {0, 1, "drag_attr_values", "bgcolor 0. 0.5 1."},
        {1, 1, "drag_attr_values", "sendbox bgcolor 0. 0.5 1."},
        {0, 0, "drag_attr_values", ""},
    };
    for (const auto &c : cases) {
        jdrag_free(drag);
        drag = jdrag_new();
        editor(c.boxattr, c.values);
        ASSERT_TRUE(accepts());
        // Both actions are offered even when the editor has no current value; only carrying out
        // the values action then makes nothing.
        ASSERT_EQ(jdrag_actioncount(drag), 2);
        const t_atom_long before = boxes();
        act(c.action);
        if (c.want.empty()) {
            EXPECT_EQ(boxes(), before) << "no values: nothing";
            continue;
        }
        ASSERT_EQ(boxes(), before + 1);
        const char *t = jbox_get_text(newest());
        EXPECT_EQ(std::string(t ? t : saved_sym("text")), c.want);
    }
}

// The global object that opens files, standing in for the application's.
struct Opener {
    t_object ob;
};
// Each entry starts with "unique" if the first argument was a non-empty symbol and with "none"
// otherwise, followed by the file name.
std::vector<std::string> g_opened;

TEST_F(Drops, PatcherFilesAreInsertedPastedIntoASubpatcherOrOpened) {
    TempFolder folder("hk_drops");
    // A real file with two boxes is written, since these actions read its contents and do not
    // merely store its name.
    folder.write("two.zampat", treetest::file_json(treetest::patcher_json({{"obj-1", "print a", ""}, {"obj-2", "print b", ""}})));
    const std::string file = folder.sys("two.zampat");
    item(file, "patcher");
    // Inserted at the drop point.
    jdrag_setglobalcoords(drag, 0, 0);
    // Inserting puts the file's two boxes straight into the patcher, without a box around them.
    object_method(p, S("drag_patcher_insert"), drag, nullptr, view, nullptr);
    EXPECT_EQ(boxes(), 2);
    // Into a new subpatcher box.
    act("drag_patcher_subpatcher");
    // The subpatcher counts as one more box, 2 + 1 = 3, and holds its own copies of the file's two
    // boxes.
    ASSERT_EQ(boxes(), 3);
    t_object *sub = jbox_get_object(newest());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(object_classname(sub), S("jpatcher"));
    EXPECT_EQ(linklist_getsize(jpatcher_getboxlist(sub)), 2);
    // Opened in a window of its own by the application object.
    static t_class *c = [] {
        // Built inside the initializer of a static, so the class is made and registered only once
        // per process.
        t_class *k = class_new("hk_opener", nullptr, nullptr, sizeof(Opener), nullptr, 0);
        class_addmethod(k, as_method(+[](Opener *, t_symbol *unique, t_symbol *name) {
                            g_opened.push_back(std::string(unique && *unique->s_name ? "unique " : "none ") + name->s_name);
                            return static_cast<void *>(nullptr);
                        }),
                        "openfile", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    auto *opener = static_cast<Opener *>(object_alloc(c));
    void *saved = S("zam")->s_thing;
    S("zam")->s_thing = &opener->ob;
    act("drag_patcher_open");
    act("drag_clipping_open");
    S("zam")->s_thing = static_cast<t_object *>(saved);
    object_free(opener);
    // Patcher files and clippings go through the same openfile call, and opening adds no box to
    // this patcher.
    EXPECT_EQ(g_opened, (std::vector<std::string>{"unique " + file, "unique " + file}));
    EXPECT_EQ(boxes(), 3);
}

TEST_F(Drops, EnteringAndLeavingTurnTheHighlightOnAndOff) {
    PatcherComponent *pc = view_of(view)->component;
    ASSERT_NE(pc, nullptr);
    object_method(p, S("dragenter"), drag, view);
    EXPECT_TRUE(pc->getDragAndDropActive());
    // A move must leave the highlight as dragenter set it; only dragexit, or a drop, ends it.
    object_method(p, S("dragmove"), drag, view);
    EXPECT_TRUE(pc->getDragAndDropActive());
    object_method(p, S("dragexit"), drag, view);
    EXPECT_FALSE(pc->getDragAndDropActive());
}

TEST_F(Drops, AnObjectNameMakesAnObjectBox) {
    // A name with no class behind it still makes a newobj box that keeps the text. The class
    // compared is that of the box, so it is newobj for "print" as well.
    for (const char *name : {"print", "hk_no_such_class"}) {
        jdrag_free(drag);
        drag = jdrag_new();
        item(name, "object");
        act("drag_object_new");
        EXPECT_STREQ(jbox_get_text(newest()), name);
        EXPECT_EQ(object_classname(newest()), S("newobj"));
    }
    // A prototype that cannot be found makes nothing.
    jdrag_free(drag);
    drag = jdrag_new();
    item("hk_no_such_prototype", "prototype");
    const t_atom_long before = boxes();
    act("drag_prototype");
    EXPECT_EQ(boxes(), before);
}

TEST_F(Drops, APrototypeMakesItsFirstBoxNamedAfterIt) {
    TempTree tree;
    tree.dir("object-prototypes");
    tree.dir("object-prototypes/newobj");
    // The two boxes have different texts, so the test can tell that exactly the first one was
    // used.
    tree.file("object-prototypes/newobj/hk_proto.zamproto",
              "{ \"boxes\" : [ { \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"print from_proto\" } }, "
              "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"print second\" } } ] }");
    // The extension is registered and the temporary folder put on the search path before the scan,
    // so that the scan can come across the new prototype.
    fileformat_add(S(".zamproto"), ZAM_FOURCC('J', 'S', 'O', 'N'), 0, nullptr, nullptr);
    ASSERT_EQ(path_addnamed(1, tree.sys().c_str(), 1), 0);
    zamproto::scan_prototypes();
    // The dragged path lies outside the temporary tree, yet the box gets the text written there.
    // The prototype is thus found by its file name and not by the folder it was dragged from.
    item("/somewhere/hk_proto.zamproto", "prototype");
    ASSERT_TRUE(accepts());
    EXPECT_STREQ(jdrag_actiondescription(drag, 0),
                 "Create a new instance of the /somewhere/hk_proto.zamproto prototype");
    act("drag_prototype");
    ASSERT_EQ(boxes(), 1) << "only the first box";
    EXPECT_STREQ(jbox_get_text(newest()), "print from_proto");
    // Taking the folder off the search path and scanning again keeps this prototype from showing
    // up in later tests.
    path_removepath(tree.id());
    zamproto::scan_prototypes();
}

} // namespace
