// The parameter face of a box: switching parameter mode on and off, the
// "valueof" attribute tree with its attribute-attributes, the settings
// forwarded to the parameter object and the rules worked out on the box
// (type choice, initial value, scripting name, box path), the mirrors of the
// settings on the box, and saving the settings with the box.
#include "param_face_support.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace facetest;

namespace {

using ParamFace = WithFaceBox;

// Holds the 22 settings that may be written to a file, as the yardstick for the table of settings
// and the saving test. The list is built once and returned by reference, so begin and end taken
// from two separate calls still belong to the same vector. Its order carries no meaning: one test
// sorts a copy and the other searches it.
const std::vector<std::string> &saved_settings() {
    static const std::vector<std::string> v = {
        "parameter_annotation_name", "parameter_defer",     "parameter_enum",       "parameter_exponent",
        "parameter_info",            "parameter_initial",   "parameter_initial_enable", "parameter_invisible",
        "parameter_linknames",       "parameter_longname",  "parameter_mmax",       "parameter_mmin",
        "parameter_modmax",          "parameter_modmin",    "parameter_modmode",    "parameter_order",
        "parameter_shortname",       "parameter_speedlim",  "parameter_steps",      "parameter_type",
        "parameter_unitstyle",       "parameter_units"};
    return v;
}

// ---- Switching parameter mode. ----

TEST_F(ParamFace, SwitchingOnBuildsTheValueAttributeWithEverySetting) {
    // Parameter mode is left off here so that the box can be seen without its value attribute
    // first.
    FaceBox *b = make_box(nullptr, nullptr, false);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(valueof(b), nullptr);
    enable_mode(b, 1);
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    // The links run both ways: the record points to the value attribute, and the attribute's
    // parameter_owner names the box, through which the record is found again below.
    EXPECT_EQ(b->p->valueof_link, v);
    // read gives the atoms as tagged text, l for integers, f for floats and s for symbols, with a
    // space between atoms, as in "f:10 f:50".
    EXPECT_EQ(read(b, "parameter_enable"), "l:1");
    // "parameter_owner" and the 33 settings.
    const std::vector<std::string> children = names_with(v, "parameter_");
    // A setting added to the face changes this count and also needs a row in the table of the next
    // test, which lists the 33.
    EXPECT_EQ(children.size(), 34u);
    EXPECT_EQ(object_attr_getobj(v, S("parameter_owner")), b);
    EXPECT_EQ(object_parameter_getparameter(v), b->p);
    // The value attribute's own marks.
    const std::vector<std::pair<const char *, std::string>> marks = {
        {"invisible", "l:1"}, {"label", "s:Parameter Value"}, {"save", "l:0"},          {"category", "s:Parameter"},
        {"attr_attr_save", "l:1"}, {"valueof_setting", "l:0"}, {"default", "l:0"}};
    for (const auto &m : marks) EXPECT_EQ(read(v, m.first), m.second) << m.first;
    // These two starting values decide two mirrors checked below: the type is locked, so it has
    // none, and the initial value is editable, so it has one.
    EXPECT_EQ(read(v, "parameter_type_enable"), "l:0");
    EXPECT_EQ(read(v, "parameter_initial_editable"), "l:1");
    ASSERT_NE(object_attr_get(b, S("annotation_name")), nullptr);
    EXPECT_EQ(read(object_attr_get(b, S("annotation_name")), "category"), "s:Parameter");
    // Mirrors of the visible settings only.
    const std::vector<std::string> mirrors = names_with(b, "_parameter_");
    for (const char *m : {"_parameter_longname", "_parameter_order", "_parameter_range", "_parameter_initial",
                          "_parameter_modrange", "_parameter_unitstyle", "_parameter_invisible"})
        EXPECT_NE(std::find(mirrors.begin(), mirrors.end(), m), mirrors.end()) << m;
    // The minimum and the items are reached through the range mirror, whose label is Range/Enum.
    // The type is locked, the info text is hidden, and the last three settings have no label at
    // all.
    for (const char *m : {"_parameter_type", "_parameter_mmin", "_parameter_enum", "_parameter_info",
                          "_parameter_index", "_parameter_lval", "_parameter_scriptname"})
        EXPECT_EQ(std::find(mirrors.begin(), mirrors.end(), m), mirrors.end()) << m;
    // A box without a name gets one.
    EXPECT_EQ(jbox_get_varname(&b->b.b_ob), S("pfacebox"));
}

TEST_F(ParamFace, EverySettingHasItsLabelOrderAndSaveMark) {
    struct Row {
        const char *name, *label;
        t_atom_long order; // -1: none
        bool saved;
    };
    // The order numbers run from 1 to 22 without a gap or a repeat, with 0 for the annotation
    // name. The two range settings are not saved because their ends are saved one by one as
    // minimum and maximum.
    const Row rows[] = {
        {"parameter_order", "Order", 1, true},
        {"parameter_linknames", "Link to Scripting Name", 2, true},
        {"parameter_longname", "Long Name", 3, true},
        {"parameter_shortname", "Short Name", 4, true},
        {"parameter_index", nullptr, -1, false},
        {"parameter_path", nullptr, -1, false},
        {"parameter_type", "Type", 5, true},
        {"parameter_type_enable", nullptr, -1, false},
        {"parameter_mmin", "Min", 6, true},
        {"parameter_mmax", "Rez", 7, true},
        {"parameter_mval", nullptr, -1, false},
        {"parameter_enum", "Enumeration Values", -1, true},
        {"parameter_range", "Range/Enum", 8, false},
        {"parameter_lmin", nullptr, -1, false},
        {"parameter_lmax", nullptr, -1, false},
        {"parameter_lval", nullptr, -1, false},
        {"parameter_modmode", "Modulation Mode", 9, true},
        {"parameter_modmin", "Modulation Min", 10, true},
        {"parameter_modmax", "Modulation Rez", 11, true},
        {"parameter_modrange", "Modulation Range", 12, false},
        {"parameter_initial_enable", "Initial Enable", 13, true},
        {"parameter_initial", "Initial Value", 14, true},
        {"parameter_initial_editable", nullptr, -1, false},
        {"parameter_unitstyle", "Unit Style", 15, true},
        {"parameter_units", "Custom Units", 16, true},
        {"parameter_exponent", "Exponent", 17, true},
        {"parameter_steps", "Steps", 18, true},
        {"parameter_speedlim", "Update Limit (ms)", 19, true},
        {"parameter_defer", "Defer Automation Output", 20, true},
        {"parameter_info", "Info View Text", 21, true},
        {"parameter_invisible", "Parameter Visibility", 22, true},
        {"parameter_annotation_name", "Annotation Name", 0, true},
        {"parameter_scriptname", nullptr, -1, false},
    };
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    std::vector<std::string> saved;
    for (const Row &r : rows) {
        t_object *a = object_attr_get(v, S(r.name));
        ASSERT_NE(a, nullptr) << r.name;
        // A missing attribute is read as the empty text on both sides, so a row without a label
        // fails if the setting has one after all.
        EXPECT_EQ(object_attr_get(a, S("label")) ? read(a, "label") : "", r.label ? std::string("s:") + r.label : "")
            << r.name;
        EXPECT_EQ(object_attr_get(a, S("order")) ? read(a, "order") : "",
                  r.order >= 0 ? "l:" + std::to_string(r.order) : "")
            << r.name;
        if (r.saved) saved.push_back(r.name);
        // A setting with no save mark counts as not saved, the same as one whose mark is 0.
        EXPECT_EQ(object_attr_get(a, S("save")) && object_attr_getlong(a, S("save")) == 1, r.saved) << r.name;
    }
    // Copies are sorted since the table follows the order numbers and the list does not.
    std::vector<std::string> expect = saved_settings();
    std::sort(saved.begin(), saved.end());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(saved, expect);
    // Menus as they are at creation.
    EXPECT_EQ(read(object_attr_get(v, S("parameter_type")), "enumvals"), "s:Float s:Int (0-255) s:Enum");
    EXPECT_EQ(read(object_attr_get(v, S("parameter_invisible")), "enumvals"),
              "s:Automated and Stored s:Stored Only s:Hidden");
    // One flag for each of the eleven unit styles, all of them on for a new box.
    EXPECT_EQ(read(object_attr_get(v, S("parameter_unitstyle")), "enumenabled"),
              "l:1 l:1 l:1 l:1 l:1 l:1 l:1 l:1 l:1 l:1 l:1");
}

TEST_F(ParamFace, SettingsForwardToTheParameterObject) {
    struct Row {
        const char *setting;
        std::vector<t_atom> value;
        const char *on_record; // the record's attribute read back
        std::string expect;
    };
    // All rows act on one box, in this order, and a later row can build on an earlier one: the
    // range becomes 10 to 50 and then its maximum 80, which the checks after the loop rely on. The
    // two atoms given for the units are joined into a single symbol.
    const std::vector<Row> rows = {
        {"parameter_longname", {Y("Cutoff")}, "parameter_longname", "s:Cutoff"},
        {"parameter_shortname", {Y("Cut")}, "parameter_shortname", "s:Cut"},
        {"parameter_order", {L(4)}, "parameter_order", "l:4"},
        {"parameter_range", {F(10), F(50)}, "parameter_range", "f:10 f:50"},
        {"parameter_mmax", {F(80)}, "parameter_mmax", "f:80"},
        {"parameter_unitstyle", {L(3)}, "parameter_unitstyle", "l:3"},
        {"parameter_exponent", {F(2.5)}, "parameter_exponent", "f:2.5"},
        {"parameter_steps", {L(5)}, "parameter_steps", "l:5"},
        {"parameter_speedlim", {F(20)}, "parameter_speedlim", "f:20"},
        {"parameter_defer", {L(1)}, "parameter_defer", "l:1"},
        {"parameter_info", {Y("tip")}, "parameter_info", "s:tip"},
        {"parameter_invisible", {L(1)}, "parameter_invisible", "l:1"},
        {"parameter_modmode", {L(4)}, "parameter_modmode", "l:4"},
        {"parameter_modrange", {F(-5), F(5)}, "parameter_modrange", "f:-5 f:5"},
        {"parameter_units", {Y("%.1f"), Y("Hz")}, "parameter_units", "s:%.1f Hz"},
        {"parameter_initial_enable", {L(1)}, "parameter_initial_enable", "l:1"},
        {"parameter_annotation_name", {Y("note")}, "parameter_annotation_name", "s:note"},
    };
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    for (const Row &r : rows) {
        set(v, r.setting, r.value);
        // Each value is set through the face and read back from both ends, so a setter that stores
        // nothing and a getter that reads elsewhere both show up.
        EXPECT_EQ(read(b->p, r.on_record), r.expect) << r.setting;
        EXPECT_EQ(read(v, r.setting), r.expect) << r.setting;
    }
    // The scalar getters read the stored setting: an enumeration's stored
    // range, not its item count.
    object_attr_setlong(b->p, S("parameter_type"), PARAM_TYPE_ENUM);
    set(b->p, "parameter_enum", {Y("a"), Y("b"), Y("c")});
    // The record answers with the last index, 2 for three items, while the face still gives the 80
    // stored by the row above.
    EXPECT_EQ(read(b->p, "parameter_mmax"), "l:2");
    EXPECT_EQ(read(v, "parameter_mmax"), "f:80");
    EXPECT_EQ(read(v, "parameter_enum"), "s:a s:b s:c");
    // "parameter_mval" is the box's own value.
    b->value = 7;
    // The two readings are compared with each other, so the test does not depend on how the box
    // writes its number.
    EXPECT_EQ(read(v, "parameter_mval"), read(b, "valueof"));
}

TEST_F(ParamFace, WithoutAParameterObjectSettingsDoNothing) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    // The record is found through this owner, so clearing it cuts the face off while the box and
    // its record both live on.
    object_attr_setobj(v, S("parameter_owner"), nullptr);
    EXPECT_EQ(object_parameter_getparameter(v), nullptr);
    // The setter still returns 0, so a caller cannot tell from the result that nothing was stored;
    // the record has to be looked at.
    EXPECT_EQ(set(v, "parameter_longname", {Y("lost")}), 0);
    EXPECT_EQ(set(v, "parameter_steps", {L(9)}), 0);
    EXPECT_EQ(b->p->parameter_steps, 0);
    EXPECT_NE(b->p->parameter_longname, S("lost"));
    // The path and the scripting name answer with an empty symbol, whereas the long name gives no
    // atoms at all.
    EXPECT_EQ(read(v, "parameter_path"), "s:");
    EXPECT_EQ(read(v, "parameter_scriptname"), "s:");
    EXPECT_EQ(read(v, "parameter_longname"), "");
    // The owner is put back so that the box is taken down with its links whole.
    object_attr_setobj(v, S("parameter_owner"), b);
}

