#pragma once

#include <exception>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionMutationDisposition.hpp"

namespace tovik::automation {

// A pinned geometry change that failed, with how far it got: whether nothing was written, a
// write was accepted, or a write may have happened. Its texts are those of the cause.
class PinnedWindowGeometryFailure : public platform::Error {
public:
    PinnedWindowGeometryFailure(DesktopActionMutationDisposition mutationReached, std::exception_ptr underlying)
        : mutation(std::move(mutationReached)), cause(platform::normalizeError(std::move(underlying))) {}

    DesktopActionMutationDisposition mutation;
    std::exception_ptr cause;

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return "tovik.automation.PinnedWindowGeometryFailure"; }
    std::string description() const override;
};

} // namespace tovik::automation
