// Text layouts: a text laid out in a box with justification, wrapping or
// truncation (with an optional ellipsis), drawn in its own colour and
// measured glyph by glyph.
#include "jpatcherlib/graphics/jgraphics_internal.h"


// The caller owns the new layout and gives it back to jtextlayout_destroy.
extern "C" t_jtextlayout *jtextlayout_withbgcolor(t_jgraphics *, const t_jrgba *) {
    // Text is antialiased onto any background here, so the context and the
    // background colour do not change how the layout renders: the layout
    // renders natively when native text rendering is on now.
    return new _jtextlayout;
}

extern "C" t_jtextlayout *jtextlayout_create(void) { return jtextlayout_withbgcolor(nullptr, nullptr); }

extern "C" void jtextlayout_destroy(t_jtextlayout *l) { delete l; }

extern "C" void jtextlayout_set(t_jtextlayout *l, const char *utf8, t_jfont *font, double x, double y, double w,
                                double h, t_atom_long justification, t_atom_long flags) {
    if (!l) return;
    // Glyphs are cleared before the other arguments are checked, so a call with null text, no font
    // or an empty box leaves the layout empty instead of keeping its earlier text.
    l->arrangement.clear();
    // An empty (or inside-out) box holds no text.
    if (!(w > 0) || !(h > 0) || !font || !utf8) return;
    // The low seven bits are used as juce::Justification flags. Bits 16, 32 and 64 (bottom,
    // vertically centred, horizontally justified) need a second pass by justifyGlyphs, which moves
    // the glyphs into the box, so the first baseline can be 0. For 9 (left and top) no such bit is
    // set and the baseline is y plus the ascent.
    int j = (int)(justification & 127);
    bool place = (j & (16 | 32 | 64)) != 0;
    double baseline = place ? 0 : y + font->font.getAscent();
    int ix = juce::roundToIntAccurate(x), iy = juce::roundToIntAccurate(y);
    // The baseline is rounded from the unrounded sum: y 10.4 with ascent 11.3 gives 22, while iy
    // is 10.
    int ib = juce::roundToIntAccurate(baseline);
    juce::String text = jgraphics_string_from_utf8(utf8);
    auto &ga = l->arrangement;
    if (flags & JGRAPHICS_TEXTLAYOUT_NOWRAP) {
        ga.addCurtailedLineOfText(font->font, text, (float)ix, (float)ib, (float)w,
                                  (flags & JGRAPHICS_TEXTLAYOUT_USEELLIPSIS) != 0);
        // Flags 0 and 1 (left) are already met by a line that starts at ix, so only other values
        // move it.
        if (j > 1 || place)
            ga.justifyGlyphs((float)ix, (float)iy, (float)w, (float)h, juce::Justification(j));
    } else {
        // This call wraps at w and justifies across, but is given no height, so long text can run
        // below the box.
        ga.addJustifiedText(font->font, text, (float)ix, (float)ib, (float)w, juce::Justification(j));
        if (place) ga.justifyGlyphs((float)ix, (float)iy, (float)w, (float)h, juce::Justification(j));
    }
}

extern "C" void jtextlayout_settextcolor(t_jtextlayout *l, const t_jrgba *c) {
    // The colour is copied, so the caller's struct need not outlive the call.
    if (l && c) l->text_color = *c;
}

extern "C" void jtextlayout_draw(t_jtextlayout *l, t_jgraphics *g) {
    if (!l || !g) return;
    juce::AffineTransform t = jgraphics_get_user_to_screen_transform(g);
    jgraphics_save(g);
    // The colour is set between save and restore so that the caller's source colour is not
    // replaced.
    jgraphics_set_source_jrgba(g, &l->text_color);
    auto &gr = jgraphics_juce(g);
    gr.setColour(g->state->color);
    if (t.isIdentity())
        l->arrangement.draw(gr);
    else
        l->arrangement.draw(gr, t);
    jgraphics_restore(g);
}

extern "C" void jtextlayout_measure(t_jtextlayout *l, t_atom_long, t_atom_long, t_atom_long, double *width,
                                    double *height, t_atom_long *numlines) {
    double w = 0, h = 0;
    t_atom_long lines = 0;
    // A null or empty layout measures as zero width, height and lines.
    if (l && l->arrangement.getNumGlyphs() > 0) {
        float left, top, right, bottom;
        l->arrangement.getBoundingBox(left, top, right, bottom);
        w = right - left;
        h = bottom - top;
        lines = l->arrangement.getNumLinesWithDifferentBaselines();
    }
    if (width) *width = w;
    if (height) *height = h;
    if (numlines) *numlines = lines;
}

extern "C" t_atom_long jtextlayout_getnumchars(t_jtextlayout *l) { return l ? l->arrangement.getNumGlyphs() : 0; }

// Guards both glyph getters; an index that passes is below an int count, so their casts to int
// lose nothing.
static bool has_glyph(t_jtextlayout *l, t_atom_long index) {
    return l && index >= 0 && index < l->arrangement.getNumGlyphs();
}

extern "C" t_zam_err jtextlayout_getcharbox(t_jtextlayout *l, t_atom_long index, t_rect *rect) {
    if (!has_glyph(l, index) || !rect) return -1;
    // The box is in layout coordinates, before the transform that jtextlayout_draw applies.
    const juce::Rectangle<float> b = l->arrangement.getGlyphBox((int)index);
    *rect = t_rect{b.getX(), b.getY(), b.getWidth(), b.getHeight()};
    return 0;
}

extern "C" t_zam_err jtextlayout_getchar(t_jtextlayout *l, t_atom_long index, t_uint32 *uchar) {
    if (!has_glyph(l, index) || !uchar) return -1;
    *uchar = (t_uint32)l->arrangement.getGlyphCharacter((int)index);
    return 0;
}
