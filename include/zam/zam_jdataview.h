/*
 * The table-view model "jdataview" (nobox) and its columns "jcolumn".
 *
 * A client object (as a rule the box that shows the table) makes a model,
 * names itself its client, adds columns and rows and forwards its
 * "newpatcherview" and "freepatcherview" events to jdataview_patchervis and
 * jdataview_patcherinvis, so that each patcher view showing it gets one
 * view of the model.  The model holds only the columns and an ordered list
 * of opaque row references (the row store "indexmap"); every cell's text,
 * value, colour or menu is asked of the client by message when a view
 * needs it, and every change reaches all views at once as a notification
 * (then the objects attached to the model, once per view).
 *
 * Client queries return 0 when sent, -1 when the client, the column name
 * or the row is missing (out-values then keep what the model put in them).
 * Functions that consult the first view return 0, null or do nothing when
 * the model has no view.  Everything runs on the main thread except
 * jdataview_redrawcell and jdataview_redrawrow, which may be called from
 * any thread: they defer to the main thread, and redraws of the whole
 * table collapse into one "cellschanged" per main-thread pass.  Deferred
 * work belongs to the model: freeing it withdraws its pending calls.
 */
#ifndef ZAM_JDATAVIEW_H
#define ZAM_JDATAVIEW_H
#include "zam_types.h"
#include "zam_geometry.h"
#include "zam_indexmap.h"
#include "zam_dictionary.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _jdataview t_jdataview;
typedef struct _jcolumn t_jcolumn;

/* The data of row and cell notifications: row position, column id (-1 for
 * a whole row), value (the enabled flag of "rowenabled" and "cellenabled"). */
typedef struct _celldesc {
    t_atom_long row;
    t_atom_long column;
    t_atom_long value;
} t_celldesc;

/* The program-wide record of the sort that runs, handed to the client by
 * address in "sortdata"; valid only during that sort. */
typedef struct _privatesortrec {
    t_jcolumn *p_col;
    char p_fwd; /* 1 ascending, 0 descending */
    t_object *p_client;
    t_jdataview *p_dv;
} t_privatesortrec;

/* ---- Life cycle. ---- */

/* Registers "jcolumn" and "jdataview" (once); called by the patcher
 * library's start-up. */
ZAM_EXPORT void jdataview_initclass(void);
ZAM_EXPORT t_jdataview *jdataview_new(void);
/* The destructor: tells the views "wantfree" first when a cell edit is
 * open, then frees the columns, the row store and the queue element (never
 * the rows, the client or the views). */
ZAM_EXPORT void jdataview_free(t_jdataview *dv);
ZAM_EXPORT void jdataview_setclient(t_jdataview *dv, t_object *client);
ZAM_EXPORT t_object *jdataview_getclient(t_jdataview *dv);
/* Makes the view of a patcher view; the patcher view is sent
 * "setcontainedcomponent" (client, view) so that the client box shows it. */
ZAM_EXPORT void jdataview_patchervis(t_jdataview *dv, t_object *patcherview);
/* Forgets the view of that patcher view (after calling its patcherinvis). */
ZAM_EXPORT void jdataview_patcherinvis(t_jdataview *dv, t_object *patcherview);
/* Sends a notification with its data to every view, in the order they
 * were made, on the calling thread. */
ZAM_EXPORT void jdataview_notifycomponents(t_jdataview *dv, t_symbol *notification, void *data);

/* ---- Appearance. ---- */

