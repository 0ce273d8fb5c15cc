#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Desktop/CodeRequirement.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// Reads code-signing facts about processes from the platform's code identity. Every function
// answers a value or nothing; none throws or logs: the callers choose the words.
//
// Each fact about another process is read twice around the checks (live hash, start
// identity), so a process that ends or is replaced meanwhile is refused rather than described
// with a mix of two processes' facts. The platform answers nothing about a process of another
// effective user, and without a configured anchor key no signature validates: both make every
// check below fail closed.
class TovikBridgeCodeSignatureIdentity {
public:
    // What a validation against the anchored requirement proved about a peer.
    struct ValidatedSigningIdentity {
        std::string signingIdentifier;
        std::string teamIdentifier;
        platform::Bytes codeDirectoryHash;
    };

    // The hash text of the code running in the calling process; nothing for any other process
    // id, and nothing when the platform has no hash for it.
    static std::optional<std::string> codeSignatureHash(std::int32_t processIdentifier);
    // The hash text of exactly that process generation: nothing unless its start identity is
    // the expected one both before and after the hash was read.
    static std::optional<std::string> codeSignatureHash(std::int32_t processIdentifier,
                                                        std::uint64_t expectedProcessStartIdentity);

    // The hash text of a peer that must run the signed executable at `executablePath` (its
    // resolved path): its live hash equals the validated signature's hash.
    static std::optional<std::string> validatedCodeSignatureHash(const TovikBridgePeerAuditIdentity& audit,
                                                                 std::uint64_t expectedProcessStartIdentity,
                                                                 const std::string& executablePath);
    // The same for a child that has not been reaped, found by its process id.
    static std::optional<std::string> validatedCodeSignatureHash(std::int32_t unreapedChildProcessIdentifier,
                                                                 std::uint64_t expectedProcessStartIdentity,
                                                                 const std::string& executablePath);

    // The 20 hash bytes of the process the audit token names, only while the token still
    // names the audited generation with the recorded numbers.
    static std::optional<platform::Bytes> liveCodeSignatureHash(const TovikBridgePeerAuditIdentity& audit);

    // The Team ID of the signature that the audited peer's executable carries, told without a
    // byte of the executable read: the signature verifies to a configured anchor and names the
    // executable's own size. It proves no more than that the peer could run signed code of that
    // team, so it is cheap enough to ask of every connection before anything costly is spent on
    // it; nothing for an unsigned peer, or one whose executable cannot be the signed one (a copy
    // of another program's signature beside a file of any other size).
    static std::optional<std::string> admissibleTeamIdentifier(const TovikBridgePeerAuditIdentity& audit);

    // The audited peer's signing information, reconciled with its live hash: identifier and
    // Team ID as validated against the anchored requirement, the unique entry the live hash.
    static std::optional<platform::Value> signingInformation(const TovikBridgePeerAuditIdentity& audit);

    // The requirement "identifier "<identifier>" and anchor apple generic and certificate
    // leaf[subject.OU] = "<team>"", compiled; nothing when either text breaks its character
    // rules (checked before anything is compiled).
    static std::optional<platform::codesign::Requirement> appleAnchoredRequirement(std::string_view identifier,
                                                                                  std::string_view teamIdentifier);

    // The calling process's own signing information after full validation.
    static std::optional<platform::Value> authenticatedCurrentProcessSigningInformation();

private:
    // Replaceable steps of the peer's signing information; only test support supplies others.
    friend struct TovikBridgeCodeSignatureIdentityTesting;
    using SystemCall = std::function<std::optional<platform::Bytes>(const TovikBridgePeerAuditIdentity&)>;
    using StaticSigningInformationProvider =
        std::function<std::optional<platform::Value>(const TovikBridgePeerAuditIdentity&)>;
    using AnchoredRequirementValidation =
        std::function<std::optional<ValidatedSigningIdentity>(const TovikBridgePeerAuditIdentity&)>;

    struct CodePair {
        platform::codesign::Code code;
        platform::codesign::StaticCode staticCode;
    };

    // A peer's code with the identifier and team its signature names (read, not validated) and
    // the anchored requirement for them.
    struct AnchoredCandidate {
        CodePair pair;
        std::string identifier;
        std::string teamIdentifier;
        platform::codesign::Requirement requirement;
    };
    static std::optional<AnchoredCandidate> anchoredCandidate(const TovikBridgePeerAuditIdentity& audit);

    // The 40-character lower-case text of a 20-byte hash; nothing for another length or an
    // all-zero hash, which is what a failed kernel reading leaves behind.
    static std::optional<std::string> hexString(std::span<const std::uint8_t> hash);

    static std::optional<platform::Bytes> liveCodeSignatureHash(const TovikBridgePeerAuditIdentity& audit,
                                                                const SystemCall& systemCall);
    static std::optional<platform::Value> signingInformation(
        const TovikBridgePeerAuditIdentity& audit, const SystemCall& systemCall,
        const StaticSigningInformationProvider& staticSigningInformationProvider,
        const AnchoredRequirementValidation& anchoredRequirementValidation);
    static std::optional<platform::Value> signingInformation(const platform::codesign::StaticCode& staticCode);
    static std::optional<CodePair> codePair(const TovikBridgePeerAuditIdentity& audit);
    static std::optional<CodePair> codePair(std::int32_t processIdentifier);
    static std::optional<ValidatedSigningIdentity> validatedAppleAnchoredSigningIdentity(
        const TovikBridgePeerAuditIdentity& audit);
    static std::optional<std::string> validatedLiveCodeSignatureHash(
        std::int32_t processIdentifier, std::uint64_t expectedProcessStartIdentity, const std::string& executablePath,
        const std::function<std::optional<std::string>()>& liveHash,
        const std::function<std::optional<CodePair>()>& selectedCode);
};

} // namespace tovik::bridge
