// The undo history: recorded messages, named groups of them, and the undo
// and redo stacks of one controller (see include/zam/zam_jundo.h).
#include "zam/zam_jundo.h"

#include "zam/zam.h"

#include <cstddef>
#include <cstring>

// Commands and groups begin alike, so that the name and the serial number
// of either are read the same way.
struct jundo_item {
    t_object ob;
    char *name;
    t_atom_long serialnumber;
};

struct _jundo_command {
    jundo_item item;
    t_symbol *message;
    t_atom_long argc;
    t_atom *argv;
};

struct _jundo_commandgroup {
    jundo_item item;
    t_linklist *items;
};

struct _jundo {
    t_object ob;
    t_object *owner;
    // The stacks as the contexts see them; while an undo (redo) runs, the
    // redo (undo) slot holds the group collecting the inverse and the real
    // stack waits in aside.
    t_jundo_commandgroup *stack[2];
    t_jundo_commandgroup *aside[2];
    t_jundo_context context;
    t_atom_long insideredo;
    t_atom_long insideundo;
    t_atom_long nextserial;
    t_atom_long limit;
};

namespace {

t_atom_long s_default_limit = 0;

struct Syms {
    t_symbol *execute = gensym("execute");
    t_symbol *getname = gensym("getname");
    t_symbol *appendtodictionary = gensym("appendtodictionary");
    t_symbol *undo = gensym("undo");
    t_symbol *undostack = gensym("undostack");
    t_symbol *redostack = gensym("redostack");
    t_symbol *commandgroup = gensym("commandgroup");
    t_symbol *commands = gensym("commands");
    t_symbol *command = gensym("command");
    t_symbol *name = gensym("name");
    t_symbol *message = gensym("message");
    t_symbol *argv = gensym("argv");
    t_symbol *serialnumber = gensym("serialnumber");
};
const Syms &syms() {
    static const Syms s;
    return s;
}

char *copytext(const char *s) {
    if (!s) return nullptr;
    const size_t n = std::strlen(s) + 1;
    auto *p = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
    if (p) std::memcpy(p, s, n);
    return p;
}

void setname(jundo_item *x, const char *name) {
    if (!x) return;
    char *copy = copytext(name);
    if (x->name) sysmem_freeptr(x->name);
    x->name = copy;
}

// ---- Methods. ----

void *command_free(t_jundo_command *x) {
    for (t_atom_long i = 0; i < x->argc; i++)
        if (atom_gettype(x->argv + i) == A_OBJ) object_free(atom_getobj(x->argv + i));
    if (x->argv) sysmem_freeptr(x->argv);
    if (x->item.name) sysmem_freeptr(x->item.name);
    x->argv = nullptr;
    x->item.name = nullptr;
    return nullptr;
}

void *command_execute(t_jundo_command *x, t_object *target) {
    return reinterpret_cast<void *>(static_cast<t_ptr_int>(jundo_command_execute(x, target)));
}

void *item_getname(jundo_item *x) { return x->name; }

// "name" as a string object (the empty text for a nameless item).
void append_name(t_object *d, const char *name) {
    dictionary_appendobject(d, syms().name, static_cast<t_object *>(string_new(name ? name : "")));
}

void *command_appendtodictionary(t_jundo_command *x, t_object *d) {
    t_object *c = dictionary_new();
    if (!c) return nullptr;
    append_name(c, x->item.name);
    dictionary_appendsym(c, syms().message, x->message);
    // Deep copies: the dictionary may outlive the command (the clipboard).
    t_atomarray *shallow = atomarray_new(x->argc, x->argv);
    t_atomarray *args = shallow ? atomarray_clone(shallow) : nullptr;
    if (shallow) object_free(shallow);
    if (args) atomarray_flags(args, ATOMARRAY_FLAG_FREECHILDREN);
    if (args) dictionary_appendatomarray(c, syms().argv, reinterpret_cast<t_object *>(args));
    dictionary_appenddictionary(d, syms().command, c);
    return nullptr;
}

void *group_free(t_jundo_commandgroup *x) {
    if (x->items) object_free(x->items);
    if (x->item.name) sysmem_freeptr(x->item.name);
    x->items = nullptr;
    x->item.name = nullptr;
    return nullptr;
}

void *group_execute(t_jundo_commandgroup *x, t_object *target) {
    linklist_methodall(x->items, syms().execute, target);
    return nullptr;
}

void *group_appendtodictionary(t_jundo_commandgroup *x, t_object *d) {
    t_object *g = dictionary_new();
    if (!g) return nullptr;
    append_name(g, x->item.name);
    dictionary_appenddictionary(d, syms().commandgroup, g);
    const t_atom_long n = linklist_getsize(x->items);
    auto *aa = atomarray_new(0, nullptr);
    if (!aa) return nullptr;
    atomarray_flags(aa, ATOMARRAY_FLAG_FREECHILDREN);
    for (t_atom_long i = 0; i < n; i++) {
        auto *item = static_cast<t_object *>(linklist_getindex(x->items, i));
        t_object *sub = dictionary_new();
        if (!sub) continue;
        object_method(item, syms().appendtodictionary, sub);
        t_atom a;
        atom_setobj(&a, sub);
        atomarray_appendatom(aa, &a);
    }
    dictionary_appendatomarray(d, syms().commands, reinterpret_cast<t_object *>(aa));
    return nullptr;
}

void *history_free(t_jundo *x) {
    for (int i = 0; i < 2; i++) {
        // While a run is under way the real stack waits aside.
        if (x->aside[i]) {
            jundo_commandgroup_free(x->aside[i]);
            x->aside[i] = nullptr;
        }
        if (x->stack[i]) jundo_commandgroup_free(x->stack[i]);
        x->stack[i] = nullptr;
    }
    return nullptr;
}

void add_serial_attr(t_class *c, t_atom_long offset) {
    class_addattr(c, attr_offset_new("serialnumber", gensym("long"), 0, nullptr, nullptr, offset));
}

struct Classes {
    t_class *history = nullptr, *command = nullptr, *group = nullptr;
};

const Classes &classes() {
    static const Classes k = [] {
        Classes c;
        c.history = class_new("jundo", nullptr, as_method(history_free), sizeof(t_jundo), nullptr, 0);
        class_register(gensym("nobox"), c.history);

        c.command = class_new("jundo_command", nullptr, as_method(command_free), sizeof(t_jundo_command), nullptr, 0);
        class_addmethod(c.command, as_method(command_execute), "execute", A_CANT, 0);
        class_addmethod(c.command, as_method(item_getname), "getname", A_CANT, 0);
        class_addmethod(c.command, as_method(command_appendtodictionary), "appendtodictionary", A_CANT, 0);
        add_serial_attr(c.command, offsetof(jundo_item, serialnumber));
        class_register(gensym("nobox"), c.command);

        c.group = class_new("jundo_commandgroup", nullptr, as_method(group_free), sizeof(t_jundo_commandgroup), nullptr, 0);
        class_addmethod(c.group, as_method(group_execute), "execute", A_CANT, 0);
        class_addmethod(c.group, as_method(item_getname), "getname", A_CANT, 0);
        class_addmethod(c.group, as_method(group_appendtodictionary), "appendtodictionary", A_CANT, 0);
        add_serial_attr(c.group, offsetof(jundo_item, serialnumber));
        class_register(gensym("nobox"), c.group);
        syms();
        return c;
    }();
    return k;
}

bool isgroup(t_object *x) { return x && object_class(x) == classes().group; }
bool isitem(t_object *x) { return x && (object_class(x) == classes().group || object_class(x) == classes().command); }

bool validcontext(t_jundo_context c) { return c == JUNDO_CONTEXT_UNDO || c == JUNDO_CONTEXT_REDO; }

// Frees the oldest groups of a real stack beyond the history's limit.
void trim(t_jundo *x, t_jundo_commandgroup *stack) {
    if (x->limit <= 0 || !stack) return;
    while (linklist_getsize(stack->items) > x->limit) linklist_deleteindex(stack->items, linklist_getsize(stack->items) - 1);
}

bool isrealstack(t_jundo *x, int c) { return x->aside[c] == nullptr; }

t_atom_long walk(t_jundo_commandgroup *g, method fn, void *data) {
    const t_atom_long n = linklist_getsize(g->items);
    for (t_atom_long i = 0; i < n; i++) {
        auto *item = static_cast<t_object *>(linklist_getindex(g->items, i));
        if (isgroup(item)) {
            if (walk(reinterpret_cast<t_jundo_commandgroup *>(item), fn, data)) return 1;
        } else if (item && fn(item, data)) {
            return 1;
        }
    }
    return 0;
}

// Undo and redo share their steps; `from` is the stack popped, `to` the
// stack that receives what the run collects.
t_zam_err run(t_jundo *x, int from, int to) {
    t_object *popped = nullptr;
    if (jundo_popcommand(x, static_cast<t_jundo_context>(from), &popped) != 0 || !popped) return -1;
    auto *item = reinterpret_cast<jundo_item *>(popped);
    t_jundo_commandgroup *collect = jundo_commandgroup_new(item->name);
    if (!collect) {
        // Nothing is lost: the group goes back where it was.
        jundo_commandgroup_push(x->stack[from], popped);
        error("jundo: out of memory, nothing %s", from == 0 ? "undone" : "redone");
        return -1;
    }
    collect->item.serialnumber = item->serialnumber;
    x->aside[to] = x->stack[to];
    x->stack[to] = collect;
    if (from == 0) {
        x->context = JUNDO_CONTEXT_REDO;
        x->insideundo = 1;
    } else {
        x->insideredo = 1;
    }
    object_method(popped, syms().execute, x->owner);
    object_free(popped);
    x->stack[to] = x->aside[to];
    x->aside[to] = nullptr;
    if (from == 0) {
        x->insideundo = 0;
        x->context = JUNDO_CONTEXT_UNDO;
    }
    jundo_pushcommand(x, static_cast<t_jundo_context>(to), &collect->item.ob);
    x->insideredo = 0;
    return 0;
}

} // namespace

