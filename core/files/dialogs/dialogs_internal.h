// The dialogs' format tables and the one seam through which every dialog
// runs: the window (JUCE's file chooser) by default, a test's stand-in
// otherwise.
#pragma once

#include "zam/zam_dialogs.h"

#include <string>
#include <vector>

struct zam_dialog_format {
    t_symbol *suffix;       // with its dot
    t_fourcc type;
    t_symbol *description;  // unique within the table
};

struct zam_dialog_request {
    enum Kind { Open, Save, Folder } kind = Open;
    std::string title;          // the open prompt, when set
    std::string message;        // the open message, when set
    std::string start_folder;   // the folder the dialog opens in (system path), or empty
    std::string default_name;   // save: the file name offered
    std::vector<zam_dialog_format> formats;
    bool filter = false;        // open: only items that pass dialogs_itemshown
    bool popup = false;         // save: the formats are offered for choice
    long selected = 0;          // save: the format selected when the dialog starts
    t_uint32 key = 0;           // the dialog key
};

struct zam_dialog_reply {
    bool accepted = false;
    std::string path;           // the chosen item (system path)
    long picked = -1;           // save: the format the user picked last, -1 when none
};

typedef zam_dialog_reply (*zam_dialog_runner)(const zam_dialog_request &);
// Replaces the runner (null: the window again); answers the previous one.
zam_dialog_runner dialogs_setrunner(zam_dialog_runner runner);
// The window runner: a modal juce::FileChooser.
zam_dialog_reply dialogs_run_window(const zam_dialog_request &request);

// The format table of the types: an entry for each suffix of each type,
// all of them, or (all false) only those the application declares for the
// type with a description.  A repeated description becomes "%s (%s)".
std::vector<zam_dialog_format> dialogs_formats(const t_fourcc *types, short count, bool all);
// Whether the open dialog shows the item (system path) for the table.
bool dialogs_itemshown(const std::vector<zam_dialog_format> &formats, const std::string &path);
// The entry whose suffix is the name's extension, or -1.
long dialogs_formatofname(const std::vector<zam_dialog_format> &formats, const std::string &name);
// The typed name after the user picked a format: with automatic extension
// and an extension of the table, the extension becomes the picked one's.
std::string dialogs_applypick(const std::vector<zam_dialog_format> &formats, long picked, const std::string &name,
                              bool autoextension);
