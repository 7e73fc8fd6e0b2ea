// Preferences: the kernel's table on the global object, restoring from
// "zampreferences.zampref" (with values out of range clamped and unclaimed
// keys kept), late declarations, saving through a temporary file soon
// after a change, and text preference files with the font map.
//
// This program has its own main so that the preferences file exists
// before the kernel starts.
#include "memory_faults.h"
#include "zam_test_support.h"

#include "core/prefs/prefs_internal.h"
#include "core/runtime/zamapp_internal.h"
#include "zam/zam.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stays null until main passes its address to zam_test_run_started. The line about setpollthrottle
// is posted while the kernel starts, before a test could set up a capture of its own, so the first
// test looks for it here.
PostCapture *s_startup_posts = nullptr;

// The settings folder that main creates and fills. There is no slash at the end, so callers add
// one before a file name.
std::string folder() { return std::string(zam_test_private_config()) + "/ZamUlk Folder"; }

// Opening the stream this way empties a file that already exists, so tests can reuse a name. The
// text is written by its length, zero bytes included, and the stream closes on return, so a read
// that follows sees the whole file.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path);
    f << text;
}

// The null name asks for the kernel's own settings folder. The check is an EXPECT because an
// ASSERT returns without a value and would not compile here; if the lookup fails, the caller goes
// on with whatever p holds, 0 at first.
short prefs_path() {
    short p = 0;
    EXPECT_EQ(preferences_path(nullptr, 0, &p), 0);
    return p;
}

// Reads the file on disk afresh, so tests see what was saved and not what the kernel holds in
// memory. The caller owns the dictionary and must release it with object_free; it is null if the
// read set nothing, so callers check it first.
t_dictionary *read_saved() {
    t_dictionary *d = nullptr;
    dictionary_read(PREFERENCES_FILENAME, prefs_path(), &d);
    return d;
}

// Looks the key up inside the inner "preferences" dictionary and copies its atoms out. A null
// dictionary, a missing inner one and a missing key all give an empty vector, so tests can check
// the size alone. Only the atoms are copied: a dictionary held in one still belongs to d and must
// be used before d is freed.
std::vector<t_atom> saved_value(t_dictionary *d, const char *key) {
    t_object *inner = nullptr;
    std::vector<t_atom> out;
    if (!d || dictionary_getdictionary(d, gensym("preferences"), &inner) || !inner) return out;
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (dictionary_getatoms(inner, gensym(key), &ac, &av) == 0) out.assign(av, av + ac);
    return out;
}

// The arguments of the last call to late_set. A test clears it before declaring a preference, so
// that an empty vector afterwards means the setter was not called.
std::vector<t_atom> s_late;
t_zam_err late_set(t_object *, t_object *, t_atom_long ac, t_atom *av) {
    s_late.assign(av, av + ac);
    return 0;
}

} // namespace

TEST(Preferences, FileValuesAreRestoredAndClampedToTheirRange) {
    t_atom_long poll = 0;
    // Called for what it puts in poll, the throttle in force, which shows that the value from the
    // file reached the scheduler and not only the preference table.
    sched_setpollthrottle(-1, &poll);
    EXPECT_EQ(poll, 1); // 0 in the file would never run a clock
    EXPECT_TRUE(s_startup_posts->has("preferences: setpollthrottle 0 is out of range, 1 is used"))
        << s_startup_posts->dump();
    // The file asks for 500, above the range, so the upper limit of 20 is used. The next test
    // reaches the other end, where 0.2 becomes 1.
    EXPECT_DOUBLE_EQ(systimer_getinterval(), 20.0);
    EXPECT_EQ(preferences_getchar("assistance"), 0);
    EXPECT_EQ(preferences_getsym("default_fontname"), gensym("Courier"));
    // "gridsizedefault" takes exactly two values.
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // The file gives this key the single value 20. That does not fit an attribute of two values,
    // so both remain and the first reads 15, not 20. The array is handed to the caller, who frees
    // it.
    ASSERT_EQ(preferences_getatoms("gridsizedefault", &ac, &av), 0);
    ASSERT_EQ(ac, 2);
    EXPECT_DOUBLE_EQ(atom_getfloat(av), 15.0);
    sysmem_freeptr(av);
    // Keys no attribute claims are kept.
    t_atom a;
    // The file holds the array [ 1, 2 ] under this key; asking for one atom gives the first, 1. A
    // key that is nowhere gives a non-zero result.
    ASSERT_EQ(preferences_getatomforkey(gensym("unclaimed_key"), &a), 0);
    EXPECT_EQ(atom_getlong(&a), 1);
    EXPECT_NE(preferences_getatomforkey(gensym("nosuchkey"), &a), 0);
}

