// Font numbers and names, legacy text conversion, date formatting and
// localisation strings.
#include "zam_test_support.h"

#include "private_folder.h"
#include "zam/zam_fontinfo.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

// The two directions of the lookup are checked apart because they don't mirror each other: several
// numbers can share one name, as 0 and 9999 both give "Arial".
TEST(FontInfo, NumbersAndNamesFollowTheTable) {
    struct Case {
        short number;
        const char *name;
    } names[] = {{0, "Arial"},         {2, "Times New Roman"}, {3, "Geneva"},     {4, "Courier New"},
                 {11, "Wingdings"},     {23, "Symbol"},         {142, "@Arial Unicode MS"},
                 {146, "Agency FB"},    {315, "WST_Span"},       {12077, "Arial Black"},
                 {200, "Fixedsys"}, {9999, "Arial"}};
    for (const Case &c : names) EXPECT_STREQ(fontinfo_getname(c.number)->s_name, c.name) << c.number;
    // A name that occurs more than once maps back to its last number.
    EXPECT_EQ(fontinfo_getnumber(gensym("ARIAL")), 139);
    // The table above gives this name for 2, yet the way back yields 140, so a number that goes to
    // a name and back need not survive.
    EXPECT_EQ(fontinfo_getnumber(gensym("Times New Roman")), 140);
    // Lower case on purpose: the lookup must ignore case, as it does for "ARIAL" above.
    EXPECT_EQ(fontinfo_getnumber(gensym("courier new")), 141);
    EXPECT_EQ(fontinfo_getnumber(gensym("Arial Black")), 12077);
    EXPECT_EQ(fontinfo_getnumber(gensym("Geneva")), 3);
    // An unknown name gives 0. The table has "Arial" at 0 too, but that name itself maps back to
    // 139.
    EXPECT_EQ(fontinfo_getnumber(gensym("No Such Font")), 0);
    EXPECT_DOUBLE_EQ(fontinfo_getsize(12), 12.0);
}

TEST(FontInfo, ConvertsLegacyEncodingsToUtf8) {
    char *out = nullptr;
    const char roman[] = "caf\x8e"; // e acute in Mac Roman
    // The length 4 counts the single Mac Roman byte for the accented letter and leaves out the
    // terminator. The result is one byte longer, as UTF-8 needs c3 a9 for it.
    EXPECT_EQ(fontinfo_convert(nullptr, roman, 4, 0, &out), 0);
    ASSERT_TRUE(out);
    EXPECT_STREQ(out, "caf\xc3\xa9");
    sysmem_freeptr(out);

    // UTF-8 that was read as Mac Roman comes back as what it was.
    t_atom_long misreadlen = 0;
    // Each of the two bytes c3 and a9 is taken for a character of its own here, so the text grows.
    // The new length in misreadlen, not 5, must go to the next call.
    char *misread = charset_macromantoutf8("caf\xc3\xa9", 5, &misreadlen);
    ASSERT_TRUE(misread);
    // The old buffer has been freed. Without the reset a call that set nothing would leave a
    // dangling pointer that passes the check below.
    out = nullptr;
    EXPECT_EQ(fontinfo_reconvert(nullptr, misread, misreadlen, 0x08000100, &out), 0);
    ASSERT_TRUE(out);
    EXPECT_STREQ(out, "caf\xc3\xa9");
    sysmem_freeptr(out);
    sysmem_freeptr(misread);

    // Must exist before the failing call, or its message would not be captured.
    PostCapture posts;
    out = nullptr;
    EXPECT_NE(fontinfo_convert(nullptr, "x", 1, 0x7777, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(posts.contains("converting text")) << posts.dump();
}

// A UTC record of the local date of `t` shifted by days, at 12:34 local.
t_datetime utc_record(int days) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // The day may leave its month: on the 1st, -1 gives day 0, which mktime turns into the last
    // day of the month before.
    local.tm_mday += days;
    local.tm_hour = 12;
    local.tm_min = 34;
    local.tm_sec = 0;
    // Lets mktime work out daylight saving for the shifted date. Today's flag could move the time
    // by an hour when the clocks changed in between.
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    struct tm utc;
    gmtime_r(&when, &utc);
    // struct tm counts years from 1900 and months from 0, so February 2024 is 124 and 1 there but
    // 2024 and 2 in the record.
    return t_datetime{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, 0};
}

TEST(DateFormat, RelativeDatesAndThePlainForm) {
    char out[128];
    t_datetime today = utc_record(0);
    sysdateformat_formatdatetime(&today, SYSDATEFORMAT_RELATIVE, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "Today 12:34");
    t_datetime yesterday = utc_record(-1);
    sysdateformat_formatdatetime(&yesterday, SYSDATEFORMAT_RELATIVE, nullptr, out, sizeof out);
    EXPECT_STREQ(out, "Yesterday 12:34");
    t_datetime older = utc_record(-2);
    sysdateformat_formatdatetime(&older, SYSDATEFORMAT_RELATIVE, nullptr, out, sizeof out);
    // Searching for "day" catches both "Today" and "Yesterday" in one check.
    EXPECT_EQ(std::string(out).find("day"), std::string::npos) << out;
    EXPECT_NE(std::string(out).find("12:34"), std::string::npos) << out;

    t_datetime fixed{};
    sysdateformat_strftimetodatetime("2024-02-28 10:05:07", &fixed);
    EXPECT_EQ(fixed.datetime_year, 2024);
    EXPECT_EQ(fixed.datetime_month, 2);
    EXPECT_EQ(fixed.datetime_day, 28);
    EXPECT_EQ(fixed.datetime_hour, 10);
    EXPECT_EQ(fixed.datetime_minute, 5);
    EXPECT_EQ(fixed.datetime_second, 7);
    // A small buffer is cut and terminated.
    char tiny[6];
    sysdateformat_formatdatetime(&fixed, 0, nullptr, tiny, sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), 5u);
}

TEST(Localize, LabelsFromTheInterfacesFolderWithFallbacks) {
    const char *text = nullptr;
    // A failed lookup still sets the text, to the id itself, so a caller has something to show.
    EXPECT_EQ(localize_lookupstring(gensym("jpatcher"), gensym("nothere"), &text), -1);
    EXPECT_STREQ(text, "nothere");

    // An "interfaces" folder on the search path with a strings file.
    const std::string folder = zamtest::private_folder("zamloc");
    ASSERT_FALSE(folder.empty());
    const char *tmpl = folder.c_str();
    const std::string dir = folder + "/interfaces";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // localize_init reads it. The bare 5 and the element without an id must be passed over without
    // losing the valid label.
    std::ofstream(dir + "/zamelements.json")
        << "{ \"zamelements\" : [ 5, { \"class\" : \"jpatcher\", \"elements\" : [ "
           "{ \"id\" : \"lock\", \"label\" : \"Lock the Patcher\" }, { \"label\" : \"no id\" } ] } ] }";
    ASSERT_EQ(path_addnamed(1, tmpl, 1), 0) << tmpl;
    localize_init();
    EXPECT_EQ(localize_lookupstring(gensym("jpatcher"), gensym("lock"), &text), 0);
    EXPECT_STREQ(text, "Lock the Patcher");
    EXPECT_EQ(localize_lookupstring(gensym("jpatcher"), gensym("unlock"), &text), -1);
    EXPECT_STREQ(text, "unlock");
    // The same id under another class is not found: a label belongs to its class and id together.
    EXPECT_EQ(localize_lookupstring(gensym("jbox"), gensym("lock"), &text), -1);
}

} // namespace
