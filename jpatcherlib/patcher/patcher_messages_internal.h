// The patcher messages whose behaviour belongs to parts of the patcher
// library and to subsystems built later.  Each message X is answered by
// `jpatcher_msg_X`, defined by the part that owns the message.  Until that
// part exists, a weak definition with the least behaviour in
// jpatcherlib/patcher/patcher_messages_links.cpp stands in for it; the
// owner defines the strong function of the same name and signature and
// deletes the stand-in.  The class set-up registers them from these
// tables, in table order.
//
// Entries are (message, argument form, least behaviour): IGNORE when the
// message is accepted and ignored until its owner comes, OWN when the weak
// definition does a little more, REAL when its owner defines it (no
// stand-in is left).
//
// Argument forms (the handler's arguments after the patcher):
//   NONE      ()
//   LONG      (t_atom_long)
//   LONG2     (t_atom_long, t_atom_long)
//   DEFLONG   (t_atom_long), 0 when missing
//   FLOAT     (double)
//   GIMME     (t_symbol *, long, t_atom *)
//   GIMMEBACK (t_symbol *, long, t_atom *, t_atom *result)
//   CANT      internal: (void *, void *, void *, void *), native arguments
//   CANT5     internal: five such words
//   CANT6     internal: six such words
#pragma once

#include "jpatcherlib/patcher/patcher_internal.h"
#include "zam/zam_jpatcher_accessors.h"
#include "zam/zam_jpatcher_conversions.h"

// The noedit flag (registered among the attributes).
#define ZAM_JPATCHER_NOEDIT_MESSAGES(X)                                                                                \
    X(noedit, CANT, REAL)                                                                                               \
    X(allowedit, CANT, REAL)

// Tree traversal, loadbang and closebang.
#define ZAM_JPATCHER_TREE_MESSAGES(X)                                                                                  \
    X(allowmod, CANT, REAL)                                                                                          \
    X(loadbang, NONE, REAL)                                                                                             \
    X(closebang, NONE, REAL)                                                                                         \
    X(getnextloadbang, CANT, REAL)                                                                                   \
    X(setnextloadbang, CANT, REAL)                                                                                   \
    X(iterate, CANT, REAL)                                                                                           \
    X(traverse, CANT, REAL)                                                                                          \
    X(traverseunique, CANT, REAL)                                                                                    \
    X(traverseclear, CANT, REAL)                                                                                     \
    X(getparent, CANT, REAL)                                                                                            \
    X(getvnewobj, CANT, REAL)                                                                                        \
    X(getvnewobjparent, CANT, REAL)                                                                                  \
    X(getassoc, CANT, REAL)                                                                                             \
    X(setassoc, CANT, REAL)                                                                                             \
    X(getfreed, CANT, REAL)                                                                                             \
    X(getlocked, CANT, REAL)                                                                                            \
    X(subpatcher, CANT, REAL)                                                                                        \
    X(getcompiledflag, CANT, REAL)                                                                                      \
    X(setcompiledflag, CANT, REAL)                                                                                      \
    X(getdspchain, CANT, REAL)                                                                                          \
    X(setdspchain, CANT, REAL)

