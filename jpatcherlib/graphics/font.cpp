// Fonts: creation, the global font scale, extents and measuring, the fonts
// of a context and of a box, the list of installed families and the
// default and fallback font names.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <cstring>

static double s_fontscale = 1.0;

double jgraphics_fontscale_apply(double size) { return size * s_fontscale; }
extern "C" double jgraphics_getfontscale(void) { return s_fontscale; }
void jgraphics_setfontscale(double scale) { s_fontscale = scale; }

// ---- Names. ----

static juce::String s_default_name; // empty: the toolkit's own choice
static char s_platform_name[128];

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
    if (!utf8) return {};
    const t_atom_long len = static_cast<t_atom_long>(std::strlen(utf8));
    if (charset_isvalidutf8(utf8, len, nullptr)) return juce::String::fromUTF8(utf8, static_cast<int>(len));
    std::vector<juce::juce_wchar> out;
    out.reserve(static_cast<size_t>(len) + 1);
    const auto *p = reinterpret_cast<const unsigned char *>(utf8);
    const auto *end = p + len;
    while (p < end) {
        const unsigned c = *p;
        int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        unsigned v = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = n >= 0 && end - p > n;
        for (int i = 1; ok && i <= n; i++) {
            if ((p[i] & 0xC0) != 0x80) ok = false;
            else v = (v << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        static const unsigned least[4] = {0, 0x80, 0x800, 0x10000};
        if (ok && (v < least[n] || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)) ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            ++p;
            continue;
        }
        out.push_back(static_cast<juce::juce_wchar>(v));
        p += n + 1;
    }
    out.push_back(0);
    return juce::String(juce::CharPointer_UTF32(out.data()));
}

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
    static juce::String made_for = "\x01";
    if (made_for != s_default_name) {
        jfont_families_prepare();
        font = s_default_name.isNotEmpty() ? juce::Font(resolved_name(s_default_name), 14.0f, juce::Font::plain)
                                           : juce::Font();
        made_for = s_default_name;
    }
    return font;
}

void jfont_set_juce_default_fontname(const char *name) { s_default_name = juce::String::fromUTF8(name ? name : ""); }

void jfont_set_juce_fallback_fontname(const char *name) {
    juce::Font::setFallbackFontName(juce::String::fromUTF8(name ? name : ""));
}

void jfont_copy_juce_default_fontname(char *buf, t_atom_long len) {
    if (buf && len > 0) strncpy_zero(buf, default_sans_name().toRawUTF8(), len);
}

void jfont_copy_juce_fallback_fontname(char *buf, t_atom_long len) {
    if (buf && len > 0) strncpy_zero(buf, juce::Font::getFallbackFontName().toRawUTF8(), len);
}

void jfont_copy_juce_platform_fontname(char *buf, t_atom_long len) {
    if (!buf) {
        strncpy_zero(s_platform_name, default_sans_name().toRawUTF8(), sizeof s_platform_name);
        return;
    }
    if (len > 0) strncpy_zero(buf, s_platform_name, len);
}

// ---- Fonts. ----

static juce::Font make_font(const char *name, t_atom_long slant, t_atom_long weight, double height) {
    juce::Font f;
    f.setTypefaceName(resolved_name(jgraphics_string_from_utf8(name ? name : "")));
    f.setItalic(slant != 0);
    f.setBold(weight != 0);
    f.setHeight((float)height);
    return f;
}

extern "C" t_jfont *jfont_create(const char *name, t_atom_long slant, t_atom_long weight, double size) {
    auto *f = new _jfont;
    f->font = make_font(name, slant, weight, jgraphics_fontscale_apply(size));
    return f;
}

extern "C" t_jfont *jfont_create_from_zamfont(short number, short size) {
    t_symbol *name = graphics_fontinfo_name(number);
    const char *n = (name && name->s_name[0]) ? name->s_name : "Courier";
    return jfont_create(n, 0, 0, size);
}

t_jfont *jfont_create_from_juce_font(const juce::Font &font) {
    auto *f = new _jfont;
    f->font = font;
    return f;
}

