// The document messages' link to the outside: how a URL is handed to the
// user's browser (a test replaces it), and the URL encoding.
#pragma once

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
}
