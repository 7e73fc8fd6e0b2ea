// Sorting a table-view model's rows by a column, and type-ahead.
//
// Numeric and textual sorts read each row's key from the client once, then
// sort the keys with the row store's merge sort, which asks the same
// comparisons in the same order as sorting the rows by asking the client
// twice per comparison: the order, equal rows included, is the same, for
// n client calls instead of about 2 n log n.  Ascending numeric order takes
// the right row of two equal ones (so equal values come out later row
// first in each merge); descending numeric and both textual orders keep
// equal rows in their order.  The keys are read outside the store's lock,
// so that the client may use the model while it answers; should the store
// change meanwhile (rows appended from another thread or by the client),
// the keys are read again, and on the last try the rows that were read
// come first in their sorted order, then the rows added since.
//
// Type-ahead keeps a cache of the search column's texts (31 bytes,
// upper-cased, sorted case-insensitively with equal keys in row order) from
// the first typed character to the next pause, and walks it once per key.
#include "zam/zam.h"
#include "zam/zam_jdataview.h"

#include "jpatcherlib/tableview/indexmap_internal.h"
#include "jpatcherlib/tableview/mergesort_internal.h"
#include "jpatcherlib/tableview/tableview_internal.h"

#include <cctype>
#include <cstring>
#include <numeric>
#include <string>
#include <strings.h>

namespace zam_tableview {

namespace {

// The record of the sort that runs (sorts happen on the main thread only).
t_privatesortrec s_sortrec = {nullptr, 0, nullptr, nullptr};

constexpr int kKeyTries = 3;

float value_of(t_jdataview *dv, t_symbol *col, void *row) {
    t_atom a;
    atom_setlong(&a, 0);
    t_atom_long count = 1;
    jdataview_getcellvalue(dv, col, row, &count, &a);
    return static_cast<float>(atom_getfloat(&a));
}

std::string text_of(t_jdataview *dv, t_symbol *col, void *row) {
    char buf[512];
    buf[0] = 0;
    jdataview_getcelltext(dv, col, row, buf, sizeof buf);
    return buf;
}

bool numeric_before(bool fwd, float a, float b) { return fwd ? a < b : !(b > a); }

int text_compare(bool casesensitive, const char *a, const char *b) {
    return casesensitive ? std::strcmp(a, b) : strcasecmp(a, b);
}

bool text_before(bool fwd, int cmp) { return fwd ? cmp <= 0 : cmp >= 0; }

// Reads the keys and sorts them; the order is applied when the store did
// not change meanwhile, or, on the last try, whatever changed.
template <class Key, class Read, class Before>
bool sort_by_keys(t_indexmap *rows, Read read, Before before, bool last) {
    uint64_t version = 0;
    const std::vector<void *> refs = indexmap_snapshot(rows, &version);
    std::vector<Key> keys;
    keys.reserve(refs.size());
    for (void *r : refs) keys.push_back(read(r));
    std::vector<size_t> order(refs.size());
    std::iota(order.begin(), order.end(), size_t(0));
    bottom_up_merge_sort(order.data(), order.size(),
                         [&](size_t i, size_t j) { return before(keys[i], keys[j]); });
    if (indexmap_apply_order(rows, version, order)) return true;
    if (last) indexmap_apply_order_anyway(rows, refs, order);
    return last;
}

void sort_rows(t_jdataview *dv, Model *m, t_jcolumn *col, bool fwd) {
    t_symbol *name = col->name;
    const bool cs = col->casesensitive != 0;
    for (int attempt = 0; attempt < kKeyTries; attempt++) {
        const bool last = attempt == kKeyTries - 1;
        const bool done =
            col->numeric
                ? sort_by_keys<float>(
                      m->rows, [&](void *r) { return value_of(dv, name, r); },
                      [fwd](float a, float b) { return numeric_before(fwd, a, b); }, last)
                : sort_by_keys<std::string>(
                      m->rows, [&](void *r) { return text_of(dv, name, r); },
                      [fwd, cs](const std::string &a, const std::string &b) {
                          return text_before(fwd, text_compare(cs, a.c_str(), b.c_str()));
                      },
                      last);
        if (done) return;
    }
}

// ---- Type-ahead. ----

void build_navcache(t_jdataview *dv, Model *m) {
    const t_atom_long n = jdataview_getnumrows(dv);
    if (n <= 0) return;
    m->navcache.clear();
    m->navcache.reserve(static_cast<size_t>(n));
    for (t_atom_long p = 0; p < n; p++) {
        void *row = jdataview_id2row(dv, p);
        char buf[512];
        buf[0] = 0;
        jdataview_getcelltext(dv, m->searchcolumn->name, row, buf, sizeof buf);
        NavEntry e;
        std::memset(e.key, 0, sizeof e.key);
        for (size_t i = 0; i < sizeof e.key - 1 && buf[i]; i++)
            e.key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[i])));
        e.row = row;
        m->navcache.push_back(e);
    }
    bottom_up_merge_sort(m->navcache.data(), m->navcache.size(),
                         [](const NavEntry &a, const NavEntry &b) { return strcasecmp(a.key, b.key) <= 0; });
    m->hascache = true;
}

