// Writing reference pages: one page generated, merged with its edited file
// and written; the drivers that run it for one name, a folder of plug-in
// objects, the built-in objects or a list of names, making each object as
// a box of a scratch patcher.
#include "refgen_internal.h"
#include "refbatch_internal.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace refgen;

namespace {

// The built-in objects a run of kind 1 documents.
const char *const kInternal[] = {
    "+",          "-",         "*",        "/",        ">",         ">=",        "<",         "<=",
    "==",         "!=",        "&",        "|",        "&&",        "||",        "%",         "<<",
    ">>",         "abs",       "accum",    "active",   "bag",       "bangbang",  "bendin",    "bendout",
    "bpatcher",   "change",    "closebang", "ctlin",   "ctlout",    "error",     "expr",      "float",
    "follow",     "freebang",  "fswap",    "gate",     "grab",      "if",        "inlet",     "int",
    "jweb",       "jstrigger", "key",      "keyup",    "loadbang",  "menubar",   "midiformat", "midiin",
    "midiout",    "midiparse", "notein",   "noteout",  "onecopy",   "outlet",    "pack",      "patcher",
    "pcontrol",   "pgmin",     "pgmout",   "polyin",   "polyout",   "preset",    "print",     "pvar",
    "random",     "receive",   "route",    "rtin",     "select",    "send",      "seq",       "setclock",
    "stripnote",  "swap",      "switch",   "sysexin",  "thispatcher", "touchin", "touchout",  "trigger",
    "unpack",     "value",     "jbox",     "zam",      "dsp",       "vor_kernel", nullptr};

// The interface objects of the host edition, and its hand-made pages.
const char *const kHostObjects[] = {"kesh.arrows", "kesh.button", "kesh.dial",   "kesh.drop",   "kesh.gain~",
                                    "kesh.line",   "kesh.menu",   "kesh.meter~", "kesh.numbox", "kesh.slider",
                                    "kesh.tab",    "kesh.text",   "kesh.toggle", nullptr};
// Pages with no object made for them: a run of kind 5 copies each name_ref.xml to name.zamref.xml,
// and only when merging.
const char *const kHostPages[] = {"z4k_kesh_object_model", "z4k_kesh_api_overview", "paraminspector", "parameters",
                                  "kesh.object",           "kesh.observer",         "kesh.path",      "kesh.remote~",
                                  nullptr};

// The installed libraries whose plug-ins kinds 2 to 5 document.
const char *const kLibraryFolders[] = {"v19:/zam-externals", "v19:/ulk-externals", "v19:/vortel-externals",
                                       "v19:/z4k-externals"};

// fmt must hold exactly one %s, which takes the text of page_name(page), not the raw symbol. A
// result longer than PATH_CHAR_MAX - 1 characters is cut.
std::string file_name(const char *fmt, t_symbol *page) {
    char buf[PATH_CHAR_MAX];
    std::snprintf(buf, sizeof buf, fmt, page_name(page)->s_name);
    return buf;
}

// Reads the file of that name in that folder (and nowhere else on the
// search path) into doc.
bool read_page(short path, const char *name, t_xmltree_document *doc) {
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, 1) || !fh) return false;
    t_uint32 size = 0;
    sysfile_geteof(fh, &size);
    // The extra zero byte keeps the buffer non-empty for an empty file and leaves the text
    // terminated.
    std::vector<char> buf(static_cast<size_t>(size) + 1, 0);
    t_uint32 count = size;
    const bool ok = sysfile_read(fh, &count, buf.data()) == 0;
    sysfile_close(fh);
    if (!ok) return false;
    // The parser gets count, which the read was given by pointer, so the extra zero byte is not
    // passed as part of the text.
    return xmltree_document_read_frombuffer(doc, buf.data(), static_cast<t_atom_long>(count)) == 0;
}