// Views and windows.
#define ZAM_JPATCHER_VIEW_MESSAGES(X)                                                                                  \
    X(snaptogrid_notify, CANT, REAL)                                                                                 \
    X(write, NONE, REAL)                                                                                             \
    X(writeas, NONE, REAL)                                                                                           \
    X(dispose, NONE, REAL)                                                                                           \
    X(patcher, GIMME, REAL)                                                                                            \
    X(p, GIMME, REAL)                                                                                                  \
    X(wclose, NONE, REAL)                                                                                            \
    X(path, NONE, REAL)                                                                                              \
    X(fullscreen, LONG, REAL)                                                                                        \
    X(topmost, LONG, REAL)                                                                                           \
    X(savewindow, CANT, REAL)                                                                                        \
    X(grabfocus, GIMME, REAL)                                                                                        \
    X(mousedoubleclick, CANT, REAL)                                                                                     \
    X(dblclick, CANT, REAL)                                                                                             \
    X(vis, CANT, REAL)                                                                                                  \
    X(ownervis, CANT, REAL)                                                                                          \
    X(front, NONE, REAL)                                                                                             \
    X(frontnocheck, NONE, REAL)                                                                                      \
    X(select, NONE, REAL)                                                                                            \
    X(view, GIMME, REAL)                                                                                             \
    X(getname, CANT, REAL)                                                                                           \
    X(setname, CANT, REAL)                                                                                           \
    X(settitle, CANT, REAL)                                                                                          \
    X(makeview, CANT, REAL)                                                                                          \
    X(getnthview, CANT, REAL)                                                                                        \
    X(contextmenu, CANT, REAL)                                                                                       \
    X(openoriginal, CANT, REAL)                                                                                      \
    X(offset, LONG2, REAL)                                                                                           \
    X(border, LONG, REAL)                                                                                            \
    X(listfiles, NONE, REAL)                                                                                         \
    X(helpname, CANT, REAL)

// Scripting.
#define ZAM_JPATCHER_SCRIPT_MESSAGES(X)                                                                                \
    X(script, GIMME, REAL)                                                                                           \
    X(getboxnames, CANT, REAL)

// Dirty state, file identity and dependencies.
#define ZAM_JPATCHER_FILESTATE_MESSAGES(X)                                                                             \
    X(dirty, NONE, REAL)                                                                                             \
    X(clean, NONE, REAL)                                                                                             \
    X(filename, GIMME, REAL)                                                                                          \
    X(dependency, GIMME, REAL)                                                                                       \
    X(updatedependencies, NONE, REAL)                                                                                \
    X(getdependencylist, CANT, REAL)

// Old text patcher lines (the box lines follow "scalefonts").
#define ZAM_JPATCHER_OLDTEXT_MESSAGES(X)                                                                               \
    X(connect, GIMME, REAL)                                                                                          \
    X(window, GIMME, REAL)                                                                                           \
    X(hidden, GIMME, REAL)                                                                                           \
    X(fasten, GIMME, REAL)
#define ZAM_JPATCHER_OLDTEXT_BOX_MESSAGES(X)                                                                           \
    X(button, GIMME, REAL)                                                                                           \
    X(toggle, GIMME, REAL)                                                                                           \
    X(slider, GIMME, REAL)                                                                                           \
    X(message, GIMME, REAL)                                                                                          \
    X(newobj, GIMME, REAL)                                                                                           \
    X(newex, GIMME, REAL)                                                                                            \
    X(comment, GIMME, REAL)                                                                                          \
    X(number, GIMME, REAL)                                                                                           \
    X(flonum, GIMME, REAL)                                                                                           \
    X(inlet, GIMME, REAL)                                                                                            \
    X(outlet, GIMME, REAL)                                                                                           \
    X(user, GIMME, REAL)                                                                                             \
    X(bpatcher, GIMME, REAL)                                                                                         \
    X(vpicture, GIMME, REAL)                                                                                         \
    X(preset, GIMME, REAL)

// Box arrangement (before "scalefonts") and its internal messages.
#define ZAM_JPATCHER_ARRANGE_MESSAGES(X)                                                                               \
    X(moveboxes, GIMME, REAL)                                                                                          \
    X(sizeboxes, GIMME, REAL)                                                                                          \
    X(bringtofront, GIMME, REAL)                                                                                       \
    X(sendtoback, GIMME, REAL)                                                                                         \
    X(bringforward, GIMME, REAL)                                                                                       \
    X(sendbackward, GIMME, REAL)                                                                                       \
    X(includebg, GIMME, REAL)                                                                                          \
    X(excludebg, GIMME, REAL)                                                                                          \
    X(replace, GIMME, REAL)                                                                                            \
    X(scalefonts, FLOAT, REAL)