TEST_F(ParamFace, SwitchingOffTakesTheFaceAwayAndOnBringsTheSettingsBack) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    set(v, "parameter_longname", {Y("Gain")});
    set(v, "parameter_type_enable", {L(1)});
    set(v, "parameter_type", {L(PARAM_TYPE_INT)});
    set(v, "parameter_range", {L(-10), L(20)});
    object_parameter_add_dummy_attr(&b->b.b_ob, v, S("parameter_mmin")); // hidden, so refused
    // The info setting is hidden, and an inspector mark of 1 opens it to mirroring. This gives the
    // box one mirror more than it is built with, and switching off has to remove that one too.
    object_addattr_parse(object_attr_get(v, S("parameter_info")), "inspector", S("long"), 0, "1");
    object_parameter_add_dummy_attr(&b->b.b_ob, v, S("parameter_info"));
    EXPECT_NE(object_attr_get(b, S("_parameter_info")), nullptr);
    EXPECT_EQ(b->p->parameter_bogus, 0);

    enable_mode(b, 0);
    EXPECT_EQ(valueof(b), nullptr);
    EXPECT_EQ(b->p->valueof_link, nullptr);
    EXPECT_EQ(names_with(b, "_parameter_"), std::vector<std::string>{});
    // Unlike the mirrors, this attribute stays on the box when the mode is switched off.
    EXPECT_NE(object_attr_get(b, S("annotation_name")), nullptr);
    // The record is only marked as disabled, not freed. It keeps the settings, which is why they
    // can come back below.
    EXPECT_EQ(b->p->parameter_bogus, PARAM_BOGUS_DISABLED);
    EXPECT_EQ(read(b, "parameter_enable"), "l:0");

    enable_mode(b, 1);
    // The value attribute that v pointed to went away with the mode, so the new one must be
    // fetched before any further use.
    v = valueof(b);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(b->p->parameter_bogus, 0);
    EXPECT_EQ(read(v, "parameter_longname"), "s:Gain");
    EXPECT_EQ(read(v, "parameter_type"), "l:1");
    EXPECT_EQ(read(v, "parameter_range"), "l:-10 l:20");
    EXPECT_FALSE(names_with(b, "_parameter_").empty());
}

