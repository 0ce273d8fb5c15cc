#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why text recognition gave no usable answer.
class OCRServiceError : public platform::Error {
public:
    struct Incomplete {
        std::string reason;
        bool operator==(const Incomplete&) const = default;
    };
    struct InvalidImageData {
        bool operator==(const InvalidImageData&) const = default;
    };

    static OCRServiceError incomplete(std::string reason) {
        return OCRServiceError(Incomplete{std::move(reason)});
    }
    static OCRServiceError invalidImageData() {
        return OCRServiceError(InvalidImageData{});
    }

    PLATFORM_PAYLOAD_ACCESSORS(OCRServiceError, Incomplete, InvalidImageData)

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::automation
