// The MIDI port system: drivers found in "mididrivers" (the loopback
// driver, and two that must be turned away), the driver preference files,
// ports and their lookups, the settings messages, and packets through the
// input ring and the scheduler poll to the MIDI input objects; the port
// pop-up menu on a real window under xvfb-run (tests named *Window.*).
//
// This program runs from a folder of its own (build/testapps/midi) whose
// "mididrivers" folder holds the drivers, and has its own main so that the
// loopback driver's preference file exists before the kernel starts.
#include "zam_test_support.h"
#include "midi_chain_probe.h"
#include "window_test_support.h"
#include "menu_chooser.h"

#include "core/runtime/sched_internal.h"
#include "midisystem/ports/sysmidi_internal.h"
#include "midisystem/ring/midiring_internal.h"

#include "zam/zam.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One note as the probe heard it. For the bytes 0x90 60 100 on a port with offset 32, a is 60, b
// is 100 and channel is 33. The time is read while the note is being dispatched.
struct Note {
    t_midiportinfo *port;
    t_atom_long a, b, channel;
    double time;
};
// Filled by the handler that Midi::SetUp installs, from inside sched_poll. poll_for reads its size
// to tell whether it can stop.
std::vector<Note> s_notes;
std::vector<std::vector<unsigned char>> s_raw;

// Null until main hands its address to zam_test_run_started. The driver tests read from it what
// was posted during start, before any test body ran.
PostCapture *s_startup_posts = nullptr;

// Goes from name to id to port. The second argument picks the list, 1 for inputs and 0 for
// outputs, so "loopback 1" gives a different port from each helper. The tests rely on a null
// result for a name that is not in the list.
t_midiportinfo *in_port(const char *name) { return sysmidi_idtoport(sysmidi_nametoid(gensym(name), 1), 1); }
t_midiportinfo *out_port(const char *name) { return sysmidi_idtoport(sysmidi_nametoid(gensym(name), 0), 0); }

// Polls on the main thread until n notes arrived or the attempts run out.
void poll_for(size_t n) {
    // The size is tested before each poll, so nothing is polled if n notes are already there.
    // After 200 polls it returns without a word, which is why callers check the size of s_notes
    // themselves.
    for (int i = 0; i < 200 && s_notes.size() < n; i++) sched_poll();
}

std::string read_file(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string prefs_folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }

// The MIDI input objects of the patcher, as the dispatch sees them: probes
// in the note and raw chains.
class Midi : public ::testing::Test {
protected:
    std::unique_ptr<midiprobe::Chains> m_chains;
    // The handler goes in first and the ring is emptied afterwards. Packets left by an earlier
    // test then land in s_notes and s_raw, which is why both are cleared a second time at the end.
    void SetUp() override {
        m_chains = std::make_unique<midiprobe::Chains>();
        // Keeps only the "note" and "raw" chains and ignores the others. The clock is read here,
        // during the dispatch, because StampedPacketsKeepTheirTimeUnstampedGetThePolls checks the
        // time that is in force while a packet is handled.
        midiprobe::heard() = [](const midiprobe::Probe *p, t_midiportinfo *port, const std::vector<long> &v) {
            if (std::string(p->chain) == "note") s_notes.push_back({port, static_cast<t_atom_long>(v[0]), static_cast<t_atom_long>(v[1]), static_cast<t_atom_long>(v[2]), zam_clock_gettime()});
            else if (std::string(p->chain) == "raw") s_raw.emplace_back(v.begin(), v.end());
        };
        s_notes.clear();
        s_raw.clear();
        // The comma makes each pass poll first and look at the ring afterwards, so at least one
        // poll takes place even when the ring is empty.
        while (sched_poll(), zam_midi::ring_waiting() > 0) {
        }
        s_notes.clear();
        s_raw.clear();
    }
};

} // namespace

// ---- Drivers. ----

TEST(MidiDrivers, OnlyUsableDriversAreKeptAndSetUp) {
    t_sysmidi *x = sysmidi_getinstance();
    ASSERT_NE(x, nullptr);
    // The other tests reach the MIDI system through this binding, by sending typedmess to the
    // object bound to "#SM".
    EXPECT_EQ(gensym("#SM")->s_thing, &x->ob);
    ASSERT_EQ(linklist_getsize(x->s_drivers), 1);
    auto *d = static_cast<t_mididriver *>(linklist_getindex(x->s_drivers, 0));
    EXPECT_EQ(d->d_name, gensym("loopmidi"));
    EXPECT_EQ(sysmidi_hasdriver(), 1);
    // The declining driver and the class without "mididriverinfo" were
    // freed and never set up.
    EXPECT_TRUE(s_startup_posts->has("declinemidi: freed")) << s_startup_posts->dump();
    EXPECT_TRUE(s_startup_posts->has("noinfomidi: freed"));
    EXPECT_FALSE(s_startup_posts->contains("setup"));
    EXPECT_FALSE(s_startup_posts->contains("No midi driver folder"));
    EXPECT_EQ(gensym("#SM_DI")->s_thing, nullptr);
    EXPECT_EQ(gensym("#MD")->s_thing, nullptr);
}

