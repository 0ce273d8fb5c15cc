#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Time.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitReadiness.hpp"

namespace tovik::automation {

// How a failure to obtain ScreenCaptureKit ownership becomes the shared, wire-coded diagnostic
// and readiness report, so no lease error travels unchanged.
struct ScreenCaptureKitOwnershipConversion {
    // A diagnostic passes unchanged; a lease error keeps its own facts; a cancellation and any
    // other error are known only by their description.
    static ScreenCaptureKitOwnershipDiagnostic capturing(const std::exception_ptr& error,
                                                         ScreenCaptureKitOwnershipDiagnostic::Stage stage,
                                                         const std::optional<std::string>& operation);
    // Blocked when another process holds or may hold ScreenCaptureKit, unavailable otherwise.
    static ScreenCaptureKitReadiness failed(const std::exception_ptr& error,
                                            ScreenCaptureKitOwnershipDiagnostic::Stage stage,
                                            const std::shared_ptr<const platform::WallClock>& clock =
                                                platform::WallClock::system());
};

} // namespace tovik::automation
