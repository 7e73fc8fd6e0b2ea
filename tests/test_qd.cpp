// The pen-and-port drawing state: the pixels its lines, frames, paints,
// arcs and polygons cover on an offscreen image, its colour and rectangle
// conversions, and what the state keeps and copies.
#include "graphics_test_support.h"

#include "zam/zam_jpatcher_conversions.h"
#include "zam/zam_qd.h"

#include <cmath>

using namespace gfx_test;

namespace {

// A white canvas with a pen state drawing into it.
struct Pen {
    Canvas c;
    t_qd *q;
    explicit Pen(long w = 24, long h = 24) : c(w, h), q(qd_new(c.g)) {
        jgraphics_set_source_rgb(c.g, 1, 1, 1);
        jgraphics_paint(c.g);
        qd_Black(q);
    }
    ~Pen() { object_free(q); }
    bool dark(long x, long y) const { return px(c.s, x, y).r < 128; }
    int count_dark() const {
        int n = 0;
        for (long y = 0; y < jgraphics_image_surface_get_height(c.s); y++)
            for (long x = 0; x < jgraphics_image_surface_get_width(c.s); x++) n += dark(x, y) ? 1 : 0;
        return n;
    }
};

t_qdrect R(short left, short top, short right, short bottom) {
    t_qdrect r;
    qd_SetRect(&r, left, top, right, bottom);
    return r;
}

} // namespace

