// The MIDI Setup window's table: one row per port of the loopback driver
// (inputs, then outputs), its cells, menus and row colours, edits written
// into the port records (and felt by the loopback), ports made and deleted
// while a table shows them, on this thread and on another, and the MIDI
// system's automatic set-up.  On a display (tests named *Window.*, run
// under xvfb-run): the window opened from its menu command and listed in
// the Window menu, the On box and the pop-up menus driven by the display's
// own input, ports coming and going while it shows, the redraw after the
// automatic set-up, and the window reopening where it was closed.
//
// This program runs from build/testapps/midi, whose "mididrivers" folder
// holds the loopback driver (ports "loopback 1" and "loopback 2" both ways).
#include "zam_test_support.h"
#include "patcher_tree_support.h"
#include "notify_listener.h"
#include "program_interface.h"
#include "window_test_support.h"
#include "menu_chooser.h"

#include "jpatcherlib/midisetup/midisetup_internal.h"
#include "jpatcherlib/tableview/component/DataTableComponent.h"
#include "jpatcherlib/tableview/component/DataViewComponent.h"
#include "jpatcherlib/tableview/tableview_internal.h"
#include "midisystem/ring/midiring_internal.h"

#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_views.h"
#include "zam/zam_midisetup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zam_midisetup;

namespace {

PostCapture *s_startup_posts = nullptr;

t_symbol *S(const char *s) { return gensym(s); }

// The name is first turned into a port id and the id into the record, with 1 for inputs and 0 for
// outputs, since the loopback uses the same names both ways. The lookup is repeated on every call,
// so a test can ask again after a deletion and expect null.
t_midiportinfo *in_port(const char *name) { return sysmidi_idtoport(sysmidi_nametoid(S(name), 1), 1); }
t_midiportinfo *out_port(const char *name) { return sysmidi_idtoport(sysmidi_nametoid(S(name), 0), 0); }

// The target is whatever object is bound to the symbol #SM. A failed assertion here leaves just
// this helper, not the test that called it. An empty argument list is passed as a count of 0 with
// a null pointer.
void sm(const char *msg, std::vector<t_atom> args = {}) {
    t_object *x = S("#SM")->s_thing;
    ASSERT_NE(x, nullptr);
    object_method_typed(x, S(msg), static_cast<t_atom_long>(args.size()), args.empty() ? nullptr : args.data(),
                        nullptr);
}

std::vector<t_atom> names(std::initializer_list<const char *> l) {
    std::vector<t_atom> v;
    for (const char *s : l) {
        t_atom a;
        atom_setsym(&a, S(s));
        v.push_back(a);
    }
    return v;
}

// Creating takes two symbols, the port's name and then loopmidi, while deleting takes the name
// alone. The direction lies in the message name, so an input and an output may share a name.
void create_port(bool input, const char *name) { sm(input ? "createinport" : "createoutport", names({name, "loopmidi"})); }
void delete_port(bool input, const char *name) { sm(input ? "deleteinport" : "deleteoutport", names({name})); }

// The loopback driver's four ports on, without letter, offset or dimming;
// false when one is missing.
bool reset_loopback_ports() {
    // The port records outlive a single test, so a letter, offset or switched-off state left by
    // one test would show up in the next one's table unless it is wiped here first.
    for (const char *n : {"loopback 1", "loopback 2"})
        for (bool in : {true, false}) {
            t_midiportinfo *p = in ? in_port(n) : out_port(n);
            // Returns at the first missing port, with the ports visited before it already reset.
            // Both fixtures assert on the result before they build anything.
            if (!p) return false;
            p->p_enabled = 1;
            p->p_abbrev = 0;
            p->p_offset = 0;
            p->p_data1 = 0;
        }
    return true;
}

// An object that records the ports it is told were deleted.
struct Listener {
    // The object header comes first, so that the block returned by object_alloc can be used both
    // as a t_object and as a Listener.
    t_object ob;
};
t_class *s_listener_class = nullptr;
// Shared by every listener object. The pointers are kept for comparison and must not be followed,
// because the ports they name are gone by the time a test looks.
std::vector<t_midiportinfo *> s_heard;
void *listener_new(t_symbol *, long, t_atom *) { return object_alloc(s_listener_class); }
void listener_deleted(Listener *, t_midiportinfo *port) { s_heard.push_back(port); }
// Registers the class once per process, with s_listener_class as the guard. listener_new allocates
// from that pointer, so this has to run before a box of the class is made. The box name space lets
// newobject_fromboxtext find it by name, and A_CANT lets the raw port pointer through as an
// argument.
void listener_class() {
    if (s_listener_class) return;
    t_class *c = class_new("msetup_listener", as_method(listener_new), nullptr, sizeof(Listener), nullptr, A_GIMME, 0);
    class_addmethod(c, as_method(listener_deleted), "inportdeleted", A_CANT, 0);
    class_register(S("box"), c);
    s_listener_class = c;
}

// Each entry is released before the next is taken, until nothing more is handed out. Bytes left
// behind by an earlier send would otherwise be counted by a later look at ring_waiting.
void drain_ring() {
    zam_midi::Taken t;
    while (zam_midi::ring_take(&t, 1e12)) zam_midi::ring_release();
}

// Cells of a table, read as the table reads them.
struct Table {
    // Borrowed from the viewer, which make() looks up. It is of no use once the patcher holding
    // the viewer is freed.
    t_jdataview *dv;
    // The buffer starts as "unset", so a call that writes nothing can be told from one that writes
    // an empty string, which is what the On column is expected to give.
    std::string text(const char *col, void *row) const {
        char buf[256] = "unset";
        jdataview_getcelltext(dv, S(col), row, buf, sizeof buf);
        return buf;
    }
    // The atom starts at -99 and the count at 0, so a cell without a value gives count 0 instead
    // of a number that looks real. For the offset column the value is a menu position: an offset
    // of 32 reads as 2.
    t_atom_long value(const char *col, void *row, t_atom_long *count = nullptr) const {
        t_atom a;
        atom_setlong(&a, -99);
        t_atom_long n = 0;
        jdataview_getcellvalue(dv, S(col), row, &n, &a);
        if (count) *count = n;
        return atom_getlong(&a);
    }
    // Asks for a cell's menu with space for room entries and returns them as text. n goes in as
    // the room and comes back as the number of entries written. Four spare atoms follow the room,
    // and every atom is first marked "untouched" so that writing too far can be seen.
    std::vector<std::string> menu(const char *col, void *row, t_atom_long room, bool *allenabled = nullptr) const {
        std::vector<t_atom> items(static_cast<size_t>(room) + 4);
        for (t_atom &a : items) atom_setsym(&a, S("untouched"));
        t_atom_long n = room;
        char *en = nullptr;
        jdataview_getcellmenu(dv, S(col), row, &n, items.data(), &en);
        std::vector<std::string> out;
        bool all = true;
        for (t_atom_long i = 0; i < n; i++) {
            char buf[32];
            // An entry can be a symbol or a number. Both become text, so that letters and offsets
            // are compared in the same way, the number 32 as "32".
            if (atom_gettype(&items[static_cast<size_t>(i)]) == A_SYM)
                std::snprintf(buf, sizeof buf, "%s", atom_getsym(&items[static_cast<size_t>(i)])->s_name);
            else std::snprintf(buf, sizeof buf, "%d", static_cast<int>(atom_getlong(&items[static_cast<size_t>(i)])));
            out.push_back(buf);
            // A missing array of flags counts as not enabled, so the caller's result is true just
            // when flags came back and each one is set.
            if (!en || !en[i]) all = false;
        }
        // Looks at the first atom after the returned entries. With room 5 and five letters
        // written, that is the sixth of nine atoms, and it must still hold its mark.
        EXPECT_EQ(atom_getsym(&items[static_cast<size_t>(n)]), S("untouched")) << col << ": written past the room";
        // The array of flags is allocated by the call and handed over, so it is freed here after
        // the last read.
        if (en) sysmem_freeptr(en);
        // An empty menu reports false, so a test that expects enabled entries cannot pass on a
        // menu with none.
        if (allenabled) *allenabled = all && n > 0;
        return out;
    }
    void set(const char *col, void *row, t_atom_long v) const {
        t_atom a;
        atom_setlong(&a, v);
        jdataview_setcellvalue(dv, S(col), row, 1, &a);
    }
};

// A device viewer in a patcher of its own (no window), over the loopback
// driver's ports as they are at the start of each test.
class MidiSetup : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body but still run TearDown. The
    // viewer's class has to be set up before make() creates a box of it in the patcher.
    void SetUp() override {
        ASSERT_NE(sysmidi_getinstance(), nullptr);
        ASSERT_TRUE(reset_loopback_ports()) << "the loopback driver is loaded";
        midisetup_initclass();
        p = treetest::load_text(
            "{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 50.0, 60.0, 400.0, 300.0 ], \"boxes\" : [ ], "
            "\"lines\" : [ ] } }");
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override {
        // The pointer is null when SetUp stopped early. The patcher goes first and takes the
        // viewer with it, so the ports deleted below are no longer shown by a table.
        if (p) object_free(p);
        EXPECT_EQ(current_viewer(), nullptr) << "the viewer goes with its patcher";
        // A port that a test made and left, as the one with the "threaded" port does, would add a
        // fifth row to the next test's table, so it is removed here.
        for (const char *n : {"extra in", "threaded"})
            if (in_port(n)) sysmidi_deleteport(S(n), 1);
        drain_ring();
    }
    // Makes the viewer box from its text form and points the table helper at its data view. The
    // patcher owns the box, so tests do not free it. The class name is checked before the cast,
    // since a different object would be read with the wrong layout.
    t_deviceviewer *make() {
        t_object *b = newobject_sprintf(p, "@zamclass deviceviewer @patching_rect 0. 0. 400. 300.");
        EXPECT_NE(b, nullptr);
        if (!b) return nullptr;
        EXPECT_EQ(object_classname(b), S("deviceviewer"));
        auto *x = reinterpret_cast<t_deviceviewer *>(b);
        table.dv = x->dv;
        return x;
    }
    // The row showing the port, or null.
    t_devdisplay *row_for(t_deviceviewer *x, t_midiportinfo *port) {
        for (t_devdisplay *r : viewer_rows(x))
            if (row_port(r) == port) return r;
        return nullptr;
    }
    // Joins kind and name in row order, as in "input loopback 1", so one comparison covers which
    // ports are shown, their direction and their order.
    std::vector<std::string> listed(t_deviceviewer *x) {
        std::vector<std::string> out;
        for (t_devdisplay *r : viewer_rows(x)) out.push_back(table.text("kind", r) + " " + table.text("name", r));
        return out;
    }

    t_object *p = nullptr;
    Table table{nullptr};
};

using Texts = std::vector<std::string>;

TEST_F(MidiSetup, TheTableListsInputsThenOutputsWithTheirColumns) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(current_viewer(), x);
    EXPECT_EQ(listed(x), (Texts{"input loopback 1", "input loopback 2", "output loopback 1", "output loopback 2"}));
    // lo and hi are the limits between which the column's width can be changed; width is the one
    // it starts with.
    struct Col {
        const char *name, *label;
        t_atom_long width, lo, hi, hideable;
    } cols[] = {{"kind", "Type", 50, 40, 80, 0},
                {"enable", "On", 29, 21, 50, 0},
                {"name", "Name", 180, 50, 280, 1},
                {"abbrev", "Abbrev", 60, 30, 140, 1},
                {"offset", "Offset", 60, 30, 100, 0}};
    ASSERT_EQ(jdataview_getnumcolumns(x->dv), 5);
    for (t_atom_long i = 0; i < 5; i++) {
        const Col &k = cols[i];
        t_jcolumn *c = jdataview_getnthcolumn(x->dv, i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(jcolumn_getname(c), S(k.name));
        EXPECT_EQ(jcolumn_getlabel(c), S(k.label)) << k.name;
        EXPECT_EQ(jcolumn_getwidth(c), k.width) << k.name;
        EXPECT_EQ(jcolumn_getminwidth(c), k.lo) << k.name;
        EXPECT_EQ(jcolumn_getmaxwidth(c), k.hi) << k.name;
        EXPECT_EQ(jcolumn_gethideable(c), k.hideable) << k.name;
    }
    // The attributes' defaults, the model's row height and the box's table.
    EXPECT_NEAR(x->outstripe2.red, .933, 1e-6);
    // The height is checked twice, on the box's attribute and on the data view, because the value
    // has to travel from the first to the second.
    EXPECT_EQ(x->rowheight, 18);
    EXPECT_EQ(jdataview_getheight(x->dv), 18);
    EXPECT_EQ(object_attr_getobj(&x->box.b_ob, S("dv")), reinterpret_cast<t_object *>(x->dv));
}

TEST_F(MidiSetup, CellsShowThePortRecords) {
    // The records are changed before the viewer is made, so the new table has to pick up what is
    // already there and not just later edits.
    in_port("loopback 2")->p_abbrev = 3;
    in_port("loopback 2")->p_offset = 32;
    out_port("loopback 1")->p_abbrev = 26;
    out_port("loopback 1")->p_offset = 304;
    out_port("loopback 2")->p_enabled = 0;
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    // Letters count from 1 with 0 for none: 3 shows as "c", 26 as "z" and 0 as "-". An offset
    // shows as it is stored, but its value is the position in steps of 16: 32 / 16 = 2 and 304 /
    // 16 = 19.
    struct Case {
        t_midiportinfo *port;
        const char *kind, *abbrev, *offset;
        t_atom_long abbrevvalue, offsetvalue, enabled;
    } cases[] = {{in_port("loopback 1"), "input", "-", "0", 0, 0, 1},
                 {in_port("loopback 2"), "input", "c", "32", 3, 2, 1},
                 {out_port("loopback 1"), "output", "z", "304", 26, 19, 1},
                 {out_port("loopback 2"), "output", "-", "0", 0, 0, 0}};
    for (const Case &k : cases) {
        t_devdisplay *r = row_for(x, k.port);
        ASSERT_NE(r, nullptr) << k.port->p_name->s_name;
        const std::string which = std::string(k.kind) + " " + k.port->p_name->s_name;
        EXPECT_EQ(table.text("kind", r), k.kind) << which;
        EXPECT_EQ(table.text("name", r), k.port->p_name->s_name) << which;
        EXPECT_EQ(table.text("abbrev", r), k.abbrev) << which;
        EXPECT_EQ(table.text("offset", r), k.offset) << which;
        EXPECT_EQ(table.text("enable", r), "") << which << ": other columns write nothing";
        t_atom_long n = 0;
        EXPECT_EQ(table.value("abbrev", r, &n), k.abbrevvalue) << which;
        EXPECT_EQ(n, 1);
        EXPECT_EQ(table.value("offset", r), k.offsetvalue) << which;
        EXPECT_EQ(table.value("enable", r), k.enabled) << which;
        // n still holds 1 from the abbreviation read above, so the 0 checked next can come only
        // from this call.
        table.value("name", r, &n);
        EXPECT_EQ(n, 0) << which << ": the name has no value";
    }
}

TEST_F(MidiSetup, MenusOfferLettersAndOffsetsWithinTheCallersRoom) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    t_devdisplay *r = viewer_rows(x).front();
    bool all = false;
    Texts letters = table.menu("abbrev", r, 64, &all);
    // One entry for no letter plus the 26 letters. The menu writes no letter as "_", while the
    // cell itself shows "-".
    ASSERT_EQ(letters.size(), 27u);
    EXPECT_EQ(letters.front(), "_");
    EXPECT_EQ(letters[1], "a");
    EXPECT_EQ(letters.back(), "z");
    EXPECT_TRUE(all) << "every entry enabled";
    Texts offsets = table.menu("offset", r, 64, &all);
    // The offsets run from 0 to 304 in steps of 16, which makes 304 / 16 + 1 = 20 entries, with 32
    // in third place.
    ASSERT_EQ(offsets.size(), 20u);
    EXPECT_EQ(offsets[2], "32");
    EXPECT_EQ(offsets.back(), "304");
    EXPECT_TRUE(all);
    // Both menus are longer than the room given here, so they must be cut to it. Table::menu also
    // checks that the atom after the last entry was left alone.
    EXPECT_EQ(table.menu("abbrev", r, 5).size(), 5u);
    EXPECT_EQ(table.menu("offset", r, 3).size(), 3u);
    EXPECT_TRUE(table.menu("name", r, 64).empty());
    // A check box and two pop-up menus.
    struct Kind {
        const char *col;
        t_atom_long kind, options;
    } kinds[] = {{"enable", 1, 0}, {"abbrev", 5, 9}, {"offset", 5, 9}, {"name", 0, 0}};
    for (const Kind &k : kinds) {
        // Both start at -1, so a call that leaves them unwritten fails even for the name column,
        // where 0 is expected.
        t_atom_long kind = -1, options = -1;
        jdataview_getcellcomponent(x->dv, S(k.col), r, &kind, &options);
        EXPECT_EQ(kind, k.kind) << k.col;
        EXPECT_EQ(options, k.options) << k.col;
    }
}

// What the menus and the On box hand back is written into the record; a
// value no menu entry stands for changes nothing.
TEST_F(MidiSetup, EditsAreStoredInThePortRecords) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    t_midiportinfo *port = in_port("loopback 2");
    t_devdisplay *r = row_for(x, port);
    ASSERT_NE(r, nullptr);
    // The cases run in order on the same port, and each expects what the one before left behind.
    // Letter 3 is stored, then 27 and -1 lie outside 0 to 26 and leave 3 in place. Offset
    // positions 2 and 19 store 32 and 304, then 20 and -1 lie outside 0 to 19 and leave 304.
    struct Case {
        const char *col;
        t_atom_long value;
        short abbrev, offset;
        const char *shown;
    } cases[] = {{"abbrev", 3, 3, 0, "c"},   {"abbrev", 27, 3, 0, "c"},  {"abbrev", -1, 3, 0, "c"},
                 {"abbrev", 0, 0, 0, "-"},   {"offset", 2, 0, 32, "32"}, {"offset", 19, 0, 304, "304"},
                 {"offset", 20, 0, 304, "304"}, {"offset", -1, 0, 304, "304"}, {"offset", 0, 0, 0, "0"}};
    for (const Case &k : cases) {
        table.set(k.col, r, k.value);
        EXPECT_EQ(port->p_abbrev, k.abbrev) << k.col << " " << k.value;
        EXPECT_EQ(port->p_offset, k.offset) << k.col << " " << k.value;
        EXPECT_EQ(table.text(k.col, r), k.shown) << k.col << " " << k.value;
    }
    // A round trip: position 2 is stored as 32 and has to read back as 2, not as the stored
    // offset.
    table.set("offset", r, 2);
    EXPECT_EQ(table.value("offset", r), 2);
    // The letter names the port for the MIDI objects.
    table.set("abbrev", r, 5);
    short abbrev = 0, found = 0;
    // The letter e is the fifth, matching the 5 written through the table. The lookup must give
    // the id of this very port and say that it found one.
    EXPECT_EQ(sysmidi_parseport(S("e"), 1, &abbrev, &found), port->p_id);
    EXPECT_EQ(found, 1);
}

