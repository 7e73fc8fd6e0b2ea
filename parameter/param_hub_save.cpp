// What a device's hub saves and restores: the patcher's "parameters" entry
// (each box's names and order by box path), the host state (the numbered
// parameters' values by long name, with "blob" and "fileref" sections) as a
// dictionary or as JSON text, the blob alone as JSON bytes, and the restore
// bracket that applies a saved state; the file parameters the host resolves
// and the saved slots of remote objects.
//
// Everything here reads what a host or a file hands over: texts are parsed
// with the JSON reader and never read past their length, names that the
// device does not have are ignored, and a saved box path is followed only to
// an object of the remote class.
#include "parameter/param_face_internal.h"
#include "parameter/param_hub_internal.h"
#include "parameter/param_links_internal.h"

#include "zam/zam_jpatcher_script.h"

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <vector>

using namespace zam_param;

namespace {

// Turns the hub's parameters, blobs, file paths and remote slots into dictionaries or JSON and
// applies them again. A parameter restore has two phases: param_hub_beginrestore opens
// restore_table, the automation values and the blob and file sections are stored in it by long
// name, and param_hub_endrestore moves it to inrestore_table, applies the entries by parameter
// type and frees it. The JSON functions are wrappers that convert the text and call the dictionary
// functions. Remote slots are saved by box path and restored outside that bracket.
struct SaveSyms {
    t_symbol *parameters, *parameter_path, *blob, *fileref, *fileref_changed, *blob_changed, *remote_hash,
        *lastindex, *index, *relink, *kesh_remote, *tolinklist, *filerefprogress, *decodemode, *pound_b;
};
const SaveSyms &ssyms() {
    // The symbols are looked up once, on the first call, and later comparisons with them are plain
    // pointer tests.
    static const SaveSyms s = [] {
        SaveSyms y{};
        y.parameters = gensym("parameters");
        y.parameter_path = gensym("parameter_path");
        y.blob = gensym("blob");
        y.fileref = gensym("fileref");
        y.fileref_changed = gensym("fileref_changed");
        y.blob_changed = gensym("blob_changed");
        y.remote_hash = gensym("_remote_hash");
        y.lastindex = gensym("lastindex");
        y.index = gensym("index");
        y.relink = gensym("relink");
        y.kesh_remote = gensym("kesh.remote~");
        y.tolinklist = gensym("tolinklist");
        y.filerefprogress = gensym("filerefprogress");
        y.decodemode = gensym("decodemode");
        y.pound_b = gensym("#B");
        return y;
    }();
    return s;
}

// Returns a snapshot of the current list, so a loop that sets values is not disturbed when those
// calls change the list. The parameters stay owned elsewhere. The set is read without the reader
// count, so this relies on no swap running at the same time.
std::vector<t_param_object *> params_of(t_param_hub *hub) {
    std::vector<t_param_object *> out;
    t_param_hub_objectdata *cur = hub->current.load();
    if (!cur || !cur->params) return out;
    const t_atom_long n = linklist_getsize(cur->params);
    std::vector<void *> items(static_cast<size_t>(n));
    // Shrinks the vector to the number of items really written, in case that is less than the size
    // asked for before.
    if (n > 0) items.resize(static_cast<size_t>(linklist_makearray(cur->params, items.data(), n)));
    for (void *p : items)
        if (p) out.push_back(P(p));
    return out;
}

// Decides what travels in the blob section: numeric types whose visibility is stored, and blob
// types unless they are hidden. Automated numeric parameters are left out because the host state
// holds them by name. The comparison relies on the numeric types being ordered up to
// PARAM_TYPE_ENUM.
bool blob_param(const t_param_object *p) {
    return (p->parameter_type <= PARAM_TYPE_ENUM && p->parameter_invisible == PARAM_VISIBILITY_STORED) ||
           (p->parameter_type == PARAM_TYPE_BLOB && p->parameter_invisible != PARAM_VISIBILITY_HIDDEN);
}

t_hashtab *names_table(t_param_hub *hub) {
    if (!hub->owner) return nullptr;
    return static_cast<t_hashtab *>(
        object_findregistered(syms().parameter_ns, param_object_patcher_to_hashtab_name(hub->owner)));
}

// Reads the current set anew on each call, so a loop over old slot numbers gets null for a slot
// that is no longer there.
t_param_object *numbered_at(t_param_hub *hub, t_atom_long i) {
    t_param_hub_objectdata *cur = hub->current.load();
    if (!cur || !cur->index || i < 0 || i >= cur->index_count) return nullptr;
    return cur->index[i];
}

void set_host_value(t_param_object *p, double v) {
    p->parameter_automation_value = v;
    // Stops a ramp that is still running; otherwise the next tick would move the value away from
    // the one just set.
    p->automation_step = 0;
    // The count is raised for the length of the setter call and brought back afterwards. A counter
    // instead of a flag lets such calls nest without the inner one ending the outer one's hold.
    p->no_report_count.fetch_add(1);
    param_object_parameter_setlval(p, v);
    p->no_report_count.fetch_sub(1);
}

// Sets the value through the owning object instead of the parameter record, so the owner takes it
// as its own value. A missing owner or an empty atom list makes this do nothing.
void set_valueof(t_param_object *p, t_atom_long ac, t_atom *av) {
    if (p->owner && ac > 0 && av) object_attr_setvalueof(p->owner, syms().valueof, ac, av);
}

// Takes the pointer by reference so that the hub's own field becomes null. param_hub_is_restoring
// and the restore functions read that field as their state, so a stale pointer would look like an
// open restore.
void free_restore(t_object *&table) {
    if (table) object_free(table);
    table = nullptr;
}

// Unlike the file reference table further down, this one gets no ZAM_ITEM_REF flag, so it owns the
// atom arrays stored in it and frees them along with itself.
t_hashtab *new_value_table() { return hashtab_new(0); }

void queue_blob_changed(t_param_hub *hub) {
    // The message is queued for the host device instead of sent from inside the restore, and a hub
    // without a device sends nothing.
    if (hub->host_device) defer_low(hub->host_device, as_method(zgetfn(hub->host_device, ssyms().blob_changed)),
                                    nullptr, 0, nullptr);
}

// The JSON text of a dictionary in a handle the caller owns, or null.
char **to_json(t_object *d) {
    t_object *w = jsonwriter_new();
    if (!w) return nullptr;
    char **handle = nullptr;
    // Detaching passes the text handle to the caller, so it outlives the writer that is freed
    // below. If either step fails the result is null.
    if (jsonwriter_writedictionary(w, d) == ZAM_ERR_NONE && jsonwriter_getoutput(w, &handle) == ZAM_ERR_NONE &&
        handle)
        jsonwriter_detachoutput(w, 1);
    else
        handle = nullptr;
    jsonwriter_free(w);
    return handle;
}

// The dictionary that JSON text of len bytes holds at its top level, or null.
t_object *from_json(const char *text, t_atom_long len) {
    t_object *r = jsonreader_new();
    if (!r) return nullptr;
    t_atom out;
    atom_setobj(&out, nullptr);
    t_object *d = nullptr;
    // A negative length means text that ends with a zero byte, as restore_json passes it;
    // param_hub_setblob gives a byte count and the reader stops there.
    const t_zam_err err = len < 0 ? jsonreader_parse(r, text, &out) : jsonreader_parse_len(r, text, len, &out);
    if (err == ZAM_ERR_NONE) {
        // Text can hold something other than a dictionary at its top level, such as an array. Such
        // an object is freed here and the result is null. A dictionary that is returned belongs to
        // the caller.
        auto *o = static_cast<t_object *>(atom_getobj(&out));
        if (o && object_classname(o) == gensym("dictionary"))
            d = o;
        else if (o)
            object_free(o);
    }
    jsonreader_free(r);
    return d;
}

t_zam_err save_json(t_param_hub *hub, char ***out, t_zam_err (*fill)(t_param_hub *, t_object *)) {
    // *out must be null on entry, so a handle the caller still holds is not overwritten and lost.
    // It is set only on success, and the caller then frees it.
    if (!hub || !out || *out) return ZAM_ERR_GENERIC;
    t_object *d = dictionary_new();
    if (!d) return ZAM_ERR_GENERIC;
    // The dictionary is a scratch object: fill writes into it, to_json reads it, and it is freed
    // below whether or not that worked.
    t_zam_err err = fill(hub, d);
    if (err == ZAM_ERR_NONE) {
        char **h = to_json(d);
        if (h)
            *out = h;
        else
            err = ZAM_ERR_GENERIC;
    }
    object_free(d);
    return err;
}

// The counterpart of save_json: parses the text, lets apply read the dictionary and frees it. What
// apply wants to keep it has to copy.
t_zam_err restore_json(t_param_hub *hub, const char *text, t_zam_err (*apply)(t_param_hub *, t_object *)) {
    if (!hub || !text) return ZAM_ERR_GENERIC;
    t_object *d = from_json(text, -1);
    if (!d) return ZAM_ERR_GENERIC;
    const t_zam_err err = apply(hub, d);
    object_free(d);
    return err;
}

} // namespace

