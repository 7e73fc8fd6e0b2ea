// The peak resident memory of the test process while a piece of code runs,
// for tests that show what a call does not allocate.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace peakmem {

inline long status_kb(const char *field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// How far the resident size rose above its size before `run`, in kB.
template <typename F> long growth_kb(F run) {
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from the resident size
    const long before = status_kb("VmRSS:");
    run();
    return status_kb("VmHWM:") - before;
}

} // namespace peakmem
