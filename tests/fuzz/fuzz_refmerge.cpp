// The merge of an edited reference page into a generated one, on any
// bytes read as the edited page: the merged page keeps every section of
// the generated one, writes, and reads back into the same text.
#include "fuzz_support.h"

#include "core/data/xmltree/xmltree_internal.h"
#include "zam/zam_refgen.h"

namespace {

const char *kGenerated = R"(<?xml version="1.0" encoding="utf-8"?>
<v19object name="fz_object">
  <digest>TEXT_HERE</digest>
  <description>TEXT_HERE</description>
  <metadatalist><metadata name="author">Velmor '19</metadata><metadata name="tag">TEXT_HERE</metadata></metadatalist>
  <inletlist><inlet id="0" name="INLET_NAME"><digest>in</digest><description>TEXT_HERE</description></inlet></inletlist>
  <outletlist><outlet id="0" name="OUTLET_NAME"><digest>out</digest><description>TEXT_HERE</description></outlet></outletlist>
  <methodlist>
    <method name="bang"><arglist/><digest>TEXT_HERE</digest><description>TEXT_HERE</description></method>
    <method name="set"><arglist><arg id="0" name="ARG_NAME" type="symbol" optional="0"/></arglist><digest>TEXT_HERE</digest><description>TEXT_HERE</description></method>
  </methodlist>
  <attributelist>
    <attribute name="gain" get="1" set="1" type="float" size="1"><digest>Gain</digest><description>TEXT_HERE</description></attribute>
    <attribute_rgb_legacy name="brgb"><digest>Legacy RGB alias</digest><description><m>brgb</m> is an <at>alias</at>.</description></attribute_rgb_legacy>
  </attributelist>
  <examplelist><example caption="" img=""/></examplelist>
  <seealsolist><seealso name="bogus">TEXT_HERE</seealso></seealsolist>
</v19object>
)";

t_xmltree_document *parse(const char *text, size_t len) {
    t_xmltree_document *d = xmltree_document_new();
    if (!d) std::abort();
    if (xmltree_document_read_frombuffer(d, text, static_cast<t_atom_long>(len)) != 0) {
        object_free(d);
        return nullptr;
    }
    return d;
}

bool has_section(t_xmltree_document *d, const char *tag) {
    t_linklist *l = xmltree_document_getelementsbytagname(d, gensym(tag));
    if (!l) return false;
    linklist_chuck(l);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 14) return 0;
    t_xmltree_document *edited = parse(reinterpret_cast<const char *>(data), size);
    if (edited) {
        t_xmltree_document *page = parse(kGenerated, std::strlen(kGenerated));
        if (!page) std::abort();
        object_refpage_merge(page, edited);
        for (const char *tag : {"v19object", "metadatalist", "inletlist", "outletlist", "methodlist", "attributelist",
                                "examplelist", "seealsolist"})
            if (!has_section(page, tag)) {
                std::fprintf(stderr, "the merge lost the section %s\n", tag);
                std::abort();
            }
        std::string text;
        if (xmltree_document_totext(page, text)) {
            t_xmltree_document *again = parse(text.data(), text.size());
            if (!again) {
                std::fprintf(stderr, "the merged page does not read back:\n%s\n", text.c_str());
                std::abort();
            }
            std::string second;
            if (!xmltree_document_totext(again, second) || second != text) {
                std::fprintf(stderr, "written:\n%s\nread back as:\n%s\n", text.c_str(), second.c_str());
                std::abort();
            }
            object_free(again);
        }
        object_free(page);
        object_free(edited);
    }
    fuzz::quiet();
    return 0;
}
