#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/InputGateTesting.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
using testing::TypeServiceParts;
using Indeterminate = InputDeliveryIndeterminateError;

const Delivery kProcessEvents{Delivery::Mechanism::processTargetedEvents, Delivery::Mode::background};
const Delivery kWindowEvents{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background};
const Delivery kValueEdits{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};

TEST(TypeServiceConstruction, WithoutAClickServiceOneIsMadeThatSharesTheStoreAndExecutor) {
    TypeServiceParts parts;
    parts.desktopOperationExecutor = std::make_shared<DesktopOperationExecutor>();
    const auto service = parts.make();
    ASSERT_NE(service->clickService(), nullptr);
    EXPECT_EQ(service->clickService()->desktopOperationExecutor(), parts.desktopOperationExecutor);
    EXPECT_EQ(service->clickService()->snapshotManager(), parts.snapshotManager);
    EXPECT_EQ(service->snapshotManager(), parts.snapshotManager);
    EXPECT_EQ(service->effectConfirmationTiming().timeout, std::chrono::milliseconds(250));
    EXPECT_NE(std::dynamic_pointer_cast<SystemTypingCadenceRandomSource>(service->cadenceRandom()), nullptr);

    // A given click service is kept.
    TypeServiceParts given;
    given.clickService = std::make_shared<ClickService>(given.snapshotManager, given.inputPolicy);
    EXPECT_EQ(given.make()->clickService(), given.clickService);
}

TEST(TypeServiceConstruction, WithoutAStoreTheServiceAndItsClickServiceShareOneOnDiskStore) {
    const TypeService service(nullptr, nullptr, UIInputPolicy::currentBehavior());
    EXPECT_NE(std::dynamic_pointer_cast<SnapshotManager>(service.snapshotManager()), nullptr);
    ASSERT_NE(service.clickService(), nullptr);
    EXPECT_EQ(service.clickService()->snapshotManager(), service.snapshotManager());
}

TEST(TypeServiceConstruction, AGivenKeyTapperOrTextReplacerReplacesTheDriversOperation) {
    std::vector<std::uint16_t> taps;
    std::vector<std::string> replacements;
    TypeServiceParts parts;
    parts.targetedKeyTapper = [&](std::uint16_t code, platform::cg::EventFlags, std::int32_t) {
        taps.push_back(code);
    };
    parts.targetedTextReplacer = [&](const std::string& text, std::int32_t, const auto&,
                                     KeyboardFocusValidationPhase, const auto&) {
        replacements.push_back(text);
        return FocusedTextKeyDispatch::noChange;
    };
    const auto service = parts.make();
    service->targetedInputDriver().tapKey(51, platform::cg::EventFlags(), 4242);
    EXPECT_EQ(service->targetedInputDriver().replaceText("", 4242, std::nullopt,
                                                         KeyboardFocusValidationPhase::initial, std::nullopt),
              FocusedTextKeyDispatch::noChange);
    EXPECT_EQ(taps, std::vector<std::uint16_t>{51});
    EXPECT_EQ(replacements, std::vector<std::string>{""});
}