extern "C" {

// Builds one atom array for each blob parameter that has a value. The dictionary is made when the
// first such value turns up, so null means that there was nothing to save. The caller owns the
// result.
t_object *param_hub_getblob_dictionary(t_param_hub *hub) {
    t_object *d = nullptr;
    for (t_param_object *p : params_of(hub)) {
        if (!blob_param(p) || p->parameter_bogus != PARAM_BOGUS_NONE) continue;
        // With no cached value the owner is asked for one, which is then stored in the parameter,
        // so saving may fill blob_value. The atoms fetched here are freed after the setter has
        // read them.
        if (!p->blob_value && p->owner) {
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            if (object_getvalueof_ext(p->owner, &ac, &av, p) == ZAM_ERR_NONE && ac > 0 && av)
                param_object_parameter_setblobval(p, ac, av);
            sysmem_freeptr(av);
        }
        if (!p->blob_value) continue;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        atomarray_getatoms(p->blob_value, &ac, &av);
        if (ac <= 0) continue;
        // Strings and number types are converted in a copy, so the parameter's own blob value
        // stays as it is.
        std::vector<t_atom> fixed(static_cast<size_t>(ac));
        const bool whole = p->parameter_type == PARAM_TYPE_INT || p->parameter_type == PARAM_TYPE_ENUM;
        for (t_atom_long i = 0; i < ac; ++i) {
            t_atom &f = fixed[static_cast<size_t>(i)];
            parameter_atom_fix_strings(av + i, &f, 0);
            // Whole types are saved as the whole numbers a restore applies.
            if (whole && atom_gettype(&f) == A_FLOAT) atom_setlong(&f, to_long(round_away(static_cast<double>(atom_getfloat(&f)))));
        }
        if (!d) d = dictionary_new();
        if (!d) break;
        t_atomarray *a = atomarray_new(ac, fixed.data());
        if (a) {
            // With this flag, objects held inside the atoms are freed together with the array.
            atomarray_flags(a, atomarray_getflags(a) | ATOMARRAY_FLAG_FREECHILDREN);
            dictionary_appendatomarray(d, p->parameter_longname, a);
        }
    }
    return d;
}

// Each file parameter gets an entry, even with an empty path, so a save also records that no file
// was chosen. Without file parameters the result is null and the section is left out.
t_object *param_hub_getfileref_dictionary(t_param_hub *hub) {
    t_object *d = nullptr;
    for (t_param_object *p : params_of(hub)) {
        if (p->parameter_type != PARAM_TYPE_FILE) continue;
        if (!d) d = dictionary_new();
        if (d) dictionary_appendstring(d, p->parameter_longname, p->parameter_fileref_path->s_name);
    }
    return d;
}

t_zam_err param_hub_saveparamstodictionary(t_param_hub *hub, t_object *d) {
    if (!hub || !d) return ZAM_ERR_GENERIC;
    t_param_hub_objectdata *cur = hub->current.load();
    for (t_atom_long i = 0; cur && cur->index && i < cur->index_count; ++i) {
        t_param_object *p = cur->index[i];
        // Entries are keyed by long name, so a slot without a usable name has nothing to be stored
        // under.
        if (!p || !p->parameter_longname || p->parameter_longname == syms().empty) continue;
        // A parameter without an owner is written as 0 instead of being skipped, so its key still
        // appears in the state.
        const float v = p->owner ? static_cast<float>(p->parameter_automation_value) : 0.0f;
        dictionary_appendfloat(d, p->parameter_longname, v);
    }
    // The sections are handed to d and not freed here. When nothing belongs in one, its key is
    // missing and the restore skips it.
    if (t_object *b = param_hub_getblob_dictionary(hub)) dictionary_appenddictionary(d, ssyms().blob, b);
    if (t_object *f = param_hub_getfileref_dictionary(hub)) dictionary_appenddictionary(d, ssyms().fileref, f);
    return ZAM_ERR_NONE;
}

t_zam_err param_hub_saveparamstojson(t_param_hub *hub, char ***out) {
    return save_json(hub, out, param_hub_saveparamstodictionary);
}

void param_hub_beginrestore(t_param_hub *hub) {
    if (!hub) return;
    // A second begin without an end drops the values collected so far, including those of a
    // restore that was being applied, and starts over with an empty table.
    if (hub->restore_table) {
        cpost("param hub restore -- recursive restore: THIS IS BAD\n");
        free_restore(hub->restore_table);
    }
    if (hub->inrestore_table) {
        cpost("param hub restore -- recursive restore (inrestore): THIS IS BAD\n");
        free_restore(hub->inrestore_table);
    }
    // From here on param_hub_set_automation_value and the section functions store into this table
    // instead of changing parameters, until param_hub_endrestore takes it away.
    hub->restore_table = reinterpret_cast<t_object *>(new_value_table());
    // Clears the mark on the listed parameters; param_hub_endrestore sets it to 1 again on those
    // that have an owner.
    for (t_param_object *p : params_of(hub)) p->restored = 0;
}

// Sets a parameter from its initial value the first time, else again from
// its current value; true when a value was set.
bool initial_step(t_param_hub *hub, t_param_object *p) {
    t_atom_long ac = 0;
    t_atom *av = nullptr;
    // initial_used makes the initial value count once: the first restore without an entry applies
    // it, and a second one sends the owner's current value again, so a user's later change is not
    // undone.
    if (p->parameter_initial_enable && !p->initial_used && p->parameter_initial) {
        t_atom_long n = 0;
        t_atom *src = nullptr;
        atomarray_getatoms(p->parameter_initial, &n, &src);
        if (n > 0) {
            // The atoms are copied so that both branches leave a block this function can free, and
            // so that the setter does not work on the parameter's own array.
            av = static_cast<t_atom *>(sysmem_newptr(static_cast<t_ptr_size>(n) * sizeof(t_atom)));
            if (av) {
                std::memcpy(av, src, static_cast<size_t>(n) * sizeof(t_atom));
                ac = n;
            }
        }
        // Marked as used even when the array was empty or the copy failed, so the next call takes
        // the owner's value.
        p->initial_used = 1;
    } else if (p->owner) {
        object_attr_getvalueof(p->owner, syms().valueof, &ac, &av);
    }
    if (ac <= 0 || !av) {
        sysmem_freeptr(av);
        return false;
    }
    // The flag is held just for the setter call. param_hub_setblob holds the same flag while it
    // applies a blob.
    hub->applying = 1;
    set_valueof(p, ac, av);
    hub->applying = 0;
    sysmem_freeptr(av);
    return true;
}

void param_hub_endrestore(t_param_hub *hub) {
    if (!hub) return;
    if (!hub->restore_table) {
        cpost("param hub restore -- end restore called without begin: THIS IS BAD\n");
        return;
    }
    // The table moves to the other field before a value is applied. With restore_table null, a
    // value set from inside the loop takes effect at once instead of being collected, while
    // param_hub_is_restoring still answers 1.
    hub->inrestore_table = hub->restore_table;
    hub->restore_table = nullptr;
    auto *table = reinterpret_cast<t_hashtab *>(hub->inrestore_table);
    bool changed = false;
    for (t_param_object *p : params_of(hub)) {
        if (!p->owner) continue;
        p->restored = 1;
        t_object *entry = nullptr;
        // A missing name leaves entry null, and the branches below then fall back to the default
        // of their type.
        hashtab_lookup(table, p->parameter_longname, &entry);
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (entry) atomarray_getatoms(entry, &ac, &av);
        const bool found = entry && ac > 0 && av;
        const bool numeric = p->parameter_type <= PARAM_TYPE_ENUM;
        // Parameters with a host number get the first atom of the saved entry, which
        // param_hub_set_automation_value stored as a float. Without an entry they go back to
        // parameter_lval. set_host_value is used so that a running ramp ends too.
        if (numeric && p->parameter_index >= 0 && p->parameter_invisible == PARAM_VISIBILITY_AUTOMATED) {
            set_host_value(p, found ? static_cast<double>(atom_getfloat(av)) : p->parameter_lval);
        } else if (numeric) {
            // Numeric parameters that are unnumbered or not automated. A saved entry goes to the
            // owner. Without one, a stored parameter takes its initial or current value, a hidden
            // one is left alone and the others return to parameter_lval.
            if (found)
                set_valueof(p, ac, av);
            else if (p->parameter_invisible == PARAM_VISIBILITY_STORED)
                changed = initial_step(hub, p) || changed;
            else if (p->parameter_invisible != PARAM_VISIBILITY_HIDDEN)
                set_host_value(p, p->parameter_lval);
        } else if (p->parameter_type == PARAM_TYPE_BLOB) {
            if (found)
                set_valueof(p, ac, av);
            else if (p->parameter_invisible != PARAM_VISIBILITY_HIDDEN)
                changed = initial_step(hub, p) || changed;
        } else if (p->parameter_type == PARAM_TYPE_FILE) {
            // The path is only reported to the host device here; the owner is not set. The
            // device's "openfileref" message is what writes a path into the parameter and its
            // owner.
            if (found && atom_gettype(av) == A_SYM) param_hub_fileref_changed(hub, p->parameter_longname, atom_getsym(av));
        } else if (found) {
            set_valueof(p, ac, av);
        }
    }
    // Freed after the loop because av points into the arrays that this table owns.
    free_restore(hub->inrestore_table);
    // One message covers the whole restore, however many parameters fell back to an initial or
    // current value.
    if (changed) queue_blob_changed(hub);
    // The copied blob serves param_hub_getblob while values are still being collected. Now the
    // parameters hold them and can be read directly.
    sysmem_freeptr(hub->pending_blob);
    hub->pending_blob = nullptr;
}

t_zam_err param_hub_setblob_dictionary(t_param_hub *hub, t_object *d) {
    if (!hub || !d) return ZAM_ERR_GENERIC;
    // Inside a restore the entries join the open table and wait for param_hub_endrestore. Outside
    // one, a table made here is filled, applied and freed within this call.
    const bool temporary = !hub->restore_table;
    auto *table = temporary ? new_value_table() : reinterpret_cast<t_hashtab *>(hub->restore_table);
    if (!table) return ZAM_ERR_GENERIC;
    const std::vector<t_param_object *> params = params_of(hub);
    for (t_param_object *p : params) {
        if (!blob_param(p)) continue;
        t_atom_long ac = 0;
        t_atom *av = nullptr;
        if (dictionary_getatoms(d, p->parameter_longname, &ac, &av) != ZAM_ERR_NONE || ac <= 0 || !av) continue;
        // Works on a copy, so the conversions below do not alter the dictionary that the caller
        // passed in.
        std::vector<t_atom> atoms(av, av + ac);
        for (t_atom &a : atoms) {
            // Whole types are brought back to whole numbers here as well, since a saved text may
            // hold 3.0 where the parameter expects 3.
            if ((p->parameter_type == PARAM_TYPE_INT || p->parameter_type == PARAM_TYPE_ENUM) && atom_gettype(&a) == A_FLOAT)
                atom_setlong(&a, to_long(round_away(static_cast<double>(atom_getfloat(&a)))));
            t_atom fixed;
            parameter_atom_fix_strings(&a, &fixed, 0);
            a = fixed;
        }
        t_atomarray *copy = atomarray_new(ac, atoms.data());
        if (!copy) continue;
        atomarray_flags(copy, atomarray_getflags(copy) | ATOMARRAY_FLAG_FREECHILDREN);
        hashtab_store(table, p->parameter_longname, copy);
    }
    if (temporary) {
        // Values are applied in a second pass, after the dictionary has been read completely, so
        // the effects of one setter cannot mix with the reading of the next entry.
        for (t_param_object *p : params) {
            if (!blob_param(p) || !p->owner) continue;
            t_object *entry = nullptr;
            if (hashtab_lookup(table, p->parameter_longname, &entry) != ZAM_ERR_NONE || !entry) continue;
            t_atom_long ac = 0;
            t_atom *av = nullptr;
            atomarray_getatoms(entry, &ac, &av);
            set_valueof(p, ac, av);
        }
        object_free(table);
    }
    return ZAM_ERR_NONE;
}

t_zam_err param_hub_setfileref_dictionary(t_param_hub *hub, t_object *d) {
    // File paths are accepted only while a restore is collecting, because param_hub_endrestore is
    // what reports them to the host device.
    if (!hub || !d || !hub->restore_table) return ZAM_ERR_GENERIC;
    for (t_param_object *p : params_of(hub)) {
        if (p->parameter_type != PARAM_TYPE_FILE) continue;
        t_atom a;
        if (dictionary_getatom(d, p->parameter_longname, &a) != ZAM_ERR_NONE) continue;
        t_atom fixed;
        parameter_atom_fix_strings(&a, &fixed, 0);
        // The saved text has been turned into a symbol by now; a number or another kind of atom is
        // not a path and is skipped. The path is stored as a one-atom array, like an automation
        // value.
        if (atom_gettype(&fixed) != A_SYM) continue;
        if (t_atomarray *one = atomarray_new(1, &fixed))
            hashtab_store(reinterpret_cast<t_hashtab *>(hub->restore_table), p->parameter_longname, one);
    }
    return ZAM_ERR_NONE;
}

t_zam_err param_hub_restoreparamsfromdictionary(t_param_hub *hub, t_object *d) {
    if (!hub || !d) return ZAM_ERR_GENERIC;
    t_param_hub_objectdata *cur = hub->current.load();
    // The slot count is taken before the restore opens; numbered_at checks each slot again against
    // the set that is current by then.
    const t_atom_long n = cur && cur->index ? cur->index_count : 0;
    param_hub_beginrestore(hub);
    for (t_atom_long j = 0; j < n; ++j) {
        t_param_object *p = numbered_at(hub, j);
        if (!p) continue;
        t_atom a;
        if (dictionary_getatom(d, p->parameter_longname, &a) != ZAM_ERR_NONE) continue;
        // Skips entries that are not numbers, for example a dictionary stored under a parameter's
        // name.
        if (atom_gettype(&a) != A_FLOAT && atom_gettype(&a) != A_LONG) continue;
        // The restore is open, so this stores the clipped value in the table. The zero time, ramp
        // and extra arguments are not used on that path.
        param_hub_set_automation_value(hub, j, static_cast<double>(atom_getfloat(&a)), 0, 0, 0);
    }
    t_object *sub = nullptr;
    // Both sections must be read before the restore is closed, since they too only fill the table.
    // A state without a section leaves those parameters to their fallbacks.
    if (dictionary_getdictionary(d, ssyms().blob, &sub) == ZAM_ERR_NONE && sub) param_hub_setblob_dictionary(hub, sub);
    sub = nullptr;
    if (dictionary_getdictionary(d, ssyms().fileref, &sub) == ZAM_ERR_NONE && sub)
        param_hub_setfileref_dictionary(hub, sub);
    param_hub_endrestore(hub);
    return ZAM_ERR_NONE;
}

t_zam_err param_hub_restoreparamsfromjson(t_param_hub *hub, const char *text) {
    return restore_json(hub, text, param_hub_restoreparamsfromdictionary);
}

t_zam_err param_hub_getblob(t_param_hub *hub, char **data, t_ptr_uint *length) {
    if (!hub) return ZAM_ERR_GENERIC;
    // The block of the previous call is freed first, even when this call then fails. A host may
    // therefore use the returned pointer only until its next call, and must not free it.
    sysmem_freeptr(hub->last_blob);
    hub->last_blob = nullptr;
    if (!data || !length) return ZAM_ERR_GENERIC;
    *data = nullptr;
    *length = 0;
    // While a restore is collecting, the parameters still hold their old values, so the host gets
    // back the bytes it just gave. They are copied because the pending block is freed when the
    // restore ends.
    if (hub->restore_table && hub->pending_blob) {
        const t_ptr_uint n = hub->pending_blob_size;
        auto *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
        if (!copy) return ZAM_ERR_GENERIC;
        std::memcpy(copy, hub->pending_blob, n);
        hub->last_blob = copy;
        *data = copy;
        *length = n;
        return ZAM_ERR_NONE;
    }
    t_object *d = param_hub_getblob_dictionary(hub);
    if (!d) return ZAM_ERR_GENERIC;
    char **h = to_json(d);
    object_free(d);
    if (!h) return ZAM_ERR_GENERIC;
    // The length counts the closing zero byte: the text {} is reported as 3 bytes.
    const size_t n = std::strlen(*h) + 1;
    auto *copy = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(n)));
    if (copy) std::memcpy(copy, *h, n);
    sysmem_freehandle(h);
    if (!copy) return ZAM_ERR_GENERIC;
    hub->last_blob = copy;
    *data = copy;
    *length = n;
    return ZAM_ERR_NONE;
}

