// Painting of the canvas behind and over the boxes and cords: the
// background for the lock state, the device area of the patcher, the grid
// (one tile of about 512 pixels of whole cells, filled as an image brush),
// the hint of an empty patcher, the rubber band and the drop highlight.
// The cords layer can paint through an image of the visible area: a scroll
// moves the pixels already drawn and only the uncovered strips and the
// areas asked to repaint are drawn again from the cords.  Also the
// patcher's snapshot and the release of cached images.  Main thread.
#include "jpatcherlib/editor/editor_internal.h"

#include "zam/zam_jpatcher_accessors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zam_editor {

namespace {

// The most rectangles cleared and drawn one by one; more become their
// bounding box.
constexpr int kMaxDirtyRectangles = 20;
// Repaint requests kept apart before they are merged into their bounds.
constexpr int kMaxRecordedRequests = 64;
constexpr int kTileTarget = 512;

long nearest(double v) { return static_cast<long>(std::floor(v + 0.5)); }

juce::Colour attr_colour(t_object *o, const char *name) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    t_jrgba c{1, 1, 1, 1};
    if (o && object_attr_getvalueof(o, S(name), &ac, &av) == 0 && ac >= 3) atoms_to_jrgba(ac, av, &c);
    if (av) sysmem_freeptr(av);
    const auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? std::min(1.0, std::max(0.0, v)) : 1.0); };
    return juce::Colour::fromFloatRGBA(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

// The object holding the view (its window, or a box's holder).
t_object *holder_of(t_object *view) {
    if (!view || !zgetfn(view, S("getholder"))) return nullptr;
    void *holder = nullptr;
    void *answer = object_method(view, S("getholder"), &holder);
    return static_cast<t_object *>(answer ? answer : holder);
}

// The image cache of a buffered layer: the toolkit hands it the layer's
// repaint requests and asks it to paint the layer.
class LayerImageCache : public juce::CachedComponentImage {
public:
    explicit LayerImageCache(PatcherLayerComponent &l) : layer(l) {}
    void paint(juce::Graphics &g) override { layer.paintBufferedComponent(g); }
    bool invalidateAll() override {
        layer.markBufferDirty(nullptr);
        return true;
    }
    bool invalidate(const juce::Rectangle<int> &area) override {
        layer.markBufferDirty(&area);
        return true;
    }
    void releaseResources() override { layer.invalidateBufferedImage(); }

private:
    PatcherLayerComponent &layer;
};

} // namespace

// ---- The background. ----

juce::Colour PatcherComponent::getCurrentBackgroundColour() const {
    return attr_colour(patcher, getLocked() ? "bgcolor" : "editing_bgcolor");
}

