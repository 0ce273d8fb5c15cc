#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

namespace tovik::automation {

// The one target every source of a mutation agrees on: a process generation, or an exact window
// of one. Never the foreground.
class DesktopTargetIdentity {
public:
    // One source's claim about the target; every part may be absent.
    struct Evidence {
        std::optional<std::int32_t> processIdentifier;
        std::optional<ApplicationProcessIdentity> processIdentity;
        std::optional<std::int64_t> windowID;
        std::optional<WindowMutationIdentity> windowIdentity;
        std::optional<platform::Rect> windowBounds;
        std::optional<FocusedElementIdentity> focusedElement;

        Evidence() = default;
        Evidence(std::optional<std::int32_t> processIdentifier_,
                 std::optional<ApplicationProcessIdentity> processIdentity_,
                 std::optional<std::int64_t> windowID_, std::optional<WindowMutationIdentity> windowIdentity_,
                 std::optional<platform::Rect> windowBounds_,
                 std::optional<FocusedElementIdentity> focusedElement_)
            : processIdentifier(processIdentifier_), processIdentity(processIdentity_), windowID(windowID_),
              windowIdentity(std::move(windowIdentity_)), windowBounds(windowBounds_),
              focusedElement(std::move(focusedElement_)) {}
        // What an identity claims, so that it can be merged with other claims.
        explicit Evidence(const DesktopTargetIdentity& target);

        friend bool operator==(const Evidence&, const Evidence&) = default;
    };

    // The compact JSON form of an identity.
    struct Projection {
#define TOVIK_TARGET_PROJECTION_KIND_CASES(X) X(process, "process") X(window, "window")
        PLATFORM_NESTED_ENUM(Kind, TOVIK_TARGET_PROJECTION_KIND_CASES)
#undef TOVIK_TARGET_PROJECTION_KIND_CASES

        Kind kind = Kind::process;
        std::int32_t processIdentifier = 0;
        // The whole unsigned 64-bit start identity in decimal, which JSON numbers cannot carry
        // exactly everywhere.
        std::string processStartIdentityDecimal;
        std::optional<std::int64_t> windowID;

        Projection(Kind kind_, std::int32_t processIdentifier_, std::string processStartIdentityDecimal_,
                   std::optional<std::int64_t> windowID_)
            : kind(kind_), processIdentifier(processIdentifier_),
              processStartIdentityDecimal(std::move(processStartIdentityDecimal_)), windowID(windowID_) {}
        explicit Projection(const DesktopTargetIdentity& identity);

        friend bool operator==(const Projection&, const Projection&) = default;

        static constexpr std::string_view typeName = "Projection";
        void encode(platform::json::Encoder& encoder) const;
        static Projection decode(const platform::json::Decoder& decoder);
    };

    // A process generation; refuses a process id below 1 (the start identity is judged only when
    // claims are merged).
    explicit DesktopTargetIdentity(ApplicationProcessIdentity processIdentity);
    explicit DesktopTargetIdentity(UIAutomationTarget::ExactWindow exactWindow);

    const UIAutomationTarget& target() const {
        return target_;
    }

    // The process generation: a process target's identity, or an exact window's owner.
    ApplicationProcessIdentity processIdentity() const;
    std::optional<UIAutomationTarget::ExactWindow> exactWindow() const {
        return target_.exactWindow();
    }
    Projection projection() const {
        return Projection(*this);
    }

    // This identity merged with `other`; throws `DesktopTargetIdentityError` when they contradict.
    DesktopTargetIdentity coalescing(const DesktopTargetIdentity& other) const;

    friend bool operator==(const DesktopTargetIdentity&, const DesktopTargetIdentity&) = default;

private:
    UIAutomationTarget target_;
};

} // namespace tovik::automation
