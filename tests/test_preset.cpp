// The preset box without a display: storing in the three modes (objects
// connected to the leftmost outlet; every object of the patcher that
// describes itself, less object boxes, subpatchers and what the third
// outlet names), recalling, clearing, the current slot, the "_preset"
// binding and the preset functions, stores on two threads, records of
// objects freed after they were stored, the binding to a storage object,
// and the mouse gestures that recall, store and clear.
#include "zam_test_support.h"
#include "preset_test_support.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpopupmenu.h"
#include "zam/zam_preset.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace presettest;
using zam_preset::t_jpreset;

namespace {

// Builds small patchers from generated text, drives their preset box with messages and mouse
// calls, and reads back slot records, knob values and state fields. The usual path is load a
// patcher, set knob values, store, overwrite the values, recall, then compare, so that a value
// that returns can only have come from the slot. The fixture owns the loaded patchers, while the
// log and the knob hook are shared by all the tests and are therefore reset around each one.
// Attribute bindings to a storage object take effect only after ticks, so those tests tick before
// they look. The grid test at the end needs no patcher and works on a bare struct.
t_symbol *S(const char *s) { return gensym(s); }

// Shared fixture: looks boxes up by id in the patcher loaded last and frees whatever patchers the
// test has put in its list.
class Preset : public ::testing::Test {
protected:
    // The classes are registered before any load, because the patcher texts name them. The log and
    // the hook live outside the fixture, so what an earlier test left there is dropped first.
    void SetUp() override {
        setup_classes();
        log().clear();
        on_knob_int() = nullptr;
        zam_tick();
    }
    // The hook goes first: a test may have set one that holds a pointer to a box, and that box is
    // about to be freed. Patchers are then freed newest first, and the tick comes before the last
    // clearing of the log so that anything it writes does not reach the next test.
    void TearDown() override {
        on_knob_int() = nullptr;
        for (auto it = made.rbegin(); it != made.rend(); ++it) object_free(*it);
        made.clear();
        zam_tick();
        log().clear();
    }
    // Makes the loaded patcher the one that the id helpers search. A test that needs a second
    // patcher loads it directly and adds it to the list itself, so that the helpers keep pointing
    // at the first. A failed load returns null and is not listed for freeing.
    t_object *load(const std::vector<Box> &boxes, const std::vector<Cord> &cords = {}) {
        p = treetest::load_text(patcher_file(boxes, cords));
        if (p) made.push_back(p);
        return p;
    }
    // Ids are looked up within one patcher only; a second patcher or a subpatcher may well use the
    // same id.
    t_object *box(const char *id) { return jpatcher_getboxfromid(p, S(id)); }
    t_jpreset *preset(const char *id = "obj-1") { return P(box(id)); }
    Knob *knob(const char *id) { return K(box(id)); }
    void send(const char *id, const char *msg, t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        typedmess(box(id), S(msg), 1, &a);
    }
    void send(const char *id, const char *msg) { typedmess(box(id), S(msg), 0, nullptr); }
    // Patchers to free at the end. A box freed by a test is not listed here, so nothing in the
    // list is freed twice.
    std::vector<t_object *> made;
    t_object *p = nullptr;
};

// Three knobs, an object box and a subpatcher holding a knob of its own.
std::vector<Box> automatic_boxes() {
    // The knob's style decides how it describes itself: without one it is recorded as "int", with
    // style 1 as "set". The subpatcher's knob has the id "obj-1", the same as the outer preset
    // box, so ids alone do not tell the two levels apart.
    return {{"obj-1", "preset", ""},
            {"obj-2", "presetknob", ""},
            {"obj-3", "presetknob", "\"style\" : 1"},
            {"obj-4", "presetknob", ""},
            {"obj-5", "newobj", "\"text\" : \"pack 0 0\""},
            {"obj-6", "newobj",
             "\"text\" : \"p sub\", \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 0.0, 0.0, 100.0, 100.0 ], "
             "\"boxes\" : [ { \"box\" : { \"zamclass\" : \"presetknob\", \"id\" : \"obj-1\", \"patching_rect\" : [ "
             "10.0, 10.0, 20.0, 20.0 ] } } ], \"lines\" : [ ] }"}};
}

} // namespace

