// What a device saves: the patcher's "parameters" entry with each box's
// names and order by box path, the host state as a dictionary and as JSON
// with its "blob" and "fileref" sections, the restore bracket with its
// table of what each kind of parameter gets, the blob handed out and taken
// back byte for byte, and saved remote slots that reach remote objects only.
#include "param_life_support.h"
#include "temp_folder.h"

#include <cstring>
#include <string>
#include <vector>

using namespace lifetest;

namespace {

// Gives back the named method of h as a pointer of type F, so the call passes doubles and pointers
// with their real C types. The signature is not checked: F has to match the method exactly. The
// step through void (*)() is a neutral function type between two unlike signatures.
template <class F> F fn(void *h, const char *name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(object_getmethod(h, S(name))));
}

// A device double that counts "blob_changed" and the file references it is
// told of.
int &blob_changes() {
    // Lives for the whole process, so a count left by one test would leak into the next; SetUp
    // zeroes it.
    static int n = 0;
    return n;
}
std::vector<std::string> &filerefs() {
    static std::vector<std::string> v;
    return v;
}
void *dev_blob_changed(t_object *) {
    blob_changes()++;
    return nullptr;
}
// Records a report only when it has exactly two symbols, joined as name=path, for example
// "file=Boot:/tmp/a.wav". Any other argument count leaves no entry, so a test sees it as a wrong
// size of filerefs().
t_zam_err dev_fileref_changed(t_object *, t_symbol *, t_atom_long ac, t_atom *av, t_atom *) {
    if (ac == 2) filerefs().push_back(std::string(atom_getsym(av)->s_name) + "=" + atom_getsym(av + 1)->s_name);
    return 0;
}
// The class is built and registered on the first call and kept in a static, so later calls reuse
// it.
t_class *savedev_class() {
    static t_class *const c = [] {
        // The instance is a bare t_object plus one pointer of extra room. That pointer is the obex
        // slot, whose offset the next line gives as sizeof(t_object), so both sizes must change
        // together.
        t_class *k = class_new("psavedevice", nullptr, nullptr, sizeof(t_object) + sizeof(void *), nullptr, 0);
        class_obexoffset_set(k, sizeof(t_object));
        class_addmethod(k, as_method(dev_blob_changed), "blob_changed", A_CANT, 0);
        class_addmethod(k, as_method(dev_fileref_changed), "fileref_changed", A_GIMMEBACK, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

// Something a saved remote assignment could name: a remote object, and a
// box of another class with the same "index" message.
struct Indexed {
    // Must stay the first member: the tests cast between Indexed pointers and the box pointers
    // that boxtest::make returns.
    t_jbox b;
    t_atom_long index;
    t_atom_long lastindex;
};
void *indexed_index(Indexed *x, t_atom_long i) {
    x->index = i;
    return nullptr;
}
// Tag keeps the SelfBox instantiations apart, so the two box classes made from the same Indexed
// layout do not share one type.
template <int Tag> t_class *indexed_class(const char *name) {
    t_class *c = boxtest::SelfBox<0, 0, Tag, true, Indexed>::setup(name, 0);
    // A_CANT marks a method called with raw C arguments, which is why indexed_index takes a plain
    // t_atom_long and not atoms.
    class_addmethod(c, as_method(indexed_index), "index", A_CANT, 0);
    class_addattr(c, attr_offset_new("lastindex", S("long"), 0, nullptr, nullptr, offsetof(Indexed, lastindex)));
    class_register(S("box"), c);
    return c;
}

// The device's registry of remotes ("_remote_hash"): fills a list with its
// members.
struct Registry {
    // The object header has to come first, since a Registry is allocated by object_alloc and
    // passed around as a t_object.
    t_object ob;
    void *obex;
    // Borrowed, not owned: it points at a vector in the test body, so the registry must be out of
    // reach before that vector goes away.
    std::vector<t_object *> *members;
};
void *registry_tolinklist(Registry *x, t_linklist *l) {
    for (t_object *m : *x->members) linklist_append(l, m);
    return nullptr;
}
t_class *registry_class() {
    static t_class *const c = [] {
        t_class *k = class_new("premoteregistry", nullptr, nullptr, sizeof(Registry), nullptr, 0);
        class_obexoffset_set(k, offsetof(Registry, obex));
        class_addmethod(k, as_method(registry_tolinklist), "tolinklist", A_CANT, 0);
        class_register(S("nobox"), k);
        return k;
    }();
    return c;
}

class ParamSave : public WithPatcher {
protected:
    void SetUp() override {
        WithPatcher::SetUp();
        blob_changes() = 0;
        filerefs().clear();
    }
    // Hangs the device double on the patcher under the key where a device is looked up. The
    // patcher does not own it: the fixture keeps the pointer and frees it in TearDown.
    void plug_saving() {
        dev = static_cast<t_object *>(object_alloc(savedev_class()));
        object_obex_storeflags(patcher, S("##plugdevice##"), dev, 2);
    }
    void TearDown() override {
        // The base teardown runs while dev still exists, because the patcher holds a bare pointer
        // to it. Freeing dev first would leave that pointer dangling during the cleanup.
        WithPatcher::TearDown();
        if (dev) object_free(dev);
        dev = nullptr;
    }
    // Makes a box with a known id, since saved names and remote slots are found by box path, and
    // turns it into a parameter. Passing no patcher means the fixture's own.
    LifeBox *box_with_id(const char *id, const char *name, t_object *in = nullptr) {
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("id"), S(id));
        auto *b = reinterpret_cast<LifeBox *>(boxtest::make(in ? in : patcher, d, "plifebox"));
        // Has to come before the param_of calls below, which need the box to have its parameter
        // object.
        object_attr_setlong(b, S("parameter_enable"), 1);
        param_of(b)->parameter_longname = S(name);
        object_attr_setfloat(param_of(b), S("parameter_speedlim"), 0);
        return b;
    }
    // Loads the patcher, then has the hub gather its parameters and swap the new numbering in.
    // Call it once the boxes exist and their kind is set; after that index 0 can be used to
    // address the first automatable parameter.
    t_param_hub *numbered() {
        load();
        t_param_hub *h = hub_of(patcher);
        object_method(h, S("gather"), 0);
        object_method(h, S("swap"));
        return h;
    }
    static void drain() {
        // Several rounds, because an event that runs may queue another; the fixed bound keeps a
        // self-repeating event from hanging the test.
        for (int i = 0; i < 20; i++) sched_dequeue();
    }
    t_object *dev = nullptr;
};

// Both boxes start with the same long name. The checks compare against the live parameter_longname
// and not the literal, so they hold whatever name loading leaves each box with.
TEST_F(ParamSave, ThePatcherEntryKeepsNamesAndOrderByBoxPath) {
    LifeBox *a = box_with_id("obj-1", "cutoff");
    LifeBox *b = box_with_id("obj-2", "cutoff");
    load();
    object_attr_setsym(param_of(a), S("parameter_shortname"), S("cut"));
    object_attr_setlong(param_of(b), S("parameter_order"), 3);
    t_param_hub *h = hub_of(patcher);
    t_object *pd = dictionary_new();
    object_method(h, S("appendtodictionary"), pd);
    t_object *params = nullptr;
    ASSERT_EQ(dictionary_getdictionary(pd, S("parameters"), &params), 0);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(dictionary_getatoms(params, S("obj-1"), &ac, &av), 0);
    // Three atoms for each box path: the long name is first and the order is at index 2, which the
    // checks below read.
    ASSERT_EQ(ac, 3);
    EXPECT_EQ(atom_getsym(av), param_of(a)->parameter_longname);
    ASSERT_EQ(dictionary_getatoms(params, S("obj-2"), &ac, &av), 0);
    EXPECT_EQ(atom_getlong(av + 2), 3);

    // A patcher loaded from it gives its boxes their saved names back, once.
    t_object *other = new_patcher();
    extra.push_back(other);
    // The hub has to exist before the saved entry can be handed to it, and here that happens
    // before the patcher has any boxes.
    parameter_get_hub_for_patcher(other, 1);
    object_method(hub_of(other), S("restorefromdictionary"), params);
    LifeBox *a2 = box_with_id("obj-1", "fresh", other);
    LifeBox *b2 = box_with_id("obj-2", "fresh", other);
    // The saved names wait in the hub under their box paths until this notification, which
    // replaces "fresh" on both boxes. Afterwards the lookup for "obj-1" gives null, so the saved
    // entry has been used up.
    object_notify(other, S("loadbang_parameter"), nullptr);
    EXPECT_EQ(param_of(a2)->parameter_longname, param_of(a)->parameter_longname);
    EXPECT_STREQ(param_of(a2)->parameter_shortname->s_name, "cut");
    EXPECT_EQ(param_of(b2)->parameter_longname, param_of(b)->parameter_longname);
    EXPECT_EQ(param_of(b2)->parameter_order, 3);
    EXPECT_EQ(param_hub_get_names_for_boxpath(hub_of(other), S("obj-1")), nullptr);
    // params belongs to pd, so pd may only be freed once the second patcher has taken its names.
    object_free(pd);
}

TEST_F(ParamSave, ThePatcherFileRoundTripRestoresNames) {
    LifeBox *a = box_with_id("obj-1", "gain");
    load();
    object_attr_setsym(param_of(a), S("parameter_shortname"), S("gn"));
    object_attr_setlong(param_of(a), S("parameter_order"), 5);
    TempFolder tmp("zam_paramsave");
    ASSERT_EQ(jpatcher_saveto(patcher, "dev.zampat", tmp.path()), 0);
    auto *q = static_cast<t_object *>(jpatcher_load("dev.zampat", tmp.path(), 0, nullptr));
    ASSERT_NE(q, nullptr);
    extra.push_back(q);
    auto *a2 = reinterpret_cast<LifeBox *>(jpatcher_getboxfromid(q, S("obj-1")));
    ASSERT_NE(a2, nullptr);
    // The box found by its id does not have to show its saved names before this notification, so
    // the checks come after it.
    object_notify(q, S("loadbang_parameter"), nullptr);
    EXPECT_STREQ(param_of(a2)->parameter_longname->s_name, "gain");
    EXPECT_STREQ(param_of(a2)->parameter_shortname->s_name, "gn");
    EXPECT_EQ(param_of(a2)->parameter_order, 5);
}

// One parameter of each saved kind: "gain" is automated and goes in under its name, the stored one
// goes to the "blob" section and the file one to "fileref".
TEST_F(ParamSave, HostStateRoundTripsAsDictionaryAndJson) {
    LifeBox *g = box_with_id("obj-1", "gain");
    LifeBox *s = box_with_id("obj-2", "stored");
    object_attr_setlong(param_of(s), S("parameter_invisible"), PARAM_VISIBILITY_STORED);
    LifeBox *f = box_with_id("obj-3", "file");
    object_attr_setlong(param_of(f), S("parameter_type"), PARAM_TYPE_FILE);
    t_param_hub *h = numbered();
    // Index 0 is "gain", the only one of the three boxes left as a plain automated parameter.
    fn<t_zam_err (*)(t_param_hub *, t_atom_long, double, double, double, double)>(h, "setautomationvalue")(h, 0, 42, 0, 0, 0);
    t_atom seven = L(7);
    object_attr_setvalueof(s, S("valueof"), 1, &seven);
    t_atom path = Y("Boot:/tmp/a.wav");
    object_attr_setvalueof(param_of(f), S("parameter_fileref_path"), 1, &path);

    char **json = nullptr;
    ASSERT_EQ(param_hub_saveparamstojson(h, &json), 0);
    ASSERT_NE(json, nullptr);
    const std::string text = *json;
    EXPECT_NE(text.find("\"gain\""), std::string::npos);
    EXPECT_NE(text.find("\"blob\""), std::string::npos);
    EXPECT_NE(text.find("\"fileref\""), std::string::npos);
    EXPECT_NE(text.find("Boot:/tmp/a.wav"), std::string::npos);
    // A handle that already holds something is refused with -1 and left as it was, so the text in
    // json is still good for the restore below.
    char **again = json;
    EXPECT_EQ(param_hub_saveparamstojson(h, &again), -1); // the variable must be empty
    EXPECT_EQ(again, json);

    // Change everything, then restore from the text.
    fn<t_zam_err (*)(t_param_hub *, t_atom_long, double, double, double, double)>(h, "setautomationvalue")(h, 0, 1, 0, 0, 0);
    t_atom one = L(1);
    object_attr_setvalueof(s, S("valueof"), 1, &one);
    // Plugged in only now, so the earlier file path change is not recorded and filerefs() holds
    // just the one report from the restore. The hub is already loaded, hence the direct assignment
    // of host_device.
    plug_saving();
    h->host_device = dev;
    ASSERT_EQ(param_hub_restoreparamsfromjson(h, *json), 0);
    EXPECT_DOUBLE_EQ(param_of(g)->parameter_lval, 42);
    EXPECT_DOUBLE_EQ(s->value, 7);
    ASSERT_EQ(filerefs().size(), 1u);
    EXPECT_EQ(filerefs()[0], "file=Boot:/tmp/a.wav");
    // The restore reads its text from this handle, so it is freed only afterwards.
    sysmem_freehandle(json);

    // Refused with -1: an array at the top level, an object cut off before its value, and null.
    // Saving into a null dictionary fails the same way.
    EXPECT_EQ(param_hub_restoreparamsfromjson(h, "[1, 2]"), -1);
    EXPECT_EQ(param_hub_restoreparamsfromjson(h, "{\"gain\": "), -1);
    EXPECT_EQ(param_hub_restoreparamsfromjson(h, nullptr), -1);
    EXPECT_EQ(param_hub_saveparamstodictionary(h, nullptr), -1);
}

TEST_F(ParamSave, TheRestoreTableAppliesInitialThenCurrentValues) {
    LifeBox *auto_ = box_with_id("obj-1", "auto");
    LifeBox *stored = box_with_id("obj-2", "stored");
    t_param_object *ps = param_of(stored);
    object_attr_setlong(ps, S("parameter_invisible"), PARAM_VISIBILITY_STORED);
    t_atom init = F(9);
    object_attr_setvalueof(ps, S("parameter_initial"), 1, &init);
    // The initial value 9 counts only with this switch on; the first restore below depends on it.
    ps->parameter_initial_enable = 1;
    LifeBox *hidden = box_with_id("obj-3", "hidden");
    object_attr_setlong(param_of(hidden), S("parameter_invisible"), PARAM_VISIBILITY_HIDDEN);
    plug_saving();
    t_param_hub *h = numbered();
    t_atom v = F(3);
    object_attr_setvalueof(auto_, S("valueof"), 1, &v);
    t_atom five = F(5);
    object_attr_setvalueof(stored, S("valueof"), 1, &five);
    t_atom two = F(2);
    object_attr_setvalueof(hidden, S("valueof"), 1, &two);
    drain();
    // Cleared after draining, so changes queued by the setup are not counted as coming from a
    // restore.
    blob_changes() = 0;

    // First restore of an empty state: the initial value, "blob_changed"
    // once and only after the call.
    param_hub_beginrestore(h);
    param_hub_endrestore(h);
    EXPECT_DOUBLE_EQ(stored->value, 9);
    EXPECT_DOUBLE_EQ(param_of(auto_)->parameter_lval, 3);
    EXPECT_DOUBLE_EQ(hidden->value, 2);
    // Still 0 here because the notification is queued, not sent from inside param_hub_endrestore;
    // draining the scheduler delivers it.
    EXPECT_EQ(blob_changes(), 0);
    drain();
    EXPECT_EQ(blob_changes(), 1);
    // Later restores keep the current value.
    object_attr_setvalueof(stored, S("valueof"), 1, &five);
    param_hub_beginrestore(h);
    param_hub_endrestore(h);
    EXPECT_DOUBLE_EQ(stored->value, 5);
    drain();
    EXPECT_EQ(blob_changes(), 2);
    // A restore without a beginning applies nothing.
    param_hub_endrestore(h);
    // Two beginnings: the first values are dropped.
    param_hub_beginrestore(h);
    // The 8 belongs to the first bracket and is not applied yet. The second beginning discards it,
    // so the end leaves the parameter at its current 3.
    fn<t_zam_err (*)(t_param_hub *, t_atom_long, double, double, double, double)>(h, "setautomationvalue")(h, 0, 8, 0, 0, 0);
    param_hub_beginrestore(h);
    param_hub_endrestore(h);
    EXPECT_DOUBLE_EQ(param_of(auto_)->parameter_lval, 3);
}

TEST_F(ParamSave, TheBlobRoundTripsExactlyAndRoundsWholeTypes) {
    LifeBox *s = box_with_id("obj-1", "stored");
    object_attr_setlong(param_of(s), S("parameter_invisible"), PARAM_VISIBILITY_STORED);
    LifeBox *i = box_with_id("obj-2", "steps");
    object_attr_setlong(param_of(i), S("parameter_type"), PARAM_TYPE_INT);
    object_attr_setlong(param_of(i), S("parameter_invisible"), PARAM_VISIBILITY_STORED);
    // Widens the range below zero, so the -3 expected later is a legal value and tests rounding,
    // not clipping.
    object_attr_setfloat(param_of(i), S("parameter_mmin"), -10);
    t_param_hub *h = numbered();
    t_atom v = F(4);
    object_attr_setvalueof(s, S("valueof"), 1, &v);
    char *data = nullptr;
    t_ptr_uint len = 0;
    ASSERT_EQ(param_hub_getblob(h, &data, &len), 0);
    ASSERT_GT(len, 0u);
    // The length includes the closing zero byte, so the JSON in the blob is len - 1 characters
    // long.
    EXPECT_EQ(data[len - 1], 0);
    // Copied with its explicit length, which keeps the closing zero and leaves a text to compare
    // with after later hub calls.
    const std::string first(data, len);
    // Inside a restore the blob handed out is the one taken, byte for byte.
    param_hub_beginrestore(h);
    param_hub_setblob(h, first.data(), first.size());
    ASSERT_EQ(param_hub_getblob(h, &data, &len), 0);
    EXPECT_EQ(std::string(data, len), first);
    param_hub_endrestore(h);
    EXPECT_EQ(param_hub_getblob(h, nullptr, &len), -1);

    // Halves round away from zero for a whole-number type: 2.5 becomes 3 and, in the next text,
    // -2.5 becomes -3. Truncation would give 2 and -2. sizeof counts the closing zero, as the
    // length from param_hub_getblob does.
    const char text[] = "{\"steps\": [2.5], \"stored\": [-2.5]}";
    param_hub_setblob(h, text, sizeof text);
    EXPECT_DOUBLE_EQ(i->value, 3);
    const char neg[] = "{\"steps\": [-2.5]}";
    param_hub_setblob(h, neg, sizeof neg);
    EXPECT_DOUBLE_EQ(i->value, -3);
    // Bytes that are no JSON object, and a length that stops short, apply
    // nothing.
    param_hub_setblob(h, "[1]", 4);
    // Ten bytes end right after the colon and space that follow "steps", before the list opens, so
    // the value stays at -3.
    param_hub_setblob(h, text, 10);
    EXPECT_DOUBLE_EQ(i->value, -3);
}

TEST_F(ParamSave, SavedRemoteSlotsReachRemoteObjectsOnly) {
    static t_class *const remote = indexed_class<7>("kesh.remote~");
    static t_class *const other = indexed_class<8>("pnotaremote");
    (void)remote;
    (void)other;
    t_object *rd = dictionary_new();
    dictionary_appendsym(rd, S("id"), S("obj-8"));
    auto *r = reinterpret_cast<Indexed *>(boxtest::make(patcher, rd, "kesh.remote~"));
    t_object *od = dictionary_new();
    dictionary_appendsym(od, S("id"), S("obj-9"));
    auto *o = reinterpret_cast<Indexed *>(boxtest::make(patcher, od, "pnotaremote"));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(o, nullptr);
    // Confirms that both boxes really are of the classes asked for; otherwise the name-based
    // choice below would prove nothing.
    ASSERT_EQ(object_classname(&o->b.b_ob), S("pnotaremote"));
    ASSERT_EQ(object_classname(&r->b.b_ob), S("kesh.remote~"));
    // A start value that appears in none of the saved entries, so an untouched index can be told
    // from a written one.
    r->index = o->index = 77;
    box_with_id("obj-1", "gain");
    t_param_hub *h = numbered();
    t_object *d = dictionary_new();
    dictionary_appendlong(d, S("obj-8"), 4);
    dictionary_appendlong(d, S("obj-9"), 5);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_object *)>(h, "restoreremotesfromdictionary")(h, d), 0);
    EXPECT_EQ(r->index, 4);
    EXPECT_EQ(o->index, 77);
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_object *)>(h, "restoreremotesfromdictionary")(h, nullptr), -1);
    // An entry naming a box that is not a remote is skipped and is not an error: the call returns
    // 0 and the index stays 77.
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, const char *)>(h, "restoreremotesfromjson")(h, "{\"obj-9\": 6}"), 0);
    EXPECT_EQ(o->index, 77);
    object_free(d);
}

