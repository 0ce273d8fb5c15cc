#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserToolResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

// The first way a browser tool response's own progress evidence contradicts the projected
// outcome, in the order the checks run; the raw value is the receipt validation's wording.
#define TOVIK_BROWSER_RESPONSE_PROGRESS_MISMATCH_CASES(X)                                                    \
    X(requestBinding, "browser response request binding")                                                    \
    X(typedFailureMarker, "browser response typed failure marker")                                           \
    X(progressAndOutcome, "browser response progress and outcome")                                           \
    X(unknownProgress, "browser response unknown progress")                                                  \
    X(zeroProgressRefusal, "browser response zero progress refusal")                                         \
    X(positiveProgress, "browser response positive progress")                                                \
    X(actionFailure, "browser response action failure")                                                      \
    X(successfulOutcome, "successful browser response outcome")
PLATFORM_ENUM(BrowserResponseProgressMismatch, TOVIK_BROWSER_RESPONSE_PROGRESS_MISMATCH_CASES)
#undef TOVIK_BROWSER_RESPONSE_PROGRESS_MISMATCH_CASES

// Nothing when the response's counts, error marker and failure agree with `projection` for the
// browser execute request `plan` carries; otherwise the first contradiction. Pure.
std::optional<BrowserResponseProgressMismatch>
browserResponseProgressMismatch(const TovikBridgeBrowserToolResponse& response,
                                const DesktopActionOutcome::Projection& projection,
                                const TovikBridgeRequestPlan& plan);

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics
