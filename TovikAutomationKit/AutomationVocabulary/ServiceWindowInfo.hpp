#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowObservationCapability.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowSharingState.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationPostconditionEvidence.hpp"

namespace tovik::automation {

struct SystemWindowIdentity;

// One window of an application as the library describes it. Its id travels as "window_id".
struct ServiceWindowInfo {
    std::int64_t windowID = 0;
    std::string title;
    platform::Rect bounds; // screen points
    bool isMinimized = false;
    bool isMainWindow = false;
    std::optional<bool> isKeyWindow;
    std::optional<bool> isFrontmost;
    std::optional<std::string> subrole;
    std::int64_t windowLevel = 0;
    double alpha = 0;
    // Position in the application's window list.
    std::int64_t index = 0;
    std::optional<std::uint64_t> spaceID;
    std::optional<std::string> spaceName;
    std::optional<std::int64_t> screenIndex;
    std::optional<std::string> screenName;
    bool isOffScreen = false;
    std::int64_t layer = 0;
    bool isOnScreen = false;
    // Absent is not `none`: an unreported state counts as shareable.
    std::optional<WindowSharingState> sharingState;
    bool isExcludedFromWindowsMenu = false;
    std::optional<WindowObservationCapability> observationCapability;
    std::optional<WindowMutationIdentity> mutationIdentity;
    std::optional<WindowMutationPostconditionEvidence> mutationPostconditionEvidence;

    // False only when the window server says the window is not shared at all.
    bool isShareableWindow() const;

    // A copy with only the evidence replaced (absent clears it).
    ServiceWindowInfo withMutationPostconditionEvidence(
        const std::optional<WindowMutationPostconditionEvidence>& evidence) const;

    // A copy carrying the window's accessibility state: the title unless `title` is empty, the
    // bounds and the minimized flag (a minimized window off screen), the same in the mutation
    // identity when there is one, and no post-condition evidence.
    ServiceWindowInfo withExactAXState(const std::string& title_, const platform::Rect& bounds_,
                                       bool isMinimized_) const;

    // A window of the window server's catalog as a listed window, numbered `index` among the
    // kept ones: off screen counts as minimized, and the mutation identity is known only with the
    // owner's start identity.
    static ServiceWindowInfo fromCatalog(const SystemWindowIdentity& entry, std::int64_t index);

    friend bool operator==(const ServiceWindowInfo&, const ServiceWindowInfo&) = default;

    static constexpr std::string_view typeName = "ServiceWindowInfo";
    void encode(platform::json::Encoder& encoder) const;
    static ServiceWindowInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
