/*
 * Checks what an InputGate lets out, in which order, and what it reports afterwards, with scripted
 * proofs, pauses and sinks in place of real ones. The gate tests post the double click or the
 * chord and compare the recorded lines and the gate's tally with what is expected. Scripted
 * failures are picked by counting calls from zero, so the expectations depend on the order in
 * which the gate asks. The last two tests use no sink: they run against the simulated desktop,
 * where the post route and the available private services decide the result.
 */
#include "Platform/Desktop/InputGate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace {

using platform::cg::Event;
using platform::cg::EventField;
using platform::cg::EventType;
using platform::cg::InputGate;
using Lines = std::vector<std::string>;

// The key code is stored as a field because gateLine reads it back from there; it is what tells
// one key from another in the expected lines.
Event gateKey(std::uint16_t code, bool down) {
    Event event(down ? EventType::keyDown : EventType::keyUp, {0, 0}, 0);
    event.setIntegerValueField(EventField::keyboardEventKeycode, code);
    return event;
}

// The click state tells the two pairs of a double click apart: 1 for the first press and release,
// 2 for the second. Without it both pairs would log the same lines.
Event gateButton(EventType type, std::int64_t clickState) {
    Event event(type, {40, 30}, 0);
    event.setIntegerValueField(EventField::mouseEventButtonNumber, 0);
    event.setIntegerValueField(EventField::mouseEventClickState, clickState);
    return event;
}

// Key 55 going down reads "down 55", the second press of the double click "press 2". A type
// without a case reads "other", so a new fixture with another button needs its own case here to be
// told apart.
std::string gateLine(const Event& event) {
    switch (event.type()) {
    case EventType::keyDown:
    case EventType::keyUp:
        return std::string(event.type() == EventType::keyDown ? "down " : "up ") +
               std::to_string(event.integerValueField(EventField::keyboardEventKeycode));
    case EventType::leftMouseDown:
        return "press " + std::to_string(event.integerValueField(EventField::mouseEventClickState));
    case EventType::leftMouseUp:
        return "release " + std::to_string(event.integerValueField(EventField::mouseEventClickState));
    default:
        return "other";
    }
}

// A double click's two pairs; a chord of Command and A.
const std::vector<Event> kDoubleClick{
    gateButton(EventType::leftMouseDown, 1), gateButton(EventType::leftMouseUp, 1),
    gateButton(EventType::leftMouseDown, 2), gateButton(EventType::leftMouseUp, 2)};
// Key 55 goes down first and comes up last, with the pair of key 0 inside. A stop before index 1
// therefore owes one release, that of 55; a stop right after index 1 owes two.
const std::vector<Event> kChord{gateKey(55, true), gateKey(0, true), gateKey(0, false), gateKey(55, false)};

// Records what reaches the desktop, what the proofs were asked and in which order, and fails the
// proof right before the events of the indexes in `failing` (counted over every proof asked).
struct GateScript {
    // Zero-based positions among the aim's proofs, not event indexes. The two part as soon as a
    // release goes unproven: in a double click without proven releases, position 1 is the second
    // press, which is event 2.
    std::set<std::int64_t> failing;
    // Counted by releaseProofs, apart from the aim's count, so {0} refuses the first release the
    // gate asks about.
    std::set<std::int64_t> releaseRefused;
    // What the sink answers. When false, the sink logs nothing either, so the log holds only
    // events that got through.
    bool reaches = true;
    Lines log;
    std::int64_t proofs = 0;
    std::int64_t releaseProofs = 0;

