#include "TovikFoundation/SharedVocabulary/DesktopActionMutationDisposition.hpp"

namespace tovik {

namespace {
using DispatchState = DesktopActionOutcome::DispatchState;

DesktopActionMutationDisposition::Storage storageFor(const DispatchState& dispatchState) {
    using Disposition = DesktopActionMutationDisposition;
    return dispatchState.visit(platform::Overloaded{
        [](const DispatchState::Dispatched& state) -> Disposition::Storage { return Disposition::Definite{state.unitCount}; },
        [](const DispatchState::MayHaveDispatched& state) -> Disposition::Storage {
            return Disposition::Possible{state.unitCount};
        },
        [](const DispatchState::None&) -> Disposition::Storage { return Disposition::None{}; },
    });
}
} // namespace

DesktopActionMutationDisposition::DesktopActionMutationDisposition(const DispatchState& dispatchState)
    : storage_(storageFor(dispatchState)) {}

std::optional<DesktopActionMutationDisposition::DispatchUnitCount> DesktopActionMutationDisposition::unitCount() const {
    return visit(platform::Overloaded{
        [](const Definite& value) { return value.unitCount; },
        [](const Possible& value) { return value.unitCount; },
        [](const None&) { return std::optional<DispatchUnitCount>(); },
    });
}

} // namespace tovik
