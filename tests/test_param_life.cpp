// Parameter-capable classes, a parameter's life on its box and the settings
// by number: messages routed through the parameter hooks, registration under
// unique long names in the top-level patcher's tables, placeholders taken
// over after a delete and a replace, what a box's notify method is told, and
// the info codes with their predicates.
#include "param_life_support.h"

#include <cinttypes>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace lifetest;

namespace {

using ParamLife = WithPatcher;

// One atom as "l:3", "f:1.5" or "s:name".
std::string atom_text(const t_atom *a) {
    // The prefix keeps the atom's type in the text, so a comparison fails when a setting comes
    // back with the right number in the wrong type: a long 4 reads "l:4", a float 4 reads "f:4".
    char t[64];
    switch (atom_gettype(a)) {
    case A_LONG: return "l:" + std::to_string(atom_getlong(a));
    case A_FLOAT: std::snprintf(t, sizeof t, "f:%g", static_cast<double>(atom_getfloat(a))); return t;
    case A_SYM: return std::string("s:") + atom_getsym(a)->s_name;
    default: return "?";
    }
}

// Joins the box's value into one text with blanks between the atoms. Unlike atom_text it drops the
// types, so a value of 5 reads "5" whether it is held as a long or as a float, and a value without
// atoms gives an empty string.
std::string valueof_text(void *b) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    object_attr_getvalueof(b, S("valueof"), &ac, &av);
    std::string s;
    for (t_atom_long i = 0; i < ac; ++i) {
        if (i) s += " ";
        if (atom_gettype(av + i) == A_SYM)
            s += atom_getsym(av + i)->s_name;
        else {
            char t[32];
            std::snprintf(t, sizeof t, "%g", atom_getfloat(av + i));
            s += t;
        }
    }
    // The getter allocated the array for this call because it was handed a null pointer and a zero
    // count, so it has to be freed here.
    sysmem_freeptr(av);
    return s;
}

// ---- Parameter-capable classes. ----

