#pragma once

#include <optional>

#include "Platform/Core/Json/Coding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Receipt.hpp"

namespace zef::client {

// The generic success document: the command's record under "data", and the verified target
// when the command reports one.
template <typename T>
struct Success {
    T data;
    std::optional<Receipt> targetReceipt;
};

} // namespace zef::client

// Written only: nothing in the client reads it back.
template <typename T>
struct platform::json::Coding<zef::client::Success<T>> {
    static void encode(Encoder& encoder, const zef::client::Success<T>& value) {
        auto object = encoder.object();
        object.encode("success", true);
        object.encode("data", value.data);
        object.encodeIfPresent("target_receipt", value.targetReceipt);
    }
};
