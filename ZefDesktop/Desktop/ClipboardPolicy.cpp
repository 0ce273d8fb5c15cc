#include "ZefDesktop/Desktop/ClipboardPolicy.hpp"

#include "Platform/Core/Enum.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardService.hpp"

namespace zef::desktop {

// The clipboard service's own reading of the general pasteboard, so the host's status and the
// service's read gate never disagree.
ClipboardPolicy ClipboardPolicy::current() {
    const auto status = tovik::automation::ClipboardService::nativeReadAccessStatus(
        *platform::pasteboard::server()->general());
    return ClipboardPolicy{std::string(platform::rawValue(status.policy())), status.readAdmitted(),
                           status.policyAvailable()};
}

} // namespace zef::desktop
