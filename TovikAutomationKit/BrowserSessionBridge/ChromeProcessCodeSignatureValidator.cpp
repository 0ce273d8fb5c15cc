/*
 * Judges a running process by nested steps, where a failing step ends the check with no identity.
 * The validate callable made by live runs liveValidate, which reads the process's start identity
 * before and after calling liveIdentity. That one in turn reads the signing information before and
 * after two validity checks against a requirement built from the expected identifier and team. The
 * order matters: a changed process or signature shows only because the second readings come after
 * the checks.
 */
#include "TovikAutomationKit/BrowserSessionBridge/ChromeProcessCodeSignatureValidator.hpp"

#include <algorithm>

#include "Platform/Desktop/Backends.hpp"

namespace tovik::automation {

namespace codesign = platform::codesign;

namespace {

// Spelled out as ASCII ranges, so the locale has no say and the bytes of a non-ASCII UTF-8
// character fail.
bool isAsciiLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The text ends up between quotes in the requirement, so a quote, backslash or space must fail
// here. Empty text needs its own test, because all_of is true for an empty range.
bool isPlainSigningIdentifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
    });
}

// Stricter than the signing identifier: 9z passes, while A- and A. fail.
bool isPlainTeamIdentifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiLetterOrDigit);
}

} // namespace

// Built once, on first use, and deliberately never deleted, so the reference stays usable even
// while other statics are being destroyed.
const ChromeProcessCodeSignatureValidator& ChromeProcessCodeSignatureValidator::live() {
    static const auto* validator = new ChromeProcessCodeSignatureValidator(
        [](std::int32_t processIdentifier, std::uint64_t processStartIdentity,
           ChromeChannelIdentity channel) {
            return liveValidate(*codesign::backend(), *platform::process::backend(), processIdentifier,
                                processStartIdentity, channel);
        });
    return *validator;
}

// The callable shares ownership of both backends, so they live as long as the validator or a copy
// of it does.
ChromeProcessCodeSignatureValidator
ChromeProcessCodeSignatureValidator::live(std::shared_ptr<codesign::Backend> codeSigning,
                                          std::shared_ptr<platform::process::Backend> processes) {
    return ChromeProcessCodeSignatureValidator(
        [codeSigning = std::move(codeSigning),
         processes = std::move(processes)](std::int32_t processIdentifier, std::uint64_t processStartIdentity,
                                           ChromeChannelIdentity channel) {
            return liveValidate(*codeSigning, *processes, processIdentifier, processStartIdentity, channel);
        });
}

std::optional<ChromeProcessCodeSignatureValidator::Identity>
ChromeProcessCodeSignatureValidator::liveValidate(codesign::Backend& codeSigning,
                                                  platform::process::Backend& processes,
                                                  std::int32_t processIdentifier,
                                                  std::uint64_t processStartIdentity,
                                                  ChromeChannelIdentity channel) {
    // Zero stands for an unknown start, so it must never match anything; these values are refused
    // before a backend is asked.
    if (processIdentifier < 1 || processStartIdentity == 0)
        return std::nullopt;
    // An absent reading compares unequal to a number, so a process that is already gone fails here
    // too.
    if (processes.startIdentity(processIdentifier) != processStartIdentity)
        return std::nullopt;
    const std::string_view expectedIdentifier = bundleIdentifier(channel);
    auto identity =
        liveIdentity(codeSigning, processIdentifier, expectedIdentifier, googleChromeTeamIdentifier);
    // The requirement constrains what the backend validated; the facts handed to the caller come
    // from a separate reading, so they are compared in their own right.
    if (!identity || identity->identifier != expectedIdentifier ||
        identity->teamIdentifier != googleChromeTeamIdentifier || identity->codeDirectoryHash.empty())
        return std::nullopt;
    // The process must not have been replaced while its signature was checked.
    if (processes.startIdentity(processIdentifier) != processStartIdentity)
        return std::nullopt;
    return identity;
}

std::optional<ChromeProcessCodeSignatureValidator::Identity>
ChromeProcessCodeSignatureValidator::liveIdentity(codesign::Backend& codeSigning,
                                                  std::int32_t processIdentifier, std::string_view identifier,
                                                  std::string_view teamIdentifier) {
    const auto code = codeSigning.copyGuest(processIdentifier);
    if (!code)
        return std::nullopt;
    const auto requirement = appleAnchoredRequirement(identifier, teamIdentifier);
    if (!requirement)
        return std::nullopt;
    const auto staticCode = codeSigning.copyStaticCode(*code);
    if (!staticCode)
        return std::nullopt;
    // Taken before the validity checks so that the reading after them has something to be compared
    // with. A missing second reading also counts as a difference.
    auto first = signingInformation(codeSigning, *staticCode);
    if (!first)
        return std::nullopt;
    if (!codeSigning.checkValidity(*code, requirement))
        return std::nullopt;
    // The flag leaves the bundle's resource files out, so this covers the code on disk and not the
    // files around it.
    if (!codeSigning.checkValidity(*staticCode, codesign::kSecCSDoNotValidateResources, requirement))
        return std::nullopt;
    // The signature on disk must be the one that was just validated.
    if (signingInformation(codeSigning, *staticCode) != first)
        return std::nullopt;
    return first;
}

std::optional<ChromeProcessCodeSignatureValidator::Identity>
ChromeProcessCodeSignatureValidator::signingInformation(codesign::Backend& codeSigning,
                                                        const codesign::StaticCode& code) {
    const auto information = codeSigning.copySigningInformation(code);
    const auto* entries = information ? information->dictionaryValue() : nullptr;
    // A single key that is not text makes the whole dictionary unacceptable, even if the three
    // needed entries are there.
    if (entries == nullptr || !std::all_of(entries->begin(), entries->end(),
                                           [](const auto& entry) { return entry.first.stringValue(); }))
        return std::nullopt;
    const auto* identifier = information->find(codesign::kSecCodeInfoIdentifier);
    const auto* teamIdentifier = information->find(codesign::kSecCodeInfoTeamIdentifier);
    const auto* unique = information->find(codesign::kSecCodeInfoUnique);
    if (identifier == nullptr || teamIdentifier == nullptr || unique == nullptr)
        return std::nullopt;
    const auto* identifierText = identifier->stringValue();
    const auto* teamText = teamIdentifier->stringValue();
    const auto* hash = unique->dataValue();
    // Two empty hashes would compare equal and so hide a change between the readings.
    if (identifierText == nullptr || teamText == nullptr || hash == nullptr || hash->empty())
        return std::nullopt;
    return Identity{*identifierText, *teamText, *hash};
}

std::optional<codesign::Requirement>
ChromeProcessCodeSignatureValidator::appleAnchoredRequirement(std::string_view identifier,
                                                              std::string_view teamIdentifier) {
    if (!isPlainSigningIdentifier(identifier) || !isPlainTeamIdentifier(teamIdentifier))
        return std::nullopt;
    // Apple puts the team identifier in the leaf certificate's OU. The anchor clause is needed
    // beside it, since another issuer could write the same OU. For beta the text starts with
    // identifier "com.google.Chrome.beta".
    const std::string text = "identifier \"" + std::string(identifier) +
                             "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
                             std::string(teamIdentifier) + "\"";
    return codesign::Requirement::make(text);
}

} // namespace tovik::automation
