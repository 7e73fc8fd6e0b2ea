// Parameter display text: a value as the short text a host shows beside its
// control, by unit style (integer, float, time, frequency, level, percent,
// pan, semitones, note names, enumeration items), through a custom format
// made by an outside "sprintf" object, or through the owner's own
// "valuetostring" method.
#include "parameter/param_object_internal.h"

#include <cstdio>
#include <cstring>

using namespace zam_param;

namespace {

const char *const kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// A printf-style text into dst; always terminated, never past size bytes.
template <class... A>
void put(char *dst, t_atom_long size, const char *fmt, A... args) {
    if (size > 0) std::snprintf(dst, static_cast<size_t>(size), fmt, args...);
}

void append(char *dst, t_atom_long size, const char *text) {
    if (size <= 0) return;
    const size_t used = std::strlen(dst);
    if (used + 1 >= static_cast<size_t>(size)) return;
    std::strncat(dst, text, static_cast<size_t>(size) - used - 1);
}

// The style a value is written in: Custom as Native; Enum always Native;
// Native as Floating-point for Float and Integer for Int.
t_atom_long resolved_style(const t_param_object *x) {
    t_atom_long s = x->parameter_unitstyle;
    if (s == PARAM_UNITSTYLE_CUSTOM) s = PARAM_UNITSTYLE_NATIVE;
    if (x->parameter_type == PARAM_TYPE_ENUM) return PARAM_UNITSTYLE_NATIVE;
    if (s == PARAM_UNITSTYLE_NATIVE) {
        if (x->parameter_type == PARAM_TYPE_FLOAT) return PARAM_UNITSTYLE_FLOAT;
        if (x->parameter_type == PARAM_TYPE_INT) return PARAM_UNITSTYLE_INT;
    }
    return s;
}

long rounded(double r) { return static_cast<long>(to_long(round_away(r))); }

// Three ranges with falling precision, then the unit a thousand times larger.
void scaled(char *dst, t_atom_long size, double r, const char *unit, const char *kunit) {
    if (r < 10)
        put(dst, size, "%.2f %s", r, unit);
    else if (r < 100)
        put(dst, size, "%.1f %s", r, unit);
    else if (r < 1000)
        put(dst, size, "%.0f %s", r, unit);
    else if (r < 10000)
        put(dst, size, "%.2f %s", r * 0.001, kunit);
    else
        put(dst, size, "%.1f %s", r * 0.001, kunit);
}

void format_style(t_param_object *x, t_atom_long s, double r, char *dst, t_atom_long size) {
    switch (s) {
    case PARAM_UNITSTYLE_INT: put(dst, size, "%ld", rounded(r)); break;
    case PARAM_UNITSTYLE_FLOAT: put(dst, size, "%.2f", r); break;
    case PARAM_UNITSTYLE_TIME: scaled(dst, size, r, "ms", "s"); break;
    case PARAM_UNITSTYLE_HZ: scaled(dst, size, r, "Hz", "kHz"); break;
    case PARAM_UNITSTYLE_DB:
        if (std::fabs(r) < 10)
            put(dst, size, "%.1f dB", r);
        else if (r <= -70)
            put(dst, size, "%s", "-inf dB");
        else
            put(dst, size, "%.0f dB", r);
        break;
    case PARAM_UNITSTYLE_PERCENT:
        if (x->parameter_type == PARAM_TYPE_INT)
            put(dst, size, "%ld %%", static_cast<long>(to_long(r)));
        else if (std::fabs(r) < 10)
            put(dst, size, "%.2f %%", r);
        else if (std::fabs(r) < 100)
            put(dst, size, "%.1f %%", r);
        else
            put(dst, size, "%.0f %%", r);
        break;
    case PARAM_UNITSTYLE_PAN: {
        const long n = static_cast<long>(to_long(std::fabs(r) + 0.5));
        if (n == 0)
            put(dst, size, "%s", "C");
        else if (r < 0)
            put(dst, size, "%ldL", n);
        else
            put(dst, size, "%ldR", rounded(r));
        break;
    }
    case PARAM_UNITSTYLE_SEMITONE:
        if (r < 0)
            put(dst, size, "%ld st", rounded(r));
        else if (r == 0)
            put(dst, size, "%s", "0 st");
        else
            put(dst, size, "+%ld st", rounded(r));
        break;
    case PARAM_UNITSTYLE_MIDI: param_object_parameter_cnote2str(to_long(round_away(r)), dst, size, 0); break;
    default:
        if (x->parameter_type == PARAM_TYPE_ENUM) {
            const t_atom_long index = to_long(round_away(r));
            if (index >= 0 && index < x->enum_count && x->enum_items)
                put(dst, size, "%s", atom_getsym(x->enum_items + index)->s_name);
        } else {
            object_error(x->owner, "error in native unit style resolution");
        }
        break;
    }
}

// The custom format: the outside "sprintf" object made from the units fills
// its conversions with r (the native text for a symbol conversion); without
// it, the units follow the native text after a space.
void custom_format(t_param_object *x, double r, char *dst, t_atom_long size) {
    const Syms &y = syms();
    t_atom units;
    atom_setsym(&units, x->parameter_units);
    t_object *formatter = static_cast<t_object *>(object_new_typed(y.box, y.sprintf_, 1, &units));
    t_atom_long count = 0;
    t_atom *atoms = nullptr;
    if (formatter) object_method(formatter, y.getargs, &count, &atoms);
    if (formatter && count > 0 && atoms) {
        t_symbol *native = gensym(dst);
        for (t_atom_long i = 0; i < count; ++i) {
            switch (atom_gettype(atoms + i)) {
            case A_FLOAT: atom_setfloat(atoms + i, r); break;
            case A_LONG: atom_setlong(atoms + i, to_long(round_away(r))); break;
            case A_SYM: atom_setsym(atoms + i, native); break;
            default: break;
            }
        }
        // The object writes up to a whole display text: into a buffer of that
        // size, then cut to the caller's.
        char text[PARAM_TEXT_SIZE];
        text[0] = 0;
        object_method(formatter, y.eval, text, static_cast<t_ptr_int>(count), atoms);
        text[PARAM_TEXT_SIZE - 1] = 0;
        put(dst, size, "%s", text);
        sysmem_freeptr(atoms);
        object_free(formatter);
        return;
    }
    sysmem_freeptr(atoms);
    if (formatter) object_free(formatter);
    append(dst, size, " ");
    append(dst, size, x->parameter_units->s_name);
}

char s_empty_text[1] = {0};

} // namespace

extern "C" {

t_zam_err param_object_parameter_valuetostring(t_param_object *x, double v, char *dst, t_atom_long size) {
    if (!dst || size <= 0) return ZAM_ERR_NONE;
    dst[0] = 0;
    if (!x) return ZAM_ERR_NONE;
    const double r = param_object_linear2real(x, v);
    format_style(x, resolved_style(x), r, dst, size);
    if (x->parameter_unitstyle == PARAM_UNITSTYLE_CUSTOM && x->parameter_units &&
        x->parameter_units != syms().empty)
        custom_format(x, r, dst, size);
    return ZAM_ERR_NONE;
}

char *param_object_parameter_string_get(t_param_object *x, double v, char **out) {
    if (!x || !x->owner) return s_empty_text;
    char *buffer = x->text_buffer;
    if (out) {
        *out = static_cast<char *>(sysmem_newptr(PARAM_TEXT_SIZE));
        if (!*out) return s_empty_text;
        buffer = *out;
    }
    buffer[0] = 0;
    using ValueToString = void *(*)(t_object *, double, char *, t_atom_long);
    if (method m = zgetfn(x->owner, syms().valuetostring))
        reinterpret_cast<ValueToString>(reinterpret_cast<void (*)(void)>(m))(x->owner, v, buffer, PARAM_TEXT_SIZE);
    else
        param_object_parameter_valuetostring(x, v, buffer, PARAM_TEXT_SIZE);
    buffer[PARAM_TEXT_SIZE - 1] = 0;
    return buffer;
}

void param_object_parameter_cnote2str(t_atom_long note, char *dst, t_atom_long size, short flag) {
    if (!dst || size <= 0) return;
    if (note < 0)
        put(dst, size, "%s", "-");
    else if (note > 127)
        put(dst, size, "%s", "+");
    else
        param_object_parameter_note2num(static_cast<short>(flag ? note + 12 : note), dst, size);
}

void param_object_parameter_note2num(short note, char *dst, t_atom_long size) {
    if (!dst || size <= 0) return;
    const int remainder = note % 12;
    put(dst, size, "%s", kNoteNames[remainder < 0 ? -remainder : remainder]);
    // Octaves from 0 up are one digit for every note of 0 .. 143; the octave
    // is written as a number, so that notes beyond still give digits.
    const int octave = note / 12;
    char tail[16];
    if (octave > 1)
        std::snprintf(tail, sizeof tail, "%d", octave - 2);
    else
        std::snprintf(tail, sizeof tail, "-%d", 2 - octave);
    append(dst, size, tail);
}

} // extern "C"
