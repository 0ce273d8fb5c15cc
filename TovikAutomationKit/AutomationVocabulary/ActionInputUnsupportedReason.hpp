#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// Why an accessibility route cannot carry an input at all. Callers fall back to event synthesis
// on it, so it is an error of its own as well as a payload of ActionInputError; coded in JSON as
// its raw text.
class ActionInputUnsupportedReason : public platform::Error {
public:
#define TOVIK_ACTION_INPUT_UNSUPPORTED_REASON_CASES(X)                                                       \
    X(actionUnsupported, "actionUnsupported") X(attributeUnsupported, "attributeUnsupported")                 \
        X(valueNotSettable, "valueNotSettable") X(secureValueNotAllowed, "secureValueNotAllowed")             \
            X(menuShortcutUnavailable, "menuShortcutUnavailable") X(missingElement, "missingElement")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_ACTION_INPUT_UNSUPPORTED_REASON_CASES)
#undef TOVIK_ACTION_INPUT_UNSUPPORTED_REASON_CASES

    static ActionInputUnsupportedReason actionUnsupported() { return ActionInputUnsupportedReason(Kind::actionUnsupported); }
    static ActionInputUnsupportedReason attributeUnsupported() {
        return ActionInputUnsupportedReason(Kind::attributeUnsupported);
    }
    static ActionInputUnsupportedReason valueNotSettable() { return ActionInputUnsupportedReason(Kind::valueNotSettable); }
    static ActionInputUnsupportedReason secureValueNotAllowed() {
        return ActionInputUnsupportedReason(Kind::secureValueNotAllowed);
    }
    static ActionInputUnsupportedReason menuShortcutUnavailable() {
        return ActionInputUnsupportedReason(Kind::menuShortcutUnavailable);
    }
    static ActionInputUnsupportedReason missingElement() { return ActionInputUnsupportedReason(Kind::missingElement); }

    explicit ActionInputUnsupportedReason(Kind kind) : kind_(kind) {}
    // The reason named by an exact raw value; nothing for any other text.
    [[nodiscard]] static std::optional<ActionInputUnsupportedReason> make(std::string_view rawValue);

    Kind kind() const { return kind_; }
    std::string_view rawValue() const { return platform::rawValue(kind_); }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(platform::caseIndex(kind_)); }

    friend bool operator==(const ActionInputUnsupportedReason& a, const ActionInputUnsupportedReason& b) {
        return a.kind_ == b.kind_;
    }

    static constexpr std::string_view typeName = "ActionInputUnsupportedReason";
    void encode(platform::json::Encoder& encoder) const;
    static ActionInputUnsupportedReason decode(const platform::json::Decoder& decoder);

private:
    Kind kind_;
};

} // namespace tovik::automation

template <>
struct std::hash<tovik::automation::ActionInputUnsupportedReason> {
    std::size_t operator()(const tovik::automation::ActionInputUnsupportedReason& reason) const noexcept {
        return std::hash<tovik::automation::ActionInputUnsupportedReason::Kind>{}(reason.kind());
    }
};