void write_page(t_xmltree_document *doc, short path, const char *name) {
    char full[PATH_CHAR_MAX] = "";
    // The first call asks for a file that exists already; the second, with the check off, gives a
    // full name for a page not written before. If neither works, the page is silently not written.
    if (path_topotentialname(path, name, full, 1) != 0 && path_topotentialname(path, name, full, 0) != 0) return;
    t_atom a;
    atom_setsym(&a, gensym(full));
    xmltree_document_write(doc, nullptr, 1, &a);
}

// A null box or a box without an object counts as a placeholder too, so callers that go on to use
// or free the box test it for null first.
bool is_placeholder(t_object *box) {
    t_object *o = box ? jbox_get_object(box) : nullptr;
    return !o || object_classname(o) == syms().jbogus;
}

// The box texts tried for an object name: the name, then the name with
// the argument a, then with the argument 1.
std::vector<std::string> box_texts(t_symbol *name) {
    // For foo the texts are foo, "foo a" and "foo 1". The quotes keep name and argument together
    // as one @text value when the text goes into the box format.
    return {name->s_name, std::string("\"") + name->s_name + " a\"", std::string("\"") + name->s_name + " 1\""};
}

// The caller owns the result and hands it to end_run on every way out, including a cancelled
// folder dialog.
t_object *new_scratch_patcher() {
    return static_cast<t_object *>(object_new_typed(syms().nobox, syms().jpatcher, 0, nullptr));
}

void end_run(t_object *patcher) {
    if (!patcher) return;
    // Freed after every page of the run was written and every box made in
    // it has gone.
    t_object *owner = static_cast<t_object *>(syms().zam->s_thing);
    t_atom a;
    // The patcher travels as an A_OBJ atom because object_refpage_kill_jpatcher frees nothing of
    // another type.
    atom_setobj(&a, patcher);
    defer_low(owner, as_method(object_refpage_kill_jpatcher), nullptr, 1, &a);
}

// A folder named by an absolute path name, or chosen by the user (null
// name); false when cancelled or not found.
bool folder_of(const char *name, short *path) {
    // A cancelled dialog returns false without a message; only a name that was given and not found
    // is reported.
    if (!name) return getfolder(path) == 0;
    char file[PATH_CHAR_MAX] = "";
    // The call splits the name into a folder and a file part, so a non-empty file part means the
    // name points at something other than a folder.
    if (path_frompathname(name, path, file) == 0 && !file[0]) return true;
    error("refgen: no folder %s", name);
    return false;
}

} // namespace

const char *const *refgen_internal_names() { return kInternal; }

extern "C" {

// Has the argument form of a deferred message because end_run queues it; the owner is only the
// receiver and is left alone.
void object_refpage_kill_jpatcher(t_object *owner, t_symbol *s, short argc, t_atom *argv) {
    if (argc > 0 && argv && argv[0].a_type == A_OBJ && argv[0].a_w.w_obj) object_free(argv[0].a_w.w_obj);
}

// Generates the page in memory, lets the edited file add to it when merging, then writes it to
// outpath. For the file name foo, a plain run writes foo_ref.xml, while a merging run reads
// foo_ref.xml from editpath and writes foo.zamref.xml. x or box may be null; the generator then
// leaves out the sections that need them.
void object_refpage_genprep(t_object *patcher, t_class *c, t_object *x, t_object *box, t_symbol *pagename,
                            t_atom_long unused, short editpath, short outpath, t_atom_long merge) {
    if (!pagename) return;
    std::string name = file_name("%s_ref.xml", pagename);
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) {
        error("!doc for %s", pagename->s_name);
        return;
    }
    object_refpage_generate(c, x, box, pagename, doc, merge);
    if (merge) {
        char edited[PATH_CHAR_MAX] = "";
        // A missing or unreadable edited file is no error: the page is still written, just as
        // generated.
        if (path_topotentialname(editpath, name.c_str(), edited, 1) == 0) {
            if (t_xmltree_document *old = xmltree_document_new()) {
                if (read_page(editpath, name.c_str(), old)) object_refpage_merge(doc, old);
                object_free(old);
            }
        }
        // Renamed only after the edited file was looked up, since that one goes by the _ref.xml
        // name.
        name = file_name("%s.zamref.xml", pagename);
    }
    write_page(doc, outpath, name.c_str());
    object_free(doc);
}

