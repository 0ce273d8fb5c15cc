/*
 * Declares the record in which a daemon reports its snapshot store, coded with three required keys
 * and one optional date.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"

namespace tovik::bridge {

// The snapshot store of a daemon.
struct TovikDaemonSnapshotStatus {
    std::string backend;
    // Signed and without a range check when decoded: a count of -1 is read as it stands.
    std::int64_t snapshotCount = 0;
    std::optional<platform::Date> lastAccessedAt;
    std::string storagePath;

    static constexpr std::string_view typeName = "TovikDaemonSnapshotStatus";
    void encode(platform::json::Encoder& encoder) const;
    static TovikDaemonSnapshotStatus decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::bridge
