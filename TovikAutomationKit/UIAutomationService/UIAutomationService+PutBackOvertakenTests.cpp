#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

// The user's clipboard kept beside the lock goes only once it is back on the pasteboard. A put-back
// that does not land (the user copying just before its clear, or between its clear and its write,
// or a pasteboard that will not take the user's text any more) leaves the user's copy, when there
// is one, on the clipboard, and the user's clipboard set aside beside the lock, never removed: on
// each road that ends a paste, this host's own paste seen handled by its watch, a paste a killed
// host left and the next host finds handled, and an insert seen handled at once.
TEST_F(LiteralInsertTest, AUsersClipboardWhosePutBackDoesNotLandIsSetAsideNeverRemoved) {
    using Faults = platform::sim::SimPasteboard::Faults;
    using Operation = platform::sim::SimPasteboard::Operation;
    using Writer = platform::sim::SimPasteboard::ExternalWriter;
    struct Fault {
        std::string name;
        Faults faults;
        // What the clipboard then holds: the user's copy, or nothing (the clear went, the write not).
        std::optional<std::string> clipboard;
    };
    const std::vector<Fault> faults{
        {"the user copying just before the put-back's clear",
         {.externalWriter = Writer{Operation::clearContents, 1, "copied by the user", true}},
         "copied by the user"},
        {"the user copying between the put-back's clear and its write",
         {.externalWriter = Writer{Operation::writeItems, 1, "copied by the user", true}},
         "copied by the user"},
        {"a pasteboard that no longer takes the user's text",
         {.refusedTypes = {"public.utf8-plain-text"}},
         std::nullopt},
    };
    enum class Road : std::uint8_t { ownWatch, nextHost, atOnce };
    const std::vector<std::pair<Road, std::string>> roads{{Road::ownWatch, "this host's watch"},
                                                          {Road::nextHost, "the next host after a kill"},
                                                          {Road::atOnce, "the insert itself"}};
    for (const auto& [road, roadName] : roads) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(roadName + ", " + fault.name);
            setGreeting("Hello world", 11);
            pollElapsed = {};
            holds.clear();
            const auto board = general();
            if (road == Road::atOnce) {
                desktop.setPasteBehaviour(notes,
                                          {.kind = platform::sim::Desktop::PasteBehaviour::Kind::atOnce});
                // The payload is on the clipboard once the key goes: the put-back is what meets the fault.
                beforePost = [&](const platform::cg::Event&) { board->setFaults(fault.faults); };
                const LiteralInsertResult result = insert(" again");
                beforePost = {};
                EXPECT_EQ(result.consumption, "observed");
            } else {
                holdPastes();
                EXPECT_EQ(insert(" again").clipboard_ownership, "reserved");
                if (road == Road::ownWatch) {
                    landHeldPaste();
                    board->setFaults(fault.faults);
                    testing::ClipboardPasteGateTesting::settlePendingPaste();
                } else {
                    const KilledHost killed = killedNow();
                    nextHostAfter(killed, [&] {
                        landHeldPaste();
                        board->setFaults(fault.faults);
                    });
                }
                releaseLaterWork();
            }
            board->setFaults({});
            EXPECT_EQ(greetingText(), "Hello world again") << "pasted once";
            EXPECT_EQ(clipboardText(), fault.clipboard);
            EXPECT_EQ(recordInLockFile(), "");
            EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
            const std::vector<std::string> aside = setAsideClipboards();
            ASSERT_EQ(aside.size(), 1u) << "the user's clipboard, set aside";
            EXPECT_TRUE(holdsTheUsersClipboard(aside.front()));
            EXPECT_EQ(nextWrite(), "admitted");
            removeSetAsideClipboards();
            desktop.setClipboard(kInsertPrior);
        }
    }
}

} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation
