#pragma once

#include <optional>
#include <string>

namespace tovik::automation {

// What tells a dialog apart, read once from an element; a string that could not be read is
// empty, the modal flag absent when the element does not say.
struct DialogElementEvidence {
    std::string role;
    std::string subrole;
    std::string roleDescription;
    std::string identifier;
    std::string title;
    std::optional<bool> isModal;
    friend bool operator==(const DialogElementEvidence&, const DialogElementEvidence&) = default;
};

} // namespace tovik::automation