std::exception_ptr typeServiceFailureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(TypeServiceDelivery, ValidatorsRunByTheUnitsAlreadySent) {
    const auto service = TypeServiceParts().make();
    int deliveryRuns = 0;
    int continuationRuns = 0;
    const TypeService::DeliveryValidator failingDelivery = [&] {
        ++deliveryRuns;
        throw TovikError::invalidInput("receiver moved");
    };
    const TypeService::DeliveryValidator passingContinuation = [&] { ++continuationRuns; };

    EXPECT_EQ(typeServiceFailureOf([&] { service->validateDelivery(nullptr, nullptr, 0); }), nullptr);
    EXPECT_EQ(typeServiceFailureOf([&] { service->validateDelivery(nullptr, nullptr, 7); }), nullptr);
    // Before any unit: the delivery validator's own error, even with a continuation validator.
    const auto before =
        typeServiceFailureOf([&] { service->validateDelivery(failingDelivery, passingContinuation, 0); });
    ASSERT_NE(platform::errorAs<TovikError>(before), nullptr);
    EXPECT_EQ(continuationRuns, 0);
    // After units the continuation validator runs instead.
    EXPECT_EQ(
        typeServiceFailureOf([&] { service->validateDelivery(failingDelivery, passingContinuation, 2); }),
        nullptr);
    EXPECT_EQ(continuationRuns, 1);
    // Without one the delivery validator runs, and its error becomes indeterminate.
    const auto after = typeServiceFailureOf([&] { service->validateDelivery(failingDelivery, nullptr, 3); });
    const auto* indeterminate = platform::errorAs<Indeterminate>(after);
    ASSERT_NE(indeterminate, nullptr);
    EXPECT_EQ(indeterminate->emittedUnitCount(), 3);
    EXPECT_EQ(indeterminate->causeDescription(), platform::localizedDescriptionOf(before));
    EXPECT_EQ(indeterminate->delivery(), std::nullopt);
    EXPECT_EQ(deliveryRuns, 2);
    // An indeterminate error of the validator passes as it is.
    const TypeService::DeliveryValidator indeterminateValidator = [] {
        throw Indeterminate(Indeterminate::Operation::hotkey, 9, std::string("own"), std::nullopt);
    };
    const auto ownError =
        typeServiceFailureOf([&] { service->validateDelivery(indeterminateValidator, nullptr, 3); });
    const auto* own = platform::errorAs<Indeterminate>(ownError);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->operation(), Indeterminate::Operation::hotkey);
    EXPECT_EQ(own->emittedUnitCount(), 9);
}

TEST(TypeServiceDelivery, CombinedDeliveryIsCompositeOnlyWithinOneMode) {
    using Mode = Delivery::Mode;
    const Delivery globalForeground{Delivery::Mechanism::globalEvents, Mode::foreground};
    struct Case {
        std::optional<Delivery> first;
        std::optional<Delivery> second;
        std::optional<Mode> mode;
        std::optional<Delivery> combined;
    };
    const std::vector<Case> cases{
        {std::nullopt, kWindowEvents, Mode::foreground, kWindowEvents},
        {kWindowEvents, std::nullopt, std::nullopt, kWindowEvents},
        {kWindowEvents, kWindowEvents, Mode::foreground, kWindowEvents},
        {kProcessEvents, kWindowEvents, Mode::background,
         Delivery{Delivery::Mechanism::composite, Mode::background}},
        {kProcessEvents, kWindowEvents, Mode::foreground, std::nullopt},
        {kProcessEvents, kWindowEvents, std::nullopt, std::nullopt},
        {kProcessEvents, globalForeground, Mode::background, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeService::combinedDelivery(c.first, c.second, c.mode), c.combined);
}

TEST(TypeServiceDelivery, ConversionKeepsRefusalsThatSentNothingAndCountsEverythingElse) {
    const auto refusal = std::make_exception_ptr(DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
        "Refused.", std::nullopt, std::string("Because."), std::nullopt));
    EXPECT_EQ(TypeService::indeterminateDeliveryError(refusal, std::nullopt, std::nullopt), refusal);
    EXPECT_EQ(TypeService::indeterminateDeliveryError(refusal, 0, kValueEdits), refusal);

    const auto countedError = TypeService::indeterminateDeliveryError(refusal, 2, kValueEdits);
    const auto* counted = platform::errorAs<Indeterminate>(countedError);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->operation(), Indeterminate::Operation::type);
    EXPECT_EQ(counted->emittedUnitCount(), 2);
    EXPECT_EQ(counted->causeDescription(), "Refused. Because.");
    EXPECT_EQ(counted->delivery(), kValueEdits);

    const auto mayHave = std::make_exception_ptr(DesktopActionFailure::indeterminate(
        DesktopActionOutcome::Route::local, kProcessEvents,
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
        DesktopActionOutcome::DispatchUnitCount::make(4), "Lost.", std::nullopt, std::nullopt));
    const auto summedError = TypeService::indeterminateDeliveryError(mayHave, 2, kValueEdits);
    const auto* summed = platform::errorAs<Indeterminate>(summedError);
    ASSERT_NE(summed, nullptr);
    EXPECT_EQ(summed->emittedUnitCount(), 6);
    EXPECT_EQ(summed->causeDescription(), "Lost.");
    EXPECT_EQ(summed->delivery(), (Delivery{Delivery::Mechanism::composite, Delivery::Mode::background}));

    const auto inner = std::make_exception_ptr(
        Indeterminate(Indeterminate::Operation::click, 1, std::string("inner"), kWindowEvents));
    const auto keptError = TypeService::indeterminateDeliveryError(inner, 5, kWindowEvents);
    const auto* kept = platform::errorAs<Indeterminate>(keptError);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->operation(), Indeterminate::Operation::click);
    EXPECT_EQ(kept->emittedUnitCount(), 1);
    EXPECT_EQ(kept->delivery(), kWindowEvents);

    const auto other = std::make_exception_ptr(TovikError::operationError("boom"));
    const auto wrappedError = TypeService::indeterminateDeliveryError(other, std::nullopt, kProcessEvents);
    const auto* wrapped = platform::errorAs<Indeterminate>(wrappedError);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(wrapped->emittedUnitCount(), std::nullopt);
    EXPECT_EQ(wrapped->causeDescription(), platform::localizedDescriptionOf(other));
    EXPECT_EQ(wrapped->delivery(), kProcessEvents);
}

