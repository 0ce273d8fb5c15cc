/*
 * Records which desktop leaf a selector resolved to, sealed by a SHA-256 over the fields that
 * identify that leaf. Evidence built in code derives its match precedence and leaf digest, whereas
 * evidence read from JSON keeps the decoded values so that they can be compared with freshly
 * derived ones. Both paths end in the same validation, which throws for the first and reports
 * corrupted JSON for the second. The leaf digest leaves out the selector and the match outcome, so
 * one leaf can be described again for another selector without changing its digest.
 */
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

#include <bit>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik {

namespace {

// The 64-bit pattern of a coordinate, so that the digest tells -0.0 from 0.0 and never
// depends on how a real number is printed.
std::string bitPattern(double value) { return fmt::format("{:016x}", std::bit_cast<std::uint64_t>(value)); }

// Digests are compared as plain strings, so only one spelling is accepted: exactly 64 characters,
// digits and lowercase a to f. An uppercase digest is refused even though it names the same bytes.
bool isCanonicalDigest(const std::string& digest) {
    if (digest.size() != 64) return false;
    for (const char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Leaf and candidate digests both come from here, so a change to the framing or the hex form makes
// previously encoded leaf digests fail validation. The hex must stay lowercase to satisfy
// isCanonicalDigest.
std::string framedSHA256(const std::vector<std::string>& texts) {
    return platform::crypto::hexEncode(platform::crypto::SHA256::framed(texts));
}

} // namespace

// Every field as given, for the reader, which keeps the decoded precedence and digest.
struct DesktopSelectedLeafEvidence::Fields {
    Kind kind;
    std::string normalizedSelector;
    MatchKind matchKind;
    // Follows from matchKind, yet is carried separately so that validation can notice a decoded
    // value that disagrees.
    std::int64_t matchPrecedence;
    DesktopActionTargetReceipt selectedTargetReceipt;
    std::int64_t selectedIndex;
    std::string selectedTitle;
    std::optional<std::string> selectedIdentifier;
    std::string selectedRole;
    std::optional<std::string> selectedSubrole;
    platform::Rect selectedFrame;
    // Empty when the fields come from the public constructor, which fills in the digest once the
    // other members are set.
    std::string selectedLeafSHA256;
    std::string candidateSetSHA256;
    std::int64_t candidateCount;
    std::int64_t winningCandidateCount;
    bool hasWinningTie;
};

// Moves the fields in without checking anything; whoever calls this must validate the result
// before handing it out.
DesktopSelectedLeafEvidence::DesktopSelectedLeafEvidence(Fields fields)
    : kind_(fields.kind),
      normalizedSelector_(std::move(fields.normalizedSelector)),
      matchKind_(fields.matchKind),
      matchPrecedence_(fields.matchPrecedence),
      selectedTargetReceipt_(fields.selectedTargetReceipt),
      selectedIndex_(fields.selectedIndex),
      selectedTitle_(std::move(fields.selectedTitle)),
      selectedIdentifier_(std::move(fields.selectedIdentifier)),
      selectedRole_(std::move(fields.selectedRole)),
      selectedSubrole_(std::move(fields.selectedSubrole)),
      selectedFrame_(fields.selectedFrame),
      selectedLeafSHA256_(std::move(fields.selectedLeafSHA256)),
      candidateSetSHA256_(std::move(fields.candidateSetSHA256)),
      candidateCount_(fields.candidateCount),
      winningCandidateCount_(fields.winningCandidateCount),
      hasWinningTie_(fields.hasWinningTie) {}

// The precedence is computed from matchKind rather than accepted from the caller. Fields is filled
// by position, so the order of this list has to follow the order of its declarations; several
// neighbours share a type, and the compiler would not notice a swap. Throws when the finished
// evidence does not validate.
DesktopSelectedLeafEvidence::DesktopSelectedLeafEvidence(
    Kind kind, std::string normalizedSelector, MatchKind matchKind, DesktopActionTargetReceipt selectedTargetReceipt,
    std::int64_t selectedIndex, std::string selectedTitle, std::optional<std::string> selectedIdentifier,
    std::string selectedRole, std::optional<std::string> selectedSubrole, platform::Rect selectedFrame,
    std::string candidateSetSHA256, std::int64_t candidateCount, std::int64_t winningCandidateCount,
    bool hasWinningTie)
    : DesktopSelectedLeafEvidence(Fields{kind, std::move(normalizedSelector), matchKind, precedence(matchKind),
                                         selectedTargetReceipt, selectedIndex, std::move(selectedTitle),
                                         std::move(selectedIdentifier), std::move(selectedRole),
                                         std::move(selectedSubrole), selectedFrame, std::string(),
                                         std::move(candidateSetSHA256), candidateCount, winningCandidateCount,
                                         hasWinningTie}) {
    // The digest reads the members, so it can only be computed after delegation has set them. It
    // must also precede validation, which would refuse the empty placeholder.
    selectedLeafSHA256_ = selectedLeafDigest();
    validate();
}

// Describes the same leaf and candidate set under another selector and match result, leaving this
// object untouched. Going through the public constructor validates the new combination: with a
// candidateCount_ of 5, two winners need hasWinningTie to be true, and six winners throw.
DesktopSelectedLeafEvidence DesktopSelectedLeafEvidence::selecting(std::string normalizedSelector, MatchKind matchKind,
                                                                   std::int64_t winningCandidateCount,
                                                                   bool hasWinningTie) const {
    return DesktopSelectedLeafEvidence(kind_, std::move(normalizedSelector), matchKind, selectedTargetReceipt_,
                                       selectedIndex_, selectedTitle_, selectedIdentifier_, selectedRole_,
                                       selectedSubrole_, selectedFrame_, candidateSetSHA256_, candidateCount_,
                                       winningCandidateCount, hasWinningTie);
}

// The order and text form of these entries are part of the digest, so adding, removing or
// reordering one invalidates evidence encoded earlier. A missing window is written as "-", which
// no integer prints as. The selector, match kind, precedence and candidate figures are left out
// because they describe the search rather than the leaf.
std::string DesktopSelectedLeafEvidence::selectedLeafDigest() const {
    const DesktopActionTargetReceipt& target = selectedTargetReceipt_;
    // Without an identifier or a window to pin it, the title is what tells leaves apart;
    // otherwise a retitled leaf is still the same leaf.
    const bool titleIdentifies = !selectedIdentifier_ && !target.windowID;
    return framedSHA256({
        std::string(platform::rawValue(kind_)),
        std::to_string(target.processIdentifier),
        std::to_string(target.processStartIdentity),
        target.windowID ? std::to_string(*target.windowID) : std::string("-"),
        std::to_string(selectedIndex_),
        titleIdentifies ? selectedTitle_ : std::string(),
        selectedIdentifier_.value_or(std::string()),
        selectedRole_,
        selectedSubrole_.value_or(std::string()),
        bitPattern(selectedFrame_.origin.x),
        bitPattern(selectedFrame_.origin.y),
        bitPattern(selectedFrame_.size.width),
        bitPattern(selectedFrame_.size.height),
    });
}

bool DesktopSelectedLeafEvidence::passesValidation() const {
    const DesktopActionTargetReceipt& target = selectedTargetReceipt_;
    const platform::Rect& frame = selectedFrame_;
    // NaN and infinity have bit patterns too and would hash without complaint, so the digest
    // comparison cannot stand in for this check.
    const bool frameIsFinite = std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y) &&
                               std::isfinite(frame.size.width) && std::isfinite(frame.size.height);
    // The digest is recomputed last, and only when all the cheaper checks hold. The winner count
    // and the tie flag must agree: with three candidates, one winner requires false, two or three
    // require true, and zero or four are refused whatever the flag says.
    return !normalizedSelector_.empty() &&                                             //
           matchPrecedence_ == precedence(matchKind_) &&                              //
           target.processIdentifier >= 1 &&                                            //
           target.processStartIdentity != 0 &&                                         //
           (!target.windowID || *target.windowID >= 1) &&                              //
           selectedIndex_ >= 0 &&                                                      //
           !platform::text::trimmingWhitespacesAndNewlines(selectedTitle_).empty() &&  //
           !selectedRole_.empty() &&                                                   //
           !frame.isEmpty() && frameIsFinite &&                                        //
           isCanonicalDigest(selectedLeafSHA256_) &&                                   //
           isCanonicalDigest(candidateSetSHA256_) &&                                   //
           candidateCount_ >= 1 &&                                                     //
           winningCandidateCount_ >= 1 && winningCandidateCount_ <= candidateCount_ && //
           hasWinningTie_ == (winningCandidateCount_ >= 2) &&                          //
           selectedLeafSHA256_ == selectedLeafDigest();
}

// Gives code that builds evidence an exception; decode calls passesValidation itself so that the
// failure is reported through the JSON object instead.
void DesktopSelectedLeafEvidence::validate() const {
    if (!passesValidation()) throw DesktopSelectedLeafEvidenceError::invalidEvidence();
}

bool DesktopSelectedLeafEvidence::isCanonical() const { return passesValidation(); }

// Ignores the selector, match kind, precedence, winner count and tie flag, so the result of
// selecting() still matches its source. The candidate digest and count do take part, which means
// the same leaf found among different candidates does not match. Comparing the fields as well as
// the digest keeps a missing subrole distinct from an empty one, since those two hash alike.
bool DesktopSelectedLeafEvidence::hasSameResolvedLeaf(const DesktopSelectedLeafEvidence& other) const {
    // Looking at this side alone is enough: the identifiers and windows must be equal for the
    // result to be true, so the other side would give the same answer.
    const bool titlesCount = !selectedIdentifier_ && !selectedTargetReceipt_.windowID;
    return kind_ == other.kind_ &&
           selectedTargetReceipt_.processIdentifier == other.selectedTargetReceipt_.processIdentifier &&
           selectedTargetReceipt_.processStartIdentity == other.selectedTargetReceipt_.processStartIdentity &&
           selectedTargetReceipt_.windowID == other.selectedTargetReceipt_.windowID &&
           selectedIndex_ == other.selectedIndex_ && (!titlesCount || selectedTitle_ == other.selectedTitle_) &&
           selectedIdentifier_ == other.selectedIdentifier_ && selectedRole_ == other.selectedRole_ &&
           selectedSubrole_ == other.selectedSubrole_ && selectedFrame_ == other.selectedFrame_ &&
           selectedLeafSHA256_ == other.selectedLeafSHA256_ && candidateSetSHA256_ == other.candidateSetSHA256_ &&
           candidateCount_ == other.candidateCount_;
}

// Hashes the texts as given, with no sorting or removal of duplicates here, so callers that want
// comparable digests must list candidates in a consistent order.
std::string DesktopSelectedLeafEvidence::digestCandidateSet(const std::vector<std::string>& candidates) {
    return framedSHA256(candidates);
}

void DesktopSelectedLeafEvidence::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("kind", kind_);
    object.encode("normalizedSelector", normalizedSelector_);
    object.encode("matchKind", matchKind_);
    // Written although it follows from matchKind, as are the leaf digest and the tie flag further
    // down, because decode requires them and checks them against the other fields.
    object.encode("matchPrecedence", matchPrecedence_);
    object.encode("selectedTargetReceipt", selectedTargetReceipt_);
    object.encode("selectedIndex", selectedIndex_);
    object.encode("selectedTitle", selectedTitle_);
    object.encodeIfPresent("selectedIdentifier", selectedIdentifier_);
    object.encode("selectedRole", selectedRole_);
    object.encodeIfPresent("selectedSubrole", selectedSubrole_);
    object.encode("selectedFrame", selectedFrame_);
    object.encode("selectedLeafSHA256", selectedLeafSHA256_);
    object.encode("candidateSetSHA256", candidateSetSHA256_);
    object.encode("candidateCount", candidateCount_);
    object.encode("winningCandidateCount", winningCandidateCount_);
    object.encode("hasWinningTie", hasWinningTie_);
}

