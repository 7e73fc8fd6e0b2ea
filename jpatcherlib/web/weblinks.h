// The web view's rules about addresses, needing no display: how a typed or
// stored address becomes a loadable URL, which navigations of a page are
// left to the web view and which become application messages ("zam:" and
// "zammessage:"), how such a message's text becomes atoms, which "zam:"
// messages a page may send, how a failed load is judged, and the match
// position of find-in-page.  Main thread (the functions keep no state
// except the find counter, one per web view).
#pragma once

#include "zam/zam_types.h"

#include <string>
#include <vector>

namespace zam_web {

// Flags of the application URL callback.
constexpr long kZamUrl = 0;        // "zam:": a message to the "zam" object
constexpr long kZamMessageUrl = 1; // "zammessage:": out of the box's outlet

// An address that begins with "zam:" or "zammessage:" (the prefix at
// position 0): true with the flag and the text after the prefix, left as
// it stands.
bool application_prefix(const std::string &address, long *flag, std::string *rest);

// The URL loaded for an address that is no application address: the empty
// address is "about:blank"; an address without ":" gets "http://" in front;
// a single word (no ":", ".", "/", "?", "#" or blank) also gets ".com"
// after it.  An address holding ":" is left alone.
std::string complete_address(const std::string &address);

// Percent-decoding: every "%XX" of two hex digits becomes its byte, except
// "%00" (a symbol's text ends at its first NUL) and, when keep_slash is
// set, an escaped "/" ("%2F", "%2f"), which stays encoded.  Anything else
// is copied.
std::string percent_decode(const std::string &text, bool keep_slash);

// What becomes of a navigation a page asked for (a link followed or a
// script's navigation).  Every navigation gets a decision: an application
// URL is never loaded by the web view.
enum class Navigation {
    Use,         // the web view loads it
    Ignore,      // neither loaded nor passed on
    Application, // not loaded; `text` goes to the application URL callback with `flag`
    Refused,     // a "zam:" message that pages may not send; not loaded, not passed on
};
struct NavigationDecision {
    Navigation what = Navigation::Use;
    long flag = kZamUrl;
    std::string text;     // the decoded text after the prefix
    std::string selector; // for Refused: the selector refused
};
// request: the URL asked for; page: the URL of the page shown by the
// frame that navigates ("" when none).  "zam:" is honoured only from a
// local page ("file:" scheme) and only for the selectors pages may send
// (page_may_send); "zammessage:" only reaches the box's outlet and needs
// neither.  Scheme names compare exactly.
NavigationDecision navigation_policy(const std::string &request, const std::string &page);

// The scheme of a URL (the text before its first ":" when that text is a
// valid scheme name), else "".
std::string url_scheme(const std::string &url);

// The pieces of an application message's text: split at every "/" that is
// neither the text's first character nor preceded by a backslash (the
// backslash stays); a final "/" adds no empty piece; at most 1,024 pieces
// of at most 1,023 bytes each.
std::vector<std::string> split_pieces(const std::string &text);

// One piece as an atom (percent-decoded first): empty → the empty symbol;
// digits with at most one "." and "-" only in front → a float (with ".")
// or a long (a number outside the long range stays a symbol); anything
// else a symbol.
void make_atom(const std::string &piece, t_atom *a);

// The atoms of an application message's text.
std::vector<t_atom> message_atoms(const std::string &text);

// Whether a page may send this "zam:" message: only "openfilefront",
// "showdoc", "docintro", and "launchbrowser" with one "http://" or
// "https://" address.
bool page_may_send(const std::vector<t_atom> &atoms);

// A failed load: a plug-in taking the load over is a finished load, a
// cancelled load (a new navigation started) is nothing, anything else is
// reported.
enum class Failure { Finished, Cancelled, Report };
Failure classify_failure(const std::string &domain, int code);

// Find-in-page for one web view.  The web view's find controller searches
// (the first match), steps to the next or previous match (wrapping), and
// counts the matches; the counter keeps which match is selected, per view.
enum class FindStep { Search, SearchLast, Next, Previous };
class FindCounter {
public:
    // The step for a forward or backward find; fresh is set for a text not
    // searched before.  Moves the position.
    FindStep forward(bool fresh);
    FindStep backward(bool fresh);
    // The controller's count for the current text.
    void set_total(int total);
    // The match selected, 1-based (0 when none or unknown); the number of
    // matches (-1 while not counted).
    int position() const { return pos > 0 ? pos : 0; }
    int total() const { return count; }

private:
    int pos = 0;
    int count = -1;
};

} // namespace zam_web
