#pragma once

#include <string>
#include <string_view>

namespace tovik::automation {

// Plain-text markers for showing an agent's progress in a terminal or a log.
namespace AgentDisplayTokens {

namespace Status {
inline constexpr std::string_view running = "[run]";
inline constexpr std::string_view success = "[ok]";
inline constexpr std::string_view failure = "[err]";
inline constexpr std::string_view warning = "[warn]";
inline constexpr std::string_view info = "[info]";
inline constexpr std::string_view done = "[done]";
inline constexpr std::string_view time = "[time]";
inline constexpr std::string_view planning = "[plan]";
inline constexpr std::string_view dialog = "[dialog]";
} // namespace Status

namespace Glyph {
// U+1F47B GHOST.
inline constexpr std::string_view agent = "\xF0\x9F\x91\xBB";
} // namespace Glyph

// The bracketed icon of a tool, named case-insensitively with "-" or "_" and surrounding white
// space ignored: the exact entry, else the longest entry the name begins with, else "[tool]".
std::string icon(std::string_view toolName);

} // namespace AgentDisplayTokens

} // namespace tovik::automation