// ---- Storing and recalling. ----

TEST_F(Preset, AutomaticStoringTakesEveryDescribingBoxButObjectBoxesSubpatchersAndTheExcluded) {
    // The cord from outlet 2, the third, names obj-4 as excluded. Nothing hangs on outlet 0, so
    // the store goes through the patcher by itself.
    ASSERT_NE(load(automatic_boxes(), {{"obj-1", 2, "obj-4", 0}}), nullptr);
    // Checked so that the inner knob's absence from the slot cannot simply come from a subpatcher
    // that was never made.
    t_object *inner = jbox_get_object(box("obj-6"));
    ASSERT_TRUE(jpatcher_is_patcher(inner));
    knob("obj-2")->value = 11;
    knob("obj-3")->value = 22;
    knob("obj-4")->value = 33;
    send("obj-1", "store", 1);
    // A record starts with its own length, counting that number too: 5, object, class name,
    // selector, value. Two records follow each other here, ten atoms in all, and neither obj-4,
    // the pack nor the inner knob appears.
    EXPECT_EQ(slot_text(box("obj-1"), 1), "5 @obj-2 presetknob int 11 5 @obj-3 presetknob set 22");
    EXPECT_EQ(preset()->current, 0) << "storing a numbered slot leaves the current slot";
    // The values are overwritten so that 11 and 22 can only return through the recall.
    knob("obj-2")->value = 0;
    knob("obj-3")->value = 0;
    knob("obj-4")->value = 0;
    send("obj-1", "int", 1);
    EXPECT_EQ(knob("obj-2")->value, 11);
    EXPECT_EQ(knob("obj-3")->value, 22);
    EXPECT_EQ(knob("obj-3")->sets, 1) << "preset_set recalls through \"set\"";
    EXPECT_EQ(knob("obj-4")->value, 0) << "connected to the exclusion outlet";
    EXPECT_EQ(preset()->current, 1);
}

TEST_F(Preset, WithTheLeftOutletConnectedOnlyItsObjectsAreStoredWhateverIsExcluded) {
    // obj-2 hangs on both the left outlet and the exclusion outlet, and the left one wins. The
    // pack is an object box, which the automatic mode would pass over, yet is stored here because
    // it is connected.
    ASSERT_NE(load({{"obj-1", "preset", ""},
                    {"obj-2", "presetknob", ""},
                    {"obj-3", "presetknob", ""},
                    {"obj-4", "newobj", "\"text\" : \"pack 0 0\""},
                    {"obj-5", "presetrec", ""}},
                   {{"obj-1", 0, "obj-2", 0}, {"obj-1", 0, "obj-4", 0}, {"obj-1", 2, "obj-2", 0},
                    {"obj-4", 0, "obj-5", 0}}),
              nullptr);
    knob("obj-2")->value = 5;
    knob("obj-3")->value = 6;
    t_atom l[2];
    atom_setlong(l, 7);
    atom_setlong(l + 1, 8);
    // The list goes to the pack inside the box, not to the box. It also makes the pack send to
    // obj-5, hence the log is cleared before the store.
    typedmess(jbox_get_object(box("obj-4")), S("list"), 2, l);
    log().clear();
    send("obj-1", "store", 2);
    // The pack's record has six atoms, one more than a knob's, because its message has two
    // arguments. It carries the class name of the inner object, "pack", and obj-3 has no record.
    EXPECT_EQ(slot_text(box("obj-1"), 2), "6 @obj-4 pack list 7 8 5 @obj-2 presetknob int 5") << "in the order the outlet reaches them";
    knob("obj-2")->value = 0;
    knob("obj-3")->value = 0;
    atom_setlong(l, 1);
    atom_setlong(l + 1, 1);
    // The pack now holds 1 1, so a later "list 7 8" in the log must come from the recall.
    typedmess(jbox_get_object(box("obj-4")), S("list"), 2, l);
    log().clear();
    send("obj-1", "int", 2);
    EXPECT_EQ(knob("obj-2")->value, 5);
    EXPECT_EQ(knob("obj-3")->value, 0) << "not connected";
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-5 list 7 8"})) << "the object inside the object box";
}

