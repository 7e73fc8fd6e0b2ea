// The program's entry: answers "--help" and "--version" as a Linux program
// does, then JUCE creates the ZamApplication and runs its loop.  Every
// other argument names a file to open.
#include "ZamApplication.h"

#include <cstdio>
#include <cstring>

JUCE_CREATE_APPLICATION_DEFINE(ZamApplication)

namespace {

void usage(const char *program) {
    const char *slash = std::strrchr(program, '/');
    std::printf("Usage: %s [FILE]...\n"
                "Starts the %s and opens each patcher FILE named (a name is taken in\n"
                "the current folder).  Each file is reported on the console as opened or,\n"
                "with the reason, as not; the console lines go to standard output.\n"
                "SIGTERM, SIGINT or SIGHUP asks the program to quit.\n"
                "\n"
                "  --help     print this help and exit\n"
                "  --version  print the version and exit\n",
                slash ? slash + 1 : program, ZamApplication::kName);
}

} // namespace

extern "C" int main(int argc, char *argv[]) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0) {
            usage(argv[0]);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", ZamApplication::kName, ZamApplication::kVersion);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char **>(argv));
}
