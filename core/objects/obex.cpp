// The object-extension system's start-up and shutdown, its shared message
// entries, and its two small service classes: method objects and object
// references (with the hidden obex container of objects without inlets).
#include "core/objects/obex_internal.h"

#include "core/data/containers_internal.h"

#include "zam/zam_message.h"
#include "zam/zam_objmethod.h"
#include "zam/zam_parameter.h"
// The graphics classes registered here: the offscreen drawing service's
// and the picture class.
#include "zam/zam_qtimage.h"
#include "zam/zam_sketch.h"
#include "zam/zam_post.h"
#include "zam/zam_strutil.h"
#include "zam/zam_refpage.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

// ---- Services of other subsystems that obex_init and obex_shutdown call. ----
//
// Each is defined here weakly, doing nothing, until its subsystem defines it.
extern "C" {
// Parameters: the host colour registry's shutdown.
void parameter_free(void);
}

// ---- Classes and tables of the other kernel layers, in start-up order. ----
//
// Bound weakly: a layer that is not there yet is skipped.
extern "C" {
// Starts the object system once per process and supplies the small classes it relies on. Each of
// these is built by a getter on its first call and kept in a function-local static, so the
// constructors and obex_init share one class pointer. obex_init works in a fixed order: message
// entries and symbols, then namespaces, then the classes registered in them. A method object holds
// its own copy of a t_messlist entry, and the exported accessors check an object's class before
// they touch that copy.
__attribute__((weak)) t_zam_err reg_object_namespace_init(void);
__attribute__((weak)) void atomarray_initclass(void);
__attribute__((weak)) void attr_init(void);
__attribute__((weak)) void reg_object_initclass(void);
__attribute__((weak)) void string_initclass(void);
__attribute__((weak)) void dictionary_initclass(void);
__attribute__((weak)) void obfile_init(void);
__attribute__((weak)) void quickmap_initclass(void);
__attribute__((weak)) void symobject_initclass(void);
__attribute__((weak)) void multigraph_init(void);
__attribute__((weak)) t_uint32 systime_ticks(void);
__attribute__((weak)) void *method_false(void *x, ...);
__attribute__((weak)) void *object_attr_getdump(void *x, t_symbol *s, long argc, t_atom *argv);
__attribute__((weak)) t_zam_err object_attr_setvalueof(void *x, t_symbol *s, t_atom_long argc, t_atom *argv);
}

using namespace zam_obex;

