// Entries for running the kernel inside a host application.
#include "zam/zam_app.h"
#include "zam/zam_startup.h"

#include <atomic>

namespace {
// Forwards a host's idle call to the main tick and keeps three option values, which are stored and
// handed back unchanged. Each is a separate atomic, and null result pointers are skipped when
// reading.
std::atomic<t_atom_long> s_audio{0}, s_midi{0}, s_extra{0};
} // namespace

extern "C" {

void zokf_init(void) {}
void zokf_idle(void) { zam_tick(); }
void plug_init(void) {}
void plug_free(void) {}

void plug_setoptions(t_atom_long audio, t_atom_long midi, t_atom_long extra) {
    s_audio.store(audio);
    s_midi.store(midi);
    s_extra.store(extra);
}

void plug_getoptions(t_atom_long *audio, t_atom_long *midi, t_atom_long *extra) {
    if (audio) *audio = s_audio.load();
    if (midi) *midi = s_midi.load();
    if (extra) *extra = s_extra.load();
}

} // extern "C"