TEST(TypeServiceDelivery, PlannedKeyPressesCountCharactersKeysAndClears) {
    EXPECT_EQ(TypeService::plannedKeyPressCount({}), 0);
    EXPECT_EQ(TypeService::plannedKeyPressCount({TypeAction::text(""), TypeAction::text("")}), 0);
    EXPECT_EQ(TypeService::plannedKeyPressCount(
                  {TypeAction::text("e\xCC\x81"), TypeAction::key(SpecialKey::tab), TypeAction::clear()}),
              4);
}

TEST(TypeServiceDelivery, PauseDurationsSaturateAndIgnoreNonPositiveValues) {
    EXPECT_EQ(TypeService::pauseDuration(0.025), std::chrono::milliseconds(25));
    EXPECT_EQ(TypeService::pauseDuration(0), TypeService::Duration::zero());
    EXPECT_EQ(TypeService::pauseDuration(-1), TypeService::Duration::zero());
    EXPECT_EQ(TypeService::pauseDuration(std::nan("")), TypeService::Duration::zero());
    const double hugeMilliseconds = static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 1000.0;
    EXPECT_GT(TypeService::pauseDuration(hugeMilliseconds), std::chrono::hours(24 * 365));
}

// The planned field and a scripted read of it.
struct ExactFieldScript {
    FocusedElementIdentity field{
        4242, 7, "AXTextField", std::nullopt, std::string("greeting"), platform::Rect{{120, 140}, {200, 24}}};
    std::vector<std::optional<std::string>> values; // one per read; the last repeats
    std::uint64_t start = 99;
    std::function<void()> afterRead;
    int reads = 0;
    int identityQueries = 0;

    ExactLiteralTypingEffectConfirmation confirmation(const std::string& expected) const {
        return ExactLiteralTypingEffectConfirmation{field, 99, platform::Rect{{100, 100}, {400, 300}},
                                                    expected};
    }
    void install(TypeServiceParts& parts) {
        parts.exactFocusedValueRunner = testing::inlineExactFocusedValueRunner();
        parts.processStartIdentityProvider = [this](std::int32_t) -> std::optional<std::uint64_t> {
            ++identityQueries;
            return start;
        };
        parts.exactFocusedElementValueReader =
            [this](const FocusedElementIdentity& expected,
                   const std::optional<RetainedFocusElement>&) -> TypeService::FocusRead {
            const std::size_t index =
                std::min<std::size_t>(static_cast<std::size_t>(reads), values.size() - 1);
            ++reads;
            ExactWindowFocusSnapshot snapshot;
            snapshot.processIdentifier = expected.processIdentifier;
            snapshot.windowID = expected.windowID;
            snapshot.frame = expected.frame;
            snapshot.role = expected.role;
            snapshot.identifier = expected.identifier;
            snapshot.value = values[index];
            snapshot.nativeElement = RetainedFocusElement{platform::ax::ElementRef::node(4242, 5, 1)};
            if (afterRead)
                afterRead();
            return snapshot;
        };
    }
};

