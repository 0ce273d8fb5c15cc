#pragma once

#include <string>
#include <string_view>

namespace tovik {

// `path` with a leading "~" or "~/" replaced by the home directory; any other path is
// returned unchanged. The home directory is the user's from the user database (as the
// platform's tilde expansion reads it), or `homeDirectory` where the caller fixes it.
std::string expandedPath(std::string_view path);
std::string expandedPath(std::string_view path, std::string_view homeDirectory);

} // namespace tovik
