/*
 * Turns an observation request into a resolved target: a screen, an area, a menu bar item or a
 * window with its application. Requests enter through resolveActionResult on the main actor and
 * are dispatched by resolveTarget, which prefers the snapshot's applications to asking the
 * application service. Application requests then meet in resolveApplication, which picks a source
 * of windows: exact metadata, the window catalog or the service's listing. A process id can be
 * reused, so a pid is paired with the start identity of its process, called its generation, and
 * exact windows are accepted only while the two still agree. Selector proofs travel along with the
 * application and are tied to the chosen window at the end.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationError.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

// Listings of an application's windows wait at most this long.
constexpr float kObservationWindowListingBudget = 2.0F;

using platform::text::describe;

// Gives an application a printable name when the window metadata has none; pid 812 becomes
// "PID:812".
std::string madeUpApplicationName(std::int32_t pid) {
    return "PID:" + describe(pid);
}

DesktopObservationError windowOwnedByNotFound(std::uint32_t windowID, std::int32_t pid) {
    return DesktopObservationError::targetNotFound("window id " + describe(windowID) + " owned by PID " +
                                                   describe(pid));
}

// Reports that the process now behind a pid is not the one the caller's data describes, or that
// its start identity cannot be read while a catalog is in use.
DesktopObservationError liveGenerationNotFound(std::int32_t pid) {
    return DesktopObservationError::applicationNotFound("live process generation for PID " + describe(pid));
}

// What element detection is told about the target: the application, and the window when there
// is one. Nothing else is asked for here.
WindowContext observationDetectionContext(const ServiceApplicationInfo& application,
                                          std::optional<std::string> windowTitle,
                                          std::optional<std::int64_t> windowID,
                                          std::optional<platform::Rect> windowBounds,
                                          std::optional<WindowMutationIdentity> windowMutationIdentity) {
    return WindowContext(application.name, application.bundleIdentifier, std::nullopt, std::nullopt,
                         application.processIdentifier, std::nullopt, std::move(windowTitle), windowID,
                         windowBounds, std::move(windowMutationIdentity), std::nullopt, std::nullopt,
                         std::nullopt, false, std::nullopt, std::nullopt);
}

// Each of the application's proofs naming `window` as the chosen one (or none).
std::optional<std::vector<SelectorResolutionProof>>
repinnedProofs(const std::optional<std::vector<SelectorResolutionProof>>& proofs,
               const std::optional<WindowMutationIdentity>& window) {
    // An absent list stays absent instead of becoming an empty one, so the caller has to create
    // the list before adding a proof of its own.
    if (!proofs)
        return std::nullopt;
    std::vector<SelectorResolutionProof> repinned;
    repinned.reserve(proofs->size());
    for (const SelectorResolutionProof& proof : *proofs)
        repinned.push_back(proof.selecting(window));
    return repinned;
}

// The one rule by which a title selects: a caseless match without locale, else containment
// under the user's locale. The catalog is used for a title only when this rule finds a window
// there, so the choice made on it never follows another rule.
bool observationTitleMatches(const std::string& title, const std::string& wanted) {
    // This has to accept the same titles as the two passes in window(). If it accepted more, the
    // catalog would be used, window() would find nothing there and throw, and the listing would
    // not be tried.
    return platform::text::caseInsensitiveEquals(title, wanted) ||
           platform::text::localizedCaseInsensitiveContains(title, wanted);
}

} // namespace

// Shares ownership of the services. The application service and the metadata provider are
// dereferenced below without a null test, so both must be real objects.
ObservationTargetResolver::ObservationTargetResolver(
    std::shared_ptr<ApplicationServiceProtocol> applications, std::shared_ptr<MenuServiceProtocol> menu,
    std::shared_ptr<const ScreenServiceProtocol> screens,
    std::shared_ptr<const ExactWindowMetadataProviding> exactWindowMetadataProvider)
    : applications_(std::move(applications)), menu_(std::move(menu)), screens_(std::move(screens)),
      exactWindowMetadataProvider_(std::move(exactWindowMetadataProvider)) {}

UIAutomationActionResult<ResolvedObservationTarget>
ObservationTargetResolver::resolveActionResult(const DesktopObservationTargetRequest& request,
                                               const DesktopStateSnapshot& snapshot) {
    return platform::MainActor::run([&] {
        // A popover request is answered here because its result carries an action part as well,
        // which has to reach the caller. Other requests only look things up and return an empty
        // second part.
        if (const auto* popover = request.as<DesktopObservationTargetRequest::MenubarPopover>())
            return resolveMenuBarPopoverActionResult(popover->hints, popover->openIfNeeded);
        return UIAutomationActionResult<ResolvedObservationTarget>(resolveTarget(request, snapshot),
                                                                   std::nullopt);
    });
}

ResolvedObservationTarget ObservationTargetResolver::resolve(const DesktopObservationTargetRequest& request,
                                                             const DesktopStateSnapshot& snapshot) {
    // Keeps the target and drops the action part; a caller that needs to know about the action
    // must use resolveActionResult.
    return resolveActionResult(request, snapshot).payload;
}

ResolvedObservationTarget
ObservationTargetResolver::resolveTarget(const DesktopObservationTargetRequest& request,
                                         const DesktopStateSnapshot& snapshot) {
    using Request = DesktopObservationTargetRequest;
    return request.visit(platform::Overloaded{
        [](const Request::Screen& screen) {
            // The index is passed on as given, without being compared with the screens that exist.
            return ResolvedObservationTarget(ResolvedObservationKind::screen(screen.index));
        },
        [&](const Request::App& app) {
            // The snapshot is searched first and the service is asked only when nothing there
            // matches. An ambiguous match throws out of application(), so the service is not used
            // to break a tie.
            const std::optional<ApplicationIdentity> known =
                application(app.identifier, snapshot.runningApplications);
            const ServiceApplicationInfo info =
                known ? serviceApplicationInfo(*known) : applications_->findApplication(app.identifier);
            return resolveApplication(info, app.window.value_or(WindowSelection::automatic()));
        },
        [&](const Request::Pid& pid) { return resolvePID(pid.processIdentifier, pid.window, snapshot); },
        [&](const Request::WindowID& window) { return resolveWindowID(window.windowID); },
        [](const Request::Area& area) {
            // The rectangle is passed twice, once as the kind of target and once as the bounds of
            // the capture. Application and window stay empty, since an area belongs to neither.
            return ResolvedObservationTarget(ResolvedObservationKind::area(area.rect), std::nullopt,
                                             std::nullopt, area.rect);
        },
        [&](const Request::MenubarPopover& popover) {
            // Requests that come through resolveActionResult have had their popovers handled
            // before this point. The case here covers the remaining alternative of the visit and
            // returns the target without its action part.
            return resolveMenuBarPopoverActionResult(popover.hints, popover.openIfNeeded).payload;
        },
        [](const Request::AllScreens&) -> ResolvedObservationTarget {
            // A resolved target describes a single artifact, so this request is refused instead of
            // being narrowed to one screen.
            throw DesktopObservationError::unsupportedTarget("all screens require multi-artifact output");
        },
        [&](const Request::Frontmost&) { return resolveFrontmost(snapshot); },
        [&](const Request::Menubar&) { return resolveMenuBar(); },
    });
}

// Matches an identifier against known applications and returns a copy of the winner with a fresh
// proof of how it was selected. No match gives an empty optional, which lets the caller try
// elsewhere; several equally good winners throw.
std::optional<ApplicationIdentity>
ObservationTargetResolver::application(const std::string& matching,
                                       const std::vector<ApplicationIdentity>& in) {
    std::vector<ApplicationIdentifierMatcher::Candidate> candidates;
    candidates.reserve(in.size());
    // Candidates are built in the order of the input, because the resolution's index is used below
    // to look up the identity in that same input.
    for (const ApplicationIdentity& identity : in)
        candidates.push_back(ApplicationIdentifierMatcher::Candidate::from(identity));
    const std::optional<ApplicationIdentifierMatcher::Resolution> resolution =
        ApplicationIdentifierMatcher::resolution(matching, candidates);
    if (!resolution)
        return std::nullopt;
    if (resolution->winningCandidateCount > 1)
        throw TovikError::ambiguousAppIdentifier(matching, resolution->ambiguitySuggestions);
    ApplicationIdentity winner = in.at(static_cast<std::size_t>(resolution->index));
    // A proof names a process by pid and start identity, so it can be made only when the start
    // identity is known. Otherwise the proofs are cleared, so that none carried in by the
    // snapshot's entry is passed off as the result of this match. No window is chosen yet, hence
    // the empty second argument.
    if (winner.processStartIdentity) {
        winner.selectorResolutionProofs = std::vector<SelectorResolutionProof>{resolution->proof(
            ApplicationProcessIdentity{winner.processIdentifier, *winner.processStartIdentity},
            std::nullopt)};
    } else {
        winner.selectorResolutionProofs = std::nullopt;
    }
    return winner;
}

// Carries a snapshot identity over into the form the service uses. The start identity must come
// along, since resolveApplication takes the read-only path without it, and so must the proofs,
// which are later tied to the window.
ServiceApplicationInfo ObservationTargetResolver::serviceApplicationInfo(const ApplicationIdentity& from) {
    ServiceApplicationInfo info;
    info.processIdentifier = from.processIdentifier;
    info.processStartIdentity = from.processStartIdentity;
    info.bundleIdentifier = from.bundleIdentifier;
    info.name = from.name;
    info.bundlePath = from.bundlePath;
    info.executablePath = from.executablePath;
    info.activationPolicy = from.activationPolicy;
    info.selectorResolutionProofs = from.selectorResolutionProofs;
    return info;
}

ResolvedObservationTarget ObservationTargetResolver::resolveFrontmost(const DesktopStateSnapshot& snapshot) {
    // The service is asked only when the snapshot names no frontmost application, so a recorded
    // one wins even if the focus has moved since.
    const ServiceApplicationInfo frontmost = snapshot.frontmostApplication
                                                 ? serviceApplicationInfo(*snapshot.frontmostApplication)
                                                 : applications_->getFrontmostApplication();
    return resolveApplication(frontmost, WindowSelection::automatic());
}

// Tries three sources in turn: the snapshot, the exact metadata when a window id was given, and
// the service's list of applications. For pid 812 with window id 41 and no snapshot entry,
// metadata that confirms 812 as the owner settles the request without listing applications.
ResolvedObservationTarget
ObservationTargetResolver::resolvePID(std::int32_t pid, const std::optional<WindowSelection>& selection,
                                      const DesktopStateSnapshot& snapshot) {
    const WindowSelection chosen = selection.value_or(WindowSelection::automatic());
    for (const ApplicationIdentity& known : snapshot.runningApplications)
        if (known.processIdentifier == pid)
            return resolveApplication(serviceApplicationInfo(known), chosen);
    if (const auto* id = chosen.as<WindowSelection::Id>()) {
        // An empty result means that the metadata could not decide, and the listing is tried next.
        // A window that belongs to another process throws instead, so the search stops there.
        if (std::optional<ResolvedObservationTarget> exact = resolveExactWindowIfAvailable(id->value, pid))
            return std::move(*exact);
    }
    return resolveApplication(fallbackApplication(pid), chosen);
}

// Searches the service's full list for the pid and throws when it is not there, so the caller gets
// a real application or none at all.
ServiceApplicationInfo ObservationTargetResolver::fallbackApplication(std::int32_t pid) {
    for (const ServiceApplicationInfo& listed : applications_->listApplications().data.applications)
        if (listed.processIdentifier == pid)
            return listed;
    throw DesktopObservationError::applicationNotFound("pid " + describe(pid));
}

// Picks where the windows come from. The order of the tests matters: without a start identity
// nothing can be confirmed, an id needs no list, an index is meant for the listing, and what
// remains (automatic or title) may use the catalog.
ResolvedObservationTarget
ObservationTargetResolver::resolveApplication(const ServiceApplicationInfo& application,
                                              const WindowSelection& selection) {
    if (!application.processStartIdentity)
        return resolveLegacyReadOnlyApplication(application, selection);
    if (const auto* id = selection.as<WindowSelection::Id>())
        return resolveExactWindow(id->value, application, std::nullopt);
    // Catalog entries are renumbered from 0 below, so an index looked up there could name a
    // different window than it does in the listing.
    if (selection.is<WindowSelection::Index>())
        return resolveListedApplication(application, selection);

    const std::uint64_t generation = *application.processStartIdentity;
    const std::vector<SystemWindowIdentity> catalog =
        exactWindowMetadataProvider_->windows(application.processIdentifier);
    // An empty catalog proves nothing about the process and leads on to the listing. When there
    // are entries, the live start identity must equal the expected one; an unreadable one compares
    // as different and throws too.
    if (!catalog.empty() &&
        exactWindowMetadataProvider_->processStartIdentity(application.processIdentifier) != generation)
        throw liveGenerationNotFound(application.processIdentifier);
    std::vector<ServiceWindowInfo> kept;
    // Entries from another process or an earlier generation are skipped, and the index given is
    // the position among those kept. If the first and third of three entries pass, they get 0 and
    // 1, and these numbers feed the index bonus and tie-break of the scoring.
    for (const SystemWindowIdentity& entry : catalog)
        if (entry.ownerProcessIdentifier == application.processIdentifier &&
            entry.ownerProcessStartIdentity == generation)
            kept.push_back(ServiceWindowInfo::fromCatalog(entry, static_cast<std::int64_t>(kept.size())));

    const auto* title = selection.as<WindowSelection::Title>();
    // A title found nowhere in the catalog falls back to the listing, which may know the window
    // under that title. An automatic choice needs just one kept entry.
    const bool useCatalog =
        !kept.empty() &&
        (!title || std::any_of(kept.begin(), kept.end(), [&](const ServiceWindowInfo& window) {
            return observationTitleMatches(window.title, title->value);
        }));
    if (!useCatalog)
        return resolveListedApplication(application, selection);
    // From here on the catalog is final: if no kept window is fit for capture, or several match
    // the title, the call throws and the listing is not tried.
    const ResolvedObservationTarget chosen = resolveApplication(application, selection, kept);
    // The chosen window is read again and confirmed as an exact window of the generation.
    if (const auto* window = chosen.kind().as<ResolvedObservationKind::WindowID>())
        return resolveExactWindow(window->value, application, chosen.selectorResolutionProofs());
    return chosen;
}

// Serves applications whose start identity is unknown. Their windows can still be selected for
// observation, but the result gets no window proof and no mutation identity.
ResolvedObservationTarget
ObservationTargetResolver::resolveLegacyReadOnlyApplication(const ServiceApplicationInfo& application,
                                                            const WindowSelection& selection) {
    // The listing is looked up by bundle identifier, or by name when there is none.
    std::vector<ServiceWindowInfo> windows =
        applications_
            ->listWindows(application.bundleIdentifier.value_or(application.name),
                          kObservationWindowListingBudget)
            .data.windows;
    // Without a known generation nothing here may pin a mutation.
    for (ServiceWindowInfo& window : windows) {
        // Cleared before the selection, because resolveApplication copies the chosen window's
        // mutation identity into both the proofs and the detection context.
        window.mutationIdentity = std::nullopt;
        window.mutationPostconditionEvidence = std::nullopt;
    }
    return resolveApplication(application, selection, windows);
}

// Selects from the service's listing and, unlike the read-only path, keeps the mutation identities
// that the listing supplies.
ResolvedObservationTarget
ObservationTargetResolver::resolveListedApplication(const ServiceApplicationInfo& application,
                                                    const WindowSelection& selection) {
    const std::vector<ServiceWindowInfo> windows =
        applications_
            ->listWindows(application.bundleIdentifier.value_or(application.name),
                          kObservationWindowListingBudget)
            .data.windows;
    return resolveApplication(application, selection, windows);
}

// Makes the choice from a given list and builds the result. The callers differ only in where the
// list comes from and in whether its mutation identities were kept.
ResolvedObservationTarget
ObservationTargetResolver::resolveApplication(const ServiceApplicationInfo& application,
                                              const WindowSelection& selection,
                                              const std::vector<ServiceWindowInfo>& windows) {
    const std::optional<ServiceWindowInfo> chosen = selectWindow(windows, selection);
    // Only an automatic selection can arrive here without a window, since the other kinds throw
    // inside selectWindow. With windows present, none was fit for capture, and the error describes
    // up to five of them with reasons.
    if (!chosen) {
        if (!windows.empty())
            throw DesktopObservationError::targetNotFound(
                "shareable window for " + application.name +
                ". Candidates: " + captureCandidateSummary(windows, 5));
        // With no windows at all, an automatic choice still succeeds: the target is the
        // application itself, and its proofs are marked as having no window.
        return ResolvedObservationTarget(
            ResolvedObservationKind::appWindow(), ApplicationIdentity::from(application), std::nullopt,
            std::nullopt,
            observationDetectionContext(application, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            std::nullopt, repinnedProofs(application.selectorResolutionProofs, std::nullopt));
    }
    // A window id the window-id kind cannot name is refused rather than cut to 32 bits.
    const std::optional<std::uint32_t> windowID = platform::narrow<std::uint32_t>(chosen->windowID);
    // The largest id that fits is 4294967295; 4294967296 would otherwise be cut to 0 and name a
    // different window.
    if (!windowID)
        throw DesktopObservationError::targetNotFound("window id " + describe(chosen->windowID));

    // The application's proofs are tied to the window first, and the proof of the window choice is
    // appended after them. That last proof is made from the whole list, so it must be given the
    // same list the selection used.
    Proofs proofs = repinnedProofs(application.selectorResolutionProofs, chosen->mutationIdentity);
    if (application.processStartIdentity) {
        const SelectorResolutionProof windowProof = WindowSelectorResolutionProof::make(
            selection, windows, *chosen,
            ApplicationProcessIdentity{application.processIdentifier, *application.processStartIdentity});
        // An application that came without proofs has no list yet, and one must exist before the
        // push.
        if (!proofs)
            proofs.emplace();
        proofs->push_back(windowProof);
    }
    return ResolvedObservationTarget(
        ResolvedObservationKind::windowID(*windowID), ApplicationIdentity::from(application),
        WindowIdentity{chosen->windowID, chosen->title, chosen->bounds, chosen->index}, chosen->bounds,
        observationDetectionContext(application, chosen->title, chosen->windowID, chosen->bounds,
                                    chosen->mutationIdentity),
        std::nullopt, std::move(proofs));
}

// Accepts a window only if its metadata names the expected process and generation, and that
// process is still the live one. Failure throws; no other source is tried.
ResolvedObservationTarget
ObservationTargetResolver::resolveExactWindow(std::uint32_t windowID, const ServiceApplicationInfo& for_,
                                              const Proofs& selectorResolutionProofs) {
    const std::optional<ExactWindowObservationMetadata> metadata =
        exactWindowMetadataProvider_->metadata(windowID);
    // The order guards the dereferences: metadata and start identity are tested before they are
    // read. The last comparison asks for the live process again, so metadata recorded for pid 812
    // with start 5000 is refused once 812 belongs to a process with start 9000.
    const bool confirmed =
        metadata && for_.processStartIdentity && metadata->ownerProcessIdentifier == for_.processIdentifier &&
        metadata->ownerProcessStartIdentity == *for_.processStartIdentity &&
        exactWindowMetadataProvider_->processStartIdentity(metadata->ownerProcessIdentifier) ==
            metadata->ownerProcessStartIdentity;
    if (!confirmed)
        throw windowOwnedByNotFound(windowID, for_.processIdentifier);
    return resolvedExactWindow(windowID, for_, *metadata, selectorResolutionProofs);
}

// Resolves a window by id when only the pid is known, with three outcomes. Missing metadata or an
// unreadable live process gives an empty optional, so the caller can go on; a different owner or
// generation throws; otherwise the target is returned.
std::optional<ResolvedObservationTarget>
ObservationTargetResolver::resolveExactWindowIfAvailable(std::uint32_t windowID, std::int32_t expectedPID) {
    const std::optional<ExactWindowObservationMetadata> metadata =
        exactWindowMetadataProvider_->metadata(windowID);
    if (!metadata)
        return std::nullopt;
    if (metadata->ownerProcessIdentifier != expectedPID)
        throw windowOwnedByNotFound(windowID, expectedPID);
    // Kept in a variable so that an unreadable process, which is undecided, can be told from one
    // that has been replaced, which is an error.
    const std::optional<std::uint64_t> live = exactWindowMetadataProvider_->processStartIdentity(expectedPID);
    if (!live)
        return std::nullopt;
    if (*live != metadata->ownerProcessStartIdentity)
        throw liveGenerationNotFound(expectedPID);
    // The application is put together from the metadata alone. Its start identity is set, so the
    // result is tied to a generation although the pid was in no snapshot.
    ServiceApplicationInfo standAlone;
    standAlone.processIdentifier = expectedPID;
    standAlone.processStartIdentity = *live;
    standAlone.name = metadata->applicationName.value_or(madeUpApplicationName(expectedPID));
    return resolvedExactWindow(windowID, standAlone, *metadata, std::nullopt);
}

// Builds the target from metadata without checking it again, so a caller must have confirmed the
// owner and its generation beforehand, as the three callers here do.
ResolvedObservationTarget
ObservationTargetResolver::resolvedExactWindow(std::uint32_t windowID, const ServiceApplicationInfo& app,
                                               const ExactWindowObservationMetadata& metadata,
                                               const Proofs& selectorResolutionProofs) {
    // The mutation identity takes pid, generation and bounds from a single metadata read, so its
    // parts belong together.
    const WindowMutationIdentity exact{windowID, metadata.ownerProcessIdentifier,
                                       metadata.ownerProcessStartIdentity, metadata.bounds, std::nullopt};
    // The window's index is set to 0 because no list is involved, so it says nothing about the
    // window's place among its siblings. Proofs that are passed in are used unchanged; without
    // them the application's own proofs are tied to this window.
    return ResolvedObservationTarget(
        ResolvedObservationKind::windowID(windowID), ApplicationIdentity::from(app),
        WindowIdentity{windowID, metadata.title, metadata.bounds, 0}, metadata.bounds,
        observationDetectionContext(app, metadata.title, windowID, metadata.bounds, exact), std::nullopt,
        selectorResolutionProofs ? selectorResolutionProofs
                                 : repinnedProofs(app.selectorResolutionProofs, exact));
}

// Starts from a window id with no expected owner, so the metadata itself says which process to
// confirm. The call enters the main actor on its own and does not depend on its caller for that.
ResolvedObservationTarget ObservationTargetResolver::resolveWindowID(std::uint32_t windowID) {
    return platform::MainActor::run([&] {
        const std::optional<ExactWindowObservationMetadata> metadata =
            exactWindowMetadataProvider_->metadata(windowID);
        // The missing metadata is tested first because the second test reads it. An unreadable
        // live process compares as different, so here it is an error, whereas
        // resolveExactWindowIfAvailable treats it as undecided.
        if (!metadata || exactWindowMetadataProvider_->processStartIdentity(
                             metadata->ownerProcessIdentifier) != metadata->ownerProcessStartIdentity)
            throw DesktopObservationError::targetNotFound("window id " + describe(windowID));
        ServiceApplicationInfo owner;
        owner.processIdentifier = metadata->ownerProcessIdentifier;
        owner.processStartIdentity = metadata->ownerProcessStartIdentity;
        owner.name =
            metadata->applicationName.value_or(madeUpApplicationName(metadata->ownerProcessIdentifier));
        return resolvedExactWindow(windowID, owner, *metadata, std::nullopt);
    });
}

} // namespace tovik::automation
