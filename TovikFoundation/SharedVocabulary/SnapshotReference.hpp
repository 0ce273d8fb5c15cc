#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik {

// The identifier under which a snapshot is stored and addressed: "ps1_" followed by 32
// lower-case hexadecimal digits drawn from the secure random generator. Every value holds
// such a string; nothing else can be wrapped.
class SnapshotReference {
public:
    static constexpr std::string_view prefix = "ps1_";
    static constexpr std::int64_t randomByteCount = 16;
    static constexpr std::int64_t encodedLength = static_cast<std::int64_t>(prefix.size()) + 32;

    // A new random reference. Throws platform::crypto::CryptoError when the system's generator
    // cannot deliver.
    static SnapshotReference generate();

    // Nothing unless `rawValue` is exactly the prefix and 32 lower-case hexadecimal digits
    // (no trimming, no case folding).
    [[nodiscard]] static std::optional<SnapshotReference> make(std::string_view rawValue);

    const std::string& rawValue() const { return rawValue_; }
    const std::string& description() const { return rawValue_; }

    friend bool operator==(const SnapshotReference&, const SnapshotReference&) = default;
    friend auto operator<=>(const SnapshotReference&, const SnapshotReference&) = default;

    static constexpr std::string_view typeName = "SnapshotReference";
    void encode(platform::json::Encoder& encoder) const;
    // A string that is not a reference fails with dataCorrupted "Snapshot reference must use
    // ps1_ followed by 32 lowercase hexadecimal digits".
    static SnapshotReference decode(const platform::json::Decoder& decoder);

private:
    explicit SnapshotReference(std::string rawValue) : rawValue_(std::move(rawValue)) {}
    std::string rawValue_;
};

} // namespace tovik

template <> struct std::hash<tovik::SnapshotReference> {
    std::size_t operator()(const tovik::SnapshotReference& reference) const noexcept {
        return std::hash<std::string>{}(reference.rawValue());
    }
};
