// Fuzz target of the sequencer's file readers: the first byte chooses a
// standard MIDI file, a headerless track or a text file; the rest is read.
// What was read is written and read again twice: the second and third
// reading must hold the same messages (the writer's output is read back
// as it was written), and about the same total time.
#include "internals/midi/seq_internal.h"

#include <stdint.h>
#include <stdlib.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using zam_seq::Events;

// The bytes that count of each event that is not a no-op, and the total
// time.
struct Shape {
    std::vector<std::vector<int>> messages;
    uint64_t time = 0;
};

Shape shape(const Events &ev) {
    Shape s;
    bool sysex = false;
    for (const auto &e : ev) {
        s.time += e.delay;
        if (e.b[0] == zam_seq::kNoop && !sysex) continue;
        std::vector<int> m;
        if (e.b[0] == 0xF0 || sysex) {
            sysex = true;
            for (int i = 0; i < 4; i++) {
                m.push_back(e.b[i]);
                if (e.b[i] == 0xF7) {
                    sysex = false;
                    break;
                }
            }
        } else {
            const int n = zam_seq::message_length(e.b[0]);
            for (int i = 0; i < n; i++) m.push_back(e.b[i]);
        }
        s.messages.push_back(m);
    }
    return s;
}

Events reread(const Events &ev, int mode) {
    Events back;
    zam_seq::Report r;
    if (mode == 2) {
        const std::string text = zam_seq::text_write(ev);
        zam_seq::text_read(text.data(), text.size(), back, r);
    } else {
        std::vector<unsigned char> file;
        zam_seq::smf_write(ev, file);
        if (!zam_seq::smf_read(file.data(), file.size(), false, back, r)) abort();
        if (!r.errors.empty() || !r.alerts.empty()) abort();
    }
    return back;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const int mode = data[0] % 3;
    Events ev;
    zam_seq::Report r;
    if (mode == 2) zam_seq::text_read(reinterpret_cast<const char *>(data + 1), size - 1, ev, r);
    else zam_seq::smf_read(data + 1, size - 1, mode == 1, ev, r);
    if (ev.size() > 100000) return 0; // long silences: many no-op events, nothing new to learn
    const Events once = reread(ev, mode);
    const Events twice = reread(once, mode);
    const Shape a = shape(once), b = shape(twice);
    if (a.messages != b.messages) abort();
    const double slack = 10.0 + 6.0 * static_cast<double>(a.messages.size()) + 1e-3 * static_cast<double>(a.time);
    if (std::fabs(static_cast<double>(a.time) - static_cast<double>(b.time)) > slack) abort();
    return 0;
}