// The entry the typed key selects, or -1.
long search_navcache(const std::vector<NavEntry> &cache, const char *text) {
    char key[64];
    size_t keylen = 0;
    for (; keylen < sizeof key - 1 && text[keylen]; keylen++)
        key[keylen] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[keylen])));
    key[keylen] = 0;
    if (cache.empty() || keylen == 0) return -1;
    long best = -1, count = 0;
    size_t bestlen = 0;
    unsigned char prevfirst = 0;
    const auto first = static_cast<unsigned char>(key[0]);
    for (size_t i = 0; i < cache.size(); i++) {
        const char *ek = cache[i].key;
        for (size_t j = 0; j < keylen; j++) {
            if (key[j] != ek[j]) {
                if (j < bestlen && best != -1 && best != static_cast<long>(i)) goto walked;
                break;
            }
            if (j >= bestlen) {
                best = static_cast<long>(i);
                bestlen = j + 1;
            }
        }
        const auto efirst = static_cast<unsigned char>(ek[0]);
        if (count > 0 && best == -1 && first <= efirst && first >= prevfirst) {
            best = static_cast<long>(i);
            bestlen = 0;
        }
        prevfirst = efirst;
        count++;
    }
walked:
    if (best != -1) return best;
    if (first <= static_cast<unsigned char>(cache.front().key[0])) return 0;
    if (first >= static_cast<unsigned char>(cache.back().key[0])) return static_cast<long>(cache.size()) - 1;
    return -1;
}

} // namespace

void free_navcache(Model *m) {
    m->navcache.clear();
    m->navcache.shrink_to_fit();
    m->hascache = false;
}

} // namespace zam_tableview

using namespace zam_tableview;

extern "C" {

void jdataview_sort(t_jdataview *dv, t_symbol *colname, t_atom_long fwd) {
    Model *m = model(dv);
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (!m || !col || !col->sortable) return;
    const t_atom_long dir = fwd ? 1 : 0;
    s_sortrec = t_privatesortrec{col, static_cast<char>(dir), m->client, dv};
    if (col->customsort) {
        method f = client_method(m->client, col->customsort);
        if (f) {
            object_method(m->client, gensym("sortdata"), col->name, &s_sortrec);
            if (!col->overridesort) indexmap_sort(m->rows, fn_cast<t_cmpfn>(f));
        }
    } else {
        sort_rows(dv, m, col, dir != 0);
    }
    col->sortdirection = dir;
    s_sortrec = t_privatesortrec{nullptr, 0, nullptr, nullptr};
}

void jdataview_sortcolumn(t_jdataview *dv, t_symbol *colname, t_atom_long fwd) {
    t_jcolumn *col = jdataview_getnamedcolumn(dv, colname);
    if (!col) return;
    col->sortdirection = fwd ? 1 : 0;
    notify(dv, "sortcolumn", col);
}

void jdataview_resort(t_jdataview *dv) { notify(dv, "resort", nullptr); }

t_atom_long jdataview_getsortcolumn(t_jdataview *dv) {
    View *v = first_view(dv);
    return v ? v->sortColumnId() : 0;
}

void jdataview_setsearchcolumn(t_jdataview *dv, t_jcolumn *col) {
    if (Model *m = model(dv)) m->searchcolumn = col;
}

t_jcolumn *jdataview_getsearchcolumn(t_jdataview *dv) {
    Model *m = model(dv);
    return m ? m->searchcolumn : nullptr;
}

t_atom_long jdataview_keynavigate(t_jdataview *dv, const char *text) {
    Model *m = model(dv);
    if (!m || !m->searchcolumn) return 0;
    if (!text || !*text) {
        free_navcache(m);
        return 0;
    }
    if (!m->hascache) build_navcache(dv, m);
    if (!m->hascache) return 0;
    const long found = search_navcache(m->navcache, text);
    if (found < 0) return 0;
    void *row = m->navcache[static_cast<size_t>(found)].row;
    // A row removed since the cache was made is not handed to the client.
    if (jdataview_row2id(dv, row) < 0) return 0;
    t_symbol *name = m->searchcolumn->name;
    jdataview_forcecellvisible(dv, name, row);
    jdataview_selectcell(dv, name, row);
    return 0;
}

} // extern "C"