void PatcherContentComponent::paint(juce::Graphics &g) {
    PatcherComponent *pc = patcherComponent;
    t_object *p = pc->getPatcher();
    t_object *view = pc->getPatcherView();
    const int W = getWidth(), H = getHeight();
    if (pc->getLocked()) {
        if (!pc->getForcePaintBackground()) {
            t_object *holder = holder_of(view);
            if (holder && zgetfn(holder, S("paintsbackground")) && object_method(holder, S("paintsbackground")))
                return;
        }
        g.fillAll(attr_colour(p, "bgcolor"));
        return;
    }
    const juce::Colour bg = attr_colour(p, "editing_bgcolor");
    const bool viewPresentation = pc->getPresentation();
    const bool openInPresentation = p && object_attr_getchar(p, S("openinpresentation")) != 0;
    const bool showDevice = viewPresentation == openInPresentation;
    int ox = 0, oy = 0;
    pc->canvasToComponentPosition(this, 0, 0, &ox, &oy);
    int dr = 0, db = 0;
    if (showDevice && p) {
        const double dw = object_attr_getfloat(p, S("devicewidth")), dh = object_attr_getfloat(p, S("deviceheight"));
        const t_rect open = attr_rect(p, "openrect");
        const double width = dw != 0 ? dw : open.width, height = dh != 0 ? dh : open.height;
        if (!(dw == 0 && dh == 0 && !(open.width > 0) && !(open.height > 0))) {
            int cx = 0, cy = 0;
            pc->canvasToComponentPosition(this, width, height, &cx, &cy);
            // A side without a size reaches the content's edge.
            if (width > 0) dr = cx;
            if (height > 0) db = cy;
        }
    }
    if (dr == 0) dr = W;
    if (db == 0) db = H;
    const juce::Rectangle<int> device(ox, oy, dr - ox, db - oy);
    if (showDevice) {
        juce::RectangleList<int> outside(getLocalBounds());
        outside.subtract(device);
        g.setColour(bg.contrasting(0.05f));
        g.fillRectList(outside);
    }
    g.setColour(bg);
    g.fillRect(device);

    makeGridBrushImageCurrent();
    if (gridCellWidth > 0 && gridCellHeight > 0 && gridImage.isValid()) {
        PatcherViewport *vp = pc->getViewport();
        // The area shown now (during a scroll animation the toolkit's
        // position, not the target, is what is on screen).
        const auto v = vp ? vp->getViewPosition() : juce::Point<int>();
        const int vw = vp ? vp->getMaximumVisibleWidth() : W, vh = vp ? vp->getMaximumVisibleHeight() : H;
        const int tw = gridImage.getWidth(), th = gridImage.getHeight();
        const auto anchor = [](int origin, double cell, int view, int tile, double drift) {
            const double q = origin / cell;
            const double frac = q - std::trunc(q);
            const int divs = tile > 0 ? view / tile : 0;
            return static_cast<int>(std::trunc(cell * frac)) - static_cast<int>(nearest(divs * drift));
        };
        const int ax = anchor(ox, gridCellWidth, v.x, tw, gridDriftX);
        const int ay = anchor(oy, gridCellHeight, v.y, th, gridDriftY);
        // The tile laid edge to edge from the anchor over the visible area:
        // the same pixels as a tiled image brush, drawn as plain copies.
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(v.x, v.y, vw, vh);
        const auto first = [](int from, int anchor, int tile) {
            const int k = (from - anchor) / tile - ((from - anchor) % tile < 0 ? 1 : 0);
            return anchor + k * tile;
        };
        g.setOpacity(1.0f);
        for (int y = first(v.y, ay, th); y < v.y + vh; y += th)
            for (int x = first(v.x, ax, tw); x < v.x + vw; x += tw) g.drawImageAt(gridImage, x, y);
    }
    if (showDevice) {
        g.setColour(bg.contrasting(0.7f));
        g.drawRect(device.expanded(1), 1);
    }
    if (p && object_attr_getlong(p, S("count")) == 0) {
        char fontname[128];
        std::strncpy(fontname, juce::Font::getDefaultSansSerifFontName().toRawUTF8(), sizeof fontname - 1);
        fontname[sizeof fontname - 1] = 0;
        g.setFont(juce::Font(fontname, 30.0f, juce::Font::bold));
        g.setColour(bg.contrasting(0.3f));
        g.drawFittedText("Double-click to make a new object", juce::Rectangle<int>(10, 10, W - 20, H - 20),
                         juce::Justification::centred, 3, 0.7f);
    }
}

void PatcherContentComponent::makeGridBrushImageCurrent() {
    PatcherComponent *pc = patcherComponent;
    t_object *p = pc->getPatcher();
    const juce::Colour bg = attr_colour(p, "editing_bgcolor");
    double gx = 0, gy = 0;
    if (!p || jpatcher_get_gridsize(p, &gx, &gy) != 0 || gx == 0 || gy == 0 || !std::isfinite(gx) ||
        !std::isfinite(gy)) {
        gridCellWidth = gridCellHeight = 0;
        return;
    }
    const double z = pc->getZoomFactor();
    const double sx = gx * z, sy = gy * z;
    if (!(sx > 0) || !(sy > 0)) return;
    t_patcherview *v = view_of(pc->getPatcherView());
    const bool lines = v ? v->grid != 0 : false;
    if (gridImage.isValid() && sx == gridCellWidth && sy == gridCellHeight && lines == gridLines && bg == gridColour)
        return;
    gridImage = juce::Image();
    // About 512 pixels of whole cells per direction; the rounding error of
    // the tile against those cells is the drift.  A cell of 512 pixels or
    // more is a tile of its own, with no drift to correct.
    int tw = 0, th = 0;
    if (sx < kTileTarget) {
        const long n = nearest(kTileTarget / sx);
        tw = static_cast<int>(nearest(n * sx));
        gridDriftX = tw - n * sx;
    } else {
        tw = static_cast<int>(nearest(sx));
        gridDriftX = 0;
    }
    if (sy < kTileTarget) {
        const long n = nearest(kTileTarget / sy);
        th = static_cast<int>(nearest(n * sy));
        gridDriftY = th - n * sy;
    } else {
        th = static_cast<int>(std::trunc(sy));
        gridDriftY = 0;
    }
    // A cell beyond what an image can hold shows no grid.
    if (tw <= 0 || th <= 0 || tw > 8192 || th > 8192) {
        gridCellWidth = gridCellHeight = 0;
        return;
    }
    gridImage = juce::Image(juce::Image::ARGB, tw, th, true);
    gridTileBuilds++;
    gridCellWidth = sx;
    gridCellHeight = sy;
    gridLines = lines;
    gridColour = bg;
    juce::Graphics tg(gridImage);
    if (lines) {
        tg.setColour(bg.contrasting(0.1f));
        for (long k = 0;; k++) {
            const long x = nearest(k * sx);
            if (x >= tw) break;
            tg.fillRect(static_cast<int>(x), 0, 1, th);
        }
        for (long k = 0;; k++) {
            const long y = nearest(k * sy);
            if (y >= th) break;
            tg.fillRect(0, static_cast<int>(y), tw, 1);
        }
    } else {
        const juce::Colour dot = bg.contrasting(0.2f);
        for (long j = 0;; j++) {
            const long y = nearest(j * sy);
            if (y >= th) break;
            for (long i = 0;; i++) {
                const long x = nearest(i * sx);
                if (x >= tw) break;
                gridImage.setPixelAt(static_cast<int>(x), static_cast<int>(y), dot);
            }
        }
    }
}

