// Object lists, attribute queries and symbol holders: the list's own
// operations (construction, comparison, removal of the last occurrence, an
// empty list's first entry), the display names of boxes, the set-wide
// attribute operations (one undo step through the controller), the
// one-object queries read from attribute-attributes, and the text of a
// value; every case on objects of a small class of the test's own or on
// boxes of a loaded patcher.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "patcher_tree_support.h"

#include "zam/zam.h"
#include "zam/zam_jpatchercontroller.h"
#include "zam/zam_jundo.h"
#include "zam/zam_objectlist.h"

#include <cstddef>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// Test object whose fields back the attributes declared in thing_class(). Tests write the fields
// directly to change a value without going through the attribute setters.
struct Thing {
    // The object header has to come first, because Thing pointers and t_object pointers are
    // converted into each other throughout.
    t_object ob;
    // Storage for the object's obex; its offset is given to the class, and instance attributes and
    // stored symbols in the tests below depend on it.
    void *obex;
    double size;
    double pair[2];
    t_atom_long count;
    t_symbol *name;
    t_atom_long parameter_enable;
    double gain;
    double hidden;
    double aliased;
    double secret;
    t_object *target;
    // Owned record of the messages received. It is a pointer because object_alloc hands out memory
    // without running C++ constructors; thing() creates the string and thing_free deletes it.
    std::string *log;
};

void *thing_free(Thing *x) {
    delete x->log;
    return nullptr;
}

// Logs the request and answers the fixed unit "ms". It writes only when the buffer is longer than
// 3 bytes; the text with its terminator takes 3.
void *thing_getunitstext(Thing *x, t_symbol *name, char *buffer, t_ptr_int length) {
    *x->log += std::string("getunitstext ") + name->s_name + " " + std::to_string(length) + ";";
    if (buffer && length > 3) snprintf(buffer, static_cast<size_t>(length), "ms");
    return nullptr;
}
void *thing_setunitsym(Thing *x, t_symbol *name, t_symbol *unit) {
    *x->log += std::string("setunitsym ") + name->s_name + " " + unit->s_name + ";";
    return nullptr;
}
// Logs both arguments and returns their sum in a pointer, which lets a test check argument passing
// and the return value with one call.
void *thing_probe(Thing *x, t_ptr_int a, t_ptr_int b) {
    *x->log += "probe " + std::to_string(a) + " " + std::to_string(b) + ";";
    return reinterpret_cast<void *>(a + b);
}

