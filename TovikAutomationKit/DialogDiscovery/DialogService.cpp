#include "TovikAutomationKit/DialogDiscovery/DialogService.hpp"

#include <limits>
#include <unordered_set>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"

namespace tovik::automation {

DialogService::ChildReading DialogService::elements(const std::string& for_, const ulmark::Element& on) {
    const auto read = platform::ax::backend()->copyAttributeValue(on.underlyingElement, for_);
    if (read.error == platform::ax::error::success) {
        if (!read.value)
            return {{}, true};
        const auto* array = read.value->arrayValue();
        if (array == nullptr)
            return {{}, false};
        ChildReading reading;
        for (const auto& item : *array) {
            const auto* element = item.elementValue();
            if (element == nullptr)
                return {{}, false};
            reading.elements.emplace_back(*element);
        }
        return reading;
    }
    if (read.error == platform::ax::error::noValue || read.error == platform::ax::error::attributeUnsupported)
        return {{}, true};
    return {{}, false};
}

DialogService::ChildReading DialogService::traversalChildren(const ulmark::Element& of) {
    const ChildReading children = elements("AXChildren", of);
    const ChildReading sheets = elements("AXSheets", of);
    ChildReading result;
    result.readable = children.readable && sheets.readable;
    std::unordered_set<ulmark::Element> seen;
    for (const auto* list : {&sheets.elements, &children.elements}) {
        for (const auto& element : *list) {
            if (seen.insert(element).second)
                result.elements.push_back(element);
        }
    }
    return result;
}

DialogService::DialogPresence DialogService::rawElementPresence(const ulmark::Element& element,
                                                                const ulmark::Element& in) {
    std::vector<ulmark::Element> stack{in};
    std::unordered_set<ulmark::Element> visited;
    bool readable = true;
    while (!stack.empty()) {
        ulmark::Element current = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(current).second)
            continue;
        if (current.underlyingElement == element.underlyingElement)
            return DialogPresence::present;
        ChildReading reading = traversalChildren(current);
        readable = readable && reading.readable;
        for (auto child = reading.elements.rbegin(); child != reading.elements.rend(); ++child)
            stack.push_back(std::move(*child));
    }
    return readable ? DialogPresence::absent : DialogPresence::unreadable;
}

DialogService::DialogPresence DialogService::windowServerPresence(const WindowMutationIdentity& identity) {
    return windowServerPresence(identity, SystemIdentityResolver::copyWindowList);
}

DialogService::DialogPresence
DialogService::windowServerPresence(const WindowMutationIdentity& identity,
                                    const SystemIdentityResolver::WindowListProvider& windowListProvider) {
    if (identity.windowID < 0 || identity.windowID > std::numeric_limits<std::uint32_t>::max())
        return DialogPresence::unreadable;
    const auto observation = SystemIdentityResolver::exactWindowCatalogObservation(
        static_cast<std::uint32_t>(identity.windowID), windowListProvider);
    using Observation = SystemIdentityResolver::ExactWindowCatalogObservation;
    if (observation.is<Observation::Absent>())
        return DialogPresence::absent;
    const auto* present = observation.as<Observation::Present>();
    if (present == nullptr)
        return DialogPresence::unreadable;
    const auto owner = SystemIdentityResolver::intValue(present->entry.find(platform::cg::kCGWindowOwnerPID));
    if (!owner)
        return DialogPresence::unreadable;
    return *owner == identity.ownerProcessIdentifier ? DialogPresence::present : DialogPresence::absent;
}

} // namespace tovik::automation
