// The alerts as data, and the hook through which a test answers them
// without a display.
#pragma once

#include <string>
#include <vector>

namespace zamalerts {

struct AlertButton {
    std::string text;
    int answer;
    char key1, key2; // shortcut characters (0: none)
    bool ctrl;       // the shortcuts need the Ctrl key
    bool isreturn;   // the Return key presses it
};

struct Alert {
    std::string message, explanation;
    std::vector<AlertButton> buttons;
    int escape = 0; // the answer of Escape (0: none)
    bool question = false;
    bool save = false; // the save question
};

// Shows alerts in place of the toolkit (null: the toolkit's again); the
// answer is what the alert function returns.  The previous one.
using Runner = int (*)(const Alert &);
Runner setrunner(Runner fn);
// True while a warning of another thread waits for the main thread.
bool pending();

} // namespace zamalerts