t_zam_err param_hub_setblob(t_param_hub *hub, const char *data, t_ptr_uint length) {
    if (!hub || !data || !length) return ZAM_ERR_NONE;
    // Keeps the bytes for a param_hub_getblob that comes before the restore ends. If the copy
    // fails, the size becomes 0 and the blob is still parsed below.
    if (hub->restore_table) {
        sysmem_freeptr(hub->pending_blob);
        hub->pending_blob = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(length)));
        hub->pending_blob_size = hub->pending_blob ? length : 0;
        if (hub->pending_blob) std::memcpy(hub->pending_blob, data, length);
    }
    hub->applying = 1;
    // The length is capped so that the cast stays positive: 0x80000000 bytes are read as
    // 0x7fffffff. A negative length would make from_json look for a closing zero byte instead.
    if (t_object *d = from_json(data, static_cast<t_atom_long>(length > 0x7fffffff ? 0x7fffffff : length))) {
        param_hub_setblob_dictionary(hub, d);
        object_free(d);
    }
    hub->applying = 0;
    return ZAM_ERR_NONE;
}

void param_hub_blobtest(t_param_hub *hub) {
    if (!hub) return;
    param_hub_beginrestore(hub);
    char *data = nullptr;
    t_ptr_uint length = 0;
    // A round trip within one bracket: the present values are written as JSON, read back into the
    // restore table and applied by the closing call. With nothing to save, the bracket closes on
    // an empty table and the fallbacks apply.
    if (param_hub_getblob(hub, &data, &length) == ZAM_ERR_NONE) param_hub_setblob(hub, data, length);
    param_hub_endrestore(hub);
}

