/*
 * Plans desktop mutations in two layers: an application is pinned to one process generation first,
 * and a window plan is built around such an application plan. Each layer reads an inventory
 * through an injected provider, selects one candidate, attaches a selector proof where there is
 * one, and revalidates with a second read before handing the plan on. Provider errors pass through
 * one translation step, so planning failures carry the selector or generation they concern. The
 * planners keep nothing between calls but their providers. Window planning leaves the owner's
 * revalidation until the window has been read, so the owner check is the later of the two.
 */
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"

#include <exception>
#include <type_traits>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Candidates.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::DesktopTargetPlanning {

namespace {

using Error = DesktopTargetPlanningError;
using Policy = InteractionTargetSelector::Policy;
using WindowSelector = InteractionTargetSelector::WindowSelector;

// One provider read's translation table: what the `TovikError` rows make of an error (nothing
// when no row matches) and what every other error becomes. The rows shared by every table come
// first: a cancellation leaves as a fresh cancellation, and a failure or planning error passes.
struct ProviderErrorTable {
    // An empty result means that no row matched, and `otherwise` is then thrown. The lambdas
    // stored here may capture the caller's locals by reference, so a table must not outlive the
    // call that builds it.
    std::function<std::optional<Error>(const TovikError&)> tovikErrors;
    Error otherwise;
};

// Rethrows the stored exception so that the catch clauses can sort it by type. It leaves by
// throwing on each path, which is why `readTranslating` needs no return value after calling it.
[[noreturn]] void throwTranslated(const std::exception_ptr& failure, const ProviderErrorTable& table) {
    try {
        std::rethrow_exception(failure);
    } catch (const platform::CancellationError&) {
        throw platform::CancellationError();
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const DesktopTargetPlanningError&) {
        throw;
    } catch (const TovikError& error) {
        // A read cut short by the caller's cancellation is no statement about the desktop.
        if (platform::isCancelled())
            throw platform::CancellationError();
        if (std::optional<Error> translated = table.tovikErrors(error))
            throw *translated;
        throw table.otherwise;
    } catch (...) {
        // Errors of unknown type get the same cancellation check as `TovikError`, so a cancelled
        // caller sees a cancellation and not an unavailable inventory.
        if (platform::isCancelled())
            throw platform::CancellationError();
        throw table.otherwise;
    }
}

// The provider's answer; its errors leave as `table` says.
template <typename Read>
std::invoke_result_t<Read> readTranslating(Read&& read, const ProviderErrorTable& table) {
    // The exception is kept and translated after the handler has ended, so the translated error is
    // not thrown from inside this handler. A successful read returns directly and never touches
    // the table.
    std::exception_ptr failure;
    try {
        return std::forward<Read>(read)();
    } catch (...) {
        failure = std::current_exception();
    }
    throwTranslated(failure, table);
}

// Converts only the selector's own validation error into a planning error. Anything else thrown by
// `read` passes unchanged, so this wrapper suits selector checks and is no replacement for
// `readTranslating`.
template <typename Read> std::invoke_result_t<Read> underMutationSafePolicy(Read&& read) {
    try {
        return std::forward<Read>(read)();
    } catch (const InteractionTargetSelector::ValidationError& error) {
        throw Error::invalidSelector(error);
    }
}

// Process id 42 gives "PID:42". The text is more than a label: `revalidate` hands it back to the
// direct lookup and to the application selector as an identifier, so its form must stay readable
// there.
std::string processTarget(std::int32_t processIdentifier) {
    return "PID:" + platform::text::describe(processIdentifier);
}

// The generation of an application that is to be planned; refused without a usable one.
ApplicationProcessIdentity plannedGeneration(const ServiceApplicationInfo& application) {
    // Must come before the next check, which dereferences the start identity. Process id 42
    // without a start identity is refused as missing; process id 0 with start identity 7 is
    // refused as invalid, and so is process id 42 with start identity 0.
    if (!application.processStartIdentity)
        throw Error::missingProcessIdentity(application.processIdentifier);
    if (application.processIdentifier <= 0 || *application.processStartIdentity == 0)
        throw Error::invalidProcessIdentity(application.processIdentifier, *application.processStartIdentity);
    return ApplicationProcessIdentity{application.processIdentifier, *application.processStartIdentity};
}

// The selector the window planner passes when it resolves an owner by its process id alone.
InteractionTargetSelector processSelector(std::int32_t processIdentifier) {
    return InteractionTargetSelector(std::nullopt, std::int64_t{processIdentifier});
}

// Covers explicit selectors only. The automatic selection has no counterpart in `WindowSelector`,
// so callers must handle an absent selector themselves.
WindowMutationSelection selectionOf(const WindowSelector& selector) {
    return selector.visit(platform::Overloaded{
        [](const WindowSelector::Id& id) { return WindowMutationSelection::id(id.value); },
        [](const WindowSelector::Title& title) { return WindowMutationSelection::title(title.value); },
        [](const WindowSelector::Index& index) { return WindowMutationSelection::index(index.value); },
    });
}

// The observation's form of an explicit selector; a window id has been validated to fit 32 bits.
WindowSelection windowSelectionOf(const WindowSelector& selector) {
    return selector.visit(platform::Overloaded{
        [](const WindowSelector::Id& id) {
            // The selector carries the id in a wider type than the observation accepts. An id of
            // 4294967296 would not narrow, and the precondition stops there instead of letting the
            // value wrap to a different window's id.
            const std::optional<std::uint32_t> windowID = platform::narrow<std::uint32_t>(id.value);
            PLATFORM_PRECONDITION(windowID.has_value(), "a validated window id fits 32 bits");
            return WindowSelection::id(*windowID);
        },
        [](const WindowSelector::Title& title) { return WindowSelection::title(title.value); },
        [](const WindowSelector::Index& index) { return WindowSelection::index(index.value); },
    });
}

// Builds the proof that `chosen` is what the selector picks from `items`. It filters and
// canonicalizes the candidates again from the full inventory, so `items` must be the same list the
// choice was made from. `chosen` must already carry a mutation identity, because it is
// dereferenced here without a check.
SelectorResolutionProof windowProof(const WindowSelector& selector,
                                    const std::vector<ServiceWindowInfo>& items,
                                    const ServiceWindowInfo& chosen) {
    const std::string description = WindowMutationPlanner::selectorDescription(selectionOf(selector));
    try {
        return WindowSelectorResolutionProof::make(windowSelectionOf(selector),
                                                   WindowCandidateSelector::canonicalizedCandidates(
                                                       WindowCandidateSelector::candidates(selector, items)),
                                                   chosen, chosen.mutationIdentity->processIdentity());
    } catch (const WindowSelectorResolutionProof::ResolutionError& error) {
        // Both failures are reported as an invalid inventory under the same selector description.
        // A resolution error keeps its specific reason, while a platform error gets one fixed
        // text.
        throw Error::invalidWindowInventory(description, detail::windowProofRefusalReason(error));
    } catch (const platform::Error&) {
        throw Error::invalidWindowInventory(description, "candidate evidence could not be encoded");
    }
}

} // namespace

