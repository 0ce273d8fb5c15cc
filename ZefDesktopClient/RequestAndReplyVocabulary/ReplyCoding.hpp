#pragma once

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

// Every document the client prints is written by this one encoder: compact, members in the
// order the record writes them, "/" as "\/", reals in their shortest round-trip form.
template <typename T>
std::string encodeReply(const T& reply) {
    return platform::json::encode(reply, platform::json::CoderOptions::plain());
}

} // namespace zef::client
