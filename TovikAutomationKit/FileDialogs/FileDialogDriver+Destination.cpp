#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

// Where a save is to land: the request's path and file name resolved once, against the file
// system and before any input, into the folder the panel is navigated to and the one entry the
// save writes there. Every later step reads that record; none goes back to the strings, whose
// rules would differ at the edges (a link, a trailing slash, a package named by its own path).

namespace tovik::automation {

using file_dialog_steps::expectedSavedPath;
using file_dialog_steps::requireNoOrdinaryFolderAtEntry;

namespace {

DesktopActionFailure fileDialogDestinationRefusal(std::string message, std::string hint,
                                                  std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::invalidRequest,
        std::move(message), std::move(hint), std::move(cause), std::nullopt);
}

// The longest path and the longest name the file system takes, in bytes (the path without its
// terminating NUL).
constexpr std::size_t kFileDialogPathBytes = PATH_MAX - 1;
constexpr std::size_t kFileDialogNameBytes = NAME_MAX;

bool fileDialogComponentTooLong(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end - start > kFileDialogNameBytes)
            return true;
        start = end + 1;
    }
    return false;
}

// A line break typed into a panel is Return, which commits the field it lands in or presses the
// panel's default button, and a tab moves to another field; no control character is a letter of
// a name the panel could be given by typing.
bool fileDialogHoldsControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code < 0x20 || code == 0x7F;
    });
}

const std::string kFileDialogControlCharacterHint =
    "Name a folder and a file without line breaks, tabs or other control characters before retrying.";

// A path as the caller wrote it, quoted, for the refusals that name it.
std::string fileDialogQuotedPath(const std::string& path) {
    return "\"" + path + "\"";
}

