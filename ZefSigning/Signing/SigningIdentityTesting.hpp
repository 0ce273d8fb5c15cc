#pragma once

// Test support: a scripted code identity for the running program, so that code reading its
// own signing identity can be driven through every answer without signing anything.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "Platform/Desktop/CodeRequirement.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "Platform/Desktop/Value.hpp"

namespace zef::signing::testing {

namespace codesign = platform::codesign;
using platform::Value;

inline Value information(std::optional<Value> identifier, std::optional<Value> team) {
    Value::Dictionary entries;
    if (identifier) entries.emplace_back(Value::string(std::string(codesign::kSecCodeInfoIdentifier)), *identifier);
    if (team) entries.emplace_back(Value::string(std::string(codesign::kSecCodeInfoTeamIdentifier)), *team);
    return Value::dictionary(std::move(entries));
}

// Answers each step as scripted and records what the validity check was asked.
class ScriptedSelf final : public codesign::Backend {
public:
    bool hasCode = true;
    bool hasStaticCode = true;
    std::optional<Value> signingInformation = information(Value::string("app.tovik.client"), Value::string("TEAMA12345"));
    bool valid = true;

    std::optional<codesign::Requirement> checkedRequirement;
    bool checkedRunningCode = false;
    bool checkedStaticCode = false;
    std::int64_t selfReads = 0;

    std::optional<codesign::Code> copySelf() override {
        ++selfReads;
        if (!hasCode) return std::nullopt;
        return codesign::Code{4242, 7, {}};
    }
    std::optional<codesign::Code> copyGuest(std::int32_t) override { return std::nullopt; }
    std::optional<codesign::Code> copyGuestWithToken(std::span<const std::uint8_t>) override { return std::nullopt; }
    std::optional<codesign::StaticCode> copyStaticCode(const codesign::Code& code) override {
        if (!hasStaticCode || code.processIdentifier != 4242) return std::nullopt;
        return codesign::StaticCode{"/opt/zef/zef-desktop-client"};
    }
    std::optional<codesign::StaticCode> createStaticCode(const std::string&) override { return std::nullopt; }
    std::optional<Value> copySigningInformation(const codesign::StaticCode&) override { return signingInformation; }
    bool checkValidity(const codesign::StaticCode&, std::uint32_t,
                       const std::optional<codesign::Requirement>&) override {
        checkedStaticCode = true;
        return valid;
    }
    bool checkValidity(const codesign::Code& code, const std::optional<codesign::Requirement>& requirement) override {
        checkedRunningCode = code.processIdentifier == 4242 && code.startTicks == 7;
        checkedRequirement = requirement;
        return valid;
    }
    std::optional<platform::Bytes> liveHash(std::int32_t) override { return std::nullopt; }
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t>) override { return std::nullopt; }
};

} // namespace zef::signing::testing