void param_hub_appendtodictionary(t_param_hub *hub, t_object *patcherdict) {
    if (!hub || !patcherdict) return;
    // Walks the patcher's name table instead of the current set, so parameters without a host
    // number are saved too.
    t_hashtab *names = names_table(hub);
    if (!names) return;
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (hashtab_getkeys(names, &kc, &kv) == ZAM_ERR_NONE && kc > 0) {
        t_object *d = dictionary_new();
        for (t_atom_long i = 0; d && i < kc; ++i) {
            t_object *o = nullptr;
            // The table can hold objects that are not parameters; checking the class keeps them
            // from being read as one.
            if (hashtab_lookup(names, kv[i], &o) != ZAM_ERR_NONE || !o || object_class(o) != g_param_object_class)
                continue;
            t_param_object *p = P(o);
            t_object *valueof = p->owner ? object_attr_get(p->owner, syms().valueof) : nullptr;
            if (!valueof) continue;
            t_symbol *path = object_attr_getsym(valueof, ssyms().parameter_path);
            if (!path || path == syms().empty) continue;
            t_atom av[3];
            // The record is long name, short name and order, stored under the box path.
            // param_hub_take_saved_names hands out the same three atoms when the patcher is loaded
            // again.
            atom_setsym(av, p->parameter_longname);
            atom_setsym(av + 1, p->parameter_shortname);
            atom_setlong(av + 2, p->parameter_order);
            dictionary_appendatoms(d, path, 3, av);
            // A numbered parameter counts as saved once its names are written; an unnumbered one
            // keeps its mark.
            if (p->parameter_index >= 0) p->parameter_dirty = 0;
        }
        if (d) dictionary_appenddictionary(patcherdict, ssyms().parameters, d);
    }
    sysmem_freeptr(kv);
    // With no host device the numbering is renewed right after a save, so it follows the present
    // parameters.
    if (!hub->host_device) {
        param_hub_gather(hub, 0);
        param_hub_swap_data(hub);
    }
}

