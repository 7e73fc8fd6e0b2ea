// Object boxes: text made into built-in objects through "#N", placeholders
// for what cannot be made, subpatchers, the swap to user-interface boxes,
// re-instantiation through the patcher's "replace", the saved state of the
// object and the conversion of old text object lines.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "temp_folder.h"

#include "patcher_test_support.h"
#include "zam/zam.h"

#include "jpatcherlib/box/jbox_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Object boxes are built from dictionaries or box text in a test patcher, then checked through the
// object inside the box, its cords, its posts and the dictionary it saves. Small classes
// registered here serve as box contents: one that keeps a number, a one-inlet slider, click
// receivers and a fake name query. A typical round trip changes the object, saves its box, removes
// the id from a copy and builds a second box from that. Classes are registered before a text names
// them and stay for the whole process, so static pointers record which exist. The click log and
// the query rows, text and result are globals too, so the tests using them reset them.
t_symbol *S(const char *s) { return gensym(s); }

// ---- A class that keeps a number and saves it. ----
//
// "keeper N": one inlet, one outlet; "int" and "set" store the number,
// "bang" sends it.  Its "save" writes "#N keeper N;"; the attribute
// "level" is saved with the object, "mode" is saved with its
// attribute-attributes.  "keeper2" saves through "save2" instead, by a
// message to its box.

struct t_keeper {
    // The header must stay the first field, because the tests cast between t_keeper and t_object
    // pointers.
    t_object ob;
    // The single outlet, made in keeper_new after the refusal check; "bang" sends the value
    // through it.
    void *out;
    t_atom_long value;
    // The attribute system reaches this field through its offset, so its C type has to stay in
    // step with the "long" given to attr_offset_new.
    t_atom_long level;
    t_atom_long mode;
};

// Null means not registered yet: SetUpTestSuite tests these pointers, and keeper_new allocates
// from them.
t_class *s_keeper = nullptr;
t_class *s_keeper2 = nullptr;

// One constructor serves both classes and picks the class by the name it was called with.
// Comparing pointers is enough, since gensym gives one symbol for equal text.
void *keeper_new(t_symbol *s, long argc, t_atom *argv) {
    t_class *c = s == S("keeper2") ? s_keeper2 : s_keeper;
    auto *x = static_cast<t_keeper *>(object_alloc(c));
    if (!x) return nullptr;
    // A first argument "refuse" makes creation fail on purpose. The error is posted while the
    // object still exists, then the object is freed and null returned, which the box has to turn
    // into a placeholder.
    if (argc > 0 && atom_gettype(argv) == A_SYM && atom_getsym(argv) == S("refuse")) {
        object_error(&x->ob, "keeper: refuses %s", "refuse");
        object_free(x);
        return nullptr;
    }
    // Without an argument the value is 0, so a box with the text "keeper" or "keeper2" can only
    // show another number if saved state or a message put it there.
    x->value = argc > 0 ? atom_getlong(argv) : 0;
    x->out = outlet_new(x, nullptr);
    return x;
}
void keeper_int(t_keeper *x, t_atom_long n) { x->value = n; }
void keeper_set(t_keeper *x, t_atom_long n) { x->value = n; }
void keeper_bang(t_keeper *x) { outlet_int(x->out, x->value); }
// Two symbols and a long, then the end of the message: a value of 42 is saved as the four atoms
// "#N", "keeper", 42 and a semicolon. Loading it back builds the object with 42 whatever the box
// text says.
void keeper_save(t_keeper *x, void *b) { binbuf_vinsert(b, "ssl", S("#N"), S("keeper"), x->value); }
// This form changes an existing object instead of making one: the box gets "message set 17" and
// passes "set 17" on. The box must therefore have made its object from the text before these
// messages run.
void keeper_save2(t_keeper *x, void *b) { binbuf_vinsert(b, "sssl", S("#B"), S("message"), S("set"), x->value); }

// A class gets either "save" or "save2", never both, so a test can tell which of the two routes
// carried the value. The caller stores the returned class in the static pointer that keeper_new
// reads.
t_class *keeper_class(const char *name, bool two) {
    t_class *c = class_new(name, as_method(keeper_new), nullptr, sizeof(t_keeper), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(keeper_int), "int", A_LONG, 0);
    class_addmethod(c, as_method(keeper_set), "set", A_LONG, 0);
    class_addmethod(c, as_method(keeper_bang), "bang", 0);
    if (two) class_addmethod(c, as_method(keeper_save2), "save2", A_CANT, 0);
    else class_addmethod(c, as_method(keeper_save), "save", A_CANT, 0);
    class_addattr(c, attr_offset_new("level", S("long"), 0, nullptr, nullptr, offsetof(t_keeper, level)));
    class_attr_addattr_parse(c, "level", "save", S("long"), 0, "1");
    class_addattr(c, attr_offset_new("mode", S("long"), 0, nullptr, nullptr, offsetof(t_keeper, mode)));
    class_attr_addattr_parse(c, "mode", "attr_attr_save", S("long"), 0, "1");
    // The class-wide label is "Mode"; a saved "Renamed" on one object has to override it, which
    // shows that the saved value arrived.
    class_attr_addattr_parse(c, "mode", "label", S("symbol"), 0, "Mode");
    class_register(S("box"), c);
    return c;
}

// ---- A user-interface box class with one inlet and one outlet. ----
using Slider = boxtest::SelfBox<JBOX_FLAG_DRAWFIRSTIN, 1>;
void slider_int(boxtest::Box *, t_atom_long) {}

// ---- A probe outside every patcher, bound to a name. ----
struct t_outsider {
    t_object ob;
    // Counts the messages that arrive; a test expecting a refusal wants it to stay 0.
    long got;
};
t_class *s_outsider = nullptr;
void *outsider_new() { return object_alloc(s_outsider); }
// Bound to "anything", so it also catches messages the class has no method for, such as "hello".
void outsider_anything(t_outsider *x, t_symbol *, long, t_atom *) { x->got++; }

// A patcher file of object boxes, one a line, given as (id, text).
void write_patcher(const TempFolder &tree, const char *name,
                   const std::vector<std::pair<const char *, const char *>> &boxes) {
    // Ids and texts are pasted into the JSON without escaping, so they must not hold quotes or
    // backslashes.
    std::string text = R"({ "patcher" : { "fileversion" : 1, "boxes" : [)";
    // The row position doubles as the test for a comma: the first box is at y 10 and gets none,
    // the next ones at 50, 90 and so on are preceded by one.
    int y = 10;
    for (const auto &b : boxes) {
        if (y > 10) text += ",";
        text += std::string(R"({ "box" : { "zamclass" : "newobj", "id" : ")") + b.first + R"(", "text" : ")" +
                b.second + R"(", "patching_rect" : [ 70, )" + std::to_string(y) + " , 60, 22 ] } }";
        y += 40;
    }
    text += R"(], "lines" : [] } })";
    tree.write(name, text);
}