// Builds and registers the class on the first call and hands out the same class afterwards, since
// the static is initialized once. Each attribute is set up to stand for one case of the queries
// tested below, so changing one of them shifts the expected tables.
t_class *thing_class() {
    static t_class *const c = [] {
        t_class *k = class_new("ol_thing", nullptr, as_method(thing_free), sizeof(Thing), nullptr, 0);
        class_obexoffset_set(k, offsetof(Thing, obex));
        class_addattr(k, attr_offset_new("size", S("float64"), 0, nullptr, nullptr, offsetof(Thing, size)));
        class_addattr(k, attr_offset_array_new("pair", S("float64"), 2, 0, nullptr, nullptr, 0, offsetof(Thing, pair)));
        class_addattr(k, attr_offset_new("count", S("long"), 0, nullptr, nullptr, offsetof(Thing, count)));
        class_addattr(k, attr_offset_new("name", S("symbol"), 0, nullptr, nullptr, offsetof(Thing, name)));
        class_addattr(k, attr_offset_new("parameter_enable", S("long"), 0, nullptr, nullptr,
                                         offsetof(Thing, parameter_enable)));
        class_addattr(k, attr_offset_new("gain", S("float64"), 0, nullptr, nullptr, offsetof(Thing, gain)));
        class_addattr(k, attr_offset_new("hidden", S("float64"), 0, nullptr, nullptr, offsetof(Thing, hidden)));
        class_addattr(k, attr_offset_new("aliased", S("float64"), 0, nullptr, nullptr, offsetof(Thing, aliased)));
        // Opaque to the user on reading, which is what keeps "secret" out of the inspectable
        // attributes.
        class_addattr(k, attr_offset_new("secret", S("float64"), ATTR_GET_OPAQUE_USER, nullptr, nullptr,
                                         offsetof(Thing, secret)));
        class_addattr(k, attr_offset_new("target", S("object"), 0, nullptr, nullptr, offsetof(Thing, target)));
        // The category "Parameter" is what marks an attribute as a parameter setting in the purge
        // tests; "gain" and "parameter_enable" both carry it.
        class_attr_addattr_parse(k, "gain", "category", S("symbol"), 0, "Parameter");
        class_attr_addattr_parse(k, "parameter_enable", "category", S("symbol"), 0, "Parameter");
        class_attr_addattr_parse(k, "hidden", "invisible", S("long"), 0, "1");
        class_attr_addattr_parse(k, "aliased", "alias", S("symbol"), 0, "size");
        // The inner quotes keep the two words together as one symbol when the text is parsed into
        // atoms.
        class_attr_addattr_parse(k, "size", "label", S("symbol"), 0, "\"Box Size\"");
        class_attr_addattr_parse(k, "size", "save", S("long"), 0, "1");
        // An empty label, as opposed to none, to show that the label query falls back to the
        // attribute's name.
        class_attr_addattr_parse(k, "count", "label", S("symbol"), 0, "\"\"");
        class_attr_addattr_parse(k, "count", "style", S("symbol"), 0, "\"\"");
        class_attr_addattr_parse(k, "count", "disabled", S("long"), 0, "1");
        class_attr_addattr_parse(k, "count", "unique", S("long"), 0, "1");
        class_attr_addattr_parse(k, "count", "nofreeze", S("long"), 0, "1");
        // An empty style lets the editor type follow from the kind of value. "hidden" gets no
        // style at all, which gives a different answer: no editor type.
        class_attr_addattr_parse(k, "name", "style", S("symbol"), 0, "\"\"");
        class_attr_addattr_parse(k, "name", "enumvals", S("atom"), 0, "one two three");
        class_attr_addattr_parse(k, "name", "enumenabled", S("long"), 0, "1 0 1");
        class_attr_addattr_parse(k, "pair", "style", S("symbol"), 0, "\"\"");
        class_attr_addattr_parse(k, "pair", "units", S("atom"), 0, "ms hz");
        class_attr_addattr_parse(k, "gain", "style", S("symbol"), 0, "enum");
        class_attr_addattr_parse(k, "size", "style", S("symbol"), 0, "\"\"");
        // A_CANT methods take plain C arguments instead of atoms, so their signatures must agree
        // with what the caller passes.
        class_addmethod(k, as_method(thing_getunitstext), "getunitstext", A_CANT, 0);
        class_addmethod(k, as_method(thing_setunitsym), "setunitsym", A_CANT, 0);
        class_addmethod(k, as_method(thing_probe), "probe", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// Allocates a Thing and gives it the log its methods write to. The caller owns the result; within
// the fixture, make() takes that over.
Thing *thing() {
    auto *x = static_cast<Thing *>(object_alloc(thing_class()));
    x->log = new std::string;
    x->name = S("");
    return x;
}

// Objects of the test class freed after each test.
class Things : public ::testing::Test {
protected:
    Thing *make() {
        Thing *x = thing();
        made.push_back(x);
        return x;
    }
    // Makes an object list that TearDown frees. An empty vector is passed as a null array with
    // count 0, which is how the empty-list cases are built.
    t_objectlist *list(std::vector<t_object *> objs) {
        t_objectlist *l = objectlist_new(static_cast<t_atom_long>(objs.size()), objs.empty() ? nullptr : objs.data());
        lists.push_back(l);
        return l;
    }
    void TearDown() override {
        // A list only points at its entries and does not free them, so lists and things are
        // released separately, the lists first.
        for (t_objectlist *l : lists) object_free(l);
        for (Thing *x : made) object_free(x);
    }
    std::vector<Thing *> made;
    std::vector<t_objectlist *> lists;
};

t_object *O(Thing *x) { return &x->ob; }

// Copies the list's entries into a vector so that order and duplicates can be compared in one
// step.
std::vector<t_object *> entries(t_objectlist *l) {
    return std::vector<t_object *>(l->objects, l->objects + l->count);
}

// ---- The list itself. ----

TEST_F(Things, EmptyListHasNoFirstEntryAndCountsZero) {
    t_objectlist *l = list({});
    EXPECT_EQ(objectlist_count(l), 0);
    EXPECT_EQ(objectlist_getfirst(l), nullptr);
    EXPECT_EQ(objectlist_getfirst(nullptr), nullptr);
    EXPECT_EQ(l->objects, nullptr);
    // Starts at 5 so that the check for 0 proves that objectlist_toatoms wrote the count.
    t_atom_long n = 5;
    t_atom *a = nullptr;
    objectlist_toatoms(l, &n, &a);
    EXPECT_EQ(n, 0);
    // Empty-list answers of the queries over every entry.
    EXPECT_EQ(objectlist_attr_hasdefault(l, S("size")), 1);
    EXPECT_EQ(objectlist_attr_allsaveable(l, S("size")), 0);
    EXPECT_EQ(objectlist_attr_allfrozen(l, S("size")), 0);
    EXPECT_EQ(objectlist_sameclass(l), 0);
    EXPECT_EQ(objectlist_classname(l), nullptr);
    EXPECT_EQ(objectlist_objectname(l), nullptr);
}

// A list keeps order and duplicates: a, b, a stays three entries. It can also be built from atoms,
// either object atoms or pointers carried as longs, as the last argument of
// objectlist_new_fromatoms tells it.
TEST_F(Things, ConstructionCopiesPointersAndTakesAtomsEitherWay) {
    Thing *a = make(), *b = make();
    t_object *objs[] = {O(a), O(b), O(a)};
    t_objectlist *l = list({objs, objs + 3});
    objs[0] = nullptr; // the list keeps its own copy
    EXPECT_EQ(entries(l), (std::vector<t_object *>{O(a), O(b), O(a)}));
    EXPECT_EQ(objectlist_getfirst(l), O(a));

    t_atom asobj[2], aslong[2];
    atom_setobj(asobj, O(b));
    atom_setobj(asobj + 1, O(a));
    // The inspector's "inspectees" form: pointers carried as long values.
    atom_setlong(aslong, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(O(b))));
    atom_setlong(aslong + 1, static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(O(a))));
    t_objectlist *fromobj = objectlist_new_fromatoms(2, asobj, 0);
    lists.push_back(fromobj);
    EXPECT_EQ(entries(fromobj), (std::vector<t_object *>{O(b), O(a)}));
    // The long form works only where an atom's long is wide enough for a pointer, so it is skipped
    // elsewhere.
    if (sizeof(t_atom_long) >= sizeof(void *)) {
        t_objectlist *fromlong = objectlist_new_fromatoms(2, aslong, 1);
        lists.push_back(fromlong);
        EXPECT_EQ(entries(fromlong), (std::vector<t_object *>{O(b), O(a)}));
    }

    t_atom_long n = 0;
    t_atom *out = nullptr;
    objectlist_toatoms(l, &n, &out);
    ASSERT_EQ(n, 3);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(atom_getobj(out + 1), O(b));
    // The atom array from objectlist_toatoms belongs to the caller and is released with
    // sysmem_freeptr.
    sysmem_freeptr(out);
    EXPECT_EQ(objectlist_new(-1, nullptr), nullptr);
}

// Separates the two kinds of comparison. objectlist_same and objectlist_sameobjects need the same
// order, so a b differs from b a; objectlist_matchlist accepts another order but still needs the
// same count and the same objects.
TEST_F(Things, ComparisonsAndSearch) {
    Thing *a = make(), *b = make(), *c = make();
    t_objectlist *ab = list({O(a), O(b)});
    t_objectlist *ab2 = list({O(a), O(b)});
    t_objectlist *ba = list({O(b), O(a)});
    EXPECT_TRUE(objectlist_same(ab, ab2));
    EXPECT_FALSE(objectlist_same(ab, ba));
    t_object *pba[] = {O(b), O(a)}, *pab[] = {O(a), O(b)}, *pac[] = {O(a), O(c)};
    EXPECT_TRUE(objectlist_sameobjects(ab, 2, pab));
    EXPECT_FALSE(objectlist_sameobjects(ab, 2, pba));
    EXPECT_TRUE(objectlist_matchlist(ab, 2, pba));
    EXPECT_FALSE(objectlist_matchlist(ab, 2, pac));
    // The single object given is in the list, but the counts 1 and 2 differ, so there is no match.
    EXPECT_FALSE(objectlist_matchlist(ab, 1, pab));
    t_atom at[2];
    atom_setobj(at, O(a));
    atom_setobj(at + 1, O(b));
    EXPECT_TRUE(objectlist_atom_sameobjects(ab, 2, at));
    EXPECT_FALSE(objectlist_atom_sameobjects(ba, 2, at));
    // A missing list does not equal zero atoms: null answers false even though there is nothing to
    // compare.
    EXPECT_FALSE(objectlist_atom_sameobjects(nullptr, 0, at));
    EXPECT_TRUE(objectlist_contains(ab, O(b)));
    EXPECT_FALSE(objectlist_contains(ab, O(c)));
    EXPECT_FALSE(objectlist_contains(nullptr, O(a)));
    EXPECT_TRUE(objectlist_sameclass(ab));
    EXPECT_EQ(objectlist_classname(ab), S("ol_thing"));
    // An object list is itself an object, so it serves here as an entry of another class. A mixed
    // list has no common class name and answers null.
    t_objectlist *mixed = list({O(a), &ab->ob});
    EXPECT_FALSE(objectlist_sameclass(mixed));
    EXPECT_EQ(objectlist_classname(mixed), nullptr);
}

TEST_F(Things, RemovingTakesOnlyTheLastOccurrence) {
    Thing *a = make(), *b = make(), *c = make();
    t_objectlist *l = list({O(a), O(b), O(a), O(c)});
    // From a b a c the third entry goes, leaving a b c. Taking the first occurrence would have
    // left b a c, so the comparison tells the two apart.
    objectlist_remove(l, O(a));
    EXPECT_EQ(entries(l), (std::vector<t_object *>{O(a), O(b), O(c)}));
    objectlist_remove(l, O(make())); // absent: nothing
    EXPECT_EQ(objectlist_count(l), 3);
    t_objectlist *one = list({O(b)});
    objectlist_remove(one, O(b));
    EXPECT_EQ(objectlist_count(one), 0);
    EXPECT_EQ(objectlist_getfirst(one), nullptr);
    // Removing from a list that is already empty leaves the count at 0.
    objectlist_remove(one, O(b));
    EXPECT_EQ(objectlist_count(one), 0);
}

// ---- Operations on every entry. ----

TEST_F(Things, SetFreezeAndAddAttributesOnEveryEntry) {
    Thing *a = make(), *b = make();
    t_objectlist *l = list({O(a), O(b)});
    t_atom v;
    atom_setfloat(&v, 7.5);
    EXPECT_EQ(objectlist_attr_setvalueof(l, S("size"), 1, &v), ZAM_ERR_NONE);
    EXPECT_EQ(a->size, 7.5);
    EXPECT_EQ(b->size, 7.5);

    objectlist_freeze(l, S("size"), 1);
    EXPECT_TRUE(objectlist_attr_allfrozen(l, S("size")));
    EXPECT_FALSE(objectlist_attr_anyfrozen_deviating(l, S("size")));
    // Written straight into the field, so the live value becomes 3 while the frozen one stays 7.5.
    // That difference is what "deviating" reports, and a's unchanged value still compares equal.
    b->size = 3;
    EXPECT_TRUE(objectlist_attr_anyfrozen_deviating(l, S("size")));
    EXPECT_FALSE(frozen_comparevalue(O(b), S("size")));
    EXPECT_TRUE(frozen_comparevalue(O(a), S("size")));
    objectlist_attr_settofrozenvalue(l, S("size"));
    EXPECT_EQ(b->size, 7.5);
    // With a thawed and b still frozen, "any frozen" holds and "all frozen" does not.
    object_attr_freeze(O(a), S("size"), 0);
    EXPECT_TRUE(objectlist_attr_anyfrozen(l, S("size")));
    EXPECT_FALSE(objectlist_attr_allfrozen(l, S("size")));
    // Thawed: the frozen value is no longer set back.
    a->size = 1;
    objectlist_attr_settofrozenvalue(l, S("size"));
    EXPECT_EQ(a->size, 1);
    EXPECT_FALSE(frozen_comparevalue(O(make()), S("size"))); // never frozen

    t_atom init[2];
    atom_setlong(init, 4);
    atom_setlong(init + 1, 5);
    // Adds a two-value long attribute to the instances rather than to the class. The returned
    // attribute is the one on the first entry, though each entry receives its own.
    t_object *attr = objectlist_addattr(l, S("extra"), S("long"), 0, 2, init);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr, object_attr_get(O(a), S("extra")));
    for (Thing *x : {a, b}) {
        t_atom_long n = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_attr_getvalueof(O(x), S("extra"), &n, &av), ZAM_ERR_NONE);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(atom_getlong(av + 1), 5);
        // object_attr_getvalueof allocated this array because it was called with a null pointer;
        // the caller releases it.
        sysmem_freeptr(av);
        EXPECT_EQ(object_attr_instanceattr(O(x), S("extra")), 1);
    }
    EXPECT_EQ(objectlist_attr_instanceattr(l, S("extra")), 1);
    // Deletes the attribute from both entries, so the lookups afterwards find nothing on either
    // object.
    objectlist_deleteattr(l, S("extra"));
    EXPECT_EQ(object_attr_get(O(a), S("extra")), nullptr);
    EXPECT_EQ(object_attr_get(O(b), S("extra")), nullptr);
}