void param_hub_restorefromdictionary(t_param_hub *hub, t_object *d) {
    if (!hub) return;
    if (hub->saved_parameters) object_free(hub->saved_parameters);
    // Keeps a clone, because param_hub_take_saved_names deletes entries as it hands them out and
    // the caller's dictionary must stay whole. A null d just drops the names kept before.
    hub->saved_parameters = d ? dictionary_clone(d) : nullptr;
}

// ---- File references. ----

t_param_object *fileref_param(t_param_hub *hub, const char *name) {
    if (!hub || !name) return nullptr;
    t_symbol *s = gensym(name);
    t_param_hub_objectdata *cur = hub->current.load();
    t_object *o = nullptr;
    if (!cur || !cur->filerefs || hashtab_lookup(cur->filerefs, s, &o) != ZAM_ERR_NONE || !o) return nullptr;
    // The table keeps the names of the last gathering. If the parameter has been renamed since,
    // the old name no longer finds it.
    return P(o)->parameter_longname == s ? P(o) : nullptr;
}

t_zam_err param_hub_fileref_changed(t_param_hub *hub, t_symbol *name, t_symbol *path) {
    if (!hub || !name || !hub->host_device) return ZAM_ERR_NONE;
    // Only a name in the current file table is reported, so a file parameter that has not been
    // gathered yet sends nothing. The call returns ZAM_ERR_NONE in either case.
    if (!fileref_param(hub, name->s_name)) return ZAM_ERR_NONE;
    t_atom av[2], rv;
    atom_setsym(av, name);
    atom_setsym(av + 1, path ? path : syms().empty);
    object_method_typed(hub->host_device, ssyms().fileref_changed, 2, av, &rv);
    return ZAM_ERR_NONE;
}

