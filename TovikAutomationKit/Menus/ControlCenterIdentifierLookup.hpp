#pragma once

#include <map>
#include <optional>
#include <string>

namespace tovik::automation {

// The Control Center's own names of its controls, from an upper-cased control identifier to the
// name a person sees.
struct ControlCenterIdentifierLookup {
    std::map<std::string, std::string> mapping;

    explicit ControlCenterIdentifierLookup(std::map<std::string, std::string> mapping_)
        : mapping(std::move(mapping_)) {}
    // Loaded from the current user's Control Center preferences.
    ControlCenterIdentifierLookup() : mapping(loadMapping()) {}

    // Loaded once per process, on first use, and never reloaded.
    static const ControlCenterIdentifierLookup& shared();

    std::optional<std::string> displayName(const std::string& for_) const;

private:
    // An unreadable or malformed preference is an empty table.
    static std::map<std::string, std::string> loadMapping();
};

} // namespace tovik::automation
