// The patcher files the program ships open cleanly: every help patcher,
// palette and documentation patcher of the source tree opens in the kernel
// with all its boxes made and no error posted, and each help patcher's
// example prints, as it opens, the lines its "Console:" comments say the
// console shows (in their order; timed examples within a bounded wait while
// the test runs the scheduler).  Every class an object box can make has a
// help patcher under its help name, and a box's help command opens it,
// also for an alias and an operator.  The help patchers are laid out to be
// read: no cord runs across a box and no two boxes overlap.
#include "zam_test_support.h"
#include "box_test_support.h"
#include "externals_folder.h"

#include "core/objects/creation_internal.h"
#include "core/objects/post_internal.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_refpage.h"
#include "zam/zam_startfolders.h"
#include "zam/zam.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef ZAM_SOURCE_DIR
#error "ZAM_SOURCE_DIR names the source tree whose shipped patchers are opened"
#endif

namespace fs = std::filesystem;

namespace {

// Patchers sent "vis": a help command shows the help patcher it opens.
std::vector<t_object *> g_shown;

} // namespace

extern "C" void jpatcher_vis(t_object *p) { g_shown.push_back(p); }

namespace {

t_symbol *S(const char *s) { return gensym(s); }

// The folders of the source tree whose patchers the program ships (beside
// the program, or as its documentation).
const char *const kShippedFolders[] = {"docs", "palettes", "templates", "object-prototypes", "init"};

bool has_suffix(const std::string &s, const char *suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string read_file(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file is a patcher by its suffix, or, for a JSON file, when its
// dictionary holds a "patcher" entry (the palettes' item files).
bool is_patcher_file(const fs::path &file) {
    const std::string name = file.filename().string();
    for (const char *suffix : {".zampat", ".zamhelp", ".help", ".pat"})
        if (has_suffix(name, suffix)) return true;
    if (!has_suffix(name, ".json")) return false;
    const std::string text = read_file(file);
    const size_t brace = text.find('{');
    return brace != std::string::npos && text.find("\"patcher\"", brace) != std::string::npos &&
           text.find("\"boxes\"") != std::string::npos;
}

std::vector<fs::path> shipped_patchers() {
    std::vector<fs::path> out;
    for (const char *folder : kShippedFolders) {
        const fs::path root = fs::path(ZAM_SOURCE_DIR) / folder;
        if (!fs::is_directory(root)) continue;
        for (const auto &e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && is_patcher_file(e.path())) out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> help_patchers() {
    std::vector<fs::path> out;
    for (const auto &p : shipped_patchers())
        if (has_suffix(p.string(), ".zamhelp")) out.push_back(p);
    return out;
}

short folder_of(const fs::path &dir) {
    t_fsref ref;
    std::snprintf(ref.fsr_name, sizeof ref.fsr_name, "%s", dir.string().c_str());
    return path_fromfsref(&ref);
}

// What the console shows for a post: the poster's name and the text.
std::string console_line(const PostCapture::Entry &e) {
    const char *from = e.object ? post_consolename(e.object) : nullptr;
    return from ? std::string(from) + ": " + e.text : e.text;
}

std::vector<std::string> console_lines(const PostCapture &posts) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries()) out.push_back(console_line(e));
    return out;
}

std::vector<std::string> errors(const PostCapture &posts) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries())
        if (e.level == POST_LEVEL_ERROR || e.level == POST_LEVEL_BUG) out.push_back(console_line(e));
    return out;
}

// The lines the patcher's comments say the console shows: the texts of its
// comments (at any depth) that begin with "Console: ", in the file's order.
void collect_console_comments(t_dictionary *patcher, std::vector<std::string> &out) {
    t_object *boxes = nullptr;
    if (!patcher || dictionary_getatomarray(patcher, S("boxes"), &boxes) != 0 || !boxes) return;
    t_atom_long n = 0;
    t_atom *av = nullptr;
    atomarray_getatoms(reinterpret_cast<t_atomarray *>(boxes), &n, &av);
    for (t_atom_long i = 0; i < n; i++) {
        auto *wrapper = reinterpret_cast<t_dictionary *>(atom_getobj(av + i));
        t_object *box = nullptr;
        if (!wrapper || dictionary_getdictionary(wrapper, S("box"), &box) != 0 || !box) continue;
        auto *b = reinterpret_cast<t_dictionary *>(box);
        t_symbol *cls = nullptr;
        const char *text = nullptr;
        dictionary_getsym(b, S("zamclass"), &cls);
        if (cls == S("comment") && dictionary_getstring(b, S("text"), &text) == 0 && text &&
            std::strncmp(text, "Console: ", 9) == 0)
            out.push_back(text + 9);
        t_object *inner = nullptr;
        if (dictionary_getdictionary(b, S("patcher"), &inner) == 0 && inner)
            collect_console_comments(reinterpret_cast<t_dictionary *>(inner), out);
    }
}

std::vector<std::string> promised_lines(const fs::path &file) {
    t_dictionary *d = nullptr;
    std::vector<std::string> out;
    if (dictionary_read(file.filename().string().c_str(), folder_of(file.parent_path()), &d) != 0 || !d) return out;
    t_object *patcher = nullptr;
    if (dictionary_getdictionary(d, S("patcher"), &patcher) == 0)
        collect_console_comments(reinterpret_cast<t_dictionary *>(patcher), out);
    object_free(d);
    return out;
}

// True when `want` appears in `got` in order (other lines may come between).
bool in_order(const std::vector<std::string> &got, const std::vector<std::string> &want) {
    size_t i = 0;
    for (const auto &line : got)
        if (i < want.size() && line == want[i]) i++;
    return i == want.size();
}

// Runs the main tick (the scheduler's clocks and the queue) until the
// condition holds or the bound passes; true when it held.
template <class F>
bool run_until(F done, std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        zam_tick();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A few ticks, for what an opened patcher schedules at once.
void settle() {
    for (int i = 0; i < 20; i++) zam_tick();
}

// The help file that the help command finds for a name, through the name
// table: "<help name>.zamhelp" in docs/help, or empty.
std::string help_file_of(const char *name) {
    const fs::path file = fs::path(ZAM_SOURCE_DIR) / "docs" / "help" /
                          (std::string(object_refpage_objname2objname(gensym(name))->s_name) + ".zamhelp");
    return fs::exists(file) ? file.filename().string() : std::string();
}

// The names of the registry an object box evaluates its text against.
std::vector<std::string> registry_names() {
    std::vector<std::string> out;
    for (t_messlist *m = g_zam_qnewobj.o_messlist; m && m->m_sym; m++) out.push_back(m->m_sym->s_name);
    return out;
}

// ---- The layout of a patcher. ----

// The rectangle drawn smaller by a pixel and a half on every side, so that
// a cord ending on an edge or two boxes side by side do not count.
t_rect shrunk(t_rect r) {
    const double d = 1.5;
    return {r.x + d, r.y + d, std::max(r.width - 2 * d, 0.0), std::max(r.height - 2 * d, 0.0)};
}

bool overlap(const t_rect &a, const t_rect &b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::string describe(t_object *box) {
    const t_rect r = boxtest::rect_of(box);
    std::ostringstream out;
    out << jbox_get_id(box)->s_name << " \"" << boxtest::text_of(box) << "\" at [" << r.x << " " << r.y << " "
        << r.width << " " << r.height << "]";
    return out.str();
}

// Every cord of the patcher (and of its subpatchers, named by the path of
// their boxes) that runs across a box other than its two ends, from the end
// points the cord is drawn between, and every two boxes that overlap.
void layout_faults(t_object *p, const std::string &where, std::vector<std::string> &out) {
    std::vector<t_object *> boxes;
    for (t_object *b = jpatcher_get_firstobject(p); b; b = jbox_get_nextobject(b)) boxes.push_back(b);
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++)
            if (overlap(shrunk(boxtest::rect_of(boxes[i])), shrunk(boxtest::rect_of(boxes[j]))))
                out.push_back(where + ": " + describe(boxes[i]) + " overlaps " + describe(boxes[j]));
    for (t_object *line = jpatcher_get_firstline(p); line; line = jpatchline_get_nextline(line)) {
        t_pt start{0, 0}, end{0, 0};
        t_object *from = jpatchline_get_box1(line), *to = jpatchline_get_box2(line);
        if (jpatchline_getstartpoint(line, &start.x, &start.y) != 0 || jpatchline_getendpoint(line, &end.x, &end.y) != 0) {
            out.push_back(where + ": a cord without its end points");
            continue;
        }
        for (t_object *b : boxes) {
            if (b == from || b == to) continue;
            const t_rect r = shrunk(boxtest::rect_of(b));
            if (jpatchline_lineintersectsrect(&start, &end, &r)) {
                std::ostringstream cord;
                cord << "the cord from outlet " << jpatchline_get_outletnum(line) << " of " << describe(from)
                     << " to inlet " << jpatchline_get_inletnum(line) << " of " << describe(to);
                out.push_back(where + ": " + cord.str() + " crosses " + describe(b));
            }
        }
    }
    for (t_object *b : boxes) {
        t_object *o = jbox_get_object(b);
        if (o && o != b && object_classname(o) == S("jpatcher"))
            layout_faults(o, where + " > " + boxtest::text_of(b), out);
    }
}

// Registry names that no object box makes into an object of its own.
const std::map<std::string, const char *> kNoHelpPatcher = {
    {"anything", "the entry that every other name reaches, not a name"},
    {"vpatcher", "a line of the old text patcher format"},
    {"vpreset", "a line of the old text patcher format"},
    {"comlet", "a line of the old text patcher format, which makes no object"},
    {"picture", "the picture data of old text patchers, made by their lines"},
    {"vtable", "makes what the name \"table\" makes: a class the program does not have"},
    {"tcin", "makes no object: the program has no time code input"},
};

// The box classes and the program's plug-in classes, by class name.
const char *const kBoxClasses[] = {"newobj", "comment", "inlet",   "outlet",      "jpatcher", "bpatcher",
                                   "preset", "jweb",    "tab",     "fpic",        "searchentry", "zoomer",
                                   "ezquery", "sqlite", "workspace", "menubar"};

class ShippedPatchers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The start-up folder "init" records the help names of the aliases
        // and the operators, as at the program's start-up.
        ASSERT_EQ(path_addsearchpath(folder_of(fs::path(ZAM_SOURCE_DIR) / "init"), 0), 0);
        startup_load("init");
        // The folders beside the program that its search path holds: the
        // plug-ins, the help patchers and the palettes' pictures.
        zamtest::use_externals();
        s_help = folder_of(fs::path(ZAM_SOURCE_DIR) / "docs" / "help");
        ASSERT_EQ(path_addsearchpath(s_help, 0), 0);
        for (const char *folder : {"object-palettes", "models"})
            ASSERT_EQ(path_addsearchpath(folder_of(fs::path(ZAM_SOURCE_DIR) / "palettes" / folder), 0), 0);
    }
    void SetUp() override { g_shown.clear(); }
    void TearDown() override {
        for (t_object *p : made) object_free(p);
        made.clear();
        for (t_object *p : g_shown) object_free(p);
        g_shown.clear();
        settle();
    }
    // Opens the file as the user's Open does.
    t_object *open(const fs::path &file) {
        auto *p = static_cast<t_object *>(fileload(file.filename().string().c_str(), folder_of(file.parent_path())));
        if (p) made.push_back(p);
        return p;
    }
    static short s_help;
    std::vector<t_object *> made;
};

