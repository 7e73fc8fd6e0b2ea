// The kernel's side of the plug-in interface hand-over (zam/zam_machoglue.h):
// what start-up, shutdown and the tests call besides machoglue_init.
#pragma once

#include "zam/zam_machoglue.h"

extern "C" {
// Unloads and releases the framework (when one was found); afterwards
// machoglue_init may run again.  The last step of zam_shutdown.
void machoglue_close(void);
// Posts, once after each hand-over, how many setters the framework lacked,
// when it lacked any.  Start-up calls it once the console exists.
void machoglue_report(void);
}

namespace machoglue {

// A found framework bundle: its folder and, once loaded, the library.
struct Bundle {
    char folder[1024];
    void *library;
};

// The bundle of the name given in the private folder, else in the system
// folder, or null when neither holds a folder of that name.  The caller
// owns it (release with delete).
Bundle *get(const char *name);

// The folders searched, for tests: the private and the system folder (""
// for none).  Until set, the private folder follows from the program's
// file and the system folder is the fixed one.
void set_folders(const char *private_folder, const char *system_folder);
void default_folders();

// What the last hand-over did: the bundle held (null: none found), the
// setters called and the setters the framework lacked.
const Bundle *bundle();
long handed();
long missing();

} // namespace machoglue
