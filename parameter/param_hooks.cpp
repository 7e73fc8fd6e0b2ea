// The editor's news for the host application: gestures on parameter boxes,
// the host's items in a parameter box's context menu and the choice among
// them, the selection of a box that is no automated parameter, the device
// under the mouse, and help text shown or cleared in the host's window.
// Every hook returns quietly when the host object it needs is missing.
// Main thread.
#include "parameter/param_face_internal.h"

#include "zam/zam_paramhost.h"

#include <algorithm>

using namespace zam_param;

namespace {

t_symbol *plugdevice() {
    static t_symbol *const s = gensym("##plugdevice##");
    return s;
}

t_symbol *zokf_kernel() {
    static t_symbol *const s = gensym("zokf_kernel");
    return s;
}

t_object *device_of(t_object *x) {
    t_object *device = nullptr;
    object_parameter_getplugdevice(x, &device);
    return device;
}

// The host kernel object, when the host has bound one.
t_object *host_kernel() { return zokf_kernel()->s_thing; }

// The parameter object behind the box's "valueof" and its index (read as a
// float, cut to a long); null without either.
t_param_object *parameter_behind(t_object *box, t_atom_long *index) {
    t_object *valueof = object_attr_get(box, syms().valueof);
    if (!valueof) return nullptr;
    t_param_object *p = object_parameter_getparameter(valueof);
    if (p) *index = static_cast<t_atom_long>(object_attr_getfloat(p, syms().parameter_index));
    return p;
}

void *as_word(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

} // namespace

extern "C" {

void object_parameter_gesture_begin(t_object *x) {
    static t_symbol *const s = gensym("begingesture");
    if (t_object *device = device_of(x)) object_method(device, s);
}

void object_parameter_gesture_end(t_object *x) {
    static t_symbol *const s = gensym("endgesture");
    if (t_object *device = device_of(x)) object_method(device, s);
}

void object_parameter_getcontextmenuitems(t_object *box, t_atom_long *count, t_symbol **items, void *extra,
                                          char *marks) {
    static t_symbol *const s = gensym("contextmenu_items");
    if (!count) return;
    *count = 0;
    t_object *device = device_of(box);
    if (!device || !object_parameter_is_automated(box)) return;
    t_atom_long index = -1;
    if (!parameter_behind(box, &index)) return;
    object_method(device, s, as_word(index), count, items, extra, marks);
    // The device is not told how much room the arrays have.
    *count = std::clamp<t_atom_long>(*count, 0, PARAM_CONTEXTMENU_CAPACITY);
}

void object_parameter_contextaction(t_object *box, t_atom_long item) {
    static t_symbol *const s = gensym("contextmenu_action");
    t_object *device = device_of(box);
    t_atom_long index = -1;
    if (!device || !parameter_behind(box, &index)) return;
    object_method(device, s, as_word(index), as_word(item));
}

void object_parameter_box_selected(t_object *box) {
    static t_symbol *const s = gensym("deviceselected");
    t_object *o = box ? jbox_get_object(box) : nullptr;
    if (!o || object_parameter_is_automated(o)) return;
    if (t_object *device = device_of(o)) object_method(device, s);
}

t_object *object_parameter_deviceundermouse(void) {
    static t_symbol *const jpatcher = gensym("jpatcher");
    t_object *o = jmouse_getobject();
    if (!o) return nullptr;
    if (object_classname(o) != jpatcher) return device_of(o);
    t_object *top = jpatcher_get_toppatcher(o);
    t_object *device = nullptr;
    if (top) object_obex_lookup(top, plugdevice(), &device);
    return device;
}

void object_parameter_clue_clear(void) {
    static t_symbol *const s = gensym("clearhelptext");
    if (t_object *kernel = host_kernel()) object_method(kernel, s, object_parameter_deviceundermouse());
}

void object_parameter_clue_writetext(void *x, const char *headline, const char *text) {
    static t_symbol *const s = gensym("showhelptext");
    t_object *kernel = host_kernel();
    if (!kernel) return;
    if (!x) {
        object_parameter_clue_clear();
        return;
    }
    object_method(kernel, s, headline, text);
}

} // extern "C"