t_zam_err param_object_parameter_fileref_path_set(t_param_object *x, t_object *, t_atom_long argc, t_atom *argv) {
    if (!x || argc <= 0 || !argv || atom_gettype(argv) != A_SYM) return ZAM_ERR_NONE;
    // The path is stored before the hub is told, and a value that is not a symbol is ignored
    // without an error. A parameter without an owner has no hub to reach and just keeps the path.
    x->parameter_fileref_path = atom_getsym(argv);
    if (x->owner)
        if (auto *hub = reinterpret_cast<t_param_hub *>(object_parameter_get_hub(x->owner)))
            param_hub_fileref_changed(hub, x->parameter_longname, x->parameter_fileref_path);
    return ZAM_ERR_NONE;
}

const char *state_word(const t_param_object *p) {
    // States from PARAM_BOGUS_FREED upwards share one word, so this test depends on the order of
    // those constants.
    if (p->parameter_bogus >= PARAM_BOGUS_FREED) return "bogus";
    if (p->parameter_bogus == PARAM_BOGUS_DISABLED) return "inactive";
    return "";
}

void param_hub_print(t_param_hub *hub) {
    t_param_hub_objectdata *cur = hub ? hub->current.load() : nullptr;
    if (!cur) return;
    if (cur->params) {
        post("==================Zam List");
        t_atom_long n = 0;
        // n counts positions in the list, not host numbers, so a line here can show another number
        // than the table below for the same parameter.
        for (t_param_object *p : params_of(hub))
            post("%" PRId32 ": %s (%" PRId32 ") %s", n++, p->parameter_longname->s_name, p->parameter_order,
                 state_word(p));
    }
    if (cur->index) {
        post("==================ZaK Table");
        for (t_atom_long i = 0; i < cur->index_count; ++i) {
            t_param_object *p = cur->index[i];
            // The magic number in the object header is checked before the name is read, so a null
            // slot or something that is not a valid object is printed as such.
            if (!p || p->ob.o_magic != ZAM_MAGIC)
                post("%" PRId32 ": MISSING or NOGOOD!", i);
            else
                post("%" PRId32 ": %s (%" PRId32 ") %s", i, p->parameter_longname->s_name, p->parameter_order,
                     state_word(p));
        }
    }
}

void object_parameter_print_hub(t_object *box) {
    auto *hub = reinterpret_cast<t_param_hub *>(object_parameter_get_hub(box));
    if (!hub) {
        ouchstring("parameter: missing parameter hub.");
        return;
    }
    param_hub_print(hub);
}

} // extern "C"

