// Shared pieces of the table-view tests: a view that records every
// notification its model sends (installed as the model's view maker), a
// patcher view stand-in that records "setcontainedcomponent", a client
// object that answers the cell queries from a vector of rows and counts
// the queries, and a fixture that makes a model with that client.
#pragma once

#include "sched_test_support.h"

#include "jpatcherlib/tableview/indexmap_internal.h"
#include "jpatcherlib/tableview/tableview_internal.h"

#include <memory>
#include <string>
#include <vector>

namespace tvtest {

struct Note {
    std::string msg;
    // The -2s remain when the message is not one of the cell messages or came with null data.
    t_celldesc desc{-2, -2, -2};
    // Only the pointer is kept, so it is good for comparing; desc holds the copied contents.
    void *data = nullptr;
};

class RecordingView : public zam_tableview::View {
public:
    RecordingView(t_jdataview *dv, int id) : dv(dv), id(id) {}
    void handleNotification(t_jdataview *model, t_symbol *msg, void *data) override {
        Note n;
        n.msg = msg->s_name;
        n.data = data;
        // Only for these messages is data read as a t_celldesc, and it is copied during the call
        // so that a test can look at it later.
        static const char *cells[] = {"selectcell", "1cellchanged", "rowchanged", "editcell", "rowenabled",
                                      "cellenabled"};
        for (const char *c : cells)
            if (n.msg == c && data) n.desc = *static_cast<t_celldesc *>(data);
        notes.push_back(n);
        if (model != dv) wrongmodel = true;
    }
    void patchervis(t_object *pv) override {
        patcherview = pv;
        // Kept among the notifications under a bracketed name, so that names() also shows when the
        // view was shown relative to them.
        notes.push_back(Note{"<patchervis>", {}, pv});
    }
    // Leaves patcherview as it was and adds no note; only the flag tells.
    void patcherinvis(t_object *) override { invised = true; }
    t_object *patcherView() const override { return patcherview; }
    void deferredInitHack() override { inits++; }
    std::vector<void *> selectedRows() override { return selection; }
    t_atom_long selectedRowCount() override { return static_cast<t_atom_long>(selection.size()); }
    void selectNone() override { selection.clear(); }
    void selectOnly(void *row) override { selection = {row}; }
    t_atom_long sortColumnId() override { return sortid; }
    t_jcolumn *nthColumn(t_atom_long n) override {
        // Any n outside order gives null, which is every n until a test fills order.
        return n >= 0 && static_cast<size_t>(n) < order.size() ? order[static_cast<size_t>(n)] : nullptr;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Note &n : notes) out.push_back(n.msg);
        return out;
    }
    size_t count(const std::string &msg) const {
        size_t k = 0;
        for (const Note &n : notes) k += n.msg == msg;
        return k;
    }

    t_jdataview *dv;
    int id;
    t_object *patcherview = nullptr;
    std::vector<Note> notes;
    std::vector<void *> selection;
    std::vector<t_jcolumn *> order;
    t_atom_long sortid = 0;
    int inits = 0;
    bool invised = false;
    bool wrongmodel = false;
};

// The views made by the maker, in order; owned here (as a patcher view
// would own them).
inline std::vector<std::unique_ptr<RecordingView>> &made_views() {
    static std::vector<std::unique_ptr<RecordingView>> v;
    return v;
}

inline zam_tableview::View *make_view(t_jdataview *dv) {
    auto &v = made_views();
    // The size is read before the view is added, so the first view gets ID 0. The vector holds
    // pointers to the views, so the address returned stays valid as it grows.
    v.push_back(std::make_unique<RecordingView>(dv, static_cast<int>(v.size())));
    return v.back().get();
}

// ---- The patcher view stand-in. ----

struct PatcherView {
    // Comes first, so that a pointer to the struct also serves as the pointer to its object
    // header.
    t_object ob;
    t_object *client;
    void *component;
    int contained;
};

inline void *pv_setcontained(PatcherView *x, t_object *client, void *component) {
    x->client = client;
    x->component = component;
    // Counts calls, including one that passes a null component.
    x->contained++;
    return nullptr;
}