TEST(QdPen, StraightLinesCoverThePixelsBelowAndRightOfThePen) {
    Pen p;
    qd_MoveTo(p.q, 0, 0);
    qd_LineTo(p.q, 10, 0);
    // Stroked from (0.5, 0.5) to (10.5, 0.5), 1 wide with square caps:
    // exactly the pixels 0 ... 10 of row 0.
    EXPECT_EQ(jgraphics_get_line_cap(p.c.g), JGRAPHICS_LINE_CAP_SQUARE);
    EXPECT_EQ(jgraphics_get_line_width(p.c.g), 1);
    for (long x = 0; x <= 10; x++) EXPECT_EQ(px(p.c.s, x, 0), (RGBA8{0, 0, 0, 255})) << x;
    EXPECT_FALSE(p.dark(11, 0));
    EXPECT_FALSE(p.dark(5, 1));
    double x, y;
    qd_GetPenLoc(p.q, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 0);

    // A slanted line gets round caps; Line is relative to the pen.
    qd_Line(p.q, 10, 10);
    EXPECT_EQ(jgraphics_get_line_cap(p.c.g), JGRAPHICS_LINE_CAP_ROUND);
    EXPECT_TRUE(p.dark(15, 5));
    EXPECT_FALSE(p.dark(15, 10));
    qd_GetPenLoc(p.q, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 10);

    // A wider pen hangs further: a 4-wide vertical segment covers 4
    // columns to the right of x; the pen does not move.
    Pen w;
    qd_PenSize(w.q, 4, 4);
    qd_LineSegment(w.q, 5, 5, 5, 15);
    for (long col = 5; col <= 8; col++) EXPECT_TRUE(w.dark(col, 10)) << col;
    EXPECT_FALSE(w.dark(4, 10));
    EXPECT_FALSE(w.dark(9, 10));
    qd_GetPenLoc(w.q, &x, &y);
    EXPECT_EQ(x, 0);
    qd_Move(w.q, 3, 4);
    qd_GetPenLoc(w.q, &x, &y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    qd_PenNormal(w.q);
    EXPECT_EQ(w.q->pen_width, 1);
    EXPECT_EQ(w.q->pen_height, 1);
}

TEST(QdShapes, FramesAreInsetByHalfThePen) {
    // A 3-pixel pen frames the oval (0, 0, 20, 20) inside the rectangle:
    // the stroke's outer edge touches the rectangle's edges.
    Pen p;
    qd_PenSize(p.q, 3, 3);
    t_qdrect r = R(0, 0, 20, 20);
    qd_FrameOval(p.q, &r);
    EXPECT_EQ(jgraphics_get_line_width(p.c.g), 3);
    EXPECT_TRUE(p.dark(10, 0));
    EXPECT_TRUE(p.dark(10, 2));
    EXPECT_TRUE(p.dark(0, 10));
    EXPECT_TRUE(p.dark(19, 10));
    EXPECT_FALSE(p.dark(10, 5));  // inside the ring
    EXPECT_FALSE(p.dark(10, 21)); // outside the rectangle
    EXPECT_FALSE(p.dark(1, 1));   // the rectangle's corner

    // FrameRect: a border of the pen's width inside the rectangle.
    Pen f;
    qd_PenSize(f.q, 2, 2);
    t_qdrect fr = R(2, 2, 12, 12);
    qd_FrameRect(f.q, &fr);
    for (long x : {2L, 3L, 10L, 11L}) EXPECT_TRUE(f.dark(x, 7)) << x;
    for (long x : {1L, 4L, 9L, 12L}) EXPECT_FALSE(f.dark(x, 7)) << x;

    // Rounded frames are inset too; rounded paints fill inside.
    Pen rr;
    t_qdrect rect = R(0, 0, 20, 20);
    qd_FrameRoundRect(rr.q, &rect, 6, 6);
    EXPECT_TRUE(rr.dark(10, 0));
    EXPECT_FALSE(rr.dark(10, 10));
    EXPECT_FALSE(rr.dark(0, 0)); // the rounded corner
    qd_PaintRoundRect(rr.q, &rect, 6, 6);
    EXPECT_TRUE(rr.dark(10, 10));
    EXPECT_FALSE(rr.dark(0, 0));
}

TEST(QdShapes, PaintsFillTheirRectangles) {
    Pen p;
    t_qdrect r = R(4, 6, 14, 10);
    qd_PaintRect(p.q, &r);
    EXPECT_EQ(p.count_dark(), 10 * 4);
    EXPECT_TRUE(p.dark(4, 6));
    EXPECT_TRUE(p.dark(13, 9));
    EXPECT_FALSE(p.dark(14, 9));

    Pen t;
    t_rect tr{1, 1, 3, 2};
    qd_PaintTRect(t.q, &tr);
    EXPECT_EQ(t.count_dark(), 6);

    Pen o;
    t_qdrect orr = R(0, 0, 20, 10);
    qd_PaintOval(o.q, &orr);
    EXPECT_TRUE(o.dark(10, 5));
    EXPECT_TRUE(o.dark(1, 5));
    EXPECT_FALSE(o.dark(0, 0));
    EXPECT_FALSE(o.dark(10, 11));
}

TEST(QdShapes, ArcAnglesStartAtTwelveAndTurnClockwise) {
    struct Case {
        double start, arc;
        bool top_right, bottom_right, bottom_left, top_left;
    } cases[] = {
        {0, 90, true, false, false, false},
        {90, 90, false, true, false, false},
        {180, 180, false, false, true, true},
        // An arc that ends before it starts runs on clockwise, as the
        // drawing interface's arcs do.
        {0, -90, true, true, true, false},
        {270, 180, true, false, false, true},
    };
    for (const Case &k : cases) {
        Pen p;
        t_qdrect r = R(0, 0, 20, 20);
        qd_PaintArc(p.q, &r, k.start, k.arc);
        EXPECT_EQ(p.dark(15, 5), k.top_right) << k.start << " " << k.arc;
        EXPECT_EQ(p.dark(15, 15), k.bottom_right) << k.start << " " << k.arc;
        EXPECT_EQ(p.dark(5, 15), k.bottom_left) << k.start << " " << k.arc;
        EXPECT_EQ(p.dark(5, 5), k.top_left) << k.start << " " << k.arc;
    }
    // A framed arc: only the stroke of the quarter, within the rectangle.
    Pen f;
    qd_PenSize(f.q, 2, 2);
    t_qdrect r = R(0, 0, 20, 20);
    qd_FrameArc(f.q, &r, 0, 90);
    EXPECT_TRUE(f.dark(10, 0));     // 12 o'clock, on the rectangle's edge
    EXPECT_TRUE(f.dark(19, 9));     // just above 3 o'clock
    EXPECT_FALSE(f.dark(15, 5));    // inside: not filled
    EXPECT_FALSE(f.dark(0, 10));    // 9 o'clock lies outside the arc
    EXPECT_EQ(jgraphics_get_line_width(f.c.g), 2);
}

TEST(QdColours, EraseUsesTheBackgroundAndLeavesTheForegroundAsSource) {
    Pen p;
    const t_jrgba red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    qd_SetBackJColor(p.q, &red);
    qd_SetForeJColor(p.q, &blue);
    t_qdrect r = R(0, 0, 10, 10);
    qd_EraseRect(p.q, &r);
    EXPECT_EQ(px(p.c.s, 5, 5), (RGBA8{255, 0, 0, 255}));
    t_qdrect r2 = R(12, 0, 20, 10);
    qd_PaintRect(p.q, &r2);
    EXPECT_EQ(px(p.c.s, 15, 5), (RGBA8{0, 0, 255, 255}));

    // Setting the background or the operation colour draws nothing and
    // changes no source; the foreground setters change the source.
    RGBColor green{0, 65535, 0};
    qd_RGBBackColor(p.q, &green);
    qd_OpColor(p.q, &green);
    t_qdrect r3 = R(0, 12, 4, 16);
    qd_PaintRect(p.q, &r3);
    EXPECT_EQ(px(p.c.s, 1, 13), (RGBA8{0, 0, 255, 255}));
    qd_White(p.q);
    qd_PaintRect(p.q, &r3);
    EXPECT_EQ(px(p.c.s, 1, 13), (RGBA8{255, 255, 255, 255}));
    qd_RGBForeColor(p.q, &green);
    qd_PaintRect(p.q, &r3);
    EXPECT_EQ(px(p.c.s, 1, 13), (RGBA8{0, 255, 0, 255}));
    RGBColor out{};
    qd_GetBackColor(p.q, &out);
    EXPECT_EQ(out.green, 65535);
    qd_GetPortOpColor(p.q, &out);
    EXPECT_EQ(out.green, 65535);
    qd_GetForeColor(p.q, &out);
    EXPECT_EQ(out.red, 0);
    EXPECT_EQ(out.green, 65535);

    // Box colours: the foreground and the source follow the palette.
    t_jrgba expect{}, got{};
    set_jrgba_from_boxcolor_index(3, &expect);
    qd_BoxcolorIndexForeColor(p.q, 3);
    qd_GetForeJColor(p.q, &got);
    EXPECT_EQ(got.red, expect.red);
    EXPECT_EQ(got.green, expect.green);
    EXPECT_EQ(got.blue, expect.blue);
    set_jrgba_from_palette_index(5, &expect);
    qd_IndexBackColor(p.q, 5);
    qd_GetBackJColor(p.q, &got);
    EXPECT_EQ(got.red, expect.red);
    EXPECT_EQ(got.blue, expect.blue);
}

TEST(QdColours, SixteenBitConversions) {
    struct Case {
        RGBColor in;
        t_jrgba out;
    } to_j[] = {
        {{65535, 32768, 0}, {1, 32768.0 / 65535.0, 0, 1}},
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{1, 65534, 257}, {1 / 65535.0, 65534 / 65535.0, 257 / 65535.0, 1}},
    };
    for (const Case &k : to_j) {
        t_jrgba c{};
        qd_RGBColorToJRGBA(&k.in, &c);
        EXPECT_DOUBLE_EQ(c.red, k.out.red);
        EXPECT_DOUBLE_EQ(c.green, k.out.green);
        EXPECT_DOUBLE_EQ(c.blue, k.out.blue);
        EXPECT_EQ(c.alpha, 1);
    }
    struct Back {
        t_jrgba in;
        unsigned short r, g, b;
    } from_j[] = {
        {{0.5, 0, 1, 1}, 32768, 0, 65535},
        {{0.25, 0.75, 0.1, 0}, 16384, 49151, 6554},
        // Out of range and not-a-number are held to the 16-bit range.
        {{2, -1, NAN, 1}, 65535, 0, 0},
    };
    for (const Back &k : from_j) {
        RGBColor c{};
        qd_JRGBAToRGBColor(&k.in, &c);
        EXPECT_EQ(c.red, k.r);
        EXPECT_EQ(c.green, k.g);
        EXPECT_EQ(c.blue, k.b);
    }
    // Pixels of an image surface, through 16-bit colours.
    Canvas c(4, 4);
    RGBColor in{65535, 0, 32768}, out{};
    qd_SetCPixel(c.s, 2, 1, &in);
    qd_GetCPixel(c.s, 2.9, 1.2, &out);
    EXPECT_EQ(out.red, 65535);
    EXPECT_EQ(out.green, 0);
    EXPECT_NEAR(out.blue, 32768, 257);
    qd_GetCPixel(c.s, 0, 0, &out);
    EXPECT_EQ(out.red, 0);
}

