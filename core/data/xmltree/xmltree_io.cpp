// Reading XML documents with expat into node trees, writing them back as
// indented text in their declared encoding, and printing them.
#include "core/data/xmltree/xmltree_internal.h"
#include "core/data/xmltree/xmltree_nodes_internal.h"
#include "core/files/replacefile_internal.h"

#include "zam/zam_atom.h"
#include "zam/zam_charset.h"
#include "zam/zam_dialogs.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_filetype.h"
#include "zam/zam_obex.h"
#include "zam/zam_path.h"
#include "zam/zam_post.h"
#include "zam/zam_search.h"
#include "zam/zam_symbol.h"
#include "zam/zam_sysmem.h"

#include <expat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace xmlt;

namespace {

// The code turns XML text into a tree of nodes with expat, and turns that tree back into text for
// files or for the post window. Reading runs from the file or buffer through parse, whose
// callbacks create nodes and append them at the document's currentnode, moving that pointer down
// at each start and back up at each end. Writing builds one UTF-8 string by recursion, converts it
// to the document's encoding and then puts it in the file in pieces. The exported handlers run the
// same event code one call at a time, so currentnode and depth in the document are what link one
// call to the next.
constexpr t_fourcc kText = 0x54455854; // 'TEXT'

// Works for list entries and for currentnode alike, since currentnode is set to the address of a
// node's ob member and cast back here. That needs ob to stay at the very start of the node.
t_xmltree_node *N(void *x) { return static_cast<t_xmltree_node *>(x); }

// ---- Parsing. ----

struct Parse {
    // Borrowed for the length of a parse or of a single event; the struct never frees it.
    t_xmltree_document *doc = nullptr;
    // Character data waiting to be added to a node: expat hands text over
    // in many small pieces, which are joined before the node's data is
    // replaced once.
    t_xmltree_charnode *pending_node = nullptr;
    // UTF-8 bytes that belong to pending_node and are not yet in the tree. Until flush runs, the
    // node's own data is short by this much.
    std::string pending;
};

// Moves the gathered text into its node and forgets the node, even when there was nothing to move.
// Handlers that add or close a node call it first, so that no text is left waiting when the
// current node changes.
void flush(Parse &p) {
    if (p.pending_node && !p.pending.empty()) charnode_append_bytes(p.pending_node, p.pending.data(), p.pending.size());
    p.pending_node = nullptr;
    p.pending.clear();
}

// The node that parsed content goes into: the document itself outside a
// parse.
t_xmltree_node *current(Parse &p) {
    return p.doc->currentnode ? N(p.doc->currentnode) : &p.doc->node;
}

void on_decl(Parse &p, const XML_Char *encoding) {
    std::string e = encoding ? encoding : "";
    // Encoding names are not case-sensitive.
    for (char &c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Symbols are compared by pointer in createheader, so the name has to be in the lower-case
    // spelling used there: "UTF-8" matches only after it has become "utf-8".
    xmltree_document_createheader(p.doc, gensym(e.c_str()));
}

// Appends the new element under the current node, makes it current, and then fills in the
// attributes. Children that arrive before the matching end event therefore land inside it.
void on_start(Parse &p, const XML_Char *name, const XML_Char **atts) {
    flush(p);
    t_xmltree_element *el = xmltree_document_createelement(p.doc, gensym(name ? name : ""));
    if (!el) return;
    xmltree_node_appendchild(current(p), &el->node);
    p.doc->currentnode = &el->node.ob;
    p.doc->depth++;
    // Expat passes attributes as name, value, name, value and a closing null, hence the step of
    // two. Two attributes fill entries 0 to 3, and the null in entry 4 ends the loop.
    for (int i = 0; atts && atts[i] && atts[i + 1]; i += 2) {
        t_xmltree_attribute *a = xmltree_document_createattribute(p.doc, gensym(atts[i]));
        if (!a) continue;
        xmltree_node_setnodevalasstring(&a->node, atts[i + 1]);
        a->specified = 1;
        xmltree_element_setattributenode(el, a);
    }
}

// Closes elements and CDATA sections alike, as both are made current when they open. It goes by
// the current node and not by a name.
void on_end(Parse &p) {
    flush(p);
    t_xmltree_node *c = current(p);
    // An end event with nothing open changes nothing, so currentnode cannot climb above the
    // document and depth is lowered only for a node that is really left.
    if (c && c != &p.doc->node && c->parentnode) {
        p.doc->currentnode = c->parentnode;
        p.doc->depth--;
    }
}

// Picks the node the text belongs to and only buffers the bytes. Inside a CDATA section that is
// the section itself; otherwise it is the last child if that is a text node, or else a new text
// node. Pieces "ab" and "cd" in a row thus make one node holding "abcd", while text after a
// comment or a child element starts a new one.
void on_chars(Parse &p, const XML_Char *s, int len) {
    if (len <= 0 || !s) return;
    t_xmltree_node *c = current(p);
    t_xmltree_charnode *target = nullptr;
    if (is_kind(c, syms().cdata)) {
        target = reinterpret_cast<t_xmltree_charnode *>(c);
    } else if (is_kind(c->lastchild, syms().text)) {
        target = reinterpret_cast<t_xmltree_charnode *>(c->lastchild);
    } else {
        flush(p);
        target = xmltree_document_createtextnode(p.doc, nullptr);
        if (!target) return;
        xmltree_node_appendchild(c, &target->node);
    }
    // An existing text node need not be the pending one: each single event starts with a fresh
    // Parse, so a later call finds the node in the tree and goes on filling it from here.
    if (target != p.pending_node) {
        flush(p);
        p.pending_node = target;
    }
    p.pending.append(s, static_cast<size_t>(len));
}

void on_cdata_start(Parse &p) {
    flush(p);
    t_xmltree_cdata *cd = xmltree_document_createcdatasection(p.doc, nullptr);
    if (!cd) return;
    xmltree_node_appendchild(current(p), &cd->node);
    // The section becomes current although it holds only text, which is how on_chars recognises it
    // and how on_end finds its way back to the parent.
    p.doc->currentnode = &cd->node.ob;
    p.doc->depth++;
}

void on_comment(Parse &p, const XML_Char *data) {
    flush(p);
    t_xmltree_comment *cm = xmltree_document_createcomment(p.doc, data);
    if (cm) xmltree_node_appendchild(current(p), &cm->node);
}

// The instruction is stored in the document and not in the tree, so it takes no place among the
// nodes. No flush is needed, and text on both sides of it runs on in the same text node.
void on_pi(Parse &p, const XML_Char *target, const XML_Char *data) {
    xmltree_document_createprocessinginstruction(p.doc, gensym(target ? target : ""), gensym(data ? data : ""));
}

Parse &P(void *ud) { return *static_cast<Parse *>(ud); }

// Adapters with expat's signatures. They recover the Parse from the user data and leave the work
// to the on_ functions, which the exported single-event handlers use too.
void XMLCALL x_decl(void *ud, const XML_Char *, const XML_Char *encoding, int) { on_decl(P(ud), encoding); }
void XMLCALL x_start(void *ud, const XML_Char *name, const XML_Char **atts) { on_start(P(ud), name, atts); }
void XMLCALL x_end(void *ud, const XML_Char *) { on_end(P(ud)); }
void XMLCALL x_chars(void *ud, const XML_Char *s, int len) { on_chars(P(ud), s, len); }
void XMLCALL x_cdata_start(void *ud) { on_cdata_start(P(ud)); }
void XMLCALL x_cdata_end(void *ud) { on_end(P(ud)); }
void XMLCALL x_comment(void *ud, const XML_Char *data) { on_comment(P(ud), data); }
void XMLCALL x_pi(void *ud, const XML_Char *target, const XML_Char *data) { on_pi(P(ud), target, data); }

// One event handed in from outside a parse, with the document as the user
// data: its text is added at once.
template <typename F>
void one_event(void *doc, F &&f) {
    if (!doc) return;
    // A new Parse for each call is enough because the position in the tree lives in the document,
    // not here.
    Parse p;
    p.doc = static_cast<t_xmltree_document *>(doc);
    f(p);
    flush(p);
}

// Parses len bytes into the document; fullname names the file in messages
// (null for a buffer).
t_zam_err parse(t_xmltree_document *doc, const char *text, size_t len, const char *fullname) {
    // The position left by earlier single events is dropped, so content starts at the top level of
    // the document. Children already there stay, and new nodes are appended after them; the file
    // reader empties the document before it calls this.
    doc->currentnode = nullptr;
    doc->depth = 0;
    // Expat hands every name and text over as UTF-8 whatever the document's
    // encoding, so nothing is decoded here.
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) {
        object_error(&doc->node.ob, "xmltree_document: could not allocate memory for parser");
        return -4;
    }
    Parse p;
    p.doc = doc;
    // Expat keeps only the pointer, so p must outlive each XML_Parse call below.
    XML_SetUserData(parser, &p);
    XML_SetXmlDeclHandler(parser, x_decl);
    XML_SetElementHandler(parser, x_start, x_end);
    XML_SetCharacterDataHandler(parser, x_chars);
    XML_SetCdataSectionHandler(parser, x_cdata_start, x_cdata_end);
    XML_SetCommentHandler(parser, x_comment);
    XML_SetProcessingInstructionHandler(parser, x_pi);
    t_zam_err result = 0;
    // Expat takes at most INT_MAX bytes a call.
    size_t at = 0;
    XML_Status st = XML_STATUS_OK;
    // The body runs at least once, so an empty buffer still reaches expat with the final flag set
    // and is reported as an error, since a document needs a root element. With 1.5 GiB of text the
    // pieces are 1 GiB and 0.5 GiB, and the flag is set on the second alone.
    do {
        size_t piece = len - at > (1u << 30) ? (1u << 30) : len - at;
        st = XML_Parse(parser, text + at, static_cast<int>(piece), at + piece == len);
        at += piece;
    } while (st == XML_STATUS_OK && at < len);
    // Done on failure too: text read before an error is kept in the tree along with the nodes made
    // so far.
    flush(p);
    if (st != XML_STATUS_OK) {
        // Position and error code have to be asked for while the parser still exists. Expat gives
        // a negative index when it has no position; this is clamped to 0, and the upper clamp
        // keeps the loops below inside the buffer.
        XML_Index offset = XML_GetCurrentByteIndex(parser);
        const char *why = XML_ErrorString(XML_GetErrorCode(parser));
        if (offset < 0) offset = 0;
        if (static_cast<size_t>(offset) > len) offset = static_cast<XML_Index>(len);
        if (fullname)
            object_error(&doc->node.ob, "xmltree_document: error reading file %s at byte offset %d / %s", fullname,
                         static_cast<int>(offset), why ? why : "");
        else
            object_error(&doc->node.ob, "xmltree_document: error reading buffer at byte offset %d / %s",
                         static_cast<int>(offset), why ? why : "");
        int line = 1;
        for (XML_Index i = 0; i < offset; ++i)
            if (text[i] == '\n') ++line;
        std::string snippet;
        // The excerpt begins at the error itself, not at the start of its line, and stops at the
        // line's end, at a zero byte or after 255 bytes.
        for (size_t i = static_cast<size_t>(offset); i < len && snippet.size() < 255; ++i) {
            if (text[i] == '\n' || text[i] == '\r' || text[i] == 0) break;
            snippet += text[i];
        }
        object_error(&doc->node.ob, "line (%d): %s", line, snippet.c_str());
        result = -1;
    }
    XML_ParserFree(parser);
    // Cleared again so that single events sent after a parse start at the document, even when an
    // error left elements open.
    doc->currentnode = nullptr;
    doc->depth = 0;
    return result;
}

// ---- Writing. ----

// Replaces what would end a value or be read back otherwise: the double
// quote, "&", "<" and ">" by entities, and in attribute values also the
// white space that a reader turns into spaces.
void put_escaped(std::string &out, const char *s, size_t n, bool attribute) {
    // Each source character is looked at once, so text that already looks like an entity survives:
    // "&lt;" goes out as "&amp;lt;" and is read back as "&lt;".
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // Escaped in text as well as in attributes, because an XML reader turns a bare carriage
        // return into a newline.
        case '\r': out += "&#13;"; break;
        case '\n':
            if (attribute) out += "&#10;";
            else out += c;
            break;
        case '\t':
            if (attribute) out += "&#9;";
            else out += c;
            break;
        default: out += c;
        }
    }
}