namespace {

t_zam_err get_fileref_name(t_param_hub *hub, t_atom_long index, const char **name) {
    static const char empty[1] = {0};
    if (!name) return ZAM_ERR_NONE;
    *name = empty;
    t_param_hub_objectdata *cur = hub->current.load();
    // An index out of range leaves the empty string, so the host can read *name either way. The
    // order is that of fileref_list, and the text belongs to the symbol.
    if (cur && index >= 0 && index < cur->fileref_count)
        if (void *p = linklist_getindex(cur->fileref_list, index)) *name = P(p)->parameter_longname->s_name;
    return ZAM_ERR_NONE;
}

t_zam_err fileref_open(t_param_hub *hub, const char *name, const char *displayname, const char *displaypath,
                       const char *path) {
    t_param_object *p = fileref_param(hub, name);
    if (!p || !p->owner) return ZAM_ERR_NONE;
    // The three fields are filled before the owner gets the path, so code run by the owner's
    // setter already finds the display texts. Null texts become empty ones.
    p->parameter_fileref_path = gensym(path ? path : "");
    p->parameter_fileref_displayname = gensym(displayname ? displayname : "");
    p->parameter_fileref_displaypath = gensym(displaypath ? displaypath : "");
    t_atom a;
    atom_setsym(&a, p->parameter_fileref_path);
    set_valueof(p, 1, &a);
    return ZAM_ERR_NONE;
}

t_zam_err fileref_clear(t_param_hub *hub, const char *name) {
    t_param_object *p = fileref_param(hub, name);
    if (!p || !p->owner) return ZAM_ERR_NONE;
    // Clearing works like opening with empty texts: the fields first, then the owner.
    p->parameter_fileref_path = p->parameter_fileref_displayname = p->parameter_fileref_displaypath = syms().empty;
    t_atom a;
    atom_setsym(&a, syms().empty);
    set_valueof(p, 1, &a);
    return ZAM_ERR_NONE;
}

t_zam_err fileref_progress(t_param_hub *hub, const char *name, t_atom_long progress) {
    t_param_object *p = fileref_param(hub, name);
    if (p && p->owner) object_attr_setlong(p->owner, ssyms().filerefprogress, progress);
    return ZAM_ERR_NONE;
}

t_zam_err fileref_decodemode(t_param_hub *hub, const char *name, t_atom_long *mode) {
    if (!mode) return ZAM_ERR_NONE;
    t_param_object *p = fileref_param(hub, name);
    // With an unknown name or no owner, *mode keeps the value the caller gave it.
    if (p && p->owner) *mode = object_attr_getlong(p->owner, ssyms().decodemode);
    return ZAM_ERR_NONE;
}

t_zam_err get_fileref_count(t_param_hub *hub, t_atom_long *count) {
    if (!count) return ZAM_ERR_GENERIC;
    t_param_hub_objectdata *cur = hub->current.load();
    // A set never gathered has -1 and is gathered now. The new set has to be loaded again after
    // the swap.
    if (!cur || cur->fileref_count < 0) {
        param_hub_gather(hub, 0);
        param_hub_swap_data(hub);
        cur = hub->current.load();
    }
    *count = cur && cur->fileref_count > 0 ? cur->fileref_count : 0;
    return ZAM_ERR_NONE;
}

// ---- Remotes. ----

bool is_remote(t_object *o) { return o && object_classname(o) == ssyms().kesh_remote; }

t_zam_err saveremotes(t_param_hub *hub, t_object *d) {
    if (!hub || !d) return ZAM_ERR_GENERIC;
    t_param_hub_objectdata *cur = hub->current.load();
    for (t_atom_long i = 0; cur && cur->remotes && i < cur->remote_count; ++i) {
        t_object *r = cur->remotes[i];
        t_object *box = nullptr;
        // A remote without a box has no path under which it could be found again, so it is not
        // saved.
        if (!r || object_obex_lookup(r, ssyms().pound_b, &box) != ZAM_ERR_NONE || !box) continue;
        t_symbol *path = object_box_path(r);
        if (path && path != syms().empty) dictionary_appendlong(d, path, object_attr_getlong(r, ssyms().lastindex));
    }
    return ZAM_ERR_NONE;
}

t_zam_err restoreremotes(t_param_hub *hub, t_object *d) {
    if (!hub || !d) return ZAM_ERR_GENERIC;
    t_object *registry = nullptr;
    if (hub->owner) object_obex_lookup(hub->owner, ssyms().remote_hash, &registry);
    if (registry) {
        t_linklist *all = linklist_new();
        if (all) {
            // The list only refers to the remotes, so dropping it below does not free them.
            linklist_flags(all, ZAM_ITEM_REF);
            object_method(registry, ssyms().tolinklist, all);
            // Takes the slot away from each registered remote before the saved ones are given out;
            // otherwise a remote missing from d would keep an old slot that another one now gets.
            // The loop runs over a copy of the list, so it does not depend on what the message
            // does to the list.
            for (void *r : std::vector<void *>([&] {
                     std::vector<void *> v(static_cast<size_t>(linklist_getsize(all)));
                     if (!v.empty()) v.resize(static_cast<size_t>(linklist_makearray(all, v.data(), static_cast<t_atom_long>(v.size()))));
                     return v;
                 }()))
                if (is_remote(static_cast<t_object *>(r))) object_method(r, ssyms().index, static_cast<t_ptr_int>(-1));
            linklist_chuck(all);
        }
    }
    t_atom_long kc = 0;
    t_symbol **kv = nullptr;
    if (hub->owner && dictionary_getkeys(d, &kc, &kv) == ZAM_ERR_NONE) {
        for (t_atom_long i = 0; i < kc; ++i) {
            t_atom_long slot = 0;
            // An entry that does not hold a number is skipped, and its remote stays at -1.
            if (dictionary_getlong(d, kv[i], &slot) != ZAM_ERR_NONE) continue;
            // Only a remote object takes a slot: a saved path that names any
            // other object is ignored.
            t_object *o = jpatcher_resolveobj_boxpath(hub->owner, kv[i]);
            if (is_remote(o)) object_method(o, ssyms().index, static_cast<t_ptr_int>(slot));
        }
        dictionary_freekeys(d, kc, kv);
    }
    // The current table in the order of the new slots.
    t_param_hub_objectdata *cur = hub->current.load();
    if (cur && cur->remotes && cur->remote_count > 0) {
        std::vector<void *> list;
        for (t_atom_long i = 0; i < cur->remote_count; ++i)
            if (cur->remotes[i]) list.push_back(cur->remotes[i]);
        // The pointers are already copied into list, so the old array can go before the new one is
        // made.
        sysmem_freeptr(cur->remotes);
        cur->remotes = nullptr;
        param_hub_remotelist_to_table(cur, list);
        // The slots are closed up after sorting: remotes saved with 2 and 5 become 0 and 1,
        // matching their places in the table that the host reads by index.
        for (t_atom_long i = 0; cur->remotes && i < cur->remote_count; ++i)
            object_method(cur->remotes[i], ssyms().index, static_cast<t_ptr_int>(i));
    }
    return ZAM_ERR_NONE;
}

t_zam_err saveremotes_json(t_param_hub *hub, char ***out) { return save_json(hub, out, saveremotes); }
t_zam_err restoreremotes_json(t_param_hub *hub, const char *text) { return restore_json(hub, text, restoreremotes); }

t_zam_err resend_remotes(t_param_hub *hub) {
    t_param_hub_objectdata *cur = hub->current.load();
    // Sends each remote its relink message in slot order; empty slots are passed over.
    for (t_atom_long i = 0; cur && cur->remotes && i < cur->remote_count; ++i)
        if (cur->remotes[i]) object_method(cur->remotes[i], ssyms().relink);
    return ZAM_ERR_NONE;
}

} // namespace

