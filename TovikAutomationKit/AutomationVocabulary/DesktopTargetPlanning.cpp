/*
 * Folds partial claims about an application or window into one identity, or throws at the first
 * disagreement. `resolve` feeds the claims in order to a `Claims` value, whose `add` compares
 * claims of the same kind. `settleGeneration` then compares across kinds, and has to run before
 * the window id is tested because it may fill that id in. What was kept decides between an
 * identity for a process alone and one for an exact window. `coalesce` and `exactWindow` only
 * prepare evidence and go through `resolve`.
 */
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning.hpp"

#include <limits>

#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"

namespace tovik::automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer {

namespace {

using Error = DesktopTargetIdentityError;
using Evidence = DesktopTargetIdentity::Evidence;

// Accepts 1 to 4294967295. The comparison is made in 64 bits, so 4294967296 is refused rather than
// wrapped to 0.
bool isWindowNumber(std::int64_t windowID) {
    return windowID >= 1 && windowID <= std::int64_t{std::numeric_limits<std::uint32_t>::max()};
}

// Keeps the first claim of one kind; every later claim must agree with it.
template <typename T, typename Agree>
void keep(std::optional<T>& kept, const std::optional<T>& claim, Agree agree, const Error& contradiction) {
    if (!claim)
        return;
    // For the claims absent, 42, absent, 42 the second sets the value and the others change
    // nothing; a following 43 would throw.
    if (!kept) {
        kept = claim;
    } else if (!agree(*kept, *claim)) {
        throw contradiction;
    }
}

// What the walk over the claims kept.
struct Claims {
    std::optional<std::int32_t> processIdentifier;
    std::optional<ApplicationProcessIdentity> generation;
    std::optional<std::int64_t> windowID;
    std::optional<platform::Rect> windowBounds;
    std::optional<FocusedElementIdentity> focusedElement;
    std::optional<WindowMutationIdentity> windowIdentity;
    bool namedAnything = false;

    void add(const Evidence& evidence) {
        const auto equal = [](const auto& a, const auto& b) { return a == b; };
        // Stays true from the first present field on. `resolve` needs it to tell evidence that
        // names nothing, which yields no identity, from evidence that names something but lacks a
        // generation, which is an error.
        namedAnything = namedAnything || evidence.processIdentifier || evidence.processIdentity ||
                        evidence.windowID || evidence.windowIdentity || evidence.windowBounds ||
                        evidence.focusedElement;
        // The range check precedes the comparison, so a claim of 0 after a kept 42 is reported as
        // invalid, not as contradictory.
        if (evidence.processIdentifier && *evidence.processIdentifier < 1)
            throw Error::invalidProcessIdentifier();
        keep(processIdentifier, evidence.processIdentifier, equal, Error::contradictoryProcessIdentifier());
        keep(generation, evidence.processIdentity, equal, Error::contradictoryProcessGeneration());
        if (evidence.windowID && !isWindowNumber(*evidence.windowID))
            throw Error::invalidWindowIdentifier();
        keep(windowID, evidence.windowID, equal, Error::contradictoryWindowIdentifier());
        keep(windowBounds, evidence.windowBounds, equal, Error::contradictoryWindowBounds());
        keep(focusedElement, evidence.focusedElement, equal, Error::contradictoryFocusedElement());
        if (evidence.windowIdentity && !isWindowNumber(evidence.windowIdentity->windowID))
            throw Error::invalidWindowIdentifier();
        // The minimized state may differ between sources; the first one seen is kept.
        keep(
            windowIdentity, evidence.windowIdentity,
            [](const WindowMutationIdentity& a, const WindowMutationIdentity& b) {
                return a.hasSameStableReceipt(b);
            },
            Error::contradictoryWindowIdentity());
    }

