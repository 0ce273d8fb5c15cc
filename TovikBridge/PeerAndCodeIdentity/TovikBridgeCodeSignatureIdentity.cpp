/*
 * Answers what code a process runs by combining readings of its live hash with the signature its
 * executable carries. An audit identity or a process id goes through codePair to running code and
 * static code, signingInformation reads the signature's dictionary, and the backend validates it,
 * in most routes against a requirement built from the identifier and team that the dictionary
 * names. Hash and start identity readings are placed around the validation, so the order of the
 * steps is part of the result. No state is kept between calls: the backend is fetched where it is
 * needed, and a step that fails ends the call with nullopt.
 */
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

#include <unistd.h>

#include <algorithm>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/PeerToken.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::bridge {

namespace {

namespace codesign = platform::codesign;
using automation::SystemIdentityResolver;

// Bytes in a hash accepted here, which become 40 hex characters. A hash of another length counts
// as absent; it is never cut or padded.
constexpr std::size_t kHashLength = 20;

std::int32_t ownProcessIdentifier() { return static_cast<std::int32_t>(::getpid()); }

// Null covers both a missing key and an entry that holds no text, so callers need one check. The
// dictionary must outlive the pointer.
const std::string* signatureTextEntry(const platform::Value& information, std::string_view key) {
    const platform::Value* entry = information.find(key);
    return entry == nullptr ? nullptr : entry->stringValue();
}

const platform::Bytes* dataEntry(const platform::Value& information, std::string_view key) {
    const platform::Value* entry = information.find(key);
    return entry == nullptr ? nullptr : entry->dataValue();
}

// The length is checked here, so a 32-byte entry looks the same to callers as a missing one and
// never reaches a comparison with a live hash.
const platform::Bytes* uniqueHashEntry(const platform::Value& information) {
    const platform::Bytes* unique = dataEntry(information, codesign::kSecCodeInfoUnique);
    return unique != nullptr && unique->size() == kHashLength ? unique : nullptr;
}

// The identifier is pasted between quotes into requirement text without escaping, so a quote or a
// space must not get through. The ranges are plain ASCII and do not depend on the locale: the
// bytes of a letter such as ö fall outside them.
bool isIdentifierCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// Narrower than the identifier's rule: "TEAM-12345" and "TEAM.12345" are refused, though both
// would pass as identifiers.
bool isTeamCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The dictionary with the three reconciled entries replaced (or added).
platform::Value reconciled(const platform::Value& information, const std::string& identifier, const std::string& team,
                           const platform::Bytes& hash) {
    const std::pair<std::string_view, platform::Value> replacements[] = {
        {codesign::kSecCodeInfoIdentifier, platform::Value::string(identifier)},
        {codesign::kSecCodeInfoTeamIdentifier, platform::Value::string(team)},
        {codesign::kSecCodeInfoUnique, platform::Value::data(hash)},
    };
    platform::Value::Dictionary entries;
    // dictionaryValue is dereferenced unchecked; the caller has already refused information that
    // is not a dictionary.
    for (const auto& [key, value] : *information.dictionaryValue()) {
        const std::string* name = key.stringValue();
        // Old entries under the three keys are dropped before the new ones are appended, so no key
        // ends up twice, even if the input repeated it. Entries with a key that is not text are
        // kept as they are. The replaced entries move to the end, so the order of the input is not
        // preserved.
        const bool replaced = name != nullptr && std::any_of(std::begin(replacements), std::end(replacements),
                                                             [&](const auto& entry) { return entry.first == *name; });
        if (!replaced) entries.emplace_back(key, value);
    }
    for (const auto& [key, value] : replacements) entries.emplace_back(platform::Value::string(std::string(key)), value);
    return platform::Value::dictionary(std::move(entries));
}

} // namespace

