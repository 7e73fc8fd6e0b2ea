// The category tab bar of an inspector window, the colours of categories
// and the remembered choice of a tab.  Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"

void jinspector_tabs_initclass() {}

void objectlist_savetabpreference(t_objectlist *, t_symbol *) {}
