// SVG pictures: the text is parsed into the toolkit's XML document and
// made into a toolkit drawable, which draws itself through the context's
// user and screen transforms.
#include "jpatcherlib/graphics/jgraphics_internal.h"

#include "zam/zam_jsvg.h"

#include <cstring>
#include <expat.h>
#include <limits>
#include <juce_gui_basics/juce_gui_basics.h>

struct _jsvg {
    std::unique_ptr<juce::Drawable> drawable; // null when the document yields none
};

namespace {

// True when the text is a well-formed XML document, as expat reads it.
bool well_formed(const char *text, size_t length) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    const bool ok = XML_Parse(parser, text, static_cast<int>(length), 1) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The toolkit's XML reader reads past the end of a text that is not valid
// UTF-8 and loops for ever on some damaged tags: only a well-formed
// document (checked first by expat) is handed to it.
t_jsvg *from_text(const char *text, size_t length) {
    if (!text || !charset_isvalidutf8(text, static_cast<t_atom_long>(length), nullptr) || !well_formed(text, length))
        return nullptr;
    juce::XmlDocument doc(juce::String::fromUTF8(text, static_cast<int>(length)));
    std::unique_ptr<juce::XmlElement> root = doc.getDocumentElement();
    if (!root) return nullptr;
    auto *svg = new _jsvg;
    svg->drawable = juce::Drawable::createFromSVG(*root);
    return svg;
}

} // namespace

extern "C" {

t_jsvg *jsvg_create_from_file(const char *name, short path) {
    if (!name) return nullptr;
    char file[2048];
    std::strncpy(file, name, sizeof file - 1);
    file[sizeof file - 1] = 0;
    short where = path;
    if (path > 0) {
        // A file inside an open collective is read from a copy.
        char temp[PATH_CHAR_MAX] = "";
        short temppath = 0;
        if (path_copytotempfile(path, file, &temppath, temp) == 0) {
            std::strncpy(file, temp, sizeof file - 1);
            file[sizeof file - 1] = 0;
            where = temppath;
        } else {
            post("jsvg_create_from_file: unable to write temp file");
            return nullptr;
        }
    }
    char full[PATH_CHAR_MAX] = "", native[PATH_CHAR_MAX] = "";
    if (path_topathname(where, file, full) != 0) {
        error("jsvg_create_from_file: can't get pathname");
        return nullptr;
    }
    if (path_nameconform(full, native, PATH_STYLE_SLASH, PATH_KIND_BOOT) != 0) return nullptr;
    juce::MemoryBlock data;
    if (!juce::File(juce::String::fromUTF8(native)).loadFileAsData(data)) return nullptr;
    if (data.getSize() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    return from_text(static_cast<const char *>(data.getData()), data.getSize());
}

t_jsvg *jsvg_create_from_xmlstring(const char *text) {
    if (!text) return nullptr;
    const size_t length = std::strlen(text);
    if (length > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    return from_text(text, length);
}

t_jsvg *jsvg_create_from_resource(const void *bundle, const char *resname) {
    t_atom type;
    atom_setsym(&type, gensym("svg"));
    void *data = nullptr;
    t_ptr_size size = 0;
    jgraphics_get_resource_data(bundle, resname, 1, &type, &data, &size);
    if (!data) return nullptr;
    t_jsvg *svg = nullptr;
    if (size > 0) {
        std::string text(static_cast<const char *>(data), size);
        svg = jsvg_create_from_xmlstring(text.c_str());
    }
    sysmem_freeptr(data);
    return svg;
}

void jsvg_get_size(t_jsvg *svg, double *width, double *height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!svg || !svg->drawable) return;
    const juce::Rectangle<float> b = svg->drawable->getDrawableBounds();
    if (width) *width = b.getRight();
    if (height) *height = b.getBottom();
}

void jsvg_render(t_jsvg *svg, t_jgraphics *g) {
    if (!svg || !svg->drawable || !g || !g->state || !g->state->surface) return;
    svg->drawable->draw(jgraphics_juce(g), 1.0f, g->state->user_transform.followedBy(g->state->screen_transform));
}

void jsvg_destroy(t_jsvg *svg) { delete svg; }

} // extern "C"
