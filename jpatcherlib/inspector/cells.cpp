// The inspector's answers to the table's cell queries and the messages of
// its rows.  Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"

void jinspector_cells_initclass(t_class *) {}

void attreditor_cells_initclass(t_class *) {}
