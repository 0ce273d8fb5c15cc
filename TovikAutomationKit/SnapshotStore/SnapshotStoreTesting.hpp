#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

namespace tovik::automation::testing {

inline void writeTextFile(const std::string& path, const std::string& text) {
    platform::fs::writeFileAtomically(path, platform::bytesOf(text));
}

inline std::string readTextFile(const std::string& path) {
    const auto bytes = platform::fs::readFileCapped(path, 1 << 24);
    return std::string(bytes.begin(), bytes.end());
}

inline std::uint32_t permissionsOf(const std::string& path) {
    return platform::fs::statusAt(platform::fs::atCurrentDirectory, path).permissions;
}

// A snapshot directory "<root>/<id>" carrying `marker` as its ownership marker.
inline std::string makeMarkedDirectory(const std::string& root, const std::string& id,
                                       const std::string& marker) {
    const auto directory = platform::fs::join(root, id);
    ::mkdir(directory.c_str(), 0700);
    writeTextFile(platform::fs::join(directory, ".producer-bound-reference"), marker);
    return directory;
}

} // namespace tovik::automation::testing