TEST(TypeServiceDelivery, TheExactValueIsReadOnlyWithinOneProcessGeneration) {
    ExactFieldScript field;
    field.values = {"Hello"};
    TypeServiceParts parts;
    field.install(parts);
    const auto service = parts.make();
    const auto confirmation = field.confirmation("Bye");
    EXPECT_EQ(service->exactFocusedValueSnapshot(confirmation, std::nullopt, TypeService::Duration::zero()),
              std::nullopt);
    EXPECT_EQ(field.reads, 0);
    const auto read =
        service->exactFocusedValueSnapshot(confirmation, std::nullopt, std::chrono::milliseconds(200));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value, "Hello");
    EXPECT_EQ(field.identityQueries, 2);
    // A relaunch between the two identity checks discards the read.
    field.afterRead = [&] { field.start = 100; };
    EXPECT_EQ(service->exactFocusedValueSnapshot(confirmation, std::nullopt, std::chrono::milliseconds(200)),
              std::nullopt);
}

// A timing whose clock moves only when it sleeps.
struct ScriptedConfirmationClock {
    std::shared_ptr<platform::ContinuousClock::time_point> now =
        std::make_shared<platform::ContinuousClock::time_point>();
    std::shared_ptr<std::vector<TypeService::Duration>> sleeps =
        std::make_shared<std::vector<TypeService::Duration>>();
    std::function<void()> duringSleep;

    ExactLiteralTypingEffectConfirmationTiming timing(std::int64_t maximumSampleCount = 32) {
        return ExactLiteralTypingEffectConfirmationTiming(
            std::chrono::milliseconds(250), std::chrono::milliseconds(20), maximumSampleCount,
            [now = now] { return *now; },
            [now = now, sleeps = sleeps, this](TypeService::Duration duration) {
                if (duringSleep)
                    duringSleep();
                sleeps->push_back(duration);
                *now += duration;
            });
    }
};

DesktopActionOutcome typeServiceUnverified(Delivery delivery) {
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local, delivery,
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::make(4));
}

TEST(TypeServiceDelivery, TheLiteralPollConfirmsOnceTheFieldReadsTheText) {
    ExactFieldScript field;
    field.values = {"Hello", "Hello", "Bye"}; // the baseline, a first read, a second read
    ScriptedConfirmationClock clock;
    TypeServiceParts parts;
    field.install(parts);
    parts.effectConfirmationTiming = clock.timing();
    const auto service = parts.make();
    const auto confirmation = field.confirmation("Bye");
    const auto baseline =
        service->exactFocusedValueSnapshot(confirmation, std::nullopt, std::chrono::milliseconds(200));
    const auto outcome = typeServiceUnverified(kWindowEvents);
    const auto confirmed = service->confirmExactLiteralTypingEffect(outcome, confirmation, baseline);
    EXPECT_EQ(confirmed.state(), DesktopActionOutcome::State::confirmedChange);
    EXPECT_EQ(confirmed.dispatchState().unitCount(), DesktopActionOutcome::DispatchUnitCount::make(4));
    EXPECT_EQ(*clock.sleeps, std::vector<TypeService::Duration>{std::chrono::milliseconds(20)});

    // Without a plan, a baseline, or when the baseline already held the text: unchanged.
    EXPECT_EQ(service->confirmExactLiteralTypingEffect(outcome, std::nullopt, baseline), outcome);
    EXPECT_EQ(service->confirmExactLiteralTypingEffect(outcome, confirmation, std::nullopt), outcome);
    auto matching = *baseline;
    matching.value = "Bye";
    EXPECT_EQ(service->confirmExactLiteralTypingEffect(outcome, confirmation, matching), outcome);
}

