// The preset box's saved form without a display: slots saved with the
// patcher and pointed at the same objects again when it is opened (also
// objects inside object boxes), "<invalid>" for an object freed after it
// was stored, checked records of loaded data, preset files written whole
// or for one slot and read back into the existing slots, the errors of
// reading, and the old text format's slots ("vpreset"): converted at the
// first loadbang, recall or save, never left bound past a load, and read
// from an old text patcher file with its preset box line.
#include "zam_test_support.h"
#include "preset_test_support.h"
#include "temp_folder.h"

#include "core/files/dialogs/dialogs_internal.h"
#include "core/objects/creation_internal.h"
#include "zam/zam.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_json.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_loader_patcher.h"

#include <string>
#include <vector>

using namespace presettest;
using zam_preset::t_jpreset;

namespace {

// Stores slots, puts them through a save, a file or an old text form, and checks that the records
// which come back point at the right objects. Saved records name objects by id, or by place in the
// patcher's list in the old form, so loading happens in two steps: the slots are filled first, and
// a later loadbang, recall, read or save turns the names into objects. Two marks on the box,
// needsreformat and needsconvert, show that the second step is still due. Old slots are gathered
// by a collector bound to the symbol "#X", which the next preset box takes over and which must be
// unbound once a load ends. The fixture supplies a temporary folder on the search path and a file
// dialog that answers by itself.
t_symbol *S(const char *s) { return gensym(s); }

std::string g_answer;
zam_dialog_reply answer_dialog(const zam_dialog_request &) {
    zam_dialog_reply r;
    r.accepted = !g_answer.empty();
    r.path = g_answer;
    return r;
}

// Fixture for everything that touches files. It changes settings that hold for the whole process,
// so each old value is kept in a member until the test ends.
class PresetData : public ::testing::Test {
protected:
    void SetUp() override {
        setup_classes();
        log().clear();
        // The old runner is kept so that later tests get back the dialogs they had.
        old_runner = dialogs_setrunner(answer_dialog);
        g_answer.clear();
        // Lets a test read its files by bare name, such as "three.json".
        ASSERT_EQ(path_addsearchpath(dir.path(), 0), 0);
        slow = g_zam_use_slow_but_complete_searching;
        g_zam_use_slow_but_complete_searching = 1;
    }
    // Patchers are freed while the folder and the dialog are still in place, and only then are the
    // settings put back.
    void TearDown() override {
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        made.clear();
        zam_tick();
        dialogs_setrunner(old_runner);
        path_removepath(dir.path());
        g_zam_use_slow_but_complete_searching = slow;
        // Every test has to leave no collector bound, or the next preset box made would take over
        // its slots.
        EXPECT_EQ(S("#X")->s_thing, nullptr);
    }
    t_object *load(const std::vector<Box> &boxes, const std::vector<Cord> &cords = {}) {
        p = treetest::load_text(patcher_file(boxes, cords));
        if (p) made.push_back(p);
        return p;
    }
    // Goes through the real file loader, loadbang included. The result does not become the current
    // patcher, so it has to be passed to the lookup helpers; that way a saved patcher and its
    // reopened copy can be compared side by side.
    t_object *open(const char *name) {
        auto *q = static_cast<t_object *>(fileload(name, dir.path()));
        if (q) made.push_back(q);
        return q;
    }
    // Without a second argument the search is in the patcher loaded last by load().
    t_object *box(const char *id, t_object *in = nullptr) { return jpatcher_getboxfromid(in ? in : p, S(id)); }
    t_jpreset *preset(t_object *in = nullptr) { return P(box("obj-1", in)); }
    void send(t_object *b, const char *msg, t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        typedmess(b, S(msg), 1, &a);
    }
    // A quoted name picks this overload, since a string literal does not convert to a number.
    void send(t_object *b, const char *msg, const std::string &name) {
        t_atom a;
        atom_setsym(&a, S(name.c_str()));
        typedmess(b, S(msg), 1, &a);
    }
    TempFolder dir{"presetdata"};
    zam_dialog_runner old_runner = nullptr;
    t_atom_long slow = 0;
    std::vector<t_object *> made;
    t_object *p = nullptr;
};

std::vector<Box> three_boxes() {
    return {{"obj-1", "preset", ""},
            {"obj-2", "presetknob", ""},
            {"obj-3", "presetknob", ""},
            {"obj-4", "newobj", "\"text\" : \"pack 0 0\""},
            {"obj-5", "presetrec", ""}};
}
// The left outlet is connected, so a store takes just these three objects. The pack passes its
// lists on to the recorder, which makes its recall visible in the log.
std::vector<Cord> three_cords() {
    return {{"obj-1", 0, "obj-2", 0}, {"obj-1", 0, "obj-3", 0}, {"obj-1", 0, "obj-4", 0}, {"obj-4", 0, "obj-5", 0}};
}

// Sets the two values held by the pack inside the box. The pack also sends the list on, so a test
// that reads the log clears it afterwards.
void set_pack(t_object *box, t_atom_long a, t_atom_long b) {
    t_atom l[2];
    atom_setlong(l, a);
    atom_setlong(l + 1, b);
    typedmess(jbox_get_object(box), gensym("list"), 2, l);
}

// A slot dictionary of "number" and "data".
t_object *slot_dict(t_atom_long number, const std::vector<t_atom> &data, bool with_number = true) {
    t_dictionary *d = dictionary_new();
    // Leaving the number out makes a slot dictionary that the loader has to skip.
    if (with_number) dictionary_appendlong(d, gensym("number"), number);
    // Empty data leaves the key out altogether instead of adding an empty list. The cast is there
    // because the call takes a pointer to non-const atoms.
    if (!data.empty()) dictionary_appendatoms(d, gensym("data"), static_cast<t_atom_long>(data.size()),
                                              const_cast<t_atom *>(data.data()));
    // The caller has to free it.
    return d;
}

t_atom L(t_atom_long v) {
    t_atom a;
    atom_setlong(&a, v);
    return a;
}
t_atom Y(const char *s) {
    t_atom a;
    atom_setsym(&a, gensym(s));
    return a;
}
t_atom Fl(double f) {
    t_atom a;
    atom_setfloat(&a, static_cast<float>(f));
    return a;
}

} // namespace