// The depth must not be negative, as the cast would turn it into an enormous count. Recursion
// starts at 0 or at a value clamped by xmltree_node_write.
void indent(std::string &out, int depth) { out.append(static_cast<size_t>(depth), '\t'); }

// Looks at direct children only; write_node carries the answer further down through its inl
// argument.
bool has_text_child(t_xmltree_node *x) {
    for (t_llelem *e = x->childnodes ? x->childnodes->l_head : nullptr; e; e = e->next)
        if (is_kind(e->thing, syms().text)) return true;
    return false;
}

// A node at depth; inline: inside an element that holds text, where
// nothing may be added around the nodes.
void write_node(std::string &out, t_xmltree_node *x, int depth, bool inl) {
    const char *end = inl ? "" : "\n";
    if (!inl) indent(out, depth);
    if (x->nodetype == syms().element) {
        out += '<';
        out += x->name->s_name;
        for (t_llelem *e = x->attributes ? x->attributes->l_head : nullptr; e; e = e->next) {
            auto *a = N(e->thing);
            out += ' ';
            out += a->name->s_name;
            out += "=\"";
            std::string v = value_text(a);
            put_escaped(out, v.data(), v.size(), true);
            out += '"';
        }
        if (!x->childnodes || !x->childnodes->l_head) {
            out += " />";
            out += end;
            return;
        }
        // Once an element holds text, all its descendants are written inline too, since white
        // space added at any level inside would change the content.
        bool text = inl || has_text_child(x);
        out += '>';
        if (!text) out += '\n';
        for (t_llelem *e = x->childnodes->l_head; e; e = e->next) write_node(out, N(e->thing), depth + 1, text);
        if (!text) indent(out, depth);
        out += "</";
        out += x->name->s_name;
        out += '>';
        out += end;
        return;
    }
    auto *c = reinterpret_cast<t_xmltree_charnode *>(x);
    const char *data = c->data ? c->data : "";
    size_t n = c->data ? static_cast<size_t>(c->length) : 0;
    if (x->nodetype == syms().text) {
        put_escaped(out, data, n, false);
    } else if (x->nodetype == syms().cdata) {
        // "]]>" would end the section: it is split across two sections.
        out += "<![CDATA[";
        for (size_t i = 0; i < n; ++i) {
            // The first section receives "]]" and the next one starts with ">", so a reader that
            // joins the two gets the same characters. The step of 2 plus the loop's own skips all
            // three.
            if (i + 2 < n && data[i] == ']' && data[i + 1] == ']' && data[i + 2] == '>') {
                out += "]]]]><![CDATA[>";
                i += 2;
                continue;
            }
            out += data[i];
        }
        out += "]]>";
    } else if (x->nodetype == syms().comment) {
        // A comment may hold neither "--" nor end in "-": a space parts them.
        out += "<!--";
        for (size_t i = 0; i < n; ++i) {
            out += data[i];
            // The data "a--b-" is written as "a- -b- ". The added spaces are part of the comment
            // when it is read again.
            if (data[i] == '-' && (i + 1 == n || data[i + 1] == '-')) out += ' ';
        }
        out += "-->";
    }
    out += end;
}

