// The records behind the drawing interface and the calls that only the
// program uses (they take JUCE types or serve the editor's components).
#pragma once

#include "zam/zam.h"
#include "jpatcherlib/graphics/nativetext_internal.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

// Reference counts of contexts, surfaces, patterns and fonts: a new object
// holds 1; the reference call adds one and returns the object.
template <class T> T *jgraphics_retain(T *x) {
    if (x) ++x->refcount;
    return x;
}
// Drops one reference, deleting the object at 0; the count left.
template <class T> t_atom_long jgraphics_release(T *x) {
    if (!x) return 0;
    t_atom_long left = --x->refcount;
    if (left <= 0) delete x;
    return left;
}

// ---- Surfaces. ----

struct _jsurface {
    juce::Image image;                 // null for a surface that wraps a graphics context
    juce::Graphics *graphics = nullptr; // made over the image on first use
    t_int32 owns_graphics = 0;
    double width = 0, height = 0;      // drawable area of a wrapped graphics context
    double device_offset_x = 0, device_offset_y = 0;
    t_int32 refcount = 1;
    t_symbol *name = nullptr;          // key in the shared-surface table
};

// A new surface over a new cleared image; sizes below 1 become 1.
t_jsurface *jsurface_new_image(juce::Image::PixelFormat format, int width, int height);
// A surface that owns the image (any format).
t_jsurface *jgraphics_image_surface_create_from_juce_image(const juce::Image &image);
// Premultiplies ARGB client pixels in place first (other formats as they are).
t_jsurface *jgraphics_image_surface_create_for_data_premult(unsigned char *data, t_jgraphics_format format,
                                                             t_atom_long width, t_atom_long height, t_atom_long stride,
                                                             t_jsurface_freefn freefn, void *freearg);
// A new ARGB surface of a file read by image import (TIFF, BMP and the
// other stills it reads), or null.
t_jsurface *jgraphics_image_surface_create_from_qtfile(const char *name, short path);
// The graphics context a surface draws through, made over its image when
// it has none yet.
juce::Graphics *jsurface_graphics(t_jsurface *s);

// ---- Patterns. ----

struct t_jcolortransform {
    double red_scale = 1, red_offset = 0, green_scale = 1, green_offset = 0;
    double blue_scale = 1, blue_offset = 0, alpha_scale = 1, alpha_offset = 0;
};

struct _jpattern {
    virtual ~_jpattern();
    virtual t_atom_long getType() const = 0;
    // The brush to paint with through `transform` at `alpha`.
    virtual const juce::FillType &getBrush(const juce::AffineTransform &transform, double alpha) = 0;

    t_int32 refcount = 1;
    juce::AffineTransform matrix; // user space to pattern space
    t_int32 extend = 0;
    std::unique_ptr<juce::FillType> brush; // the cached brush
    // What the cached brush was made for: the brush is rebuilt when either
    // changes, and dropped when the matrix changes.
    juce::AffineTransform brush_transform;
    double brush_alpha = -1;
};

struct t_jpattern_solid : _jpattern {
    double red = 0, green = 0, blue = 0, alpha = 1;
    t_atom_long getType() const override { return JGRAPHICS_PATTERN_TYPE_SOLID; }
    const juce::FillType &getBrush(const juce::AffineTransform &transform, double alpha) override;
};

struct t_jpattern_gradient : _jpattern {
    juce::ColourGradient gradient;
    // The stops in offset order (a stop joins those of equal offset last);
    // the toolkit gradient is made again from them when one is added.
    std::vector<std::pair<double, juce::Colour>> stops;
    double radius0 = 0, radius1 = 0;
    t_atom_long getType() const override {
        return gradient.isRadial ? JGRAPHICS_PATTERN_TYPE_RADIAL : JGRAPHICS_PATTERN_TYPE_LINEAR;
    }
    const juce::FillType &getBrush(const juce::AffineTransform &transform, double alpha) override;
};

