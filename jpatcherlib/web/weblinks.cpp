// Addresses, application links and find positions of the web view (see
// weblinks.h).  No display, no web view: the web layer and the box apply
// these rules to what the web view reports.
#include "jpatcherlib/web/weblinks.h"

#include "zam/zam.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace zam_web {

namespace {

// Both caps are applied in split_pieces by dropping the excess silently, so an overlong message is
// shortened, not rejected.
constexpr size_t kMaxPieces = 1024;
constexpr size_t kMaxPieceBytes = 1023;

// A string shorter than the prefix compares unequal, so no length check is needed first.
bool begins_with(const std::string &s, const char *prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `s` is lowered, so the prefix must be written in lower case. The cast keeps bytes above 127
// from reaching tolower as negative values, which is undefined.
bool ieq_prefix(const std::string &s, const char *prefix) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Digits with at most one "." and "-" only as the first character, and at
// least one digit.
bool numeric(const std::string &p, bool *has_dot) {
    size_t digits = 0, dots = 0;
    for (size_t i = 0; i < p.size(); i++) {
        const char c = p[i];
        if (c >= '0' && c <= '9') digits++;
        else if (c == '.') dots++;
        else if (c == '-' && i == 0) continue;
        else return false;
    }
    *has_dot = dots == 1;
    // A lone "-" or "." fails for want of a digit, and "1.2.3" fails on its second dot.
    return digits > 0 && dots <= 1;
}

} // namespace

// Either output pointer may be null, and neither is written when the result is false.
bool application_prefix(const std::string &address, long *flag, std::string *rest) {
    long f;
    size_t n;
    // The test order does not matter: the fourth character is "m" in one prefix and ":" in the
    // other. 11 and 4 are the prefix lengths, colon included.
    if (begins_with(address, "zammessage:")) f = kZamMessageUrl, n = 11;
    else if (begins_with(address, "zam:")) f = kZamUrl, n = 4;
    else return false;
    if (flag) *flag = f;
    if (rest) *rest = address.substr(n);
    return true;
}

std::string complete_address(const std::string &address) {
    if (address.empty()) return "about:blank";
    if (address.find(':') != std::string::npos) return address;
    const bool single_word = address.find_first_of("./?# \t") == std::string::npos;
    return "http://" + address + (single_word ? ".com" : "");
}

std::string percent_decode(const std::string &text, bool keep_slash) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        // An escape cut short by the end of the text, such as a final "%4", is copied as it
        // stands. Output is not scanned again, so "%252F" yields "%2F" in one call.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                const char c = static_cast<char>(hi * 16 + lo);
                // An escape turned down here falls through to the plain copy of its "%"; the next
                // two turns copy its digits.
                if (c != '\0' && !(keep_slash && c == '/')) {
                    out += c;
                    i += 2;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

std::string url_scheme(const std::string &url) {
    const size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return "";
    for (size_t i = 1; i < colon; i++) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
    }
    return url.substr(0, colon);
}

NavigationDecision navigation_policy(const std::string &request, const std::string &page) {
    NavigationDecision d;
    const std::string scheme = url_scheme(request);
    long flag;
    if (scheme == "zam") flag = kZamUrl;
    else if (scheme == "zammessage") flag = kZamMessageUrl;
    else return d; // Use
    // From here every early return leaves Ignore in place, so an application URL that fails a
    // check is still kept from loading.
    d.what = Navigation::Ignore;
    d.flag = flag;
    std::string rest;
    long prefixed = -1;
    if (!application_prefix(request, &prefixed, &rest) || prefixed != flag) return d;
    if (flag == kZamUrl && url_scheme(page) != "file") return d;
    d.text = percent_decode(rest, true);
    if (d.text.empty()) return d;
    // The check builds its atoms from the same decoded text that is handed on, not from the raw
    // request.
    if (flag == kZamUrl && !page_may_send(message_atoms(d.text))) {
        d.what = Navigation::Refused;
        std::vector<std::string> pieces = split_pieces(d.text);
        d.selector = pieces.empty() ? "" : percent_decode(pieces[0], false);
        return d;
    }
    d.what = Navigation::Application;
    return d;
}

std::vector<std::string> split_pieces(const std::string &text) {
    std::vector<std::string> pieces;
    std::string cur;
    bool open = false;
    for (size_t i = 0; i < text.size(); i++) {
        const char c = text[i];
        // "/a/b" gives "/a" and "b", and "a//b" gives "a", an empty piece and "b".
        if (c == '/' && i > 0 && text[i - 1] != '\\') {
            if (pieces.size() < kMaxPieces) pieces.push_back(cur);
            cur.clear();
            open = false;
            continue;
        }
        if (cur.size() < kMaxPieceBytes) cur += c;
        // Set even when the byte was dropped for length. It tells a last piece without a closing
        // slash from the nothing that follows a final "/".
        open = true;
    }
    if (open && pieces.size() < kMaxPieces) pieces.push_back(cur);
    return pieces;
}

void make_atom(const std::string &raw, t_atom *a) {
    const std::string p = percent_decode(raw, false);
    bool dot = false;
    if (p.size() == 1 && !(p[0] >= '0' && p[0] <= '9')) {
        atom_setsym(a, gensym(p.c_str()));
        return;
    }
    if (!p.empty() && numeric(p, &dot)) {
        // strtod and strtoll set errno on a range error but never clear it, so a stale value would
        // turn a good number into a symbol.
        errno = 0;
        char *end = nullptr;
        if (dot) {
            const double v = std::strtod(p.c_str(), &end);
            if (errno == 0 && end && *end == '\0') {
                atom_setfloat(a, v);
                return;
            }
        } else {
            const long long v = std::strtoll(p.c_str(), &end, 10);
            // "-3" becomes a long, but "3000000000" exceeds the 32-bit limit and falls through to
            // the symbol below.
            if (errno == 0 && end && *end == '\0' && v >= INT32_MIN && v <= INT32_MAX) {
                atom_setlong(a, static_cast<t_atom_long>(v));
                return;
            }
        }
    }
    atom_setsym(a, gensym(p.c_str()));
}

std::vector<t_atom> message_atoms(const std::string &text) {
    std::vector<std::string> pieces = split_pieces(text);
    std::vector<t_atom> atoms(pieces.size());
    for (size_t i = 0; i < pieces.size(); i++) make_atom(pieces[i], &atoms[i]);
    return atoms;
}

bool page_may_send(const std::vector<t_atom> &atoms) {
    // The selector must be a symbol: a message starting with "42" yields a long first and is
    // turned down, as is an empty message.
    if (atoms.empty() || atom_gettype(&atoms[0]) != A_SYM) return false;
    const std::string sel = atom_getsym(&atoms[0])->s_name;
    if (sel == "openfilefront" || sel == "showdoc" || sel == "docintro") return true;
    // The exact size means extra arguments after the address also refuse the message.
    if (sel != "launchbrowser" || atoms.size() != 2 || atom_gettype(&atoms[1]) != A_SYM) return false;
    const std::string url = atom_getsym(&atoms[1])->s_name;
    return ieq_prefix(url, "http://") || ieq_prefix(url, "https://");
}

Failure classify_failure(const std::string &domain, int code) {
    if (code == 204 && domain == "WebKitPluginError") return Failure::Finished;
    // The web view's own code for a cancelled load, and the platform's.
    if ((code == 302 && domain == "WebKitNetworkError") || code == -999) return Failure::Cancelled;
    // A navigation replaced by another one before it loaded.
    if (code == 102 && domain == "WebKitPolicyError") return Failure::Cancelled;
    // Codes 204, 302 and 102 count only together with their domain, whereas -999 is accepted from
    // any domain; the same number elsewhere is reported.
    return Failure::Report;
}

FindStep FindCounter::forward(bool fresh) {
    if (fresh) {
        pos = 1;
        count = -1;
        return FindStep::Search;
    }
    // With 3 matches counted, a step from 3 wraps to 1. While the count is still -1 the position
    // simply grows, and set_total corrects it later.
    pos = (count > 0 && pos >= count) ? 1 : pos + 1;
    return FindStep::Next;
}

FindStep FindCounter::backward(bool fresh) {
    if (fresh) {
        // The last match: counted once the controller has the number.
        count = -1;
        // -1 stands for "last match, number unknown", which position() shows as 0. When
        // set_total(7) arrives, it becomes 7.
        pos = -1;
        return FindStep::SearchLast;
    }
    if (pos > 1) pos--;
    else pos = count > 0 ? count : -1;
    return FindStep::Previous;
}

void FindCounter::set_total(int total) {
    count = total < 0 ? 0 : total;
    if (count == 0) pos = 0;
    else if (pos == -1) pos = count;
    else if (pos > count) pos = 1;
}

} // namespace zam_web
