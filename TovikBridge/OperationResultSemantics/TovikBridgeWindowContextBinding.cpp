#include "TovikBridge/OperationResultSemantics/TovikBridgeWindowContextBinding.hpp"

#include <algorithm>
#include <string>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

namespace tovik::bridge::TovikBridgeWindowContextBinding {

namespace {

using automation::WindowContext;

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return !a && !b;
    return platform::text::canonicallyEquals(*a, *b);
}

bool sameFocusedElement(const std::optional<automation::FocusedElementIdentity>& a,
                        const std::optional<automation::FocusedElementIdentity>& b) {
    if (!a || !b) return !a && !b;
    return a->processIdentifier == b->processIdentifier && a->windowID == b->windowID &&
           platform::text::canonicallyEquals(a->role, b->role) && sameText(a->title, b->title) &&
           sameText(a->identifier, b->identifier) && a->frame == b->frame;
}

// True when nothing is requested, else when the observed value is present and equal.
template <typename T>
bool satisfies(const std::optional<T>& observed, const std::optional<T>& requested) {
    return !requested || observed == requested;
}

bool satisfiesText(const std::optional<std::string>& observed, const std::optional<std::string>& requested) {
    return !requested || (observed && platform::text::canonicallyEquals(*observed, *requested));
}

bool applicationSelector(const WindowContext& requested, const WindowContext& observed) {
    if (requested.applicationBundleId && !sameText(observed.applicationBundleId, requested.applicationBundleId))
        return false;
    if (!requested.applicationName) return true;
    if (!observed.applicationProcessId || *observed.applicationProcessId < 1) return false;
    automation::ApplicationIdentifierMatcher::Candidate candidate;
    candidate.processIdentifier = *observed.applicationProcessId;
    candidate.bundleIdentifier = observed.applicationBundleId;
    candidate.name = observed.applicationName    ? *observed.applicationName
                     : observed.applicationBundleId ? *observed.applicationBundleId
                                                    : "PID:" + platform::text::describe(*observed.applicationProcessId);
    candidate.bundlePath = observed.applicationBundlePath;
    candidate.executablePath = observed.applicationExecutablePath;
    candidate.allowsFuzzyMatching = true;
    candidate.isRegularApplication = true;
    return automation::ApplicationIdentifierMatcher::matches(candidate, *requested.applicationName);
}

// A blank requested title names no window, so no observed one meets it: an untitled window
// equals it and many a title holds it, yet the host refuses to read for it.
bool titleRefines(const std::optional<std::string>& observed, const std::optional<std::string>& requested) {
    if (!requested) return true;
    if (!observed || automation::isBlankTarget(*requested)) return false;
    if (platform::text::caseInsensitiveCompare(*observed, *requested) == 0) return true;
    return platform::text::caseInsensitiveContains(*observed, *requested);
}

bool budgetRefines(const std::optional<automation::AXTraversalBudget>& observed,
                   const std::optional<automation::AXTraversalBudget>& requested) {
    if (!requested)
        return !observed || (observed->maxDepth >= 1 && observed->maxElementCount >= 1 && observed->maxChildrenPerNode >= 1);
    return observed && observed->maxDepth == std::max<std::int64_t>(requested->maxDepth, 0) &&
           observed->maxElementCount == std::max<std::int64_t>(requested->maxElementCount, 0) &&
           observed->maxChildrenPerNode == std::max<std::int64_t>(requested->maxChildrenPerNode, 0);
}

// A requested flag must be observed equal; an unrequested one must be absent or its default.
bool flagRefines(const std::optional<bool>& observed, const std::optional<bool>& requested, bool default_) {
    if (requested) return observed == requested;
    return !observed || *observed == default_;
}

} // namespace