TEST(QdRects, ConversionsAndArithmetic) {
    t_qdrect q{};
    t_rect t{1.9, 2.9, 3.5, 4.5};
    qd_TRectToRect(&t, &q);
    EXPECT_EQ(q.left, 1);
    EXPECT_EQ(q.top, 2);
    EXPECT_EQ(q.right, 5);
    EXPECT_EQ(q.bottom, 7);
    qd_TRectToRectZero(&t, &q);
    EXPECT_EQ(q.left, 0);
    EXPECT_EQ(q.top, 0);
    EXPECT_EQ(q.right, 3);
    EXPECT_EQ(q.bottom, 4);

    q = R(10, 20, 30, 60);
    qd_RectToTRect(&q, &t);
    EXPECT_EQ(t.x, 10);
    EXPECT_EQ(t.y, 20);
    EXPECT_EQ(t.width, 20);
    EXPECT_EQ(t.height, 40);
    qd_InsetRect(&q, 2, 5);
    EXPECT_EQ(q.left, 12);
    EXPECT_EQ(q.top, 25);
    EXPECT_EQ(q.right, 28);
    EXPECT_EQ(q.bottom, 55);
    qd_OffsetRect(&q, -2, 1);
    EXPECT_EQ(q.left, 10);
    EXPECT_EQ(q.top, 26);
    EXPECT_EQ(q.right, 26);
    EXPECT_EQ(q.bottom, 56);

    qd_InsetTRect(&t, 1.5, 2);
    EXPECT_EQ(t.x, 11.5);
    EXPECT_EQ(t.y, 22);
    EXPECT_EQ(t.width, 17);
    EXPECT_EQ(t.height, 36);
    qd_OffsetTRect(&t, -1.5, 3);
    EXPECT_EQ(t.x, 10);
    EXPECT_EQ(t.y, 25);
    t_rect same = t, other = t;
    other.height += 1;
    EXPECT_EQ(qd_EqualTRect(&t, &same), 1);
    EXPECT_EQ(qd_EqualTRect(&t, &other), 0);

    t_rect box{0, 0, 10, 5};
    struct P {
        double x, y;
        t_atom_long in;
    } points[] = {{0, 0, 1}, {10, 5, 1}, {5, 2.5, 1}, {10.01, 2, 0}, {-0.01, 2, 0}, {3, 5.5, 0}};
    for (const P &p : points) EXPECT_EQ(qd_TPtInTRect(p.x, p.y, &box), p.in) << p.x << "," << p.y;
}