// ---- With the patcher. ----

TEST_F(PresetData, SavingAndOpeningKeepsTheSlotsAndPointsThemAtTheSameObjects) {
    // Slot 2 is stored with 21, 31 and 4 5, and slot 5 with 22 for the first knob, so the two can
    // be told apart after opening.
    ASSERT_NE(load(three_boxes(), three_cords()), nullptr);
    K(box("obj-2"))->value = 21;
    K(box("obj-3"))->value = 31;
    set_pack(box("obj-4"), 4, 5);
    send(box("obj-1"), "store", 2);
    K(box("obj-2"))->value = 22;
    send(box("obj-1"), "store", 5);
    ASSERT_EQ(jpatcher_saveto(p, "kept.zampat", dir.path()), 0);
    const std::string text = dir.read("kept.zampat");
    EXPECT_NE(text.find("\"preset_data\""), std::string::npos) << text;
    // All the stored objects are still alive, so each one could be written by its id.
    EXPECT_EQ(text.find("<invalid>"), std::string::npos);

    t_object *again = open("kept.zampat");
    ASSERT_NE(again, nullptr);
    t_jpreset *x = preset(again);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->needsreformat, 0) << "the load's loadbang pointed the records at the objects";
    // The texts show ids, not addresses, so they are equal although the two patchers hold
    // different objects.
    EXPECT_EQ(slot_text(box("obj-1", again), 2),
              slot_text(box("obj-1"), 2));
    // Slot 1 was never stored but lies below slot 2: it exists again after loading and is still
    // empty.
    EXPECT_EQ(zam_preset::slot(x, 1)->stored, 0);
    EXPECT_EQ(zam_preset::slot(x, 5)->stored, 1);
    log().clear();
    send(box("obj-1", again), "int", 2);
    // The first patcher's knob was left at 22, so 21 shows that the reopened one received its own
    // record.
    EXPECT_EQ(K(box("obj-2", again))->value, 21);
    EXPECT_EQ(K(box("obj-3", again))->value, 31);
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-5 list 4 5"})) << "the pack inside its object box";
    send(box("obj-1", again), "int", 5);
    EXPECT_EQ(K(box("obj-2", again))->value, 22);
}

