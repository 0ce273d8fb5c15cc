#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// An observation's own refusal about its target: not observable, not found, ambiguous by
// title, or changed between resolution and capture.
class DesktopObservationError : public platform::Error {
public:
    struct UnsupportedTarget {
        std::string detail;
        bool operator==(const UnsupportedTarget&) const = default;
    };
    struct TargetNotFound {
        std::string detail;
        // The application itself is gone (no process of that pid, or not the generation
        // resolved), not only a window of it: the applications' listing tells what runs.
        bool applicationGone = false;
        bool operator==(const TargetNotFound&) const = default;
    };
    struct TargetChanged {
        std::string detail;
        bool operator==(const TargetChanged&) const = default;
    };
    struct AmbiguousWindowTitle {
        std::string title;
        std::string candidates;  // already joined by the raiser
        bool operator==(const AmbiguousWindowTitle&) const = default;
    };

    static DesktopObservationError unsupportedTarget(std::string detail) {
        return DesktopObservationError(UnsupportedTarget{std::move(detail)});
    }
    static DesktopObservationError targetNotFound(std::string detail) {
        return DesktopObservationError(TargetNotFound{std::move(detail)});
    }
    static DesktopObservationError applicationNotFound(std::string detail) {
        return DesktopObservationError(TargetNotFound{std::move(detail), true});
    }
    static DesktopObservationError targetChanged(std::string detail) {
        return DesktopObservationError(TargetChanged{std::move(detail)});
    }
    static DesktopObservationError ambiguousWindowTitle(std::string title, std::string candidates) {
        return DesktopObservationError(AmbiguousWindowTitle{std::move(title), std::move(candidates)});
    }

    PLATFORM_PAYLOAD_ACCESSORS(DesktopObservationError, UnsupportedTarget, TargetNotFound, TargetChanged,
                               AmbiguousWindowTitle)

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override {
        return static_cast<std::int64_t>(storage().index());
    }
};

} // namespace tovik::automation