namespace {

// obex_init sets it on entry, not at the end, so 1 means that start-up has begun and may still be
// running.
std::atomic<t_atom_long> s_initialised{0};

// Takes the function by pointer because a weak function with no definition has a null address.
template <typename F>
inline void call_if(F *f) {
    if (f) f();
}

// ---- method_object ----

void *mo_free(t_method_object *) { return nullptr; }

t_symbol *mo_getname(t_method_object *x) { return x->messlist.m_sym; }

void mo_setname(t_method_object *x, t_symbol *s) { x->messlist.m_sym = s; }

t_messlist *mo_getmesslist(t_method_object *x) { return &x->messlist; }

// Copies the whole entry, so the caller keeps its own and may reuse or drop it at once. Null
// clears the entry: no name, no function, and a first type code of 0.
void mo_setmesslist(t_method_object *x, t_messlist *m) {
    if (m) x->messlist = *m;
    else std::memset(&x->messlist, 0, sizeof x->messlist);
}

bool is_method_object(const t_object *o) {
    return o && object_class(const_cast<t_object *>(o)) == method_object_getclass();
}

// ---- object_reference ----

void *ref_free(t_object_reference *) { return nullptr; }

t_object *ref_decorator(t_object_reference *x) { return x->reference; }

t_class *object_reference_class() {
    static t_class *const c = [] {
        t_class *k = class_new("object_reference", nullptr, as_method(ref_free),
                               static_cast<t_atom_long>(sizeof(t_object_reference)), nullptr, 0);
        if (!k) return k;
        // A_CANT keeps the method from ordinary typed messages. Unless the class has a typed
        // wrapper for the name, typedmess_lookup returns this entry and typedmess_fun refuses its
        // type code, whereas zgetfn hands out the function without looking at the types.
        class_addmethod(k, as_method(ref_decorator), "decorator", A_CANT, 0);
        class_addmethod(k, as_method(object_clone_generic), "object_clone", A_CANT, 0);
        return k;
    }();
    return c;
}

// ---- obex_container ----

// The free function of inlet records: the obex record goes with it, and it
// leaves its owner's inlet list.
void *container_free(t_obex_container *x) {
    // The field is cleared before the record is freed, so code that reaches this container during
    // obex_record_free finds no record and cannot free it a second time.
    if (x->obex) {
        t_hashtab *r = x->obex;
        x->obex = nullptr;
        obex_record_free(r);
    }
    if (t_object *owner = x->owner) {
        // link points at the pointer that leads to a record, first o_inlet and then each next
        // field, so the head needs no special case. With the list a, x, b it stops at a's next,
        // which is then set to b. A container that was never linked ends the walk at null and
        // changes nothing.
        auto **link = reinterpret_cast<t_obex_container **>(&owner->o_inlet);
        while (*link && *link != x) link = &(*link)->next;
        if (*link) *link = x->next;
    }
    return nullptr;
}

t_class *container_class() {
    static t_class *const c = [] {
        t_class *k = class_new("obex_container", nullptr, as_method(container_free),
                               static_cast<t_atom_long>(sizeof(t_obex_container)), nullptr, 0);
        if (k) k->c_tiny = 1;
        return k;
    }();
    return c;
}

} // namespace

// ---- Symbols. ----

const Syms &zam_obex::syms() {
    static const Syms s = [] {
        Syms y;
        y.box = gensym("box");
        y.nobox = gensym("nobox");
        y.patcher = gensym("patcher");
        y.p = gensym("p");
        y.classname = gensym("classname");
        y.getname = gensym("getname");
        y.setname = gensym("setname");
        y.getmesslist = gensym("getmesslist");
        y.setmesslist = gensym("setmesslist");
        y.methods = gensym("methods");
        y.sticky_method = gensym("sticky_method");
        y.sticky_attr = gensym("sticky_attr");
        y.name_space = gensym("namespace");
        y.all = gensym("all");
        y.adornments = gensym("adornments");
        y.typedwrapper = gensym("typedwrapper");
        y.filevolume = gensym("filevolume");
        y.object_clone = gensym("object_clone");
        y.usercanget = gensym("usercanget");
        y.dflt = gensym("default");
        y.defaultname = gensym("defaultname");
        y.prototype = gensym("prototype");
        y.attributes = gensym("attributes");
        y.pound_p = gensym("#P");
        y.pound_b = gensym("#B");
        y.time = gensym("time");
        y.dumpout = gensym("dumpout");
        y.stdargs = gensym("stdargs");
        y.new_ = gensym("new");
        y.decorator = gensym("decorator");
        y.free = gensym("free");
        y.createoverridenprototype = gensym("createoverridenprototype");
        y.defaults = gensym("defaults");
        return y;
    }();
    return s;
}