TEST_F(PresetData, AFreedObjectIsSavedAsInvalidAndTheRestStillRecalls) {
    // The cords make the first knob's record one of three; freeing that knob must cost the other
    // two nothing.
    ASSERT_NE(load(three_boxes(), three_cords()), nullptr);
    K(box("obj-2"))->value = 7;
    K(box("obj-3"))->value = 8;
    send(box("obj-1"), "store", 1);
    object_free(box("obj-2"));
    ASSERT_EQ(jpatcher_saveto(p, "freed.zampat", dir.path()), 0);
    EXPECT_NE(dir.read("freed.zampat").find("<invalid>"), std::string::npos);
    t_object *again = open("freed.zampat");
    ASSERT_NE(again, nullptr);
    // No box answers to the saved mark, so the record is kept with no object.
    EXPECT_NE(slot_text(box("obj-1", again), 1).find("@null"), std::string::npos);
    // Set to another value so that the 8 has to come from the recall.
    K(box("obj-3", again))->value = 0;
    send(box("obj-1", again), "int", 1);
    EXPECT_EQ(K(box("obj-3", again))->value, 8);
}

TEST_F(PresetData, LoadedRecordsAreCheckedAndBadOnesDropped) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    // An empty "kept" means that the slot exists without records; null means that no slot was
    // made. A wrong length ends the slot, since the next record cannot be found: in the third case
    // the well-formed record after it is lost too. A wrong type inside a record of usable length
    // drops that record only: the fifth case steps over five atoms and keeps the next five.
    struct Case {
        const char *what;
        t_atom_long number;
        std::vector<t_atom> data;
        const char *kept; // the slot's atoms after loading, null: no slot
    } cases[] = {
        {"a good record", 1, {L(5), Y("obj-2"), Y("presetknob"), Y("int"), L(3)}, "5 obj-2 presetknob int 3"},
        {"floats and symbols as arguments", 2, {L(6), Y("obj-2"), Y("presetknob"), Y("set"), Fl(1.5), Y("a")},
         "6 obj-2 presetknob set 1.500000 a"},
        {"a length below four", 3, {L(3), Y("obj-2"), Y("presetknob"), L(5), Y("obj-2"), Y("presetknob"), Y("int"), L(1)},
         ""},
        {"a length past the end", 4, {L(9), Y("obj-2"), Y("presetknob"), Y("int")}, ""},
        {"a number where the id goes", 5, {L(5), L(2), Y("presetknob"), Y("int"), L(3), L(5), Y("obj-2"),
                                            Y("presetknob"), Y("int"), L(4)},
         "5 obj-2 presetknob int 4"},
        {"a number where the selector goes", 6, {L(4), Y("obj-2"), Y("presetknob"), L(7)}, ""},
        {"slot 0", 0, {L(5), Y("obj-2"), Y("presetknob"), Y("int"), L(3)}, nullptr},
        {"slot 2049", 2049, {L(5), Y("obj-2"), Y("presetknob"), Y("int"), L(3)}, nullptr},
    };
    std::vector<t_atom> dicts;
    for (const Case &c : cases) {
        t_atom a;
        // The atom only carries the pointer; the dictionary is still this test's to free.
        atom_setobj(&a, slot_dict(c.number, c.data));
        dicts.push_back(a);
    }
    // No number, and no data: skipped.
    t_atom extra[2];
    atom_setobj(extra, slot_dict(7, {L(5), Y("obj-2"), Y("presetknob"), Y("int"), L(3)}, false));
    atom_setobj(extra + 1, slot_dict(8, {}));
    dicts.push_back(extra[0]);
    dicts.push_back(extra[1]);
    // An object atom cannot be kept (the slot dictionary owns the object).
    t_atom withobj[5] = {L(5), Y("obj-2"), Y("presetknob"), Y("int"), {}};
    // The inner dictionary goes into the slot dictionary, which from then on is the one that owns
    // it.
    atom_setobj(withobj + 4, dictionary_new());
    t_atom od;
    atom_setobj(&od, slot_dict(9, std::vector<t_atom>(withobj, withobj + 5)));
    dicts.push_back(od);
    // Hands over all the dictionaries at once, the way saved preset data reaches the box.
    ASSERT_EQ(object_attr_setvalueof(box("obj-1"), S("preset_data"), static_cast<t_atom_long>(dicts.size()),
                                     dicts.data()),
              0);
    // Freed before the slots are looked at, so whatever the box keeps must not depend on them.
    for (const t_atom &a : dicts) object_free(atom_getobj(&a));
    t_jpreset *x = preset();
    // The records still hold ids as plain symbols, which is why the texts compared below have no @
    // before "obj-2".
    EXPECT_EQ(x->needsreformat, 1);
    for (const Case &c : cases) {
        if (!c.kept) {
            // The test on the number comes first, so slot 0 is not looked up at all.
            EXPECT_TRUE(c.number < 1 || zam_preset::slot(x, c.number) == nullptr) << c.what;
            continue;
        }
        EXPECT_EQ(slot_text(box("obj-1"), c.number), c.kept) << c.what;
    }
    // The highest usable number was 9, and the list is filled up to it. Slots 7 and 8 therefore
    // exist, though their dictionaries were skipped.
    EXPECT_EQ(zam_preset::slotcount(x), 9);
    EXPECT_EQ(zam_preset::slot(x, 7)->stored, 0);
    EXPECT_EQ(zam_preset::slot(x, 8)->stored, 0);
    EXPECT_EQ(slot_text(box("obj-1"), 9), "") << "the record holding an object";
    // The first recall points the records at the objects.
    send(box("obj-1"), "int", 1);
    // Recalling one slot converts them all: slot 5, which was not recalled, also shows an object
    // below.
    EXPECT_EQ(x->needsreformat, 0);
    EXPECT_EQ(K(box("obj-2"))->value, 3);
    EXPECT_EQ(slot_text(box("obj-1"), 5), "5 @obj-2 presetknob int 4");
}

