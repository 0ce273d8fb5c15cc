#include "Platform/Desktop/MetadataQueryBackend.hpp"

namespace platform::metadata {

const Value* Item::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (key == name) return &value;
    }
    return nullptr;
}

} // namespace platform::metadata
