/*
 * Decides whether this process may record the screen by asking several sources in turn. The system
 * preflight comes first, and a yes from it ends the check. After a no, the policy picks the next
 * source: the window list, where a readable title on another process's window counts as proof, or
 * a ScreenCaptureKit query with at most one retry. A query refused over ownership is thrown by the
 * evaluating method and becomes false only in the plain boolean one. The sources are injected
 * functions, which the default constructor binds to the live system.
 */
#include "Platform/Core/LoggedError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenRecordingPermissionChecker.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <string_view>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/SystemBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureKitTransientError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"

namespace tovik::automation {

namespace {

namespace cg = platform::cg;

// The system's own surfaces, whose titles every process may read.
constexpr std::array<std::string_view, 5> kUnprotectedWindowOwners{"Control Center", "Dock", "Notification Center",
                                                                   "Wallpaper", "Window Server"};

// Runs the probe once and returns what it threw, or null on success. Holding the failure as a
// pointer lets the caller classify it, describe it, ask for a retry delay and still rethrow the
// same exception.
std::exception_ptr shareableContentProbeFailure(const ScreenRecordingPermissionChecker::ShareableContentProbe& probe) {
    try {
        probe();
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

// Matches by error type, not by message. An ownership refusal leaves the permission question open,
// so the caller passes it on instead of answering false.
bool isProbeOwnershipRefusal(const std::exception_ptr& error) {
    return platform::errorAs<ScreenCaptureKitOwnershipDiagnostic>(error) != nullptr;
}

// Judges one window entry on its own. A missing or non-text owner name or title, or unreadable
// bounds, count against it, while a missing layer or alpha is let through. For example, another
// application's window titled Notes, on layer 0, with alpha 1 and 800 by 600 points, passes; the
// same window with a title of spaces does not.
bool revealsProtectedWindowMetadata(const platform::Value& entry, std::int32_t currentProcessIdentifier) {
    const auto owner = SystemIdentityResolver::ownerProcessIdentifier(entry);
    // A process can read the titles of its own windows without the permission, so they prove
    // nothing.
    if (!owner || *owner == currentProcessIdentifier) return false;
    const platform::Value* ownerName = entry.find(cg::kCGWindowOwnerName);
    if (!ownerName || !ownerName->stringValue()) return false;
    for (const std::string_view surface : kUnprotectedWindowOwners)
        if (*ownerName->stringValue() == surface) return false;
    const platform::Value* name = entry.find(cg::kCGWindowName);
    if (!name || !name->stringValue() || platform::text::trimmingWhitespacesAndNewlines(*name->stringValue()).empty())
        return false;
    // Ordinary application windows sit on layer 0; a window known to be on another layer is no
    // evidence.
    if (const platform::Value* layer = entry.find(cg::kCGWindowLayer))
        if (const auto value = layer->int64Value(); value && *value != 0) return false;
    // Written as a negation so that a NaN alpha is refused along with zero and negative values.
    if (const platform::Value* alpha = entry.find(cg::kCGWindowAlpha))
        if (const auto value = alpha->doubleValue(); value && !(*value > 0)) return false;
    const auto bounds = SystemIdentityResolver::rectFromDictionary(entry.find(cg::kCGWindowBounds));
    // Both sides must exceed one point, so a titled 1 by 1 window does not count.
    return bounds && bounds->width() > 1 && bounds->height() > 1;
}

} // namespace

ScreenRecordingPermissionChecker::ScreenRecordingPermissionChecker()
    : ScreenRecordingPermissionChecker(
          [] { return platform::system::backend()->preflightScreenCaptureAccess(); },
          [] { return hasProtectedWindowMetadataAccess(); },
          // One owned call: the query is itself an owned operation of the coordinator, so a
          // second wrapper around it would wait for the lease its own outer call holds.
          [] { (void)ScreenCaptureKitCaptureGate::currentShareableContent(); }) {}

ScreenRecordingPermissionChecker::ScreenRecordingPermissionChecker(Preflight preflight,
                                                                   CoreGraphicsEvidence coreGraphicsEvidence,
                                                                   ShareableContentProbe shareableContentProbe,
                                                                   RetrySleeper pause)
    : preflight_(std::move(preflight)), coreGraphicsEvidence_(std::move(coreGraphicsEvidence)),
      shareableContentProbe_(std::move(shareableContentProbe)), pause_(std::move(pause)) {}

// Answers false for whatever the evaluation throws, ownership refusals included. A caller that
// must tell a refusal from a denial has to call evaluatePermission.
bool ScreenRecordingPermissionChecker::hasPermission(const CategoryLogger& logger,
                                                     ScreenRecordingPermissionProbePolicy policy) {
    try {
        return evaluatePermission(logger, policy);
    } catch (...) {
        return false;
    }
}

bool ScreenRecordingPermissionChecker::evaluatePermission(const CategoryLogger& logger,
                                                          ScreenRecordingPermissionProbePolicy policy) {
    return platform::MainActor::run([&] {
        // Only a yes is final here; a false preflight leads on to the other evidence.
        if (preflight_()) return true;
        switch (policy) {
        // This policy never runs the shareable content probe, and it has no retry: without
        // metadata evidence the answer is false at once.
        case ScreenRecordingPermissionProbePolicy::coreGraphicsOnly:
            if (coreGraphicsEvidence_()) {
                logger.info("Classic capture confirmed Screen Recording through protected WindowServer metadata; "
                            "skipping the ScreenCaptureKit probe");
                return true;
            }
            logger.warning("Classic capture has neither a successful preflight nor protected WindowServer metadata; "
                           "skipping the ScreenCaptureKit probe and refusing before capture");
            return false;
        case ScreenRecordingPermissionProbePolicy::allowScreenCaptureKit:
            break;
        }
        logger.debug("CGPreflightScreenCaptureAccess returned false, probing SCShareableContent");
        const std::exception_ptr failure = shareableContentProbeFailure(shareableContentProbe_);
        if (!failure) {
            logger.info("Screen recording permission granted (SCShareableContent probe)");
            return true;
        }
        // Comes before the warnings and the retry, so an ownership refusal is neither logged as a
        // denial nor tried again.
        if (isProbeOwnershipRefusal(failure)) std::rethrow_exception(failure);
        // Built from the first failure and kept, so that after a failed retry the log holds the
        // retry's error and then the original one.
        const std::string notGranted =
            "Screen recording permission not granted (SCShareableContent probe failed: " + platform::descriptionOf(failure) + ")";
        // An absent delay means the failure is not treated as transient, and the first answer
        // stands.
        const auto delay = ScreenCaptureKitTransientError::retryDelayNanoseconds(failure);
        if (!delay) {
            logger.warning(notGranted);
            return false;
        }
        logger.warning("Screen recording permission probe hit transient ScreenCaptureKit denial; retrying once");
        try {
            // Cancellation during the pause answers false; anything else the sleeper throws leaves
            // this method.
            pause_(std::chrono::nanoseconds(*delay));
        } catch (const platform::CancellationError&) {
            return false;
        }
        // The pause may also end normally in a cancelled task, and then no second query must
        // start.
        if (platform::isCancelled()) return false;
        const std::exception_ptr retryFailure = shareableContentProbeFailure(shareableContentProbe_);
        if (!retryFailure) {
            logger.info("Screen recording permission granted (SCShareableContent retry)");
            return true;
        }
        if (isProbeOwnershipRefusal(retryFailure)) std::rethrow_exception(retryFailure);
        logger.warning("Screen recording permission retry failed: " + platform::loggedDescriptionOf(retryFailure));
        logger.warning(notGranted);
        return false;
    });
}

// One qualifying window is enough. An absent list, a value that is not an array and an empty array
// all answer false.
bool ScreenRecordingPermissionChecker::hasProtectedWindowMetadataAccess(const std::optional<platform::Value>& windowList,
                                                                        std::int32_t currentProcessIdentifier) {
    const platform::Value::Array* entries = windowList ? windowList->arrayValue() : nullptr;
    // A list with anything but dictionaries in it counts as empty.
    if (!entries || std::any_of(entries->begin(), entries->end(),
                                [](const platform::Value& entry) { return !entry.dictionaryValue(); }))
        return false;
    return std::any_of(entries->begin(), entries->end(), [&](const platform::Value& entry) {
        return revealsProtectedWindowMetadata(entry, currentProcessIdentifier);
    });
}

bool ScreenRecordingPermissionChecker::hasProtectedWindowMetadataAccess() {
    return hasProtectedWindowMetadataAccess(
        cg::windowListBackend()->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly | cg::kCGWindowListExcludeDesktopElements,
                                                cg::kCGNullWindowID),
        platform::process::backend()->currentProcessIdentifier());
}

} // namespace tovik::automation