TEST_F(ParamLife, TheClassHasTheParameterModeAttribute) {
    t_object *a = class_attr_get(life_class(), S("parameter_enable"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(paramtest::read(a, "label"), "s:Parameter Mode Enable");
    EXPECT_EQ(paramtest::read(a, "style"), "s:onoff");
    EXPECT_EQ(paramtest::read(a, "order"), "l:1");
    EXPECT_EQ(paramtest::read(a, "save"), "l:1");
    EXPECT_EQ(paramtest::read(a, "category"), "s:Parameter");
}

TEST_F(ParamLife, MessagesRunTheOwnMethodAndInParameterModeSetTheValue) {
    // This box starts outside parameter mode. It already has a parameter object whose range can be
    // set, but it gets its "valueof" attribute only once parameter_enable is switched on below.
    LifeBox *b = make_box(nullptr, nullptr, false);
    ASSERT_NE(b, nullptr);
    object_attr_setfloat(param_of(b), S("parameter_mmax"), 10);
    object_method(b, S("int"), 5);
    EXPECT_EQ(detail::calls(), (std::vector<std::string>{"int 5"}));
    EXPECT_EQ(object_attr_get(b, S("valueof")), nullptr);

    object_attr_setlong(b, S("parameter_enable"), 1);
    object_attr_setfloat(param_of(b), S("parameter_mmax"), 10);
    object_attr_setfloat(param_of(b), S("parameter_speedlim"), 0); // every change reaches the box at once
    load();
    // Drops whatever was recorded so far, including calls made while the mode was switched on and
    // the patcher loaded, so that the exact comparison below sees the one message sent after it.
    detail::calls().clear();
    t_atom a = L(5);
    object_method_typed(b, S("int"), 1, &a, nullptr);
    EXPECT_EQ(detail::calls(), (std::vector<std::string>{"int 5"}));
    EXPECT_EQ(valueof_text(b), "5");
    a = F(0.25f);
    object_method_typed(b, S("float"), 1, &a, nullptr);
    EXPECT_EQ(detail::calls().back(), "float 0.250000");
    EXPECT_EQ(valueof_text(b), "0.25");
}

TEST_F(ParamLife, ListsAndOtherMessagesSetTheValueWithTheirSelector) {
    LifeBox *b = make_box();
    ASSERT_NE(b, nullptr);
    // A blob can hold several atoms and symbols, which the list and the "foo" message below need.
    object_attr_setlong(param_of(b), S("parameter_type"), PARAM_TYPE_BLOB);
    load();
    t_atom three[3] = {L(1), L(2), L(3)};
    object_method_typed(b, S("list"), 3, three, nullptr);
    EXPECT_EQ(detail::calls().back(), "list 3");
    // A list is stored without its selector, any other message with it: list 1 2 3 gives "1 2 3",
    // while foo with the first two atoms gives "foo 1 2".
    EXPECT_STREQ(b->seen, "1 2 3");
    object_method_typed(b, S("foo"), 2, three, nullptr);
    EXPECT_EQ(detail::calls().back(), "foo 2");
    EXPECT_STREQ(b->seen, "foo 1 2");
    object_method(b, S("bang"));
    EXPECT_EQ(detail::calls().back(), "bang");
}

// A class of its own for each table row: the flags decide the entry
// function, the real method and the hooks.
TEST_F(ParamLife, DeclarationFlagsChooseEntryRealMethodAndHooks) {
    // The column direct says that the class's message entry is the own method itself. The other
    // three say which of the real method, the pre hook and the post hook parameter_get_methods
    // must find.
    struct Row {
        t_atom_long flags;
        bool direct, real, pre, post;
    };
    // Two rows show flags that cancel others. With an entry function of its own the message has no
    // hooks, though both hook flags are set, and a direct method records neither a hook nor a real
    // method, though the pre flag is set.
    const Row rows[] = {{0, false, true, false, false},
                        {PARAM_METHOD_PRE, false, true, true, false},
                        {PARAM_METHOD_PRE | PARAM_METHOD_POST, false, true, true, true},
                        {PARAM_METHOD_ENTRY | PARAM_METHOD_PRE | PARAM_METHOD_POST, false, true, false, false},
                        {PARAM_METHOD_DIRECT | PARAM_METHOD_PRE, true, false, false, false}};
    int n = 0;
    for (const Row &r : rows) {
        const std::string name = "pflagclass" + std::to_string(n++);
        // The extra pointer behind the object header is the obex slot, and the next line tells the
        // class its offset. Size and offset have to change together.
        t_class *c = class_new(name.c_str(), nullptr, nullptr, sizeof(t_object) + sizeof(void *), nullptr, 0);
        class_obexoffset_set(c, sizeof(t_object));
        // The entry function is only compared by address in this test and never called, so any
        // function other than parameter_default_int would do.
        const method own = as_method(&detail::own_int), pre = as_method(&detail::doubling_pre),
                     post = as_method(&detail::seen_post), entry = as_method(&parameter_default_bang);
        // The variable arguments have to match the flags, since nothing else tells the callee what
        // it is given: an entry function alone, or pre before post, or pre alone, or no function
        // at all. The argument types follow and a 0 ends them.
        if (r.flags & PARAM_METHOD_ENTRY)
            class_parameter_addmethod(c, own, "int", r.flags, entry, A_LONG, 0);
        else if ((r.flags & PARAM_METHOD_PRE) && (r.flags & PARAM_METHOD_POST))
            class_parameter_addmethod(c, own, "int", r.flags, pre, post, A_LONG, 0);
        else if ((r.flags & PARAM_METHOD_PRE) && !(r.flags & PARAM_METHOD_DIRECT))
            class_parameter_addmethod(c, own, "int", r.flags, pre, A_LONG, 0);
        else
            class_parameter_addmethod(c, own, "int", r.flags, A_LONG, 0);
        class_register(S("nobox"), c);
        t_object *x = static_cast<t_object *>(object_alloc(c));
        // All three start as null, so a method that is not found reads as null in the checks
        // below.
        method fr = nullptr, fp = nullptr, fq = nullptr;
        parameter_get_methods(x, S("int"), 1, &fr, &fp, &fq);
        EXPECT_EQ(fr != nullptr, r.real) << r.flags;
        EXPECT_EQ(fp != nullptr, r.pre) << r.flags;
        EXPECT_EQ(fq != nullptr, r.post) << r.flags;
        t_messlist *m = nullptr;
        // The messages start at the second element and end at the first one without a symbol. If
        // "int" were listed twice, the later entry would be the one checked.
        for (t_messlist *e = c->c_messlist + 1; e->m_sym; ++e)
            if (e->m_sym == S("int")) m = e;
        ASSERT_NE(m, nullptr);
        // A direct message leads straight to the own method, an entry flag to the function given,
        // and everything else to the shared function for ints, which looks up the real method and
        // the hooks itself.
        if (r.direct) EXPECT_EQ(m->m_fun, own);
        else if (r.flags & PARAM_METHOD_ENTRY) EXPECT_EQ(m->m_fun, entry);
        else EXPECT_EQ(m->m_fun, as_method(&parameter_default_int));
        // Without parameter mode no hook runs; only the class's method.
        detail::calls().clear();
        // Only the rows that go through the shared function can be called this way. In the rows
        // with a pre hook, 4 would arrive as 8 if the hook ran.
        if (!r.direct && !(r.flags & PARAM_METHOD_ENTRY)) {
            parameter_default_int(x, 4);
            EXPECT_EQ(detail::calls(), (std::vector<std::string>{"int 4"}));
        }
        object_free(x);
    }
    // A null class is refused with -2. Lists have no shared function of their own and use the one
    // for any message, while bang has its own.
    EXPECT_EQ(class_parameter_addmethod(nullptr, nullptr, "int", 0, 0), -2);
    EXPECT_EQ(class_parameter_get_override_method_for_name("list"), as_method(&parameter_default_anything));
    EXPECT_EQ(class_parameter_get_override_method_for_name("bang"), as_method(&parameter_default_bang));
}

TEST_F(ParamLife, APreHookReplacesTheValueForTheMethodAndThePostHook) {
    t_class *c = class_new("pprehookbox", nullptr, nullptr, sizeof(LifeBox), nullptr, 0);
    jbox_initclass(c, 0);
    class_parameter_init(c);
    class_parameter_addmethod(c, as_method(&detail::own_int), "int", PARAM_METHOD_PRE | PARAM_METHOD_POST,
                              as_method(&detail::doubling_pre), as_method(&detail::seen_post), A_LONG, A_LONG, A_LONG,
                              A_LONG, A_LONG, A_LONG, A_LONG, A_LONG, 0);
    t_object *mob = class_getmethod_object(c, S("int"));
    ASSERT_NE(mob, nullptr);
    t_messlist *e = method_object_getmesslist(mob);
    // More than seven argument types were given above; the entry keeps seven of them and a closing
    // zero.
    EXPECT_EQ(std::string(e->m_type, 7), std::string(7, static_cast<char>(A_LONG)));
    EXPECT_EQ(e->m_type[7], 0);
    // The hooks run while the parameter object is in parameter mode.
    auto *x = static_cast<t_object *>(object_alloc(life_class()));
    // The parameter object is made without an owner and stored by hand, so this test frees it
    // itself at the end.
    t_param_object *p = param_object_new(nullptr);
    p->enabled = 1;
    object_obex_storeflags(x, S("_parameter"), &p->ob, 2);
    x->o_messlist = c->c_messlist + 1; // the class under test, sharing the layout
    parameter_default_int(x, 3);
    // The pre hook turns 3 into 6, and both the method and the post hook get the 6.
    EXPECT_EQ(detail::calls(), (std::vector<std::string>{"int 6", "post 6"}));
    // The object gets its own class's message list back before it is freed. Chucking the parameter
    // object takes it out of the obex without freeing it, so the object_free below is the one that
    // releases it.
    x->o_messlist = life_class()->c_messlist + 1;
    object_obex_chuck(x, S("_parameter"));
    object_free(p);
    object_free(x);
}

// ---- Registration under unique names. ----

TEST_F(ParamLife, BoxesSharingALongNameAreNumberedWithoutGaps) {
    std::vector<LifeBox *> boxes;
    for (int i = 0; i < 4; ++i) boxes.push_back(make_box("freq"));
    load();
    std::vector<std::string> got;
    for (LifeBox *b : boxes) {
        EXPECT_TRUE(param_of(b)->initialized);
        got.push_back(param_of(b)->parameter_longname->s_name);
    }
    // Sorting leaves open which box gets which number; the test asks only that the four names are
    // distinct and have no gap.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"freq", "freq[1]", "freq[2]", "freq[3]"}));
    t_hashtab *names = names_of(patcher);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(hashtab_getsize(names), 4);
    // A taken numbered name is numbered on its base, never on itself.
    LifeBox *again = make_box("freq[3]");
    load();
    // The number is taken off first, leaving "freq". The plain name and the numbers 1 to 3 are in
    // use, so 4 is the next free one; numbering the whole name would have given "freq[3][1]".
    EXPECT_STREQ(param_of(again)->parameter_longname->s_name, "freq[4]");
    // The short name follows the long name when none was given.
    EXPECT_STREQ(param_of(again)->parameter_shortname->s_name, "freq[4]");
    EXPECT_NE(hub_of(patcher), nullptr);
}

TEST_F(ParamLife, TheTableNameHoldsTheWholeAddress) {
    char want[64];
    // The expected text is built from the full pointer width in upper-case hex, so a patcher at
    // 0x1A2B gives "__parameter_1A2B". An address cut to 32 bits would not match on a 64-bit
    // system when its upper half is in use.
    std::snprintf(want, sizeof want, "__parameter_%" PRIXPTR, reinterpret_cast<uintptr_t>(patcher));
    EXPECT_STREQ(param_object_patcher_to_hashtab_name(patcher)->s_name, want);
    EXPECT_EQ(param_object_patcher_to_hashtab_name(nullptr), S(""));
    // Two devices keep their parameters apart.
    t_object *other = new_patcher();
    extra.push_back(other);
    LifeBox *a = make_box("gain"), *b = make_box("gain", other);
    load();
    load(other);
    EXPECT_STREQ(param_of(a)->parameter_longname->s_name, "gain");
    EXPECT_STREQ(param_of(b)->parameter_longname->s_name, "gain");
    EXPECT_NE(names_of(patcher), names_of(other));
}

TEST_F(ParamLife, AnEmptyLongNameTakesTheScriptingName) {
    LifeBox *b = make_box();
    t_object *box = nullptr;
    object_obex_lookup(b, S("#B"), &box);
    jbox_set_varname(box, S("cutoff"));
    // Both names are written straight into the fields, so no attribute setter runs. This has to
    // come before the load, where registration fills the long name from the scripting name and the
    // short name from the long one.
    param_of(b)->parameter_longname = S("");
    param_of(b)->parameter_shortname = S("");
    load();
    EXPECT_STREQ(param_of(b)->parameter_longname->s_name, "cutoff");
    EXPECT_STREQ(param_of(b)->parameter_shortname->s_name, "cutoff");
}

TEST_F(ParamLife, ALongNameChangeRegistersAgain) {
    LifeBox *b = make_box("one");
    load();
    t_param_object *p = param_of(b);
    t_atom a = Y("two");
    ASSERT_EQ(object_parameter_setinfo(&b->b.b_ob, PARAM_DATA_TYPE_LONGNAME, 1, &a), 0);
    // Setting the name only marks the parameter as unregistered; the new name enters the table
    // when the registration runs.
    EXPECT_FALSE(p->initialized);
    for (int i = 0; i < 5; ++i) sched_dequeue();
    qelem_front(p->registration_qelem);
    // Calling the registration directly means the test need not wait for the queue to reach the
    // element.
    param_object_loadfn(p);
    EXPECT_TRUE(p->initialized);
    t_object *held = nullptr;
    hashtab_lookup(names_of(patcher), S("two"), &held);
    EXPECT_EQ(held, &p->ob);
    // A non-zero result means that the old name is no longer in the table.
    EXPECT_NE(hashtab_lookup(names_of(patcher), S("one"), &held), 0);
}

TEST_F(ParamLife, ADeletedBoxComingBackTakesOverItsPlaceholderWithItsSettings) {
    LifeBox *b = make_box("cutoff");
    load();
    t_param_object *p = param_of(b);
    object_attr_setlong(p, S("parameter_order"), 7);
    object_attr_setlong(p, S("parameter_unitstyle"), PARAM_UNITSTYLE_HZ);
    // Freeing the box leaves its parameter object alive, because the name table still holds it.
    // That is why p can be read in the checks that follow.
    object_free(b);
    // The placeholder stays under its name.
    t_object *held = nullptr;
    ASSERT_EQ(hashtab_lookup(names_of(patcher), S("cutoff"), &held), 0);
    ASSERT_EQ(held, &p->ob);
    EXPECT_EQ(p->parameter_bogus, PARAM_BOGUS_FREED);
    EXPECT_EQ(p->owner, nullptr);

    LifeBox *back = make_box("cutoff");
    load();
    t_param_object *q = param_of(back);
    // From here on p serves only as an address to compare and is not read any more, since the new
    // parameter has taken its place in the table.
    EXPECT_NE(q, p);
    EXPECT_STREQ(q->parameter_longname->s_name, "cutoff");
    // The new box set neither an order nor a unit style, so 7 and hertz can only have come from
    // the placeholder.
    EXPECT_EQ(q->parameter_order, 7);
    EXPECT_EQ(q->parameter_unitstyle, PARAM_UNITSTYLE_HZ);
    EXPECT_EQ(q->parameter_bogus, PARAM_BOGUS_NONE);
    ASSERT_EQ(hashtab_lookup(names_of(patcher), S("cutoff"), &held), 0);
    EXPECT_EQ(held, &q->ob);
    EXPECT_EQ(hashtab_getsize(names_of(patcher)), 1);
}

TEST_F(ParamLife, AReplacedBoxTakesOverTheNameButKeepsItsOwnSettings) {
    LifeBox *b = make_box("cutoff");
    load();
    t_param_object *p = param_of(b);
    object_attr_setlong(p, S("parameter_unitstyle"), PARAM_UNITSTYLE_HZ);
    object_free(b);
    // This has to follow the object_free, which marks the placeholder as freed, and come before
    // the load, where the new box meets it. The mark alone decides that the hertz setting is not
    // passed on.
    p->parameter_bogus = PARAM_BOGUS_REPLACED; // as inside a "replace" transaction
    LifeBox *back = make_box("cutoff");
    load();
    t_param_object *q = param_of(back);
    EXPECT_STREQ(q->parameter_longname->s_name, "cutoff");
    EXPECT_EQ(q->parameter_unitstyle, PARAM_UNITSTYLE_NATIVE);
    EXPECT_EQ(hashtab_getsize(names_of(patcher)), 1);
}

TEST_F(ParamLife, PlaceholdersMetWhileNumberingAreFreedAndTheHubForgetsThem) {
    LifeBox *a = make_box("freq");
    LifeBox *b = make_box("freq");
    load();
    // Either box may have received the plain name, so the two are swapped if needed and b is the
    // one called "freq[1]".
    if (param_of(b)->parameter_longname == S("freq")) std::swap(a, b);
    ASSERT_STREQ(param_of(b)->parameter_longname->s_name, "freq[1]");
    t_param_object *gone = param_of(b);
    object_free(b);
    t_param_hub *hub = hub_of(patcher);
    ASSERT_NE(hub, nullptr);
    // Freeing the box does not take its parameter off the hub's list; the placeholder stays there
    // until it is freed itself.
    ASSERT_GE(linklist_objptr2index(hub->current.load()->params, gone), 0);
    // A new box under "freq" probes "freq[1]", finds the placeholder and
    // frees it: the hub no longer lists it.
    LifeBox *c = make_box("freq");
    load();
    EXPECT_STREQ(param_of(c)->parameter_longname->s_name, "freq[1]");
    // The lookup compares addresses and does not read the freed object; -1 means that it is not
    // listed.
    EXPECT_EQ(linklist_objptr2index(hub->current.load()->params, gone), -1);
    EXPECT_EQ(hashtab_getsize(names_of(patcher)), 2);
    (void)a;
}

TEST_F(ParamLife, AnUnregisteredPlaceholderIsFreedWithItsBox) {
    // A box outside any patcher never registers; freeing it leaves nothing.
    LifeBox *b = make_box("loose");
    object_free(b);
    SUCCEED(); // LeakSanitizer checks that the parameter object went too
}

TEST_F(ParamLife, ASavedLongSpeedLimitOfZeroStays) {
    // The settings are nested as a saved patcher has them: the box's dictionary holds
    // "saved_attribute_attributes", which holds "valueof", which holds the settings. Each inner
    // dictionary belongs to the outer one once it is appended, so none is freed here.
    t_object *d = dictionary_new();
    t_object *saa = dictionary_new(), *v = dictionary_new();
    dictionary_appendlong(v, S("parameter_speedlim"), 0);
    dictionary_appendlong(v, S("parameter_type"), PARAM_TYPE_INT);
    dictionary_appenddictionary(saa, S("valueof"), v);
    dictionary_appenddictionary(d, S("saved_attribute_attributes"), saa);
    auto *b = reinterpret_cast<LifeBox *>(boxtest::make(patcher, d, "plifebox"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(param_of(b)->parameter_type, PARAM_TYPE_INT);
    t_object *kept = nullptr;
    t_atom a;
    if (object_obex_lookup(b, S("saved_attribute_attributes"), &kept) == 0 && kept) {
        t_object *sv = nullptr;
        ASSERT_EQ(dictionary_getdictionary(kept, S("valueof"), &sv), 0);
        ASSERT_EQ(dictionary_getatom(sv, S("parameter_speedlim"), &a), 0);
        EXPECT_EQ(atom_gettype(&a), A_LONG);
    }
}

// ---- Notifications. ----

TEST_F(ParamLife, TheBoxHearsSettingChangesAsCodes) {
    LifeBox *b = make_box("n");
    load();
    t_param_object *p = param_of(b);
    // Loading may notify the box as well, so the record is emptied to hold only the codes of the
    // four changes below.
    detail::codes().clear();
    object_attr_setlong(p, S("parameter_order"), 3);
    object_attr_setlong(p, S("parameter_steps"), 4);
    object_attr_setchar(p, S("parameter_type_enable"), 1);
    object_attr_setfloat(p, S("parameter_exponent"), 2);
    // Steps move the value too (code 0); the type choice is not reported.
    std::vector<t_atom_long> codes;
    for (t_atom_long c : detail::codes())
        if (c) codes.push_back(c);
    // The codes are 3 for the order, 17 for the steps and 16 for the exponent, in the order in
    // which they were set.
    EXPECT_EQ(codes, (std::vector<t_atom_long>{3, 17, 16}));
    t_parameter_notify_data info{};
    // The new state travels in the data pointer itself, as the number 5 and not as an address. A
    // result of 1 means that info was filled, and its atom array then belongs to the caller, who
    // frees it below.
    EXPECT_EQ(object_parameter_notify(&b->b.b_ob, nullptr, S("devicestatechanged"), p,
                                      reinterpret_cast<void *>(static_cast<t_ptr_int>(5)), &info),
              1);
    EXPECT_EQ(info.type, PARAM_DATA_TYPE_DEVICESTATE);
    ASSERT_EQ(info.ac, 1);
    EXPECT_EQ(atom_getlong(info.av), 5);
    sysmem_freeptr(info.av);
    // A notification whose sender is the box and not its parameter object is not a setting change:
    // the result is 0 and the type becomes -1. With no info to fill, the result is 0 even when the
    // sender is right.
    EXPECT_EQ(object_parameter_notify(&b->b.b_ob, nullptr, S("attr_modified"), b, nullptr, &info), 0);
    EXPECT_EQ(info.type, -1);
    EXPECT_EQ(object_parameter_notify(&b->b.b_ob, nullptr, S("attr_modified"), p, nullptr, nullptr), 0);
}

// ---- Info codes. ----

TEST(ParamInfo, CodesNameTheirSettings) {
    // Code 19 is a gap among the valid codes, while -1 and 37 lie outside them; all three give the
    // empty symbol and not null, so the name can be read without a check.
    const std::vector<std::pair<t_atom_long, const char *>> rows = {
        {0, "parameter_mval"},   {4, "parameter_longname"}, {19, ""}, {22, "parameter_focus"},
        {35, "devicestatechanged"}, {36, "parameter_defer"},  {37, ""}, {-1, ""}};
    for (const auto &r : rows) EXPECT_STREQ(object_parameter_type2symbol(r.first)->s_name, r.second) << r.first;
}

TEST_F(ParamLife, SettingsReadAndWriteByCode) {
    LifeBox *b = make_box("gain");
    load();
    t_object *x = &b->b.b_ob;
    struct Row {
        t_atom_long code;
        t_atom value;
        std::string want;
    };
    // Each value is written by its code and read back through the same code. The expected text
    // carries the type too, so a long 4 written as code 3 must return as "l:4" and not as a float.
    const std::vector<Row> rows = {{3, L(4), "l:4"},
                                   {5, Y("gn"), "s:gn"},
                                   {7, F(99), "f:99"},
                                   {15, L(3), "l:3"},
                                   {17, L(5), "l:5"},
                                   {18, F(20), "f:20"},
                                   {23, L(1), "l:1"},
                                   {27, L(1), "l:1"},
                                   {36, L(1), "l:1"}};
    for (const Row &r : rows) {
        t_atom v = r.value;
        EXPECT_EQ(object_parameter_setinfo(x, r.code, 1, &v), 0) << r.code;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(object_parameter_getinfo(x, r.code, &ac, &av), 0) << r.code;
        ASSERT_GE(ac, 1);
        EXPECT_EQ(atom_text(av), r.want) << r.code;
        sysmem_freeptr(av);
    }
    // Read-only and nameless codes.
    t_atom one = L(1);
    // Writing the focus reports success but changes nothing, whereas the device state, a code
    // without a name and an empty value are refused with -1.
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_DATA_TYPE_FOCUS, 1, &one), 0);
    EXPECT_EQ(param_of(b)->parameter_focus, 0);
    EXPECT_EQ(object_parameter_setinfo(x, PARAM_DATA_TYPE_DEVICESTATE, 1, &one), -1);
    EXPECT_EQ(object_parameter_setinfo(x, 19, 1, &one), -1);
    EXPECT_EQ(object_parameter_setinfo(x, 3, 0, &one), -1);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // A refused read leaves the pointer null, so there is nothing to free after it.
    EXPECT_EQ(object_parameter_getinfo(x, 19, &ac, &av), -1);
    EXPECT_EQ(av, nullptr);
    // The device state comes from the hub, in any mode.
    object_attr_setlong(b, S("parameter_enable"), 0);
    // With parameter mode off even a readable setting such as code 3 is refused, while the device
    // state on the next line still answers.
    EXPECT_EQ(object_parameter_getinfo(x, 3, &ac, &av), -1);
    ASSERT_EQ(object_parameter_getinfo(x, PARAM_DATA_TYPE_DEVICESTATE, &ac, &av), 0);
    EXPECT_EQ(atom_text(av), "l:0");
    sysmem_freeptr(av);
}

TEST_F(ParamLife, TheDeviceStateNeedsAHub) {
    LifeBox *b = make_box("gain");
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The patcher has not been loaded yet, so there is no hub to ask and the read fails.
    EXPECT_EQ(object_parameter_getinfo(&b->b.b_ob, PARAM_DATA_TYPE_DEVICESTATE, &ac, &av), -1);
    plug();
    // The device exists only after plug, and its state is set before the load makes the hub, so
    // the first successful read already gives 9.
    reinterpret_cast<Device *>(device)->state = 9;
    load();
    ASSERT_EQ(object_parameter_getinfo(&b->b.b_ob, PARAM_DATA_TYPE_DEVICESTATE, &ac, &av), 0);
    EXPECT_EQ(atom_text(av), "l:9");
    sysmem_freeptr(av);
}

TEST_F(ParamLife, PredicatesAnswerAsTabulated) {
    LifeBox *b = make_box("p");
    t_object *x = &b->b.b_ob;
    t_param_object *p = param_of(b);
    EXPECT_EQ(object_parameter_is_parameter(x), 1);
    EXPECT_EQ(object_parameter_is_initialized(x), 0);
    load();
    EXPECT_EQ(object_parameter_is_initialized(x), 1);
    struct Row {
        t_atom_long type, index, invisible, want;
    };
    // A parameter counts as automated when its type is not blob, its index is 0 or more and its
    // visibility is 0. A float at index 0 passes; the same float at index -1, or with visibility
    // 2, does not.
    const Row rows[] = {{PARAM_TYPE_FLOAT, 0, 0, 1}, {PARAM_TYPE_INT, 2, 0, 1},  {PARAM_TYPE_ENUM, 0, 0, 1},
                        {PARAM_TYPE_BLOB, 0, 0, 0},  {PARAM_TYPE_INT, 0, 1, 0},  {PARAM_TYPE_FLOAT, -1, 0, 0},
                        {PARAM_TYPE_FLOAT, 0, 2, 0}};
    for (const Row &r : rows) {
        // The fields are written directly, so no setter runs and nothing renumbers the index
        // between the rows.
        p->parameter_type = r.type;
        p->parameter_index = r.index;
        p->parameter_invisible = static_cast<char>(r.invisible);
        EXPECT_EQ(object_parameter_is_automated(x), r.want) << r.type << " " << r.index << " " << r.invisible;
    }
    // This predicate wants the box and answers 0 for the parameter object itself, whereas
    // object_parameter_is_plugged below accepts either.
    EXPECT_EQ(object_parameter_is_automated(&p->ob), 0);
    EXPECT_EQ(object_parameter_is_plugged(x), 0);
    plug();
    EXPECT_EQ(object_parameter_is_plugged(x), 1);
    EXPECT_EQ(object_parameter_is_plugged(&p->ob), 1);
    // Out of parameter mode the yes-or-no questions answer 0, while calls that should do or return
    // something fail with -1. A null object is the exception: object_parameter_current_to_initial
    // returns 0 for it.
    object_attr_setlong(b, S("parameter_enable"), 0);
    EXPECT_EQ(object_parameter_is_parameter(x), 0);
    EXPECT_EQ(object_parameter_is_initialized(x), 0);
    EXPECT_EQ(object_parameter_current_to_initial(x), -1);
    char *text = nullptr;
    EXPECT_EQ(object_parameter_string_get(x, 0.5, &text), -1);
    EXPECT_EQ(object_parameter_current_to_initial(nullptr), 0);
}

TEST_F(ParamLife, SwitchingTheInitialValueOnTakesTheCurrentValue) {
    LifeBox *b = make_box("p");
    load();
    t_param_object *p = param_of(b);
    // The maximum is set before the value, so that 0.5 lies within the range whatever the default
    // range is.
    object_attr_setfloat(p, S("parameter_mmax"), 1);
    t_atom half = F(0.5f);
    object_attr_setvalueof(b, S("valueof"), 1, &half);
    t_atom on = L(1);
    // The value has to be in place before this switch, because switching on copies the current 0.5
    // into the initial value.
    object_parameter_setinfo(&b->b.b_ob, PARAM_DATA_TYPE_INITIAL_ENABLE, 1, &on);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_parameter_getinfo(&b->b.b_ob, PARAM_DATA_TYPE_INITIAL, &ac, &av), 0);
    ASSERT_EQ(ac, 1);
    EXPECT_FLOAT_EQ(atom_getfloat(av), 0.5f);
    sysmem_freeptr(av);
    char *text = nullptr;
    // The value is formatted with two decimals, 0.5 as "0.50". The text is allocated for the
    // caller, who frees it below.
    ASSERT_EQ(object_parameter_string_get(&b->b.b_ob, 0.5, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0.50");
    sysmem_freeptr(text);
}

// ---- Host queries. ----

TEST_F(ParamLife, HostQueriesReachTheDevice) {
    LifeBox *b = make_box("p");
    plug();
    auto *dev = reinterpret_cast<Device *>(device);
    dev->param_state = 3;
    load();
    t_param_object *p = param_of(b);
    t_object *found = nullptr;
    object_parameter_getplugdevice(&b->b.b_ob, &found);
    EXPECT_EQ(found, device);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(p, S("parameter_learning_mode"), &ac, &av), 0);
    EXPECT_EQ(atom_text(av), "l:7");
    sysmem_freeptr(av);
    // The index is set by hand because it is the number the device is asked with: both messages
    // recorded below, "getparameterstate 2" and "focus 2", carry it.
    p->parameter_index = 2;
    param_object_get_automation_state(p);
    EXPECT_EQ(p->parameter_automation_state, 3);
    EXPECT_EQ(devdetail::heard().back(), "getparameterstate 2");
    // Asking for the focus marks the parameter as focused and tells the device in the same call;
    // out of parameter mode it fails with -1.
    EXPECT_EQ(object_parameter_wants_focus(&b->b.b_ob), 0);
    EXPECT_EQ(p->parameter_focus, 1);
    EXPECT_EQ(devdetail::heard().back(), "focus 2");
    object_attr_setlong(b, S("parameter_enable"), 0);
    EXPECT_EQ(object_parameter_wants_focus(&b->b.b_ob), -1);
}

} // namespace

// The patcher's notifications reach its records through one listener.
TEST_F(ParamLife, LoadAndImbedReachTheRecordsInTheOrderTheyCameAcrossJoinsAndLeaves) {
    std::vector<LifeBox *> kept;
    for (int i = 0; i < 40; ++i) {
        LifeBox *b = make_box("freq");
        // Named boxes make the patcher notify its clients of each name.
        t_object *box = nullptr;
        object_obex_lookup(b, S("#B"), &box);
        jbox_set_varname(box, S(("v" + std::to_string(i)).c_str()));
        if (i % 4 == 0)
            kept.push_back(b);
        else
            object_free(b); // enough leave for the listener to drop their slots
    }
    // Ten of the forty boxes are kept, those at 0, 4 and so on up to 36. With these three that
    // makes 13, so the names run from "freq" to "freq[12]" and the late box below gets "freq[13]".
    for (int i = 0; i < 3; ++i) kept.push_back(make_box("freq"));
    load();
    for (size_t i = 0; i < kept.size(); ++i) {
        t_param_object *p = param_of(kept[i]);
        EXPECT_TRUE(p->initialized);
        EXPECT_EQ(p->attached_patcher, patcher);
        // The names are compared box by box without sorting: the oldest box left gets the plain
        // name and each later one the next number, whatever was freed in between.
        const std::string want = i ? "freq[" + std::to_string(i) + "]" : "freq";
        EXPECT_EQ(std::string(p->parameter_longname->s_name), want) << "box " << i;
    }
    // A box made after the load registers when it is embedded.
    LifeBox *late = make_box("freq");
    EXPECT_FALSE(param_of(late)->initialized);
    object_notify(patcher, S("imbed"), nullptr);
    EXPECT_TRUE(param_of(late)->initialized);
    EXPECT_STREQ(param_of(late)->parameter_longname->s_name, ("freq[" + std::to_string(kept.size()) + "]").c_str());
    // Other notifications of the patcher leave the records alone.
    t_param_object *p = param_of(late);
    // The mark is cleared by hand so that a registration set off by one of the next two
    // notifications would show by setting it again.
    p->initialized = 0;
    object_notify(patcher, S("varname_set"), S("v0"));
    object_notify(patcher, S("loadbang_pattr"), nullptr);
    EXPECT_FALSE(p->initialized);
}

TEST_F(ParamLife, ARecordInASubpatcherMovesToTheDevicesPatcher) {
    t_object *d = dictionary_new();
    dictionary_appendsym(d, S("text"), S("p inner"));
    t_object *sub = boxtest::make(patcher, d, "newobj");
    ASSERT_NE(sub, nullptr);
    t_object *inner = jbox_get_object(sub);
    ASSERT_NE(inner, nullptr);
    LifeBox *b = make_box("deep", inner);
    LifeBox *top = make_box("deep");
    t_param_object *p = param_of(b);
    EXPECT_EQ(p->attached_patcher, inner);
    // Loading the inner patcher registers the parameter, and registering is what moves it from the
    // inner patcher to the top-level one.
    load(inner);
    EXPECT_TRUE(p->initialized);
    EXPECT_EQ(p->attached_patcher, patcher);
    // From now on the device's patcher tells it: its load finds it
    // registered and numbers the other box after it.
    load();
    // The inner box registered first and keeps the plain name, although the other box sits in the
    // device's own patcher.
    EXPECT_STREQ(p->parameter_longname->s_name, "deep");
    EXPECT_STREQ(param_of(top)->parameter_longname->s_name, "deep[1]");
    // Freeing the subpatcher frees its record, which the device's patcher
    // no longer tells anything.
    object_free(sub);
    LifeBox *again = make_box("again");
    // This notification goes to each record still attached to the patcher. If the freed one were
    // still among them, it would be reached here after its memory was released.
    object_notify(patcher, S("imbed"), nullptr);
    EXPECT_TRUE(param_of(again)->initialized);
}

TEST_F(ParamLife, AFreedPatcherLetsItsRecordsGo) {
    LifeBox *b = make_box("gain");
    t_param_object *p = param_of(b);
    t_object *other = new_patcher();
    // A record listens to one patcher at a time, so attaching it to the other patcher also
    // detaches it from the fixture's.
    zam_param::listen_to(p, other);
    EXPECT_EQ(p->attached_patcher, other);
    // The fixture's patcher no longer tells it.
    load();
    EXPECT_FALSE(p->initialized);
    object_free(other);
    // The patcher clears the pointer as it goes. A record left with the old address could be taken
    // for one of a new patcher made at the same place.
    EXPECT_EQ(p->attached_patcher, nullptr);
    // A patcher made at the same place has no records of the old one.
    t_object *next = new_patcher();
    extra.push_back(next);
    object_notify(next, S("loadbang_parameter"), nullptr);
    EXPECT_FALSE(p->initialized);
    // Registering it (as its queue element does) attaches it to its own
    // patcher again, which tells it from then on.
    param_object_loadfn(p);
    EXPECT_TRUE(p->initialized);
    EXPECT_EQ(p->attached_patcher, patcher);
    // Clearing the mark lets the load prove that the patcher's notification reaches the record
    // again; otherwise the mark would still be set from the direct call above.
    p->initialized = 0;
    load();
    EXPECT_TRUE(p->initialized);
    EXPECT_EQ(p->attached_patcher, patcher);
}

TEST_F(ParamLife, TheLoadTakesTheQueuedRegistrationsOut) {
    std::vector<LifeBox *> boxes;
    for (int i = 0; i < 3; ++i) {
        boxes.push_back(make_box());
        object_attr_setsym(param_of(boxes.back()), S("parameter_longname"), S(("n" + std::to_string(i)).c_str()));
        // Setting the long name through its attribute queues the registration, and q_set is
        // non-zero as long as the element waits.
        EXPECT_NE(param_of(boxes.back())->registration_qelem->q_set, 0);
    }
    load();
    for (LifeBox *b : boxes) {
        EXPECT_TRUE(param_of(b)->initialized);
        // The load registers the parameter itself and takes the waiting element out, so the same
        // registration does not run a second time from the queue.
        EXPECT_EQ(param_of(b)->registration_qelem->q_set, 0);
    }
    // A later change queues it again.
    object_attr_setsym(param_of(boxes[0]), S("parameter_longname"), S("m"));
    EXPECT_NE(param_of(boxes[0])->registration_qelem->q_set, 0);
    EXPECT_FALSE(param_of(boxes[0])->initialized);
}
