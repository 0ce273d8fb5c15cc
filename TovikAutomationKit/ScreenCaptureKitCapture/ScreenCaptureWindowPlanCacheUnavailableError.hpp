#pragma once

#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// No provable exact-window plan can be made now (the window's or the displays' evidence cannot be
// read, or a plan cannot be checked); the caller captures once without a plan instead.
class ScreenCaptureWindowPlanCacheUnavailableError : public platform::Error {
public:
    std::string domain() const override { return "ScreenCaptureWindowPlanCacheUnavailableError"; }
    std::optional<std::string> errorDescription() const override {
        return "The window and the displays to capture could not be read exactly just now; try the capture again.";
    }
};

} // namespace tovik::automation
