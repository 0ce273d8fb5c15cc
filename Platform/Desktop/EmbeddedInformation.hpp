#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/Value.hpp"

namespace platform {

// The information dictionary an executable outside a bundle carries in its signing manifest,
// read without validation (as the platform reads an embedded information list); nothing for an
// unsigned executable.
std::optional<Value> embeddedInformationDictionary(const std::string& executablePath);

} // namespace platform
