// The MIDI input and output objects, through the loopback driver: input
// objects hear packets of the loopback input ports through the ring and the
// scheduler poll, and output objects send through the driver, whose bytes
// come back out of the ring as packets of the input port of the same name.
//
// This program runs from build/testapps/midi, whose "mididrivers" folder
// holds the loopback driver.  Its preference file gives the ports letters
// and channel offsets: "loopback 1" is a (channels 1-16), "loopback 2" is b
// (channels 17-32), inputs and outputs alike.
#include "builtin_test_support.h"

#include "midisystem/ring/midiring_internal.h"

#include "zam/zam.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using builtin_test::Obj;
using builtin_test::out;

namespace {

PostCapture *s_startup_posts = nullptr;

t_midiportinfo *in_port(const char *name) { return sysmidi_idtoport(sysmidi_nametoid(gensym(name), 1), 1); }

// Everything waiting in the ring goes to the input objects.
void pump() {
    for (int i = 0; i < 1000 && zam_midi::ring_waiting() > 0; i++) sched_poll();
}

// Every packet waiting in the ring, as "port:b1 b2 ...", taken straight out
// of the ring (the input objects hear none of them).
std::string packets() {
    std::string s;
    t_midiportinfo *port = nullptr;
    unsigned char *data = nullptr;
    double time = 0;
    t_atom_long length = 0;
    while (sysmidi_rcvpacket(&port, &data, &time, &length) == 0) {
        if (!s.empty()) s += ", ";
        s += port->p_name == gensym("loopback 1") ? "a:" : port->p_name == gensym("loopback 2") ? "b:" : "?:";
        for (t_atom_long i = 0; i < length; i++) s += (i ? " " : "") + std::to_string(data[i]);
    }
    return s;
}

// A packet from the driver thread's side: appended to an input port's ring.
struct Packet {
    char port; // 'a' or 'b'
    std::vector<unsigned char> bytes;
};

void feed(const Packet &p) {
    t_midiportinfo *port = in_port(p.port == 'a' ? "loopback 1" : "loopback 2");
    ASSERT_NE(port, nullptr);
    std::vector<unsigned char> b = p.bytes;
    sysmidi_enqbigpacket(port, b.data(), 0, static_cast<t_atom_long>(b.size()), 1);
}

class MidiObjects : public ::testing::Test {
protected:
    void SetUp() override {
        pump();
        packets();
        out();
        // Every port starts from its first status byte.
        for (const char *n : {"loopback 1", "loopback 2"}) {
            t_midiportinfo *p = in_port(n);
            if (p) p->p_status = -1, p->p_sysex = 0;
        }
    }
};

struct InCase {
    const char *box;
    std::vector<Packet> packets;
    const char *expected; // "outlet:value" in the order sent
};

TEST_F(MidiObjects, InputObjectsFilterByPortAndChannelAndReportRightToLeft) {
    const std::vector<InCase> cases = {
        // Port b, channel 2: only channel 2 of port b, velocity before pitch.
        {"notein b 2", {{'a', {0x91, 60, 100}}, {'b', {0x91, 61, 90}}, {'b', {0x90, 62, 1}}}, "1:90, 0:61"},
        // All ports, absolute channels: channel 1 of port b is 17.
        {"notein", {{'a', {0x90, 60, 100}}, {'b', {0x90, 61, 5}}}, "2:1, 1:100, 0:60, 2:17, 1:5, 0:61"},
        // An absolute channel without a port: channel 1 of the second port.
        {"notein 17", {{'a', {0x90, 60, 100}}, {'b', {0x90, 61, 5}}}, "1:5, 0:61"},
        // A named port without a channel reports channels within the port.
        {"notein b", {{'b', {0x93, 61, 5}}}, "2:4, 1:5, 0:61"},
        {"notein", {{'a', {0x80, 60, 64}}}, "2:1, 1:0, 0:60"},
        // Running status carries on over packets.
        {"notein 1", {{'a', {0x90, 60, 100}}, {'a', {62, 0}}}, "1:100, 0:60, 1:0, 0:62"},
        {"ctlin 7", {{'a', {0xB0, 7, 100}}, {'a', {0xB0, 8, 1}}}, "1:1, 0:100"},
        {"ctlin", {{'a', {0xB2, 10, 20}}}, "2:3, 1:10, 0:20"},
        {"ctlin 128", {{'a', {0xB0, 0, 5}}, {'a', {0xB0, 1, 5}}}, "1:1, 0:5"},
        {"ctlin 200", {{'a', {0xB0, 4, 5}}}, "2:1, 1:4, 0:5"},
        {"polyin 60 1", {{'a', {0xA0, 60, 30}}, {'a', {0xA0, 61, 30}}, {'a', {0xA1, 60, 30}}}, "0:30"},
        {"polyin", {{'b', {0xA0, 60, 30}}}, "2:17, 1:60, 0:30"},
        {"pgmin", {{'a', {0xC0, 0}}, {'a', {0xC5, 127}}}, "1:1, 0:1, 1:6, 0:128"},
        {"touchin 2", {{'a', {0xD1, 40}}, {'a', {0xD0, 41}}}, "0:40"},
        {"bendin a", {{'a', {0xE0, 0, 64}}, {'b', {0xE0, 0, 65}}}, "1:1, 0:64"},
        {"bendin b 1", {{'b', {0xE0, 5, 70}}, {'a', {0xE0, 5, 71}}}, "0:70"},
        {"midiin", {{'a', {0x90, 60, 100}}, {'b', {0x90, 1, 2}}}, "0:144, 0:60, 0:100"},
        {"midiin 1", {{'a', {0x90, 60, 100}}, {'b', {0x90, 1, 2}}}, "0:144, 0:1, 0:2"},
        {"midiin b", {{'b', {0xC0, 3}}}, "0:192, 0:3"},
        {"rtin", {{'a', {0xF8}}, {'a', {0x90, 1, 2}}, {'a', {0xFA}}}, "0:248, 0:250"},
        {"sysexin", {{'a', {0xF0, 1, 2}}, {'a', {3, 0xF7}}, {'a', {0x90, 1, 1}}}, "0:240, 0:1, 0:2, 0:3, 0:247"},
    };
    for (const InCase &c : cases) {
        SetUp();
        Obj o(c.box);
        ASSERT_TRUE(o) << c.box;
        for (const Packet &p : c.packets) feed(p);
        pump();
        EXPECT_EQ(out(), c.expected) << c.box;
    }
}

TEST_F(MidiObjects, EnablePortMessagesAndTheNumberFilterChangeWhatIsHeard) {
    struct Case {
        const char *box;
        std::vector<const char *> messages;
        std::vector<Packet> packets;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"notein 1", {"enable 0"}, {{'a', {0x90, 60, 100}}}, ""},
        {"notein 1", {"enable 0", "enable 1"}, {{'a', {0x90, 60, 100}}}, "1:100, 0:60"},
        // "port" keeps the channel (1 within the new port).
        {"notein a 1", {"port b"}, {{'a', {0x90, 1, 1}}, {'b', {0x90, 2, 2}}}, "1:2, 0:2"},
        // Any other symbol names a port too; a name that is no port changes nothing.
        {"notein a 1", {"b", "nosuchport"}, {{'b', {0x90, 3, 3}}}, "1:3, 0:3"},
        {"midiin", {"port b"}, {{'a', {0xF6}}, {'b', {0xF6}}}, "0:246"},
        {"midiin", {"enable 0"}, {{'a', {0xF6}}}, ""},
        // With a filter set, the value goes out of the leftmost outlet alone.
        {"ctlin", {"set 9"}, {{'a', {0xB0, 8, 1}}, {'a', {0xB0, 9, 2}}}, "2:1, 0:2"},
    };
    for (const Case &c : cases) {
        SetUp();
        Obj o(c.box);
        ASSERT_TRUE(o) << c.box;
        for (const char *m : c.messages) o.send(m);
        for (const Packet &p : c.packets) feed(p);
        pump();
        EXPECT_EQ(out(), c.expected) << c.box;
    }
}

