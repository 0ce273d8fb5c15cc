/*
 * Pins down how a simulated pasteboard counts changes, declares types, stores items and behaves
 * under injected faults. The first suite uses a plain server; the second reaches the simulation
 * controls through `simulated` and sets faults before the calls under test. Change counts are
 * compared exactly, so tests and fault cases that depend on them start from a new server, whose
 * pasteboards begin at 0.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/Pasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"

namespace {

using platform::Bytes;
using platform::pasteboard::generalPasteboardName;
using platform::pasteboard::PasteboardItem;
using platform::pasteboard::stringType;
using platform::sim::SimPasteboardServer;

// The count goes 0, 1, 2, 3 over a clear, a declaration and another clear. The writes in between
// leave it where it was.
TEST(SimPasteboardTests, ClearingAndDeclaringRaiseTheChangeCountButWritesDoNot) {
    SimPasteboardServer server;
    const auto board = server.general();
    EXPECT_EQ(board->name(), generalPasteboardName);
    EXPECT_EQ(board->changeCount(), 0);

    // The call returns the count after the clear, so a caller can keep it and compare later.
    EXPECT_EQ(board->clearContents(), 1);
    EXPECT_TRUE(board->setString("hello", stringType));
    EXPECT_TRUE(board->setData(Bytes{9}, "public.png"));
    EXPECT_EQ(board->changeCount(), 1);

    EXPECT_EQ(board->declareTypes({"public.plain-text", std::string(stringType)}), 2);
    EXPECT_TRUE(board->setString("x", "public.plain-text"));
    // An item write takes public.png although the declaration above does not list it; `setData`
    // would refuse that type here.
    EXPECT_TRUE(board->writeItems({PasteboardItem({{"public.png", Bytes{1}}})}));
    EXPECT_EQ(board->changeCount(), 2);

    EXPECT_EQ(board->clearContents(), 3);
    EXPECT_EQ(board->changeCount(), 3);
}

// Each simulated desktop's pasteboards are its own: two servers never share a scope, while one
// server keeps its scope for life (whatever keys a lock to it keeps finding the same lock).
TEST(SimPasteboardTests, EveryServerHasAPrivateScopeOfItsOwn) {
    SimPasteboardServer first;
    SimPasteboardServer second;
    const auto scope = first.privateScope();
    ASSERT_TRUE(scope.has_value());
    // The scope must parse back as a UUID, not merely be some text that differs between servers.
    EXPECT_TRUE(platform::UUID::make(*scope).has_value()) << *scope;
    EXPECT_EQ(first.privateScope(), scope);
    ASSERT_TRUE(second.privateScope().has_value());
    EXPECT_NE(second.privateScope(), scope);
}

TEST(SimPasteboardTests, DeclaredTypesWaitForDataAndRefuseUndeclaredWritesUntilCleared) {
    SimPasteboardServer server;
    const auto board = server.general();
    // public.plain-text is declared twice but listed once, at its first position.
    board->declareTypes({"public.plain-text", std::string(stringType), "public.plain-text"});

    EXPECT_EQ(board->types(), (std::vector<std::string>{"public.plain-text", std::string(stringType)}));
    // A declared type without data is listed, yet reading it gives nullopt.
    EXPECT_EQ(board->data("public.plain-text"), std::nullopt);
    const auto declared = board->items();
    ASSERT_TRUE(declared);
    ASSERT_EQ(declared->size(), 1u);
    // Within the item the declared type is a representation whose data is nullopt, so a reader of
    // the items can tell a promise from written data.
    EXPECT_EQ(declared->front().representations()[1],
              (PasteboardItem::Representation{std::string(stringType), std::nullopt}));

    // The declaration is still in force, so a type outside it is refused and, as the read below
    // shows, leaves nothing behind.
    EXPECT_FALSE(board->setData(Bytes{1}, "public.png"));
    EXPECT_TRUE(board->setString("text", stringType));
    EXPECT_EQ(board->string(stringType), "text");
    EXPECT_EQ(board->data("public.png"), std::nullopt);

    board->clearContents();
    // A cleared pasteboard answers with empty lists, not with nullopt; the comparison would fail
    // on an absent list.
    EXPECT_EQ(board->types(), std::vector<std::string>{});
    EXPECT_EQ(board->items(), std::vector<PasteboardItem>{});
    EXPECT_TRUE(board->setData(Bytes{1}, "public.png")); // a cleared pasteboard takes any type
    EXPECT_EQ(board->types(), std::vector<std::string>{"public.png"});
}

TEST(SimPasteboardTests, ReadsComeFromTheFirstItemAndWrittenItemsFollowIt) {
    SimPasteboardServer server;
    const auto board = server.general();
    board->clearContents();
    board->setString("first", stringType);
    board->writeItems({PasteboardItem({{std::string(stringType), platform::bytesOf("second")}}),
                       PasteboardItem({{"public.file-url", platform::bytesOf("file:///tmp/a")}})});

    const auto items = board->items();
    ASSERT_TRUE(items);
    // The string write made item 0 and the item write appended two more, 1 + 2 = 3, instead of
    // replacing it.
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[1].string(stringType), "second");
    EXPECT_EQ((*items)[2].string("public.file-url"), "file:///tmp/a");
    EXPECT_EQ(board->string(stringType), "first");
    // Item 2 holds this type, but a read on the pasteboard itself looks at item 0 and does not
    // search further.
    EXPECT_EQ(board->data("public.file-url"), std::nullopt);

    // The write replaces the string of item 0. The bytes 0xFF 0xFE are not valid UTF-8, so the
    // data reads back while the string form is nullopt.
    board->setData(Bytes{0xFF, 0xFE}, stringType);
    EXPECT_EQ(board->data(stringType), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(board->string(stringType), std::nullopt);
}

TEST(SimPasteboardTests, PasteboardsAreSharedByNameAndIsolatedFromEachOther) {
    SimPasteboardServer server;
    const auto general = server.general();
    const auto slot = server.withName("Apple CFPasteboard general.app.tovik.clipboard.slot.a");
    const auto slotAgain = server.withName("Apple CFPasteboard general.app.tovik.clipboard.slot.a");
    // This compares pointers: both lookups must give the same object, not two pasteboards with
    // equal contents.
    EXPECT_EQ(slot, slotAgain);
    // The general pasteboard is an ordinary entry under its own name, so both ways of asking reach
    // one object.
    EXPECT_EQ(server.withName(generalPasteboardName), general);

    general->clearContents();
    general->setString("clipboard", stringType);
    slot->declareTypes({std::string(stringType)});
    // Declaring the same type again still counts, which takes the slot to 2 while the general
    // pasteboard stays at 1.
    slot->declareTypes({std::string(stringType)});
    // Written through one handle and read below through the other.
    slotAgain->setString("saved", stringType);

    EXPECT_EQ(general->changeCount(), 1);
    EXPECT_EQ(slot->changeCount(), 2);
    EXPECT_EQ(general->string(stringType), "clipboard");
    EXPECT_EQ(slot->string(stringType), "saved");
    // A name asked for the first time gives an empty pasteboard, not a null pointer or an absent
    // type list.
    EXPECT_EQ(server.withName("other")->types(), std::vector<std::string>{});
}

TEST(SimPasteboardTests, TheAccessBehaviourIsTheDefaultUntilSetAndKeepsUnknownRawValues) {
    SimPasteboardServer server;
    EXPECT_EQ(server.general()->accessBehavior(), platform::pasteboard::kAccessBehaviorDefault);
    // Set through the simulation handle and read through the general one, which works because both
    // are the same object.
    server.simulated(generalPasteboardName)->setAccessBehavior(platform::pasteboard::kAccessBehaviorAsk);
    EXPECT_EQ(server.general()->accessBehavior(), platform::pasteboard::kAccessBehaviorAsk);
    // The raw value 4 must come back as 4, not be mapped to the default or to another named
    // behaviour.
    server.simulated(generalPasteboardName)->setAccessBehavior(4);
    EXPECT_EQ(server.general()->accessBehavior(), 4);
    // The behaviour belongs to one pasteboard; a different name keeps the default.
    EXPECT_EQ(server.withName("other")->accessBehavior(), platform::pasteboard::kAccessBehaviorDefault);
    // Changing the access behaviour is not a change of contents, so the count stays at 0.
    EXPECT_EQ(server.general()->changeCount(), 0);
}

// Checks two things at once: that clears are not lost when they overlap, and that racing first
// lookups of a name end up with one pasteboard.
TEST(SimPasteboardTests, ConcurrentClearsEachCountOnce) {
    SimPasteboardServer server;
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&server] {
            for (int r = 0; r < rounds; ++r) {
                // Looked up again in each round so that the threads also race to create it. If two
                // objects were made, the clears on one of them would be missing from the total.
                const auto board = server.withName(generalPasteboardName);
                board->clearContents();
                board->setString("x", stringType);
            }
        });
    }
    // The workers use `server` by reference and must have finished before the count is read and
    // the server is destroyed.
    for (auto& worker : workers)
        worker.join();
    // 8 threads times 200 rounds gives 1600 clears; the string writes add nothing.
    EXPECT_EQ(server.general()->changeCount(), threads * rounds);
}

} // namespace

namespace {

using platform::sim::SimPasteboard;
using Operation = SimPasteboard::Operation;
using Answer = SimPasteboard::ListAnswer;

TEST(SimPasteboardFaults, ListsAnswerAbsentOrEmptyWhateverThePasteboardHolds) {
    SimPasteboardServer server;
    const auto board = server.simulated("faulty");
    // The type is spelled out here and read back through `stringType` in the loop, so the two must
    // be the same text.
    board->writeItems({PasteboardItem({{"public.utf8-plain-text", platform::bytesOf("held")}})});
    struct Case {
        Answer items;
        Answer types;
        std::optional<std::size_t> itemCount;
        std::optional<std::size_t> typeCount;
    };
    // The two lists are faulted independently. In the second row the items are absent, so their
    // count is nullopt, while the types still list 1.
    const Case cases[] = {{Answer::asHeld, Answer::asHeld, 1, 1},
                          {Answer::absent, Answer::asHeld, std::nullopt, 1},
                          {Answer::empty, Answer::absent, 0, std::nullopt},
                          {Answer::asHeld, Answer::empty, 1, 0}};
    for (const auto& c : cases) {
        board->setFaults({.items = c.items, .types = c.types});
        const auto items = board->items();
        const auto types = board->types();
        // Absent becomes nullopt and empty becomes 0, which keeps the two answers apart in the
        // comparison.
        EXPECT_EQ(items ? std::optional(items->size()) : std::nullopt, c.itemCount);
        EXPECT_EQ(types ? std::optional(types->size()) : std::nullopt, c.typeCount);
        // The data stays readable.
        EXPECT_EQ(board->string(stringType), "held");
    }
}

TEST(SimPasteboardFaults, RefusedTypesAndTypesWithoutData) {
    SimPasteboardServer server;
    const auto board = server.simulated(generalPasteboardName);
    board->setFaults({.refusedTypes = {"public.tiff"}});
    // A refused type can still be declared; the refusal shows when data is written for it.
    board->declareTypes({"public.tiff", "com.apple.pasteboard.promised-file-url", std::string(stringType)});
    EXPECT_FALSE(board->setData(Bytes{1, 2}, "public.tiff"));
    EXPECT_TRUE(board->setString("text", stringType));
    const auto items = board->items();
    ASSERT_EQ(items->size(), 1U);
    // All three declared types stay listed in their order, although only the string received data.
    EXPECT_EQ((*items)[0].types(),
              (std::vector<std::string>{"public.tiff", "com.apple.pasteboard.promised-file-url",
                                        std::string(stringType)}));
    EXPECT_EQ((*items)[0].data("public.tiff"), std::nullopt);
    EXPECT_EQ((*items)[0].data("com.apple.pasteboard.promised-file-url"), std::nullopt);
    EXPECT_EQ(board->string(stringType), "text");
}

TEST(SimPasteboardFaults, AnExternalWriterTakesThePasteboardOverAtTheChosenCallOnce) {
    // The writer's item replaces the contents and the count rises once: after a declaration or
    // a write, and before a read of the count or the items.
    struct Case {
        const char* name;
        Operation operation;
    };
    const Case cases[] = {{"declare", Operation::declareTypes},
                          {"set", Operation::setData},
                          {"change count", Operation::changeCount},
                          {"items", Operation::items}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimPasteboardServer server;
        const auto board = server.simulated(generalPasteboardName);
        // The writer is armed for the second call of the chosen operation, so the first round of
        // calls below must use each tested operation exactly once.
        board->setFaults({.externalWriter = SimPasteboard::ExternalWriter{c.operation, 2, "theirs"}});
        // Call 1 of each operation: nothing changes hands.
        const std::int64_t declared = board->declareTypes({std::string(stringType)});
        // Counts as call 1 of `setData`: a string write goes through the same operation.
        EXPECT_TRUE(board->setString("ours", stringType));
        EXPECT_EQ(board->changeCount(), declared);
        EXPECT_EQ((*board->items())[0].string(stringType), "ours");
        // Call 2.
        std::int64_t count = 0;
        switch (c.operation) {
        case Operation::declareTypes:
            // The declaration returns its own count, and the writer comes after it. With
            // `declared` at 1, the call returns 2 and the next read of the count gives 3.
            EXPECT_EQ(board->declareTypes({std::string(stringType)}), declared + 1);
            count = board->changeCount();
            break;
        case Operation::setData:
            // The write reports success even though the writer replaces the contents right after
            // it, so only the count reveals the loss.
            EXPECT_TRUE(board->setString("ours again", stringType));
            count = board->changeCount();
            break;
        case Operation::changeCount:
            // The writer acts before this read, so the returned count already includes the
            // takeover.
            count = board->changeCount();
            break;
        case Operation::items:
            // The second read of the items already sees the writer's item.
            EXPECT_EQ((*board->items())[0].string(stringType), "theirs");
            count = board->changeCount();
            break;
        // Listed so that the switch names these operations too; the table has no row for them, and
        // reaching this is a failure.
        case Operation::clearContents:
        case Operation::writeItems:
            ADD_FAILURE() << "covered by the clear and item-write test";
            break;
        }
        // A second declaration adds one and the writer another, so that row ends at `declared` +
        // 2. In the other rows the writer alone raises the count.
        const std::int64_t expected = c.operation == Operation::declareTypes ? declared + 2 : declared + 1;
        EXPECT_EQ(count, expected);
        EXPECT_EQ(board->string(stringType), "theirs");
        ASSERT_EQ(board->items()->size(), 1U);
        // The writer came once; its item is not declared, so writes go in freely.
        EXPECT_EQ(board->changeCount(), expected);
        EXPECT_TRUE(board->setData(Bytes{7}, "public.png"));
    }
}

TEST(SimPasteboardFaults, AnExternalWriterLandsRightAfterAClearOrAnItemWrite) {
    struct Case {
        const char* name;
        Operation operation;
    };
    const Case cases[] = {{"clear", Operation::clearContents}, {"write items", Operation::writeItems}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimPasteboardServer server;
        const auto board = server.simulated(generalPasteboardName);
        // Armed for the first call, so the takeover falls inside the sequence of clear and write
        // that a normal copy makes.
        board->setFaults({.externalWriter = SimPasteboard::ExternalWriter{c.operation, 1, "theirs"}});
        const std::int64_t cleared = board->clearContents();
        EXPECT_TRUE(
            board->writeItems({PasteboardItem({{std::string(stringType), platform::bytesOf("ours")}})}));
        // The writer's count follows the clear's own: a caller comparing against its returned
        // count sees the pasteboard change hands.
        EXPECT_EQ(board->changeCount(), cleared + 1);
        // The writer's string is read in both cases: after the clear it is item 0 with ours behind
        // it, and after the item write it is the only item.
        EXPECT_EQ(board->string(stringType), "theirs");
        const auto items = board->items();
        ASSERT_TRUE(items);
        // A takeover at the clear is followed by our appended item; at the item write it replaces it.
        EXPECT_EQ(items->size(), c.operation == Operation::clearContents ? 2U : 1U);
    }
}

// `writeItems` is all or nothing: one refused type anywhere in the call keeps out the other items
// as well.
TEST(SimPasteboardFaults, AnItemWriteCarryingARefusedTypeWritesNothing) {
    SimPasteboardServer server;
    const auto board = server.simulated(generalPasteboardName);
    board->setFaults({.refusedTypes = {"public.tiff"}});
    board->clearContents();
    EXPECT_FALSE(
        board->writeItems({PasteboardItem({{std::string(stringType), platform::bytesOf("kept out")}}),
                           PasteboardItem({{"public.tiff", Bytes{1}}})}));
    // The first item had no refused type, yet it was not written either.
    EXPECT_EQ(board->items(), std::vector<PasteboardItem>{});
    EXPECT_TRUE(board->writeItems({PasteboardItem({{std::string(stringType), platform::bytesOf("in")}})}));
    EXPECT_EQ(board->string(stringType), "in");
    // The 1 comes from the clear. Neither the refused write nor the accepted one raises the count.
    EXPECT_EQ(board->changeCount(), 1);
}

// What is refused is reported and what is taken is written: a refused type leaves its item's
// other representations in, and an item of refused types only is left out.
TEST(SimPasteboardFaults, AWriteOfWhatIsTakenKeepsTheAcceptedRepresentationsAndReportsTheRest) {
    SimPasteboardServer server;
    const auto board = server.simulated(generalPasteboardName);
    board->setFaults({.refusedTypes = {"public.html", "public.tiff"}});
    const std::int64_t cleared = board->clearContents();
    using Refused = platform::pasteboard::Pasteboard::RefusedRepresentation;
    // Each refusal carries the item's position in the input, not in what was written. The png item
    // is reported as 2 although it ends up as the second item on the pasteboard.
    EXPECT_EQ(board->writeAcceptedRepresentations(
                  {PasteboardItem({{std::string(stringType), platform::bytesOf("text")},
                                   {"public.html", platform::bytesOf("<b>text</b>")},
                                   {"public.rtf", platform::bytesOf("{rtf}")}}),
                   PasteboardItem({{"public.tiff", Bytes{1}}}),
                   PasteboardItem({{"public.png", Bytes{2}}, {"public.tiff", Bytes{3}}})}),
              (std::vector<Refused>{{0, "public.html"}, {1, "public.tiff"}, {2, "public.tiff"}}));
    // Item 1 had nothing but a refused type and is dropped, so three input items become two. The
    // accepted representations keep their order.
    EXPECT_EQ(board->items(),
              (std::vector<PasteboardItem>{PasteboardItem({{std::string(stringType), platform::bytesOf("text")},
                                                           {"public.rtf", platform::bytesOf("{rtf}")}}),
                                           PasteboardItem({{"public.png", Bytes{2}}})}));
    EXPECT_EQ(board->changeCount(), cleared) << "writing into the current contents";
}

} // namespace