TEST(MidiDrivers, PreferenceFileRestoresPortSettings) {
    t_midiportinfo *p2 = in_port("loopback 2");
    ASSERT_NE(p2, nullptr);
    // Both values come from the lines main wrote for "loopback 2" before the kernel started.
    EXPECT_EQ(p2->p_abbrev, 5);
    EXPECT_EQ(p2->p_offset, 32);
    // A port made on request is made again from its "createport" line.
    t_midiportinfo *extra = out_port("extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->p_created, 1);
    EXPECT_EQ(extra->p_abbrev, 3);
    // From the line "portenable extra 0 1": the 0 turns the port off and the 1 says that it is an
    // output.
    EXPECT_EQ(extra->p_enabled, 0);
    // Channel counts are taken once set-up has finished.
    EXPECT_EQ(sysmidi_inchans(), 32);
    // 48 fits three output ports of 16 channels, "extra" among them although it is disabled. The
    // 32 for inputs likewise fits two ports, and is not raised by the offset of "loopback 2",
    // whose channels are 33 to 48.
    EXPECT_EQ(sysmidi_outchans(), 48);
    // The line to a receiver the file is not for was refused.
    EXPECT_TRUE(s_startup_posts->has("midi@loopmidi.txt: refused a message to #N")) << s_startup_posts->dump();
}

TEST(MidiDrivers, StopWritesEveryDriversPreferenceFile) {
    t_midiportinfo *p1 = in_port("loopback 1");
    ASSERT_NE(p1, nullptr);
    // Values that main did not put into the file. Finding them there afterwards shows that
    // sysmidi_stop wrote the file anew.
    p1->p_abbrev = 1;
    p1->p_offset = 16;
    sysmidi_stop();
    const std::string text = read_file(prefs_folder() + "/midi@loopmidi.txt");
    EXPECT_NE(text.find("zam midi driverselect"), std::string::npos) << text;
    // A name with a space is written in quotes and a name without one is not, as with "extra"
    // below. The file main writes follows the same form.
    EXPECT_NE(text.find("#SM portabbrev innum \"loopback 1\" 1;"), std::string::npos) << text;
    EXPECT_NE(text.find("#SM portoffset innum \"loopback 1\" 16;"), std::string::npos) << text;
    EXPECT_NE(text.find("#SM portenable \"loopback 1\" 1 0;"), std::string::npos) << text;
    EXPECT_NE(text.find("#SM createport outnum extra;"), std::string::npos) << text;
    EXPECT_NE(text.find("#SM portenable extra 0 1;"), std::string::npos) << text;
    // Ports not made on request have no "createport" line.
    EXPECT_EQ(text.find("createport innum"), std::string::npos) << text;
    // ListInfoPostsEveryPort expects this port to have no abbreviation and offset 0. The port is
    // still used here, so it has to outlive sysmidi_stop.
    p1->p_abbrev = 0;
    p1->p_offset = 0;
}

// ---- Lookups. ----

TEST(MidiPorts, ParsePortByNameLetterOrFirst) {
    t_midiportinfo *p1 = in_port("loopback 1");
    t_midiportinfo *p2 = in_port("loopback 2");
    ASSERT_TRUE(p1 && p2);
    // A port literally named "b" wins over abbreviation 2.
    t_midiportinfo *b = sysmidi_createport(sysmidi_uniqueid(), 9, gensym("b"), nullptr, 1, 1);
    // Kept so that the port can be given back its own abbreviation at the end, since all the tests
    // share the same ports.
    const short oldabbrev = p1->p_abbrev;
    p1->p_abbrev = 2;
    // Abbreviations count letters from a = 1, so "e" is 5 and finds "loopback 2". "b" would be 2,
    // but the port of that name is found first and has abbreviation 0. "zz" is no single letter
    // and no port has the letter "q", so both fall back to the first port with found at 0.
    struct Case {
        const char *name;
        short id, abbrev, found;
    } cases[] = {
        {"loopback 2", p2->p_id, 5, 1},
        {"b", b->p_id, 0, 1},
        {"e", p2->p_id, 5, 1},
        {"zz", p1->p_id, 0, 0},
        {"q", p1->p_id, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Start at -1, which no case expects, so that a call leaving either result unwritten
        // fails.
        short abbrev = -1, found = -1;
        EXPECT_EQ(sysmidi_parseport(gensym(c.name), 1, &abbrev, &found), c.id);
        EXPECT_EQ(abbrev, c.abbrev);
        EXPECT_EQ(found, c.found);
    }
    // With the port named "b" gone, the same text can only match as a letter, and so leads to
    // "loopback 1" through the abbreviation 2 set above.
    sysmidi_deleteport(gensym("b"), 1);
    EXPECT_EQ(in_port("b"), nullptr);
    short abbrev = 0, found = 0;
    EXPECT_EQ(sysmidi_parseport(gensym("b"), 1, &abbrev, &found), p1->p_id);
    EXPECT_EQ(found, 1); // abbreviation 2 now
    p1->p_abbrev = oldabbrev;
}

TEST(MidiPorts, LookupsAgreeWithTheLists) {
    t_midiportinfo *p1 = sysmidi_indextoport(0, 1);
    t_midiportinfo *p2 = sysmidi_indextoport(1, 1);
    ASSERT_TRUE(p1 && p2);
    // An index past the end or below zero gives null, and does not fall back to the first port as
    // sysmidi_parseport does.
    EXPECT_EQ(sysmidi_indextoport(2, 1), nullptr);
    EXPECT_EQ(sysmidi_indextoport(-1, 1), nullptr);
    EXPECT_EQ(sysmidi_idtoindex(p2->p_id, 1), 1);
    EXPECT_EQ(sysmidi_idtoindex(30000, 1), -1);
    EXPECT_EQ(sysmidi_porttoindex(p2, 1), 1);
    // p2 is the input port. The output of the same name is a separate entry, so p2 is not in the
    // output list.
    EXPECT_EQ(sysmidi_porttoindex(p2, 0), -1);
    EXPECT_EQ(sysmidi_indextoname(1, 1), gensym("loopback 2"));
    EXPECT_EQ(sysmidi_indextoid(1, 1), p2->p_id);
    EXPECT_EQ(sysmidi_idtooffset(p2->p_id, 1), 32);
    EXPECT_EQ(sysmidi_offsettoid(32, 1), p2->p_id);
    // "loopback 2" has offset 32 and so covers channels 33 to 48, which holds 40. The call below
    // counts ports from 1, so 2 is the second one.
    EXPECT_EQ(sysmidi_chantoid(40, 1), p2->p_id);
    EXPECT_EQ(sysmidi_rawport(2, 1), p2->p_id);
    EXPECT_EQ(sysmidi_abbrevtoport(5, 1), p2);
    EXPECT_EQ(sysmidi_numdriverports(nullptr, p1->p_driver, 1), 2);
    EXPECT_EQ(sysmidi_indextodriverport(nullptr, p1->p_driver, 1, 1), p2);
    EXPECT_EQ(sysmidi_idtodriver(nullptr, p1->p_id, 1), p1->p_driver);
    // Two loopback inputs, and the two loopback outputs plus "extra". These counts hold only while
    // each test that makes a port also deletes it.
    EXPECT_EQ(sysmidi_numinports(), 2);
    EXPECT_EQ(sysmidi_numoutports(), 3);
    // The menu data of the tool windows.
    EXPECT_EQ(sysmidi_menu_count(1, 0), 3);
    EXPECT_EQ(sysmidi_menu_item(1, 0, 0), gensym("All Devices by Channel"));
    EXPECT_EQ(sysmidi_menu_item(1, 0, 2), gensym("loopback 2"));
    EXPECT_EQ(sysmidi_menu_item(1, 1, 0), gensym("loopback 1"));
    EXPECT_EQ(sysmidi_menu_checked(1, 0, p2), 2);
    // No port stands for "All Devices by Channel", which is item 0.
    EXPECT_EQ(sysmidi_menu_checked(1, 0, nullptr), 0);
}

TEST(MidiPorts, UniqueIdsSkipIdsInUse) {
    std::vector<short> ids;
    for (int i = 0; i < 50; i++) ids.push_back(sysmidi_uniqueid());
    // Compares neighbours only: each id must differ from the one handed out just before it.
    for (size_t i = 1; i < ids.size(); i++) EXPECT_NE(ids[i], ids[i - 1]);
    for (short id : ids) {
        EXPECT_GT(id, 0);
        // Packets in the ring carry the id of their port, not a pointer. An id the ring already
        // knows would let one port's packets pass for another's.
        EXPECT_FALSE(zam_midi::ring_idinuse(id));
    }
}

// ---- Messages. ----

TEST(MidiMessages, RequestsReportTheirErrors) {
    t_object *sm = gensym("#SM")->s_thing;
    struct Case {
        const char *selector;
        std::vector<t_atom> args;
        const char *text;
    };
    auto sym = [](const char *s) {
        t_atom a;
        atom_setsym(&a, gensym(s));
        return a;
    };
    auto num = [](t_atom_long n) {
        t_atom a;
        atom_setlong(&a, n);
        return a;
    };
    // One request for each way to fail: no arguments, a number where a name belongs, a name
    // already taken, an unknown port, and a loopback port that was not made on request.
    // "createinport x" names no driver, and the post shows that "coremidi" is then looked for.
    const std::vector<Case> cases = {
        {"createinport", {}, "sysmidi: createinport: missing arguments"},
        {"createinport", {num(3)}, "sysmidi: createinport: bad arguments"},
        {"createinport", {sym("loopback 1"), sym("loopmidi")}, "sysmidi: createinport: port loopback 1 already exists"},
        {"createinport", {sym("x")}, "sysmidi: createinport: no driver coremidi"},
        {"deleteoutport", {sym("nosuch")}, "sysmidi: deleteoutport: no port nosuch"},
        {"deleteoutport", {sym("loopback 1")}, "sysmidi: deleteoutport: port loopback 1 cannot be deleted"},
        {"driver", {num(1)}, "sysmidi_driver: bad message"},
        {"inportinfo", {sym("nosuch"), sym("r")}, "sysmidi: inportinfo: no port nosuch"},
        {"revert", {}, "sysmidi: revert"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh capture for each case, so that a text posted by an earlier request cannot
        // satisfy a later one.
        PostCapture posts;
        // A copy, because the cases are const and typedmess is given a pointer to atoms that may
        // be changed.
        std::vector<t_atom> args = c.args;
        typedmess(sm, gensym(c.selector), static_cast<short>(args.size()), args.data());
        EXPECT_TRUE(posts.has(c.text)) << posts.dump();
    }
}

TEST(MidiMessages, CreateAndDeleteOnRequestThroughTheDriver) {
    t_object *sm = gensym("#SM")->s_thing;
    t_atom av[2];
    atom_setsym(av, gensym("made"));
    atom_setsym(av + 1, gensym("LOOPMIDI")); // driver names compare without case
    typedmess(sm, gensym("createinport"), 2, av);
    ASSERT_NE(in_port("made"), nullptr);
    // "createoutport" for a name that exists only among inputs proceeds.
    typedmess(sm, gensym("createoutport"), 2, av);
    t_midiportinfo *made = out_port("made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->p_created, 1);
    // Taken before the deletion, after which made must no longer be followed.
    const short id = made->p_id;
    typedmess(sm, gensym("deleteoutport"), 1, av);
    EXPECT_EQ(out_port("made"), nullptr);
    // Deleting works on one direction only: the input of the same name stays until "deleteinport"
    // removes it.
    EXPECT_NE(in_port("made"), nullptr);
    EXPECT_FALSE(zam_midi::ring_idinuse(id));
    typedmess(sm, gensym("deleteinport"), 1, av);
    EXPECT_EQ(in_port("made"), nullptr);
}

TEST(MidiMessages, SettingsByIndexAndNameAndInfo) {
    t_object *sm = gensym("#SM")->s_thing;
    t_midiportinfo *p1 = in_port("loopback 1");
    t_midiportinfo *o1 = out_port("loopback 1");
    ASSERT_TRUE(p1 && o1);
    t_atom av[3];
    atom_setsym(av, gensym("innum"));
    atom_setlong(av + 1, 0);
    atom_setlong(av + 2, 7);
    // "abbrev" and "offset" name the port by its index, here input 0, while "portabbrev" below
    // names it by its name. The same three atoms serve both messages, so both settings become 7.
    typedmess(sm, gensym("abbrev"), 3, av);
    EXPECT_EQ(p1->p_abbrev, 7);
    typedmess(sm, gensym("offset"), 3, av);
    EXPECT_EQ(p1->p_offset, 7);
    atom_setsym(av, gensym("outnum"));
    atom_setsym(av + 1, gensym("loopback 1"));
    atom_setlong(av + 2, 4);
    typedmess(sm, gensym("portabbrev"), 3, av);
    EXPECT_EQ(o1->p_abbrev, 4);
    // The output called "loopback 1" took the 4, and the input of that name must keep its 7.
    EXPECT_EQ(p1->p_abbrev, 7);
    // "portenable" name enabled output.
    atom_setsym(av, gensym("loopback 1"));
    atom_setlong(av + 1, 0);
    atom_setlong(av + 2, 1);
    typedmess(sm, gensym("portenable"), 3, av);
    EXPECT_EQ(o1->p_enabled, 0);
    EXPECT_EQ(p1->p_enabled, 1);
    atom_setlong(av, 0);
    atom_setlong(av + 1, 1);
    typedmess(sm, gensym("outenable"), 2, av);
    EXPECT_EQ(o1->p_enabled, 1);

    // "inportinfo" sends seven atoms to the named receiver.
    struct Receiver {
        t_object ob;
    };
    // Static because the method below is a plain function pointer, made by the unary plus from a
    // lambda that captures nothing.
    static std::vector<t_atom> got;
    static t_class *rc = nullptr;
    // The class is made and registered once for the whole program, even if the test is run
    // repeatedly.
    if (!rc) {
        rc = class_new("midiinforeceiver", nullptr, nullptr, sizeof(Receiver), nullptr, 0);
        class_addmethod(rc,
                        as_method(+[](t_object *, t_symbol *, long ac, t_atom *a) -> void * {
                            got.assign(a, a + ac);
                            return nullptr;
                        }),
                        "infolist", A_GIMME, 0);
        class_register(gensym("nobox"), rc);
    }
    t_object *r = static_cast<t_object *>(object_alloc(rc));
    // Binding the object to the symbol is what lets "inportinfo" find it by name. The binding is
    // removed before the object is freed, or the symbol would be left pointing at freed memory.
    gensym("midiinfo_r")->s_thing = r;
    atom_setsym(av, gensym("loopback 1"));
    atom_setsym(av + 1, gensym("midiinfo_r"));
    typedmess(sm, gensym("inportinfo"), 2, av);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(atom_getsym(&got[0]), gensym("loopback 1"));
    EXPECT_EQ(atom_getsym(&got[1]), gensym("loopmidi"));
    EXPECT_EQ(atom_getlong(&got[2]), p1->p_id);
    EXPECT_EQ(atom_getlong(&got[3]), 7);
    EXPECT_EQ(atom_getlong(&got[5]), 1);
    gensym("midiinfo_r")->s_thing = nullptr;
    object_free(r);

    // "autosetup": abbreviation j+1 and offset 16·j.
    const short a2 = in_port("loopback 2")->p_abbrev, o2 = in_port("loopback 2")->p_offset;
    // Each list is numbered from j = 0. "loopback 2" is input 1 and gets offset 16, and "extra" is
    // output 2 and gets 32.
    typedmess(sm, gensym("autosetup"), 0, nullptr);
    EXPECT_EQ(p1->p_abbrev, 1);
    EXPECT_EQ(p1->p_offset, 0);
    EXPECT_EQ(in_port("loopback 2")->p_offset, 16);
    EXPECT_EQ(out_port("extra")->p_offset, 32);
    // Puts the inputs back as they were: ListInfoPostsEveryPort expects "e" and 32 for "loopback
    // 2", and LoopbackCarriesBytesToTheInputObjects counts on that offset. The offset of "loopback
    // 1" is already 0.
    p1->p_abbrev = 0;
    in_port("loopback 2")->p_abbrev = a2;
    in_port("loopback 2")->p_offset = o2;
}

TEST(MidiMessages, DriverMessagesReachTheDriversOnTheMainThread) {
    PostCapture posts;
    t_atom av[2];
    atom_setsym(av, gensym("ping"));
    atom_setlong(av + 1, 5);
    typedmess(gensym("#SM")->s_thing, gensym("driver"), 2, av);
    // The message is not awaited by typedmess. The main thread delivers it on a later tick, so up
    // to ten ticks are allowed.
    for (int i = 0; i < 10 && !posts.has("loopmidi: ping 5"); i++) zam_tick();
    EXPECT_TRUE(posts.has("loopmidi: ping 5")) << posts.dump();
    // A selector no driver has goes nowhere.
    atom_setsym(av, gensym("nosuchdrivermessage"));
    typedmess(gensym("#SM")->s_thing, gensym("driver"), 1, av);
    // Gives the message time to arrive if it were going to, so that finding no post means
    // something.
    for (int i = 0; i < 5; i++) zam_tick();
    EXPECT_FALSE(posts.contains("nosuchdrivermessage")) << posts.dump();
}

TEST(MidiMessages, ListInfoPostsEveryPort) {
    t_midiportinfo *p1 = in_port("loopback 1");
    ASSERT_NE(p1, nullptr);
    PostCapture posts;
    sysmidi_listinfo();
    EXPECT_TRUE(posts.has("input ports"));
    EXPECT_TRUE(posts.has("output ports"));
    char line[128];
    // The id is filled in because it is not fixed. An abbreviation is shown as its letter, 5 as
    // "e" and 0 as "-", and the last number is the offset.
    snprintf(line, sizeof line, " 1 -- loopback 1 (loopmidi) - 1 %d 0", p1->p_id);
    EXPECT_TRUE(posts.has(line)) << posts.dump();
    snprintf(line, sizeof line, " 2 -- loopback 2 (loopmidi) e 2 %d 32", in_port("loopback 2")->p_id);
    EXPECT_TRUE(posts.has(line)) << posts.dump();
}

// ---- Packets. ----

TEST_F(Midi, LoopbackCarriesBytesToTheInputObjects) {
    t_midiportinfo *out = out_port("loopback 2");
    t_midiportinfo *in = in_port("loopback 2");
    ASSERT_TRUE(out && in);
    sysmidi_openports();
    // Status 0x90 is a note-on for channel 1 and 0x91 one for channel 2. The call returns the
    // number of bytes sent.
    EXPECT_EQ(sysmidi_sendbytes(out, 3, 0x90, 60, 100), 3);
    EXPECT_EQ(sysmidi_sendbytes(out, 3, 0x91, 61, 0), 3);
    poll_for(2);
    ASSERT_EQ(s_notes.size(), 2u);
    EXPECT_EQ(s_notes[0].port, in);
    EXPECT_EQ(s_notes[0].a, 60);
    EXPECT_EQ(s_notes[0].b, 100);
    EXPECT_EQ(s_notes[0].channel, 33); // the port's offset 32, channel 1
    // Channel 2 from the status byte 0x91, plus the offset 32.
    EXPECT_EQ(s_notes[1].channel, 34);
    // A disabled output sends nothing.
    out->p_enabled = 0;
    sysmidi_sendbytes(out, 3, 0x90, 1, 1);
    // Can be turned on again before the polls, because the port's state matters when the bytes are
    // sent. The five polls then give a stray note the chance to show up.
    out->p_enabled = 1;
    for (int i = 0; i < 5; i++) sched_poll();
    EXPECT_EQ(s_notes.size(), 2u);
}

TEST_F(Midi, StampedPacketsKeepTheirTimeUnstampedGetThePolls) {
    t_midiportinfo *in = in_port("loopback 1");
    unsigned char note[] = {0x90, 1, 2};
    double now = 0;
    clock_getftime(&now);
    // A last argument of 0 keeps the given time. It lies in the past, so the note is due at once
    // and still reports now - 3.5.
    sysmidi_enqbigpacket(in, note, now - 3.5, 3, 0);
    // A last argument of 1 marks the packet as unstamped: the 12345.0 is ignored and the note
    // takes the time of the poll that delivers it.
    sysmidi_enqbigpacket(in, note, 12345.0, 3, 1);
    poll_for(2);
    ASSERT_EQ(s_notes.size(), 2u);
    EXPECT_DOUBLE_EQ(s_notes[0].time, now - 3.5);
    EXPECT_GE(s_notes[1].time, now);
    EXPECT_LT(s_notes[1].time, now + 1000.0);
}

TEST_F(Midi, PacketsFromADriverThreadArriveInOrder) {
    t_midiportinfo *in = in_port("loopback 1");
    constexpr int kCount = 3000;
    // The count of dropped packets runs on from earlier tests, so only the difference from here
    // belongs to this one.
    const uint64_t dropped = zam_midi::ring_dropped();
    std::atomic<bool> done{false};
    std::thread driver([&] {
        for (int i = 0; i < kCount; i++) {
            // Spreads i over two data bytes below 128, with the velocity starting at 1 because a
            // note-on with velocity 0 means note-off. The last packet, 2999, is sent as 55 and 24.
            unsigned char b[3] = {0x90, static_cast<unsigned char>(i % 128), static_cast<unsigned char>(i / 128 + 1)};
            sysmidi_enqbigpacket(in, b, 0, 3, 1);
            if (i % 64 == 0) std::this_thread::yield();
        }
        done = true;
    });
    for (int spins = 0; spins < 2000000 && (s_notes.size() < kCount); spins++) {
        sched_poll();
        // The order of the tests matters. Once done is seen, no more packets can be written, so an
        // empty ring after that is final and the missing notes were dropped. Asking the ring first
        // could catch it empty just before the last packets came.
        if (done && zam_midi::ring_waiting() == 0 && s_notes.size() < kCount) break;
    }
    driver.join();
    poll_for(kCount);
    // Each packet must either have arrived or have been counted as dropped. None may vanish
    // unnoticed.
    ASSERT_EQ(s_notes.size() + (zam_midi::ring_dropped() - dropped), static_cast<size_t>(kCount));
    // Whatever arrived arrived in order.
    for (size_t i = 1; i < s_notes.size(); i++) {
        // Undoes the driver thread's split: 55 and 24 give 55 + 128 * 23 = 2999. The numbers must
        // rise but may skip, since dropped packets leave gaps.
        const long prev = s_notes[i - 1].a + 128 * (s_notes[i - 1].b - 1);
        const long cur = s_notes[i].a + 128 * (s_notes[i].b - 1);
        EXPECT_LT(prev, cur);
    }
}

// The ring on its own: what a writer cannot fit is dropped and counted,
// never written over unread packets.
class Ring : public Midi {
protected:
    t_midiportinfo *in = nullptr;
    void SetUp() override {
        // The base class first empties the ring through the scheduler. The reset that follows also
        // sets the drop count to 0, so these tests can compare it with exact numbers.
        Midi::SetUp();
        in = in_port("loopback 1");
        zam_midi::ring_reset();
    }
    void TearDown() override { zam_midi::ring_reset(); }
    // Drains the ring, returning every packet's bytes.
    std::vector<std::vector<unsigned char>> drain() {
        std::vector<std::vector<unsigned char>> out;
        zam_midi::Taken t;
        while (zam_midi::ring_take(&t, 0)) {
            // The bytes are copied before ring_release, which gives their space back to the
            // writer.
            out.emplace_back(t.data, t.data + t.length);
            zam_midi::ring_release();
        }
        return out;
    }
};

TEST_F(Ring, AFullRingDropsNewPacketsAndKeepsTheOld) {
    std::vector<unsigned char> big(1000);
    int written = 0;
    for (int i = 0; i < 200; i++) {
        // Each packet is filled with its own number, which stays below 200 and so fits in a byte.
        // A packet that was overwritten or out of place would show.
        big.assign(1000, static_cast<unsigned char>(i));
        if (zam_midi::ring_put(in->p_id, big.data(), 0, 1000, true)) written++;
    }
    EXPECT_LT(written, 200);
    EXPECT_GT(written, 140);
    EXPECT_EQ(zam_midi::ring_dropped(), static_cast<uint64_t>(200 - written));
    const auto got = drain();
    ASSERT_EQ(got.size(), static_cast<size_t>(written));
    // Nothing is read while writing, so once one packet of this size does not fit, no later one
    // does. The packets kept are therefore numbers 0 to written - 1.
    for (int i = 0; i < written; i++) EXPECT_EQ(got[i], std::vector<unsigned char>(1000, static_cast<unsigned char>(i)));
    // Room again once read.
    EXPECT_TRUE(zam_midi::ring_put(in->p_id, big.data(), 0, 1000, true));
}

TEST_F(Ring, PacketsLargerThanTheRingAreRefused) {
    std::vector<unsigned char> huge(SYSMIDI_RINGSIZE + 10, 0xF0);
    EXPECT_FALSE(zam_midi::ring_put(in->p_id, huge.data(), 0, static_cast<t_atom_long>(huge.size()), true));
    // A negative length is refused as well, and counted like the packet that is too large, which
    // makes two.
    EXPECT_FALSE(zam_midi::ring_put(in->p_id, huge.data(), 0, -5, true));
    EXPECT_EQ(zam_midi::ring_dropped(), 2u);
    EXPECT_TRUE(drain().empty());
    // A 64 KB system-exclusive message fits in one piece.
    std::vector<unsigned char> sysex(65536, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    ASSERT_TRUE(zam_midi::ring_put(in->p_id, sysex.data(), 0, 65536, true));
    const auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], sysex);
}

TEST_F(Ring, PacketsWrapAroundTheEndWhole) {
    // Sizes chosen so that packets end exactly at the nominal end, run
    // into the slack, and need the wrap mark; contents survive each time.
    const size_t header = 9;
    const size_t size = SYSMIDI_RINGSIZE;
    // Each first packet leaves the position short of the end by 40, 200 or 1991 bytes. With their
    // headers the next three take 49, 259 and 5009 bytes, so the end is crossed by the first, the
    // second and the third of them in turn.
    for (size_t first : {size - header - 40, size - header - 200, size - 2000}) {
        SCOPED_TRACE(first);
        zam_midi::ring_reset();
        std::vector<unsigned char> a(first, 1);
        ASSERT_TRUE(zam_midi::ring_put(in->p_id, a.data(), 0, static_cast<t_atom_long>(a.size()), true));
        // Reading the first packet frees its space, but the position stays near the end, where the
        // next packets have to go.
        ASSERT_EQ(drain().size(), 1u);
        for (int round = 0; round < 3; round++) {
            // The fill values differ by packet and by round, so bytes left over from an earlier
            // round would not pass for new ones.
            std::vector<unsigned char> b(40, static_cast<unsigned char>(10 + round));
            std::vector<unsigned char> c(250, static_cast<unsigned char>(20 + round));
            std::vector<unsigned char> d(5000, static_cast<unsigned char>(30 + round));
            ASSERT_TRUE(zam_midi::ring_put(in->p_id, b.data(), 0, 40, true));
            ASSERT_TRUE(zam_midi::ring_put(in->p_id, c.data(), 0, 250, true));
            ASSERT_TRUE(zam_midi::ring_put(in->p_id, d.data(), 0, 5000, true));
            const auto got = drain();
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[0], b);
            EXPECT_EQ(got[1], c);
            EXPECT_EQ(got[2], d);
        }
        EXPECT_EQ(zam_midi::ring_dropped(), 0u);
    }
}

TEST_F(Ring, PacketsOfADeletedPortAreDropped) {
    t_atom av[2];
    atom_setsym(av, gensym("gone"));
    atom_setsym(av + 1, gensym("loopmidi"));
    typedmess(gensym("#SM")->s_thing, gensym("createinport"), 2, av);
    t_midiportinfo *gone = in_port("gone");
    ASSERT_NE(gone, nullptr);
    unsigned char note[] = {0x90, 5, 5};
    sysmidi_enqbigpacket(gone, note, 0, 3, 1);
    sysmidi_enqbigpacket(in, note, 0, 3, 1);
    // Deleted before any poll, so its packet is still in the ring, ahead of the one for "loopback
    // 1".
    typedmess(gensym("#SM")->s_thing, gensym("deleteinport"), 1, av);
    EXPECT_EQ(in_port("gone"), nullptr);
    poll_for(1);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0].port, in);
    // A packet whose port has gone is thrown away on reading and counted as dropped, just like one
    // that did not fit.
    EXPECT_EQ(zam_midi::ring_dropped(), 1u);
}