// The rubber band and the drop highlight, over everything on the canvas.
void PatcherContentComponent::paintOverChildren(juce::Graphics &g) {
    PatcherComponent *pc = patcherComponent;
    if (pc->getRubberBandActive()) {
        juce::Graphics::ScopedSaveState state(g);
        g.setOrigin(pc->getWorldComponent()->getPosition());
        const auto band = pc->getRubberBand();
        g.setColour(juce::Colours::black);
        g.drawRect(band, 1);
        g.setColour(juce::Colours::lightblue.withAlpha(0.5f));
        g.fillRect(band);
    }
    if (pc->getDragAndDropActive() && pc->getViewport()) {
        g.setColour(juce::Colours::mediumblue.withAlpha(0.25f));
        g.drawRect(pc->getViewport()->getViewArea().toFloat(), 6.0f);
    }
}

// ---- The buffered cords layer. ----

void PatcherLayerComponent::setBufferComponentAndChildrenToImage(bool buffer) {
    if (buffer == bufferComponentAndChildrenToImage) return;
    bufferComponentAndChildrenToImage = buffer;
    invalidateBufferedImage();
    setCachedComponentImage(buffer ? new LayerImageCache(*this) : nullptr);
    repaint();
}

void PatcherLayerComponent::invalidateBufferedImage() {
    bufferedImage = juce::Image();
    lastViewX = lastViewY = 0;
    lastCanvasOriginX = lastCanvasOriginY = 0;
    dirtyRegion.clear();
    dirtyAll = false;
}

void PatcherLayerComponent::markBufferDirty(const juce::Rectangle<int> *area) {
    if (!bufferComponentAndChildrenToImage) return;
    bufferDirty = true;
    if (dirtyAll) return;
    if (!area) {
        dirtyAll = true;
        dirtyRegion.clear();
        return;
    }
    dirtyRegion.add(*area);
    if (dirtyRegion.getNumRectangles() > kMaxRecordedRequests) {
        const auto bounds = dirtyRegion.getBounds();
        dirtyRegion.clear();
        dirtyRegion.add(bounds);
    }
}

