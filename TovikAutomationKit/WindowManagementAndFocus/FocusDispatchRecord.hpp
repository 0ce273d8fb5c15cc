#pragma once

#include "Platform/Core/PayloadEnum.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// One dispatch of a focus run: accepted by the platform (its effect not yet verified), or
// failed in a way that may still have reached the target.
class FocusDispatchRecord {
public:
    struct Accepted {
        DesktopActionOutcome::Delivery delivery;
        friend bool operator==(const Accepted&, const Accepted&) = default;
    };
    struct MayHaveDispatched {
        DesktopActionOutcome::Delivery delivery;
        friend bool operator==(const MayHaveDispatched&, const MayHaveDispatched&) = default;
    };
    static FocusDispatchRecord accepted(DesktopActionOutcome::Delivery delivery) {
        return FocusDispatchRecord(Accepted{delivery});
    }
    static FocusDispatchRecord mayHaveDispatched(DesktopActionOutcome::Delivery delivery) {
        return FocusDispatchRecord(MayHaveDispatched{delivery});
    }

    PLATFORM_PAYLOAD_ACCESSORS(FocusDispatchRecord, Accepted, MayHaveDispatched)
};

} // namespace tovik::automation
