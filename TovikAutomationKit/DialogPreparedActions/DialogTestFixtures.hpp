#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ResolvedDialogTargetEvidence.hpp"

namespace tovik::automation::testing {

// The JSON object `text` without its top-level member `key`.
inline std::string withoutKey(const std::string& text, const std::string& key) {
    platform::json::Value value = platform::json::parse(text);
    std::erase_if(*value.asObject(), [&](const auto& member) { return member.key == key; });
    return platform::json::write(value, platform::json::CoderOptions::bridge());
}

// The top-level keys of the JSON object `text`, in written order.
inline std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    const platform::json::Value parsed = platform::json::parse(text);
    for (const auto& member : *parsed.asObject())
        keys.push_back(member.key);
    return keys;
}

// The owner of the exact window of TargetTesting.hpp: TextEdit, process 812 started at 777.
inline ServiceApplicationInfo
dialogOwner(std::optional<std::vector<SelectorResolutionProof>> proofs = std::nullopt) {
    ServiceApplicationInfo application;
    application.processIdentifier = kPid;
    application.processStartIdentity = kStart;
    application.bundleIdentifier = "com.apple.TextEdit";
    application.name = "TextEdit";
    application.bundlePath = "/System/Applications/TextEdit.app";
    application.executablePath = "/System/Applications/TextEdit.app/Contents/MacOS/TextEdit";
    application.activationPolicy = ServiceApplicationActivationPolicy::regular;
    application.selectorResolutionProofs = std::move(proofs);
    return application;
}

inline ServiceWindowInfo dialogWindow() {
    ServiceWindowInfo window;
    window.windowID = kWindowID;
    window.title = "Untitled Document";
    window.bounds = kWindowBounds;
    window.index = 1;
    window.mutationIdentity = windowIdentity();
    return window;
}

inline SelectorResolutionProof selectorProof(SelectorResolutionProof::Scope scope,
                                             SelectorResolutionProof::MatchKind kind, std::string selector) {
    SelectorResolutionProof proof;
    proof.scope = scope;
    proof.normalizedSelector = std::move(selector);
    proof.matchKind = kind;
    proof.matchPrecedence = precedence(kind);
    proof.selectedProcessIdentity = ApplicationProcessIdentity{kPid, kStart};
    proof.candidateSetSHA256 = std::string(64, 'a');
    proof.candidateCount = 3;
    proof.winningCandidateCount = 1;
    return proof;
}

inline SelectorResolutionProof applicationProof() {
    return selectorProof(SelectorResolutionProof::Scope::application,
                         SelectorResolutionProof::MatchKind::exactName, "TextEdit");
}

inline SelectorResolutionProof windowProof(std::string title = "Untitled") {
    SelectorResolutionProof proof =
        selectorProof(SelectorResolutionProof::Scope::window,
                      SelectorResolutionProof::MatchKind::partialWindowTitle, std::move(title));
    proof.selectedWindowIdentity = windowIdentity();
    return proof;
}

inline ResolvedDialogTargetEvidence
dialogEvidence(std::optional<std::vector<SelectorResolutionProof>> applicationProofs = std::nullopt,
               std::optional<SelectorResolutionProof> window = std::nullopt) {
    return ResolvedDialogTargetEvidence(exactWindow(focusedField()),
                                        dialogOwner(std::move(applicationProofs)), dialogWindow(), window);
}

} // namespace tovik::automation::testing
