#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Receipt.hpp"

namespace zef::client {

// What a `launch` or `open` reply says went wrong; it never carries a cause.
struct LaunchMessage {
    std::string code;
    std::string message;
    std::optional<std::string> hint;

    friend bool operator==(const LaunchMessage&, const LaunchMessage&) = default;
};

// The process a verified launch started (or reached), as the agent may pin it later.
struct LaunchedApplication {
    std::string name;
    std::optional<std::string> bundle_id;
    std::optional<std::string> path;
    ManagementTarget target;
};

struct LaunchResult {
    std::string action;
    std::string outcome;
    std::optional<tovik::DesktopActionOutcome> native_outcome;
    std::optional<LaunchedApplication> application;
    bool requires_fresh_observation = false;
    std::optional<std::string> message;
    std::optional<LaunchMessage> error;
};

// The document of every `launch` and `open` run: success is true for refusals and failures
// too, whose outcome word and error say how far the opening went.
struct LaunchReply {
    bool success = true;
    LaunchResult data;
    std::optional<Receipt> target_receipt;
};

} // namespace zef::client

// Written only: nothing in the client reads them back.
template <> struct platform::json::Coding<zef::client::LaunchMessage> {
    static void encode(Encoder& encoder, const zef::client::LaunchMessage& value);
};
template <> struct platform::json::Coding<zef::client::LaunchedApplication> {
    static void encode(Encoder& encoder, const zef::client::LaunchedApplication& value);
};
template <> struct platform::json::Coding<zef::client::LaunchResult> {
    static void encode(Encoder& encoder, const zef::client::LaunchResult& value);
};
template <> struct platform::json::Coding<zef::client::LaunchReply> {
    static void encode(Encoder& encoder, const zef::client::LaunchReply& value);
};