// The helpers work on the patcher p that the base fixture supplies. Boxes may be replaced or
// swapped under a test, so the lookup helpers find the current one by id or by its being alone.
class ObjectBox : public patchertest::InPatcher {
protected:
    // The suite setup runs once for ObjectBox and again for the derived ObjectBoxBadText, so each
    // class is registered only while its pointer is still null.
    static void SetUpTestSuite() {
        if (!s_keeper) s_keeper = keeper_class("keeper", false);
        if (!s_keeper2) s_keeper2 = keeper_class("keeper2", true);
        if (!Slider::cls()) {
            t_class *c = Slider::setup("testslider", 0);
            class_addmethod(c, as_method(slider_int), "int", A_LONG, 0);
            class_register(S("box"), c);
        }
        if (!s_outsider) {
            s_outsider = class_new("outsider", as_method(outsider_new), nullptr, sizeof(t_outsider), nullptr, 0);
            class_addmethod(s_outsider, as_method(outsider_anything), "anything", A_GIMME, 0);
            // Registered under "nobox", apart from the classes for boxes; the test makes its
            // instance with object_new_typed under that same name.
            class_register(S("nobox"), s_outsider);
        }
    }
    // Makes an object box from its text at the given place, with a size of 100 by 22. The result
    // can be a box of another class, when the text names a user-interface class and the swap takes
    // place.
    t_object *box(const char *text, double x = 10, double y = 10) {
        t_object *d = dictionary_new();
        dictionary_appendstring(d, S("text"), text);
        t_atom r[4];
        atom_setfloat(r, x);
        atom_setfloat(r + 1, y);
        atom_setfloat(r + 2, 100);
        atom_setfloat(r + 3, 22);
        dictionary_appendatoms(d, S("patching_rect"), 4, r);
        return boxtest::make(p, d, "newobj");
    }
    // For dictionaries with more than text and rectangle. The tests neither read nor free a
    // dictionary after passing it here, and remove a saved "id" first when the original box still
    // lives in p.
    t_object *from(t_object *d) { return boxtest::make(p, d, "newobj"); }
    // A user-interface box is its own object, which is reported as null here, the same as an
    // object box that holds nothing. A placeholder is not null: its object has the class "jbogus".
    static t_object *inner(t_object *b) {
        t_object *o = jbox_get_object(b);
        return o == b ? nullptr : o;
    }
    // Gives an empty string when there is no object inside, so that a comparison fails with a
    // readable message instead of reading through null.
    static std::string classname(t_object *b) {
        t_object *o = inner(b);
        return o ? object_classname(o)->s_name : "";
    }
    // The method answers by writing through the pointer; the symbol starts as null, so a method
    // that writes nothing shows up in the comparison.
    static t_symbol *postname(t_object *b) {
        t_symbol *s = nullptr;
        object_method(b, S("postname"), &s);
        return s;
    }
    // Retypes the box's text and ends the edit.
    static void retype(t_object *b, const char *text) {
        // The text has to be in the field before "enter", which is what makes the box act on it.
        // If the new text needs another object the box itself is replaced, so the caller must not
        // use b afterwards and has to look the box up again.
        object_method(jbox_get_textfield(b), S("settext"), text);
        object_method(b, S("enter"));
    }
    // Null for an empty patcher as well as for two or more boxes, so comparing the result with a
    // box also proves that no leftover box stayed behind.
    t_object *only_box() {
        t_linklist *l = jpatcher_getboxlist(p);
        return l && linklist_getsize(l) == 1 ? static_cast<t_object *>(linklist_getindex(l, 0)) : nullptr;
    }
    t_object *box_with_id(t_symbol *id) { return jpatcher_getboxfromid(p, id); }
    // The cords as "srcid:outlet>dstid:inlet", in the patcher's order.
    std::vector<std::string> cords() {
        // A cord from outlet 0 of obj-1 to inlet 1 of obj-2 reads "obj-1:0>obj-2:1". A patcher
        // without a line list gives an empty vector.
        std::vector<std::string> out;
        t_linklist *l = jpatcher_getlinelist(p);
        for (t_atom_long i = 0; l && i < linklist_getsize(l); i++) {
            auto *line = static_cast<t_object *>(linklist_getindex(l, i));
            out.push_back(std::string(jbox_get_id(jpatchline_get_box1(line))->s_name) + ":" +
                          std::to_string(jpatchline_get_outletnum(line)) + ">" +
                          jbox_get_id(jpatchline_get_box2(line))->s_name + ":" +
                          std::to_string(jpatchline_get_inletnum(line)));
        }
        return out;
    }
    // The caller owns the new dictionary and either frees it or passes it on to from(). Atoms and
    // inner dictionaries read from it are valid only while it lives.
    t_object *saved(t_object *b) {
        t_object *d = dictionary_new();
        jbox_appendtodictionary(b, d);
        return d;
    }
};

} // namespace

// ---- Built-in objects. ----

TEST_F(ObjectBox, TextMakesBuiltInObjectsWhoseCordsCompute) {
    // The chain computes (2 + 5) * 3 = 21. The number is sent to the object inside the first box,
    // and the print runs before the call returns, so the post can be counted at once.
    t_object *add = box("+ 5");
    t_object *mul = box("* 3", 10, 50);
    t_object *out = box("print result", 10, 90);
    ASSERT_TRUE(add && mul && out);
    EXPECT_EQ(classname(add), "+");
    EXPECT_EQ(classname(mul), "*");
    EXPECT_EQ(jbox_numinlets(add), 2);
    EXPECT_EQ(jbox_numoutlets(add), 1);
    EXPECT_EQ(jbox_get_bogus(add), 0);
    // The object knows its box and patcher.
    t_object *b = nullptr;
    ASSERT_EQ(object_obex_lookup(inner(add), S("#B"), &b), 0);
    EXPECT_EQ(b, add);
    EXPECT_EQ(jpatcher_connectobj(p, add, 0, mul, 0, 0, 0, 0), 0);
    EXPECT_EQ(jpatcher_connectobj(p, mul, 0, out, 0, 0, 0, 0), 0);
    PostCapture posts;
    t_atom a;
    atom_setlong(&a, 2);
    object_method_typed(inner(add), S("int"), 1, &a, nullptr);
    ASSERT_EQ(posts.count(), 1u) << posts.dump();
    EXPECT_EQ(posts.entries()[0].text, "21");
    EXPECT_EQ(posts.entries()[0].object, inner(out));
    EXPECT_EQ(postname(add), S("+"));
    t_symbol *printname = nullptr;
    object_method(inner(out), S("postname"), &printname);
    // "print" reports its argument as its name, whereas "+" above reports its class.
    EXPECT_EQ(printname, S("result"));
}

TEST_F(ObjectBox, ABoxWithoutRectangleIsAHundredWideAndAsTallAsItsText) {
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "+ 1");
    t_object *b = from(d);
    ASSERT_NE(b, nullptr);
    t_rect r;
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.width, 100);
    // The height follows the font, so only a range is checked, while the default width is a fixed
    // number.
    EXPECT_GT(r.height, 10);
    EXPECT_LT(r.height, 40);
    // The text field ends its edit on Return and edits when unlocked.
    t_object *tf = jbox_get_textfield(b);
    EXPECT_EQ(object_attr_getchar(tf, S("wantsreturn")), 0);
    EXPECT_EQ(object_attr_getchar(tf, S("editwhenunlocked")), 1);
    EXPECT_EQ(object_attr_getchar(tf, S("editonclick")), 0);
}

// Both boxes hold no object and still are not placeholders: nothing was tried, so nothing failed.
// A failed creation differs in both respects, with a "jbogus" object inside and the bogus flag at
// 1.
TEST_F(ObjectBox, EmptyTextAndNoevalMakeNeitherObjectNorPlaceholder) {
    t_object *empty = box("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(inner(empty), nullptr);
    EXPECT_EQ(jbox_get_bogus(empty), 0);
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "+ 1");
    // The text "+ 1" would make an object; this entry alone holds it back.
    dictionary_appendlong(d, S("noeval"), 1);
    t_object *held = from(d);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(inner(held), nullptr);
    EXPECT_EQ(jbox_get_bogus(held), 0);
    EXPECT_EQ(postname(held), S(""));
}