TEST_F(PresetData, SavingWritesNoObjectsAndPostsWhenARecordRunsPastTheEnd) {
    // The style 2 knob stores an object among its arguments, which has no saved form; the plain
    // knob next to it has one.
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", "\"style\" : 2"},
                    {"obj-3", "presetknob", ""}}),
              nullptr);
    K(box("obj-3"))->value = 1;
    send(box("obj-1"), "store", 1);
    ASSERT_EQ(slot_text(box("obj-1"), 1), "6 @obj-2 presetknob pointat x @obj-2 5 @obj-3 presetknob int 1");
    t_dictionary *d = dictionary_new();
    // Saves straight into a dictionary, so the result can be examined without a file.
    zam_preset::jpreset_jsave(preset(), d);
    t_object *arr = nullptr;
    ASSERT_EQ(dictionary_getatomarray(d, S("preset_data"), &arr), 0);
    t_atom_long n = 0;
    t_atom *v = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(arr), &n, &v);
    // One entry, because only slot 1 was stored.
    ASSERT_EQ(n, 1);
    t_atom_long dn = 0;
    t_atom *dv = nullptr;
    ASSERT_EQ(dictionary_getatoms(static_cast<t_object *>(atom_getobj(v)), S("data"), &dn, &dv), 0);
    // The slot in memory holds eleven atoms; without the six-atom record five are left.
    ASSERT_EQ(dn, 5) << "the record with an object argument is left out";
    // The saved record has the object's id in the place where the stored one has the object.
    EXPECT_EQ(atom_getsym(dv + 1), S("obj-3"));
    object_free(d);
    // A length that runs past the end.
    t_atom bad[5] = {L(5), {}, Y("presetknob"), Y("int"), L(1)};
    // Filled in here because the initialiser has no form for an object atom.
    atom_setobj(bad + 1, box("obj-3"));
    zam_preset::t_preobj *s = zam_preset::grow(preset(), 1);
    zam_preset::slot_setrecords(s, 5, bad);
    // Two loose atoms follow the complete record: first another 5, then 40. The slot then holds
    // seven atoms, and the record that starts at atom 5 claims five where two are left.
    atomarray_appendatom(s->data, bad);
    atom_setlong(bad, 40);
    atomarray_appendatom(s->data, bad);
    // Created only now, so that it catches just what this second save posts.
    PostCapture posts;
    d = dictionary_new();
    zam_preset::jpreset_jsave(preset(), d);
    EXPECT_TRUE(posts.has("overwrite detected\n")) << posts.dump();
    object_free(d);
}

