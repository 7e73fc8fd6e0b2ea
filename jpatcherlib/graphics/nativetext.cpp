// Native text rendering: the settings, the measuring and drawing calls and
// the line-based glyph arrangement with its own wrapping, curtailing and
// justification rules (see nativetext_internal.h).
#include "jpatcherlib/graphics/nativetext_internal.h"
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include <algorithm>

namespace zam_nativetext {

namespace {

// Measures, wraps and draws text in one of two modes: an arrangement either hands its calls to a
// juce::GlyphArrangement or keeps its own lines, each with the right edge of every character. A
// native line is measured when it is built, then broken or shifted by arithmetic on those edges,
// and measured again only when curtailing changes its text. Drawing uses the stored edges. The
// native and transparency flags are shared by the whole process and read when an arrangement is
// made, so changing them leaves existing arrangements in their mode.
bool s_native = false;
bool s_transparent = true;
float s_max_subpixel_height = 16.0f;

bool is_line_break(juce::juce_wchar c) { return c == '\r' || c == '\n'; }

// Line breaks count as white here, and breakLine relies on it: at a break past the first
// character, last_white becomes the break's own index, so the split lands on the break and not on
// an earlier space.
bool is_white(juce::juce_wchar c) { return is_line_break(c) || juce::CharacterFunctions::isWhitespace(c); }

// The glyphs of the text and the ideal x position of each, plus the end.
void glyph_positions(const juce::Font &font, const juce::String &text, juce::Array<int> &glyphs,
                     juce::Array<float> &xs) {
    font.getGlyphPositions(text, glyphs, xs);
}

} // namespace

// ---- Settings. ----

bool getNativeTextRendering() { return s_native; }
void setNativeTextRendering(bool on) { s_native = on; }
bool getEnableNativeTextRenderingToTransparentImages() { return s_transparent; }
void setEnableNativeTextRenderingToTransparentImages(bool on) { s_transparent = on; }
float getMaximumCharacterHeightForSubpixelAntialiasing() { return s_max_subpixel_height; }
void setMaximumCharacterHeightForSubpixelAntialiasing(float height) { s_max_subpixel_height = height; }

int getAntialiasingTypeForFont(const juce::Font &font) {
    return font.getHeight() <= s_max_subpixel_height ? 2 : 1;
}

// The three channels are simply added, with no weighting and no regard to alpha. A grey of 0.1 in
// each channel sums to 0.3 and passes, while pure blue sums to 1 and fails at any height.
bool allowsSubpixelSmoothing(juce::Colour colour, const juce::Font &font) {
    const float sum = colour.getFloatRed() + colour.getFloatGreen() + colour.getFloatBlue();
    return sum <= 0.5f && font.getHeight() <= s_max_subpixel_height;
}

// ---- The text service. ----

std::vector<float> getStringCharacterWidths(const juce::Font &font, const juce::String &text) {
    const int n = text.length();
    std::vector<float> right((size_t)n, 0.0f);
    if (n == 0) return right;
    // A sentinel letter after the text gives the last character's right
    // edge as the position of the glyph that follows it.
    juce::Array<int> glyphs;
    juce::Array<float> xs;
    glyph_positions(font, text + "x", glyphs, xs);
    // The result is indexed by character, so the positions serve only when there is exactly one
    // glyph for each character plus the sentinel. For "ab" the call measures "abx" and needs three
    // glyphs: right[0] is where b starts and right[1] where x starts. A ligature, for one, would
    // shift every later index, hence the slower fallback.
    if (glyphs.size() == n + 1 && xs.size() >= n + 1) {
        for (int i = 0; i < n; i++) right[(size_t)i] = xs[i + 1];
    } else {
        // Not one glyph per character: measure the prefixes.
        for (int i = 0; i < n; i++) right[(size_t)i] = font.getStringWidthFloat(text.substring(0, i + 1));
    }
    return right;
}

float getStringWidth(const juce::Font &font, const juce::String &text) {
    // Must come before back(), which is undefined on the empty vector that an empty text gives.
    if (text.isEmpty()) return 0.0f;
    return getStringCharacterWidths(font, text).back();
}

namespace {

// Draws the characters at the right edges given (one a character).
bool draw_measured_line(juce::Graphics &g, const juce::Font &font, const juce::String &text,
                        const std::vector<float> &right, float x, float y, const juce::AffineTransform &transform) {
    // Only an image renderer with something left of its clip is drawn
    // into; the renderer clips to its whole region, however many
    // rectangles it holds.
    if (!dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer *>(&g.getInternalContext())) return false;
    // The order of these tests fixes the answer: empty text counts as drawn on a usable context,
    // but gives false when the clip is empty.
    if (g.isClipEmpty()) return false;
    const int n = text.length();
    if (n == 0) return true;
    juce::Array<int> glyphs;
    juce::Array<float> xs;
    glyph_positions(font, text, glyphs, xs);
    juce::GlyphArrangement ga;
    // The glyph count need not match the character count, so the loop stops at the shortest of the
    // three sequences and never indexes past any of them.
    const int count = std::min({n, glyphs.size(), (int)right.size()});
    for (int i = 0; i < count; i++) {
        // A glyph starts where its predecessor ends. With right edges 7 and 12 the second glyph
        // stands at x + 7 and is 5 wide, so what is drawn agrees with what was measured.
        const float left = i == 0 ? 0.0f : right[(size_t)i - 1];
        const juce::juce_wchar c = text[i];
        ga.addGlyph(juce::PositionedGlyph(font, c, glyphs[i], x + left, y, right[(size_t)i] - left, is_white(c)));
    }
    if (transform.isIdentity())
        ga.draw(g);
    else
        ga.draw(g, transform);
    return true;
}

} // namespace

bool drawLineOfText(juce::Graphics &g, const juce::Font &font, const juce::String &text, float x, float y,
                    const juce::AffineTransform &transform) {
    // The text is measured before the context is looked at, so a call that ends up drawing nothing
    // still pays for the measuring.
    return draw_measured_line(g, font, text, getStringCharacterWidths(font, text), x, y, transform);
}

// ---- Lines. ----

NativeGlyphArrangementLine::NativeGlyphArrangementLine(const juce::String &t, const juce::Font &f, float lx, float ly)
    : text(t), font(f), x(lx), y(ly) {
    while (text.isNotEmpty() && is_line_break(text.getLastCharacter())) text = text.dropLastCharacters(1);
    // Measured only after the trailing breaks are gone, so that char_right has one entry for each
    // character kept. Breaks inside the text stay in it until breakLine splits there.
    remeasure();
}

NativeGlyphArrangementLine::NativeGlyphArrangementLine(const juce::Font &f, float lx, float ly)
    : font(f), x(lx), y(ly) {}

// Text, num_chars and char_right must always agree, because other methods index the edges by
// character without checking. Call this after changing the text, unless the edges are cut to match
// by hand as breakLine and slice do.
void NativeGlyphArrangementLine::remeasure() {
    num_chars = text.length();
    char_right = num_chars > 0 ? getStringCharacterWidths(font, text) : std::vector<float>();
}

juce::Rectangle<float> NativeGlyphArrangementLine::getBounds() const {
    return juce::Rectangle<float>::leftTopRightBottom(x, y - font.getAscent(), x + getWidth(), y + font.getDescent());
}

// The edges are copied and rebased rather than measured again, so the characters keep their exact
// places. With edges 10, 18, 25, 31, slice(2, 4) starts 18 further right and holds edges 7 and 13.
// An end at or before start gives an empty line; start must not exceed num_chars, since getLeftOf
// reads the edge before it.
std::unique_ptr<NativeGlyphArrangementLine> NativeGlyphArrangementLine::slice(int start, int end) const {
    start = std::max(0, start);
    end = std::min(num_chars, end);
    const float left = getLeftOf(start);
    auto cut = std::unique_ptr<NativeGlyphArrangementLine>(new NativeGlyphArrangementLine(font, x + left, y));
    cut->text = text.substring(start, std::max(start, end));
    cut->num_chars = cut->text.length();
    cut->char_right.reserve((size_t)std::max(0, end - start));
    for (int i = start; i < end; i++) cut->char_right.push_back(char_right[(size_t)i] - left);
    return cut;
}

// Walks to the first line break or the first character that ends beyond rezWidth, then splits
// after the last white character seen, or in mid-word if there was none. With characters 10 wide,
// "ab cd" at width 35 overflows at c and gives "ab " and "cd"; "abcd" at width 25 gives "ab" and
// "cd". The first character is never tested against the width, so each line keeps at least one and
// repeated breaking must end.
std::unique_ptr<NativeGlyphArrangementLine> NativeGlyphArrangementLine::breakLine(float rezWidth) {
    if (num_chars == 0) return nullptr;
    // Walked with a pointer: indexing the string counts from its start.
    auto p = text.getCharPointer();
    juce::juce_wchar at_j = *p, after_j = 0;
    int j = 0, last_white = -1;
    if (!is_line_break(at_j)) {
        juce::juce_wchar prev = at_j;
        ++p;
        for (j = 1;; j++, ++p) {
            if (j >= num_chars) return nullptr;
            const juce::juce_wchar c = *p;
            // Noted before the width test, so a space that itself overflows is still a place to
            // break and stays at the end of the upper line.
            if (is_white(c)) last_white = j;
            if (is_line_break(c)) {
                at_j = c;
                break;
            }
            if (char_right[(size_t)j] > rezWidth) {
                // Step back to the last character that fitted. It cannot be a line break, as the
                // loop would have stopped there, so the carriage return test below fails and p no
                // longer matters.
                j -= 1;
                at_j = prev;
                break;
            }
            prev = c;
        }
    }
    if (at_j == '\r' && j + 1 < num_chars) {
        auto q = p;
        after_j = *++q;
    }
    int split;
    // A carriage return and line feed pair is one break: the split moves onto the line feed, or
    // the next line would begin with it and yield a blank line.
    if (at_j == '\r' && after_j == '\n')
        split = j + 1;
    else
        split = last_white >= 1 ? last_white : j;
    if (split >= num_chars - 1) return nullptr; // nothing after the break
    // Must be cut before this line is shortened, since slice reads the text and edges that the
    // following lines drop.
    auto rest = slice(split + 1, num_chars);
    // slice leaves the piece where its characters stood; a wrapped line goes back to the starting
    // x instead.
    rest->x = x;
    rest->y = y + font.getHeight();
    text = text.substring(0, split + 1);
    num_chars = split + 1;
    char_right.resize((size_t)num_chars);
    for (NativeGlyphArrangementLine *l : {this, rest.get()}) {
        // The break characters were needed to find the split but must not be drawn or counted. In
        // "a\n\nb" the second break becomes a line of its own, which ends up empty here and is
        // kept as a blank line.
        while (l->num_chars > 0 && is_line_break(l->text[l->num_chars - 1])) {
            l->text = l->text.dropLastCharacters(1);
            l->num_chars--;
            l->char_right.pop_back();
        }
    }
    return rest;
}

// Cuts after the last character whose right edge is within rezWidth. With six characters 10 wide
// and a width of 45, four fit; with the ellipsis one of them gives way, leaving three and the
// dots. The dots are not checked against the width. Nothing changes when the whole line fits or
// when no character does.
void NativeGlyphArrangementLine::curtailLine(float rezWidth, bool useEllipsis) {
    int last_fit = -1;
    for (int i = 0; i < num_chars; i++)
        if (char_right[(size_t)i] <= rezWidth) last_fit = i;
    if (last_fit < 0 || last_fit == num_chars - 1) return;
    int keep = last_fit + 1;
    if (useEllipsis && keep > 1) keep--;
    text = text.substring(0, keep) + (useEllipsis ? "..." : "");
    remeasure();
}

void NativeGlyphArrangementLine::justifyHorizontally(float left, float width, juce::Justification j) {
    if (j.testFlags(juce::Justification::left) || j.testFlags(juce::Justification::horizontallyJustified)) return;
    if (j.testFlags(juce::Justification::horizontallyCentred))
        x = left + (width - getWidth()) / 2;
    else if (j.testFlags(juce::Justification::right))
        x = left + width - getWidth();
}

// ---- Arrangements. ----

NativeGlyphArrangement::NativeGlyphArrangement(bool forceToolkit) {
    // A non-null glyphs is what marks toolkit mode; every method that differs between the modes
    // tests it first.
    if (forceToolkit || !s_native) glyphs = std::make_unique<juce::GlyphArrangement>();
}

NativeGlyphArrangement::NativeGlyphArrangement(const juce::Graphics &g, juce::Image::PixelFormat format) {
    const bool image_renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer *>(&g.getInternalContext());
    const bool target_ok = format == juce::Image::RGB || (format == juce::Image::ARGB && s_transparent);
    if (!(s_native && image_renderer && target_ok)) glyphs = std::make_unique<juce::GlyphArrangement>();
}

NativeGlyphArrangement::NativeGlyphArrangement(const NativeGlyphArrangement &other) {
    // The copy takes its mode from the source and not from the settings, and copies the lines with
    // their measured edges, so it draws the same even if the settings have changed since.
    if (other.glyphs) glyphs = std::make_unique<juce::GlyphArrangement>(*other.glyphs);
    for (const auto &l : other.lines) lines.push_back(std::make_unique<NativeGlyphArrangementLine>(*l));
}

void NativeGlyphArrangement::append(std::unique_ptr<NativeGlyphArrangementLine> line) {
    if (lines.size() == lines.capacity()) lines.reserve(lines.size() + 8);
    lines.push_back(std::move(line));
}

void NativeGlyphArrangement::clear() {
    if (glyphs) glyphs->clear();
    lines.clear();
}

int NativeGlyphArrangement::getNumGlyphs() const {
    if (glyphs) return glyphs->getNumGlyphs();
    // In native mode a glyph means a character, spaces included, and indices run on from one line
    // to the next.
    int n = 0;
    for (const auto &l : lines) n += l->num_chars;
    return n;
}

void NativeGlyphArrangement::addLineOfText(const juce::Font &font, const juce::String &text, float x, float y) {
    if (glyphs) return glyphs->addLineOfText(font, text, x, y);
    append(std::make_unique<NativeGlyphArrangementLine>(text, font, x, y));
}

void NativeGlyphArrangement::addCurtailedLineOfText(const juce::Font &font, const juce::String &text, float x,
                                                    float y, float rezWidth, bool useEllipsis) {
    if (glyphs) return glyphs->addCurtailedLineOfText(font, text, x, y, rezWidth, useEllipsis);
    auto line = std::make_unique<NativeGlyphArrangementLine>(text, font, x, y);
    line->curtailLine(rezWidth, useEllipsis);
    append(std::move(line));
}

void NativeGlyphArrangement::addJustifiedText(const juce::Font &font, const juce::String &text, float x, float y,
                                              float rezWidth, juce::Justification justification) {
    if (glyphs) return glyphs->addJustifiedText(font, text, x, y, rezWidth, justification);
    auto line = std::make_unique<NativeGlyphArrangementLine>(text, font, x, y);
    for (;;) {
        // Break first, then justify: the shift needs the width of the shortened line, and rest
        // must take its x from this line before it is moved. The next round then starts again from
        // the unshifted x.
        auto rest = line->breakLine(rezWidth);
        line->justifyHorizontally(x, rezWidth, justification);
        append(std::move(line));
        if (!rest) break;
        line = std::move(rest);
    }
}

void NativeGlyphArrangement::addFittedText(const juce::Font &font, const juce::String &text, float x, float y,
                                           float width, float height, juce::Justification justification,
                                           int rezLines, float minScale) {
    if (glyphs)
        return glyphs->addFittedText(font, text, x, y, width, height, justification, rezLines, minScale);
    if (rezLines == 1)
        addCurtailedLineOfText(font, text, x, y, width, true);
    else
        addJustifiedText(font, text, x, y, width, justification);
    // Without a vertical flag the lines stay put, with y as the first baseline. With one, y is the
    // top of the area, and the block is moved to suit.
    if (justification.getFlags() &
        (juce::Justification::top | juce::Justification::bottom | juce::Justification::verticallyCentred))
        justifyGlyphs(x, y, width, height, justification);
}

// Moves all the lines by one common offset, including any added earlier, so their places relative
// to each other stay. A box from 20 to 60 centred in an area from 0 to 100 gets dx = (100 - 40) /
// 2 + 0 - 20 = 10. Without a top or bottom flag the block is centred vertically.
void NativeGlyphArrangement::justifyGlyphs(float x, float y, float w, float h, juce::Justification j) {
    if (glyphs) return glyphs->justifyGlyphs(0, glyphs->getNumGlyphs(), x, y, w, h, j);
    if (lines.empty()) return;
    float bx1, by1, bx2, by2;
    getBoundingBox(bx1, by1, bx2, by2);
    float dx, dy;
    if (j.testFlags(juce::Justification::right))
        dx = x + w - bx2;
    else if (j.testFlags(juce::Justification::horizontallyCentred))
        dx = (w - (bx2 - bx1)) / 2 + x - bx1;
    else if (j.testFlags(juce::Justification::horizontallyJustified))
        dx = 0;
    else
        dx = x - bx1;
    if (j.testFlags(juce::Justification::top))
        dy = y - by1;
    else if (j.testFlags(juce::Justification::bottom))
        dy = y + h - by2;
    else
        dy = (h - (by2 - by1)) / 2 + y - by1;
    for (auto &l : lines) {
        l->x += dx;
        l->y += dy;
    }
}

void NativeGlyphArrangement::removeRangeOfGlyphs(int start, int count) {
    if (glyphs) return glyphs->removeRangeOfGlyphs(start, count);
    const int n = getNumGlyphs();
    if (count == 0 || start >= n) return;
    if (start < 0) {
        if (count > 0) count += start;
        start = 0;
        if (count == 0) return;
    }
    // A negative count means up to the end, and one that runs past the end is cut: with 10 glyphs,
    // start 7 and count 5 become 7 and 3.
    if (count < 0 || start + count > n) count = n - start;
    if (start == 0 && count == n) {
        clear();
        return;
    }
    const int last = start + count - 1;
    int first_start = 0, last_start = 0;
    const int fi = getLineWithGlyphIndex(start, first_start);
    const int li = getLineWithGlyphIndex(last, last_start);
    if (fi < 0 || li < 0) return;
    std::vector<std::unique_ptr<NativeGlyphArrangementLine>> kept;
    for (int i = 0; i < fi; i++) kept.push_back(std::move(lines[(size_t)i]));
    // These refer to lines still owned by the old vector, as only those before fi have been moved
    // out; both slices must be taken before lines is replaced.
    const NativeGlyphArrangementLine &a = *lines[(size_t)fi];
    const NativeGlyphArrangementLine &b = *lines[(size_t)li];
    auto before = a.slice(0, start - first_start);
    auto after = b.slice(last - last_start + 1, b.num_chars);
    // The gap is not closed. Removing two characters from the middle of "abcdef" leaves "ab" and
    // "ef" as two lines where they stood, on one baseline. Empty pieces are dropped.
    if (before->num_chars > 0) kept.push_back(std::move(before));
    if (after->num_chars > 0) kept.push_back(std::move(after));
    for (size_t i = (size_t)li + 1; i < lines.size(); i++) kept.push_back(std::move(lines[i]));
    lines = std::move(kept);
}

void NativeGlyphArrangement::getBoundingBox(float &left, float &top, float &right, float &bottom) const {
    juce::Rectangle<float> box;
    if (glyphs) {
        box = glyphs->getBoundingBox(0, -1, true);
    } else if (!lines.empty()) {
        // Starts from a real line rather than the default box, so that the origin is not drawn
        // into the result. Without lines all four values are 0.
        box = lines[0]->getBounds();
        for (const auto &l : lines) box = box.getUnion(l->getBounds());
    }
    left = box.getX();
    top = box.getY();
    right = box.getRight();
    bottom = box.getBottom();
}

// Counts changes from one neighbour to the next, not distinct values: baselines 10, 24, 10 give 3.
// The have flag makes the first one count even when it is 0.
int NativeGlyphArrangement::getNumLinesWithDifferentBaselines() const {
    int changes = 0;
    bool have = false;
    float last = 0;
    auto see = [&](float baseline) {
        if (!have || baseline != last) changes++;
        have = true;
        last = baseline;
    };
    if (glyphs) {
        for (int i = 0; i < glyphs->getNumGlyphs(); i++) see(glyphs->getGlyph(i).getBaselineY());
    } else {
        for (const auto &l : lines) see(l->y);
    }
    return changes;
}

// Lines without characters are passed over, as no index falls in them. On failure the answer is -1
// and start holds the total number of characters.
int NativeGlyphArrangement::getLineWithGlyphIndex(int index, int &start) const {
    int s = 0;
    for (size_t i = 0; i < lines.size(); i++) {
        if (index >= s && index < s + lines[i]->num_chars) {
            start = s;
            return (int)i;
        }
        s += lines[i]->num_chars;
    }
    start = s;
    return -1;
}

// Declares L and c for the caller and makes it return 0 when the index is out of range, so it fits
// only functions whose result can be made from 0, and only once in each scope.
#define ZAM_NATIVE_GLYPH(index)                                                                                       \
    int line_start = 0;                                                                                               \
    const int line_index = getLineWithGlyphIndex(index, line_start);                                                  \
    if (line_index < 0) return 0;                                                                                     \
    const NativeGlyphArrangementLine &L = *lines[(size_t)line_index];                                                 \
    const int c = (index)-line_start;

float NativeGlyphArrangement::getGlyphLeft(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getLeft();
    ZAM_NATIVE_GLYPH(i)
    return L.x + L.getLeftOf(c);
}

float NativeGlyphArrangement::getGlyphRight(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getRight();
    ZAM_NATIVE_GLYPH(i)
    return L.x + L.char_right[(size_t)c];
}

float NativeGlyphArrangement::getGlyphTop(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getTop();
    ZAM_NATIVE_GLYPH(i)
    (void)c;
    return L.y - L.font.getAscent();
}

float NativeGlyphArrangement::getGlyphBottom(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getBottom();
    ZAM_NATIVE_GLYPH(i)
    (void)c;
    return L.y + L.font.getDescent();
}

float NativeGlyphArrangement::getGlyphBaselineY(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getBaselineY();
    ZAM_NATIVE_GLYPH(i)
    (void)c;
    return L.y;
}

juce::juce_wchar NativeGlyphArrangement::getGlyphCharacter(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getCharacter();
    ZAM_NATIVE_GLYPH(i)
    return L.text[c];
}

#undef ZAM_NATIVE_GLYPH

juce::Rectangle<float> NativeGlyphArrangement::getGlyphBox(int i) const {
    if (glyphs) return glyphs->getGlyph(i).getBounds();
    return juce::Rectangle<float>::leftTopRightBottom(getGlyphLeft(i), getGlyphTop(i), getGlyphRight(i),
                                                      getGlyphBottom(i));
}

void NativeGlyphArrangement::draw(juce::Graphics &g) const { draw(g, juce::AffineTransform()); }

void NativeGlyphArrangement::draw(juce::Graphics &g, const juce::AffineTransform &transform) const {
    if (glyphs) {
        if (transform.isIdentity())
            glyphs->draw(g);
        else
            glyphs->draw(g, transform);
        return;
    }
    // Each line at the positions measured when it was made.
    for (const auto &l : lines) draw_measured_line(g, l->font, l->text, l->char_right, l->x, l->y, transform);
}

} // namespace zam_nativetext