// Carries a hand-made page over without generating anything. With asxml zero the file is copied as
// it is; otherwise it is parsed and written again, so a file that does not parse produces no
// output. A missing edited file is skipped silently.
void object_refpage_manual_merge(short editpath, short outpath, const char *editname, const char *outname,
                                 t_atom_long asxml) {
    if (!editname || !outname) return;
    char edited[PATH_CHAR_MAX] = "";
    if (path_topotentialname(editpath, editname, edited, 1) != 0) return;
    if (!asxml) {
        path_copyfile(editpath, editname, outpath, outname);
        return;
    }
    t_xmltree_document *doc = xmltree_document_new();
    if (!doc) return;
    char out[PATH_CHAR_MAX] = "";
    if (read_page(editpath, editname, doc) && path_topotentialname(outpath, outname, out, 0) == 0)
        write_page(doc, outpath, outname);
    object_free(doc);
}

// Finds a class by making a throwaway box from fmt, which must hold one %s for text. Returns null
// when the box cannot be made or no class turns up.
t_class *object_refpage_resolve_class(t_object *patcher, const char *fmt, const char *text) {
    if (!patcher || !fmt || !text) return nullptr;
    t_object *box = newobject_sprintf(patcher, fmt, text);
    if (!box) return nullptr;
    t_object *o = jbox_get_object(box);
    t_class *c = nullptr;
    // A placeholder or a bare object box says nothing about the wanted class, so its own class
    // must not be returned here.
    if (!o || object_classname(o) == syms().jbogus || object_classname(o) == syms().newobj) {
        // The class that making the box loaded, named by the text's first
        // word.
        std::string word(text);
        // The text may be one of the quoted forms from box_texts: "foo a" loses its leading quote,
        // then is cut at the space, leaving foo.
        if (!word.empty() && word[0] == '"') word.erase(0, 1);
        word = word.substr(0, word.find_first_of(" \""));
        if (!word.empty()) c = class_findbyname(syms().box, gensym(word.c_str()));
    } else {
        c = object_class(o);
    }
    // Freed only after the class was read, because o belongs to the box.
    object_free(box);
    return c;
}

