// Fuzz target of the web view's address and link readers: the input is a
// page's navigation (request and page address, split at the first NUL)
// and the box's own address.  The decision must be complete (an
// application address is never left to the web view), the text passed on
// must split into at most 1,024 pieces of at most 1,023 bytes that make
// atoms, and a "zam:" message from a page must be one of those pages may
// send.
#include "jpatcherlib/web/weblinks.h"
#include "zam/zam.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
struct Kernel {
    Kernel() { zam_startup(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Kernel kernel;
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t nul = in.find('\0');
    const std::string request = in.substr(0, nul);
    const std::string page = nul == std::string::npos ? std::string() : in.substr(nul + 1);

    const zam_web::NavigationDecision d = zam_web::navigation_policy(request, page);
    long flag = 0;
    std::string rest;
    const bool app = zam_web::application_prefix(request, &flag, &rest);
    if (app && d.what == zam_web::Navigation::Use) std::abort();
    if (d.what == zam_web::Navigation::Application) {
        if (d.text.empty()) std::abort();
        if (d.flag == zam_web::kZamUrl) {
            if (zam_web::url_scheme(page) != "file") std::abort();
            if (!zam_web::page_may_send(zam_web::message_atoms(d.text))) std::abort();
        }
    }
    const std::vector<std::string> pieces = zam_web::split_pieces(rest);
    if (pieces.size() > 1024) std::abort();
    for (const std::string &p : pieces)
        if (p.size() > 1023) std::abort();
    const std::vector<t_atom> atoms = zam_web::message_atoms(rest);
    if (atoms.size() != pieces.size()) std::abort();
    for (const t_atom &a : atoms)
        if (atom_gettype(&a) != A_LONG && atom_gettype(&a) != A_FLOAT && atom_gettype(&a) != A_SYM) std::abort();

    const std::string url = zam_web::complete_address(request);
    if (url.empty()) std::abort();
    if (request.find(':') != std::string::npos && url != request) std::abort();
    return 0;
}
