// The parameter hub of a top-level patcher ("param_hub" in "nobox", filed
// under "_parameter_hub"): its record, its two data sets and the functions
// that the parameter code and the hub's later parts share.
#pragma once

#include "parameter/param_object_internal.h"

#include <atomic>
#include <vector>

// One numbering of a device's parameters.
struct _param_hub_objectdata {
    t_linklist *params;        // the parameter objects (not owned unless the hub owns its lists)
    t_param_object **index;    // slot i holds the parameter numbered i, or null
    t_atom_long index_count;   // -1 for a set never gathered
    t_object **remotes;        // remote objects in slot order
    t_atom_long remote_count;  // -1 for a set never gathered
    t_hashtab *filerefs;       // long name -> File parameter (values not owned)
    t_linklist *fileref_list;  // the same parameters in order
    t_atom_long fileref_count; // -1 for a set never gathered
};
typedef struct _param_hub_objectdata t_param_hub_objectdata;

struct _param_hub {
    t_object ob;
    void *obex;
    t_object *owner;  // the top-level patcher; null once it has announced its free
    t_object *window; // the parameter window, or null
    t_param_hub_objectdata a;
    t_param_hub_objectdata b;
    // The set the host's index-based calls read: stored once per swap.
    std::atomic<t_param_hub_objectdata *> current;
    t_object *host_interface; // "##pluginterface##" of the owner when the hub was made
    t_object *host_device;    // "##plugdevice##" of the owner when the hub was made
    t_object *restore_table;
    t_object *inrestore_table;
    char *last_blob;           // the block the last "getblob" handed out (owned)
    char *pending_blob;        // a copy of the blob given during a restore (owned)
    t_ptr_uint pending_blob_size;
    float sr;
    double ms_per_sample;
    t_object *saved_parameters;
    t_param_object *selected;
    char applying;
    t_atom_long device_state;
    char owning_lists;
    // Host calls inside the current set, and the set a swap replaced while
    // one was (freed once none is).
    std::atomic<t_atom_long> readers;
    std::atomic<t_param_hub_objectdata *> retired;
};
typedef struct _param_hub t_param_hub;

extern "C" {
// The hub of a top-level patcher, made with its name tables when missing and
// create is not 0; null otherwise.
ZAM_EXPORT t_object *parameter_get_hub_for_patcher(t_object *patcher, t_atom_long create);
void param_hub_init(void);
t_atom_long param_hub_has_gathered(t_param_hub *hub);
void param_hub_gather(t_param_hub *hub, unsigned char keep);
void param_hub_swap_data(t_param_hub *hub);
void param_hub_prune(t_param_hub *hub);
void param_hub_add_parameter(t_param_hub *hub, t_param_object *p);
void param_hub_substitute_curdata(t_param_hub *hub, t_param_object *old, t_param_object *nu);
t_atomarray *param_hub_get_names_for_boxpath(t_param_hub *hub, t_symbol *boxpath);
t_zam_err param_hub_device_state(t_param_hub *hub, t_atom_long bits, t_atom_long on);
t_atom_long param_hub_get_device_state(t_param_hub *hub);
// 1 while a host restore is open.
t_atom_long param_hub_is_restoring(t_param_hub *hub);
// The host's automation and modulation values (ramp in samples): 0.
t_zam_err param_hub_set_automation_value(t_param_hub *hub, t_atom_long index, double value, double time,
                                         double ramp, double extra);
t_zam_err param_hub_set_modulation_value(t_param_hub *hub, t_atom_long index, double value, double time,
                                         double ramp, double extra);
// Writes p's automation value into the host's parameter buffer: 0, or -1.
t_zam_err param_hub_create_param_automation(t_param_hub *hub, t_param_object *p);
// Reports a File parameter's path to the host device.  0.
t_zam_err param_hub_fileref_changed(t_param_hub *hub, t_symbol *name, t_symbol *path);
// The host state and the blob.
t_zam_err param_hub_saveparamstodictionary(t_param_hub *hub, t_object *d);
t_zam_err param_hub_saveparamstojson(t_param_hub *hub, char ***out);
t_zam_err param_hub_restoreparamsfromdictionary(t_param_hub *hub, t_object *d);
t_zam_err param_hub_restoreparamsfromjson(t_param_hub *hub, const char *text);
void param_hub_beginrestore(t_param_hub *hub);
void param_hub_endrestore(t_param_hub *hub);
t_zam_err param_hub_getblob(t_param_hub *hub, char **data, t_ptr_uint *length);
t_zam_err param_hub_setblob(t_param_hub *hub, const char *data, t_ptr_uint length);
void param_hub_appendtodictionary(t_param_hub *hub, t_object *patcherdict);
void param_hub_restorefromdictionary(t_param_hub *hub, t_object *d);
// Posts the hub's parameter list and index table.
void param_hub_print(t_param_hub *hub);
// Advances p's ramps to now and outputs (always when force is set).  0.
t_zam_err param_object_tick(t_param_object *p, double now, char force);
}

namespace zam_param {
// The host messages of the hub's class.
void param_hub_addmethods(t_class *c);
// Frees a set a swap replaced, once no host call is inside it.
void param_hub_retire(t_param_hub *hub, t_param_hub_objectdata *old);
// Releases a set's lists and tables.
void param_hub_free_set(t_param_hub *hub, t_param_hub_objectdata *d);
// Fills a set's remote table from a list, sorted by "lastindex".
void param_hub_remotelist_to_table(t_param_hub_objectdata *target, std::vector<void *> list);
// The persistence messages of the hub's class.
void param_hub_save_addmethods(t_class *c);
// The file references of the set being gathered.
void param_hub_gather_fileref(t_param_hub *hub, t_param_hub_objectdata *target);
// The saved names of a box path from the "parameters" entry, handed out
// once; null when none.
t_atomarray *param_hub_take_saved_names(t_param_hub *hub, t_symbol *boxpath);
// Takes a parameter object out of every list and index slot of the hub
// (before something frees it) and stops hearing it.
void param_hub_forget(t_object *hub, t_object *p);
// Names probed by the free-name search of registration, counted for the
// benchmarks (main thread only).
extern t_atom_long g_registration_probes;
// The hub's class (set by param_hub_init).
extern t_class *g_param_hub_class;
} // namespace zam_param
