// Parameter values: clipping, stepping and rounding, the exponent curve and
// normalised positions, the range, enumeration and steps setters, the push
// of a linear value into the box, and the stored value.
#include "param_test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace paramtest;

namespace {

using ParamValues = WithParameter;

// NaN compares false with everything, itself included, so EXPECT_EQ can't check for it. The tests
// that must rule it out call std::isnan instead.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A parameter of a type over a range, with steps and an exponent.
struct Shape {
    t_atom_long type;
    double lo, hi;
    t_atom_long steps;
    double exponent;
    std::vector<const char *> items; // for Enum
};

// Writes the fields straight into the record, so the ordering, width limits and refusals of the
// attribute setters don't apply and a test can build ranges those setters would change. Only the
// items go through a setter, after the type is in place. An empty list sends nothing, so an
// enumeration from an earlier call stays on the record.
void shape(t_param_object *x, const Shape &s) {
    x->parameter_type = s.type;
    x->parameter_mmin = s.lo;
    x->parameter_mmax = s.hi;
    x->parameter_steps = s.steps;
    x->parameter_exponent = s.exponent;
    std::vector<t_atom> items;
    for (const char *i : s.items) items.push_back(Y(i));
    if (!items.empty()) set(x, "parameter_enum", items);
}

// ---- Clipping, stepping and rounding. ----

TEST_F(ParamValues, LinearValuesAreClippedSteppedAndRounded) {
    struct Row {
        Shape shape;
        double given, stored;
    };
    // With 3 steps the stops include both ends, so they lie 10 / (3 - 1) = 5 apart: 0, 5 and 10.
    // The value 3.9 is 0.78 of a stop and rounds up to 5, while 2.4 is 0.48 and rounds down to 0.
    const Shape float3{PARAM_TYPE_FLOAT, 0, 10, 3, 1, {}};
    const Shape int10{PARAM_TYPE_INT, 0, 10, 0, 1, {}};
    // The bounds 50 and 60 are there to be ignored: the three items span 0 to 2, so 7 is stored as
    // 2 and -1 as 0.
    const Shape abc{PARAM_TYPE_ENUM, 50, 60, 0, 1, {"a", "b", "c"}};
    // Five steps over 100 lie 25 apart. The pair 37.4 and 37.5 straddles the midpoint between 25
    // and 50: 1.496 stops go down, 1.5 go up.
    const Shape float5{PARAM_TYPE_FLOAT, 0, 100, 5, 1, {}};
    // The negative range shows that halves round away from zero, -2.5 giving -3. The int10 row for
    // -0.5 can't show this, since clipping to 0 hides the rounding.
    const Shape negint{PARAM_TYPE_INT, -10, 10, 0, 1, {}};
    const Row rows[] = {
        {float3, 3.9, 5},   {float3, 2.4, 0},   {float3, 7.6, 10},  {float5, 37.4, 25}, {float5, 37.5, 50},
        {float5, 101, 100}, {int10, 2.5, 3},    {int10, -0.5, 0},   {int10, 11, 10},    {negint, -2.5, -3},
        {negint, -0.4, 0},  {abc, 1.6, 2},      {abc, 7, 2},        {abc, -1, 0},       {float3, kNaN, 0},
        {float3, kInf, 10}, {float3, -kInf, 0}, {int10, kNaN, 0},
    };
    for (const Row &r : rows) {
        shape(x, r.shape);
        // The function returns the value it settled on and also stores it, so both are checked.
        // With NaN as input the result is 0, the low bound in both rows that try it.
        EXPECT_EQ(param_object_parameter_do_lval_set(x, r.given), r.stored) << r.given;
        EXPECT_EQ(x->parameter_lval, r.stored) << r.given;
    }
}

TEST_F(ParamValues, EnumerationRangeIgnoresTheStoredBounds) {
    shape(x, {PARAM_TYPE_ENUM, 5, 9, 0, 1, {"a", "b", "c"}});
    EXPECT_EQ(param_object_parameter_do_mmin_get(x), 0);
    EXPECT_EQ(param_object_parameter_do_mmax_get(x), 2);
    // Reading the attributes gives the same item-based bounds as the getters, not the stored 5 and
    // 9.
    EXPECT_EQ(read(x, "parameter_mmin"), "l:0");
    EXPECT_EQ(read(x, "parameter_mmax"), "l:2");
    // An empty enumeration ends at -1: positive values clip there.
    t_param_object *empty = make_record(nullptr, false);
    empty->parameter_type = PARAM_TYPE_ENUM;
    EXPECT_EQ(param_object_parameter_do_mmax_get(empty), -1);
    // The range here is inverted, 0 to -1, and the low bound wins for values at or below it: 0 and
    // -3 both give 0 although 0 lies above the high end. Only the positive 3 ends at -1.
    EXPECT_EQ(param_object_clip_and_step(empty, 3), -1);
    EXPECT_EQ(param_object_clip_and_step(empty, 0), 0);
    EXPECT_EQ(param_object_clip_and_step(empty, -3), 0);
    // No particular result is required of a conversion over an empty enumeration, only that it is
    // a number.
    EXPECT_FALSE(std::isnan(param_object_real2distance(empty, 1)));
    EXPECT_FALSE(std::isnan(param_object_distance2real(empty, 0.5)));
}

TEST_F(ParamValues, StoredTypesKeepTheirValue) {
    shape(x, {PARAM_TYPE_BLOB, 0, 1, 0, 1, {}});
    // A marker value. For a stored type the setter returns the number it was given, unclipped by
    // the 0 to 1 range, but must leave this field alone.
    x->parameter_lval = 0.25;
    EXPECT_EQ(param_object_clip_and_step(x, 1234), 1234);
    EXPECT_EQ(param_object_parameter_do_lval_set(x, 1234), 1234);
    EXPECT_EQ(x->parameter_lval, 0.25);
}

// ---- The exponent curve and normalised positions. ----

TEST_F(ParamValues, ConversionsFollowTheExponentCurve) {
    struct Row {
        Shape shape;
        double linear, real, distance;
    };
    // The curve acts on the fraction of the range. Linear 50 is the fraction 0.5, squared to 0.25,
    // so the real value is 25; going back, the square root of 0.25 gives 50 again. The distance is
    // the fraction before the curve, so real 25 sits at 0.5.
    const Shape sq{PARAM_TYPE_FLOAT, 0, 100, 0, 2, {}};
    const Shape lin{PARAM_TYPE_FLOAT, -50, 50, 0, 1, {}};
    // With a low bound other than 0 the curve applies to the offset only: 15 is halfway from 10 to
    // 20, so the real value is 10 + sqrt(0.5) * 10, about 17.07.
    const Shape root{PARAM_TYPE_FLOAT, 10, 20, 0, 0.5, {}};
    const Row rows[] = {
        {sq, 50, 25, 0.5},    {sq, 100, 100, 1},   {sq, 0, 0, 0},         {sq, 10, 1, 0.1},
        {lin, 0, 0, 0.5},     {lin, -50, -50, 0},  {root, 15, 10 + std::sqrt(0.5) * 10, 0.5},
    };
    for (const Row &r : rows) {
        shape(x, r.shape);
        // Each row is read in both directions, which keeps the two pairs of conversions inverse to
        // each other. The tolerance allows for rounding in the powers and roots.
        EXPECT_NEAR(param_object_linear2real(x, r.linear), r.real, 1e-9) << r.linear;
        EXPECT_NEAR(param_object_real2linear(x, r.real), r.linear, 1e-9) << r.real;
        EXPECT_NEAR(param_object_real2distance(x, r.real), r.distance, 1e-9) << r.real;
        EXPECT_NEAR(param_object_distance2real(x, r.distance), r.real, 1e-9) << r.distance;
    }
    // Values outside the range are clipped first.
    shape(x, sq);
    EXPECT_EQ(param_object_linear2real(x, 150), 100);
    EXPECT_EQ(param_object_real2distance(x, -5), 0);
    // A distance is clipped to the span 0 to 1 before use, so 7 means the top of the range, and
    // NaN falls to the bottom.
    EXPECT_EQ(param_object_distance2real(x, 7), 100);
    EXPECT_EQ(param_object_distance2real(x, kNaN), 0);
}

TEST_F(ParamValues, NormalisedPositionsRoundForEveryTypeButFloat) {
    shape(x, {PARAM_TYPE_INT, 0, 5, 0, 1, {}});
    // Halfway along 0 to 5 is 2.5, which an Int rounds to 3 and the Float below keeps.
    EXPECT_EQ(param_object_distance2real(x, 0.5), 3);
    shape(x, {PARAM_TYPE_FLOAT, 0, 5, 0, 1, {}});
    EXPECT_EQ(param_object_distance2real(x, 0.5), 2.5);
    shape(x, {PARAM_TYPE_ENUM, 0, 0, 0, 1, {"a", "b", "c", "d"}});
    // Four items span 0 to 3, so halfway is 1.5 and rounds to item 2. The stored bounds of 0 and 0
    // play no part.
    EXPECT_EQ(param_object_distance2real(x, 0.5), 2);
}

// Zero-width and inverted ranges, exponents that are not above 0 and values
// that are not numbers: every conversion still gives a number.
TEST_F(ParamValues, ZeroWidthRangesAndBadExponentsGiveNumbers) {
    struct Row {
        double lo, hi, exponent;
    };
    // A width of zero would turn a plain fraction into 0 / 0, and a NaN exponent would spread
    // through any power taken with it. The last row is inverted and is held only to giving
    // numbers.
    for (const Row &r : {Row{5, 5, 2}, Row{5, 5, 1}, Row{0, 10, 0}, Row{0, 10, -2}, Row{0, 10, kNaN},
                         Row{-3, -3, 0.5}, Row{10, 0, 2}}) {
        shape(x, {PARAM_TYPE_FLOAT, r.lo, r.hi, 4, r.exponent, {}});
        for (double v : {r.lo - 1, r.lo, (r.lo + r.hi) / 2, r.hi + 1, kNaN}) {
            const double real = param_object_linear2real(x, v), linear = param_object_real2linear(x, v);
            // The distance passed here is fixed at 0.5 and doesn't follow v, so back depends on
            // the range and exponent alone.
            const double d = param_object_real2distance(x, v), back = param_object_distance2real(x, 0.5);
            const double stepped = param_object_clip_and_step(x, v);
            for (double out : {real, linear, d, back, stepped}) EXPECT_FALSE(std::isnan(out)) << r.lo << " " << v;
            // With no width there is just one possible value, whatever v is, and its distance is
            // defined as 0.
            if (r.lo == r.hi) {
                EXPECT_EQ(real, r.lo);
                EXPECT_EQ(d, 0);
                EXPECT_EQ(back, r.lo);
                EXPECT_EQ(stepped, r.lo);
            }
        }
        // An exponent that is not above 0 counts as 1.
        if (r.lo < r.hi && !(r.exponent > 0)) {
            // The negated comparison in the condition also catches the NaN exponent, which a test
            // for "<= 0" would miss. The result shows too that linear2real doesn't step: with 4
            // steps over 0 to 10 the stops are 3.33 apart, and 2.5 would have moved to one.
            EXPECT_EQ(param_object_linear2real(x, 2.5), 2.5);
        }
    }
}

// ---- Range, enumeration and steps setters. ----

TEST_F(ParamValues, IntRangesAreAtMost255Wide) {
    set(x, "parameter_type", {L(PARAM_TYPE_INT)});
    set(x, "parameter_range", {L(0), L(1000)});
    EXPECT_EQ(read(x, "parameter_range"), "l:0 l:255");
    set(x, "parameter_mmax", {L(1000)});
    // Setting one bound limits that bound against the other: 1000 over a low end of 0 becomes 255,
    // and below, -500 under a high end of 255 becomes 0.
    EXPECT_EQ(read(x, "parameter_mmax"), "f:255");
    set(x, "parameter_mmin", {L(-500)});
    EXPECT_EQ(read(x, "parameter_mmin"), "f:0");
    set(x, "parameter_range", {L(300), F(-20.7)});
    // The bounds are put in order and the fraction is cut towards zero, so -20.7 becomes -20. The
    // high end is then limited to -20 + 255 = 235. The linear bounds follow.
    EXPECT_EQ(read(x, "parameter_range"), "l:-20 l:235");
    EXPECT_EQ(x->parameter_lmin, -20);
    EXPECT_EQ(x->parameter_lmax, 235);
}

TEST_F(ParamValues, FloatRangesAreOrderedAndRefuseBadBounds) {
    set(x, "parameter_range", {L(10), L(2)});
    // Bounds given the wrong way round are swapped rather than refused.
    EXPECT_EQ(read(x, "parameter_range"), "f:2 f:10");
    EXPECT_EQ(x->parameter_lmin, 2);
    EXPECT_EQ(x->parameter_lmax, 10);
    PostCapture posts;
    for (const std::vector<t_atom> &bad : std::vector<std::vector<t_atom>>{
             {Y("a"), L(1)}, {L(1), Y("b")}, {L(1)}, {F(kNaN), L(1)}, {L(0), F(kInf)}}) {
        set(x, "parameter_range", bad);
        // A refused list changes neither bound, even when one of its two atoms is usable, so the
        // earlier range must survive each try.
        EXPECT_EQ(read(x, "parameter_range"), "f:2 f:10");
    }
    set(x, "parameter_mmin", {F(kNaN)});
    set(x, "parameter_mmax", {F(-kInf)});
    set(x, "parameter_exponent", {F(kNaN)});
    set(x, "parameter_lmax", {F(kInf)});
    // The single-value setters refuse what isn't finite in the same way and leave range, exponent
    // and linear bound as they were.
    EXPECT_EQ(read(x, "parameter_range"), "f:2 f:10");
    EXPECT_EQ(x->parameter_exponent, 1);
    EXPECT_EQ(x->parameter_lmax, 10);
    EXPECT_TRUE(posts.has("parameter_mmin: nan is not a finite number")) << posts.dump();
    EXPECT_TRUE(posts.has("parameter_exponent: nan is not a finite number")) << posts.dump();
}

TEST_F(ParamValues, BoundsMoveTheAutomationValue) {
    x->parameter_automation_value = 50;
    set(x, "parameter_mmax", {L(20)});
    EXPECT_EQ(x->parameter_automation_value, 20);
    set(x, "parameter_mmin", {L(30)});
    // The new low end of 30 lies above the high end of 20 just set, and the automation value
    // follows the low end up.
    EXPECT_EQ(x->parameter_automation_value, 30);
}

TEST_F(ParamValues, EnumerationItemsBecomeSymbolsAndMoveTheRange) {
    set(x, "parameter_type", {L(PARAM_TYPE_ENUM)});
    set(x, "parameter_enum", {L(2), F(2.5), Y("two words")});
    // Number atoms turn into symbols of their text. The linear maximum is the last index, 3 - 1 =
    // 2, and the range attribute of an Enum reads as its items.
    EXPECT_EQ(read(x, "parameter_enum"), "s:2 s:2.5 s:two words");
    EXPECT_EQ(x->parameter_lmax, 2);
    EXPECT_EQ(read(x, "parameter_range"), "s:2 s:2.5 s:two words");
    set(x, "parameter_range", {Y("x"), Y("y")});
    EXPECT_EQ(read(x, "parameter_enum"), "s:x s:y");
    EXPECT_EQ(x->parameter_lmax, 1);
    // One atom is not a range; other types ignore the items.
    set(x, "parameter_range", {Y("z")});
    EXPECT_EQ(read(x, "parameter_enum"), "s:x s:y");
    set(x, "parameter_type", {L(PARAM_TYPE_FILE)});
    set(x, "parameter_range", {L(1), L(2)});
    EXPECT_EQ(read(x, "parameter_range"), "");
    // The caller's room must hold every item.
    t_atom one;
    t_atom *p = &one;
    t_atom_long n = 1;
    // The items x and y outlived the change of type, so room for one atom is too little and the
    // call must fail instead of writing past it.
    EXPECT_EQ(object_attr_getvalueof(x, S("parameter_enum"), &n, &p), -1);
}

TEST_F(ParamValues, StepsAreNeverNegativeAndNeedTheBox) {
    set(x, "parameter_steps", {L(-4)});
    EXPECT_EQ(read(x, "parameter_steps"), "l:0");
    set(x, "parameter_steps", {L(3)});
    EXPECT_EQ(read(x, "parameter_steps"), "l:3");
    t_param_object *lone = make_record(nullptr, false);
    set(lone, "parameter_steps", {L(5)});
    // A record made without a box doesn't take the value at all: 5 is a valid count, yet the steps
    // stay 0.
    EXPECT_EQ(read(lone, "parameter_steps"), "l:0");
}

// ---- Pushing a linear value into the box. ----

// Records the attributes named in the "attr_modified" notifications of the
// object it is attached to.
struct Listener {
    // The object header has to be the first member, because the kernel handles a Listener through
    // a t_object pointer.
    t_object ob;
    void *obex;
    // A pointer to the test's own vector: object_alloc runs no C++ constructors, so a vector held
    // here by value would never be set up.
    std::vector<std::string> *heard;
};
// For "attr_modified" the data argument is the attribute that changed, and its name is what gets
// recorded. Other messages are ignored.
void *listener_notify(Listener *l, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == S("attr_modified") && data)
        l->heard->push_back(reinterpret_cast<t_attr *>(data)->name->s_name);
    return nullptr;
}
t_class *listener_class() {
    // The static initialiser runs once, so the class is registered on the first call and later
    // calls return the same one.
    static t_class *const c = [] {
        t_class *k = class_new("paramtest_listener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_obexoffset_set(k, static_cast<t_atom_long>(offsetof(Listener, obex)));
        class_addmethod(k, as_method(&listener_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

TEST_F(ParamValues, LinearValuesReachTheBoxOnlyOnceRegistered) {
    x->parameter_exponent = 2;
    x->parameter_mmax = 100;
    // The record isn't initialized yet, so neither this call nor the attribute setter below may
    // touch the box or the stored linear value.
    param_object_parameter_setlval(x, 50);
    EXPECT_EQ(owner->writes, 0);
    EXPECT_EQ(x->parameter_lval, 0);
    set(x, "parameter_lval", {L(50)});
    EXPECT_EQ(owner->writes, 0);

    x->initialized = 1;
    std::vector<std::string> heard;
    auto *l = static_cast<Listener *>(object_alloc(listener_class()));
    l->heard = &heard;
    object_attach_byptr(l, x);
    param_object_parameter_setlval(x, 50);
    EXPECT_EQ(x->parameter_lval, 50);
    // The box receives the real value, not the linear one: 50 of 100 with exponent 2 is 0.25 * 100
    // = 25.
    EXPECT_EQ(owner->value, 25);
    EXPECT_EQ(owner->writes, 1);
    // Called directly, the function announces both the linear and the real value itself, in this
    // order. Through the attribute only "parameter_lval" is heard.
    EXPECT_EQ(heard, (std::vector<std::string>{"parameter_lval", "parameter_mval"}));
    // Through the attribute: clipped, and the kernel's own notification.
    heard.clear();
    set(x, "parameter_lval", {L(500)});
    EXPECT_EQ(owner->value, 100);
    EXPECT_EQ(heard, (std::vector<std::string>{"parameter_lval"}));
    // The listener is detached before it is freed, so that x keeps no link to a dead object.
    object_detach_byptr(l, x);
    object_free(l);
}

TEST_F(ParamValues, ABoxBeingWrittenIsNotWrittenAgain) {
    x->initialized = 1;
    // While this mark is 2 the setter does nothing, which stops a write to the box from coming
    // back as another write. At 1 the write goes through, and the mark is 0 afterwards.
    object_attr_setlong(x->valueof_link, S("valueof_setting"), 2);
    param_object_parameter_lval_setter(x, 30);
    EXPECT_EQ(owner->writes, 0);
    EXPECT_EQ(x->parameter_lval, 0);
    object_attr_setlong(x->valueof_link, S("valueof_setting"), 1);
    param_object_parameter_lval_setter(x, 30);
    EXPECT_EQ(owner->writes, 1);
    EXPECT_EQ(object_attr_getlong(x->valueof_link, S("valueof_setting")), 0);
}

TEST_F(ParamValues, SettersThatNarrowTheRangeMoveTheValue) {
    x->initialized = 1;
    param_object_parameter_setlval(x, 100);
    // Restarts the count, so that the first check can tell that raising the maximum to 120, where
    // 100 still fits, writes nothing.
    owner->writes = 0;
    set(x, "parameter_mmax", {L(120)});
    EXPECT_EQ(owner->writes, 0);
    set(x, "parameter_mmax", {L(60)});
    EXPECT_EQ(x->parameter_lval, 60);
    EXPECT_EQ(owner->value, 60);
    set(x, "parameter_steps", {L(3)});
    // Three steps over 0 to 60 stop at 0, 30 and 60, so 60 holds. With the minimum at 10 the stops
    // become 10, 35 and 60, and it holds again.
    EXPECT_EQ(x->parameter_lval, 60);
    set(x, "parameter_mmin", {L(10)});
    EXPECT_EQ(x->parameter_lval, 60);
    set(x, "parameter_steps", {L(6)});
    param_object_parameter_setlval(x, 33);
    // Six steps over 10 to 60 lie 10 apart, so 33 is 2.3 stops above the minimum and settles on
    // 30.
    EXPECT_EQ(x->parameter_lval, 30);
}

// ---- The stored value. ----

TEST_F(ParamValues, StoredValueIsKeptOnlyWhereTheHostStoresIt) {
    struct Row {
        t_atom_long type, visibility;
        bool kept;
    };
    // The rows that keep the value all have visibility 1, but that isn't enough by itself: type 4
    // has it too and keeps nothing.
    for (const Row &r : {Row{0, 0, false}, Row{0, 1, true}, Row{1, 1, true}, Row{2, 2, false}, Row{3, 1, true},
                         Row{3, 2, false}, Row{4, 1, false}}) {
        // A fresh record for each row, so that a value kept by one row can't pass for the result
        // of the next.
        t_param_object *p = make_record(nullptr, false);
        p->parameter_type = r.type;
        p->parameter_invisible = static_cast<char>(r.visibility);
        t_atom v = L(7);
        param_object_parameter_setblobval(p, 1, &v);
        EXPECT_EQ(p->blob_value != nullptr, r.kept) << r.type << " " << r.visibility;
        if (r.kept) {
            EXPECT_EQ(atomarray_getsize(p->blob_value), 1);
        }
    }
}

TEST_F(ParamValues, StoredValueHoldsCopiesFitForTheHost) {
    x->parameter_type = PARAM_TYPE_BLOB;
    x->parameter_invisible = 1;
    t_object *d = dictionary_new();
    dictionary_appendlong(d, S("k"), 1);
    void *str = string_new("hello");
    // One atom for each way of storing: a dictionary is copied, a string object becomes a symbol,
    // a number stays as it is, and another kind of object, here the patcher, is replaced by a
    // symbol so that no pointer to it is kept.
    t_atom atoms[4];
    atom_setobj(atoms, d);
    atom_setobj(atoms + 1, str);
    atom_setlong(atoms + 2, 3);
    atom_setobj(atoms + 3, patcher);
    param_object_parameter_setblobval(x, 4, atoms);
    // Changes the caller's dictionary after the call. The stored one must still read 1, which
    // proves a real copy and not a second reference.
    dictionary_appendlong(d, S("k"), 2);
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(x->blob_value, &n, &av);
    ASSERT_EQ(n, 4);
    ASSERT_TRUE(atomisdictionary(av));
    EXPECT_NE(atom_getobj(av), d);
    t_atom_long k = 0;
    dictionary_getlong(static_cast<t_object *>(atom_getobj(av)), S("k"), &k);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(atom_getsym(av + 1), S("hello"));
    EXPECT_EQ(atom_getlong(av + 2), 3);
    EXPECT_EQ(atom_getsym(av + 3), S(""));
    // Replacing the value frees the old copies (the sanitizers watch).
    t_atom again;
    atom_setobj(&again, d);
    param_object_parameter_setblobval(x, 1, &again);
    EXPECT_EQ(atomarray_getsize(x->blob_value), 1);
    // The caller still owns what it passed in: setblobval frees its own copies only, so the test
    // releases both originals.
    object_free(d);
    object_free(str);
}

TEST_F(ParamValues, FixingAtomsForStorage) {
    t_atom out = Y("untouched");
    // With no input atom the output must be left exactly as it was, which the marker symbol shows.
    parameter_atom_fix_strings(nullptr, &out, 0);
    EXPECT_EQ(atom_getsym(&out), S("untouched"));
    t_atom f = F(1.5);
    parameter_atom_fix_strings(&f, &out, 0);
    EXPECT_EQ(atom_getfloat(&out), 1.5f);
    // An empty string object becomes the empty symbol; with the flag the
    // string is freed (the sanitizers watch).
    void *s = string_new(nullptr);
    t_atom a;
    atom_setobj(&a, s);
    // The flag of 1 hands the string over to the call, so the test must not free it again.
    parameter_atom_fix_strings(&a, &out, 1);
    EXPECT_EQ(atom_getsym(&out), S(""));
}

} // namespace
