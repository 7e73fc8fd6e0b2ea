// The XML tree's text forms shared by the file reader and writer, the
// tests and the fuzz target.
#pragma once

#include "zam/zam_xmltree.h"

#include <string>

// The document as text in its declared encoding, as the writer puts it in
// a file.  False (with a message posted) when some of the text does not
// convert to that encoding; out is then empty.
bool xmltree_document_totext(t_xmltree_document *doc, std::string &out);