// One case: the box text, a part of the error it must post, and the name the resulting placeholder
// reports.
struct BadText {
    const char *text;
    const char *message;
    const char *postname;
};

class ObjectBoxBadText : public ObjectBox, public ::testing::WithParamInterface<BadText> {};

// A placeholder has to save the text exactly as typed, comma and arguments included, so that the
// file does not lose what the user wrote.
TEST_P(ObjectBoxBadText, BecomesAPlaceholderKeepingItsText) {
    const BadText &c = GetParam();
    PostCapture posts;
    t_object *b = box(c.text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_get_bogus(b), 1);
    EXPECT_EQ(classname(b), "jbogus");
    EXPECT_TRUE(posts.contains(c.message)) << posts.dump();
    EXPECT_EQ(postname(b), S(c.postname));
    // The text pointer read below belongs to this dictionary, which is why it is freed only after
    // the comparison.
    t_object *d = saved(b);
    const char *text = nullptr;
    ASSERT_EQ(dictionary_getstring(d, S("text"), &text), 0);
    EXPECT_STREQ(text, c.text);
    object_free(d);
    // Cords to a placeholder are kept: its ports grow on demand.
    t_object *src = box("+ 1", 200, 10);
    // Inlet 2 is the third one and there is no real object to offer it; the connection must
    // succeed all the same.
    EXPECT_EQ(jpatcher_connectobj(p, src, 0, b, 2, 0, 0, 0), 0);
}

// The four ways to fail: an unknown class, a comma in the text, a constructor that returns null,
// and a text starting with a number. The second shows that a known class does not help, though its
// name "+" is still reported; the last has no class symbol, so its name is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectBoxBadText,
    ::testing::Values(BadText{"nosuchthing 1 2", "nosuchthing: No such object", "nosuchthing"},
                      BadText{"+ 1, 2", "object box has comma or semicolon", "+"},
                      BadText{"keeper refuse", "keeper: refuses refuse", "keeper"},
                      BadText{"5 6", "5: No such object", ""}));

// The file holds a box with the file's own name. Loading must stop at that inner box with an error
// instead of recursing, and its neighbour "+ 1" must still be made.
TEST_F(ObjectBox, AnAbstractionThatIncludesItselfLeavesAPlaceholderInside) {
    TempFolder tree("zam_newobj");
    write_patcher(tree, "selfish.zampat", {{"obj-1", "selfish"}, {"obj-2", "+ 1"}});
    PostCapture posts;
    auto *top = static_cast<t_object *>(fileload("selfish.zampat", tree.path()));
    ASSERT_NE(top, nullptr) << posts.dump();
    EXPECT_TRUE(posts.contains("patcher attempting to load itself")) << posts.dump();
    t_object *first = jpatcher_getboxfromid(top, S("obj-1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(jbox_get_bogus(first), 1);
    EXPECT_EQ(classname(jpatcher_getboxfromid(top, S("obj-2"))), "+");
    object_free(top);
}

// The file says "newobj", but its text names a user-interface class. The slider must take over the
// id and the position 70, 10 that write_patcher gives the first row, and a count of 1 shows that
// the object box is gone.
TEST_F(ObjectBox, AUserInterfaceNameReadFromAFileIsMadeThenSwapped) {
    TempFolder tree("zam_newobj");
    write_patcher(tree, "ui.zampat", {{"obj-4", "testslider"}});
    PostCapture posts;
    auto *top = static_cast<t_object *>(fileload("ui.zampat", tree.path()));
    ASSERT_NE(top, nullptr) << posts.dump();
    t_object *b = jpatcher_getboxfromid(top, S("obj-4"));
    ASSERT_NE(b, nullptr) << posts.dump();
    EXPECT_EQ(object_classname(b), S("testslider"));
    EXPECT_EQ(jpatcher_getboxcount(top), 1);
    t_rect r;
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.x, 70);
    EXPECT_EQ(r.y, 10);
    object_free(top);
}

// The contents of an abstraction live in its own file, so the box that names it must write neither
// a copy of the patcher nor any state of the object. A subpatcher made with "p" or "patcher" is
// different: there the contents are saved in the box.
TEST_F(ObjectBox, AnAbstractionBoxSavesNoObjectState) {
    TempFolder tree("zam_newobj");
    write_patcher(tree, "plusone.zampat", {{"obj-1", "+ 1"}});
    write_patcher(tree, "outer.zampat", {{"obj-1", "plusone"}});
    PostCapture posts;
    auto *top = static_cast<t_object *>(fileload("outer.zampat", tree.path()));
    ASSERT_NE(top, nullptr) << posts.dump();
    t_object *b = jpatcher_getboxfromid(top, S("obj-1"));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(classname(b), "jpatcher") << posts.dump();
    t_object *d = saved(b);
    for (const char *key : {"save", "save2", "saved_object_attributes", "frozen_object_attributes",
                            "saved_attribute_attributes", "patcher"})
        EXPECT_FALSE(dictionary_hasentry(d, S(key))) << key;
    object_free(d);
    object_free(top);
}

TEST_F(ObjectBox, AnObjectMadeBeforeTheBoxIsAdopted) {
    t_atom a;
    atom_setlong(&a, 6);
    // Sending a class name to the object bound to "#N" creates an instance and leaves it in
    // g_zam_newest, where the box will look for it.
    auto *made = static_cast<t_object *>(typedmess(S("#N")->s_thing, S("keeper"), 1, &a));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(g_zam_newest, made);
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "keeper 6");
    // Tells the box to take the newest object instead of evaluating its text. Without it a second
    // "keeper 6" would be made and the first left without a box.
    dictionary_appendlong(d, S("donewobj"), 1);
    t_object *b = from(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(inner(b), made);
    // Adoption takes the object out of g_zam_newest, so a later box cannot find it there and claim
    // it again.
    EXPECT_NE(g_zam_newest, made);
    t_object *owner = nullptr;
    EXPECT_EQ(object_obex_lookup(made, S("#B"), &owner), 0);
    EXPECT_EQ(owner, b);
}

// ---- Subpatchers. ----

TEST_F(ObjectBox, PMakesANamedSubpatcherOpenAndUnlocked) {
    // The words after "p" together form the name, so "inner workings" keeps its space.
    t_object *b = box("p inner workings");
    ASSERT_NE(b, nullptr);
    t_object *sub = inner(b);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(object_classname(sub), S("jpatcher"));
    EXPECT_EQ(object_attr_getsym(sub, S("name")), S("inner workings"));
    EXPECT_EQ(jpatcher_get_locked(sub), 0);
    EXPECT_EQ(jpatcher_get_box(sub), b);
    EXPECT_EQ(jpatcher_get_parentpatcher(sub), p);
}

TEST_F(ObjectBox, SavedSubpatcherComesBackWithItsContentsAndTheParentsArguments) {
    t_object *b = box("patcher keep");
    ASSERT_NE(b, nullptr);
    t_object *sub = inner(b);
    ASSERT_NE(sub, nullptr);
    // One box inside, so the restored subpatcher can be told from an empty one by its box count.
    ASSERT_NE(newobject_fromboxtext(sub, "+ 7"), nullptr);
    t_object *d = saved(b);
    t_object *pd = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("patcher"), &pd), 0);
    ASSERT_NE(pd, nullptr);
    EXPECT_FALSE(dictionary_hasentry(d, S("save")));
    t_atom args[2];
    atom_setlong(args, 4);
    atom_setsym(args + 1, S("four"));
    // The parent's arguments are set after the box was saved. Finding them in the restored
    // subpatcher shows that they come from the parent at load time and not from the saved
    // dictionary.
    object_addattr_atoms(p, "arguments", S("atom"), 0, 2, args);
    t_object *copy = dictionary_clone(d);
    // The first box is still in p under this id, and ids must be unique in a patcher; without the
    // entry the new box gets its own.
    dictionary_deleteentry(copy, S("id"));
    t_object *again = from(copy);
    object_free(d);
    ASSERT_NE(again, nullptr);
    t_object *sub2 = inner(again);
    ASSERT_NE(sub2, nullptr);
    ASSERT_NE(sub2, sub);
    EXPECT_EQ(jpatcher_getboxcount(sub2), 1);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(sub2, S("arguments"), &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_EQ(atom_getlong(av), 4);
    // The call was given a null pointer and so allocated the atoms itself; they belong to the
    // test.
    sysmem_freeptr(av);
    EXPECT_EQ(object_attr_getsym(sub2, S("name")), S("keep"));
}

