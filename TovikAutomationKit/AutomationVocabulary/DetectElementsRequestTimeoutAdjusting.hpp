/*
 * Declares an interface that extends the automation service with an element detection overload
 * taking a time-out for the single request.
 */
#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/UIAutomationServiceProtocol.hpp"

namespace tovik::automation {

// Element detection that honours the request's time-out (seconds).
class DetectElementsRequestTimeoutAdjusting : public virtual UIAutomationServiceProtocol {
public:
    using UIAutomationServiceProtocol::detectElements;

    // Implementers must supply this overload. The using-declaration above keeps the inherited ones
    // visible, which this declaration would otherwise hide.
    virtual ElementDetectionResult detectElements(const platform::Bytes& in,
                                                  const std::optional<std::string>& snapshotId,
                                                  const std::optional<WindowContext>& windowContext,
                                                  double requestTimeoutSec) = 0;
};

} // namespace tovik::automation
