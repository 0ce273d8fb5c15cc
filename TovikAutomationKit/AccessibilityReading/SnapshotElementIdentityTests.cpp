/*
 * Checks how a recorded element is matched to a live one, with both sides built in memory so that
 * no application has to be running. Two helpers make the live descriptor and the recorded element,
 * and a table runs pairs of them through the agreement computed from the descriptor alone. The
 * checks after it cover what the table can't: the texts inside an element, which are supplied by a
 * callback, and the wording of descriptions.
 */
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"

#include <gtest/gtest.h>

namespace tovik::automation {
namespace {

using Descriptor = AXDescriptorReader::Descriptor;
using Agreement = SnapshotElementIdentity::Agreement;

// Texts that aren't passed stay unset, so a case adds to the descriptor just the words it is
// about.
Descriptor identityLive(std::string role, std::optional<std::string> title = std::nullopt,
                        std::optional<std::string> identifier = std::nullopt) {
    Descriptor live;
    live.role = std::move(role);
    // The same rectangle as in the recorded element, so a case that disagrees does so although the
    // frames are equal.
    live.frame = platform::Rect(0, 0, 100, 20);
    live.title = std::move(title);
    live.identifier = std::move(identifier);
    return live;
}

// Label and value are separate arguments because a label equal to the value is dropped when the
// identity is built, and one case needs exactly that.
DetectedElement identityRecorded(ElementType type, std::map<std::string, std::string> attributes,
                                 std::optional<std::string> label = std::nullopt,
                                 std::optional<std::string> value = std::nullopt) {
    DetectedElement element;
    element.id = "elem_1";
    element.type = type;
    element.bounds = platform::Rect(0, 0, 100, 20);
    element.attributes = std::move(attributes);
    element.label = std::move(label);
    element.value = std::move(value);
    return element;
}

// What an element must show to be a snapshot's, the frame aside.
TEST(SnapshotElementIdentityAgreement, RoleAndEveryRecordedWordMustAgree) {
    const auto archive =
        identityRecorded(ElementType::button, {{"role", "AXButton"}, {"title", "Archive"}}, "Archive");
    // Has no title, so the label "Archive" can be matched through the description alone.
    auto described = identityLive("AXButton");
    described.description = "Archive";
    // Its identifier equals the recorded label "To" while its description says "Subject". The
    // snapshot recorded no identifier, so that match must not count.
    auto subject = identityLive("AXTextField", std::nullopt, "To");
    subject.description = "Subject";
    // The description still matches the recorded label, but the new title "Delete" is compared
    // first and ends the check before the description is looked at.
    auto retitled = identityLive("AXButton", "Delete");
    retitled.description = "Archive";
    auto titled = identityLive("AXButton", "Archive");
    titled.description = "Archive";
    const auto describedArchive =
        identityRecorded(ElementType::button, {{"role", "AXButton"}, {"description", "Archive"}}, "Archive");
    // The value has grown past the recorded "Hello world". The case still agrees because the
    // recorded label equalled the recorded value and was dropped, which leaves only the role to
    // compare and no live title, label, description or identifier to contradict it.
    auto valued = identityLive("AXTextField");
    valued.value = "Hello world, and more";
    struct Case {
        const char* name;
        DetectedElement recorded;
        Descriptor live;
        Agreement expected;
    };
    // Each row differs from an agreeing pair in one respect, so a failure points at one rule. For
    // example, " archive " agrees with "Archive" since both are reduced to "archive", and
    // "group-email" agrees with "email" once its six-character prefix is cut. The last row has no
    // role, so the type decides: "axstatictext" does not contain "button", and the equal title is
    // never reached.
    const Case cases[] = {
        {"the same button", archive, identityLive("AXButton", " archive "), Agreement::agrees},
        {"another title", archive, identityLive("AXButton", "Delete"), Agreement::disagrees},
        {"another role", archive, identityLive("AXCheckBox", "Archive"), Agreement::disagrees},
        {"an untitled button whose words lie inside it",
         identityRecorded(ElementType::button, {{"role", "AXButton"}}, "Archive"), identityLive("AXButton"),
         Agreement::labelInside},
        {"a label that is one of its texts",
         identityRecorded(ElementType::button, {{"role", "AXButton"}}, "Archive"), described,
         Agreement::agrees},
        {"a label from a cleaned identifier",
         identityRecorded(ElementType::button, {{"role", "AXButton"}, {"identifier", "archive-all-button"}},
                          "Archive All"),
         identityLive("AXButton", std::nullopt, "archive-all-button"), Agreement::agrees},
        {"another identifier",
         identityRecorded(ElementType::button, {{"role", "AXButton"}, {"identifier", "archive"}}),
         identityLive("AXButton", std::nullopt, "delete"), Agreement::disagrees},
        {"the label only as an identifier the snapshot never recorded",
         identityRecorded(ElementType::textField, {{"role", "AXTextField"}, {"description", "To"}}, "To"), subject,
         Agreement::disagrees},
        {"the label only as a cleaned identifier the snapshot never recorded",
         identityRecorded(ElementType::button, {{"role", "AXButton"}}, "Archive"),
         identityLive("AXButton", std::nullopt, "archive-button"), Agreement::labelInside},
        {"a title the snapshot never saw, other than its label", describedArchive, retitled, Agreement::disagrees},
        {"a title the snapshot never saw that is its label", describedArchive, titled, Agreement::agrees},
        {"a field recorded without its group prefix",
         identityRecorded(ElementType::textField, {{"role", "AXGroup"}, {"identifier", "email"}}),
         identityLive("AXGroup", std::nullopt, "group-email"), Agreement::agrees},
        {"a field labelled by the text it held",
         identityRecorded(ElementType::textField, {{"role", "AXTextField"}}, "Hello world", "Hello world"),
         valued, Agreement::agrees},
        {"a title of the menu bar recorded as its menu",
         identityRecorded(ElementType::menu, {{"role", "AXMenu"}, {"title", "File"}}, "File"),
         identityLive("AXMenuBarItem", "File"), Agreement::agrees},
        {"no role recorded: the type's", identityRecorded(ElementType::button, {}, "Archive"),
         identityLive("AXStaticText", "Archive"), Agreement::disagrees},
    };
    // The case name is added to the failure message, since all rows share this one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotElementIdentity(c.recorded).agreement(c.live), c.expected) << c.name;

    // Its label can't be found on a bare AXButton, so agreement stops at labelInside and the
    // callback's texts decide.
    const SnapshotElementIdentity inside(
        identityRecorded(ElementType::button, {{"role", "AXButton"}}, "Archive"));
    EXPECT_TRUE(
        inside.agreesWith(identityLive("AXButton"), [] { return std::vector<std::string>{"Archive"}; }));
    EXPECT_FALSE(
        inside.agreesWith(identityLive("AXButton"), [] { return std::vector<std::string>{"Delete"}; }));
    // With an empty callback nothing can confirm the label, and an unconfirmed label counts as no
    // match.
    EXPECT_FALSE(inside.agreesWith(identityLive("AXButton"), {}));

    // The title is preferred as the name, and an element that gives no name is described by its
    // role alone.
    EXPECT_EQ(SnapshotElementIdentity(archive).description(), "AXButton \"Archive\"");
    EXPECT_EQ(SnapshotElementIdentity::described(identityLive("AXButton", "Delete")), "AXButton \"Delete\"");
    EXPECT_EQ(SnapshotElementIdentity::described(identityLive("AXGroup")), "AXGroup");
    // A role is not a word: with no title, label or identifier there is nothing to name the
    // element by.
    EXPECT_FALSE(
        SnapshotElementIdentity(identityRecorded(ElementType::button, {{"role", "AXButton"}})).holdsWords());
}

} // namespace
} // namespace tovik::automation
