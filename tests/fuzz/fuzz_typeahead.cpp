// Fuzz target of table type-ahead: the bytes before the first 0 byte are
// the search column's texts, one row a line; each byte after it is a typed
// character (the text typed so far goes to jdataview_keynavigate after each,
// as a table view sends it), 0x01 a pause that ends the search.  Every
// selection must name a row of the model; the cache is also searched after
// rows were removed.
#include "zam/zam.h"

#include "jpatcherlib/tableview/tableview_internal.h"

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct FuzzClient {
    t_object ob;
};
std::vector<std::string> g_texts;

void *fc_text(FuzzClient *, t_symbol *, std::string *row, char *text, t_ptr_int size) {
    strncpy_zero(text, row->c_str(), static_cast<long>(size));
    return nullptr;
}

struct CheckingView : zam_tableview::View {
    void handleNotification(t_jdataview *dv, t_symbol *msg, void *data) override {
        if (msg != gensym("selectcell")) return;
        const auto *d = static_cast<t_celldesc *>(data);
        if (d->row < 0 || d->row >= jdataview_getnumrows(dv)) std::abort();
    }
    t_object *patcherView() const override { return nullptr; }
};
CheckingView g_view;

t_class *client_class() {
    static t_class *c = [] {
        t_class *k = class_new("fuzz_typeahead_client", nullptr, nullptr, sizeof(FuzzClient), nullptr, 0);
        class_addmethod(k, as_method(fc_text), "getcelltext", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    zam_startup();
    jdataview_initclass();
    zam_tableview::set_view_maker([](t_jdataview *) -> zam_tableview::View * { return &g_view; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\0');
    const std::string texts = input.substr(0, split);
    const std::string keys = split == std::string::npos ? std::string() : input.substr(split + 1);
    std::vector<std::string> rows;
    for (size_t start = 0; start <= texts.size() && rows.size() < 256;) {
        const size_t end = texts.find('\n', start);
        rows.push_back(texts.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto *client = static_cast<FuzzClient *>(object_alloc(client_class()));
    t_jdataview *dv = jdataview_new();
    jdataview_setclient(dv, &client->ob);
    t_jcolumn *col = jdataview_addcolumn(dv, gensym("name"), nullptr, 1);
    jdataview_setsearchcolumn(dv, col);
    jdataview_patchervis(dv, nullptr);
    for (auto &r : rows) jdataview_addrow(dv, &r);
    std::string typed;
    size_t n = 0;
    for (char k : keys) {
        if (k == '\x01') {
            typed.clear();
        } else {
            typed += k;
        }
        jdataview_keynavigate(dv, typed.c_str());
        // Halfway, some rows go while the cache stays.
        if (++n == keys.size() / 2 && !rows.empty()) jdataview_deleterow(dv, &rows[rows.size() / 2]);
    }
    object_free(dv);
    object_free(client);
    for (int i = 0; i < 5; i++) sched_dequeue();
    return 0;
}
