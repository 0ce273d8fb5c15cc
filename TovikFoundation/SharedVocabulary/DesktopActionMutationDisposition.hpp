#pragma once

#include <optional>

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik {

// Whether the steps of one request dispatched input: definitely, possibly, or not at all, with
// the number of units when it is known.
class DesktopActionMutationDisposition {
public:
    using DispatchUnitCount = DesktopActionOutcome::DispatchUnitCount;

    struct Definite {
        std::optional<DispatchUnitCount> unitCount;
        friend bool operator==(const Definite&, const Definite&) = default;
    };
    struct Possible {
        std::optional<DispatchUnitCount> unitCount;
        friend bool operator==(const Possible&, const Possible&) = default;
    };
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };

    static DesktopActionMutationDisposition definite(std::optional<DispatchUnitCount> unitCount) {
        return DesktopActionMutationDisposition(Definite{unitCount});
    }
    static DesktopActionMutationDisposition possible(std::optional<DispatchUnitCount> unitCount) {
        return DesktopActionMutationDisposition(Possible{unitCount});
    }
    static DesktopActionMutationDisposition none() { return DesktopActionMutationDisposition(None{}); }

    // "dispatched" is definite, "may_have_dispatched" possible, "none" none; the count is kept.
    explicit DesktopActionMutationDisposition(const DesktopActionOutcome::DispatchState& dispatchState);

    bool mutationDispatched() const { return !is<None>(); }
    std::optional<DispatchUnitCount> unitCount() const;

    PLATFORM_PAYLOAD_ACCESSORS(DesktopActionMutationDisposition, Definite, Possible, None)
};

} // namespace tovik
