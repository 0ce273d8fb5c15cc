#pragma once

#include <optional>
#include <string>
#include <string_view>

// Lexical path helpers with the platform's path-string semantics.

namespace platform::fs {

// `base` + "/" + `component`, without doubling a slash; an empty side yields the other.
std::string join(std::string_view base, std::string_view component);

// "/a/b/" -> "b", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);

// "/a/b" -> "/a", "/a" -> "/", "a" -> "", "/" -> "/".
std::string deletingLastPathComponent(std::string_view path);

// `path` with a leading "~" or "~/" replaced by the effective user's home from the user database;
// nothing else in it is changed.
std::string expandingTildeInPath(std::string_view path);

// Lexically standardized: repeated slashes, "." components and a trailing slash removed,
// ".." resolved against the preceding component (and dropped at the root of an absolute path).
// A leading "~" or "~/" is first replaced by the effective user's home from the user database.
std::string standardizedPath(std::string_view path);

// `standardizedPath` of `path` taken relative to the current working directory when it is not
// absolute; symbolic links are not resolved.
std::string absoluteStandardizedPath(std::string_view path);

// `standardizedPath` with symbolic links resolved as far as the path exists; the missing tail
// is kept as written. A path holding NUL names nothing and comes back standardized only.
std::string resolvingSymlinksInPath(std::string_view path);

// The path the file system itself reaches by `path`: absolute, without links, "." or "..", each
// link and each ".." taken as the kernel takes them. A ".." after a link leaves the link's target,
// not the folder that holds the link, where `resolvingSymlinksInPath` (which reads ".." first)
// goes back. Nothing when `path` reaches nothing, or holds NUL.
std::optional<std::string> physicalPath(std::string_view path);

// Whether something exists at `path` (a link counts as itself).
bool itemExists(std::string_view path);

} // namespace platform::fs
