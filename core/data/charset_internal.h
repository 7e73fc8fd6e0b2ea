// Kernel-private parts of the text encodings: the converter's layout, its
// class record and the converter's name for each encoding symbol.
#pragma once

#include "zam/zam_charset.h"

#include <cstddef>

extern "C" {

// A converter object: the object header, the iconv descriptor (null when
// none is open) and the iconv names of the source and destination.
struct _charset_converter {
    t_object c_ob;
    void *c_cd;
    const char *c_from;
    const char *c_to;
};

// The "charset_converter" class, made and registered in "nobox" on first
// use (charset_init makes it at start-up); null when it could not be made.
ZAM_EXPORT t_class *charset_converter_class(void);

// The iconv name of an encoding symbol, or null when sym names none.
ZAM_EXPORT const char *charset_iconvname(t_symbol *sym);
}

namespace zam_charset {

// The length of the valid UTF-8 sequence that begins at p, of the at most
// avail bytes there: 1 for an ASCII byte, 2 to 4 for a longer character;
// 0 when the byte at p begins none (a continuation byte, a lead byte that
// is never valid, a sequence cut short or broken, an overlong form, a
// surrogate or a code point above U+10FFFF).
size_t utf8_sequence(const unsigned char *p, size_t avail);

// The character that byte b stands for in Mac Roman (as old text is read),
// written to out in UTF-8 (one to three bytes); its length.
size_t macroman_char(unsigned char b, char out[4]);

} // namespace zam_charset