ZAM_EXPORT void jdataview_setheight(t_jdataview *dv, t_atom_long height);
ZAM_EXPORT t_atom_long jdataview_getheight(t_jdataview *dv);
ZAM_EXPORT void jdataview_setautoheight(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getautoheight(t_jdataview *dv);
ZAM_EXPORT void jdataview_setcolumnheaderheight(t_jdataview *dv, double height);
ZAM_EXPORT double jdataview_getcolumnheaderheight(t_jdataview *dv);
ZAM_EXPORT void jdataview_setrowcolor1(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_getrowcolor1(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_setrowcolor2(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_getrowcolor2(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_setselectcolor(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_getselectcolor(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_setcustomselectcolor(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getcustomselectcolor(t_jdataview *dv);
ZAM_EXPORT void jdataview_setusegradient(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getusegradient(t_jdataview *dv);
ZAM_EXPORT void jdataview_setcanselectmultiple(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getcanselectmultiple(t_jdataview *dv);
ZAM_EXPORT void jdataview_setcancopy(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getcancopy(t_jdataview *dv);
ZAM_EXPORT void jdataview_setcanpaste(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getcanpaste(t_jdataview *dv);
ZAM_EXPORT void jdataview_setinset(t_jdataview *dv, t_atom_long inset);
ZAM_EXPORT t_atom_long jdataview_getinset(t_jdataview *dv);
/* Sets the top and the bottom row inset to the same value. */
ZAM_EXPORT void jdataview_setrowinset(t_jdataview *dv, t_atom_long inset);
ZAM_EXPORT void jdataview_getrowinset(t_jdataview *dv, t_atom_long *top, t_atom_long *bottom);
ZAM_EXPORT void jdataview_setautosizeright(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getautosizeright(t_jdataview *dv);
ZAM_EXPORT void jdataview_setautosizebottom(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getautosizebottom(t_jdataview *dv);
ZAM_EXPORT void jdataview_setautosizerightcolumn(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getautosizerightcolumn(t_jdataview *dv);
ZAM_EXPORT void jdataview_setborderthickness(t_jdataview *dv, t_atom_long thickness);
ZAM_EXPORT t_atom_long jdataview_getborderthickness(t_jdataview *dv);
/* The getter answers 0 (colour untouched) until a colour was set, else 1. */
ZAM_EXPORT void jdataview_setbordercolor(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT t_atom_long jdataview_getbordercolor(t_jdataview *dv, t_jrgba *c);
ZAM_EXPORT void jdataview_setkeyfocusable(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getkeyfocusable(t_jdataview *dv);
ZAM_EXPORT void jdataview_setenabledeletekey(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getenabledeletekey(t_jdataview *dv);
ZAM_EXPORT void jdataview_setoverridefocus(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getoverridefocus(t_jdataview *dv);
ZAM_EXPORT void jdataview_setdrawgrid(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getdrawgrid(t_jdataview *dv);
ZAM_EXPORT void jdataview_setdragenabled(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getdragenabled(t_jdataview *dv);
ZAM_EXPORT void jdataview_setfontname(t_jdataview *dv, t_symbol *fontname);
ZAM_EXPORT t_symbol *jdataview_getfontname(t_jdataview *dv);
ZAM_EXPORT void jdataview_setfontsize(t_jdataview *dv, double fsize);
ZAM_EXPORT double jdataview_getfontsize(t_jdataview *dv);
ZAM_EXPORT void jdataview_setusesystemfont(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getusesystemfont(t_jdataview *dv);
/* Applied to views made later. */
ZAM_EXPORT void jdataview_setusecharheightfont(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT void jdataview_setreturnkeycolumn(t_jdataview *dv, t_jcolumn *col);
ZAM_EXPORT t_jcolumn *jdataview_getreturnkeycolumn(t_jdataview *dv);
ZAM_EXPORT void jdataview_setcolumnheadercluemsg(t_jdataview *dv, t_symbol *msg);
ZAM_EXPORT t_symbol *jdataview_getcolumnheadercluemsg(t_jdataview *dv);
ZAM_EXPORT void jdataview_setinchange(t_jdataview *dv, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_getinchange(t_jdataview *dv);

/* ---- Scrolling and size. ---- */

/* The first view's scroll bar: 0, or -1 without a view or bar. */
ZAM_EXPORT t_atom_long jdataview_gethorizscrollvalues(t_jdataview *dv, double *low, double *high, double *start,
                                                      double *size);
ZAM_EXPORT t_atom_long jdataview_getvertscrollvalues(t_jdataview *dv, double *low, double *high, double *start,
                                                     double *size);
/* The current range of that bar in every view. */
ZAM_EXPORT void jdataview_sethorizscrollvalues(t_jdataview *dv, double start, double size);
ZAM_EXPORT void jdataview_setvertscrollvalues(t_jdataview *dv, double start, double size);
/* Scroll bars shown when needed (nonzero) or never; views made later too. */
ZAM_EXPORT void jdataview_setscrollvisible(t_jdataview *dv, t_atom_long vertical, t_atom_long horizontal);
ZAM_EXPORT void jdataview_showrow(t_jdataview *dv, void *row);
ZAM_EXPORT void jdataview_forcecellvisible(t_jdataview *dv, t_symbol *colname, void *row);
/* Asked by a view whose container is resized: 0 at once without an auto
 * size flag; the client's "containersizechange" answer when it has one;
 * else the container's width (auto size right) and height (auto size
 * bottom) and 1. */
ZAM_EXPORT t_atom_long jdataview_containersizechange(t_object *box, double width, double height, double *newwidth,
                                                     double *newheight, char right, char bottom);
ZAM_EXPORT t_atom_long jdataview_containersize(t_jdataview *dv, double width, double height, double *newwidth,
                                               double *newheight);

/* ---- Rows (row references chosen and kept unique by the client). ---- */

ZAM_EXPORT void jdataview_addrow(t_jdataview *dv, void *row);
ZAM_EXPORT void jdataview_addrows(t_jdataview *dv, t_atom_long count, void **rows);
ZAM_EXPORT void jdataview_deleterow(t_jdataview *dv, void *row);
ZAM_EXPORT void jdataview_deleterows(t_jdataview *dv, t_atom_long count, void **rows);
/* A null-terminated array; nothing for null. */
ZAM_EXPORT void jdataview_deleteztrows(t_jdataview *dv, void **rows);
ZAM_EXPORT void jdataview_clear(t_jdataview *dv);
ZAM_EXPORT t_atom_long jdataview_getnumrows(t_jdataview *dv);
/* The row's position, or -1. */
ZAM_EXPORT t_atom_long jdataview_row2id(t_jdataview *dv, void *row);
/* The row at a position, or null. */
ZAM_EXPORT void *jdataview_id2row(t_jdataview *dv, t_atom_long position);
/* Fills the descriptor's row position and column id. */
ZAM_EXPORT void jdataview_celldesc(t_jdataview *dv, t_symbol *colname, void *row, t_celldesc *desc);
/* New null-terminated arrays (free with sysmem_freeptr) in the first
 * view's order: all rows, or the selected ones; null without a view (and
 * for the selection when nothing is selected). */
ZAM_EXPORT void **jdataview_getallrows(t_jdataview *dv);
ZAM_EXPORT void **jdataview_getselectedrows(t_jdataview *dv);
ZAM_EXPORT t_atom_long jdataview_selectedrowcount(t_jdataview *dv);
ZAM_EXPORT void jdataview_selectall(t_jdataview *dv);
ZAM_EXPORT void jdataview_selectnone(t_jdataview *dv);
ZAM_EXPORT void jdataview_deleteselectedrows(t_jdataview *dv);
/* Sends the client the message with each selected row (bycell: once per
 * column, with the column's name and the row). */
ZAM_EXPORT void jdataview_applytoselectedrows(t_jdataview *dv, t_symbol *msg, t_atom_long bycell);
/* The texts of the visible columns of each row, joined with the separator,
 * each row with text ending in "\r"; *text receives a new copy (free with
 * sysmem_freeptr) unless the result is empty. */
ZAM_EXPORT void jdataview_gettextinrows(t_jdataview *dv, void **rows, char *separator, char **text);
ZAM_EXPORT t_object *jdataview_getrowobject(t_jdataview *dv, void *row);

/* ---- Cells, selection and editing. ---- */

ZAM_EXPORT void jdataview_selectcell(t_jdataview *dv, t_symbol *colname, void *row);
ZAM_EXPORT void jdataview_selectcellinview(t_jdataview *dv, t_object *patcherview, t_symbol *colname, void *row);
/* "editcell" 300 ms later on the main thread, with the cell's descriptor
 * as of then. */
ZAM_EXPORT void jdataview_editcell(t_jdataview *dv, t_symbol *colname, void *row);
/* Any thread.  No column name (or the empty one) or no row: the whole
 * table, once per pass ("cellschanged"); else "1cellchanged". */
ZAM_EXPORT void jdataview_redrawcell(t_jdataview *dv, t_symbol *colname, void *row);
/* Any thread.  "rowchanged", or the whole table without a row. */
ZAM_EXPORT void jdataview_redrawrow(t_jdataview *dv, void *row);
ZAM_EXPORT void jdataview_enablerow(t_jdataview *dv, void *row, t_atom_long enabled);
ZAM_EXPORT void jdataview_enablecell(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long enabled);
ZAM_EXPORT t_atom_long jdataview_iscelltextselected(t_jdataview *dv, char justfocused);
ZAM_EXPORT void jdataview_cellcut(t_jdataview *dv);
ZAM_EXPORT void jdataview_cellcopy(t_jdataview *dv);
ZAM_EXPORT void jdataview_cellpaste(t_jdataview *dv);
ZAM_EXPORT void jdataview_cellclear(t_jdataview *dv);
ZAM_EXPORT void jdataview_begincellchange(t_jdataview *dv, t_symbol *colname, void *row);
ZAM_EXPORT void jdataview_endcellchange(t_jdataview *dv, t_symbol *colname, void *row);

/* ---- Client queries (0 when sent, -1 when not). ---- */

ZAM_EXPORT t_atom_long jdataview_getcelltext(t_jdataview *dv, t_symbol *colname, void *row, char *text, t_atom_long size);
ZAM_EXPORT t_atom_long jdataview_getcelltextlength(t_jdataview *dv, t_symbol *colname, void *row,
                                                   t_atom_long *length);
ZAM_EXPORT t_atom_long jdataview_getcellvalue(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *count,
                                              t_atom *argv);
ZAM_EXPORT void jdataview_setcellvalue(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long argc,
                                       t_atom *argv);
ZAM_EXPORT t_atom_long jdataview_getcellunits(t_jdataview *dv, t_symbol *colname, void *row, char *text,
                                              t_atom_long size);
ZAM_EXPORT t_atom_long jdataview_setcellunits(t_jdataview *dv, t_symbol *colname, void *row, t_symbol *units);
ZAM_EXPORT t_atom_long jdataview_getcellunitsyms(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *argc,
                                                 t_atom **argv);
ZAM_EXPORT t_atom_long jdataview_getcellmenu(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *argc,
                                             t_atom *argv, char **enabled);
ZAM_EXPORT t_atom_long jdataview_getcelltooltip(t_jdataview *dv, t_symbol *colname, void *row, t_rect *cellrect,
                                                char *text, t_atom_long size);
ZAM_EXPORT void jdataview_getcellicon(t_jdataview *dv, t_symbol *colname, void *row, void **icon);
ZAM_EXPORT void jdataview_getcelldescription(t_jdataview *dv, t_symbol *colname, void *row, char *text);
ZAM_EXPORT void jdataview_getcellfiletypes(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *count,
                                           t_atom_long **types, char *alloc);
ZAM_EXPORT t_symbol *jdataview_getcellfiltervalsym(t_jdataview *dv, t_symbol *colname, void *row);
/* 1 when the client has no "getcelleditable". */
ZAM_EXPORT t_atom_long jdataview_getcelleditable(t_jdataview *dv, t_symbol *colname, void *row);
ZAM_EXPORT void jdataview_getcellcomponent(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *component,
                                           t_atom_long *options);
ZAM_EXPORT void jdataview_getcelltextcolor(t_jdataview *dv, t_symbol *colname, void *row, t_jrgba *color);
ZAM_EXPORT void jdataview_getcelltextstyle(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *style,
                                           t_atom_long *align);
/* The indent in pixels: the client's level times the column's spacing. */
ZAM_EXPORT double jdataview_getcellindent(t_jdataview *dv, t_symbol *colname, void *row);
/* The client's "getrowcolor", else row colour 2 for odd rows, 1 for even. */
ZAM_EXPORT void jdataview_getrowcolor(t_jdataview *dv, void *row, t_atom_long isodd, t_jrgba *color);
/* 1 when the client has "getcellcolor" (and has filled the colour). */
ZAM_EXPORT t_atom_long jdataview_getcellcolor(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long isodd,
                                              t_jrgba *color);
ZAM_EXPORT void jdataview_getcustompaint(t_jdataview *dv, t_object *patcherview, t_symbol *colname, void *row,
                                         double width, double height, t_atom_long selected);
ZAM_EXPORT void jdataview_getcustomselectmenu(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long *count,
                                              t_atom **items, char **enabled);
ZAM_EXPORT void jdataview_customselectmenuresult(t_jdataview *dv, t_symbol *colname, void *row, t_atom_long item);
ZAM_EXPORT void jdataview_selected(t_jdataview *dv, t_symbol *colname, void *row);
ZAM_EXPORT void jdataview_selectedrow(t_jdataview *dv, void *row);
ZAM_EXPORT void jdataview_doubleclick(t_jdataview *dv, t_symbol *colname, void *row);
ZAM_EXPORT void jdataview_contextualclick(t_jdataview *dv, t_symbol *colname, void *row);

/* ---- Fonts and clues. ---- */

ZAM_EXPORT void jdataview_updatefontpanelforclient(t_jdataview *dv, t_atom_long show);
/* kind 0 enter, 1 move, 2 exit. */
ZAM_EXPORT void jdataview_columnheadermouse(t_jdataview *dv, t_jcolumn *col, t_atom_long kind);
ZAM_EXPORT void jdataview_cellenter(t_jdataview *dv, t_symbol *colname, void *row);
ZAM_EXPORT void jdataview_cellexit(t_jdataview *dv);

/* ---- Columns. ---- */

/* A new column in front of the column named before (else at the end); the
 * flag is ignored.  The hidden form marks it hidden. */
ZAM_EXPORT t_jcolumn *jdataview_addcolumn(t_jdataview *dv, t_symbol *name, t_symbol *before, short unused);
ZAM_EXPORT t_jcolumn *jdataview_addcolumn_hidden(t_jdataview *dv, t_symbol *name, t_symbol *before, short unused);
/* Reserved: 0. */
ZAM_EXPORT t_jcolumn *jdataview_addcolumnfromdictionary(t_jdataview *dv, t_dictionary *d);
ZAM_EXPORT void jdataview_deletecolumn(t_jdataview *dv, t_jcolumn *col);
/* Posts "jdataview: no column NAME to delete" for an unknown name. */
ZAM_EXPORT void jdataview_colname_delete(t_jdataview *dv, t_symbol *name);
ZAM_EXPORT t_jcolumn *jdataview_getnamedcolumn(t_jdataview *dv, t_symbol *name);
ZAM_EXPORT t_jcolumn *jdataview_id2column(t_jdataview *dv, t_atom_long id);
/* The id, or -1. */
ZAM_EXPORT t_atom_long jdataview_colname2id(t_jdataview *dv, t_symbol *name);
ZAM_EXPORT t_symbol *jdataview_id2colname(t_jdataview *dv, t_atom_long id);
ZAM_EXPORT t_atom_long jdataview_column2id(t_jdataview *dv, t_jcolumn *col);
/* The n-th column in the first view's order (hidden ones counted), else
 * the n-th column added. */
ZAM_EXPORT t_jcolumn *jdataview_getnthcolumn(t_jdataview *dv, t_atom_long n);
ZAM_EXPORT t_atom_long jdataview_getnumcolumns(t_jdataview *dv);
/* Reserved: nothing, and 1. */
ZAM_EXPORT void jdataview_colname_setvisible(t_jdataview *dv, t_symbol *name, t_atom_long way);
ZAM_EXPORT t_atom_long jdataview_colname_getvisible(t_jdataview *dv, t_symbol *name);
/* "showallcolumns" to every view. */
ZAM_EXPORT void jdataview_show_hidden_columns(t_jdataview *dv);
/* A new dictionary of each column's name and width (0 hidden), filled by
 * the first view. */
ZAM_EXPORT void jdataview_savecolumnwidths(t_jdataview *dv, t_dictionary **d);
/* Width 0 hides the named column; any other shows it with that width. */
ZAM_EXPORT void jdataview_restorecolumnwidths(t_jdataview *dv, t_dictionary *d);

ZAM_EXPORT t_jcolumn *jcolumn_new(void);
ZAM_EXPORT t_atom_long jcolumn_getid(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setname(t_jcolumn *col, t_symbol *name);
ZAM_EXPORT t_symbol *jcolumn_getname(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setinsertbefore(t_jcolumn *col, t_symbol *before);
ZAM_EXPORT t_symbol *jcolumn_getinsertbefore(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setdataview(t_jcolumn *col, t_jdataview *dv);
/* Sends the notification with the column to every view of its model. */
ZAM_EXPORT void jcolumn_update(t_jcolumn *col, t_symbol *notification);
ZAM_EXPORT void jcolumn_setlabel(t_jcolumn *col, t_symbol *label);
ZAM_EXPORT t_symbol *jcolumn_getlabel(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setwidth(t_jcolumn *col, t_atom_long width);
ZAM_EXPORT t_atom_long jcolumn_getwidth(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setmaxwidth(t_jcolumn *col, t_atom_long width);
ZAM_EXPORT t_atom_long jcolumn_getmaxwidth(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setminwidth(t_jcolumn *col, t_atom_long width);
ZAM_EXPORT t_atom_long jcolumn_getminwidth(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setvisible(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_getvisible(t_jcolumn *col);
ZAM_EXPORT void jcolumn_sethideable(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_gethideable(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setsortable(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_getsortable(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setdraggable(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_getdraggable(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setnumeric(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_getnumeric(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcasesensitive(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_getcasesensitive(t_jcolumn *col);
/* Views made later start sorted by it, ascending (sortable columns only). */
ZAM_EXPORT void jcolumn_setinitiallysorted(t_jcolumn *col, t_atom_long way);
ZAM_EXPORT t_atom_long jcolumn_getinitiallysorted(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcustomsort(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT t_symbol *jcolumn_getcustomsort(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setoverridesort(t_jcolumn *col, char way);
ZAM_EXPORT char jcolumn_getoverridesort(t_jcolumn *col);
/* 1 ascending, 0 descending. */
ZAM_EXPORT t_atom_long jcolumn_getsortdirection(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcustompaint(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT t_symbol *jcolumn_getcustompaint(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setvaluemsg(t_jcolumn *col, t_symbol *msg, t_symbol *beginmsg, t_symbol *endmsg);
ZAM_EXPORT t_symbol *jcolumn_getvaluemsg(t_jcolumn *col);
ZAM_EXPORT t_symbol *jcolumn_getbeginchangemsg(t_jcolumn *col);
ZAM_EXPORT t_symbol *jcolumn_getendchangemsg(t_jcolumn *col);
/* The value message; component kind and numeric 1 with a message, else 0. */
ZAM_EXPORT void jcolumn_setcheckbox(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT void jcolumn_setrowcomponentmsg(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT t_symbol *jcolumn_getrowcomponentmsg(t_jcolumn *col);
/* The fixed component kind: 0 none, 1 check box, 2 text, 3 slider, 4
 * colour, 5 menu. */
ZAM_EXPORT t_atom_long jcolumn_getcomponent(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcustommenu(t_jcolumn *col, t_symbol *setmsg, t_symbol *resultmsg);
ZAM_EXPORT t_symbol *jcolumn_getcustommenu_setmsg(t_jcolumn *col);
ZAM_EXPORT t_symbol *jcolumn_getcustommenu_resultmsg(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcellcluemsg(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT t_symbol *jcolumn_getcellcluemsg(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcelltextcolormsg(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT t_symbol *jcolumn_getcelltextcolormsg(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setcelltextstylemsg(t_jcolumn *col, t_symbol *msg);
ZAM_EXPORT t_symbol *jcolumn_getcelltextstylemsg(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setindentspacing(t_jcolumn *col, double spacing);
ZAM_EXPORT double jcolumn_getindentspacing(t_jcolumn *col);
ZAM_EXPORT void jcolumn_setreference(t_jcolumn *col, void *ref);
ZAM_EXPORT void *jcolumn_getreference(t_jcolumn *col);

/* ---- Sorting and type-ahead. ---- */

/* Sorts the rows by the column (nothing for an unknown or unsortable one):
 * numeric, textual or by the client's custom comparison. */
ZAM_EXPORT void jdataview_sort(t_jdataview *dv, t_symbol *colname, t_atom_long fwd);
/* Sets the column's direction and tells the views to sort by it. */
ZAM_EXPORT void jdataview_sortcolumn(t_jdataview *dv, t_symbol *colname, t_atom_long fwd);
/* "resort" to every view. */
ZAM_EXPORT void jdataview_resort(t_jdataview *dv);
/* The id of the first view's sort column; 0 for none or without a view. */
ZAM_EXPORT t_atom_long jdataview_getsortcolumn(t_jdataview *dv);
/* The column whose texts type-ahead matches (null: none). */
ZAM_EXPORT void jdataview_setsearchcolumn(t_jdataview *dv, t_jcolumn *col);
ZAM_EXPORT t_jcolumn *jdataview_getsearchcolumn(t_jdataview *dv);
/* Type-ahead with the text typed so far (the empty text ends a search):
 * selects the first row whose search-column text best matches. 0. */
ZAM_EXPORT t_atom_long jdataview_keynavigate(t_jdataview *dv, const char *text);

#ifdef __cplusplus
}
#endif
#endif