TEST(QdPolygons, RecordedPathsAreFilledAndFramedLater) {
    Pen p;
    EXPECT_EQ(qd_ClosePoly(p.q), nullptr); // nothing recorded
    qd_OpenPoly(p.q);
    EXPECT_EQ(p.q->recording, QD_RECORDING_POLY);
    qd_OpenRgn(p.q); // already recording: no change
    EXPECT_EQ(p.q->recording, QD_RECORDING_POLY);
    EXPECT_EQ(qd_CloseRgn(p.q), nullptr);
    qd_MoveTo(p.q, 2, 2);
    qd_LineTo(p.q, 18, 2);
    qd_LineTo(p.q, 18, 18);
    qd_Line(p.q, -16, 0);
    EXPECT_EQ(p.count_dark(), 0); // recording draws nothing
    p.q->reserved_count = 7;
    t_jpath *poly = qd_ClosePoly(p.q);
    ASSERT_NE(poly, nullptr);
    EXPECT_EQ(p.q->recording, QD_RECORDING_NONE);
    EXPECT_EQ(p.q->reserved_count, 0);
    EXPECT_EQ(p.count_dark(), 0);
    qd_PaintPoly(p.q, poly);
    EXPECT_TRUE(p.dark(10, 10));
    EXPECT_TRUE(p.dark(2, 2));
    EXPECT_FALSE(p.dark(1, 10));
    EXPECT_FALSE(p.dark(18, 10));
    qd_KillPoly(p.q, poly);

    // A region: a segment recorded as its own sub-path, framed with the
    // current line width; the counter is left alone.
    Pen r;
    qd_OpenRgn(r.q);
    qd_LineSegment(r.q, 5, 0.5, 15, 0.5);
    r.q->reserved_count = 3;
    t_jpath *rgn = qd_CloseRgn(r.q);
    ASSERT_NE(rgn, nullptr);
    EXPECT_EQ(r.q->reserved_count, 3);
    EXPECT_EQ(r.count_dark(), 0);
    qd_FrameRgn(r.q, rgn);
    EXPECT_TRUE(r.dark(10, 0));
    EXPECT_FALSE(r.dark(10, 2));
    EXPECT_FALSE(r.dark(2, 0));
    Pen r2;
    qd_PaintRgn(r2.q, rgn);
    qd_FramePoly(r2.q, rgn);
    EXPECT_TRUE(r2.dark(10, 0));
    qd_DisposeRgn(r.q, rgn);
}

