// The clipboard's back ends and its text rules, shared by the "clipboard"
// class and the tests.
//
// The clipboard holds flavours: unicode text (UTF-16, "utxt"), byte text
// ("TEXT") and a picture ("PICT", the bytes of an image file).  Each write
// first empties the whole clipboard.  With the system back end the text
// goes to the X11 selection through the toolkit (only text travels there:
// pictures stay in the process); otherwise the flavours live in the
// process, which is what headless tests use.
#pragma once

#include "zam/zam_types.h"

#include <string>

namespace zam_clipboard {

enum Flavour { kUnicodeText = 0, kByteText = 1, kPicture = 2 };

// The data type codes of the "clipboard" messages.
enum : t_atom_long {
    kPlainText = 1,
    kOldText = 2,
    kPatcherDictionary = 4,
    kPictureType = 8,
    kAttributeDictionary = 16,
    kUnknownText = 256,
};

// Raw flavour data; false when the clipboard has none of it.
bool get_flavour(Flavour f, std::string &out);
// Empties the clipboard and puts the one flavour.
void put_flavour(Flavour f, const std::string &data);
void clear();

// The text flavour as UTF-8: unicode text first, else byte text taken
// byte for byte; false when there is neither.
bool read_text(std::string &out);
// Empties the clipboard and puts the UTF-8 text as unicode text.
void write_text(const std::string &utf8);

// UTF-8 to UTF-16 (little-endian bytes) and back; damaged sequences and
// lone surrogates become U+FFFD.
std::string utf8_to_utf16(const std::string &utf8);
std::string utf16_to_utf8(const std::string &utf16);

// The kind of a clipboard text (kPatcherDictionary, kAttributeDictionary,
// kOldText or kUnknownText), and the two tests it is made of: the JSON
// test (kPatcherDictionary, kAttributeDictionary or 0) and the old-text
// test.
t_atom_long classify(const std::string &text);
t_atom_long json_kind(const std::string &text);
bool is_old_text(const std::string &text);
// How many boxes a clipboard text holds: 0, 1 or 2 (more than one).
t_atom_long object_count(const std::string &text);
// The copied text an old text carries after "window clipboard copytext";
// false when it carries none.
bool copy_text(const std::string &text, std::string &out);

} // namespace zam_clipboard