const juce::Font *jfont_get_juce_font(const t_jfont *font) { return font ? &font->font : nullptr; }

extern "C" t_jfont *jfont_reference(t_jfont *font) { return jgraphics_retain(font); }

extern "C" t_atom_long jfont_destroy(t_jfont *font) { return jgraphics_release(font); }

extern "C" void jfont_set_font_size(t_jfont *font, double size) {
    if (font) font->font.setHeight((float)jgraphics_fontscale_apply(size));
}

extern "C" void jfont_set_underline(t_jfont *font, t_atom_long underline) {
    if (font) font->font.setUnderline(underline != 0);
}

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

extern "C" void jfont_text_measure(t_jfont *font, const char *utf8, double *width, double *height) {
    if (!font) return;
    if (height) *height = font->font.getHeight();
    if (width && utf8) *width = font->font.getStringWidthFloat(jgraphics_string_from_utf8(utf8));
}

extern "C" void jfont_text_measure_wrapped(t_jfont *font, const char *utf8, double wrapwidth, t_atom_long,
                                           double *width, double *height, t_atom_long *numlines) {
    t_jrgba black{0, 0, 0, 1};
    t_jtextlayout *l = jtextlayout_withbgcolor(nullptr, &black);
    jtextlayout_set(l, utf8, font, 0, 0, wrapwidth, 100, JGRAPHICS_TEXT_JUSTIFICATION_LEFT, 0);
    jtextlayout_measure(l, 0, -1, 0, width, height, numlines);
    jtextlayout_destroy(l);
}

// ---- The list of installed families. ----

void jfont_prune_style_names(std::vector<juce::String> &names) {
    static const char *const endings[] = {" bold",    " italic",       " bold italic", " bolditalic",
                                          " oblque", " bold oblique", " boldoblique"};
    for (size_t i = names.size(); i-- > 0;) {
        const juce::String &name = names[i];
        for (const char *ending : endings) {
            if (!name.endsWithIgnoreCase(ending)) continue;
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
                break;
            }
        }
    }
}

extern "C" t_zam_err jfont_getfontlist(t_atom_long *count, t_symbol ***list) {
    jfont_read_all_families();
    std::vector<juce::String> names;
    for (auto &n : juce::Font::findAllTypefaceNames())
        if (n.isNotEmpty()) names.push_back(n);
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

t_atom_long jgraphics_fontname_hasglyph(const char *name) {
    t_atom_long native = graphics_preference_long("nativetextrendering");
    if (native) return native;
    return (name && strcmp(name, "Arial") == 0) ? 1 : 0;
}

// ---- Fonts of a context. ----

extern "C" void jgraphics_select_jfont(t_jgraphics *g, t_jfont *font) {
    if (font) g->state->font.font = font->font;
}

extern "C" void jgraphics_select_font_face(t_jgraphics *g, const char *name, t_atom_long slant, t_atom_long weight) {
    g->state->font.font = make_font(name, slant, weight, g->state->font.font.getHeight());
}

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
    juce::GlyphArrangement ga;
    ga.addLineOfText(g->state->font.font, jgraphics_string_from_utf8(utf8), (float)x, (float)y);
    jgraphics_apply_source_brush(g, 1);
    ga.draw(jgraphics_juce(g), jgraphics_get_user_to_screen_transform(g));
}

// ---- Box fonts. ----

extern "C" t_atom_long jbox_fontface_to_weight_slant(t_object *box, t_atom_long *weight, t_atom_long *slant) {
    t_atom_long face = box ? object_attr_getlong(box, gensym("fontface")) : 0;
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

t_jfont *jbox_createfont(t_object *box) {
    if (!box) return nullptr;
    t_symbol *name = object_attr_getsym(box, gensym("fontname"));
    double size = object_attr_getfloat(box, gensym("fontsize"));
    t_atom_long weight = 0, slant = 0;
    jbox_fontface_to_weight_slant(box, &weight, &slant);
    return jfont_create(name ? name->s_name : "", slant, weight, size);
}
