// Conversions between the time units of timelines: ticks, ms, samples,
// hertz, bars/beats/units, hh:mm:ss and note values, and the parser and
// formatter of times written in any of them.
#include "itmlib/itm_internal.h"

#include "zam/zam.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Symbols come from gensym, which gives one pointer per name, so unit checks throughout are plain
// pointer comparisons with these members.
struct Units {
    t_symbol *ms, *ticks, *bbu_long, *bbu, *hms, *notevalues, *hz, *samples;
};
// The table is a function-local static, so gensym first runs when a conversion needs a unit, not
// while global objects are being constructed.
const Units &U() {
    static const Units u = {gensym("ms"),       gensym("ticks"),      gensym("bars.beats.units"),
                            gensym("bbu"),      gensym("hh:mm:ss"),   gensym("notevalues"),
                            gensym("hz"),       gensym("samples")};
    return u;
}

// Ticks per quarter note. It is asked for on each use rather than cached, so a changed resolution
// takes effect in the next conversion.
double R() { return itm_getresolution(); }

// A null timeline or a rate that is not positive falls back to 44100, so the divisions by the rate
// in the sample conversions cannot hit zero.
double sr_of(t_itm *t) {
    t_atom_long sr = t ? t->sr : 44100;
    return sr > 0 ? static_cast<double>(sr) : 44100.0;
}

// Without a timeline the signature is 4/4. The values are returned as doubles so that 4.0 / den
// keeps its fraction.
void timesig(t_itm *t, double *num, double *den) {
    t_atom_long n = 4, d = 4;
    if (t) itm_gettimesignature(t, &n, &d);
    *num = static_cast<double>(n);
    *den = static_cast<double>(d);
}

// Bars/beats/units to ticks, counted from the start (1-based or 0-based).
double bbu_to_ticks(double num, double den, double bars, double beats, double units, bool onebased) {
    // Ticks in one beat of the signature: with R() at 480, a beat is 480 ticks in 4/4 and 240 in
    // 6/8.
    const double L = 4.0 / den * R();
    if (bars < 0) {
        const double b = onebased ? -bars - 1 : -bars;
        return b * R() * num * (-4.0 / den) - 4.0 / den * R() * std::fmax(0.0, num - beats) + units;
    }
    // One-based input is shifted to zero-based, but a 0 is left alone, so bar 0 or beat 0 means
    // the same as bar 1 or beat 1. In 4/4 with R() at 480, 2.3.10 becomes 1 bar, 2 beats and 10
    // units: 1920 + 960 + 10 = 2890.
    if (onebased) {
        if (bars != 0) bars -= 1;
        if (beats != 0) beats -= 1;
    }
    return L * beats + L * bars * num + units;
}

void ticks_to_bbu(double num, double den, double ticks, double *bars, double *beats, double *units, bool onebased) {
    const double L = 4.0 / den * R();
    const double B = num * L;
    // The modulus for the units is a whole number and at least 1, because fmod by zero would give
    // NaN when a beat is shorter than one tick.
    const double tl = std::trunc(L) > 0 ? std::trunc(L) : 1.0;
    double b = std::trunc(ticks / B);
    double bt, u;
    // For 2890 ticks in 4/4 with R() at 480, b is 1, the 970 left over give beat 2 and the units
    // are 10; one-based that reads 2.3.10. The units lose any fraction of a tick here, and
    // itm_tickstobarbeatunits adds it back for relative positions.
    if (ticks >= 0) {
        bt = std::trunc((ticks - b * B) / L);
        u = std::fmod(std::trunc(ticks), tl);
        if (onebased) {
            b += 1;
            bt += 1;
        }
    } else {
        double n = num;
        if (onebased) {
            n = num + 1;
            b -= 1;
        }
        const double a = std::fabs(ticks);
        bt = std::trunc(n - (a - std::fabs(std::trunc(ticks / B)) * B) / L);
        const double rem = std::fmod(std::trunc(a), tl);
        u = rem == 0 ? 0 : L - rem;
    }
    *bars = b;
    *beats = bt;
    *units = u;
}

// Parses one integer and moves p past it. With no digits at p it returns 0 and leaves p and any
// untouched.
double to_long(const char *&p, bool *any) {
    char *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would make
    // a good number look out of range.
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return 0;
    *any = true;
    p = end;
    // An overflowing number is replaced by the 32-bit limit of the same sign.
    if (errno == ERANGE) return v < 0 ? -2147483648.0 : 2147483647.0;
    return static_cast<double>(v);
}

// Reads up to n integers separated by sep (the last one of "h:m:s.ms" is
// separated by a dot).
void read_fields(const char *text, double *out, int n, char sep, char lastsep) {
    // Fields that the text does not reach stay 0, since the loop below stops at the first
    // character that is not a separator.
    for (int i = 0; i < n; i++) out[i] = 0;
    const char *p = text;
    for (int i = 0; i < n; i++) {
        bool any = false;
        out[i] = to_long(p, &any);
        const char want = i + 2 == n && lastsep ? lastsep : sep;
        if (*p == want || (lastsep && *p == lastsep) || *p == sep) p++;
        else break;
    }
}

enum class Kind { Hms, Ticks };

// The result of read_string. The kind tells which scale value is in, and so whether the caller
// must convert it with the tempo; bbu holds the fields as written and is filled only when wasbbu
// is true.
struct TimeString {
    Kind kind;
    double value; // ms for Hms, ticks otherwise
    t_symbol *unit;
    bool wasbbu;
    t_atom_long bbu[3];
};

// The form is recognised by the characters present, and the order of the tests matters: a dotted
// note value also contains a dot, and h:m:s.ms contains both a colon and a dot, so the dot test
// has to come last. Text with none of the three yields 0 ticks with the bbu unit.
TimeString read_string(t_itm *t, const char *s, bool relative) {
    TimeString r{Kind::Ticks, 0, U().bbu, false, {0, 0, 0}};
    if (std::strchr(s, 'n')) {
        // The table behind itm_notevalue_ticks is based on 480 ticks per quarter, so its result is
        // rescaled to the current resolution. itm_format applies the opposite scaling.
        r.value = static_cast<double>(itm_notevalue_ticks(gensym(s))) * R() / 480.0;
        r.unit = U().notevalues;
    } else if (std::strchr(s, ':')) {
        double f[4];
        read_fields(s, f, 4, ':', '.');
        r.kind = Kind::Hms;
        // The last field is a whole count of milliseconds, not a decimal fraction: "0:1:2.5" gives
        // 62005 ms.
        r.value = ((f[0] * 60 + f[1]) * 60 + f[2]) * 1000 + f[3];
        r.unit = U().hms;
    } else if (std::strchr(s, '.')) {
        double f[3];
        read_fields(s, f, 3, '.', 0);
        for (int i = 0; i < 3; i++) r.bbu[i] = itm_tolong(f[i]);
        itm_barbeatunitstoticks(t, r.bbu[0], r.bbu[1], static_cast<double>(r.bbu[2]), &r.value, relative);
        r.unit = U().bbu;
        r.wasbbu = true;
    }
    return r;
}

bool is_unit(t_symbol *s) {
    const Units &u = U();
    return s == u.ms || s == u.ticks || s == u.bbu_long || s == u.bbu || s == u.hms || s == u.notevalues ||
           s == u.hz || s == u.samples;
}

// Period of a frequency, so 4 Hz is 250 ms. Zero maps to 0 instead of dividing by zero.
double hz_to_ms(double v) { return v == 0 ? 0 : 1000.0 / v; }

} // namespace

extern "C" {

// Tempo is in quarter notes per minute: 500 ms at 120 is one quarter note, or 480 ticks with R()
// at 480.
double itm_mstoticks(t_itm *t, double ms) { return ms * itm_gettempo(t) / 60000.0 * R(); }

// Divides by the tempo, so it relies on itm_gettempo returning a value other than zero.
double itm_tickstoms(t_itm *t, double ticks) { return 60000.0 / itm_gettempo(t) * (ticks / R()); }

double itm_mstosamps(t_itm *t, double ms) { return sr_of(t) * ms * 0.001; }

double itm_sampstoms(t_itm *t, double samps) { return samps / (sr_of(t) * 0.001); }

double itm_sampstoticks(t_itm *t, double samps) {
    if (samps == 0) return 0;
    return samps / sr_of(t) * 1000.0 * (itm_gettempo(t) * R() / 60000.0);
}

double itm_tickstosamps(t_itm *t, double ticks) {
    // Returning early keeps 0 ticks at 0 samples even with a tempo of zero, where the division
    // below would give NaN.
    if (ticks == 0) return 0;
    // The result is cut to a whole sample, so a trip through itm_sampstoticks and back may lose a
    // fraction. At tempo 120, R() 480 and 44100 Hz, 480 ticks are 500 ms, or 22050 samples.
    return std::trunc(ticks / (itm_gettempo(t) * R() / 60000.0) / 1000.0 * sr_of(t));
}

// Fixed units measure real time and do not move with the tempo; ticks, bars/beats/units and note
// values do.
t_atom_long itm_isunitfixed(t_symbol *unit) {
    const Units &u = U();
    return unit == u.ms || unit == u.hz || unit == u.hms || unit == u.samples ? 1 : 0;
}

// In relative mode the position is measured from the timeline's origin, a bar/beat/units position
// paired with originticks, so the distance is taken first and the origin's ticks are added after.
// Without a timeline, or when not relative, it is counted from 1.1.0.
void itm_barbeatunitstoticks(t_itm *t, t_atom_long bars, t_atom_long beats, double units, double *ticks,
                             char relative) {
    if (!ticks) return;
    double num, den;
    timesig(t, &num, &den);
    if (!relative || !t) {
        *ticks = bbu_to_ticks(num, den, bars, beats, units, true);
        return;
    }
    // Counted in doubles: the bars given may lie anywhere in the long range.
    double rb = static_cast<double>(bars) - static_cast<double>(t->originbar);
    double rbeat = static_cast<double>(beats) - static_cast<double>(t->originbeat);
    double ru = units - t->originunits;
    if (ru < 0) {
        ru += R();
        rbeat -= 1;
    }
    // A beat earlier in the bar than the origin's borrows a bar. In 4/4 with R() at 480 and an
    // origin of 2.3.0 at tick 1000, 3.1.0 gives 1 bar and -2 beats, which becomes 0 bars and 2
    // beats: 960 + 1000 = 1960.
    if (rbeat < 0) {
        rbeat += num;
        rb -= 1;
    }
    const double r = bbu_to_ticks(num, den, rb, rbeat, ru, false) + t->originticks;
    // A bar before the origin's, or a result below zero, cannot be placed from the origin and is
    // counted from the start instead.
    if (bars < t->originbar || r < 0) *ticks = bbu_to_ticks(num, den, bars, beats, units, true);
    else *ticks = r;
}

// The relative path takes a zero-based distance from originticks and adds the origin's own fields,
// carrying upwards from units to beats to bars. Each output pointer may be null.
void itm_tickstobarbeatunits(t_itm *t, double ticks, t_atom_long *bars, t_atom_long *beats, double *units,
                             char relative) {
    double b = 0, bt = 0, u = 0;
    double num, den;
    timesig(t, &num, &den);
    if (!relative || !t) {
        ticks_to_bbu(num, den, ticks, &b, &bt, &u, true);
    } else {
        const double d = ticks - t->originticks;
        ticks_to_bbu(num, den, d, &b, &bt, &u, false);
        // ticks_to_bbu works on whole ticks, so the fraction of the distance is restored here
        // along with the origin's units.
        u += (d - std::trunc(d)) + t->originunits;
        if (u >= R()) {
            u -= R();
            bt += 1;
        }
        bt += static_cast<double>(t->originbeat);
        // Beats run from 1 to num, hence the test for greater than num. With the origin 2.3.0 at
        // tick 1000 in 4/4 and R() at 480, tick 1960 is 2 beats on: beat 5 wraps to 1 and bar 2
        // becomes 3.
        if (bt > num) {
            bt -= num;
            b += 1;
        }
        b += static_cast<double>(t->originbar);
    }
    if (bars) *bars = itm_tolong(b);
    if (beats) *beats = itm_tolong(bt);
    if (units) *units = u;
}

// Turns atoms into milliseconds or ticks, and reports through unit how the time was written.
// Mostly only one of the two values is filled and the other stays 0, so a caller has to look at
// unit to know which one counts. Each output pointer may be null.
t_zam_err itm_parse(t_itm *t, t_atom_long argc, t_atom *argv, t_atom_long flags, double *ticks, double *ms,
                    t_symbol **unit, t_atom_long *bbu, char *wasbbu) {
    double tk = 0, m = 0;
    t_symbol *un = nullptr;
    char was = 0;
    const Units &u = U();
    const bool rel = flags & TIME_FLAGS_LOCATION;
    const bool tickonly = flags & TIME_FLAGS_TICKSONLY;
    // Ticks-only wins when both flags are set.
    const bool fixedonly = !tickonly && (flags & TIME_FLAGS_FIXEDONLY);
    // These are cleared before the argument check so that a failed call leaves zeros; unit and bbu
    // are not written in that case.
    if (ticks) *ticks = 0;
    if (ms) *ms = 0;
    if (wasbbu) *wasbbu = 0;
    if (argc <= 0 || !argv) return ZAM_ERR_GENERIC;
    auto isnum = [](const t_atom *a) { return a->a_type == A_LONG || a->a_type == A_FLOAT; };
    t_symbol *given = nullptr;
    t_atom_long count = argc;
    // A trailing unit name is taken off only when something precedes it. A lone symbol is always
    // handed to read_string as a time.
    if (argc >= 2 && argv[argc - 1].a_type == A_SYM && is_unit(argv[argc - 1].a_w.w_sym)) {
        given = argv[argc - 1].a_w.w_sym;
        count = argc - 1;
    }
    // Keeps the bars, beats and units as they were entered, before any conversion to ticks. The
    // caller's bbu is left alone for every other form.
    auto store_bbu = [&](const t_atom_long v[3]) {
        was = 1;
        if (bbu)
            for (int i = 0; i < 3; i++) bbu[i] = v[i];
    };
    if (count == 1 && argv[0].a_type == A_SYM) {
        TimeString ts = read_string(t, argv[0].a_w.w_sym->s_name, rel);
        if (ts.wasbbu) store_bbu(ts.bbu);
        if (fixedonly) {
            if (ts.kind == Kind::Hms) {
                m = ts.value;
                un = u.hms;
            } else {
                m = itm_tickstoms(t, ts.value);
                un = u.ms;
            }
        } else if (tickonly) {
            if (ts.kind == Kind::Hms) {
                tk = itm_mstoticks(t, ts.value);
                un = u.ticks;
            } else {
                tk = ts.value;
                un = ts.unit;
            }
        } else if (given && itm_isunitfixed(given)) {
            m = ts.kind == Kind::Hms ? ts.value : itm_tickstoms(t, ts.value);
            un = given;
        } else {
            // With no restriction in force, a clock time fills both results, while a tempo-based
            // string fills only the ticks.
            if (ts.kind == Kind::Hms) {
                m = ts.value;
                tk = itm_mstoticks(t, ts.value);
            } else {
                tk = ts.value;
            }
            un = given ? given : ts.unit;
        }
    } else if (count == 1 && isnum(argv)) {
        const double v = argv->a_type == A_LONG ? static_cast<double>(argv->a_w.w_long)
                                                : static_cast<double>(argv->a_w.w_float);
        if (!given) {
            if (tickonly) {
                tk = v;
                un = u.ticks;
            } else {
                m = v;
                un = u.ms;
            }
        } else if (tickonly) {
            un = u.ticks;
            if (given == u.ms) tk = itm_mstoticks(t, v);
            else if (given == u.hz) tk = itm_mstoticks(t, hz_to_ms(v));
            else if (given == u.samples) tk = itm_sampstoticks(t, v);
            else {
                tk = v;
                un = given;
            }
        } else if (fixedonly) {
            if (given == u.ms) {
                m = v;
                un = u.ms;
            } else if (given == u.hz) {
                m = hz_to_ms(v);
                un = u.hz;
            } else if (given == u.ticks) {
                m = itm_tickstoms(t, v);
                un = u.ms;
            } else if (given == u.samples) {
                m = itm_sampstoms(t, v);
                un = u.samples;
            } else {
                m = 0;
                un = u.ms;
            }
        } else {
            un = given;
            if (given == u.ms) m = v;
            else if (given == u.hz) m = hz_to_ms(v);
            else if (given == u.ticks) tk = v;
            else if (given == u.samples) m = itm_sampstoms(t, v);
        }
    } else if (count >= 2) {
        // Only the first four values count; further atoms are ignored.
        double f[4] = {0, 0, 0, 0};
        const t_atom_long n = count > 4 ? 4 : count;
        for (t_atom_long i = 0; i < n; i++) f[i] = static_cast<double>(atom_getlong(argv + i));
        // The same list reads as a clock time or as bars/beats/units, depending on whether a fixed
        // unit is wanted. Two values mean minutes and seconds, so 1 30 is 90000 ms.
        if (fixedonly || (given && itm_isunitfixed(given))) {
            double h = 0, mi = 0, s = 0, x = 0;
            if (n == 2) {
                mi = f[0];
                s = f[1];
            } else {
                h = f[0];
                mi = f[1];
                s = f[2];
                if (n >= 4) x = f[3];
            }
            m = ((h * 60 + mi) * 60 + s) * 1000 + x;
            un = given && itm_isunitfixed(given) ? given : u.hms;
        } else {
            // Two values are beat and units with the bar left at 0, which bbu_to_ticks counts like
            // bar 1 when working from the start.
            t_atom_long v[3] = {0, 0, 0};
            if (n == 2) {
                v[1] = static_cast<t_atom_long>(f[0]);
                v[2] = static_cast<t_atom_long>(f[1]);
            } else {
                for (int i = 0; i < 3; i++) v[i] = static_cast<t_atom_long>(f[i]);
            }
            itm_barbeatunitstoticks(t, v[0], v[1], static_cast<double>(v[2]), &tk, rel);
            un = given ? given : u.bbu_long;
            store_bbu(v);
        }
    } else {
        // A symbol followed by something that is not a unit, or atoms of
        // no known form: nothing.
        un = tickonly ? u.ticks : u.ms;
    }
    // Clamps only the converted values; the fields saved by store_bbu keep their sign.
    if (flags & TIME_FLAGS_POSITIVE) {
        if (tk < 0) tk = 0;
        if (m < 0) m = 0;
    }
    if (ticks) *ticks = tk;
    if (ms) *ms = m;
    if (unit) *unit = un ? un : u.ms;
    if (wasbbu) *wasbbu = was;
    return ZAM_ERR_NONE;
}

// Writes a time as atoms in the given unit. Clock time, ms, hz and samples are built from ms, the
// others from ticks, so the caller must supply the value that fits the unit.
t_zam_err itm_format(t_itm *t, double ms, double ticks, t_atom_long flags, t_symbol *unit, t_atom_long *argc,
                     t_atom **argv) {
    if (!argc || !argv || !unit) return ZAM_ERR_INVALID_PTR;
    const Units &u = U();
    // Room for the longest result, four clock fields plus the unit name.
    t_atom vals[5];
    int n = 0;
    if (unit == u.hms) {
        const double total = std::fabs(ms);
        // The fields are split from the absolute value and the sign goes on the hours alone:
        // -5400000 ms gives -1 30 0 0.
        const double sign = ms < 0 ? -1 : 1;
        const double h = std::trunc(total / 3600000.0);
        const double mi = std::trunc((total - h * 3600000.0) / 60000.0);
        const double s = std::trunc((total - h * 3600000.0 - mi * 60000.0) / 1000.0);
        const double x = std::trunc(total - h * 3600000.0 - mi * 60000.0 - s * 1000.0);
        atom_setlong(vals + n++, itm_tolong(sign * h));
        atom_setlong(vals + n++, itm_tolong(mi));
        atom_setlong(vals + n++, itm_tolong(s));
        atom_setlong(vals + n++, itm_tolong(x));
    } else if (unit == u.bbu_long || unit == u.bbu) {
        t_atom_long b, bt;
        double un;
        itm_tickstobarbeatunits(t, ticks, &b, &bt, &un, (flags & TIME_FLAGS_LOCATION) ? 1 : 0);
        atom_setlong(vals + n++, b);
        atom_setlong(vals + n++, bt);
        atom_setlong(vals + n++, itm_tolong(un));
    } else if (unit == u.ms) {
        atom_setfloat(vals + n++, ms);
    } else if (unit == u.ticks) {
        atom_setfloat(vals + n++, ticks);
    } else if (unit == u.hz) {
        atom_setfloat(vals + n++, ms == 0 ? 0 : 1000.0 / ms);
    } else if (unit == u.samples) {
        atom_setfloat(vals + n++, itm_mstosamps(t, ms));
    } else if (unit == u.notevalues) {
        // Scales to the 480-per-quarter basis on which note values are named, so 960 ticks with
        // R() at 960 look up 480. A length without a name is written as 0.
        const t_atom_long at480 = itm_tolong(std::trunc(std::trunc(ticks) * 480.0 / R()));
        if (t_symbol *name = itm_notevalue_name(at480)) atom_setsym(vals + n++, name);
        else atom_setfloat(vals + n++, 0);
    }
    if (!(flags & TIME_FLAGS_NOUNITS)) atom_setsym(vals + n++, unit);
    // Reached with an unrecognised unit and TIME_FLAGS_NOUNITS; the caller's argv is left as it
    // was.
    if (!n) {
        *argc = 0;
        return ZAM_ERR_NONE;
    }
    // On entry *argc is the capacity of *argv. A buffer that is large enough is reused; otherwise
    // a new block replaces the pointer and the caller must release it. The earlier buffer is not
    // freed here, so a caller that passed one needs its own copy of that pointer.
    if (!*argv || *argc < n) {
        auto *p = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
        // Both outputs are still unchanged at this point, so a failed allocation leaves the
        // caller's buffer and count intact.
        if (!p) return ZAM_ERR_OUT_OF_MEM;
        *argv = p;
    }
    std::memcpy(*argv, vals, static_cast<size_t>(n) * sizeof(t_atom));
    *argc = n;
    return ZAM_ERR_NONE;
}

} // extern "C"