// ---- The swap to user-interface boxes. ----

TEST_F(ObjectBox, TypingAUserInterfaceClassLeavesThatBoxInPlace) {
    // Three cords are made: source to the first inlet, source to the second inlet, and box to
    // print. The slider has one inlet and one outlet, so the first and the last must survive.
    t_object *src = box("+ 1", 10, 10);
    t_object *b = box("+ 2", 50, 60);
    t_object *dst = box("print x", 10, 120);
    ASSERT_TRUE(src && b && dst);
    jpatcher_connectobj(p, src, 0, b, 0, 0, 0, 0);
    jpatcher_connectobj(p, src, 0, b, 1, 0, 0, 0);
    jpatcher_connectobj(p, b, 0, dst, 0, 0, 0, 0);
    t_symbol *id = jbox_get_id(b);
    // The text holds an attribute and a plain argument the slider has no use for; neither may
    // prevent the swap.
    retype(b, "testslider @hidden 1 stray");
    t_object *now = box_with_id(id);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(object_classname(now), S("testslider"));
    t_rect r;
    jbox_get_patching_rect(now, &r);
    EXPECT_EQ(r.x, 50);
    EXPECT_EQ(r.y, 60);
    // One inlet: the cord into the second inlet does not fit.
    std::vector<std::string> c = cords();
    // Both lists are sorted, because the swap makes no promise here about the order in which the
    // cords are put back.
    std::sort(c.begin(), c.end());
    const std::string s = jbox_get_id(src)->s_name, m = id->s_name, d = jbox_get_id(dst)->s_name;
    std::vector<std::string> want = {m + ":0>" + d + ":0", s + ":0>" + m + ":0"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(c, want);
}

// The place, id and name stand in the dictionary of the object box that disappears, so the swap
// has to carry them over to the slider.
TEST_F(ObjectBox, SwapKeepsPlaceIdAndNameWhenMadeFromADictionary) {
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "testslider");
    dictionary_appendsym(d, S("id"), S("obj-77"));
    dictionary_appendsym(d, S("varname"), S("knob"));
    t_atom r[4];
    atom_setfloat(r, 33);
    atom_setfloat(r + 1, 44);
    atom_setfloat(r + 2, 100);
    atom_setfloat(r + 3, 22);
    dictionary_appendatoms(d, S("patching_rect"), 4, r);
    t_object *b = from(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_classname(b), S("testslider"));
    EXPECT_EQ(jbox_get_id(b), S("obj-77"));
    EXPECT_EQ(jbox_get_varname(b), S("knob"));
    t_rect pr;
    jbox_get_patching_rect(b, &pr);
    EXPECT_EQ(pr.x, 33);
    EXPECT_EQ(pr.y, 44);
    // The slider is the only box left: the object box it came from has been removed.
    EXPECT_EQ(only_box(), b);
}

// The object box and then the slider are both created during the swap, and each could add the
// offset. Added once, 100 + 15 gives 115 and 200 + 30 gives 230; added twice it would be 130 and
// 260.
TEST_F(ObjectBox, APastedSwapMovesByThePasteOffsetOnce) {
    auto *px = reinterpret_cast<t_jpatcher *>(p);
    px->pasteoffset[0] = 15;
    px->pasteoffset[1] = 30;
    t_object *b = box("testslider", 100, 200);
    // The offset belongs to the patcher, so it is cleared before anything else is made there.
    px->pasteoffset[0] = px->pasteoffset[1] = 0;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(object_classname(b), S("testslider"));
    t_rect r;
    jbox_get_patching_rect(b, &r);
    EXPECT_EQ(r.x, 115);
    EXPECT_EQ(r.y, 230);
}

// ---- Re-instantiation. ----

TEST_F(ObjectBox, NewTextReplacesTheBoxKeepingIdOrderAndTheCordsThatFit) {
    t_object *src = box("+ 1", 10, 10);
    t_object *b = box("+ 5", 10, 50);
    t_object *dst = box("print x", 10, 90);
    jpatcher_connectobj(p, src, 0, b, 0, 0, 0, 0);
    jpatcher_connectobj(p, src, 0, b, 1, 0, 0, 0);
    jpatcher_connectobj(p, b, 0, dst, 0, 0, 0, 0);
    t_symbol *id = jbox_get_id(b);
    const std::string s = jbox_get_id(src)->s_name, m = id->s_name, d = jbox_get_id(dst)->s_name;
    t_linklist *boxes = jpatcher_getboxlist(p);
    // The index must be taken before the text changes, since b no longer exists afterwards. The
    // list itself belongs to the patcher and stays the same.
    const t_atom_long place = linklist_objptr2index(boxes, b);

    retype(b, "* 2");
    t_object *now = box_with_id(id);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(classname(now), "*");
    EXPECT_EQ(linklist_objptr2index(boxes, now), place);
    // "*" has the same two inlets and one outlet as "+", so the three cords fit.
    EXPECT_EQ(cords().size(), 3u);

    // "print" has one inlet and no outlet.
    retype(now, "print y");
    // Each retyping that changes the class makes a new box, so the pointer has to be fetched again
    // by id.
    now = box_with_id(id);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(classname(now), "print");
    std::vector<std::string> c = cords();
    // The size is asserted first, because the next line reads the first element. What remains is
    // the cord into the first inlet; those into the second inlet and out of the outlet have
    // nowhere to go.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], s + ":0>" + m + ":0");
    (void)d;
}