TEST_F(ParamFace, ABoxInAReadOnlyPatcherKeepsItsSettingsFromUsers) {
    for (bool readonly : {true, false}) {
        FaceBox *b = make_box(nullptr, nullptr, false);
        // The mark has to be on the record before the mode is switched on, because the face takes
        // it into account as it is built. That is why the box is made with the mode off.
        b->p->readonly = readonly ? 1 : 0;
        enable_mode(b, 1);
        t_object *v = valueof(b);
        ASSERT_NE(v, nullptr);
        // The order and the three naming settings stay open to users even in a read-only patcher.
        for (const char *n : {"parameter_order", "parameter_linknames", "parameter_longname", "parameter_shortname"})
            EXPECT_EQ(object_attr_usercanset(v, S(n)), 1) << n;
        // These are closed in a read-only patcher and open otherwise, so the two passes of the
        // loop must give opposite answers.
        for (const char *n : {"parameter_index", "parameter_type", "parameter_steps", "parameter_scriptname"})
            EXPECT_EQ(object_attr_usercanset(v, S(n)), readonly ? 0 : 1) << n << readonly;
        EXPECT_EQ(object_attr_usercanset(b, S("annotation_name")), readonly ? 0 : 1);
    }
}

// ---- Rules of the box side. ----

TEST_F(ParamFace, TheTypeChangesOnlyAsFarAsTheBoxAllows) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    struct Step {
        const char *setting;
        t_atom_long value;
        std::string type, type_enable;
        bool mirrored;
    };
    // Each step starts from the state the one before it left. With type_enable at 0 a new type is
    // refused; at 1 type 1 is taken but 3 is not; at 2 type 3 is taken as well. Going back to 0
    // keeps the type at 3 and locks it there, so the last step changes nothing.
    const Step steps[] = {
        {"parameter_type", 1, "l:0", "l:0", false},
        {"parameter_type_enable", 1, "l:0", "l:1", true},
        {"parameter_type", 1, "l:1", "l:1", true},
        {"parameter_type", 3, "l:1", "l:1", true},
        {"parameter_type_enable", 2, "l:1", "l:2", true},
        {"parameter_type", 3, "l:3", "l:2", true},
        {"parameter_type_enable", 0, "l:3", "l:0", false},
        {"parameter_type", 0, "l:3", "l:0", false},
    };
    for (const Step &s : steps) {
        set(v, s.setting, {L(s.value)});
        EXPECT_EQ(read(v, "parameter_type"), s.type) << s.setting << " " << s.value;
        EXPECT_EQ(read(v, "parameter_type_enable"), s.type_enable) << s.setting << " " << s.value;
        // The mirror depends on type_enable and not on the type: it is there for 1 and 2 and gone
        // for 0.
        EXPECT_EQ(object_attr_get(b, S("_parameter_type")) != nullptr, s.mirrored) << s.setting << " " << s.value;
    }
    set(v, "parameter_type_enable", {L(2)});
    // Blob joins the menu as its fourth entry, which matches the type number 3 accepted above.
    EXPECT_EQ(read(object_attr_get(v, S("parameter_type")), "enumvals"), "s:Float s:Int (0-255) s:Enum s:Blob");
}