// Setting units reaches both objects, whereas objectlist_method_cta calls the first entry alone.
// The logs show which objects were reached.
TEST_F(Things, UnitsAndMessagesReachTheObjects) {
    Thing *a = make(), *b = make();
    t_objectlist *l = list({O(a), O(b)});
    objectlist_attr_setunits(l, S("pair"), S("hz"));
    EXPECT_EQ(*a->log, "setunitsym pair hz;");
    EXPECT_EQ(*b->log, "setunitsym pair hz;");
    char buf[16] = "";
    EXPECT_EQ(objectlist_attr_getunits(l, S("pair"), buf, sizeof buf), ZAM_ERR_NONE);
    EXPECT_STREQ(buf, "ms");
    t_atom_long n = 0;
    t_atom *av = nullptr;
    // The unit symbols come from the attribute's "units" setting, "ms hz", so two atoms arrive and
    // the second is hz.
    ASSERT_EQ(objectlist_attr_getunitsyms(l, S("pair"), &n, &av), ZAM_ERR_NONE);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(atom_getsym(av + 1), S("hz"));
    sysmem_freeptr(av);
    // The logs are emptied so that the checks below see nothing but the probe call.
    a->log->clear();
    b->log->clear();
    // The numbers 3 and 4 travel as pointer-sized arguments, and their sum 7 comes back as the
    // pointer returned by thing_probe.
    void *r = objectlist_method_cta(l, S("probe"), reinterpret_cast<void *>(3), reinterpret_cast<void *>(4));
    EXPECT_EQ(reinterpret_cast<t_ptr_int>(r), 7);
    EXPECT_EQ(*a->log, "probe 3 4;");
    EXPECT_EQ(*b->log, ""); // only entry 0
    EXPECT_EQ(objectlist_method_cta(list({}), S("probe"), nullptr, nullptr), nullptr);
}