// Builds the whole document in UTF-8, whatever encoding the header names; conversion is left to
// the caller. The header appears only if createheader accepted an encoding.
std::string utf8_text(t_xmltree_document *doc) {
    std::string out;
    if (doc->header) {
        out += "<?xml version=\"1.0\" encoding=\"";
        out += doc->encoding->s_name;
        out += "\" standalone=\"yes\"?>\n\n";
    }
    // The document holds a single instruction, the last one set, and it goes before all nodes
    // wherever it stood in the text that was read.
    if (doc->pi) {
        out += "<?";
        out += doc->pitarget->s_name;
        out += ' ';
        out += doc->pidata->s_name;
        out += "?>\n\n";
    }
    for (t_llelem *e = doc->node.childnodes ? doc->node.childnodes->l_head : nullptr; e; e = e->next)
        write_node(out, N(e->thing), 0, false);
    return out;
}

// ---- Printing. ----

void print_node(t_xmltree_node *x, int depth) {
    std::string line(static_cast<size_t>(depth) * 4, ' ');
    std::string pad = line;
    line += '<';
    line += x->name->s_name;
    for (t_llelem *e = x->attributes ? x->attributes->l_head : nullptr; e; e = e->next) {
        auto *a = N(e->thing);
        line += ' ';
        line += a->name->s_name;
        line += "=\"";
        line += value_text(a);
        line += '"';
    }
    if (x->childnodes && x->childnodes->l_head) {
        post("%s>", line.c_str());
        for (t_llelem *e = x->childnodes->l_head; e; e = e->next) print_node(N(e->thing), depth + 1);
        post("%s</%s>", pad.c_str(), x->name->s_name);
    } else {
        post("%s />", line.c_str());
    }
}

} // namespace

