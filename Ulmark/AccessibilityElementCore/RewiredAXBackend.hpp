#pragma once

// For tests: tree shapes the simulated desktop cannot build from its specs (an element under
// two parents, parent chains that loop, elements without a parent).

#include <optional>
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
        parents_.emplace_back(std::move(element), std::move(parent));
    }

    platform::ax::AttributeRead copyAttributeValue(const ElementRef& element, std::string_view attribute) override {
        if (attribute == "AXParent") {
            for (const auto& [child, parent] : parents_) {
                if (child == element) {
                    if (!parent)
                        return {platform::ax::error::noValue, std::nullopt};
                    return {platform::ax::error::success, platform::Value::element(*parent)};
                }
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
    std::vector<std::pair<ElementRef, std::optional<ElementRef>>> parents_;
};

} // namespace ulmark::testing
