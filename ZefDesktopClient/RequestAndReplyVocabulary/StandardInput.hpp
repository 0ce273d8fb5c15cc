#pragma once

#include <unistd.h>

#include <cstdint>
#include <optional>

#include "Platform/Core/Bytes.hpp"

namespace zef::client {

// Standard input to its end, read in chunks of at most 4096 bytes with the cap checked after
// every chunk, so that an oversized request is never held whole or handed to a decoder.
// Nothing when the input exceeds `maximumBytes` (reading stops there); a failed read throws
// its PosixError.
std::optional<platform::Bytes> readStandardInput(std::int64_t maximumBytes, std::int32_t fd = STDIN_FILENO);

} // namespace zef::client