TEST_F(ParamFace, TheInitialValueIsEditableAsTheBoxSays) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    EXPECT_NE(object_attr_get(b, S("_parameter_initial")), nullptr);
    set(v, "parameter_initial_editable", {L(0)});
    EXPECT_EQ(object_attr_get(b, S("_parameter_initial")), nullptr);
    EXPECT_EQ(read(v, "parameter_initial_editable"), "l:0");
    set(v, "parameter_initial_editable", {L(5)});
    // A nonzero value brings the mirror back, and it is stored as given: 5 reads back as 5 and is
    // not reduced to 1.
    EXPECT_NE(object_attr_get(b, S("_parameter_initial")), nullptr);
    EXPECT_EQ(read(v, "parameter_initial_editable"), "l:5");
}

TEST_F(ParamFace, TheScriptingNameAndTheLongNameCanBeLinked) {
    FaceBox *first = make_box();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(jbox_get_varname(&first->b.b_ob), S("pfacebox"));
    // Taken names are numbered.
    FaceBox *second = make_box();
    FaceBox *third = make_box();
    // The first box keeps the bare name, and the numbers start at 1 in the order of creation.
    EXPECT_EQ(jbox_get_varname(&second->b.b_ob), S("pfacebox[1]"));
    EXPECT_EQ(jbox_get_varname(&third->b.b_ob), S("pfacebox[2]"));

    // Linking takes the scripting name as long name...
    t_object *v = valueof(first);
    set(v, "parameter_scriptname", {Y("osc1")});
    EXPECT_EQ(jbox_get_varname(&first->b.b_ob), S("osc1"));
    set(v, "parameter_linknames", {L(1)});
    // The box already has a scripting name when the link is made, so that name wins over the long
    // name.
    EXPECT_EQ(read(v, "parameter_longname"), "s:osc1");
    EXPECT_EQ(read(v, "parameter_linknames"), "l:1");
    // ... and a long name set later renames the box.
    set(v, "parameter_longname", {Y("lfo")});
    EXPECT_EQ(jbox_get_varname(&first->b.b_ob), S("lfo"));
    // Setting the current name again links nothing anew.
    set(v, "parameter_scriptname", {Y("lfo")});
    // The box itself holds this name already. Were it treated as taken, the box would risk being
    // numbered like the second one above.
    EXPECT_EQ(read(v, "parameter_longname"), "s:lfo");

    // A box without a scripting name takes the long name.
    t_object *w = valueof(second);
    set(w, "parameter_longname", {Y("depth")});
    // The scripting name is emptied after the long name is set, so the link finds a name on one
    // side only and has to copy it the other way.
    jbox_set_varname(&second->b.b_ob, S(""));
    set(w, "parameter_linknames", {L(1)});
    EXPECT_EQ(jbox_get_varname(&second->b.b_ob), S("depth"));
}

