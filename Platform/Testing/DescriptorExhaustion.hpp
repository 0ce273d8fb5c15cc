#pragma once

#include <cerrno>

#include "Platform/Core/Error.hpp"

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

} // namespace platform::testing
