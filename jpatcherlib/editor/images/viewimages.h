// Pictures of a patcher view: the view's "getimage", "getzoomedimage",
// "getboximage", "doexportimage" and its command "exportimage", added to
// its class.  Main thread only.
#pragma once

#include "zam/zam.h"

namespace zam_editor {
void view_add_image_methods(t_class *c);
}