// Writes the page for one name. A few names need an instance made or found in their own way and
// return early; the rest go through a box in the scratch patcher. A name that fails is reported
// and skipped, so a driver's loop carries on with the next.
void object_refpage_fromname(t_object *patcher, t_symbol *name, short editpath, short outpath,
                             t_atom_long merge) {
    const Syms &y = syms();
    if (!patcher || !name) return;
    if (name == y.jbox) {
        // The page on what boxes have in common needs some box to stand for them, so an empty
        // object box is used. No object is passed, and the page name jbox makes the generator keep
        // to the common box attributes.
        t_class *c = class_findbyname(y.box, y.newobj);
        t_object *box = newobject_sprintf(patcher, "@zamclass newobj @text newobj");
        if (c && box)
            object_refpage_genprep(patcher, c, nullptr, box, y.jbox, 0, editpath, outpath, merge);
        else
            error("refgen: could not instantiate %s", name->s_name);
        if (box) object_free(box);
        return;
    }
    if (name == y.jpatcher) {
        // A patcher of its own is documented, not the scratch one. Without a box the page gets no
        // inlet or outlet entries.
        auto *p = static_cast<t_object *>(object_new_typed(y.nobox, y.jpatcher, 0, nullptr));
        t_class *c = p ? object_class(p) : nullptr;
        if (c)
            object_refpage_genprep(patcher, c, p, nullptr, name, 0, editpath, outpath, merge);
        else
            error("refgen: could not instantiate %s", name->s_name);
        if (p) object_free(p);
        return;
    }
    if (name == y.zam || name == y.dsp || name == y.vor_kernel) {
        t_class *c = class_findbyname(y.nobox, name);
        // These objects are found through their symbol and not made here, so x is borrowed and
        // must not be freed.
        auto *x = static_cast<t_object *>(name->s_thing);
        if (!c || !x) {
            // Making an object of the library that provides it loads it.
            const bool dsp = name == y.dsp;
            auto *tmp = static_cast<t_object *>(
                object_new_typed(dsp ? y.box : y.nobox, gensym(dsp ? "cycle~" : "vor.3m"), 0, nullptr));
            c = class_findbyname(y.nobox, name);
            // The object is looked up again after loading. For vor_kernel the class goes by that
            // name but the object hangs on the symbol vortel.
            x = static_cast<t_object *>((dsp ? y.dsp : y.vortel)->s_thing);
            if (tmp) object_free(tmp);
        }
        if (c && x)
            object_refpage_genprep(patcher, c, x, nullptr, name, 0, editpath, outpath, merge);
        else
            error("refgen: could not instantiate %s", name->s_name);
        return;
    }

    // Any other name: the "box" class, or what a box of the name becomes.
    const std::vector<std::string> texts = box_texts(name);
    size_t tried = 0;
    t_class *c = class_findbyname(y.box, name);
    if (!c) {
        // The step runs once more after the text that succeeded, which the decrement below undoes.
        // If the second text resolves, tried leaves the loop as 2 and becomes 1, its index. A
        // class found at once leaves tried at 0.
        for (tried = 0; tried < texts.size() && !c; tried++)
            c = object_refpage_resolve_class(patcher, "@zamclass newobj @text %s", texts[tried].c_str());
        if (!c) {
            error("no object %s, returning", name->s_name);
            return;
        }
        tried--;
    }
    t_object *box = nullptr;
    // Interface objects are boxes themselves and are made by class name; other objects live inside
    // an object box and need a text.
    if (class_is_ui(c)) {
        box = newobject_sprintf(patcher, "@zamclass %s", name->s_name);
    } else {
        box = newobject_sprintf(patcher, "@zamclass newobj @text %s", texts[tried].c_str());
        // A known class can still refuse to be made without arguments, so the texts with an
        // argument are tried. Each failed box is freed before the next is made.
        for (size_t i = 1; box && is_placeholder(box) && i < texts.size(); i++) {
            object_free(box);
            box = newobject_sprintf(patcher, "@zamclass newobj @text %s", texts[i].c_str());
        }
        if (box && is_placeholder(box)) post("BOGUS: %s", name->s_name);
    }
    if (!box) {
        error("refgen: could not instantiate %s", name->s_name);
        return;
    }
    t_object *x = jbox_get_object(box);
    if (x && !zgetfn(x, y.undocumented)) {
        // If the box is still a placeholder, the page describes the placeholder's class, which
        // matches x, though the file keeps the requested name.
        t_class *doc_class = object_classname(x) == y.jbogus ? object_class(x) : c;
        object_refpage_genprep(patcher, doc_class, x, box, name, 0, editpath, outpath, merge);
    }
    object_free(box);
}

