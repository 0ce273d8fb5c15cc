#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureMetadata.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureResult.hpp"

namespace tovik::bridge {

class TovikBridgeRequest;
struct TovikBridgeCaptureScreenRequest;
struct TovikBridgeCaptureWindowRequest;
struct TovikBridgeCaptureAreaRequest;

// Whether a capture's metadata proves it is the capture its request asked for: the mode, a
// stable exact window or the requested display or area, the requested scale and consistent
// pixel geometry. Every comparison is exact. Answers a short text naming the first facet that
// does not hold, or nothing; never throws.
class TovikBridgeCaptureBinding {
public:
    static std::optional<std::string> mismatch(const TovikBridgeRequest& request,
                                               const automation::CaptureResult& result,
                                               bool requireSelectorResolutionProof);

private:
    using Metadata = automation::CaptureMetadata;

    static std::optional<std::string> validateScale(const TovikBridgeRequest& request,
                                                    const Metadata& metadata);
    static std::optional<std::string> validateScreen(const TovikBridgeCaptureScreenRequest& request,
                                                     const Metadata& metadata);
    static std::optional<std::string> validateWindow(const TovikBridgeCaptureWindowRequest& request,
                                                     const Metadata& metadata);
    static std::optional<std::string> validateFrontmost(const Metadata& metadata);
    static std::optional<std::string> validateArea(const TovikBridgeCaptureAreaRequest& request,
                                                   const Metadata& metadata);
    static std::optional<std::string> validateWindowSelectorEvidence(const TovikBridgeRequest& request,
                                                                     const Metadata& metadata,
                                                                     bool requireProof);
    // Finite origin; width and height, taken as absolute values, finite and above 0.
    static bool isValidBounds(const platform::Rect& bounds);
    // The window is pinned to the application's exact process generation at its current bounds.
    static bool hasStableWindowIdentity(const automation::ServiceApplicationInfo& application,
                                        const automation::ServiceWindowInfo& window);
};

} // namespace tovik::bridge