// The loopback carries bytes only between enabled ports: switched off in
// the table, the input port receives nothing.
TEST_F(MidiSetup, SwitchingAPortOffStopsItsBytes) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    // The ring is emptied first, so that the count of 0 below speaks for this send alone.
    drain_ring();
    t_devdisplay *in = row_for(x, in_port("loopback 1"));
    ASSERT_NE(in, nullptr);
    table.set("enable", in, 0);
    EXPECT_EQ(in_port("loopback 1")->p_enabled, 0);
    EXPECT_EQ(table.value("enable", in), 0);
    // 0xF8 is the MIDI clock, a message of a single byte, hence the length 1 and the unused zeros.
    // The ring is read right after the call, with no waiting in between.
    sysmidi_sendbytes(out_port("loopback 1"), 1, 0xF8, 0, 0);
    EXPECT_EQ(zam_midi::ring_waiting(), 0u);
    // Sending the same byte again with the port on shows that the empty ring came from the switch
    // and not from a loopback that carries nothing.
    table.set("enable", in, 1);
    sysmidi_sendbytes(out_port("loopback 1"), 1, 0xF8, 0, 0);
    EXPECT_GT(zam_midi::ring_waiting(), 0u);
    drain_ring();
}

TEST_F(MidiSetup, InputsAndOutputsAlternateTheirOwnStripesAndDimmedPortsAreStyled) {
    // The two values must be told apart: with 4 the name is drawn in style 2, while with 3 it
    // keeps style 0 like a port with no value set.
    out_port("loopback 2")->p_data1 = 4;
    in_port("loopback 1")->p_data1 = 3;
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    struct Case {
        t_midiportinfo *port;
        t_atom_long alternate;
        // Points at the viewer's own colour, so the expected value is the one the viewer holds and
        // not a copy written out here.
        const t_jrgba *want;
        t_atom_long style;
    } cases[] = {{in_port("loopback 1"), 1, &x->instripe1, 0},   {in_port("loopback 1"), 0, &x->instripe2, 0},
                 {out_port("loopback 1"), 1, &x->outstripe1, 0}, {out_port("loopback 1"), 0, &x->outstripe2, 0},
                 {out_port("loopback 2"), 0, &x->outstripe2, 2}};
    for (const Case &k : cases) {
        t_devdisplay *r = row_for(x, k.port);
        ASSERT_NE(r, nullptr);
        t_jrgba c{0, 0, 0, 0};
        jdataview_getrowcolor(x->dv, r, k.alternate, &c);
        EXPECT_EQ(c.red, k.want->red) << k.port->p_name->s_name << " " << k.alternate;
        EXPECT_EQ(c.green, k.want->green);
        EXPECT_EQ(c.blue, k.want->blue);
        // Starts at 7, which no case expects, so a call that leaves the style alone is noticed.
        t_atom_long style = 7, align = 0;
        jdataview_getcelltextstyle(x->dv, S("name"), r, &style, &align);
        EXPECT_EQ(style, k.style ? k.style : 0) << k.port->p_name->s_name;
    }
    EXPECT_NEAR(x->instripe1.blue, .835, 1e-6);
    EXPECT_NEAR(x->outstripe1.green, .95, 1e-6);
    // A colour set later is used from then on.
    object_attr_setparse(&x->box.b_ob, S("instripe1"), "1. 0. 0. 1.");
    t_jrgba c{0, 0, 0, 0};
    jdataview_getrowcolor(x->dv, row_for(x, in_port("loopback 2")), 1, &c);
    EXPECT_EQ(c.red, 1);
    EXPECT_EQ(c.green, 0);
}

