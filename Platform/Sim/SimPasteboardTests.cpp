#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Desktop/Pasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"

namespace {

using platform::Bytes;
using platform::pasteboard::generalPasteboardName;
using platform::pasteboard::PasteboardItem;
using platform::pasteboard::stringType;
using platform::sim::SimPasteboardServer;

TEST(SimPasteboardTests, ClearingAndDeclaringRaiseTheChangeCountButWritesDoNot) {
    SimPasteboardServer server;
    const auto board = server.general();
    EXPECT_EQ(board->name(), generalPasteboardName);
    EXPECT_EQ(board->changeCount(), 0);

    EXPECT_EQ(board->clearContents(), 1);
    EXPECT_TRUE(board->setString("hello", stringType));
    EXPECT_TRUE(board->setData(Bytes{9}, "public.png"));
    EXPECT_EQ(board->changeCount(), 1);

    EXPECT_EQ(board->declareTypes({"public.plain-text", std::string(stringType)}), 2);
    EXPECT_TRUE(board->setString("x", "public.plain-text"));
    EXPECT_TRUE(board->writeItems({PasteboardItem({{"public.png", Bytes{1}}})}));
    EXPECT_EQ(board->changeCount(), 2);

    EXPECT_EQ(board->clearContents(), 3);
    EXPECT_EQ(board->changeCount(), 3);
}

TEST(SimPasteboardTests, DeclaredTypesWaitForDataAndRefuseUndeclaredWritesUntilCleared) {
    SimPasteboardServer server;
    const auto board = server.general();
    board->declareTypes({"public.plain-text", std::string(stringType), "public.plain-text"});

    EXPECT_EQ(board->types(), (std::vector<std::string>{"public.plain-text", std::string(stringType)}));
    EXPECT_EQ(board->data("public.plain-text"), std::nullopt);
    const auto declared = board->items();
    ASSERT_TRUE(declared);
    ASSERT_EQ(declared->size(), 1u);
    EXPECT_EQ(declared->front().representations()[1], (PasteboardItem::Representation{std::string(stringType), std::nullopt}));

    EXPECT_FALSE(board->setData(Bytes{1}, "public.png"));
    EXPECT_TRUE(board->setString("text", stringType));
    EXPECT_EQ(board->string(stringType), "text");
    EXPECT_EQ(board->data("public.png"), std::nullopt);

    board->clearContents();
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
    ASSERT_EQ(items->size(), 3u);
    EXPECT_EQ((*items)[1].string(stringType), "second");
    EXPECT_EQ((*items)[2].string("public.file-url"), "file:///tmp/a");
    EXPECT_EQ(board->string(stringType), "first");
    EXPECT_EQ(board->data("public.file-url"), std::nullopt);

    board->setData(Bytes{0xFF, 0xFE}, stringType);
    EXPECT_EQ(board->data(stringType), (Bytes{0xFF, 0xFE}));
    EXPECT_EQ(board->string(stringType), std::nullopt);
}

TEST(SimPasteboardTests, PasteboardsAreSharedByNameAndIsolatedFromEachOther) {
    SimPasteboardServer server;
    const auto general = server.general();
    const auto slot = server.withName("Apple CFPasteboard general.app.tovik.clipboard.slot.a");
    const auto slotAgain = server.withName("Apple CFPasteboard general.app.tovik.clipboard.slot.a");
    EXPECT_EQ(slot, slotAgain);
    EXPECT_EQ(server.withName(generalPasteboardName), general);

    general->clearContents();
    general->setString("clipboard", stringType);
    slot->declareTypes({std::string(stringType)});
    slot->declareTypes({std::string(stringType)});
    slotAgain->setString("saved", stringType);

    EXPECT_EQ(general->changeCount(), 1);
    EXPECT_EQ(slot->changeCount(), 2);
    EXPECT_EQ(general->string(stringType), "clipboard");
    EXPECT_EQ(slot->string(stringType), "saved");
    EXPECT_EQ(server.withName("other")->types(), std::vector<std::string>{});
}

TEST(SimPasteboardTests, TheAccessBehaviourIsTheDefaultUntilSetAndKeepsUnknownRawValues) {
    SimPasteboardServer server;
    EXPECT_EQ(server.general()->accessBehavior(), platform::pasteboard::kAccessBehaviorDefault);
    server.simulated(generalPasteboardName)->setAccessBehavior(platform::pasteboard::kAccessBehaviorAsk);
    EXPECT_EQ(server.general()->accessBehavior(), platform::pasteboard::kAccessBehaviorAsk);
    server.simulated(generalPasteboardName)->setAccessBehavior(4);
    EXPECT_EQ(server.general()->accessBehavior(), 4);
    EXPECT_EQ(server.withName("other")->accessBehavior(), platform::pasteboard::kAccessBehaviorDefault);
    EXPECT_EQ(server.general()->changeCount(), 0);
}

TEST(SimPasteboardTests, ConcurrentClearsEachCountOnce) {
    SimPasteboardServer server;
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&server] {
            for (int r = 0; r < rounds; ++r) {
                const auto board = server.withName(generalPasteboardName);
                board->clearContents();
                board->setString("x", stringType);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(server.general()->changeCount(), threads * rounds);
}

} // namespace
