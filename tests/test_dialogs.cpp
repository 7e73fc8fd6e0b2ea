// Open, save and folder dialogs through the runner seam (no window), their
// format tables, the remembered dialog folders, and one real dialog under a
// virtual display, cancelled.
#include "zam_test_support.h"

#include "core/files/dialogs/dialogs_internal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr t_fourcc kText = ZAM_FOURCC('T', 'E', 'X', 'T');
constexpr t_fourcc kZamb = ZAM_FOURCC('z', 'a', 'm', 'b');

// What the stand-in runner saw and what it answers.
zam_dialog_request g_seen;
zam_dialog_reply g_answer;
int g_runs = 0;

// Stands in for the dialog: keeps a copy of the request for the test to inspect and returns
// whatever answer the test prepared. Nothing blocks and no window opens.
zam_dialog_reply fake(const zam_dialog_request &req) {
    g_seen = req;
    ++g_runs;
    return g_answer;
}

struct Dialogs : ::testing::Test {
    zam_dialog_runner old = nullptr;
    std::string dir;
    void SetUp() override {
        old = dialogs_setrunner(fake);
        g_seen = zam_dialog_request();
        g_answer = zam_dialog_reply();
        g_runs = 0;
        char tmpl[] = "/tmp/zam_dialogs_XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir + "/a.txt") << "text";
        std::ofstream(dir + "/b.zampat") << "{}";
    }
    // The runner is process-wide, so the earlier one is put back before the folder is deleted.
    void TearDown() override {
        dialogs_setrunner(old);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    short folder_id() {
        short id = 0;
        char leaf[PATH_CHAR_MAX];
        EXPECT_EQ(path_frompathname(dir.c_str(), &id, leaf), 0);
        // The path may come back as a parent folder plus a last name. In that case a second lookup
        // turns the pair into the id of the folder itself; with an empty name the id is already
        // the right one.
        if (leaf[0]) path_getpath(id, leaf, &id);
        return id;
    }
};

// A space follows each suffix, the last one included, so the expected strings end with a space.
std::string suffixes(const std::vector<zam_dialog_format> &f) {
    std::string s;
    for (const auto &e : f) s += std::string(e.suffix->s_name) + " ";
    return s;
}


} // namespace

TEST_F(Dialogs, OpenAnswersTheChosenFileAndConsumesTheStartFolder) {
    opendialog_pathset(folder_id());
    open_promptset("Pick one");
    g_answer.accepted = true;
    // The runner answers with one full path. The dialog call has to split it into file name and
    // folder id and work out the type from the file.
    g_answer.path = dir + "/a.txt";
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_fourcc type = 0;
    t_fourcc types[1] = {kText};
    ASSERT_EQ(open_dialog(name, &path, &type, types, 1), 0);
    EXPECT_STREQ(name, "a.txt");
    EXPECT_EQ(path, folder_id());
    EXPECT_EQ(type, kText);
    EXPECT_EQ(g_seen.kind, zam_dialog_request::Open);
    EXPECT_EQ(g_seen.title, "Pick one");
    EXPECT_TRUE(g_seen.filter);
    EXPECT_EQ(g_seen.start_folder + "/", dir + "/");
    // The start folder is used once.
    open_dialog(name, &path, &type, types, 1);
    EXPECT_EQ(g_seen.start_folder, "");
    // The prompt outlives a dialog, so it is cleared here to keep it out of later tests.
    open_promptset(nullptr);
    // Cancelled: -1 and nothing changed.
    g_answer.accepted = false;
    std::strcpy(name, "keep");
    EXPECT_EQ(open_dialog(name, &path, &type, types, 1), -1);
    EXPECT_STREQ(name, "keep");
}

TEST_F(Dialogs, OpenFilterShowsFoldersAndMatchingFilesAndCountZeroShowsAll) {
    t_fourcc types[1] = {kText};
    std::vector<zam_dialog_format> f = dialogs_formats(types, 1, true);
    EXPECT_TRUE(dialogs_itemshown(f, dir + "/a.txt"));
    EXPECT_FALSE(dialogs_itemshown(f, dir + "/b.zampat"));
    // Folders pass whatever the types are, since the user has to be able to walk through them.
    EXPECT_TRUE(dialogs_itemshown(f, dir));
    char name[PATH_CHAR_MAX];
    short path;
    t_fourcc type;
    // A count of zero switches filtering off in the request. The prepared answer is still a
    // refusal, so the three outputs are never read.
    open_dialog(name, &path, &type, nullptr, 0);
    EXPECT_FALSE(g_seen.filter);
}