TEST_F(ObjectBox, TypingThroughTheControllerIsOneUndoableStep) {
    t_object *src = box("+ 1", 10, 10);
    t_object *b = box("+ 5", 10, 50);
    // The cord goes into the second inlet, which "-" has too but the slider below does not, so the
    // cord tests both the replacement and the undo.
    jpatcher_connectobj(p, src, 0, b, 1, 0, 0, 0);
    t_symbol *id = jbox_get_id(b);
    t_object *c = jpatcher_get_controller(p);
    ASSERT_NE(c, nullptr);
    t_atom a;
    atom_setobj(&a, b);
    // Going through the controller, not through "enter" as retype() does, records the removal of
    // the old box, the new box and its cord as one step. That is why a single undo brings back the
    // old state.
    EXPECT_EQ(jpatchercontroller_entertext(c, &a, 0, "- 3"), 0);
    ASSERT_NE(box_with_id(id), nullptr);
    EXPECT_EQ(classname(box_with_id(id)), "-");
    EXPECT_EQ(cords().size(), 1u);
    jpatchercontroller_undo(c);
    ASSERT_NE(box_with_id(id), nullptr);
    EXPECT_EQ(classname(box_with_id(id)), "+");
    EXPECT_EQ(cords().size(), 1u);
    jpatchercontroller_redo(c);
    ASSERT_NE(box_with_id(id), nullptr);
    EXPECT_EQ(classname(box_with_id(id)), "-");
    // Still the source and one other box: undo and redo left no extra copy behind.
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
    // A user-interface box in its place, undone.
    atom_setobj(&a, box_with_id(id));
    // The atom was filled again just before, since the box it first named has been replaced in the
    // meantime.
    EXPECT_EQ(jpatchercontroller_entertext(c, &a, 0, "testslider"), 0);
    ASSERT_NE(box_with_id(id), nullptr);
    EXPECT_EQ(object_classname(box_with_id(id)), S("testslider"));
    jpatchercontroller_undo(c);
    ASSERT_NE(box_with_id(id), nullptr);
    EXPECT_EQ(classname(box_with_id(id)), "-");
    EXPECT_EQ(jpatcher_getboxcount(p), 2);
    // The slider has no second inlet, so the swap dropped the cord; undoing it has to restore the
    // cord together with the box.
    EXPECT_EQ(cords().size(), 1u);
}

// As long as the class stays a patcher, under the name "p" or "patcher", the box only renames its
// subpatcher. Making a new one would throw away the contents, so the test checks that both
// pointers stay the same and the inner box survives.
TEST_F(ObjectBox, RetypingASubpatcherNameKeepsTheSubpatcher) {
    t_object *b = box("p one");
    t_object *sub = inner(b);
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(newobject_fromboxtext(sub, "+ 1"), nullptr);
    retype(b, "p two");
    EXPECT_EQ(only_box(), b);
    EXPECT_EQ(inner(b), sub);
    EXPECT_EQ(object_attr_getsym(sub, S("name")), S("two"));
    retype(b, "patcher two");
    EXPECT_EQ(inner(b), sub);
    EXPECT_EQ(jpatcher_getboxcount(sub), 1);
    // Another class replaces the box and frees the subpatcher.
    retype(b, "+ 3");
    t_object *now = only_box();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(classname(now), "+");
}

TEST_F(ObjectBox, EnterWithoutTextFieldPostsAndChangesNothing) {
    t_object *b = box("+ 1");
    t_object *tf = jbox_get_textfield(b);
    ASSERT_NE(tf, nullptr);
    // Takes the field away by hand, because a normal object box has one.
    reinterpret_cast<t_jbox *>(b)->b_textfield = nullptr;
    PostCapture posts;
    object_method(b, S("enter"));
    EXPECT_TRUE(posts.has("jnewobj_enter: no textfield!")) << posts.dump();
    // Given back so that the box has its text field again when the patcher is torn down.
    reinterpret_cast<t_jbox *>(b)->b_textfield = tf;
    EXPECT_EQ(only_box(), b);
}

// ---- The saved state of the object. ----

TEST_F(ObjectBox, SaveDataRestoreTheObjectInsteadOfTheText) {
    t_object *b = box("keeper 1");
    ASSERT_EQ(classname(b), "keeper");
    // The text still says 1, so a 42 found after loading can only come from the saved message. The
    // level is set for the same reason: nothing in the text mentions it.
    object_method_long(inner(b), S("int"), 42, nullptr);
    object_attr_setlong(inner(b), S("level"), 9);
    t_object *d = saved(b);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("save"), &ac, &av), 0);
    // These are "#N", "keeper", 42 and a semicolon; the end of the message has to be saved as an
    // atom of its own type, which is checked below.
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getsym(av), S("#N"));
    EXPECT_EQ(atom_getlong(av + 2), 42);
    EXPECT_EQ(atom_gettype(av + 3), A_SEMI);
    t_object *soa = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("saved_object_attributes"), &soa), 0);
    t_atom_long level = 0;
    EXPECT_EQ(dictionary_getlong(soa, S("level"), &level), 0);
    EXPECT_EQ(level, 9);

    // Through the file's text form and back.
    t_object *copy = nullptr;
    {
        t_object *json = dictionary_new();
        // A clone goes in, because the JSON dictionary owns and frees its entries, while d is
        // still needed until later.
        dictionary_appenddictionary(json, S("box"), dictionary_clone(d));
        t_object *w = jsonwriter_new();
        jsonwriter_writedictionary(w, json);
        char **h = nullptr;
        jsonwriter_getoutput(w, &h);
        // Copied into a string before the writer is freed.
        const std::string text = h && *h ? *h : "";
        object_free(w);
        object_free(json);
        t_object *r = jsonreader_new();
        t_atom out;
        atom_setobj(&out, nullptr);
        ASSERT_EQ(jsonreader_parse(r, text.c_str(), &out), 0) << text;
        object_free(r);
        auto *back = static_cast<t_object *>(atom_getobj(&out));
        ASSERT_NE(back, nullptr);
        dictionary_getdictionary(back, S("box"), &copy);
        // The entry belongs to the dictionary that was read, which is freed next; the clone
        // outlives it.
        copy = dictionary_clone(copy);
        object_free(back);
    }
    object_free(d);
    ASSERT_NE(copy, nullptr);
    dictionary_deleteentry(copy, S("id"));
    t_object *again = from(copy);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(classname(again), "keeper");
    auto *k = reinterpret_cast<t_keeper *>(inner(again));
    // The text alone would have given 1. The level below comes back by a second route, the saved
    // object attributes.
    EXPECT_EQ(k->value, 42);
    EXPECT_EQ(k->level, 9);
}

TEST_F(ObjectBox, SavedAttributeAttributesReachTheObjectsAttributes) {
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "keeper");
    t_object *saa = dictionary_new();
    dictionary_appenddictionary(saa, S("mode"), dictionary_sprintf("@label Renamed"));
    // The class has no such attribute. The entry must be passed over without keeping the box from
    // being made or the label before it from being set.
    dictionary_appenddictionary(saa, S("nosuchattribute"), dictionary_sprintf("@label Lost"));
    dictionary_appenddictionary(d, S("saved_attribute_attributes"), saa);
    t_object *b = from(d);
    ASSERT_EQ(classname(b), "keeper");
    t_atom_long lc = 0;
    t_atom *lv = nullptr;
    // Asks the object and not its class, as the saved label applies to this one instance.
    ASSERT_EQ(object_attr_attr_getvalueof(inner(b), S("mode"), S("label"), &lc, &lv), 0);
    ASSERT_EQ(lc, 1);
    EXPECT_EQ(atom_getsym(lv), S("Renamed"));
    sysmem_freeptr(lv);
}

