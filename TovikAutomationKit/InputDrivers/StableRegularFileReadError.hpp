/*
 * Holds exactly one of six reasons for a failed stable read, each with the data its message needs.
 * Callers create an error through the named factories, and `errorDescription` and `code` both work
 * from the stored alternative.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why a stable read returned nothing: every case names the file-system path it concerns.
class StableRegularFileReadError final : public platform::Error {
public:
    // Also used when the location yields no usable path, in which case `path` may be empty.
    struct Unavailable {
        std::string path;
        bool operator==(const Unavailable&) const = default;
    };
    struct UnsafeFile {
        std::string path;
        bool operator==(const UnsafeFile&) const = default;
    };
    struct Oversized {
        std::string path;
        std::int64_t limit = 0;
        bool operator==(const Oversized&) const = default;
    };
    // Covers a name that leads to a different file as well as content that changed.
    struct ChangedDuringRead {
        std::string path;
        bool operator==(const ChangedDuringRead&) const = default;
    };
    // `code` is the errno of the failing system call, not the value of the method `code()`.
    struct ReadFailed {
        std::string path;
        std::int32_t code = 0;
        bool operator==(const ReadFailed&) const = default;
    };
    // Has no path, because the limit is checked before the location is looked at.
    struct InvalidLimit {
        bool operator==(const InvalidLimit&) const = default;
    };

    static StableRegularFileReadError unavailable(std::string path) {
        return StableRegularFileReadError(Unavailable{std::move(path)});
    }
    static StableRegularFileReadError unsafeFile(std::string path) {
        return StableRegularFileReadError(UnsafeFile{std::move(path)});
    }
    static StableRegularFileReadError oversized(std::string path, std::int64_t limit) {
        return StableRegularFileReadError(Oversized{std::move(path), limit});
    }
    static StableRegularFileReadError changedDuringRead(std::string path) {
        return StableRegularFileReadError(ChangedDuringRead{std::move(path)});
    }
    static StableRegularFileReadError readFailed(std::string path, std::int32_t code) {
        return StableRegularFileReadError(ReadFailed{std::move(path), code});
    }
    static StableRegularFileReadError invalidLimit() { return StableRegularFileReadError(InvalidLimit{}); }

    std::optional<std::string> errorDescription() const override;
    // The number is the position of the held alternative, so reordering the alternatives changes
    // the codes callers see.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage_.index()); }

    PLATFORM_PAYLOAD_ACCESSORS(StableRegularFileReadError, Unavailable, UnsafeFile, Oversized,
                               ChangedDuringRead, ReadFailed, InvalidLimit)
};

} // namespace tovik::automation
