// The parameter object: its defaults, the setters with their clamps and the
// marks and menus they keep on the owner's "valueof" attribute, names,
// initial values, placeholders, copying onto a successor and freeing.
#include "param_test_support.h"
#include "box_test_support.h"

#include <string>
#include <vector>

using namespace paramtest;

namespace {

using ParamObject = WithParameter;

// ---- Defaults and access by users. ----

TEST_F(ParamObject, NewRecordReadsBackEveryDefault) {
    // The expected strings carry the atom type as well as the value, so a long that turns into a
    // float fails even when the number is equal. An attribute without atoms reads as an empty
    // string, while "s:" stands for an empty symbol.
    const std::vector<std::pair<const char *, std::string>> table = {
        {"parameter_type", "l:0"},          {"parameter_order", "l:0"},
        {"parameter_index", "l:-1"},        {"parameter_linknames", "l:0"},
        {"parameter_longname", "s:"},       {"parameter_shortname", "s:"},
        {"parameter_mmin", "f:0"},          {"parameter_mmax", "f:127"},
        {"parameter_range", "f:0 f:127"},   {"parameter_lmin", "f:0"},
        {"parameter_lmax", "f:127"},        {"parameter_modmode", "l:0"},
        {"parameter_modmin", "f:0"},        {"parameter_modmax", "f:127"},
        {"parameter_modrange", "f:0 f:127"}, {"parameter_initial_enable", "l:0"},
        {"parameter_initial", ""},          {"parameter_unitstyle", "l:10"},
        {"parameter_exponent", "f:1"},      {"parameter_steps", "l:0"},
        {"parameter_speedlim", "f:1"},      {"parameter_defer", "l:0"},
        {"parameter_units", "s:"},          {"parameter_info", "s:"},
        {"parameter_bogus", "l:0"},         {"parameter_focus", "l:0"},
        {"parameter_invisible", "l:0"},     {"parameter_enum", ""},
        {"parameter_automation_value", "f:0"}, {"parameter_modulation_value", "f:0"},
        {"parameter_automation_state", "l:0"}, {"parameter_dirty", "l:0"},
        {"parameter_learning_mode", "l:0"}, {"parameter_fileref_path", "s:"},
    };
    for (const auto &row : table) EXPECT_EQ(read(x, row.first), row.second) << row.first;
    EXPECT_EQ(x->restored, 1);
    EXPECT_EQ(x->initialized, 0);
    EXPECT_EQ(x->owner, &owner->b.b_ob);
    EXPECT_EQ(x->attached_patcher, patcher);
    // Registered, so that its clients hear of every change.
    t_symbol *ns = nullptr, *name = nullptr;
    EXPECT_EQ(object_findregisteredbyptr(&ns, &name, x), 0);
    EXPECT_EQ(ns, S("nobox"));
}

TEST_F(ParamObject, HiddenAndProtectedSettingsRefuseUserMessages) {
    struct Row {
        const char *name;
        t_atom_long usercanget, usercanset;
    };
    // The last row is the control: the order is open to users both ways, so a setting that merely
    // refused everything would show up here.
    for (const Row &r : {Row{"parameter_index", 0, 0}, Row{"parameter_focus", 1, 0},
                         Row{"parameter_fileref_path", 1, 0}, Row{"parameter_learning_mode", 1, 0},
                         Row{"parameter_order", 1, 1}}) {
        EXPECT_EQ(object_attr_usercanget(x, S(r.name)), r.usercanget) << r.name;
        EXPECT_EQ(object_attr_usercanset(x, S(r.name)), r.usercanset) << r.name;
    }
    EXPECT_EQ(object_attr_attr_getlong(x, S("parameter_focus"), S("readonly")), 1);
    // A typed message cannot move the focus; code still sets it.
    t_atom one = L(1);
    // The capture spans the refused message and the direct set; its text is not checked, since the
    // field values alone decide this test.
    PostCapture posts;
    object_method_typed(x, S("parameter_focus"), 1, &one, nullptr);
    EXPECT_EQ(x->parameter_focus, 0);
    set(x, "parameter_focus", {L(1)});
    EXPECT_EQ(x->parameter_focus, 1);
}

// ---- Type. ----

TEST_F(ParamObject, TypeIsClampedToItsCodes) {
    // Codes outside 0 to 4 go to the nearest end: 7 becomes 4 and -3 becomes 0. The rows are
    // ordered so that each stored value differs from the one before it, which means a setter that
    // ignored its input could not pass.
    for (auto row : std::vector<std::pair<t_atom_long, t_atom_long>>{{7, 4}, {-3, 0}, {2, 2}, {1, 1}, {3, 3}}) {
        set(x, "parameter_type", {L(row.first)});
        EXPECT_EQ(read(x, "parameter_type"), "l:" + std::to_string(row.second)) << row.first;
    }
}

TEST_F(ParamObject, TypeMovesTheLinearRange) {
    set(x, "parameter_range", {F(-10), F(20)});
    set(x, "parameter_enum", {Y("a"), Y("b"), Y("c"), Y("d")});
    set(x, "parameter_type", {L(PARAM_TYPE_ENUM)});
    // For an Enum the linear range covers the item indexes, so four items give 0 to 3. The range
    // of -10 to 20 set earlier is not overwritten, which is why going back to Float below brings
    // it back.
    EXPECT_EQ(x->parameter_lmin, 0);
    EXPECT_EQ(x->parameter_lmax, 3);
    set(x, "parameter_type", {L(PARAM_TYPE_FLOAT)});
    EXPECT_EQ(x->parameter_lmin, -10);
    EXPECT_EQ(x->parameter_lmax, 20);
    set(x, "parameter_type", {L(PARAM_TYPE_BLOB)});
    // A Blob leaves the linear range where the previous type put it, so the Float's upper bound is
    // still there.
    EXPECT_EQ(x->parameter_lmax, 20);
}

TEST_F(ParamObject, StoredTypesDisableTheirSettingsAndFloatEnablesThemAgain) {
    set(x, "parameter_type", {L(PARAM_TYPE_BLOB)});
    for (const std::string &s : marked_settings()) {
        // Every mark is kept twice, on the owner's "valueof" attribute and on the owner's own copy
        // of the setting, and the two must agree.
        EXPECT_EQ(valueof_mark(owner, s), 1) << s;
        EXPECT_EQ(own_mark(owner, s), 1) << s;
    }
    set(x, "parameter_type", {L(PARAM_TYPE_FLOAT)});
    for (const std::string &s : marked_settings()) {
        // These two depend on more than the type. The unit style is still the default 10, not
        // custom, and the modulation mode is still 0, not absolute, so returning to Float must not
        // open them.
        const bool stays = s == "parameter_units" || s == "parameter_modrange";
        EXPECT_EQ(valueof_mark(owner, s), stays ? 1 : 0) << s;
        EXPECT_EQ(own_mark(owner, s), stays ? 1 : 0) << s;
    }
    // Custom units and the absolute modulation mode open the two others.
    set(x, "parameter_unitstyle", {L(PARAM_UNITSTYLE_CUSTOM)});
    set(x, "parameter_modmode", {L(PARAM_MOD_ABSOLUTE)});
    set(x, "parameter_type", {L(PARAM_TYPE_FLOAT)});
    // The type was already Float when it was set again, so this also checks that a repeated type
    // keeps the two settings open instead of marking them anew.
    EXPECT_EQ(valueof_mark(owner, "parameter_units"), 0);
    EXPECT_EQ(valueof_mark(owner, "parameter_modrange"), 0);
    // Enum keeps its range but no unit style or modulation.
    set(x, "parameter_type", {L(PARAM_TYPE_ENUM)});
    EXPECT_EQ(valueof_mark(owner, "parameter_range"), 0);
    EXPECT_EQ(valueof_mark(owner, "parameter_unitstyle"), 1);
    EXPECT_EQ(valueof_mark(owner, "parameter_modmode"), 1);
    // The unit style is still custom at this point, yet the units are marked: for an Enum the type
    // outweighs the style.
    EXPECT_EQ(valueof_mark(owner, "parameter_units"), 1);
}

// The menus show the same limits that the setters enforce. An Int, for example, offers modes 0 and
// 4, and its setter turns mode 2 into 0 but keeps 4.
TEST_F(ParamObject, TypeRestrictsTheModulationAndVisibilityMenus) {
    struct Row {
        t_atom_long type;
        // One flag per menu entry, in the order of the codes: "0 1 1" greys out visibility 0 and
        // leaves 1 and 2 to choose from.
        const char *modes, *visibility;
    };
    t_object *modmode = object_attr_get(x->valueof_link, S("parameter_modmode"));
    t_object *invisible = object_attr_get(x->valueof_link, S("parameter_invisible"));
    t_object *own_modmode = object_attr_get(owner, S("_parameter_modmode"));
    t_object *own_invisible = object_attr_get(owner, S("_parameter_invisible"));
    for (const Row &r : {Row{0, "1 1 1 1 1", "1 1 1"}, Row{1, "1 0 0 0 1", "1 1 1"}, Row{2, "1 0 0 0 0", "1 1 1"},
                         Row{3, "0 0 0 0 0", "0 1 1"}, Row{4, "0 0 0 0 0", "0 1 1"}}) {
        set(x, "parameter_type", {L(r.type)});
        // Both the attribute behind the link and the owner's underscored one carry a menu, so each
        // is compared with the same string.
        EXPECT_EQ(enumenabled(modmode), r.modes) << r.type;
        EXPECT_EQ(enumenabled(own_modmode), r.modes) << r.type;
        EXPECT_EQ(enumenabled(invisible), r.visibility) << r.type;
        EXPECT_EQ(enumenabled(own_invisible), r.visibility) << r.type;
    }
}

TEST_F(ParamObject, WithoutOwnerTheTypeMarksNothing) {
    t_param_object *lone = make_record(nullptr, false);
    set(lone, "parameter_type", {L(PARAM_TYPE_FILE)});
    EXPECT_EQ(read(lone, "parameter_type"), "l:4");
    // The answer -1 differs from the 0 and 1 seen once a type has been applied, so changing the
    // record without an owner has not touched this other box.
    EXPECT_EQ(valueof_mark(owner, "parameter_range"), -1);
}

// ---- Visibility. ----

TEST_F(ParamObject, VisibilityFollowsTheTypeRule) {
    struct Row {
        t_atom_long type, given;
        const char *stored;
    };
    // The low eight bits are read as a signed number, then clipped.
    for (const Row &r : {Row{0, 1, "l:1"}, Row{0, 7, "l:2"}, Row{0, -1, "l:0"}, Row{0, 0x102, "l:2"},
                         Row{0, 255, "l:0"}, Row{2, 2, "l:2"}, Row{3, 0, "l:1"}, Row{3, 1, "l:1"},
                         Row{3, 2, "l:2"}, Row{4, 0, "l:1"}}) {
        set(x, "parameter_type", {L(r.type)});
        set(x, "parameter_invisible", {L(r.given)});
        EXPECT_EQ(read(x, "parameter_invisible"), r.stored) << r.type << " " << r.given;
    }
    // A Blob set to 0 keeps 1, also once it is a Float again.
    set(x, "parameter_type", {L(PARAM_TYPE_BLOB)});
    set(x, "parameter_invisible", {L(0)});
    set(x, "parameter_type", {L(PARAM_TYPE_FLOAT)});
    // The raised value is what was stored, not a view of it that depends on the type; otherwise
    // the 0 would reappear here.
    EXPECT_EQ(read(x, "parameter_invisible"), "l:1");
}

// ---- Modulation. ----

TEST_F(ParamObject, ModulationModeIsLimitedByType) {
    struct Row {
        t_atom_long type, given, stored;
    };
    // Two rules apply. A number beyond the codes is clipped, so 9 becomes 4 and -1 becomes 0 for a
    // Float. A valid code that the type lacks falls back to 0 and not to the nearest allowed one,
    // so mode 2 on an Int gives 0.
    for (const Row &r : {Row{1, 2, 0}, Row{1, 4, 4}, Row{0, 2, 2}, Row{0, 9, 4}, Row{0, -1, 0}, Row{2, 4, 0},
                         Row{2, 1, 0}, Row{3, 4, 0}}) {
        set(x, "parameter_type", {L(r.type)});
        set(x, "parameter_modmode", {L(r.given)});
        EXPECT_EQ(read(x, "parameter_modmode"), "l:" + std::to_string(r.stored)) << r.type << " " << r.given;
    }
    // A Float in a mode an Int lacks reads as None once it is an Int.
    set(x, "parameter_type", {L(PARAM_TYPE_FLOAT)});
    set(x, "parameter_modmode", {L(PARAM_MOD_BIPOLAR)});
    set(x, "parameter_type", {L(PARAM_TYPE_INT)});
    EXPECT_EQ(read(x, "parameter_modmode"), "l:0");
}

TEST_F(ParamObject, ModulationModeResetsToItsNeutralValueAndMarksTheRange) {
    // A step other than 0 is planted by hand so that the reset below can be seen.
    x->modulation_step = 0.5;
    set(x, "parameter_modmode", {L(PARAM_MOD_UNIPOLAR)});
    // The neutral value depends on the mode: 1 for unipolar, 0 for additive. A new record starts
    // at 0, so this check proves a write, and the later additive one proves that the value is
    // moved back.
    EXPECT_EQ(x->parameter_modulation_value, 1.0);
    EXPECT_EQ(x->modulation_step, 0);
    // The range stays marked in every mode tried here but the absolute one, so it opens further
    // down without any change of type.
    EXPECT_EQ(valueof_mark(owner, "parameter_modrange"), 1);
    set(x, "parameter_modmode", {L(PARAM_MOD_ADDITIVE)});
    EXPECT_EQ(x->parameter_modulation_value, 0.0);
    set(x, "parameter_modmode", {L(PARAM_MOD_ABSOLUTE)});
    EXPECT_EQ(valueof_mark(owner, "parameter_modrange"), 0);
    EXPECT_EQ(own_mark(owner, "parameter_modrange"), 0);
}

TEST_F(ParamObject, ModulationRangeOrdersItsBoundsAndRefusesSymbols) {
    set(x, "parameter_modrange", {L(10), F(2)});
    // The bounds arrive as 10 and 2 and are stored as 2 and 10; the long among them is accepted
    // and reads back as a float.
    EXPECT_EQ(read(x, "parameter_modrange"), "f:2 f:10");
    set(x, "parameter_modrange", {Y("x"), L(5)});
    set(x, "parameter_modrange", {L(5), Y("x")});
    set(x, "parameter_modrange", {L(5)});
    // A symbol in either place, or a single atom, discards the whole list. Taking over the usable
    // 5 would have left a half-changed pair.
    EXPECT_EQ(read(x, "parameter_modrange"), "f:2 f:10");
    {
        PostCapture posts;
        set(x, "parameter_modrange", {F(NAN), L(1)});
        set(x, "parameter_modmin", {F(INFINITY)});
        // Both the pair and the single lower bound refuse such numbers. In the pair the finite 1
        // is dropped along with the NaN, as the unchanged range below shows.
        EXPECT_TRUE(posts.contains("not a finite number")) << posts.dump();
    }
    EXPECT_EQ(read(x, "parameter_modrange"), "f:2 f:10");
    // A caller's room of one atom is too small.
    t_atom one;
    t_atom *p = &one;
    t_atom_long n = 1;
    // A non-null pointer with a count of 1 tells the getter to fill the caller's memory. Two atoms
    // would run past it, so the get must fail and set the count to 0.
    EXPECT_EQ(object_attr_getvalueof(x, S("parameter_modrange"), &n, &p), -1);
    EXPECT_EQ(n, 0);
}

// ---- Unit style and custom units. ----

TEST_F(ParamObject, UnitStyleIsClampedAndOpensCustomUnitsForNumbers) {
    // The order of the rows matters: the last one leaves style 9, custom, in place, and the checks
    // after the loop rely on it.
    for (auto row : std::vector<std::pair<t_atom_long, t_atom_long>>{{12, 10}, {-1, 0}, {9, 9}}) {
        set(x, "parameter_unitstyle", {L(row.first)});
        EXPECT_EQ(read(x, "parameter_unitstyle"), "l:" + std::to_string(row.second));
    }
    EXPECT_EQ(valueof_mark(owner, "parameter_units"), 0);
    set(x, "parameter_type", {L(PARAM_TYPE_INT)});
    EXPECT_EQ(valueof_mark(owner, "parameter_units"), 0);
    set(x, "parameter_type", {L(PARAM_TYPE_ENUM)});
    set(x, "parameter_unitstyle", {L(9)});
    // Setting the custom style anew does not open the units while the type is Enum, so the style
    // setter has to consult the type too.
    EXPECT_EQ(valueof_mark(owner, "parameter_units"), 1);
    // Without an owner the style stays.
    t_param_object *lone = make_record(nullptr, false);
    set(lone, "parameter_unitstyle", {L(3)});
    // The style 3 is valid in itself; it is dropped because there is no owner, and the default 10
    // remains.
    EXPECT_EQ(read(lone, "parameter_unitstyle"), "l:10");
}

TEST_F(ParamObject, CustomUnitsJoinTheirAtoms) {
    set(x, "parameter_units", {Y("%.1f"), Y("light years"), L(3)});
    // Atoms are joined with single spaces and without quotes, so the space inside "light years"
    // can no longer be told from a separator.
    EXPECT_EQ(read(x, "parameter_units"), "s:%.1f light years 3");
    set(x, "parameter_units", {});
    // Giving no atoms clears the units, unlike the long name, which keeps its text in that case.
    EXPECT_EQ(read(x, "parameter_units"), "s:");
}

// ---- Names. ----

TEST_F(ParamObject, LongNameJoinsItsAtomsAndAlwaysAsksForRegistration) {
    // The flag is raised by hand before each set, since the setter's part is to lower it and a new
    // record already has it at 0.
    x->initialized = 1;
    set(x, "parameter_longname", {Y("cut off"), Y("freq"), L(2)});
    EXPECT_EQ(read(x, "parameter_longname"), "s:cut off freq 2");
    EXPECT_EQ(x->initialized, 0);
    // An empty name keeps the old one but still asks again.
    x->initialized = 1;
    set(x, "parameter_longname", {Y("")});
    EXPECT_EQ(read(x, "parameter_longname"), "s:cut off freq 2");
    EXPECT_EQ(x->initialized, 0);
    // No atoms: nothing at all.
    x->initialized = 1;
    set(x, "parameter_longname", {});
    // The flag stays up, which tells this case from the empty name above: a list without atoms
    // returns before the request for registration.
    EXPECT_EQ(x->initialized, 1);
}

TEST_F(ParamObject, LinkedLongNameRenamesTheBox) {
    set(x, "parameter_longname", {Y("gain")});
    // Names are not linked by default, so the first long name leaves the box's scripting name
    // empty.
    EXPECT_EQ(jbox_get_varname(&owner->b.b_ob), S(""));
    set(x, "parameter_linknames", {L(1)});
    set(x, "parameter_longname", {Y("volume")});
    EXPECT_EQ(jbox_get_varname(&owner->b.b_ob), S("volume"));
    // The guard must be down once the setter has returned, or it would stay raised for later
    // renames.
    EXPECT_EQ(x->varname_guard, 0);
}

TEST_F(ParamObject, ShortNameKeepsTheOldOneWhenEmpty) {
    set(x, "parameter_shortname", {Y("Vol"), L(1)});
    EXPECT_EQ(read(x, "parameter_shortname"), "s:Vol 1");
    set(x, "parameter_shortname", {Y("")});
    EXPECT_EQ(read(x, "parameter_shortname"), "s:Vol 1");
}

TEST_F(ParamObject, OrderTakesOnlyALong) {
    set(x, "parameter_order", {L(4)});
    set(x, "parameter_order", {F(7.5)});
    set(x, "parameter_order", {Y("9")});
    // Neither the float nor the symbol is converted: 7.5 does not become 7 and "9" is not parsed,
    // so the order from the first call stands.
    EXPECT_EQ(read(x, "parameter_order"), "l:4");
    EXPECT_EQ(param_object_find_by_order(x, 4), 1);
    EXPECT_EQ(param_object_find_by_order(x, 9), 0);
}

// ---- Forwarding to the box. ----

TEST_F(ParamObject, BoxSideSettingsAreForwardedToValueof) {
    set(x, "parameter_scriptname", {Y("knob")});
    // The setting is read once from behind the link and once through the record, to show that both
    // see one value. The next pair of lines goes the other way, writing behind the link and
    // reading through the record.
    EXPECT_EQ(read(x->valueof_link, "parameter_scriptname"), "s:knob");
    EXPECT_EQ(read(x, "parameter_scriptname"), "s:knob");
    set(x->valueof_link, "parameter_type_enable", {L(1)});
    EXPECT_EQ(read(x, "parameter_type_enable"), "l:1");
    // Without the link a get leaves the caller's atoms untouched.
    t_object *link = x->valueof_link;
    // The link is taken away by hand. The get still returns 0, so success alone does not tell a
    // caller that its atoms were filled.
    x->valueof_link = nullptr;
    t_atom mine = Y("mine");
    t_atom *p = &mine;
    t_atom_long n = 1;
    EXPECT_EQ(object_attr_getvalueof(x, S("parameter_scriptname"), &n, &p), 0);
    EXPECT_EQ(atom_getsym(&mine), S("mine"));
    set(x, "parameter_scriptname", {Y("other")});
    // The link must be back before the next read, which is forwarded through it. Finding "knob"
    // shows that the set made without the link was dropped and not kept for later.
    x->valueof_link = link;
    EXPECT_EQ(read(x, "parameter_scriptname"), "s:knob");
}

TEST_F(ParamObject, ValueSettingIsTheBoxsValue) {
    set(x, "parameter_mval", {F(42)});
    EXPECT_EQ(owner->value, 42);
    EXPECT_EQ(read(x, "parameter_mval"), "f:42");
}

// ---- Initial value. ----

TEST_F(ParamObject, InitialValueKeepsOneAtomForNumbersAndAllForBlobs) {
    set(x, "parameter_initial", {F(0.5), F(0.7)});
    // A Float takes the first atom and ignores the rest, so 0.7 is lost without failing the set.
    EXPECT_EQ(read(x, "parameter_initial"), "f:0.5");
    set(x, "parameter_type", {L(PARAM_TYPE_BLOB)});
    set(x, "parameter_initial", {L(1), Y("two"), F(3)});
    EXPECT_EQ(read(x, "parameter_initial"), "l:1 s:two f:3");
    // A caller's room that is too small.
    t_atom room[2];
    t_atom *p = room;
    t_atom_long n = 2;
    // Three atoms are stored and there is room for two, so the get fails instead of handing over a
    // shortened list.
    EXPECT_EQ(object_attr_getvalueof(x, S("parameter_initial"), &n, &p), -1);
}

TEST_F(ParamObject, InitialValueSetsTheStoredValueBeforeRegistration) {
    set(x, "parameter_type", {L(PARAM_TYPE_BLOB)});
    set(x, "parameter_initial", {Y("a"), Y("b")});
    // The record is not yet registered, so the initial value also becomes the stored value.
    ASSERT_NE(x->blob_value, nullptr);
    EXPECT_EQ(atomarray_getsize(x->blob_value), 2);
    x->initialized = 1;
    set(x, "parameter_initial", {Y("c")});
    // After registration the new initial value has one atom, while the stored value keeps its two;
    // a size of 1 here would mean that the current value was overwritten.
    EXPECT_EQ(atomarray_getsize(x->blob_value), 2);
}

TEST_F(ParamObject, InitialValueOwnsCopiesOfTheObjectsItHolds) {
    set(x, "parameter_type", {L(PARAM_TYPE_BLOB)});
    // An atom array given first is cloned whole.
    t_atom inner[2] = {L(1), L(2)};
    // A lone atom that holds an atom array is unpacked: the initial value becomes the array's
    // contents and not one atom pointing at it.
    t_atomarray *array = atomarray_new(2, inner);
    t_atom first;
    atom_setobj(&first, array);
    set(x, "parameter_initial", {first});
    // The caller's array is cut down to one atom after the set. Reading back both atoms proves
    // that the record does not share its storage.
    atomarray_setatoms(array, 1, inner);
    EXPECT_EQ(read(x, "parameter_initial"), "l:1 l:2");
    object_free(array);
    // A dictionary and a string object among the atoms stay the caller's.
    t_object *d = dictionary_new();
    dictionary_appendlong(d, S("k"), 1);
    void *str = string_new("text");
    t_atom atoms[2];
    atom_setobj(atoms, d);
    atom_setobj(atoms + 1, str);
    set(x, "parameter_initial", {atoms[0], atoms[1]});
    // Changing the caller's dictionary after the set makes a shared one visible: the record's copy
    // must still hold 1.
    dictionary_appendlong(d, S("k"), 2);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(x->parameter_initial, &n, &av);
    ASSERT_EQ(n, 2);
    // The object behind the atom must be another one; the lookup below then reads the copy, so a
    // failure has to stop the test here.
    ASSERT_NE(atom_getobj(av), d);
    t_atom_long k = 0;
    dictionary_getlong(static_cast<t_object *>(atom_getobj(av)), S("k"), &k);
    EXPECT_EQ(k, 1);
    set(x, "parameter_initial", {L(0)});
    // Still the caller's to free.
    object_free(d);
    // The record has already replaced its initial value by a plain 0, dropping whatever objects it
    // held. Had it taken over the caller's objects instead of copies, they would now be freed a
    // second time.
    object_free(str);
}

TEST_F(ParamObject, InitialEnableStoresAFlag) {
    set(x, "parameter_initial_enable", {L(5)});
    // Any non-zero number is stored as 1, so 5 does not read back as 5; a float is accepted as
    // well.
    EXPECT_EQ(read(x, "parameter_initial_enable"), "l:1");
    set(x, "parameter_initial_enable", {F(0)});
    EXPECT_EQ(read(x, "parameter_initial_enable"), "l:0");
}

// ---- Placeholders, copies and freeing. ----

TEST_F(ParamObject, PlaceholderStateDependsOnTheReplaceTransaction) {
    Owner *second = make_owner();
    t_param_object *y = make_record(second);
    param_object_bogusify(x, owner);
    // Outside a transaction the placeholder gets state 2. The same call within a "replace"
    // transaction gives 3 for the second record further down.
    EXPECT_EQ(read(x, "parameter_bogus"), "l:2");
    EXPECT_EQ(x->owner, nullptr);
    // The path of a box of the top-level patcher is its id.
    EXPECT_EQ(x->former_boxpath, jbox_get_id(reinterpret_cast<t_object *>(owner)));

    t_object *controller = jpatcher_get_controller(patcher);
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(jpatchercontroller_begintransaction_localized(controller, S("replace")), 0);
    // The call has to fall between the beginning and the end of the transaction, because the state
    // is chosen from what is open at that moment.
    param_object_bogusify(y, second);
    jpatchercontroller_endtransaction(controller);
    EXPECT_EQ(read(y, "parameter_bogus"), "l:3");
    EXPECT_EQ(y->owner, nullptr);
}

TEST_F(ParamObject, CopyFromAReadOnlyPlaceholderTransfersOnlyTheBookkeeping) {
    set(x, "parameter_longname", {Y("freq")});
    set(x, "parameter_shortname", {Y("f")});
    set(x, "parameter_order", {L(3)});
    set(x, "parameter_index", {L(7)});
    set(x, "parameter_type", {L(PARAM_TYPE_INT)});
    set(x, "parameter_range", {L(0), L(10)});
    set(x, "parameter_unitstyle", {L(PARAM_UNITSTYLE_HZ)});
    set(x, "parameter_assignment_text_midi", {Y("CC 7")});
    Owner *second = make_owner();
    t_param_object *y = make_record(second);
    set(y, "parameter_range", {F(-1), F(1)});
    // The flag is raised by hand; it alone separates this copy from the full one in the next test.
    x->readonly = 1;
    param_object_copy(x, y);
    EXPECT_EQ(read(y, "parameter_longname"), "s:freq");
    EXPECT_EQ(read(y, "parameter_shortname"), "s:f");
    EXPECT_EQ(read(y, "parameter_order"), "l:3");
    EXPECT_EQ(y->parameter_index, 7);
    EXPECT_EQ(read(y, "parameter_assignment_text_midi"), "s:CC 7");
    // The type, range and unit style are not taken over. The successor's range was set to -1 to 1
    // beforehand, so it differs both from the default and from the source's 0 to 10, and either
    // one leaking in would show.
    EXPECT_EQ(read(y, "parameter_type"), "l:0");
    EXPECT_EQ(read(y, "parameter_range"), "f:-1 f:1");
    EXPECT_EQ(read(y, "parameter_unitstyle"), "l:10");
    // The successor counts as initialized after this copy, although none of the sets above raised
    // the flag.
    EXPECT_EQ(y->initialized, 1);
}

TEST_F(ParamObject, CopyFromAPlaceholderTransfersEverySetting) {
    set(x, "parameter_enum", {Y("lo"), Y("mid"), Y("hi")});
    set(x, "parameter_type", {L(PARAM_TYPE_ENUM)});
    set(x, "parameter_invisible", {L(1)});
    set(x, "parameter_initial", {L(2)});
    set(x, "parameter_exponent", {F(2)});
    set(x, "parameter_units", {Y("dB")});
    // The current value is planted to show that it is not a setting: the successor's own value
    // stays 0 after the copy.
    x->parameter_lval = 2;
    Owner *second = make_owner();
    t_param_object *y = make_record(second);
    param_object_copy(x, y);
    EXPECT_EQ(read(y, "parameter_type"), "l:2");
    EXPECT_EQ(read(y, "parameter_enum"), "s:lo s:mid s:hi");
    EXPECT_EQ(read(y, "parameter_invisible"), "l:1");
    EXPECT_EQ(read(y, "parameter_initial"), "l:2");
    EXPECT_EQ(read(y, "parameter_exponent"), "f:2");
    EXPECT_EQ(read(y, "parameter_units"), "s:dB");
    EXPECT_EQ(y->parameter_lval, 0);
    // The enumeration and the initial value are copies of their own.
    set(x, "parameter_enum", {Y("one")});
    set(x, "parameter_initial", {L(0)});
    // The source is changed and then freed before the successor is read, so shared storage would
    // show up as changed or dead contents.
    free_record(x);
    EXPECT_EQ(read(y, "parameter_enum"), "s:lo s:mid s:hi");
    EXPECT_EQ(read(y, "parameter_initial"), "l:2");
    ASSERT_NE(y->blob_value, nullptr);
    // The copied initial value has also reached the successor's stored value, as one atom.
    EXPECT_EQ(atomarray_getsize(y->blob_value), 1);
}

TEST_F(ParamObject, FreeingLeavesTheNameTablesWithoutTheRecord) {
    t_symbol *table = S("paramtest_table");
    // Two tables are built by hand: one finds the record by its long name, the other by its
    // address. The second hangs on the s_thing of the symbol that names the first.
    t_hashtab *names = hashtab_new(0);
    t_hashtab *reverse = hashtab_new(0);
    object_register(S("\"parameter\""), table, names);
    table->s_thing = reinterpret_cast<t_object *>(reverse);
    set(x, "parameter_longname", {Y("cutoff")});
    // The flag 1 stores a plain reference, so the tables never free the record themselves.
    hashtab_storeflags(names, S("cutoff"), &x->ob, 1);
    hashtab_storeflags(reverse, reinterpret_cast<t_symbol *>(x), &x->ob, 1);
    // This entry points at the same record under a name that is not its long name. Freeing looks
    // up the long name and does not sweep the table, so this entry survives and explains the size
    // of 1 checked below.
    hashtab_storeflags(names, S("other"), &x->ob, 1);
    // The record reaches both tables through this symbol; without it the freeing would have
    // nothing to search.
    x->table_name = table;
    free_record(x);
    t_object *found = nullptr;
    EXPECT_NE(hashtab_lookup(names, S("cutoff"), &found), 0);
    EXPECT_EQ(hashtab_getsize(reverse), 0);
    EXPECT_EQ(hashtab_getsize(names), 1);
    // The owner no longer lists the record.
    t_object *filed = nullptr;
    EXPECT_NE(object_obex_lookup(owner, S("_parameter"), &filed), 0);
    // Symbols outlive the test, so the pointer is cleared before the table it refers to goes away.
    table->s_thing = nullptr;
    // hashtab_chuck frees the table without freeing what its entries refer to, which matters
    // because "other" still refers to the record that is already gone.
    hashtab_chuck(names);
    hashtab_chuck(reverse);
}

TEST_F(ParamObject, AutomationClientsAreCounted) {
    object_method(x, S("parameter_autoclient_add"));
    object_method(x, S("parameter_autoclient_add"));
    object_method(x, S("parameter_autoclient_remove"));
    // Two additions and one removal leave 1, so the calls are counted and not kept as an on/off
    // flag.
    EXPECT_EQ(x->autoclient_count, 1);
}

TEST_F(ParamObject, ATopLevelBoxIsNotReadOnly) {
    EXPECT_EQ(param_object_determine_readonly(x), 0);
    EXPECT_EQ(param_object_toplevelpatcher(x), patcher);
    t_param_object *lone = make_record(nullptr, false);
    // Without an owner there is no patcher to ask, and each query has its own answer: 0 for
    // read-only, null for the patcher and the empty symbol, not null, for the path.
    EXPECT_EQ(param_object_determine_readonly(lone), 0);
    EXPECT_EQ(param_object_toplevelpatcher(lone), nullptr);
    EXPECT_EQ(param_object_get_boxpath(lone), S(""));
}

TEST_F(ParamObject, ABoxInASubpatcherFindsItsTopLevelPatcher) {
    // The class must exist before the next line creates a box of it by name.
    boxtest::holder_class();
    t_object *holder = boxtest::make(patcher, dictionary_new(), "box_test_holder");
    ASSERT_NE(holder, nullptr);
    t_object *sub = boxtest::holder_patcher(holder);
    Owner *inner = make_owner(sub);
    ASSERT_NE(inner, nullptr);
    t_param_object *y = make_record(inner, true, sub);
    EXPECT_EQ(y->attached_patcher, sub);
    // The record is attached to the inner patcher, but the search climbs past it to the outermost
    // one, so the two results must differ.
    EXPECT_EQ(param_object_toplevelpatcher(y), patcher);
    // An embedded subpatcher has no file of its own.
    EXPECT_EQ(param_object_determine_readonly(y), 0);
    free_record(y);
}

} // namespace
