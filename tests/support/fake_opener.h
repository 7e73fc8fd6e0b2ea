// A fake desktop opener "xdg-open" first on the search path for programs
// while it lives: each call is recorded as a file holding its arguments,
// one a line; the old search path comes back at the end.
#pragma once

#include "temp_folder.h"
#include "window_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

class FakeOpener {
public:
    FakeOpener() : m_tools("zam_fake_opener") {
        mkdir(m_tools.sys("bin").c_str(), 0755);
        m_tools.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZAM_FAKE_OPENER_RECORD.tmp\"\n"
                                      "mv \"$ZAM_FAKE_OPENER_RECORD.tmp\" \"$ZAM_FAKE_OPENER_RECORD\"\n");
        chmod(m_tools.sys("bin/xdg-open").c_str(), 0755);
        const char *old = std::getenv("PATH");
        m_oldpath = old ? old : "";
        setenv("PATH", (m_tools.sys("bin") + ":" + m_oldpath).c_str(), 1);
        setenv("ZAM_FAKE_OPENER_RECORD", m_tools.sys("record").c_str(), 1);
    }
    ~FakeOpener() {
        setenv("PATH", m_oldpath.c_str(), 1);
        unsetenv("ZAM_FAKE_OPENER_RECORD");
    }
    FakeOpener(const FakeOpener &) = delete;
    FakeOpener &operator=(const FakeOpener &) = delete;

    // The arguments of the last call, waited for while the message loop
    // runs (empty when none came).
    std::vector<std::string> wait_call(int max_ms = 10000) const {
        std::vector<std::string> args;
        wintest::pump_until(
            [&] {
                std::ifstream f(m_tools.sys("record"));
                args.clear();
                for (std::string l; std::getline(f, l);) args.push_back(l);
                return !args.empty();
            },
            max_ms);
        return args;
    }

private:
    TempFolder m_tools;
    std::string m_oldpath;
};