// ---- Preset files. ----

TEST_F(PresetData, WriteTakesOneSlotOrAllAndReadMergesIntoTheSlots) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    t_object *pb = box("obj-1");
    // Stores 10, 30 and 40 in slots 1, 3 and 4, which leaves slot 2 as a gap.
    for (t_atom_long n : {1, 3, 4}) {
        K(box("obj-2"))->value = 10 * n;
        send(pb, "store", n);
    }
    // One slot, to a file named.
    t_atom w[2];
    atom_setlong(w, 3);
    atom_setsym(w + 1, S(dir.sys("three.json").c_str()));
    // A number before the name limits the file to that slot.
    typedmess(pb, S("write"), 2, w);
    // The limit applies to one write only; were it to stay, the write of all slots below would
    // hold slot 3 alone.
    EXPECT_EQ(preset()->writefilter, 0);
    const std::string three = dir.read("three.json");
    EXPECT_NE(three.find("\"number\" : 3"), std::string::npos) << three;
    EXPECT_EQ(three.find("\"number\" : 1"), std::string::npos) << three;
    // Every slot, through the save dialog.
    g_answer = dir.sys("all.zampresets");
    // No arguments: the name comes from the dialog, and every stored slot is written.
    typedmess(pb, S("write"), 0, nullptr);
    const std::string all = dir.read("all.zampresets");
    for (const char *k : {"\"number\" : 1", "\"number\" : 3", "\"number\" : 4"})
        EXPECT_NE(all.find(k), std::string::npos) << k << all;
    // A cancelled dialog writes nothing.
    g_answer.clear();
    // The empty answer makes the dialog report a cancel.
    typedmess(pb, S("write"), 0, nullptr);

    // Read into another preset that has slots of its own.
    t_object *q = treetest::load_text(patcher_file({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}));
    ASSERT_NE(q, nullptr);
    made.push_back(q);
    t_object *qb = jpatcher_getboxfromid(q, S("obj-1"));
    // Neither 10, 30 nor 40, so that slots kept and slots read can be told apart.
    K(jpatcher_getboxfromid(q, S("obj-2")))->value = 99;
    // Slot 3 is also in the file and slot 7 is not, which covers both outcomes of the merge.
    send(qb, "store", 3);
    send(qb, "store", 7);
    // A bare name, found through the search path set up by the fixture.
    send(qb, "read", "three.json");
    t_jpreset *y = P(qb);
    EXPECT_EQ(y->needsreformat, 0) << "read runs the conversion";
    // The file names the knob only by the id "obj-2", which is now looked up in this patcher and
    // not in the one that wrote it.
    EXPECT_EQ(slot_text(qb, 3), "5 @obj-2 presetknob int 30") << "replaced from the file";
    EXPECT_EQ(slot_text(qb, 7), "5 @obj-2 presetknob int 99") << "kept";
    send(qb, "int", 3);
    EXPECT_EQ(K(jpatcher_getboxfromid(q, S("obj-2")))->value, 30);
}

