// Functions of the older cursor, colour, drawing and window interface that
// older plug-ins still call: most post a bug-level line saying that they
// are not supported, the mouse ones move the pointer, the colour ones
// answer what such code expects, and the trace switch drives the message
// debugger.
#include "core/appshell/keyboard_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam.h"
#include "zam/zam_appoptions.h"
#include "zam/zam_legacy.h"

#include <cstdint>

extern "C" {

// ---- Cursor and mouse. ----

void arrowcursor(void) { bug("arrowcursor: not supported"); }
void waitcursor(void) { bug("waitcursor: not supported"); }
void editcursor(void) { bug("editcursor: not supported"); }
void handcursor(void) { bug("handcursor: not supported"); }
void crosscursor(void) { bug("crosscursor: not supported"); }
void pencilcursor(void) { bug("pencilcursor: not supported"); }
void blankcursor(void) { bug("blankcursor: not supported"); }
void fourgrowcursor(void) { bug("fourgrowcursor: not supported"); }
void twogrowcursor(void) { bug("twogrowcursor: not supported"); }
void diaggrowcursor(void) { bug("diaggrowcursor: not supported"); }
void nocursor(void) { bug("nocursor: not supported"); }

void wind_setcursor(short type) {
    using Cursor = void (*)(void);
    static const Cursor cursors[] = {arrowcursor, waitcursor,  editcursor,     handcursor,    crosscursor,
                                     pencilcursor, blankcursor, fourgrowcursor, twogrowcursor, diaggrowcursor};
    if (type >= 1 && type <= static_cast<short>(sizeof cursors / sizeof cursors[0])) cursors[type - 1]();
}

void movecursor(t_atom_long point) {
    const auto packed = static_cast<uint32_t>(point);
    const auto h = static_cast<int16_t>(static_cast<uint16_t>(packed >> 16));
    const auto v = static_cast<int16_t>(static_cast<uint16_t>(packed & 0xffffu));
    jmouse_setposition_global(h, v);
}

void MoveMouseTo(const t_qdpoint *point) {
    if (point) jmouse_setposition_global(point->h, point->v);
}

// Halves rounded down, also for negative sums.
static t_atom_long centre(short a, short b) {
    const long sum = static_cast<long>(a) + b;
    return static_cast<t_atom_long>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2));
}

void MoveToCenter(const t_qdrect *rect) {
    if (rect) jmouse_setposition_global(centre(rect->left, rect->right), centre(rect->top, rect->bottom));
}

// ---- Colour. ----

void box_color(void *) { bug("box_color: not supported"); }
void forecolor(void *) { bug("forecolor: not supported"); }
void backcolor(void *) { bug("backcolor: not supported"); }
void colorinfo(void *) { bug("colorinfo: not supported"); }

t_atom_long patchline_color(void *, t_atom_long) {
    bug("patchline_color: not supported");
    return 0;
}

short usecolor(void) { return 1; }
short c_usecolor(void) { return 1; }

void box_savecolor(void *buffer, short index) {
    if (!buffer) return;
    t_atom av[3];
    atom_setsym(av, gensym("#B"));
    atom_setsym(av + 1, gensym("color"));
    atom_setlong(av + 2, index);
    binbuf_insert(buffer, nullptr, 3, av);
}

void color_getscreen(short x, short y, unsigned short *red, unsigned short *green, unsigned short *blue) {
    unsigned short rgb[3] = {0, 0, 0};
    if (!zamxdisplay::screen_pixel(x, y, rgb)) rgb[0] = rgb[1] = rgb[2] = 0;
    if (red) *red = rgb[0];
    if (green) *green = rgb[1];
    if (blue) *blue = rgb[2];
}

// ---- Drawing, inspector and hilite. ----

void plug_setloopfun(void *) { bug("plug_setloopfun: no longer supported in zam 5."); }
void drawstr(const char *) { bug("drawstr: no longer supported"); }
void CopyFromGWorld(void *, void *) {}
void *GWorldFromPict(void) { return nullptr; }
void hilite_clearall(void) {}
void hilite_settarget(void) {}
void notify_free(void *) {}
void inspector_open(t_object *x, void *, void *) { object_post(x, "inspector_open() no longer supported"); }

// ---- Menus and scripting. ----

void ToggleMenuBar(short flag) {
    const bool shown = zam_menubarvisible() != 0;
    if (flag && !shown) zam_msg_showmenubar(nullptr, gensym("showmenubar"), 0, nullptr);
    else if (!flag && shown) zam_msg_hidemenubar(nullptr, gensym("hidemenubar"), 0, nullptr);
}

t_atom_long patcher_boxname(t_object *, t_object *box, t_symbol **name) {
    if (!box || !name) return -1;
    t_symbol *v = jbox_get_varname(box);
    *name = v ? v : gensym("");
    return 0;
}

void trace_enable(t_atom_long on) {
    const t_atom_long now = msg_debug_gettrace();
    // Switching on while on already changes nothing: the overdrive lock is
    // taken once per switch on, so that the one switch off releases it.
    if (on && now) return;
    if ((on != 0) == (now != 0)) return;
    if (on) zam_lockoverdrive(nullptr, 0);
    if (!on && msg_debug_canstep()) {
        // The debugger stands at an outlet: it runs on without stopping
        // and switches the trace off itself when the message is done.  The
        // lock is given back now, since the debugger knows nothing of it.
        msg_debug_autocontinue();
        zam_unlockoverdrive(nullptr, 0);
        return;
    }
    // Also redraws the watchpoints, whose marks show the trace state.
    msg_debug_settrace(on ? 1 : 0);
    if (!on) zam_unlockoverdrive(nullptr, 0);
}

} // extern "C"
