/*
 * The MIDI port system: the one object (class "sysmidi", bound to "#SM")
 * through which MIDI enters and leaves the kernel.  Driver plug-ins found
 * in the "mididrivers" folder create input and output ports; driver
 * threads append packets to the input ring buffer, and the scheduler poll
 * takes them out one at a time and hands them to the MIDI input objects at
 * their time stamps.  Per-port settings are kept in one text preference
 * file per driver, "midi@<driver>.txt".
 *
 * The ring holds 150,000 bytes plus 300 bytes of slack.  A packet that does
 * not fit in the free space (the reader is too far behind, or the packet is
 * larger than the ring) is dropped and counted, never written over unread
 * packets.  Packets carry the port's id, not its record, and the reader
 * copies each packet out of the ring before it is dispatched.
 */
#ifndef ZAM_MIDI_H
#define ZAM_MIDI_H
#include "zam_types.h"
#include "zam_sched.h"

ZAM_EXTERN_C_BEGIN

/* The nominal size of the input ring and the slack past its end. */
#define SYSMIDI_RINGSIZE 150000
#define SYSMIDI_RINGSLACK 300

/* Port creation flags of sysmidi_createport. */
#define SYSMIDI_PORT_ENABLED 1
#define SYSMIDI_PORT_CREATED 2
#define SYSMIDI_PORT_SAVED 4

/* The send function of a driver: count is 1 to 3 bytes. */
typedef t_atom_long (*t_mididriver_send)(t_object *driver, t_midiportinfo *port, t_atom_long count, t_atom_long b1,
                                         t_atom_long b2, t_atom_long b3);

/* The fields the kernel reads right after a driver object's header: its
 * name (the key of its preference file), the usable flag its
 * "mididriverinfo" method sets, and its send function. */
typedef struct _mididriver {
    t_object d_ob;
    t_symbol *d_name;
    char d_usable;
    t_mididriver_send d_send;
} t_mididriver;

/* The port system object. */
typedef struct _sysmidi t_sysmidi;

/* ---- Start and stop (called by the scheduler). ---- */
ZAM_EXPORT void sysmidi_init(void);
ZAM_EXPORT void sysmidi_stop(void);

/* ---- For drivers. ---- */
/* A new port appended to the input (isinput non-zero) or output list;
 * flags: SYSMIDI_PORT_*.  Abbreviation and offset start at 0. */
ZAM_EXPORT t_midiportinfo *sysmidi_createport(short id, t_atom_long refnum, t_symbol *name, t_object *driver,
                                              short isinput, short flags);
/* A new port id: a counter from 1; ids still in use are skipped. */
ZAM_EXPORT short sysmidi_uniqueid(void);
/* Append one packet (any thread).  nostamp non-zero: the packet gets the
 * poll's current time.  A packet that does not fit is dropped. */
ZAM_EXPORT void sysmidi_enqbigpacket(t_midiportinfo *port, unsigned char *bytes, double timestamp, t_atom_long length,
                                     short nostamp);
ZAM_EXPORT void sysmidi_enqpacket(t_midiportinfo *port, unsigned char *bytes, double timestamp, short length,
                                  short nostamp);
/* Remove every port of the list whose delete mark is set, or the named
 * one, telling the objects of every patcher first. */
ZAM_EXPORT void sysmidi_deletemarked(short isinput);
ZAM_EXPORT void sysmidi_deleteport(t_symbol *name, short isinput);
/* fn(port, arg) for every port of the list. */
ZAM_EXPORT void sysmidi_iterate(method fn, void *arg, short isinput);