// Kind 0 documents a folder the user picks, 1 the built-in objects, and 2 to 5 the library folder
// at index kind - 2, so kind 4 takes the third. Null folder names bring up a dialog.
void object_refpage_fromfolder(t_object *x, t_atom_long kind, t_atom_long merge, const char *editfolder,
                               const char *outfolder) {
    if (kind < 0 || kind > 5) {
        error("refgen: no objects of kind %ld", static_cast<long>(kind));
        return;
    }
    t_object *patcher = new_scratch_patcher();
    if (!patcher) return;
    short source = 0, edit = 0, out = 0;
    if (kind == 0) {
        if (getfolder(&source) != 0) source = 0;
    } else if (kind >= 2) {
        char conformed[PATH_CHAR_MAX] = "", file[PATH_CHAR_MAX] = "";
        path_nameconform(kLibraryFolders[kind - 2], conformed, PATH_STYLE_SLASH, 1);
        // A library that is not installed at its usual place falls back to asking the user.
        if (!conformed[0] || path_frompathname(conformed, &source, file) != 0)
            if (getfolder(&source) != 0) source = 0;
    }
    // The edit folder is asked for only when merging, and before the output folder. The patcher
    // exists by now, so giving up must still go through end_run.
    if ((merge && !folder_of(editfolder, &edit)) || !folder_of(outfolder, &out)) {
        end_run(patcher);
        return;
    }
    if (kind == 1) {
        for (const char *const *n = kInternal; *n; n++)
            object_refpage_fromname(patcher, gensym(*n), edit, out, merge);
    } else if (t_folderstate *folder = path_openfolder(source)) {
        char file[PATH_CHAR_MAX] = "";
        t_uint32 type = 0;
        // The names are collected and the folder closed before any object is made, so the listing
        // is not open while plug-ins load.
        std::vector<std::string> files;
        while (path_foldernextfile(folder, &type, file, 0))
            if (type == ZAM_FOURCC('i', 'L', 'a', 'F') || type == ZAM_FOURCC('i', 'L', 'a', 'X') ||
                type == ZAM_FOURCC('?', '?', '?', '?'))
                files.push_back(file);
        path_closefolder(folder);
        for (const std::string &f : files) {
            // Object names come from the name table, not from the file name, since one file may
            // provide several objects or none.
            const t_atom_long n = nametab_objectcount(f.c_str());
            for (t_atom_long i = 0; i < n; i++) {
                t_symbol *objname = nullptr;
                nametab_objectname_index(f.c_str(), i, &objname);
                if (objname && objname != syms().empty)
                    object_refpage_fromname(patcher, objname, edit, out, merge);
            }
        }
    }
    if (kind == 4 && merge) {
        object_refpage_manual_merge(edit, out, "vor.group-mop_ref.xml", "vor.group-mop.zamref.xml", 1);
        object_refpage_manual_merge(edit, out, "vor.group-gl_ref.xml", "vor.group-gl.zamref.xml", 1);
    }
    if (kind == 5) {
        for (const char *const *n = kHostObjects; *n; n++)
            object_refpage_fromname(patcher, gensym(*n), edit, out, merge);
        // The merge test sits in the loop condition, so a run without merging copies none of these
        // pages.
        for (const char *const *n = kHostPages; merge && *n; n++) {
            char from[PATH_CHAR_MAX], to[PATH_CHAR_MAX];
            std::snprintf(from, sizeof from, "%s_ref.xml", *n);
            std::snprintf(to, sizeof to, "%s.zamref.xml", *n);
            object_refpage_manual_merge(edit, out, from, to, 0);
        }
    }
    end_run(patcher);
}

void object_refpage_fromlist(t_object *x, t_atom_long argc, t_atom *argv) {
    if (argc <= 0 || !argv) return;
    t_object *patcher = new_scratch_patcher();
    if (!patcher) return;
    // Only the type of the last atom counts: foo bar 1 merges, foo bar does not. The number itself
    // is never used as a name, as the loop below takes symbols only.
    const bool merge = argv[argc - 1].a_type == A_LONG;
    short edit = 0, out = 0;
    if ((merge && getfolder(&edit) != 0) || getfolder(&out) != 0) {
        end_run(patcher);
        return;
    }
    for (t_atom_long i = 0; i < argc; i++)
        if (argv[i].a_type == A_SYM && argv[i].a_w.w_sym)
            object_refpage_fromname(patcher, argv[i].a_w.w_sym, edit, out, merge ? 1 : 0);
    end_run(patcher);
}

} // extern "C"
