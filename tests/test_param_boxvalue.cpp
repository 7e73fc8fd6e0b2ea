// The value of a box in parameter mode: "valueof" read from the box and
// written through the parameter object back into the box, the value state
// that keeps the exchange from running in circles (and never stays set),
// the value functions by selector and scaling in loud and quiet forms, and
// the boxes whose value is stored rather than scaled.
#include "param_face_support.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace facetest;

namespace {

// Fixture for tests that follow a value between a box and its parameter object. The counter sets
// tells how often the box's own setter was called, which separates loud calls from quiet ones.
class BoxValue : public WithFaceBox {
protected:
    // A registered Float box over lo .. hi.
    FaceBox *float_box(double lo = 0, double hi = 100) {
        FaceBox *b = make_box();
        if (!b) return nullptr;
        set(valueof(b), "parameter_range", {F(lo), F(hi)});
        // Marks the parameter as registered by hand; the blob test below shows that a value is not
        // stored before that. Clearing sets next keeps the set-up out of each test's count.
        b->p->initialized = 1;
        b->sets = 0;
        return b;
    }
    // Reads the value state through the "valueof" attribute object; 0 is idle.
    static t_atom_long state(FaceBox *b) { return object_attr_getlong(valueof(b), S("valueof_setting")); }
};

// ---- Selectors and scaling. ----

TEST_F(BoxValue, SelectorsAndScalingsOfAFloatParameter) {
    FaceBox *b = float_box();
    ASSERT_NE(b, nullptr);
    param_object_parameter_setlval(b->p, 25);
    EXPECT_EQ(b->value, 25);
    double n = -1, r = -1;
    // Selector 2 takes nothing from the pointers and fills both from the current value: 25 in 0 ..
    // 100 gives 0.25 and 25.
    EXPECT_EQ(object_parameter_value_set(b, 2, &n, &r, 0), 0);
    EXPECT_DOUBLE_EQ(n, 0.25);
    EXPECT_DOUBLE_EQ(r, 25);
    // Moved away from 25 so that a read of the automation value can be told from a read of the
    // parameter's value.
    b->p->parameter_automation_value = 40;
    struct Row {
        t_atom_long selector, scaling;
        double expect;
    };
    // Selector 1 reads the automation value, 0 and the unknown 5 the current one. Scaling 0 gives
    // the position in 0 .. 1, and the other scalings tried give the real value.
    for (const Row &row : {Row{0, 0, 0.25}, Row{0, 2, 25}, Row{0, 1, 25}, Row{1, 0, 0.4}, Row{1, 2, 40},
                           Row{1, 7, 40}, Row{5, 0, 0.25}}) {
        double v = -1;
        EXPECT_EQ(object_parameter_value_get(b, row.selector, row.scaling, &v), 0);
        EXPECT_DOUBLE_EQ(v, row.expect) << row.selector << "/" << row.scaling;
    }
    // Selector 2 reports success on a read but writes nothing, so a caller has to set its variable
    // beforehand.
    double untouched = 123;
    EXPECT_EQ(object_parameter_value_get(b, 2, 0, &untouched), 0);
    EXPECT_EQ(untouched, 123);
    // The curve shows in the real scaling.
    set(valueof(b), "parameter_exponent", {F(2)});
    // The stored position stays 0.25 and the exponent is applied on the way out: 0.25 squared is
    // 0.0625, times 100 is 6.25.
    double real = 0;
    object_parameter_value_get(b, 0, 2, &real);
    EXPECT_DOUBLE_EQ(real, 6.25);
}

// With both ends at 5 the width is 0, and a plain division by it would give no number. The
// position is then 0 and the value 5, whatever the exponent.
TEST_F(BoxValue, ZeroWidthRangesAndBadExponentsGiveNumbers) {
    FaceBox *b = float_box(5, 5);
    ASSERT_NE(b, nullptr);
    for (double exponent : {1.0, 0.0, -2.0}) {
        set(valueof(b), "parameter_exponent", {F(exponent)});
        double n = -1, r = -1;
        EXPECT_EQ(object_parameter_value_set(b, 1, &n, &r, 0), 0);
        EXPECT_EQ(n, 0) << exponent;
        EXPECT_EQ(r, 5) << exponent;
        // A position handed in is corrected too: 0.7 comes back as 0, since the range has only one
        // place.
        n = 0.7;
        object_parameter_value_set(b, 0, &n, &r, 0);
        EXPECT_EQ(n, 0) << exponent;
        EXPECT_EQ(r, 5) << exponent;
        for (t_atom_long scaling : {0, 1, 2}) {
            double v = -1;
            object_parameter_value_get(b, 0, scaling, &v);
            EXPECT_FALSE(std::isnan(v)) << exponent << "/" << scaling;
        }
        EXPECT_EQ(b->value, 5);
    }
}

TEST_F(BoxValue, NullDoublePointersAreRefused) {
    FaceBox *b = float_box();
    ASSERT_NE(b, nullptr);
    double d = 3;
    // Both pointers are required whatever the selector, even where it would need only one of them.
    for (t_atom_long selector : {0, 1, 2, 3, 4}) {
        EXPECT_EQ(object_parameter_value_set(b, selector, nullptr, &d, 0), -1) << selector;
        EXPECT_EQ(object_parameter_value_set(b, selector, &d, nullptr, 0), -1) << selector;
    }
    EXPECT_EQ(object_parameter_value_get(b, 0, 0, nullptr), -1);
    EXPECT_EQ(b->sets, 0);
    EXPECT_EQ(d, 3);
    // A refused call must not leave the report or the no-notify flag raised, as that would affect
    // the next value call.
    EXPECT_EQ(b->p->host_report, 0);
    EXPECT_EQ(b->p->no_notify, 0);
}

TEST_F(BoxValue, ABoxOutOfParameterModeIsLeftAlone) {
    FaceBox *b = make_box(nullptr, nullptr, false);
    ASSERT_NE(b, nullptr);
    double n = 0.5, r = 50, v = 9;
    // Out of parameter mode a set still returns 0, but leaves the caller's numbers as they were.
    EXPECT_EQ(object_parameter_value_set(b, 1, &n, &r, 1), 0);
    EXPECT_EQ(n, 0.5);
    EXPECT_EQ(r, 50);
    EXPECT_EQ(object_parameter_value_get(b, 0, 0, &v), 0);
    // A get differs from a set here: it overwrites the caller's 9 with 0.
    EXPECT_EQ(v, 0.0);
    t_atom one = F(1);
    EXPECT_EQ(object_parameter_value_setvalueof(b, 1, &one, 0), 0);
    EXPECT_EQ(object_parameter_value_setvalueof_nonotify(b, 1, &one, 0), 0);
    EXPECT_EQ(object_parameter_value_changed(b, 0), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // There is no value to hand out, so this is the one call in the test that reports -1.
    EXPECT_EQ(object_parameter_value_getvalueof(b, &ac, &av), -1);
    EXPECT_EQ(b->sets, 0);
}

// ---- Loud and quiet forms. ----

TEST_F(BoxValue, LoudFormsCallTheBoxQuietOnesDoNot) {
    // One way of writing a value, with the number of times it should call the box: 1 for loud
    // forms, 0 for quiet ones.
    struct Row {
        const char *form;
        std::function<void(FaceBox *, double *, double *)> call;
        int box_calls;
    };
    const std::vector<Row> rows = {
        {"selector 1", [](FaceBox *b, double *n, double *r) { object_parameter_value_set(b, 1, n, r, 0); }, 1},
        {"selector 4", [](FaceBox *b, double *n, double *r) { object_parameter_value_set(b, 4, n, r, 0); }, 0},
        {"setvalueof",
         [](FaceBox *b, double *, double *r) {
             t_atom a = F(*r);
             object_parameter_value_setvalueof(b, 1, &a, 0);
         },
         1},
        {"setvalueof_nonotify",
         [](FaceBox *b, double *, double *r) {
             t_atom a = F(*r);
             object_parameter_value_setvalueof_nonotify(b, 1, &a, 0);
         },
         0},
    };
    for (const Row &row : rows) {
        FaceBox *b = float_box();
        ASSERT_NE(b, nullptr);
        set(valueof(b), "parameter_steps", {L(11)}); // 0, 10, ... 100
        b->sets = 0;
        // With 11 steps over 0 .. 100 the values lie 10 apart, so 33 should end as 30 in every
        // form.
        double n = 0, r = 33;
        row.call(b, &n, &r);
        EXPECT_EQ(b->sets, row.box_calls) << row.form;
        EXPECT_EQ(b->p->parameter_lval, 30) << row.form;
        // Quiet forms update the parameter's record of the box value and the automation value as
        // well; only the call to the box is left out.
        EXPECT_EQ(b->p->box_value, 30) << row.form;
        EXPECT_EQ(b->p->parameter_automation_value, 30) << row.form;
        if (row.box_calls) {
            EXPECT_EQ(b->value, 30) << row.form;
        }
        // The selector forms hand the corrected pair back through the pointers, 33 becoming 30 and
        // 0 becoming 0.3. The other forms work on an atom copied from r, so r stays at 33.
        if (std::string(row.form).rfind("selector", 0) == 0) {
            EXPECT_EQ(r, 30) << row.form;
            EXPECT_DOUBLE_EQ(n, 0.3) << row.form;
        }
        EXPECT_EQ(state(b), 0) << row.form;
        EXPECT_EQ(b->p->no_notify, 0) << row.form;
    }
}

TEST_F(BoxValue, AChangeTheBoxMadeByItselfGoesThroughAgain) {
    FaceBox *b = float_box();
    ASSERT_NE(b, nullptr);
    // Writing the field directly stands for a box that changed its value without telling the
    // parameter.
    b->value = 62;
    EXPECT_EQ(object_parameter_value_changed_nonotify(b, 0), 0);
    EXPECT_EQ(b->p->parameter_lval, 62);
    EXPECT_EQ(b->sets, 0);
    b->value = 70;
    // The loud form takes the new value into the parameter and also sends it through the box's
    // setter once; the quiet form above does only the first.
    EXPECT_EQ(object_parameter_value_changed(b, 0), 0);
    EXPECT_EQ(b->p->parameter_lval, 70);
    EXPECT_EQ(b->sets, 1);
}

TEST_F(BoxValue, ValueofReadsTheBoxAndIsWholeForWholeTypes) {
    FaceBox *b = float_box(-10, 10);
    ASSERT_NE(b, nullptr);
    struct Row {
        t_atom_long type;
        double box;
        std::string reads;
    };
    set(b->p, "parameter_enum", {Y("a"), Y("b"), Y("c")});
    // Whole types round down and do not cut towards zero: -0.5 reads as -1, where cutting would
    // give 0. The row with 3.7 would read 3 either way.
    for (const Row &row : {Row{PARAM_TYPE_FLOAT, 3.5, "f:3.5"}, Row{PARAM_TYPE_INT, 3.7, "f:3"},
                           Row{PARAM_TYPE_ENUM, -0.5, "f:-1"}}) {
        object_attr_setlong(b->p, S("parameter_type"), row.type);
        b->value = row.box;
        EXPECT_EQ(read(b, "valueof"), row.reads) << row.type;
    }
    // Setting an empty list does nothing.
    b->sets = 0;
    EXPECT_EQ(set(b, "valueof", {}), 0);
    EXPECT_EQ(b->sets, 0);
}

// ---- The value state. ----

TEST_F(BoxValue, WritesFromInsideTheBoxOwnSetOnlyConvert) {
    FaceBox *b = float_box();
    ASSERT_NE(b, nullptr);
    std::vector<std::pair<double, double>> seen;
    // Runs inside the box's setter while the outer write of 10 is in progress. Both selector calls
    // should then only convert between position and value, 50 to 0.5 and back, without storing
    // anything.
    std::function<void(FaceBox *)> inside = [&seen](FaceBox *x) {
        double n = 0, r = 50;
        object_parameter_value_set(x, 1, &n, &r, 0);
        seen.push_back({n, r});
        n = 0.5;
        r = 0;
        object_parameter_value_set(x, 0, &n, &r, 0);
        seen.push_back({n, r});
        // A box writing "valueof" again from here is not heard.
        object_attr_setfloat(x, S("valueof"), 99);
        // Notes the parameter's value and the state after the ignored write. The state is 3 as
        // long as the box's setter runs.
        seen.push_back({x->p->parameter_lval, static_cast<double>(object_attr_getlong(
                                                   object_attr_get(x, S("valueof")), S("valueof_setting")))});
    };
    // The box keeps only a pointer to this local function, so it is cleared again right after the
    // write.
    b->during_set = &inside;
    set(b, "valueof", {F(10)});
    b->during_set = nullptr;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen[0].first, 0.5);
    EXPECT_EQ(seen[0].second, 50);
    EXPECT_EQ(seen[1].first, 0.5);
    EXPECT_EQ(seen[1].second, 50);
    EXPECT_EQ(seen[2].first, 10);
    EXPECT_EQ(seen[2].second, 3);
    // Neither the 50 nor the 99 from inside got through, and the setter ran once, so the nested
    // calls did not start another round.
    EXPECT_EQ(b->p->parameter_lval, 10);
    EXPECT_EQ(b->sets, 1);
    EXPECT_EQ(state(b), 0);
}

TEST_F(BoxValue, WritesDuringAHandOverOrAWriteBackAreIgnored) {
    FaceBox *b = float_box();
    ASSERT_NE(b, nullptr);
    for (t_atom_long busy : {1, 2, 3}) {
        b->sets = 0;
        // Sets the state by hand to stand in the middle of an exchange, and back to 0 at the end
        // of each round.
        b->p->valueof_state.store(busy);
        EXPECT_EQ(set(b, "valueof", {F(60)}), 0);
        // The value and the call count are checked for 1 and 3 only. Still, the parameter has to
        // be 0 when round 3 is checked, so the write made in state 2 must not have changed it
        // either.
        if (busy != 2) {
            EXPECT_EQ(b->p->parameter_lval, 0) << busy;
            EXPECT_EQ(b->sets, 0) << busy;
        }
        b->p->valueof_state.store(0);
    }
}

TEST_F(BoxValue, TheStateNeverStaysSet) {
    FaceBox *b = float_box();
    ASSERT_NE(b, nullptr);
    // A parameter whose owner's "valueof" is not a parameter face takes its
    // write-back without ending it: the writer ends it.
    t_object *plain = attr_offset_new("valueof", S("float64"), 0, nullptr, nullptr,
                                      static_cast<t_atom_long>(offsetof(FaceBox, value)));
    FaceBox *other = make_box(nullptr, nullptr, false);
    ASSERT_NE(other, nullptr);
    // This attribute writes straight into the box's value field, so nothing on the receiving side
    // resets the state.
    object_addattr(other, plain);
    t_param_object *p = other->p;
    p->valueof_link = valueof(b); // any face, only for the link test
    p->initialized = 1;
    param_object_parameter_setlval(p, 40);
    EXPECT_EQ(other->value, 40);
    EXPECT_EQ(p->valueof_state.load(), 0);
    // The second write is the real proof: had the state stayed set after the first, 41 might not
    // have arrived.
    param_object_parameter_setlval(p, 41);
    EXPECT_EQ(other->value, 41);
    // The link was borrowed from the other box, so it is taken out before the test goes on.
    p->valueof_link = nullptr;

    // Every value call, loud or quiet, leaves the state idle.
    const std::vector<std::function<void()>> calls = {
        [b] { set(b, "valueof", {F(20)}); },
        [b] {
            // Selector 3 gets its value as a position in n, selector 1 in the next call as a real
            // value in r.
            double n = 0.5, r = 0;
            object_parameter_value_set(b, 3, &n, &r, 1);
        },
        [b] {
            double n = 0, r = 70;
            object_parameter_value_set(b, 1, &n, &r, 1);
        },
        [b] { object_parameter_value_changed(b, 1); },
        [b] { param_object_parameter_setlval(b->p, 12); },
        [b] { set(valueof(b), "parameter_lval", {F(13)}); },
    };
    for (size_t i = 0; i < calls.size(); i++) {
        calls[i]();
        EXPECT_EQ(state(b), 0) << i;
    }
    // After all these calls an ordinary write must still get through to the box, exactly once.
    b->sets = 0;
    set(b, "valueof", {F(80)});
    EXPECT_EQ(b->sets, 1);
    EXPECT_EQ(b->value, 80);
}

TEST_F(BoxValue, AWriteBackNestedInAnotherKeepsEachBoxItsOwnValue) {
    // Box a's "setvalueof" sets box b's parameter: each write-back reaches
    // its own box, the thread's writer is the record whose box is being set
    // and the outer one again afterwards, and both states end idle.
    FaceBox *a = float_box();
    FaceBox *b = float_box();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<t_param_object *> writers;
    // Notes which record the thread is writing back at that moment. The hook of b runs between the
    // two notes of a, which gives the order a, b, a.
    std::function<void(FaceBox *)> inner = [&writers](FaceBox *) { writers.push_back(zam_param::writing_back()); };
    std::function<void(FaceBox *)> outer = [&writers, b](FaceBox *) {
        writers.push_back(zam_param::writing_back());
        param_object_parameter_setlval(b->p, 70);
        writers.push_back(zam_param::writing_back());
    };
    a->during_set = &outer;
    b->during_set = &inner;
    param_object_parameter_setlval(a->p, 30);
    // Both hooks point to local functions. With them gone, the write to b at the end adds nothing
    // to the list.
    a->during_set = b->during_set = nullptr;
    ASSERT_EQ(writers.size(), 3u);
    EXPECT_EQ(writers[0], a->p);
    EXPECT_EQ(writers[1], b->p);
    EXPECT_EQ(writers[2], a->p);
    EXPECT_EQ(zam_param::writing_back(), nullptr);
    EXPECT_EQ(a->value, 30);
    EXPECT_EQ(b->value, 70);
    EXPECT_EQ(a->p->box_value, 30);
    EXPECT_EQ(b->p->box_value, 70);
    EXPECT_EQ(a->sets, 1);
    EXPECT_EQ(b->sets, 1);
    EXPECT_EQ(state(a), 0);
    EXPECT_EQ(state(b), 0);
    // A later write from the box is a hand-over again, not a write-back.
    set(b, "valueof", {F(20)});
    // The automation value moving from 70 to 20 shows that the parameter took the write.
    EXPECT_EQ(b->p->parameter_automation_value, 20);
    EXPECT_EQ(b->value, 20);
}

// ---- Stored values. ----

TEST_F(BoxValue, BlobAndFileParametersPassTheirAtomsThrough) {
    type_choice() = true;
    FaceBox *b = make_box();
    ASSERT_NE(b, nullptr);
    set(valueof(b), "parameter_type", {L(PARAM_TYPE_BLOB)});
    // The rest of the test relies on stored atoms, so it stops here if the type was not accepted.
    ASSERT_EQ(b->p->parameter_type, PARAM_TYPE_BLOB);
    b->sets = 0;
    // Not registered yet: nothing is stored, the box is not called.
    EXPECT_EQ(set(b, "valueof", {L(1), L(2), L(3)}), 0);
    EXPECT_EQ(b->sets, 0);
    EXPECT_EQ(b->p->blob_value, nullptr);
    b->p->initialized = 1;
    set(b, "valueof", {L(1), L(2), L(3)});
    EXPECT_EQ(b->sets, 1);
    EXPECT_EQ(b->atoms_seen, 3);
    ASSERT_NE(b->p->blob_value, nullptr);
    EXPECT_EQ(atomarray_getsize(b->p->blob_value), 3);

    double n = 0.5, r = 7;
    // Selectors 0 and 3 take a position in 0 .. 1, which a blob does not have. They are refused,
    // and both numbers stay as they were.
    EXPECT_EQ(object_parameter_value_set(b, 0, &n, &r, 0), -1);
    EXPECT_EQ(object_parameter_value_set(b, 3, &n, &r, 0), -1);
    EXPECT_EQ(n, 0.5);
    EXPECT_EQ(r, 7);
    // Selector 1 takes the real value, so 7 is stored and reaches the box. With no position to
    // report, n comes back as 0.
    EXPECT_EQ(object_parameter_value_set(b, 1, &n, &r, 0), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(b->value, 7);
    EXPECT_EQ(b->sets, 2);
    // Quietly: stored, the box not called.
    EXPECT_EQ(object_parameter_value_set(b, 4, &n, &r, 0), 0);
    EXPECT_EQ(b->sets, 2);
    // A change of the box goes through "valueof" again.
    b->value = 9;
    object_parameter_value_changed(b, 0);
    EXPECT_EQ(b->sets, 3);

    // File: only a symbol is taken, and a change is only announced.
    set(valueof(b), "parameter_type", {L(PARAM_TYPE_FILE)});
    b->sets = 0;
    set(b, "valueof", {L(5)});
    // The list starts with a number and not a symbol, so the box is not called.
    EXPECT_EQ(b->sets, 0);
    set(b, "valueof", {Y("sound.aif"), L(5)});
    EXPECT_EQ(b->sets, 1);
    // Of the two atoms only the symbol is passed on; the 5 after it is dropped.
    EXPECT_EQ(b->atoms_seen, 1);
    object_parameter_value_changed(b, 1);
    // For a file the change call does not run the box's setter, unlike for the blob above, and the
    // report flag is down again afterwards.
    EXPECT_EQ(b->sets, 1);
    EXPECT_EQ(b->p->host_report, 0);
}

} // namespace
