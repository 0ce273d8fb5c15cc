#pragma once

#include <string>
#include <string_view>

namespace tovik::automation {

// Path rules for code that writes output files: expansion, a refusal of traversal and of the
// system's own directories, directory creation and file names kept within the file system's
// name limit. Stateless; any thread.
class PathResolver {
public:
    PathResolver() = delete;

    // An initial "~" (the effective user's home) or "~user" (that user's home) expanded from the
    // user database; any other path, or a user the database does not know, unchanged.
    static std::string expandPath(std::string_view path);
    // Throws TovikError::invalidInput naming the caller's own path.
    static void validatePath(std::string_view path);
    // Creates the directory holding `path` (taken as written) and its missing parents; nothing
    // for a bare name or a name directly below "/". Throws the platform's error.
    static void createParentDirectoryIfNeeded(std::string_view path);
    static void createDirectory(std::string_view path);
    // A final link is followed; false for anything that cannot be examined.
    static bool pathExists(std::string_view path);
    static bool isDirectory(std::string_view path);
    // directory + "/" + base + suffix + "." + extension, the base cut (on a UTF-8 boundary) so
    // the file name fits 255 bytes less a margin of 10; "f" when nothing of it fits.
    static std::string safeCombineFilename(std::string_view directory, std::string_view baseName,
                                           std::string_view suffix, std::string_view extension);
};

} // namespace tovik::automation
