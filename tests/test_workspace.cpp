// The "workspace" class from its plug-in bundle: "revealinfinder" opens the
// file's folder with the desktop's opener, started with the folder as its
// one argument whatever characters the folder's name holds, and refuses
// what names no folder.  A fake "xdg-open" first on the search path for
// programs records each call as a file of its arguments.
#include "zam_test_support.h"
#include "externals_folder.h"
#include "temp_folder.h"

#include "zam/zam.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

t_symbol *S(const char *s) { return gensym(s); }

using zamtest::use_externals;

// Each call of the fake opener: its argument count, then one argument a line.
const char *kFakeOpener = "#!/bin/sh\n"
                          "out=\"$WORKSPACE_TEST_RECORD/call.$$\"\n"
                          "printf '%s\\n' \"$#\" > \"$out.tmp\"\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
                          "mv \"$out.tmp\" \"$out\"\n";

class Workspace : public ::testing::Test {
protected:
    void SetUp() override {
        use_externals();
        ASSERT_FALSE(tools.dir().empty());
        mkdir(tools.sys("bin").c_str(), 0755);
        mkdir(tools.sys("record").c_str(), 0755);
        mkdir(tools.sys("empty").c_str(), 0755);
        tools.write("bin/xdg-open", kFakeOpener);
        chmod(tools.sys("bin/xdg-open").c_str(), 0755);
        const char *old = getenv("PATH");
        oldPath = old ? old : "";
        setPath(tools.sys("bin") + ":" + oldPath);
        setenv("WORKSPACE_TEST_RECORD", tools.sys("record").c_str(), 1);
        ws = static_cast<t_object *>(object_new_typed(S("nobox"), S("workspace"), 0, nullptr));
        ASSERT_NE(ws, nullptr) << "the class is loaded from its bundle on the search path";
    }
    void TearDown() override {
        if (ws) object_free(ws);
        setPath(oldPath);
        unsetenv("WORKSPACE_TEST_RECORD");
    }
    static void setPath(const std::string &p) { setenv("PATH", p.c_str(), 1); }

    void reveal(t_atom_long id, const char *name) {
        t_atom av[2];
        atom_setlong(av, id);
        atom_setsym(av + 1, S(name));
        object_method_typed(ws, S("revealinfinder"), 2, av, nullptr);
    }

    // The finished calls recorded so far, each as its lines.
    std::vector<std::vector<std::string>> calls() const {
        std::vector<std::vector<std::string>> out;
        DIR *d = opendir(tools.sys("record").c_str());
        if (!d) return out;
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("call.", 0) != 0 || n.find(".tmp") != std::string::npos) continue;
            std::ifstream f(tools.sys("record/" + n));
            std::vector<std::string> lines;
            for (std::string l; std::getline(f, l);) lines.push_back(l);
            out.push_back(lines);
        }
        closedir(d);
        return out;
    }
    // Waits for the opener started last to have recorded its call (it runs
    // on its own; the wait ends as soon as the record is there).
    std::vector<std::vector<std::string>> waitCalls(size_t n) const {
        for (int i = 0; i < 3000; i++) {
            auto c = calls();
            if (c.size() >= n) return c;
            usleep(10000);
        }
        return calls();
    }
    void clearCalls() const {
        DIR *d = opendir(tools.sys("record").c_str());
        if (!d) return;
        std::vector<std::string> names;
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
        for (auto &n : names) unlink(tools.sys("record/" + n).c_str());
    }

    TempFolder tools{"zam_workspace"};
    std::string oldPath;
    t_object *ws = nullptr;
};

TEST_F(Workspace, RevealOpensTheFoldersPathAsTheOpenersOneArgument) {
    TempFolder docs{"zam_ws_docs"};
    // Names that a shell would split, expand or run.
    const char *names[] = {"plain", "with space", "semi;touch INJECTED_A", "$(touch INJECTED_B)",
                           "quote'\"`touch INJECTED_C`", "star *", "dash -x"};
    for (const char *n : names) {
        SCOPED_TRACE(n);
        clearCalls();
        std::string dir = docs.sys(n);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        docs.write(std::string(n) + "/song.zampat", "{}");
        char fname[PATH_CHAR_MAX] = "";
        short id = 0;
        ASSERT_EQ(path_frompathname(dir.c_str(), &id, fname), 0);
        ASSERT_NE(id, 0);
        PostCapture posts;
        reveal(id, "song.zampat");
        auto c = waitCalls(1);
        ASSERT_EQ(c.size(), 1u) << posts.dump();
        EXPECT_EQ(c[0], (std::vector<std::string>{"1", dir}));
        EXPECT_EQ(posts.count(), 0u) << posts.dump();
    }
    for (const char *f : {"INJECTED_A", "INJECTED_B", "INJECTED_C"}) {
        struct stat st;
        EXPECT_NE(stat(docs.sys(f).c_str(), &st), 0) << f;
        EXPECT_NE(stat((std::string("./") + f).c_str(), &st), 0) << f;
    }
}

TEST_F(Workspace, WhatNamesNoFolderIsRefusedAndRunsNothing) {
    PostCapture posts;
    struct Case {
        std::vector<t_atom> args;
        const char *error;
    };
    t_atom sym, zero, unknown, huge;
    atom_setsym(&sym, S("song.zampat"));
    atom_setlong(&zero, 0);
    atom_setlong(&unknown, 31000);
    atom_setlong(&huge, 70000);
    const Case cases[] = {
        {{}, "revealinfinder: needs a path ID and a file name"},
        {{sym}, "revealinfinder: needs a path ID and a file name"},
        {{zero, sym}, "revealinfinder: no folder for path ID 0"},
        {{unknown, sym}, "revealinfinder: no folder for path ID 31000"},
        {{huge, sym}, "revealinfinder: no folder for path ID 70000"},
    };
    for (const Case &c : cases) {
        posts.clear();
        std::vector<t_atom> a = c.args;
        object_method_typed(ws, S("revealinfinder"), static_cast<long>(a.size()), a.empty() ? nullptr : a.data(),
                            nullptr);
        EXPECT_TRUE(posts.contains(c.error)) << c.error << "\n" << posts.dump();
    }
    // A good call afterwards is the only one the opener saw.
    reveal(tools.path(), "x");
    auto c = waitCalls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0], (std::vector<std::string>{"1", tools.dir()}));
}

TEST_F(Workspace, AMissingOpenerIsReportedOnTheConsole) {
    setPath(tools.sys("empty"));
    PostCapture posts;
    reveal(tools.path(), "x");
    EXPECT_TRUE(posts.contains("can't start xdg-open")) << posts.dump();
    EXPECT_TRUE(calls().empty());
}

} // namespace
