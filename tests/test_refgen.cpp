// Reference page skeletons: the sections of a class's page, its inlets and
// outlets from the assistance texts, its messages and their argument types,
// its attributes, the box page and the patcher page, the colour menu item,
// finder categories, and generating twice into one page.
#include "refgen_test_support.h"

#include <cstddef>
#include <cstring>

using namespace rgtest;

namespace {

// Instance data for the test classes. Memory comes from object_alloc with sizeof(Thing), and the
// attributes registered in add_common reach the fields through offsetof, so a field's C type and
// array length must agree with the type name and count given there: gain as float64, mode as char,
// bgcolor as four float32, brgb as three. A mismatch would make attribute access read or write
// past the field. The object header has to stay first.
struct Thing {
    t_object ob;
    void *obex;
    double gain;
    char mode;
    t_atom_long hidden;
    t_atom_long boxonly;
    t_atom_long notboxonly;
    float bgcolor[4];
    float brgb[3];
    float color[4];
};

// Assistance for inlets 0 and 2 and outlet 0 only; outlet 1 answers a text
// with the characters XML reserves.
void thing_assist(Thing *, void *, long kind, long n, char *s) {
    if (kind == 1 && n == 0) std::strcpy(s, "bang, set: the input");
    if (kind == 1 && n == 2) std::strcpy(s, "third inlet");
    if (kind == 2 && n == 0) std::strcpy(s, "output");
    if (kind == 2 && n == 1) std::strcpy(s, "a < b & \"c\"");
}
// One handler serves all the ordinary messages, since the tests look at registered names and
// argument types and not at what a message does.
void *thing_any(Thing *) { return nullptr; }

// Declared ahead because both class functions take its address. Instance gets its memory from
// object_alloc and does not go through this maker, so a body that returns null is enough.
void *thing_new(t_symbol *, long, t_atom *);
void thing_free(Thing *) {}

// Gives both classes the same messages and attributes, so a difference between their pages comes
// from class_set_ui, the class name or the finder categories. Both callers run it before
// class_register. Changing a row here changes the lists expected further down: assist and
// privatestuff are A_CANT and stay off the page, while mousedown, also A_CANT, is documented there
// as (mouse).
void add_common(t_class *k) {
    class_obexoffset_set(k, offsetof(Thing, obex));
    class_addmethod(k, as_method(thing_any), "bang", 0);
    class_addmethod(k, as_method(thing_assist), "assist", A_CANT, 0);
    // The 0 ends the type list. The two types before it become the arguments with ids 0 and 1,
    // shown on the page as symbol and int.
    class_addmethod(k, as_method(thing_any), "set", A_SYM, A_LONG, 0);
    class_addmethod(k, as_method(thing_any), "anything", A_GIMME, 0);
    class_addmethod(k, as_method(thing_any), "int", A_LONG, 0);
    class_addmethod(k, as_method(thing_any), "mousedown", A_CANT, 0);
    class_addmethod(k, as_method(thing_any), "privatestuff", A_CANT, 0);
    class_addattr(k, attr_offset_new("gain", gensym("float64"), 0, nullptr, nullptr, offsetof(Thing, gain)));
    // The inner quotes keep the whole phrase, spaces included, as one symbol when the string is
    // parsed. The ampersand makes the label a check on escaping too.
    class_attr_addattr_parse(k, "gain", "label", gensym("symbol"), 0, "\"Gain & level\"");
    class_addattr(k, attr_offset_new("mode", gensym("char"), 0, nullptr, nullptr, offsetof(Thing, mode)));
    class_addattr(k, attr_offset_new("hidden", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, hidden)));
    class_attr_addattr_parse(k, "hidden", "invisible", gensym("long"), 0, "1");
    class_addattr(k, attr_offset_new("boxonly", gensym("long"), 0, nullptr, nullptr, offsetof(Thing, boxonly)));
    class_attr_addattr_parse(k, "boxonly", "jboxattr", gensym("long"), 0, "1");
    class_addattr(k, attr_offset_new("notboxonly", gensym("long"), 0, nullptr, nullptr,
                                     offsetof(Thing, notboxonly)));
    // The value matters, not just the presence of jboxattr: with 1 an attribute moves to the box
    // page, while this one, with 2, is expected on neither the class page nor the box page.
    class_attr_addattr_parse(k, "notboxonly", "jboxattr", gensym("long"), 0, "2");
    class_addattr(k, attr_offset_array_new("bgcolor", gensym("float32"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(Thing, bgcolor)));
    class_attr_addattr_parse(k, "bgcolor", "style", gensym("symbol"), 0, "rgba");
    class_addattr(k, attr_offset_array_new("brgb", gensym("float32"), 3, 0, nullptr, nullptr, 0,
                                           offsetof(Thing, brgb)));
    // The alias works together with the rgba style set on bgcolor above. The pair turns brgb, with
    // three floats against four, into a legacy entry, so it is missing from the ordinary attribute
    // names.
    class_attr_addattr_parse(k, "brgb", "alias", gensym("symbol"), 0, "bgcolor");
    class_addattr(k, attr_offset_array_new("color", gensym("float32"), 4, 0, nullptr, nullptr, 0,
                                           offsetof(Thing, color)));
    // In the user-interface class this hidden colour brings the Color menu item. The plain class
    // hides it as well but gets no menuitemlist, as its expected section list shows.
    class_attr_addattr_parse(k, "color", "invisible", gensym("long"), 0, "1");
}

// Returns a reference to the static pointer, so thing_class can both test it and fill it in
// through the same call. It is null until the class has been registered.
t_class *&plain_class() {
    static t_class *c = nullptr;
    return c;
}

// Builds and registers the class on the first call and returns the same pointer afterwards. The
// finder entries sit inside the guard too, so the class is filed once under each of its two
// categories however many tests ask for it.
t_class *thing_class() {
    if (!plain_class()) {
        t_class *k = class_new("rg_thing", as_method(thing_new), as_method(thing_free), sizeof(Thing), nullptr,
                               A_GIMME, 0);
        add_common(k);
        class_register(gensym("nobox"), k);
        plain_class() = k;
        finder_symaddclass(nullptr, gensym("Control"), gensym("rg_thing"), nullptr);
        finder_symaddclass(nullptr, gensym("Math"), gensym("rg_thing"), nullptr);
    }
    return plain_class();
}

// A box class whose name holds characters XML reserves.
t_class *ui_class() {
    // The lambda runs once, when the function is first entered. It marks the class as a
    // user-interface class before registering it, and adds no finder categories:
    // FinderCategoriesBecomeTags needs a class that has none.
    static t_class *c = [] {
        t_class *k = class_new("rg<ui&>", as_method(thing_new), as_method(thing_free), sizeof(Thing), nullptr,
                               A_GIMME, 0);
        add_common(k);
        class_set_ui(k);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

void *thing_new(t_symbol *, long, t_atom *) { return nullptr; }

// Owns one object of the given class for the length of a scope and frees it at the end. The object
// is made without a box or patcher, so tests pass ob() both as the object and as its box.
struct Instance {
    Thing *x;
    explicit Instance(t_class *c) {
        x = static_cast<Thing *>(object_alloc(c));
        // Two inlets are added to the leftmost one the object already has, which gives ids 0, 1
        // and 2; that is why thing_assist can answer for a third inlet. Outlets have no such
        // extra, so the two made below are ids 0 and 1.
        inlet_new(x, nullptr);
        inlet_new(x, nullptr);
        outlet_new(x, nullptr);
        outlet_new(x, nullptr);
    }
    ~Instance() { object_free(x); }
    t_object *ob() const { return &x->ob; }
};

// A generated page of the plain class, instance and box given.
struct Page : Doc {
    // The Doc base is built first and this member next, so both the document and the object exist
    // when the constructor body generates the page. On the way out the object is freed before the
    // document.
    Instance inst{thing_class()};
    explicit Page(const char *pagename = "rg_thing", t_atom_long merge = 0) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor. A failed generation is therefore reported but the test
        // goes on, which is why some tests check the root for null.
        EXPECT_EQ(object_refpage_generate(thing_class(), inst.ob(), inst.ob(), gensym(pagename), d, merge), 0);
    }
};

// Keeps the order of the elements and any repeats, so comparing the result with a list checks
// order and count as well as the names.
std::vector<std::string> names_of(const std::vector<t_xmltree_node *> &els, const char *key = "name") {
    std::vector<std::string> out;
    for (t_xmltree_node *e : els) out.push_back(attr(e, key));
    return out;
}

TEST(RefgenPage, HasItsSectionsInOrderWithPlaceholders) {
    Page p;
    t_xmltree_node *r = p.root();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(attr(r, "name"), "rg_thing");
    // The comparison is exact, so a new section, a missing one or a changed order fails here. This
    // page is made with an instance; without one the inlet and outlet lists are absent.
    EXPECT_EQ(tags(r), (std::vector<std::string>{"digest", "description", "metadatalist", "inletlist", "outletlist",
                                                 "objarglist", "methodlist", "attributelist", "examplelist",
                                                 "seealsolist"}));
    // Eight comments for ten sections: digest and description come first and have no comment of
    // their own.
    EXPECT_EQ(comments(r), (std::vector<std::string>{"METADATA", "INLETS", "OUTLETS", "ARGUMENTS", "MESSAGES",
                                                     "ATTRIBUTES", "EXAMPLE", "SEEALSO"}));
    EXPECT_EQ(text(child(r, "digest")), "TEXT_HERE");
    t_xmltree_node *objarg = child(child(r, "objarglist"), "objarg");
    EXPECT_EQ(attr(objarg, "id"), "0");
    EXPECT_EQ(attr(objarg, "name"), "OBJARG_NAME");
    EXPECT_EQ(attr(objarg, "type"), "OBJARG_TYPE");
    EXPECT_EQ(attr(objarg, "optional"), "0");
    t_xmltree_node *seealso = child(child(r, "seealsolist"), "seealso");
    EXPECT_EQ(attr(seealso, "name"), "bogus");
    EXPECT_EQ(text(seealso), "TEXT_HERE");
    t_xmltree_node *example = child(child(r, "examplelist"), "example");
    EXPECT_EQ(attr(example, "caption"), "");
    EXPECT_EQ(attr(example, "img"), "");

    // The document: declaration, style sheet, the comment of a template.
    const std::string text = xml(p.d);
    // Position 0 means nothing, not even white space, may come before the declaration. An XML
    // declaration is only valid at the very start of a file.
    EXPECT_EQ(text.find("<?xml version=\"1.0\" encoding=\"utf-8\""), 0u) << text;
    EXPECT_NE(text.find("<?xml-stylesheet href=\"./_v19_ref.xsl\" type=\"text/xsl\"?>"), std::string::npos);
    EXPECT_EQ(comments(N(p.d)),
              (std::vector<std::string>{
                  "Data marked TEXT_HERE, INLET_NAME, OUTLET_NAME, ARG_NAME and ARG_TYPE need to be filled in"}));
    Page final_page("rg_thing", 1);
    ASSERT_EQ(comments(N(final_page.d)).size(), 1u);
    // rfind with a start position of 0 can match only at the beginning, so this is a prefix test
    // and leaves the rest of the comment free to change.
    EXPECT_EQ(comments(N(final_page.d))[0].rfind("This is an automatically generated file.", 0), 0u);
}

TEST(RefgenPage, ListsInletsAndOutletsThatHaveAssistance) {
    Page p;
    t_xmltree_node *inlets = child(p.root(), "inletlist");
    // The ids are the real inlet numbers and are not closed up: inlet 1 gives no text and is left
    // out, yet the third inlet keeps id 2 and does not become 1.
    EXPECT_EQ(names_of(children(inlets, "inlet"), "id"), (std::vector<std::string>{"0", "2"}));
    t_xmltree_node *in0 = child(inlets, "inlet", "id", "0");
    EXPECT_EQ(attr(in0, "name"), "INLET_NAME");
    EXPECT_EQ(text(child(in0, "digest")), "bang, set: the input");
    EXPECT_EQ(text(child(in0, "description")), "TEXT_HERE");
    t_xmltree_node *outlets = child(p.root(), "outletlist");
    EXPECT_EQ(names_of(children(outlets, "outlet"), "id"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(attr(child(outlets, "outlet", "id", "0"), "name"), "OUTLET_NAME");
    // The tree holds the text as the object wrote it; the file escapes it once.
    EXPECT_EQ(text(child(child(outlets, "outlet", "id", "1"), "digest")), "a < b & \"c\"");
    // Escaping twice would write &amp;lt; in place of &lt;, and this search would then find
    // nothing.
    EXPECT_NE(xml(p.d).find("a &lt; b &amp; &quot;c&quot;"), std::string::npos);
}

TEST(RefgenPage, WithoutAnObjectLeavesOutWhatOnlyAnInstanceTells) {
    Doc d;
    // The class alone is given, with neither object nor box. That still counts as success and
    // returns 0; only the parts that need an instance are left out.
    ASSERT_EQ(object_refpage_generate(thing_class(), nullptr, nullptr, gensym("rg_thing"), d.d, 0), 0);
    t_xmltree_node *r = d.root();
    EXPECT_EQ(child(r, "inletlist"), nullptr);
    EXPECT_EQ(child(r, "outletlist"), nullptr);
    // Public messages are filtered by an instance; the private mouse
    // handler is documented without one.
    EXPECT_EQ(names_of(children(child(r, "methodlist"), "method")), (std::vector<std::string>{"(mouse)"}));
    EXPECT_NE(child(r, "attributelist"), nullptr);
    // The comments stay where the lists would be.
    auto c = comments(r);
    EXPECT_NE(std::find(c.begin(), c.end(), "INLETS"), c.end());
    EXPECT_NE(std::find(c.begin(), c.end(), "OUTLETS"), c.end());
    // A null class and a null document are both refused with -1. The document from the first call
    // is passed again here, after the checks on its content are done.
    EXPECT_EQ(object_refpage_generate(nullptr, nullptr, nullptr, gensym("x"), d.d, 0), -1);
    EXPECT_EQ(object_refpage_generate(thing_class(), nullptr, nullptr, gensym("x"), nullptr, 0), -1);
}

TEST(RefgenPage, DocumentsMessagesInOrderWithArgumentTypes) {
    Page p;
    t_xmltree_node *methods = child(p.root(), "methodlist");
    // This order is neither that of registration, where set comes before anything and int, nor
    // alphabetical. bang, int, anything and (mouse) lead, and set, which has no fixed place among
    // them, follows.
    EXPECT_EQ(names_of(children(methods, "method")),
              (std::vector<std::string>{"bang", "int", "anything", "(mouse)", "set"}));
    t_xmltree_node *set = child(methods, "method", "name", "set");
    auto args = children(child(set, "arglist"), "arg");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(attr(args[0], "id"), "0");
    EXPECT_EQ(attr(args[0], "type"), "symbol");
    EXPECT_EQ(attr(args[0], "name"), "ARG_NAME");
    EXPECT_EQ(attr(args[0], "optional"), "0");
    EXPECT_EQ(attr(args[1], "id"), "1");
    EXPECT_EQ(attr(args[1], "type"), "int");
    // A_GIMME takes any arguments, so it is documented as a single argument of type list rather
    // than as an empty argument list.
    auto any = children(child(child(methods, "method", "name", "anything"), "arglist"), "arg");
    ASSERT_EQ(any.size(), 1u);
    EXPECT_EQ(attr(any[0], "type"), "list");
    // A message without typed arguments has no arglist at all, as opposed to an empty one.
    EXPECT_EQ(child(child(methods, "method", "name", "(mouse)"), "arglist"), nullptr);
    EXPECT_EQ(text(child(set, "digest")), "TEXT_HERE");
}

TEST(RefgenPage, AnObjectBoxDocumentsTheMessagesOfItsObject) {
    t_class *newobj = class_findbyname(gensym("box"), gensym("newobj"));
    ASSERT_NE(newobj, nullptr);
    Instance inst(thing_class());
    Doc d;
    // The class handed in is newobj but the object is an rg_thing. The expected names are those of
    // the page made straight from thing_class, so the messages are taken from the object and not
    // from the box class.
    ASSERT_EQ(object_refpage_generate(newobj, inst.ob(), inst.ob(), gensym("rg_thing"), d.d, 0), 0);
    EXPECT_EQ(names_of(children(child(d.root(), "methodlist"), "method")),
              (std::vector<std::string>{"bang", "int", "anything", "(mouse)", "set"}));
}

TEST(RefgenPage, DocumentsVisibleAttributesWithTypesAccessAndLabels) {
    Page p;
    t_xmltree_node *list = child(p.root(), "attributelist");
    // The names come out alphabetically, although gain and mode were registered before bgcolor.
    // brgb is also missing, because it is written under another tag, attribute_rgb_legacy.
    EXPECT_EQ(names_of(children(list, "attribute")), (std::vector<std::string>{"bgcolor", "gain", "mode"}))
        << "hidden is invisible, color too, boxonly and notboxonly belong to the box page";
    t_xmltree_node *gain = child(list, "attribute", "name", "gain");
    // The page uses fewer type names than the class does: float64 becomes float here, and char
    // becomes int for mode below. TypeNames checks the whole mapping.
    EXPECT_EQ(attr(gain, "type"), "float");
    EXPECT_EQ(attr(gain, "size"), "1");
    EXPECT_EQ(attr(gain, "get"), "1");
    EXPECT_EQ(attr(gain, "set"), "1");
    EXPECT_EQ(text(child(gain, "digest")), "Gain & level");
    EXPECT_EQ(attr(child(list, "attribute", "name", "mode"), "type"), "int");
    // mode has no label attribute, so its digest keeps the placeholder where gain shows its label.
    EXPECT_EQ(text(child(child(list, "attribute", "name", "mode"), "digest")), "TEXT_HERE");
    EXPECT_EQ(attr(child(list, "attribute", "name", "bgcolor"), "size"), "4");
    // The label is the attribute's own meta attribute, with its value.
    t_xmltree_node *meta = child(child(gain, "attributelist"), "attribute", "name", "label");
    ASSERT_NE(meta, nullptr) << xml(p.d);
    EXPECT_EQ(attr(meta, "value"), "Gain & level");
    EXPECT_EQ(attr(meta, "type"), "symbol");
}

TEST(RefgenPage, AnAliasOfAnRgbaAttributeIsALegacyEntry) {
    Page p;
    t_xmltree_node *legacy = child(child(p.root(), "attributelist"), "attribute_rgb_legacy", "name", "brgb");
    ASSERT_NE(legacy, nullptr) << xml(p.d);
    EXPECT_EQ(text(child(legacy, "digest")), "Legacy RGB alias");
    t_xmltree_node *d = child(legacy, "description");
    EXPECT_EQ(tags(d), (std::vector<std::string>{"m", "at", "link"}));
    EXPECT_EQ(text(child(d, "m")), "brgb");
    EXPECT_EQ(text(child(d, "at")), "bgcolor");
    EXPECT_EQ(attr(child(d, "link"), "name"), "zamcolor");
    // Only the text directly inside the description is compared. The words held by the m, at and
    // link children drop out, which leaves the leading space and the two double spaces where those
    // elements sit.
    EXPECT_EQ(text(d), " is a legacy RGB alias for the  RGBA attribute. See  for more information.");
}

TEST(RefgenPage, FinderCategoriesBecomeTags) {
    Page p;
    t_xmltree_node *meta = child(p.root(), "metadatalist");
    auto all = children(meta, "metadata");
    // One author entry and one tag for each of the two categories given in thing_class. The count
    // would also catch a category entered twice.
    ASSERT_EQ(all.size(), 3u) << xml(p.d);
    EXPECT_EQ(attr(all[0], "name"), "author");
    EXPECT_EQ(text(all[0]), "Velmor '19");
    EXPECT_EQ(text(all[1]), "Control");
    EXPECT_EQ(text(all[2]), "Math");
    // A class in no category gets one placeholder tag.
    Doc d;
    // Generated without an object on purpose: categories belong to the class, so the metadata list
    // is filled in all the same.
    ASSERT_EQ(object_refpage_generate(ui_class(), nullptr, nullptr, gensym("rg<ui&>"), d.d, 0), 0);
    auto tagsof = children(child(d.root(), "metadatalist"), "metadata", "name", "tag");
    ASSERT_EQ(tagsof.size(), 1u);
    EXPECT_EQ(text(tagsof[0]), "TEXT_HERE");
}

TEST(RefgenPage, GeneratingTwiceAddsNothingTwice) {
    Page p;
    const std::string once = xml(p.d);
    // The second run goes into the document already filled by the first. Comparing the whole
    // serialized text covers the parts no other line looks at, such as comments and metadata.
    ASSERT_EQ(object_refpage_generate(thing_class(), p.inst.ob(), p.inst.ob(), gensym("rg_thing"), p.d, 0), 0);
    EXPECT_EQ(xml(p.d), once);
    // A writer's name stays when the page is generated again over it.
    t_xmltree_node *in0 = child(child(p.root(), "inletlist"), "inlet", "id", "0");
    // Entries are matched by id, so changing the name must neither make the next run add a second
    // inlet 0 nor bring back INLET_NAME.
    xmltree_element_setattribute_sym(reinterpret_cast<t_xmltree_element *>(in0), gensym("name"), gensym("left"));
    ASSERT_EQ(object_refpage_generate(thing_class(), p.inst.ob(), p.inst.ob(), gensym("rg_thing"), p.d, 0), 0);
    EXPECT_EQ(children(child(p.root(), "inletlist"), "inlet").size(), 2u);
    EXPECT_EQ(attr(child(child(p.root(), "inletlist"), "inlet", "id", "0"), "name"), "left");
}

TEST(RefgenPage, TheBoxPageHasOnlyBoxAttributes) {
    // The page name alone selects the box page; the class is still rg_thing, but the root element
    // is named jbox. Messages, inlets and the other lists that belong to an object are not
    // expected here.
    Page p("jbox");
    t_xmltree_node *r = p.root();
    EXPECT_EQ(attr(r, "name"), "jbox");
    EXPECT_EQ(tags(r), (std::vector<std::string>{"digest", "description", "metadatalist", "attributelist"}));
    EXPECT_EQ(names_of(children(child(r, "attributelist"), "attribute")), (std::vector<std::string>{"boxonly"}));
    EXPECT_EQ(comments(r), (std::vector<std::string>{"METADATA", "ATTRIBUTES"}));
}

TEST(RefgenPage, PatcherPagesAreNamedPatcher) {
    // Both names lead to one page name, so the root says patcher even when jpatcher was asked for.
    for (const char *page : {"jpatcher", "patcher"}) {
        Page p(page);
        EXPECT_EQ(attr(p.root(), "name"), "patcher") << page;
    }
}

TEST(RefgenPage, ABoxWhoseColourIsHiddenGetsTheColourMenuItem) {
    Doc d;
    Instance inst(ui_class());
    ASSERT_EQ(object_refpage_generate(ui_class(), inst.ob(), inst.ob(), gensym("rg<ui&>"), d.d, 0), 0);
    t_xmltree_node *item = child(child(d.root(), "menuitemlist"), "menuitem");
    ASSERT_NE(item, nullptr) << "a class name with reserved characters still makes a menu item";
    EXPECT_EQ(attr(item, "name"), "Color");
    EXPECT_EQ(text(child(item, "digest")), "Color... menu item");
    t_xmltree_node *o = child(child(item, "description"), "o");
    EXPECT_EQ(text(o), "rg<ui&>");
    // A user-interface class hides what every box answers, and the page of
    // the box class ends the menu text with the selected object.
    Doc box;
    ASSERT_EQ(object_refpage_generate(ui_class(), inst.ob(), inst.ob(), gensym("jbox"), box.d, 0), 0);
    t_xmltree_node *bitem = child(child(box.root(), "menuitemlist"), "menuitem");
    ASSERT_NE(bitem, nullptr);
    // The ordinary page names the class in an o element, as checked above. The box page speaks for
    // all boxes, so it has no such element and the sentence ends in plain text.
    EXPECT_EQ(child(child(bitem, "description"), "o"), nullptr);
    EXPECT_NE(xml(box.d).find("appearance of the selected object.</description>"), std::string::npos);
    // Generating again adds no second item.
    ASSERT_EQ(object_refpage_generate(ui_class(), inst.ob(), inst.ob(), gensym("rg<ui&>"), d.d, 0), 0);
    EXPECT_EQ(children(child(d.root(), "menuitemlist"), "menuitem").size(), 1u);
}

TEST(RefgenBuilders, NamedTextEntriesFillPlaceholdersAndSkipRepeats) {
    Doc d;
    t_xmltree_element *list = xmltree_document_createelement(d.d, gensym("metadatalist"));
    ASSERT_EQ(xmltree_node_appendchild(N(d.d), N(list)), 0);
    t_symbol *tag = gensym("tag");
    // The list is attached to the document before entries are added. This first call leaves an
    // entry that holds only the placeholder, which the next call must reuse.
    t_xmltree_element *a = object_refpage_addtext_nameattr(d.d, N(list), gensym("metadata"), tag, "TEXT_HERE");
    t_xmltree_element *b = object_refpage_addtext_nameattr(d.d, N(list), gensym("metadata"), tag, "Audio");
    EXPECT_EQ(a, b) << "the placeholder is filled in place";
    EXPECT_EQ(text(N(a)), "Audio");
    // The comparison ignores case: audio finds the existing Audio and returns that entry. MIDI
    // matches neither a placeholder nor an existing text, so it gets a new element, which makes
    // two in all.
    EXPECT_EQ(object_refpage_addtext_nameattr(d.d, N(list), gensym("metadata"), tag, "audio"), a);
    t_xmltree_element *c = object_refpage_addtext_nameattr(d.d, N(list), gensym("metadata"), tag, "MIDI");
    EXPECT_NE(c, a);
    EXPECT_EQ(names_of(children(N(list), "metadata")), (std::vector<std::string>{"tag", "tag"}));
    // Ids match numbers read from a file as well as symbols.
    Doc read("<l><inlet id=\"3\"/></l>");
    t_xmltree_node *l = child(N(read.d), "l");
    t_xmltree_node *in3 = child(l, "inlet");
    // The helper returns the element already there instead of making another, so the count below
    // stays at 1. Were the id compared only as a symbol, the number read from the file could be
    // missed and a second inlet 3 added.
    EXPECT_EQ(N(object_refpage_addelement_idattr(read.d, l, gensym("inlet"), gensym("3"))), in3);
    EXPECT_EQ(children(l, "inlet").size(), 1u);
    // Removal goes by tag name and takes no id, unlike the call that finds or adds the element.
    object_refpage_removeelement(read.d, l, gensym("inlet"));
    EXPECT_TRUE(children(l, "inlet").empty());
}

TEST(RefgenBuilders, TypeNames) {
    // Types with a default are documented like their plain forms, so A_DEFLONG gives int just as
    // A_LONG does. A_OBJ and A_CANT have no name on a page and give the empty symbol, not a null
    // pointer, so s_name can be read for every row.
    const std::pair<t_atom_long, const char *> args[] = {{A_LONG, "int"},     {A_FLOAT, "float"},
                                                         {A_SYM, "symbol"},   {A_OBJ, ""},
                                                         {A_DEFLONG, "int"},  {A_DEFFLOAT, "float"},
                                                         {A_DEFSYM, "symbol"}, {A_GIMME, "list"},
                                                         {A_CANT, ""}};
    for (auto &a : args) EXPECT_STREQ(object_refpage_argtype2sym(a.first)->s_name, a.second) << a.first;
    // The sizes are dropped: char and long both become int, float32 and float64 both become float.
    // symbol and atom pass through unchanged.
    const std::pair<const char *, const char *> attrs[] = {
        {"char", "int"}, {"long", "int"}, {"float32", "float"}, {"float64", "float"}, {"symbol", "symbol"},
        {"atom", "atom"}};
    for (auto &a : attrs) EXPECT_STREQ(object_refpage_attr2zamtype(gensym(a.first))->s_name, a.second);
}

} // namespace