TEST_F(Preset, TheCurrentSlotFollowsRecallsAndTheDefaultsOfStoreAndClear) {
    // The recorder on outlet 1 logs the slot number that a recall sends, which lets the test see
    // both whether it was sent and when.
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}, {"obj-3", "presetrec", ""}},
                   {{"obj-1", 1, "obj-3", 0}}),
              nullptr);
    // "bang" before any recall, "int" on an empty slot: nothing at all.
    send("obj-1", "bang");
    // Slot 4 was never stored: its number is not sent out and it does not become current.
    send("obj-1", "int", 4);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(preset()->current, 0);
    // "store 0" with nothing current stores slot 1 and makes it current.
    knob("obj-2")->value = 9;
    send("obj-1", "store", 0);
    EXPECT_EQ(preset()->current, 1);
    EXPECT_EQ(slot_text(box("obj-1"), 1), "5 @obj-2 presetknob int 9");
    knob("obj-2")->value = 1;
    send("obj-1", "bang");
    EXPECT_EQ(knob("obj-2")->value, 9);
    EXPECT_TRUE(log().empty()) << "bang recalls without output";
    // "int" and "float" send the number first, then recall.
    on_knob_int() = [](Knob *, t_atom_long) { log().push_back("recalled"); };
    send("obj-1", "int", 1);
    t_atom f;
    // The fraction is cut off, not rounded: 1.9 recalls slot 1, which the second "obj-3 1" in the
    // log shows.
    atom_setfloat(&f, 1.9f);
    typedmess(box("obj-1"), S("float"), 1, &f);
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-3 1", "recalled", "obj-3 1", "recalled"}));
    // Clearing the current slot leaves nothing current.
    send("obj-1", "clear", 0);
    // The 0 stood for the current slot, 1 at this point, so that slot was emptied.
    EXPECT_EQ(preset()->current, 0);
    // An emptied slot stays in the list; only its stored mark is taken away.
    EXPECT_EQ(zam_preset::slot(preset(), 1)->stored, 0);
    // "clear 0" with nothing current clears slot 1 and keeps current 0.
    send("obj-1", "store", 1);
    // The numbered store just before left the current slot at 0, so this 0 falls back to slot 1.
    send("obj-1", "clear", 0);
    EXPECT_EQ(preset()->current, 0);
    EXPECT_EQ(zam_preset::slot(preset(), 1)->stored, 0);
}

TEST_F(Preset, SlotNumbersOutsideTheRangesAreIgnoredAndTheListOnlyGrows) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    // Slots run from 1 to 2048, and 0 stands for the current one, so these three numbers lie
    // outside on either side and must not make the list grow.
    for (t_atom_long n : {-1, 2049, 100000}) send("obj-1", "store", n);
    EXPECT_EQ(zam_preset::slotcount(preset()), 0);
    // Storing the highest number creates all the slots below it as well, which brings the count
    // from 0 to 2048.
    send("obj-1", "store", 2048);
    EXPECT_EQ(zam_preset::slotcount(preset()), 2048);
    // One past the top and a negative number: slot 2048 must come through both untouched.
    send("obj-1", "clear", 2049);
    send("obj-1", "clear", -2);
    EXPECT_EQ(zam_preset::slot(preset(), 2048)->stored, 1);
    send("obj-1", "clear", 3000);
    // Empties the slots without shortening the list, so the count stays at 2048.
    send("obj-1", "clearall");
    EXPECT_EQ(zam_preset::slot(preset(), 2048)->stored, 0);
    EXPECT_EQ(zam_preset::slotcount(preset()), 2048);
    // A slot that does not exist: clearing it does nothing.
    t_object *q = treetest::load_text(patcher_file({{"obj-1", "preset", ""}}));
    ASSERT_NE(q, nullptr);
    made.push_back(q);
    t_atom a;
    atom_setlong(&a, 7);
    // The number 7 is within the range, but this box has no slots yet; unlike a store, a clear
    // must not create them.
    typedmess(jpatcher_getboxfromid(q, S("obj-1")), S("clear"), 1, &a);
    EXPECT_EQ(zam_preset::slotcount(P(jpatcher_getboxfromid(q, S("obj-1")))), 0);
}

