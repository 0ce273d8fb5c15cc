#pragma once

#include <cstdint>
#include <functional>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/InputDrivers/StableRegularFileReadError.hpp"

namespace tovik::automation {

// Reads a whole small file of the expected user and proves that the bytes are the complete
// content of one unchanged regular file: no symbolic link, no second hard link, nothing group-
// or world-writable, nothing that grows, shrinks or is replaced while it is read. Synchronous;
// callable from any thread; no shared state.
struct StableRegularFileReader {
    using Read = std::function<platform::Bytes(const platform::Url& url, std::int64_t maximumByteCount)>;

    // Throws StableRegularFileReadError.
    Read read;

    // Reads with the process's effective user as the expected owner.
    static StableRegularFileReader live();

    // The read procedure. `afterRead` runs once the content and the end of the file have been
    // read, before the file is checked a last time against what was opened (tests change the
    // file there). Throws StableRegularFileReadError; nothing is returned in part.
    static platform::Bytes readStableRegularFile(const platform::Url& at, std::int64_t maximumByteCount,
                                                 std::uint32_t expectedOwner,
                                                 const std::function<void()>& afterRead = {});
};

} // namespace tovik::automation
