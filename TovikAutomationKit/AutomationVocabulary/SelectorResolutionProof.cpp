/*
 * Copies a selector proof with another chosen window, and carries the record to and from JSON.
 * Encoding and decoding use the same ten keys, so a field added to one side has to be added to the
 * other or a round trip loses it. Neither direction checks that the values agree with one another.
 */
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

SelectorResolutionProof SelectorResolutionProof::selecting(
    const std::optional<WindowMutationIdentity>& windowIdentity) const {
    // Digest, counts and precedence stay those of the original choice; nothing is recomputed for
    // the new window.
    SelectorResolutionProof copy = *this;
    copy.selectedWindowIdentity = windowIdentity;
    return copy;
}

void SelectorResolutionProof::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // The order of these calls is the order of the keys in the text, which a test compares
    // literally.
    object.encode("scope", scope);
    object.encode("normalizedSelector", normalizedSelector);
    object.encode("matchKind", matchKind);
    object.encode("matchPrecedence", matchPrecedence);
    object.encode("selectedProcessIdentity", selectedProcessIdentity);
    object.encodeIfPresent("selectedWindowIdentity", selectedWindowIdentity);
    object.encode("candidateSetSHA256", candidateSetSHA256);
    object.encode("candidateCount", candidateCount);
    object.encode("winningCandidateCount", winningCandidateCount);
    object.encode("hasWinningTie", hasWinningTie);
}

SelectorResolutionProof SelectorResolutionProof::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    SelectorResolutionProof proof;
    proof.scope = object.decode<Scope>("scope");
    proof.normalizedSelector = object.decode<std::string>("normalizedSelector");
    proof.matchKind = object.decode<MatchKind>("matchKind");
    // Read from the record, not derived from `matchKind`: a `windowID` proof written with 9 keeps
    // 9, though `precedence` gives 0.
    proof.matchPrecedence = object.decode<std::int64_t>("matchPrecedence");
    proof.selectedProcessIdentity = object.decode<ApplicationProcessIdentity>("selectedProcessIdentity");
    // A missing key and an explicit null both end as no window.
    proof.selectedWindowIdentity = object.decodeIfPresent<WindowMutationIdentity>("selectedWindowIdentity");
    proof.candidateSetSHA256 = object.decode<std::string>("candidateSetSHA256");
    proof.candidateCount = object.decode<std::int64_t>("candidateCount");
    proof.winningCandidateCount = object.decode<std::int64_t>("winningCandidateCount");
    proof.hasWinningTie = object.decode<bool>("hasWinningTie");
    return proof;
}

} // namespace tovik::automation