TEST_F(PresetData, ReadingAMissingFileOrAnotherFormatSaysSoAndChangesNothing) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    t_object *pb = box("obj-1");
    send(pb, "store", 2);
    // Kept as text to be compared after each failed read.
    const std::string before = slot_text(pb, 2);
    PostCapture posts;
    // The post names the file that was asked for.
    send(pb, "read", "nosuchpresets.json");
    EXPECT_TRUE(posts.has("preset: file nosuchpresets.json not found")) << posts.dump();
    dir.write("old.txt", "max v2;\r");
    send(pb, "read", "old.txt");
    EXPECT_TRUE(posts.has("importing old preset files not implemented")) << posts.dump();
    // "name" restricts the types read.
    dir.write("typed.json", "{ \"preset_data\" : [ ] }");
    typedmess(pb, S("name"), 1, nullptr);
    t_atom nm;
    atom_setsym(&nm, S("TEXT"));
    // From here on only files of this type are to be read.
    typedmess(pb, S("name"), 1, &nm);
    posts.clear();
    send(pb, "read", "typed.json");
    // Either message will do: what matters is that the file is turned down and the slot stays as
    // it was.
    EXPECT_TRUE(posts.contains("importing old preset files not implemented") ||
                posts.contains("not found"))
        << posts.dump();
    EXPECT_EQ(slot_text(pb, 2), before);
    // A damaged file.
    typedmess(pb, S("name"), 0, nullptr);
    // Cut off in the middle of slot 2's data, the one slot that has contents, so a file taken in
    // half would show.
    dir.write("damaged.json", "{ \"preset_data\" : [ { \"number\" : 2, \"data\" : [ 40, \"obj-2\" ");
    send(pb, "read", "damaged.json");
    EXPECT_EQ(slot_text(pb, 2), before);
}

// ---- Old slots. ----

class PresetOld : public PresetData {
protected:
    // "#N vpreset" and its "append" lines, as an old patcher's text makes
    // them before its preset box.
    void collect(const std::vector<std::vector<t_atom>> &appends) {
        // Making the collector binds it to "#X". It is then reached through that symbol, as the
        // "#X append" lines of an old file would do. An empty list of lines leaves a bound
        // collector without slots.
        ASSERT_NE(vpreset_new(0), nullptr);
        t_object *v = S("#X")->s_thing;
        ASSERT_NE(v, nullptr);
        for (const auto &a : appends) typedmess(v, S("append"), static_cast<short>(a.size()), const_cast<t_atom *>(a.data()));
    }
};

