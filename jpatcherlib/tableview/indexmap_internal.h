// What the table-view model needs of the row store beyond its interface:
// the capacity of the position array, and sorting by keys read from the
// client outside the store's lock (a snapshot of the rows with the store's
// version, and the new order applied only when nothing changed since).
#pragma once

#include "zam/zam_indexmap.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zam_tableview {

// The number of entries the position array holds before it grows.
size_t indexmap_capacity(t_indexmap *map);
// The references in position order and the store's version (it changes
// with every append, deletion, move, sort and clear).
std::vector<void *> indexmap_snapshot(t_indexmap *map, uint64_t *version);
// Puts the rows in the given order (order[j] = the position, in the
// snapshot, of the row that is to stand at j): false, changing nothing,
// when the store changed since the snapshot of that version.
bool indexmap_apply_order(t_indexmap *map, uint64_t version, const std::vector<size_t> &order);
// The same whatever changed since the snapshot: the snapshot's rows still
// stored come first in the given order, then the rows added since, in
// their order.
void indexmap_apply_order_anyway(t_indexmap *map, const std::vector<void *> &snapshot,
                                 const std::vector<size_t> &order);

} // namespace zam_tableview
