// The resampler's tables, for its tests.
#pragma once

#include "zam/zam_bitwrap.h"

// Entries of the filter's table (0 for an unknown filter or before
// bitwrap_init); the table is built at its first call, and *table points at
// its entries when given.
long bitwrap_table_size(t_bitwrap_filter f, const double **table = nullptr);