TEST(QdState, InitialiseAndCopy) {
    Canvas a(4, 4), b(4, 4);
    t_qd *x = qd_new(a.g);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->target_graphics, a.g);
    EXPECT_EQ(x->pen_width, 1);
    EXPECT_EQ(x->fore_color.alpha, 1);
    EXPECT_EQ(x->back_color.red, 0);
    EXPECT_EQ(x->recording, 0);

    t_qd *y = static_cast<t_qd *>(object_new(gensym("nobox"), gensym("qd"), b.g));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->target_graphics, b.g);

    const t_jrgba c{0.2, 0.4, 0.6, 0.8};
    qd_SetForeJColor(x, &c);
    qd_SetBackJColor(x, &c);
    qd_SetOpJColor(x, &c);
    qd_PenSize(x, 3, 5);
    qd_MoveTo(x, 7, 9);
    x->reserved_d[1] = 2.5;
    x->reserved_s[2] = 11;
    x->reserved_count = 4;
    qd_copystate(y, x);
    EXPECT_EQ(y->target_graphics, b.g); // keeps its own context
    EXPECT_EQ(y->pen_x, 7);
    EXPECT_EQ(y->pen_y, 9);
    EXPECT_EQ(y->pen_width, 3);
    EXPECT_EQ(y->pen_height, 5);
    EXPECT_EQ(y->fore_color.green, 0.4);
    EXPECT_EQ(y->back_color.blue, 0.6);
    t_jrgba op{};
    qd_GetOpJColor(y, &op);
    EXPECT_EQ(op.alpha, 0.8);
    EXPECT_EQ(y->reserved_d[1], 2.5);
    EXPECT_EQ(y->reserved_s[2], 11);
    EXPECT_EQ(y->reserved_count, 0);

    // Initialising again: the operation colour keeps its alpha, the
    // reserved 16-bit values are not touched.
    qd_initialize(x, b.g);
    EXPECT_EQ(x->target_graphics, b.g);
    EXPECT_EQ(x->pen_x, 0);
    EXPECT_EQ(x->op_color.red, 0);
    EXPECT_EQ(x->op_color.alpha, 0.8);
    EXPECT_EQ(x->reserved_s[2], 11);
    EXPECT_EQ(x->reserved_d[1], 0);
    object_free(x);
    object_free(y);
}