TEST_F(Preset, AnObjectThatAnswersARecallByStoringOrClearingIsRefused) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    knob("obj-2")->value = 3;
    send("obj-1", "store", 1);
    t_object *pb = box("obj-1");
    // Runs in the middle of the recall, when the knob receives its value, and sends the box a
    // store, a clear and another recall. If that inner recall were accepted it would reach the
    // knob again and call this hook without end.
    on_knob_int() = [pb](Knob *, t_atom_long) {
        t_atom a;
        atom_setlong(&a, 6);
        typedmess(pb, gensym("store"), 1, &a);
        atom_setlong(&a, 1);
        typedmess(pb, gensym("clear"), 1, &a);
        typedmess(pb, gensym("int"), 1, &a);
    };
    send("obj-1", "int", 1);
    // The list still ends at slot 1, so the refused store did not even create slot 6.
    EXPECT_EQ(zam_preset::slot(preset(), 6), nullptr);
    EXPECT_EQ(zam_preset::slot(preset(), 1)->stored, 1);
    // The mark that a recall is running is gone once the outer recall has returned.
    EXPECT_EQ(preset()->recalling, 0);
}

// ---- The "_preset" binding and the preset functions. ----

TEST_F(Preset, ThePresetFunctionsAppendOnlyDuringAStore) {
    // A knob of style 2 describes itself through preset_store, with an object among the arguments.
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", "\"style\" : 2"}}), nullptr);
    EXPECT_EQ(S("_preset")->s_thing, nullptr);
    // Outside a store: nothing, and nothing bound afterwards.
    t_object *k = box("obj-2");
    preset_int(k, 4);
    preset_set(k, 4);
    // The letters of "ls" go with the arguments in order, an integer and then a symbol; the cast
    // gives the integer the width of an atom's long.
    preset_store("ls", static_cast<t_atom_long>(1), S("x"));
    EXPECT_EQ(S("_preset")->s_thing, nullptr);
    // preset_store appends the message as it is given.
    send("obj-1", "store", 1);
    // The binding exists only while the store runs and is undone when it ends.
    EXPECT_EQ(S("_preset")->s_thing, nullptr);
    // Six atoms: length, object, class name, "pointat", the symbol x and the object itself as last
    // argument.
    EXPECT_EQ(slot_text(box("obj-1"), 1), "6 @obj-2 presetknob pointat x @obj-2");
}

TEST_F(Preset, AMessageWithoutAnObjectIsKeptAndSkippedWhenRecalled) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    t_jpreset *x = preset();
    // Two records laid end to end: atoms 0 to 2 hold "3 note 1", which names no object, and atoms
    // 3 to 7 hold a five-atom knob record. The recall has to step over the first by its length to
    // find the second.
    t_atom recs[9];
    atom_setlong(recs, 3);
    atom_setsym(recs + 1, S("note"));
    atom_setlong(recs + 2, 1);
    atom_setlong(recs + 3, 5);
    atom_setobj(recs + 4, box("obj-2"));
    atom_setsym(recs + 5, S("presetknob"));
    atom_setsym(recs + 6, S("int"));
    atom_setlong(recs + 7, 12);
    zam_preset::t_preobj *s = zam_preset::grow(x, 1);
    ASSERT_NE(s, nullptr);
    zam_preset::slot_setrecords(s, 8, recs);
    // The slot is filled by hand and not by a store, so the mark is set by hand as well.
    s->stored = 1;
    send("obj-1", "int", 1);
    EXPECT_EQ(knob("obj-2")->value, 12);
    // A record whose class name no longer matches is skipped.
    atom_setsym(recs + 5, S("otherclass"));
    // A value other than 12, so that a recall that ignored the class name would show on the knob.
    atom_setlong(recs + 7, 13);
    zam_preset::slot_setrecords(s, 8, recs);
    send("obj-1", "int", 1);
    EXPECT_EQ(knob("obj-2")->value, 12);
    // A length past the end ends the walk without reading past it.
    atom_setlong(recs + 3, 50);
    // The second record claims 50 atoms where only five are left, from atom 3 to atom 7.
    zam_preset::slot_setrecords(s, 8, recs);
    send("obj-1", "int", 1);
    EXPECT_EQ(knob("obj-2")->value, 12);
}