// ---- One-object queries. ----

TEST_F(Things, InspectableUnlessAliasInvisibleOrUnreadable) {
    Thing *a = make();
    struct Case {
        const char *attr;
        t_atom_long inspectable;
    } cases[] = {{"size", 1}, {"aliased", 0}, {"hidden", 0}, {"secret", 0}, {"nosuch", 0}};
    for (const Case &c : cases) EXPECT_EQ(object_attr_inspectable(O(a), S(c.attr)), c.inspectable) << c.attr;
}

// Checks the flag and name queries on a single object and, where a list form exists, on a list
// holding that object, expecting equal answers. In the numeric column 2 means a floating-point
// value, 1 an integer and 0 neither. A missing attribute still answers: it can be frozen, and its
// label is the name asked for.
TEST_F(Things, AttributeAttributesReadAsFlagsAndNames) {
    Thing *a = make();
    struct Case {
        const char *attr;
        t_atom_long disabled, unique, saveable, numeric, canfreeze;
        const char *label, *editortype; // null: none
    } cases[] = {
        {"size", 0, 0, 1, 2, 1, "Box Size", "flonum"},
        {"count", 1, 1, 0, 1, 0, "count", "number"}, // an empty label falls back to the name
        {"name", 0, 0, 0, 0, 1, "name", "text"},
        {"pair", 0, 0, 0, 0, 1, "pair", "text"}, // an array is not numeric
        {"gain", 0, 0, 0, 2, 1, "gain", "enum"},
        {"hidden", 0, 0, 0, 2, 1, "hidden", nullptr}, // no style at all
        {"nosuch", 0, 0, 0, 0, 1, "nosuch", nullptr},
    };
    t_objectlist *l = list({O(a)});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attr);
        EXPECT_EQ(object_attr_disabled(O(a), S(c.attr)), c.disabled);
        EXPECT_EQ(objectlist_attr_disabled(l, S(c.attr)), c.disabled);
        EXPECT_EQ(object_attr_unique(O(a), S(c.attr)), c.unique);
        EXPECT_EQ(object_attr_saveable(O(a), S(c.attr)), c.saveable);
        EXPECT_EQ(object_attr_numeric(O(a), S(c.attr)), c.numeric);
        EXPECT_EQ(objectlist_attr_numeric(l, S(c.attr)), c.numeric);
        EXPECT_EQ(objectlist_attr_canfreeze(l, S(c.attr)), c.canfreeze);
        EXPECT_EQ(object_attr_getlabel(O(a), S(c.attr)), S(c.label));
        EXPECT_EQ(objectlist_attr_getlabel(l, S(c.attr)), S(c.label));
        // An explicit style such as "enum" is answered as it stands. An empty style is replaced by
        // value kind: flonum for a float, number for a long, text for a symbol or an array.
        EXPECT_EQ(object_attr_geteditortype(O(a), S(c.attr)), c.editortype ? S(c.editortype) : nullptr);
    }
    t_atom_long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(objectlist_attr_getenumvals(l, S("name"), &n, &av), ZAM_ERR_NONE);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(atom_getsym(av + 2), S("three"));
    sysmem_freeptr(av);
    // The array was just freed, so the pointer is cleared before it is passed in again.
    av = nullptr;
    ASSERT_EQ(objectlist_attr_getenumenabled(l, S("name"), &n, &av), ZAM_ERR_NONE);
    ASSERT_EQ(n, 3);
    // The enabled flags run parallel to the enum values: in "1 0 1" the middle flag switches off
    // "two".
    EXPECT_EQ(atom_getlong(av + 1), 0);
    sysmem_freeptr(av);
    // "size" has no enumvals, which is reported as an error and not as an empty array.
    EXPECT_NE(object_attr_getenumvals(O(a), S("size"), &n, &av), ZAM_ERR_NONE);
}

