// What the box's order, connection, drop and context-menu code shares with
// the rest of the box files, the tests and the benchmarks.
#pragma once

#include "zam/zam.h"
#include "zam/zam_jbox.h"

#include <functional>
#include <string>
#include <vector>

namespace zam_box {

// Adds the box messages of z-order, drops and the context menu to a box
// class (called by jbox_initclass).
void add_order_messages(t_class *c);

// The "background" attribute's change: the patcher's count of background
// boxes follows, the box goes to the back of its new layer and the views
// hear "background".
void background_changed(t_jbox *b);

// ---- Serving order of one outlet's connections. ----

// A connection's receiver as the ordering sees it: where it stands and
// where it was in the old order.
struct Receiver {
    void *node;
    double x, y;
};

// The order the connections are served in, from the old order: each
// receiver, in the old order, goes in front of the first one already
// placed that stands at least one whole unit to its left (at the same x:
// one whole unit above it), else at the end.  Right to left, then bottom
// to top; receivers that compare equal keep their order.  When every
// place is a whole number this is a stable sort (n log n); otherwise,
// since places less than a unit apart compare equal and the order is then
// no sort order, the insertion itself runs over blocks that are passed
// over when they cannot hold the place (about n times its square root).
void order_receivers(std::vector<Receiver> &r);
// The same order made by insertion alone, for every input.
void order_receivers_by_insertion(std::vector<Receiver> &r);

// ---- The context menu of a box in a locked patcher. ----

struct ContextMenuItem {
    std::string text;    // empty for a separator
    bool separator = false;
    bool checked = false;
    int number = 0;      // 1-based item number; 0 for a separator
};

struct ContextMenu {
    std::vector<ContextMenuItem> items;
    t_symbol *fontname = nullptr;
    double fontsize = 10.5;
    t_jrgba text{}, background{}, highlightedtext{}, highlightedbackground{};
    t_object *box = nullptr, *view = nullptr;
    t_pt point{0, 0}; // the context click, relative to the box
};

// Shows the menu and answers the chosen item number, 0 when nothing was
// chosen.  Without a runner set, show_context_menu shows it.
using ContextMenuRunner = std::function<int(const ContextMenu &)>;
void set_context_menu_runner(ContextMenuRunner fn);
// The styled pop-up menu (jpopupmenu) with the model's font and colours,
// next to the box in the view (at the pointer when either is missing).
int show_context_menu(const ContextMenu &m);

} // namespace zam_box