TEST_F(MidiObjects, OutletsAndAssistanceFollowTheArguments) {
    struct Case {
        const char *box;
        long outlets;
        std::vector<const char *> texts;
    };
    const std::vector<Case> cases = {
        {"notein", 3, {" Pitch", " Velocity", " MIDI Channel"}},
        {"notein 3", 2, {" Pitch", " Velocity"}},
        {"ctlin 7", 2, {" Controller Value", " MIDI Channel"}},
        {"ctlin 7 1", 1, {" Controller Value"}},
        {"ctlin", 3, {" Controller Value", " Controller Number", " MIDI Channel"}},
        {"polyin 60", 2, {" Key Pressure", " MIDI Channel"}},
        {"pgmin", 2, {" Program Change", " MIDI Channel"}},
        {"bendin 1", 1, {" Pitch Bend Amount"}},
        {"midiin", 1, {" Raw MIDI Messages"}},
        {"rtin", 1, {" Incoming MIDI Clock Messages"}},
        {"sysexin", 1, {" System-Exclusive Messages"}},
    };
    for (const Case &c : cases) {
        Obj o(c.box);
        ASSERT_TRUE(o) << c.box;
        EXPECT_EQ(o.outlets(), c.outlets) << c.box;
        for (size_t i = 0; i < c.texts.size(); i++) EXPECT_EQ(o.assist(2, static_cast<long>(i)), c.texts[i]) << c.box;
        EXPECT_EQ(o.assist(1, 0), " port Message Sets MIDI Input Port/Device");
    }
}

struct OutCase {
    const char *box;
    std::vector<std::pair<long, const char *>> steps; // inlet, message
    const char *expected;                             // packets as they come back
};

TEST_F(MidiObjects, OutputObjectsSendTheExactBytes) {
    const std::vector<OutCase> cases = {
        {"noteout 1", {{1, "100"}, {0, "60"}}, "a:144 60 100"},
        {"noteout 3", {{0, "60"}}, "a:146 60 0"},
        // Channels above 16 choose the next port, unless a port was named.
        {"noteout 17", {{0, "60"}}, "b:144 60 0"},
        {"noteout a 17", {{0, "60"}}, "a:144 60 0"},
        {"noteout", {{2, "18"}, {0, "60"}, {2, "1"}, {0, "61"}}, "b:145 60 0, a:144 61 0"},
        // Values are clipped to 0 .. 127, channels to 1 .. the number of channels.
        {"noteout", {{1, "200"}, {0, "200"}, {0, "-5"}}, "a:144 127 127, a:144 0 127"},
        {"noteout", {{2, "99"}, {0, "1"}, {2, "-4"}, {0, "2"}}, "b:159 1 0, a:144 2 0"},
        {"bendout", {{0, "64"}}, "a:224 0 64"},
        {"bendout 2", {{0, "0"}, {0, "127"}}, "a:225 0 0, a:225 0 127"},
        {"ctlout", {{0, "10"}}, "a:176 1 10"},
        {"ctlout 7 2", {{0, "10"}, {1, "300"}, {0, "11"}}, "a:177 7 10, a:177 127 11"},
        {"ctlout 0", {{0, "5"}}, "a:176 0 5"},
        {"polyout 60 1", {{0, "30"}}, "a:160 60 30"},
        {"polyout", {{0, "30"}}, "a:160 0 30"},
        {"pgmout", {{0, "1"}, {0, "1.9"}, {0, "0"}, {0, "128"}}, "a:192 0, a:192 0, a:192 0, a:192 127"},
        {"pgmout 17", {{0, "5"}, {1, "2"}, {0, "6"}}, "b:192 4, a:193 5"},
        {"touchout 3", {{0, "5"}}, "a:210 5"},
        {"midiout", {{0, "144 60 x 100"}}, "a:144, a:60, a:100"},
        {"midiout b", {{0, "248"}, {0, "250.5"}}, "b:248, b:250"},
        {"noteout 1", {{0, "enable 0"}, {0, "60"}, {0, "enable 1"}, {0, "61"}}, "a:144 61 0"},
        {"midiout", {{0, "enable 0"}, {0, "60"}}, ""},
        // "port" fixes the port; the channel no longer moves it.
        {"noteout", {{0, "port b"}, {2, "1"}, {0, "60"}}, "b:144 60 0"},
    };
    for (const OutCase &c : cases) {
        packets();
        Obj o(c.box);
        ASSERT_TRUE(o) << c.box;
        for (const auto &s : c.steps) o.send(s.first, s.second);
        EXPECT_EQ(packets(), c.expected) << c.box;
    }
}

