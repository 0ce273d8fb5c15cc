#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/MadeDirectories.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"

namespace tovik::automation {

// One screenshot file on its way to the name a caller gave it. Until `place` it stands under a
// hidden name in the folder of that name (in a private folder ".<name>.<random>" of its own,
// holding the file under the caller's name, so that whoever reads it meanwhile sees the name and
// extension the caller chose); `place` moves it to its name in one rename; without `place`
// (`discard`, or the end of the object) it goes, with every folder made for it. So a request that
// fails after the bytes were written leaves the caller's folder as it found it.
//
// The hidden folder is locked (`flock`) for as long as the file waits in it, so one that nobody
// holds is one a write left when its process was killed: the next write of the same path removes
// those of its user under the path's hidden names, with what they hold, before it makes its own,
// and leaves a living writer's (in this process or another) as it is (StagingFolder.hpp).
//
// What already stands at the name is replaced only when it is a regular file or a link of the
// user; anything else (a folder, a FIFO, a device, a socket, another user's file or link) is
// refused with TovikError::invalidInput naming what stands there, and is left as it is. Errors
// name the caller's file (or a folder on its way to it), never the hidden one.
class ObservationOutputFile {
public:
    // Checks what stands at `path` (absolute, read as written), makes its missing folders
    // private to the user, removes what killed writes of the path left, and writes `bytes` (0600,
    // synced) under the hidden name; a throw leaves nothing behind. `userID` is the user whose
    // file or link may be replaced, and whose abandoned hidden folders are removed.
    static std::unique_ptr<ObservationOutputFile> stage(const std::string& path, const platform::Bytes& bytes,
                                                        std::uint32_t userID = effectiveUser());

    ObservationOutputFile(const ObservationOutputFile&) = delete;
    ObservationOutputFile& operator=(const ObservationOutputFile&) = delete;
    ~ObservationOutputFile();

    // The name the file takes.
    const std::string& path() const { return path_; }
    // Where it stands until it is placed.
    const std::string& stagedPath() const { return stagedPath_; }

    // Looks again at what stands at the name and moves the file there, replacing it. A throw
    // leaves the name as it was and the file where it waits, for `discard` (or the end of the
    // object) to remove.
    void place();
    // Removes the file and the folders made for it (each only while empty). Never throws.
    void discard() noexcept;

    // Discards `files` last first, so that a folder one of them made goes once the ones after it,
    // which may stand in it, are gone. Never throws.
    static void discardAll(const std::vector<std::unique_ptr<ObservationOutputFile>>& files) noexcept;

    // What stands at a name that is never replaced for `userID` ("a FIFO", "a folder", "a file
    // of another user (uid 501)", ...); nothing for a regular file or a link of that user.
    static std::optional<std::string> refusedEntry(const platform::fs::FileStatus& status, std::uint32_t userID);
    // The refusal of `path` for what stands there.
    static std::exception_ptr refusal(const std::string& path, const std::string& entry);
    static std::uint32_t effectiveUser();

private:
    ObservationOutputFile(std::string path, std::uint32_t userID);
    void write(const platform::Bytes& bytes);
    void requireReplaceable(std::int32_t dirFd) const;

    enum class State { staging, staged, placed, discarded };

    std::string path_;
    std::string folder_;
    std::string leaf_;
    std::uint32_t userID_;
    platform::fs::MadeDirectories made_;
    platform::fs::UniqueFd folderFd_;
    std::string stageName_;
    platform::fs::UniqueFd stageFd_;
    std::string stagedPath_;
    State state_ = State::staging;
};

} // namespace tovik::automation