bool matches(const std::optional<WindowContext>& observed, const std::optional<WindowContext>& requested) {
    if (!requested || !observed) return !requested && !observed;
    const WindowContext& o = *observed;
    const WindowContext& r = *requested;
    return sameText(o.applicationName, r.applicationName) && sameText(o.applicationBundleId, r.applicationBundleId) &&
           sameText(o.applicationBundlePath, r.applicationBundlePath) &&
           sameText(o.applicationExecutablePath, r.applicationExecutablePath) &&
           o.applicationProcessId == r.applicationProcessId && sameText(o.windowTitle, r.windowTitle) &&
           o.windowID == r.windowID && o.windowBounds == r.windowBounds &&
           o.windowMutationIdentity == r.windowMutationIdentity &&
           sameFocusedElement(o.focusedElement, r.focusedElement) &&
           o.shouldFocusWebContent == r.shouldFocusWebContent &&
           o.includeMenuBarElements == r.includeMenuBarElements && o.traversalBudget == r.traversalBudget &&
           o.requiresFreshAccessibilityTree == r.requiresFreshAccessibilityTree &&
           o.accessibilityTimeoutSeconds == r.accessibilityTimeoutSeconds;
}

bool refines(const std::optional<WindowContext>& observed, const std::optional<WindowContext>& requested) {
    if (!requested || !observed) return !requested && !observed;
    const WindowContext& o = *observed;
    const WindowContext& r = *requested;
    return applicationSelector(r, o) && satisfiesText(o.applicationBundlePath, r.applicationBundlePath) &&
           satisfiesText(o.applicationExecutablePath, r.applicationExecutablePath) &&
           satisfies(o.applicationProcessId, r.applicationProcessId) && satisfies(o.windowID, r.windowID) &&
           satisfies(o.windowBounds, r.windowBounds) && satisfies(o.windowMutationIdentity, r.windowMutationIdentity) &&
           (!r.focusedElement || sameFocusedElement(o.focusedElement, r.focusedElement)) &&
           titleRefines(o.windowTitle, r.windowTitle) &&
           flagRefines(o.shouldFocusWebContent, r.shouldFocusWebContent, false) &&
           flagRefines(o.includeMenuBarElements, r.includeMenuBarElements, true) &&
           budgetRefines(o.traversalBudget, r.traversalBudget) &&
           flagRefines(o.requiresFreshAccessibilityTree, r.requiresFreshAccessibilityTree, false) &&
           (r.accessibilityTimeoutSeconds ? o.accessibilityTimeoutSeconds == r.accessibilityTimeoutSeconds
                                          : (!o.accessibilityTimeoutSeconds || *o.accessibilityTimeoutSeconds == 20));
}

bool applicationScopedFallbackRefines(
    const std::optional<WindowContext>& observed, const std::optional<WindowContext>& requested,
    const std::optional<automation::ApplicationScopedAccessibilityFallbackOrigin>& origin) {
    if (!requested || requested->allowApplicationScopedAccessibilityFallback != true) return false;
    if (requested->shouldFocusWebContent == true || !requested->windowID) return false;
    if (!observed || !origin) return false;
    const WindowContext& o = *observed;
    const WindowContext& r = *requested;
    if (origin->windowID != *r.windowID || o.applicationProcessId != origin->processIdentifier ||
        o.applicationProcessStartIdentity != origin->processStartIdentity)
        return false;
    if ((r.applicationProcessId && r.applicationProcessId != o.applicationProcessId) ||
        (r.applicationProcessStartIdentity && r.applicationProcessStartIdentity != o.applicationProcessStartIdentity))
        return false;
    if (r.windowBounds && *r.windowBounds != origin->windowBounds) return false;
    if (const auto& identity = r.windowMutationIdentity) {
        if (identity->windowID != *r.windowID || identity->ownerProcessIdentifier != *o.applicationProcessId ||
            identity->ownerProcessStartIdentity != *o.applicationProcessStartIdentity ||
            identity->capturedBounds != origin->windowBounds)
            return false;
    }
    if (o.windowID || o.windowBounds || o.windowMutationIdentity || o.focusedElement ||
        o.allowApplicationScopedAccessibilityFallback)
        return false;
    WindowContext reduced = r;
    reduced.windowTitle.reset();
    reduced.windowID.reset();
    reduced.windowBounds.reset();
    reduced.windowMutationIdentity.reset();
    reduced.focusedElement.reset();
    reduced.allowApplicationScopedAccessibilityFallback.reset();
    return refines(observed, reduced);
}

} // namespace tovik::bridge::TovikBridgeWindowContextBinding
