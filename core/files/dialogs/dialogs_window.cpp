// The dialogs' window: JUCE's file browser in a modal dialog box, showing
// the items the format table lets through.
#include "core/files/dialogs/dialogs_internal.h"

#include "zam/zam_post.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace {

// Lets JUCE's browser ask dialogs_itemshown about each file, so the window follows the same rules
// as the rest of the dialog code.
class FormatFilter : public juce::FileFilter {
public:
    explicit FormatFilter(const std::vector<zam_dialog_format> &formats) : juce::FileFilter("formats"), m_formats(formats) {}
    bool isFileSuitable(const juce::File &f) const override {
        return dialogs_itemshown(m_formats, f.getFullPathName().toStdString());
    }
    // Folders pass regardless of the formats, so the user can still browse through them.
    bool isDirectorySuitable(const juce::File &) const override { return true; }

private:
    // A reference, not a copy: the format table must outlive the filter. The request holds it for
    // the whole modal run.
    const std::vector<zam_dialog_format> &m_formats;
};

} // namespace

// Returning the untouched reply means "not accepted". This runner never sets picked, so a save
// takes its format from the typed extension or the starting selection.
zam_dialog_reply dialogs_run_window(const zam_dialog_request &req) {
    zam_dialog_reply reply;
    // Asks for the message manager without creating one, so a process with no running JUCE
    // application gets the error below instead of a window.
    auto *mm = juce::MessageManager::getInstanceWithoutCreating();
    if (!mm || !mm->isThisTheMessageThread()) {
        error("dialogs: no window can be shown here (the dialogs run on the main thread of the application)");
        return reply;
    }
    juce::File start = req.start_folder.empty() ? juce::File::getCurrentWorkingDirectory()
                                                : juce::File(juce::String::fromUTF8(req.start_folder.c_str()));
    int flags = 0;
    juce::String title;
    switch (req.kind) {
    case zam_dialog_request::Open:
        flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        title = "Open";
        break;
    case zam_dialog_request::Save:
        flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
        title = "Save As";
        // Naming a file inside the start folder makes the browser open there with that name filled
        // in.
        if (!req.default_name.empty()) start = start.getChildFile(juce::String::fromUTF8(req.default_name.c_str()));
        break;
    case zam_dialog_request::Folder:
        flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        title = "Choose Folder";
        break;
    }
    if (!req.title.empty()) title = juce::String::fromUTF8(req.title.c_str());
    // Must be declared before the browser, which keeps a plain pointer to it: locals are destroyed
    // in reverse order, so the filter goes last.
    FormatFilter filter(req.formats);
    juce::FileBrowserComponent browser(flags, start, req.filter ? &filter : nullptr, nullptr);
    juce::FileChooserDialogBox box(title, juce::String::fromUTF8(req.message.c_str()), browser,
                                   req.kind == zam_dialog_request::Save, juce::Colours::lightgrey);
    if (!box.show()) return reply;
    juce::File chosen = browser.getSelectedFile(0);
    // An empty selection is treated like a cancel.
    if (chosen == juce::File()) return reply;
    reply.accepted = true;
    reply.path = chosen.getFullPathName().toStdString();
    return reply;
}
