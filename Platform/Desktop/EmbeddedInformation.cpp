#include "Platform/Desktop/EmbeddedInformation.hpp"

namespace platform {

// No signing manifest is read here yet, so every executable outside a bundle counts as
// unsigned and has no information dictionary.
std::optional<Value> embeddedInformationDictionary(const std::string& /*executablePath*/) { return std::nullopt; }

} // namespace platform
