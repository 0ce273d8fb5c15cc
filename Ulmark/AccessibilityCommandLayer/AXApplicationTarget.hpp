#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "Platform/Core/PayloadEnum.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXCommandTargetError.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace ulmark {

// The one application a command's two selectors name: by identifier, by process id, or the
// focused application.
class AXApplicationTarget {
public:
    struct Identifier {
        std::string identifier;
        bool operator==(const Identifier&) const = default;
    };
    struct Process {
        std::int32_t pid;
        bool operator==(const Process&) const = default;
    };
    struct Focused {
        bool operator==(const Focused&) const = default;
    };

    static AXApplicationTarget identifier(std::string identifier) {
        return AXApplicationTarget(Identifier{std::move(identifier)});
    }
    static AXApplicationTarget process(std::int32_t pid) { return AXApplicationTarget(Process{pid}); }
    static AXApplicationTarget focused() { return AXApplicationTarget(Focused{}); }

    // Both selectors: a conflict, tested first. An identifier alone: empty is refused, exactly
    // "focused" is the focused application, anything else (untrimmed) an identifier. Neither:
    // the focused application. A pid alone: a process in 1...2147483647. Throws
    // AXCommandTargetError.
    AXApplicationTarget(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid);

    // "application '<identifier>'", "process <pid>" or "focused application".
    std::string description() const;

    PLATFORM_PAYLOAD_ACCESSORS(AXApplicationTarget, Identifier, Process, Focused)
};

// A target with its application element.
struct AXResolvedApplicationTarget {
    AXApplicationTarget target;
    Element element;
};

// Looks an application target up; called in the main domain and not kept.
using AXApplicationResolver = std::function<std::optional<Element>(const AXApplicationTarget&)>;

// The application element of a target: an identifier and the focused application ("focused")
// through the application lookup, a process through its application element. Main domain.
std::optional<Element> nativeApplicationElement(const AXApplicationTarget& for_);

// The target the selectors name with the element `using_` finds for it; without an element,
// applicationNotFound "Could not resolve <target>.". Nothing is logged.
std::variant<AXResolvedApplicationTarget, AXCommandTargetError>
resolveApplicationTarget(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid,
                         const AXApplicationResolver& using_);

} // namespace ulmark
