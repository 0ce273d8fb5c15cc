#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Bounds.hpp"

namespace zef::client {

// The one target record of the client: the listings print it, the agent hands it back
// unchanged, and a mutation is pinned to exactly what it names. An application target carries
// the pid and start identity only, a window target all five members; one with a member of any
// other name is refused as it is decoded.
struct ManagementTarget {
    std::int32_t pid = 0;
    std::string processStartIdentityDecimal;
    std::optional<std::int64_t> windowID;
    std::optional<Bounds> bounds;
    std::optional<bool> isMinimized;

    // The target of one listed window, or nothing when the item cannot be pinned exactly (no
    // mutation identity, or one of another owner, another window or other bounds).
    [[nodiscard]] static std::optional<ManagementTarget> make(const tovik::automation::ServiceWindowInfo& window,
                                                              std::int32_t pid);

    // The application process generation named; throws ManagementError unless the pid is
    // positive and the start identity is canonical decimal other than 0.
    tovik::automation::ApplicationProcessIdentity processIdentity() const;
    // The exact window named, with the listed bounds as its captured bounds; throws
    // ManagementError for a missing or out-of-range window id, missing bounds or minimized
    // flag, or bounds that are not finite with positive extents.
    tovik::automation::WindowMutationIdentity windowIdentity() const;

    friend bool operator==(const ManagementTarget&, const ManagementTarget&) = default;

    static constexpr std::string_view typeName = "ManagementTarget";
    void encode(platform::json::Encoder& encoder) const;
    static ManagementTarget decode(const platform::json::Decoder& decoder);
};

} // namespace zef::client