namespace detail {

void validateMutationSafe(const InteractionTargetSelector& selector) {
    underMutationSafePolicy([&] { selector.validate(Policy::mutationSafe()); });
}

WindowMutationPlanner::WindowInventoryProvider
mutationInventoryProvider(std::shared_ptr<WindowManagementServiceProtocol> windows) {
    // Checked when the provider is built, so a null service stops at construction and not at the
    // first read. The returned function holds its own copy of the shared pointer and so keeps the
    // service alive.
    PLATFORM_PRECONDITION(windows != nullptr, "a window service");
    return [windows](const WindowTarget& target) {
        return platform::MainActor::run([&] { return windows->mutationInventory(target); });
    };
}

std::string windowProofRefusalReason(const WindowSelectorResolutionProof::ResolutionError& error) {
    using ResolutionError = WindowSelectorResolutionProof::ResolutionError;
    // Only the oversized set adds a number, so 300 candidates read as "candidateSetTooLarge(300)".
    // The other cases carry their name alone.
    return error.visit(platform::Overloaded{
        [](const ResolutionError::CandidateSetTooLarge& tooLarge) {
            return "candidateSetTooLarge(" + platform::text::describe(tooLarge.count) + ")";
        },
        [](const ResolutionError::CandidateFieldTooLarge&) { return std::string("candidateFieldTooLarge"); },
        [](const ResolutionError::SelectedWindowMissingIdentity&) {
            return std::string("selectedWindowMissingIdentity");
        },
        [](const ResolutionError::SelectedWindowNotInCandidateSet&) {
            return std::string("selectedWindowNotInCandidateSet");
        },
        [](const ResolutionError::SelectedWindowDoesNotMatchSelector&) {
            return std::string("selectedWindowDoesNotMatchSelector");
        },
    });
}

} // namespace detail

