// Kernel-private parts of the file-type table and the file kinds.
#pragma once

#include "zam/zam_filetype.h"

#include <stddef.h>

extern "C" {

// Turns an item (name in the folder of a path ID) into its absolute POSIX
// name; 0 on success.  Every file access of the file-type code goes through
// this one function, so that it can follow the path table.
typedef t_zam_err (*fileformat_resolver)(const char *name, short path, char *dst, size_t size);

// Installs the resolver (null restores the built-in one, which takes a name
// beginning with '/' as the POSIX name of any folder path ID and refuses
// everything else); returns the previous one.
ZAM_EXPORT fileformat_resolver fileformat_setresolver(fileformat_resolver fn);

// The absolute POSIX name of an item through the current resolver.
t_zam_err fileformat_sysname(const char *name, short path, char *dst, size_t size);

// 1 when the item exists and is a folder.
t_atom_long fileformat_isfolder(const char *name, short path);
}
