// The documentation window without a display: the page a request names
// becoming the window's address.
#include "zam_test_support.h"

#include "jpatcherlib/docwindow/docwindow_internal.h"
#include "temp_folder.h"

#include <string>

namespace {

class DocWindowUrl : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("page one.zamvig.xml", "<vignette name=\"One\"/>");
        ASSERT_EQ(path_addpath(folder.path(), 0, 0), 0);
    }
    void TearDown() override { path_removepath(folder.path()); }
    TempFolder folder{"zam_docwindow_url"};
    t_docwindow win{};
};

TEST_F(DocWindowUrl, AddressesAreKeptAndFilesBecomeFileUrls) {
    struct Case {
        const char *page;
        int result;
        std::string url;
    };
    const Case cases[] = {
        {"http://example.org/a b", 0, "http://example.org/a b"},
        {"file:///tmp/x.html", 0, "file:///tmp/x.html"},
        {"zam://anything", 0, "zam://anything"},
        // A name found on the search path, its blank written as "%20".
        {"page one.zamvig.xml", 0, "file://" + folder.dir() + "/page%20one.zamvig.xml"},
        // Not found, or nothing at all: no address.
        {"no-such-page.zamvig.xml", 1, ""},
        {"", 1, ""},
    };
    for (const Case &c : cases) {
        win.url = gensym("stale");
        EXPECT_EQ(docwindow_seturl(&win, c.page), c.result) << c.page;
        EXPECT_EQ(std::string(win.url->s_name), c.url) << c.page;
    }
}

TEST_F(DocWindowUrl, FullPathOfAFileBecomesItsUrl) {
    const std::string full = folder.sys("page one.zamvig.xml");
    ASSERT_EQ(docwindow_seturl(&win, full.c_str()), 0);
    EXPECT_EQ(std::string(win.url->s_name), "file://" + folder.dir() + "/page%20one.zamvig.xml");
}

} // namespace

namespace {

TEST(DocWindowWeb, OnlineCopyOfAPageUnderDocs) {
    struct Case {
        const char *url;
        const char *address;
    };
    const Case cases[] = {
        {"file:///opt/zam/docs/refpages/zam-ref/metro.zamref.xml",
         "http://docs.zamulk.org/docs/zam5/refpages/zam-ref/metro.html"},
        {"file:///opt/zam/docs/vignettes/core/cords.zamvig.xml#top",
         "http://docs.zamulk.org/docs/zam5/vignettes/core/cords.html"},
        // Only the kind of the page goes, never a dot of the server's name.
        {"file:///opt/zam/docs/index.xml", "http://docs.zamulk.org/docs/zam5/index.html"},
        // Pages outside "docs" (a search result page) have no online copy.
        {"file:///tmp/zam-1/zam/docwindow/search/results/searchresults1.html", ""},
        {"file:///opt/docs", ""},
        {"http://example.org/docs/a.xml", ""},
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(docwindow_webaddress(c.url), c.address) << c.url;
}

} // namespace
