// The depth of patchers: where a patcher stands, how deep a dictionary or a
// live tree nests, and the error of a nesting beyond the limit.
#include "jpatcherlib/patcher/depth_internal.h"

#include "core/data/dictionary_internal.h"
#include "core/files/loader_internal.h"
#include "jpatcherlib/patcher/patcher_internal.h"

#include <algorithm>
#include <vector>

namespace zam_jpatcher {

namespace {

// Bound of the walks up through parents (an associated object may answer
// a parent that leads round).
constexpr int kParentGuard = 4096;

t_atom_long s_refusals = 0;

// A container met on the walk over a dictionary: a dictionary or an atom
// array, with the patcher levels above it.
struct Pending {
    t_object *container;
    t_atom_long levels;
};

struct Walk {
    std::vector<Pending> stack;
    t_atom_long levels = 0; // of the dictionary whose entries are read
    t_atom_long deepest = 0;
};

bool is_dictionary(t_object *o) {
    static t_symbol *const s_dictionary = gensym("dictionary");
    return o && object_classname(o) == s_dictionary;
}
bool is_atomarray(t_object *o) {
    static t_symbol *const s_atomarray = gensym("atomarray");
    return o && object_classname(o) == s_atomarray;
}

void visit(Walk *w, const t_atom *a, t_atom_long levels) {
    if (atom_gettype(a) != A_OBJ) return;
    auto *o = static_cast<t_object *>(atom_getobj(a));
    if (is_dictionary(o) || is_atomarray(o)) {
        w->deepest = std::max(w->deepest, levels);
        w->stack.push_back({o, levels});
    }
}

void visit_entry(t_symbol *key, const t_atom *value, void *arg) {
    static t_symbol *const s_patcher = gensym("patcher");
    auto *w = static_cast<Walk *>(arg);
    visit(w, value, w->levels + (key == s_patcher ? 1 : 0));
}

} // namespace

t_atom_long nesting_depth(t_object *p) {
    t_atom_long depth = 0;
    for (int guard = 0; p && guard < kParentGuard; guard++) {
        if (t_object *parent = jpatcher_get_parentpatcher(p)) {
            depth++;
            p = parent;
            continue;
        }
        t_jpatcher *x = P(p);
        if (x && (x->constructing || x->importing)) return depth + x->nestdepth;
        break;
    }
    return depth;
}

t_atom_long new_patcher_depth() {
    t_object *p = gensym("#P")->s_thing;
    return is_patcher(p) ? nesting_depth(p) + 1 : 0;
}

t_atom_long dictionary_nesting(t_object *d) {
    if (!is_dictionary(d)) return 0;
    Walk w;
    w.stack.push_back({d, 0});
    while (!w.stack.empty() && w.deepest <= kMaxPatcherDepth) {
        const Pending next = w.stack.back();
        w.stack.pop_back();
        if (is_dictionary(next.container)) {
            // Read in place: a walk that asked for the entries one by one
            // would give every compact dictionary of the file (each box's)
            // its tables and entry objects, for as long as it lives.
            w.levels = next.levels;
            zam_dictionary_foreach(reinterpret_cast<t_dictionary *>(next.container), visit_entry, &w);
        } else {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (atomarray_getatoms(next.container, &ac, &av) != 0 || !av) continue;
            for (t_atom_long i = 0; i < ac; i++) visit(&w, av + i, next.levels);
        }
    }
    return w.deepest;
}

namespace {

// The levels below the patchers of the stack, each with the levels above it.
t_atom_long levels_below(std::vector<std::pair<t_object *, t_atom_long>> stack, t_object *top) {
    t_atom_long deepest = 0;
    for (const auto &s : stack) deepest = std::max(deepest, s.second);
    while (!stack.empty() && deepest <= kMaxPatcherDepth) {
        const auto [q, levels] = stack.back();
        stack.pop_back();
        t_jpatcher *x = P(q);
        if (!x) continue;
        for (t_object *box : items_of(x->boxes))
            for (t_object *sub : subpatchers_of(box)) {
                // A tree that refers to itself would never end.
                if (sub == top || sub == q) continue;
                deepest = std::max(deepest, levels + 1);
                stack.push_back({sub, levels + 1});
            }
    }
    return deepest;
}

} // namespace

t_atom_long tree_nesting(t_object *p) { return P(p) ? levels_below({{p, 0}}, p) : 0; }

t_atom_long box_nesting(t_object *box) {
    std::vector<std::pair<t_object *, t_atom_long>> stack;
    if (box)
        for (t_object *sub : subpatchers_of(box)) stack.push_back({sub, 1});
    return levels_below(std::move(stack), nullptr);
}

bool nesting_fits(t_atom_long depth, const char *what, const char *done) {
    if (depth <= kMaxPatcherDepth) return true;
    s_refusals++;
    error("%s: patchers nested deeper than the limit of %ld levels: %s", what && *what ? what : "(patcher)",
          static_cast<long>(kMaxPatcherDepth), done);
    return false;
}

bool new_patcher_fits(t_atom_long depth, t_object *patcherdict) {
    if (depth <= kMaxPatcherDepth) return true;
    if (const char *loading = zam_loader::loading_file()) return nesting_fits(depth, loading, "not opened");
    t_symbol *file = nullptr;
    if (is_dictionary(patcherdict) && dictionary_getsym(patcherdict, gensym("filename"), &file) == 0 && file &&
        *file->s_name)
        return nesting_fits(depth, file->s_name, "not opened");
    return nesting_fits(depth, nullptr, "not made");
}

t_atom_long depth_refusals() { return s_refusals; }

} // namespace zam_jpatcher