TEST_F(Dialogs, FormatTablesAndRepeatedDescriptions) {
    t_fourcc both[2] = {kZamb, kText};
    std::vector<zam_dialog_format> f = dialogs_formats(both, 2, true);
    // The entries follow the order of the requested types: three for the first type, then three
    // for the second. That puts the first text entry at index 3. A suffix shared by both types
    // appears twice.
    EXPECT_EQ(suffixes(f), ".pat .zxb .help .txt .pat .help ");
    EXPECT_EQ(f[0].type, kZamb);
    EXPECT_EQ(f[3].type, kText);
    const t_fourcc test = ZAM_FOURCC('T', 'd', 'l', 'g');
    fileformat_add(gensym(".dlga"), test, 0, gensym("Dialog doc"), gensym("dlg"));
    fileformat_add(gensym(".dlgb"), test, 0, gensym("Dialog doc"), gensym("dlg"));
    f = dialogs_formats(&test, 1, true);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_STREQ(f[0].description->s_name, "Dialog doc");
    // The second entry with an already used description gets its suffix added, so the two can be
    // told apart in the pop-up.
    EXPECT_STREQ(f[1].description->s_name, "Dialog doc (.dlgb)");
    // Only the declared suffixes with a description when not all.
    const t_fourcc json = ZAM_FOURCC('J', 'S', 'O', 'N');
    EXPECT_EQ(suffixes(dialogs_formats(&json, 1, false)), ".zampat .zamhelp ");
    // The formats added above appear when all are asked for, but not in the restricted list.
    EXPECT_EQ(dialogs_formats(&test, 1, false).size(), 0u);
}

TEST_F(Dialogs, PickingAFormatChangesTheTypedExtension) {
    saveas_autoextension(1);
    t_fourcc types[2] = {kZamb, kText};
    g_answer.accepted = true;
    g_answer.path = dir + "/song.txt";
    // The typed name ends in .txt but the picked entry is .pat, so "song.txt" must come back as
    // "song.pat". The starting selection is 3 because that is where .txt stands in the list.
    g_answer.picked = 0; // the 'zamb' entry
    char name[PATH_CHAR_MAX] = "song.txt";
    short path = 0;
    t_fourcc type = 0;
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_STREQ(name, "song.pat");
    EXPECT_EQ(type, kZamb);
    EXPECT_EQ(path, folder_id());
    EXPECT_TRUE(g_seen.popup);
    EXPECT_EQ(g_seen.default_name, "song.txt");
    // The default name's extension selects its entry when the dialog starts.
    EXPECT_EQ(g_seen.selected, 3);
    // Without automatic extension the typed name stays.
    saveas_autoextension(0);
    std::strcpy(name, "song.txt");
    ASSERT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 0);
    EXPECT_STREQ(name, "song.txt");
    EXPECT_EQ(type, kZamb);
    // Cancelled: 1.
    g_answer.accepted = false;
    // This call reports a cancel as 1, while open_dialog and getfolder report it as -1.
    EXPECT_EQ(saveasdialog_extended(name, &path, &type, types, 2), 1);
}

TEST_F(Dialogs, SaveAsCompiledFlagAndPreselectedType) {
    g_answer.accepted = true;
    g_answer.path = dir + "/p";
    char name[PATH_CHAR_MAX] = "p";
    short path = 0;
    // The flag is both input and output: 1 asks for the compiled choice and comes back as 2 when
    // that type is kept. With 0 it stays 0.
    short compiled = 1;
    ASSERT_EQ(saveas_dialog(name, &path, &compiled), 0);
    EXPECT_EQ(compiled, 2); // 'zamb' was pre-selected and kept
    EXPECT_EQ(g_seen.formats[static_cast<size_t>(g_seen.selected)].type, kZamb);
    compiled = 0;
    ASSERT_EQ(saveas_dialog(name, &path, &compiled), 0);
    EXPECT_EQ(compiled, 0);
    // Only 'TEXT': no pop-up.
    ASSERT_EQ(saveas_dialog(name, &path, nullptr), 0);
    EXPECT_FALSE(g_seen.popup);
    // The save start folder is stored only when forced (the preference is off).
    saveasdialog_pathset(folder_id(), 0);
    saveas_dialog(name, &path, nullptr);
    EXPECT_EQ(g_seen.start_folder, "");
    saveasdialog_pathset(folder_id(), 1);
    saveas_dialog(name, &path, nullptr);
    EXPECT_EQ(g_seen.start_folder + "/", dir + "/");
}

