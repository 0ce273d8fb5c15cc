#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

// Selected-leaf evidence in terms of the process generations and window identities the
// automation library works with.

namespace tovik::automation {

// The evidence's own constructor with the target receipt made from the selected process
// generation and, when given, the window's id. Throws DesktopSelectedLeafEvidenceError
// (invalidEvidence) exactly when that constructor does.
DesktopSelectedLeafEvidence makeSelectedLeafEvidence(
    DesktopSelectedLeafEvidence::Kind kind, std::string normalizedSelector,
    DesktopSelectedLeafEvidence::MatchKind matchKind, const ApplicationProcessIdentity& selectedProcessIdentity,
    const std::optional<WindowMutationIdentity>& selectedWindowIdentity, std::int64_t selectedIndex,
    std::string selectedTitle, std::optional<std::string> selectedIdentifier, std::string selectedRole,
    std::optional<std::string> selectedSubrole, platform::Rect selectedFrame, std::string candidateSetSHA256,
    std::int64_t candidateCount, std::int64_t winningCandidateCount, bool hasWinningTie);

// The process generation of the evidence's target receipt.
ApplicationProcessIdentity selectedProcessIdentity(const DesktopSelectedLeafEvidence& evidence);

// Whether the evidence selected `window`: with no window on either side, only when both have
// none; otherwise the same window id, owner id and owner start identity (bounds and minimised
// state are not compared).
bool selects(const DesktopSelectedLeafEvidence& evidence, const std::optional<WindowMutationIdentity>& window);

} // namespace tovik::automation
