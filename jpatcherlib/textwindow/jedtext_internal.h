// The text of the text editor window, without the window: the encoding of
// a text read from outside, its conversion to UTF-8 and the line breaks of
// a saved file.
#pragma once

#include "zam/zam_types.h"

#include <cstddef>
#include <string>

namespace zam_jed {

// The encoding of a text given without one: "utf-8" when it is valid
// UTF-8, else "macroman".
t_symbol *text_encoding(const char *text, size_t len);
// The text as UTF-8: unchanged from "utf-8", converted from any other
// encoding.  false (out empty) when it does not convert.
bool text_to_utf8(const char *text, size_t len, t_symbol *encoding, std::string &out);
// The text as a file holds it: every CR, LF or CR LF pair as one LF, and
// no terminating zero byte.
std::string text_with_lf(const char *text, size_t len);

} // namespace zam_jed
