/*
 * Joins, splits and normalizes path strings, and resolves links where asked. Most of it works on
 * text alone; tilde expansion needs the user's home, a relative path made absolute needs the
 * working directory, and the last functions ask the file system. `resolvingSymlinksInPath`
 * standardizes before it resolves, while `physicalPath` gives the text to `realpath` as it stands.
 * Failed system calls show in the returned value, not as exceptions.
 */
#include "Platform/Core/Files/Path.hpp"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Platform/Core/Files/UserDirectories.hpp"

namespace platform::fs {

std::string join(std::string_view base, std::string_view component) {
    if (base.empty())
        return std::string(component);
    if (component.empty())
        return std::string(base);
    std::string result(base);
    // Stopping at one character keeps the root: "/" and "a" give "/a", while "/a//" and "//b" give
    // "/a/b".
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    std::size_t skip = 0;
    while (skip < component.size() && component[skip] == '/')
        ++skip;
    if (result.back() != '/')
        result += '/';
    result.append(component.substr(skip));
    return result;
}

std::string lastPathComponent(std::string_view path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    const auto slash = path.find_last_of('/', end);
    // For "/a/b/", `end` is 3 and `slash` is 2, so one character from index 3 is taken: "b".
    const auto start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end + 1 - start));
}

std::string deletingLastPathComponent(std::string_view path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    const auto slash = path.find_last_of('/', end);
    if (slash == std::string_view::npos)
        return std::string();
    // Skips a run of slashes before the last component: in "/a//b" the slash found is at 3 and the
    // parent ends at 1, giving "/a". If only slashes precede it, the parent is the root.
    const auto parentEnd = path.find_last_not_of('/', slash);
    if (parentEnd == std::string_view::npos)
        return std::string("/");
    return std::string(path.substr(0, parentEnd + 1));
}

std::string expandingTildeInPath(std::string_view path) {
    // Another user's home, as in "~name/x", is not expanded.
    if (path == "~" || path.starts_with("~/"))
        return physicalHomeDirectory() + std::string(path.substr(1));
    return std::string(path);
}

std::string standardizedPath(std::string_view path) {
    const std::string expanded = expandingTildeInPath(path);
    if (expanded.empty())
        return expanded;

    const bool absolute = expanded.front() == '/';
    std::vector<std::string> kept;
    std::size_t start = 0;
    // A trailing slash leaves `start` equal to the size, which yields one empty component that is
    // dropped; after the last component `start` is past the size and the loop ends.
    while (start <= expanded.size()) {
        auto end = expanded.find('/', start);
        if (end == std::string::npos)
            end = expanded.size();
        const std::string component = expanded.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // A kept ".." cannot be cancelled by another one. So "a/../../b" becomes "../b", while
            // "/a/../../b" becomes "/b", because nothing lies above the root.
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(component);
            }
            continue;
        }
        kept.push_back(component);
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            result += '/';
        result += kept[i];
    }
    // A relative path that cancels out, such as "a/..", names the current directory.
    if (result.empty())
        result = ".";
    return result;
}

std::string absoluteStandardizedPath(std::string_view path) {
    if (!path.empty() && path.front() == '/')
        return standardizedPath(path);
    std::vector<char> buffer(4096);
    const char* cwd = ::getcwd(buffer.data(), buffer.size());
    return standardizedPath(join(cwd ? cwd : "/", path));
}

std::string resolvingSymlinksInPath(std::string_view path) {
    const std::string standardized = standardizedPath(path);
    // `realpath` reads up to the first NUL, so it would resolve a different, shorter path.
    if (standardized.find('\0') != std::string::npos)
        return standardized;
    std::string head = standardized;
    std::string tail;
    // Moves components from `head` to `tail` until `head` resolves. If "/a/link" leads to "/b" and
    // holds no "x", then "/a/link/x/y" fails twice, `tail` grows to "x/y", and the result is
    // "/b/x/y".
    for (;;) {
        if (char* resolved = ::realpath(head.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            return tail.empty() ? result : join(result, tail);
        }
        // Nothing shorter is left to try; the parent of "/" is "/" again, so the loop would not
        // end without this.
        if (head.empty() || head == "/" || head == ".")
            return standardized;
        const std::string component = lastPathComponent(head);
        tail = tail.empty() ? component : join(component, tail);
        head = deletingLastPathComponent(head);
        // The parent of a single relative name is the working directory, which `realpath` turns
        // into an absolute path.
        if (head.empty())
            head = ".";
    }
}

std::optional<std::string> physicalPath(std::string_view path) {
    const std::string text(path);
    if (text.empty() || text.find('\0') != std::string::npos)
        return std::nullopt;
    char* resolved = ::realpath(text.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::string result(resolved);
    // Given a null buffer, `realpath` allocates its result, which the caller must free.
    std::free(resolved);
    return result;
}

bool itemExists(std::string_view path) {
    const std::string text(path);
    if (text.find('\0') != std::string::npos)
        return false;
    struct stat status {};
    // `lstat` finds a link even when its target is missing. Any failure reads as absent, including
    // a folder on the way that may not be searched.
    return ::lstat(text.c_str(), &status) == 0;
}

} // namespace platform::fs