// The style "enum" depends on the attribute's name here: on "fontsize" it turns into the fontsize
// editor, while "gain", also a float with that style, keeps "enum" in the table above.
TEST_F(Things, EnumStyleOnAFontSizeBecomesTheFontSizeEditor) {
    Thing *a = make();
    object_addattr_parse(O(a), "fontsize", S("float64"), 0, "12");
    object_attr_addattr_parse(O(a), "fontsize", "style", S("symbol"), 0, "enum");
    EXPECT_EQ(object_attr_geteditortype(O(a), S("fontsize")), S("fontsize"));
    object_addattr_parse(O(a), "word", S("symbol"), 0, "x");
    object_attr_addattr_parse(O(a), "word", "style", S("symbol"), 0, "text_onesymbol");
    EXPECT_EQ(object_attr_geteditortype(O(a), S("word")), S("text_onesymbol"));
}

// An attribute may be purged when it is a parameter setting and parameter_enable is 0. The switch
// itself is excluded although it shares the category, and turning it on makes "gain" unpurgeable
// without changing that it is a parameter setting.
TEST_F(Things, ParameterSettingsArePurgeableOnlyWhileParameterModeIsOff) {
    Thing *a = make();
    t_objectlist *l = list({O(a)});
    a->parameter_enable = 0;
    EXPECT_TRUE(object_attr_isparam(O(a), S("gain")));
    EXPECT_TRUE(object_attr_params_purgeable(O(a), S("gain")));
    EXPECT_TRUE(objectlist_params_purgeable(l, S("gain")));
    EXPECT_FALSE(object_attr_params_purgeable(O(a), S("parameter_enable")));
    EXPECT_FALSE(object_attr_params_purgeable(O(a), S("size"))); // not a parameter setting
    EXPECT_FALSE(object_attr_isparam(O(a), S("size")));
    a->parameter_enable = 1;
    EXPECT_FALSE(object_attr_params_purgeable(O(a), S("gain")));
    EXPECT_TRUE(objectlist_attr_isparam(l, S("gain")));
    // An object without a parameter mode has no parameter attributes.
    t_objectlist *other = list({&list({})->ob});
    EXPECT_FALSE(objectlist_attr_isparam(other, S("gain")));
}

// Typed reads look at the first entry, so b's 9 must not show up in any answer.
TEST_F(Things, TypedReadsOfTheFirstEntry) {
    Thing *a = make(), *b = make();
    a->size = 0.1;
    a->name = S("alpha");
    a->count = 300;
    b->size = 9;
    t_objectlist *l = list({O(a), O(b)});
    // 0.1 as a double and 0.1f widened to a double differ, so the exact comparison proves that the
    // value passed through 32 bits.
    EXPECT_EQ(objectlist_attr_getfloat(l, S("size")), static_cast<double>(0.1f)); // read as a 32-bit float
    EXPECT_EQ(objectlist_attr_getsym(l, S("name")), S("alpha"));
    // 300 does not fit in a char; the conversion keeps the low 8 bits, 300 - 256 = 44.
    EXPECT_EQ(objectlist_attr_getchar(l, S("count")), static_cast<char>(300));
    EXPECT_EQ(objectlist_attr_get(l, S("size")), object_attr_get(O(a), S("size")));
    EXPECT_TRUE(objectlist_attr_usercanset(l, S("size")));
    t_atom_long n = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(objectlist_attr_getvalueof(l, S("size"), &n, &av), ZAM_ERR_NONE);
    EXPECT_FLOAT_EQ(atom_getfloat(av), 0.1f);
    sysmem_freeptr(av);
}

