#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+MutationPlanners.hpp"

#include <exception>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanning+Candidates.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetPlanningError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::DesktopTargetPlanning {

namespace {

using Error = DesktopTargetPlanningError;
using Policy = InteractionTargetSelector::Policy;

// One provider read's translation table: what the `TovikError` rows make of an error (nothing
// when no row matches) and what every other error becomes. The rows shared by every table come
// first: a cancellation leaves as a fresh cancellation, and a failure or planning error passes.
struct ProviderErrorTable {
    std::function<std::optional<Error>(const TovikError&)> tovikErrors;
    Error otherwise;
};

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
        if (platform::isCancelled())
            throw platform::CancellationError();
        throw table.otherwise;
    }
}

// The provider's answer; its errors leave as `table` says.
template <typename Read>
std::invoke_result_t<Read> readTranslating(Read&& read, const ProviderErrorTable& table) {
    std::exception_ptr failure;
    try {
        return std::forward<Read>(read)();
    } catch (...) {
        failure = std::current_exception();
    }
    throwTranslated(failure, table);
}

template <typename Read> std::invoke_result_t<Read> underMutationSafePolicy(Read&& read) {
    try {
        return std::forward<Read>(read)();
    } catch (const InteractionTargetSelector::ValidationError& error) {
        throw Error::invalidSelector(error);
    }
}

std::string processTarget(std::int32_t processIdentifier) {
    return "PID:" + platform::text::describe(processIdentifier);
}

// The generation of an application that is to be planned; refused without a usable one.
ApplicationProcessIdentity plannedGeneration(const ServiceApplicationInfo& application) {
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

} // namespace

// ---- Application plans ----

std::string ApplicationMutationPlan::target() const {
    return processTarget(processIdentity.processIdentifier);
}

DesktopTargetIdentity ApplicationMutationPlan::expectedTargetIdentity() const {
    return DesktopTargetIdentity(processIdentity);
}

ApplicationMutationPlanner::ApplicationMutationPlanner(InventoryProvider inventoryProvider,
                                                       std::optional<FrontmostProvider> frontmostProvider,
                                                       std::optional<ExactIdentifierProvider> exactIdentifierProvider)
    : inventoryProvider_(std::move(inventoryProvider)), frontmostProvider_(std::move(frontmostProvider)),
      exactIdentifierProvider_(std::move(exactIdentifierProvider)) {}

ApplicationMutationPlanner::ApplicationMutationPlanner(std::shared_ptr<ApplicationServiceProtocol> applications)
    : inventoryProvider_([applications] {
          return platform::MainActor::run([&] { return applications->mutationApplicationInventory(); });
      }),
      frontmostProvider_([applications] {
          return platform::MainActor::run([&] { return applications->getFrontmostApplication(); });
      }),
      exactIdentifierProvider_([applications](const std::string& identifier) {
          return platform::MainActor::run([&] { return applications->findApplication(identifier); });
      }) {
    PLATFORM_PRECONDITION(applications != nullptr, "an application service");
}

ApplicationMutationPlan ApplicationMutationPlanner::plan(const std::string& identifier,
                                                         std::optional<ApplicationProcessIdentity> expectedIdentity) const {
    return resolve(InteractionTargetSelector(identifier), expectedIdentity, true);
}

ApplicationMutationPlan ApplicationMutationPlanner::plan(std::int32_t processIdentifier,
                                                         std::optional<ApplicationProcessIdentity> expectedIdentity) const {
    return resolve(processSelector(processIdentifier), expectedIdentity, true);
}