// ---- Application plans ----

std::string ApplicationMutationPlan::target() const {
    return processTarget(processIdentity.processIdentifier);
}

DesktopTargetIdentity ApplicationMutationPlan::expectedTargetIdentity() const {
    return DesktopTargetIdentity(processIdentity);
}

ApplicationMutationPlanner::ApplicationMutationPlanner(
    InventoryProvider inventoryProvider, std::optional<FrontmostProvider> frontmostProvider,
    std::optional<ExactIdentifierProvider> exactIdentifierProvider)
    : inventoryProvider_(std::move(inventoryProvider)), frontmostProvider_(std::move(frontmostProvider)),
      exactIdentifierProvider_(std::move(exactIdentifierProvider)) {}

// Each of the three lambdas copies the shared pointer, so copies of the planner share one service
// and keep it alive. All three providers are set on this route, so the branches for an absent
// frontmost or direct provider apply only to planners built with the other constructor.
ApplicationMutationPlanner::ApplicationMutationPlanner(
    std::shared_ptr<ApplicationServiceProtocol> applications)
    : inventoryProvider_([applications] {
          return platform::MainActor::run([&] { return applications->mutationApplicationInventory(); });
      }),
      frontmostProvider_([applications] {
          return platform::MainActor::run([&] { return applications->getFrontmostApplication(); });
      }),
      exactIdentifierProvider_([applications](const std::string& identifier) {
          return platform::MainActor::run([&] { return applications->findApplication(identifier); });
      }) {
    // The lambdas above are only created by now, not called, so a null service is stopped before
    // any of them can use it.
    PLATFORM_PRECONDITION(applications != nullptr, "an application service");
}

ApplicationMutationPlan
ApplicationMutationPlanner::plan(const std::string& identifier,
                                 std::optional<ApplicationProcessIdentity> expectedIdentity) const {
    // Passing true makes a public plan cost at least two reads: one that chooses the application
    // and one that confirms it. The window planner calls `resolve` with false and confirms later.
    return resolve(InteractionTargetSelector(identifier), expectedIdentity, true);
}

ApplicationMutationPlan
ApplicationMutationPlanner::plan(std::int32_t processIdentifier,
                                 std::optional<ApplicationProcessIdentity> expectedIdentity) const {
    // Planning by process id shares the path of a textual identifier; the number only travels in a
    // different field of the selector.
    return resolve(processSelector(processIdentifier), expectedIdentity, true);
}

// Validates the selector, obtains an application by direct lookup or from the inventory, pins its
// generation and proof, and compares it with `expectedIdentity` when one is given. With
// `revalidateBeforeReturn` false the plan rests on a single read, and the caller must revalidate
// it before relying on it.
ApplicationMutationPlan
ApplicationMutationPlanner::resolve(InteractionTargetSelector selector,
                                    std::optional<ApplicationProcessIdentity> expectedIdentity,
                                    bool revalidateBeforeReturn) const {
    return platform::MainActor::run([&] {
        detail::validateMutationSafe(selector);
        // The dereference below relies on this check: a selector without owner input has no
        // application target to normalize. Validation runs before both, so a malformed selector is
        // reported as invalid and not as missing.
        if (!selector.hasOwnerInput())
            throw Error::missingApplicationTarget();
        const std::string identifier =
            ApplicationMutationSelector::normalizedIdentifier(*underMutationSafePolicy(
                [&] { return selector.normalizedApplicationTarget(Policy::mutationSafe()); }));

        Inventory<ServiceApplicationInfo> inventory;
        // A process-id selector goes straight to the direct lookup when there is one and skips the
        // full inventory. The single answer is wrapped as a complete inventory, so it still passes
        // through the ordinary selection below. `expectedIdentity` goes along so that a vanished
        // application is reported as stale when a generation was expected, and as not found
        // otherwise.
        if (ApplicationIdentifierMatcher::processIdentifierSelector(identifier) && exactIdentifierProvider_) {
            inventory = Inventory<ServiceApplicationInfo>::complete(
                {exactApplication(identifier, expectedIdentity, *exactIdentifierProvider_)});
        } else {
            inventory = applicationInventory(identifier);
        }

        std::optional<ApplicationMutationPlan> planned;
        // A partial list cannot show that a match is unique, since a better or equal match may be
        // absent from it. Its items are therefore not used for selection: either the direct lookup
        // settles the question or planning is refused with the inventory's warnings.
        if (!inventory.isComplete()) {
            if (!exactIdentifierProvider_)
                throw Error::incompleteApplicationInventory(identifier, inventory.warnings);
            planned = resolveAuthoritativeApplication(identifier, *exactIdentifierProvider_);
        } else {
            const ApplicationSelection selection =
                ApplicationMutationSelector::select(identifier, inventory.items);
            ServiceApplicationInfo application = inventory.items[static_cast<std::size_t>(selection.index)];
            // The generation is read before `application` is moved into the plan, and the same
            // value goes into the proof, so plan and proof name one process.
            const ApplicationProcessIdentity generation = plannedGeneration(application);
            planned = ApplicationMutationPlan{std::move(application), generation,
                                              selection.resolution.proof(generation, std::nullopt)};
        }
        // Guards against a reused process id. If process 42 with start identity 7 was expected and
        // the read finds 42 with start identity 9, the plan is refused even though the id matches.
        if (expectedIdentity && planned->processIdentity != *expectedIdentity)
            throw Error::staleApplication(*expectedIdentity);
        if (revalidateBeforeReturn)
            return revalidate(std::move(*planned));
        return std::move(*planned);
    });
}

