#pragma once

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::testing {

// A test that runs code with no descriptor left to spare calls this first, while descriptors
// remain. The undefined-behaviour sanitizer proves an object's dynamic type through a pipe the
// first time it meets that type; with no descriptor free it cannot make the pipe and reports a
// false "invalid vptr" for the first error thrown. One error thrown and read here fills its cache
// for the error types those paths throw.
inline void proveErrorTypesBeforeDescriptorsRunOut() {
    try {
        throw PosixError(EMFILE, "open");
    } catch (const PosixError& error) {
        const Error& base = error;
        (void)error.errorNumber();
        (void)error.operation();
        (void)base.localizedDescription();
    }
}

// Every descriptor this process may still open, taken but `spare` of them, until the object ends:
// the next opens of the code under test find `spare` free and then none. Under a low open-file
// limit only (the taking opens one descriptor a free slot).
class TakenDescriptors {
public:
    explicit TakenDescriptors(int spare) {
        for (;;) {
            fs::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
            if (!fd) break;
            taken_.push_back(std::move(fd));
        }
        for (int freed = 0; freed < spare && !taken_.empty(); ++freed) taken_.pop_back();
    }
    // Gives them all back before the object ends.
    void release() { taken_.clear(); }

private:
    std::vector<fs::UniqueFd> taken_;
};

} // namespace platform::testing