TEST_F(MidiObjects, OutputInletsAndAssistance) {
    struct Case {
        const char *box;
        long inlets;
        std::vector<const char *> texts;
    };
    const std::vector<Case> cases = {
        {"noteout", 3, {" Pitch", " Velocity (0 for Note-off)", " MIDI Channel"}},
        {"ctlout", 3, {" Controller Value", " Controller Number", " MIDI Channel"}},
        {"polyout", 3, {" Key Pressure", " Key Number", " MIDI Channel"}},
        {"pgmout", 2, {" Program Change", " MIDI Channel"}},
        {"touchout", 2, {" After Touch", " MIDI Channel"}},
        {"bendout", 2, {" Pitch Bend Amount", " MIDI Channel"}},
        {"midiout", 1, {" Raw MIDI Messages"}},
    };
    for (const Case &c : cases) {
        Obj o(c.box);
        ASSERT_TRUE(o) << c.box;
        EXPECT_EQ(o.inlets(), c.inlets) << c.box;
        EXPECT_EQ(o.outlets(), 0) << c.box;
        for (size_t i = 0; i < c.texts.size(); i++) EXPECT_EQ(o.assist(1, static_cast<long>(i)), c.texts[i]) << c.box;
        // Every inlet but the leftmost is cold.
        method info = zgetfn(o.x, gensym("inletinfo"));
        if (c.inlets > 1) {
            ASSERT_TRUE(info);
            char hot = 0, cold = 0;
            info(o.x, nullptr, static_cast<t_ptr_int>(0), &hot);
            info(o.x, nullptr, static_cast<t_ptr_int>(1), &cold);
            EXPECT_EQ(hot, 0);
            EXPECT_EQ(cold, 1);
        }
    }
}

TEST_F(MidiObjects, InputAndOutputObjectsMeetThroughTheLoopback) {
    Obj in("notein b 3");
    Obj cin("ctlin 7");
    Obj noteout("noteout 19");
    Obj ctlout("ctlout 7 1");
    ASSERT_TRUE(in && cin && noteout && ctlout);
    noteout.send(1, "99");
    noteout.send("64");
    ctlout.send("42");
    pump();
    EXPECT_EQ(out(), "1:99, 0:64, 1:1, 0:42");
}

TEST_F(MidiObjects, BadArgumentsMakeNoObject) {
    for (const char *box : {"notein a x", "ctlin 7 x", "noteout 2.5", "midiin b q", "bendout a 1 y"}) {
        PostCapture posts;
        Obj o(box);
        EXPECT_FALSE(o) << box;
        const std::string cls = std::string(box).substr(0, std::string(box).find(' '));
        EXPECT_TRUE(posts.has(cls + ": bad argument")) << box << "\n" << posts.dump();
    }
    // An unfilled abstraction argument counts as 1; with three arguments it
    // stands for the port and is skipped.
    Obj unfilled("notein #1");
    ASSERT_TRUE(unfilled);
    EXPECT_EQ(unfilled.outlets(), 2);
    Obj skipped("ctlin #1 7 1");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped.outlets(), 1);
    // tcin is registered but makes nothing.
    Obj tc("tcin");
    EXPECT_FALSE(tc);
}

