#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"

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

} // namespace tovik::automation::testing
