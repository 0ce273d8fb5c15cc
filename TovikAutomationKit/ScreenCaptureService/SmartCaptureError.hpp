#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace tovik::automation {

// Why a smart capture could not use what the capture service answered.
class SmartCaptureError final : public platform::Error {
public:
    static SmartCaptureError imageConversionFailed() { return SmartCaptureError(); }

    // "Failed to convert capture result to CGImage".
    std::optional<std::string> errorDescription() const override;

    friend bool operator==(const SmartCaptureError&, const SmartCaptureError&) { return true; }
};

} // namespace tovik::automation
