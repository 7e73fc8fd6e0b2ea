// The related-pages index's scan of one folder tree and its reset, for the
// index itself and its tests.
#pragma once

#include "zam/zam_docrelated.h"

// Scans one group below the folder docs (in place of the "docs" folder of
// the search path) and stores it.
void docwindow_buildrelated_in(short docs, const char *folder, const char *suffix, const char *subfolder,
                               const char *namekey, const char *linkkey, t_atom_long refgroup);
// Frees every group and the index.
void docwindow_related_clear();
