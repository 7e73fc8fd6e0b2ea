// "key" and "keyup": the key presses and releases of patcher windows.  The
// kernel's key dispatch sends each key through four process-wide outlets
// per class (owned by no object, made with the first object of the class);
// every object's four outlets are joined to them, so each key leaves every
// object.  Main thread.
#include "internals/builtin_internal.h"

#include "core/objects/creation_internal.h"
#include "zam/zam_app.h"

using namespace zam_builtin;

namespace {

struct t_key {
    t_object ob;
    void *obex;
    void *out[ZAM_KEYOUT_COUNT]; // character, key code, modifiers, portable code
    void **shared;               // the class's process-wide outlets
};

t_class *s_key_class = nullptr, *s_keyup_class = nullptr;

const char *const kPressed[ZAM_KEYOUT_COUNT] = {
    "ASCII Code of Key Pressed", "Platform-Specific Keyboard Code of Key Pressed", "Modifier Keys of Key Pressed",
    "Platform-Independent Keyboard Code of Key Pressed"};
const char *const kReleased[ZAM_KEYOUT_COUNT] = {
    "ASCII Code of Key Released", "Platform-Specific Keyboard Code of Key Released", "Modifier Keys of Key Released",
    "Platform-Independent Keyboard Code of Key Released"};

void key_assist(t_key *x, void *, t_atom_long m, t_atom_long a, char *dst) {
    if (m != kAssistOutlet || a < 0 || a >= ZAM_KEYOUT_COUNT) return;
    assist(dst, "%s", (x->shared == g_zam_keyup_outlets ? kReleased : kPressed)[a]);
}

void key_free(t_key *x) {
    critical_enter(0);
    for (int i = 0; i < ZAM_KEYOUT_COUNT; i++)
        if (x->shared && x->shared[i] && x->out[i]) outlet_rm(x->shared[i], x->out[i]);
    critical_exit(0);
}

void *key_box_new(t_symbol *, long, t_atom *);
void *keyup_box_new(t_symbol *, long, t_atom *);

t_class *make_class(const char *name, method mnew) {
    t_class *c = class_new(name, mnew, as_method(key_free), sizeof(t_key), nullptr, A_GIMME, 0);
    if (!c) return nullptr;
    class_obexoffset_set(c, offsetof(t_key, obex));
    class_addmethod(c, as_method(key_assist), "assist", A_CANT, 0);
    // A marker: the object uses the keyboard.
    class_addmethod(c, as_method(method_true), "(keyboard)", A_CANT, 0);
    class_register(gensym("box"), c);
    return c;
}

void *key_make(t_class **cls, const char *name, void **shared) {
    if (!*cls) *cls = make_class(name, as_method(shared == g_zam_keyup_outlets ? keyup_box_new : key_box_new));
    if (!*cls) return nullptr;
    auto *x = static_cast<t_key *>(object_alloc(*cls));
    if (!x) return nullptr;
    x->shared = shared;
    for (int i = ZAM_KEYOUT_COUNT - 1; i >= 0; i--) x->out[i] = intout(x);
    critical_enter(0);
    for (int i = 0; i < ZAM_KEYOUT_COUNT; i++) {
        if (!shared[i]) shared[i] = intout(nullptr);
        if (shared[i] && x->out[i]) outlet_add(shared[i], x->out[i]);
    }
    critical_exit(0);
    return x;
}

void *key_box_new(t_symbol *, long, t_atom *) { return key_make(&s_key_class, "key", g_zam_key_outlets); }
void *keyup_box_new(t_symbol *, long, t_atom *) { return key_make(&s_keyup_class, "keyup", g_zam_keyup_outlets); }

} // namespace

extern "C" {

void *key_new(void) { return key_box_new(nullptr, 0, nullptr); }

void *keyup_new(void) { return keyup_box_new(nullptr, 0, nullptr); }

} // extern "C"
