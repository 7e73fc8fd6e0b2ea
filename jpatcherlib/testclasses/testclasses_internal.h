// The box classes that exercise the drawing interface and the table-view
// model from inside a patcher: "jgraphics_tester" (thirty sample drawings,
// transforms, patterns, gradients, images and SVG drawings), "jdatatest"
// (a five-column table using every column feature) and "fcb" (a grid of
// numbers whose cells are selected, set and read from patch cords).  They
// are registered in the "box" namespace by the patcher library's start-up.
// The records are here so that the tests can read what a box holds.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jdataview.h"
#include "zam/zam_jgraphics.h"

#include <cstdint>

struct _jsvg;
typedef struct _jsvg t_jsvg;

namespace zam_testclasses {

// A sample drawing: the context, the width and the height it is given.
using t_drawing = void (*)(t_jgraphics *g, double w, double h);

struct t_jgraphics_tester {
    t_jbox j_box;
    t_atom_long cursormode;    // -1 after creation
    t_drawing current;         // null: no drawing
    double param[4];           // stored by "param1" to "param4"
    t_jmatrix usermatrix;
    t_jpattern *pattern;       // owned
    t_jmatrix patternmatrix;
    t_jsurface *image;         // owned
    t_jsvg *svg;               // owned
    double x0, y0, r0, x1, y1, r1;
    t_atom_long radial;        // 0 linear, 1 radial
    t_atom_long nstops;
    double *stops;             // owned: offset, red, green, blue, alpha per stop
    t_atom_long autoscale;
};

// The thirty drawings, 0 to 29; the image and SVG drawings that "read"
// chooses.
t_drawing graphics_tester_drawing(t_atom_long n);
t_drawing graphics_tester_image_drawing();
t_drawing graphics_tester_svg_drawing();
// The scroll drawing's state, shared by every box: forgotten (the surface
// freed) so that a test starts from the first paint again.
void graphics_tester_reset_scroll();

void jgraphics_tester_initclass();
void jdatatest_initclass();
void fcb_initclass();

// ---- "jdatatest" ----

// The number of row ids that have a check state of their own.
constexpr t_atom_long kJdatatestCheckRows = 50;

struct t_jdatatest {
    t_jbox d_box;
    t_jdataview *d_dataview;
    void *d_outlet;
    t_atom_long d_rowcount;
};

// The check state of a row id (-1 outside the array), and the program-wide
// state put back as it is at start-up.
t_atom_long jdatatest_checkstate(t_atom_long rowid);
void jdatatest_reset_shared();
// The stored value of row 1 or 3 of column "five".
t_atom_long jdatatest_value5(t_atom_long rowid);

// ---- "fcb" ----

struct t_fcb {
    t_jbox f_box;
    t_jdataview *f_dataview;
    t_atom_long f_rows;
    t_atom_long f_columns;
    double *f_values;           // rows x columns, row-major
    unsigned char *f_selected;  // rows x columns
    void *f_outlet;
};

// A row reference of the table: the row id (1 to the row count).
inline void *row_ref(t_atom_long id) { return reinterpret_cast<void *>(static_cast<intptr_t>(id)); }
inline t_atom_long row_id(void *row) { return static_cast<t_atom_long>(reinterpret_cast<intptr_t>(row)); }

} // namespace zam_testclasses
