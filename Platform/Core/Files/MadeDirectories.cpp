#include "Platform/Core/Files/MadeDirectories.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace platform::fs {

MadeDirectories MadeDirectories::create(const std::string& path, std::uint32_t mode) {
    // Every name is made ready first, so that nothing allocates between a folder's making and
    // its record: a folder made is always one taken back.
    std::vector<std::string> prefixes;
    for (std::size_t end = path.find_first_not_of('/'); end != std::string::npos;
         end = path.find_first_not_of('/', end)) {
        end = path.find('/', end);
        prefixes.push_back(path.substr(0, end));
        if (end == std::string::npos)
            break;
    }
    MadeDirectories made;
    made.paths_.reserve(prefixes.size());
    ScopeExit takeBack([&made]() noexcept { made.remove(); });
    for (std::string& prefix : prefixes) {
        if (::mkdir(prefix.c_str(), static_cast<mode_t>(mode)) == 0)
            made.paths_.push_back(std::move(prefix));
        else if (errno != EEXIST)
            throw PosixError::fromErrno("mkdir", prefix);
    }
    takeBack.release();
    return made;
}

void MadeDirectories::remove() noexcept {
    while (!paths_.empty()) {
        if (::rmdir(paths_.back().c_str()) != 0 && errno != ENOENT)
            break;
        paths_.pop_back();
    }
    paths_.clear();
}

} // namespace platform::fs
