#include "ZefDesktop/Desktop/ClipboardPolicy.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Pasteboard.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/SystemBackend.hpp"

namespace zef::desktop {

ClipboardPolicy ClipboardPolicy::current() {
    if (!platform::system::backend()->isOperatingSystemAtLeast({15, 4, 0}))
        return ClipboardPolicy{"unavailable_on_this_os", true, false};
    switch (platform::pasteboard::server()->general()->accessBehavior()) {
    case platform::pasteboard::kAccessBehaviorDefault:
        return ClipboardPolicy{"default", false, true};
    case platform::pasteboard::kAccessBehaviorAsk:
        return ClipboardPolicy{"ask", false, true};
    case platform::pasteboard::kAccessBehaviorAlwaysAllow:
        return ClipboardPolicy{"always_allow", true, true};
    case platform::pasteboard::kAccessBehaviorAlwaysDeny:
        return ClipboardPolicy{"always_deny", false, true};
    default:
        return ClipboardPolicy{"unknown", false, true};
    }
}

} // namespace zef::desktop