TEST_F(Preset, StoresOnTwoThreadsKeepEachBoxsOwnRecords) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}}), nullptr);
    // This patcher has one knob more and other values, so a record that ended up in the wrong box
    // would change the text of a slot.
    t_object *q = treetest::load_text(patcher_file({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}, {"obj-3", "presetknob", ""}}));
    ASSERT_NE(q, nullptr);
    made.push_back(q);
    t_jpreset *a = preset();
    t_jpreset *b = P(jpatcher_getboxfromid(q, S("obj-1")));
    knob("obj-2")->value = 1;
    K(jpatcher_getboxfromid(q, S("obj-2")))->value = 2;
    K(jpatcher_getboxfromid(q, S("obj-3")))->value = 3;
    // Holds the second thread back until this one is ready, so that the two loops overlap.
    std::atomic<bool> go{false};
    std::thread other([&] {
        while (!go.load()) std::this_thread::yield();
        // The slots go round 1, 2, 3, 4, 1 and so on; 200 stores write each of the four 50 times.
        for (int i = 0; i < 200; i++) zam_preset::jpreset_store(b, 1 + i % 4);
    });
    go.store(true);
    for (int i = 0; i < 200; i++) zam_preset::jpreset_store(a, 1 + i % 4);
    // The slots are read only after the other thread has finished.
    other.join();
    for (t_atom_long n = 1; n <= 4; n++) {
        EXPECT_EQ(slot_text(&a->box.b_ob, n), "5 @obj-2 presetknob int 1") << n;
        EXPECT_EQ(slot_text(&b->box.b_ob, n), "5 @obj-2 presetknob int 2 5 @obj-3 presetknob int 3") << n;
    }
    // The symbol is shared by both boxes and both threads, so it must be unbound once all the
    // stores are over.
    EXPECT_EQ(S("_preset")->s_thing, nullptr);
    zam_tick();
}

// ---- Objects freed after they were stored. ----

TEST_F(Preset, ARecordOfAFreedObjectIsSkippedAndTheOthersRecalled) {
    // Nothing is connected to the preset, so both knobs are stored automatically.
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}, {"obj-3", "presetknob", ""}}), nullptr);
    knob("obj-2")->value = 4;
    knob("obj-3")->value = 5;
    send("obj-1", "store", 1);
    object_free(box("obj-2"));
    // An object made now may take the freed one's memory: it is not the
    // stored one.
    t_object *q = treetest::load_text(patcher_file({{"obj-9", "presetknob", ""}}));
    ASSERT_NE(q, nullptr);
    made.push_back(q);
    knob("obj-3")->value = 0;
    send("obj-1", "int", 1);
    EXPECT_EQ(knob("obj-3")->value, 5);
    // Had the first record been applied to this new knob, it would read 4.
    EXPECT_EQ(K(jpatcher_getboxfromid(q, S("obj-9")))->value, 0);
    EXPECT_EQ(slot_text(box("obj-1"), 1), "5 @null presetknob int 4 5 @obj-3 presetknob int 5")
        << "the record stays, its object none";
}

// ---- A storage object. ----

class PresetStorage : public Preset {
protected:
    // Sets the name, then ticks until the deferred binding has been made. An empty name unbinds.
    void bindTo(const char *name) {
        t_atom a;
        atom_setsym(&a, S(name));
        object_attr_setvalueof(box("obj-1"), S("pattrstorage"), 1, &a);
        for (int i = 0; i < 3; i++) zam_tick();
    }
};