TEST_F(ObjectBox, Save2MessagesReachTheObjectThroughItsBox) {
    t_object *b = box("keeper2");
    ASSERT_EQ(classname(b), "keeper2");
    object_method_long(inner(b), S("set"), 17, nullptr);
    t_object *d = saved(b);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("save2"), &ac, &av), 0);
    // The atoms are "#B", "message", "set", 17 and the closing semicolon.
    ASSERT_EQ(ac, 5);
    EXPECT_EQ(atom_getsym(av + 4), S(";"));
    t_object *copy = dictionary_clone(d);
    object_free(d);
    dictionary_deleteentry(copy, S("id"));
    t_object *again = from(copy);
    ASSERT_EQ(classname(again), "keeper2");
    // The text "keeper2" alone gives 0, so the 17 must have come through the box to its object.
    EXPECT_EQ(reinterpret_cast<t_keeper *>(inner(again))->value, 17);
}

// Saved messages that make no object (an unknown class, a message without a
// receiver) leave a placeholder; saving it writes them back, so the state is
// not lost and the file loads into the same box again.
TEST_F(ObjectBox, SavedMessagesThatMakeNothingAreWrittenBackByThePlaceholder) {
    // First a box without any text, then one whose text would make a working "+". In the second
    // case the saved messages still decide and the box is a placeholder.
    for (const char *text : {"", "+ 1"}) {
        SCOPED_TRACE(std::string("text \"") + text + "\"");
        t_object *d = dictionary_new();
        if (*text) dictionary_appendstring(d, S("text"), text);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        // The message to the unknown class ends at the semicolon, and "1 2" follows with no
        // receiver: six atoms in all. The backslash keeps the semicolon as an ordinary word for
        // the parser.
        atom_setparse(&ac, &av, "#N nosuchclass 7 \\; 1 2");
        // The parser leaves the semicolon as a symbol, while saved state marks the end of a
        // message with an atom type of its own, so it is converted.
        for (t_atom_long i = 0; i < ac; i++)
            if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == S(";")) av[i].a_type = A_SEMI;
        dictionary_appendatoms(d, S("save"), ac, av);
        PostCapture posts;
        t_object *b = from(d);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(jbox_get_bogus(b), 1);
        t_object *out = saved(b);
        t_atom_long oc = 0;
        t_atom *ov = nullptr;
        ASSERT_EQ(dictionary_getatoms(out, S("save"), &oc, &ov), 0);
        ASSERT_EQ(oc, ac);
        for (t_atom_long i = 0; i < ac; i++) {
            // The type is compared first, since it decides how the value of an atom may be read.
            EXPECT_EQ(atom_gettype(ov + i), atom_gettype(av + i)) << i;
            if (atom_gettype(av + i) == A_SYM) {
                EXPECT_EQ(atom_getsym(ov + i), atom_getsym(av + i)) << i;
            } else if (atom_gettype(av + i) == A_LONG) {
                EXPECT_EQ(atom_getlong(ov + i), atom_getlong(av + i)) << i;
            }
        }
        // Kept until here as the expected list; the dictionary holds its own copy of the atoms.
        sysmem_freeptr(av);
        // Loaded again, it is the same placeholder with the same inlets.
        dictionary_deleteentry(out, S("id"));
        // What the placeholder wrote is loaded as it stands, which shows that repeated saving and
        // loading does not wear the state down.
        t_object *again = from(out);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(jbox_get_bogus(again), 1);
        EXPECT_EQ(classname(again), classname(b));
    }
}

// Saved messages holding a dictionary are a damaged file: the box is made
// from its text, with an error, and nothing of the file's tree is kept.
TEST_F(ObjectBox, SavedStateHoldingADictionaryIsIgnoredForTheText) {
    // The text is valid and would make "+", which is what the box has to fall back on.
    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "+ 1");
    t_atom a[2];
    atom_setlong(a, 1);
    t_object *inside = dictionary_new();
    atom_setobj(a + 1, inside);
    dictionary_appendatoms(d, S("save"), 2, a);
    PostCapture posts;
    t_object *b = from(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(jbox_get_bogus(b), 0);
    EXPECT_EQ(classname(b), "+");
    EXPECT_TRUE(posts.contains("holds a value that is no message atom")) << posts.dump();
    t_object *out = saved(b);
    // Unlike messages that merely make nothing, this damaged state is dropped for good and not
    // written back on saving.
    EXPECT_FALSE(dictionary_hasentry(out, S("save")));
    object_free(out);
}

TEST_F(ObjectBox, SavedDataReachOnlyTheBoxAndNamesOfItsPatcher) {
    auto *stranger = static_cast<t_outsider *>(object_new_typed(S("nobox"), S("outsider"), 0, nullptr));
    ASSERT_NE(stranger, nullptr);
    // Binds the name to an object that is in no patcher, so a message reaching it would mean that
    // saved data can address things outside their own patcher.
    S("faraway")->s_thing = &stranger->ob;
    t_object *neighbour = box("keeper 3", 200, 10);
    // The same kind of binding, but to an object inside a box of p, which saved data may address.
    S("nextdoor")->s_thing = inner(neighbour);

    t_object *d = dictionary_new();
    dictionary_appendstring(d, S("text"), "keeper 1");
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // Six messages run in turn. "#N keeper 5" makes the object, so 5 wins over the 1 in the text,
    // and "nextdoor set 8" changes the neighbour from 3 to 8. Those to "faraway", "zam", "nowhere"
    // and "#P" are refused, each with a post.
    atom_setparse(&ac, &av,
                  "#N keeper 5 \\; faraway hello \\; zam quit \\; nextdoor set 8 \\; nowhere x \\; #P remove obj-1 \\;");
    for (t_atom_long i = 0; i < ac; i++)
        if (atom_gettype(av + i) == A_SYM && atom_getsym(av + i) == S(";")) av[i].a_type = A_SEMI;
    dictionary_appendatoms(d, S("save"), ac, av);
    // The atoms were copied into the dictionary, so they can go before the box is made.
    sysmem_freeptr(av);
    PostCapture posts;
    t_object *b = from(d);
    ASSERT_EQ(classname(b), "keeper");
    EXPECT_EQ(reinterpret_cast<t_keeper *>(inner(b))->value, 5);
    EXPECT_EQ(reinterpret_cast<t_keeper *>(inner(neighbour))->value, 8);
    EXPECT_EQ(stranger->got, 0);
    // The message to "#P" asked for a box to be removed; the new box is still in the patcher.
    EXPECT_NE(box_with_id(jbox_get_id(b)), nullptr);
    for (const char *refused : {"faraway", "zam", "nowhere", "#P"})
        EXPECT_TRUE(posts.contains(std::string("message to \"") + refused + "\" refused")) << posts.dump();
    // Symbols live on after the test, so the bindings are cleared before the objects behind them
    // are freed; otherwise they would point at freed memory.
    S("faraway")->s_thing = nullptr;
    S("nextdoor")->s_thing = nullptr;
    object_free(stranger);
}

TEST_F(ObjectBox, FrozenObjectAttributesComeBackFrozen) {
    t_object *b = box("keeper");
    object_attr_setlong(inner(b), S("level"), 3);
    object_attr_freeze(inner(b), S("level"), 1);
    // Set after freezing at 3, so the object now holds 4. The saved frozen value must be 3, the
    // one at the time of freezing.
    object_attr_setlong(inner(b), S("level"), 4);
    t_object *d = saved(b);
    t_object *fr = nullptr;
    ASSERT_EQ(dictionary_getdictionary(d, S("frozen_object_attributes"), &fr), 0);
    t_atom_long v = 0;
    EXPECT_EQ(dictionary_getlong(fr, S("level"), &v), 0);
    EXPECT_EQ(v, 3);
    t_object *copy = dictionary_clone(d);
    object_free(d);
    dictionary_deleteentry(copy, S("id"));
    t_object *again = from(copy);
    EXPECT_EQ(reinterpret_cast<t_keeper *>(inner(again))->level, 3);
    // The value alone is not enough: the loaded attribute must be frozen again, or the next save
    // would not list it as such.
    EXPECT_NE(object_attr_attr_getlong(inner(again), S("level"), S("frozen")), 0);
}