short ShippedPatchers::s_help = 0;

} // namespace

TEST_F(ShippedPatchers, TheSourceTreeShipsHelpPatchersAndPalettes) {
    const auto all = shipped_patchers();
    EXPECT_FALSE(help_patchers().empty());
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const fs::path &p) {
        return p.string().find("/palettes/") != std::string::npos;
    }));
}

TEST_F(ShippedPatchers, EveryShippedPatcherOpensWithoutAnError) {
    for (const auto &file : shipped_patchers()) {
        SCOPED_TRACE(file.string());
        PostCapture posts;
        t_object *p = open(file);
        ASSERT_NE(p, nullptr) << posts.dump();
        settle();
        // Every box holds the object its text names: no placeholder.
        for (t_object *b = jpatcher_getfirstobject(p); b; b = jbox_get_nextobject(b)) {
            t_object *o = jbox_get_object(b);
            EXPECT_FALSE(o && object_classname(o) == S("jbogus")) << "a box that could not be made";
        }
        // Closing it posts nothing either.
        object_free(p);
        made.clear();
        g_shown.clear();
        settle();
        EXPECT_EQ(errors(posts), std::vector<std::string>{}) << posts.dump();
    }
}

// The comments promise what the console shows; the console shows it.
TEST_F(ShippedPatchers, EachHelpPatcherPrintsWhatItsCommentsPromise) {
    for (const auto &file : help_patchers()) {
        SCOPED_TRACE(file.string());
        const std::vector<std::string> want = promised_lines(file);
        EXPECT_FALSE(want.empty()) << "a help patcher without a \"Console:\" comment";
        PostCapture posts;
        t_object *p = open(file);
        ASSERT_NE(p, nullptr) << posts.dump();
        const bool shown = run_until([&] { return in_order(console_lines(posts), want); });
        EXPECT_TRUE(shown) << "promised:\n" << ::testing::PrintToString(want) << "\nposted:\n" << posts.dump();
        object_free(p);
        made.clear();
        g_shown.clear();
        settle();
        EXPECT_EQ(errors(posts), std::vector<std::string>{}) << posts.dump();
    }
}