TEST_F(PresetStorage, ABoundPresetShowsTheStoragesSlotsAndForwardsItsWork) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetstorage", "\"varname\" : \"ps\""},
                    {"obj-3", "presetknob", ""}}),
              nullptr);
    // A value the local slots must never take up while the box is bound.
    knob("obj-3")->value = 8;
    t_atom a;
    atom_setsym(&a, S("ps"));
    // Set directly and not through bindTo, so that the state before the first tick can be checked.
    object_attr_setvalueof(box("obj-1"), S("pattrstorage"), 1, &a);
    EXPECT_EQ(preset()->storage, nullptr) << "the binding waits for the low-priority queue";
    for (int i = 0; i < 3; i++) zam_tick();
    ASSERT_EQ(preset()->storage, box("obj-2"));
    EXPECT_EQ(preset()->storagename, S("ps"));
    EXPECT_EQ(object_attr_getsym(box("obj-1"), S("pattrstorage")), S("ps"));
    // The used numbers are marked, without data.
    EXPECT_EQ(zam_preset::slot(preset(), 1)->stored, 0);
    // A bound slot carries no records of its own, only the mark that its number is in use in the
    // storage.
    EXPECT_EQ(slot_text(box("obj-1"), 2), "0");
    EXPECT_EQ(zam_preset::slot(preset(), 2)->stored, 1);
    EXPECT_EQ(zam_preset::slot(preset(), 5)->stored, 1);
    EXPECT_EQ(zam_preset::jpreset_getstate(preset(), 2), zam_preset::kStored);
    log().clear();
    send("obj-1", "int", 2);
    // Slot 3 is not in use in the storage, so this recall is not forwarded and has no entry in the
    // log below.
    send("obj-1", "int", 3);
    send("obj-1", "store", 4);
    // Clearing reaches the storage under another name: "delete 5" for one slot, and "delete"
    // without a number for all of them.
    send("obj-1", "clear", 5);
    send("obj-1", "clearall");
    t_atom rw[2];
    atom_setlong(rw, 3);
    atom_setsym(rw + 1, S("file.json"));
    typedmess(box("obj-1"), S("read"), 2, rw);
    // Passes only the file name; the read before it passes the slot number as well.
    typedmess(box("obj-1"), S("write"), 1, rw + 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"storage int 2", "storage store 4", "storage delete 5", "storage delete",
                                               "storage read 3 file.json", "storage write file.json"}));
    EXPECT_EQ(knob("obj-3")->value, 8) << "nothing stored locally";
    // Saved: the name only.
    t_dictionary *d = dictionary_new();
    zam_preset::jpreset_jsave(preset(), d);
    // One entry means that no slot data is saved beside the name.
    EXPECT_EQ(dictionary_getentrycount(d), 1);
    t_symbol *name = nullptr;
    EXPECT_EQ(dictionary_getsym(d, S("pattrstorage"), &name), 0);
    EXPECT_EQ(name, S("ps"));
    object_free(d);
}

TEST_F(PresetStorage, SlotChangesRebindAndUnbindingOrAMissingNameLeavesThePresetOnItsOwn) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetstorage", "\"varname\" : \"ps\""},
                    {"obj-3", "presetknob", ""}}),
              nullptr);
    bindTo("ps");
    ASSERT_TRUE(zam_preset::bound(preset()));
    used_slots() = {7};
    // The notification makes the box ask for the used numbers again: the mark moves from slot 2 to
    // slot 7 without a new binding.
    object_notify(box("obj-2"), S("slot_modified"), nullptr);
    EXPECT_EQ(zam_preset::slot(preset(), 2)->stored, 0);
    EXPECT_EQ(zam_preset::slot(preset(), 7)->stored, 1);
    // The list lies outside the fixture, so it is put back to the numbers that the bound test
    // expects.
    used_slots() = {2, 5};
    bindTo("");
    EXPECT_FALSE(zam_preset::bound(preset()));
    EXPECT_EQ(preset()->storagename, S(""));
    // Unbinding also takes away the marks that came from the storage.
    EXPECT_EQ(zam_preset::slot(preset(), 7)->stored, 0);
    bindTo("nosuchname");
    EXPECT_FALSE(zam_preset::bound(preset()));
    knob("obj-3")->value = 2;
    // With no storage found under the name, a store records the patcher's own objects again.
    send("obj-1", "store", 1);
    EXPECT_EQ(slot_text(box("obj-1"), 1), "5 @obj-3 presetknob int 2");
}