// Looks the application up by its pinned process id and not by the original selector, so another
// application that now matches the selector better cannot take its place. It then requires the
// same generation and a proof that still fits.
ApplicationMutationPlan ApplicationMutationPlanner::revalidate(ApplicationMutationPlan plan) const {
    return platform::MainActor::run([&] {
        const std::string identifier = plan.target();
        Inventory<ServiceApplicationInfo> inventory;
        if (exactIdentifierProvider_) {
            // The planned generation is passed as the stale identity, so a lookup that finds no
            // application is reported as stale here and not as not found.
            inventory = Inventory<ServiceApplicationInfo>::complete(
                {exactApplication(identifier, plan.processIdentity, *exactIdentifierProvider_)});
        } else {
            inventory = applicationInventory(identifier);
            // Without a direct lookup only a complete inventory will do: absence from a partial
            // one would not show that the process has ended.
            if (!inventory.isComplete())
                throw Error::incompleteApplicationInventory(identifier, inventory.warnings);
        }

        std::optional<ApplicationSelection> selection;
        try {
            selection = ApplicationMutationSelector::select(identifier, inventory.items);
        } catch (const Error& error) {
            // The application was found when the plan was made, so not finding it now means the
            // plan has aged. Other selection errors, such as an ambiguity, keep their own meaning
            // and pass through.
            if (error.is<Error::ApplicationNotFound>())
                throw Error::staleApplication(plan.processIdentity);
            throw;
        }
        ServiceApplicationInfo fresh = inventory.items[static_cast<std::size_t>(selection->index)];
        // `plannedGeneration` can itself refuse here, when the fresh read reports no usable start
        // identity; that leaves as an identity error and not as a stale plan.
        if (plannedGeneration(fresh) != plan.processIdentity)
            throw Error::staleApplication(plan.processIdentity);
        // The proof is tested against the selector it was made for, not against the "PID:" text
        // used for this lookup. Running this with `identifier` instead would test a different
        // claim from the one the plan records.
        if (plan.selectorProof.applicationMismatch(plan.selectorProof.normalizedSelector,
                                                   ApplicationIdentifierMatcher::Candidate::from(fresh),
                                                   plan.processIdentity, std::nullopt))
            throw Error::staleApplication(plan.processIdentity);
        // Only the application details are replaced by the fresh read. Identity and proof are
        // carried over, so repeated revalidation stays tied to the original choice and does not
        // drift from one read to the next.
        return ApplicationMutationPlan{std::move(fresh), plan.processIdentity, std::move(plan.selectorProof)};
    });
}

ServiceApplicationInfo
ApplicationMutationPlanner::exactApplication(const std::string& identifier,
                                             const std::optional<ApplicationProcessIdentity>& staleIdentity,
                                             const ExactIdentifierProvider& provider) const {
    // The same missing application has two meanings: stale when the caller already knew a
    // generation, not found when it is still searching. The candidate lists stay empty because a
    // direct lookup returns no alternatives to name.
    const ProviderErrorTable table{[&](const TovikError& error) -> std::optional<Error> {
                                       if (error.is<TovikError::AppNotFound>()) {
                                           if (staleIdentity)
                                               return Error::staleApplication(*staleIdentity);
                                           return Error::applicationNotFound(identifier, {});
                                       }
                                       if (error.is<TovikError::AmbiguousAppIdentifier>())
                                           return Error::ambiguousApplication(identifier, {});
                                       return std::nullopt;
                                   },
                                   Error::applicationInventoryUnavailable(identifier)};
    return readTranslating([&] { return provider(identifier); }, table);
}

Inventory<ServiceApplicationInfo>
ApplicationMutationPlanner::applicationInventory(const std::string& identifier) const {
    // No row matches here, since a listing names no single application that could be missing or
    // ambiguous. Whatever is not a shared case becomes an unavailable inventory.
    const ProviderErrorTable table{[](const TovikError&) { return std::optional<Error>(); },
                                   Error::applicationInventoryUnavailable(identifier)};
    return readTranslating([&] { return inventoryProvider_(); }, table);
}

ApplicationMutationPlan
ApplicationMutationPlanner::resolveAuthoritativeApplication(const std::string& identifier,
                                                            const ExactIdentifierProvider& provider) const {
    // No generation is known yet, so nothing can be stale and a missing application is reported as
    // not found.
    ServiceApplicationInfo application = exactApplication(identifier, std::nullopt, provider);
    const ApplicationProcessIdentity generation = plannedGeneration(application);
    // Refuses a fuzzy, executable-name or tied match exactly as over a complete inventory.
    ApplicationMutationSelector::select(identifier, {application});
    const ApplicationIdentifierMatcher::Candidate candidate =
        ApplicationIdentifierMatcher::Candidate::from(application);
    // Unlike the complete path, no proof is made here, because one list entry cannot show
    // uniqueness across the desktop. The application must bring a proof that holds for this
    // identifier, candidate and generation, and the first that does is used. With no proofs, or
    // none that holds, the loop falls through to the refusal below.
    for (const SelectorResolutionProof& proof :
         application.selectorResolutionProofs.value_or(std::vector<SelectorResolutionProof>{})) {
        if (!proof.applicationMismatch(identifier, candidate, generation, std::nullopt))
            return ApplicationMutationPlan{application, generation, proof};
    }
    throw Error::applicationInventoryUnavailable(identifier);
}

// ---- Window plans ----

WindowTarget WindowMutationPlan::target() const {
    return WindowTarget::windowId(identity.windowID);
}

DesktopTargetIdentity WindowMutationPlan::expectedTargetIdentity() const {
    if (!identity.capturedBounds)
        throw Error::incompleteWindowIdentity(identity.windowID);
    return DesktopTargetIdentity(
        UIAutomationTarget::ExactWindow(identity, *identity.capturedBounds, std::nullopt));
}

WindowMutationPlanner::WindowMutationPlanner(ApplicationMutationPlanner applicationPlanner,
                                             WindowInventoryProvider windowInventoryProvider)
    : applications_(std::move(applicationPlanner)),
      windowInventoryProvider_(std::move(windowInventoryProvider)) {}

// Each pointer is checked where it is consumed: `applications` in the application planner's
// constructor and `windows` in `mutationInventoryProvider`.
WindowMutationPlanner::WindowMutationPlanner(std::shared_ptr<ApplicationServiceProtocol> applications,
                                             std::shared_ptr<WindowManagementServiceProtocol> windows)
    : applications_(std::move(applications)),
      windowInventoryProvider_(detail::mutationInventoryProvider(std::move(windows))) {}

