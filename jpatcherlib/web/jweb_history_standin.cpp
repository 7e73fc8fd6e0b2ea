// Stand-in for the browsing history until its owner is built: the box's
// visits go onto a back/forward stack of URL symbols, and nothing else of
// the history exists (no entries, no reports, no files).  Every definition
// is weak; the browsing history's own definitions replace them all.
#include "zam/zam.h"
#include "zam/zam_jweb_history.h"

#define STANDIN extern "C" __attribute__((weak))

STANDIN void jweb_history_init(void) {}
STANDIN t_jweb_history *jweb_history_new(void) { return nullptr; }
STANDIN void jweb_history_free(t_jweb_history *) {}
STANDIN void jweb_history_state_init(t_jweb_histstate *h, t_object *owner, void *outlet) {
    h->history = nullptr;
    h->stack = nullptr;
    h->position = 0;
    h->addtostack = 1;
    h->owner = owner;
    h->outlet = outlet;
}
STANDIN void jweb_history_state_free(t_jweb_histstate *h) {
    if (h->stack) object_free(h->stack);
    h->stack = nullptr;
}
STANDIN t_jweb_history *jweb_history_add(t_jweb_histstate *h, const char *url, t_symbol *) {
    if (!h->stack) {
        h->stack = linklist_new();
        if (!h->stack) return nullptr;
        linklist_flags(h->stack, ZAM_ITEM_REF);
    }
    t_symbol *u = gensym(url ? url : "");
    if (h->addtostack) {
        for (; h->position > 0; h->position--) linklist_chuckindex(h->stack, 0);
        if (linklist_getindex(h->stack, 0) != u) linklist_insertindex(h->stack, u, 0);
    }
    h->addtostack = 1;
    return nullptr;
}
STANDIN void jweb_history_pushtostack(t_jweb_histstate *, t_jweb_history *) {}
STANDIN void jweb_history_canback(t_jweb_histstate *h, char *out) {
    *out = h->stack && linklist_getsize(h->stack) > 0 && h->position != linklist_getsize(h->stack) - 1;
}
STANDIN void jweb_history_canforward(t_jweb_histstate *h, char *out) {
    *out = h->stack && linklist_getsize(h->stack) > 0 && h->position != 0;
}
STANDIN t_symbol *jweb_history_back(t_jweb_histstate *h) {
    if (!h->stack || h->position + 1 >= linklist_getsize(h->stack)) return nullptr;
    return static_cast<t_symbol *>(linklist_getindex(h->stack, ++h->position));
}
STANDIN t_symbol *jweb_history_forward(t_jweb_histstate *h) {
    if (!h->stack || h->position <= 0) return nullptr;
    return static_cast<t_symbol *>(linklist_getindex(h->stack, --h->position));
}
STANDIN void jweb_history_get(t_jweb_histstate *) {}
STANDIN void jweb_history_write(t_jweb_histstate *, t_symbol *, t_atom_long, t_atom *) {}
STANDIN void jweb_history_read(t_jweb_histstate *, t_symbol *, t_atom_long, t_atom *) {}
STANDIN short jweb_history_getpath(void) { return 0; }
STANDIN void jweb_history_sort(t_jweb_histstate *) {}
