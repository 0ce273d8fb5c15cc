#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Precondition.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureEnginePreference.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureServiceProtocol.hpp"

namespace tovik::automation {

// A capture service whose engine order a caller can scope over a piece of work. Callers find
// out whether a service offers it with a dynamic_cast.
class EngineAwareScreenCaptureServiceProtocol : public ScreenCaptureServiceProtocol {
public:
    // Runs `operation` in the main domain with captures inside it using `preference`, and
    // returns what it returns (or passes its error on).
    template <typename Operation>
    std::invoke_result_t<Operation&> withCaptureEngine(CaptureEnginePreference preference,
                                                       Operation operation) {
        using T = std::invoke_result_t<Operation&>;
        if constexpr (std::is_void_v<T>) {
            runWithCaptureEngine(preference, [&] { platform::MainActor::run(operation); });
        } else {
            std::optional<T> result;
            runWithCaptureEngine(preference, [&] { result.emplace(platform::MainActor::run(operation)); });
            PLATFORM_PRECONDITION(result.has_value(),
                                  "the capture engine scope returned without running its operation");
            return std::move(*result);
        }
    }

protected:
    // The conformer's part: run `operation` with `preference` in force for its captures. It
    // must call `operation` exactly once or throw.
    virtual void runWithCaptureEngine(CaptureEnginePreference preference,
                                      const std::function<void()>& operation) = 0;
};

} // namespace tovik::automation