// Also serves as the validity test for raw hashes: liveCodeSignatureHash calls it and keeps only
// whether it answered.
std::optional<std::string> TovikBridgeCodeSignatureIdentity::hexString(std::span<const std::uint8_t> hash) {
    if (hash.size() != kHashLength) return std::nullopt;
    // Without this, two failed readings would both be zero, compare equal and pass for agreement.
    if (std::all_of(hash.begin(), hash.end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
    return platform::crypto::hexEncode(hash);
}

std::optional<std::string> TovikBridgeCodeSignatureIdentity::codeSignatureHash(std::int32_t processIdentifier) {
    // Refused before the backend is asked. The calling process cannot end and have its id reused
    // while this runs, so no start identity is needed here.
    if (processIdentifier != ownProcessIdentifier()) return std::nullopt;
    const auto hash = codesign::backend()->liveHash(processIdentifier);
    if (!hash) return std::nullopt;
    return hexString(*hash);
}

std::optional<std::string> TovikBridgeCodeSignatureIdentity::codeSignatureHash(
    std::int32_t processIdentifier, std::uint64_t expectedProcessStartIdentity) {
    if (processIdentifier < 1) return std::nullopt;
    // The left side is optional: a start identity that cannot be read compares unequal to the
    // expected number and is refused by the same test.
    if (SystemIdentityResolver::processStartIdentity(processIdentifier) != expectedProcessStartIdentity)
        return std::nullopt;
    const auto hash = codesign::backend()->liveHash(processIdentifier);
    if (!hash) return std::nullopt;
    auto text = hexString(*hash);
    if (!text) return std::nullopt;
    // A process that ended and whose id was reused meanwhile has another start identity.
    if (SystemIdentityResolver::processStartIdentity(processIdentifier) != expectedProcessStartIdentity)
        return std::nullopt;
    return text;
}

std::optional<platform::Bytes> TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(
    const TovikBridgePeerAuditIdentity& audit) {
    // The hash is asked for by token rather than by process id, so the reading is tied to the
    // audited generation.
    return liveCodeSignatureHash(audit, [](const TovikBridgePeerAuditIdentity& audited) {
        return codesign::backend()->liveHash(audited.token);
    });
}

std::optional<platform::Bytes> TovikBridgeCodeSignatureIdentity::liveCodeSignatureHash(
    const TovikBridgePeerAuditIdentity& audit, const SystemCall& systemCall) {
    const auto token = platform::linux_::PeerToken::decode(audit.token);
    // The system call uses the token, while callers may use the recorded numbers, so both must
    // describe the same process first. A token with version 7 beside a recorded version 8 ends
    // here, before anything is read.
    if (!token || token->pid != audit.processIdentifier || token->pidVersion != audit.processIdentifierVersion ||
        token->euid != audit.effectiveUserIdentifier || audit.processIdentifier < 1)
        return std::nullopt;
    auto hash = systemCall(audit);
    // A wrong length or an all-zero hash is refused here, so callers may compare the bytes
    // directly.
    if (!hash || !hexString(*hash)) return std::nullopt;
    return hash;
}

std::optional<TovikBridgeCodeSignatureIdentity::AnchoredCandidate> TovikBridgeCodeSignatureIdentity::anchoredCandidate(
    const TovikBridgePeerAuditIdentity& audit) {
    // The identifier and team read below are only what the signature claims. Building the
    // requirement from them turns the later validity check into the question whether an anchored
    // signature really proves these two names.
    auto pair = codePair(audit);
    if (!pair) return std::nullopt;
    const auto information = signingInformation(pair->staticCode);
    if (!information) return std::nullopt;
    const std::string* identifier = signatureTextEntry(*information, codesign::kSecCodeInfoIdentifier);
    const std::string* team = signatureTextEntry(*information, codesign::kSecCodeInfoTeamIdentifier);
    if (identifier == nullptr || team == nullptr) return std::nullopt;
    auto requirement = appleAnchoredRequirement(*identifier, *team);
    if (!requirement) return std::nullopt;
    // The names are copied out because the pointers lead into the information, which ends with
    // this function.
    return AnchoredCandidate{std::move(*pair), *identifier, *team, std::move(*requirement)};
}

std::optional<std::string> TovikBridgeCodeSignatureIdentity::admissibleTeamIdentifier(
    const TovikBridgePeerAuditIdentity& audit) {
    const auto candidate = anchoredCandidate(audit);
    if (!candidate) return std::nullopt;
    const auto backend = codesign::backend();
    // Both flags leave file contents out, so success speaks for the signature and its names but
    // not for the bytes of the executable. Use validatedAppleAnchoredSigningIdentity where those
    // bytes matter.
    if (!backend->checkValidity(candidate->pair.staticCode,
                                codesign::kSecCSDoNotValidateExecutable | codesign::kSecCSDoNotValidateResources,
                                candidate->requirement))
        return std::nullopt;
    // Still the file the process runs: one put in its place meanwhile leaves the process running a
    // file no longer at that path.
    if (backend->copyStaticCode(candidate->pair.code) != candidate->pair.staticCode) return std::nullopt;
    return candidate->teamIdentifier;
}

std::optional<platform::Value> TovikBridgeCodeSignatureIdentity::signingInformation(
    const TovikBridgePeerAuditIdentity& audit) {
    // Supplies the real steps to the overload below, which holds the order and the comparisons.
    // Tests call that same overload with steps of their own.
    return signingInformation(
        audit,
        [](const TovikBridgePeerAuditIdentity& audited) { return codesign::backend()->liveHash(audited.token); },
        [](const TovikBridgePeerAuditIdentity& audited) -> std::optional<platform::Value> {
            // The pair is looked up here and once more inside the validation, so the two may in
            // principle see different files. The comparisons in the overload below tie their
            // results together.
            const auto pair = codePair(audited);
            if (!pair) return std::nullopt;
            return signingInformation(pair->staticCode);
        },
        [](const TovikBridgePeerAuditIdentity& audited) { return validatedAppleAnchoredSigningIdentity(audited); });
}

// The order is live hash, static information, validation, live hash. An answer needs all four
// hashes to be equal: first live, the unique entry, the validated one and second live.
std::optional<platform::Value> TovikBridgeCodeSignatureIdentity::signingInformation(
    const TovikBridgePeerAuditIdentity& audit, const SystemCall& systemCall,
    const StaticSigningInformationProvider& staticSigningInformationProvider,
    const AnchoredRequirementValidation& anchoredRequirementValidation) {
    const auto firstLive = liveCodeSignatureHash(audit, systemCall);
    if (!firstLive) return std::nullopt;
    const auto information = staticSigningInformationProvider(audit);
    // A dictionary is required here because reconciled dereferences it without a check.
    if (!information || !information->dictionaryValue()) return std::nullopt;
    const platform::Bytes* unique = uniqueHashEntry(*information);
    const std::string* identifier = signatureTextEntry(*information, codesign::kSecCodeInfoIdentifier);
    const std::string* team = signatureTextEntry(*information, codesign::kSecCodeInfoTeamIdentifier);
    if (unique == nullptr || identifier == nullptr || team == nullptr) return std::nullopt;
    // The signature is only worth validating when it describes the code that runs.
    std::optional<ValidatedSigningIdentity> validated;
    // On a mismatch validated stays empty and the last check refuses. The second reading still
    // takes place.
    if (*unique == *firstLive) validated = anchoredRequirementValidation(audit);
    // Must come after the validation: a reading taken earlier would miss a process that changed
    // while the signature was being checked.
    const auto secondLive = liveCodeSignatureHash(audit, systemCall);
    if (!secondLive || *secondLive != *firstLive) return std::nullopt;
    // The validation read the signature for itself, so its names and hash are compared with the
    // information read before it. A team of TEAMB12345 there against TEAMA12345 here gives
    // nothing.
    if (!validated || validated->signingIdentifier != *identifier || validated->teamIdentifier != *team ||
        validated->codeDirectoryHash != *unique || validated->codeDirectoryHash != *secondLive)
        return std::nullopt;
    return reconciled(*information, validated->signingIdentifier, validated->teamIdentifier, *secondLive);
}

std::optional<platform::Value> TovikBridgeCodeSignatureIdentity::signingInformation(
    const codesign::StaticCode& staticCode) {
    auto information = codesign::backend()->copySigningInformation(staticCode);
    // Callers can rely on an answer being a dictionary.
    if (!information || !information->dictionaryValue()) return std::nullopt;
    return information;
}

std::optional<TovikBridgeCodeSignatureIdentity::CodePair> TovikBridgeCodeSignatureIdentity::codePair(
    const TovikBridgePeerAuditIdentity& audit) {
    const auto backend = codesign::backend();
    // Starts from the token and derives the static code from the running code, so no path from the
    // caller is involved.
    const auto code = backend->copyGuestWithToken(audit.token);
    if (!code) return std::nullopt;
    auto staticCode = backend->copyStaticCode(*code);
    if (!staticCode) return std::nullopt;
    return CodePair{*code, std::move(*staticCode)};
}

std::optional<TovikBridgeCodeSignatureIdentity::CodePair> TovikBridgeCodeSignatureIdentity::codePair(
    std::int32_t processIdentifier) {
    const auto backend = codesign::backend();
    // A bare process id can be reused, so this lookup proves no generation by itself. Its caller
    // goes through validatedLiveCodeSignatureHash, which checks the start identity before and
    // after.
    const auto code = backend->copyGuest(processIdentifier);
    if (!code) return std::nullopt;
    auto staticCode = backend->copyStaticCode(*code);
    if (!staticCode) return std::nullopt;
    return CodePair{*code, std::move(*staticCode)};
}

std::optional<codesign::Requirement> TovikBridgeCodeSignatureIdentity::appleAnchoredRequirement(
    std::string_view identifier, std::string_view teamIdentifier) {
    // all_of is true for an empty range, so emptiness needs a test of its own, here and for the
    // team.
    if (identifier.empty() || !std::all_of(identifier.begin(), identifier.end(), isIdentifierCharacter))
        return std::nullopt;
    if (teamIdentifier.empty() || !std::all_of(teamIdentifier.begin(), teamIdentifier.end(), isTeamCharacter))
        return std::nullopt;
    const std::string text = "identifier \"" + std::string(identifier) +
                             "\" and anchor apple generic and certificate leaf[subject.OU] = \"" +
                             std::string(teamIdentifier) + "\"";
    return codesign::Requirement::make(text);
}

std::optional<TovikBridgeCodeSignatureIdentity::ValidatedSigningIdentity>
TovikBridgeCodeSignatureIdentity::validatedAppleAnchoredSigningIdentity(const TovikBridgePeerAuditIdentity& audit) {
    const auto candidate = anchoredCandidate(audit);
    if (!candidate) return std::nullopt;
    const auto* pair = &candidate->pair;
    const std::string* identifier = &candidate->identifier;
    const std::string* team = &candidate->teamIdentifier;
    const auto backend = codesign::backend();
    // Both sides must meet the requirement: the code that runs and the file it came from. Only
    // resources are left out for the file, so unlike admissibleTeamIdentifier this check includes
    // the executable.
    if (!backend->checkValidity(pair->code, candidate->requirement) ||
        !backend->checkValidity(pair->staticCode, codesign::kSecCSDoNotValidateResources, candidate->requirement))
        return std::nullopt;
    // The candidate's names were read before the validity check. Reading again afterwards and
    // comparing makes sure that the hash returned belongs to a signature with the names that were
    // validated.
    const auto second = signingInformation(pair->staticCode);
    if (!second) return std::nullopt;
    const std::string* secondIdentifier = signatureTextEntry(*second, codesign::kSecCodeInfoIdentifier);
    const std::string* secondTeam = signatureTextEntry(*second, codesign::kSecCodeInfoTeamIdentifier);
    const platform::Bytes* unique = uniqueHashEntry(*second);
    if (secondIdentifier == nullptr || *secondIdentifier != *identifier || secondTeam == nullptr ||
        *secondTeam != *team || unique == nullptr)
        return std::nullopt;
    return ValidatedSigningIdentity{*identifier, *team, *unique};
}

// Shared by the audit and the child routes, which differ only in how they read the live hash and
// find the code. Start identity is the outermost pair of readings and live hash the next, with the
// signature checks between them.
std::optional<std::string> TovikBridgeCodeSignatureIdentity::validatedLiveCodeSignatureHash(
    std::int32_t processIdentifier, std::uint64_t expectedProcessStartIdentity, const std::string& executablePath,
    const std::function<std::optional<std::string>()>& liveHash,
    const std::function<std::optional<CodePair>()>& selectedCode) {
    if (processIdentifier < 1 ||
        SystemIdentityResolver::processStartIdentity(processIdentifier) != expectedProcessStartIdentity)
        return std::nullopt;
    const auto firstLive = liveHash();
    if (!firstLive) return std::nullopt;
    const auto pair = selectedCode();
    if (!pair) return std::nullopt;
    // No requirement is passed, so identifier and team play no part here: this route identifies
    // the code by its path and hash.
    if (!codesign::backend()->checkValidity(pair->staticCode, codesign::kSecCSDefaultFlags, std::nullopt))
        return std::nullopt;
    const auto information = signingInformation(pair->staticCode);
    if (!information) return std::nullopt;
    const platform::Value* mainExecutable = information->find(codesign::kSecCodeInfoMainExecutable);
    const std::string* urlText = mainExecutable == nullptr ? nullptr : mainExecutable->urlValue();
    if (urlText == nullptr) return std::nullopt;
    const auto url = platform::Url::make(*urlText);
    // Only the signature's path is resolved; executablePath is compared as given. A caller passing
    // a symlink gets nothing, even when the link leads to the right file.
    if (!url || !url->isFileURL() || platform::fs::resolvingSymlinksInPath(url->path()) != executablePath)
        return std::nullopt;
    const platform::Bytes* unique = uniqueHashEntry(*information);
    // hexString answers an optional, but firstLive is known to hold a text here, so an unusable
    // hash cannot match it.
    if (unique == nullptr || hexString(*unique) != firstLive) return std::nullopt;
    if (liveHash() != firstLive) return std::nullopt;
    if (SystemIdentityResolver::processStartIdentity(processIdentifier) != expectedProcessStartIdentity)
        return std::nullopt;
    return firstLive;
}

std::optional<std::string> TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(
    const TovikBridgePeerAuditIdentity& audit, std::uint64_t expectedProcessStartIdentity,
    const std::string& executablePath) {
    // The lambdas hold the audit by reference, which is sound because both run before this call
    // returns.
    return validatedLiveCodeSignatureHash(
        audit.processIdentifier, expectedProcessStartIdentity, executablePath,
        [&audit]() -> std::optional<std::string> {
            const auto hash = liveCodeSignatureHash(audit);
            if (!hash) return std::nullopt;
            return hexString(*hash);
        },
        [&audit] { return codePair(audit); });
}

std::optional<std::string> TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(
    std::int32_t unreapedChildProcessIdentifier, std::uint64_t expectedProcessStartIdentity,
    const std::string& executablePath) {
    // The kernel does not give a child's process id to another process until the child is reaped,
    // which lets a bare id stand in for an audit token. Reaping the child during this call would
    // end that guarantee.
    return validatedLiveCodeSignatureHash(
        unreapedChildProcessIdentifier, expectedProcessStartIdentity, executablePath,
        [&] { return codeSignatureHash(unreapedChildProcessIdentifier, expectedProcessStartIdentity); },
        [&] { return codePair(unreapedChildProcessIdentifier); });
}

std::optional<platform::Value> TovikBridgeCodeSignatureIdentity::authenticatedCurrentProcessSigningInformation() {
    const std::int32_t processIdentifier = ownProcessIdentifier();
    // Kept to be compared at the very end, as the outermost of the paired readings.
    const auto startIdentity = SystemIdentityResolver::processStartIdentity(processIdentifier);
    if (!startIdentity) return std::nullopt;
    const auto ownHash = codeSignatureHash(processIdentifier);
    if (!ownHash) return std::nullopt;

    const auto backend = codesign::backend();
    const auto code = backend->copySelf();
    if (!code) return std::nullopt;
    const auto staticCode = backend->copyStaticCode(*code);
    if (!staticCode) return std::nullopt;
    const auto first = signingInformation(*staticCode);
    if (!first) return std::nullopt;
    const std::string* identifier = signatureTextEntry(*first, codesign::kSecCodeInfoIdentifier);
    const std::string* team = signatureTextEntry(*first, codesign::kSecCodeInfoTeamIdentifier);
    const platform::Bytes* unique = dataEntry(*first, codesign::kSecCodeInfoUnique);
    // The unique entry needs no separate length check: hexString answers nothing for a wrong
    // length, and nothing cannot equal ownHash.
    if (identifier == nullptr || team == nullptr || unique == nullptr || hexString(*unique) != ownHash)
        return std::nullopt;

    const auto requirement = appleAnchoredRequirement(*identifier, *team);
    // The file's executable is included and only its resources are skipped, as for a peer.
    if (!requirement || !backend->checkValidity(*code, requirement) ||
        !backend->checkValidity(*staticCode, codesign::kSecCSDoNotValidateResources, requirement))
        return std::nullopt;

    // This later reading is the one returned. It needs no reconciling, since its identifier, team
    // and hash are each compared with the validated names and the own hash first.
    auto second = signingInformation(*staticCode);
    if (!second) return std::nullopt;
    const std::string* secondIdentifier = signatureTextEntry(*second, codesign::kSecCodeInfoIdentifier);
    const std::string* secondTeam = signatureTextEntry(*second, codesign::kSecCodeInfoTeamIdentifier);
    const platform::Bytes* secondUnique = dataEntry(*second, codesign::kSecCodeInfoUnique);
    if (secondIdentifier == nullptr || *secondIdentifier != *identifier || secondTeam == nullptr ||
        *secondTeam != *team || secondUnique == nullptr || hexString(*secondUnique) != ownHash)
        return std::nullopt;

    // Closes the readings in reverse order: hash first, then start identity.
    if (codeSignatureHash(processIdentifier) != ownHash) return std::nullopt;
    if (SystemIdentityResolver::processStartIdentity(processIdentifier) != startIdentity) return std::nullopt;
    return second;
}

} // namespace tovik::bridge
