// Addresses and application links of the web view, without a display:
// address completion, the navigation policy with its local-page check and
// the selectors pages may send, the pieces and atoms of application
// messages, the judgement of failed loads, and the per-view find position.
#include "zam_test_support.h"

#include "jpatcherlib/web/weblinks.h"
#include "zam/zam.h"

#include <string>
#include <vector>

using namespace zam_web;

namespace {

// The letter in front keeps the atom's type visible in a comparison: the long 1 gives "L1", while
// a symbol spelled 1 would give "S[1]". The brackets make an empty symbol show as "S[]".
std::string atom_text(const t_atom &a) {
    switch (atom_gettype(&a)) {
    case A_LONG: return "L" + std::to_string(atom_getlong(&a));
    case A_FLOAT: {
        char b[32];
        // %g drops trailing zeros, so the float 3.0 reads "F3"; the letter still tells it from the
        // long, "L3".
        std::snprintf(b, sizeof b, "F%g", static_cast<double>(atom_getfloat(&a)));
        return b;
    }
    case A_SYM: return "S[" + std::string(atom_getsym(&a)->s_name) + "]";
    default: return "?";
    }
}

// Goes through message_atoms, so splitting, percent decoding and the choice of number or symbol
// are checked together, with the atoms in message order.
std::vector<std::string> atoms_of(const std::string &text) {
    std::vector<std::string> out;
    for (const t_atom &a : message_atoms(text)) out.push_back(atom_text(a));
    return out;
}

} // namespace

TEST(WebAddress, CompletionLeavesAddressesWithAColonAloneAndFinishesSingleWords) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"", "about:blank"},
        {"velmor", "http://velmor.com"},
        {"www.velmor.org", "http://www.velmor.org"},
        {"localhost:8080", "localhost:8080"},
        {"http://localhost:8080/x", "http://localhost:8080/x"},
        {"file:///tmp/page.html", "file:///tmp/page.html"},
        {"about:blank", "about:blank"},
        {"host/path", "http://host/path"},
        {"two words", "http://two words"},
    };
    for (const auto &c : cases) EXPECT_EQ(complete_address(c.in), c.out) << c.in;
}

TEST(WebAddress, ApplicationPrefixesAreTakenOnlyAtTheStart) {
    long flag = -1;
    std::string rest;
    ASSERT_TRUE(application_prefix("zam:openfilefront/a%20b", &flag, &rest));
    EXPECT_EQ(flag, kZamUrl);
    EXPECT_EQ(rest, "openfilefront/a%20b") << "passed on as it stands, not decoded";
    // "zammessage:" also begins with "zam", but its fourth character is no colon, so the shorter
    // prefix does not match and the flag tells the two apart.
    ASSERT_TRUE(application_prefix("zammessage:1/2", &flag, &rest));
    EXPECT_EQ(flag, kZamMessageUrl);
    EXPECT_EQ(rest, "1/2");
    EXPECT_FALSE(application_prefix("http://x/zam:y", &flag, &rest));
    EXPECT_FALSE(application_prefix("ZAM:quit", &flag, &rest));
    // Shorter than either prefix: the text ends before a comparison could succeed.
    EXPECT_FALSE(application_prefix("za", &flag, &rest));
}

// The second argument keeps an escaped slash as written, in either case of its hex digit, so that
// it can't be mistaken for a separator between pieces later.
TEST(WebAddress, PercentDecodingKeepsAnEscapedSlashWhenAskedAndNeverMakesANul) {
    EXPECT_EQ(percent_decode("a%20b%2Fc%2fd", true), "a b%2Fc%2fd");
    EXPECT_EQ(percent_decode("a%20b%2Fc", false), "a b/c");
    // A decoded NUL would end the text at "x" wherever it is handled as a C string, so the escape
    // stays as three plain characters.
    EXPECT_EQ(percent_decode("x%00y", false), "x%00y");
    EXPECT_EQ(percent_decode("%", false), "%");
    EXPECT_EQ(percent_decode("%4", false), "%4");
    // A malformed escape is copied through and decoding goes on after it: "%zz" stays, then "%41"
    // becomes "A".
    EXPECT_EQ(percent_decode("%zz%41", false), "%zzA");
}

