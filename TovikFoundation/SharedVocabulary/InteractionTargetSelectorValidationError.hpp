#pragma once

#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik {

// The three ways a combination of application, process and window inputs can break the
// selector grammar. Callers phrase it for their own users; one that reaches a reply as it is
// says which inputs do not go together.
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

    std::optional<std::string> errorDescription() const override {
        if (is<ApplicationAndProcessIdentifier>())
            return "Name the application either by its name or by its PID, not both.";
        if (is<MultipleWindowSelectors>())
            return "Name the window by only one of its ID, its title or its index.";
        return "A window named by its title or index needs its application, by name or PID.";
    }
};

} // namespace tovik
