#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmark {

// Reads a list of texts that a user or a command wrote, either as a JSON array or as a
// comma-separated list. A bracketed text is read as JSON first (non-text items become their
// JSON text); when that fails the brackets are dropped and the inside is split. Pieces are
// trimmed and empty pieces dropped. An empty or blank text gives nothing.
std::optional<std::vector<std::string>> decodeExpectedArray(std::string_view fromString);

} // namespace ulmark
