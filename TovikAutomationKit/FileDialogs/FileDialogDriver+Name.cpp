/*
 * Finds the field of a save panel that takes the file name and replaces its text. Fields are
 * collected and ranked on the panel's read lane, the best one is focused, and its accessibility
 * value is written; a write that is not accepted is followed by Cmd-A and typed characters. The
 * outcome of each focus, write and key step is gathered in one accumulator, which supplies the
 * returned outcome.
 */
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/DialogLocation/DialogError.hpp"
#include "TovikAutomationKit/FileDialogs/DialogFileDialogSteps.hpp"
#include "TovikAutomationKit/FileDialogs/FileDialogDriver.hpp"
#include "Ulmark/AccessibilityElementCore/AttributeWriteValue.hpp"

// Putting the file name into a save panel: which of its fields is the name field, and how the
// name gets there. The read-back decides only what is logged; the saved file is proven later.

namespace tovik::automation {

namespace {

using file_dialog_steps::recordStep;
using file_dialog_steps::stepsOutcome;

// The requested name and the text read back both pass through here, so the comparison that ends
// updateFilename ignores case.
std::string expectedFileNameStem(const std::string& name) {
    return platform::text::lowercased(file_dialog_steps::fileDialogBaseName(name));
}

// Lower is better: tags last, a labelled name field first, then a field showing a name. A label
// counts when it names the words, never when it merely holds them ("Search by name" is no name
// field); an identifier other than the panel's own names nothing.
std::int64_t fileNameFieldScore(const ulmark::Element& field) {
    const std::vector<std::string> labels = {
        field.title().value_or(""),
        field.attribute(ulmark::Attribute<std::string>("AXPlaceholderValue")).value_or(""),
        field.descriptionText().value_or("")};
    const auto anyNames = [&](std::initializer_list<std::string_view> words) {
        return std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
            return std::any_of(words.begin(), words.end(),
                               [&](std::string_view word) { return DialogLocator::labelNames(label, word); });
        });
    };
    // Tested before the name labels, so a field whose title names tags and whose placeholder names
    // "name" scores 100, not 0.
    if (anyNames({"tags"}))
        return 100;
    if (anyNames({"save as", "save", "file name", "filename", "name"}))
        return 0;
    const auto value = field.attribute(ulmark::Attribute<std::string>("AXValue"));
    // An unlabelled field showing "Untitled" scores 10, and an empty or unreadable one 50. Both
    // stay ahead of a tags field at 100, which is therefore chosen only when nothing better is
    // left.
    return value && !value->empty() ? 10 : 50;
}

struct FileNameCandidate {
    ulmark::Element field;
    std::int64_t score = 0;
    // Breaks ties between equal scores. It keeps its default for a field found by identifier,
    // since that candidate is returned alone and never sorted.
    platform::Point position;
};

} // namespace

// Either sign is enough: the panel's identifier contains "NSSavePanel", or one of its own
// process's text fields carries the name field's identifier. A panel without an identifier is read
// as an empty string, so only its fields can then qualify it.
bool FileDialogDriver::isSaveFileDialog(const ulmark::Element& panel) const {
    const std::vector<ulmark::Element> fields =
        DialogLocator::elementsOfOwnProcess(panel, locator_->collectTextFields(panel));
    return onReadLane(panel, [panel, fields](const FileDialogDriver&) {
        return panel.identifier().value_or("").find("NSSavePanel") != std::string::npos ||
               std::any_of(fields.begin(), fields.end(), [](const ulmark::Element& field) {
                   return field.identifier() == "saveAsNameTextField";
               });
    });
}

