// The text steps of the documentation search's result page (docsearch.cpp),
// shared with its tests and fuzz target.  Main thread.
#pragma once

#include "zam/zam.h"

#include <cstddef>
#include <string>

// The text with "&", "<", ">", '"' and "'" written as XHTML entities and
// control characters other than tab and line feed as blanks.
std::string docsearch_html_escape(const std::string &text);
// Every byte but letters, digits, "-", ".", "_", "~" (and "/" when kept)
// written as "%XX".
std::string docsearch_percent_encode(const std::string &text, bool keep_slash);
// The LIKE pattern that finds the text anywhere: "%", the text with "%",
// "_" and "\" escaped by "\", "%".
std::string docsearch_like_pattern(const std::string &text);
// A document's text as UTF-8 with tabs and line breaks as blanks; text that
// is not UTF-8 is read as Mac Roman (its non-breaking space, dash and curly
// quotes made plain first).
std::string docsearch_clean_content(const char *content);
// The excerpt of a document around the first match of the search text:
// from the nearest capital at most 49 characters before the match, cut at
// a blank 150 characters after it, " ..." after a long one.
std::string docsearch_excerpt(const char *content, const char *search);
// The excerpt as XHTML with its first match of the search text in
// "<strong>", at most budget bytes: a longer one is cut at a character
// (the tags kept whole) and ends in " ...".
std::string docsearch_excerpt_html(const std::string &excerpt, const char *search, size_t budget);
// Runs the query of one section (0 vignettes, 1 tutorials, 2 reference
// pages, 3 help patchers) for the search text on a database object: 0 and
// a result object the caller frees, or nonzero and none.
t_zam_err docsearch_query(t_object *db, int section, const char *text, t_object **result);
// The "file://" URL of a file found by name on the search path (its path
// percent-encoded), or "" when it is not found.
std::string docsearch_located_url(const char *filename);
