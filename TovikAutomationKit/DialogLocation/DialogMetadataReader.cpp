#include "TovikAutomationKit/DialogLocation/DialogMetadataReader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadIdentity.hpp"
#include "TovikAutomationKit/DialogLocation/DialogAXReadRunner.hpp"
#include "TovikAutomationKit/DialogLocation/DialogStaticText.hpp"

namespace tovik::automation {

namespace {

constexpr std::int64_t kDialogMetadataChildLimit = 50000;

const std::array<std::string_view, 14> kDialogExtraChildAttributes = {"AXVisibleChildren",
                                                                      "AXWebAreaChildren",
                                                                      "AXApplicationNavigation",
                                                                      "AXApplicationElements",
                                                                      "AXBodyArea",
                                                                      "AXSplitGroupContents",
                                                                      "AXLayoutAreaChildren",
                                                                      "AXGroupChildren",
                                                                      "AXContents",
                                                                      "AXChildrenInNavigationOrder",
                                                                      "AXSelectedChildren",
                                                                      "AXRows",
                                                                      "AXColumns",
                                                                      "AXTabs"};

const std::vector<std::string> kDialogFileTitleHints = {"open",   "save",   "export",
                                                        "import", "choose", "replace"};

using MetadataRoles = std::vector<std::string_view>;

class DialogMetadataLaneReader {
public:
    DialogMetadataLaneReader(DialogOperationDeadline budget,
                             DialogMetadataReader::CopyAttribute copyAttribute)
        : budget_(std::move(budget)), copyAttribute_(std::move(copyAttribute)) {}

    DialogElements metadata(const DialogAXReadIdentity& dialog) const {
        const auto& element = dialog.element;
        DialogInfo info;
        info.title = string("AXTitle", element).value_or("Untitled Dialog");
        info.role = string("AXRole", element).value_or("Unknown");
        info.subrole = string("AXSubrole", element);
        info.isFileDialog = isFileDialog(element);
        info.bounds = bounds(element);

        std::vector<DialogButton> buttons;
        for (const auto& button : collect(element, {"AXButton"}, false)) {
            auto title = string("AXTitle", button);
            const bool enabled = boolean("AXEnabled", button).value_or(true);
            const bool isDefault = boolean("AXDefault", button).value_or(false);
            if (title)
                buttons.emplace_back(*std::move(title), enabled, isDefault);
        }

        std::vector<DialogTextField> fields;
        std::int64_t index = 0;
        for (const auto& field : collect(element, {"AXTextField", "AXTextArea"}, false)) {
            DialogTextField textField;
            textField.title = string("AXTitle", field);
            textField.value = string("AXValue", field);
            textField.placeholder = string("AXPlaceholderValue", field);
            textField.index = index++;
            textField.isEnabled = boolean("AXEnabled", field).value_or(true);
            fields.push_back(std::move(textField));
        }

        std::vector<std::string> texts;
        for (const auto& text : collect(element, {"AXStaticText"}, true)) {
            std::vector<std::optional<std::string>> candidates;
            for (const char* attribute : {"AXValue", "AXTitle", "AXLabel", "AXDescription"})
                candidates.push_back(string(attribute, text));
            if (auto shown = dialogStaticText(std::move(candidates)))
                texts.push_back(*std::move(shown));
        }

        std::vector<DialogElement> others;
        for (const auto& child : children(element, false)) {
            const std::string role = string("AXRole", child).value_or("");
            if (role == "AXButton" || role == "AXTextField" || role == "AXTextArea" || role == "AXStaticText")
                continue;
            auto roleValue = string("AXRole", child);
            auto title = string("AXTitle", child);
            auto value = string("AXValue", child);
            if (roleValue)
                others.push_back(DialogElement{*std::move(roleValue), std::move(title), std::move(value)});
        }
        return DialogElements(std::move(info), std::move(buttons), std::move(fields), std::move(texts),
                              std::move(others));
    }

private:
    void checkBudget() const {
        platform::checkCancellation();
        DialogAXReadRunner::throwIfSpent(budget_);
    }

    std::optional<platform::Value> value(const std::string& name,
                                         const platform::ax::ElementRef& element) const {
        checkBudget();
        auto read = copyAttribute_(element, name);
        checkBudget();
        if (read.error != 0)
            return std::nullopt;
        return std::move(read.value);
    }

    std::optional<std::string> string(const std::string& name,
                                      const platform::ax::ElementRef& element) const {
        const auto read = value(name, element);
        if (!read)
            return std::nullopt;
        if (const std::string* text = read->stringValue())
            return *text;
        if (const std::string* text = read->attributedStringText())
            return *text;
        return std::nullopt;
    }

    std::optional<bool> boolean(const std::string& name, const platform::ax::ElementRef& element) const {
        const auto read = value(name, element);
        if (!read || read->kind() != platform::Value::Kind::boolean)
            return std::nullopt;
        return read->boolValue();
    }

    std::vector<platform::ax::ElementRef> elements(const std::string& name,
                                                   const platform::ax::ElementRef& element) const {
        const auto read = value(name, element);
        const auto* array = read ? read->arrayValue() : nullptr;
        if (array == nullptr)
            return {};
        std::vector<platform::ax::ElementRef> result;
        for (const auto& item : *array) {
            const auto* child = item.elementValue();
            if (child == nullptr)
                return {};
            result.push_back(*child);
        }
        return result;
    }