TEST(TypeServiceDelivery, ThePollGivesUpAtItsLimitsWithoutAnError) {
    ExactFieldScript field;
    field.values = {"Hello", "Hello", "Bye"};
    TypeServiceParts parts;
    field.install(parts);
    ScriptedConfirmationClock oneSample;
    parts.effectConfirmationTiming = oneSample.timing(1);
    const auto service = parts.make();
    const auto confirmation = field.confirmation("Bye");
    const auto baseline =
        service->exactFocusedValueSnapshot(confirmation, std::nullopt, std::chrono::milliseconds(200));
    const auto outcome = typeServiceUnverified(kValueEdits);
    EXPECT_EQ(service->confirmExactLiteralTypingEffect(outcome, confirmation, baseline), outcome);

    // Never matching: the deadline ends it within 250 ms of scripted time.
    ExactFieldScript stuck;
    stuck.values = {"Hello"};
    TypeServiceParts stuckParts;
    stuck.install(stuckParts);
    ScriptedConfirmationClock clock;
    stuckParts.effectConfirmationTiming = clock.timing();
    const auto stuckService = stuckParts.make();
    const auto stuckBaseline =
        stuckService->exactFocusedValueSnapshot(confirmation, std::nullopt, std::chrono::milliseconds(200));
    EXPECT_EQ(stuckService->confirmExactLiteralTypingEffect(outcome, confirmation, stuckBaseline), outcome);
    TypeService::Duration slept{};
    for (const auto duration : *clock.sleeps)
        slept += duration;
    EXPECT_EQ(slept, std::chrono::milliseconds(250));

    // A relaunch of the target during the poll ends it.
    ExactFieldScript relaunched;
    relaunched.values = {"Hello", "Hello", "Bye"};
    TypeServiceParts relaunchedParts;
    relaunched.install(relaunchedParts);
    ScriptedConfirmationClock relaunchClock;
    relaunchClock.duringSleep = [&] { relaunched.start = 100; };
    relaunchedParts.effectConfirmationTiming = relaunchClock.timing();
    const auto relaunchedService = relaunchedParts.make();
    const auto relaunchedBaseline = relaunchedService->exactFocusedValueSnapshot(
        confirmation, std::nullopt, std::chrono::milliseconds(200));
    EXPECT_EQ(relaunchedService->confirmExactLiteralTypingEffect(outcome, confirmation, relaunchedBaseline),
              outcome);
}

TEST(TypeServiceDelivery, CancellationDuringThePollLeavesTheOutcomeUnchanged) {
    auto field = std::make_shared<ExactFieldScript>();
    field->values = {"Hello", "Hello", "Bye"};
    auto parts = std::make_shared<TypeServiceParts>();
    field->install(*parts);
    auto gate = std::make_shared<platform::Latch>(1);
    auto cancelHook = std::make_shared<std::function<void()>>();
    parts->effectConfirmationTiming = ExactLiteralTypingEffectConfirmationTiming(
        std::chrono::milliseconds(250), std::chrono::milliseconds(20), 32,
        [] { return platform::ContinuousClock::time_point{}; },
        [cancelHook](TypeService::Duration) { (*cancelHook)(); });
    const auto service = parts->make();
    const auto confirmation = field->confirmation("Bye");
    const auto outcome = typeServiceUnverified(kValueEdits);
    auto task = platform::Task<DesktopActionOutcome>::detached([=] {
        gate->wait();
        const auto baseline =
            service->exactFocusedValueSnapshot(confirmation, std::nullopt, std::chrono::milliseconds(200));
        return service->confirmExactLiteralTypingEffect(outcome, confirmation, baseline);
    });
    *cancelHook = [task] { task.cancel(); };
    gate->countDown();
    EXPECT_EQ(task.value(), outcome);
    *cancelHook = nullptr; // the hook held the task that held the hook
    EXPECT_EQ(field->reads, 2);
}

class TypeServiceSecureFieldTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
    }
    void TearDown() override { scoped.reset(); }
    std::optional<platform::ScopedBackends> scoped;
};

TEST_F(TypeServiceSecureFieldTest, TheSecureProbeReadsRoleThenSubrole) {
    desktop.setFocusedElement(el("secret"), platform::Range{0, 0});
    EXPECT_TRUE(TypeService::focusedElementIsSecureField(editor));
    EXPECT_TRUE(TypeService::focusedElementIsSecureField(std::nullopt));
    desktop.setFocusedElement(el("field"), platform::Range{0, 0});
    EXPECT_FALSE(TypeService::focusedElementIsSecureField(editor));
    EXPECT_FALSE(TypeService::focusedElementIsSecureField(987654));
}

TEST_F(TypeServiceSecureFieldTest, TextIsTypedOneCharacterAtATimeToTheFocus) {
    desktop.setFocusedElement(el("field"), platform::Range{5, 0});
    auto gate = platform::testing::anyTargetGate();
    platform::MainActor::run([&] {
        EXPECT_EQ(TypeService::typeTextWithDelay(" wo\xF0\x9F\x98\x80", 0, gate),
                  platform::cg::InputGate::Run::posted);
    });
    EXPECT_EQ(desktop.text(editor, "field"), "Hello wo\xF0\x9F\x98\x80");
    platform::MainActor::run([&] { (void)TypeService::typeTextWithDelay("", 5, gate); });
    EXPECT_EQ(desktop.text(editor, "field"), "Hello wo\xF0\x9F\x98\x80");
}

} // namespace
} // namespace tovik::automation