    // The closures made here and below keep a pointer to this script, so it must outlive its gates
    // and stay where it is; a copied or moved script would leave them writing to the old one.
    InputGate::Proof aim() {
        return [this](const Event& next) -> std::optional<std::string> {
            log.push_back("prove " + gateLine(next));
            // The count goes up whether or not the proof fails, so each position is met once and a
            // failing proof does not fail again when asked later.
            if (failing.contains(proofs++))
                return "A window of Other lies there.";
            return std::nullopt;
        };
    }
    InputGate::Proof release() {
        return [this](const Event& next) -> std::optional<std::string> {
            // A prefix of its own shows which proof the gate consulted: "prove" is the aim,
            // "generation" the release proof.
            log.push_back("generation " + gateLine(next));
            if (releaseRefused.contains(releaseProofs++))
                return "Process 42 has ended.";
            return std::nullopt;
        };
    }
    InputGate::Sink sink() {
        return [this](const Event& event) {
            if (reaches)
                log.push_back("post " + gateLine(event));
            return reaches;
        };
    }
    InputGate desktop() { return InputGate::desktop(aim(), sink()); }
    InputGate process() {
        return InputGate::process(42, InputGate::ProcessPost::publicPost, aim(), release(), sink());
    }
};

TEST(InputGate, EachEventGoesOutRightAfterItsPauseAndItsProof) {
    GateScript script;
    auto gate = script.desktop();
    // The pause writes to the same log as the proofs and the sink, which is what makes the
    // interleaving of the three visible.
    EXPECT_EQ(gate.post(kDoubleClick,
                        [&](std::int64_t index) { script.log.push_back("pause " + std::to_string(index)); }),
              InputGate::Run::posted);
    EXPECT_EQ(script.log, (Lines{"pause 0", "prove press 1", "post press 1", "pause 1", "post release 1",
                                 "pause 2", "prove press 2", "post press 2", "pause 3", "post release 2"}))
        << "a release the press owes goes whatever the desktop shows";

    // A gate proving its releases asks before those too.
    GateScript proving;
    // The gate is named before provingReleases() is called because that call answers a reference
    // to it, not a new gate.
    auto held = proving.desktop();
    EXPECT_EQ(held.provingReleases().post(kDoubleClick), InputGate::Run::posted);
    EXPECT_EQ(proving.log, (Lines{"prove press 1", "post press 1", "prove release 1", "post release 1",
                                  "prove press 2", "post press 2", "prove release 2", "post release 2"}));
    // Two pairs make four events, and the releases count in posted() but not in presses().
    EXPECT_EQ(gate.posted(), 4);
    EXPECT_EQ(gate.presses(), 2);
    EXPECT_FALSE(gate.lost());
    EXPECT_FALSE(gate.holds());
}