// One entry of a folder: a name the folder holds itself, not the folder or its parent, and no
// separator that would reach another folder.
bool fileDialogNamesOneEntry(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A path written as a folder: a trailing "/", or a last component "." or "..".
bool fileDialogWrittenAsFolder(const std::string& path) {
    if (path.ends_with('/'))
        return true;
    const std::string last = platform::fs::lastPathComponent(path);
    return last == "." || last == "..";
}

// The type of the entry itself (a link is not followed); nothing when none can be read.
std::optional<platform::fs::FileType> fileDialogEntryType(const std::string& path) {
    try {
        return platform::fs::statusAt(AT_FDCWD, path).type;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<platform::fs::FileStatus> fileDialogFollowedStatus(const std::string& path) {
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    try {
        return platform::fs::statusFollowingLinks(path);
    } catch (...) {
        return std::nullopt;
    }
}

bool fileDialogFollowsToFolder(const std::string& path) {
    const auto status = fileDialogFollowedStatus(path);
    return status && status->type == platform::fs::FileType::directory;
}

// The folder a path written `written` (absolute, "~" expanded, otherwise as the caller wrote it)
// means, before it is checked, and the entry its last component names when that component is
// the file to save. Every read goes through the file system, which takes each link and each
// ".." of the path as it takes them: no text is standardised first.
struct FileDialogWrittenPlace {
    std::string folder;
    FileDialogDriver::OptionalText entry;
};

FileDialogWrittenPlace fileDialogFolderAsWritten(const std::string& caller, const std::string& written,
                                                 const FileDialogDriver::OptionalText& filename) {
    const std::string last = platform::fs::lastPathComponent(written);
    // The path names the file itself, whatever is there now: a package "report.rtfd" is saved
    // beside its siblings, not inside itself, even when its path is written as a folder's.
    if (filename && last == *filename) {
        if (fileDialogWrittenAsFolder(written) && !fileDialogFollowsToFolder(written))
            throw fileDialogDestinationRefusal(
                "File dialog path is written as a folder, and no folder is there.",
                "Create the folder or name an existing one before retrying.", fileDialogQuotedPath(caller));
        return {platform::fs::deletingLastPathComponent(written), filename};
    }
    if (fileDialogWrittenAsFolder(written))
        return {written, filename};
    const auto itself = fileDialogEntryType(written);
    // A link is followed only to a folder: one to a file names that file here, and the folder is
    // the one the path was written in, never the one its target lies in.
    if (itself == platform::fs::FileType::directory ||
        (itself == platform::fs::FileType::symbolicLink && fileDialogFollowsToFolder(written)))
        return {written, filename};
    // A file: its folder, and the file the save is to write unless another name is given. A
    // missing last component is the file yet to be written only when no file name is given and
    // it has an extension; beside another file name it is a folder, dot or not ("v1.2"), and is
    // refused below as missing rather than saved into its parent.
    if (itself || (!filename && file_dialog_steps::fileDialogPathExtension(written)))
        return {platform::fs::deletingLastPathComponent(written),
                filename ? filename : FileDialogDriver::OptionalText(last)};
    return {written, filename};
}

} // namespace

FileDialogDestination FileDialogDriver::resolveFileDialogDestination(const OptionalText& path,
                                                                     const OptionalText& filename) {
    const std::string shorterPath = "Use a shorter path before retrying.";
    const std::string shorterName = "Use a shorter file name before retrying.";
    const std::string pathLimit = "File dialog path is longer than the system allows (" +
                                  std::to_string(kFileDialogPathBytes) + " bytes).";
    for (const OptionalText* text : {&path, &filename}) {
        if (*text && (*text)->find('\0') != std::string::npos)
            throw fileDialogDestinationRefusal("File dialog path or file name holds a NUL character.",
                                               "Remove the NUL character before retrying.");
    }
    for (const OptionalText* text : {&path, &filename}) {
        if (*text && fileDialogHoldsControlCharacter(**text))
            throw fileDialogDestinationRefusal("File dialog path or file name holds a control character.",
                                               kFileDialogControlCharacterHint);
    }
    if (filename) {
        if (filename->size() > kFileDialogPathBytes)
            throw fileDialogDestinationRefusal(pathLimit, shorterName);
        if (fileDialogComponentTooLong(*filename))
            throw fileDialogDestinationRefusal("File dialog file name is longer than the system allows (" +
                                                   std::to_string(kFileDialogNameBytes) + " bytes).",
                                               shorterName);
    }
    const auto requireOneEntry = [&] {
        if (filename && !fileDialogNamesOneEntry(*filename))
            throw fileDialogDestinationRefusal(
                "File dialog file name is not one entry of a folder.",
                "Give a file name without \"/\", other than \".\" and \"..\", before retrying.",
                fileDialogQuotedPath(*filename));
    };
    FileDialogDestination destination;
    destination.entryName_ = filename;
    if (!path) {
        requireOneEntry();
        return destination;
    }
    const std::string absolute = "Name an absolute folder or file path (\"~\" for the home) before retrying.";
    // The working directory is nobody's choice: the caller neither knows nor named it.
    if (path->empty())
        throw fileDialogDestinationRefusal("File dialog path is empty.", absolute);
    const std::string written = platform::fs::expandingTildeInPath(*path);
    if (!written.starts_with('/'))
        throw fileDialogDestinationRefusal("File dialog path is not absolute.", absolute,
                                           fileDialogQuotedPath(*path));
    if (path->size() > kFileDialogPathBytes || written.size() > kFileDialogPathBytes)
        throw fileDialogDestinationRefusal(pathLimit, shorterPath);
    if (fileDialogComponentTooLong(written))
        throw fileDialogDestinationRefusal(
            "File dialog path has a component longer than the system allows (" +
                std::to_string(kFileDialogNameBytes) + " bytes).",
            shorterPath);
    const FileDialogWrittenPlace place = fileDialogFolderAsWritten(*path, written, filename);
    const std::string& folderAsWritten = place.folder;
    requireOneEntry();
    // A path that names the file is saved under that name, which is typed as a file name is.
    destination.entryName_ = place.entry;
    destination.entryNamedByPath_ = !filename && place.entry;
    const std::string existingFolder = "Create the folder or name an existing one before retrying.";
    platform::fs::FileStatus status;
    try {
        status = platform::fs::statusFollowingLinks(folderAsWritten);
    } catch (const platform::Error& error) {
        throw fileDialogDestinationRefusal("File dialog destination folder does not exist.", existingFolder,
                                           error.localizedDescription());
    }
    if (status.type != platform::fs::FileType::directory)
        throw fileDialogDestinationRefusal("File dialog destination is not a folder.", existingFolder,
                                           folderAsWritten);
    // The folder's name as the file system gives it, which must still reach the folder just
    // looked at: one renamed or replaced in between is no longer the one the request named.
    const auto folder = platform::fs::physicalPath(folderAsWritten);
    const auto named = folder ? fileDialogFollowedStatus(*folder) : std::nullopt;
    if (!named || !named->sameFile(status))
        throw fileDialogDestinationRefusal("File dialog destination folder changed while it was resolved.",
                                           "Retry once the folder stays where it is.",
                                           fileDialogQuotedPath(*path));
    // The folder is typed by its own name where the panel takes no value: a link may reach one
    // whose name holds what the request did not.
    if (fileDialogHoldsControlCharacter(*folder))
        throw fileDialogDestinationRefusal("File dialog destination folder's path holds a control character.",
                                           kFileDialogControlCharacterHint, fileDialogQuotedPath(*path));
    if (folder->size() > kFileDialogPathBytes ||
        (filename && platform::fs::join(*folder, *filename).size() > kFileDialogPathBytes))
        throw fileDialogDestinationRefusal(pathLimit, shorterPath);
    destination.folder_ = *folder;
    destination.folderDevice_ = status.device;
    destination.folderInode_ = status.inode;
    requireNoOrdinaryFolderAtEntry(destination);
    return destination;
}

void file_dialog_steps::requireNoOrdinaryFolderAtEntry(const FileDialogDestination& destination) {
    // A save replaces what is at its entry, and an ordinary folder there would go with all it
    // holds. Only a folder the desktop knows as a package is one document, which a save of that
    // name may replace.
    if (destination.entryIsOrdinaryFolder())
        throw fileDialogDestinationRefusal(
            "File dialog path names an existing folder with the file's name.",
            "Name the folder to save into, or the file to write, before retrying.",
            fileDialogQuotedPath(*expectedSavedPath(destination)));
}

bool FileDialogDestination::entryIsOrdinaryFolder() const {
    return entryName_ && holdsOrdinaryFolder(*entryName_);
}

bool FileDialogDestination::holdsOrdinaryFolder(const std::string& name) const {
    if (!folder_ || !fileDialogNamesOneEntry(name))
        return false;
    const std::string entry = platform::fs::join(*folder_, name);
    if (!fileDialogFollowsToFolder(entry))
        return false;
    // A package is a folder of its own that the desktop knows as one document; a dot in a name
    // makes none. A link that reaches a folder is none either, whatever its name: a save through
    // it would write into the folder it points to, or take that folder's place.
    return !file_dialog_steps::fileDialogIsPackage(entry);
}

bool FileDialogDestination::isFolderAt(const std::string& path) const {
    if (!folder_)
        return false;
    const auto status = fileDialogFollowedStatus(path);
    return status && status->type == platform::fs::FileType::directory && status->device == folderDevice_ &&
           status->inode == folderInode_;
}

std::optional<platform::fs::UniqueFd> FileDialogDestination::openFolder() const {
    if (!folder_)
        return std::nullopt;
    try {
        platform::fs::UniqueFd directory = platform::fs::openAt(AT_FDCWD, *folder_, O_RDONLY | O_DIRECTORY);
        const platform::fs::FileStatus status = platform::fs::statusOf(directory.get(), *folder_);
        if (status.device == folderDevice_ && status.inode == folderInode_)
            return directory;
    } catch (...) {
    }
    return std::nullopt;
}

FileDialogDestination
FileDialogDestination::inFolderShown(const std::optional<std::string>& shown) const {
    if (folder_ || !shown || !shown->starts_with('/') || fileDialogHoldsControlCharacter(*shown))
        return *this;
    const auto status = fileDialogFollowedStatus(*shown);
    const auto physical = status && status->type == platform::fs::FileType::directory
                              ? platform::fs::physicalPath(*shown)
                              : std::nullopt;
    const auto named = physical ? fileDialogFollowedStatus(*physical) : std::nullopt;
    if (!named || !named->sameFile(*status))
        return *this;
    FileDialogDestination inFolder = *this;
    inFolder.folder_ = *physical;
    inFolder.folderDevice_ = status->device;
    inFolder.folderInode_ = status->inode;
    return inFolder;
}

std::optional<std::string>
file_dialog_steps::fileDialogNavigationDirectory(const FileDialogDestination& destination) {
    return destination.folder();
}

std::optional<std::string> file_dialog_steps::expectedSavedPath(const FileDialogDestination& destination) {
    if (!destination.folder() || !destination.entryName())
        return std::nullopt;
    return platform::fs::join(*destination.folder(), *destination.entryName());
}

std::optional<std::string> SavedFileVerificationRequest::expectedPath() const {
    return file_dialog_steps::expectedSavedPath(destination);
}

} // namespace tovik::automation
