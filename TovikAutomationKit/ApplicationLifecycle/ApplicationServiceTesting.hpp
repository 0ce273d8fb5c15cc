#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation::testing {

// The description of what `call` throws; "no error" when it returns.
inline std::string thrownDescription(const std::function<void()>& call) {
    try {
        call();
    } catch (const platform::Error& error) {
        return error.localizedDescription();
    }
    return "no error";
}

// The seconds of the detection time-out `call` throws; a test failure otherwise.
inline double timedOutSeconds(const std::function<void()>& call) {
    try {
        call();
    } catch (const CaptureError& error) {
        if (const auto* timedOut = error.as<CaptureError::DetectionTimedOut>())
            return timedOut->seconds;
    }
    ADD_FAILURE() << "no time-out";
    return 0;
}

// The failure `call` throws; a test failure (and a stand-in) when it throws none.
inline DesktopActionFailure desktopActionFailureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no failure";
    return DesktopActionFailure::refused(DesktopActionOutcome::Route::local,
                                         DesktopActionOutcome::RefusalReason::invalidRequest, "none", std::nullopt,
                                         std::nullopt);
}

// The dispatched unit count an outcome reports, if any.
inline std::optional<std::int64_t> dispatchedUnits(const DesktopActionOutcome& outcome) {
    const auto count = outcome.dispatchState().unitCount();
    return count ? std::optional<std::int64_t>(count->rawValue()) : std::nullopt;
}

} // namespace tovik::automation::testing
