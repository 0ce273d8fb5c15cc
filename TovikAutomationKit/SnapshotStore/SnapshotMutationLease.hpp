#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/UUID.hpp"

namespace tovik::automation {

// The permission to drive exactly one mutation from one snapshot; the token tells this lease
// from any earlier or later lease of the same snapshot.
struct SnapshotMutationLease {
    std::string snapshotId;
    platform::UUID token;

    friend bool operator==(const SnapshotMutationLease&, const SnapshotMutationLease&) = default;

    static constexpr std::string_view typeName = "SnapshotMutationLease";
    void encode(platform::json::Encoder& encoder) const;
    static SnapshotMutationLease decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