// ---- Text of a value. ----

struct Texter {
    t_object ob;
    // Owned log on the heap, handled as in Thing: created after object_alloc and deleted by
    // texter_free.
    std::string *log;
};
void *texter_getattrtext(Texter *x, t_symbol *name, t_atom *, t_atom_long *len, char **text) {
    *x->log += std::string("getattrtext ") + name->s_name;
    *text = static_cast<char *>(sysmem_newptr(6));
    // Six bytes hold the five letters and the terminator, while the reported length leaves the
    // terminator out. The buffer comes from sysmem_newptr, and whoever asked for the text releases
    // it.
    snprintf(*text, 6, "inner");
    *len = 5;
    return nullptr;
}
void *texter_free(Texter *x) {
    delete x->log;
    return nullptr;
}

// Shows how values turn into text: a whole float keeps its point, so 3 becomes "3.", array
// elements are separated by spaces, and a symbol containing a space is quoted.
TEST_F(Things, ValueTextByKindOfValue) {
    Thing *a = make();
    a->size = 2.5;
    a->name = S("two words");
    a->pair[0] = 1.25;
    a->pair[1] = 3;
    struct Case {
        const char *attr;
        const char *text;
    } cases[] = {{"size", "2.5"}, {"pair", "1.25 3."}, {"name", "\"two words\""}};
    for (const Case &c : cases) {
        t_atom_long len = 0;
        char *text = nullptr;
        EXPECT_EQ(object_attr_gettext(O(a), S(c.attr), &len, &text), ZAM_ERR_NONE);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text) << c.attr;
        sysmem_freeptr(text);
    }
    // The one-symbol editor never quotes.
    object_attr_addattr_parse(O(a), "name", "style", S("symbol"), 0, "text_onesymbol");
    t_atom_long len = 0;
    char *text = nullptr;
    object_attr_gettext(O(a), S("name"), &len, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "two words");
    sysmem_freeptr(text);

    // Frozen: the frozen value with two decimals at most.
    a->size = 1.23456;
    object_attr_freeze(O(a), S("size"), 1);
    // The live value moves away after freezing, so the two texts differ: "1.23" from the frozen
    // 1.23456 and "8." from the field.
    a->size = 8;
    t_objectlist *l = list({O(a)});
    text = nullptr;
    EXPECT_EQ(objectlist_attr_gettext_frozen(l, S("size"), 1, &len, &text), ZAM_ERR_NONE);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "1.23");
    sysmem_freeptr(text);
    text = nullptr;
    objectlist_attr_gettext(l, S("size"), &len, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "8.");
    sysmem_freeptr(text);
}