    // The process generation every claim agrees with; a window identity also fixes the window id.
    ApplicationProcessIdentity settleGeneration() {
        ApplicationProcessIdentity settled;
        // An explicit process identity is preferred, and the owner recorded in the window identity
        // is the fallback. A bare pid is not enough: it carries no start identity, so alone it
        // ends in the missing generation error.
        if (!generation) {
            if (!windowIdentity)
                throw Error::missingProcessGeneration();
            if (processIdentifier && *processIdentifier != windowIdentity->ownerProcessIdentifier)
                throw Error::contradictoryProcessIdentifier();
            settled = windowIdentity->processIdentity();
        } else {
            settled = *generation;
            // The pid, the generation and the window's owner may come from different claims, so
            // `add` never compared them with each other. A pid claim of 10 beside a generation for
            // pid 12 is caught here.
            if (processIdentifier && *processIdentifier != settled.processIdentifier)
                throw Error::contradictoryProcessIdentifier();
            if (windowIdentity && windowIdentity->ownerProcessIdentifier != settled.processIdentifier)
                throw Error::contradictoryProcessIdentifier();
            if (windowIdentity && windowIdentity->ownerProcessStartIdentity != settled.processStartIdentity)
                throw Error::contradictoryProcessGeneration();
        }
        if (windowIdentity) {
            if (windowID && *windowID != windowIdentity->windowID)
                throw Error::contradictoryWindowIdentifier();
            // Writing the id back lets evidence that carried only a window identity take the
            // exact-window path in `resolve`.
            windowID = windowIdentity->windowID;
        }
        // A generation with a bad pid is refused only here, after every claim was compared.
        if (settled.processIdentifier < 1)
            throw Error::invalidProcessIdentifier();
        // A start identity of zero counts as none, hence the same error as for no generation at
        // all.
        if (settled.processStartIdentity == 0)
            throw Error::missingProcessGeneration();
        return settled;
    }
};

} // namespace

std::optional<DesktopTargetIdentity> resolve(const std::vector<Evidence>& evidence) {
    Claims claims;
    for (const Evidence& claim : evidence)
        claims.add(claim);
    if (!claims.namedAnything)
        return std::nullopt;

    const ApplicationProcessIdentity generation = claims.settleGeneration();
    if (!claims.windowID) {
        // Bounds or a focused element without a window id cannot be tied to a window. They are
        // refused instead of being dropped in favour of a process identity.
        if (claims.windowBounds || claims.focusedElement)
            throw Error::incompleteExactWindow();
        return DesktopTargetIdentity(generation);
    }
    // Once a window id is known there is no falling back to the process alone: the window
    // identity, its captured bounds and the claimed bounds must all be present, and both
    // rectangles non-empty. The dereferences below rely on this test.
    if (!claims.windowIdentity || !claims.windowBounds || !claims.windowIdentity->capturedBounds ||
        claims.windowBounds->isEmpty() || claims.windowIdentity->capturedBounds->isEmpty())
        throw Error::incompleteExactWindow();
    if (*claims.windowIdentity->capturedBounds != *claims.windowBounds)
        throw Error::contradictoryWindowBounds();
    if (claims.focusedElement) {
        using Fault = UIAutomationTarget::ExactWindow::FocusedElementFault;
        const std::optional<Fault> fault = UIAutomationTarget::ExactWindow::focusedElementFault(
            *claims.windowIdentity, *claims.windowBounds, *claims.focusedElement);
        // An empty `fault` compares unequal to `foreignWindow`, so a valid element passes both
        // tests.
        if (fault == Fault::foreignWindow)
            throw Error::contradictoryFocusedElement();
        if (fault)
            throw Error::invalidFocusedElement();
    }
    // Every check of the exact-window constructor has passed above.
    return DesktopTargetIdentity(
        UIAutomationTarget::ExactWindow(*claims.windowIdentity, *claims.windowBounds, claims.focusedElement));
}

std::optional<DesktopTargetIdentity>
coalesce(const std::vector<std::optional<DesktopTargetIdentity>>& identities) {
    std::vector<Evidence> evidence;
    for (const std::optional<DesktopTargetIdentity>& identity : identities) {
        // Absent entries are skipped, so a list holding nothing else gives empty evidence and
        // `resolve` returns no identity.
        if (identity)
            evidence.emplace_back(*identity);
    }
    return resolve(evidence);
}

UIAutomationTarget::ExactWindow exactWindow(const ServiceWindowInfo& window) {
    // No pid or process identity is supplied, so the generation can come only from the window's
    // mutation identity.
    const std::optional<DesktopTargetIdentity> identity = resolve({Evidence(
        std::nullopt, std::nullopt, window.windowID, window.mutationIdentity, window.bounds, std::nullopt)});
    // An absent identity and one that pins no window both leave `exact` empty and end in the same
    // error.
    std::optional<UIAutomationTarget::ExactWindow> exact = identity ? identity->exactWindow() : std::nullopt;
    if (!exact)
        throw Error::incompleteExactWindow();
    return std::move(*exact);
}

} // namespace tovik::automation::DesktopTargetPlanning::DesktopTargetIdentityCoalescer
