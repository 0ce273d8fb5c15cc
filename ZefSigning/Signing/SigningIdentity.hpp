#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Error.hpp"

namespace zef::signing {

// The running program's own signature could not be read or does not prove who signed it.
// Carries no detail: whatever went wrong, the remedy for the user is the same.
class SigningError : public platform::Error {
public:
    std::optional<std::string> errorDescription() const override {
        return "Native desktop tools require Zef and its bundled client to be signed with an Apple "
               "Development or Developer ID identity.";
    }
};

// Identifier and Team ID of the running program's verified signature. The client trusts only
// hosts of this team, and the host library admits only clients of it, so the team is never
// built in: it is read from the signature on every call.
class SigningIdentity {
public:
    // Reads the running program's signature, proves it against a requirement naming exactly
    // the identifier and team just read, and returns both. Throws SigningError on any failure.
    static SigningIdentity current();

    const std::string& identifier() const { return identifier_; }
    const std::string& team() const { return team_; }

    // The requirement text that pins `identifier` and `team` to a signature chaining to a
    // trusted anchor.
    static std::string requirementText(std::string_view identifier, std::string_view team);

    friend bool operator==(const SigningIdentity&, const SigningIdentity&) = default;

private:
    SigningIdentity(std::string identifier, std::string team)
        : identifier_(std::move(identifier)), team_(std::move(team)) {}

    std::string identifier_;
    std::string team_;
};

} // namespace zef::signing