ApplicationMutationPlan ApplicationMutationPlanner::resolve(InteractionTargetSelector selector,
                                                            std::optional<ApplicationProcessIdentity> expectedIdentity,
                                                            bool revalidateBeforeReturn) const {
    return platform::MainActor::run([&] {
        underMutationSafePolicy([&] { selector.validate(Policy::mutationSafe()); });
        if (!selector.hasOwnerInput())
            throw Error::missingApplicationTarget();
        const std::string identifier = ApplicationMutationSelector::normalizedIdentifier(
            *underMutationSafePolicy([&] { return selector.normalizedApplicationTarget(Policy::mutationSafe()); }));

        Inventory<ServiceApplicationInfo> inventory;
        if (ApplicationIdentifierMatcher::hasProcessIdentifierPrefix(identifier) && exactIdentifierProvider_) {
            inventory = Inventory<ServiceApplicationInfo>::complete(
                {exactApplication(identifier, expectedIdentity, *exactIdentifierProvider_)});
        } else {
            inventory = applicationInventory(identifier);
        }

        std::optional<ApplicationMutationPlan> planned;
        if (!inventory.isComplete()) {
            if (!exactIdentifierProvider_)
                throw Error::incompleteApplicationInventory(identifier, inventory.warnings);
            planned = resolveAuthoritativeApplication(identifier, *exactIdentifierProvider_);
        } else {
            const ApplicationSelection selection = ApplicationMutationSelector::select(identifier, inventory.items);
            ServiceApplicationInfo application = inventory.items[static_cast<std::size_t>(selection.index)];
            const ApplicationProcessIdentity generation = plannedGeneration(application);
            planned = ApplicationMutationPlan{std::move(application), generation,
                                              selection.resolution.proof(generation, std::nullopt)};
        }
        if (expectedIdentity && planned->processIdentity != *expectedIdentity)
            throw Error::staleApplication(*expectedIdentity);
        if (revalidateBeforeReturn)
            return revalidate(std::move(*planned));
        return std::move(*planned);
    });
}

ApplicationMutationPlan ApplicationMutationPlanner::revalidate(ApplicationMutationPlan plan) const {
    return platform::MainActor::run([&] {
        const std::string identifier = plan.target();
        Inventory<ServiceApplicationInfo> inventory;
        if (exactIdentifierProvider_) {
            inventory = Inventory<ServiceApplicationInfo>::complete(
                {exactApplication(identifier, plan.processIdentity, *exactIdentifierProvider_)});
        } else {
            inventory = applicationInventory(identifier);
            if (!inventory.isComplete())
                throw Error::incompleteApplicationInventory(identifier, inventory.warnings);
        }

        std::optional<ApplicationSelection> selection;
        try {
            selection = ApplicationMutationSelector::select(identifier, inventory.items);
        } catch (const Error& error) {
            if (error.is<Error::ApplicationNotFound>())
                throw Error::staleApplication(plan.processIdentity);
            throw;
        }
        ServiceApplicationInfo fresh = inventory.items[static_cast<std::size_t>(selection->index)];
        if (plannedGeneration(fresh) != plan.processIdentity)
            throw Error::staleApplication(plan.processIdentity);
        if (plan.selectorProof.applicationMismatch(plan.selectorProof.normalizedSelector,
                                                   ApplicationIdentifierMatcher::Candidate::from(fresh),
                                                   plan.processIdentity, std::nullopt))
            throw Error::staleApplication(plan.processIdentity);
        return ApplicationMutationPlan{std::move(fresh), plan.processIdentity, std::move(plan.selectorProof)};
    });
}

ServiceApplicationInfo
ApplicationMutationPlanner::exactApplication(const std::string& identifier,
                                             const std::optional<ApplicationProcessIdentity>& staleIdentity,
                                             const ExactIdentifierProvider& provider) const {
    const ProviderErrorTable table{
        [&](const TovikError& error) -> std::optional<Error> {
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

Inventory<ServiceApplicationInfo> ApplicationMutationPlanner::applicationInventory(const std::string& identifier) const {
    const ProviderErrorTable table{[](const TovikError&) { return std::optional<Error>(); },
                                   Error::applicationInventoryUnavailable(identifier)};
    return readTranslating([&] { return inventoryProvider_(); }, table);
}

ApplicationMutationPlan
ApplicationMutationPlanner::resolveAuthoritativeApplication(const std::string& identifier,
                                                            const ExactIdentifierProvider& provider) const {
    ServiceApplicationInfo application = exactApplication(identifier, std::nullopt, provider);
    const ApplicationProcessIdentity generation = plannedGeneration(application);
    // Refuses a fuzzy, executable-name or tied match exactly as over a complete inventory.
    ApplicationMutationSelector::select(identifier, {application});
    const ApplicationIdentifierMatcher::Candidate candidate = ApplicationIdentifierMatcher::Candidate::from(application);
    for (const SelectorResolutionProof& proof : application.selectorResolutionProofs.value_or(
             std::vector<SelectorResolutionProof>{})) {
        if (!proof.applicationMismatch(identifier, candidate, generation, std::nullopt))
            return ApplicationMutationPlan{application, generation, proof};
    }
    throw Error::applicationInventoryUnavailable(identifier);
}

} // namespace tovik::automation::DesktopTargetPlanning
