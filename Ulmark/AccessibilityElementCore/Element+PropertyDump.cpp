#include <algorithm>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityVocabulary/AXValue.hpp"

namespace ulmark {

namespace {

using platform::text::describe;

// The working state of one dump: the element, its description and the lines so far.
class AXPropertyDumpBuilder {
public:
    // The outcome of reading a list of names from the platform.
    struct AttributeFetchResult {
        bool success = false;
        std::vector<std::string> names;
        std::int32_t code = 0;
    };

    AXPropertyDumpBuilder(platform::ax::ElementRef element, std::string elementDescription)
        : element_(std::move(element)), elementDescription_(std::move(elementDescription)) {}

    std::string build() {
        lines_.push_back("Dumping AX properties for Element: " + elementDescription_);
        appendAttributes();
        appendParameterizedAttributes();
        std::string text;
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            if (i > 0)
                text += '\n';
            text += lines_[i];
        }
        return text;
    }

private:
    static constexpr const char* kIndent = "  ";

    static AttributeFetchResult fetched(platform::ax::Result<std::vector<std::string>> result) {
        if (result.error != platform::ax::error::success)
            return {false, {}, result.error};
        auto names = result.value.value_or(std::vector<std::string>{});
        std::sort(names.begin(), names.end());
        return {true, std::move(names), 0};
    }

    static std::string errorText(std::int32_t code) {
        return "AXError(rawValue: " + describe(code) + ") - Code " + describe(code);
    }

    // A value as it reads in a dump; value boxes show what they hold.
    static std::string describeValue(const platform::Value& value) {
        if (const auto* box = value.boxValue()) {
            if (auto content = AXValue::value(*box))
                return content->description();
        }
        return PlainValue::opaque(value).description();
    }

    static bool isElementList(const platform::Value& value) {
        const auto* items = value.arrayValue();
        return items != nullptr && std::all_of(items->begin(), items->end(), [](const platform::Value& item) {
                   return item.elementValue() != nullptr;
               });
    }

    void appendAttributes() {
        const auto names = fetched(platform::ax::backend()->copyAttributeNames(element_));
        if (!names.success) {
            lines_.push_back(std::string(kIndent) + "Attributes: (Error copying names: " + errorText(names.code) + ")");
            return;
        }
        if (names.names.empty()) {
            lines_.push_back(std::string(kIndent) + "Attributes: (No attributes found)");
            return;
        }
        lines_.push_back(std::string(kIndent) + "Attributes:");
        for (const auto& name : names.names)
            lines_.push_back(std::string(kIndent) + kIndent + name + valueSuffix(name));
    }

    std::string valueSuffix(const std::string& name) const {
        const auto read = platform::ax::backend()->copyAttributeValue(element_, name);
        if (read.error != platform::ax::error::success)
            return ": (Error fetching value: " + errorText(read.error) + ")";
        if (!read.value)
            return ": nil";
        const platform::Value& value = *read.value;
        if (isElementList(value))
            return ": [" + describe(static_cast<std::uint64_t>(value.arrayValue()->size())) + " children]";
        if (const auto* text = value.stringValue(); text != nullptr && text->empty())
            return ": \"\" (empty string)";
        if (value.isNull())
            return ": NSNull";
        return ": " + describeValue(value);
    }

    void appendParameterizedAttributes() {
        const auto names = fetched(platform::ax::backend()->copyParameterizedAttributeNames(element_));
        if (!names.success) {
            lines_.push_back(std::string(kIndent) +
                             "Parameterized Attributes: (Error copying names: " + errorText(names.code) + ")");
            return;
        }
        if (names.names.empty()) {
            lines_.push_back(std::string(kIndent) + "Parameterized Attributes: (None)");
            return;
        }
        lines_.push_back(std::string(kIndent) + "Parameterized Attributes:");
        for (const auto& name : names.names)
            lines_.push_back(std::string(kIndent) + kIndent + parameterizedText(name));
    }

    // Without knowing what parameter an attribute wants, the two most common ones are tried.
    std::string parameterizedText(const std::string& name) const {
        const auto backend = platform::ax::backend();
        const auto valueText = [](const platform::ax::AttributeRead& read) {
            return read.value ? describeValue(*read.value) : std::string("nil");
        };
        const auto byNumber = backend->copyParameterizedAttributeValue(element_, name, platform::Value::integer(0));
        if (byNumber.error == platform::ax::error::success)
            return name + "(param: 0): " + valueText(byNumber);
        const auto byNull = backend->copyParameterizedAttributeValue(element_, name, platform::Value::null());
        if (byNull.error == platform::ax::error::success)
            return name + "(param: CFConstants.cfNull): " + valueText(byNull);
        return name + "(\u2026): (Error fetching value with common parameters)";
    }

    platform::ax::ElementRef element_;
    std::string elementDescription_;
    std::vector<std::string> lines_;
};

} // namespace

std::string Element::dump() const {
    requireElementDomain();
    return AXPropertyDumpBuilder(underlyingElement, briefDescription(ValueFormatOption::smart)).build();
}

} // namespace ulmark
