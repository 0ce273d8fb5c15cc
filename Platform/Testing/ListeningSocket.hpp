#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace platform::testing {

// A Unix stream socket listening at `path` (in a test's TempDir), for children that connect
// to the test.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path);

    const std::string& path() const { return path_; }
    std::int32_t fd() const { return fd_.get(); }
    // The next connection; throws PosixError(ETIMEDOUT, "accept") when none came by `deadline`.
    platform::fs::UniqueFd accept(const Deadline& deadline);
    // The same, or nothing once the descriptor `wake` is readable and no connection is waiting:
    // a connection already made is always accepted first.
    std::optional<platform::fs::UniqueFd> accept(const Deadline& deadline, std::int32_t wake);
    // Stops listening (the path stays).
    void close() { fd_.reset(); }

private:
    std::string path_;
    platform::fs::UniqueFd fd_;
};

} // namespace platform::testing
