// The document messages' link to the outside: how a URL is handed to the
// user's browser (a test replaces it), and the URL encoding.
#pragma once

#include "zam/zam_types.h"

extern "C" {

// Opens a URL already checked to be http, https or file; 0 or an error
// number.
typedef int (*t_zam_browser_fn)(const char *url);
// Replaces the opener (null: xdg-open again); answers the previous one.
t_zam_browser_fn zam_browser_sethook(t_zam_browser_fn fn);

// Copies text to out with every byte outside 33..126 and each of
// "<>#{}|\^~[]%()" as "%" and two upper-case hex digits; out holds three
// times the text's length plus one.  -1 for a null pointer, else 0.
short zam_urlencode(const char *text, char *out);

// A "file://" URL of a path name ("Volume:/dir/file", or a system name):
// the volume is resolved to its folder, each "/" stays a separator and
// every other byte is copied or encoded as zam_urlencode does; out holds
// 8 + three times PATH_CHAR_MAX bytes.  -1 for a null pointer, else 0.
short zam_localpath2url(const char *path, char *out);

// Saves the patcher bound to name (its "thing") to a file name in the
// default folder, or, without one, to the file it came from.
void zam_savefileas(t_object *x, t_symbol *name, t_symbol *file);
void zam_savefile(t_object *x, t_symbol *name);
}