struct t_jpattern_image : _jpattern {
    ~t_jpattern_image() override;
    t_jsurface *surface = nullptr;
    juce::Image surface_image;
    juce::Image transformed_image;
    juce::AffineTransform transformed_for;
    double anchor_x = 0, anchor_y = 0;
    t_atom_long getType() const override { return JGRAPHICS_PATTERN_TYPE_SURFACE; }
    const juce::FillType &getBrush(const juce::AffineTransform &transform, double alpha) override;
};

// ---- Fonts and layouts. ----

struct _jfont {
    t_int32 refcount = 1;
    juce::Font font;
};

struct _jtextlayout {
    // Native while native text rendering was on when the layout was made.
    zam_nativetext::NativeGlyphArrangement arrangement;
    t_jrgba text_color{0, 0, 0, 1};
};

// ---- Contexts. ----

struct t_jgraphics_state {
    t_jsurface *surface = nullptr;
    juce::AffineTransform screen_transform;
    juce::AffineTransform user_transform;
    juce::AffineTransform inverse_user_transform;
    juce::AffineTransform source_transform;
    t_jcolortransform color_transform;
    t_int32 fill_rule = 0, line_cap = 0, line_join = 0;
    double line_width = 1;
    t_int32 dash_count = 0;
    float *dashes = nullptr;
    double dash_offset = 0;
    _jfont font;
    t_jpattern *source = nullptr;
    juce::Colour color{0xff000000};
};

struct _jgraphics {
    t_jgraphics_state *state = nullptr;
    juce::Path path; // device space; not part of the saved state
    std::vector<t_jgraphics_state *> saved_states;
    t_jsurface *target = nullptr;
    t_int32 refcount = 1;
};

struct _jpath {
    juce::Path path;
};

// The context's toolkit graphics context (that of the current surface).
juce::Graphics &jgraphics_juce(t_jgraphics *g);

t_jgraphics *jgraphics_create_internal(juce::Graphics &graphics, const juce::AffineTransform &screen,
                                       double width, double height);
t_jgraphics *jgraphics_create_zoomed(t_jsurface *surface, double zoom);
t_jsurface *jgraphics_get_target(t_jgraphics *g);
t_jsurface *jgraphics_get_group_target(t_jgraphics *g);
void jgraphics_push_group(t_jgraphics *g);
t_jpattern *jgraphics_pop_group(t_jgraphics *g);
void jgraphics_pop_group_to_source(t_jgraphics *g);
t_jsurface *jgraphics_pop_group_surface(t_jgraphics *g);

juce::AffineTransform jgraphics_get_user_to_screen_transform(t_jgraphics *g);
void jgraphics_user_to_screen(t_jgraphics *g, double *x, double *y);
void jgraphics_screen_to_user(t_jgraphics *g, double *x, double *y);
// The length the transform gives the unit diagonal (1 for the identity).
double jgraphics_scale_factor_from_transform(const juce::AffineTransform &t);

juce::AffineTransform jmatrix_to_juce(const t_jmatrix &m);
t_jmatrix jmatrix_from_juce(const juce::AffineTransform &t);

void juce_rectangle_from_rect(const t_rect *r, juce::Rectangle<int> *out);
void rect_from_juce_rectangle(const juce::Rectangle<int> &in, t_rect *r);

// Sets the source's brush on the context's toolkit graphics context for a
// fill, stroke or paint at the opacity.
void jgraphics_apply_source_brush(t_jgraphics *g, double alpha);

// Colours.
juce::Colour juce_color_from_doubles(double r, double g, double b, double a);
juce::Colour juce_color_from_jrgba(const t_jrgba *c);
t_jrgba jrgba_from_juce_color(juce::Colour c);
void jgraphics_apply_color_transform(t_jgraphics *g, double *r, double *gr, double *b, double *a);
// Makes the shared patterns once.
void jgraphics_init(void);
// Frees the shared patterns and the shared-surface table (kernel shutdown).
void jgraphics_free_shared(void);

