#pragma once

#include <optional>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik {

// The verdict of the host's ScreenCaptureKit preparation, published in its handshake and
// consulted before capture requests are admitted.
struct ScreenCaptureKitReadiness {
#define TOVIK_SCK_READINESS_STATE_CASES(X)                                                                   \
    X(ready, "ready") X(blocked, "blocked") X(unavailable, "unavailable") X(unknown, "unknown")
    PLATFORM_NESTED_ENUM(State, TOVIK_SCK_READINESS_STATE_CASES)
#undef TOVIK_SCK_READINESS_STATE_CASES

    State state = State::unknown;
    std::optional<platform::Date> observedAt;
    std::optional<ScreenCaptureKitOwnershipDiagnostic> failure;

    // Only a ready verdict that was observed and carries no failure lets a capture be tried.
    bool permitsAttempt() const;

    // Why an attempt is refused: the recorded failure, else a generic unavailability
    // diagnostic. Meant for when `permitsAttempt` is false; it does not look at the state.
    ScreenCaptureKitOwnershipDiagnostic refusal() const;

    // "state" reads as `unknown` when missing, null or not a known state; dates travel in the
    // enclosing coder's date form.
    void encode(platform::json::Encoder& encoder) const;
    static ScreenCaptureKitReadiness decode(const platform::json::Decoder& decoder);

    friend bool operator==(const ScreenCaptureKitReadiness&, const ScreenCaptureKitReadiness&) = default;
};

} // namespace tovik