// ---- The box path. ----

TEST_F(ParamFace, TheBoxPathNamesTheBoxesThatHoldIt) {
    FaceBox *top = make_box(nullptr, "obj-3");
    ASSERT_NE(top, nullptr);
    // A box in the top-level patcher has no holder, so its path is its id alone.
    EXPECT_EQ(read(valueof(top), "parameter_path"), "s:obj-3");

    // In a subpatcher obj-7 of the top-level patcher.
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("id"), S("obj-7"));
    dictionary_appendsym(d, S("text"), S("p inner"));
    t_object *sub = boxtest::make(patcher, d, "newobj");
    ASSERT_NE(sub, nullptr);
    t_object *inner = jbox_get_object(sub);
    ASSERT_NE(inner, nullptr);
    // This id is the same as that of the top box, since ids need to be unique only within one
    // patcher. The holder's id in front keeps the two paths apart.
    FaceBox *nested = make_box(inner, "obj-3");
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(read(valueof(nested), "parameter_path"), "s:obj-7::obj-3");

    // That structure again inside instance 2 of a container box obj-1.
    t_object *cd = dictionary_new();
    dictionary_appendsym(cd, S("id"), S("obj-1"));
    auto *container = reinterpret_cast<detail::Container *>(boxtest::make(patcher, cd, "pfacecontainer"));
    ASSERT_NE(container, nullptr);
    auto *instance = static_cast<t_object *>(object_new_typed(S("nobox"), S("jpatcher"), 0, nullptr));
    ASSERT_NE(instance, nullptr);
    // The instance was created on its own and lies in no box, so this association is the only way
    // for the path to get from it to obj-1.
    jpatcher_set_assoc(instance, &container->b.b_ob);
    t_object *d2 = dictionary_new();
    dictionary_appendsym(d2, S("id"), S("obj-7"));
    dictionary_appendsym(d2, S("text"), S("p inner"));
    t_object *sub2 = boxtest::make(instance, d2, "newobj");
    ASSERT_NE(sub2, nullptr);
    FaceBox *deep = make_box(jbox_get_object(sub2), "obj-3");
    ASSERT_NE(deep, nullptr);
    for (const auto &row : std::vector<std::pair<t_atom_long, std::string>>{{2, "s:obj-1.2::obj-7::obj-3"},
                                                                             {0, "s:obj-1::obj-7::obj-3"}}) {
        // The index is looked up each time the path is read, so writing the field is enough to
        // change the result. A 2 is added to the id as obj-1.2, and a 0 is left out.
        container->index = row.first;
        EXPECT_EQ(read(valueof(deep), "parameter_path"), row.second) << row.first;
    }
    // The path setter changes nothing.
    set(valueof(deep), "parameter_path", {Y("elsewhere")});
    // The loop ended with index 0, so the index goes back to 2 before the path is compared again.
    container->index = 2;
    EXPECT_EQ(read(valueof(deep), "parameter_path"), "s:obj-1.2::obj-7::obj-3");
    // A holder without an id ends the path with an error.
    {
        PostCapture posts;
        container->b.b_id = S("");
        // The search goes from the inside outward, so the part gathered before the container is
        // still returned when the container has no id.
        EXPECT_EQ(read(valueof(deep), "parameter_path"), "s:obj-7::obj-3");
        EXPECT_TRUE(posts.contains("error constructing path for parameter object"));
    }
    container->b.b_id = S("obj-1");
    // The instance was made apart from the test's patcher, so it is freed here by hand, with its
    // container still alive.
    object_free(instance);
}