// Fonts.
// The text as a JUCE string: UTF-8 as it stands; a byte that does not
// begin a whole UTF-8 sequence becomes U+FFFD, so that text typed or read
// in another encoding draws (JUCE reads past the end of malformed UTF-8).
juce::String jgraphics_string_from_utf8(const char *utf8);
double jgraphics_fontscale_apply(double size);
void jgraphics_setfontscale(double scale);
t_jfont *jfont_create_from_juce_font(const juce::Font &font);
const juce::Font *jfont_get_juce_font(const t_jfont *font);
// The font a new drawing state starts with.
const juce::Font &jfont_default_font(void);
t_jfont *jbox_createfont(t_object *box);
// What a box's font is made from, and the font scale and the generation of
// kept measurements when it was read: two equal keys give the same font,
// which measures text the same.
struct zam_boxfont_key {
    t_symbol *name = nullptr;
    double size = 0;
    t_atom_long weight = 0, slant = 0;
    double scale = 0;
    unsigned generation = 0;
    bool operator==(const zam_boxfont_key &o) const {
        return name == o.name && size == o.size && weight == o.weight && slant == o.slant && scale == o.scale &&
               generation == o.generation;
    }
};
zam_boxfont_key jbox_fontkey(t_object *box);
t_jfont *jbox_createfont_from(const zam_boxfont_key &k);
t_atom_long jgraphics_fontname_hasglyph(const char *name);
void jfont_set_juce_default_fontname(const char *name);
void jfont_set_juce_fallback_fontname(const char *name);
void jfont_copy_juce_default_fontname(char *buf, t_atom_long len);
void jfont_copy_juce_fallback_fontname(char *buf, t_atom_long len);
void jfont_copy_juce_platform_fontname(char *buf, t_atom_long len);
// Font families (jpatcherlib/graphics/fontfamilies.cpp): the toolkit's list
// of typefaces holds only the families asked for so far (and its default
// families); these answer and fill it.  jfont_family_known: the system has
// the family (read into the list if it was not yet).  jfont_families_prepare:
// the list made, before the toolkit makes any typeface.
// jfont_family_prepare_default: the family of a placeholder name
// ("<Serif>" ...) read whole.  jfont_read_all_families: every font folder
// read (the whole list of families is wanted).
bool jfont_family_known(const juce::String &name);
void jfont_families_prepare(void);
void jfont_family_prepare_default(const juce::String &placeholder);
void jfont_read_all_families(void);
bool jfont_all_families_read(void);
// Measurements of text are kept by font, text and wrap width; this empties
// them (the typefaces behind a family may have changed).
void jfont_forget_measurements(void);
// Drops every name that ends in a style ending when its base family (or
// the base followed by " plain") is also listed.
void jfont_prune_style_names(std::vector<juce::String> &names);

// Decoding image file data (PNG, JPEG, GIF); a null image for data that is
// empty, damaged or of another format.
juce::Image jgraphics_decode_image(const void *data, size_t size);
// Encoding: PNG with an optional resolution chunk (dpi 0: none); false on
// failure.
bool jgraphics_encode_png(const juce::Image &image, t_atom_long dpi, juce::MemoryBlock &out);

// Services of other subsystems, reached through graphics_links.cpp (they
// answer nothing while the subsystem is missing).
// The font name of an old font number (null when unknown).
t_symbol *graphics_fontinfo_name(short number);
// An integer preference (0 when there is none).
t_atom_long graphics_preference_long(const char *name);
// The work area of the display holding the point; false when no display is
// known (the area is then left empty).
bool graphics_display_workarea(t_pt pt, t_rect *area);

// Shared surfaces: the table goes at kernel shutdown.
void jgraphics_free_shared_surfaces(void);
// Arranges (once) for the shared patterns and the shared-surface table to
// be freed when the kernel shuts down.
void jgraphics_release_at_shutdown(void);
