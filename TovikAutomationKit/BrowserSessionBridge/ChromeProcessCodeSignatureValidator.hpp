#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/CodeRequirement.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "TovikFoundation/SharedVocabulary/ChromeChannelIdentity.hpp"

namespace tovik::automation {

// Proves that one exact process generation is a genuine Google Chrome of an expected channel:
// anchored code signature of Google's team with the channel's identifier, valid running and
// static code, and neither the process nor its signing information changed during the checks.
// Stateless; `validate` may be called from any thread and blocks for the signature checks.
// Every failure is an absent identity, never reported.
struct ChromeProcessCodeSignatureValidator {
    struct Identity {
        std::string identifier;
        std::string teamIdentifier;
        platform::Bytes codeDirectoryHash;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    using Validate = std::function<std::optional<Identity>(
        std::int32_t processIdentifier, std::uint64_t processStartIdentity, ChromeChannelIdentity channel)>;

    static constexpr std::string_view googleChromeTeamIdentifier = "EQHXZ8M8AV";

    explicit ChromeProcessCodeSignatureValidator(Validate substitute) : validate(std::move(substitute)) {}

    // The live check against the installed code-signing and process backends, looked up at each
    // call.
    static const ChromeProcessCodeSignatureValidator& live();
    // The live check against the given backends: the code-signing backend decides which anchor
    // keys a team certificate must chain to.
    static ChromeProcessCodeSignatureValidator live(std::shared_ptr<platform::codesign::Backend> codeSigning,
                                                    std::shared_ptr<platform::process::Backend> processes);

    Validate validate;

private:
    friend struct ChromeProcessCodeSignatureValidatorTesting;

    static std::optional<Identity> liveValidate(platform::codesign::Backend& codeSigning,
                                                platform::process::Backend& processes,
                                                std::int32_t processIdentifier,
                                                std::uint64_t processStartIdentity,
                                                ChromeChannelIdentity channel);
    static std::optional<Identity> liveIdentity(platform::codesign::Backend& codeSigning,
                                                std::int32_t processIdentifier, std::string_view identifier,
                                                std::string_view teamIdentifier);
    static std::optional<Identity> signingInformation(platform::codesign::Backend& codeSigning,
                                                      const platform::codesign::StaticCode& code);
    // Nothing unless both values are of the plain characters that cannot change the
    // requirement's meaning.
    static std::optional<platform::codesign::Requirement>
    appleAnchoredRequirement(std::string_view identifier, std::string_view teamIdentifier);
};

} // namespace tovik::automation