inline t_class *pv_class() {
    // A local static, so the class is made and registered on the first call only and later calls
    // share it.
    static t_class *c = [] {
        t_class *k = class_new("tvtest_patcherview", nullptr, nullptr, sizeof(PatcherView), nullptr, 0);
        class_addmethod(k, as_method(pv_setcontained), "setcontainedcomponent", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

inline PatcherView *new_patcherview() {
    auto *x = static_cast<PatcherView *>(object_alloc(pv_class()));
    x->client = nullptr;
    x->component = nullptr;
    x->contained = 0;
    return x;
}

// ---- The client. ----

struct Row {
    std::string text;
    double value;
    int id;
};

struct Client {
    t_object ob;
    // A pointer, because object_alloc runs no C++ constructor and State holds vectors that need
    // one; the fixture owns the State.
    struct State *state;
};

struct State {
    t_jdataview *dv = nullptr;
    long textcalls = 0, valuecalls = 0;
    std::vector<std::string> calls; // "msg col row-id" of the other messages
    std::vector<int> customorder;   // the custom comparison's order of ids
    t_privatesortrec seen{nullptr, 0, nullptr, nullptr};
    bool sawsortdata = false;
    std::vector<Row *> addwhileasked; // appended to the model, one by each value query
};

// Row 3 in column "name" gives "name 3"; a null column gives "-" and a null row "null".
inline std::string tag(t_symbol *col, void *row) {
    return std::string(col ? col->s_name : "-") + " " + (row ? std::to_string(static_cast<Row *>(row)->id) : "null");
}

inline void *cl_getcelltext(Client *x, t_symbol *col, Row *row, char *text, t_ptr_int size) {
    x->state->textcalls++;
    // Numbers come out with six decimals, so 2.5 reads "2.500000"; a column other than "value"
    // answers the row's text.
    const std::string t = col == gensym("value") ? std::to_string(row->value) : row->text;
    strncpy_zero(text, t.c_str(), static_cast<long>(size));
    return nullptr;
}

inline void *cl_getcellvalue(Client *x, t_symbol *, Row *row, t_atom_long *count, t_atom *argv) {
    x->state->valuecalls++;
    if (!x->state->addwhileasked.empty()) {
        Row *more = x->state->addwhileasked.front();
        // Taken off the list before the row is added, so that a value query made during
        // jdataview_addrow would not add the same row again.
        x->state->addwhileasked.erase(x->state->addwhileasked.begin());
        jdataview_addrow(x->state->dv, more);
    }
    // The column is ignored: the row's number is the answer for each one.
    atom_setfloat(argv, static_cast<t_atom_float>(row->value));
    *count = 1;
    return nullptr;
}

inline void *cl_record2(Client *x, t_symbol *col, void *row, const char *msg) {
    x->state->calls.push_back(std::string(msg) + " " + tag(col, row));
    return nullptr;
}
inline void *cl_selected(Client *x, t_symbol *col, void *row) { return cl_record2(x, col, row, "selected"); }
inline void *cl_begin(Client *x, t_symbol *col, void *row) { return cl_record2(x, col, row, "begin"); }
inline void *cl_end(Client *x, t_symbol *col, void *row) { return cl_record2(x, col, row, "end"); }
// Has no column, so row 3 is recorded as "apply - 3", where cl_applycell would record "apply name
// 3".
inline void *cl_applyrow(Client *x, void *row) { return cl_record2(x, nullptr, row, "apply"); }
inline void *cl_applycell(Client *x, t_symbol *col, void *row) { return cl_record2(x, col, row, "apply"); }
inline void *cl_sortdata(Client *x, t_symbol *col, t_privatesortrec *rec) {
    x->state->sawsortdata = true;
    x->state->seen = *rec;
    (void)col;
    return nullptr;
}
// Clues: a head and a text of the client's own.
inline void *cl_headerclue(Client *, t_jcolumn *col, t_ptr_int kind, const char **name, const char **text,
                           char *ismessage) {
    // Static because the caller gets a pointer into it after the return; the next header clue
    // overwrites it.
    static std::string head;
    head = std::string(jcolumn_getname(col)->s_name) + " header " + std::to_string(kind);
    *name = head.c_str();
    *text = "about the column";
    *ismessage = 0;
    return nullptr;
}
inline void *cl_cellclue(Client *, t_symbol *col, Row *row, const char **name, const char **text, char *ismessage,
                         char *textkind) {
    // Separate from the header's string, so a header clue leaves the last cell clue's text intact.
    static std::string head;
    head = std::string(col->s_name) + " cell " + row->text;
    *name = head.c_str();
    *text = "about the cell";
    *ismessage = 0;
    *textkind = 1;
    return nullptr;
}
// The custom comparison, called as a plain function: descending by id.
inline t_atom_long cl_bydescendingid(void *a, void *b) {
    return static_cast<Row *>(a)->id >= static_cast<Row *>(b)->id;
}

inline t_class *client_class() {
    static t_class *c = [] {
        t_class *k = class_new("tvtest_client", nullptr, nullptr, sizeof(Client), nullptr, 0);
        class_addmethod(k, as_method(cl_getcelltext), "getcelltext", A_CANT, 0);
        class_addmethod(k, as_method(cl_getcellvalue), "getcellvalue", A_CANT, 0);
        class_addmethod(k, as_method(cl_selected), "selected", A_CANT, 0);
        class_addmethod(k, as_method(cl_begin), "beginedit", A_CANT, 0);
        class_addmethod(k, as_method(cl_end), "endedit", A_CANT, 0);
        class_addmethod(k, as_method(cl_applyrow), "applyrow", A_CANT, 0);
        class_addmethod(k, as_method(cl_applycell), "applycell", A_CANT, 0);
        class_addmethod(k, as_method(cl_sortdata), "sortdata", A_CANT, 0);
        class_addmethod(k, as_method(cl_headerclue), "headerclue", A_CANT, 0);
        class_addmethod(k, as_method(cl_cellclue), "cellclue", A_CANT, 0);
        // Registered by name like the others, but its first argument is a row instead of the
        // client.
        class_addmethod(k, as_method(cl_bydescendingid), "bydescendingid", A_CANT, 0);
        class_register(gensym("nobox"), k);
        return k;
    }();
    return c;
}

// A model with a client, rows made from texts and values, and a column
// "name" (text) and "value" (numeric).
class Table : public schedtest::ManualTime {
protected:
    void SetUp() override {
        ManualTime::SetUp();
        jdataview_initclass();
        made_views().clear();
        zam_tableview::set_view_maker(make_view);
        client = static_cast<Client *>(object_alloc(client_class()));
        // Set before the client is connected, since the cell queries follow this pointer without a
        // check.
        client->state = &state;
        dv = jdataview_new();
        state.dv = dv;
        jdataview_setclient(dv, &client->ob);
    }
    void TearDown() override {
        // The model goes first, while its client, patcher views, recording views and rows still
        // exist for anything it sends them. A test that frees the model itself must set dv to
        // null.
        if (dv) object_free(dv);
        for (PatcherView *p : pvs) object_free(p);
        object_free(client);
        zam_tableview::set_view_maker(nullptr);
        made_views().clear();
        ManualTime::TearDown();
    }
    void add_rows(const std::vector<std::pair<std::string, double>> &rows) {
        for (const auto &r : rows) {
            // IDs run on across calls: two rows and then two more get 0, 1 and 2, 3. Each Row has
            // its own allocation because the model is given its address, which must not move when
            // storage grows.
            storage.push_back(std::make_unique<Row>(Row{r.first, r.second, static_cast<int>(storage.size())}));
            jdataview_addrow(dv, storage.back().get());
        }
    }
    Row *row(size_t i) { return storage[i].get(); }
    RecordingView *show() {
        pvs.push_back(new_patcherview());
        jdataview_patchervis(dv, &pvs.back()->ob);
        // The newest view, so this relies on jdataview_patchervis having called make_view.
        return made_views().back().get();
    }
    // The ids of the rows in the model's order.
    std::vector<int> order() {
        std::vector<int> out;
        for (t_atom_long i = 0; i < jdataview_getnumrows(dv); i++)
            out.push_back(static_cast<Row *>(jdataview_id2row(dv, i))->id);
        return out;
    }

    State state;
    Client *client = nullptr;
    t_jdataview *dv = nullptr;
    // Outlives TearDown, as it is destroyed with the fixture, after the model that refers to the
    // rows.
    std::vector<std::unique_ptr<Row>> storage;
    std::vector<PatcherView *> pvs;
};

} // namespace tvtest
