#pragma once

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/TaggedUnion.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureFocus.hpp"

namespace tovik::automation {

// The visual feedback shown for a capture.
#define TOVIK_CAPTURE_VISUALIZER_MODE_CASES(X)                                                               \
    X(none, "none") X(screenshotFlash, "screenshotFlash") X(watchCapture, "watchCapture")
PLATFORM_ENUM(CaptureVisualizerMode, TOVIK_CAPTURE_VISUALIZER_MODE_CASES)
#undef TOVIK_CAPTURE_VISUALIZER_MODE_CASES

// A background capture shows nothing, whatever feedback was asked for.
constexpr CaptureVisualizerMode resolved(CaptureFocus focus, CaptureVisualizerMode visibleMode) {
    switch (focus) {
    case CaptureFocus::background:
        return CaptureVisualizerMode::none;
    case CaptureFocus::auto_:
    case CaptureFocus::foreground:
        return visibleMode;
    }
    return visibleMode;
}

} // namespace tovik::automation

// {"none":{}}, {"screenshotFlash":{}} or {"watchCapture":{}}.
template <>
struct platform::json::Coding<tovik::automation::CaptureVisualizerMode>
    : platform::json::CaseNamedEnumCoding<tovik::automation::CaptureVisualizerMode> {};