DesktopSelectedLeafEvidence DesktopSelectedLeafEvidence::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    // The braces zero the numbers and the flag, so nothing is indeterminate while the members are
    // filled one by one.
    Fields fields{};
    fields.kind = object.decode<Kind>("kind");
    fields.normalizedSelector = object.decode<std::string>("normalizedSelector");
    fields.matchKind = object.decode<MatchKind>("matchKind");
    fields.matchPrecedence = object.decode<std::int64_t>("matchPrecedence");
    // The nested receipt runs its own consistency check while decoding, before the evidence as a
    // whole is looked at.
    fields.selectedTargetReceipt = object.decode<DesktopActionTargetReceipt>("selectedTargetReceipt");
    fields.selectedIndex = object.decode<std::int64_t>("selectedIndex");
    fields.selectedTitle = object.decode<std::string>("selectedTitle");
    fields.selectedIdentifier = object.decodeIfPresent<std::string>("selectedIdentifier");
    fields.selectedRole = object.decode<std::string>("selectedRole");
    fields.selectedSubrole = object.decodeIfPresent<std::string>("selectedSubrole");
    fields.selectedFrame = object.decode<platform::Rect>("selectedFrame");
    fields.selectedLeafSHA256 = object.decode<std::string>("selectedLeafSHA256");
    fields.candidateSetSHA256 = object.decode<std::string>("candidateSetSHA256");
    fields.candidateCount = object.decode<std::int64_t>("candidateCount");
    fields.winningCandidateCount = object.decode<std::int64_t>("winningCandidateCount");
    fields.hasWinningTie = object.decode<bool>("hasWinningTie");

    // Uses the unchecked constructor on purpose: the public one would replace the decoded
    // precedence and digest with derived values, and a mismatch in the input would go unnoticed.
    DesktopSelectedLeafEvidence evidence(std::move(fields));
    if (!evidence.passesValidation()) {
        // Whichever check failed, the error is attached to the leaf digest key, so the key alone
        // does not tell which field was wrong.
        object.corrupted("selectedLeafSHA256",
                         *DesktopSelectedLeafEvidenceError::invalidEvidence().errorDescription());
    }
    return evidence;
}

} // namespace tovik
