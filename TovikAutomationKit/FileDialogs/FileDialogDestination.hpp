#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Files/UniqueFd.hpp"

namespace tovik::automation {

class FileDialogDriver;

// Where a save is to land, resolved once against the file system before any input: the folder
// the panel is navigated to and the one entry the save writes there. Navigation, the expected
// path, the Replace guard and the proof all read it; none derives a folder or a path from the
// request's strings again, and every one tells folders apart by the identity the file system
// gives them (device and inode), never by their text: two names that read alike may be two
// folders ("café" in two normalisations), and two that differ may be one (a link).
class FileDialogDestination {
public:
    // Neither a folder nor an entry: a request that names neither.
    FileDialogDestination() = default;
    // Absolute, without links, each one and each ".." taken as the file system takes them;
    // absent when the request gave no path.
    const std::optional<std::string>& folder() const { return folder_; }
    // The request's file name, or the last component of a path that names the file (the
    // request giving none): one entry of `folder`; absent when the request names no file.
    const std::optional<std::string>& entryName() const { return entryName_; }
    // Whether `entryName` is the last component of the path rather than a file name given.
    bool entryNamedByPath() const { return entryNamedByPath_; }
    // The same entry in the folder a panel shows (`shown`, absolute, a folder), for a
    // request that named no folder; this destination as it is otherwise.
    FileDialogDestination inFolderShown(const std::optional<std::string>& shown) const;
    // Whether `path`, read as the file system reads it, reaches the destination's folder: the
    // same device and inode, whatever either text says. Never without a folder.
    bool isFolderAt(const std::string& path) const;
    // The destination's folder opened, while it is still the folder resolved (not renamed
    // away or replaced); nothing otherwise.
    std::optional<platform::fs::UniqueFd> openFolder() const;
    // Whether an ordinary folder stands at the entry now (a link to one included): any folder
    // the desktop does not know as a package, so none a save may replace.
    bool entryIsOrdinaryFolder() const;
    // The same for the entry `name` of the folder (a form the application completes the
    // entry's name to, as a confirmation quotes it); never for what is no one entry.
    bool holdsOrdinaryFolder(const std::string& name) const;

private:
    friend class FileDialogDriver;
    std::optional<std::string> folder_;
    std::optional<std::string> entryName_;
    bool entryNamedByPath_ = false;
    std::uint64_t folderDevice_ = 0;
    std::uint64_t folderInode_ = 0;
};

} // namespace tovik::automation
