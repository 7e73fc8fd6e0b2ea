// Class categories: a sorted list of category records, each with a sorted
// list of class-name symbols; made by the first "oblist".
#include "zam/zam_finder.h"

#include "zam/zam_linklist.h"
#include "zam/zam_post.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <strings.h>

#include <mutex>
#include <vector>

namespace {

// Filed in s_categories only after both fields are set, so code that walks the list under s_lock
// uses name and classes without null checks.
struct Category {
    t_linklist *classes;
    t_symbol *name;
};

// Null until finder_symaddclass first gets both a category and a class name. Its records stay
// filed once added, which lets a Category pointer found under the lock be used until the lock
// ends.
t_linklist *s_categories = nullptr;
// Guards s_categories and the class lists in its records. The helpers in this namespace take no
// lock themselves and rely on their caller; std::mutex is not recursive, so locking again inside
// them would deadlock.
std::mutex s_lock;

// Strictly less, ignoring case: names that differ only in case answer 0 both ways, which is what
// makes insert_sorted step past its equals.
t_atom_long sym_before(void *a, void *b) {
    return strcasecmp(static_cast<t_symbol *>(a)->s_name, static_cast<t_symbol *>(b)->s_name) < 0;
}
t_atom_long cat_before(void *a, void *b) {
    return strcasecmp(static_cast<Category *>(a)->name->s_name, static_cast<Category *>(b)->name->s_name) < 0;
}

// Inserts before the first item that sorts after the new one, so that
// equal names keep the order they were filed in.
void insert_sorted(t_linklist *l, void *item, t_atom_long (*before)(void *, void *)) {
    // With "alpha", "beta", "gamma" filed, "Beta" is not before index 0 or 1 but is before index
    // 2, so it lands between "beta" and "gamma".
    const t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; ++i) {
        if (before(item, linklist_getindex(l, i))) {
            linklist_insertindex(l, item, i);
            return;
        }
    }
    linklist_append(l, item);
}

void finder_init() {
    // Makes repeated calls harmless. If linklist_new fails the pointer stays null, and the next
    // add tries again.
    if (s_categories) return;
    s_categories = linklist_new();
    if (s_categories) linklist_flags(s_categories, ZAM_ITEM_DATA);
}

// Matches by symbol pointer, not by text, so "Audio" and "audio" are two categories even though
// they sort as equals.
Category *find(t_symbol *name) {
    const t_atom_long n = linklist_getsize(s_categories);
    for (t_atom_long i = 0; i < n; ++i) {
        auto *c = static_cast<Category *>(linklist_getindex(s_categories, i));
        if (c->name == name) return c;
    }
    return nullptr;
}

// Copies the symbol pointers into a sysmem block that passes to the caller. Count and array are
// cleared first, so an empty result (answer 0) and a failed allocation both leave 0 and null.
t_zam_err hand_out(const std::vector<t_symbol *> &syms, t_atom_long *count, t_symbol ***array) {
    *count = 0;
    *array = nullptr;
    if (syms.empty()) return 0;
    auto *a = static_cast<t_symbol **>(sysmem_newptr(static_cast<t_ptr_size>(syms.size() * sizeof(t_symbol *))));
    if (!a) return ZAM_ERR_OUT_OF_MEM;
    for (size_t i = 0; i < syms.size(); ++i) a[i] = syms[i];
    *array = a;
    *count = static_cast<t_atom_long>(syms.size());
    return 0;
}

std::vector<t_symbol *> symbols_of(t_linklist *l) {
    std::vector<t_symbol *> out;
    const t_atom_long n = linklist_getsize(l);
    for (t_atom_long i = 0; i < n; ++i) out.push_back(static_cast<t_symbol *>(linklist_getindex(l, i)));
    return out;
}

} // namespace

extern "C" {

// Answers 0 even when nothing was filed. A category is made on its first use; a class filed twice
// under it is listed twice.
t_zam_err finder_symaddclass(void *, t_symbol *category, t_symbol *classname, t_symbol *) {
    if (!category || !classname) return 0;
    std::lock_guard<std::mutex> g(s_lock);
    finder_init();
    if (!s_categories) return 0;
    Category *c = find(category);
    if (!c) {
        c = static_cast<Category *>(sysmem_newptrclear(sizeof(Category)));
        if (!c) return 0;
        c->name = category;
        c->classes = linklist_new();
        if (!c->classes) {
            // The record is not in any list yet, so this is the last pointer to it.
            sysmem_freeptr(c);
            return 0;
        }
        linklist_flags(c->classes, ZAM_ITEM_DATA);
        // Must follow the setting of name, which cat_before reads.
        insert_sorted(s_categories, c, cat_before);
    }
    insert_sorted(c->classes, classname, sym_before);
    return 0;
}

void finder_addclass(void) {}

t_zam_err finder_getcategories(t_atom_long *count, t_symbol ***array) {
    if (!count || !array) return ZAM_ERR_GENERIC;
    std::lock_guard<std::mutex> g(s_lock);
    std::vector<t_symbol *> names;
    const t_atom_long n = linklist_getsize(s_categories);
    for (t_atom_long i = 0; i < n; ++i) names.push_back(static_cast<Category *>(linklist_getindex(s_categories, i))->name);
    return hand_out(names, count, array);
}

t_zam_err finder_getclasses(t_symbol *category, t_atom_long *count, t_symbol ***array) {
    if (!count || !array) return ZAM_ERR_GENERIC;
    std::lock_guard<std::mutex> g(s_lock);
    // An unknown category is no error: the caller gets 0 with an empty result.
    Category *c = s_categories ? find(category) : nullptr;
    return hand_out(c ? symbols_of(c->classes) : std::vector<t_symbol *>{}, count, array);
}

t_zam_err finder_getcategories_forclassname(t_symbol *classname, t_atom_long *count, t_symbol ***array) {
    if (!count || !array) return ZAM_ERR_GENERIC;
    std::lock_guard<std::mutex> g(s_lock);
    std::vector<t_symbol *> names;
    const t_atom_long n = linklist_getsize(s_categories);
    for (t_atom_long i = 0; i < n; ++i) {
        auto *c = static_cast<Category *>(linklist_getindex(s_categories, i));
        // The index is negative when the symbol is not in the list. The search is by pointer, so
        // the class name must match in case too.
        if (linklist_objptr2index(c->classes, classname) >= 0) names.push_back(c->name);
    }
    return hand_out(names, count, array);
}

void finder_test(void) {
    std::vector<std::pair<t_symbol *, std::vector<t_symbol *>>> all;
    {
        // The names are copied under the lock and posted after this block ends, so post runs
        // without s_lock held.
        std::lock_guard<std::mutex> g(s_lock);
        const t_atom_long n = linklist_getsize(s_categories);
        for (t_atom_long i = 0; i < n; ++i) {
            auto *c = static_cast<Category *>(linklist_getindex(s_categories, i));
            all.push_back({c->name, symbols_of(c->classes)});
        }
    }
    for (auto &c : all) {
        post("cat: %s", c.first->s_name);
        for (t_symbol *s : c.second) post(" %s", s->s_name);
    }
}

} // extern "C"