// Builds the UTF-8 text and converts it if the encoding asks for it. The result is moved into out
// only on success, so out stays empty on each failing path.
bool xmltree_document_totext(t_xmltree_document *doc, std::string &out) {
    out.clear();
    if (!doc) return false;
    std::string text = utf8_text(doc);
    if (doc->encoding == syms().utf8 || text.empty()) {
        out.swap(text);
        return true;
    }
    t_charset_converter *conv = charset_converter_new(syms().utf8, doc->encoding);
    if (!conv) return false;
    // The document refers to the converter only while it is at work; the pointer is cleared before
    // the object is freed so that it never dangles.
    doc->converter = reinterpret_cast<t_object *>(conv);
    char *converted = nullptr;
    t_atom_long n = 0;
    t_zam_err err = charset_converter_convert(conv, text.data(), static_cast<t_atom_long>(text.size()), &converted, &n);
    doc->converter = nullptr;
    object_free(conv);
    if (err != 0 || !converted) {
        object_error(&doc->node.ob, "xmltree_document_write: text does not convert to %s", doc->encoding->s_name);
        if (converted) sysmem_freeptr(converted);
        return false;
    }
    // The length comes from n and not from a terminator, because UTF-16 text contains zero bytes.
    // The converter's buffer is copied and then released here.
    out.assign(converted, static_cast<size_t>(n));
    sysmem_freeptr(converted);
    return true;
}