// ---- Drawing parameters, colours, completion. ----

TEST_F(ObjectBox, DrawParametersUseTheFillOrThePlaceholderColour) {
    t_object *ok = box("+ 1");
    t_object *bad = box("nosuch");
    // Both start as zeros, so the thickness, corner size and inlet height checked below must have
    // been filled in by the call.
    t_jboxdrawparams a{}, b{};
    jbox_getdrawparams(ok, nullptr, &a);
    jbox_getdrawparams(bad, nullptr, &b);
    EXPECT_EQ(a.d_borderthickness, 3);
    EXPECT_EQ(a.d_cornersize, 10);
    EXPECT_EQ(a.d_inletheight, 3);
    EXPECT_EQ(a.d_boxfillcolor.red, 1);
    t_jrgba bogus;
    jpatcher_get_boguscolor(&bogus);
    // Compared with the patcher's own setting instead of fixed numbers, so a change of that colour
    // does not break the test.
    EXPECT_EQ(b.d_boxfillcolor.red, bogus.red);
    EXPECT_EQ(b.d_boxfillcolor.alpha, bogus.alpha);
    t_jrgba c;
    jbox_get_color(ok, &c);
    EXPECT_EQ(a.d_bordercolor.red, c.red);
}

TEST_F(ObjectBox, ColourMessagesAndTheBorderColourAlias) {
    t_object *b = box("+ 1");
    object_method_long(b, S("color"), 4, nullptr);
    t_jrgba c, want;
    jbox_get_color(b, &c);
    // The argument of "color" is one less than the index in the table: 4 selects entry 5.
    set_jrgba_from_boxcolor_index(5, &want);
    EXPECT_FLOAT_EQ(c.red, want.red);
    EXPECT_FLOAT_EQ(c.green, want.green);
    t_atom v[4];
    // The channels become 0, 0.25, 0.5 and 0.75, four different values, so mixed-up channels would
    // show. They are exact in floating point, which allows comparing for equality.
    for (int i = 0; i < 4; i++) atom_setfloat(v + i, 0.25 * i);
    object_method_typed(b, S("bordercolor"), 4, v, nullptr);
    jbox_get_color(b, &c);
    EXPECT_EQ(c.green, 0.25);
    EXPECT_EQ(c.alpha, 0.75);
    object_attr_setvalueof(b, S("bgcolor"), 4, v);
    t_jboxdrawparams params{};
    jbox_getdrawparams(b, nullptr, &params);
    EXPECT_EQ(params.d_boxfillcolor.blue, 0.5);
}

// "dblclick" gets the view, the point and the modifiers; an object with
// only "mousedoubleclick" gets the point and the modifiers.
struct t_clicker {
    t_object ob;
};
// Set by the test that uses them; a null s_clicker means that neither class is registered yet.
t_class *s_clicker = nullptr, *s_clicker2 = nullptr;
std::vector<std::string> g_clicks;
void *clicker_new() { return object_alloc(s_clicker); }
void *clicker2_new() { return object_alloc(s_clicker2); }
// Logs x, while the other handler logs y, so each entry also shows that the point arrived whole.
// The view is noted only as present or not.
void *clicker_dblclick(t_clicker *, t_object *view, t_pt pt, t_atom_long mods) {
    g_clicks.push_back("dblclick " + std::to_string(view != nullptr) + " " + std::to_string(int(pt.x)) + " " +
                       std::to_string(mods));
    return nullptr;
}
void *clicker_mousedoubleclick(t_clicker *, t_pt pt, t_atom_long mods) {
    g_clicks.push_back("mousedoubleclick " + std::to_string(int(pt.y)) + " " + std::to_string(mods));
    return nullptr;
}

TEST_F(ObjectBox, DoubleClicksReachTheObject) {
    // One check covers both classes, as they are registered together.
    if (!s_clicker) {
        s_clicker = class_new("clicker", as_method(clicker_new), nullptr, sizeof(t_clicker), nullptr, 0);
        class_addmethod(s_clicker, as_method(clicker_dblclick), "dblclick", A_CANT, 0);
        class_register(S("box"), s_clicker);
        s_clicker2 = class_new("clicker2", as_method(clicker2_new), nullptr, sizeof(t_clicker), nullptr, 0);
        class_addmethod(s_clicker2, as_method(clicker_mousedoubleclick), "mousedoubleclick", A_CANT, 0);
        class_register(S("box"), s_clicker2);
    }
    using Click = void *(*)(t_object *, t_object *, t_pt, t_atom_long);
    g_clicks.clear();
    // The last two have nothing to receive the click: "+" has neither method and the empty box has
    // no object. The call on them must do nothing, so the log ends with two entries.
    for (const char *text : {"clicker", "clicker2", "+ 1", ""}) {
        t_object *b = box(text);
        ASSERT_NE(b, nullptr);
        method m = zgetfn(b, S("mousedoubleclick"));
        ASSERT_NE(m, nullptr);
        // The point is a struct passed by value, so the method is called through a pointer of its
        // exact type. The patcher takes the place of the view, which the handler only compares
        // with null.
        reinterpret_cast<Click>(m)(b, p, t_pt{12, 34}, 2);
    }
    EXPECT_EQ(g_clicks, (std::vector<std::string>{"dblclick 1 12 2", "mousedoubleclick 34 2"}));
}

TEST_F(ObjectBox, CompletionWithoutAQueryClassAnswersNothing) {
    t_object *b = box("+ 1");
    // Deliberately wrong starting values: the method has to overwrite both, or the checks fail. No
    // query class exists at this point, since make_query_classes first runs in the next completion
    // test and its classes then stay registered.
    t_atom_long n = 5;
    t_symbol **names = reinterpret_cast<t_symbol **>(1);
    object_method(b, S("autocompletion_query"), "pri", &n, &names);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(names, nullptr);
}

// A query class standing for the database of object names: it answers
// every query with the rows it was given and keeps the query text.
struct t_ezrow {
    t_object ob;
    t_symbol *name;
};
struct t_ezresult {
    t_object ob;
    // A pointer, because object_alloc runs no C++ constructors: the vector is made in
    // ezquery_sqlstring and deleted in ezresult_free.
    std::vector<t_atom> *rows;
};
struct t_ezquery {
    t_object ob;
};
t_class *s_ezrow = nullptr, *s_ezresult = nullptr, *s_ezquery = nullptr;
std::string g_lastquery;
std::vector<const char *> g_rows;
// The latest answer, owned by the test code. The next query frees it, and the last one is freed by
// the test itself.
t_ezresult *g_result = nullptr;

