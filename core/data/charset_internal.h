// Kernel-private parts of the text encodings: the converter's layout, its
// class record and the converter's name for each encoding symbol.
#pragma once

#include "zam/zam_charset.h"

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