// Where the proof fails decides what still goes out: before a press nothing more but the releases
// owed; before an owed release of a gate proving its releases the release itself (the target is
// lost all the same); a later run of the same input sends nothing that is not owed.
TEST(InputGate, AFailedProofSendsNothingMoreButTheReleasesOwed) {
    struct Case {
        const char* name;
        std::vector<Event> events;
        std::int64_t failingProof;
        Lines posted;
        std::int64_t presses;
    };
    // Every event in this table is proven, releases included, so up to the failure a proof's
    // position equals the event's index: 2 is the second press, 3 the release of key 55.
    const Case cases[] = {
        {"before the second click", kDoubleClick, 2, {"post press 1", "post release 1"}, 1},
        {"before the first click", kDoubleClick, 0, {}, 0},
        {"before the first release", kDoubleClick, 1, {"post press 1", "post release 1"}, 1},
        {"before the chord's key, Command held", kChord, 1, {"post down 55", "post up 55"}, 1},
        {"before the chord's last release",
         kChord,
         3,
         {"post down 55", "post down 0", "post up 0", "post up 55"},
         2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        GateScript script;
        script.failing = {row.failingProof};
        auto gate = script.desktop();
        EXPECT_EQ(gate.provingReleases().post(row.events), InputGate::Run::lost);
        Lines posted;
        // Keeps only what was delivered. "prove" lines do not start with "post", so they drop out.
        for (const auto& line : script.log)
            if (line.starts_with("post"))
                posted.push_back(line);
        EXPECT_EQ(posted, row.posted);
        EXPECT_EQ(gate.presses(), row.presses);
        EXPECT_EQ(gate.lost(), "A window of Other lies there.");
        EXPECT_FALSE(gate.holds());

        // Lost, the gate sends nothing more.
        const auto before = script.log.size();
        // An unchanged log means that the gate did not even ask a proof: a lost input is not tried
        // again, although the script's later proofs would hold.
        EXPECT_EQ(gate.post(kDoubleClick), InputGate::Run::lost);
        EXPECT_EQ(script.log.size(), before);
    }
}

// A press posted in one run is owed its release in the next, whatever the proof finds there; the
// release goes to the process only while the generation that got the press holds.
TEST(InputGate, AReleaseOwedFromAnEarlierRunGoesOnlyToTheGenerationThatGotThePress) {
    for (const bool generationHolds : {true, false}) {
        SCOPED_TRACE(generationHolds ? "same generation" : "another generation");
        GateScript script;
        // Proof 0 is the press, proof 1 its release. The aim is asked about the release only
        // because the gate is told to prove its releases.
        script.failing = {1};
        if (!generationHolds)
            script.releaseRefused = {0};
        auto gate = script.process();
        gate.provingReleases();
        EXPECT_EQ(gate.post(kDoubleClick[0]), InputGate::Run::posted);
        EXPECT_TRUE(gate.holds());
        // The run ends as lost in both passes, since the aim failed; the release proof decides
        // only whether the button-up still goes out.
        EXPECT_EQ(gate.post(kDoubleClick[1]), InputGate::Run::lost);
        EXPECT_EQ(script.log, generationHolds ? (Lines{"prove press 1", "post press 1", "prove release 1",
                                                       "generation release 1", "post release 1"})
                                              : (Lines{"prove press 1", "post press 1", "prove release 1",
                                                       "generation release 1"}));
        EXPECT_EQ(gate.lost(), "A window of Other lies there.") << "the first finding is kept";
        // A refused release was not delivered, so only the press counts.
        EXPECT_EQ(gate.posted(), generationHolds ? 2 : 1);
    }
    // A release the gate owes nothing for is proven as any other event.
    GateScript script;
    // This gate has pressed nothing, so the aim is asked and no "generation" line appears.
    auto gate = script.process();
    EXPECT_EQ(gate.post(kDoubleClick[1]), InputGate::Run::posted);
    EXPECT_EQ(script.log, (Lines{"prove release 1", "post release 1"}));
}

// A pause, a proof or a post that throws stops the run as a failed proof does, and its error is
// the one the caller gets.
TEST(InputGate, AnErrorPartWayReleasesWhatTheRunPressedAndIsRethrown) {
    struct Case {
        const char* name;
        // The counters and the pause index start at 0, so -1 means that this step does not throw.
        std::int64_t throwingPause = -1;
        std::int64_t throwingProof = -1;
        std::int64_t throwingPost = -1;
        Lines posted;
    };
    // In the last row the post of key 0 throws after the event was recorded. The gate cannot know
    // whether it arrived, so it owes that key-up as well, and both releases follow. In the first
    // two rows key 0 was not handed over, so only 55 is released.
    const Case cases[] = {
        {"the pause before the chord's key", 1, -1, -1, {"post down 55", "post up 55"}},
        {"the proof of the chord's key", -1, 1, -1, {"post down 55", "post up 55"}},
        {"the post of the chord's key",
         -1,
         -1,
         1,
         {"post down 55", "post down 0", "post up 0", "post up 55"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        GateScript script;
        Lines posted;
        std::int64_t proofs = 0;
        std::int64_t posts = 0;
        auto gate = InputGate::desktop(
            [&](const Event&) -> std::optional<std::string> {
                if (proofs++ == row.throwingProof)
                    throw platform::ErrorObject("Gate", 2);
                return std::nullopt;
            },
            [&](const Event& event) {
                // Recorded before the throw, so that the row can show an event whose post failed
                // part way.
                posted.push_back("post " + gateLine(event));
                if (posts++ == row.throwingPost)
                    throw platform::ErrorObject("Gate", 3);
                return true;
            });
        EXPECT_THROW(gate.post(kChord,
                               [&](std::int64_t index) {
                                   if (index == row.throwingPause)
                                       throw platform::ErrorObject("Gate", 1);
                               }),
                     platform::ErrorObject);
        EXPECT_EQ(posted, row.posted);
        // An error is not a finding: lost() is filled by a proof that answers what lies there, not
        // by one that throws.
        EXPECT_FALSE(gate.lost());
    }
}

TEST(InputGate, APostThatReachesNothingCountsNothing) {
    GateScript script;
    script.reaches = false;
    auto gate = InputGate::process(42, InputGate::ProcessPost::privatePost, script.aim(), script.release(),
                                   script.sink());
    // The first press reaches nothing and ends the run. It is not held either, so no release is
    // owed for it.
    EXPECT_EQ(gate.post(kDoubleClick), InputGate::Run::unreachable);
    EXPECT_EQ(gate.posted(), 0);
    EXPECT_EQ(gate.presses(), 0);
    EXPECT_FALSE(gate.holds());
}

// On the simulated desktop: the private post is there as its switch says; without it the
// private-else-public route still reaches the process, the private route reaches nothing.
TEST(InputGate, AProcessGateReachesItsProcessByTheRouteItNames) {
    // Serves as both aim and release proof, so that the route alone decides the outcome.
    const auto holds = [](const Event&) -> std::optional<std::string> { return std::nullopt; };
    struct Case {
        InputGate::ProcessPost how;
        InputGate::Run run;
        // One entry for each event the desktop received, telling whether it came by the private
        // post; empty when nothing arrived.
        std::vector<bool> privatePosts;
    };
    for (const auto& row :
         {Case{InputGate::ProcessPost::publicPost, InputGate::Run::posted, {false, false}},
          Case{InputGate::ProcessPost::privatePost, InputGate::Run::unreachable, {}},
          Case{InputGate::ProcessPost::privateElsePublic, InputGate::Run::posted, {false, false}}}) {
        platform::sim::Desktop desktop;
        // Declared after the desktop so that it is destroyed first, while the desktop it was built
        // from still exists.
        const platform::ScopedBackends backends{desktop.backends()};
        desktop.setPrivateInputServices({true, false, false});
        auto gate = InputGate::process(42, row.how, holds, holds);
        // Takes events 1 and 2 of the chord, key 0 down and up, which is why a route that works
        // leaves two entries.
        EXPECT_EQ(gate.post(std::span<const Event>(kChord).subspan(1, 2)), row.run);
        std::vector<bool> privatePosts;
        for (const auto& posting : desktop.postedEvents()) {
            EXPECT_EQ(posting.pid, 42);
            privatePosts.push_back(posting.privatePost);
        }
        EXPECT_EQ(privatePosts, row.privatePosts);
    }
}

TEST(InputGate, AProcessEventRecordGoesOutOnlyAfterItsProof) {
    platform::sim::Desktop desktop;
    const platform::ScopedBackends backends{desktop.backends()};
    const std::vector<std::uint8_t> record(8, 1);
    std::int64_t proofs = 0;
    // The refusal leaves both results telling the same story: refused holds the finding, status
    // stays empty.
    const auto refused = InputGate::postEventRecord({0, 1}, record, [&] {
        ++proofs;
        return std::optional<std::string>("The window has closed.");
    });
    EXPECT_EQ(refused.refused, "The window has closed.");
    EXPECT_FALSE(refused.status) << "nothing was posted";
    const auto posted = InputGate::postEventRecord({0, 1}, record, [&] {
        ++proofs;
        return std::optional<std::string>();
    });
    EXPECT_FALSE(posted.refused);
    EXPECT_TRUE(posted.status) << "the simulated desktop has the record post";
    // With this setting the record post is gone: the proof holds, yet the status comes back empty.
    // An empty status alone therefore does not say that the proof failed.
    desktop.setPrivateInputServices({true, true, false});
    EXPECT_FALSE(
        InputGate::postEventRecord({0, 1}, record, [] { return std::optional<std::string>(); }).status);
    // One proof for each of the first two calls; the third has a lambda of its own that does not
    // count.
    EXPECT_EQ(proofs, 2);
}

} // namespace