extern "C" {

void jundo_initclass(void) { classes(); }

// ---- Commands. ----

t_jundo_command *jundo_command_new(const char *name, t_symbol *message, t_atom_long argc, t_atom *argv) {
    if (argc < 0 || (argc > 0 && !argv)) return nullptr;
    auto *x = static_cast<t_jundo_command *>(object_alloc(classes().command));
    if (!x) return nullptr;
    if (argc > 0) {
        x->argv = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(argc) * sizeof(t_atom)));
        if (!x->argv) {
            object_free(x);
            return nullptr;
        }
        std::memcpy(x->argv, argv, static_cast<size_t>(argc) * sizeof(t_atom));
        x->argc = argc;
    }
    x->message = message;
    if (name && !(x->item.name = copytext(name))) {
        // The atoms' objects were handed over: they go with the command.
        object_free(x);
        return nullptr;
    }
    return x;
}

void jundo_command_free(t_jundo_command *x) {
    if (x) object_free(x);
}

void jundo_command_setname(t_jundo_command *x, const char *name) { setname(x ? &x->item : nullptr, name); }
const char *jundo_command_getname(t_jundo_command *x) { return x ? x->item.name : nullptr; }
t_symbol *jundo_command_getmessage(t_jundo_command *x) { return x ? x->message : nullptr; }

