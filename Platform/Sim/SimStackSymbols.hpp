#pragma once

#include <string>
#include <vector>

namespace platform::sim {

// The names of the functions on the calling thread's stack, innermost first, read from the
// symbol tables of the program and the libraries it loaded (hidden functions included, which
// the dynamic linker's own lookup does not know). A frame whose object has no symbol for it is
// left out. Each object's table is read once, on first use, and kept for the life of the
// process; nothing here is meant for a path that runs often.
class SimStackSymbols {
public:
    SimStackSymbols() = delete;

    // Demangled names; lambdas carry the name of the function they are defined in.
    static std::vector<std::string> current();
};

} // namespace platform::sim