TEST_F(Dialogs, GetFolder) {
    g_answer.accepted = true;
    g_answer.path = dir;
    short path = 0;
    ASSERT_EQ(getfolder(&path), 0);
    EXPECT_EQ(path, folder_id());
    EXPECT_EQ(g_seen.kind, zam_dialog_request::Folder);
    g_answer.accepted = false;
    EXPECT_EQ(getfolder(&path), -1);
}

TEST_F(Dialogs, RememberedFoldersAreWrittenAndReadBack) {
    const std::string config = dir + "/config";
    mkdir(config.c_str(), 0700);
    const char *old = std::getenv("XDG_CONFIG_HOME");
    std::string saved = old ? old : "";
    // Points the preferences at the temporary folder, so the user's own file is neither read nor
    // overwritten. The old value was copied first, because setenv may invalidate the pointer that
    // getenv returned.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fileutils_setdialogpath(gensym("ab"), gensym(dir.c_str()));
    fileutils_setdialogpath(gensym("zz"), gensym((dir + "/missing").c_str()));
    short path = 0;
    // The key "ab" was stored with two letters and is looked up padded with spaces to four. The
    // folder that does not exist can be stored, but its lookup fails.
    ASSERT_EQ(fileutils_getdialogpath(ZAM_FOURCC('a', 'b', ' ', ' '), &path), 0);
    EXPECT_EQ(path, folder_id());
    EXPECT_EQ(fileutils_getdialogpath(ZAM_FOURCC('z', 'z', ' ', ' '), &path), -1);
    fileutils_saveprefs();
    short prefs = 0;
    ASSERT_EQ(preferences_path("", 0, &prefs), 0);
    char full[PATH_CHAR_MAX], sys[PATH_CHAR_MAX];
    path_topathname(prefs, "zamdialogpaths.txt", full);
    path_nameconform(full, sys, PATH_STYLE_SLASH, 3);
    std::stringstream ss;
    ss << std::ifstream(sys).rdbuf();
    EXPECT_NE(ss.str().find("setdialogpath ab "), std::string::npos) << ss.str();
    // A line for another key, and one that is not "setdialogpath", read back.
    std::ofstream(sys, std::ios::app) << "\nsetdialogpath cd " << dir << ";\nquit;\n";
    fileutils_readprefs();
    EXPECT_EQ(fileutils_getdialogpath(ZAM_FOURCC('c', 'd', ' ', ' '), &path), 0);
    EXPECT_EQ(path, folder_id());
    if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// A real dialog opened on a virtual display and cancelled from a timer.
TEST(DialogWindow, OpensAndCancels) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under xvfb-run)";
    juce::ScopedJuceInitialiser_GUI gui;
    // Runs from the message loop while open_dialog is blocked in its modal dialog. It records that
    // a dialog really appeared, so the -1 below cannot pass merely because none was opened. It
    // stops itself after the first cancel.
    struct Canceller : juce::Timer {
        bool saw = false;
        void timerCallback() override {
            auto *m = juce::ModalComponentManager::getInstance();
            if (m->getNumModalComponents() > 0) {
                saw = true;
                m->cancelAllModalComponents();
                stopTimer();
            }
        }
    } canceller;
    canceller.startTimer(50);
    zam_dialog_runner old = dialogs_setrunner(nullptr);
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_fourcc type = 0;
    EXPECT_EQ(open_dialog(name, &path, &type, nullptr, 0), -1);
    EXPECT_TRUE(canceller.saw);
    dialogs_setrunner(old);
}
