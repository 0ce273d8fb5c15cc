#pragma once

#include <memory>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgress.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"

namespace tovik::automation {

// The progress of the observation the calling task runs for, passed implicitly so that every
// step that acts can leave its receipt without a parameter through the layers in between.
namespace DesktopObservationActionProgressContext {

// The progress bound to the task: `current().get()` reads it (empty when none is bound) and
// `current().withValue(progress, fn)` binds one for `fn` and the child tasks it starts. Detached
// tasks and unrelated observations never see it.
const platform::TaskLocal<std::shared_ptr<DesktopObservationActionProgress>>& current();

// Records into the bound progress; without one the result is dropped.
template <typename Payload> void record(const UIAutomationActionResult<Payload>& result) {
    if (const auto progress = current().get())
        progress->record(result);
}

} // namespace DesktopObservationActionProgressContext

} // namespace tovik::automation