TEST_F(MidiSetup, PortsMadeAndDeletedComeAndGoFromTheTable) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    create_port(true, "extra in");
    t_midiportinfo *extra = in_port("extra in");
    ASSERT_NE(extra, nullptr);
    // A port made while the table exists gets its row at the end, so this input comes after the
    // outputs. Inputs before outputs is the order of the rows built with the table.
    EXPECT_EQ(listed(x), (Texts{"input loopback 1", "input loopback 2", "output loopback 1", "output loopback 2",
                                "input extra in"}));
    t_devdisplay *r = row_for(x, extra);
    ASSERT_NE(r, nullptr);
    table.set("abbrev", r, 4);
    EXPECT_EQ(extra->p_abbrev, 4);
    // From here on extra points at a port that is gone. The checks below look the port up by name
    // and list the rows instead of using it.
    delete_port(true, "extra in");
    EXPECT_EQ(in_port("extra in"), nullptr);
    EXPECT_EQ(listed(x), (Texts{"input loopback 1", "input loopback 2", "output loopback 1", "output loopback 2"}));
    // A row freed by the MIDI system's call leaves as well.
    t_devdisplay *first = viewer_rows(x).front();
    // Called directly with the row's object, without deleting a port. The viewer's own list and
    // the data view both have to drop from four rows to three.
    deviceviewer_notify_freed(&x->box.b_ob, &first->ob);
    EXPECT_EQ(viewer_rows(x).size(), 3u);
    EXPECT_EQ(jdataview_getnumrows(x->dv), 3);
}

