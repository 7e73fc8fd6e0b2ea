// The hub of a device and its host interface: numbering by order and long
// name into a second set that a swap makes current, the host's queries by
// index, automation and modulation values with their ramps and the
// modulation modes, and the user's changes written into the host's
// parameter buffer without echoing the host's own.
#include "param_life_support.h"
#include "zam/zam_jpatcher_accessors.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace lifetest;

namespace {

// A host interface whose parameter buffer records the events written.
struct Host {
    t_object ob;
    void *obex;
    std::vector<t_paramevent> *events;
};
std::vector<t_paramevent> &events() {
    static std::vector<t_paramevent> v;
    return v;
}
void *host_output(Host *x) { return x; }
void *host_audio(Host *) { return nullptr; }
void *host_write(Host *, t_ptr_int, t_ptr_int, t_paramevent *e) {
    events().push_back(*e);
    return reinterpret_cast<void *>(1);
}
t_class *host_class() {
    static t_class *const c = [] {
        t_class *k = class_new("plifehost", nullptr, nullptr, sizeof(Host), nullptr, 0);
        class_obexoffset_set(k, offsetof(Host, obex));
        class_addmethod(k, as_method(host_output), "automationoutput", A_CANT, 0);
        class_addmethod(k, as_method(host_audio), "audiobuffer", A_CANT, 0);
        class_addmethod(k, as_method(host_write), "write", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

class ParamHub : public WithPatcher {
protected:
    void SetUp() override {
        WithPatcher::SetUp();
        events().clear();
        host = static_cast<t_object *>(object_alloc(host_class()));
        object_obex_storeflags(patcher, S("##pluginterface##"), host, 2);
    }
    void TearDown() override {
        WithPatcher::TearDown();
        object_free(host);
    }
    LifeBox *box(const char *name, t_atom_long order, double hi = 100) {
        LifeBox *b = make_box(name);
        object_attr_setlong(param_of(b), S("parameter_order"), order);
        object_attr_setfloat(param_of(b), S("parameter_mmax"), static_cast<t_atom_float>(hi));
        return b;
    }
    t_param_hub *numbered() {
        load();
        t_param_hub *h = hub_of(patcher);
        object_method(h, S("gather"), 0);
        object_method(h, S("swap"));
        return h;
    }
    using IndexName = t_zam_err (*)(t_param_hub *, t_atom_long, char **);
    std::string name_at(t_param_hub *h, t_atom_long i) {
        char *name = nullptr;
        auto f = reinterpret_cast<IndexName>(reinterpret_cast<void (*)()>(object_getmethod(h, S("getparamname"))));
        return f(h, i, &name) == 0 && name ? name : "<none>";
    }
    t_object *host = nullptr;
};

template <class F> F fn(void *h, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(object_getmethod(h, S(name))));
}
using SetValue = t_zam_err (*)(t_param_hub *, t_atom_long, double, double, double, double);

TEST_F(ParamHub, NumbersByOrderThenNameAndOnlyAfterTheSwap) {
    box("b", 2);
    box("z", 1);
    box("a", 1);
    LifeBox *blob = box("blob", 0);
    object_attr_setlong(param_of(blob), S("parameter_type"), PARAM_TYPE_BLOB);
    LifeBox *hidden = box("hidden", 0);
    object_attr_setlong(param_of(hidden), S("parameter_invisible"), PARAM_VISIBILITY_HIDDEN);
    load();
    t_param_hub *h = hub_of(patcher);
    ASSERT_NE(h, nullptr);
    // The host sees nothing before the first numbering; counting numbers.
    EXPECT_EQ(name_at(h, 0), "<none>");
    t_atom_long count = -5;
    auto count_fn = fn<t_zam_err (*)(t_param_hub *, t_atom_long *)>(h, "getparamcount");
    EXPECT_EQ(count_fn(h, nullptr), -1);
    EXPECT_EQ(count_fn(h, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(name_at(h, 0), "a");
    EXPECT_EQ(name_at(h, 1), "z");
    EXPECT_EQ(name_at(h, 2), "b");
    EXPECT_EQ(name_at(h, 3), "<none>");
    EXPECT_EQ(param_of(blob)->parameter_index, -1);
    EXPECT_EQ(param_of(hidden)->parameter_index, -1);
    // A gather without a swap leaves the host on the old numbering.
    box("0first", 0);
    load();
    object_method(h, S("gather"), 0);
    EXPECT_EQ(name_at(h, 0), "a");
    object_method(h, S("swap"));
    EXPECT_EQ(name_at(h, 0), "0first");
}

// What the hub tells its own clients of each parameter's changes.
struct Listener {
    t_object ob;
    std::vector<std::pair<void *, t_symbol *>> *heard;
};
void *listener_notify(Listener *x, t_symbol *, t_symbol *msg, void *, void *data) {
    if (msg == S("param_modify") && data) {
        void **record = static_cast<void **>(data);
        x->heard->push_back({record[0], static_cast<t_symbol *>(record[1])});
    }
    return nullptr;
}
t_class *listener_class() {
    static t_class *const c = [] {
        t_class *k = class_new("plifelistener", nullptr, nullptr, sizeof(Listener), nullptr, 0);
        class_addmethod(k, as_method(listener_notify), "notify", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// The hub keeps following each parameter of its device however many
// numberings come and go, a renamed one too: a change of each reaches the
// hub's clients once after every swap.
TEST_F(ParamHub, EveryNumberingFollowsEachOfItsParametersOnce) {
    std::vector<LifeBox *> boxes = {box("a", 0), box("b", 0), box("c", 0)};
    t_param_hub *h = numbered();
    std::vector<std::pair<void *, t_symbol *>> heard;
    auto *l = static_cast<Listener *>(object_alloc(listener_class()));
    ASSERT_NE(l, nullptr);
    l->heard = &heard;
    ASSERT_EQ(object_attach_byptr_register(l, h, S("nobox")), ZAM_ERR_NONE);
    for (int round = 0; round < 3; ++round) {
        if (round == 1) object_attr_setsym(param_of(boxes[0]), S("parameter_longname"), S("d"));
        object_method(h, S("gather"), 0);
        object_method(h, S("swap"));
        for (LifeBox *b : boxes) {
            t_param_object *p = param_of(b);
            ASSERT_NE(p, nullptr);
            heard.clear();
            object_attr_setfloat(p, S("parameter_mmax"), static_cast<t_atom_float>(200 + round));
            // The range's change (the values it moves are announced too).
            const auto told =
                std::count(heard.begin(), heard.end(), std::make_pair<void *, t_symbol *>(p, S("parameter_mmax")));
            EXPECT_EQ(told, 1) << round << " " << p->parameter_longname->s_name;
            for (const auto &e : heard) EXPECT_EQ(e.first, p) << round;
        }
    }
    EXPECT_EQ(param_of(boxes[0])->parameter_index, 2); // "d" after "b" and "c"
    object_detach_byptr(l, h);
    object_free(l);
}

// Two live parameters under one long name can only come from a fault
// elsewhere: the one listed first keeps its place and the other is listed
// beside it, neither dropped.
TEST_F(ParamHub, ASecondLiveParameterUnderANameIsListedBesideTheFirst) {
    LifeBox *first = box("a", 0);
    box("b", 0);
    t_param_hub *h = numbered();
    LifeBox *second = make_box("c");
    t_param_object *p = param_of(second);
    ASSERT_NE(p, nullptr);
    p->parameter_longname = S("a");
    param_hub_add_parameter(h, p);
    t_linklist *listed = h->current.load()->params;
    const t_atom_long at = linklist_objptr2index(listed, param_of(first));
    EXPECT_EQ(at, 0);
    EXPECT_GT(linklist_objptr2index(listed, p), at);
    EXPECT_EQ(linklist_getsize(listed), 3);
    zam_param::param_hub_forget(&h->ob, &p->ob);
}

TEST_F(ParamHub, OneHubPerDevice) {
    t_object *sub = new_patcher();
    extra.push_back(sub);
    box("inner", 0);
    make_box("s", sub);
    object_notify(sub, S("loadbang_parameter"), nullptr);
    ASSERT_NE(hub_of(sub), nullptr);
    EXPECT_EQ(parameter_get_hub_for_patcher(patcher, 1), parameter_get_hub_for_patcher(patcher, 1));
}

TEST_F(ParamHub, ASubpatcherLosesItsHubOnceTheDeviceHasOne) {
    // A subpatcher box "p inner" whose patcher carries a hub and name table
    // of its own, as when it was loaded on its own before.
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("text"), S("p inner"));
    t_object *sub = boxtest::make(patcher, d, "newobj");
    ASSERT_NE(sub, nullptr);
    t_object *inner = jbox_get_object(sub);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(parameter_get_hub_for_patcher(inner, 1), nullptr);
    ASSERT_NE(names_of(inner), nullptr);
    // The device's hub removes it later on the main thread, never itself.
    t_object *top = parameter_get_hub_for_patcher(patcher, 1);
    ASSERT_NE(top, nullptr);
    EXPECT_NE(hub_of(inner), nullptr);
    for (int i = 0; i < 5; ++i) sched_dequeue();
    EXPECT_EQ(hub_of(inner), nullptr);
    EXPECT_EQ(names_of(inner), nullptr);
    EXPECT_EQ(parameter_get_hub_for_patcher(patcher, 0), top);
    EXPECT_NE(names_of(patcher), nullptr);
    // A parameter inside the subpatcher belongs to the device's hub.
    LifeBox *b = make_box("deep", inner);
    load(inner);
    t_param_hub *h = hub_of(patcher);
    object_method(h, S("gather"), 0);
    object_method(h, S("swap"));
    EXPECT_EQ(name_at(h, 0), "deep");
    EXPECT_EQ(param_of(b)->parameter_index, 0);
    EXPECT_EQ(hub_of(inner), nullptr);
}

// A patcher view as the accessors see it (its "patcher"), and an object
// standing for a hub that counts the "show_window" it is sent.
struct View {
    t_object ob;
    t_object *patcher;
};
struct WindowCounter {
    t_object ob;
    int shown;
};
void *count_show(WindowCounter *x) {
    x->shown++;
    return nullptr;
}

TEST_F(ParamHub, AViewShowsTheParametersOfItsDevice) {
    static t_class *const view_class = [] {
        t_class *k = class_new("phubview", nullptr, nullptr, sizeof(View), nullptr, 0);
        class_addattr(k, attr_offset_new("patcher", S("object"), 0, nullptr, nullptr, offsetof(View, patcher)));
        class_register(S("nobox"), k);
        return k;
    }();
    static t_class *const counter_class = [] {
        t_class *k = class_new("phubcounter", nullptr, nullptr, sizeof(WindowCounter), nullptr, 0);
        class_addmethod(k, as_method(count_show), "show_window", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("text"), S("p inner"));
    t_object *inner = jbox_get_object(boxtest::make(patcher, d, "newobj"));
    ASSERT_NE(inner, nullptr);
    auto *view = static_cast<View *>(object_alloc(view_class));
    // Without a hub nothing happens; a view of a subpatcher reaches the hub
    // of the top-level patcher.
    view->patcher = inner;
    patcherview_showparameters(&view->ob);
    patcherview_showparameters(nullptr);
    auto *counter = static_cast<WindowCounter *>(object_alloc(counter_class));
    counter->shown = 0;
    object_obex_store(patcher, S("_parameter_hub"), &counter->ob);
    patcherview_showparameters(&view->ob);
    view->patcher = patcher;
    patcherview_showparameters(&view->ob);
    EXPECT_EQ(counter->shown, 2);
    object_obex_chuck(patcher, S("_parameter_hub"));
    object_free(counter);
    object_free(view);
}

TEST_F(ParamHub, QueriesByIndexAnswerAndRefuseBadPointers) {
    LifeBox *b = box("gain", 0, 10);
    object_attr_setlong(param_of(b), S("parameter_modmode"), PARAM_MOD_ADDITIVE);
    LifeBox *i = box("steps", 1, 10);
    object_attr_setlong(param_of(i), S("parameter_type"), PARAM_TYPE_INT);
    object_attr_setlong(param_of(i), S("parameter_modmode"), PARAM_MOD_ABSOLUTE);
    t_param_hub *h = numbered();
    int type = 9, mode = 9, has = 9;
    float lo = 1, hi = 1, v = 1;
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, int *)>(h, "getparamtype")(h, 1, &type), 0);
    EXPECT_EQ(type, PARAM_TYPE_INT);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, int *)>(h, "getparamtype")(h, 7, &type), -1);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, int *)>(h, "getparamtype")(h, 0, nullptr), -1);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, float *, float *)>(h, "getparamvaluerange")(h, 0, &lo, &hi), 0);
    EXPECT_FLOAT_EQ(hi, 10);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, int *)>(h, "getparammodmode")(h, 0, &mode), 0);
    EXPECT_EQ(mode, PARAM_MOD_ADDITIVE);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, int *)>(h, "getparammodmode")(h, 1, &mode), 0);
    EXPECT_EQ(mode, PARAM_MOD_ABSOLUTE);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, float *, int *)>(h, "getparamdefault")(h, 0, &v, &has), 0);
    EXPECT_EQ(has, 1);
    EXPECT_FLOAT_EQ(v, 0);
    char *text = nullptr;
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, double, char **)>(h, "getparamvaluestring")(h, 0, 2.5, &text), 0);
    EXPECT_STREQ(text, "2.50");
}

