// The documentation window "docwindow" (docwindow.cpp) and the search that
// fills it with result pages (docsearch.cpp): the window and style records
// and the functions the two files share.  Main thread.
#pragma once

#include "zam/zam.h"
#include "zam/zam_filehandle.h"
#include "zam/zam_geometry.h"

#include <string>

// One window style ("docstyle", not registered in a namespace): where a new
// window of the style opens and its background colour.  The records are
// made at class set-up and stored by name in the style table.
struct t_docstyle {
    t_object ob;
    t_symbol *name;     // the style name, its key in the style table
    t_rect rect;        // where a new window of this style opens
    float *prefrect;    // the style's preference rectangle: x, y, width, height
    t_jrgba color;      // the window's background colour
};

// One documentation window ("docwindow" in "nobox").
struct t_docwindow {
    t_object ob;
    t_object *patcher;     // the window's patcher (owned)
    t_object *view;        // the patcher's first view
    t_object *webbox;      // the "jweb" box that shows the pages
    t_symbol *url;         // the page the window was last told to show
    t_symbol *style;       // the window's style name
    t_rect rect;           // the view's rectangle, kept for the layout
    t_object *searchentry; // the "searchentry" box
};

// Sets the window's url from a page text: a text holding "://" is used as
// it is; any other text is looked up as a file on the search path and its
// "file://" URL is used.  A page that is not found leaves the url empty and
// returns nonzero.
int docwindow_seturl(t_docwindow *x, const char *page);

// The search entry's text reaches the search; nothing without a search.
void docwindow_search(t_docwindow *x, const char *text);

// Registers "docwindow" with its commands, the five styles and their
// preferences, and builds the related-pages index.  Once, at start-up.
extern "C" void docwindow_initclass(void);
// The shared window, or null.
t_docwindow *docwindow_shared(void);
// The style record of that name, or null.
t_docstyle *docwindow_getstyle(t_symbol *name);
// The online copy's address of a documentation page's "file://" URL (the
// page path after "docs" on the maker's server, as ".html"); empty for a
// page outside "docs".
std::string docwindow_webaddress(const char *url);
// The help patcher of a reference page's URL: its file name without its
// last two extensions, with ".zamhelp"; empty for a URL without a name.
std::string docwindow_helpname(const char *url);

// ---- The search (docsearch.cpp) ----

// Runs the documentation database's queries for the search text, writes a
// result page and makes the window show it.
extern "C" void docwindow_generate_result_page(t_docwindow *x, const char *text);
// Writes one section's list of hits (rows of the database's result object)
// with their excerpts.
void docwindow_writeresults(t_filehandle fh, t_uint32 *count, t_object *result, const char *text);
// Writes the text and a line feed; adds the bytes written to *count.
void docwindow_writeline(t_filehandle fh, t_uint32 *count, const char *text);
// Deletes this run's folder of result pages with everything in it.
extern "C" void docwindow_cleanup(void);
