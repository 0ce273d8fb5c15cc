#pragma once

#include <optional>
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

    // The code addresses on the calling thread's stack, innermost first (cheap), and the name of
    // the function holding one of them, for a caller that remembers what it learnt of each.
    static std::vector<const void*> addresses();
    static std::optional<std::string> nameAt(const void* address);
};

} // namespace platform::sim