extern "C" {

// Shared entries: typedmess_lookup returns the addresses of the two attribute ones, and no caller
// owns them. Until obex_init fills them they are zero, and typedmess_fun calls nothing for a null
// m_fun.
t_messlist g_mess_nonmethod;
t_messlist g_mess_free;
t_messlist g_mess_attr_getdump;
t_messlist g_mess_attr_set;

t_atom_long obex_initialised(void) { return s_initialised.load(std::memory_order_acquire); }

// ---- Method objects. ----

t_class *method_object_getclass(void) {
    // Its own method objects come later (obex_class_makemethods from
    // obex_init): each one made now would point into a list that grows.
    static t_class *const c = [] {
        t_class *k = class_new("method_object", nullptr, as_method(mo_free),
                               static_cast<t_atom_long>(sizeof(t_method_object)), nullptr, 0);
        if (!k) return k;
        obex_class_addentry(k, as_method(object_clone_generic), "object_clone", A_CANT, 0);
        obex_class_addentry(k, as_method(mo_getname), "getname", A_CANT, 0);
        obex_class_addentry(k, as_method(mo_setname), "setname", A_CANT, 0);
        obex_class_addentry(k, as_method(mo_getmesslist), "getmesslist", A_CANT, 0);
        obex_class_addentry(k, as_method(mo_setmesslist), "setmesslist", A_CANT, 0);
        return k;
    }();
    return c;
}

t_object *method_object_new(method m, const char *name, ...) {
    t_messlist e;
    std::memset(&e, 0, sizeof e);
    e.m_sym = name ? gensym(name) : nullptr;
    e.m_fun = m;
    va_list ap;
    va_start(ap, name);
    // The limit is one less than the array's length, so the last code keeps the 0 from the memset
    // and a reader of the entry finds an end. With eight codes, seven can be given.
    read_types(e.m_type, ZAM_MSG_TYPES - 1, ap);
    va_end(ap);
    return method_object_new_messlist(&e);
}

t_object *method_object_new_messlist(t_messlist *m) {
    t_class *c = method_object_getclass();
    auto *x = static_cast<t_method_object *>(c ? object_alloc(c) : nullptr);
    if (!x) return nullptr;
    mo_setmesslist(x, m);
    // ob has to stay the first member: the accessors cast this pointer straight back to
    // t_method_object.
    return &x->ob;
}

method method_object_getmethod(t_object *mob) {
    return is_method_object(mob) ? reinterpret_cast<t_method_object *>(mob)->messlist.m_fun : nullptr;
}

void method_object_setmethod(t_object *mob, method m) {
    if (is_method_object(mob)) reinterpret_cast<t_method_object *>(mob)->messlist.m_fun = m;
}

// The class's free function: the entry is part of the object, so there is
// nothing of its own to free (object_free frees the object).
void method_object_free(t_object *mob) { (void)mob; }

t_symbol *method_object_getname(t_object *mob) {
    return is_method_object(mob) ? mo_getname(reinterpret_cast<t_method_object *>(mob)) : nullptr;
}

void method_object_setname(t_object *mob, t_symbol *s) {
    if (is_method_object(mob)) mo_setname(reinterpret_cast<t_method_object *>(mob), s);
}

t_messlist *method_object_getmesslist(t_object *mob) {
    return is_method_object(mob) ? mo_getmesslist(reinterpret_cast<t_method_object *>(mob)) : nullptr;
}

void method_object_setmesslist(t_object *mob, t_messlist *m) {
    if (is_method_object(mob)) mo_setmesslist(reinterpret_cast<t_method_object *>(mob), m);
}

// ---- Object references. ----

t_object *object_reference_new(t_object *o) {
    t_class *c = object_reference_class();
    auto *x = static_cast<t_object_reference *>(c ? object_alloc(c) : nullptr);
    if (!x) return nullptr;
    // Stores the bare pointer: ref_free releases nothing, so the reference does not own o, and a
    // null o is accepted too.
    x->reference = o;
    return &x->ob;
}

// ---- The hidden obex container. ----

t_object *obex_container_new(t_object *owner) {
    t_class *c = container_class();
    auto *x = static_cast<t_obex_container *>(c ? object_alloc(c) : nullptr);
    if (!x) return nullptr;
    // Only the back pointer is set; the record is not put on the owner's inlet list here. The
    // owner must outlive the container, or container_free would read a dead object.
    x->owner = owner;
    return reinterpret_cast<t_object *>(x);
}

// ---- Start-up and shutdown. ----

t_zam_err obex_init(void) {
    // The exchange tests and sets in one step, so of several threads only one runs the steps
    // below. The others return ZAM_ERR_NONE at once, without waiting for it to finish.
    if (s_initialised.exchange(1, std::memory_order_acq_rel)) return ZAM_ERR_NONE;

    // (1) The random generator, seeded from the tick count.
    const t_uint32 ticks =
        systime_ticks ? systime_ticks()
                      : static_cast<t_uint32>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now().time_since_epoch())
                                                  .count());
    // The mask drops the top bit so the seed is never negative: ticks of 0x80000005 give 5.
    rand_setseed(static_cast<t_atom_long>(ticks & 0x7FFFFFFFu));
    rerand();

    // (2) The shared message entries.
    g_mess_nonmethod = t_messlist{};
    g_mess_nonmethod.m_sym = gensym("nonmethod");
    g_mess_nonmethod.m_fun = method_false;
    g_mess_free = t_messlist{};
    g_mess_free.m_sym = gensym("free");
    g_mess_free.m_fun = as_method(object_free);
    g_mess_attr_getdump = t_messlist{};
    g_mess_attr_getdump.m_sym = gensym("g_mess_attr_getdump");
    g_mess_attr_getdump.m_fun = object_attr_getdump ? as_method(object_attr_getdump) : nullptr;
    // A_GIMME as the first code makes typedmess_fun pass the selector, the count and the atoms
    // unconverted, which matches the parameters of object_attr_getdump. With a 0 here, atoms sent
    // would draw a warning and be dropped.
    g_mess_attr_getdump.m_type[0] = A_GIMME;
    g_mess_attr_set = t_messlist{};
    g_mess_attr_set.m_sym = gensym("g_mess_attr_setvalueof");
    g_mess_attr_set.m_fun = object_attr_setvalueof ? as_method(object_attr_setvalueof) : nullptr;
    g_mess_attr_set.m_type[0] = A_GIMME;

    // (3) Symbols.
    for (const char *name : {"runtime_architecture", "CFM", "default", "object_clone", "methods", "stdargs", "all",
                             "time"})
        gensym(name);
    syms();

    // (4) The list and hash-table classes.
    t_class *const containers[] = {linklist_getclass(), hashtab_getclass(), hashtab_entry_getclass()};
    for (t_class *c : containers) obex_class_makemethods(c);

    // (5) The class namespaces.
    if (make_class_namespaces() != ZAM_ERR_NONE) {
        error("couldn't make class namespace");
        return ZAM_ERR_GENERIC;
    }
    // class_register files these under nobox, so it has to wait until make_class_namespaces has
    // succeeded; the classes themselves were built in step 4.
    for (t_class *c : containers)
        if (c) class_register(syms().nobox, c);

    // (6) The registered-object namespaces.
    if (reg_object_namespace_init && reg_object_namespace_init() != ZAM_ERR_NONE) {
        // Reached only when the function is defined and fails; with the layer absent the step
        // counts as done.
        error("couldn't make registered object namespace");
        return ZAM_ERR_GENERIC;
    }

    // (7) The service classes.
    call_if(atomarray_initclass);
    call_if(attr_init);
    if (t_class *c = method_object_getclass()) {
        obex_class_makemethods(c);
        class_register(syms().nobox, c);
    }
    if (t_class *c = container_class()) class_register(syms().nobox, c);
    call_if(reg_object_initclass);
    if (t_class *c = object_reference_class()) class_register(syms().nobox, c);
    call_if(string_initclass);
    call_if(dictionary_initclass);
    // sketch_init, object_refpage_init, picture_initclass and parameter_init are called without a
    // null test, so unlike the weak functions around them they need a definition.
    sketch_init();
    call_if(obfile_init);
    object_refpage_init();
    call_if(quickmap_initclass);
    call_if(symobject_initclass);
    picture_initclass();
    parameter_init();
    call_if(multigraph_init);
    return ZAM_ERR_NONE;
}

// Classes, symbols and s_initialised stay as they are, so a later obex_init returns at once
// without starting anything again.
void obex_shutdown(void) {
    object_refpage_free();
    parameter_free();
}

} // extern "C"
