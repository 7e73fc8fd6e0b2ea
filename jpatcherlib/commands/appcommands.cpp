// The interface commands that the "zam" object answers itself: the
// enabling protocol ("updatecommand"), the options the
// Options menu checks, and the table of user-defined command definitions.
#include "core/objects/creation_internal.h"
#include "core/runtime/zamapp_internal.h"
#include "core/runtime/zammessages_internal.h"

#include "zam/zam_appoptions.h"
#include "zam/zam_atomarray.h"
#include "zam/zam_hashtab.h"
#include "zam/zam_inletoutlet.h"
#include "zam/zam_jmenu.h"
#include "zam/zam_jpatcher_oldtext.h"
#include "zam/zam_sched.h"
#include "zam/zam_wiretap.h"
#include "zam/zam.h"

namespace {

// The command definitions: key -> (name -> atom array holding the count of
// arguments after the selector, 0, the selector, then the arguments).
t_hashtab *s_definitions = nullptr;
// The new-object list option ("newobjectlist").
t_atom_long s_newobjectlist = 0;

void *answer(t_atom_long v) { return reinterpret_cast<void *>(static_cast<t_ptr_int>(v)); }

t_atom_long *snaptogrid_flag() {
    return reinterpret_cast<t_atom_long *>(gensym("g_zam_snaptogrid")->s_thing);
}

t_atom_long notify_snap(t_object *patcher, void *) {
    if (patcher) object_method(patcher, gensym("snaptogrid_notify"));
    return 0;
}

t_symbol *sym_of(const t_atom *a) { return atom_gettype(a) == A_SYM ? atom_getsym(a) : nullptr; }

} // namespace

extern "C" {

// "updatecommand" (message, pointer to a long): nonzero enables the item,
// 0 disables it, -1 leaves it.
ZAM_MSG_SIG_CANT(updatecommand) {
    (void)b, (void)c, (void)d;
    auto *msg = static_cast<t_symbol *>(a);
    if (!msg) return answer(-1);
    // The Open Recent list is rebuilt each time its menu opens.
    if (msg == gensym("openrecent")) jmenu_command_invalidate(msg, nullptr, nullptr);
    if (msg == gensym("tracestep") || msg == gensym("tracecontinue") || msg == gensym("traceabort"))
        return answer(msg_debug_canstep() ? 1 : 0);
    if (msg == gensym("tracepause")) return answer(msg_debug_canpause() ? 1 : 0);
    if (msg == gensym("traceenable") || msg == gensym("tracedisable")) {
        jmenu_command_invert(msg, msg_debug_gettrace() ? 1 : 0);
        return answer(1);
    }
    if (msg == gensym("resume")) return answer(sched_isstopped() ? 1 : 0);
    if (msg == gensym("removeallwiretaps")) return answer(wiretap_count());
    // Any other: a number attribute of the same name drives the check mark.
    t_object *z = x ? x : zamobject_get();
    if (!z || !object_attr_get(z, msg)) return answer(-1);
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    if (object_attr_getvalueof(z, msg, &ac, &av) == ZAM_ERR_NONE && ac > 0 && av && atom_gettype(av) == A_LONG)
        jmenu_command_setstate(msg, atom_getlong(av));
    if (av) sysmem_freeptr(av);
    return answer(-1);
}

ZAM_MSG_SIG_GIMME(optionsdirty) {
    (void)x, (void)s, (void)argc, (void)argv;
    g_zam_optionsdirty = 1;
    return nullptr;
}

ZAM_MSG_SIG_GIMME(resume) {
    (void)x, (void)s, (void)argc, (void)argv;
    sched_restart();
    return nullptr;
}

ZAM_MSG_SIG_GIMME(newobjectlist) {
    (void)x, (void)s;
    if (argc < 1 || !argv) return nullptr;
    s_newobjectlist = atom_getlong(argv);
    jmenu_command_setstate(gensym("newobjectlist"), s_newobjectlist);
    return nullptr;
}

// "snaptogrid" value: a change is stored, checked and told to every patcher.
ZAM_MSG_SIG_GIMME(snaptogrid) {
    (void)x, (void)s;
    t_atom_long *flag = snaptogrid_flag();
    if (argc < 1 || !argv || !flag) return nullptr;
    const t_atom_long v = atom_getlong(argv);
    if (v == *flag) return nullptr;
    *flag = v;
    jmenu_command_setstate(gensym("snaptogrid"), v);
    patcher_eachdo(as_method(notify_snap), nullptr);
    return nullptr;
}

// "closeall": every window closes (each dirty one asking to save).
ZAM_MSG_SIG_GIMME(closeall) {
    (void)x, (void)s;
    t_class *c = class_findbyname(gensym("nobox"), gensym("jwind"));
    method fn = c ? class_method(c, gensym("closeall")) : nullptr;
    if (fn && fn != as_method(method_false)) fn(nullptr);
    // Chosen from a menu: the patcher menu bar hears of the item.
    if (argc > 0 && argv && atom_gettype(argv) == A_LONG) interface_menubar_process(atom_getlong(argv));
    return nullptr;
}

// "definecommand" name key selector arguments...
ZAM_MSG_SIG_GIMME(definecommand) {
    (void)x, (void)s;
    if (argc < 3 || !argv) return nullptr;
    t_symbol *name = sym_of(argv), *key = sym_of(argv + 1), *sel = sym_of(argv + 2);
    if (!name || !key || !sel) {
        error("definecommand: the name, key and selector must be symbols");
        return nullptr;
    }
    if (!s_definitions) s_definitions = hashtab_new(0);
    t_object *found = nullptr;
    t_hashtab *table = nullptr;
    if (hashtab_lookup(s_definitions, key, &found) == ZAM_ERR_NONE && found) {
        table = reinterpret_cast<t_hashtab *>(found);
    } else {
        table = hashtab_new(0);
        hashtab_store(s_definitions, key, reinterpret_cast<t_object *>(table));
    }
    const long rest = argc - 3;
    t_atom *block = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>((rest + 3) * sizeof(t_atom))));
    if (!block) return nullptr;
    atom_setlong(block, rest);
    atom_setlong(block + 1, 0);
    atom_setsym(block + 2, sel);
    for (long i = 0; i < rest; i++) block[3 + i] = argv[3 + i];
    t_atomarray *def = atomarray_new(rest + 3, block);
    sysmem_freeptr(block);
    if (!def) return nullptr;
    // A second definition of the name under the key replaces the first.
    hashtab_delete(table, name);
    hashtab_store(table, name, reinterpret_cast<t_object *>(def));
    return nullptr;
}

// "lookupcommand" key name: the definition, an atom array object (its
// atoms: count, 0, selector, arguments), or the empty symbol.
ZAM_MSG_SIG_BACK(lookupcommand) {
    (void)x, (void)s;
    if (!rv) return ZAM_ERR_NONE;
    atom_setsym(rv, gensym(""));
    if (argc < 2 || !argv || !s_definitions) return ZAM_ERR_NONE;
    t_symbol *key = sym_of(argv), *name = sym_of(argv + 1);
    if (!key || !name) return ZAM_ERR_NONE;
    t_object *table = nullptr, *def = nullptr;
    if (hashtab_lookup(s_definitions, key, &table) != ZAM_ERR_NONE || !table) return ZAM_ERR_NONE;
    if (hashtab_lookup(reinterpret_cast<t_hashtab *>(table), name, &def) != ZAM_ERR_NONE || !def)
        return ZAM_ERR_NONE;
    atom_setobj(rv, def);
    return ZAM_ERR_NONE;
}

} // extern "C"
