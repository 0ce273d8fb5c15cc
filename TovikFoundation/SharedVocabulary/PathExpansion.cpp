#include "TovikFoundation/SharedVocabulary/PathExpansion.hpp"

#include "Platform/Core/Files/UserDirectories.hpp"

namespace tovik {

std::string expandedPath(std::string_view path) {
    if (path != "~" && !path.starts_with("~/"))
        return std::string(path);
    return expandedPath(path, platform::fs::physicalHomeDirectory());
}

std::string expandedPath(std::string_view path, std::string_view homeDirectory) {
    if (path == "~")
        return std::string(homeDirectory);
    if (!path.starts_with("~/"))
        return std::string(path);
    std::string result(homeDirectory);
    if (!result.ends_with('/'))
        result += '/';
    result += path.substr(2);
    return result;
}

} // namespace tovik