t_zam_err jundo_command_getargs(t_jundo_command *x, t_atom_long *argc, t_atom **argv) {
    if (!x || !argc || !argv) return -1;
    *argc = x->argc;
    *argv = x->argv;
    return 0;
}

t_zam_err jundo_command_execute(t_jundo_command *x, t_object *target) {
    if (!x || !target || !x->message) return -1;
    return object_method_typed(target, x->message, x->argc, x->argv, nullptr);
}

// ---- Groups. ----

t_jundo_commandgroup *jundo_commandgroup_new(const char *name) {
    auto *x = static_cast<t_jundo_commandgroup *>(object_alloc(classes().group));
    if (!x) return nullptr;
    x->items = linklist_new();
    if (!x->items || (name && !(x->item.name = copytext(name)))) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void jundo_commandgroup_free(t_jundo_commandgroup *x) {
    if (x) object_free(x);
}

void jundo_commandgroup_setname(t_jundo_commandgroup *x, const char *name) { setname(x ? &x->item : nullptr, name); }
const char *jundo_commandgroup_getname(t_jundo_commandgroup *x) { return x ? x->item.name : nullptr; }

t_zam_err jundo_commandgroup_push(t_jundo_commandgroup *x, t_object *item) {
    if (!x || !item) return -1;
    linklist_insertindex(x->items, item, 0);
    return 0;
}

t_zam_err jundo_commandgroup_append(t_jundo_commandgroup *x, t_object *item) {
    if (!x || !item) return -1;
    return linklist_append(x->items, item) < 0 ? -1 : 0;
}

t_zam_err jundo_commandgroup_pop(t_jundo_commandgroup *x, t_object **item) {
    if (item) *item = nullptr;
    if (!x || !item || linklist_getsize(x->items) == 0) return -1;
    *item = static_cast<t_object *>(linklist_getindex(x->items, 0));
    linklist_chuckindex(x->items, 0);
    return 0;
}

t_atom_long jundo_commandgroup_numcommands(t_jundo_commandgroup *x) { return x ? linklist_getsize(x->items) : 0; }
t_atom_long jundo_commandgroup_getsize(t_jundo_commandgroup *x) { return jundo_commandgroup_numcommands(x); }

t_zam_err jundo_commandgroup_getindex(t_jundo_commandgroup *x, t_atom_long index, t_object **item) {
    if (!item) return -1;
    *item = x ? static_cast<t_object *>(linklist_getindex(x->items, index)) : nullptr;
    return *item ? 0 : -1;
}

t_zam_err jundo_commandgroup_getcommand(t_jundo_commandgroup *x, t_atom_long index, t_object **item) {
    return jundo_commandgroup_getindex(x, index, item);
}

t_zam_err jundo_commandgroup_getargsiftopmatches(t_jundo_commandgroup *x, t_symbol *message, t_atom_long *argc,
                                                 t_atom **argv) {
    if (!x || !message) return -1;
    const t_atom_long n = linklist_getsize(x->items);
    if (n == 0) return -1;
    auto *item = static_cast<t_object *>(linklist_getindex(x->items, n - 1));
    if (!item || isgroup(item)) return 0;
    auto *c = reinterpret_cast<t_jundo_command *>(item);
    if (c->message != message) return 0;
    return jundo_command_getargs(c, argc, argv);
}

t_atom_long jundo_commandgroup_funall_break(t_jundo_commandgroup *x, method fn, void *data) {
    if (!x || !fn) return 0;
    return walk(x, fn, data);
}

t_zam_err jundo_commandgroup_execute(t_jundo_commandgroup *x, t_object *target) {
    if (!x) return -1;
    group_execute(x, target);
    return 0;
}

// ---- Histories. ----

t_jundo *jundo_new(t_object *owner) {
    auto *x = static_cast<t_jundo *>(object_alloc(classes().history));
    if (!x) return nullptr;
    x->owner = owner;
    x->stack[0] = jundo_commandgroup_new("undostack");
    x->stack[1] = jundo_commandgroup_new("redostack");
    x->nextserial = 1;
    x->limit = s_default_limit;
    if (!x->stack[0] || !x->stack[1]) {
        object_free(x);
        return nullptr;
    }
    return x;
}

void jundo_free(t_jundo *x) {
    if (x) object_free(x);
}

t_jundo_commandgroup *jundo_getundostack(t_jundo *x, t_jundo_context context) {
    return x && validcontext(context) ? x->stack[context] : nullptr;
}

t_jundo_context jundo_getcurrentcontext(t_jundo *x) { return x ? x->context : JUNDO_CONTEXT_UNDO; }
t_atom_long jundo_insideundo(t_jundo *x) { return x ? x->insideundo : 0; }
t_atom_long jundo_insideredo(t_jundo *x) { return x ? x->insideredo : 0; }

t_zam_err jundo_pushcommand(t_jundo *x, t_jundo_context context, t_object *item) {
    if (!x || !validcontext(context) || !isitem(item)) return -1;
    if (context == JUNDO_CONTEXT_UNDO && !x->insideredo) {
        t_jundo_commandgroup *redo = x->stack[JUNDO_CONTEXT_REDO];
        if (redo) linklist_clear(redo->items);
        reinterpret_cast<jundo_item *>(item)->serialnumber = x->nextserial++;
    }
    const t_zam_err err = jundo_commandgroup_push(x->stack[context], item);
    if (err == 0 && isrealstack(x, context)) trim(x, x->stack[context]);
    return err;
}

t_zam_err jundo_popcommand(t_jundo *x, t_jundo_context context, t_object **item) {
    if (item) *item = nullptr;
    if (!x || !validcontext(context)) return -1;
    return jundo_commandgroup_pop(x->stack[context], item);
}

t_object *jundo_topcommand(t_jundo *x, t_jundo_context context) {
    t_jundo_commandgroup *s = jundo_getundostack(x, context);
    return s ? static_cast<t_object *>(linklist_getindex(s->items, 0)) : nullptr;
}

const char *jundo_topname(t_jundo *x, t_jundo_context context) {
    t_object *top = jundo_topcommand(x, context);
    return top ? static_cast<const char *>(object_method(top, syms().getname)) : nullptr;
}

t_atom_long jundo_topserialnumber(t_jundo *x, t_jundo_context context) {
    t_object *top = jundo_topcommand(x, context);
    return top ? reinterpret_cast<jundo_item *>(top)->serialnumber : 0;
}

t_atom_long jundo_canundo(t_jundo *x) { return x && linklist_getsize(x->stack[0]->items) > 0 ? 1 : 0; }
t_atom_long jundo_canredo(t_jundo *x) { return x && linklist_getsize(x->stack[1]->items) > 0 ? 1 : 0; }

t_zam_err jundo_undo(t_jundo *x) { return x ? run(x, 0, 1) : -1; }
t_zam_err jundo_redo(t_jundo *x) { return x ? run(x, 1, 0) : -1; }

t_zam_err jundo_appendtodictionary(t_jundo *x, t_object *d) {
    if (!x || !d) return -1;
    t_object *u = dictionary_new();
    if (!u) return -1;
    const t_symbol *keys[2] = {syms().undostack, syms().redostack};
    for (int i = 0; i < 2; i++) {
        t_object *s = dictionary_new();
        if (!s) continue;
        group_appendtodictionary(x->stack[i], s);
        dictionary_appenddictionary(u, const_cast<t_symbol *>(keys[i]), s);
    }
    dictionary_appenddictionary(d, syms().undo, u);
    return 0;
}

void jundo_setlimit(t_jundo *x, t_atom_long limit) {
    if (!x) return;
    x->limit = limit > 0 ? limit : 0;
    for (int i = 0; i < 2; i++)
        if (isrealstack(x, i)) trim(x, x->stack[i]);
}

t_atom_long jundo_getlimit(t_jundo *x) { return x ? x->limit : 0; }
void jundo_setdefaultlimit(t_atom_long limit) { s_default_limit = limit > 0 ? limit : 0; }
t_atom_long jundo_getdefaultlimit(void) { return s_default_limit; }

} // extern "C"