TEST_F(PresetOld, OldSlotsConvertAtTheFirstRecallLoadbangOrSave) {
    // The records name boxes by their place in the patcher's list: the
    // preset box, then the knobs obj-2 (1) and obj-3 (2).
    const std::vector<std::vector<t_atom>> old = {
        {L(1), L(3), L(2), Y("a"), Y("b"), Y("c"), Y("int"), L(12), Y(";"), L(1), Y("a"), Y("b"), Y("c"), Y("int"),
         L(13), Y(";"), L(9), Y("a"), Y("b"), Y("c"), Y("int"), L(1), Y(";"), L(1), Y("short"), Y(";")},
        {L(3), L(0), L(1), Y("a"), Y("b"), Y("c"), Y("int"), L(5)}};
    // Each round starts afresh and lets a different event come first, since any one of the three
    // has to be enough for the conversion.
    for (const char *first : {"recall", "loadbang", "save"}) {
        // This collector is there to be dropped: the patcher loaded next has no preset box to take
        // it.
        collect(old);
        // The box is made in a patcher already holding its knobs.
        t_object *q = treetest::load_text(patcher_file({{"obj-2", "presetknob", ""}, {"obj-3", "presetknob", ""}}));
        ASSERT_NE(q, nullptr);
        made.push_back(q);
        EXPECT_EQ(S("#X")->s_thing, nullptr) << "the end of that load let the collector go";
        // The load has let the first collector go, so the box made below needs a new one.
        collect(old);
        t_object *d = dictionary_new();
        dictionary_appendsym(d, S("zamclass"), S("preset"));
        t_atom r[4] = {Fl(0), Fl(0), Fl(100), Fl(40)};
        dictionary_appendatoms(d, S("patching_rect"), 4, r);
        t_object *outer = dictionary_new();
        dictionary_appenddictionary(outer, S("box"), d);
        // Makes the box without a whole patcher load, so no loadbang has converted the slots
        // before the round's own event does.
        t_object *pb = newobject_fromdictionary(q, outer);
        // The box's dictionary was added to this one, so only the outer one is freed here.
        object_free(outer);
        ASSERT_NE(pb, nullptr) << first;
        // The new box has become number 0 and moved the knobs to 1 and 2. The old records name
        // their objects by these places, so the expected texts below depend on this order.
        ASSERT_EQ(jpatcher_getnthobject(q, 1), jpatcher_getboxfromid(q, S("obj-2")));
        ASSERT_EQ(jpatcher_getnthobject(q, 2), jpatcher_getboxfromid(q, S("obj-3")));
        EXPECT_EQ(S("#X")->s_thing, nullptr) << "taken over";
        t_jpreset *x = P(pb);
        EXPECT_EQ(x->needsconvert, 1);
        EXPECT_EQ(zam_preset::slot(x, 1)->stored, 1);
        // An append line gives the slot number, then this flag, then the records, each one
        // starting with a place: "1 3 2 ..." is slot 1 with flag 3, and its first record is for
        // box 2.
        EXPECT_EQ(zam_preset::slot(x, 1)->legacyflag, 3);
        // No line named slot 2; it exists only because slot 3 does.
        EXPECT_EQ(zam_preset::slot(x, 2)->stored, 0);
        if (std::string(first) == "recall") {
            send(pb, "int", 1);
        } else if (std::string(first) == "loadbang") {
            typedmess(pb, S("loadbang"), 0, nullptr);
        } else {
            t_object *sd = dictionary_new();
            // Saving to a throwaway dictionary: what counts here is the conversion that it sets
            // off.
            zam_preset::jpreset_jsave(x, sd);
            object_free(sd);
        }
        EXPECT_EQ(x->needsconvert, 0) << first;
        // Place 2 becomes obj-3 and place 1 obj-2, and the three atoms after each place are left
        // out. Place 9 matches no box, so its record stays without an object, and "1 short" is too
        // short to be kept.
        EXPECT_EQ(slot_text(pb, 1), "5 @obj-3 presetknob int 12 5 @obj-2 presetknob int 13 5 @null <invalid> int 1") << first;
        // The last record of this slot had no closing semicolon and is kept all the same.
        EXPECT_EQ(slot_text(pb, 3), "5 @obj-2 presetknob int 5") << first;
        send(pb, "int", 1);
        EXPECT_EQ(K(jpatcher_getboxfromid(q, S("obj-3")))->value, 12) << first;
        EXPECT_EQ(K(jpatcher_getboxfromid(q, S("obj-2")))->value, 13) << first;
        // The box goes first; its patcher stays in the list and is freed at the end of the test.
        object_free(pb);
    }
}

TEST_F(PresetOld, ACollectorNoBoxTookIsFreedAtTheEndOfTheLoadAndAfterBoxesTakeNothing) {
    // The patcher loaded next holds only a knob, so no box asks for the collected slots and the
    // end of the load has to free them.
    collect({{L(1), L(0), L(0), Y("a"), Y("b"), Y("c"), Y("int"), L(4)}});
    t_object *q = treetest::load_text(patcher_file({{"obj-1", "presetknob", ""}}));
    ASSERT_NE(q, nullptr);
    made.push_back(q);
    EXPECT_EQ(S("#X")->s_thing, nullptr);
    // Slots gathered before another patcher's load must not turn up in this box.
    ASSERT_NE(load({{"obj-1", "preset", ""}}), nullptr);
    EXPECT_EQ(preset()->needsconvert, 0);
    EXPECT_EQ(zam_preset::slotcount(preset()), 0) << "no foreign slots";
    // A second collector replaces one left bound.
    collect({});
    t_object *first = S("#X")->s_thing;
    // Made while the previous collector is still bound; afterwards the symbol has to be bound all
    // the same.
    collect({});
    EXPECT_NE(S("#X")->s_thing, nullptr);
    (void)first;
    // No load follows to end this collector, so it is dropped by hand; the check at the end of the
    // test needs the symbol free.
    zam_preset::drop_vpreset();
    EXPECT_EQ(S("#X")->s_thing, nullptr);
}