// Asks for the text of a missing attribute, live and frozen. Both give an empty text and
// ZAM_ERR_NONE, so a caller can use the pointer without checking for null.
TEST_F(Things, NoValueGivesTheSharedEmptyTextNeverNull) {
    Thing *a = make();
    for (t_atom_long frozen : {0, 1}) {
        // Starts at 9 so that the later check shows that the length was really set to 0.
        t_atom_long len = 9;
        char *text = nullptr;
        EXPECT_EQ(object_attr_gettext_frozen(O(a), S("nosuch"), frozen, &len, &text), ZAM_ERR_NONE);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(len, 0);
        char *again = nullptr;
        object_attr_gettext_frozen(O(a), S("nosuch"), frozen, &len, &again);
        // Because the same buffer is handed out again, this text is not released here, unlike the
        // text of a real value.
        EXPECT_EQ(again, text); // one shared buffer
    }
    // Not frozen: the frozen text is empty too.
    t_atom_long len = 0;
    char *text = nullptr;
    // "size" exists but was not frozen on this object, so there is no frozen value to print.
    object_attr_gettext_frozen(O(a), S("size"), 1, &len, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
}

// When the attribute's value is an object, the text comes from that object's own getattrtext
// method, which receives the attribute's name. The log confirms one such call.
TEST_F(Things, AnObjectValueAsksItsObjectForText) {
    static t_class *tc = [] {
        t_class *k = class_new("ol_texter", nullptr, as_method(texter_free), sizeof(Texter), nullptr, 0);
        class_addmethod(k, as_method(texter_getattrtext), "getattrtext", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    auto *t = static_cast<Texter *>(object_alloc(tc));
    t->log = new std::string;
    Thing *a = make();
    a->target = &t->ob;
    t_atom_long len = 0;
    char *text = nullptr;
    object_attr_gettext(O(a), S("target"), &len, &text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "inner");
    EXPECT_EQ(*t->log, "getattrtext target");
    sysmem_freeptr(text);
    // The texter was allocated directly and not through make(), so the test frees it itself.
    object_free(t);
}

// A single atom is copied with its type kept, so 4 stays a long. Several atoms are joined with
// spaces into one symbol, and no atoms give an empty symbol.
TEST(Decomma, OneAtomCopiedSeveralJoined) {
    t_atom in[3], out;
    atom_setlong(in, 4);
    jinspector_decomma(1, in, &out);
    EXPECT_EQ(atom_gettype(&out), A_LONG);
    EXPECT_EQ(atom_getlong(&out), 4);
    atom_setsym(in + 1, S("b"));
    atom_setfloat(in + 2, 0.5);
    jinspector_decomma(3, in, &out);
    EXPECT_EQ(atom_getsym(&out), S("4 b 0.5"));
    jinspector_decomma(0, nullptr, &out);
    EXPECT_EQ(atom_getsym(&out), S(""));
}

// ---- Symbol holders. ----

TEST_F(Things, SymbolsKeptInObexAndClassExtraData) {
    Thing *a = make();
    t_symbol *s = nullptr;
    EXPECT_EQ(object_obex_store_symbol(O(a), S("tab"), S("Color")), ZAM_ERR_NONE);
    object_obex_lookup_symbol(O(a), S("tab"), &s);
    EXPECT_EQ(s, S("Color"));
    object_obex_store_symbol(O(a), S("tab"), S("Font")); // replaced
    object_obex_lookup_symbol(O(a), S("tab"), &s);
    EXPECT_EQ(s, S("Font"));
    // An ordinary object under the key is not taken for a symbol; s still holds Font from the
    // lookup before, so the null check proves that it was overwritten.
    object_obex_store(O(a), S("other"), O(make())); // not a holder
    object_obex_lookup_symbol(O(a), S("other"), &s);
    EXPECT_EQ(s, nullptr);
    // The entry is taken out again. The stored thing was created with make(), so TearDown frees
    // it.
    object_obex_chuck(O(a), S("other"));
    object_obex_lookup_symbol(O(a), S("missing"), &s);
    EXPECT_EQ(s, nullptr);

    t_class *c = thing_class();
    // The class outlives this test, since thing_class() keeps it in a static, and the stored
    // symbol stays with it.
    EXPECT_EQ(class_extra_store_symbol(c, S("ol_lasttab"), S("Basic")), ZAM_ERR_NONE);
    EXPECT_EQ(class_extra_lookup_symbol(c, S("ol_lasttab"), &s), ZAM_ERR_NONE);
    EXPECT_EQ(s, S("Basic"));
    class_extra_lookup_symbol(c, S("ol_none"), &s);
    EXPECT_EQ(s, nullptr);
}

// ---- Boxes in a patcher. ----

using PlainBox = boxtest::SelfBox<0, 1, 77>;

// Fixture around a patcher loaded from text with four boxes: a and b hold "+" objects, c holds
// "*", and d is a box of the test's own class. The font size 12 given to the first three is the
// value that the undo tests expect back.
class Boxes : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture is set up again for each test, but the box class should be registered just
        // once per process. It must exist before the patcher text that names it is loaded.
        if (!PlainBox::cls()) class_register(S("box"), PlainBox::setup("ol_plainbox", 0));
        const std::string json =
            "{ \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 400.0, 300.0 ], \"boxes\" : [ "
            "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ 1\", \"id\" : \"a\", \"patching_rect\" : [ 10.0, 10.0, 40.0, 22.0 ], \"fontsize\" : 12.0 } }, "
            "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"+ 2\", \"id\" : \"b\", \"patching_rect\" : [ 10.0, 60.0, 40.0, 22.0 ], \"fontsize\" : 12.0 } }, "
            "{ \"box\" : { \"zamclass\" : \"newobj\", \"text\" : \"* 2\", \"id\" : \"c\", \"patching_rect\" : [ 10.0, 110.0, 40.0, 22.0 ], \"fontsize\" : 12.0 } }, "
            "{ \"box\" : { \"zamclass\" : \"ol_plainbox\", \"id\" : \"d\", \"patching_rect\" : [ 100.0, 10.0, 40.0, 22.0 ] } } "
            "], \"lines\" : [ ] }";
        p = treetest::load_text(treetest::file_json(json));
        ASSERT_NE(p, nullptr);
        ctl = jpatcher_get_controller(p);
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use p and
        // ctl without checks of their own.
        ASSERT_NE(ctl, nullptr);
    }
    void TearDown() override {
        for (t_objectlist *l : lists) object_free(l);
        // TearDown also runs when SetUp failed, so p may still be null here. The controller was
        // obtained from the patcher and is not freed separately.
        if (p) object_free(p);
    }
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    // Builds a list of boxes in the order of the given ids; TearDown frees the list, while the
    // boxes stay with the patcher.
    t_objectlist *boxes(std::vector<const char *> ids) {
        std::vector<t_object *> o;
        for (const char *id : ids) o.push_back(box(id));
        t_objectlist *l = objectlist_new(static_cast<t_atom_long>(o.size()), o.data());
        lists.push_back(l);
        return l;
    }
    // Counts the commands on the undo stack of the current context, or 0 when there is no history
    // or stack yet. Tests compare the count before and after a change, so steps recorded earlier
    // do not matter.
    t_atom_long undo_steps() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        t_jundo_commandgroup *g = h ? jundo_getundostack(h, jundo_getcurrentcontext(h)) : nullptr;
        return g ? jundo_commandgroup_numcommands(g) : 0;
    }
    void undo() {
        t_jundo *h = jpatchercontroller_gethistory(ctl);
        jundo_undo(h);
    }
    t_object *p = nullptr, *ctl = nullptr;
    std::vector<t_objectlist *> lists;
};