// Rewrites each target as a selector and leaves the rest to the selector overload. An empty result
// stands for the frontmost target alone, which has no selector form. A title without an
// application throws inside the visit, before any provider is called.
WindowMutationPlan WindowMutationPlanner::plan(const WindowTarget& target,
                                               const WindowSelectionPolicy& automaticSelection) const {
    using Selector = InteractionTargetSelector;
    const std::optional<Selector> selector = target.visit(platform::Overloaded{
        [](const WindowTarget::Application& application) -> std::optional<Selector> {
            return Selector(application.identifier);
        },
        [](const WindowTarget::Title&) -> std::optional<Selector> {
            throw Error::unsupportedGlobalWindowTitle();
        },
        [](const WindowTarget::Index& index) -> std::optional<Selector> {
            // The selector's arguments are positional: application, process id, window id, title,
            // index. A value moved by one place would select by a different criterion, which is
            // why the gaps are spelled out.
            return Selector(index.app, std::nullopt, std::nullopt, std::nullopt, index.index);
        },
        [](const WindowTarget::ApplicationAndTitle& titled) -> std::optional<Selector> {
            return Selector(titled.app, std::nullopt, std::nullopt, titled.title);
        },
        [](const WindowTarget::WindowId& window) -> std::optional<Selector> {
            return Selector(std::nullopt, std::nullopt, window.windowId);
        },
        [](const WindowTarget::Frontmost&) -> std::optional<Selector> { return std::nullopt; },
    });
    if (!selector)
        return planFrontmost(automaticSelection);
    return plan(*selector, automaticSelection);
}

// Two orders of work meet here. For a title, an index or an automatic choice the owner is resolved
// first and its windows are listed. For a window id the window is read first and the owner follows
// from it or is checked against it. Both end in the same owner revalidation and generation
// comparison.
WindowMutationPlan WindowMutationPlanner::plan(const InteractionTargetSelector& selector,
                                               const WindowSelectionPolicy& automaticSelection) const {
    return platform::MainActor::run([&] {
        const InteractionTargetSelector caller = selector;
        const std::optional<WindowSelector> windowSelector = underMutationSafePolicy([&] {
            caller.validate(Policy::mutationSafe());
            return caller.normalizedWindowSelector(Policy::mutationSafe());
        });
        // Points into `windowSelector`, which is constant and lives as long as this block. Null
        // means a title, an index or no window selector at all.
        const WindowSelector::Id* byID = windowSelector ? windowSelector->as<WindowSelector::Id>() : nullptr;

        std::optional<ApplicationMutationPlan> owner;
        // With a window id the owner is left for later even if the caller named one. No
        // revalidation is asked for, because it happens once the window has been read.
        if (caller.hasOwnerInput() && !byID)
            owner = applications_.resolve(caller, std::nullopt, false);

        std::optional<WindowTarget> inventoryTarget;
        std::optional<ApplicationProcessIdentity> expectedOwner;
        std::optional<std::string> directDescription;
        if (byID) {
            // `expectedOwner` stays empty on this path, so a missing window is reported under the
            // id's description and the choice is not yet tied to an owner generation.
            inventoryTarget = WindowTarget::windowId(byID->value);
            directDescription = selectorDescription(windowSelector);
        } else {
            if (!owner)
                throw Error::missingApplicationTarget();
            // The listing asks for the pinned process id and not the caller's identifier, so both
            // reads concern the same process.
            inventoryTarget = WindowTarget::application(owner->target());
            expectedOwner = owner->processIdentity;
        }
        const Inventory<ServiceWindowInfo> inventory =
            windowInventory(*inventoryTarget, expectedOwner, directDescription);
        // Titles, positions and preferences depend on the whole list: one missing window could
        // hide a duplicate title or shift an index. An id names its window regardless of what else
        // is listed, so a partial inventory is accepted for it.
        if (!byID && !inventory.isComplete())
            throw Error::incompleteWindowInventory(selectorDescription(windowSelector), inventory.warnings);

        std::optional<ServiceWindowInfo> chosen;
        std::optional<Error> selectionFailure;
        try {
            // An explicit selector overrides the caller's automatic policy, which applies only
            // when no window was named.
            chosen = WindowCandidateSelector::select(
                inventory.items, windowSelector,
                windowSelector ? WindowSelectionPolicy::explicit_() : automaticSelection, expectedOwner);
        } catch (const Error& error) {
            selectionFailure = error;
        }
        if (selectionFailure) {
            // An owner that has meanwhile gone is the better answer than the selection's.
            if (owner)
                applications_.revalidate(*owner);
            throw *selectionFailure;
        }
        // Without an identity there is no owner generation to compare and nothing to revalidate
        // later, so such a window is refused even when it was the clear choice.
        if (!chosen->mutationIdentity)
            throw Error::missingWindowIdentity(chosen->windowID);
        const WindowMutationIdentity identity = *chosen->mutationIdentity;

        // Only the window-id path arrives here without an owner. A named owner is resolved as the
        // caller wrote it and compared below. Otherwise the window's own process id is used, with
        // its generation as the expected one, so a process restarted since the window read is
        // refused as stale.
        if (!owner) {
            owner = caller.hasOwnerInput()
                        ? applications_.resolve(caller, std::nullopt, false)
                        : applications_.resolve(processSelector(identity.ownerProcessIdentifier),
                                                identity.processIdentity(), false);
        }
        owner = applications_.revalidate(std::move(*owner));
        // Catches a window id paired with the wrong application. If window 10 belongs to process
        // 42 and the caller named the application running as process 50, the plan is refused. The
        // same check refuses a window read under an earlier generation.
        if (identity.processIdentity() != owner->processIdentity)
            throw Error::windowOwnerMismatch(chosen->windowID, owner->processIdentity);

        WindowMutationSelection selection = WindowMutationSelection::automatic();
        std::optional<SelectorResolutionProof> proof;
        if (windowSelector) {
            selection = selectionOf(*windowSelector);
            // Must come before `chosen` is moved into the plan below, since the proof reads it.
            // `identity` is a separate copy and is not affected by that move.
            proof = windowProof(*windowSelector, inventory.items, *chosen);
        }
        return WindowMutationPlan{std::move(*chosen), identity, std::move(*owner), std::move(selection),
                                  std::move(proof)};
    });
}

