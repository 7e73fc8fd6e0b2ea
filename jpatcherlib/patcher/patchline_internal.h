// The patch-cord record and what the cord files share: the record, the
// style table, and the patcher's colour services the cords use.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jpatchline.h"
#include "zam/zam_wiretap.h"

// The midpoints: count points in use out of capacity.
struct jpatchline_trail {
    t_atom_long count;
    t_atom_long capacity;
    t_pt pts[1]; // capacity points
};

struct jpatchline_paintmethod {
    t_jpatchline_paintfn fn;
    double normal;
    double wide;
};

struct _jpatchline {
    t_object ob;
    void *obex;
    t_object *patcher;
    t_object *box1;
    t_atom_long outletnum;
    void *outlet;
    t_object *box2;
    t_object *wiretap;
    t_atom_long inletnum;
    void *inlet;
    jpatchline_trail *trail;
    t_jpath *path;
    t_rect bounds;
    const jpatchline_paintmethod *paintmethod;
    t_atom_long tempmark;
    void *routecontext;
    t_jrgba color;
    char plugged;
    char straightstart;
    char straightend;
    char hidden;
    char pulsate;
    char pulsephase;
    char hascolor;
    char probing;
    char announced; // "newobject" was notified
    double straightthresh;
    t_symbol *defpaintmethod;
};

namespace zam_patchline {

t_class *patchline_class();
// The cord record of a "jpatchline", else null.
t_jpatchline *L(t_object *x);
inline t_object *O(t_jpatchline *x) { return &x->ob; }

// Notifies the patcher's views of the cord.
void notify(t_jpatchline *x, t_symbol *msg);
// Drops the cached path.
void droppath(t_jpatchline *x);
// Grows the trail to hold n points (an existing trail that is large
// enough stays): false when memory runs out.
bool alloctrail(t_jpatchline *x, t_atom_long n);
// The pulse width and colour of a phase (0 to 5).
double pulsewidth(t_atom_long phase);
void pulsecolor(t_jpatchline *x, t_atom_long phase, t_jrgba *c);
// Paints the cord on a context (the paint message's body).
void paint_on(t_jpatchline *x, t_object *view, t_jgraphics *g, t_atom_long selected);
// The registered style of a type, or null.
const jpatchline_paintmethod *paintmethod_for(t_symbol *type);
// Registers the three typed styles.
void register_styles();
// Registers "lineup", "route" and "movementcost" (route.cpp).
void route_addmethods(t_class *c);

} // namespace zam_patchline

ZAM_EXTERN_C_BEGIN
// The patcher's colours: the object default of a colour attribute (left
// unchanged when there is none), and a box colour by its 1-based number.
ZAM_EXPORT void jpatcher_getdefaultcolor(t_object *x, t_symbol *attr, t_jrgba *color);
ZAM_EXPORT void set_jrgba_from_boxcolor_index(t_atom_long index, t_jrgba *color);
ZAM_EXTERN_C_END