// A port freed on another thread is never read again: its row forgets it at
// once and leaves the table on the main thread; a port made there gets its
// row on the main thread.
TEST_F(MidiSetup, PortsOfAnotherThreadReachTheTableOnTheMainThread) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    create_port(true, "threaded");
    t_midiportinfo *port = in_port("threaded");
    ASSERT_NE(port, nullptr);
    t_devdisplay *r = row_for(x, port);
    ASSERT_NE(r, nullptr);
    // Joining the thread means the deletion is complete before the checks, while the main thread's
    // queue has not run yet. The checks thus see the state in between: the row is still listed,
    // but without its port.
    std::thread([] { sysmidi_deleteport(S("threaded"), 1); }).join();
    EXPECT_EQ(row_port(r), nullptr);
    EXPECT_EQ(table.text("name", r), "") << "a forgotten row writes nothing";
    EXPECT_EQ(viewer_rows(x).size(), 5u) << "it leaves on the main thread";
    // Runs the work queued for the main thread, which takes the row out. r must not be used after
    // this.
    sched_dequeue();
    EXPECT_EQ(viewer_rows(x).size(), 4u);

    std::thread([x] {
        // The port is created by a direct call, on the other thread. The table stays at four rows
        // after the join and grows to five once the queue is run.
        sysmidi_createport(sysmidi_uniqueid(), 99, S("threaded"), nullptr, 1, SYSMIDI_PORT_ENABLED);
        (void)x;
    }).join();
    EXPECT_EQ(viewer_rows(x).size(), 4u);
    sched_dequeue();
    ASSERT_EQ(viewer_rows(x).size(), 5u);
    EXPECT_EQ(table.text("name", viewer_rows(x).back()), "threaded");
}

TEST_F(MidiSetup, AutomaticSetUpShowsItsLettersAndOffsets) {
    t_deviceviewer *x = make();
    ASSERT_NE(x, nullptr);
    sm("autosetup");
    EXPECT_EQ(listed(x).size(), 4u);
    Texts shown;
    for (t_devdisplay *r : viewer_rows(x)) shown.push_back(table.text("abbrev", r) + table.text("offset", r));
    // Letters and offsets are dealt out separately for inputs and outputs: the first port of each
    // direction gets a and 0, the second b and 16. Each text is the letter followed directly by
    // the offset.
    EXPECT_EQ(shown, (Texts{"a0", "b16", "a0", "b16"}));
}

TEST(MidiSetupClasses, WithoutAViewerTheMidiSystemsCallsDoNothing) {
    midisetup_initclass();
    EXPECT_EQ(current_viewer(), nullptr);
    midisetup_invalidate();
    // This test uses no fixture, so there is no patcher and no viewer to take the row. The calls
    // must return without reaching for one.
    deviceviewer_addinputdevice(in_port("loopback 1"), nullptr);
    deviceviewer_removeport(in_port("loopback 1"));
    // Removing a port from the viewer concerns its row. The port itself has to be there
    // afterwards.
    EXPECT_NE(in_port("loopback 1"), nullptr);
}

// ---- The window, on a display (tests named *Window.*). ----

// A window object's toolkit window, found by its native handle.
juce::Component *component_of(t_object *w) {
    // The window object and the toolkit's component share no pointer here, so they are matched by
    // native handle. A null window or one without a handle gives null, which lets callers poll
    // while the window is still opening.
    void *handle = w ? object_method(w, S("getsyswind")) : nullptr;
    if (!handle) return nullptr;
    for (juce::Component *c : wintest::desktop_windows())
        if (c->getWindowHandle() == handle) return c;
    return nullptr;
}

t_object *window_of(t_object *patcher) {
    // Goes from the patcher to its first view and from there to the window, stopping with null
    // when a step is missing, as before the patcher has been opened.
    t_object *view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
    return view ? static_cast<t_object *>(object_method(view, S("getwind"))) : nullptr;
}

// The message loop and the kernel's main-thread queue, until pred() holds.
bool pump(const std::function<bool()> &pred, int max_ms = 10000) {
    return wintest::pump_until(
        [&] {
            // Runs before each test of the condition, because port and table changes handed to the
            // main thread take effect only when this queue is run. The toolkit's message loop
            // alone would not bring them in.
            sched_dequeue();
            return pred();
        },
        max_ms);
}

class MidiSetupWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wintest::have_display()) GTEST_SKIP() << "no display (run under xvfb-run)";
        // The toolkit has to be started before windows are made or messages pumped. It is created
        // after the display check, so a skipped test leaves gui null, which is what TearDown looks
        // at.
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        ASSERT_TRUE(xt.ok()) << "the display has no XTEST";
        ASSERT_TRUE(menutest::load_program_interface());
        ASSERT_TRUE(reset_loopback_ports()) << "the loopback driver is loaded";
    }
    void TearDown() override {
        if (!gui) return;
        // The order matters: patchers go first and take their windows with them, settling lets the
        // pending window work finish, and the toolkit is shut down last, when nothing needs it any
        // more.
        if (t_object *p = window_patcher()) object_free(p);
        for (t_object *p : others) object_free(p);
        if (in_port("shown extra")) sysmidi_deleteport(S("shown extra"), 1);
        wintest::settle();
        gui.reset();
    }
    // Opens the window and waits until its table shows; its viewer.
    t_deviceviewer *show() {
        // Opening goes on after this call returns, so the window and table are looked up afresh on
        // each turn until both show. A timeout is recorded as a failure but does not stop here, so
        // callers still check the viewer for null.
        midisetup_show();
        EXPECT_TRUE(pump([&] {
            juce::Component *c = component_of(window_of(window_patcher()));
            return c && c->isShowing() && table() && table()->isShowing();
        }));
        return current_viewer();
    }
    // Looked up on each call and not kept, since the view comes and goes with the window. Null
    // means there is no viewer, or no view of this type yet.
    DataViewComponent *table() {
        t_deviceviewer *x = current_viewer();
        return x ? dynamic_cast<DataViewComponent *>(zam_tableview::first_view(x->dv)) : nullptr;
    }
    juce::Component *window() { return component_of(window_of(window_patcher())); }
    int position(t_devdisplay *r) { return static_cast<int>(jdataview_row2id(current_viewer()->dv, r)); }
    // Turns the row pointer and column name into the table's current position and column id, so
    // the cell is found even when rows have moved. The result can be null while the row has not
    // been laid out, which is why some callers wait for it.
    juce::Component *cell(t_devdisplay *r, const char *col) {
        const auto id = static_cast<int>(jdataview_colname2id(current_viewer()->dv, S(col)));
        return table() ? table()->getCellComponent(position(r), id) : nullptr;
    }
    t_devdisplay *row_for(t_midiportinfo *port) {
        for (t_devdisplay *r : viewer_rows(current_viewer()))
            if (row_port(r) == port) return r;
        return nullptr;
    }
    // Clicks a menu cell and picks an entry of its pop-up menu, again when
    // the menu closed before it was answered, until done() holds.
    bool choose(t_devdisplay *r, const char *col, const std::string &pick, const std::function<bool()> &done) {
        for (int attempt = 0; attempt < 4 && !done(); attempt++) {
            // The cell is fetched again on each attempt, because a redraw between attempts may
            // have replaced its component.
            juce::Component *c = cell(r, col);
            if (!c) return false;
            xt.take_focus(*window());
            wintest::MenuChooser k;
            k.xt = &xt;
            k.pick = pick;
            k.repeat = true;
            // The chooser works from a timer that fires while pump runs the message loop, so it
            // has to be ticking before the click opens the menu. It is a local object and is
            // stopped before it goes out of scope.
            k.startTimer(40);
            xt.click_centre(*c);
            pump([&] { return done() || k.done; });
            k.stopTimer();
            // Keeps the texts of the menu last seen, so that a test can check the entries after
            // the choice. The next choice that sees a menu replaces them.
            if (k.seen) menu = k.texts();
            wintest::settle(4);
        }
        return done();
    }
    // The Window menu's items opened from the menu bar of a window.
    std::vector<std::string> window_menu(juce::Component *through) {
        // Finds the menu bar entry by its accessible title and clicks it until a menu appears. The
        // menu is left open on success, so the caller has to pick an entry or call close_menus. An
        // empty list means that the bar, the title or the menu was not found.
        std::vector<std::string> out;
        auto *dw = dynamic_cast<juce::DocumentWindow *>(through);
        juce::Component *bar = dw ? dw->getMenuBarComponent() : nullptr;
        if (!bar) return out;
        for (juce::Component *k : bar->getChildren())
            if (auto *h = k->getAccessibilityHandler(); h && h->getTitle() == "Window") title = k;
        if (!title) return out;
        // The click is repeated only while no menu is open, since clicking the title of an open
        // menu could close it again.
        for (int attempt = 0; attempt < 4 && wintest::menu_windows().empty(); attempt++) {
            xt.take_focus(*through);
            xt.click_centre(*title);
            wintest::pump_until([] { return !wintest::menu_windows().empty(); }, 2000);
        }
        if (wintest::menu_windows().empty()) return out;
        wintest::settle(4);
        for (auto &i : wintest::menu_items(wintest::menu_windows().front())) out.push_back(i.text);
        return out;
    }
    void close_menus() {
        if (!wintest::menu_windows().empty())
            wintest::key(*wintest::menu_windows().front(), juce::KeyPress(juce::KeyPress::escapeKey));
        wintest::pump_until([] { return wintest::menu_windows().empty(); });
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    wintest::XTest xt;
    std::vector<std::string> menu;
    std::vector<t_object *> others;
    juce::Component *title = nullptr;
};