TEST_F(MidiObjects, DeletedPortIsReplacedByItsLetterElseTheFirstPort) {
    t_midiportinfo *gone = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("gone"), nullptr, 1, 1);
    t_midiportinfo *spare = sysmidi_createport(sysmidi_uniqueid(), 0, gensym("spare"), nullptr, 1, 1);
    ASSERT_TRUE(gone && spare);
    gone->p_abbrev = 3;
    spare->p_abbrev = 3;
    spare->p_offset = 48;
    Obj o("midiin c");
    ASSERT_TRUE(o);
    static t_symbol *const s_deleted = gensym("inportdeleted");
    // The port system removes the port from its list, then tells the objects.
    sysmidi_deleteport(gensym("gone"), 1);
    object_method(o.x, s_deleted, gone);
    feed({'a', {0xF6}});
    sysmidi_enqbigpacket(spare, std::vector<unsigned char>{0xF4}.data(), 0, 1, 1);
    pump();
    EXPECT_EQ(out(), "0:244");
    sysmidi_deleteport(gensym("spare"), 1);
    object_method(o.x, s_deleted, spare);
    feed({'a', {0xF6}});
    pump();
    EXPECT_EQ(out(), "0:246");
}

// A host of the plug-in edition hands out the ports; port messages are
// ignored then.
struct t_host {
    t_object ob;
};
t_class *s_host_class;
void *host_new() { return object_alloc(s_host_class); }
void *host_inport(t_host *) { return in_port("loopback 2"); }
void *host_outport(t_host *) { return sysmidi_idtoport(sysmidi_nametoid(gensym("loopback 2"), 0), 0); }

TEST_F(MidiObjects, HostOfThePatcherChoosesThePorts) {
    if (!s_host_class) {
        s_host_class = class_new("midihosttest", as_method(host_new), nullptr, sizeof(t_host), nullptr, 0, 0);
        class_addmethod(s_host_class, as_method(host_inport), "midiinport", A_CANT, 0);
        class_addmethod(s_host_class, as_method(host_outport), "midioutport", A_CANT, 0);
        class_register(gensym("nobox"), s_host_class);
    }
    auto *host = static_cast<t_object *>(object_alloc(s_host_class));
    auto *patcher = static_cast<t_object *>(object_alloc(s_host_class));
    ASSERT_TRUE(host && patcher);
    object_obex_store(patcher, gensym("##pluginterface##"), host);
    t_symbol *P = gensym("#P");
    t_object *saved = P->s_thing;
    P->s_thing = patcher;
    {
        Obj in("notein a 1");
        Obj out_obj("noteout a 1");
        Obj raw("midiin");
        P->s_thing = saved;
        ASSERT_TRUE(in && out_obj && raw);
        // (Objects made with "#P" bound are messaged directly.)
        t_atom a;
        atom_setsym(&a, gensym("a"));
        typedmess(in.x, gensym("port"), 1, &a);
        feed({'a', {0x90, 1, 1}});
        feed({'b', {0x90, 2, 2}});
        pump();
        // The raw input objects hear a packet before the channel objects.
        EXPECT_EQ(out(), "0:144, 0:2, 0:2, 1:2, 0:2");
        typedmess(out_obj.x, gensym("port"), 1, &a);
        atom_setlong(&a, 60);
        typedmess(out_obj.x, ps_int, 1, &a);
        EXPECT_EQ(packets(), "b:144 60 0");
    }
    P->s_thing = saved;
    object_free(patcher); // its record frees the host with it
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string folder = std::string(zam_test_private_config()) + "/ZamUlk Folder";
    std::filesystem::create_directories(folder);
    {
        std::ofstream f(folder + "/midi@loopmidi.txt");
        for (const char *dir : {"innum", "outnum"}) {
            f << "#SM portabbrev " << dir << " \"loopback 1\" 1;\n"
              << "#SM portoffset " << dir << " \"loopback 1\" 0;\n"
              << "#SM portabbrev " << dir << " \"loopback 2\" 2;\n"
              << "#SM portoffset " << dir << " \"loopback 2\" 16;\n";
        }
    }
    return zam_test_run_started(&s_startup_posts);
}
