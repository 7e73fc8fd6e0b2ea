// Opening a collective from disk for the loader, which must know whether
// the collective opened even when its load released it again.
#pragma once

#include "zam/zam.h"

t_xpcoll *zamcoll_open(const char *name, short path, t_fourcc type, short load, short argc, t_atom *argv,
                       bool *opened);
