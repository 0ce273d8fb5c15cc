#pragma once

// For tests: tree shapes the simulated desktop cannot build from its specs (an element under
// two parents, parent chains that loop, elements without a parent).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Testing/ForwardingAXBackend.hpp"

namespace ulmark::testing {

// The simulated accessibility service with some children added and some parents replaced.
class RewiredAXBackend final : public platform::testing::ForwardingAXBackend {
public:
    using ElementRef = platform::ax::ElementRef;
    using ForwardingAXBackend::ForwardingAXBackend;

    // `child` is reported after `parent`'s own children.
    void addChild(ElementRef parent, ElementRef child) { extraChildren_.emplace_back(std::move(parent), std::move(child)); }
    // "AXParent" of `element` reads `parent`, or no value without one.
    void setParent(ElementRef element, std::optional<ElementRef> parent) {
        setAttribute(std::move(element), "AXParent",
                     parent ? std::optional(platform::Value::element(std::move(*parent))) : std::nullopt);
    }
    // `attribute` of `element` reads `value`, or no value without one.
    void setAttribute(ElementRef element, std::string attribute, std::optional<platform::Value> value) {
        overrides_.push_back({std::move(element), std::move(attribute), std::move(value)});
    }

    platform::ax::AttributeRead copyAttributeValue(const ElementRef& element, std::string_view attribute) override {
        for (const auto& entry : overrides_) {
            if (entry.element == element && entry.attribute == attribute) {
                if (!entry.value)
                    return {platform::ax::error::noValue, std::nullopt};
                return {platform::ax::error::success, *entry.value};
            }
        }
        auto read = inner_->copyAttributeValue(element, attribute);
        if (attribute != "AXChildren")
            return read;
        platform::Value::Array children;
        if (read.value && read.value->arrayValue())
            children = *read.value->arrayValue();
        bool added = false;
        for (const auto& [parent, child] : extraChildren_) {
            if (parent == element) {
                children.push_back(platform::Value::element(child));
                added = true;
            }
        }
        if (!added)
            return read;
        return {platform::ax::error::success, platform::Value::array(std::move(children))};
    }

private:
    std::vector<std::pair<ElementRef, ElementRef>> extraChildren_;
    struct Override {
        ElementRef element;
        std::string attribute;
        std::optional<platform::Value> value;
    };
    std::vector<Override> overrides_;
};

} // namespace ulmark::testing