    std::vector<platform::ax::ElementRef> children(const platform::ax::ElementRef& element,
                                                   bool strict) const {
        std::vector<platform::ax::ElementRef> result;
        std::unordered_set<DialogAXReadIdentity> seen;
        const auto append = [&](const std::vector<platform::ax::ElementRef>& items) {
            for (const auto& item : items) {
                if (static_cast<std::int64_t>(result.size()) >= kDialogMetadataChildLimit)
                    return;
                if (seen.insert(DialogAXReadIdentity{item}).second)
                    result.push_back(item);
            }
        };
        append(elements("AXChildren", element));
        if (!strict) {
            for (const auto attribute : kDialogExtraChildAttributes)
                append(elements(std::string(attribute), element));
        }
        if (string("AXRole", element) == "AXApplication") {
            append(elements("AXWindows", element));
            if (string("AXRole", element) == "AXApplication") {
                const auto focused = value("AXFocusedUIElement", element);
                if (const auto* focusedElement = focused ? focused->elementValue() : nullptr)
                    append({*focusedElement});
            }
        }
        return result;
    }

    std::vector<platform::ax::ElementRef> collect(const platform::ax::ElementRef& root,
                                                  const MetadataRoles& roles, bool structuralTextOnly) const {
        std::vector<platform::ax::ElementRef> stack{root};
        std::unordered_set<DialogAXReadIdentity> visited;
        std::vector<platform::ax::ElementRef> result;
        while (!stack.empty()) {
            platform::ax::ElementRef element = std::move(stack.back());
            stack.pop_back();
            checkBudget();
            if (!visited.insert(DialogAXReadIdentity{element}).second)
                continue;
            const auto role = string("AXRole", element);
            if (role && std::find(roles.begin(), roles.end(), *role) != roles.end())
                result.push_back(element);
            bool expand = true;
            if (structuralTextOnly && !(element == root)) {
                const auto again = string("AXRole", element);
                expand = again != "AXApplication" && again != "AXWindow";
            }
            if (expand) {
                for (auto& child : children(element, structuralTextOnly))
                    stack.push_back(std::move(child));
            }
        }
        return result;
    }

    platform::Rect bounds(const platform::ax::ElementRef& element) const {
        const auto position = value("AXPosition", element);
        const auto size = value("AXSize", element);
        const auto* positionBox = position ? position->boxValue() : nullptr;
        const auto* sizeBox = size ? size->boxValue() : nullptr;
        const auto point = positionBox ? positionBox->pointValue() : std::nullopt;
        const auto extent = sizeBox ? sizeBox->sizeValue() : std::nullopt;
        if (!point || !extent)
            return platform::Rect();
        return platform::Rect(point->x, point->y, extent->width, extent->height);
    }

    bool isFileDialog(const platform::ax::ElementRef& element) const {
        DialogElementEvidence evidence;
        evidence.role = string("AXRole", element).value_or("");
        evidence.subrole = string("AXSubrole", element).value_or("");
        evidence.roleDescription = string("AXRoleDescription", element).value_or("");
        evidence.identifier = string("AXIdentifier", element).value_or("");
        evidence.title = string("AXTitle", element).value_or("");
        evidence.isModal = boolean("AXModal", element);
        return DialogMetadataReader::isFileDialog(evidence, kDialogFileTitleHints, [&] {
            DialogMetadataReader::ButtonNames names;
            for (const auto& button : collect(element, {"AXButton"}, false)) {
                if (const auto title = string("AXTitle", button))
                    names.lowercasedTitles.insert(platform::text::lowercased(*title));
                if (const auto identifier = value("AXIdentifier", button);
                    identifier && identifier->stringValue())
                    names.identifiers.insert(*identifier->stringValue());
            }
            return names;
        });
    }

    DialogOperationDeadline budget_;
    DialogMetadataReader::CopyAttribute copyAttribute_;
};

} // namespace

DialogMetadataReader::CopyAttribute DialogMetadataReader::platformCopy() {
    return [](const platform::ax::ElementRef& element, const std::string& attribute) {
        return platform::ax::backend()->copyAttributeValue(element, attribute);
    };
}

bool DialogMetadataReader::isFileDialog(const DialogElementEvidence& evidence,
                                        const std::vector<std::string>& titleHints,
                                        const std::function<ButtonNames()>& buttonNames) {
    if (DialogElementClassifier::isFileDialog(evidence, titleHints))
        return true;
    const ButtonNames names = buttonNames();
    const bool hasCancel =
        names.lowercasedTitles.count("cancel") != 0 || names.identifiers.count("CancelButton") != 0;
    bool hasAction = names.identifiers.count("OKButton") != 0;
    for (const char* word : {"save", "open", "choose", "replace", "export", "import"})
        hasAction = hasAction || names.lowercasedTitles.count(word) != 0;
    return hasCancel && hasAction;
}

DialogElements DialogMetadataReader::read(const ulmark::Element& element,
                                          const ApplicationProcessIdentity& owner,
                                          const DialogOperationDeadline& budget,
                                          CopyAttribute copyAttribute) {
    auto reader = std::make_shared<const DialogMetadataLaneReader>(budget, std::move(copyAttribute));
    const DialogAXReadIdentity identity{element.underlyingElement};
    return DialogAXReadRunner::run(owner, budget, [reader, identity] { return reader->metadata(identity); });
}

} // namespace tovik::automation
