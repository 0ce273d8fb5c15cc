#pragma once

#include <functional>
#include <string>

namespace tovik::bridge {

// The file operations of the archive maintenance, each safe to call from any thread, so the
// queue can be driven over a fake file system. Paths are absolute file-system paths.
struct TovikBridgeOperationReceiptArchiveFileSystem {
    // Whether anything (a link counted as itself) exists at the path.
    std::function<bool(const std::string&)> fileExists;
    // Renames source to destination; throws when the destination exists or the move is impossible.
    std::function<void(const std::string& source, const std::string& destination)> moveItem;
    // Removes the item, a directory with everything in it; a link is removed, never followed.
    std::function<void(const std::string&)> removeItem;

    // The real file system; the host always uses it.
    static const TovikBridgeOperationReceiptArchiveFileSystem& live();
};

} // namespace tovik::bridge