extern "C" {

// Takes the length from the caller, so the text needs no terminating zero.
t_zam_err xmltree_document_read_frombuffer(t_xmltree_document *doc, const char *text, t_atom_long len) {
    if (!doc || !text || len < 0) return -1;
    return parse(doc, text, static_cast<size_t>(len), nullptr);
}

t_zam_err xmltree_document_read(t_xmltree_document *doc, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (!doc) return -1;
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    t_fourcc type = 0;
    if (argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym) {
        // The array starts out zeroed and the last byte is never written, so a name that is too
        // long is cut but still terminated.
        std::strncpy(name, argv[0].a_w.w_sym->s_name, sizeof name - 1);
        if (locatefile_extended(name, &path, &type, nullptr, 0)) {
            object_error(&doc->node.ob, "xmltree_document: %s: can't find file", argv[0].a_w.w_sym->s_name);
            return -1;
        }
    } else if (open_dialog(name, &path, &type, nullptr, 0)) {
        return -1;
    }
    t_filehandle fh = nullptr;
    if (path_opensysfile(name, path, &fh, 1)) return -1;
    // The old content and name are given up only once the file is open. A file that cannot be
    // found or opened leaves the document as it was, but a failure from here on leaves it without
    // its former children.
    doc->filename = gensym(name);
    doc->path = path;
    xmltree_node_removeallchildren(&doc->node);
    t_uint32 size = 0;
    sysfile_geteof(fh, &size);
    std::vector<char> buf;
    try {
        // One byte more than the file, for the zero written after the data; it also gives an empty
        // file a valid buffer.
        buf.resize(static_cast<size_t>(size) + 1);
    } catch (...) {
        sysfile_close(fh);
        object_error(&doc->node.ob, "xmltree_document: could not allocate buffer for reading file");
        return -1;
    }
    // Goes in as the number of bytes wanted and comes back as the number read. What follows uses
    // count and not size, so a short read does not pass unread bytes to the parser.
    t_uint32 count = size;
    t_zam_err err = sysfile_read(fh, &count, buf.data());
    sysfile_close(fh);
    if (err) return -1;
    buf[count] = 0;
    char full[PATH_CHAR_MAX] = "";
    // The full path serves only the error messages, so the plain name will do when it cannot be
    // built.
    if (path_topathname(path, name, full)) std::snprintf(full, sizeof full, "%s", name);
    return parse(doc, buf.data(), count, full);
}

t_zam_err xmltree_document_write(t_xmltree_document *doc, t_symbol *, t_atom_long argc, t_atom *argv) {
    if (!doc) return -1;
    char name[PATH_CHAR_MAX] = "";
    short path = 0;
    if (argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym) {
        std::strncpy(name, argv[0].a_w.w_sym->s_name, sizeof name - 1);
    } else {
        std::strcpy(name, "untitled.xml");
        t_fourcc type = kText, list = kText;
        // Dismissing the dialog is no error: nothing is written and the document keeps its name.
        if (saveasdialog_extended(name, &path, &type, &list, 1)) return 0;
    }
    // The text is made whole first: a document that does not convert
    // leaves the file as it was.
    std::string text;
    if (!xmltree_document_totext(doc, text)) return -1;
    t_filehandle fh = nullptr;
    if (zam_replacefile_begin(name, path, &fh) || !fh) {
        object_error(&doc->node.ob, "xmltree_document_write: could not open file %s", name);
        return -1;
    }
    char leaf[PATH_CHAR_MAX] = "";
    short folder = path;
    // The open file is asked for its own name and folder, and the document remembers those. The
    // name and path passed in are kept only if that query gives nothing.
    if (path_infoforopensysfile(fh, leaf, &folder) == 0 && leaf[0]) {
        doc->filename = gensym(leaf);
        doc->path = folder;
    } else {
        doc->filename = gensym(name);
        doc->path = path;
    }
    t_zam_err err = 0;
    size_t at = 0;
    while (!err && at < text.size()) {
        t_uint32 count = static_cast<t_uint32>(text.size() - at > (1u << 30) ? (1u << 30) : text.size() - at);
        err = sysfile_write(fh, &count, text.data() + at);
        // A write that reports success but takes no bytes would repeat this loop for ever, so it
        // counts as a failure. A partial write is fine, as the position moves on by what was
        // really written.
        if (!err && count == 0) err = -1;
        at += count;
    }
    // The written text replaces the old file only when it is whole.
    if (zam_replacefile_end(fh, !err)) err = err ? err : -1;
    if (err) {
        object_error(&doc->node.ob, "xmltree_document_write: could not write file %s", name);
        return -1;
    }
    return 0;
}

// Accepts four encodings. Any other symbol, such as "windows-1252", sets the encoding to UTF-8 and
// switches the header off, and still returns 0, so callers cannot tell from the result.
t_zam_err xmltree_document_createheader(t_xmltree_document *doc, t_symbol *encoding) {
    if (!doc) return -1;
    // gensym returns one symbol per spelling, which is what makes the pointer comparison below
    // sufficient.
    static t_symbol *const known[] = {gensym("utf-8"), gensym("utf-16"), gensym("iso-8859-1"), gensym("us-ascii")};
    for (t_symbol *k : known)
        if (encoding == k) {
            doc->encoding = k;
            doc->header = 1;
            return 0;
        }
    doc->encoding = syms().utf8;
    doc->header = 0;
    return 0;
}

t_zam_err xmltree_document_createprocessinginstruction(t_xmltree_document *doc, t_symbol *target, t_symbol *data) {
    if (!doc) return -1;
    doc->pi = 1;
    // Null is replaced by the empty symbol because the writer reads s_name from both without
    // checking.
    doc->pitarget = target ? target : syms().empty;
    doc->pidata = data ? data : syms().empty;
    return 0;
}

// Changes only the remembered name; the folder in path stays. Called without a symbol, it clears
// the name.
t_zam_err xmltree_document_filename(t_xmltree_document *doc, void *, t_atom_long argc, t_atom *argv) {
    if (!doc) return -1;
    doc->filename = argc > 0 && argv && argv[0].a_type == A_SYM && argv[0].a_w.w_sym ? argv[0].a_w.w_sym
                                                                                      : syms().empty;
    return 0;
}

void xmltree_document_print(t_xmltree_document *doc) {
    if (!doc) return;
    for (t_llelem *e = doc->node.childnodes ? doc->node.childnodes->l_head : nullptr; e; e = e->next)
        print_node(N(e->thing), 0);
}

// ---- The parser's handlers, with the document as the user data. ----

void xmltree_document_xmlparse_element_start(void *doc, const char *name, const char **atts) {
    one_event(doc, [&](Parse &p) { on_start(p, name, atts); });
}
void xmltree_document_xmlparse_element_end(void *doc, const char *name) {
    (void)name;
    one_event(doc, [](Parse &p) { on_end(p); });
}
void xmltree_document_xmlparse_characterdata(void *doc, const char *s, int len) {
    one_event(doc, [&](Parse &p) { on_chars(p, s, len); });
}
void xmltree_document_xmlparse_cdata_start(void *doc) {
    one_event(doc, [](Parse &p) { on_cdata_start(p); });
}
// The section was made current by the start event, so closing it is the same step as closing an
// element.
void xmltree_document_xmlparse_cdata_end(void *doc) {
    one_event(doc, [](Parse &p) { on_end(p); });
}
void xmltree_document_xmlparse_comment(void *doc, const char *data) {
    one_event(doc, [&](Parse &p) { on_comment(p, data); });
}
// Data for this handler and for the two doctype handlers is dropped, so a document type
// declaration leaves nothing in the tree to be written back.
void xmltree_document_xmlparse_default(void *doc, const char *s, int len) { (void)doc, (void)s, (void)len; }
void xmltree_document_xmlparse_doctype_start(void *doc, const char *name, const char *sysid, const char *pubid,
                                             int has_internal_subset) {
    (void)doc, (void)name, (void)sysid, (void)pubid, (void)has_internal_subset;
}
void xmltree_document_xmlparse_doctype_end(void *doc) { (void)doc; }

// Writes one node and its subtree at the file's current position and leaves the file open for the
// caller. Only the starting depth is limited, to between 0 and 1024; children are indented further
// from there.
t_zam_err xmltree_node_write(t_xmltree_node *node, t_filehandle fh, t_atom_long depth) {
    if (!node || !fh) return -1;
    if (depth < 0) depth = 0;
    std::string text;
    write_node(text, node, static_cast<int>(depth > 1024 ? 1024 : depth), false);
    // Through the owner document's encoding, as the document writer does.
    auto *doc = reinterpret_cast<t_xmltree_document *>(node->ownerdocument);
    // A document supplies its own encoding instead of that of an owner.
    if (node->nodetype == syms().document) doc = reinterpret_cast<t_xmltree_document *>(node);
    if (doc && doc->encoding && doc->encoding != syms().utf8 && !text.empty()) {
        t_charset_converter *conv = charset_converter_new(syms().utf8, doc->encoding);
        if (!conv) return -1;
        char *converted = nullptr;
        t_atom_long n = 0;
        const t_zam_err err =
            charset_converter_convert(conv, text.data(), static_cast<t_atom_long>(text.size()), &converted, &n);
        object_free(conv);
        if (err != 0 || !converted) {
            if (converted) sysmem_freeptr(converted);
            return -1; // a piece that does not convert is not written
        }
        text.assign(converted, static_cast<size_t>(n));
        sysmem_freeptr(converted);
    }
    size_t at = 0;
    // Works as in xmltree_document_write: at most 1 GiB per call, and a write of no bytes ends in
    // an error instead of an endless loop. Here the bytes go straight into the file, so a failure
    // can leave part of them there.
    while (at < text.size()) {
        t_uint32 count = static_cast<t_uint32>(text.size() - at > (1u << 30) ? (1u << 30) : text.size() - at);
        if (sysfile_write(fh, &count, text.data() + at) || count == 0) return -1;
        at += count;
    }
    return 0;
}

// Replaces four named entities in zero-terminated text and returns a new buffer that the caller
// must release with sysmem_freeptr. Null means there is no new text: none was given, nothing was
// replaced or memory ran out. In these cases len is not touched.
char *xmltree_unconvert_entities(const char *text, t_atom_long *len) {
    if (!text) return nullptr;
    static const struct {
        const char *entity;
        char c;
    } table[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    bool any = false;
    // Reading goes on after the replaced entity and never looks at its result again, so "&amp;lt;"
    // becomes "&lt;" and not "<". Numeric references such as "&#13;" match no entry and are copied
    // as they are.
    for (const char *p = text; *p;) {
        bool hit = false;
        for (const auto &t : table) {
            size_t n = std::strlen(t.entity);
            if (std::strncmp(p, t.entity, n) == 0) {
                out += t.c;
                p += n;
                hit = any = true;
                break;
            }
        }
        if (!hit) out += *p++;
    }
    if (!any) return nullptr;
    auto *r = static_cast<char *>(sysmem_newptr(static_cast<t_ptr_size>(out.size() + 1)));
    if (!r) return nullptr;
    // The extra byte brings the terminating zero along; the length reported in len leaves it out.
    std::memcpy(r, out.c_str(), out.size() + 1);
    if (len) *len = static_cast<t_atom_long>(out.size());
    return r;
}

} // extern "C"