TEST(Preferences, SettersOfTheTableClampAndRoundTrip) {
    // Each row sets value and expects to read expect. Values below the range rise to its lower end
    // (-4 becomes 0, 0.2 becomes 1), a fraction is dropped (12.7 becomes 12), and values in range
    // come back as they were.
    struct Case {
        const char *name;
        double value, expect;
    } cases[] = {
        {"setqueuethrottle", 0, 1}, {"setqueuethrottle", 12.7, 12}, {"setslop", -4, 0}, {"setslop", 30, 30},
        {"setinterval", 0.2, 1},    {"seteventinterval", 0, 1},     {"setpollthrottle", 40, 40},
        {"refreshrate", 50, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        preferences_setfloat(c.name, static_cast<t_atom_float>(c.value));
        EXPECT_NEAR(preferences_getfloat(c.name), c.expect, 1e-4);
    }
    // The last value the loop gave seteventinterval was 0, raised to 1. Reading it from the global
    // object shows that the setter changed the object's own interval.
    EXPECT_EQ(zamobject_eventinterval(), 1);
    // The tests share one running kernel, so what is set here stays in force for those that
    // follow. Without these lines they would run with a poll throttle of 40, an event interval of
    // 1 and a refresh rate of 50.
    preferences_setfloat("seteventinterval", 2);
    preferences_setfloat("setpollthrottle", 20);
    preferences_setfloat("setinterval", 1);
    preferences_setfloat("refreshrate", 33.333333f);
}

TEST(Preferences, LabelsAreOneSymbol) {
    // Preferences are attributes of the global object, so their labels are looked up on its class.
    t_class *c = object_class(zamobject_get());
    struct Case {
        const char *attr;
        const char *label;
    } cases[] = {{"default_fontname", "Default Font"}, {"setslop", "Scheduler Slop (ms)"}, {"overdrive", "Overdrive"}};
    for (const Case &k : cases) {
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        ASSERT_EQ(class_attr_attr_getvalueof(c, gensym(k.attr), gensym("label"), &ac, &av), 0) << k.attr;
        // A label with spaces must not be split into words: "Scheduler Slop (ms)" is one atom, not
        // three.
        ASSERT_EQ(ac, 1) << k.attr;
        EXPECT_EQ(atom_getsym(av), gensym(k.label));
        sysmem_freeptr(av);
    }
}

TEST(Preferences, LateDeclarationGetsTheFileValueFirst) {
    s_late.clear();
    // The file holds [ 10, 20, 30, 40 ] under this name, and nothing claimed it at startup. The
    // declaration itself passes the kept values to late_set, so all four are in s_late when
    // preferences_define returns.
    t_object *a = preferences_define("latewindow_rect", "long", "Late Window", "rect", "Windows", 0, nullptr,
                                     as_method(&late_set), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(s_late.size(), 4u);
    EXPECT_EQ(atom_getlong(&s_late[0]), 10);
    EXPECT_EQ(atom_getlong(&s_late[3]), 40);
    // A new name makes the attribute and calls nothing.
    s_late.clear();
    ASSERT_NE(preferences_define("brandnew_pref", "long", "Brand New", nullptr, nullptr, 0, nullptr,
                                 as_method(&late_set), 0),
              nullptr);
    EXPECT_TRUE(s_late.empty());
    // An option declared late keeps its char.
    static char opt = 0;
    // The option keeps the address of opt, and the later preferences_setchar writes through it.
    // That is why opt is static: the option stays declared after this test returns, and a local
    // variable would leave it with a dead address.
    ASSERT_NE(preferences_defineoption("lateoption", "Late Option", "Interface", &opt, nullptr, 0), nullptr);
    preferences_setchar("lateoption", 1);
    EXPECT_EQ(opt, 1);
    EXPECT_EQ(preferences_getchar("lateoption"), 1);
}

TEST(Preferences, SaveWritesOneKeyAndSkipsUnsavedPreferences) {
    ASSERT_EQ(preferences_save(), 0);
    t_dictionary *d = read_saved();
    ASSERT_NE(d, nullptr);
    t_atom_long n = 0;
    t_symbol **keys = nullptr;
    // The array of keys belongs to the caller and is freed below; the symbols in it are not freed.
    dictionary_getkeys(d, &n, &keys);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(keys[0], gensym("preferences"));
    sysmem_freeptr(keys);
    EXPECT_EQ(saved_value(d, "unclaimed_key").size(), 2u);  // written back unchanged
    EXPECT_EQ(saved_value(d, "zamatstartup").size(), 1u);   // invisible, still saved
    EXPECT_TRUE(saved_value(d, "setsleep").empty());        // not saved
    EXPECT_TRUE(saved_value(d, "eventinterval").empty());   // not a preference
    ASSERT_EQ(saved_value(d, "default_fontname").size(), 1u);
    // The vector returned by saved_value is a temporary that lives only until the end of the full
    // expression, so the address of its atom is used at once and not kept. Symbols compare by
    // pointer, since gensym gives the same one for the same name.
    EXPECT_EQ(atom_getsym(&saved_value(d, "default_fontname")[0]), gensym("Courier"));
    object_free(d);
    // The temporary file is gone.
    for (const auto &e : std::filesystem::directory_iterator(folder()))
        EXPECT_EQ(e.path().filename().string().find(".zampreferences"), std::string::npos) << e.path();
}

// A value of the file that is a dictionary (alone or inside an array) is
// held by its instance attribute and saved again each time; the file's
// dictionary stays its only owner.
TEST(Preferences, DictionaryValuesAreSavedWithoutTakingThemFromTheFile) {
    // Watches the whole test, so it stands before the first save. One round would not be enough:
    // if a save released a dictionary it does not own, the damage would show when a later round
    // used it again.
    MemoryFaults faults;
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(preferences_save(), 0);
        t_dictionary *d = read_saved();
        ASSERT_NE(d, nullptr);
        t_object *inner = nullptr, *state = nullptr, *empty = nullptr;
        // The dictionaries found inside d are borrowed from it. They are read before
        // object_free(d) and are not freed one by one.
        ASSERT_EQ(dictionary_getdictionary(d, gensym("preferences"), &inner), 0);
        ASSERT_EQ(dictionary_getdictionary(inner, gensym("window_state"), &state), 0);
        t_atom_long x = 0;
        EXPECT_EQ(dictionary_getlong(state, gensym("x"), &x), 0);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(dictionary_getdictionary(inner, gensym(""), &empty), 0);
        ASSERT_NE(empty, nullptr);
        // A dictionary without entries is still written, and comes back as a dictionary and not as
        // a missing key.
        EXPECT_EQ(dictionary_getentrycount(empty), 0);
        const std::vector<t_atom> mixed = saved_value(d, "mixed");
        ASSERT_EQ(mixed.size(), 2u);
        EXPECT_EQ(atom_getlong(&mixed[0]), 1);
        t_atom_long a = 0;
        ASSERT_EQ(atom_gettype(&mixed[1]), A_OBJ);
        EXPECT_EQ(dictionary_getlong(static_cast<t_object *>(atom_getobj(&mixed[1])), gensym("a"), &a), 0);
        EXPECT_EQ(a, 2);
        object_free(d);
    }
    EXPECT_EQ(faults.reports(), "");
}

// The keys are written in the order of their names (an unclaimed key read
// from the file among them), and saving again what is saved already leaves
// the file alone: same bytes, same file.
TEST(Preferences, SavedKeysAreSortedAndAnUnchangedFileIsKept) {
    // Brings the file up to date first, so that the second save below has nothing new to write.
    ASSERT_EQ(preferences_save(), 0);
    const std::string file = folder() + "/" + PREFERENCES_FILENAME;
    std::ifstream in(file);
    std::vector<std::string> keys;
    for (std::string line; std::getline(in, line);) {
        // Keys of the inner dictionary sit behind exactly two tabs. Deeper ones have three, so the
        // pattern is found at 1 instead of 0 and they are passed over. In a line that starts with
        // two tabs and "setslop", the name begins at 3 and its closing quote is at 10, which gives
        // 7 characters.
        const size_t q = line.find("\t\t\"");
        if (q == 0 && line.find("\" : ") != std::string::npos) keys.push_back(line.substr(3, line.find('"', 3) - 3));
    }
    // An empty list counts as sorted, so this makes sure that the loop above really found keys.
    ASSERT_GT(keys.size(), 10u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << keys.front() << " ... " << keys.back();
    EXPECT_NE(std::find(keys.begin(), keys.end(), "unclaimed_key"), keys.end());

    // The word struct is needed because a function named stat hides the type. The inode number
    // tells whether the file was replaced by another, and the modification time whether it was
    // written in place.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_EQ(preferences_save(), 0);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // A change is written, through a new file.
    const t_atom_long was = preferences_getlong("autocompletion");
    // Switches between 0 and 1 from the current value, so there is a real change to save whatever
    // the setting was.
    preferences_setlong("autocompletion", was ? 0 : 1);
    ASSERT_EQ(preferences_save(), 0);
    struct stat changed {};
    ASSERT_EQ(stat(file.c_str(), &changed), 0);
    // The old file still exists while the new one is written, so the two cannot share an inode
    // number.
    EXPECT_NE(changed.st_ino, before.st_ino);
    preferences_setlong("autocompletion", was);
}

TEST(Preferences, AChangeIsSavedSoonWithoutShutdown) {
    // With the file gone, its return proves a new write. PREFERENCES_FILENAME has to be a string
    // literal here, since it is joined to the slash by the compiler.
    std::filesystem::remove(folder() + "/" PREFERENCES_FILENAME);
    preferences_setlong("export_dpi", 150);
    preferences_setlong("export_dpi", 300); // the two are written together
    bool saved = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Nothing here calls preferences_save; the ticks let the kernel do its delayed work. The loop
    // ends as soon as the file appears, or after five seconds, and the steady clock keeps that
    // limit right if the system time is changed.
    while (!saved && std::chrono::steady_clock::now() < until) {
        zam_tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saved = std::filesystem::exists(folder() + "/" PREFERENCES_FILENAME);
    }
    ASSERT_TRUE(saved);
    t_dictionary *d = read_saved();
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(saved_value(d, "export_dpi").size(), 1u);
    EXPECT_EQ(atom_getlong(&saved_value(d, "export_dpi")[0]), 300);
    object_free(d);
}

TEST(Preferences, DamagedFilesRestoreNothing) {
    const short path = prefs_path();
    // A marker that differs from the 9 in the damaged texts: if any of them were applied, even in
    // part, export_dpi would no longer read 72.
    preferences_setlong("export_dpi", 72);
    // In turn: no JSON, a text cut off before its braces close, an array where a dictionary is
    // needed, a sound dictionary without the "preferences" key, and an empty file.
    for (const char *text : {"not json at all", "{\"preferences\" : { \"export_dpi\" : 9", "[1, 2]",
                             "{\"other\" : {\"export_dpi\" : 9}}", ""}) {
        SCOPED_TRACE(text);
        write_file(folder() + "/damaged.zampref", text);
        t_object *d = nullptr, *sub = nullptr;
        EXPECT_NE(preferences_restore(zamobject_get(), "damaged.zampref", gensym("preferences"), path, &d, &sub), 0);
        // This holds for the text that parses but lacks the key too, so after a failure the caller
        // has no dictionary to free.
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(preferences_getlong("export_dpi"), 72);
    }
}

// Reads the bytes as they are, zeros included, so that a kept copy can be compared exactly with
// what was written. A file that does not open gives an empty string.
std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The error lines posted, in order.
std::vector<std::string> error_lines(const PostCapture &posts) {
    std::vector<std::string> out;
    for (const auto &e : posts.entries())
        if (e.level == POST_LEVEL_ERROR) out.push_back(e.text);
    return out;
}

// A settings file that does not read is kept beside the copies of earlier
// ones, and the reader's error is followed by one line naming it; a
// missing file or one that reads is left alone, without a word.
TEST(Preferences, ASettingsFileThatDoesNotReadIsNamedAndKept) {
    const std::string dir = folder() + "/";
    // The length 4 is given because the second text contains a zero byte; without it the string
    // would end after two bytes.
    const std::string first = "{ \"window\" : [ 1, 2", second = std::string("\xFF\xFE\x00\xD8", 4);
    write_file(dir + "st_window.zampref", first);
    {
        PostCapture posts;
        t_object *d = nullptr;
        EXPECT_NE(preferences_readdictionary("st_window.zampref", &d), 0);
        EXPECT_EQ(d, nullptr);
        // Comparing the whole list checks the count as well: one error line and no other.
        EXPECT_EQ(error_lines(posts),
                  std::vector<std::string>{"preferences: st_window.zampref cannot be read; it is kept as "
                                           "st_window.zampref.bad"});
    }
    // The file is moved, not copied, so the next start does not meet the damaged one again.
    EXPECT_FALSE(std::filesystem::exists(dir + "st_window.zampref"));
    EXPECT_EQ(read_file(dir + "st_window.zampref.bad"), first);

    // A second damaged file, here one its encoding's converter refuses:
    // its error first, then the line; the earlier copy stays.
    write_file(dir + "st_window.zampref", second);
    {
        PostCapture posts;
        t_object *d = nullptr;
        EXPECT_NE(preferences_readdictionary("st_window.zampref", &d), 0);
        const std::vector<std::string> errors = error_lines(posts);
        ASSERT_EQ(errors.size(), 2u) << posts.dump();
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the line and leaves the rest of the converter's message open.
        EXPECT_EQ(errors[0].rfind("charset: ", 0), 0u) << errors[0];
        EXPECT_EQ(errors[1], "preferences: st_window.zampref cannot be read; it is kept as st_window.zampref.bad2");
    }
    EXPECT_EQ(read_file(dir + "st_window.zampref.bad"), first);
    EXPECT_EQ(read_file(dir + "st_window.zampref.bad2"), second);

    // One capture spans both the missing file and the good one, so a single check at the end
    // covers the two. The first read finds nothing because the damaged file has been moved to its
    // .bad2 name.
    PostCapture quiet;
    t_object *d = nullptr;
    EXPECT_NE(preferences_readdictionary("st_window.zampref", &d), 0); // missing now
    write_file(dir + "st_good.zampref", "{ \"a\" : 1 }");
    EXPECT_EQ(preferences_readdictionary("st_good.zampref", &d), 0);
    ASSERT_NE(d, nullptr);
    object_free(d);
    EXPECT_TRUE(error_lines(quiet).empty()) << quiet.dump();
    EXPECT_FALSE(std::filesystem::exists(dir + "st_window.zampref.bad3"));
    EXPECT_FALSE(std::filesystem::exists(dir + "st_good.zampref.bad"));
}

// ---- Text preference files and the font map. ----

// A text preference file that cannot be read (here a folder in its place)
// is kept aside with its reader's error and a line naming it; a file that
// is skipped silently is kept aside too, with nothing posted.
TEST(TextPreferences, AFileThatCannotBeReadIsKept) {
    const std::string dir = folder() + "/";
    // A folder exists under the name but cannot be loaded as text, which makes the read fail
    // without relying on file permissions.
    std::filesystem::create_directories(dir + "tp_unreadable.txt");
    {
        PostCapture posts;
        EXPECT_EQ(textpreferences_read("tp_unreadable.txt", 0, 0), -1);
        const std::vector<std::string> errors = error_lines(posts);
        ASSERT_EQ(errors.size(), 2u) << posts.dump();
        EXPECT_EQ(errors[0].rfind("tp_unreadable.txt: can't load, error ", 0), 0u) << errors[0];
        EXPECT_EQ(errors[1], "preferences: tp_unreadable.txt cannot be read; it is kept as tp_unreadable.txt.bad");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir + "tp_unreadable.txt.bad"));
    EXPECT_FALSE(std::filesystem::exists(dir + "tp_unreadable.txt"));

    std::filesystem::create_directories(dir + "midi@tp_silent.txt");
    {
        PostCapture posts;
        EXPECT_EQ(zam_prefs::read_textfile("midi@tp_silent.txt", {"zam"}, true), -1);
        EXPECT_TRUE(posts.entries().empty()) << posts.dump();
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir + "midi@tp_silent.txt.bad"));
}