// The decision depends on both the requested address and the page asking for it. An empty page
// address does not count as local, so "zam:" is ignored there just as from a remote page, while
// "zammessage:" is still accepted.
TEST(WebNavigation, EveryNavigationGetsADecisionAndApplicationAddressesAreNeverLoaded) {
    const std::string local = "file:///docs/page.html", remote = "https://example.org/";
    const struct {
        const char *request;
        std::string page;
        Navigation what;
        long flag;
        const char *text;
    } cases[] = {
        {"https://example.org/next", remote, Navigation::Use, 0, ""},
        {"file:///docs/other.html", local, Navigation::Use, 0, ""},
        // Capitals are no application scheme.
        {"ZAM:showdoc", local, Navigation::Use, 0, ""},
        // "zammessage:" from any page, decoded except an escaped slash.
        {"zammessage:1/a%20b/c%2Fd", remote, Navigation::Application, kZamMessageUrl, "1/a b/c%2Fd"},
        {"zammessage:x", "", Navigation::Application, kZamMessageUrl, "x"},
        // "zam:" only from a local page.
        {"zam:showdoc", remote, Navigation::Ignore, 0, ""},
        {"zam:showdoc", "", Navigation::Ignore, 0, ""},
        {"zam:showdoc/intro", local, Navigation::Application, kZamUrl, "showdoc/intro"},
        {"zam:openfilefront/a%20b.zampat", local, Navigation::Application, kZamUrl, "openfilefront/a b.zampat"},
        {"zam:docintro", local, Navigation::Application, kZamUrl, "docintro"},
        {"zam:launchbrowser/https:%2F%2Fexample.org", local, Navigation::Application, kZamUrl,
         "launchbrowser/https:%2F%2Fexample.org"},
        // Nothing after the prefix: nothing to pass on.
        {"zam:", local, Navigation::Ignore, 0, ""},
        {"zammessage:", remote, Navigation::Ignore, 0, ""},
    };
    for (const auto &c : cases) {
        const NavigationDecision d = navigation_policy(c.request, c.page);
        EXPECT_EQ(static_cast<int>(d.what), static_cast<int>(c.what)) << c.request << " from " << c.page;
        // The flag and text columns count for application rows alone; in the other rows they are
        // fillers.
        if (c.what == Navigation::Application) {
            EXPECT_EQ(d.flag, c.flag) << c.request;
            EXPECT_EQ(d.text, c.text) << c.request;
        }
    }
}

// The asking page is local throughout, so a refusal comes from the message itself. "launchbrowser"
// needs exactly one argument, an http or https address: "http:%2F%2Fa/extra" splits into two
// arguments and is refused. The decision carries the selector as text, even for "12".
TEST(WebNavigation, PagesMayOnlySendTheAllowedSelectorsToZam) {
    const std::string local = "file:///tmp/shared/generated.html";
    const struct {
        const char *request, *selector;
    } refused[] = {
        {"zam:quitnow", "quitnow"},
        {"zam:makekzxd/x", "makekzxd"},
        {"zam:startzamserver", "startzamserver"},
        {"zam:openfile/%2Fetc%2Fpasswd", "openfile"},
        {"zam:launchbrowser/file:%2F%2F%2Fetc%2Fpasswd", "launchbrowser"},
        {"zam:launchbrowser", "launchbrowser"},
        {"zam:launchbrowser/http:%2F%2Fa/extra", "launchbrowser"},
        {"zam:12/x", "12"},
    };
    for (const auto &c : refused) {
        const NavigationDecision d = navigation_policy(c.request, local);
        EXPECT_EQ(static_cast<int>(d.what), static_cast<int>(Navigation::Refused)) << c.request;
        EXPECT_EQ(d.selector, c.selector) << c.request;
    }
    // Builds symbol atoms directly, so page_may_send is tested apart from the parsing of
    // addresses.
    auto atoms = [](std::vector<std::string> syms) {
        std::vector<t_atom> v(syms.size());
        for (size_t i = 0; i < syms.size(); i++) atom_setsym(&v[i], gensym(syms[i].c_str()));
        return v;
    };
    // The scheme is compared without regard to case, unlike the application prefixes.
    EXPECT_TRUE(page_may_send(atoms({"launchbrowser", "HTTP://example.org"})));
    EXPECT_TRUE(page_may_send(atoms({"launchbrowser", "https://example.org"})));
    EXPECT_FALSE(page_may_send(atoms({"launchbrowser", "javascript:alert(1)"})));
    EXPECT_TRUE(page_may_send(atoms({"showdoc", "a", "b"})));
    // An empty message has no selector to look up and must be turned down before a first atom is
    // read.
    EXPECT_FALSE(page_may_send(atoms({})));
}

// Just the first character of the whole text is exempt: "/a/b" keeps its leading slash, but the
// second slash of "a//b" closes an empty piece. A slash ends a piece rather than starting one, so
// "a/" gives one piece and "a/b//" a single empty one at the end. An escaped slash keeps its
// backslash.
TEST(WebMessage, PiecesSplitAtUnescapedSlashesAfterTheFirstCharacter) {
    const struct {
        const char *text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a/", {"a"}},
        {"a/b/c", {"a", "b", "c"}},
        {"/a/b", {"/a", "b"}},
        {"a\\/b/c", {"a\\/b", "c"}},
        {"a//b", {"a", "", "b"}},
        {"a/b//", {"a", "b", ""}},
    };
    for (const auto &c : cases) EXPECT_EQ(split_pieces(c.text), c.pieces) << c.text;
}

TEST(WebMessage, PiecesAreCountedAndCutToTheirLimits) {
    std::string many;
    for (int i = 0; i < 1100; i++) many += "x/";
    EXPECT_EQ(split_pieces(many).size(), 1024u);
    // The excess of a long piece is dropped up to its slash and does not spill into the next: of
    // 5000 characters 1023 remain, and "z" is still the second piece.
    const std::vector<std::string> one = split_pieces(std::string(5000, 'y') + "/z");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].size(), 1023u);
    EXPECT_EQ(one[1], "z");
}

// A number is digits with an optional leading minus and at most one dot; a plus sign or a missing
// digit makes a symbol. 99999999999 stays a symbol instead of being cut to fit, while -2147483648
// is still a long. Decoding follows splitting, so "%41%2F" is the one atom "A/".
TEST(WebMessage, PiecesBecomeNumbersOnlyWhenTheyAreNumbers) {
    const struct {
        const char *text;
        std::vector<std::string> atoms;
    } cases[] = {
        {"1/2.5/-3/x/", {"L1", "F2.5", "L-3", "S[x]"}},
        {"-/./1.2.3/3./-.5", {"S[-]", "S[.]", "S[1.2.3]", "F3", "F-0.5"}},
        {"7", {"L7"}},
        {"1-2/--1/+1", {"S[1-2]", "S[--1]", "S[+1]"}},
        {"99999999999/-2147483648", {"S[99999999999]", "L-2147483648"}},
        {"openfilefront/my%20patch.zampat/my%20patch.zampat",
         {"S[openfilefront]", "S[my patch.zampat]", "S[my patch.zampat]"}},
        {"a//b", {"S[a]", "S[]", "S[b]"}},
        {"%41%2F", {"S[A/]"}},
    };
    for (const auto &c : cases) EXPECT_EQ(atoms_of(c.text), c.atoms) << c.text;
}

// Domain and code are judged together: 204 is a finished load from "WebKitPluginError" but is
// reported from "WebKitNetworkError".
TEST(WebFailure, CancelledLoadsAreNothingAndPluginTakeOversAreFinishedLoads) {
    EXPECT_EQ(classify_failure("WebKitPluginError", 204), Failure::Finished);
    EXPECT_EQ(classify_failure("WebKitNetworkError", 302), Failure::Cancelled);
    EXPECT_EQ(classify_failure("WebKitPolicyError", 102), Failure::Cancelled);
    EXPECT_EQ(classify_failure("NSURLErrorDomain", -999), Failure::Cancelled);
    EXPECT_EQ(classify_failure("WebKitNetworkError", 399), Failure::Report);
    EXPECT_EQ(classify_failure("g-io-error-quark", 1), Failure::Report);
    EXPECT_EQ(classify_failure("WebKitNetworkError", 204), Failure::Report);
}

// Passing true starts a new search, whose matches are then handed over with set_total; passing
// false steps through the matches already counted.
TEST(WebFind, EachViewKeepsItsOwnMatchPosition) {
    FindCounter a, b;
    EXPECT_EQ(a.forward(true), FindStep::Search);
    a.set_total(3);
    EXPECT_EQ(a.position(), 1);
    EXPECT_EQ(a.forward(false), FindStep::Next);
    EXPECT_EQ(a.forward(false), FindStep::Next);
    EXPECT_EQ(a.position(), 3);
    // Another view's search does not move this one's.
    EXPECT_EQ(b.forward(true), FindStep::Search);
    b.set_total(5);
    EXPECT_EQ(a.position(), 3);
    EXPECT_EQ(b.position(), 1);
    // Wrapping at the end and at the start.
    a.forward(false);
    EXPECT_EQ(a.position(), 1);
    // Stepping back from 1 of 3 wraps to 3, yet the answer is the ordinary Previous.
    EXPECT_EQ(a.backward(false), FindStep::Previous);
    EXPECT_EQ(a.position(), 3);
    a.backward(false);
    EXPECT_EQ(a.position(), 2);
    // A new text searched backwards ends at the last match once counted.
    EXPECT_EQ(b.backward(true), FindStep::SearchLast);
    // The old position, 1 of 5, is dropped at once; 0 stands until the new total of 4 puts the
    // view on its last match.
    EXPECT_EQ(b.position(), 0);
    b.set_total(4);
    EXPECT_EQ(b.position(), 4);
    // No match at all.
    FindCounter c;
    c.forward(true);
    // With a total of zero the position must stay 0 instead of going to the first match.
    c.set_total(0);
    EXPECT_EQ(c.position(), 0);
    EXPECT_EQ(c.total(), 0);
}