TEST_F(Ring, ReaderCopiesThePacketOut) {
    unsigned char note[] = {0x90, 7, 7};
    sysmidi_enqbigpacket(in, note, 0, 3, 1);
    t_midiportinfo *port = nullptr;
    unsigned char *data = nullptr;
    double time = 0;
    t_atom_long length = 0;
    ASSERT_EQ(sysmidi_rcvpacket(&port, &data, &time, &length), 0);
    EXPECT_EQ(port, in);
    ASSERT_EQ(length, 3);
    // Writing the ring full again does not change the bytes handed out.
    std::vector<unsigned char> fill(1000, 0xAA);
    // 200 packets of 1000 bytes are more than the ring holds, so the place of the packet just read
    // is written over. The pointer handed out must still show 0x90 and 7, not 0xAA.
    for (int i = 0; i < 200; i++) zam_midi::ring_put(in->p_id, fill.data(), 0, 1000, true);
    EXPECT_EQ(data[0], 0x90);
    EXPECT_EQ(data[1], 7);
    EXPECT_EQ(sysmidi_rcvpacket(&port, &data, &time, &length), 0);
    EXPECT_EQ(length, 1000);
}

namespace {
// ---- The port pop-up menu, on a display (tests named *Window.*). ----

// A focused window of the program: the toolkit closes the menus of a
// program in the background.
class MidiPortMenuWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping ends SetUp here, but TearDown still runs, with window and gui both empty.
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        window = std::make_unique<juce::DocumentWindow>("midi", juce::Colours::grey, 0);
        window->setBounds(300, 300, 200, 100);
        window->setVisible(true);
        ASSERT_TRUE(wintest::pump_until([&] { return window->isShowing(); }));
        ASSERT_TRUE(xt.take_focus(*window));
        // The middle of the window, which runs from 300 to 500 across and 300 to 400 down. The
        // menu's expected position is measured from this point.
        xt.move_to({400, 350});
        wintest::settle(10);
    }
    void TearDown() override {
        // The window goes first, while the toolkit is still running, and the toolkit last.
        window.reset();
        wintest::settle();
        gui.reset();
    }
    // Opens the menu, records its items and window, and clicks the item of
    // that text (none: Escape).
    short open(bool input, short flags, t_midiportinfo **port, const char *pick) {
        wintest::MenuChooser c;
        c.xt = &xt;
        c.pick = pick ? pick : "";
        short r = 0;
        // Without a window manager the display can take the focus away as
        // a menu opens, and the toolkit then closes it before it was ever
        // seen: such a menu is shown again.
        for (int attempt = 0; attempt < 3 && !c.seen; attempt++) {
            // The dialog call returns only when the menu has closed, so the chooser has to work
            // from a timer, every 40 ms, while that call is running.
            c.startTimer(40);
            r = input ? sysmidi_inputdialog(nullptr, flags, port) : sysmidi_outputdialog(nullptr, flags, port);
            c.stopTimer();
            if (!c.seen) wintest::settle(10);
        }
        // Copied because the chooser ends with this function and the tests look at the menu
        // afterwards.
        items = c.items;
        bounds = c.bounds;
        seen = c.seen;
        return r;
    }
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    std::unique_ptr<juce::DocumentWindow> window;
    wintest::XTest xt;
    std::vector<wintest::MenuItemView> items;
    juce::Rectangle<int> bounds;
    bool seen = false;
};