TEST(TextPreferences, LinesAreWrittenOneAMessage) {
    void *b = textpreferences_open();
    textpreferences_addrect(b, "rect", 10, 20, 300, 400);
    // The letters name the types of the arguments that follow, s for a symbol and l for a long.
    // The compiler does not convert such arguments, so a plain 3 would be passed as an int; hence
    // the casts to t_atom_long.
    textpreferences_add(b, "sl", gensym("fontmap"), static_cast<t_atom_long>(3));
    textpreferences_addoption(b, "sl", gensym("assistance"), static_cast<t_atom_long>(1));
    // The raw form writes the line as given, while the other calls put "zam" in front and
    // addoption puts "setoption" after it.
    textpreferences_addraw(b, "ss", gensym("#SM"), gensym("autosetup"));
    t_handle h = nullptr;
    t_atom_long len = 0;
    ASSERT_EQ(textpreferences_closetohandle(b, &h, &len), 0);
    ASSERT_NE(h, nullptr);
    // A handle is a pointer to a pointer, so *h is the text. It is copied by its length before the
    // handle is freed.
    const std::string text(*h, static_cast<size_t>(len));
    sysmem_freehandle(h);
    EXPECT_EQ(text, "zam rect 10 20 300 400;\nzam fontmap 3;\nzam setoption assistance 1;\n#SM autosetup;\n");
}

TEST(TextPreferences, ReadSendsOnlyToTheGlobalObject) {
    write_file(folder() + "/tp_test.txt", "zam fontmap Geneva Helvetica;\n#N evil;\nnobody hello;\n");
    PostCapture posts;
    // Refused lines do not make the read fail: the first line takes effect, the other two are
    // reported, and the result is still 0.
    EXPECT_EQ(textpreferences_read("tp_test.txt", 0, 0), 0);
    char mapped = 0;
    EXPECT_EQ(fontmap_getmapping(gensym("Geneva"), &mapped), gensym("Helvetica"));
    EXPECT_EQ(mapped, 1);
    EXPECT_TRUE(posts.has("tp_test.txt: refused a message to #N")) << posts.dump();
    EXPECT_TRUE(posts.has("tp_test.txt: refused a message to nobody")) << posts.dump();
    // A non-zero path reads nothing; a missing file is -1, or the obsolete
    // default with flags.
    EXPECT_EQ(textpreferences_read("tp_missing.txt", 5, 0), 0);
    EXPECT_EQ(textpreferences_read("tp_missing.txt", 0, 0), -1);
    // Drops the earlier lines, so the check below can only match what the call with flags posts.
    posts.clear();
    EXPECT_EQ(textpreferences_read("tp_missing.txt", 0, 1), -1);
    EXPECT_TRUE(posts.has("textprefernces_default: not longer supported", 3)) << posts.dump();
    // A name longer than 255 characters is cut to 255.
    const std::string longname(255, 'n');
    write_file(folder() + "/" + longname, "zam fontmap Longname Mapped;\n");
    // The name passed has 260 characters; cut to 255 it is exactly the name of the file just
    // written, so the mapping arrives only if the cut is in the right place.
    EXPECT_EQ(textpreferences_read((longname + "extra").c_str(), 0, 0), 0);
    EXPECT_EQ(fontmap_getmapping(gensym("Longname"), &mapped), gensym("Mapped"));
}

