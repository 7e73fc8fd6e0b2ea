// The application's events (see zam/zam_appevents.h).  The platform has no
// application event target: the program's activation is read from the
// toolkit's focus changes, menu commands come from the native menu layer,
// and the command line opens documents.
#include "zam/zam_appevents.h"
#include "zam/zam.h"
#include "zam/zam_appshell.h"
#include "zam/zam_charset.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jwind.h"
#include "zam/zam_loader_patcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Turns activation, menu commands, font choices and lists of files into calls on the scheduler,
// the windows, the menus and the "zam" object. ActivationWatcher passes a change of the process's
// foreground state to app_activate, which resumes or suspends the scheduler. ae_docopen hands its
// paths one by one to ae_openfile, and a failure travels back in the caller's t_ae_reply. The
// watcher needs JUCE's message manager, so appevents_install has an effect only once that exists.
constexpr t_atom_long kHide = ZAM_FOURCC('h', 'i', 'd', 'e');

t_object *zam() { return gensym("zam")->s_thing; }

// A caller may pass no reply and then learns of the failure from the return value alone. A long
// name is cut to fit errs, which stays zero-terminated.
void reply_error(t_ae_reply *reply, const char *name) {
    if (!reply) return;
    std::snprintf(reply->errs, sizeof reply->errs, "%s: error opening file", name);
    reply->errn = -1;
    reply->failed = 1;
}

// Opens one file as a dropped file: true to go on with the next.
bool ae_openfile(const char *syspath, t_ae_reply *reply) {
    // getChildFile resolves a relative name against the current folder and takes an absolute one
    // as it is.
    const juce::String full = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(syspath)).getFullPathName();
    const std::string shown = juce::File(full).getFileName().toStdString();
    short path = 0;
    char file[PATH_CHAR_MAX];
    file[0] = 0;
    // The UTF-16 text lives in storage owned by full, so full must stay alive and unchanged while
    // name16 is in use.
    const auto *name16 = reinterpret_cast<const t_uint16 *>(full.toUTF16().getAddress());
    if (!juce::File(full).exists() || path_fromunicodepathname(name16, &path, file, 1) != 0) {
        reply_error(reply, shown.c_str());
        return false;
    }
    // Starts at 0, so the file counts as opened only if dropload_report sets it.
    short opened = 0;
    dropload_report(file, path, &opened);
    if (opened) return true;
    reply_error(reply, *file ? file : shown.c_str());
    return false;
}

// The program is active while one of its windows has the focus.
class ActivationWatcher : public juce::FocusChangeListener {
public:
    ActivationWatcher() : m_active(juce::Process::isForegroundProcess()) {
        juce::Desktop::getInstance().addFocusChangeListener(this);
    }
    ~ActivationWatcher() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }
    void globalFocusChanged(juce::Component *) override {
        const bool now = juce::Process::isForegroundProcess();
        // Focus moving between two of the program's own windows leaves the state as it was, so the
        // scheduler is not resumed again.
        if (now == m_active) return;
        // Stored before the call, so a focus change arriving while app_activate runs is compared
        // with the new state.
        m_active = now;
        app_activate(now ? 1 : 0);
    }

private:
    bool m_active;
};
std::unique_ptr<ActivationWatcher> s_watcher;

} // namespace

extern "C" {

t_atom_long app_activate(t_atom_long active) {
    if (active) {
        sched_resume();
    } else {
        sched_suspend();
        jwind_close_temporaries();
    }
    return APPEVENT_NOTHANDLED;
}

t_atom_long app_command(t_atom_long id) {
    // A nonzero result means the command was not taken here, and the caller is told so.
    if (interface_process(id, interface_gettopwindow()) != 0) return APPEVENT_NOTHANDLED;
    // The system still hides the application.
    return id == kHide ? APPEVENT_NOTHANDLED : APPEVENT_HANDLED;
}

t_atom_long app_menutarget(t_atom_long id) {
    jmenu_showcmdclue(id);
    return APPEVENT_NOTHANDLED;
}

// Each part is optional: a null name, size or rgb leaves its attribute untouched. Without the
// "zam" object nothing can be set and the event counts as not handled.
t_atom_long app_fontselection(const char *name, t_atom_long len, const double *size, const unsigned short *rgb) {
    t_object *z = zam();
    if (!z) return APPEVENT_NOTHANDLED;
    if (name && len > 0) {
        // The limit of 255 bytes holds before the conversion and again after it, since UTF-8 text
        // can be longer than its source.
        len = std::min<t_atom_long>(len, 255);
        std::string text(name, static_cast<size_t>(len));
        t_symbol *enc = charset_whichencoding(text.data(), len, nullptr);
        if (enc != gensym("utf-8")) {
            char *out = nullptr;
            t_atom_long outlen = 0;
            if (charset_convert(enc, text.data(), len, gensym("utf-8"), &out, &outlen) == 0 && out) {
                text.assign(out, std::strlen(out) < 255 ? std::strlen(out) : 255);
                sysmem_freeptr(out);
            }
        }
        // The name ends at its first zero byte.
        text = text.c_str();
        object_attr_setsym(z, gensym("fontpanelfontname"), gensym(text.c_str()));
    }
    if (size) object_attr_setfloat(z, gensym("fontpanelfontsize"), *size);
    if (rgb) {
        t_atom a[4];
        // Maps 0..65535 onto 0.0..1.0, so 65535 gives exactly 1.0 and 13107 gives 0.2; the fourth
        // atom, alpha, is always opaque.
        for (int i = 0; i < 3; i++) atom_setfloat(a + i, rgb[i] / 65535.0);
        atom_setfloat(a + 3, 1.0);
        object_attr_setvalueof(z, gensym("fontpanelfontcolor"), 4, a);
    }
    return APPEVENT_HANDLED;
}

// Stops at the first path that fails: with three paths and a bad second one, the first stays
// opened, the third is not tried and the result is -1. A null list or a count of 0 succeeds.
short ae_docopen(t_atom_long count, const char *const *paths, t_ae_reply *reply) {
    if (reply) *reply = t_ae_reply{};
    for (t_atom_long i = 0; i < count && paths; i++)
        if (!paths[i] || !ae_openfile(paths[i], reply)) {
            if (!paths[i]) reply_error(reply, "");
            return -1;
        }
    return 0;
}

short ae_docprint(t_atom_long count, const char *const *paths, t_ae_reply *reply) {
    if (reply) *reply = t_ae_reply{};
    for (t_atom_long i = 0; i < count && paths; i++) bug("ae_printfs: jpatcher has to print");
    return 0;
}

short ae_quit(void) {
    if (g_zam_quit) return 0; // already decided
    wind_quit();
    // wind_quit's outcome is read from g_zam_quit: still zero means that the quit did not go
    // ahead, which is reported as a cancel.
    return g_zam_quit ? 0 : APPEVENT_USERCANCELED;
}

short ae_appopen(void) { return 0; }

void appevents_install(void) {
    // A second call keeps the existing watcher, so the listener is not registered twice.
    if (!s_watcher && juce::MessageManager::getInstanceWithoutCreating()) s_watcher = std::make_unique<ActivationWatcher>();
}
void appevents_uninstall(void) { s_watcher.reset(); }

} // extern "C"
