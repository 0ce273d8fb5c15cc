#include <mutex>
#include <set>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutLog.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

namespace {

// Scopes now running, keyed by the object identity of the element reference (the time-out is
// state of that object), except that every reference to the system-wide element shares one
// key: its time-out is the process default, whichever reference sets it. Elements are read on
// lanes as well as in the main domain, so the set is touched under its lock.
struct AXMessagingTimeoutRegistry {
    static const platform::ax::ElementRef& systemWideElement() {
        static const auto* element = new platform::ax::ElementRef(platform::ax::backend()->createSystemWide());
        return *element;
    }
    static std::set<const void*>& activeElements() {
        static auto* keys = new std::set<const void*>();
        return *keys;
    }
    static std::mutex& lock() {
        static auto* mutex = new std::mutex();
        return *mutex;
    }
    // The shared key of the system-wide element; no element object lives at this address.
    static const void* systemWideKey() {
        static const char key = 0;
        return &key;
    }
    static const void* key(const Element& element) {
        if (element.underlyingElement == systemWideElement())
            return systemWideKey();
        return element.objectIdentity();
    }
};

} // namespace

const void* Element::enterMessagingTimeoutScope() const {
    const void* key = AXMessagingTimeoutRegistry::key(*this);
    const std::lock_guard guard(AXMessagingTimeoutRegistry::lock());
    if (!AXMessagingTimeoutRegistry::activeElements().insert(key).second)
        throw AXMessagingTimeoutError::nestedScope();
    return key;
}

void Element::leaveMessagingTimeoutScope(const void* key) {
    const std::lock_guard guard(AXMessagingTimeoutRegistry::lock());
    AXMessagingTimeoutRegistry::activeElements().erase(key);
}

AXError Element::applyMessagingTimeout(float timeout) const {
    const std::int32_t code = platform::ax::backend()->setMessagingTimeout(underlyingElement, timeout);
    if (code != 0)
        axTimeoutLog().error("Failed to set messaging timeout: {}", code);
    return static_cast<AXError>(code);
}

void Element::setMessagingTimeout(float timeout) const {
    requireElementDomain();
    (void)applyMessagingTimeout(timeout);
}

std::optional<Element> Element::menuBar() const { return elementAttribute("AXMenuBar"); }

std::optional<std::vector<Element>> Element::windowsWithTimeout(float timeout) const {
    try {
        return withMessagingTimeout(timeout, [](const Element& element) { return element.windows(); });
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Element> Element::menuBarWithTimeout(float timeout) const {
    try {
        return withMessagingTimeout(timeout, [](const Element& element) { return element.menuBar(); });
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ulmark