TEST_F(PresetStorage, AStorageBoxThatIsFreedIsNoLongerCalled) {
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetstorage", "\"varname\" : \"ps\""}}), nullptr);
    bindTo("ps");
    ASSERT_TRUE(zam_preset::bound(preset()));
    object_free(box("obj-2"));
    EXPECT_FALSE(zam_preset::bound(preset()));
    log().clear();
    // There is no recorder in this patcher, so an entry in the log could only come from a call to
    // the storage.
    send("obj-1", "store", 2);
    send("obj-1", "int", 2);
    EXPECT_TRUE(log().empty());
}

// ---- The mouse. ----

TEST_F(Preset, AClickRecallsAShiftClickStoresAtTheReleaseAndShiftOptionClears) {
    // Outlet 1 reports the number of a recall and outlet 3 that of a store, so the two recorders
    // tell which of them happened.
    ASSERT_NE(load({{"obj-1", "preset", ""}, {"obj-2", "presetknob", ""}, {"obj-3", "presetrec", ""},
                    {"obj-4", "presetrec", ""}},
                   {{"obj-1", 1, "obj-3", 0}, {"obj-1", 3, "obj-4", 0}}),
              nullptr);
    t_object *pb = box("obj-1");
    t_jpreset *x = preset();
    // Slot 2 is the second bubble of the first row: (15 + 4.5, 3 + 4.5).
    const t_pt second{19.5, 7.5};
    // Calls the box's mouse methods directly; the second argument, null here, stands where a
    // display would be.
    auto down = [&](t_pt pt, t_atom_long mods) { object_method(pb, S("mousedown"), nullptr, pt, mods); };
    auto up = [&](t_pt pt) { object_method(pb, S("mouseup"), nullptr, pt, static_cast<t_atom_long>(0)); };
    knob("obj-2")->value = 6;
    // With Shift the press only notes the slot and that a store is due; the store itself belongs
    // to the release.
    down(second, ZAM_MODIFIER_SHIFT);
    EXPECT_EQ(x->clicked, 2);
    EXPECT_EQ(x->storepending, 1);
    EXPECT_EQ(zam_preset::jpreset_getstate(x, 2), zam_preset::kClicked) << "an empty slot shows the clicked colours";
    EXPECT_TRUE(log().empty()) << "nothing until the release";
    on_knob_int() = nullptr;
    up(second);
    // Only the store outlet has sent, so the release did not recall the slot too.
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-4 2"}));
    EXPECT_EQ(slot_text(pb, 2), "5 @obj-2 presetknob int 6");
    EXPECT_EQ(x->clicked, 0);
    EXPECT_EQ(x->storepending, 0);
    // A plain click: the number first, then the recall.
    log().clear();
    knob("obj-2")->value = 0;
    on_knob_int() = [](Knob *, t_atom_long n) { log().push_back("knob " + std::to_string(n)); };
    down(second, 0);
    // Logged before the button is released: a plain click recalls at the press.
    EXPECT_EQ(log(), (std::vector<std::string>{"obj-3 2", "knob 6"}));
    EXPECT_EQ(x->clicked, 2);
    EXPECT_EQ(zam_preset::jpreset_getstate(x, 2), zam_preset::kClicked);
    up(second);
    EXPECT_EQ(x->clicked, 0);
    // The recall made slot 2 current, so it shows as active once the press no longer covers that.
    EXPECT_EQ(zam_preset::jpreset_getstate(x, 2), zam_preset::kActive);
    // A click on an empty slot does nothing.
    log().clear();
    // The centre of slot 1, at 3 + 4.5 both ways. Being empty, it is not even taken as clicked.
    down(t_pt{7.5, 7.5}, 0);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(x->clicked, 0);
    // Shift-Option clears.
    down(second, ZAM_MODIFIER_SHIFT | ZAM_MODIFIER_OPTION);
    up(second);
    EXPECT_EQ(zam_preset::slot(x, 2)->stored, 0);
    // Slot 2 was the current one, and clearing it leaves none current.
    EXPECT_EQ(x->current, 0);
    EXPECT_TRUE(log().empty());
}