// Every name an object box makes an object of, and every box and plug-in
// class, leads to a help patcher of docs/help; the names left out are
// those that make no object a user places.
TEST_F(ShippedPatchers, EveryClassAnObjectBoxMakesHasAHelpPatcher) {
    std::vector<std::string> missing;
    for (const auto &name : registry_names())
        if (!kNoHelpPatcher.count(name) && help_file_of(name.c_str()).empty()) missing.push_back(name);
    for (const char *name : kBoxClasses)
        if (help_file_of(name).empty()) missing.push_back(name);
    EXPECT_EQ(missing, std::vector<std::string>{});
    // Aliases and operators share the help patcher of their group.
    const std::pair<const char *, const char *> shared[] = {
        {"t", "trigger.zamhelp"}, {"i", "int.zamhelp"},   {"sel", "select.zamhelp"},   {"list", "pack.zamhelp"},
        {"+", "plus.zamhelp"},    {"/", "div.zamhelp"},   {"jpatcher", "patcher.zamhelp"}, {"p", "patcher.zamhelp"}};
    for (const auto &c : shared) EXPECT_EQ(help_file_of(c.first), c.second) << c.first;
}

// The help command opens the help patcher of a typed name (an alias and an
// operator through the name table) and of a box's object.
TEST_F(ShippedPatchers, TheHelpCommandOpensTheHelpPatcherOfANameAndOfABox) {
    const std::pair<const char *, const char *> typed[] = {
        {"t", "trigger.zamhelp"}, {"+", "plus.zamhelp"}, {"/", "div.zamhelp"}, {"print", "print.zamhelp"}};
    for (const auto &c : typed) {
        SCOPED_TRACE(c.first);
        PostCapture posts;
        g_shown.clear();
        classname_openhelp(c.first);
        ASSERT_EQ(g_shown.size(), 1u) << posts.dump();
        EXPECT_STREQ(jpatcher_get_filename(g_shown[0])->s_name, c.second);
        EXPECT_EQ(errors(posts), std::vector<std::string>{}) << posts.dump();
        object_free(g_shown[0]);
        g_shown.clear();
        settle();
    }
    // A box's "help": the help patcher of the class of the object it holds
    // (the operator "+" and the trigger made by "t").
    t_object *p = open(fs::path(ZAM_SOURCE_DIR) / "docs" / "help" / "plus.zamhelp");
    ASSERT_NE(p, nullptr);
    // (A trigger's class carries the name it was first made by.)
    const struct {
        const char *cls, *other, *help;
    } boxes[] = {{"+", "+", "plus.zamhelp"}, {"t", "trigger", "trigger.zamhelp"}, {"print", "print", "print.zamhelp"}};
    for (const auto &c : boxes) {
        SCOPED_TRACE(c.cls);
        t_object *box = nullptr;
        for (t_object *b = jpatcher_getfirstobject(p); b && !box; b = jbox_get_nextobject(b))
            if (t_object *o = jbox_get_object(b); o && (object_classname(o) == S(c.cls) || object_classname(o) == S(c.other)))
                box = b;
        ASSERT_NE(box, nullptr);
        PostCapture posts;
        g_shown.clear();
        object_method_typed(box, S("help"), 0, nullptr, nullptr);
        ASSERT_EQ(g_shown.size(), 1u) << posts.dump();
        EXPECT_STREQ(jpatcher_get_filename(g_shown[0])->s_name, c.help);
        EXPECT_EQ(errors(posts), std::vector<std::string>{}) << posts.dump();
        if (g_shown[0] != p) object_free(g_shown[0]);
        g_shown.clear();
        settle();
    }
}

