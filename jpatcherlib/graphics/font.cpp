// Fonts: creation, the global font scale, extents and measuring, the fonts
// of a context and of a box, the list of installed families and the
// default and fallback font names.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

// Applied at the moment a size is given to a font, so fonts made earlier keep their height when
// the scale changes.
static double s_fontscale = 1.0;

// Bumped whenever a font name may resolve differently, or a text measure
// differently: kept fonts and measurements older than it are made again.
static std::atomic<unsigned> s_measured_generation{1};

double jgraphics_fontscale_apply(double size) { return size * s_fontscale; }
extern "C" double jgraphics_getfontscale(void) { return s_fontscale; }
// No cache needs emptying here: kept fonts and measurements are looked up by the already scaled
// height, and box keys carry the scale itself.
void jgraphics_setfontscale(double scale) { s_fontscale = scale; }

// ---- Names. ----

static juce::String s_default_name; // empty: the toolkit's own choice
// Holds the name recorded by the null-buffer call of jfont_copy_juce_platform_fontname().
static char s_platform_name[128];

// A name that was set is returned as it stands, without checking that it is installed. Otherwise a
// font is built from the toolkit's placeholder and its typeface asked for the real family name.
static juce::String default_sans_name() {
    if (s_default_name.isNotEmpty()) return s_default_name;
    jfont_families_prepare();
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain)
        .getTypefacePtr()
        ->getName();
}

