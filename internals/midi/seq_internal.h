// Kernel-private parts of the sequencer: its event list and the readers
// and writers of its files (standard MIDI files of format 0, the headerless
// track form, and text files), kept apart from the object so that the fuzz
// target and the benchmarks reach them directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zam_seq {

// One event: a delay in ms from the event before, and up to four bytes
// (a channel or system message, four bytes of a system-exclusive message,
// or 0xFE first for a no-op that only carries time).
struct Event {
    uint16_t delay;
    unsigned char b[4];
};

using Events = std::vector<Event>;

constexpr unsigned char kNoop = 0xFE;
constexpr uint32_t kMaxDelay = 65535;
// A file holding more events than this is read up to here.
constexpr size_t kMaxEvents = size_t(1) << 22;

// The bytes of a system message 0xF1 to 0xFF, its status included.
int system_length(unsigned char status);
// The bytes of a message that starts with the status byte (channel or
// system; 0 for data bytes and 0xF0).
int message_length(unsigned char status);

// Appends an event delayed by ms, with no-op events for each whole
// 65,535 ms first.
// With a limit (the readers pass kMaxEvents), a silence stops adding
// no-op events there and the event is dropped: one huge delay in a file
// cannot make more events than the reader's limit allows.
void push_delayed(Events &ev, uint64_t ms, const unsigned char *bytes, int n, size_t limit = SIZE_MAX);

// What reading found wrong: console errors and alerts, in order, each
// text holding one "%s" for the file's name.
struct Report {
    std::vector<std::string> errors;
    std::vector<std::string> alerts;
};

// Reads a standard MIDI file, or with headerless a bare track at division
// 96, appending to ev.  False when the header is refused (nothing read);
// damage further on ends reading with what was read kept and a report.
bool smf_read(const unsigned char *data, size_t size, bool headerless, Events &ev, Report &r);
// A format-0 file of one track at division 96 and 120 beats per minute.
void smf_write(const Events &ev, std::vector<unsigned char> &out);

// The text form: one line per event, "time bytes ...;", time absolute.
std::string text_write(const Events &ev);
// False when nothing could be read; damage ends reading with a report.
bool text_read(const char *text, size_t size, Events &ev, Report &r);

} // namespace zam_seq