// A box is named after the object inside it and without its arguments, so "+ 1" and "+ 2" share
// the name "+". Boxes with different names give "multiple objects".
TEST_F(Boxes, DisplayNamesOfBoxes) {
    struct Case {
        std::vector<const char *> ids;
        const char *name;
    } cases[] = {
        {{"a"}, "+"},
        {{"a", "b"}, "+"},
        {{"a", "c"}, "multiple objects"},
        {{"d"}, "ol_plainbox"}, // no inner object: the box's own class
        {{"d", "a"}, "multiple objects"},
    };
    for (const Case &c : cases) EXPECT_EQ(objectlist_objectname(boxes(c.ids)), S(c.name)) << c.name;
    EXPECT_EQ(jinspector_objectname(box("a")), S("+"));
    reinterpret_cast<t_jbox *>(box("a"))->b_inspectbox = 1; // an inspector box names itself
    EXPECT_EQ(jinspector_objectname(box("a")), S("newobj"));
    // Switched back off so that the checks below see box a as an ordinary box again.
    reinterpret_cast<t_jbox *>(box("a"))->b_inspectbox = 0;

    // Replaces each box by the object inside it and keeps the order. Box d has no inner object, so
    // the box itself stays in the list.
    t_objectlist *inner = objectlist_fromboxobjectlist(boxes({"a", "c", "d"}));
    lists.push_back(inner);
    ASSERT_EQ(objectlist_count(inner), 3);
    EXPECT_EQ(object_classname(inner->objects[0]), S("+"));
    EXPECT_EQ(object_classname(inner->objects[1]), S("*"));
    EXPECT_EQ(inner->objects[2], box("d"));
}

// Setting an attribute through the controller changes three boxes but adds a single undo step, so
// one undo has to bring all three back to 12.
TEST_F(Boxes, SetAttrIsOneUndoStepOverEveryBox) {
    t_objectlist *l = boxes({"a", "b", "c"});
    const t_atom_long before = undo_steps();
    t_atom v;
    atom_setfloat(&v, 20.0);
    objectlist_setattr(l, S("fontsize"), ctl, 1, &v);
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getfloat(box(id), S("fontsize")), 20.0) << id;
    EXPECT_EQ(undo_steps(), before + 1);
    undo();
    for (const char *id : {"a", "b", "c"}) EXPECT_EQ(object_attr_getfloat(box(id), S("fontsize")), 12.0) << id;
    // An empty list changes nothing and records nothing.
    objectlist_setattr(boxes({}), S("fontsize"), ctl, 1, &v);
    EXPECT_EQ(object_attr_getfloat(box("a"), S("fontsize")), 12.0);
}

// Applies a dictionary entry to each box of the list. Like objectlist_setattr this counts as one
// undo step, though no controller is passed in.
TEST_F(Boxes, ApplyPastesTheDictionaryInOneTransaction) {
    t_objectlist *l = boxes({"a", "b"});
    const t_atom_long before = undo_steps();
    t_dictionary *d = dictionary_new();
    dictionary_appendfloat(d, S("fontsize"), 16.0);
    objectlist_apply(l, S("fontsize"), d);
    // The dictionary is released right after the call, so the checks below show that the applied
    // values do not depend on it.
    object_free(d);
    EXPECT_EQ(object_attr_getfloat(box("a"), S("fontsize")), 16.0);
    EXPECT_EQ(object_attr_getfloat(box("b"), S("fontsize")), 16.0);
    EXPECT_EQ(undo_steps(), before + 1);
    undo();
    EXPECT_EQ(object_attr_getfloat(box("a"), S("fontsize")), 12.0);
    EXPECT_EQ(object_attr_getfloat(box("b"), S("fontsize")), 12.0);
}

// The entry here is the patcher itself and not a box. objectlist_attr_setvalueof is given no
// controller, yet the change still has to appear as one undo step.
TEST_F(Boxes, APatcherEntryIsSetThroughItsController) {
    t_objectlist *l = objectlist_new(1, &p);
    lists.push_back(l);
    const t_atom_long before = undo_steps();
    t_atom v[4];
    // bgcolor takes four components, each set to the same 0.5.
    for (int i = 0; i < 4; i++) atom_setfloat(v + i, 0.5);
    EXPECT_EQ(objectlist_attr_setvalueof(l, S("bgcolor"), 4, v), ZAM_ERR_NONE);
    EXPECT_EQ(undo_steps(), before + 1);
}

// A client attached to every entry hears each entry's notification.
struct Listener {
    t_object ob;
    // Owned list of senders, created after object_alloc and deleted by listener_free. It keeps the
    // order in which notifications arrive.
    std::vector<t_object *> *heard;
};
// Records the sender of "ol_ping" and ignores other messages, so notifications from elsewhere
// cannot disturb the expected list.
void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *sender, void *) {
    if (msg == gensym("ol_ping")) x->heard->push_back(static_cast<t_object *>(sender));
    return nullptr;
}
void *listener_free(Listener *x) {
    delete x->heard;
    return nullptr;
}

// One attach call subscribes the client to both boxes, and each box then sends its own
// notification in list order. After the detach a second ping must leave the count at 2.
TEST_F(Boxes, AttachedClientHearsEveryEntryUntilDetached) {
    static t_class *lc = [] {
        t_class *k = class_new("ol_listener", nullptr, as_method(listener_free), sizeof(Listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    auto *c = static_cast<Listener *>(object_alloc(lc));
    c->heard = new std::vector<t_object *>;
    t_objectlist *l = boxes({"a", "d"});
    objectlist_attach(l, &c->ob);
    objectlist_notify(l, S("ol_ping"), nullptr);
    EXPECT_EQ(*c->heard, (std::vector<t_object *>{box("a"), box("d")}));
    objectlist_detach(l, &c->ob);
    objectlist_notify(l, S("ol_ping"), nullptr);
    EXPECT_EQ(c->heard->size(), 2u);
    // The client is freed after it has been detached and while the patcher's boxes still exist;
    // the fixture does not know about it.
    object_free(c);
}

} // namespace