// A family the system does not have gives way to the fallback font (or to
// the default sans-serif font when no fallback is named or it is missing
// too); the toolkit's placeholder names ("<Sans-Serif>") stay.
juce::String jgraphics_string_from_utf8(const char *utf8) {
    // Valid text takes the short way through JUCE. Anything else is decoded by hand, so that bad
    // bytes become replacement characters and the readable rest survives.
    if (!utf8) return {};
    const t_atom_long len = static_cast<t_atom_long>(std::strlen(utf8));
    if (charset_isvalidutf8(utf8, len, nullptr)) return juce::String::fromUTF8(utf8, static_cast<int>(len));
    std::vector<juce::juce_wchar> out;
    // A character uses at least one byte, so the byte count plus the terminator is enough room.
    out.reserve(static_cast<size_t>(len) + 1);
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + len;
    while (p < end) {
        const unsigned c = *p;
        // n is the number of continuation bytes the lead byte announces, or -1 for a byte that
        // cannot start a character.
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        unsigned v = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        // The whole sequence must lie before the end, which keeps the loop from reading past a
        // cut-off last character. For C3 A9, n is 1 and v starts as 3; the second byte then gives
        // 3 * 64 + 41 = 233, U+00E9.
        bool ok = n >= 0 && end - p > n;
        for (int i = 1; ok && i <= n; i++) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            else v = (v << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const unsigned least[4] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF, for example, decode to 0x2F, which is below the least value of 0x80 for
        // a two-byte form, so they are refused.
        if (ok && (v < least[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            // Just one byte is skipped, so decoding picks up at the next: E2 28 41 becomes a
            // replacement character followed by "(" and "A".
            ++p;
            continue;
        }
        out.push_back(static_cast<juce::juce_wchar>(v));
        p += n + 1;
    }
    out.push_back(0);
    return juce::String(juce::CharPointer_UTF32(out.data()));
}

// The order is placeholder, the family itself, the fallback, then the default sans-serif. The
// fallback is checked against the known families too, so a missing one is passed over.
static juce::String resolved_name(const juce::String &name) {
    if (name.startsWithChar('<')) {
        jfont_family_prepare_default(name);
        return name;
    }
    if (jfont_family_known(name)) return name;
    const juce::String &fallback = juce::Font::getFallbackFontName();
    if (fallback.isNotEmpty() && jfont_family_known(fallback)) return fallback;
    return default_sans_name();
}

const juce::Font &jfont_default_font(void) {
    static juce::Font font;
    // A starting value that differs from the empty name makes the first call build the font even
    // when no default has been set.
    static juce::String made_for = "\x01";
    // The font is rebuilt when the default name has changed. Callers get a reference to the one
    // static object, so a later rebuild shows through references they have kept.
    if (made_for != s_default_name) {
        jfont_families_prepare();
        font = s_default_name.isNotEmpty() ? juce::Font(resolved_name(s_default_name), 14.0f, juce::Font::plain)
                                           : juce::Font();
        made_for = s_default_name;
    }
    return font;
}

// Null and "" both return to the toolkit's own choice. The generation has to move on because
// unknown names may resolve to this family.
void jfont_set_juce_default_fontname(const char *name) {
    s_default_name = juce::String::fromUTF8(name ? name : "");
    jfont_forget_measurements();
}

void jfont_set_juce_fallback_fontname(const char *name) {
    juce::Font::setFallbackFontName(juce::String::fromUTF8(name ? name : ""));
    jfont_forget_measurements(); // characters a typeface lacks come from the fallback
}

void jfont_copy_juce_default_fontname(char *buf, t_atom_long len) {
    if (buf && len > 0) strncpy_zero(buf, default_sans_name().toRawUTF8(), len);
}

void jfont_copy_juce_fallback_fontname(char *buf, t_atom_long len) {
    if (buf && len > 0) strncpy_zero(buf, juce::Font::getFallbackFontName().toRawUTF8(), len);
}

// Works in two steps: a call with a null buffer records the current default name, and calls with a
// buffer copy out that record. Until the first step has run, the copy is an empty string.
void jfont_copy_juce_platform_fontname(char *buf, t_atom_long len) {
    if (!buf) {
        strncpy_zero(s_platform_name, default_sans_name().toRawUTF8(), sizeof s_platform_name);
        return;
    }
    if (len > 0) strncpy_zero(buf, s_platform_name, len);
}

// ---- Fonts. ----

static juce::Font make_font_afresh(const char *name, t_atom_long slant, t_atom_long weight, double height) {
    // The name is resolved before it is set, so the font carries a substitute's name when the
    // family asked for is not installed.
    juce::Font f;
    f.setTypefaceName(resolved_name(jgraphics_string_from_utf8(name ? name : "")));
    f.setItalic(slant != 0);
    f.setBold(weight != 0);
    f.setHeight((float)height);
    return f;
}

// Boxes ask for the same few fonts over and over: the fonts last made are
// kept by name, face and height, and made afresh once the names they
// resolve through (default and fallback families, families read) change.
namespace {

struct MadeFont {
    bool used = false;
    // The name as the caller gave it, before resolving; the generation tells whether it would
    // still resolve the same way.
    std::string name;
    t_atom_long slant = 0, weight = 0;
    double height = 0;
    unsigned generation = 0;
    juce::Font font;
};

// A name, face and height lead to one slot, and a new font simply replaces whatever was there, so
// the table does not grow.
constexpr size_t kMadeFontSlots = 64;
// Guards the table contents; it is not held while a font is being built.
std::mutex s_made_lock;

MadeFont *made_fonts() {
    static MadeFont *t = new MadeFont[kMadeFontSlots]; // lives as long as the process
    return t;
}

} // namespace

// The hash merely picks the slot, and the full key is compared before a kept font is returned, so
// a collision costs a rebuild but cannot give the wrong font. The height is passed in already
// scaled.
static juce::Font make_font(const char *name, t_atom_long slant, t_atom_long weight, double height) {
    if (!name) name = "";
    uint64_t h = 1469598103934665603ULL;
    for (const char *p = name; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    // Multiplying by 64 lets fractional heights spread over the slots: 12 gives 768 and 12.5 gives
    // 800. Slant and weight count as yes or no, as they do in the comparison below.
    h ^= static_cast<uint64_t>(height * 64.0) * 0x9E3779B97F4A7C15ULL ^ (slant ? 1U : 0U) ^ (weight ? 2U : 0U);
    MadeFont &m = made_fonts()[(h ^ (h >> 31)) % kMadeFontSlots];
    // Read before the font is built. If the families change in the meantime, the entry is stored
    // under the old number and the next call makes it again.
    const unsigned generation = s_measured_generation.load(std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(s_made_lock);
        if (m.used && m.generation == generation && m.height == height && (m.slant != 0) == (slant != 0) &&
            (m.weight != 0) == (weight != 0) && m.name == name)
            return m.font;
    }
    // Built without the lock, so two threads may make the same font at once; the later one
    // overwrites an equal entry.
    juce::Font f = make_font_afresh(name, slant, weight, height);
    std::lock_guard<std::mutex> g(s_made_lock);
    m.used = true;
    m.name = name;
    m.slant = slant;
    m.weight = weight;
    m.height = height;
    m.generation = generation;
    m.font = f;
    return f;
}

// The global scale is applied here, so callers pass the plain size. The new font belongs to the
// caller, who gives it back with jfont_destroy().
extern "C" t_jfont *jfont_create(const char *name, t_atom_long slant, t_atom_long weight, double size) {
    auto *f = new _jfont;
    f->font = make_font(name, slant, weight, jgraphics_fontscale_apply(size));
    return f;
}

extern "C" t_jfont *jfont_create_from_zamfont(short number, short size) {
    t_symbol *name = graphics_fontinfo_name(number);
    // An unknown number or an empty name falls back to Courier.
    const char *n = (name && name->s_name[0]) ? name->s_name : "Courier";
    return jfont_create(n, 0, 0, size);
}

// The height is taken as it is, without the global scale.
t_jfont *jfont_create_from_juce_font(const juce::Font &font) {
    auto *f = new _jfont;
    f->font = font;
    return f;
}

// The pointer is borrowed and is good for as long as the font is.
const juce::Font *jfont_get_juce_font(const t_jfont *font) { return font ? &font->font : nullptr; }

extern "C" t_jfont *jfont_reference(t_jfont *font) { return jgraphics_retain(font); }

extern "C" t_atom_long jfont_destroy(t_jfont *font) { return jgraphics_release(font); }

// Sets the size from the plain value with the scale of this moment; it does not multiply the
// height the font already has.
extern "C" void jfont_set_font_size(t_jfont *font, double size) {
    if (font) font->font.setHeight((float)jgraphics_fontscale_apply(size));
}

extern "C" void jfont_set_underline(t_jfont *font, t_atom_long underline) {
    if (font) font->font.setUnderline(underline != 0);
}

// The inverse of JUCE's height-to-points factor, so a factor of 0.8 gives 1.25. Where there is no
// font, typeface or usable factor, the answer is 1.
extern "C" double jfont_get_heighttocharheightratio(t_jfont *font) {
    if (!font) return 1;
    auto tf = font->font.getTypefacePtr();
    if (!tf) return 1;
    float points = tf->getHeightToPointsFactor();
    return points > 0 ? 1.0 / points : 1.0;
}

extern "C" void jfont_extents(t_jfont *font, t_jgraphics_font_extents *e) {
    if (!font || !e) return;
    e->ascent = font->font.getAscent();
    e->descent = font->font.getDescent();
    e->height = font->font.getHeight();
    e->rez_x_advance = 0;
    e->rez_y_advance = 0;
}

// ---- Measurements, kept. ----

// Boxes measure the same few texts in the same fonts over and over (every
// "+ 1" of a patcher, each more than once as it is made): the last
// measurements are kept in a table of their own, by font, text and wrap
// width (-1: one line, unwrapped).  A measurement depends on nothing else
// but the typefaces, so the table is emptied when families are read.
namespace {

// Serves both as a table entry and as a plain carrier of results; in the second role width, height
// and lines are the fields that count.
struct Measured {
    bool used = false;
    juce::Font font;
    std::string text;
    double wrap = 0;
    unsigned generation = 0;
    double width = 0, height = 0;
    t_atom_long lines = 0;
};

// One entry to a slot, as with the kept fonts: a new measurement pushes out the old one.
constexpr size_t kMeasuredSlots = 512;
std::mutex s_measured_lock;

Measured *measured_table() {
    static Measured *t = new Measured[kMeasuredSlots]; // lives as long as the process
    return t;
}

// Callers work out the slot once and pass it to both find_measured() and keep_measured(). The
// style flags are included so that bold and plain forms of a text tend to land apart.
size_t measured_slot(const juce::Font &font, const char *text, double wrap) {
    uint64_t h = 1469598103934665603ULL;
    for (const char *p = text; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    h ^= static_cast<uint64_t>(font.getHeight() * 64.0f) * 0x9E3779B97F4A7C15ULL;
    // The wrap width is -1 for none (or any number a caller gives): its
    // bits are hashed, as a negative or huge double has no unsigned value.
    uint64_t wrapbits = 0;
    std::memcpy(&wrapbits, &wrap, sizeof wrapbits);
    h ^= wrapbits * 0xC2B2AE3D27D4EB4FULL;
    h ^= static_cast<uint64_t>(font.getTypefaceName().hashCode64());
    h ^= static_cast<uint64_t>(font.getStyleFlags()) << 7;
    return static_cast<size_t>((h ^ (h >> 29)) % kMeasuredSlots);
}

// The measurement kept for (font, text, wrap), if any.
bool find_measured(const juce::Font &font, const char *text, double wrap, size_t slot, Measured *out) {
    // Different keys can share a slot, so the generation, wrap width, text and font are all
    // compared. On a miss, out is left as it was.
    std::lock_guard<std::mutex> g(s_measured_lock);
    const Measured &m = measured_table()[slot];
    if (!m.used || m.generation != s_measured_generation.load(std::memory_order_relaxed) || m.wrap != wrap ||
        m.text != text || !(m.font == font))
        return false;
    out->width = m.width;
    out->height = m.height;
    out->lines = m.lines;
    return true;
}

void keep_measured(const juce::Font &font, const char *text, double wrap, size_t slot, const Measured &r) {
    std::lock_guard<std::mutex> g(s_measured_lock);
    Measured &m = measured_table()[slot];
    m.used = true;
    m.font = font;
    m.text = text;
    m.wrap = wrap;
    m.generation = s_measured_generation.load(std::memory_order_relaxed);
    m.width = r.width;
    m.height = r.height;
    m.lines = r.lines;
}

} // namespace

// Nothing is cleared here. Entries carrying an older number stop matching and are overwritten as
// their slots are used again, and box keys made earlier stop comparing equal.
void jfont_forget_measurements(void) { s_measured_generation.fetch_add(1, std::memory_order_relaxed); }

extern "C" void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height) {
    if (!font) return;
    // The height is that of the font whatever the text holds, and it is written even when the text
    // is null. The width is left alone in that case.
    if (height) *height = font->font.getHeight();
    if (!width || !utf8) return;
    // Entries under -1 hold a width but no height or line count, which is why the wrapped version
    // must not look them up.
    const size_t slot = measured_slot(font->font, utf8, -1);
    Measured r;
    if (!find_measured(font->font, utf8, -1, slot, &r)) {
        const juce::String text = jgraphics_string_from_utf8(utf8);
        // The width has to come from the same renderer that will draw the text, as the two can
        // give different advances.
        r.width = zam_nativetext::getNativeTextRendering() ? zam_nativetext::getStringWidth(font->font, text)
                                                            : font->font.getStringWidthFloat(text);
        keep_measured(font->font, utf8, -1, slot, r);
    }
    *width = r.width;
}

// The unnamed argument is ignored. The outputs are optional, but a full layout is measured on a
// miss whichever of them are wanted, so that the kept entry is complete.
extern "C" void jfont_text_measure_wrapped(t_jfont *font, const char *utf8, double wrapwidth, t_atom_long,
                                           double *width, double *height, t_atom_long *numlines) {
    // NaN or negative widths are not kept (-1 is the unwrapped key).
    const bool keep = font && utf8 && wrapwidth >= 0;
    const size_t slot = keep ? measured_slot(font->font, utf8, wrapwidth) : 0;
    Measured r;
    if (!keep || !find_measured(font->font, utf8, wrapwidth, slot, &r)) {
        // A throwaway layout does the wrapping. No context is given, and the colour is just an
        // argument the layout wants.
        t_jrgba black{0, 0, 0, 1};
        t_jtextlayout *l = jtextlayout_withbgcolor(nullptr, &black);
        jtextlayout_set(l, utf8, font, 0, 0, wrapwidth, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
        jtextlayout_measure(l, 0, -1, 0, &r.width, &r.height, &r.lines);
        jtextlayout_destroy(l);
        if (keep) keep_measured(font->font, utf8, wrapwidth, slot, r);
    }
    if (width) *width = r.width;
    if (height) *height = r.height;
    if (numlines) *numlines = r.lines;
}

// ---- The list of installed families. ----

void jfont_prune_style_names(std::vector<juce::String> &names) {
    static const char *const endings[] = {" bold",    " italic",       " bold italic", " bolditalic",
                                          " oblque", " bold oblique", " boldoblique"};
    // Runs backwards so that erasing an entry shifts only names already visited.
    for (size_t i = names.size(); i-- > 0;) {
        const juce::String &name = names[i];
        for (const char *ending : endings) {
            if (!name.endsWithIgnoreCase(ending)) continue;
            // "Arial Bold" is dropped when "Arial" or "Arial Plain" is listed too; without either
            // it stays, as it would otherwise vanish from the list.
            juce::String base = name.dropLastCharacters((int)strlen(ending)).trimEnd();
            bool listed = false;
            for (auto &other : names) {
                if (other == base || other.equalsIgnoreCase(base + " plain")) {
                    listed = true;
                    break;
                }
            }
            if (listed) {
                names.erase(names.begin() + (std::ptrdiff_t)i);
                // Leaving the loop is required here: name refers to an element of the vector and
                // no longer means the same entry after the erase.
                break;
            }
        }
    }
}

// The array is allocated for the caller, who frees it with sysmem_freeptr(); the symbols are
// interned and must not be freed. Either output may be null, and an empty list gives a null array.
extern "C" t_zam_err jfont_getfontlist(t_atom_long *count, t_symbol ***list) {
    jfont_read_all_families();
    std::vector<juce::String> names;
    for (auto &n : juce::Font::findAllTypefaceNames())
        if (n.isNotEmpty()) names.push_back(n);
    // Pruned before the count is taken, so that count and array agree.
    jfont_prune_style_names(names);
    if (count) *count = (t_atom_long)names.size();
    if (list) {
        *list = names.empty() ? nullptr : (t_symbol **)sysmem_newptr((t_ptr_size)(names.size() * sizeof(t_symbol *)));
        if (*list)
            for (size_t i = 0; i < names.size(); i++) (*list)[i] = gensym(names[i].toRawUTF8());
        else if (count)
            *count = 0;
    }
    return 0;
}

extern "C" t_atom_long jgraphics_system_canantialiastexttotransparentbg(void) { return 1; }

// A non-zero preference is returned as it stands, whatever the name. Without it, the exact name
// "Arial" alone gives 1.
t_atom_long jgraphics_fontname_hasglyph(const char *name) {
    t_atom_long native = graphics_preference_long("nativetextrendering");
    if (native) return native;
    return (name && strcmp(name, "Arial") == 0) ? 1 : 0;
}

// ---- Fonts of a context. ----

extern "C" void jgraphics_select_jfont(t_jgraphics *g, t_jfont *font) {
    // The JUCE font is copied into the state, so the caller keeps its reference and later changes
    // to its t_jfont do not reach the context.
    if (font) g->state->font.font = font->font;
}

extern "C" void jgraphics_select_font_face(t_jgraphics *g, const char *name, t_atom_long slant, t_atom_long weight) {
    // The current height already includes the global scale, so make_font() is called directly.
    // Going through jfont_create() at scale 2 would turn a height of 24 into 48.
    g->state->font.font = make_font(name, slant, weight, g->state->font.font.getHeight());
}

// The state's font is embedded and handed over by address, so the change is saved and restored
// with the state.
extern "C" void jgraphics_set_font_size(t_jgraphics *g, double size) { jfont_set_font_size(&g->state->font, size); }

extern "C" void jgraphics_set_underline(t_jgraphics *g, t_atom_long underline) {
    jfont_set_underline(&g->state->font, underline);
}

extern "C" void jgraphics_font_extents(t_jgraphics *g, t_jgraphics_font_extents *e) { jfont_extents(&g->state->font, e); }

extern "C" void jgraphics_text_measure(t_jgraphics *g, const char *utf8, double *width, double *height) {
    jfont_text_measure(&g->state->font, utf8, width, height);
}

extern "C" void jgraphics_text_measure_wrapped(t_jgraphics *g, const char *utf8, double wrapwidth, t_atom_long flag,
                                               double *width, double *height, t_atom_long *numlines) {
    jfont_text_measure_wrapped(&g->state->font, utf8, wrapwidth, flag, width, height, numlines);
}

extern "C" void jgraphics_show_text(t_jgraphics *g, const char *utf8) {
    if (!utf8) return;
    double x, y;
    jgraphics_get_current_point(g, &x, &y);
    juce::Graphics &gr = jgraphics_juce(g);
    const t_jsurface *s = g->state->surface;
    // The glyphs are prepared for the pixel format they will land on; a surface without an image
    // is treated as ARGB.
    const auto format = s && s->image.isValid() ? s->image.getFormat() : juce::Image::ARGB;
    zam_nativetext::NativeGlyphArrangement ga(gr, format);
    ga.addLineOfText(g->state->font.font, jgraphics_string_from_utf8(utf8), (float)x, (float)y);
    jgraphics_apply_source_brush(g, 1);
    // The glyphs were placed in user coordinates, and the transform to the screen is applied here,
    // as they are drawn.
    ga.draw(gr, jgraphics_get_user_to_screen_transform(g));
}

// ---- Box fonts. ----

extern "C" t_atom_long jbox_fontface_to_weight_slant(t_object *box, t_atom_long *weight, t_atom_long *slant) {
    static t_symbol *const fontface = gensym("fontface");
    t_atom_long face = box ? object_attr_getlong(box, fontface) : 0;
    // Faces are 0 regular, 1 bold, 2 italic and 3 both; other values count as regular. The slant
    // is also the return value, which jbox_get_font_slant() relies on.
    t_atom_long w = (face == 1 || face == 3) ? 1 : 0;
    t_atom_long s = (face == 2 || face == 3) ? 1 : 0;
    if (weight) *weight = w;
    if (slant) *slant = s;
    return s;
}

extern "C" t_atom_long jbox_get_font_weight(t_object *box) {
    t_atom_long w = 0;
    jbox_fontface_to_weight_slant(box, &w, nullptr);
    return w;
}

extern "C" t_atom_long jbox_get_font_slant(t_object *box) { return jbox_fontface_to_weight_slant(box, nullptr, nullptr); }

// Gathers what the box's font depends on, so that a caller can compare keys and remake the font
// only when they differ. A null box gives a default key.
zam_boxfont_key jbox_fontkey(t_object *box) {
    static t_symbol *const fontname = gensym("fontname");
    static t_symbol *const fontsize = gensym("fontsize");
    zam_boxfont_key k;
    if (!box) return k;
    k.name = object_attr_getsym(box, fontname);
    k.size = object_attr_getfloat(box, fontsize);
    jbox_fontface_to_weight_slant(box, &k.weight, &k.slant);
    // Kept apart from the size, which stays unscaled: with the scale in the key, a change of scale
    // alone makes the key differ.
    k.scale = s_fontscale;
    k.generation = s_measured_generation.load(std::memory_order_relaxed);
    return k;
}

// The scale in the key is not used here, as jfont_create() applies the one in force now. A key
// should therefore be turned into a font soon after it is taken.
t_jfont *jbox_createfont_from(const zam_boxfont_key &k) {
    return jfont_create(k.name ? k.name->s_name : "", k.slant, k.weight, k.size);
}

t_jfont *jbox_createfont(t_object *box) { return box ? jbox_createfont_from(jbox_fontkey(box)) : nullptr; }