// These rows carry native words instead of atoms, so a handler here gets no count and no types,
// and has to agree with its callers on what each word holds. Ending the table before this one at
// "scalefonts" lets the old text box lines follow that message without these coming in between.
// Inside any table a row may be followed by a block comment but not by a line comment: the
// backslash joins the lines before comments are removed, so a line comment would swallow the rows
// below it.
#define ZAM_JPATCHER_ARRANGE_INTERNAL_MESSAGES(X)                                                                      \
    X(scale, CANT, REAL)                                                                                               \
    X(imbed, CANT, REAL)                                                                                               \
    X(baglines, CANT, REAL)                                                                                            \
    X(restorelines, CANT, REAL)

// Queries.
#define ZAM_JPATCHER_QUERY_MESSAGES(X)                                                                                 \
    X(boxspan, CANT, REAL)                                                                                             \
    X(hittest, CANT5, REAL)

// Drag and drop into a patcher.
#define ZAM_JPATCHER_DRAG_MESSAGES(X)                                                                                  \
    X(acceptsdrag, CANT, REAL)                                                                                       \
    X(dragenter, CANT, REAL)                                                                                         \
    X(dragmove, CANT, REAL)                                                                                          \
    X(dragexit, CANT, REAL)                                                                                          \
    X(dragdrop, CANT5, REAL)                                                                                          \
    X(drag_attr_dollarargs, CANT, REAL)                                                                              \
    X(drag_attr_values, CANT, REAL)                                                                                  \
    X(drag_patcher_abstraction, CANT, REAL)                                                                          \
    X(drag_patcher_subpatcher, CANT, REAL)                                                                           \
    X(drag_patcher_insert, CANT, REAL)                                                                               \
    X(drag_patcher_bpatcher, CANT, REAL)                                                                             \
    X(drag_patcher_open, CANT, REAL)                                                                                 \
    X(drag_object_new, CANT, REAL)                                                                                   \
    X(drag_prototype, CANT, REAL)                                                                                    \
    X(drag_clipping_patcher, CANT, REAL)                                                                             \
    X(drag_clipping_bpatcher, CANT, REAL)                                                                            \
    X(drag_clipping_open, CANT, REAL)                                                                                \
    X(drag_file_message, CANT, REAL)                                                                                 \
    X(drag_image_fpic, CANT, REAL)                                                                                   \
    X(drag_image_embedded, CANT, REAL)                                                                               \
    X(drag_audiofile_sfplay, CANT, REAL)                                                                             \
    X(drag_audiofile_buffer, CANT, REAL)                                                                             \
    X(drag_audioplugin_vst, CANT, REAL)                                                                              \
    X(drag_movie_imovie, CANT, REAL)                                                                                 \
    X(drag_movie_qtmovie, CANT, REAL)                                                                                \
    X(drag_javascript_jsui, CANT, REAL)                                                                              \
    X(drag_javascript_js, CANT, REAL)                                                                                \
    X(drag_text_text, CANT, REAL)                                                                                    \
    X(drag_shader_shader, CANT, REAL)                                                                                \
    X(drag_shader_slab, CANT, REAL)                                                                                  \
    X(drag_webpage_jweb, CANT, REAL)                                                                                 \
    X(drag_folder_umenu, CANT, REAL)                                                                                 \
    X(drag_folder_folder, CANT, REAL)

// Housekeeping: errors in the message bar, finding, class and pvar
// updates, collectives, path ids and the inspector's queries.
#define ZAM_JPATCHER_HOUSEKEEPING_MESSAGES(X)                                                                          \
    X(error, GIMME, REAL)                                                                                            \
    X(selectbox, GIMME, REAL)                                                                                        \
    X(find, CANT6, REAL)                                                                                              \
    X(pupdate, CANT, REAL)                                                                                           \
    X(filechanged, CANT, REAL)                                                                                       \
    X(setclass, CANT, REAL)                                                                                          \
    X(clearclass, CANT, REAL)                                                                                        \
    X(classupdate, CANT, REAL)                                                                                       \
    X(addpvar, CANT, REAL)                                                                                           \
    X(deletepvar, CANT, REAL)                                                                                        \
    X(frontcoll, CANT, REAL)                                                                                         \
    X(setcoll, CANT, REAL)                                                                                           \
    X(updatepathids, CANT, REAL)                                                                                     \
    X(inspector_rect, CANT, REAL)                                                                                    \
    X(inspector_color, CANT, REAL)                                                                                   \
    X(inspector_title, CANT, REAL)                                                                                   \
    X(inspector_customize, CANT, REAL)                                                                               \
    X(inspector_fontattr, CANT, REAL)                                                                                    \
    X(forbidclose, NONE, REAL)

