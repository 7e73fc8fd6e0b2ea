// The string values of a bundle's "Contents/Info.plist", shared by the
// application's names and the About box's version line.
#pragma once

#include <string>

namespace zam_sysinfo {

// The <string> that follows <key>key</key> in the bundle folder's
// Contents/Info.plist, cut to 255 bytes; false when the file or the key is
// missing.
bool bundle_infostring(const char *bundle, const char *key, std::string *out);

// The bundle folder that holds the running program (".../Name" when the
// program lies in Name/Contents/MacOS); empty when it lies in none.
std::string main_bundle();

} // namespace zam_sysinfo
