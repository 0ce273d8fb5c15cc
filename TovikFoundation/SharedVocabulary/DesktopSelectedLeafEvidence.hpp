#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidenceError.hpp"

namespace tovik {

// The proof of which Dock item, Dock context-menu item or menu-bar item a name or index
// selected: the selector and how it matched, the leaf and its owner, the candidate set, and
// digests binding the leaf and the set. Receivers re-validate it, so a value that fails
// validation can be neither constructed nor decoded.
class DesktopSelectedLeafEvidence {
public:
#define TOVIK_SELECTED_LEAF_KIND_CASES(X)                                                                    \
    X(dockItem, "dockItem") X(dockContextMenuItem, "dockContextMenuItem") X(menuBarItem, "menuBarItem")
    PLATFORM_NESTED_ENUM(Kind, TOVIK_SELECTED_LEAF_KIND_CASES)
#undef TOVIK_SELECTED_LEAF_KIND_CASES

#define TOVIK_SELECTED_LEAF_MATCH_KIND_CASES(X)                                                              \
    X(index, "index")                                                                                        \
    X(exact, "exact")                                                                                        \
    X(normalizedExact, "normalizedExact")                                                                    \
    X(punctuationFolded, "punctuationFolded")                                                                \
    X(partial, "partial")
    PLATFORM_NESTED_ENUM(MatchKind, TOVIK_SELECTED_LEAF_MATCH_KIND_CASES)
#undef TOVIK_SELECTED_LEAF_MATCH_KIND_CASES

    // How strongly a match kind binds: an index is the strongest, a partial title the weakest.
    friend constexpr std::int64_t precedence(MatchKind matchKind) {
        switch (matchKind) {
        case MatchKind::index:
            return 0;
        case MatchKind::exact:
            return 1;
        case MatchKind::normalizedExact:
            return 2;
        case MatchKind::punctuationFolded:
            return 3;
        case MatchKind::partial:
            return 4;
        }
        return -1;
    }

    // Sets the precedence from `matchKind` and the leaf digest from the leaf, then validates;
    // throws DesktopSelectedLeafEvidenceError::invalidEvidence when a rule fails.
    DesktopSelectedLeafEvidence(Kind kind, std::string normalizedSelector, MatchKind matchKind,
                                DesktopActionTargetReceipt selectedTargetReceipt, std::int64_t selectedIndex,
                                std::string selectedTitle, std::optional<std::string> selectedIdentifier,
                                std::string selectedRole, std::optional<std::string> selectedSubrole,
                                platform::Rect selectedFrame, std::string candidateSetSHA256,
                                std::int64_t candidateCount, std::int64_t winningCandidateCount, bool hasWinningTie);

    Kind kind() const { return kind_; }
    const std::string& normalizedSelector() const { return normalizedSelector_; }
    MatchKind matchKind() const { return matchKind_; }
    std::int64_t matchPrecedence() const { return matchPrecedence_; }
    const DesktopActionTargetReceipt& selectedTargetReceipt() const { return selectedTargetReceipt_; }
    std::int64_t selectedIndex() const { return selectedIndex_; }
    const std::string& selectedTitle() const { return selectedTitle_; }
    const std::optional<std::string>& selectedIdentifier() const { return selectedIdentifier_; }
    const std::string& selectedRole() const { return selectedRole_; }
    const std::optional<std::string>& selectedSubrole() const { return selectedSubrole_; }
    const platform::Rect& selectedFrame() const { return selectedFrame_; }
    const std::string& selectedLeafSHA256() const { return selectedLeafSHA256_; }
    const std::string& candidateSetSHA256() const { return candidateSetSHA256_; }
    std::int64_t candidateCount() const { return candidateCount_; }
    std::int64_t winningCandidateCount() const { return winningCandidateCount_; }
    bool hasWinningTie() const { return hasWinningTie_; }

    // The same leaf restated for another selector; validated like a new value.
    DesktopSelectedLeafEvidence selecting(std::string normalizedSelector, MatchKind matchKind,
                                          std::int64_t winningCandidateCount, bool hasWinningTie) const;

    // True when both name the same leaf out of the same candidate set, whatever selector
    // reached it. Titles count only when the receiver has neither identifier nor window id.
    bool hasSameResolvedLeaf(const DesktopSelectedLeafEvidence& other) const;

    // True when the value passes validation.
    bool isCanonical() const;

    // Lowercase hexadecimal SHA-256 over the length-framed UTF-8 texts, in the given order.
    static std::string digestCandidateSet(const std::vector<std::string>& candidates);

    friend bool operator==(const DesktopSelectedLeafEvidence&, const DesktopSelectedLeafEvidence&) = default;

    static constexpr std::string_view typeName = "DesktopSelectedLeafEvidence";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopSelectedLeafEvidence decode(const platform::json::Decoder& decoder);

private:
    struct Fields;
    explicit DesktopSelectedLeafEvidence(Fields fields);

    // Throws invalidEvidence when a rule fails.
    void validate() const;
    bool passesValidation() const;
    std::string selectedLeafDigest() const;

    Kind kind_;
    std::string normalizedSelector_;
    MatchKind matchKind_;
    std::int64_t matchPrecedence_;
    DesktopActionTargetReceipt selectedTargetReceipt_;
    std::int64_t selectedIndex_;
    std::string selectedTitle_;
    std::optional<std::string> selectedIdentifier_;
    std::string selectedRole_;
    std::optional<std::string> selectedSubrole_;
    platform::Rect selectedFrame_;
    std::string selectedLeafSHA256_;
    std::string candidateSetSHA256_;
    std::int64_t candidateCount_;
    std::int64_t winningCandidateCount_;
    bool hasWinningTie_;
};

} // namespace tovik
