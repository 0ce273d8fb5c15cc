/*
 * Turns a stored status into the one to report now: it copies the record and fills in the
 * permissions and clipboard policy from the current backends, leaving the stored value unchanged.
 */
#include "ZefDesktop/Desktop/Status.hpp"

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/SystemBackend.hpp"

namespace zef::desktop {

Status Status::measured() const {
    Status copy = *this;
    copy.accessibility = platform::ax::backend()->isProcessTrusted();
    copy.screenRecording = platform::system::backend()->preflightScreenCaptureAccess();
    copy.eventSynthesizing = eventSynthesizing || platform::system::backend()->preflightPostEventAccess();
    copy.clipboardRead = ClipboardPolicy::current();
    return copy;
}

} // namespace zef::desktop