// Every table above, for declarations and weak definitions.
#define ZAM_JPATCHER_DELEGATED_MESSAGES(X)                                                                             \
    ZAM_JPATCHER_NOEDIT_MESSAGES(X)                                                                                    \
    ZAM_JPATCHER_TREE_MESSAGES(X)                                                                                      \
    ZAM_JPATCHER_VIEW_MESSAGES(X)                                                                                      \
    ZAM_JPATCHER_SCRIPT_MESSAGES(X)                                                                                    \
    ZAM_JPATCHER_FILESTATE_MESSAGES(X)                                                                                 \
    ZAM_JPATCHER_OLDTEXT_MESSAGES(X)                                                                                   \
    ZAM_JPATCHER_OLDTEXT_BOX_MESSAGES(X)                                                                               \
    ZAM_JPATCHER_ARRANGE_MESSAGES(X)                                                                                   \
    ZAM_JPATCHER_ARRANGE_INTERNAL_MESSAGES(X)                                                                          \
    ZAM_JPATCHER_QUERY_MESSAGES(X)                                                                                     \
    ZAM_JPATCHER_DRAG_MESSAGES(X)                                                                                      \
    ZAM_JPATCHER_HOUSEKEEPING_MESSAGES(X)

// Each signature macro leaves out the closing semicolon, so that the same text can head a
// declaration, where ZAM_JPATCHER_DECLARE adds the semicolon, or a definition, where a body
// follows. For example, the row X(loadbang, NONE, REAL) gives ZAM_JPATCHER_SIG_NONE(loadbang),
// which becomes void *jpatcher_msg_loadbang(t_object *p). The patcher comes in as a plain
// t_object, so a handler that needs the record's fields has to convert it; P() does that and
// answers null for an object that is not a patcher, which the handler must test before it reads a
// field.
#define ZAM_JPATCHER_SIG_NONE(name) void *jpatcher_msg_##name(t_object *p)
// The value is a t_atom_long, not a plain long: the two need not have the same width, since long
// has 32 bits on 64-bit Windows. Code that calls one of these handlers through a function pointer
// must therefore pass exactly this type. "fullscreen", "topmost" and "border" have this form;
// X(border, LONG, REAL) becomes void *jpatcher_msg_border(t_object *p, t_atom_long a). No range is
// implied by the type, so a handler that expects a flag or a size has to cope with negative and
// very large values itself.
#define ZAM_JPATCHER_SIG_LONG(name) void *jpatcher_msg_##name(t_object *p, t_atom_long a)
// The two integers are told apart by position alone, and there is no count beside them, so a
// handler cannot see how many values the sender gave. A message whose arguments may vary in number
// belongs under GIMME, where argc tells. X(offset, LONG2, REAL) becomes void
// *jpatcher_msg_offset(t_object *p, t_atom_long a, t_atom_long b). Swapping a and b in a
// definition or a call still compiles, because both have the same type, so the order has to be
// checked by eye.
#define ZAM_JPATCHER_SIG_LONG2(name) void *jpatcher_msg_##name(t_object *p, t_atom_long a, t_atom_long b)
// This expands to the same C++ signature as LONG; the difference lies in how the class set-up
// registers the message, which supplies 0 when the argument is left out. The compiler therefore
// cannot notice a row that carries the wrong one of the two forms, and changing a row between them
// needs no change to its function. The handler sees the same call for a message sent with 0 and
// for one sent with nothing, so 0 has to be a sensible default; where the two cases must differ,
// GIMME is the form that shows it.
#define ZAM_JPATCHER_SIG_DEFLONG(name) void *jpatcher_msg_##name(t_object *p, t_atom_long a)
// The argument is a double, and a definition has to say double too: the functions are declared
// with C linkage, which rules out overloads, so a definition taking float or t_atom_long is
// rejected by the compiler wherever this header is included. "scalefonts" has this form and
// becomes void *jpatcher_msg_scalefonts(t_object *p, double f). A definition written through the
// macro gets the parameter name f, not a as in the integer forms, and its body must use that name.
// The type also admits zero, negative values and NaN, so limits are the handler's task.
#define ZAM_JPATCHER_SIG_FLOAT(name) void *jpatcher_msg_##name(t_object *p, double f)
// Here s is the name of the message and argv holds what follows it, so argc does not count the
// name. An old text line "window setfont" with more words behind it reaches jpatcher_msg_window
// with s as "window" and "setfont" in argv[0]. With argc 0 there is no atom to read, so a handler
// must compare argc with the index before each access, and must check an atom's type before it
// takes its value. Note that argc is a long here, while the attribute setters below count with
// t_atom_long.
#define ZAM_JPATCHER_SIG_GIMME(name) void *jpatcher_msg_##name(t_object *p, t_symbol *s, long argc, t_atom *argv)
// Unlike the other forms, this one returns a t_zam_err and not a void pointer: the return value is
// a status, and the answer itself goes into the atom at rv, which the caller provides. Whoever
// calls such a handler through a function pointer must use this return type and must not take the
// returned number for an object or a result. The difference also means that a row cannot be moved
// between GIMME and GIMMEBACK without rewriting the function, since both its return type and its
// parameter list change.
#define ZAM_JPATCHER_SIG_GIMMEBACK(name)                                                                               \
    t_zam_err jpatcher_msg_##name(t_object *p, t_symbol *s, long argc, t_atom *argv, t_atom *rv)