/* ---- Lookups (0, null or -1 when nothing matches). ---- */
ZAM_EXPORT t_midiportinfo *sysmidi_indextoport(short index, short isinput);
ZAM_EXPORT t_midiportinfo *sysmidi_idtoport(short id, short isinput);
ZAM_EXPORT t_midiportinfo *sysmidi_data1toport(t_atom_long word, short isinput);
ZAM_EXPORT t_midiportinfo *sysmidi_offsettoport(short offset, short isinput);
ZAM_EXPORT t_midiportinfo *sysmidi_abbrevtoport(short abbrev, short isinput);
ZAM_EXPORT short sysmidi_nametoid(t_symbol *name, short isinput);
ZAM_EXPORT t_symbol *sysmidi_idtoname(short id, short isinput);
ZAM_EXPORT short sysmidi_idtoindex(short id, short isinput);
ZAM_EXPORT t_symbol *sysmidi_indextoname(short index, short isinput);
ZAM_EXPORT short sysmidi_indextoid(short index, short isinput);
ZAM_EXPORT short sysmidi_porttoindex(t_midiportinfo *port, short isinput);
ZAM_EXPORT short sysmidi_idtooffset(short id, short isinput);
ZAM_EXPORT short sysmidi_offsettoid(short offset, short isinput);
ZAM_EXPORT short sysmidi_chantoid(short channel, short isinput);
ZAM_EXPORT short sysmidi_rawport(short n, short isinput);
ZAM_EXPORT t_object *sysmidi_idtodriver(t_sysmidi *x, short id, short isinput);
ZAM_EXPORT short sysmidi_numdriverports(t_sysmidi *x, t_object *driver, short isinput);
ZAM_EXPORT t_midiportinfo *sysmidi_indextodriverport(t_sysmidi *x, t_object *driver, short n, short isinput);
/* Port counts (1 without a port system); 16 × the counts at start-up (16
 * without a port system). */
ZAM_EXPORT short sysmidi_numinports(void);
ZAM_EXPORT short sysmidi_numoutports(void);
ZAM_EXPORT short sysmidi_inchans(void);
ZAM_EXPORT short sysmidi_outchans(void);
ZAM_EXPORT short sysmidi_hasdriver(void);
ZAM_EXPORT short sysmidi_usingdriver(void);
ZAM_EXPORT t_sysmidi *sysmidi_getinstance(void);
/* The id of the port a MIDI object's argument names: the port of that
 * name, else the port whose abbreviation letter it is, else the first port
 * (found 0). */
ZAM_EXPORT short sysmidi_parseport(t_symbol *name, short isinput, short *abbrev, short *found);

/* ---- For MIDI objects and windows. ---- */
ZAM_EXPORT t_atom_long sysmidi_sendbytes(t_midiportinfo *port, t_atom_long count, t_atom_long b1, t_atom_long b2,
                                         t_atom_long b3);
ZAM_EXPORT void sysmidi_openports(void);
/* The port pop-up menu: 1 when the user chose an item (stored in *port;
 * null for "All Devices by Channel"). */
ZAM_EXPORT short sysmidi_inputdialog(t_object *x, short flags, t_midiportinfo **port);
ZAM_EXPORT short sysmidi_outputdialog(t_object *x, short flags, t_midiportinfo **port);
ZAM_EXPORT void sysmidi_listinfo(void);
ZAM_EXPORT void sysmidi_setup(void);
/* One packet out of the ring: 0 with a packet, -1 with none.  The bytes are
 * a copy that stays valid until the next call. */
ZAM_EXPORT short sysmidi_rcvpacket(t_midiportinfo **port, unsigned char **data, double *time, t_atom_long *length);
ZAM_EXPORT void sysmidi_suspend(void);
ZAM_EXPORT void sysmidi_resume(void);
ZAM_EXPORT short sysmidi_deleted(void);
ZAM_EXPORT void sysmidi_changed(void);
ZAM_EXPORT void sysmidi_rebuild(void);

/* The port menu's items for the tool windows: the number of items, and the
 * name of item i (0 "All Devices by Channel" unless flags bit 0 is set,
 * then the ports in list order); the index of the marked item for a port
 * (the first item when it is not listed). */
ZAM_EXPORT short sysmidi_menu_count(short isinput, short flags);
ZAM_EXPORT t_symbol *sysmidi_menu_item(short isinput, short flags, short i);
ZAM_EXPORT short sysmidi_menu_checked(short isinput, short flags, t_midiportinfo *port);

ZAM_EXTERN_C_END
#endif
