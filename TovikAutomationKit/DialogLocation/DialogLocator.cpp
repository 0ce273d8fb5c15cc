/*
 * Builds the locator from its services and answers one recurring question: is an element or window
 * pinned earlier still there? Raw attribute reads become child lists, child lists feed a tree
 * walk, and the walk ends in a three-way presence answer; a separate probe asks the window server
 * instead of the tree. Failure travels upward as a flag beside the data, so a missing element
 * counts as absent only when the readings behind that answer succeeded. The probes touch no fields
 * of the locator, and accessibility reads go through the read lane of the process that owns the
 * element.
 */
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"

#include <limits>
#include <unordered_set>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/DialogLocation/DialogDiscoveryReaders.hpp"

namespace tovik::automation {

// The lane coordinator is held by reference, so it must outlive the locator, whereas the other
// services are shared. `discoveryReaders` must not be null: `operationClock` dereferences it
// without a test.
DialogLocator::DialogLocator(std::shared_ptr<ApplicationServiceProtocol> applicationService,
                             std::shared_ptr<DialogFocusManaging> focusService,
                             std::shared_ptr<WindowIdentityService> windowIdentityService,
                             DesktopOperationLaneCoordinator& operationLaneCoordinator,
                             std::shared_ptr<const DialogDiscoveryReaders> discoveryReaders)
    : logger_("app.tovik.core", "DialogService"), dialogTitleHints_{"open",   "save",   "export",
                                                                    "import", "choose", "replace"},
      activeDialogSearchTimeout_(0.25F), targetedDialogSearchTimeout_(0.5F),
      applicationService_(std::move(applicationService)), focusService_(std::move(focusService)),
      windowIdentityService_(std::move(windowIdentityService)),
      operationLaneCoordinator_(operationLaneCoordinator), discoveryReaders_(std::move(discoveryReaders)) {}

DialogLocator::~DialogLocator() = default;

DialogOperationDeadline::Clock DialogLocator::operationClock() const {
    // Readers that carry their own clock decide how a fresh operation budget is counted; otherwise
    // the shared wait clock does.
    return discoveryReaders_->operationClock ? discoveryReaders_->operationClock
                                             : platform::StateWaitClock::shared();
}

bool DialogLocator::scansAllApplicationsForDialogs() {
    return platform::env::get("TOVIK_DIALOG_SCAN_ALL_APPS") == "1";
}

// All or nothing: one foreign item discards the whole list, since a shortened list would let a
// skipped child pass for an absent one. An empty array is still a valid, empty list.
std::optional<std::vector<ulmark::Element>> DialogLocator::elementArray(const platform::Value& value) {
    const auto* array = value.arrayValue();
    if (array == nullptr)
        return std::nullopt;
    std::vector<ulmark::Element> elements;
    for (const auto& item : *array) {
        const auto* element = item.elementValue();
        if (element == nullptr)
            return std::nullopt;
        elements.emplace_back(*element);
    }
    return elements;
}

DialogLocator::ChildReading DialogLocator::elements(const std::string& for_, const ulmark::Element& on) {
    // The lambda copies the name and the element because a read that times out may still be
    // running on its lane after the caller has gone.
    return DialogAXReadRunner::offMainActor(on.underlyingElement.pid(), [for_, on]() -> ChildReading {
        const auto read = platform::ax::backend()->copyAttributeValue(on.underlyingElement, for_);
        if (read.error == platform::ax::error::success) {
            if (!read.value)
                return {{}, true};
            auto elements = elementArray(*read.value);
            return elements ? ChildReading{*std::move(elements), true} : ChildReading{{}, false};
        }
        // Having no such attribute is a definite answer, an empty list. Were it a failure, a
        // single button without "AXSheets" would turn a whole walk unreadable.
        if (read.error == platform::ax::error::noValue ||
            read.error == platform::ax::error::attributeUnsupported)
            return {{}, true};
        return {{}, false};
    });
}

DialogLocator::ChildReading DialogLocator::traversalChildren(const ulmark::Element& of) {
    // Both reads share one trip to the lane; the nested calls in `elements` then run in place.
    return DialogAXReadRunner::offMainActor(of.underlyingElement.pid(), [of] {
        const ChildReading children = elements("AXChildren", of);
        const ChildReading sheets = elements("AXSheets", of);
        ChildReading result;
        // One failed list marks the reading unreadable, yet whatever the other list gave is still
        // returned for the walk to search.
        result.readable = children.readable && sheets.readable;
        std::unordered_set<ulmark::Element> seen;
        // Sheets {S} and children {A, S, B} give S, A, B.
        for (const auto* list : {&sheets.elements, &children.elements}) {
            for (const auto& element : *list) {
                if (seen.insert(element).second)
                    result.elements.push_back(element);
            }
        }
        return result;
    });
}

DialogLocator::DialogPresence DialogLocator::rawElementPresence(const ulmark::Element& element,
                                                                const ulmark::Element& in) {
    try {
        return DialogAXReadRunner::offMainActor(in.underlyingElement.pid(), [element, in] {
            std::vector<ulmark::Element> stack{in};
            std::unordered_set<ulmark::Element> visited;
            bool readable = true;
            while (!stack.empty()) {
                ulmark::Element current = std::move(stack.back());
                stack.pop_back();
                // Accessibility trees can reach one element by several paths, or loop back to an
                // ancestor; without this test the walk might never end.
                if (!visited.insert(current).second)
                    continue;
                // The root is compared too, so asking for `in` within itself answers `present`.
                if (current.underlyingElement == element.underlyingElement)
                    return DialogPresence::present;
                ChildReading reading = traversalChildren(current);
                readable = readable && reading.readable;
                // The stack pops its last entry first, so children go on in reverse: S, A, B are
                // pushed as B, A, S and S is visited next.
                for (auto child = reading.elements.rbegin(); child != reading.elements.rend(); ++child)
                    stack.push_back(std::move(*child));
            }
            return readable ? DialogPresence::absent : DialogPresence::unreadable;
        });
    } catch (...) {
        // A tree that could not be walked (its application did not answer in time, or the walk
        // was cancelled) proves neither presence nor absence.
        return DialogPresence::unreadable;
    }
}

DesktopActionFailure DialogLocator::unansweredChange(const DesktopActionOutcome::Delivery& delivery,
                                                     const TovikError& timeout) {
    // Returned for `changeOnLane` to throw. It is indeterminate rather than failed because the
    // abandoned change may still land, and a blind retry could then make it twice.
    return DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::one(),
        "The dialog's application did not answer an accessibility change in time, so it may have been made.",
        "Observe the dialog before any retry.", timeout.localizedDescription());
}

