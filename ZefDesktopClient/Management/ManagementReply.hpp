#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Receipt.hpp"

namespace zef::client {

// The failure message of a management reply: the action vocabulary's record without a cause.
struct ManagementMessage {
    std::string code;
    std::string message;
    std::optional<std::string> hint;

    friend bool operator==(const ManagementMessage&, const ManagementMessage&) = default;
};

// What one management run did, in the reply vocabulary of the mutating commands.
struct ManagementResult {
    std::string outcome;
    // The request's operation, or "management" when the request could not be read.
    std::string action = "management";
    std::optional<tovik::DesktopActionOutcome> native_outcome;
    // Only a quit that came back says whether the application terminated.
    std::optional<bool> terminated;
    // Only a quit or close that came back unconfirmed.
    std::optional<std::string> message;
    bool requires_fresh_observation = false;
    std::optional<ManagementMessage> error;
};

// Always a success document: refusals and failures are told by its data.
struct ManagementReply {
    ManagementResult data;
    std::optional<Receipt> target_receipt;
};

} // namespace zef::client

// Written only: nothing in the client reads them back.
template <> struct platform::json::Coding<zef::client::ManagementMessage> {
    static void encode(Encoder& encoder, const zef::client::ManagementMessage& value) {
        auto object = encoder.object();
        object.encode("code", value.code);
        object.encode("message", value.message);
        object.encodeIfPresent("hint", value.hint);
    }
};
template <> struct platform::json::Coding<zef::client::ManagementResult> {
    static void encode(Encoder& encoder, const zef::client::ManagementResult& value) {
        auto object = encoder.object();
        object.encode("outcome", value.outcome);
        object.encode("action", value.action);
        object.encodeIfPresent("native_outcome", value.native_outcome);
        object.encodeIfPresent("terminated", value.terminated);
        object.encodeIfPresent("message", value.message);
        object.encode("requires_fresh_observation", value.requires_fresh_observation);
        object.encodeIfPresent("error", value.error);
    }
};
template <> struct platform::json::Coding<zef::client::ManagementReply> {
    static void encode(Encoder& encoder, const zef::client::ManagementReply& value) {
        auto object = encoder.object();
        object.encode("success", true);
        object.encode("data", value.data);
        object.encodeIfPresent("target_receipt", value.target_receipt);
    }
};
