// Named commands of a class, each with an optional enabler, which windows use
// to route menu commands to objects.  The tables are class extras, read-only
// (no locking): commands are added while the class is being built.
#include "zam/zam.h"
#include "zam/zam_typedwrap.h"

namespace {

t_symbol *sym_commandtab() {
    static t_symbol *const s = gensym("commandtab");
    return s;
}
t_symbol *sym_enablertab() {
    static t_symbol *const s = gensym("enablertab");
    return s;
}

// The class's table under key, made (read-only, holding plain function
// pointers that are never freed) when make is set.
t_hashtab *class_table(t_class *c, t_symbol *key, bool make) {
    auto *tab = static_cast<t_hashtab *>(class_extra_lookup(c, key));
    if (tab || !make) return tab;
    tab = hashtab_new(0);
    if (!tab) return nullptr;
    hashtab_flags(tab, ZAM_ITEM_DATA);
    hashtab_readonly(tab, 1);
    if (class_extra_store(c, key, tab) != ZAM_ERR_NONE) {
        object_free(tab);
        return nullptr;
    }
    return tab;
}

t_zam_err lookup(void *x, t_symbol *key, t_symbol *message, method *out) {
    if (!out) return ZAM_ERR_INVALID_PTR;
    *out = nullptr;
    t_class *c = x ? object_class(x) : nullptr;
    t_hashtab *tab = c ? class_table(c, key, false) : nullptr;
    if (!tab) return ZAM_ERR_GENERIC;
    t_object *v = nullptr;
    const t_zam_err err = hashtab_lookup(tab, message, &v);
    *out = reinterpret_cast<method>(v);
    return err;
}

t_atom_long narrow(void *word) { return static_cast<t_atom_long>(reinterpret_cast<t_ptr_int>(word)); }

} // namespace

extern "C" {

t_zam_err class_addcommand(t_class *c, method cmd, method enabler, method handler, const char *message) {
    if (!c || !message || !message[0] || (!cmd && !handler)) return ZAM_ERR_INVALID_PTR;
    t_hashtab *commands = class_table(c, sym_commandtab(), true);
    t_hashtab *enablers = class_table(c, sym_enablertab(), true);
    if (!commands || !enablers) return ZAM_ERR_OUT_OF_MEM;
    class_addmethod(c, handler ? handler : cmd, message, A_GIMMEBACK, 0);
    t_symbol *s = gensym(message);
    if (cmd) hashtab_store(commands, s, reinterpret_cast<t_object *>(cmd));
    if (enabler) hashtab_store(enablers, s, reinterpret_cast<t_object *>(enabler));
    return ZAM_ERR_NONE;
}

t_zam_err object_getcommand(void *x, t_symbol *message, method *out) {
    return lookup(x, sym_commandtab(), message, out);
}

t_zam_err object_getenabler(void *x, t_symbol *message, method *out) {
    return lookup(x, sym_enablertab(), message, out);
}

t_atom_long object_commandenabled(void *x, t_symbol *message) {
    method enabler = nullptr;
    if (object_getenabler(x, message, &enabler) != ZAM_ERR_NONE || !enabler) return 0;
    return narrow(enabler(x, message));
}

t_atom_long object_handlecommand(void *x, t_symbol *message, t_atom_long ac, t_atom *av, t_atom *rv) {
    method cmd = nullptr;
    if (object_getcommand(x, message, &cmd) != ZAM_ERR_NONE || !cmd) return 0;
    if (ac < 0 || !av) ac = 0;
    return narrow(cmd(x, message, static_cast<t_ptr_int>(ac), av, rv));
}

} // extern "C"