TEST_F(Preset, HoveringFollowsTheSlotUnderThePointerAndLeavingForgetsIt) {
    ASSERT_NE(load({{"obj-1", "preset", ""}}), nullptr);
    t_object *pb = box("obj-1");
    // Slots lie 12 apart after a margin of 3: (31.5 - 3) / 12 gives column 2 and (19.5 - 3) / 12
    // gives row 1, both from 0. With eight columns that is 1 * 8 + 2 + 1 = 11.
    object_method(pb, S("mousemove"), nullptr, t_pt{31.5, 19.5}, static_cast<t_atom_long>(0));
    EXPECT_EQ(preset()->hovered, 11);
    object_method(pb, S("mousemove"), nullptr, t_pt{500, 500}, static_cast<t_atom_long>(0));
    EXPECT_EQ(preset()->hovered, 24) << "beyond the grid: the last column and row";
    // The point passed lies where slot 1 would be found; leaving must ignore it and reset to 0.
    object_method(pb, S("mouseleave"), nullptr, t_pt{0, 0}, static_cast<t_atom_long>(0));
    EXPECT_EQ(preset()->hovered, 0);
}

TEST(PresetGrid, TheGridAndThePointToSlotMapping) {
    // Zeroed but for the three sizes the mapping needs, so no box has to be made.
    zam_preset::t_jpreset x{};
    x.bubblesize = 9;
    x.spacing = 3;
    x.margin = 3;
    t_atom_long k = 0, m = 0;
    // Eight bubbles need 8 * 9 + 7 * 3 + 2 * 3 = 99 of the 100 wide, and a ninth would need 111.
    // Three rows need 39 of the 40 high.
    zam_preset::grid(&x, 100, 40, &k, &m);
    EXPECT_EQ(k, 8);
    EXPECT_EQ(m, 3);
    const t_rect r{0, 0, 100, 40};
    struct Case {
        double px, py;
        t_atom_long slot;
    } cases[] = {{0, 0, 1},    {3, 3, 1},     {14.9, 3, 1},   {15, 3, 2},   {99, 3, 8},   {500, 3, 8},
                 {3, 15, 9},   {3, 39, 17},   {3, 500, 17},   {500, 500, 24}, {-20, -20, 1}, {90, 27, 24}};
    // The gap after a bubble counts as part of it: 14.9 is past the first bubble's edge at 12 but
    // still slot 1, and 15 starts slot 2. Points outside go to the nearest column and row: (3, 39)
    // would fall in a fourth row and gives 17, the start of the third.
    for (const Case &c : cases) EXPECT_EQ(zam_preset::jpreset_pt2index(&x, &r, c.px, c.py), c.slot) << c.px << "," << c.py;
    // With eight columns, slot 10 is the second bubble of the second row, so both its coordinates
    // are 3 + 12 = 15.
    const t_rect b = zam_preset::bubble_rect(&x, 8, 10);
    EXPECT_EQ(b.x, 15);
    EXPECT_EQ(b.y, 15);
    EXPECT_EQ(b.width, 9);
    // Too narrow for one column: no slot.
    const t_rect narrow{0, 0, 10, 40};
    // One bubble with its margins needs 15. With no column to go to, the result is 0 and not the
    // nearest slot.
    EXPECT_EQ(zam_preset::jpreset_pt2index(&x, &narrow, 5, 5), 0);
}