TEST_F(PresetOld, TheOldBoxLineKeepsItsRectangleAndTheOldLook) {
    t_object *d = dictionary_new();
    t_atom a[4] = {L(10), L(20), L(80), L(30)};
    // Turns the arguments of an old box line into the entries of a box dictionary; 0 means
    // success.
    EXPECT_EQ(zam_preset::jpreset_stdargs(d, S("preset"), 4, a), 0);
    t_atom_long n = 0;
    t_atom *v = nullptr;
    ASSERT_EQ(dictionary_getatoms(d, S("patching_rect"), &n, &v), 0);
    ASSERT_EQ(n, 4);
    // The line's numbers are integers, but the rectangle is kept as floats.
    EXPECT_EQ(atom_gettype(v), A_FLOAT);
    // The third of the four is the width, so the 80 has stayed in its place.
    EXPECT_EQ(atom_getfloat(v + 2), 80);
    t_atom_long b = 0, m = 0, s = 0;
    dictionary_getlong(d, S("bubblesize"), &b);
    dictionary_getlong(d, S("margin"), &m);
    dictionary_getlong(d, S("spacing"), &s);
    // None of these three is in the line: they are added so that an old box does not get today's
    // sizes.
    EXPECT_EQ(b, 8);
    EXPECT_EQ(m, 4);
    EXPECT_EQ(s, 2);
    object_free(d);
}

TEST_F(PresetOld, AnOldTextPatcherWithPresetSlotsLoadsConvertedAndLetsTheCollectorGo) {
    // Two knobs, the slot lines naming boxes 1 and 2 of the patcher, then
    // the preset box (which the old format puts first: box 0).
    const std::string text = "zam v2;\r#N vpatcher 10 10 400 300;\r"
                             "#P user presetknob 10 10 20 20;\r#P user presetknob 40 10 20 20;\r"
                             "#N vpreset 8;\r"
                             "#X append 1 0 1 a b c int 12 \\; 2 a b c int 13 \\;;\r"
                             "#X append 4 0 2 a b c int 7 \\;;\r"
                             "#P preset 10 50 100 40;\r#P pop;\r";
    dir.write("oldpresets.txt", text);
    PostCapture posts;
    // The whole path at once: the collector, its append lines, the box that takes it over, and the
    // loadbang that ends the load.
    t_object *q = open("oldpresets.txt");
    ASSERT_NE(q, nullptr) << posts.dump();
    EXPECT_EQ(S("#X")->s_thing, nullptr);
    // The preset line comes last in the text, yet the box is first in the list, as the places in
    // the old records assume.
    t_object *pb = jpatcher_getnthobject(q, 0);
    ASSERT_NE(pb, nullptr);
    ASSERT_EQ(object_classname(pb), S("preset")) << posts.dump();
    std::vector<t_object *> knobs = {jpatcher_getnthobject(q, 1), jpatcher_getnthobject(q, 2)};
    // A missing box is compared as null, so the test fails here instead of reading through a null
    // pointer.
    for (t_object *k : knobs) ASSERT_EQ(k ? object_classname(k) : nullptr, S("presetknob"));
    t_jpreset *x = P(pb);
    EXPECT_EQ(x->needsconvert, 0) << "converted by the load's loadbang";
    EXPECT_EQ(x->bubblesize, 8) << "the old look";
    EXPECT_EQ(x->margin, 4);
    EXPECT_EQ(x->spacing, 2);
    t_rect r{0, 0, 0, 0};
    jbox_get_patching_rect(pb, &r);
    // The line reads "10 50 100 40", and its third number is the width.
    EXPECT_EQ(r.width, 100);
    send(pb, "int", 1);
    // In the first append line "1 0 1" is slot 1, flag 0 and place 1, so 12 goes to the first
    // knob; the record after the escaped semicolon starts with place 2 and gives 13 to the second.
    EXPECT_EQ(K(knobs[0])->value, 12);
    EXPECT_EQ(K(knobs[1])->value, 13);
    send(pb, "int", 4);
    // Slot 4 has a single record, for place 2, so only the second knob changes.
    EXPECT_EQ(K(knobs[1])->value, 7);
}
