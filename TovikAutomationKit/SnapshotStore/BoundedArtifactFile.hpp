#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikAutomationKit/SnapshotStore/BoundedArtifactFileError.hpp"

namespace tovik::automation {

// A file another component produced (a screenshot, a manifest), read into memory without
// trusting it: a regular file within the caller's bound whose bytes are exactly those of the
// file opened, its identity unchanged from opening to the end of reading. Read it once, from one
// task at a time: readings share the descriptor's position.
class BoundedArtifactFile {
public:
    // Opens and checks the file; throws BoundedArtifactFileError.
    BoundedArtifactFile(std::string path, std::int64_t maximumBytes);
    BoundedArtifactFile(const BoundedArtifactFile&) = delete;
    BoundedArtifactFile& operator=(const BoundedArtifactFile&) = delete;

    // The size recorded when the file was opened.
    std::int64_t byteCount() const {
        return byteCount_;
    }

    // The bytes, provided the path still names the very file opened, unchanged. Throws
    // BoundedArtifactFileError, or CancellationError when the calling task is cancelled.
    platform::Bytes read();

    // The bytes of the opened file, unchanged, even when it was unlinked or replaced at its path
    // meanwhile. Throws as `read()` does.
    platform::Bytes readImmutableFrame();

private:
    platform::Bytes read(bool requireStablePath);
    bool wasUnlinked(const platform::fs::FileStatus& current) const;

    std::int64_t byteCount_ = 0;
    platform::fs::UniqueFd descriptor_;
    std::string path_;
    std::int64_t maximumBytes_ = 0;
    platform::fs::FileStatus initialInfo_;
};

} // namespace tovik::automation
