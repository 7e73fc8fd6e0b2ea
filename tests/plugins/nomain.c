/* A shared library that exports no "main": the loader must refuse it. */
#include "zam/zam.h"

ZAM_EXPORT int testplug_nomain_marker(void) { return 7; }
