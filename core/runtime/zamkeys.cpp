// Key dispatch from patcher windows: the key listeners hooked to the
// reserved symbols "##keylistener##" and "##keyuplistener##" hear every key
// first; then the keys go out of the built-in key objects' outlets, right to
// left.  Main thread.
#include "zam/zam.h"

extern "C" {
void *g_zam_key_outlets[ZAM_KEYOUT_COUNT] = {nullptr, nullptr, nullptr, nullptr};
void *g_zam_keyup_outlets[ZAM_KEYOUT_COUNT] = {nullptr, nullptr, nullptr, nullptr};
}

namespace {

struct ModBit {
    t_atom_long from, to;
};

constexpr ModBit kModTable[] = {
    {ZAM_KEYMOD_COMMAND, 256}, {ZAM_KEYMOD_SHIFT, 512},   {ZAM_KEYMOD_CAPSLOCK, 1024},
    {ZAM_KEYMOD_OPTION, 2048}, {ZAM_KEYMOD_CONTROL, 4096},
};

void call_listener(t_symbol *hook, t_atom_long character, t_atom_long keycode, t_atom_long modifiers,
                   t_atom_long portable) {
    // Read from the hook registry: a patch cannot bind a listener.
    auto *thing = static_cast<t_object *>(hook_get(hook));
    if (!thing) return;
    auto fn = reinterpret_cast<zam_keylistener_fn>(reinterpret_cast<void *>(thing));
    fn(character, keycode, modifiers, portable);
}

bool any(void *const outs[ZAM_KEYOUT_COUNT]) {
    for (int i = 0; i < ZAM_KEYOUT_COUNT; i++)
        if (outs[i]) return true;
    return false;
}

void send(void *out, t_atom_long n) {
    if (out) outlet_int(out, n);
}

// zam_dokey: the key object's outlets, right to left.
t_atom_long dokey(void *const outs[ZAM_KEYOUT_COUNT], t_atom_long character, t_atom_long keycode,
                  t_atom_long modifiers, t_atom_long portable) {
    if (!any(outs)) return 0;
    if (modifiers & ZAM_KEYMOD_REPEAT) return 0;
    send(outs[ZAM_KEYOUT_PORTABLE], portable);
    send(outs[ZAM_KEYOUT_MODIFIERS], zam_keymodifiers_convert(modifiers));
    if (keycode != -1) send(outs[ZAM_KEYOUT_CODE], keycode);
    if (character != 0) send(outs[ZAM_KEYOUT_CHARACTER], character);
    return 1;
}

// zam_dounicodekey: the listener, then the key objects.
t_atom_long dounicodekey(t_symbol *hook, void *const outs[ZAM_KEYOUT_COUNT], t_atom_long character,
                         t_atom_long keycode, t_atom_long modifiers, t_atom_long portable) {
    call_listener(hook, character, keycode, modifiers, portable);
    return dokey(outs, character, keycode, modifiers, portable);
}

} // namespace

extern "C" {

t_atom_long zam_keymodifiers_convert(t_atom_long modifiers) {
    t_atom_long out = 0;
    for (const ModBit &b : kModTable)
        if (modifiers & b.from) out |= b.to;
    return out;
}

t_atom_long zam_unicodekeydown(t_atom_long character, t_atom_long keycode, t_atom_long modifiers,
                               t_atom_long portable) {
    static t_symbol *const hook = gensym("##keylistener##");
    return dounicodekey(hook, g_zam_key_outlets, character, keycode, modifiers, portable);
}

t_atom_long zam_unicodekeyup(t_atom_long character, t_atom_long keycode, t_atom_long modifiers,
                             t_atom_long portable) {
    static t_symbol *const hook = gensym("##keyuplistener##");
    return dounicodekey(hook, g_zam_keyup_outlets, character, keycode, modifiers, portable);
}

void plug_dokey(t_atom_long character, t_atom_long, t_atom_long modifiers) {
    send(g_zam_key_outlets[ZAM_KEYOUT_MODIFIERS], modifiers);
    send(g_zam_key_outlets[ZAM_KEYOUT_CODE], 255);
    send(g_zam_key_outlets[ZAM_KEYOUT_CHARACTER], static_cast<t_atom_long>(static_cast<unsigned char>(character)));
}

} // extern "C"