// The layout check sees a cord drawn across a box and two boxes that
// overlap, and passes boxes that only touch and cords that only meet
// their own two boxes.
TEST_F(ShippedPatchers, TheLayoutCheckFindsACordAcrossABoxAndBoxesThatOverlap) {
    auto box = [](const char *id, const char *text, double x, double y, double w) {
        std::ostringstream b;
        b << "{\"box\": {\"zamclass\": \"newobj\", \"id\": \"" << id << "\", \"text\": \"" << text
          << "\", \"patching_rect\": [" << x << ", " << y << ", " << w << ", 18.0]}}";
        return b.str();
    };
    auto patcher = [](const std::vector<std::string> &boxes) {
        std::string text = "{\"patcher\": {\"fileversion\": 1, \"rect\": [0, 0, 400, 300], \"boxes\": [";
        for (size_t i = 0; i < boxes.size(); i++) text += (i ? ", " : "") + boxes[i];
        return text + "], \"lines\": [{\"patchline\": {\"source\": [\"obj-1\", 1], "
                      "\"destination\": [\"obj-3\", 0]}}]}}";
    };
    const fs::path dir = fs::temp_directory_path() / ("zam_help_layout_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const struct {
        const char *name;
        std::vector<std::string> boxes;
        size_t faults;
    } cases[] = {
        // The cord from the right outlet of "t b b" down to the print under
        // the pack runs across the pack.
        {"across.zampat", {box("obj-1", "t b b", 20, 20, 51), box("obj-2", "pack 1 2", 20, 54, 79),
                           box("obj-3", "print x", 20, 88, 65)}, 1},
        // The same with the print at the right: clear.
        {"clear.zampat", {box("obj-1", "t b b", 20, 20, 51), box("obj-2", "pack 1 2", 20, 54, 79),
                          box("obj-3", "print x", 160, 54, 65)}, 0},
        // Two boxes side by side that touch do not overlap; a box moved
        // onto another does.
        {"touch.zampat", {box("obj-1", "t b b", 20, 20, 51), box("obj-2", "pack 1 2", 71, 20, 79),
                          box("obj-3", "print x", 60, 120, 65)}, 0},
        {"overlap.zampat", {box("obj-1", "t b b", 20, 20, 51), box("obj-2", "pack 1 2", 180, 60, 79),
                            box("obj-3", "print x", 160, 54, 65)}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name) << patcher(c.boxes);
        PostCapture posts;
        t_object *p = open(dir / c.name);
        ASSERT_NE(p, nullptr) << posts.dump();
        std::vector<std::string> faults;
        layout_faults(p, c.name, faults);
        EXPECT_EQ(faults.size(), c.faults) << ::testing::PrintToString(faults);
    }
    fs::remove_all(dir);
}

// A person opening a help patcher follows each cord from its outlet to its
// inlet: no cord is drawn across another box, in the patcher or any of its
// subpatchers, and no box covers another.
TEST_F(ShippedPatchers, NoCordOfAHelpPatcherRunsAcrossABoxAndNoBoxesOverlap) {
    std::vector<std::string> faults;
    for (const auto &file : help_patchers()) {
        PostCapture posts;
        t_object *p = open(file);
        ASSERT_NE(p, nullptr) << file << posts.dump();
        settle();
        layout_faults(p, file.filename().string(), faults);
        object_free(p);
        made.clear();
        g_shown.clear();
        settle();
    }
    std::string list;
    for (const auto &f : faults) list += f + "\n";
    EXPECT_TRUE(faults.empty()) << list;
}