TEST_F(MidiSetupWindow, TheMenuCommandOpensItOnceAndTheWindowMenuListsIt) {
    t_object *helper = treetest::load_text("{ \"patcher\" : { \"fileversion\" : 1, \"rect\" : [ 20.0, 60.0, 500.0, "
                                           "120.0 ], \"boxes\" : [ ], \"lines\" : [ ] } }");
    ASSERT_NE(helper, nullptr);
    // Handed to the fixture before further checks, so TearDown frees it even when an assertion
    // below ends the test.
    others.push_back(helper);
    object_attr_setsym(helper, S("title"), S("Helper"));
    ASSERT_NE(jpatcher_vis_imp(helper, 1), nullptr);
    ASSERT_TRUE(pump([&] { return component_of(window_of(helper)) && component_of(window_of(helper))->isShowing(); }));
    juce::Component *hw = component_of(window_of(helper));
    std::vector<std::string> items = window_menu(hw);
    // The command carries three dots and the entry for the open window does not. Whole strings are
    // compared, so the two are told apart before and after the window opens.
    ASSERT_NE(std::find(items.begin(), items.end(), "MIDI Setup..."), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), "MIDI Setup"), items.end()) << "not open yet";
    // Chosen from the menu, the command opens the window.
    juce::Component *item = nullptr;
    for (auto &i : wintest::menu_items(wintest::menu_windows().front()))
        if (i.text == "MIDI Setup...") item = i.comp;
    ASSERT_NE(item, nullptr);
    wintest::settle(20);
    // The item belongs to the open menu and may be clicked only while that menu exists, which the
    // loop checks before each click. The menu closing is taken as the sign that the click arrived.
    for (int attempt = 0; attempt < 5 && !wintest::menu_windows().empty(); attempt++) {
        xt.click_centre(*item);
        wintest::pump_until([] { return wintest::menu_windows().empty(); }, 800);
    }
    ASSERT_TRUE(pump([&] { return window() && window()->isShowing(); }));
    t_object *patcher = window_patcher();
    EXPECT_EQ(object_attr_getsym(patcher, S("title")), S("MIDI Setup"));
    EXPECT_EQ(object_attr_getlong(patcher, S("locked")), 1);
    EXPECT_NE(current_viewer(), nullptr);
    // The application object's message brings up the same window.
    object_method_typed(S("zam")->s_thing, S("midisetup"), 0, nullptr, nullptr);
    wintest::settle(4);
    sched_dequeue();
    // The same patcher pointer shows that the second request reused the open window instead of
    // building another.
    EXPECT_EQ(window_patcher(), patcher);
    items = window_menu(hw);
    EXPECT_NE(std::find(items.begin(), items.end(), "MIDI Setup"), items.end());
    close_menus();
}

TEST_F(MidiSetupWindow, TheOnBoxAndThePopUpMenusEditThePortRecords) {
    t_deviceviewer *x = show();
    ASSERT_NE(x, nullptr);
    wintest::settle(10);
    // Input rows and output rows alternate their own pairs of colours.
    DataTableListBox *lb = table()->getTable();
    ASSERT_NE(lb, nullptr);
    juce::Image shot = wintest::snapshot(*lb, "midisetup_table");
    const int namecol = lb->getHeader().getIndexOfColumnId(static_cast<int>(jdataview_colname2id(x->dv, S("name"))), true);
    const juce::Rectangle<int> name = lb->getHeader().getColumnPosition(namecol);
    // The first row is painted with the second stripe and the next with the first, in each pair:
    // rows 0 and 1 use instripe2 and instripe1, rows 2 and 3 outstripe2 and outstripe1.
    const t_jrgba *want[4] = {&x->instripe2, &x->instripe1, &x->outstripe2, &x->outstripe1};
    for (int row = 0; row < 4; row++) {
        const juce::Rectangle<int> r = lb->getRowPosition(row, true);
        // Samples the row's background 8 pixels inside the right edge of the name column at
        // mid-height, clear of the short port names written from the left.
        const juce::Point<int> at{name.getRight() - 8, r.getCentreY()};
        const juce::Colour expect = juce::Colour::fromFloatRGBA(static_cast<float>(want[row]->red),
                                                                static_cast<float>(want[row]->green),
                                                                static_cast<float>(want[row]->blue), 1.0f);
        // The colours pass from fractions to pixels of 8 bits, so a small distance is allowed:
        // .835 of 255 is 212.9 and has to become a whole number.
        EXPECT_LE(wintest::colour_distance(shot.getPixelAt(at.x, at.y), expect), 3)
            << "row " << row << ": " << shot.getPixelAt(at.x, at.y).toDisplayString(false) << " for "
            << expect.toDisplayString(false);
    }

    t_midiportinfo *port = in_port("loopback 1");
    t_devdisplay *r = row_for(port);
    ASSERT_NE(r, nullptr);
    auto *on = dynamic_cast<CheckBoxCustomComponent *>(cell(r, "enable"));
    ASSERT_NE(on, nullptr) << "the On cell is a check box";
    EXPECT_TRUE(on->button().getToggleState());
    ASSERT_TRUE(xt.take_focus(*window()));
    // A busy display can lose a synthetic click: click again while the
    // port is still on, until it is switched off.
    bool off = false;
    for (int attempt = 0; attempt < 3 && !off; ++attempt) {
        xt.click_centre(on->button());
        // Waits for the record to change before clicking again, because a second click that
        // follows a successful one would switch the port back on.
        off = pump([&] { return port->p_enabled == 0; }, 3000);
    }
    EXPECT_TRUE(off) << "the click switches the port off";
    xt.move_to({5, 5});

    ASSERT_NE(dynamic_cast<MenuCustomComponent *>(cell(r, "abbrev")), nullptr);
    EXPECT_TRUE(choose(r, "abbrev", "c", [&] { return port->p_abbrev == 3; }));
    ASSERT_EQ(menu.size(), 27u);
    EXPECT_EQ(menu.front(), "_");
    EXPECT_EQ(menu.back(), "z");
    EXPECT_TRUE(choose(r, "offset", "32", [&] { return port->p_offset == 32; }));
    // menu now holds the offset entries, as the second choice replaced the 27 letters checked
    // above.
    ASSERT_EQ(menu.size(), 20u);
    EXPECT_EQ(menu.back(), "304");
    Table t{x->dv};
    EXPECT_EQ(t.text("abbrev", r), "c");
    EXPECT_EQ(t.value("offset", r), 2);
    EXPECT_EQ(out_port("loopback 1")->p_enabled, 1) << "only the clicked row changed";
    EXPECT_EQ(in_port("loopback 2")->p_abbrev, 0);
}

