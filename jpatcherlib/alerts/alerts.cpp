// Alerts and the save question: modal toolkit alert windows on the main
// thread.  A warning raised on any other thread is copied into the one
// pending buffer (an atomic flag guards it; a second warning while one is
// pending goes to the console instead of being lost) and shown by the main
// thread.  Where no alert can be shown (no display, no toolkit loop on
// this thread) a warning is posted as an error and questions answer 0.
#include "zam/zam_alerts.h"
#include "zam/zam.h"

#include "jpatcherlib/alerts/alerts_internal.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <juce_gui_basics/juce_gui_basics.h>

namespace {

char s_pending[256];
std::atomic<bool> s_haspending{false};

bool can_show() {
    const char *d = std::getenv("DISPLAY");
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    return d && *d && mm && mm->isThisTheMessageThread();
}

// A modal alert: the answer of the button hit or of its key (a key
// character with Ctrl held, or Return for the default button; Escape: the
// escape answer, nothing when it is 0).
int run(const zamalerts::Alert &a) {
    juce::AlertWindow w(juce::String(), juce::String::fromUTF8(a.message.c_str()),
                        a.question ? juce::MessageBoxIconType::QuestionIcon : juce::MessageBoxIconType::WarningIcon);
    w.setEscapeKeyCancels(false);
    if (!a.explanation.empty()) w.addTextBlock(juce::String::fromUTF8(a.explanation.c_str()));
    for (const zamalerts::AlertButton &b : a.buttons) w.addButton(juce::String::fromUTF8(b.text.c_str()), b.answer);
    struct Keys : juce::KeyListener {
        const zamalerts::Alert *alert;
        juce::AlertWindow *w;
        bool keyPressed(const juce::KeyPress &k, juce::Component *) override {
            int answer = 0;
            if (k == juce::KeyPress(juce::KeyPress::escapeKey)) answer = alert->escape;
            for (const zamalerts::AlertButton &b : alert->buttons) {
                if (b.isreturn && k == juce::KeyPress(juce::KeyPress::returnKey)) answer = b.answer;
                if (!b.ctrl || !k.getModifiers().isCtrlDown()) continue;
                const int c = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(k.getKeyCode()));
                if ((b.key1 && c == b.key1) || (b.key2 && c == b.key2)) answer = b.answer;
            }
            if (!answer) return false;
            w->exitModalState(answer);
            return true;
        }
    } keys;
    keys.alert = &a;
    keys.w = &w;
    w.addKeyListener(&keys);
    w.setAlwaysOnTop(true);
    const short ignoring = sched_ignorecancel(1);
    const int hit = w.runModalLoop();
    sched_ignorecancel(ignoring);
    w.removeKeyListener(&keys);
    return hit;
}

zamalerts::Runner s_runner = nullptr;

int show(const zamalerts::Alert &a) {
    if (s_runner) return s_runner(a);
    return can_show() ? run(a) : 0;
}

void format(char *buf, size_t size, const char *fmt, va_list ap) {
    std::vsnprintf(buf, size, fmt ? fmt : "", ap);
    buf[size - 1] = 0;
}

// A question whose message is fmt formatted with ap; the caller adds its
// buttons.
zamalerts::Alert question(const char *fmt, va_list ap) {
    char text[256];
    format(text, sizeof text, fmt, ap);
    zamalerts::Alert a;
    a.message = text;
    a.question = true;
    return a;
}

void warn_exec_deferred(void *, t_symbol *, short, t_atom *) { warn_exec(); }

} // namespace

namespace zamalerts {
Runner setrunner(Runner fn) {
    Runner old = s_runner;
    s_runner = fn;
    return old;
}
bool pending() { return s_haspending.load(); }
} // namespace zamalerts

extern "C" {

char g_zam_advise_nocancel = 0;
t_object *g_zam_overflow_owner = nullptr;

void ouchstring(const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    format(text, sizeof text, fmt, ap);
    va_end(ap);
    if (!systhread_ismainthread()) {
        warn_defer(text);
        return;
    }
    if (advise_explain(text, "", "OK", nullptr, nullptr) == 0) error("%s", text);
}

void warn_defer(const char *text) {
    bool expected = false;
    if (!s_haspending.compare_exchange_strong(expected, true)) {
        // One is pending already: this one is written to the console.
        error("%s", text ? text : "");
        return;
    }
    std::strncpy(s_pending, text ? text : "", sizeof s_pending - 1);
    s_pending[sizeof s_pending - 1] = 0;
    defer(nullptr, as_method(warn_exec_deferred), nullptr, 0, nullptr);
}

void warn_exec(void) {
    if (!s_haspending.load()) return;
    char text[256];
    std::memcpy(text, s_pending, sizeof text);
    ouchstring("%s", text);
    s_pending[0] = 0;
    s_haspending.store(false);
}

void memouch(void) { ouchstring("Out of memory"); }
void memloadouch(const char *name) { ouchstring("Not enough memory to open %s", name ? name : ""); }
void memwriteouch(const char *name) { ouchstring("Not enough memory to write %s", name ? name : ""); }
void readerror(const char *name) { error("%s: read failed", name ? name : ""); }

void stackouch(void) {
    if (t_object *o = g_zam_overflow_owner) {
        object_error(o, "this object was involved in a stack overflow");
        advise_explain("Stack overflow.", "Objects are probably connected in a loop. Choose Resume to restart the scheduler.",
                       "OK", nullptr, nullptr);
    } else {
        ouchstring("Stack overflow. Choose Resume to restart the scheduler");
    }
    outlet_resume();
}

short advise(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    zamalerts::Alert a = question(fmt, ap);
    va_end(ap);
    const bool nocancel = g_zam_advise_nocancel != 0;
    g_zam_advise_nocancel = 0;
    a.buttons.push_back({"Yes", 1, 0, 0, false, true});
    a.buttons.push_back({"No", 2, 0, 0, false, false});
    if (!nocancel) {
        a.buttons.push_back({"Cancel", 3, 0, 0, false, false});
        a.escape = 3;
    }
    return static_cast<short>(show(a));
}

void wind_nocancel(void) { g_zam_advise_nocancel = 1; }

short wind_advise(t_object *owner, const char *fmt, ...) {
    (void)owner;
    va_list ap;
    va_start(ap, fmt);
    zamalerts::Alert a = question(fmt, ap);
    va_end(ap);
    a.save = true;
    // Ctrl-S Save, Ctrl-D Don't Save, Ctrl-C or Ctrl-period Cancel.
    a.buttons.push_back({"Save", 1, 's', 0, true, true});
    a.buttons.push_back({"Don't Save", 2, 'd', 0, true, false});
    a.buttons.push_back({"Cancel", 3, 'c', '.', true, false});
    a.escape = 3;
    return static_cast<short>(show(a));
}

short advise_explain(const char *message, const char *explanation, const char *defaulttext, const char *canceltext,
                     const char *othertext) {
    if (!message) return 0;
    zamalerts::Alert a;
    a.message = message;
    a.explanation = explanation ? explanation : "";
    a.buttons.push_back({defaulttext && *defaulttext ? defaulttext : "OK", 1, 0, 0, false, true});
    if (canceltext) {
        a.buttons.push_back({*canceltext ? canceltext : "Cancel", 2, 0, 0, false, false});
        a.escape = 2;
    }
    if (othertext && *othertext) a.buttons.push_back({othertext, 3, 0, 0, false, false});
    return static_cast<short>(show(a));
}

} // extern "C"
