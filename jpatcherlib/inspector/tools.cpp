// The tool column of an inspector table and the instance attributes.
// Main thread.
#include "jpatcherlib/inspector/inspector_internal.h"

void jinspector_tools_initclass(t_class *) {}
