#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

// Who a snapshot's element is, as a live element must show it to be taken for it: its role and
// the words it was recorded with (its title, its label, its identifier, where the snapshot holds
// them). Its frame is no part of it: a control the application drew in its place since has that
// frame too, and so has one a few points off; the frame only chooses among elements that agree.
// Pure, but for the `agreesWith` that reads the element.
class SnapshotElementIdentity {
public:
    explicit SnapshotElementIdentity(const DetectedElement& element);

    // Whether the live element `live` describes is the snapshot's: its role is the recorded one
    // (the recorded type's, where no role was recorded), and each word the snapshot holds is its
    // own: the title its title, the identifier its identifier, the label one of its texts or the
    // label the detection would give it (from its identifier, and for a button without words of
    // its own from the texts inside it, which `descendantTexts` reads only then). A label that
    // was the element's value names nothing: it is what a field holds, which typing changes.
    bool agreesWith(const AXDescriptorReader::Descriptor& live,
                    const std::function<std::vector<std::string>()>& descendantTexts) const;
    // The same from the descriptor alone: `labelInside` when everything agrees but the label,
    // which only the texts inside the element could confirm.
    enum class Agreement : std::uint8_t { agrees, disagrees, labelInside };
    Agreement agreement(const AXDescriptorReader::Descriptor& live) const;
    // The same, read from the element, where this is called (its application answers). An
    // element whose facts cannot be read does not agree.
    bool agreesWith(const platform::ax::ElementRef& live) const;

    // Whether the snapshot names its element by any word; without one only the role and the
    // place tell it.
    bool holdsWords() const;
    // The snapshot's element in words: `AXButton "Archive"`.
    const std::string& description() const { return description_; }
    // A live element in words, as `description` says the snapshot's.
    static std::string described(const AXDescriptorReader::Descriptor& live);

    // Whether an element of `role` is of `type` (a button's role holds "button", a text field's
    // is a text input, anything is of type `other`).
    static bool typeMatchesRole(ElementType type, const std::string& role);
    static bool isTextInputRole(const std::string& role);

private:
    ElementType type_ = ElementType::other;
    // Each trimmed, lower-cased, runs of white space read as one space; blank ones absent.
    std::optional<std::string> role_;
    std::optional<std::string> title_;
    std::optional<std::string> label_;
    std::optional<std::string> identifier_;
    std::string description_;
};

} // namespace tovik::automation
