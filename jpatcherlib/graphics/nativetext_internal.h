// Native text rendering: text measured glyph by glyph through the font
// engine (FreeType, through the toolkit's typefaces) and kept as lines of
// characters with their own right edges, wrapped, curtailed and justified
// by this program's own rules, and drawn at exactly those positions.  The
// other mode forwards everything to the toolkit's glyph arrangement.
// Which mode an arrangement takes is fixed when it is made, from the
// process-wide settings below.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace zam_nativetext {

// ---- Process-wide settings (main thread). ----
bool getNativeTextRendering();
void setNativeTextRendering(bool on);
bool getEnableNativeTextRenderingToTransparentImages();
void setEnableNativeTextRenderingToTransparentImages(bool on);
float getMaximumCharacterHeightForSubpixelAntialiasing();
void setMaximumCharacterHeightForSubpixelAntialiasing(float height);
// 2 (subpixel) when the font's character height is at most the limit,
// else 1 (standard).
int getAntialiasingTypeForFont(const juce::Font &font);
// Whether a line in this colour and font may be drawn with subpixel
// smoothing: dark text (red + green + blue at most 0.5) no higher than
// the limit.
bool allowsSubpixelSmoothing(juce::Colour colour, const juce::Font &font);

// ---- The text service. ----
// Each character's right edge from the start of the text (one entry per
// character).
std::vector<float> getStringCharacterWidths(const juce::Font &font, const juce::String &text);
// The text's advance width (0 for the empty string).
float getStringWidth(const juce::Font &font, const juce::String &text);
// Draws one line with its baseline at y; nothing when the graphics context
// is not an image renderer or its clip is empty.  Answers whether it drew.
bool drawLineOfText(juce::Graphics &g, const juce::Font &font, const juce::String &text, float x, float y,
                    const juce::AffineTransform &transform = {});

// One line of a native arrangement.
class NativeGlyphArrangementLine {
public:
    NativeGlyphArrangementLine(const juce::String &text, const juce::Font &font, float x, float y);

    juce::String text; // without trailing carriage returns and line feeds
    int num_chars = 0;
    juce::Font font;
    float x = 0, y = 0;        // start and baseline
    std::vector<float> char_right; // right edges from x

    float getWidth() const { return char_right.empty() ? 0.0f : char_right.back(); }
    float getLeftOf(int i) const { return i <= 0 ? 0.0f : char_right[(size_t)i - 1]; }
    juce::Rectangle<float> getBounds() const;
    // Breaks off what does not fit in rezWidth (or follows a line break)
    // as a new line one font height lower; null when nothing breaks.
    std::unique_ptr<NativeGlyphArrangementLine> breakLine(float rezWidth);
    void curtailLine(float rezWidth, bool useEllipsis);
    void justifyHorizontally(float left, float width, juce::Justification justification);
    // The characters [start, end) as a line of their own, standing where
    // they stood.
    std::unique_ptr<NativeGlyphArrangementLine> slice(int start, int end) const;

private:
    // A line of the given characters and right edges, not measured.
    NativeGlyphArrangementLine(const juce::Font &font, float x, float y);
    void remeasure();
};

class NativeGlyphArrangement {
public:
    // Toolkit mode when forced or while native rendering is off.
    explicit NativeGlyphArrangement(bool forceToolkit = false);
    // Native mode when native rendering is on and g is the software
    // renderer drawing into an image that is RGB, or has an alpha channel
    // while rendering to transparent images is on.
    NativeGlyphArrangement(const juce::Graphics &g, juce::Image::PixelFormat targetFormat);
    NativeGlyphArrangement(const NativeGlyphArrangement &other);
    NativeGlyphArrangement &operator=(const NativeGlyphArrangement &) = delete;

    bool isNative() const { return !glyphs; }
    void clear();
    int getNumGlyphs() const;
    int getNumLines() const { return (int)lines.size(); }
    const NativeGlyphArrangementLine &getLine(int i) const { return *lines[(size_t)i]; }

    void addLineOfText(const juce::Font &font, const juce::String &text, float x, float y);
    void addCurtailedLineOfText(const juce::Font &font, const juce::String &text, float x, float y, float rezWidth,
                                bool useEllipsis);
    void addJustifiedText(const juce::Font &font, const juce::String &text, float x, float y, float rezWidth,
                          juce::Justification justification);
    void addFittedText(const juce::Font &font, const juce::String &text, float x, float y, float width, float height,
                       juce::Justification justification, int rezLines, float minScale = 0.7f);
    void justifyGlyphs(float x, float y, float width, float height, juce::Justification justification);
    void removeRangeOfGlyphs(int start, int count);
    void getBoundingBox(float &left, float &top, float &right, float &bottom) const;
    int getNumLinesWithDifferentBaselines() const;
    int getLineWithGlyphIndex(int index, int &start) const;

    float getGlyphLeft(int i) const;
    float getGlyphRight(int i) const;
    float getGlyphTop(int i) const;
    float getGlyphBottom(int i) const;
    juce::Rectangle<float> getGlyphBox(int i) const;
    float getGlyphBaselineY(int i) const;
    juce::juce_wchar getGlyphCharacter(int i) const;

    void draw(juce::Graphics &g) const;
    void draw(juce::Graphics &g, const juce::AffineTransform &transform) const;

private:
    void append(std::unique_ptr<NativeGlyphArrangementLine> line);

    std::unique_ptr<juce::GlyphArrangement> glyphs; // toolkit mode
    std::vector<std::unique_ptr<NativeGlyphArrangementLine>> lines;
};

} // namespace zam_nativetext