TEST_F(ParamHub, AutomationRampsInClosedFormAndIsNotEchoed) {
    LifeBox *b = box("gain", 0, 1);
    t_param_object *p = param_of(b);
    object_attr_setfloat(p, S("parameter_speedlim"), 0);
    t_param_hub *h = numbered();
    auto set = fn<SetValue>(h, "setautomationvalue");
    // Before "setsr" every value is set at once, whatever the ramp.
    set(h, 0, 0.5, 0, 441, 0);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 0.5);
    EXPECT_TRUE(events().empty());
    fn<t_zam_err (*)(t_param_hub *, double)>(h, "setsr")(h, 44100);
    set(h, 0, 2.0, 0, 4410, 0); // clipped to 1, over 100 ms
    EXPECT_DOUBLE_EQ(p->parameter_lval, 0.5);
    double start = p->automation_time;
    for (double t : {25.0, 50.0, 75.0, 100.0, 125.0}) {
        param_object_tick(p, start + t, 0);
    }
    EXPECT_NEAR(p->parameter_lval, 1.0, 1e-9);
    EXPECT_EQ(p->automation_step, 0);
    EXPECT_TRUE(events().empty()); // the host's own values are not written back
    // A change made in the box goes to the host's buffer.
    t_atom q = F(0.25f);
    object_attr_setvalueof(b, S("valueof"), 1, &q);
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back().index, 0);
    EXPECT_FLOAT_EQ(events().back().value, 0.25f);
}