// Pins whatever application is frontmost at the first read and then plans its window as an
// automatic choice. If focus moves during planning, the plan stays with that first application;
// its generation is what gets checked.
WindowMutationPlan
WindowMutationPlanner::planFrontmost(const WindowSelectionPolicy& automaticSelection) const {
    return platform::MainActor::run([&] {
        if (!applications_.frontmostProvider())
            throw Error::unsupportedFrontmostTarget();
        const ServiceApplicationInfo frontmost = (*applications_.frontmostProvider())();
        const ApplicationProcessIdentity generation = plannedGeneration(frontmost);
        // Resolving again by process id yields a full plan with a proof. The generation just read
        // is the expected one, so a process that ended or was replaced in between is refused.
        ApplicationMutationPlan owner =
            applications_.resolve(processSelector(generation.processIdentifier), generation, false);
        const Inventory<ServiceWindowInfo> inventory =
            windowInventory(WindowTarget::application(owner.target()), owner.processIdentity, std::nullopt);
        if (!inventory.isComplete())
            throw Error::incompleteWindowInventory("the frontmost application's best window",
                                                   inventory.warnings);
        ServiceWindowInfo chosen = WindowCandidateSelector::select(inventory.items, std::nullopt,
                                                                   automaticSelection, owner.processIdentity);
        if (!chosen.mutationIdentity)
            throw Error::missingWindowIdentity(chosen.windowID);
        const WindowMutationIdentity identity = *chosen.mutationIdentity;
        // Done after the window read, so an owner that ended during the listing does not leave in
        // a finished plan.
        owner = applications_.revalidate(std::move(owner));
        return WindowMutationPlan{std::move(chosen), identity, std::move(owner),
                                  WindowMutationSelection::automatic(), std::nullopt};
    });
}

// The two optional arguments decide how a failed read is worded. The calls in this class pass
// either an expected owner or a direct description, so each call activates one of the rows below.
Inventory<ServiceWindowInfo>
WindowMutationPlanner::windowInventory(const WindowTarget& target,
                                       const std::optional<ApplicationProcessIdentity>& expectedOwner,
                                       const std::optional<std::string>& directSelectorDescription) const {
    const ProviderErrorTable table{
        [&](const TovikError& error) -> std::optional<Error> {
            // Without a description this row is skipped, and a missing window while listing an
            // application falls through to the unavailable inventory error.
            if (error.is<TovikError::WindowNotFound>() && directSelectorDescription)
                return Error::windowNotFound(*directSelectorDescription, {});
            if ((error.is<TovikError::AppNotFound>() || error.is<TovikError::SnapshotStale>()) &&
                expectedOwner)
                return Error::staleApplication(*expectedOwner);
            return std::nullopt;
        },
        Error::windowInventoryUnavailable(targetDescription(target))};
    return readTranslating([&] { return windowInventoryProvider_(target); }, table);
}

