#include "TovikAutomationKit/Dialogs/DialogService.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Value;
using platform::ax::ElementRef;
using platform::sim::AttributeFault;
using platform::testing::Desktop;
using Presence = DialogLocator::DialogPresence;

class DialogPresenceProbes : public ::testing::Test {
protected:
    ElementRef el(const std::string& name) const { return *desktop.element(editor, name); }
    ElementRef window() const { return el("document"); }
    Presence presence(const ElementRef& sought, const ElementRef& root) {
        return platform::MainActor::run([&] {
            return DialogLocator::rawElementPresence(ulmark::Element(sought), ulmark::Element(root));
        });
    }
    std::int64_t attributeReads() const {
        std::int64_t reads = 0;
        for (const auto& call : desktop.callLog())
            reads += call.function == "copyAttributeValue" ? 1 : 0;
        return reads;
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t editor = desktop.launch(platform::testing::editorApp());
    std::int32_t mixer = desktop.launch(platform::testing::mixerApp());
};

TEST_F(DialogPresenceProbes, TheRootIsPresentInItselfWithoutAnyRead) {
    desktop.clearCallLog();
    EXPECT_EQ(presence(window(), window()), Presence::present);
    EXPECT_EQ(attributeReads(), 0);
}

TEST_F(DialogPresenceProbes, AWalkFindsDescendantsAndProvesAbsenceOnlyWhenEveryReadingWasReadable) {
    EXPECT_EQ(presence(el("field"), window()), Presence::present);
    EXPECT_EQ(presence(*desktop.element(mixer, "mixer"), window()), Presence::absent);

    struct Case {
        const char* name;
        AttributeFault children;
        std::optional<AttributeFault> sheets;
        Presence expected;
    };
    const std::vector<Case> cases = {
        {"children cannot complete, sheets unsupported", AttributeFault::error(code::cannotComplete),
         AttributeFault::error(code::attributeUnsupported), Presence::unreadable},
        {"neither attribute supported", AttributeFault::error(code::attributeUnsupported),
         AttributeFault::error(code::attributeUnsupported), Presence::absent},
        {"children without a value", AttributeFault::error(code::noValue), std::nullopt, Presence::absent},
        {"children of an invalid element", AttributeFault::error(code::invalidUIElement), std::nullopt,
         Presence::unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setAttributeFault(window(), "AXChildren", c.children);
        desktop.setAttributeFault(window(), "AXSheets", c.sheets);
        EXPECT_EQ(presence(el("field"), window()), c.expected);
    }
}

TEST_F(DialogPresenceProbes, AChildListThatIsNoListOfElementsIsUnreadable) {
    for (const Value& value :
         {Value::string("children"), Value::array({Value::string("a"), Value::element(el("field"))})}) {
        desktop.setAttribute(window(), "AXChildren", value);
        EXPECT_EQ(presence(el("field"), window()), Presence::unreadable);
    }
}

TEST_F(DialogPresenceProbes, SheetsComeFirstRepeatsAndCyclesAreVisitedOnceAndAMatchBeatsAnUnreadableSubtree) {
    // The group is both a sheet and a child of the window, and its child list leads back to the
    // window: the walk ends and reads each element once.
    desktop.setAttribute(window(), "AXSheets", Value::array({Value::element(el("group"))}));
    desktop.setAttribute(window(), "AXChildren",
                         Value::array({Value::element(el("group")), Value::element(el("fill"))}));
    desktop.setAttribute(el("group"), "AXChildren",
                         Value::array({Value::element(window()), Value::element(el("field"))}));
    const auto reading =
        platform::MainActor::run([&] { return DialogLocator::traversalChildren(ulmark::Element(window())); });
    ASSERT_TRUE(reading.readable);
    ASSERT_EQ(reading.elements.size(), 2U);
    EXPECT_TRUE(reading.elements[0].underlyingElement == el("group"));
    EXPECT_TRUE(reading.elements[1].underlyingElement == el("fill"));

    desktop.setAttributeFault(el("fill"), "AXChildren", AttributeFault::error(code::cannotComplete));
    EXPECT_EQ(presence(el("field"), window()), Presence::present);
    desktop.clearCallLog();
    EXPECT_EQ(presence(el("secret"), window()), Presence::unreadable);
    // The window, the group, the field and the button, two readings each; the window is not
    // read again when the group leads back to it.
    EXPECT_EQ(attributeReads(), 8);
}

class WindowServerPresence : public ::testing::Test {
protected:
    static Value entry(std::int64_t number, std::optional<Value> owner) {
        Value::Dictionary fields{
            {Value::string(std::string(platform::cg::kCGWindowNumber)), Value::integer(number)}};
        if (owner)
            fields.emplace_back(Value::string(std::string(platform::cg::kCGWindowOwnerPID)), *owner);
        return Value::dictionary(std::move(fields));
    }
    Presence probe(std::int64_t windowID, std::optional<std::vector<Value>> list) {
        WindowMutationIdentity identity;
        identity.windowID = windowID;
        identity.ownerProcessIdentifier = 40;
        identity.ownerProcessStartIdentity = 1;
        return testing::DialogServiceInternals::windowServerPresence(identity,
                                                                     [&](std::uint32_t, std::uint32_t) {
                                                                         ++queries;
                                                                         return list;
                                                                     });
    }
    std::int64_t queries = 0;
};

TEST_F(WindowServerPresence, AnswersFromTheCatalogEntryAndItsOwner) {
    struct Case {
        const char* name;
        std::int64_t windowID;
        std::optional<std::vector<Value>> list;
        Presence expected;
        bool queried;
    };
    const std::vector<Case> cases = {
        {"same owner", 7, std::vector<Value>{entry(7, Value::integer(40))}, Presence::present, true},
        {"another owner now", 7, std::vector<Value>{entry(7, Value::integer(41))}, Presence::absent, true},
        {"no owner", 7, std::vector<Value>{entry(7, std::nullopt)}, Presence::unreadable, true},
        {"owner not a number", 7, std::vector<Value>{entry(7, Value::string("40"))}, Presence::unreadable,
         true},
        {"not listed", 7, std::vector<Value>{entry(8, Value::integer(40))}, Presence::absent, true},
        {"no list", 7, std::nullopt, Presence::unreadable, true},
        {"window 0", 0, std::vector<Value>{}, Presence::absent, false},
        {"negative window", -1, std::vector<Value>{}, Presence::unreadable, false},
        {"beyond 32 bits", 4294967296, std::vector<Value>{}, Presence::unreadable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queries = 0;
        EXPECT_EQ(probe(c.windowID, c.list), c.expected);
        EXPECT_EQ(queries > 0, c.queried);
    }
}

} // namespace
} // namespace tovik::automation