// The MIDI system's set-up redraws the open table with the new letters.
TEST_F(MidiSetupWindow, AutomaticSetUpRedrawsTheOpenTable) {
    t_deviceviewer *x = show();
    ASSERT_NE(x, nullptr);
    wintest::settle(10);
    t_devdisplay *r = row_for(in_port("loopback 2"));
    ASSERT_NE(r, nullptr);
    juce::Component *c = cell(r, "abbrev");
    ASSERT_NE(c, nullptr);
    // Taken while the cell shows no letter, since SetUp cleared the records before the window
    // opened.
    const juce::Image before = wintest::snapshot_as_shown(*c, "midisetup_abbrev_before");
    std::vector<std::string> heard;
    auto *listener = static_cast<zamtest::NotifyListener *>(object_alloc(zamtest::notify_listener_class()));
    ASSERT_NE(listener, nullptr);
    // The listener writes into a vector local to this test, so it is detached and freed below,
    // before the vector goes away.
    listener->heard = &heard;
    ASSERT_EQ(object_attach_byptr_register(listener, x->dv, S("nobox")), ZAM_ERR_NONE);
    // The condition never holds, so this simply runs both queues for 200 ms. Notices left over
    // from opening the window arrive now and are cleared, and what is heard later follows from the
    // set-up.
    pump([] { return false; }, 200);
    heard.clear();
    sm("autosetup");
    // The second input gets the second letter, so the cell has to change from no letter to b.
    ASSERT_EQ(in_port("loopback 2")->p_abbrev, 2);
    EXPECT_TRUE(pump([&] { return std::find(heard.begin(), heard.end(), "cellschanged") != heard.end(); }))
        << "the table is redrawn";
    object_detach_byptr(listener, x->dv);
    object_free(listener);
    int differ = 0;
    pump([&] {
        juce::Component *now = cell(r, "abbrev");
        if (!now) return false;
        const juce::Image after = wintest::snapshot_as_shown(*now, "midisetup_abbrev_after");
        differ = 0;
        // Compares the area common to both images and counts pixels that differ clearly. The count
        // restarts on each turn, so the final check speaks of the last picture taken.
        for (int yy = 0; yy < std::min(after.getHeight(), before.getHeight()); yy++)
            for (int xx = 0; xx < std::min(after.getWidth(), before.getWidth()); xx++)
                if (wintest::colour_distance(after.getPixelAt(xx, yy), before.getPixelAt(xx, yy)) > 40) differ++;
        return differ > 4;
    });
    EXPECT_GT(differ, 4) << "the menu cell shows the new letter";
}

// Ports made and deleted while the window shows come and go; an object of
// a shown patcher hears of the deletion.
TEST_F(MidiSetupWindow, PortsMadeAndDeletedWhileItShowsComeAndGo) {
    t_deviceviewer *x = show();
    ASSERT_NE(x, nullptr);
    listener_class();
    // The listener box lives in the window's own patcher and is freed with it. Its class has to be
    // registered first, as the box is created by name.
    ASSERT_NE(newobject_fromboxtext(window_patcher(), "msetup_listener"), nullptr);
    s_heard.clear();
    create_port(true, "shown extra");
    t_midiportinfo *extra = in_port("shown extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(pump([&] { return table()->getTable()->getNumRows() == 5; }));
    t_devdisplay *r = row_for(extra);
    ASSERT_NE(r, nullptr);
    // Positions count from 0, so the new port is the fifth row, after the four of the loopback.
    EXPECT_EQ(position(r), 4);
    EXPECT_TRUE(pump([&] { return cell(r, "enable") != nullptr; })) << "its row shows";
    delete_port(true, "shown extra");
    // Checked straight after the message, with no pumping, so the listener has to be told during
    // the deletion itself, and exactly once. The pointer is compared but not followed.
    EXPECT_EQ(s_heard, std::vector<t_midiportinfo *>{extra});
    EXPECT_TRUE(pump([&] { return table()->getTable()->getNumRows() == 4; }));
    EXPECT_EQ(viewer_rows(x).size(), 4u);
    wintest::settle(6);
}

TEST_F(MidiSetupWindow, ItReopensWhereItWasClosed) {
    ASSERT_NE(show(), nullptr);
    window()->setTopLeftPosition(420, 260);
    t_object *view = jpatcher_get_firstview(window_patcher());
    double want[4] = {0, 0, 0, 0};
    // Moving the toolkit window reaches the view's rectangle with some delay. The wide margins of
    // 40 and 60 allow for a frame and title bar between the window's corner and the view's. want
    // keeps the last rectangle read, which the checks below compare against.
    ASSERT_TRUE(pump([&] {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        bool moved = false;
        if (object_attr_getvalueof(view, S("rect"), &ac, &av) == ZAM_ERR_NONE && ac >= 4) {
            for (int i = 0; i < 4; i++) want[i] = atom_getfloat(av + i);
            moved = std::abs(want[0] - 420) < 40 && std::abs(want[1] - 260) < 60;
        }
        // The attribute call allocates the atoms because av starts null, so they are freed on
        // every turn of the wait.
        if (av) sysmem_freeptr(av);
        return moved;
    })) << want[0] << " " << want[1];
    object_method(view, S("wclose"));
    ASSERT_TRUE(pump([] { return window_patcher() == nullptr; })) << "closing frees the window's patcher";
    EXPECT_EQ(current_viewer(), nullptr);
    double kept[4];
    // Read after the patcher is gone, so the rectangle must have been stored outside the window
    // when it closed.
    remembered_rect(kept);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(kept[i], want[i], 1) << i;
    ASSERT_NE(show(), nullptr);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    ASSERT_EQ(object_attr_getvalueof(jpatcher_get_firstview(window_patcher()), S("rect"), &ac, &av), ZAM_ERR_NONE);
    ASSERT_GE(ac, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(atom_getfloat(av + i), want[i], 2) << i;
    sysmem_freeptr(av);
}

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The folder has to exist before the program is started by the next call. Creating it again on
    // a later run does no harm.
    std::filesystem::create_directories(std::string(zam_test_private_config()) + "/ZamUlk Folder");
    return zam_test_run_started(&s_startup_posts);
}
