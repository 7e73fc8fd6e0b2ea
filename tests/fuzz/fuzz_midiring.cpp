// Fuzz target of the MIDI input ring: the bytes are a program of appends
// (with lengths up to past the ring's size) and takes.  Every packet taken
// must be the oldest one accepted and not yet taken, byte for byte; a
// packet refused must not disturb the others.
#include "midisystem/ring/midiring_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static t_midiportinfo port;
    static bool ready = [] {
        zam_midi::ring_init();
        port.p_id = 1;
        zam_midi::ring_bindport(1, &port);
        return true;
    }();
    (void)ready;
    zam_midi::ring_reset();
    std::deque<std::vector<unsigned char>> model;
    size_t i = 0;
    unsigned char serial = 0;
    while (i < size) {
        const uint8_t op = data[i++];
        if (op & 1) {
            zam_midi::Taken t;
            const bool got = zam_midi::ring_take(&t, 0);
            if (got != !model.empty()) abort();
            if (got) {
                const std::vector<unsigned char> &want = model.front();
                if (t.port != &port || static_cast<size_t>(t.length) != want.size() ||
                    (t.length && memcmp(t.data, want.data(), want.size())))
                    abort();
                zam_midi::ring_release();
                model.pop_front();
            }
        } else {
            size_t len = op >> 1;
            if (i + 1 < size) {
                len = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) * ((op >> 1) % 4 + 1);
                i += 2;
            }
            std::vector<unsigned char> bytes(len, ++serial);
            if (zam_midi::ring_put(1, bytes.data(), 0, static_cast<t_atom_long>(len), (op & 2) != 0))
                model.push_back(bytes);
        }
    }
    return 0;
}