TEST(TextPreferences, WrittenFilesReadBack) {
    void *b = textpreferences_open();
    // A space separates words and a semicolon ends a message in these files. The writer has to
    // protect both, or "Odd Name" would come back as two words and the message would stop after
    // "To".
    textpreferences_add(b, "sss", gensym("fontmap"), gensym("Odd Name"), gensym("To;Semi"));
    ASSERT_EQ(textpreferences_close(b, "tp_round.txt", prefs_path()), 0);
    EXPECT_EQ(textpreferences_read("tp_round.txt", 0, 0), 0);
    char mapped = 0;
    EXPECT_EQ(fontmap_getmapping(gensym("Odd Name"), &mapped), gensym("To;Semi"));
}

TEST(FontMap, DisplayMapKeepsTheLastSaveMapTheFirst) {
    fontmap_add(gensym("fmA"), gensym("one"));
    fontmap_add(gensym("fmA"), gensym("two"));
    char mapped = 0;
    EXPECT_EQ(fontmap_getmapping(gensym("fmA"), &mapped), gensym("two"));
    fontmap_addsave(gensym("fmB"), gensym("first"));
    fontmap_addsavegeneric(gensym("fmB"), gensym("second"));
    // The two calls that add to the save map share it, so an entry made by one is not replaced by
    // the other. A name without an entry maps to itself in both maps.
    EXPECT_EQ(fontmap_getsavemapping(gensym("fmB")), gensym("first"));
    EXPECT_EQ(fontmap_getsavemapping(gensym("fmC")), gensym("fmC"));
    EXPECT_EQ(fontmap_getmapping(gensym("fmC"), &mapped), gensym("fmC"));
    // The returned name alone cannot tell an unmapped font from one mapped to itself; mapped can.
    EXPECT_EQ(mapped, 0);
    // The global object's messages reach the same maps.
    t_atom av[2];
    atom_setsym(av, gensym("fmD"));
    atom_setsym(av + 1, gensym("viaMessage"));
    typedmess(zamobject_get(), gensym("genericfontmap"), 2, av);
    EXPECT_EQ(fontmap_getmapping(gensym("fmD"), &mapped), gensym("viaMessage"));
}

