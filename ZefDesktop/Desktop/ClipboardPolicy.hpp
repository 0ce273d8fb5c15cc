#pragma once

#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::desktop {

// Whether reading the general pasteboard is admitted without asking, as its access behaviour
// says.
struct ClipboardPolicy {
    std::string policy = "unknown";
    bool readAdmitted = false;
    bool policyAvailable = false;

    // Asks the general pasteboard (never prompts); before the system that has access
    // behaviours, every read is admitted and no behaviour is reported.
    static ClipboardPolicy current();

    friend bool operator==(const ClipboardPolicy&, const ClipboardPolicy&) = default;
};

} // namespace zef::desktop

// Written only: the host application reads it.
template <>
struct platform::json::Coding<zef::desktop::ClipboardPolicy> {
    static void encode(Encoder& encoder, const zef::desktop::ClipboardPolicy& value) {
        auto object = encoder.object();
        object.encode("policy", value.policy);
        object.encode("readAdmitted", value.readAdmitted);
        object.encode("policyAvailable", value.policyAvailable);
    }
};