TEST_F(ParamSave, RemotesTakeSlotsByTheirLastIndexAndSaveThemByBoxPath) {
    static t_class *const remote = indexed_class<7>("kesh.remote~");
    (void)remote;
    std::vector<t_object *> members;
    // For obj-20, obj-21 and obj-22 in turn. Slots go by rising last index with -1 placed after
    // the others, and are packed without gaps: obj-22 (0) gets slot 0, obj-20 (3) gets slot 1,
    // obj-21 (-1) gets slot 2.
    const t_atom_long last[] = {3, -1, 0};
    std::vector<Indexed *> rs;
    for (int i = 0; i < 3; ++i) {
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("id"), S(("obj-2" + std::to_string(i)).c_str()));
        auto *r = reinterpret_cast<Indexed *>(boxtest::make(patcher, d, "kesh.remote~"));
        ASSERT_NE(r, nullptr);
        // Set before numbered(), since the hub works out the slots while it gathers and swaps.
        r->lastindex = last[i];
        rs.push_back(r);
        members.push_back(&r->b.b_ob);
    }
    auto *reg = static_cast<Registry *>(object_alloc(registry_class()));
    reg->members = &members;
    object_obex_storeflags(patcher, S("_remote_hash"), &reg->ob, 2);
    box_with_id("obj-1", "gain");
    t_param_hub *h = numbered();
    t_atom_long count = 0;
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_atom_long *)>(h, "getremotecount")(h, &count), 0);
    EXPECT_EQ(count, 3);
    // lastindex 0, 3, -1 in slot order; the swap tells each its slot.
    EXPECT_EQ(rs[2]->index, 0);
    EXPECT_EQ(rs[0]->index, 1);
    EXPECT_EQ(rs[1]->index, 2);
    // Starts at a value that neither lookup should give, so the 1 for obj-20 and the -1 for the
    // unknown obj-99 must both have been written by the hub.
    t_atom_long slot = 9;
    fn<t_zam_err (*)(t_param_hub *, t_symbol *, t_atom_long *)>(h, "getremoteindex")(h, S("obj-20"), &slot);
    EXPECT_EQ(slot, 1);
    fn<t_zam_err (*)(t_param_hub *, t_symbol *, t_atom_long *)>(h, "getremoteindex")(h, S("obj-99"), &slot);
    EXPECT_EQ(slot, -1);
    t_object *saved = dictionary_new();
    EXPECT_EQ(fn<t_zam_err (*)(t_param_hub *, t_object *)>(h, "saveremotestodictionary")(h, saved), 0);
    EXPECT_EQ(dictionary_getentrycount(saved), 3);
    object_free(saved);
    // Taken off the patcher before it is freed. The patcher outlives this test body, while the
    // registry and the members vector it points to do not.
    object_obex_chuck(patcher, S("_remote_hash"));
    object_free(reg);
}

} // namespace