// Column 0 holds the name; other columns answer null.
void *ezrow_getindex(t_ezrow *x, t_ptr_int column) { return column == 0 ? x->name : nullptr; }
void *ezresult_getsize(t_ezresult *x) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(x->rows->size())); }
// Hands out the vector's own storage, so the caller must not free it and may read it only until
// the result is freed.
void *ezresult_getatoms(t_ezresult *x, t_atom_long *ac, t_atom **av) {
    *ac = static_cast<t_atom_long>(x->rows->size());
    *av = x->rows->data();
    return nullptr;
}
// The result owns its rows, which are freed before the vector that lists them.
void *ezresult_free(t_ezresult *x) {
    for (t_atom &a : *x->rows) object_free(atom_getobj(&a));
    delete x->rows;
    return nullptr;
}
void *ezquery_new() { return object_alloc(s_ezquery); }
// Does no filtering: the rows come from g_rows whatever is asked. What complete() returns
// therefore shows the box's own filter, and the kept query text is checked separately.
void *ezquery_sqlstring(t_ezquery *, const char *query, t_atom *result) {
    g_lastquery = query;
    // The caller reads a result after this function has returned, so it cannot be freed here; it
    // lives until the next query replaces it.
    if (g_result) object_free(g_result);
    g_result = static_cast<t_ezresult *>(object_alloc(s_ezresult));
    g_result->rows = new std::vector<t_atom>();
    for (const char *name : g_rows) {
        auto *row = static_cast<t_ezrow *>(object_alloc(s_ezrow));
        row->name = gensym(name);
        t_atom a;
        atom_setobj(&a, row);
        g_result->rows->push_back(a);
    }
    atom_setobj(result, g_result);
    return nullptr;
}

void make_query_classes() {
    // The last of the three pointers to be set, so a value here means that the other two exist as
    // well.
    if (s_ezquery) return;
    s_ezrow = class_new("ezrow", nullptr, nullptr, sizeof(t_ezrow), nullptr, 0);
    class_addmethod(s_ezrow, as_method(ezrow_getindex), "getindex", A_CANT, 0);
    class_register(S("nobox"), s_ezrow);
    s_ezresult = class_new("ezresult", nullptr, as_method(ezresult_free), sizeof(t_ezresult), nullptr, 0);
    class_addmethod(s_ezresult, as_method(ezresult_getsize), "getsize", A_CANT, 0);
    class_addmethod(s_ezresult, as_method(ezresult_getatoms), "getatoms", A_CANT, 0);
    class_register(S("nobox"), s_ezresult);
    s_ezquery = class_new("ezquery", as_method(ezquery_new), nullptr, sizeof(t_ezquery), nullptr, 0);
    class_addmethod(s_ezquery, as_method(ezquery_sqlstring), "sqlstring", A_CANT, 0);
    class_register(S("box"), s_ezquery);
}

// The method returns an allocated array, freed here once the names are copied. Only the array is
// freed, as the symbols in it are shared. No match leaves the pointer null and gives an empty
// vector.
std::vector<std::string> complete(t_object *b, const char *typed) {
    t_atom_long n = 0;
    t_symbol **names = nullptr;
    object_method(b, S("autocompletion_query"), typed, &n, &names);
    std::vector<std::string> out;
    for (t_atom_long i = 0; i < n; i++) out.push_back(names[i]->s_name);
    if (names) sysmem_freeptr(names);
    return out;
}

TEST_F(ObjectBox, CompletionKeepsOnlyNamesWithTheExactPrefix) {
    make_query_classes();
    t_object *b = box("+ 1");
    t_object *self = nullptr;
    object_method(b, S("autocompletion"), &self);
    // This message answers with the object that handles completion, here the box itself.
    EXPECT_EQ(self, b);
    // LIKE usually ignores case, so a real query could return "Print" for "pri"; the box has to
    // drop it, along with "pr", which is shorter than the typed text. The order of the remaining
    // two is kept.
    g_rows = {"pricey", "Print", "print", "pr"};
    EXPECT_EQ(complete(b, "pri"), (std::vector<std::string>{"pricey", "print"}));
    EXPECT_NE(g_lastquery.find("LIKE 'pri%' ESCAPE '?'"), std::string::npos) << g_lastquery;
    // The typed text is only ever a literal of the pattern.
    g_rows = {"a%_'?b"};
    EXPECT_EQ(complete(b, "a%_'?"), (std::vector<std::string>{"a%_'?b"}));
    EXPECT_NE(g_lastquery.find("LIKE 'a?%?_''??%'"), std::string::npos) << g_lastquery;
    g_rows = {};
    EXPECT_TRUE(complete(b, "zz").empty());
    if (g_result) object_free(g_result);
    // Cleared because the next query frees whatever this points to.
    g_result = nullptr;
}

// ---- Old text object lines. ----

TEST_F(ObjectBox, OldNewexLineBecomesABoxDictionary) {
    t_object *d = dictionary_new();
    // Stored as a reference only, so that freeing the dictionary does not free the patcher.
    dictionary_appendobject_flags(d, S("#P"), p, DICTIONARY_ENTRY_REF);
    t_atom line[6];
    atom_setlong(line, 50);
    atom_setlong(line + 1, 60);
    atom_setlong(line + 2, 80);
    // One number carries two: the font in the upper 16 bits and the size in the lower ones. Here 3
    // and 9 make 196617, taken apart again in the checks below.
    atom_setlong(line + 3, (3 << 16) | 9);
    atom_setsym(line + 4, S("+"));
    atom_setlong(line + 5, 4);
    EXPECT_EQ(jnewobj_stdargs(d, S("newex"), 6, line), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("patching_rect"), &ac, &av), 0);
    ASSERT_EQ(ac, 4);
    EXPECT_EQ(atom_getfloat(av), 50);
    EXPECT_EQ(atom_getfloat(av + 1), 60);
    EXPECT_EQ(atom_getfloat(av + 2), 80);
    // The old line gives x, y and a width but no height, so the entry is 0.
    EXPECT_EQ(atom_getfloat(av + 3), 0);
    double size = 0;
    EXPECT_EQ(dictionary_getfloat(d, S("fontsize"), &size), 0);
    EXPECT_EQ(size, 9);
    t_symbol *font = nullptr;
    ASSERT_EQ(dictionary_getsym(d, S("fontname"), &font), 0);
    EXPECT_EQ(font, fontinfo_getname(3));
    const char *text = nullptr;
    ASSERT_EQ(dictionary_getstring(d, S("text"), &text), 0);
    // What follows the first four numbers is joined into the text, so the symbol "+" and the
    // number 4 become "+ 4".
    EXPECT_STREQ(text, "+ 4");
    EXPECT_FALSE(dictionary_hasentry(d, S("donewobj")));
    dictionary_deleteentry(d, S("#P"));
    t_object *b = from(d);
    EXPECT_EQ(classname(b), "+");

    // "newobj" lines say the object exists already.
    t_object *e = dictionary_new();
    // Only the four numbers are passed. With the object already made there is no text to evaluate,
    // and the dictionary gets none.
    EXPECT_EQ(jnewobj_stdargs(e, S("newobj"), 4, line), 0);
    t_atom_long done = 0;
    EXPECT_EQ(dictionary_getlong(e, S("donewobj"), &done), 0);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(dictionary_hasentry(e, S("text")));
    object_free(e);
}

TEST_F(ObjectBox, NewexIsAnAliasOfTheObjectBox) {
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("zamclass"), S("newex"));
    dictionary_appendstring(d, S("text"), "- 2");
    t_object *b = from(d);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(classname(b), "-");
    // A box made under the old name still counts as an object box for isnewex.
    EXPECT_EQ(isnewex(b), 1);
}