TEST(PreferencesFolder, NamedAndMadeInsideTheSettingsFolder) {
    short p = 0;
    // With 0 the folder is only looked for, and it must not exist yet; with 1 it is made. The name
    // on disk gets " Folder" added, so "Other App" becomes "Other App Folder".
    EXPECT_EQ(preferences_path("Other App", 0, &p), -1);
    ASSERT_EQ(preferences_path("Other App", 1, &p), 0);
    EXPECT_TRUE(std::filesystem::is_directory(std::string(zam_test_private_config()) + "/Other App Folder"));
    // A name that would lead out of the settings folder is refused even when making folders is
    // allowed.
    EXPECT_EQ(preferences_path("../escape", 1, &p), -1);
    short sub = 0;
    EXPECT_EQ(preferences_subpath("inner", p, 0, &sub), -1);
    ASSERT_EQ(preferences_subpath("inner", p, 1, &sub), 0);
    EXPECT_NE(sub, 0);
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::filesystem::create_directories(folder());
    // The tests depend on these values: 0 and 500 lie outside their ranges, gridsizedefault has
    // one value too few, latewindow_rect waits for its late declaration, and window_state and
    // mixed hold dictionaries. Changing one means changing the test that expects it.
    write_file(folder() + "/" PREFERENCES_FILENAME,
               "{ \"preferences\" : { \"setpollthrottle\" : 0, \"assistance\" : 0, \"default_fontname\" : \"Courier\","
               " \"unclaimed_key\" : [ 1, 2 ], \"latewindow_rect\" : [ 10, 20, 30, 40 ], \"setinterval\" : 500,"
               " \"gridsizedefault\" : [ 20 ], \"window_state\" : { \"x\" : 1, \"y\" : [ 2, 3 ] },"
               " \"mixed\" : [ 1, { \"a\" : 2 } ], \"\" : { } } }");
    return zam_test_run_started(&s_startup_posts);
}
