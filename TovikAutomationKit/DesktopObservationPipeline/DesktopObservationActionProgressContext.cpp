#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"

namespace tovik::automation::DesktopObservationActionProgressContext {

const platform::TaskLocal<std::shared_ptr<DesktopObservationActionProgress>>& current() {
    // Never destroyed: detached threads may still read it at exit.
    static const auto* slot = new platform::TaskLocal<std::shared_ptr<DesktopObservationActionProgress>>();
    return *slot;
}

} // namespace tovik::automation::DesktopObservationActionProgressContext
