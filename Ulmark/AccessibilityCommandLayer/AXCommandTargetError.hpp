#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXErrorCode.hpp"

namespace ulmark {

// Why a command's selectors name no application, or its locator no element. A value: handlers
// answer its message with the code `responseCode()` gives.
class AXCommandTargetError : public platform::Error {
public:
    struct ConflictingSelectors {
        std::string application;
        std::int64_t pid;
        bool operator==(const ConflictingSelectors&) const = default;
    };
    struct InvalidProcessIdentifier {
        std::int64_t value;
        bool operator==(const InvalidProcessIdentifier&) const = default;
    };
    struct ApplicationNotFound {
        std::string message;
        bool operator==(const ApplicationNotFound&) const = default;
    };
    struct ElementNotFound {
        std::string message;
        bool operator==(const ElementNotFound&) const = default;
    };
    struct EmptyApplicationIdentifier {
        bool operator==(const EmptyApplicationIdentifier&) const = default;
    };

    static AXCommandTargetError conflictingSelectors(std::string application, std::int64_t pid) {
        return AXCommandTargetError(ConflictingSelectors{std::move(application), pid});
    }
    static AXCommandTargetError invalidProcessIdentifier(std::int64_t value) {
        return AXCommandTargetError(InvalidProcessIdentifier{value});
    }
    static AXCommandTargetError applicationNotFound(std::string message) {
        return AXCommandTargetError(ApplicationNotFound{std::move(message)});
    }
    static AXCommandTargetError elementNotFound(std::string message) {
        return AXCommandTargetError(ElementNotFound{std::move(message)});
    }
    static AXCommandTargetError emptyApplicationIdentifier() {
        return AXCommandTargetError(EmptyApplicationIdentifier{});
    }

    // "Specify either application '<a>' or PID <p>, not both.", "PID must be between 1 and
    // 2147483647; received <v>.", "Application identifier must not be empty.", or the text the
    // not-found cases carry.
    std::string message() const;
    // The same words.
    std::optional<std::string> errorDescription() const override { return message(); }
    // The response code: `applicationNotFound` and `elementNotFound` for their cases,
    // `invalidParameter` for the three selector faults.
    AXErrorCode responseCode() const;

    PLATFORM_PAYLOAD_ACCESSORS(AXCommandTargetError, ConflictingSelectors, InvalidProcessIdentifier,
                               ApplicationNotFound, ElementNotFound, EmptyApplicationIdentifier)
};

} // namespace ulmark