TEST_F(ParamFace, ADeepBoxPathIsNeverCut) {
    // Eight levels of subpatchers with ids of 300 characters: longer than
    // any fixed buffer of 2,048 bytes, and two such boxes differing only at
    // the end keep different paths.
    const std::string base(300, 'x');
    t_object *in = patcher;
    std::string expect;
    for (int level = 0; level < 8; level++) {
        // Each level's id ends in its own digit, so a level that is dropped, repeated or put in
        // the wrong place changes the path.
        const std::string id = base + std::to_string(level);
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("id"), S(id.c_str()));
        dictionary_appendsym(d, S("text"), S("p level"));
        t_object *sub = boxtest::make(in, d, "newobj");
        ASSERT_NE(sub, nullptr);
        in = jbox_get_object(sub);
        ASSERT_NE(in, nullptr);
        expect += id + "::";
    }
    // Both paths share the same beginning of 8 times 303 characters, 2,424 in all, counting the
    // digit and the two colons of each level. Cut to a fixed length of 2,047 they would be equal.
    FaceBox *a = make_box(in, "obj-1");
    FaceBox *b = make_box(in, "obj-2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(read(valueof(a), "parameter_path"), "s:" + expect + "obj-1");
    EXPECT_EQ(read(valueof(b), "parameter_path"), "s:" + expect + "obj-2");
    // This guards the test itself: with shorter ids the path would fit such a buffer and the
    // checks above would prove nothing.
    EXPECT_GT(expect.size(), 2047u);
}

// ---- Mirrors on the box. ----

TEST_F(ParamFace, MirrorsForwardToTheirSettings) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    t_object *m = object_attr_get(b, S("_parameter_range"));
    ASSERT_NE(m, nullptr);
    // The order and the label are those of the setting itself, 8 and Range/Enum in the table
    // above.
    const std::vector<std::pair<const char *, std::string>> marks = {
        {"order", "l:8"},       {"label", "s:Range/Enum"}, {"category", "s:Parameter"},
        {"hidefromquickref", "l:1"}, {"nofreeze", "l:1"},   {"dragdisabled", "l:1"}};
    for (const auto &k : marks) EXPECT_EQ(read(m, k.first), k.second) << k.first;
    EXPECT_EQ(read(object_attr_get(b, S("_parameter_modmode")), "enumvals"),
              "s:None s:Unipolar s:Bipolar s:Additive s:Absolute");
    EXPECT_EQ(read(object_attr_get(b, S("_parameter_modrange")), "disabled"), "l:1");

    // Set and read through the mirror; a numbered parameter becomes dirty.
    set(b, "_parameter_range", {F(1), F(9)});
    EXPECT_EQ(read(b->p, "parameter_range"), "f:1 f:9");
    EXPECT_EQ(read(b, "_parameter_range"), "f:1 f:9");
    EXPECT_EQ(b->p->parameter_dirty, 0);
    // Until now the record had no number, and the change of range left it not dirty. Index 0
    // already counts as a number, so the next change through a mirror must mark it.
    b->p->parameter_index = 0;
    set(b, "_parameter_steps", {L(3)});
    EXPECT_EQ(b->p->parameter_steps, 3);
    EXPECT_EQ(b->p->parameter_dirty, 1);

    // A mirror reached without the face, or under a name that is no mirror's.
    t_object *stray = attribute_new("stray", S("atom"), 0, as_method(object_parameter_dummy_attr_get),
                                    as_method(object_parameter_dummy_attr_set));
    object_addattr(b, stray);
    // The attribute uses the mirrors' own getter and setter, but its name leads to no setting, so
    // the setter refuses with -1.
    EXPECT_EQ(set(b, "stray", {L(1)}), -1);
    enable_mode(b, 0);
    t_atom one = L(1);
    // With the mode off there is no value attribute to forward to, and the setter, called directly
    // here, must answer -1 instead of following a missing object.
    EXPECT_EQ(object_parameter_dummy_attr_set(&b->b.b_ob, stray, 1, &one), -1);
}

TEST_F(ParamFace, WhichSettingsAreMirrored) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    ASSERT_NE(v, nullptr);
    // A saved but hidden setting is mirrored only when the inspector asks.
    t_object *info = object_attr_get(v, S("parameter_info"));
    for (t_atom_long inspector : {0, 1}) {
        t_atom one = L(inspector);
        // Any mirror left from before is removed first, so one that is found below was made in
        // this pass.
        object_deleteattr(b, S("_parameter_info"));
        // The mark is changed if the setting already has one and added otherwise, which keeps a
        // second pass from adding another of the same name.
        if (object_attr_get(info, S("inspector")))
            object_attr_setlong(info, S("inspector"), inspector);
        else
            object_addattr_atoms(info, "inspector", S("long"), 0, 1, &one);
        object_parameter_add_dummy_attr(&b->b.b_ob, v, S("parameter_info"));
        EXPECT_EQ(object_attr_get(b, S("_parameter_info")) != nullptr, inspector == 1);
    }
    // A Blob parameter: only the settings shown for blobs.
    object_parameter_remove_dummy_attrs(&b->b.b_ob);
    // The type is written to the record itself, past the lock that the face puts on it. The
    // mirrors are removed before this and added after it, because the type is looked at when they
    // are added.
    object_attr_setlong(b->p, S("parameter_type"), PARAM_TYPE_BLOB);
    object_parameter_add_dummy_attrs(&b->b.b_ob);
    // Compared with the mirrors of a new box, the range, the modulation range and the unit style
    // are gone.
    EXPECT_EQ(names_with(b, "_parameter_"),
              (std::vector<std::string>{"_parameter_initial", "_parameter_initial_enable",
                                        "_parameter_invisible", "_parameter_longname", "_parameter_order",
                                        "_parameter_shortname"}));
}

TEST_F(ParamFace, TheAnnotationNameLivesInTheParameterObject) {
    FaceBox *b = make_box();
    set(b, "annotation_name", {Y("Filter cutoff")});
    // The text is held once, in the record. The box attribute and the setting in the face are two
    // ways of reading the same field.
    EXPECT_EQ(b->p->parameter_annotation_name, S("Filter cutoff"));
    EXPECT_EQ(read(b, "annotation_name"), "s:Filter cutoff");
    EXPECT_EQ(read(valueof(b), "parameter_annotation_name"), "s:Filter cutoff");
    set(b, "annotation_name", {});
    // Setting it with no atoms stores the empty symbol, so the old text does not stay behind.
    EXPECT_EQ(b->p->parameter_annotation_name, S(""));
}

TEST_F(ParamFace, SettingsByMessageName) {
    FaceBox *b = make_box();
    t_atom four = L(4);
    // The message name picks the setting and the atoms are its new value; with "get" in front, the
    // current value is posted instead.
    object_parameter_anything(&b->b.b_ob, S("parameter_steps"), 1, &four);
    EXPECT_EQ(b->p->parameter_steps, 4);
    PostCapture posts;
    object_parameter_anything(&b->b.b_ob, S("getparameter_steps"), 0, nullptr);
    EXPECT_TRUE(posts.contains("parameter_steps: 4"));
}

// ---- Saving. ----