std::vector<std::string> texts_of(const std::vector<wintest::MenuItemView> &items) {
    std::vector<std::string> out;
    for (const auto &i : items) out.push_back(i.text);
    return out;
}

TEST_F(MidiPortMenuWindow, ThePortMenuListsThePortsAndStoresTheChoice) {
    t_midiportinfo *p1 = in_port("loopback 1"), *p2 = in_port("loopback 2");
    ASSERT_TRUE(p1 && p2);
    // With "All Devices by Channel": the current port marked.
    t_midiportinfo *port = p1;
    // Returns 1 when an item was chosen. The port passed in decides which item is ticked, and is
    // then replaced by the choice.
    EXPECT_EQ(open(true, 0, &port, "loopback 2"), 1);
    ASSERT_TRUE(seen);
    EXPECT_EQ(texts_of(items), (std::vector<std::string>{"All Devices by Channel", "loopback 1", "loopback 2"}));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].ticked);
    EXPECT_TRUE(items[1].ticked);
    EXPECT_EQ(port, p2);
    // 50 pixels left of the mouse.
    EXPECT_NEAR(bounds.getX(), 350, 3);
    // "All Devices by Channel" stores no port.
    port = p2;
    EXPECT_EQ(open(true, 0, &port, "All Devices by Channel"), 1);
    EXPECT_EQ(port, nullptr);
    // Without the first item; Escape chooses nothing and keeps the port.
    port = p2;
    EXPECT_EQ(open(true, 1, &port, nullptr), 0);
    EXPECT_EQ(texts_of(items), (std::vector<std::string>{"loopback 1", "loopback 2"}));
    EXPECT_TRUE(items[1].ticked);
    EXPECT_EQ(port, p2);
    // The output list.
    t_midiportinfo *out = nullptr;
    // Looked up by position and then picked by its name, since the chooser finds items by their
    // text.
    t_midiportinfo *second = sysmidi_indextoport(1, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(open(false, 1, &out, second->p_name->s_name), 1);
    ASSERT_GE(items.size(), 2u);
    EXPECT_TRUE(items[0].ticked) << "no current port: the first item";
    EXPECT_EQ(out, second);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The same path as prefs_folder, so the file written here is the one
    // StopWritesEveryDriversPreferenceFile reads back.
    const std::string folder = std::string(zam_test_private_config()) + "/ZamUlk Folder";
    std::filesystem::create_directories(folder);
    {
        // The inner block closes the file, and so writes it out, before the kernel starts and
        // reads it.
        std::ofstream f(folder + "/midi@loopmidi.txt");
        // "createport" has to come before the other lines about "extra", which need the port to
        // exist. The last line is addressed to "#N" and is there to be refused.
        f << "zam midi driverselect \"\";\n"
             "#SM portabbrev innum \"loopback 2\" 5;\n"
             "#SM portoffset innum \"loopback 2\" 32;\n"
             "#SM createport outnum extra;\n"
             "#SM portabbrev outnum extra 3;\n"
             "#SM portenable extra 0 1;\n"
             "#N dangerous;\n";
    }
    return zam_test_run_started(&s_startup_posts);
}