void PatcherLayerComponent::paintBufferedComponent(juce::Graphics &g) {
    bufferStats.paints++;
    PatcherComponent *pc = patcherComponent;
    PatcherViewport *vp = pc ? pc->getViewport() : nullptr;
    juce::Component *content = pc ? pc->getPatcherContentComponent() : nullptr;
    if (!bufferComponentAndChildrenToImage || !vp || !content) {
        bufferedImage = juce::Image();
        paintEntireComponent(g, true);
        return;
    }
    // The area on screen now: during a scroll animation the toolkit's
    // position, which is what the image must cover.
    const auto view = vp->getViewPosition();
    const int vw = vp->getViewWidth(), vh = vp->getViewHeight();
    const double zoom = pc->getZoomFactor();
    const auto origin = getLocalPoint(content, juce::Point<int>(0, 0));
    int cx = 0, cy = 0;
    pc->canvasToComponentPosition(content, 0, 0, &cx, &cy);
    const int dx = (view.x - lastViewX) - (cx - lastCanvasOriginX);
    const int dy = (view.y - lastViewY) - (cy - lastCanvasOriginY);
    lastViewX = view.x;
    lastViewY = view.y;
    lastCanvasOriginX = cx;
    lastCanvasOriginY = cy;
    bool fullClear = zoom != lastZoomFactor;
    lastZoomFactor = zoom;
    if (vw <= 0 || vh <= 0) {
        bufferedImage = juce::Image();
        return;
    }
    if (bufferedImage.isValid() && (bufferedImage.getWidth() != vw || bufferedImage.getHeight() != vh))
        bufferedImage = juce::Image();
    if (!bufferedImage.isValid()) {
        bufferedImage = juce::Image(isOpaque() ? juce::Image::RGB : juce::Image::ARGB, vw, vh, false);
        bufferDirty = true;
        fullClear = true;
    }
    const int imageX = lastViewX + origin.x, imageY = lastViewY + origin.y;
    if (bufferDirty || dx != 0 || dy != 0) {
        bufferStats.updates++;
        const juce::Rectangle<int> whole(0, 0, vw, vh);
        juce::RectangleList<int> region;
        if (fullClear || (bufferDirty && dirtyAll)) {
            region.add(whole);
        } else {
            if (bufferDirty) {
                region = dirtyRegion;
                region.offsetAll(-imageX, -imageY);
            }
            if ((dx != 0 || dy != 0) && !region.containsRectangle(whole)) {
                bufferedImage.moveImageSection(0, 0, dx, dy, vw, vh);
                bufferStats.blits++;
                juce::RectangleList<int> uncovered(whole);
                uncovered.subtract(juce::Rectangle<int>(-dx, -dy, vw, vh));
                region.add(uncovered);
            }
        }
        region.clipTo(whole);
        if (region.getNumRectangles() >= kMaxDirtyRectangles) {
            const auto bounds = region.getBounds();
            region.clear();
            region.add(bounds);
        } else {
            region.consolidate();
        }
        // What is drawn again is always cleared first, whatever the target,
        // so no cord that moved away is left behind in the image.
        long long pixels = 0;
        for (const auto &r : region) {
            bufferedImage.clear(r, juce::Colours::transparentBlack);
            pixels += static_cast<long long>(r.getWidth()) * r.getHeight();
        }
        bufferStats.pixelsRendered += pixels;
        if (region.containsRectangle(whole)) bufferStats.fullRedraws++;
        if (!region.isEmpty()) {
            juce::Graphics ig(bufferedImage);
            ig.reduceClipRegion(region);
            ig.setOrigin(juce::Point<int>(-imageX, -imageY));
            paintEntireComponent(ig, true);
        }
        bufferDirty = false;
        dirtyAll = false;
        dirtyRegion.clear();
    }
    g.setColour(juce::Colours::black.withAlpha(bufferOpacity));
    g.drawImageAt(bufferedImage, imageX, imageY);
}

void PatcherComponent::updateWhetherCordsLayerIsBufferedToImage() {
    bool anyCord = false, anyShown = false;
    for (PatchlineComponent *lc : lineComponents) {
        t_object *line = lc->getObject();
        if (!line) continue;
        anyCord = true;
        if (object_attr_getchar(line, S("hidden")) == 0) {
            anyShown = true;
            break;
        }
    }
    const bool buffer = !getPresentation() && anyCord && (!getLocked() || anyShown);
    cordsLayer->setBufferComponentAndChildrenToImage(buffer);
}

// ---- Snapshot and cached images. ----

juce::Image PatcherComponent::createPatcherSnapshot(const t_rect &r) {
    juce::Rectangle<int> area = content->getLocalBounds();
    if (r.width > 0 && r.height > 0) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        canvasToComponentPosition(content.get(), r.x, r.y, &x0, &y0);
        canvasToComponentPosition(content.get(), r.x + r.width, r.y + r.height, &x1, &y1);
        area = juce::Rectangle<int>(x0, y0, x1 - x0, y1 - y0);
    }
    forcePaintBackground = true;
    const bool buffered = cordsLayer->getBufferComponentAndChildrenToImage();
    cordsLayer->setBufferComponentAndChildrenToImage(false);
    juce::Image image = area.isEmpty() ? juce::Image() : content->createComponentSnapshot(area, true);
    cordsLayer->setBufferComponentAndChildrenToImage(buffered);
    forcePaintBackground = false;
    return image;
}

void PatcherComponent::freeCachedImages() {
    for (BoxComponent *bc : boxComponents) {
        t_object *box = bc->getBox();
        // Only a box whose component holds an image (none beyond the zoom
        // where box images are kept).
        if (box && object_attr_getlong(box, S("useimagebuffer")) != 0 && bc->getCachedComponentImage()) {
            bc->setBufferedToImage(false);
            bc->setBufferedToImage(true);
        }
    }
    cordsLayer->invalidateBufferedImage();
}

} // namespace zam_editor
