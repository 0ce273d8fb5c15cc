#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::codesign {

// A compiled code requirement. The language knows three clauses, joined by "and" in any order,
// each at most once:
//
//   identifier "<text>"                        the code's identifier is exactly <text>
//   anchor apple generic                       the team certificate chains to a configured
//                                              anchor key (never to a vendor root)
//   certificate leaf[subject.OU] = "<text>"    the team certificate names the Team ID <text>
//
// Quoted texts take the escapes \\ and \". Any other text does not compile.
class Requirement {
public:
    [[nodiscard]] static std::optional<Requirement> make(std::string_view text);

    const std::optional<std::string>& identifier() const { return identifier_; }
    const std::optional<std::string>& teamIdentifier() const { return teamIdentifier_; }
    bool requiresAnchor() const { return requiresAnchor_; }

    bool operator==(const Requirement&) const = default;

private:
    Requirement() = default;
    std::optional<std::string> identifier_;
    std::optional<std::string> teamIdentifier_;
    bool requiresAnchor_ = false;
};

} // namespace platform::codesign
