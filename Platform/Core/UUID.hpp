#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit universally unique identifier. Its text is the platform's: 36 characters, upper-case
// hexadecimal digits in groups of 8-4-4-4-12 joined by "-"; reading accepts either letter case.
class UUID {
public:
    using ByteArray = std::array<std::uint8_t, 16>;

    // The all-zero identifier.
    constexpr UUID() = default;
    explicit constexpr UUID(const ByteArray& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier from the system's secure random source.
    static UUID random();
    // The identifier `text` spells, or nothing when it is not exactly the 8-4-4-4-12 form.
    [[nodiscard]] static std::optional<UUID> make(std::string_view text);

    const ByteArray& bytes() const { return bytes_; }
    std::string uuidString() const;

    friend constexpr auto operator<=>(const UUID&, const UUID&) = default;
    friend constexpr bool operator==(const UUID&, const UUID&) = default;

private:
    ByteArray bytes_{};
};

} // namespace platform
