// A temporary folder known to the path table, removed with its contents at
// the end of the scope.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "zam/zam.h"

// Makes a uniquely named folder under /tmp, enters it in the path table and offers it both as a
// path ID and as a system path; write and read move whole files by a name relative to it. The
// destructor deletes the folder through the path ID, so copying is disabled: two owners would
// delete it twice.
class TempFolder {
public:
    explicit TempFolder(const char *prefix = "zam_test") {
        std::string tmpl = std::string("/tmp/") + prefix + "_XXXXXX";
        // mkdtemp replaces the six X's in place; if it fails, m_path stays 0 and the destructor
        // deletes nothing.
        if (!mkdtemp(&tmpl[0])) return;
        char *real = realpath(tmpl.c_str(), nullptr);
        m_dir = real ? real : tmpl;
        free(real);
        t_fsref ref;
        strcpy(ref.fsr_name, m_dir.c_str());
        m_path = path_fromfsref(&ref);
        EXPECT_LT(m_path, 0);
    }
    ~TempFolder() {
        if (m_path) path_deletefolder(m_path, nullptr);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    short path() const { return m_path; }
    const std::string &dir() const { return m_dir; }
    std::string sys(const std::string &rel) const { return m_dir + "/" + rel; }
    void write(const std::string &rel, const std::string &bytes) const {
        std::ofstream f(sys(rel), std::ios::binary);
        f << bytes;
    }
    std::string read(const std::string &rel) const {
        std::ifstream f(sys(rel), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

private:
    std::string m_dir;
    short m_path = 0;
};
