/*
 * Describes a folder tree as a map from relative path to file contents, link target or kind, so
 * two states can be compared as values.
 */
#include "Platform/Testing/FolderListing.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform::testing {

std::map<std::string, std::string> folderListing(const std::string& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // The key keeps its leading slash: for folder "/tmp/a", the entry "/tmp/a/b/c" becomes
        // "/b/c".
        std::string& described = entries[entry.path().string().substr(folder.size())];
        // Links are tested first because is_regular_file and is_directory follow them.
        if (entry.is_symlink()) {
            described = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            described.assign(std::istreambuf_iterator<char>(in), {});
        } else {
            described = entry.is_directory() ? "folder" : "special";
        }
    }
    return entries;
}

} // namespace platform::testing