// Every handler of this form takes four words, whether it uses them or not, so one function type
// serves all such rows and callers can be cast to it alike. The words are untyped: an integer has
// to be cast back from pointer width, and a double cannot travel in one, so it must come through a
// pointer. The compiler checks none of these casts. X(noedit, CANT, REAL) becomes
// jpatcher_msg_noedit with a, b, c and d; the attribute of that name has functions of its own,
// jpatcher_attr_noedit_get and jpatcher_attr_noedit_set, and the prefixes keep the two sets apart.
#define ZAM_JPATCHER_SIG_CANT(name) void *jpatcher_msg_##name(t_object *p, void *a, void *b, void *c, void *d)
// The text in a row's form column is pasted onto ZAM_JPATCHER_SIG_ to choose the macro, so CANT5
// must be spelled the same in both places, and a new form needs a macro with its exact suffix
// before a row can name it. "hittest" and "dragdrop" are the rows with five words: X(hittest,
// CANT5, REAL) becomes void *jpatcher_msg_hittest(t_object *p, void *a, void *b, void *c, void *d,
// void *e). Moving a row here from CANT changes the function's type, so its definition and its
// callers have to change in the same step.
#define ZAM_JPATCHER_SIG_CANT5(name)                                                                                   \
    void *jpatcher_msg_##name(t_object *p, void *a, void *b, void *c, void *d, void *e)
// "find" takes six words after the patcher, seven arguments in all, and becomes void
// *jpatcher_msg_find(t_object *p, void *a, void *b, void *c, void *d, void *e, void *f). The last
// parameter is called f as in the FLOAT form, but here it is an untyped word, so a body copied
// from one form to the other changes its meaning. A caller that reaches the handler through a
// function pointer has to supply all six, with null or 0 for the ones it does not need, because
// the function may read each of them.
#define ZAM_JPATCHER_SIG_CANT6(name)                                                                                   \
    void *jpatcher_msg_##name(t_object *p, void *a, void *b, void *c, void *d, void *e, void *f)