// Reads the window by id, repeats the uniqueness and owner checks, compares the stable receipt and
// only then revalidates the owner. Completeness of the inventory is not required, as in planning
// by id.
WindowMutationPlan WindowMutationPlanner::revalidate(WindowMutationPlan plan) const {
    return platform::MainActor::run([&] {
        const std::int64_t windowID = plan.identity.windowID;
        const std::string description = "window ID " + platform::text::describe(windowID);
        const ProviderErrorTable table{[&](const TovikError& error) -> std::optional<Error> {
                                           // The plan already proved that window and application
                                           // existed, so all three errors now mean that the
                                           // planned window is stale, not that a search failed.
                                           if (error.is<TovikError::AppNotFound>() ||
                                               error.is<TovikError::WindowNotFound>() ||
                                               error.is<TovikError::SnapshotStale>())
                                               return Error::staleWindow(plan.identity);
                                           return std::nullopt;
                                       },
                                       Error::windowInventoryUnavailable(description)};
        const Inventory<ServiceWindowInfo> inventory = readTranslating(
            [&] { return windowInventoryProvider_(WindowTarget::windowId(windowID)); }, table);

        std::optional<ServiceWindowInfo> fresh;
        try {
            fresh = WindowCandidateSelector::selectUniqueID(
                windowID,
                WindowCandidateSelector::canonicalizedCandidates(
                    WindowCandidateSelector::candidates(WindowSelector::id(windowID), inventory.items)),
                description);
            // Checks the fresh window against the planned owner. An id now held by another process
            // gives an owner mismatch, which the handler below turns into a stale window.
            WindowCandidateSelector::validate(*fresh, plan.owner.processIdentity);
        } catch (const Error& error) {
            // An owner mismatch or a missing window means the plan has aged. Other errors say
            // something about the inventory itself and keep their own type.
            if (error.is<Error::WindowOwnerMismatch>() || error.is<Error::WindowNotFound>())
                throw Error::staleWindow(plan.identity);
            throw;
        }
        // The one rule by which a receipt and a plan name the same window.
        if (!fresh->mutationIdentity || !fresh->mutationIdentity->hasSameStableReceipt(plan.identity))
            throw Error::staleWindow(plan.identity);
        ApplicationMutationPlan owner = applications_.revalidate(plan.owner);
        // The fresh identity replaces the old one, so state outside the stable receipt is brought
        // up to date. Window details, selection and proof stay as planned, because they record how
        // the choice was made.
        return WindowMutationPlan{std::move(plan.selectionWindow), *fresh->mutationIdentity, std::move(owner),
                                  std::move(plan.selection), std::move(plan.selectorProof)};
    });
}

// An absent selector needs its own text because it has no `WindowMutationSelection` to convert to
// here. A present one goes to the other overload, so both spell an id, title or index alike.
std::string WindowMutationPlanner::selectorDescription(const std::optional<WindowSelector>& selector) {
    if (!selector)
        return "the application's best window";
    return selectorDescription(selectionOf(*selector));
}

std::string WindowMutationPlanner::selectorDescription(const WindowMutationSelection& selection) {
    using platform::text::describe;
    return selection.visit(platform::Overloaded{
        [](const WindowMutationSelection::Id& id) { return "window ID " + describe(id.windowID); },
        [](const WindowMutationSelection::Title& title) { return "window title '" + title.title + "'"; },
        [](const WindowMutationSelection::Index& index) { return "window index " + describe(index.index); },
        [](const WindowMutationSelection::Automatic&) {
            return std::string("the application's preferred mutation window");
        },
    });
}

std::string WindowMutationPlanner::targetDescription(const WindowTarget& target) {
    using platform::text::describe;
    // Unlike a selector description, this one names the application too: index 2 in the
    // application "Notes" reads "window index 2 for 'Notes'". During planning the application is
    // often given as its "PID:" text.
    return target.visit(platform::Overloaded{
        [](const WindowTarget::Application& application) {
            return "application '" + application.identifier + "'";
        },
        [](const WindowTarget::Title& title) { return "window title '" + title.title + "'"; },
        [](const WindowTarget::Index& index) {
            return "window index " + describe(index.index) + " for '" + index.app + "'";
        },
        [](const WindowTarget::ApplicationAndTitle& titled) {
            return "window title '" + titled.title + "' for '" + titled.app + "'";
        },
        [](const WindowTarget::WindowId& window) { return "window ID " + describe(window.windowId); },
        [](const WindowTarget::Frontmost&) { return std::string("frontmost window"); },
    });
}

} // namespace tovik::automation::DesktopTargetPlanning
