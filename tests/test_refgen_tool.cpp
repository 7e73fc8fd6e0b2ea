// The reference page writer zamrefgen, run as the documentation's writer
// runs it: the page of a class generated from the class with the texts of
// its edited page merged in, finished for shipping (no placeholder left,
// the root named after the page), an operator's page under its file name,
// a class made without a box, and its refusals.
#include "zam_test_support.h"
#include "private_folder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the writer with the arguments; its exit status (-1 when it did not run).
int run(const std::vector<std::string> &args) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>(ZAM_REFGEN_PROGRAM)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZAM_REFGEN_PROGRAM, argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_all(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class RefgenTool : public ::testing::Test {
protected:
    void SetUp() override {
        edits = zamtest::private_folder("rgtool-edits-");
        out = zamtest::private_folder("rgtool-out-");
        ASSERT_FALSE(edits.empty());
        ASSERT_FALSE(out.empty());
    }
    std::string edits, out;
};

TEST_F(RefgenTool, APageTakesTheEditedTextsAndIsFinishedForShipping) {
    std::ofstream(edits + "/print_ref.xml") << R"PAGE(<?xml version="1.0" encoding="utf-8"?>
<v19object name="print">
  <digest>Write messages to the console</digest>
  <description>Each message becomes a line.</description>
  <inletlist><inlet id="0" name="message"><description>What to write.</description></inlet></inletlist>
  <objarglist><objarg name="name" optional="1" type="symbol"><digest>The name before each line</digest></objarg></objarglist>
  <methodlist>
    <method name="bang"><digest>Write bang</digest><description>Writes the word bang.</description></method>
    <method name="int"><digest>Write a number</digest></method>
    <method name="float"><digest>Write a decimal number</digest></method>
    <method name="list"><digest>Write a list</digest></method>
    <method name="anything"><digest>Write a message</digest></method>
    <method name="(mouse)"><digest>Show the console</digest></method>
    <method name="gone"><digest>Not a message of print</digest><description>Dropped.</description></method>
  </methodlist>
</v19object>
)PAGE";
    ASSERT_EQ(run({edits, out, "print", "+"}), 0);
    const std::string page = read_all(out + "/print.zamref.xml");
    ASSERT_FALSE(page.empty());
    EXPECT_NE(page.find("<v19object name=\"print\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<digest>Write messages to the console</digest>"), std::string::npos) << page;
    EXPECT_NE(page.find("<inlet id=\"0\" name=\"message\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<description>Writes the word bang.</description>"), std::string::npos) << page;
    // The class's own messages, also those the edited page lacks; not the
    // one the class does not answer.
    EXPECT_NE(page.find("<method name=\"anything\">"), std::string::npos) << page;
    EXPECT_EQ(page.find("gone"), std::string::npos) << page;
    // No placeholder is left.
    for (const char *placeholder : {"TEXT_HERE", "INLET_NAME", "ARG_NAME", "DO NOT EDIT"})
        EXPECT_EQ(page.find(placeholder), std::string::npos) << placeholder << "\n" << page;
    EXPECT_NE(page.find("name=\"number\" type=\"int\""), std::string::npos) << "an argument named by its kind";
    // An operator's page is named after its file, and so is its root;
    // without an edited page only the digests are left for the writer.
    const std::string plus = read_all(out + "/plus.zamref.xml");
    EXPECT_NE(plus.find("<v19object name=\"plus\">"), std::string::npos) << plus;
    EXPECT_NE(plus.find("<method name=\"in1\">"), std::string::npos) << plus;
    EXPECT_NE(plus.find("<digest>TEXT_HERE</digest>"), std::string::npos) << plus;
    for (const char *placeholder : {"OBJARG_NAME", "INLET_NAME", "OUTLET_NAME", "bogus", "<description>TEXT_HERE"})
        EXPECT_EQ(plus.find(placeholder), std::string::npos) << placeholder << "\n" << plus;
}

TEST_F(RefgenTool, AClassMadeWithoutABoxAndOneMadeFromAGivenText) {
    ASSERT_EQ(run({"--nobox", "linklist", "--box", "qq_if", "if $i1 then 1", edits, out}), 0);
    const std::string list = read_all(out + "/linklist.zamref.xml");
    EXPECT_NE(list.find("<v19object name=\"linklist\">"), std::string::npos) << list;
    EXPECT_EQ(list.find("<inletlist>"), std::string::npos) << "no box, no inlets";
    const std::string cond = read_all(out + "/qq_if.zamref.xml");
    EXPECT_NE(cond.find("<v19object name=\"qq_if\">"), std::string::npos) << cond;
    EXPECT_NE(cond.find("<method name=\"in8\">"), std::string::npos) << cond;
}

TEST_F(RefgenTool, RefusesWhatItCannotDocument) {
    EXPECT_EQ(run({edits}), 1) << "too few arguments";
    EXPECT_EQ(run({edits, out + "/nosuchfolder", "print"}), 1);
    EXPECT_EQ(run({"--nobox", "qqnosuchclass", edits, out}), 1);
    EXPECT_EQ(run({"--box", "qq_bad", "if $i1", edits, out}), 1) << "a text that makes no object";
}

} // namespace