std::optional<DesktopActionOutcome> FileDialogDriver::updateFilename(const std::string& filename,
                                                                     const ulmark::Element& in) {
    DesktopActionSequenceAccumulator steps;
    return file_dialog_steps::preservingSteps(
        steps, std::nullopt, [&]() -> std::optional<DesktopActionOutcome> {
            logger_.debug("Setting filename in dialog");
            const std::vector<ulmark::Element> fields =
                DialogLocator::elementsOfOwnProcess(in, locator_->collectTextFields(in));
            // Having no text field at all is an error. Having fields of which none qualifies is
            // not: that case returns further down, before any focus, write or key.
            if (fields.empty()) {
                logger_.error("No text fields found in file dialog");
                throw DialogError::noTextFields();
            }
            const std::string stem = expectedFileNameStem(filename);
            // The name field is chosen by what the fields say, read on the panel's lane.
            const std::vector<FileNameCandidate> candidates = onReadLane(in, [fields](
                                                                                 const FileDialogDriver&) {
                std::vector<FileNameCandidate> ranked;
                const auto named = std::find_if(fields.begin(), fields.end(), [](const ulmark::Element& field) {
                    return field.identifier() == "saveAsNameTextField";
                });
                // The known identifier wins outright, ahead of the score, the enabled check and
                // the need for a position.
                if (named != fields.end()) {
                    ranked.push_back(FileNameCandidate{*named, 0, {}});
                    return ranked;
                }
                for (const auto& field : fields) {
                    if (field.isEnabled() == false)
                        continue;
                    // A field that reports no position is dropped whatever its label says, because
                    // the ordering below needs one.
                    if (const auto position = field.position())
                        ranked.push_back(FileNameCandidate{field, fileNameFieldScore(field), *position});
                }
                // Score decides first, then the smaller y, then the smaller x. A field scoring 0
                // at y 300 beats one scoring 10 at y 40, and of two scoring 10 at y 40 and y 90
                // the first wins. Full ties keep the collected order.
                std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
                    if (a.score != b.score)
                        return a.score < b.score;
                    if (a.position.y != b.position.y)
                        return a.position.y < b.position.y;
                    return a.position.x < b.position.x;
                });
                return ranked;
            });
            if (candidates.empty())
                return stepsOutcome(steps);
            const ulmark::Element& field = candidates.front().field;
            // Focus comes before the write because the key fallback is refused unless this very
            // field is the focused element.
            recordStep(steps, focusTextField(field));
            const DesktopActionOutcome::Delivery valueDelivery{
                DesktopActionOutcome::Delivery::Mechanism::accessibilityValue,
                DesktopActionOutcome::Delivery::Mode::background};
            const file_dialog_steps::FileDialogValueWrite written =
                locator_->changeOnLane(field, valueDelivery, [field, filename] {
                    return file_dialog_steps::writeFileDialogValue(field, filename);
                });
            if (written == file_dialog_steps::FileDialogValueWrite::accepted) {
                recordStep(steps, file_dialog_steps::acceptedValueWrite());
            } else {
                // Only an answered error is recorded as a step; any other result that is not
                // acceptance goes straight on to the keys.
                if (written == file_dialog_steps::FileDialogValueWrite::answeredWithError)
                    recordStep(steps, file_dialog_steps::answeredValueWrite());
                // Keys go to whatever holds the keyboard: each is sent only while the name field
                // holds it, in the panel's application at the front.
                const FileDialogKeyTarget nameField{in, field};
                // Selecting everything first makes the typed name replace the suggested one
                // instead of being inserted into it.
                recordStep(steps,
                           fileDialogKeyInput(
                               "select the filename field", nameField, [](platform::cg::InputGate& gate) {
                                   return ulmark::Element::performHotkey({"cmd", "a"}, 0.05, gate);
                               }));
                discoveryReaders_->fileDialogPause(std::chrono::milliseconds(75));
                // The delay is in microseconds: typeTextValue divides 5000 by 1,000,000 and passes
                // on 0.005 seconds.
                recordStep(steps, typeTextValue(filename, 5000, nameField));
            }
            discoveryReaders_->fileDialogPause(std::chrono::milliseconds(150));
            const auto shown = onReadLane(field, [field](const FileDialogDriver&) {
                return field.attribute(ulmark::Attribute<std::string>("AXValue"));
            });
            // A prefix is enough: a shown stem "report-2" passes for a requested "report", but not
            // the other way round. An unreadable value takes the other branch, and neither branch
            // changes the outcome.
            if (shown && expectedFileNameStem(*shown).starts_with(stem))
                logger_.debug("Filename set using text field index {}", std::int64_t{0});
            else
                logger_.debug("Typed filename into first candidate text field; proceeding without AXValue "
                              "confirmation");
            return stepsOutcome(steps);
        });
}

} // namespace tovik::automation