// ---- The interface's settings. ----

extern "C" t_atom_long jgraphics_getnativetextrendering(void) {
    return zam_nativetext::getNativeTextRendering() ? 1 : 0;
}

extern "C" void jgraphics_setnativetextrendering(t_atom_long on) {
    // Setting the same value again must not throw the kept measurements away, so only a real
    // change goes further. Any non-zero value counts as on.
    if (zam_nativetext::getNativeTextRendering() == (on != 0)) return;
    zam_nativetext::setNativeTextRendering(on != 0);
    // Kept measurements were made by the other engine.
    jfont_forget_measurements();
}

extern "C" t_atom_long jgraphics_getnativetextrenderingtotransparentimages(void) {
    return zam_nativetext::getEnableNativeTextRenderingToTransparentImages() ? 1 : 0;
}

extern "C" void jgraphics_setnativetextrenderingtotransparentimages(t_atom_long on) {
    zam_nativetext::setEnableNativeTextRenderingToTransparentImages(on != 0);
}

extern "C" float jgraphics_getmaxcharheightforsubpixelantialiasing(void) {
    return zam_nativetext::getMaximumCharacterHeightForSubpixelAntialiasing();
}

extern "C" void jgraphics_setmaxcharheightforsubpixelantialiasing(float height) {
    zam_nativetext::setMaximumCharacterHeightForSubpixelAntialiasing(height);
}
