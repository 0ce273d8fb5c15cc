/*
 * Carries the identity, location, size and optional dates of one directory as a value that can be
 * copied, compared and passed through JSON. Its state is set in the constructor and read through
 * const accessors. There are no setters, so changing one fact means assigning a whole new object.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::automation {

// One directory the snapshot file service cleaned, or would clean in a dry run.
class SnapshotDetail {
public:
    // Takes the strings by value and moves them into place. The size is not checked, so a negative
    // one is stored as given.
    SnapshotDetail(std::string snapshotId, std::string path, std::int64_t size,
                   std::optional<platform::Date> creationDate, std::optional<platform::Date> modificationDate)
        : snapshotId_(std::move(snapshotId)), path_(std::move(path)), size_(size),
          creationDate_(creationDate), modificationDate_(modificationDate) {}

    const std::string& snapshotId() const { return snapshotId_; }
    const std::string& path() const { return path_; }
    std::int64_t size() const { return size_; }
    const std::optional<platform::Date>& creationDate() const { return creationDate_; }
    const std::optional<platform::Date>& modificationDate() const { return modificationDate_; }

    // Compares all five members: two absent dates are equal, an absent and a present one are not.
    friend bool operator==(const SnapshotDetail&, const SnapshotDetail&) = default;

    // The dates are written only when present.
    static constexpr std::string_view typeName = "SnapshotDetail";
    void encode(platform::json::Encoder& encoder) const;
    static SnapshotDetail decode(const platform::json::Decoder& decoder);

private:
    std::string snapshotId_;
    std::string path_;
    std::int64_t size_;
    std::optional<platform::Date> creationDate_;
    std::optional<platform::Date> modificationDate_;
};

} // namespace tovik::automation