DialogLocator::DialogPresence DialogLocator::windowServerPresence(const WindowMutationIdentity& identity) {
    return windowServerPresence(identity, SystemIdentityResolver::copyWindowList);
}

DialogLocator::DialogPresence
DialogLocator::windowServerPresence(const WindowMutationIdentity& identity,
                                    const SystemIdentityResolver::WindowListProvider& windowListProvider) {
    // Checked before the cast, which would wrap: -1 would become 4294967295 and 4294967296 would
    // become 0, each naming some other window.
    if (identity.windowID < 0 || identity.windowID > std::numeric_limits<std::uint32_t>::max())
        return DialogPresence::unreadable;
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(
        static_cast<std::uint32_t>(identity.windowID), windowListProvider);
    using Observation = SystemIdentityResolver::ExactWindowCatalogObservation;
    if (observation.is<Observation::Absent>())
        return DialogPresence::absent;
    const auto* present = observation.as<Observation::Present>();
    // Neither absent nor present means the catalog gave no usable observation, which must not be
    // taken for a closed window.
    if (present == nullptr)
        return DialogPresence::unreadable;
    const auto owner = SystemIdentityResolver::intValue(present->entry.find(platform::cg::kCGWindowOwnerPID));
    if (!owner)
        return DialogPresence::unreadable;
    // The number alone does not prove identity: if window 40 was pinned for process 812 and the
    // catalog now lists it under 900, the pinned window counts as absent.
    return *owner == identity.ownerProcessIdentifier ? DialogPresence::present : DialogPresence::absent;
}

} // namespace tovik::automation
