#pragma once

#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik {

// The three ways a combination of application, process and window inputs can break the
// selector grammar. Carries no message: callers phrase it for their own users.
class InteractionTargetSelectorValidationError : public platform::Error {
public:
    struct ApplicationAndProcessIdentifier {
        bool operator==(const ApplicationAndProcessIdentifier&) const = default;
    };
    struct MultipleWindowSelectors {
        bool operator==(const MultipleWindowSelectors&) const = default;
    };
    struct WindowSelectorRequiresApplication {
        bool operator==(const WindowSelectorRequiresApplication&) const = default;
    };

    static InteractionTargetSelectorValidationError applicationAndProcessIdentifier() {
        return InteractionTargetSelectorValidationError(ApplicationAndProcessIdentifier{});
    }
    static InteractionTargetSelectorValidationError multipleWindowSelectors() {
        return InteractionTargetSelectorValidationError(MultipleWindowSelectors{});
    }
    static InteractionTargetSelectorValidationError windowSelectorRequiresApplication() {
        return InteractionTargetSelectorValidationError(WindowSelectorRequiresApplication{});
    }

    PLATFORM_PAYLOAD_ACCESSORS(InteractionTargetSelectorValidationError, ApplicationAndProcessIdentifier,
                               MultipleWindowSelectors, WindowSelectorRequiresApplication)
};

} // namespace tovik
