// Symbols and the symbol table (provisional: a locked map).
#include "zam/zam_symbol.h"
#include <mutex>
#include <string>
#include <unordered_map>
#include <cstring>

// Interns strings: gensym returns one t_symbol per distinct text, so callers can compare symbols
// by pointer instead of by characters. The table and its lock are shared by all callers, and
// symbols are never removed, so a returned pointer stays valid. The ps_ globals are null until
// mess_init fills them through gensym.
t_symbol *ps_int, *ps_bang, *ps_float, *ps_list, *ps_set, *ps_in1, *ps_in2, *ps_ft1, *ps_ft2,
    *ps_assist, *ps_anything, *ps_dblclick, *ps_click, *ps_enable, *ps_update, *ps_symbol,
    *ps_monitor, *ps_;

static std::mutex s_lock;
static std::unordered_map<std::string, t_symbol *> *s_table;

extern "C" t_symbol *gensym(const char *name) {
    std::lock_guard<std::mutex> g(s_lock);
    // Created on first use, under the lock, so gensym does not depend on the order in which static
    // objects are constructed.
    if (!s_table) s_table = new std::unordered_map<std::string, t_symbol *>;
    auto it = s_table->find(name);
    if (it != s_table->end()) return it->second;
    auto *s = new t_symbol{strdup(name), nullptr};
    s_table->emplace(name, s);
    return s;
}
extern "C" void mess_init(void) {
    ps_int = gensym("int"); ps_bang = gensym("bang"); ps_float = gensym("float");
    ps_list = gensym("list"); ps_set = gensym("set"); ps_in1 = gensym("in1"); ps_in2 = gensym("in2");
    ps_ft1 = gensym("ft1"); ps_ft2 = gensym("ft2"); ps_assist = gensym("assist");
    ps_anything = gensym("anything"); ps_dblclick = gensym("dblclick"); ps_click = gensym("click");
    ps_enable = gensym("enable"); ps_update = gensym("update"); ps_symbol = gensym("symbol");
    ps_monitor = gensym("monitor"); ps_ = gensym("");
}
extern "C" void mess_free(void) {}
