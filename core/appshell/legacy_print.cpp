// Old plug-in loading and the old text editor's printing: the first tells
// the user that such a plug-in needs to be updated; the second prints the
// editor's text page by page into a drawing port, in the port's font and
// colour.
#include "zam/zam.h"
#include "zam/zam_legacy.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr double kMargin = 20;   // left margin of a page
constexpr double kPageSlack = 40; // page height not given to lines

// The text being printed and its layout, read on page 1.  Main thread.
struct PrintJob {
    std::string text;
    size_t next = 0; // where the next page begins
    double tabwidth = 0, lineheight = 0;
    long linesperpage = 1;
};
PrintJob s_job;

void begin(const t_legacyeditor *ed, const t_qdrect *page, t_jgraphics *port) {
    s_job.text.clear();
    if (ed->e_text && ed->e_size > 0) s_job.text.assign(ed->e_text, strnlen(ed->e_text, static_cast<size_t>(ed->e_size)));
    s_job.next = 0;
    double height = 0;
    jgraphics_text_measure(port, "mmmm", &s_job.tabwidth, &height);
    t_jgraphics_font_extents fx{};
    jgraphics_font_extents(port, &fx);
    const double leading = fx.height > fx.ascent + fx.descent ? fx.height - fx.ascent - fx.descent : 0;
    s_job.lineheight = fx.ascent + fx.descent + leading;
    const double usable = static_cast<double>(page->bottom) - page->top - kPageSlack;
    // Every page takes at least one line, so that printing always ends.
    const long lines = s_job.lineheight > 0 ? static_cast<long>(usable / s_job.lineheight) : 0;
    s_job.linesperpage = lines > 0 ? lines : 1;
}

// Draws one line (without its end) at the baseline y; tabs move the pen to
// the next multiple of the tab width from the margin.
void print_line(t_jgraphics *port, const std::string &line, double left, double y) {
    const double margin = left + kMargin;
    double pen = margin;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t tab = line.find('\t', start);
        const std::string run = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (!run.empty()) {
            double w = 0, h = 0;
            jgraphics_move_to(port, pen, y);
            jgraphics_show_text(port, run.c_str());
            jgraphics_text_measure(port, run.c_str(), &w, &h);
            pen += w;
        }
        if (tab == std::string::npos) break;
        if (s_job.tabwidth > 0) pen = margin + (std::floor((pen - margin) / s_job.tabwidth) + 1) * s_job.tabwidth;
        start = tab + 1;
    }
}

} // namespace

extern "C" {

void *vstplug_load(const char *name) {
    char text[512];
    snprintf(text, sizeof text, "The plug-in %s needs to be updated for Tarvo 3.0", name ? name : "");
    ouchstring("%s", text);
    return nullptr;
}

void ed_doprint(t_legacyeditor *ed, const t_qdrect *pagerect, short *page, t_jgraphics *port) {
    if (!ed || !pagerect || !page || !port || *page < 1) return;
    if (*page == 1) begin(ed, pagerect, port);
    const std::string &t = s_job.text;
    double y = pagerect->top + s_job.lineheight;
    for (long n = 0; n < s_job.linesperpage && s_job.next < t.size(); n++) {
        // A line ends at a carriage return, a line feed, or both.
        size_t end = t.find_first_of("\r\n", s_job.next);
        if (end == std::string::npos) end = t.size();
        print_line(port, t.substr(s_job.next, end - s_job.next), pagerect->left, y);
        size_t after = end;
        if (after < t.size()) after += (t[after] == '\r' && after + 1 < t.size() && t[after + 1] == '\n') ? 2 : 1;
        s_job.next = after;
        y += s_job.lineheight;
    }
    if (s_job.next < t.size()) *page = static_cast<short>(*page + 1);
    else *page = -1;
}

} // extern "C"