TEST_F(ParamFace, SavingWritesExactlyTheSavedSettings) {
    FaceBox *b = make_box();
    t_object *v = valueof(b);
    set(v, "parameter_longname", {Y("Cutoff")});
    t_object *d = dictionary_new();
    jbox_appendtodictionary(&b->b.b_ob, d);
    t_object *saa = nullptr, *vd = nullptr;
    // The settings lie two levels down, under the saved attributes of attributes and there under
    // valueof. Both steps are asserted because the code below uses the dictionaries they return.
    ASSERT_EQ(dictionary_getdictionary(d, S("saved_attribute_attributes"), &saa), 0);
    ASSERT_EQ(dictionary_getdictionary(saa, S("valueof"), &vd), 0);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    dictionary_getkeys(vd, &n, &keys);
    std::vector<std::string> names;
    for (t_atom_long i = 0; i < n; i++) names.push_back(keys[i]->s_name);
    // The names were copied into strings first, since the array of keys is given back here.
    dictionary_freekeys(vd, n, keys);
    // Only saved settings, and every one that has a value.
    for (const std::string &n : names)
        EXPECT_NE(std::find(saved_settings().begin(), saved_settings().end(), n), saved_settings().end()) << n;
    // Saved settings such as the items, the units and the info text are left out of this list
    // because the test gives them no value.
    for (const char *n : {"parameter_longname", "parameter_order", "parameter_type", "parameter_mmin",
                          "parameter_mmax", "parameter_unitstyle", "parameter_exponent", "parameter_steps",
                          "parameter_speedlim", "parameter_invisible", "parameter_modmode", "parameter_linknames"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    t_symbol *longname = nullptr;
    EXPECT_EQ(dictionary_getsym(vd, S("parameter_longname"), &longname), 0);
    EXPECT_EQ(longname, S("Cutoff"));
    // "valueof" itself is not among the saved attributes.
    t_object *sa = nullptr;
    // The section may be missing altogether, which is just as good, since valueof is then not in
    // it.
    if (dictionary_getdictionary(d, S("saved_object_attributes"), &sa) == 0 && sa) {
        EXPECT_FALSE(dictionary_hasentry(sa, S("valueof")));
    }
    EXPECT_FALSE(dictionary_hasentry(d, S("valueof")));
    // The two inner dictionaries belong to d and go with it, so they are not freed separately.
    object_free(d);
}

TEST_F(ParamFace, ThePatcherFileKeepsTheSettings) {
    // This is set before the boxes are made. With the type locked, the change to Enum on obj-2
    // would be refused.
    type_choice() = true;
    FaceBox *f = make_box(nullptr, "obj-1");
    FaceBox *e = make_box(nullptr, "obj-2");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(e, nullptr);
    // The settings are applied in this order, so the range is already 20 to 2000 when the initial
    // value 440 arrives.
    const std::vector<std::pair<const char *, std::vector<t_atom>>> float_settings = {
        {"parameter_longname", {Y("Cutoff")}}, {"parameter_shortname", {Y("Cut")}},
        {"parameter_order", {L(2)}},           {"parameter_range", {F(20), F(2000)}},
        {"parameter_exponent", {F(2)}},        {"parameter_unitstyle", {L(3)}},
        {"parameter_speedlim", {F(5)}},        {"parameter_defer", {L(1)}},
        {"parameter_info", {Y("brightness")}}, {"parameter_invisible", {L(1)}},
        {"parameter_initial_enable", {L(1)}},  {"parameter_initial", {F(440)}},
        {"parameter_annotation_name", {Y("the filter")}}};
    for (const auto &s : float_settings) set(valueof(f), s.first, s.second);
    set(valueof(e), "parameter_type", {L(PARAM_TYPE_ENUM)});
    set(valueof(e), "parameter_enum", {Y("lo"), Y("mid"), Y("hi")});
    set(valueof(e), "parameter_longname", {Y("Mode")});
    // The range itself is not in the list, since the file carries it as minimum and maximum.
    const std::vector<const char *> checked = {
        "parameter_longname", "parameter_shortname", "parameter_order",     "parameter_mmin",
        "parameter_mmax",     "parameter_exponent",  "parameter_unitstyle", "parameter_speedlim",
        "parameter_defer",    "parameter_info",      "parameter_invisible", "parameter_initial_enable",
        "parameter_initial",  "parameter_annotation_name", "parameter_type"};
    // The values are read back before saving and not taken from the table, so the later comparison
    // is about the trip through the file alone.
    std::vector<std::string> before_f, before_e;
    for (const char *c : checked) before_f.push_back(read(valueof(f), c));
    for (const char *c : {"parameter_type", "parameter_enum", "parameter_longname"})
        before_e.push_back(read(valueof(e), c));

    TempFolder tmp("zam_paramface");
    ASSERT_EQ(jpatcher_saveto(patcher, "face.zampat", tmp.path()), 0);
    auto *q = static_cast<t_object *>(jpatcher_load("face.zampat", tmp.path(), 0, nullptr));
    ASSERT_NE(q, nullptr);
    // The original patcher is still open with boxes of the same ids, so the boxes are looked up in
    // q, the loaded copy.
    auto *f2 = reinterpret_cast<FaceBox *>(jpatcher_getboxfromid(q, S("obj-1")));
    auto *e2 = reinterpret_cast<FaceBox *>(jpatcher_getboxfromid(q, S("obj-2")));
    ASSERT_NE(f2, nullptr);
    ASSERT_NE(e2, nullptr);
    // Nothing here switches the mode on for the loaded box, so a value attribute shows that
    // loading did it.
    ASSERT_NE(valueof(f2), nullptr);
    EXPECT_EQ(read(f2, "parameter_enable"), "l:1");
    for (size_t i = 0; i < checked.size(); i++) EXPECT_EQ(read(valueof(f2), checked[i]), before_f[i]) << checked[i];
    // This index walks before_e, so the names below must stay in the same order as in the loop
    // that filled it.
    size_t i = 0;
    for (const char *c : {"parameter_type", "parameter_enum", "parameter_longname"})
        EXPECT_EQ(read(valueof(e2), c), before_e[i++]) << c;
    // The loaded patcher is separate from the test's own one, so it is freed here.
    object_free(q);
}

} // namespace
