#include <string>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/DialogLocation/DialogLocator.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSignedDecimal.hpp"
#include "TovikAutomationKit/DialogLocation/DialogStaticText.hpp"
#include "TovikAutomationKit/DialogLocation/DialogTraversal.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/TargetTextMatching.hpp"

namespace tovik::automation {

namespace {

std::vector<ulmark::Element> dialogLooseChildren(const ulmark::Element& element) {
    return element.children(false).value_or(std::vector<ulmark::Element>{});
}

std::optional<std::string> dialogStringAttribute(const ulmark::Element& element, const char* name) {
    return element.attribute(ulmark::Attribute<std::string>(name));
}

} // namespace

std::vector<ulmark::Element> DialogLocator::collectButtons(const ulmark::Element& from) const {
    return onReadLane(from, [from](const DialogLocator&) {
        return DialogTraversal::collectUniqueDepthFirst(
            from, [](const ulmark::Element& node) { return node.role() == "AXButton"; }, dialogLooseChildren);
    });
}

std::vector<ulmark::Element> DialogLocator::collectTextFields(const ulmark::Element& from) const {
    return onReadLane(from, [from](const DialogLocator&) {
        return DialogTraversal::collectUniqueDepthFirst(
            from,
            [](const ulmark::Element& node) {
                const auto role = node.role();
                return role == "AXTextField" || role == "AXTextArea";
            },
            dialogLooseChildren);
    });
}

std::vector<DialogButton> DialogLocator::dialogButtons(const ulmark::Element& from) const {
    return onReadLane(from, [from](const DialogLocator& service) {
        const auto buttons = service.collectButtons(from);
        service.logger().debug("Found {} buttons", static_cast<std::int64_t>(buttons.size()));
        std::vector<DialogButton> result;
        for (const auto& button : buttons) {
            auto title = button.title();
            if (!title)
                continue;
            result.emplace_back(*std::move(title), button.isEnabled().value_or(true),
                                button.attribute(ulmark::Attribute<bool>("AXDefault")) == true);
        }
        return result;
    });
}

std::vector<DialogTextField> DialogLocator::dialogTextFields(const ulmark::Element& from) const {
    return onReadLane(from, [from](const DialogLocator& service) {
        const auto fields = service.collectTextFields(from);
        service.logger().debug("Found {} text fields", static_cast<std::int64_t>(fields.size()));
        std::vector<DialogTextField> result;
        std::int64_t index = 0;
        for (const auto& field : fields) {
            DialogTextField textField;
            textField.title = field.title();
            textField.value = dialogStringAttribute(field, "AXValue");
            textField.placeholder = dialogStringAttribute(field, "AXPlaceholderValue");
            textField.index = index++;
            textField.isEnabled = field.isEnabled().value_or(true);
            result.push_back(std::move(textField));
        }
        return result;
    });
}

std::vector<std::string> DialogLocator::dialogStaticTexts(const ulmark::Element& from) const {
    return onReadLane(from, [from](const DialogLocator& service) {
        const auto elements = DialogTraversal::collectUniqueDepthFirst(
            from, [](const ulmark::Element& node) { return node.role() == "AXStaticText"; },
            [&from](const ulmark::Element& node) {
                if (!(node == from)) {
                    const auto role = node.role();
                    if (role == "AXApplication" || role == "AXWindow")
                        return std::vector<ulmark::Element>{};
                }
                return node.children(true).value_or(std::vector<ulmark::Element>{});
            });
        std::vector<std::string> texts;
        for (const auto& element : elements) {
            if (auto text = dialogStaticText({dialogStringAttribute(element, "AXValue"), element.title(),
                                              element.label(), element.descriptionText()}))
                texts.push_back(*std::move(text));
        }
        service.logger().debug("Found {} static texts", static_cast<std::int64_t>(texts.size()));
        return texts;
    });
}

std::vector<DialogElement> DialogLocator::dialogOtherElements(const ulmark::Element& from) const {
    return onReadLane(from, [from](const DialogLocator&) {
        std::vector<DialogElement> result;
        for (const auto& child : dialogLooseChildren(from)) {
            auto role = child.role();
            if (!role || *role == "AXButton" || *role == "AXTextField" || *role == "AXTextArea" ||
                *role == "AXStaticText")
                continue;
            result.push_back(
                DialogElement{*std::move(role), child.title(), dialogStringAttribute(child, "AXValue")});
        }
        return result;
    });
}

ulmark::Element DialogLocator::textField(const ulmark::Element& in, const OptionalText& identifier) const {
    return onReadLane(in, [in, identifier](const DialogLocator& service) {
        // The dialog's own fields only: its tree may point into another process's window, whose
        // field nothing done to this dialog may write into.
        const auto fields = elementsOfOwnProcess(in, service.collectTextFields(in));
        service.logger().debug("Found {} text fields", static_cast<std::int64_t>(fields.size()));
        if (fields.empty()) {
            service.logger().error("No text fields found in dialog");
            throw DialogError::noTextFields();
        }
        return selectTextField(fields, identifier);
    });
}

ulmark::Element DialogLocator::selectTextField(const std::vector<ulmark::Element>& in,
                                               const OptionalText& identifier) {
    if (!identifier)
        return in.front();
    // A blank identifier names no field, though it equals an empty title or placeholder and
    // every description holds it.
    if (isBlankTarget(*identifier))
        throw DialogError::fieldNotFound();
    if (const auto index = dialogSignedDecimal<std::int64_t>(*identifier)) {
        if (*index < 0 || *index >= static_cast<std::int64_t>(in.size()))
            throw DialogError::invalidFieldIndex();
        return in[static_cast<std::size_t>(*index)];
    }
    const std::int32_t owner = in.empty() ? 0 : in.front().underlyingElement.pid();
    return DialogAXReadRunner::offMainActor(owner, [in, identifier] {
        // Of two fields equal to the text the first is typed into; one that only holds it counts
        // as the one such field, beginning with it ("Password" never reaches "New Password").
        if (const auto named = namedTextFields(in, *identifier))
            if (const auto position = named->chosen(true))
                return in[*position];
        throw DialogError::fieldNotFound();
    });
}

std::optional<ControlWordsChooser::Choice>
DialogLocator::namedTextFields(const std::vector<ulmark::Element>& in, const std::string& identifier) {
    // Literal, case and all, as a label is typed.
    static const ControlWordsChooser chooser({[](std::string_view text) { return std::string(text); }},
                                             [](std::string_view text) { return std::string(text); });
    std::vector<std::vector<std::string>> texts;
    for (const auto& field : in) {
        std::vector<std::string> own;
        for (auto text : {field.title(), field.placeholderValue(), field.descriptionText()})
            if (text)
                own.push_back(*std::move(text));
        texts.push_back(std::move(own));
    }
    return chooser.choose(identifier, texts);
}

DialogInfo DialogLocator::dialogInfo(const ulmark::Element& of, const std::string& untitled) const {
    return onReadLane(of, [of, untitled](const DialogLocator& service) {
        DialogInfo info;
        info.title = of.title().value_or(untitled);
        info.role = of.role().value_or("Unknown");
        info.subrole = of.subrole();
        info.isFileDialog = service.isFileDialogElement(of);
        const auto position = of.position();
        const auto size = of.size();
        if (position && size)
            info.bounds = platform::Rect(position->x, position->y, size->width, size->height);
        return info;
    });
}

DialogElements
DialogLocator::dialogElements(const ulmark::Element& for_,
                              const std::optional<ResolvedDialogTargetEvidence>& resolvedTarget) const {
    return onReadLane(for_, [for_, resolvedTarget](const DialogLocator& service) {
        return DialogElements(service.dialogInfo(for_, "Untitled Dialog"), service.dialogButtons(for_),
                              service.dialogTextFields(for_), service.dialogStaticTexts(for_),
                              service.dialogOtherElements(for_), resolvedTarget);
    });
}

} // namespace tovik::automation
