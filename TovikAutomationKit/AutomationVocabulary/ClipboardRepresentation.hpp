#pragma once

#include <string>

#include "Platform/Core/Bytes.hpp"

namespace tovik::automation {

// One flavour of a pasteboard item: its type identifier and its bytes.
struct ClipboardRepresentation {
    std::string utiIdentifier;
    platform::Bytes data;

    friend bool operator==(const ClipboardRepresentation&, const ClipboardRepresentation&) = default;
};

} // namespace tovik::automation