// With C linkage a symbol carries no parameter types, so a definition in a source that does not
// include this header could differ from its row and still link; including the header turns that
// into a compile error. Two rows with one name but different forms clash for the same reason. The
// jpatcher_msg_ prefix keeps messages such as "select", "connect" and "write" clear of the system
// functions of those names. A message name is macro-expanded on its way through
// ZAM_JPATCHER_DECLARE, before the prefix is pasted on, so a plain macro of the same name would
// change the function declared.
ZAM_EXTERN_C_BEGIN
#define ZAM_JPATCHER_DECLARE(name, form, least) ZAM_JPATCHER_SIG_##form(name);
ZAM_JPATCHER_DELEGATED_MESSAGES(ZAM_JPATCHER_DECLARE)
#undef ZAM_JPATCHER_DECLARE

// Attribute accessors whose behaviour belongs to later parts (views and
// windows, tree traversal, dirty state, housekeeping); weak in the same
// file.  Signatures of the attribute machinery.
#define ZAM_JPATCHER_DELEGATED_ATTRS(X)                                                                                \
    X(presentation_get, GET)                                                                                           \
    X(presentation_set, SET)                                                                                           \
    X(title_set, SET)                                                                                                  \
    X(fulltitle_get, GET)                                                                                              \
    X(filepath_get, GET)                                                                                               \
    X(savefilepath_get, GET)                                                                                           \
    X(pathname_get, GET)                                                                                               \
    X(numwindowviews_get, GET)                                                                                         \
    X(noedit_get, GET)                                                                                                 \
    X(noedit_set, SET)                                                                                                 \
    X(collective_set, SET)                                                                                             \
    X(dirty_get, GET)                                                                                                  \
    X(dirty_set, SET)                                                                                                  \
    X(rect_get, GET)                                                                                                   \
    X(rect_set, SET)                                                                                                   \
    X(gridsize_set, SET)                                                                                               \
    X(zoomfactor_get, GET)                                                                                             \
    X(zoomfactor_set, SET)                                                                                             \
    X(globalpatchername_set, SET)
#define ZAM_JPATCHER_ATTRSIG_GET(name)                                                                                 \
    t_zam_err jpatcher_attr_##name(t_object *p, t_object *attr, t_atom_long *argc, t_atom **argv)
#define ZAM_JPATCHER_ATTRSIG_SET(name)                                                                                 \
    t_zam_err jpatcher_attr_##name(t_object *p, t_object *attr, t_atom_long argc, t_atom *argv)
#define ZAM_JPATCHER_DECLARE_ATTR(name, kind) ZAM_JPATCHER_ATTRSIG_##kind(name);
ZAM_JPATCHER_DELEGATED_ATTRS(ZAM_JPATCHER_DECLARE_ATTR)
#undef ZAM_JPATCHER_DECLARE_ATTR

// Services of other subsystems that this class calls (weak there too).
// The patcher's assistance.
void *jpatcher_assist(t_object *p, void *box, t_atom_long msg, t_atom_long arg, char *text);
// Files: the collective conflicts window.
void resolveconflicts_show(t_object *p);
// Housekeeping: the classes that watch a patcher's file.
void filewatchermanager_initclass(void);
// Like the function above it, this returns nothing, so a caller learns nothing of a failure from
// the call itself. A class has to be set up before an object of it can be made, so this must have
// run before follow_file makes a patcher's client of the file watcher. The client belongs to the
// patcher's own state: the record holds it in its field filewatcher, and release_attr_state frees
// it with the other things the attribute state owns.
void filewatcherclient_initclass(void);
// The C linkage ends here, ahead of the namespace, so the helpers below have ordinary C++ names
// and may be overloaded, whereas a name declared inside the block can stand for one function. A
// new message or attribute accessor gets its declaration from a row in its table, not from a line
// written by hand here, so that the tables stay the one place where its signature is chosen. The
// attribute tables work alike: X(dirty_get, GET) gives jpatcher_attr_dirty_get with pointers to
// the count and the atoms, which it fills in, while a SET row receives both by value.
ZAM_EXTERN_C_END

namespace zam_jpatcher {
// The class set-up's share of the document (jpatcher.cpp): its messages.
void add_document_methods(t_class *c);
// The answer of a getter that computes its value: 0, or -1 when the
// atoms cannot be allocated.
bool getter_room(t_atom_long *argc, t_atom **argv, t_atom_long n);
} // namespace zam_jpatcher