TEST_F(ParamHub, RampsGiveTheSameEndAtAnyTickRate) {
    LifeBox *b = box("gain", 0, 1);
    t_param_object *p = param_of(b);
    object_attr_setfloat(p, S("parameter_speedlim"), 0);
    t_param_hub *h = numbered();
    fn<t_zam_err (*)(t_param_hub *, double)>(h, "setsr")(h, 1000);
    fn<SetValue>(h, "setautomationvalue")(h, 0, 1.0, 0, 100, 0);
    const double start = p->automation_time;
    std::vector<double> outputs;
    for (int k = 1; k <= 4; ++k) {
        param_object_tick(p, start + 25.0 * k, 0);
        outputs.push_back(p->parameter_lval);
    }
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_NEAR(outputs[0], 0.25, 1e-9);
    EXPECT_NEAR(outputs[1], 0.5, 1e-9);
    EXPECT_NEAR(outputs[2], 0.75, 1e-9);
    EXPECT_NEAR(outputs[3], 1.0, 1e-9);
}

TEST_F(ParamHub, ModulationModesCombineAsTabulated) {
    LifeBox *b = box("m", 0, 100);
    t_param_object *p = param_of(b);
    object_attr_setfloat(p, S("parameter_speedlim"), 0);
    t_param_hub *h = numbered();
    struct Row {
        t_atom_long mode;
        double a, m, want;
    };
    const Row rows[] = {{PARAM_MOD_UNIPOLAR, 20, 1, 20},  {PARAM_MOD_UNIPOLAR, 20, 0, 10}, {PARAM_MOD_UNIPOLAR, 20, -1, 0},
                        {PARAM_MOD_BIPOLAR, 20, 0.5, 30}, {PARAM_MOD_BIPOLAR, 80, 0.5, 90}, {PARAM_MOD_BIPOLAR, 80, -1, 60},
                        {PARAM_MOD_ADDITIVE, 20, 0.5, 45}, {PARAM_MOD_ABSOLUTE, 20, 100, 100}, {PARAM_MOD_NONE, 20, 7, 20}};
    for (const Row &r : rows) {
        object_attr_setlong(p, S("parameter_modmode"), r.mode);
        fn<SetValue>(h, "setautomationvalue")(h, 0, r.a, 0, 0, 0);
        fn<SetValue>(h, "setmodulationvalue")(h, 0, r.m, 0, 0, 0);
        EXPECT_NEAR(p->parameter_lval, r.want, 1e-4) << r.mode << " " << r.a << " " << r.m;
    }
}

