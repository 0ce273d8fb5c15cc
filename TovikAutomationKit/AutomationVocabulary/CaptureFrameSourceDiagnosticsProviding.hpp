#pragma once

#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSource.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFrameSourceDiagnostics.hpp"

namespace tovik::automation {

// A frame source that counts the samples it could not decode.
class CaptureFrameSourceDiagnosticsProviding : public CaptureFrameSource {
public:
    virtual CaptureFrameSourceDiagnostics captureDiagnostics() const = 0;
};

} // namespace tovik::automation
