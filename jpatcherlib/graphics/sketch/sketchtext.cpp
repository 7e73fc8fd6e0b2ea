// Text of "sketch": laid out by the toolkit's font engine and drawn straight
// into the offscreen image (not through OpenGL), after OpenGL has finished,
// at the pen's projected image position and in the current OpenGL colour.
// The pen then advances past left-aligned text, so that consecutive texts
// run on.
#include "jpatcherlib/graphics/sketch/sketch_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include "zam/zam.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

template <class F>
method M(F *f) {
    return reinterpret_cast<method>(reinterpret_cast<void (*)(void)>(f));
}

// The laid-out text of one message.
struct TextObject {
    juce::Font font;
    juce::GlyphArrangement glyphs;
    juce::Rectangle<float> ink; // the text's image rectangle, baseline origin at (0, 0)
};

// A text object for the font name and integer size; none (after an error)
// for an unknown name, and none for the empty name.  The default name,
// a platform font that this system may not have, is the default sans serif.
std::unique_ptr<TextObject> text_new(t_symbol *name, int size) {
    if (!name || !name->s_name[0]) return nullptr;
    juce::String family = jgraphics_string_from_utf8(name->s_name);
    if (!jfont_family_known(family)) {
        if (std::strcmp(name->s_name, "Geneva") == 0) {
            family = juce::Font::getDefaultSansSerifFontName();
        } else {
            error("atsufont_new: ATSUFindFontFromName failed");
            return nullptr;
        }
    }
    auto t = std::make_unique<TextObject>();
    t->font = juce::Font(family, 12.0f, juce::Font::plain).withPointHeight((float)std::max(size, 0));
    return t;
}

void text_set(TextObject *t, const char *utf8) {
    if (!t) return;
    t->glyphs.clear();
    t->glyphs.addLineOfText(t->font, jgraphics_string_from_utf8(utf8 ? utf8 : ""), 0, 0);
    juce::Path p;
    t->glyphs.createPath(p);
    t->ink = p.getBounds();
}

int font_size(const t_sketch *x) {
    double s = x->fontsize * (sketch_fsaa_active(x) ? 2 : 1);
    if (!std::isfinite(s)) s = 0;
    return (int)(short)(int)std::max(-32768.0, std::min(32767.0, s));
}

// Width of the measured text in image pixels (2 more than its image
// rectangle, 2 more again under fsaa) and its height.
void measure(t_sketch *x, const char *text, std::unique_ptr<TextObject> &t, int *width, int *height) {
    t = text_new(x->fontname, font_size(x));
    text_set(t.get(), text);
    int l = 0, r = 0, top = 0, bottom = 0;
    if (t && t->glyphs.getNumGlyphs() > 0 && !t->ink.isEmpty()) {
        l = (int)std::floor(t->ink.getX());
        r = (int)std::ceil(t->ink.getRight());
        top = (int)std::floor(t->ink.getY());
        bottom = (int)std::ceil(t->ink.getBottom());
    }
    *width = std::abs(r - l) + 2 + (sketch_fsaa_active(x) ? 2 : 0);
    *height = std::abs(bottom - top);
}

// Draws the glyphs with their baseline origin at image pixel (ox, oy), in
// an opaque colour, over the image memory.
void draw_into(t_sketch_native_image *im, TextObject *t, int ox, int oy, const float rgb[3]) {
    if (!im || !t || t->glyphs.getNumGlyphs() == 0 || t->ink.isEmpty()) return;
    const long W = sketch_native_image_getwidth(im), H = sketch_native_image_getheight(im);
    const int x0 = std::max<long>(0, ox + (int)std::floor(t->ink.getX()) - 2);
    const int y0 = std::max<long>(0, oy + (int)std::floor(t->ink.getY()) - 2);
    const int x1 = (int)std::min<long>(W, ox + (long)std::ceil(t->ink.getRight()) + 2);
    const int y1 = (int)std::min<long>(H, oy + (long)std::ceil(t->ink.getBottom()) + 2);
    if (x1 <= x0 || y1 <= y0) return;
    juce::Image layer(juce::Image::ARGB, x1 - x0, y1 - y0, true, juce::SoftwareImageType());
    {
        juce::Graphics g(layer);
        g.setColour(juce::Colour::fromFloatRGBA(rgb[0], rgb[1], rgb[2], 1.0f));
        t->glyphs.draw(g, juce::AffineTransform::translation((float)(ox - x0), (float)(oy - y0)));
    }
    unsigned char *data = sketch_native_image_getdata(im);
    const long stride = sketch_native_image_getrowstride(im);
    if (!data) return;
    juce::Image::BitmapData src(layer, juce::Image::BitmapData::readOnly);
    for (int y = y0; y < y1; y++) {
        unsigned char *row = data + (long)y * stride;
        for (int xx = x0; xx < x1; xx++) {
            const juce::PixelARGB s = src.getPixelColour(xx - x0, y - y0).getPixelARGB(); // premultiplied
            const unsigned a = s.getAlpha();
            if (a == 0) continue;
            unsigned char *d = row + 4 * xx;
            const unsigned inv = 255 - a;
            d[0] = (unsigned char)(s.getBlue() + (d[0] * inv + 127) / 255);
            d[1] = (unsigned char)(s.getGreen() + (d[1] * inv + 127) / 255);
            d[2] = (unsigned char)(s.getRed() + (d[2] * inv + 127) / 255);
            d[3] = (unsigned char)(a + (d[3] * inv + 127) / 255);
        }
    }
    sketch_native_image_touch(im);
}