TEST_F(ParamHub, EarlyOutputsFoldIntoOneDelayedOutput) {
    LifeBox *b = box("gain", 0, 1000);
    t_param_object *p = param_of(b);
    object_attr_setfloat(p, S("parameter_speedlim"), 1);
    t_param_hub *h = numbered();
    double now = 0;
    object_getftime(&p->ob, &now);
    p->last_output_time = now;
    for (int i = 1; i <= 1000; ++i) fn<SetValue>(h, "setautomationvalue")(h, 0, i, 0, 0, 0);
    // None reached the box yet: the speed limit holds them.
    EXPECT_DOUBLE_EQ(p->parameter_automation_value, 1000);
    EXPECT_NE(p->parameter_lval, 1000);
    // When the limit's millisecond has passed the clock writes the latest
    // value once.
    p->last_output_time -= 1;
    param_object_slclock(p);
    EXPECT_DOUBLE_EQ(p->parameter_lval, 1000);
}

// An output that is due cancels the delayed output scheduled before it, and
// the next early one schedules it again, also after the clock has run.
TEST_F(ParamHub, AnOutputInTimeCancelsTheDelayedOne) {
    LifeBox *b = box("gain", 0, 1000);
    t_param_object *p = param_of(b);
    object_attr_setfloat(p, S("parameter_speedlim"), 1);
    t_param_hub *h = numbered();
    auto waiting = [p] { return p->speedlim_clock->c_state != CLOCK_STATE_IDLE; };
    auto set = fn<SetValue>(h, "setautomationvalue");
    double now = 0;
    object_getftime(&p->ob, &now);
    for (int round = 0; round < 2; ++round) {
        p->last_output_time = now;
        set(h, 0, 10 + round, 0, 0, 0);
        EXPECT_TRUE(waiting()) << round;
        EXPECT_NE(p->parameter_lval, 10 + round) << round;
        // The limit has passed: the next value goes out at once and the
        // clock no longer waits.
        p->last_output_time -= 1;
        set(h, 0, 20 + round, 0, 0, 0);
        EXPECT_DOUBLE_EQ(p->parameter_lval, 20 + round) << round;
        EXPECT_FALSE(waiting()) << round;
        // Early again: the clock waits, runs, and writes the latest value.
        p->last_output_time = now;
        set(h, 0, 30 + round, 0, 0, 0);
        EXPECT_TRUE(waiting()) << round;
        clock_unset(p->speedlim_clock);
        p->last_output_time -= 1;
        param_object_slclock(p);
        EXPECT_DOUBLE_EQ(p->parameter_lval, 30 + round) << round;
        EXPECT_FALSE(waiting()) << round;
    }
}

TEST_F(ParamHub, NullPointersAndBadIndexesAreRefused) {
    box("gain", 0);
    t_param_hub *h = numbered();
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, char **)>(h, "getparamname")(h, 0, nullptr), -1);
    EXPECT_EQ(name_at(h, 1), "<none>");
    EXPECT_EQ(name_at(h, -1), "<none>");
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long, float *)>(h, "getparamvalue")(h, 0, nullptr), -1);
    EXPECT_EQ(fn<SetValue>(h, "setautomationvalue")(h, 9, 1, 0, 0, 0), 0);
}

} // namespace
