// The socket folder of a remote-connection test: a prefix of its own under
// /tmp (a stem and the process ID) set for the connections while in use,
// and the user's folder under it removed afterwards with everything in it
// (also the "-real" folder that a test's link may have pointed at).
#pragma once

#include "zamremote/remote_internal.h"

#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zamtest {

struct SocketFolder {
    // Sets the prefix stem + PID + "." for the connections.
    void use(const char *stem) {
        prefix = std::string(stem) + std::to_string(getpid()) + ".";
        folder = prefix + std::to_string(geteuid());
        zamremote::set_socket_prefix(prefix.c_str());
    }
    // Puts the default prefix back and removes the folders.
    void remove() {
        zamremote::set_socket_prefix(nullptr);
        unlink(folder.c_str());
        remove_tree(folder);
        remove_tree(folder + "-real");
    }
    static void remove_tree(const std::string &path) {
        nftw(path.c_str(), [](const char *p, const struct stat *, int, struct FTW *) { return ::remove(p); }, 8,
             FTW_DEPTH | FTW_PHYS);
    }
    std::string prefix, folder;
};

} // namespace zamtest
