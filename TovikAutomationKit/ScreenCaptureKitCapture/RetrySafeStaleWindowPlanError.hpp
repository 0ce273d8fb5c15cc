#pragma once

#include <utility>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// The evidence of an exact-window plan was read and differs from what the plan recorded: a plan
// built afresh may succeed, and `terminalError` is what to report when the change persists after
// the one rebuild allowed.
class RetrySafeStaleWindowPlanError : public platform::Error {
public:
    explicit RetrySafeStaleWindowPlanError(TovikError terminalError)
        : terminalError_(std::move(terminalError)) {}

    const TovikError& terminalError() const { return terminalError_; }
    std::optional<std::string> errorDescription() const override { return terminalError_.errorDescription(); }
    std::string domain() const override { return "RetrySafeStaleWindowPlanError"; }

private:
    TovikError terminalError_;
};

} // namespace tovik::automation