bool named(t_symbol *s, const char *n) { return s && std::strcmp(s->s_name, n) == 0; }

t_symbol *sym_arg(long argc, t_atom *argv) {
    return argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : gensym("");
}

void m_text(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    t_symbol *text = sym_arg(argc, argv);
    if (!sketch_glend(x)) return;
    const bool fsaa = sketch_fsaa_active(x);
    const double pen[3] = {x->pen[0], x->pen[1], x->pen[2]};
    double at[3];
    sketch_world_to_screen(x, pen, at);
    double px = at[0], py = at[1];
    const double pz = at[2];
    if (fsaa) {
        px *= 2;
        py *= 2;
    }
    float colour[4] = {0, 0, 0, 1};
    if (sketch_enforce(x)) glGetFloatv(GL_CURRENT_COLOR, colour);
    std::unique_ptr<TextObject> t;
    int width = 0, h = 0;
    measure(x, text->s_name, t, &width, &h);
    const double ascent = t ? t->font.getAscent() : 0, descent = t ? t->font.getDescent() : 0;
    if (named(x->valign, "top")) h = (int)ascent;
    else if (named(x->valign, "center")) h = (int)((ascent + descent) / 2 - descent);
    const int ix = (int)px;
    int dx = ix;
    if (named(x->halign, "right")) {
        dx = ix - width;
    } else if (named(x->halign, "center")) {
        dx = ix - (int)((width + 0.5) * 0.5);
    } else {
        px += width;
    }
    const int iy = (int)py;
    const int baseline = named(x->valign, "top") || named(x->valign, "center") ? iy + h : iy;
    const float rgb[3] = {colour[0], colour[1], colour[2]};
    draw_into(x->offscreen, t.get(), dx, baseline, rgb);
    if (fsaa) {
        px *= 0.5;
        py *= 0.5;
    }
    const double image[3] = {px, py, pz};
    double world[3];
    if (sketch_screen_to_world(x, image, world) == 0)
        for (int i = 0; i < 3; i++) x->pen[i] = (float)world[i];
}

t_zam_err m_gettextinfo(t_sketch *x, t_symbol *, long argc, t_atom *argv, t_atom *rv) {
    t_symbol *text = sym_arg(argc, argv);
    std::unique_ptr<TextObject> t;
    int width = 0, h = 0;
    measure(x, text->s_name, t, &width, &h);
    if (sketch_fsaa_active(x)) width = (int)((width + 0.5) * 0.5);
    if (rv) {
        t_atom a[2];
        atom_setlong(a, width);
        atom_setlong(a + 1, (t_atom_long)x->fontsize);
        atom_setobj(rv, atomarray_new(2, a));
    }
    return ZAM_ERR_NONE;
}

void m_font(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    t_symbol *name = argc > 0 && atom_gettype(argv) == A_SYM ? atom_getsym(argv) : gensym("Sans Serif");
    x->fontname = named(name, "Sans Serif") ? gensym("Geneva") : name;
}

void m_fontsize(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    x->fontsize = argc > 0 ? (float)atom_getfloat(argv) : 9.0f;
}

void m_textalign(t_sketch *x, t_symbol *, long argc, t_atom *argv) {
    if (argc > 0 && atom_gettype(argv) == A_SYM) x->halign = atom_getsym(argv);
    if (argc > 1 && atom_gettype(argv + 1) == A_SYM) x->valign = atom_getsym(argv + 1);
}

} // namespace

void sketch_text_addmethods(t_class *c) {
    class_addmethod(c, M(m_text), "text", A_GIMME, 0);
    class_addmethod(c, M(m_gettextinfo), "gettextinfo", A_GIMMEBACK, 0);
    class_addmethod(c, M(m_font), "font", A_GIMME, 0);
    class_addmethod(c, M(m_fontsize), "fontsize", A_GIMME, 0);
    class_addmethod(c, M(m_textalign), "textalign", A_GIMME, 0);
}
