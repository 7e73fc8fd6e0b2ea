// The modal text entry dialogs: an alert with one text field, whose answer
// text the module keeps until the next call, and the modal text editor
// window placed over a box of a patcher view.  Main thread.
#include "zam/zam_jdialog.h"
#include "zam/zam.h"
#include "zam/zam_jpatcher_accessors.h"

#include "jpatcherlib/windows/ModalEditorWindow.h"

#include <cstdlib>
#include <cstring>
#include <juce_gui_basics/juce_gui_basics.h>
#include <string>

namespace {

// Runs two blocking text dialogs, each of which checks that a dialog can be shown before building
// its window on the stack and returns only once the user has answered. Both set sched_ignorecancel
// to 1 around the modal loop and put the earlier value back afterwards. Their conventions differ:
// the alert answers 1 for OK and lends a pointer into shared text, while the box editor answers 0
// for OK and hands out a new memory block.
t_symbol *S(const char *s) { return gensym(s); }

// The answer of the last confirmed text dialog.
std::string &result_text() {
    // Allocated once and not deleted, so the text outlives each call; a cancelled dialog leaves
    // the former answer in it.
    static auto *s = new std::string;
    return *s;
}

bool can_show(const char *who) {
    const char *d = std::getenv("DISPLAY");
    // Looks for the message manager without creating one as a side effect; when there is none, the
    // test fails just as it does without DISPLAY.
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (d && *d && mm && mm->isThisTheMessageThread()) return true;
    error("%s: no dialog can be shown here (dialogs need a display and the main thread of the application)", who);
    return false;
}

} // namespace

extern "C" {

t_atom_long jdialog_showtext(const char *message, const char *text, t_atom_long, char **result) {
    if (result) *result = nullptr;
    if (!can_show("jdialog_showtext")) return 0;
    juce::AlertWindow w(juce::String(), juce::String::fromUTF8(message ? message : ""),
                        juce::MessageBoxIconType::NoIcon);
    w.addTextEditor("dialtext", juce::String::fromUTF8(text ? text : ""));
    w.addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    w.addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    // The field takes the keyboard focus, not the window.
    w.setWantsKeyboardFocus(false);
    w.setAlwaysOnTop(true);
    const short ignoring = sched_ignorecancel(1);
    const int answer = w.runModalLoop();
    sched_ignorecancel(ignoring);
    if (answer != 1) return 0;
    result_text() = w.getTextEditorContents("dialtext").toStdString();
    // The caller borrows this pointer and must not free it. An empty answer still gives an empty
    // string with the return value 1, which tells it from Cancel.
    if (result) *result = &result_text()[0];
    return 1;
}

t_atom_long jdialog_boxeditorwindow(t_object *box, t_object *view, const char *title, const char *text,
                                    t_atom_long options, char **result) {
    if (!box) return -1;
    if (!view) {
        t_object *patcher = jbox_get_patcher(box);
        view = patcher ? jpatcher_get_firstview(patcher) : nullptr;
    }
    if (!view) return -1;
    juce::Component *patchercomponent = nullptr;
    object_method(view, S("patchercomponent"), &patchercomponent);
    if (!patchercomponent) return -1;
    juce::Component *boxcomponent = nullptr;
    object_method(view, S("boxcomponent"), box, &boxcomponent);
    if (!boxcomponent) return -1;
    if (!can_show("jdialog_boxeditorwindow")) return -1;
    ModalEditorWindow w(boxcomponent, juce::String::fromUTF8(text ? text : ""),
                        juce::String::fromUTF8(title ? title : ""), (options & 1) != 0);
    const short ignoring = sched_ignorecancel(1);
    const int answer = w.runModalLoop();
    sched_ignorecancel(ignoring);
    if (answer != 1) return -1;
    if (result) {
        juce::String edited;
        w.getEditorText(edited);
        const std::string t = edited.toStdString();
        // One byte more than the text for the terminator, so "abc" takes 4. The caller owns the
        // block, and *result is written only once it is filled.
        char *block = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(t.size() + 1)));
        if (!block) return -1;
        std::memcpy(block, t.c_str(), t.size() + 1);
        *result = block;
    }
    return 0;
}

} // extern "C"
