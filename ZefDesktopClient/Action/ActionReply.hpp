#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ActionMessage.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Receipt.hpp"

namespace zef::client {

// What one `action` run reports under "data": the outcome word, the host's canonical outcome and
// what a failure says. The four clipboard fields belong to the literal insert alone.
struct ActionResult {
    std::string outcome;
    std::string action;
    std::string snapshot_id;
    std::optional<tovik::DesktopActionOutcome> native_outcome;
    std::optional<std::vector<tovik::DesktopSelectedLeafEvidence>> selected_leaf_evidence;
    std::optional<tovik::automation::TextSelectionResult> selection;
    std::optional<bool> clipboard_changed;
    std::optional<std::string> clipboard_cleanup;
    std::optional<std::string> clipboard_ownership;
    std::optional<std::string> consumption;
    bool requires_fresh_observation = false;
    std::optional<ActionMessage> error;
};

// The document of every `action` run that read its request: success is true also for a refused
// or unknown action, whose word and error say so.
struct ActionReply {
    bool success = true;
    ActionResult data;
    std::optional<Receipt> target_receipt;
};

// What a typed action call brought back, kept for the reply.
struct ActionEvidence {
    std::optional<tovik::DesktopActionOutcome> outcome;
    std::optional<tovik::automation::DesktopTargetIdentity> target;
    std::optional<std::vector<tovik::DesktopSelectedLeafEvidence>> selected;
};

} // namespace zef::client

// Written only: nothing in the client reads them back.
template <> struct platform::json::Coding<zef::client::ActionResult> {
    static void encode(Encoder& encoder, const zef::client::ActionResult& value);
};
template <> struct platform::json::Coding<zef::client::ActionReply> {
    static void encode(Encoder& encoder, const zef::client::ActionReply& value);
};
