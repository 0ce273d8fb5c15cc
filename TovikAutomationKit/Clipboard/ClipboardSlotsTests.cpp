/*
 * Runs the slot code against a simulated pasteboard server, with a fresh session for each test.
 * Text is put on the general pasteboard and saved to a slot, then the general pasteboard is
 * cleared or refilled, so that what is found there after a restore can have come only from the
 * slot. A slot has two copies, and the tests tell them apart by using a second service, whose
 * memory is empty, or by looking at the private pasteboard by name. The read gate and the refused
 * types are switched in the middle of a test to reach the failure paths.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/Clipboard/ClipboardTemporarySnapshotTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace {

using platform::bytesOf;
using platform::pasteboard::PasteboardItem;
using platform::pasteboard::stringType;
using tovik::automation::ClipboardRepresentation;
using tovik::automation::ClipboardServiceError;
using tovik::automation::testing::clipboardErrorOf;
using tovik::automation::testing::ClipboardSessionFixture;

// The general pasteboard's name followed by the service's infix, spelled out here so that a change
// to either shows up as a failure.
constexpr const char* slotPrefix = "Apple CFPasteboard general.app.tovik.clipboard.slot.";

TEST(ClipboardSlots, NamesAreTrimmedAndKeepOnlyAlphanumericsOfAnyScriptDashAndUnderscore) {
    ClipboardSessionFixture session;
    const auto service = session.service();
    struct Case {
        std::string slot;
        std::string cleaned;
    };
    // The last row holds a no-break space of two bytes and a zero-width space of three; one
    // underscore for each shows that scalars are replaced, not bytes.
    const Case cases[] = {
        {"  my slot/α1  ", "my_slot_α1"},
        {"\ttab-and_underscore\n", "tab-and_underscore"},
        {"日本語.テキスト", "日本語_テキスト"},
        {"cafe\u0301 ١٢", "cafe\u0301_١٢"}, // a combining mark and Arabic-Indic digits stay
        {"a\u00A0b\u200Bc", "a_b_c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(service->slotPasteboardName(c.slot), slotPrefix + c.cleaned) << c.slot;

    ClipboardSessionFixture::fill(*session.general(), {ClipboardSessionFixture::textItem("kept")});
    service->save("  my slot/α1  ");
    EXPECT_EQ(session.server->simulated(std::string(slotPrefix) + "my_slot_α1")->string(stringType), "kept");
    // The memory copy is keyed by the trimmed name, so the trimmed name restores it.
    session.general()->clearContents();
    EXPECT_EQ(service->restore("my slot/α1").textPreview, "kept");
    EXPECT_EQ(session.general()->string(stringType), "kept");
}

// The first item's text and the second item's file URL come back as one item with two types. The
// type declared without data is dropped at the save, so it is absent from the restored types.
TEST(ClipboardSlots, ASlotRestoresOnceAndFlattensItems) {
    ClipboardSessionFixture session;
    const auto service = session.service();
    ClipboardSessionFixture::fill(*session.general(),
                                  {ClipboardSessionFixture::textItem("first"),
                                   PasteboardItem({{"public.file-url", bytesOf("file:///tmp/a")},
                                                   {"com.example.declared-only", std::nullopt}})});
    service->save("work");
    ClipboardSessionFixture::fill(*session.general(), {ClipboardSessionFixture::textItem("newer")});

    const auto restored = service->restore(" work ");
    EXPECT_EQ(restored.utiIdentifier, stringType);
    EXPECT_EQ(restored.textPreview, "first");
    const auto items = session.general()->items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1U);
    EXPECT_EQ(items->front().data("public.file-url"), bytesOf("file:///tmp/a"));
    EXPECT_EQ(items->front().types(), (std::vector<std::string>{std::string(stringType), "public.file-url"}));
    // The restore emptied the private pasteboard as well as the memory copy, which is why the
    // second restore below finds nothing.
    EXPECT_EQ(session.server->simulated(std::string(slotPrefix) + "work")->items(),
              std::vector<PasteboardItem>{});

    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { service->restore("work"); }),
              ClipboardServiceError::slotNotFound("work"));
    // A blank name is reported as it was given, untrimmed, whereas a missing slot is reported by
    // its trimmed name.
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { service->restore("  \n"); }),
              ClipboardServiceError::slotNotFound("  \n"));
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { service->save(" \t"); }),
              ClipboardServiceError::writeFailed("Slot name must not be empty."));
}

// The second service has no memory copy, so its restore reads the private pasteboard and clears
// it. That cannot reach the first service's memory, from which the slot is restored once more.
TEST(ClipboardSlots, AnotherInstanceRestoresFromThePrivatePasteboardWhileTheFirstKeepsItsCopy) {
    ClipboardSessionFixture session;
    const auto first = session.service();
    const auto second = session.service();
    ClipboardSessionFixture::fill(*session.general(), {ClipboardSessionFixture::textItem("shared")});
    first->save("s");
    session.general()->clearContents();

    EXPECT_EQ(second->restore("s").textPreview, "shared");
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { second->restore("s"); }),
              ClipboardServiceError::slotNotFound("s"));
    session.general()->clearContents();
    EXPECT_EQ(first->restore("s").textPreview, "shared");
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { first->restore("s"); }),
              ClipboardServiceError::slotNotFound("s"));
}

TEST(ClipboardSlots, ASlotAboveTheSizeLimitStaysSaved) {
    ClipboardSessionFixture session;
    const auto small = session.service(4);
    ClipboardSessionFixture::fill(*session.general(), {ClipboardSessionFixture::textItem("too big")});
    // "too big" is 7 bytes against a limit of 4, so the save succeeds and the limit is met at the
    // restore.
    small->save("big"); // no limit applies to a save
    session.general()->clearContents();

    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { small->restore("big"); }),
              ClipboardServiceError::sizeExceeded(7, 4));
    // Asked twice on purpose: the same size error, rather than a missing slot, shows that the
    // failed restore did not use up the slot.
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { small->restore("big"); }),
              ClipboardServiceError::sizeExceeded(7, 4));
    EXPECT_EQ(session.general()->items(), std::vector<PasteboardItem>{});
    // Both copies were kept: a roomier instance still finds the private one.
    EXPECT_EQ(session.service()->restore("big").textPreview, "too big");
}

TEST(ClipboardSlots, EmptyClipboardsAndRefusedTypes) {
    ClipboardSessionFixture session;
    const auto service = session.service();
    session.general()->clearContents();
    // Saving an empty clipboard succeeds but stores no representations in either copy, so the
    // restore reports the slot as not found.
    service->save("nothing");
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { service->restore("nothing"); }),
              ClipboardServiceError::slotNotFound("nothing"));

    // The private pasteboard refuses one type: the save fails, the memory copy stands.
    ClipboardSessionFixture::fill(*session.general(),
                                  {PasteboardItem({{"public.png", platform::Bytes{1, 2}}})});
    const auto slotPasteboard = session.server->simulated(std::string(slotPrefix) + "img");
    slotPasteboard->setFaults({.refusedTypes = {"public.png"}});
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { service->save("img"); }),
              ClipboardServiceError::writeFailed("Unable to save type public.png to slot img"));
    session.general()->clearContents();
    // The bytes can come only from memory, since the private pasteboard refused their one type.
    EXPECT_EQ(service->restore("img").data, (platform::Bytes{1, 2}));
}

TEST(ClipboardSlots, SavingReadsOnlyThroughTheGateUnlessPromptsAreAllowed) {
    ClipboardSessionFixture session;
    const auto service = session.service();
    ClipboardSessionFixture::fill(*session.general(), {ClipboardSessionFixture::textItem("private")});
    *session.readsAdmitted = false;
    // The gate throws before the memory copy is made, so the restore below finds no slot. That
    // restore is not stopped by the gate itself, because the fixture gates just the general
    // pasteboard at this point.
    EXPECT_THROW(service->save("g"), tovik::DesktopActionFailure);
    EXPECT_EQ(clipboardErrorOf<ClipboardServiceError>([&] { service->restore("g"); }),
              ClipboardServiceError::slotNotFound("g"));
    service->save("g", true);
    session.general()->clearContents();
    // Reads are still not admitted, yet this works: a restore from memory reads no pasteboard
    // through the gate.
    EXPECT_EQ(service->restore("g").textPreview, "private");

    // A slot pasteboard under the gate: a restore from it is refused by the gate itself.
    ClipboardSessionFixture::fill(*session.general(), {ClipboardSessionFixture::textItem("other")});
    service->save("h", true);
    *session.gatesEveryPasteboard = true;
    // A new service has to read the slot's pasteboard, and a restore does so without allowing a
    // prompt. The service that saved "h" would have used its memory copy instead.
    EXPECT_THROW(session.service()->restore("h"), tovik::DesktopActionFailure);
}

} // namespace
