// Date formatting: a date and time written for the user, optionally
// relative to today ("Today 14:05", "Yesterday 09:30").
#include "zam/zam.h"
#include "zam/zam_fontinfo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Reads one decimal integer, skipping leading spaces; false when none.
bool read_int(const char *&p, t_atom_long *v) {
    while (*p == ' ') p++;
    char *end = nullptr;
    const long n = std::strtol(p, &end, 10);
    if (end == p) return false;
    *v = static_cast<t_atom_long>(n);
    p = end;
    return true;
}

bool expect(const char *&p, char c) {
    while (*p == ' ' && c != ' ') p++;
    if (*p != c) return false;
    p++;
    return true;
}

// The record as a UTC instant.
time_t utc_of(const t_datetime *dt) {
    struct tm t {};
    t.tm_year = dt->datetime_year - 1900;
    t.tm_mon = dt->datetime_month - 1;
    t.tm_mday = dt->datetime_day;
    t.tm_hour = dt->datetime_hour;
    t.tm_min = dt->datetime_minute;
    t.tm_sec = dt->datetime_second;
    return timegm(&t);
}

// The day before a date, with every year divisible by 4 a leap year.
void previous_day(t_atom_long &y, t_atom_long &m, t_atom_long &d) {
    if (d > 1) {
        d--;
        return;
    }
    if (m == 1) {
        y--, m = 12, d = 31;
        return;
    }
    m--;
    if (m == 4 || m == 6 || m == 9 || m == 11) d = 30;
    else if (m == 2) d = (y % 4 == 0) ? 29 : 28;
    else d = 31;
}

} // namespace

extern "C" {

void sysdateformat_strftimetodatetime(const char *text, t_datetime *dt) {
    if (!text || !dt) return;
    t_atom_long v[6] = {0, 0, 0, 0, 0, 0};
    const char *p = text;
    const char seps[6] = {'-', '-', ' ', ':', ':', 0};
    for (int i = 0; i < 6; i++) {
        if (!read_int(p, &v[i])) break;
        if (seps[i] && !expect(p, seps[i])) {
            // A missing separator ends the fields read so far.
            for (int k = i + 1; k < 6; k++) v[k] = 0;
            break;
        }
    }
    dt->datetime_year = v[0];
    dt->datetime_month = v[1];
    dt->datetime_day = v[2];
    dt->datetime_hour = v[3];
    dt->datetime_minute = v[4];
    dt->datetime_second = v[5];
    dt->datetime_millisecond = 0;
}

void sysdateformat_formatdatetime(const t_datetime *dt, t_atom_long flags, void *, char *out, t_ptr_size size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!dt) return;
    const time_t when = utc_of(dt);
    struct tm local {};
    localtime_r(&when, &local);
    enum { PLAIN, TODAY, YESTERDAY } rel = PLAIN;
    if (flags & SYSDATEFORMAT_RELATIVE) {
        t_datetime now;
        systime_datetime(&now);
        const t_atom_long y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
        if (y == now.datetime_year && m == now.datetime_month && d == now.datetime_day) {
            rel = TODAY;
        } else {
            t_atom_long py = now.datetime_year, pm = now.datetime_month, pd = now.datetime_day;
            previous_day(py, pm, pd);
            if (y == py && m == pm && d == pd) rel = YESTERDAY;
        }
    }
    // Medium date style, short time style.
    char date[128] = "", time[64] = "";
    if (rel == PLAIN) strftime(date, sizeof date, "%b %e, %Y ", &local);
    strftime(time, sizeof time, "%H:%M", &local);
    const char *prefix = rel == TODAY ? "Today " : rel == YESTERDAY ? "Yesterday " : "";
    // "%e" pads a one-digit day with a space: keep one space only.
    char *two = std::strstr(date, "  ");
    if (two) std::memmove(two, two + 1, std::strlen(two));
    snprintf(out, size, "%s%s%s", prefix, date, time);
}

} // extern "C"