namespace zam_param {

void param_hub_save_addmethods(t_class *c) {
    // As A_CANT methods these get raw C arguments, so a changed parameter list here must be
    // changed at the sender too.
    class_addmethod(c, as_method(param_hub_saveparamstodictionary), "saveparamstodictionary", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_saveparamstojson), "saveparamstojson", A_CANT, 0);
    class_addmethod(c, as_method(saveremotes), "saveremotestodictionary", A_CANT, 0);
    class_addmethod(c, as_method(saveremotes_json), "saveremotestojson", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_restoreparamsfromdictionary), "restoreparamsfromdictionary", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_restoreparamsfromjson), "restoreparamsfromjson", A_CANT, 0);
    class_addmethod(c, as_method(restoreremotes), "restoreremotesfromdictionary", A_CANT, 0);
    class_addmethod(c, as_method(restoreremotes_json), "restoreremotesfromjson", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_beginrestore), "beginrestore", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_endrestore), "endrestore", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_getblob), "getblob", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_setblob), "setblob", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_blobtest), "blobtest", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_appendtodictionary), "appendtodictionary", A_CANT, 0);
    class_addmethod(c, as_method(param_hub_restorefromdictionary), "restorefromdictionary", A_CANT, 0);
    class_addmethod(c, as_method(get_fileref_count), "getfilerefcount", A_CANT, 0);
    class_addmethod(c, as_method(get_fileref_name), "getfilerefname", A_CANT, 0);
    class_addmethod(c, as_method(fileref_open), "openfileref", A_CANT, 0);
    class_addmethod(c, as_method(fileref_clear), "clearfileref", A_CANT, 0);
    class_addmethod(c, as_method(fileref_progress), "filerefprogress", A_CANT, 0);
    class_addmethod(c, as_method(fileref_decodemode), "filerefdecodemode", A_CANT, 0);
    class_addmethod(c, as_method(resend_remotes), "resendremotes", A_CANT, 0);
}

// The file references of the set being gathered.
void param_hub_gather_fileref(t_param_hub *, t_param_hub_objectdata *target) {
    // Set before the early returns: 0 marks the set as gathered, so a device without file
    // parameters is not gathered again at each count.
    target->fileref_count = 0;
    if (!target->params) return;
    const t_atom_long n = linklist_getsize(target->params);
    std::vector<void *> items(static_cast<size_t>(n));
    if (n > 0) items.resize(static_cast<size_t>(linklist_makearray(target->params, items.data(), n)));
    // Counting comes first, so a set without usable file parameters gets no table and no list.
    t_atom_long count = 0;
    for (void *p : items)
        if (P(p)->parameter_type == PARAM_TYPE_FILE && P(p)->parameter_bogus == PARAM_BOGUS_NONE) count++;
    if (!count) return;
    target->filerefs = hashtab_new(0);
    if (!target->filerefs) return;
    // Table and list refer to parameters owned elsewhere; without the flag, freeing the set would
    // free the parameters as well.
    hashtab_flags(target->filerefs, ZAM_ITEM_REF);
    for (void *p : items)
        if (P(p)->parameter_type == PARAM_TYPE_FILE && P(p)->parameter_bogus == PARAM_BOGUS_NONE)
            hashtab_storeflags(target->filerefs, P(p)->parameter_longname, static_cast<t_object *>(p), ZAM_ITEM_REF);
    target->fileref_list = linklist_new();
    if (target->fileref_list) {
        linklist_flags(target->fileref_list, ZAM_ITEM_REF);
        hashtab_tolinklist(target->filerefs, target->fileref_list);
    }
    // The count is written last, after the table it speaks for has been made. If the table could
    // not be made it stays 0.
    target->fileref_count = count;
}

// Saved names of a box path, handed out once.
t_atomarray *param_hub_take_saved_names(t_param_hub *hub, t_symbol *boxpath) {
    if (!hub->saved_parameters) return nullptr;
    t_object *d = hub->saved_parameters;
    t_atomarray *out = nullptr;
    t_object *arr = nullptr;
    t_atom one;
    if (dictionary_entryisatomarray(d, boxpath) && dictionary_getatomarray(d, boxpath, &arr) == ZAM_ERR_NONE && arr) {
        // The array is cloned because deleting the entry frees the original. The caller owns the
        // clone.
        out = static_cast<t_atomarray *>(object_clone(arr));
        dictionary_deleteentry(d, boxpath);
    } else if (dictionary_getatom(d, boxpath, &one) == ZAM_ERR_NONE) {
        // An entry holding a single value is wrapped in a one-atom array, so the caller reads both
        // forms the same way. Deleting the entry makes a second request for the same path return
        // null.
        t_atom fixed;
        parameter_atom_fix_strings(&one, &fixed, 0);
        out = atomarray_new(1, &fixed);
        dictionary_deleteentry(d, boxpath);
    }
    return out;
}

} // namespace zam_param
