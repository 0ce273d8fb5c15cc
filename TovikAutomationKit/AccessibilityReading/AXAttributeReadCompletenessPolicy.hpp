#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Desktop/Value.hpp"

// Whether an accessibility read can be trusted. An attribute the element simply lacks is a
// normal absence; a failed read of an attribute that defines the element's identity makes the
// whole element incomplete.
namespace tovik::automation::AXAttributeReadCompletenessPolicy {

// "AXRole", "AXPosition" and "AXSize".
const std::set<std::string>& nodeIdentityAttributeNames();

// True for the codes that mean "the element has no such value" (unsupported, not implemented,
// no value, parameterized attribute unsupported).
bool isAbsence(std::int32_t error);

bool isIncomplete(std::int32_t error);
// The code of an error box (-25200 when it cannot be read); nothing for any other value.
std::optional<std::int32_t> embeddedError(const std::optional<platform::Value>& value);
bool hasIncompleteErrorValue(const std::vector<platform::Value>& values);
bool attributeErrorInvalidatesNode(std::int32_t error, const std::string& attribute);
bool hasNodeInvalidatingErrorValue(const std::vector<std::string>& names, const std::vector<platform::Value>& values);

} // namespace tovik::automation::AXAttributeReadCompletenessPolicy
