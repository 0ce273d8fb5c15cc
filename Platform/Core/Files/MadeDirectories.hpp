#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::fs {

// The folders one call made on its way to a path, so that a caller whose later step fails takes
// back exactly those and leaves every folder that stood there before.
class MadeDirectories {
public:
    MadeDirectories() = default;
    MadeDirectories(MadeDirectories&&) noexcept = default;
    MadeDirectories& operator=(MadeDirectories&&) noexcept = default;
    MadeDirectories(const MadeDirectories&) = delete;
    MadeDirectories& operator=(const MadeDirectories&) = delete;

    // Makes each missing folder of `path` (absolute, read as written) with `mode`, outermost
    // first; whatever already stands at a name is left as it is (a folder, a link to one, or a
    // file, which then fails the next step naming it). When a step fails, the folders made so far
    // are removed again before the error (PosixError naming the folder) is thrown.
    static MadeDirectories create(const std::string& path, std::uint32_t mode);

    // The folders made, outermost first.
    const std::vector<std::string>& paths() const { return paths_; }

    // Removes the folders made, innermost first, each only while it is empty, and stops at the
    // first that stays (something was put in it meanwhile). Allocates nothing and never throws;
    // afterwards nothing is left to remove.
    void remove() noexcept;

private:
    std::vector<std::string> paths_;
};

} // namespace platform::fs
