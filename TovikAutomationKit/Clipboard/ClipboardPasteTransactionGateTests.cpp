#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/PasteboardServer.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimPasteboard.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteInput.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteKeptCopy.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteRecord.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGateTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGating.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace clipboard_paste_gate_tests {

using Gate = ClipboardPasteTransactionGate;
using GateError = ClipboardPasteTransactionGate::GateError;
using Observation = platform::process::StartIdentityObservation;

constexpr std::int32_t kGateReceiverPid = 4242;
constexpr std::uint64_t kGateReceiverStart = 1'700'000'000'250'000;
constexpr const char* kGateOwnershipUnverified =
    "Shared clipboard ownership could not be verified before this operation.";

// Answers every classified start-identity read from a table; unknown pids are absent.
class GateProcessTable final : public platform::process::Backend {
public:
    std::map<std::int32_t, Observation> table;
    // This process as the seam names it (0: not named).
    std::int32_t current = 0;
    std::int32_t currentProcessIdentifier() override { return current; }
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return std::nullopt; }
    Observation startIdentityObservation(std::int32_t pid) override {
        const auto found = table.find(pid);
        return found == table.end() ? Observation::absent() : found->second;
    }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }
};

std::string readGateFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// The record the lock file at `path` holds, as written: "" when it holds none, "<unreadable>" when
// it holds nothing readable.
std::string recordIn(const std::string& path) {
    const ClipboardPasteRecordFile::Contents contents = ClipboardPasteRecordFile::read(readGateFile(path));
    return contents.readable ? contents.json : "<unreadable>";
}

void writeGateFile(const std::string& path, const std::string& contents) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
}

std::uint32_t gatePermissions(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string gateRecord(const std::string& id, std::int64_t pid, std::uint64_t start, std::int64_t window) {
    return R"({"version":1,"id":")" + id + R"(","pid":)" + std::to_string(pid) +
           R"(,"processStartIdentity":)" + std::to_string(start) + R"(,"windowID":)" +
           std::to_string(window) + "}";
}

const std::string kGateRecordID = "0F5E2C1A-9B7D-4E3F-8A21-6C4D3B2A1908";
// The hint of a transaction refused while a paste stands.
const std::string kGateStandingHint =
    "No new clipboard mutation was sent. The paste ends once its receiver shows the pasted text where it was meant "
    "(as it is, or with its letter case, spaces, quotes or number format changed), the receiving process ends or "
    "something newer is copied to the clipboard, and at the latest 60 s after its paste key. Retry then; a "
    "clipboard read goes on meanwhile.";

class ClipboardPasteGateTest : public ::testing::Test {
protected:
    ClipboardPasteGateTest() {
        platform::Backends backends;
        backends.process = processes;
        scoped = std::make_unique<platform::ScopedBackends>(backends);
        processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
    }

    // A clock that moves 10 ms at every retry sleep and never on its own.
    Gate::Now now() {
        return [this] { return clock; };
    }
    Gate::RetrySleep sleep() {
        return [this] {
            ++sleeps;
            clock += std::chrono::milliseconds(10);
        };
    }

    template <typename F> auto run(F&& operation) {
        return Gate::withExclusiveTransaction(lockPath, std::chrono::seconds(15), now(), sleep(),
                                              std::forward<F>(operation));
    }

    // Runs a transaction that is expected to be refused before its operation; the refusal.
    DesktopActionFailure refused() {
        bool ran = false;
        try {
            run([&] { ran = true; });
        } catch (const DesktopActionFailure& failure) {
            EXPECT_FALSE(ran);
            return failure;
        }
        ADD_FAILURE() << "the transaction was admitted";
        return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                        DesktopActionOutcome::RefusalReason::invalidRequest,
                                                        "", {}, {}, {});
    }

    platform::UUID reserveLeftInPlace(Gate::CanRelease canRelease, std::int64_t window = 7) {
        return run([&] {
            return Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, window, std::move(canRelease));
        });
    }

    // No watch of a standing paste looks on its own, and no receiver's time passes unless said.
    testing::HeldPendingPasteTiming pasteTiming;
    std::shared_ptr<GateProcessTable> processes = std::make_shared<GateProcessTable>();
    std::unique_ptr<platform::ScopedBackends> scoped;
    platform::testing::TempDir temp;
    std::string directory = temp.path("Support/Tovik");
    std::string lockPath = directory + "/clipboard-paste-transaction.lock";
    Gate::Clock::time_point clock{std::chrono::hours(2)};
    int sleeps = 0;
};

// This host's input into the process `pid` (whichever takes it, when nothing names one): "admitted",
// or the refusal's message.
std::string pasteInputInto(std::optional<std::int32_t> pid) {
    try {
        const ClipboardPasteInput admitted = ClipboardPasteInput::admit(pid);
    } catch (const DesktopActionFailure& failure) {
        return failure.message();
    }
    return "admitted";
}

void expectGateRefusal(const DesktopActionFailure& failure, const std::string& message,
                       const std::optional<std::string>& hint) {
    EXPECT_EQ(failure.message(), message);
    EXPECT_EQ(failure.hint(), hint);
    EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(failure.outcome().dispatchState(), DesktopActionOutcome::DispatchState::none());
}

TEST_F(ClipboardPasteGateTest, AReservedPasteIsWrittenAsCompactJsonInTableOrderAndReleasedToAnEmptyFile) {
    processes->table.insert_or_assign(9, Observation::identity(UINT64_MAX));
    run([&] {
        EXPECT_FALSE(Gate::hasUnresolvedPaste());
        const platform::UUID id = Gate::reservePaste({9, UINT64_MAX}, 101, [] { return false; });
        EXPECT_TRUE(Gate::hasUnresolvedPaste());
        EXPECT_EQ(recordIn(lockPath), gateRecord(id.uuidString(), 9, UINT64_MAX, 101));
        // A task started from the operation sees the same transaction.
        EXPECT_TRUE(platform::Task<bool>::start([] { return Gate::hasUnresolvedPaste(); }).value());
        EXPECT_FALSE(platform::Task<bool>::detached([] { return Gate::hasUnresolvedPaste(); }).value());
        Gate::releasePaste(id);
        EXPECT_FALSE(Gate::hasUnresolvedPaste());
        EXPECT_EQ(recordIn(lockPath), "");
        // One reservation at a time, and a released one makes room for the next.
        const platform::UUID second = Gate::reservePaste({9, UINT64_MAX}, 101, [] { return false; });
        EXPECT_NE(second, id);
        EXPECT_THROW(Gate::reservePaste({9, UINT64_MAX}, 101, [] { return false; }), GateError);
        Gate::releasePaste(second);
    });
    EXPECT_FALSE(Gate::hasUnresolvedPaste());
    EXPECT_EQ(gatePermissions(lockPath), 0600u);
    // Missing parents are created private too.
    EXPECT_EQ(gatePermissions(directory), 0700u);
    EXPECT_EQ(gatePermissions(temp.path("Support")), 0700u);
}

TEST_F(ClipboardPasteGateTest, ReservationsOutsideAnActiveTransactionOrForAnotherIdAreRefused) {
    const auto unavailable = GateError::transactionUnavailable();
    try {
        Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return true; });
        ADD_FAILURE() << "reserved outside a transaction";
    } catch (const GateError& error) {
        EXPECT_EQ(error, unavailable);
    }
    EXPECT_THROW(Gate::releasePaste(platform::UUID::random()), GateError);

    auto go = platform::OneShot<bool>::make();
    std::optional<platform::Task<bool>> late;
    run([&] {
        const platform::UUID id =
            Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return false; });
        const std::string held = recordIn(lockPath);
        try {
            Gate::releasePaste(platform::UUID::random());
            ADD_FAILURE() << "released an unknown id";
        } catch (const GateError& error) {
            EXPECT_EQ(error, unavailable);
        }
        EXPECT_EQ(recordIn(lockPath), held);
        Gate::releasePaste(id);
        // A child that outlives the operation keeps the transaction object but not its lock.
        late = platform::Task<bool>::start([go] {
            go->wait();
            try {
                Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return true; });
            } catch (const GateError& error) {
                return error == GateError::transactionUnavailable();
            }
            return false;
        });
    });
    go->deliver(true);
    EXPECT_TRUE(late->value());
    EXPECT_EQ(recordIn(lockPath), "");
}

// A reservation that breaks the validity rule would, once written, refuse every later
// transaction of the user until the file was emptied by hand.
TEST_F(ClipboardPasteGateTest, AnUnresolvableReservationIsRefusedBeforeAnythingIsWritten) {
    struct Row {
        const char* name;
        ApplicationProcessIdentity process;
        std::int64_t window;
    };
    const std::vector<Row> rows = {{"pid 0", {0, kGateReceiverStart}, 7},
                                   {"negative pid", {-4, kGateReceiverStart}, 7},
                                   {"start identity 0", {kGateReceiverPid, 0}, 7},
                                   {"window 0", {kGateReceiverPid, kGateReceiverStart}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        bool asked = false;
        run([&] {
            try {
                Gate::reservePaste(row.process, row.window, [&] { return asked = true; });
                ADD_FAILURE() << "reserved";
            } catch (const GateError& error) {
                EXPECT_EQ(error, GateError::invalidReservation(lockPath));
            }
            EXPECT_FALSE(Gate::hasUnresolvedPaste());
            EXPECT_EQ(recordIn(lockPath), "");
            // The transaction holds nothing, so a sound reservation still fits in it.
            Gate::releasePaste(
                Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return false; }));
        });
        // The next transaction is admitted at once.
        EXPECT_EQ(run([] { return 5; }), 5);
        EXPECT_EQ(sleeps, 0);
        EXPECT_FALSE(asked);
    }
}

TEST_F(ClipboardPasteGateTest, AnUnreadableLockFileRefusesEveryTransactionAndIsLeftAsItIs) {
    run([] {});
    const std::string valid = gateRecord(kGateRecordID, kGateReceiverPid, kGateReceiverStart, 7);
    std::string oversized = valid;
    oversized.resize(2049, ' ');
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"2049 bytes", oversized},
        {"malformed", "{\"version\":1,"},
        {"version 2", R"({"version":2,"id":")" + kGateRecordID +
                          R"(","pid":4242,"processStartIdentity":1700000000250000,"windowID":7})"},
        {"pid 0", gateRecord(kGateRecordID, 0, kGateReceiverStart, 7)},
        {"start identity 0", gateRecord(kGateRecordID, kGateReceiverPid, 0, 7)},
        {"window 0", gateRecord(kGateRecordID, kGateReceiverPid, kGateReceiverStart, 0)},
        {"pid beyond 32 bits", gateRecord(kGateRecordID, 2147483648, kGateReceiverStart, 7)},
        {"negative start identity", R"({"version":1,"id":")" + kGateRecordID +
                                        R"(","pid":4242,"processStartIdentity":-1,"windowID":7})"},
        {"start identity beyond 64 bits",
         R"({"version":1,"id":")" + kGateRecordID +
             R"(","pid":4242,"processStartIdentity":18446744073709551616,"windowID":7})"},
        {"id not a UUID", gateRecord("not-a-uuid", kGateReceiverPid, kGateReceiverStart, 7)},
        {"window missing", R"({"version":1,"id":")" + kGateRecordID +
                               R"(","pid":4242,"processStartIdentity":1700000000250000})"},
        {"pid as text", R"({"version":1,"id":")" + kGateRecordID +
                            R"(","pid":"4242","processStartIdentity":1700000000250000,"windowID":7})"},
    };
    for (const auto& [name, contents] : rows) {
        SCOPED_TRACE(name);
        writeGateFile(lockPath, contents);
        expectGateRefusal(refused(), kGateOwnershipUnverified,
                          GateError::invalidReservation(lockPath).errorDescription());
        EXPECT_EQ(readGateFile(lockPath), contents);
    }
}

TEST_F(ClipboardPasteGateTest, TheReaderTakesKeysInAnyOrderAnyCaseAndUpToExactly2048Bytes) {
    run([] {});
    // A receiver that has gone: a readable record is released and the operation runs.
    processes->table.erase(kGateReceiverPid);
    std::string padded = R"({"windowID":7,"extra":[1,2],"processStartIdentity":1700000000250000,"pid":4242,)"
                         R"("id":"0f5e2c1a-9b7d-4e3f-8a21-6c4d3b2a1908","version":1})";
    padded.resize(2048, ' ');
    writeGateFile(lockPath, padded);
    EXPECT_EQ(run([] { return Gate::hasUnresolvedPaste(); }), false);
    EXPECT_EQ(recordIn(lockPath), "");
}

TEST_F(ClipboardPasteGateTest, ReservationsOfOtherProcessesStandUntilTheReceivingGenerationHasEnded) {
    run([] {});
    struct Row {
        const char* name;
        std::optional<Observation> observation; // none: the seam has no such process
        bool released;
    };
    const std::vector<Row> rows = {
        {"same generation", Observation::identity(kGateReceiverStart), false},
        {"id recycled", Observation::identity(kGateReceiverStart + 1), true},
        {"process gone", std::nullopt, true},
        {"read denied", Observation::permissionDenied(), false},
        {"read failed", Observation::unavailable(), false},
    };
    const std::string record = gateRecord(kGateRecordID, kGateReceiverPid, kGateReceiverStart, 7);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.observation) {
            processes->table.insert_or_assign(kGateReceiverPid, *row.observation);
        } else {
            processes->table.erase(kGateReceiverPid);
        }
        writeGateFile(lockPath, record);
        if (row.released) {
            EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
            EXPECT_EQ(recordIn(lockPath), "");
        } else {
            expectGateRefusal(
                refused(), "A previous clipboard paste to process 4242, window 7 remains unresolved.",
                      kGateStandingHint);
            EXPECT_EQ(recordIn(lockPath), record);
        }
    }
}

TEST_F(ClipboardPasteGateTest, TheReservingProcessAsksItsOwnProofAndKeepsItUntilItAnswersTrue) {
    bool consumed = false;
    int asked = 0;
    bool askedOnMain = false;
    reserveLeftInPlace([&] {
        ++asked;
        askedOnMain = platform::MainActor::isCurrent();
        return consumed;
    });
    const std::string held = recordIn(lockPath);

    expectGateRefusal(refused(), "A previous clipboard paste to process 4242, window 7 remains unresolved.",
                      kGateStandingHint);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(askedOnMain);
    EXPECT_EQ(recordIn(lockPath), held);

    // The proof is still there for the next try.
    consumed = true;
    EXPECT_FALSE(run([] { return Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(recordIn(lockPath), "");

    // Once released, the proof is gone: a foreign record with the same id is not this process's.
    writeGateFile(lockPath, held);
    refused();
    EXPECT_EQ(asked, 2);
}

// A transaction stopped by any allocation that fails on its way, its reservation's or its
// release's included, leaves neither the lock file held nor a record that its proof cannot answer
// for, and ends the process nowhere (a release lets the copy of the user's clipboard go where
// nothing may throw): the next transaction is admitted, the reservation released by its proof.
// Each allocation of a reserving and of a releasing transaction is refused once in turn, in a
// child process of the test's own, which nothing refused there reaches.
TEST_F(ClipboardPasteGateTest, NoAllocationThatFailsLeavesTheLockHeldOrAReservationWithoutItsProof) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto reserve = [] {
        return Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return true; });
    };
    // Each transaction arms the refusal for its own step.
    const std::vector<std::pair<std::string, std::function<void(std::int64_t)>>> transactions = {
        {"reserving",
         [&](std::int64_t ordinal) {
             AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
             (void)run(reserve);
         }},
        {"releasing",
         [&](std::int64_t ordinal) {
             run([&] {
                 const platform::UUID id = reserve();
                 AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                 Gate::releasePaste(id);
             });
         }},
    };
    const auto sweep = [&] {
        (void)run([] {});
        const platform::fs::UniqueFd dir = platform::fs::openDirectory(directory);
        const std::string name = platform::fs::lastPathComponent(lockPath);
        std::string complaints;
        std::int64_t refused = 0;
        for (const auto& [kind, transaction] : transactions) {
            for (std::int64_t ordinal = 1; ordinal <= 5000 && complaints.empty(); ++ordinal) {
                try {
                    transaction(ordinal);
                } catch (...) {
                }
                const bool unmet = AllocationRefusal::lift();
                const std::string at = kind + ", allocation " + std::to_string(ordinal) + ": ";
                if (platform::fs::flockHeldByOther(dir.get(), name, platform::fs::LockMode::shared))
                    complaints += at + "the lock file stayed locked\n";
                try {
                    if (run([] { return Gate::hasUnresolvedPaste(); }))
                        complaints += at + "the reservation outlived its proof's answer\n";
                } catch (const DesktopActionFailure& failure) {
                    complaints += at + "the next transaction was refused: " + failure.message() + "\n";
                }
                if (unmet)
                    break;
                ++refused;
            }
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "nothing left behind");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "nothing left behind");
}

// A reservation that records the change count of its payload is released by any process once
// the general pasteboard has moved past it (no pending paste can take the payload any more), a
// restarted host's included; the reserving process then runs the clipboard restore its proof
// kept, as it does when it finds the reservation released elsewhere.
TEST_F(ClipboardPasteGateTest, APayloadThePasteboardMovedPastIsReleasedByAnyProcessAndItsRestoreRun) {
    auto pasteboards = std::make_shared<platform::sim::SimPasteboardServer>();
    platform::Backends backends;
    backends.process = processes;
    backends.pasteboards = pasteboards;
    const platform::ScopedBackends installed(backends);
    const auto board = pasteboards->general();
    board->clearContents();
    const auto recordAt = [](const std::string& id, std::int64_t changeCount) {
        std::string record = gateRecord(id, kGateReceiverPid, kGateReceiverStart, 7);
        record.pop_back();
        return record + R"(,"pasteboardChangeCount":)" + std::to_string(changeCount) + "}";
    };
    int restores = 0;
    // The payload stands for the pasteboard's contents as they are: its key gone.
    const auto reserveAtTheCurrentCount = [&] {
        return run([&] {
            const auto kept = Gate::keepPriorClipboard({kGateReceiverPid, kGateReceiverStart}, 7,
                                                       Gate::KeptClipboard{std::make_shared<Gate::PriorClipboard>(),
                                                                           board->changeCount(), {}, std::nullopt});
            const auto claim = Gate::recordPayloadClaim(Gate::declarePayload(kept), board->changeCount());
            const auto reserved = Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return false; },
                                                     Gate::PayloadTerms{claim, [&] { ++restores; }});
            Gate::markPasteKeyGoing(reserved);
            return reserved.id();
        });
    };

    const platform::UUID id = reserveAtTheCurrentCount();
    // The five keys as every reader knows them, the change count among those after them.
    const std::string written = recordIn(lockPath);
    std::string fiveKeys = gateRecord(id.uuidString(), kGateReceiverPid, kGateReceiverStart, 7);
    fiveKeys.back() = ',';
    EXPECT_TRUE(written.starts_with(fiveKeys)) << written;
    EXPECT_NE(written.find(",\"pasteboardChangeCount\":" + std::to_string(board->changeCount()) + ","), std::string::npos)
        << written;
    refused();
    EXPECT_EQ(restores, 0) << "the payload is still there: the paste may be pending";
    board->clearContents();
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(recordIn(lockPath), "");
    EXPECT_EQ(restores, 1);

    // Another process's reservation (no proof here): the same rule.
    const std::string foreign = recordAt(kGateRecordID, board->changeCount());
    writeGateFile(lockPath, foreign);
    refused();
    EXPECT_EQ(recordIn(lockPath), foreign);
    board->clearContents();
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(recordIn(lockPath), "");
    EXPECT_EQ(restores, 1);
    // An older writer's record, without the count, stands as before.
    const std::string older = gateRecord(kGateRecordID, kGateReceiverPid, kGateReceiverStart, 7);
    writeGateFile(lockPath, older);
    refused();
    EXPECT_EQ(recordIn(lockPath), older);

    // Released elsewhere (another process found the receiver gone): the proof's restore runs here.
    writeGateFile(lockPath, "");
    (void)reserveAtTheCurrentCount();
    processes->table.erase(kGateReceiverPid);
    writeGateFile(lockPath, "");
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(restores, 2);
}

// A host's paste on the simulated general pasteboard: the user's clipboard, then the payload over
// it, reserved with its terms by this process (pid 5150 as the seam names it).
class ClipboardPastePayloadGateTest : public ClipboardPasteGateTest {
protected:
    ClipboardPastePayloadGateTest() {
        platform::Backends backends;
        backends.process = processes;
        backends.pasteboards = pasteboards;
        scoped.reset(); // the fixture's set goes first, so that this one stays installed
        scoped = std::make_unique<platform::ScopedBackends>(backends);
        processes->current = kGateHolderPid;
        processes->table.insert_or_assign(kGateHolderPid, Observation::identity(kGateHolderStart));
    }

    static constexpr std::int32_t kGateHolderPid = 5150;
    static constexpr std::uint64_t kGateHolderStart = 1'700'000'000'500'000;

    // Puts the user's clipboard, keeps it, writes the payload over it, and reserves the paste, left
    // standing; `answer` is what its proof says when asked.
    platform::UUID reservePayload() {
        board->clearContents();
        EXPECT_TRUE(board->writeItems(userItems()));
        priorCount = board->changeCount();
        return run([&] {
            const auto claim = writePayload(keep());
            const auto reserved = Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [this] { return answer; },
                                                     Gate::PayloadTerms{claim, [this] { ++restores; }});
            Gate::markPasteKeyGoing(reserved);
            return reserved.id();
        });
    }
    // The steps of a host's transaction: the user's clipboard kept, the payload's write begun and
    // the payload written over it.
    Gate::KeptClipboardHandle keep() const {
        return Gate::keepPriorClipboard({kGateReceiverPid, kGateReceiverStart}, 7,
                                        Gate::KeptClipboard{userClipboard(), priorCount, payloadRepresentations(),
                                                            std::nullopt});
    }
    Gate::PayloadDeclaration declarePayload(const Gate::KeptClipboardHandle& kept) const {
        const auto declared = Gate::declarePayload(kept);
        board->declareTypes({std::string(platform::pasteboard::stringType)});
        return declared;
    }
    Gate::PayloadClaim writePayload(const Gate::KeptClipboardHandle& kept) const {
        const auto declared = declarePayload(kept);
        board->setString("payload", platform::pasteboard::stringType);
        return Gate::recordPayloadClaim(declared, board->changeCount());
    }
    // The user's items as a snapshot holds them.
    static std::shared_ptr<const Gate::PriorClipboard> userClipboard() { return priorOf(userItems()); }
    static std::shared_ptr<const Gate::PriorClipboard> priorOf(const std::vector<platform::pasteboard::PasteboardItem>& items) {
        auto prior = std::make_shared<Gate::PriorClipboard>();
        for (const auto& item : items) {
            std::vector<ClipboardRepresentation> kept;
            for (const auto& representation : item.representations())
                kept.push_back({representation.type, *representation.data});
            prior->push_back(std::move(kept));
        }
        return prior;
    }
    static std::vector<ClipboardRepresentation> payloadRepresentations() {
        return {{std::string(platform::pasteboard::stringType), platform::bytesOf("payload")}};
    }
    static std::vector<platform::pasteboard::PasteboardItem> userItems() {
        using platform::pasteboard::PasteboardItem;
        return {PasteboardItem({{std::string(platform::pasteboard::stringType), platform::bytesOf("user text")},
                                {"public.html", platform::bytesOf("<b>user</b> text")}}),
                PasteboardItem({{"public.png", platform::Bytes{0x89, 0x50, 0x4E, 0x47}}})};
    }
    std::string priorPath() const { return platform::fs::join(directory, ClipboardPasteKeptCopy::fileName(lockPath)); }
    bool priorKept() const {
        struct stat status {};
        return ::lstat(priorPath().c_str(), &status) == 0;
    }
    // The host is killed: its memory of the paste is gone, and its pid names another process, the
    // host that runs now.
    void killHolder() {
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
        holderStart += 1;
        processes->table.insert_or_assign(kGateHolderPid, Observation::identity(holderStart));
    }

    std::shared_ptr<platform::sim::SimPasteboardServer> pasteboards =
        std::make_shared<platform::sim::SimPasteboardServer>();
    std::shared_ptr<platform::pasteboard::Pasteboard> board = pasteboards->general();
    std::uint64_t holderStart = kGateHolderStart;
    std::int64_t priorCount = 0;
    bool answer = false;
    int restores = 0;
};

TEST_F(ClipboardPastePayloadGateTest, APayloadReservationRecordsItsTermsAndKeepsTheUsersClipboardBesideTheLock) {
    const platform::UUID id = reservePayload();
    std::string record = gateRecord(id.uuidString(), kGateReceiverPid, kGateReceiverStart, 7);
    record.pop_back();
    record += R"(,"pasteboardChangeCount":)" + std::to_string(board->changeCount()) +
              R"(,"holderPid":5150,"holderProcessStartIdentity":)" + std::to_string(kGateHolderStart) +
              R"(,"priorClipboardKept":true,"priorChangeCount":)" + std::to_string(priorCount) +
              R"(,"payloadFrom":)" + std::to_string(priorCount) + R"(,"keyWentAt":)" +
              std::to_string(pasteTiming.polls->now().time_since_epoch().count()) + "}";
    EXPECT_EQ(recordIn(lockPath), record);
    EXPECT_EQ(gatePermissions(priorPath()), 0600u);
    EXPECT_EQ(readGateFile(priorPath()).find("user text"), std::string::npos) << "kept as Base64";

    // Let go by its proof: the user's clipboard comes back from memory, and nothing stays beside
    // the lock.
    answer = true;
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(recordIn(lockPath), "");
    EXPECT_FALSE(priorKept());
}

// After a kill, the next host settles the reservation its predecessor left: it puts back the
// clipboard kept beside the lock once the receiver has ended, while the payload is still on the
// clipboard; somebody's newer copy stays; and while the receiver lives its paste key may still be
// pending, so nothing comes back, whatever time has passed or whoever holds it.
TEST_F(ClipboardPastePayloadGateTest, TheNextHostAfterAKillPutsTheKeptClipboardBack) {
    struct Row {
        std::string name;
        bool killed;
        std::function<void()> meanwhile;
        bool admitted;
        std::optional<std::vector<platform::pasteboard::PasteboardItem>> after; // none: the payload stays
    };
    const std::vector<platform::pasteboard::PasteboardItem> theirs = {
        platform::pasteboard::PasteboardItem({{std::string(platform::pasteboard::stringType), platform::bytesOf("theirs")}})};
    const std::vector<Row> rows{
        {"the receiver ended", true, [&] { processes->table.erase(kGateReceiverPid); }, true, userItems()},
        {"somebody copied something meanwhile", true,
         [&] {
             board->clearContents();
             board->setString("theirs", platform::pasteboard::stringType);
         },
         true, theirs},
        {"the receiver lives on", true, [] {}, false, std::nullopt},
        {"the holder lives on", false, [] {}, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
        (void)reservePayload();
        if (row.killed)
            killHolder();
        else
            testing::ClipboardPasteGateTesting::forgetPendingPaste(); // the same live holder, its watch not looking here
        row.meanwhile();
        const std::string record = recordIn(lockPath);
        if (row.admitted) {
            EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
            EXPECT_EQ(board->items(), row.after);
            EXPECT_EQ(recordIn(lockPath), "");
            EXPECT_FALSE(priorKept());
        } else {
            refused();
            EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload");
            EXPECT_EQ(recordIn(lockPath), record);
            EXPECT_TRUE(priorKept());
            writeGateFile(lockPath, "");
        }
        EXPECT_EQ(restores, 0) << "nothing of the killed host's memory";
    }
}

// A host that starts takes up what an ended one left: it settles it at once when it can, and
// watches it until then.
TEST_F(ClipboardPastePayloadGateTest, AStartingHostTakesUpTheReservationAnEndedOneLeft) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    lockPath = Gate::installedLockPath();
    directory = platform::fs::deletingLastPathComponent(lockPath);
    const auto priorOfInstalled = platform::fs::join(
        directory, "clipboard-paste-transaction-" + *pasteboards->privateScope() + ".prior");

    (void)reservePayload();
    killHolder();
    Gate::resumeAbandonedPaste();
    EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload") << "the receiver lives";
    ASSERT_TRUE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value()) << "watched until it can be settled";
    processes->table.erase(kGateReceiverPid);
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(board->items(), userItems());
    EXPECT_EQ(recordIn(lockPath), "");
    struct stat status {};
    EXPECT_NE(::lstat(priorOfInstalled.c_str(), &status), 0);
    EXPECT_FALSE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value());

    processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
    (void)reservePayload();
    killHolder();
    processes->table.erase(kGateReceiverPid);
    Gate::resumeAbandonedPaste();
    EXPECT_EQ(board->items(), userItems()) << "the receiver ended: at once";
    EXPECT_EQ(recordIn(lockPath), "");
}

// What a host killed at each step of its own writing leaves is recognised by the next host's
// first request: a payload declared before its count was recorded, a put-back's clear, a put-back
// half written, are all the host's own making and the kept clipboard comes back; a copy of the
// user's that came since, or that lands after the next host judged the clipboard its own and
// before it puts the kept one back, stays whole.
TEST_F(ClipboardPastePayloadGateTest, AKillInsideAPayloadWriteOrAPutBackLeavesTheKeptClipboardToTheNextHost) {
    using platform::pasteboard::PasteboardItem;
    const auto sim = pasteboards->simulated(platform::pasteboard::generalPasteboardName);
    const std::vector<PasteboardItem> theirs = {
        PasteboardItem({{std::string(platform::pasteboard::stringType), platform::bytesOf("theirs")}})};
    struct Killed {
        std::string record;
        std::string copy;
        platform::sim::SimPasteboard::Held board;
    };
    // When the user copies something of theirs: not at all, between the kill and the next host,
    // or as the next host puts the kept clipboard back (right before its second look at the
    // change count, the first having found the clipboard its own).
    enum class UserCopies : std::uint8_t { never, sinceTheKill, duringThePutBack };
    struct Row {
        std::string name;
        // The host's steps up to the moment it is killed, inside its transaction.
        std::function<void()> steps;
        UserCopies userCopies;
        std::vector<PasteboardItem> after;
    };
    const auto keepIt = [&] { (void)keep(); };
    const auto written = [&] { (void)writePayload(keep()); };
    const auto clearForThePutBack = [&] {
        written();
        Gate::recordPutBack(board->changeCount());
        ASSERT_TRUE(sim->clearContentsIfChangeCount(board->changeCount()).has_value());
    };
    const auto declared = [&] { (void)declarePayload(keep()); };
    const std::vector<Row> rows{
        {"the payload declared, its count not yet recorded", declared, UserCopies::never, userItems()},
        {"the payload declared, the user copying during the put-back", declared, UserCopies::duringThePutBack, theirs},
        {"before the payload, the user copying since", keepIt, UserCopies::sinceTheKill, theirs},
        {"the payload written, the user copying during the put-back", written, UserCopies::duringThePutBack, theirs},
        {"the put-back's clear made", clearForThePutBack, UserCopies::never, userItems()},
        {"the put-back's first item written",
         [&] {
             clearForThePutBack();
             ASSERT_TRUE(sim->writeAcceptedRepresentationsIfChangeCount({userItems().front()}, board->changeCount())
                             .has_value());
         },
         UserCopies::never, userItems()},
        {"the put-back's clear made, the user copying since", clearForThePutBack, UserCopies::sinceTheKill, theirs},
        {"the put-back's clear made, the user copying during the put-back", clearForThePutBack,
         UserCopies::duringThePutBack, theirs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        board->clearContents();
        ASSERT_TRUE(board->writeItems(userItems()));
        priorCount = board->changeCount();
        std::optional<Killed> killed;
        run([&] {
            row.steps();
            killed = Killed{readGateFile(lockPath), readGateFile(priorPath()), sim->held()};
        });
        ASSERT_TRUE(killed.has_value());
        // The host died there: what it did after never happened.
        killHolder();
        writeGateFile(lockPath, killed->record);
        writeGateFile(priorPath(), killed->copy);
        sim->restore(killed->board);
        if (row.userCopies == UserCopies::sinceTheKill) {
            board->clearContents();
            board->setString("theirs", platform::pasteboard::stringType);
        }
        if (row.userCopies == UserCopies::duringThePutBack)
            sim->setFaults({.externalWriter = platform::sim::SimPasteboard::ExternalWriter{
                                .operation = platform::sim::SimPasteboard::Operation::changeCount,
                                .atCall = 2,
                                .text = "theirs"}});
        EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
        sim->setFaults({});
        EXPECT_EQ(board->items(), row.after);
        EXPECT_EQ(recordIn(lockPath), "");
        EXPECT_FALSE(priorKept());
    }
}

// A host killed in the middle of any rewrite of its record (the lock file cut short at a byte of
// the new record) leaves the record before it whole, and the next host settles by that one: up to
// the key's going the user's clipboard comes back at once, and once the key may be pending the
// payload stays with the user's clipboard kept, until the receiver ends. The copy beside the lock
// is never lost for want of a record.
TEST_F(ClipboardPastePayloadGateTest, AKillInsideAnyRewriteOfTheRecordLeavesTheOneBeforeItWhole) {
    const auto sim = pasteboards->simulated(platform::pasteboard::generalPasteboardName);
    struct Moment {
        std::string record;
        std::optional<std::string> copy;
        platform::sim::SimPasteboard::Held board;
    };
    // The host's transaction up to one rewrite of its record, `before` and `after` around it.
    using Steps = std::function<void(const std::function<void()>& before, const std::function<void()>& after)>;
    struct Row {
        std::string name;
        Steps steps;
        bool keyMayBePending;
    };
    const auto reserved = [&](const Gate::PayloadClaim& claim) {
        return Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return false; },
                                  Gate::PayloadTerms{claim, [] {}});
    };
    const std::vector<Row> rows{
        {"the record of the kept clipboard",
         [&](const auto& before, const auto& after) {
             before();
             (void)keep();
             after();
         },
         false},
        {"the payload's write begun",
         [&](const auto& before, const auto& after) {
             const auto kept = keep();
             before();
             (void)declarePayload(kept);
             after();
         },
         false},
        {"the payload's count",
         [&](const auto& before, const auto& after) {
             const auto declared = declarePayload(keep());
             board->setString("payload", platform::pasteboard::stringType);
             before();
             (void)Gate::recordPayloadClaim(declared, board->changeCount());
             after();
         },
         false},
        {"the reservation",
         [&](const auto& before, const auto& after) {
             const auto claim = writePayload(keep());
             before();
             (void)reserved(claim);
             after();
         },
         false},
        {"the key marked going",
         [&](const auto& before, const auto& after) {
             const auto reservation = reserved(writePayload(keep()));
             before();
             Gate::markPasteKeyGoing(reservation);
             after();
         },
         false},
        {"the reservation let go after its key",
         [&](const auto& before, const auto& after) {
             const auto reservation = reserved(writePayload(keep()));
             Gate::markPasteKeyGoing(reservation);
             before();
             Gate::releasePaste(reservation.id());
             after();
         },
         true},
        {"the put-back's clear",
         [&](const auto& before, const auto& after) {
             (void)writePayload(keep());
             before();
             Gate::recordPutBack(board->changeCount());
             after();
         },
         false},
        {"the put-back's end",
         [&](const auto& before, const auto& after) {
             (void)writePayload(keep());
             Gate::recordPutBack(board->changeCount());
             ASSERT_TRUE(sim->clearContentsIfChangeCount(board->changeCount()).has_value());
             ASSERT_TRUE(sim->writeAcceptedRepresentationsIfChangeCount(userItems(), board->changeCount()).has_value());
             before();
             Gate::recordPutBackEnded();
             after();
         },
         false},
    };
    for (const Row& row : rows) {
        // Where the rewrite of this row is cut short: after its first new byte, half way, before
        // its last.
        for (const double cut : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(row.name + ", cut at " + std::to_string(cut));
            processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
            board->clearContents();
            ASSERT_TRUE(board->writeItems(userItems()));
            priorCount = board->changeCount();
            std::optional<Moment> moment;
            std::string rewritten;
            run([&] {
                row.steps(
                    [&] {
                        moment = Moment{readGateFile(lockPath),
                                        priorKept() ? std::optional(readGateFile(priorPath())) : std::nullopt,
                                        sim->held()};
                    },
                    [&] { rewritten = readGateFile(lockPath); });
            });
            ASSERT_TRUE(moment.has_value());
            // The bytes the rewrite changed, of which the kill let only the first part reach the
            // file: one write from where they begin, cut short.
            const std::string& was = moment->record;
            std::size_t first = 0;
            while (first < was.size() && first < rewritten.size() && was[first] == rewritten[first])
                ++first;
            std::size_t last = rewritten.size();
            while (last > first && last <= was.size() && was[last - 1] == rewritten[last - 1])
                --last;
            ASSERT_GT(last, first + 2) << "the rewrite changed too little to be cut";
            const std::size_t reached =
                first + 1 + static_cast<std::size_t>(cut * static_cast<double>(last - first - 3));
            const std::string torn = rewritten.substr(0, reached) + (reached < was.size() ? was.substr(reached) : "");

            killHolder();
            writeGateFile(lockPath, torn);
            if (moment->copy)
                writeGateFile(priorPath(), *moment->copy);
            else
                (void)::unlink(priorPath().c_str());
            sim->restore(moment->board);
            const std::string standing = ClipboardPasteRecordFile::read(was).json;
            EXPECT_EQ(recordIn(lockPath), standing) << "the record before the rewrite, whole";
            if (!row.keyMayBePending) {
                EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
                EXPECT_EQ(board->items(), userItems());
                EXPECT_EQ(recordIn(lockPath), "");
                EXPECT_FALSE(priorKept());
                continue;
            }
            refused();
            EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload") << "the key may be pending";
            EXPECT_TRUE(priorKept());
            processes->table.erase(kGateReceiverPid);
            EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
            EXPECT_EQ(board->items(), userItems());
            EXPECT_EQ(recordIn(lockPath), "");
            EXPECT_FALSE(priorKept());
        }
    }
}

// A clipboard somebody makes after a host was killed before its payload's write began is that
// somebody's, however little it holds: emptied (a password manager's timed clear), declared with
// no data yet, or holding exactly the payload's text. It stays, and the copy of the older clipboard
// goes; only a clipboard one change on from the kept one, once the write was recorded begun, and
// holding the payload or part of it, is the host's own.
TEST_F(ClipboardPastePayloadGateTest, AClipboardMadeAfterAKillBeforeThePayloadIsNeverWrittenOver) {
    const auto sim = pasteboards->simulated(platform::pasteboard::generalPasteboardName);
    struct Row {
        std::string name;
        std::function<void()> newer;
    };
    const std::vector<Row> rows{
        {"emptied", [&] { board->clearContents(); }},
        {"declared with no data yet", [&] { board->declareTypes({std::string(platform::pasteboard::stringType)}); }},
        {"the payload's text",
         [&] {
             board->clearContents();
             board->setString("payload", platform::pasteboard::stringType);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        board->clearContents();
        ASSERT_TRUE(board->writeItems(userItems()));
        priorCount = board->changeCount();
        std::optional<std::string> killedRecord;
        std::optional<std::string> killedCopy;
        run([&] {
            (void)keep();
            killedRecord = readGateFile(lockPath);
            killedCopy = readGateFile(priorPath());
        });
        killHolder();
        writeGateFile(lockPath, *killedRecord);
        writeGateFile(priorPath(), *killedCopy);
        row.newer();
        ASSERT_EQ(board->changeCount(), priorCount + 1) << "one change on from the kept clipboard";
        const auto newer = sim->held();
        EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
        EXPECT_EQ(sim->held().items, newer.items) << "the newer clipboard stays as it was made";
        EXPECT_EQ(sim->held().declaredTypes, newer.declaredTypes);
        EXPECT_EQ(board->changeCount(), priorCount + 1);
        EXPECT_EQ(recordIn(lockPath), "");
        EXPECT_FALSE(priorKept());
    }
}

// A paste left standing by a host that has ended costs the next host nothing while it waits,
// however large the user's clipboard kept beside it: its looks (at its start, at every request, at
// every poll of its watch) read the record and the copy's header, and the user's clipboard is read
// once, to be put back when the receiver ends.
TEST_F(ClipboardPastePayloadGateTest, AStandingPasteReadsTheKeptClipboardOnlyToPutItBack) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    lockPath = Gate::installedLockPath();
    directory = platform::fs::deletingLastPathComponent(lockPath);
    using platform::pasteboard::PasteboardItem;
    const std::vector<PasteboardItem> large{
        PasteboardItem({{std::string(platform::pasteboard::stringType), platform::bytesOf("user text")}}),
        PasteboardItem({{"public.png", platform::Bytes(30'000'000, 0x5A)}})};
    board->clearContents();
    ASSERT_TRUE(board->writeItems(large));
    priorCount = board->changeCount();
    run([&] {
        const auto kept = Gate::keepPriorClipboard({kGateReceiverPid, kGateReceiverStart}, 7,
                                                   Gate::KeptClipboard{priorOf(large), priorCount,
                                                                       payloadRepresentations(), std::nullopt});
        const auto claim = writePayload(kept);
        Gate::markPasteKeyGoing(Gate::reservePaste({kGateReceiverPid, kGateReceiverStart}, 7, [] { return false; },
                                                   Gate::PayloadTerms{claim, [] {}}));
    });
    killHolder();
    const std::int64_t before = testing::ClipboardPasteGateTesting::keptClipboardReads();
    Gate::resumeAbandonedPaste();
    ASSERT_TRUE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value());
    for (int request = 0; request < 3; ++request) {
        refused();
        testing::ClipboardPasteGateTesting::settlePendingPaste();
    }
    EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload");
    EXPECT_EQ(testing::ClipboardPasteGateTesting::keptClipboardReads(), before) << "nothing of it read while it waits";

    processes->table.erase(kGateReceiverPid);
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(board->items(), large);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::keptClipboardReads(), before + 1) << "read once, to be put back";
    EXPECT_FALSE(priorKept());
}

// A host that finds a copy of the user's clipboard beside a lock whose record names none (the
// record taken from the file by somebody else while the payload stood) cannot tell what the copy is
// for, so no reading of it removes the copy unless the pasteboard holds that very clipboard: it is
// set aside for the user, and the transaction goes on.
TEST_F(ClipboardPastePayloadGateTest, ACopyNoRecordNamesIsSetAsideUnlessThePasteboardHoldsIt) {
    const auto asideNames = [&] {
        std::vector<std::string> names;
        for (const std::string& name : platform::fs::listDirectory(platform::fs::openDirectory(directory).get(), directory))
            if (name.find(".set-aside-") != std::string::npos)
                names.push_back(name);
        return names;
    };
    (void)reservePayload();
    const std::string copy = readGateFile(priorPath());
    killHolder();
    writeGateFile(lockPath, "");
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload");
    EXPECT_FALSE(priorKept());
    const std::vector<std::string> aside = asideNames();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readGateFile(platform::fs::join(directory, aside.front())), copy) << "the user's clipboard, whole";
    ASSERT_EQ(::unlink(platform::fs::join(directory, aside.front()).c_str()), 0);

    // The user's clipboard back on the pasteboard: the copy is of no more use.
    (void)reservePayload();
    killHolder();
    writeGateFile(lockPath, "");
    board->clearContents();
    ASSERT_TRUE(board->writeItems(userItems()));
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_FALSE(priorKept());
    EXPECT_TRUE(asideNames().empty());
}

// A copy of the user's clipboard cut short after its header (damaged on disk) cannot be put back
// once its paste is let go, yet may be all that is left of that clipboard: it is set aside for the
// user as it stands, never removed with its record, and the payload is left where it is.
TEST_F(ClipboardPastePayloadGateTest, AKeptClipboardThatCannotBeReadBackIsSetAsideNotRemoved) {
    (void)reservePayload();
    const std::string copy = readGateFile(priorPath());
    const std::size_t header = copy.find('\n');
    ASSERT_NE(header, std::string::npos);
    const std::string cut = copy.substr(0, header + 1 + (copy.size() - header - 1) / 2);
    killHolder();
    writeGateFile(priorPath(), cut);
    processes->table.erase(kGateReceiverPid);
    EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
    EXPECT_EQ(recordIn(lockPath), "");
    EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload");
    EXPECT_FALSE(priorKept());
    std::vector<std::string> aside;
    for (const std::string& name : platform::fs::listDirectory(platform::fs::openDirectory(directory).get(), directory))
        if (name.find(".set-aside-") != std::string::npos)
            aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readGateFile(platform::fs::join(directory, aside.front())), cut);
}

// A standing paste whose record is taken from the lock file by somebody else (emptied, replaced,
// removed) still stands: nothing proved its key handled, so the user's clipboard does not come
// back under it; the next transaction finds the record written again and is refused, until the
// receiver ends.
TEST_F(ClipboardPastePayloadGateTest, AStandingPasteWhoseRecordWasTakenFromTheLockFileStillStands) {
    const std::vector<std::pair<std::string, std::function<void()>>> rows{
        {"the lock file emptied", [&] { writeGateFile(lockPath, ""); }},
        {"the lock file replaced by an empty one",
         [&] {
             writeGateFile(lockPath + ".new", "");
             ASSERT_EQ(::rename((lockPath + ".new").c_str(), lockPath.c_str()), 0);
         }},
        {"the lock file removed", [&] { ASSERT_EQ(::unlink(lockPath.c_str()), 0); }},
    };
    for (const auto& [name, takeTheRecord] : rows) {
        SCOPED_TRACE(name);
        processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
        restores = 0;
        (void)reservePayload();
        const std::string record = recordIn(lockPath);
        takeTheRecord();
        testing::ClipboardPasteGateTesting::settlePendingPaste();
        EXPECT_EQ(restores, 0) << "the key may be pending";
        expectGateRefusal(refused(),
                          "A previous clipboard paste to process " + std::to_string(kGateReceiverPid) +
                              ", window 7 remains unresolved.",
                      kGateStandingHint);
        EXPECT_EQ(recordIn(lockPath), record);
        EXPECT_EQ(board->string(platform::pasteboard::stringType), "payload");
        EXPECT_EQ(restores, 0);
        processes->table.erase(kGateReceiverPid);
        EXPECT_TRUE(run([] { return !Gate::hasUnresolvedPaste(); }));
        EXPECT_EQ(restores, 1);
        EXPECT_EQ(recordIn(lockPath), "");
    }
}

// A paste this host watches keeps its input out of the receiver for as long as the lock file says
// nothing that lets it go: a record that no longer reads (a newer host's, or a damaged one) lets
// nothing go, and a reservation another host of the user left standing in its place is watched in
// its turn, its receiver's input refused until it ends, while the first receiver takes input again.
TEST_F(ClipboardPastePayloadGateTest, AWatchedPasteKeepsInputOutOfItsReceiverUntilTheLockFileLetsItGo) {
    const auto refusal = [](std::int32_t pid, std::int64_t window) {
        return "A clipboard paste to process " + std::to_string(pid) + ", window " + std::to_string(window) +
               " may still be pending, so no input was sent to that process.";
    };
    (void)reservePayload();
    killHolder();
    (void)refused();
    EXPECT_EQ(pasteInputInto(kGateReceiverPid), refusal(kGateReceiverPid, 7)) << "watched once met at a request";

    writeGateFile(lockPath, "written by a host this one cannot read");
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(pasteInputInto(kGateReceiverPid), refusal(kGateReceiverPid, 7)) << "an unreadable record";

    constexpr std::int32_t kOtherReceiver = 4343;
    processes->table.insert_or_assign(kOtherReceiver, Observation::identity(kGateReceiverStart + 1));
    ClipboardPasteRecord other;
    other.id = platform::UUID::random();
    other.pid = kOtherReceiver;
    other.processStartIdentity = kGateReceiverStart + 1;
    other.windowID = 9;
    other.pasteboardChangeCount = board->changeCount();
    writeGateFile(lockPath, ClipboardPasteRecordFile::frame(1, other));
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(pasteInputInto(kOtherReceiver), refusal(kOtherReceiver, 9)) << "another host's paste in its place";
    EXPECT_EQ(pasteInputInto(kGateReceiverPid), "admitted");

    processes->table.erase(kOtherReceiver);
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(pasteInputInto(kOtherReceiver), "admitted");
    EXPECT_FALSE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value());
}

// Another host of the user, running on beside this one, keeps its paste standing in the lock file
// they share: this host, which took that file up at its start, sends no input into the receiver
// while the paste's key may be pending or about to go, and input into another application, or
// once the receiver has ended or something newer was copied, goes.
TEST_F(ClipboardPastePayloadGateTest, AnotherHostsStandingPasteKeepsThisHostsInputOutOfItsReceiver) {
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    lockPath = Gate::installedLockPath();
    Gate::resumeAbandonedPaste();
    const std::string refused = "A clipboard paste to process " + std::to_string(kGateReceiverPid) +
                                ", window 7 may still be pending, so no input was sent to that process.";
    EXPECT_EQ(pasteInputInto(kGateReceiverPid), "admitted") << "nothing stands";
    // The other host's record, as it writes it, whenever this host looks.
    const auto otherHostWrites = [&](std::optional<std::string> stage) {
        ClipboardPasteRecord record;
        record.id = platform::UUID::random();
        record.pid = kGateReceiverPid;
        record.processStartIdentity = kGateReceiverStart;
        record.windowID = 7;
        record.pasteboardChangeCount = board->changeCount();
        record.holderPid = 5252;
        record.stage = std::move(stage);
        writeGateFile(lockPath, ClipboardPasteRecordFile::frame(1, record));
    };
    struct Row {
        std::string name;
        std::optional<std::string> stage;
        std::function<void()> meanwhile;
        std::int32_t into;
        bool standsInTheWay;
    };
    const std::vector<Row> rows{
        {"its key may be pending", std::nullopt, {}, kGateReceiverPid, true},
        {"its key about to go", std::string(ClipboardPasteRecord::reservedStage), {}, kGateReceiverPid, true},
        {"input that names no receiver", std::nullopt, {}, 0, true},
        {"input into another application", std::nullopt, {}, kGateReceiverPid + 1, false},
        {"no key yet, the clipboard kept", std::string(ClipboardPasteRecord::keptStage), {}, kGateReceiverPid, false},
        {"something newer copied", std::nullopt, [&] { board->clearContents(); }, kGateReceiverPid, false},
        {"the receiver ended", std::nullopt, [&] { processes->table.erase(kGateReceiverPid); }, kGateReceiverPid,
         false},
        {"the record unreadable", std::nullopt, [&] { writeGateFile(lockPath, "unreadable"); }, kGateReceiverPid,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Not met before.
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
        processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
        otherHostWrites(row.stage);
        if (row.meanwhile)
            row.meanwhile();
        const std::string admission =
            pasteInputInto(row.into != 0 ? std::optional<std::int32_t>(row.into) : std::nullopt);
        EXPECT_EQ(admission, !row.standsInTheWay ? "admitted"
                          : row.into != 0     ? refused
                                              : "A clipboard paste to process " + std::to_string(kGateReceiverPid) +
                                                ", window 7 may still be pending, so no input was sent to a "
                                                "receiver this request does not name.");
    }
    // Met at an input, it is watched from then on: a host that left a reservation whose key never
    // went, and ended, holds nothing up for longer than a look takes.
    testing::ClipboardPasteGateTesting::forgetPendingPaste();
    processes->table.insert_or_assign(kGateReceiverPid, Observation::identity(kGateReceiverStart));
    otherHostWrites(std::string(ClipboardPasteRecord::reservedStage));
    EXPECT_EQ(pasteInputInto(kGateReceiverPid), refused);
    ASSERT_TRUE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value());
    testing::ClipboardPasteGateTesting::settlePendingPaste();
    EXPECT_EQ(recordIn(lockPath), "");
    EXPECT_EQ(pasteInputInto(kGateReceiverPid), "admitted");
    EXPECT_FALSE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value());
}

// The watch of a standing paste looks at every interval of its clock, asking the proof, and ends
// with the reservation let go and the user's clipboard back.
TEST_F(ClipboardPastePayloadGateTest, AStandingPasteIsLookedAtEveryIntervalUntilItsProofHolds) {
    const auto start = pasteTiming.polls->now();
    (void)reservePayload();
    const std::optional<platform::Task<void>> watch = testing::ClipboardPasteGateTesting::pendingPasteWatch();
    ASSERT_TRUE(watch.has_value());
    pasteTiming.polls->waitForSleeperAt(start + pasteTiming.interval());
    pasteTiming.polls->advance(pasteTiming.interval());
    pasteTiming.polls->waitForSleeperAt(start + 2 * pasteTiming.interval());
    EXPECT_FALSE(recordIn(lockPath).empty()) << "its proof said no";
    EXPECT_EQ(restores, 0);
    answer = true;
    pasteTiming.polls->advance(pasteTiming.interval());
    watch->value();
    EXPECT_EQ(recordIn(lockPath), "");
    EXPECT_EQ(restores, 1);
    EXPECT_FALSE(testing::ClipboardPasteGateTesting::pendingPasteWatch().has_value());
}

TEST_F(ClipboardPasteGateTest, AProofOutlivesTheServicesItConsultsAndThenAnswersFalse) {
    auto service = std::make_shared<int>(1);
    std::weak_ptr<int> weakService = service;
    reserveLeftInPlace([weakService] { return weakService.lock() != nullptr; });
    service.reset();
    refused();
    EXPECT_FALSE(recordIn(lockPath).empty());
}

TEST_F(ClipboardPasteGateTest, TheInProcessWaitTimesOutAfterFifteenSecondsNamingThePathAsGiven) {
    auto entered = platform::OneShot<bool>::make();
    auto leave = platform::OneShot<bool>::make();
    auto holder = platform::Task<void>::detached([&, entered, leave] {
        Gate::withExclusiveTransaction(lockPath, std::chrono::seconds(15), Gate::defaultNow(),
                                       Gate::defaultRetrySleep(), [&] {
                                           entered->deliver(true);
                                           leave->wait();
                                       });
    });
    entered->wait();
    const std::string asGiven = temp.path("Support/./Tovik//clipboard-paste-transaction.lock");
    bool ran = false;
    try {
        Gate::withExclusiveTransaction(asGiven, std::chrono::seconds(15), now(), sleep(),
                                       [&] { ran = true; });
        ADD_FAILURE() << "admitted while another task held the gate";
    } catch (const DesktopActionFailure& failure) {
        expectGateRefusal(failure,
                          "Timed out waiting for the exclusive clipboard paste transaction lock at " +
                              asGiven + ".",
                          std::nullopt);
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::timeout);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(sleeps, 1500);
    leave->deliver(true);
    holder.value();
    EXPECT_EQ(run([] { return 1; }), 1);
}

TEST_F(ClipboardPasteGateTest, ALockGrantedAtTheDeadlineIsGivenBackUnused) {
    run([] {});
    platform::fs::UniqueFd other = platform::fs::openLockFile(platform::fs::atCurrentDirectory, lockPath);
    ASSERT_TRUE(platform::fs::tryLock(other.get(), platform::fs::LockMode::exclusive));
    bool ran = false;
    try {
        Gate::withExclusiveTransaction(
            lockPath, std::chrono::seconds(15), now(),
            [&] {
                // The holder leaves just as the wait runs out.
                platform::fs::unlock(other.get());
                clock += std::chrono::seconds(15);
                ++sleeps;
            },
            [&] { ran = true; });
        ADD_FAILURE() << "used a lock granted after the deadline";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Timed out waiting for the exclusive clipboard paste transaction lock at " + lockPath +
                      ".");
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(sleeps, 1);
    platform::fs::UniqueFd probe = platform::fs::openLockFile(platform::fs::atCurrentDirectory, lockPath);
    EXPECT_TRUE(platform::fs::tryLock(probe.get(), platform::fs::LockMode::exclusive));
}

TEST_F(ClipboardPasteGateTest, ACancelledTaskNeverRunsItsOperation) {
    auto go = platform::OneShot<bool>::make();
    auto task = platform::Task<bool>::start([&, go] {
        go->wait();
        bool ran = false;
        try {
            run([&] { ran = true; });
        } catch (const platform::CancellationError&) {
            return !ran;
        }
        return false;
    });
    task.cancel();
    go->deliver(true);
    EXPECT_TRUE(task.value());
}

TEST_F(ClipboardPasteGateTest, TheLockDirectoryAndFileAreCheckedOnTheirDescriptors) {
    const std::string real = temp.path("real");
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    const std::string linkedDirectory = temp.path("linked");
    ASSERT_EQ(::symlink(real.c_str(), linkedDirectory.c_str()), 0);
    const std::string loose = temp.path("loose");
    ASSERT_EQ(::mkdir(loose.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(loose.c_str(), 0720), 0);
    const std::string shared = temp.path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
    const std::string target = temp.path("target.lock");
    writeGateFile(target, "kept");
    const std::string linkedFile = temp.path("shared/linked.lock");
    ASSERT_EQ(::symlink(target.c_str(), linkedFile.c_str()), 0);
    const std::string fifo = temp.path("shared/fifo.lock");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A second name of a file elsewhere: the reservation written into the lock would land there.
    const std::string victim = temp.path("victim");
    writeGateFile(victim, "IMPORTANT USER DATA");
    ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
    const std::string hardLinked = temp.path("shared/hard.lock");
    ASSERT_EQ(::link(victim.c_str(), hardLinked.c_str()), 0);

    // Each is a refusal before anything was sent, naming the file that stands in the way, so
    // that no caller takes a lock it could not use for a write that may have happened.
    int ran = 0;
    const auto attempt = [&](const std::string& path) -> std::optional<std::string> {
        try {
            Gate::withExclusiveTransaction(path, std::chrono::seconds(15), now(), sleep(), [&] { ++ran; });
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), kGateOwnershipUnverified);
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure.outcome().dispatchState(), DesktopActionOutcome::DispatchState::none());
            return failure.hint();
        }
        return std::nullopt;
    };
    using LockError = platform::fs::PrivateLockError;
    const auto& words = Gate::lockWording();
    const auto described = [](const LockError& error) { return error.errorDescription(); };
    EXPECT_EQ(attempt(linkedDirectory + "/gate.lock"), described(LockError::unsafeDirectory(words, linkedDirectory)));
    EXPECT_FALSE(platform::fs::itemExists(real + "/gate.lock"));
    EXPECT_EQ(attempt(loose + "/gate.lock"), described(LockError::unsafeDirectory(words, loose)));
    EXPECT_EQ(gatePermissions(loose), 0720u);
    EXPECT_EQ(attempt(linkedFile), described(LockError::systemCall(words, "open", linkedFile, ELOOP)));
    EXPECT_EQ(readGateFile(target), "kept");
    EXPECT_EQ(attempt(fifo), described(LockError::unsafeLockFile(words, fifo)));
    EXPECT_EQ(attempt(hardLinked), described(LockError::unsafeLockFile(words, hardLinked)));
    EXPECT_EQ(readGateFile(victim), "IMPORTANT USER DATA");
    EXPECT_EQ(gatePermissions(victim), 0644u);
    EXPECT_EQ(ran, 0);

    // A directory others may read is accepted and closed to them, as every private lock
    // directory is; the file is tightened to 0600.
    const std::string accepted = shared + "/gate.lock";
    writeGateFile(accepted, "");
    ASSERT_EQ(::chmod(accepted.c_str(), 0644), 0);
    EXPECT_EQ(attempt(accepted), std::nullopt);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(gatePermissions(shared), 0700u);
    EXPECT_EQ(gatePermissions(accepted), 0600u);
}

// Both children run the gate on one lock file; the second is let in only after the first has
// left, and each step is confirmed by a byte, so nothing depends on timing.
TEST_F(ClipboardPasteGateTest, TwoProcessesTakeTurnsOnTheLockFile) {
    using platform::testing::ChildChannel;
    using platform::testing::ForkedChild;
    const std::string path = lockPath;
    ForkedChild first([path](ChildChannel& channel) {
        Gate::withExclusiveTransaction(path, std::chrono::seconds(15), Gate::defaultNow(),
                                       Gate::defaultRetrySleep(), [&] {
                                           channel.send('H');
                                           channel.receive();
                                       });
        channel.send('D');
    });
    ASSERT_EQ(first.receive(), 'H');
    ForkedChild second([path](ChildChannel& channel) {
        const auto standing = Gate::Clock::now();
        bool told = false;
        Gate::withExclusiveTransaction(
            path, std::chrono::seconds(15), [standing] { return standing; },
            [&] {
                if (!told)
                    channel.send('W');
                told = true;
                platform::taskSleep(std::chrono::milliseconds(1));
            },
            [&] { channel.send('G'); });
    });
    ASSERT_EQ(second.receive(), 'W');
    first.send('R');
    EXPECT_EQ(first.receive(), 'D');
    EXPECT_EQ(second.receive(), 'G');
    EXPECT_EQ(first.wait(), 0);
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(ClipboardPasteGateTest, AnotherProcessHoldingTheLockTimesTheWaitOutOnTheStandardizedPath) {
    using platform::testing::ChildChannel;
    using platform::testing::ForkedChild;
    run([] {});
    const std::string path = lockPath;
    ForkedChild holder([path](ChildChannel& channel) {
        platform::fs::UniqueFd fd = platform::fs::openLockFile(platform::fs::atCurrentDirectory, path);
        channel.send(platform::fs::tryLock(fd.get(), platform::fs::LockMode::exclusive) ? 'H' : 'F');
        channel.receive();
    });
    ASSERT_EQ(holder.receive(), 'H');
    const std::string asGiven = temp.path("Support/Tovik/../Tovik/clipboard-paste-transaction.lock");
    try {
        Gate::withExclusiveTransaction(asGiven, std::chrono::seconds(15), now(), sleep(),
                                       [] { ADD_FAILURE() << "ran without the lock"; });
        ADD_FAILURE() << "admitted";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(),
                  "Timed out waiting for the exclusive clipboard paste transaction lock at " + lockPath +
                      ".");
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::timeout);
    }
    EXPECT_EQ(sleeps, 1500);
    holder.send('R');
    EXPECT_EQ(holder.wait(), 0);
}

TEST_F(ClipboardPasteGateTest, TheDefaultLockPathIgnoresTheEnvironment) {
    platform::testing::ScopedEnv environment;
    environment.set("HOME", temp.path("elsewhere"));
    EXPECT_EQ(Gate::defaultLockPath(),
              platform::fs::applicationSupportDirectory() + "/Tovik/clipboard-paste-transaction.lock");
}

// Two demo hosts on one machine, each with a simulated desktop of its own, whose first
// applications get the same pid (each with its own start identity). Every transaction goes
// through the gate's plain entry on the backends of one desktop, as its host's would; the user's
// temporary directory is the test's.
class ClipboardPasteGateDesktopsTest : public ::testing::Test {
protected:
    ClipboardPasteGateDesktopsTest() { environment.set("XDG_RUNTIME_DIR", runtime.path()); }

    static ApplicationProcessIdentity receiverOn(platform::sim::Desktop& desktop) {
        platform::sim::Desktop::AppSpec receiver;
        receiver.name = "Receiver";
        const std::int32_t pid = desktop.launch(receiver);
        const auto start = desktop.backends().process->startIdentity(pid);
        EXPECT_TRUE(start.has_value());
        return {pid, start.value_or(0)};
    }
    template <typename F> static auto on(const platform::sim::Desktop& desktop, F&& operation) {
        const platform::ScopedBackends installed(desktop.backends());
        return Gate::withExclusiveTransaction(std::forward<F>(operation));
    }
    // "admitted", or the refusal's message.
    static std::string admissionOn(const platform::sim::Desktop& desktop) {
        try {
            on(desktop, [] {});
            return "admitted";
        } catch (const DesktopActionFailure& failure) {
            return failure.message();
        }
    }
    static std::string lockPathOn(const platform::sim::Desktop& desktop) {
        const platform::ScopedBackends installed(desktop.backends());
        return Gate::installedLockPath();
    }

    testing::HeldPendingPasteTiming pasteTiming;
    platform::testing::TempDir runtime;
    platform::testing::ScopedEnv environment;
    platform::sim::Desktop first;
    platform::sim::Desktop second;
    ApplicationProcessIdentity firstReceiver = receiverOn(first);
    ApplicationProcessIdentity secondReceiver = receiverOn(second);
};

// Pasteboards that every process of the user shares, as the session's are.
class GateSessionPasteboards final : public platform::pasteboard::PasteboardServer {
public:
    std::shared_ptr<platform::pasteboard::Pasteboard> withName(std::string_view name) override {
        return std::make_shared<platform::sim::SimPasteboard>(std::string(name));
    }
};

TEST_F(ClipboardPasteGateDesktopsTest, ASimulatedDesktopLocksAFileOfItsOwnAndTheSessionsPasteboardsTheUsers) {
    EXPECT_EQ(lockPathOn(first), runtime.path() + "/clipboard-paste-transaction-" +
                                     *first.pasteboards()->privateScope() + ".lock");
    EXPECT_EQ(lockPathOn(second), runtime.path() + "/clipboard-paste-transaction-" +
                                      *second.pasteboards()->privateScope() + ".lock");
    EXPECT_NE(lockPathOn(first), lockPathOn(second));

    platform::Backends session;
    session.pasteboards = std::make_shared<GateSessionPasteboards>();
    {
        const platform::ScopedBackends installed(session);
        EXPECT_EQ(Gate::installedLockPath(), Gate::defaultLockPath());
    }
    const platform::ScopedBackends none(platform::Backends{});
    EXPECT_EQ(Gate::installedLockPath(), Gate::defaultLockPath());
}

TEST_F(ClipboardPasteGateDesktopsTest, TwoSimulatedDesktopsPastingAtOnceLeaveEachOthersPendingPasteStanding) {
    ASSERT_EQ(firstReceiver.processIdentifier, secondReceiver.processIdentifier);
    ASSERT_NE(firstReceiver.processStartIdentity, secondReceiver.processStartIdentity);
    // Both pastes stay pending: neither receiver has read its paste.
    on(first, [&] { (void)Gate::reservePaste(firstReceiver, 11, [] { return false; }); });
    EXPECT_EQ(admissionOn(second), "admitted");
    on(second, [&] { (void)Gate::reservePaste(secondReceiver, 22, [] { return false; }); });

    const std::string pid = std::to_string(firstReceiver.processIdentifier);
    EXPECT_EQ(admissionOn(first),
              "A previous clipboard paste to process " + pid + ", window 11 remains unresolved.");
    EXPECT_EQ(admissionOn(second),
              "A previous clipboard paste to process " + pid + ", window 22 remains unresolved.");

    // Each desktop judges its own receiver: the first one's ending frees the first desktop only.
    first.quit(firstReceiver.processIdentifier);
    EXPECT_EQ(admissionOn(first), "admitted");
    EXPECT_EQ(recordIn(lockPathOn(first)), "");
    EXPECT_EQ(admissionOn(second),
              "A previous clipboard paste to process " + pid + ", window 22 remains unresolved.");
}

TEST_F(ClipboardPasteGateDesktopsTest, ADesktopThatEndsRemovesItsOwnLockFileAndNoOther) {
    const auto exists = [](const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    };
    std::optional<platform::sim::Desktop> ending(std::in_place);
    const std::string endingPath = lockPathOn(*ending);
    const std::string firstPath = lockPathOn(first);
    EXPECT_EQ(admissionOn(*ending), "admitted");
    EXPECT_EQ(admissionOn(first), "admitted");
    ASSERT_TRUE(exists(endingPath));
    ending.reset();
    EXPECT_FALSE(exists(endingPath));
    EXPECT_TRUE(exists(firstPath)) << "another desktop's lock file stays";

    // A file put at the path after the desktop made its own is somebody else's. It is made
    // before the desktop's file goes, so it cannot reuse its inode.
    ending.emplace();
    const std::string replacedPath = lockPathOn(*ending);
    EXPECT_EQ(admissionOn(*ending), "admitted");
    writeGateFile(replacedPath + ".new", "kept");
    ASSERT_EQ(::rename((replacedPath + ".new").c_str(), replacedPath.c_str()), 0);
    ending.reset();
    EXPECT_EQ(readGateFile(replacedPath), "kept");
}

// A host's clean stop takes its desktop's lock file with it when nothing stands in it, and a
// host that starts removes what hosts of desktops that ended unstopped left (a lock file, the
// user's clipboard kept beside it, and the hidden temporary of a copy a kill cut short, its own
// desktop's included), never what a desktop still alive keeps.
TEST_F(ClipboardPasteGateDesktopsTest, WhatAHostKeepsOnDiskEndsWithItOrWithTheNextHost) {
    const auto exists = [](const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    };
    const std::string firstPath = lockPathOn(first);
    EXPECT_EQ(admissionOn(first), "admitted");
    ASSERT_TRUE(exists(firstPath));
    {
        const platform::ScopedBackends installed(first.backends());
        Gate::relinquishPendingPaste();
    }
    EXPECT_FALSE(exists(firstPath)) << "a clean stop";
    EXPECT_EQ(admissionOn(first), "admitted") << "the next host of the desktop makes it again";
    ASSERT_TRUE(exists(firstPath));

    // A standing reservation stays through the stop, for the next host.
    on(first, [&] { (void)Gate::reservePaste(firstReceiver, 11, [] { return false; }); });
    {
        const platform::ScopedBackends installed(first.backends());
        Gate::relinquishPendingPaste();
    }
    EXPECT_FALSE(recordIn(firstPath).empty());

    // A killed host's files of a desktop that has gone with it.
    const std::string endedLock = runtime.path() + "/clipboard-paste-transaction-" +
                                  platform::UUID::random().uuidString() + ".lock";
    const std::string endedPrior = endedLock.substr(0, endedLock.size() - 5) + ".prior";
    writeGateFile(endedLock, gateRecord(kGateRecordID, 4194305, 77, 101));
    writeGateFile(endedPrior, "{}");
    ASSERT_EQ(::chmod(endedLock.c_str(), 0600), 0);
    // What the atomic write of a copy leaves when its host is killed before the rename.
    const auto cutShort = [&](const std::string& prior) {
        return runtime.path() + "/." + platform::fs::lastPathComponent(prior) + ".Qm3xT9";
    };
    const std::string secondLock = lockPathOn(second);
    const std::string secondPrior = secondLock.substr(0, secondLock.size() - 5) + ".prior";
    const std::string firstPrior = firstPath.substr(0, firstPath.size() - 5) + ".prior";
    EXPECT_EQ(admissionOn(second), "admitted");
    for (const std::string& prior : {endedPrior, secondPrior, firstPrior})
        writeGateFile(cutShort(prior), R"({"id":")");
    {
        const platform::ScopedBackends installed(second.backends());
        Gate::resumeAbandonedPaste();
    }
    EXPECT_FALSE(exists(endedLock));
    EXPECT_FALSE(exists(endedPrior));
    EXPECT_FALSE(exists(cutShort(endedPrior)));
    EXPECT_FALSE(exists(cutShort(secondPrior)));
    EXPECT_TRUE(exists(cutShort(firstPrior))) << "the first desktop's host may be writing it";
    EXPECT_TRUE(exists(firstPath)) << "the first desktop lives on";
    EXPECT_FALSE(recordIn(firstPath).empty());
}

// A lock file that holds nothing a host can read refuses every transaction, naming the file and
// the one step that is safe whatever it describes: once no process that ran when it was written is
// left (the user logged out and back in), no paste it describes can be pending, and the next
// transaction sets it aside, with the clipboard kept beside it, and is admitted.
TEST_F(ClipboardPasteGateDesktopsTest, AnUnreadableRecordNamesItsFileAndIsSetAsideOnceNoProcessOfItsTimeIsLeft) {
    const std::string lockPath = lockPathOn(first);
    const std::string priorPath = platform::fs::join(runtime.path(), ClipboardPasteKeptCopy::fileName(lockPath));
    ClipboardPasteRecord newer;
    newer.version = 2;
    newer.id = platform::UUID::random();
    newer.pid = firstReceiver.processIdentifier;
    newer.processStartIdentity = firstReceiver.processStartIdentity;
    newer.windowID = 11;
    struct Row {
        std::string name;
        std::string contents;
    };
    const std::vector<Row> rows{
        {"bytes of no record", "\x01\x02 not a record"},
        {"a whole record of another version", ClipboardPasteRecordFile::frame(7, newer)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(admissionOn(first), "admitted");
        writeGateFile(lockPath, row.contents);
        writeGateFile(priorPath, "the user's clipboard, kept");
        std::optional<std::string> hint;
        try {
            on(first, [] {});
            ADD_FAILURE() << "admitted";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), kGateOwnershipUnverified);
            hint = failure.hint();
        }
        EXPECT_EQ(hint, "Clipboard paste reservation at " + lockPath +
                            " is unreadable or unsupported, so no new clipboard mutation was admitted: a paste it "
                            "describes may still be pending in an application that was running when it was "
                            "written. Quit every application that was running then (logging out and back in "
                            "does), and the next clipboard request sets it aside, with any clipboard kept beside "
                            "it.");
        EXPECT_EQ(readGateFile(lockPath), row.contents) << "left as it is";

        // Every application that ran when it was written quits; another starts.
        for (const auto& application : first.backends().workspace->runningApplications())
            first.quit(application->processIdentifier());
        EXPECT_EQ(admissionOn(first), "admitted");
        EXPECT_EQ(recordIn(lockPath), "");
        firstReceiver = receiverOn(first);
        std::vector<std::string> aside;
        for (const std::string& name : platform::fs::listDirectory(platform::fs::openDirectory(runtime.path()).get(),
                                                                   runtime.path())) {
            if (name.find(".set-aside-") != std::string::npos)
                aside.push_back(name);
        }
        ASSERT_EQ(aside.size(), 2u);
        std::sort(aside.begin(), aside.end());
        const std::string tag = aside[0].substr(aside[0].find(".set-aside-"));
        EXPECT_EQ(readGateFile(platform::fs::join(runtime.path(), platform::fs::lastPathComponent(lockPath) + tag)),
                  row.contents);
        EXPECT_EQ(readGateFile(platform::fs::join(runtime.path(), platform::fs::lastPathComponent(priorPath) + tag)),
                  "the user's clipboard, kept");
        for (const std::string& name : aside)
            ASSERT_EQ(::unlink(platform::fs::join(runtime.path(), name).c_str()), 0);
    }
}

TEST(ClipboardPasteGateUtilityTest, ConsumptionWaitsAreCappedAndSleptWhereCancellationCannotReach) {
    struct Row {
        std::int64_t requested;
        std::optional<std::int64_t> slept;
    };
    for (const Row& row :
         std::vector<Row>{{-5, std::nullopt}, {0, std::nullopt}, {1500, 1500}, {25000, 10000}}) {
        SCOPED_TRACE(row.requested);
        std::optional<std::int64_t> slept;
        testing::ClipboardPasteGateTesting::waitForPasteConsumption(row.requested,
                                      [&](std::chrono::milliseconds duration) { slept = duration.count(); });
        EXPECT_EQ(slept, row.slept);
    }
    auto go = platform::OneShot<bool>::make();
    auto waiter = platform::Task<bool>::start([go] {
        go->wait();
        bool sleptCancelled = true;
        testing::ClipboardPasteGateTesting::waitForPasteConsumption(20, [&](std::chrono::milliseconds) {
            sleptCancelled = platform::isCancelled();
            throw platform::CancellationError();
        });
        return sleptCancelled;
    });
    waiter.cancel();
    go->deliver(true);
    EXPECT_FALSE(waiter.value());

    EXPECT_EQ(testing::ClipboardPasteGateTesting::cappedRestoreDelayMilliseconds(-1), 0);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::cappedRestoreDelayMilliseconds(1500), 1500);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::cappedRestoreDelayMilliseconds(20000), 10000);
}

TEST(ClipboardPasteGateUtilityTest, StartIdentitiesComeFromTheClassifiedSeam) {
    auto processes = std::make_shared<GateProcessTable>();
    processes->table = {{3, Observation::identity(77)}, {4, Observation::permissionDenied()}};
    platform::Backends backends;
    backends.process = processes;
    platform::ScopedBackends scoped(backends);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::processStartIdentity(3), 77u);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::processStartIdentity(4), std::nullopt);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::processStartIdentity(5), std::nullopt);
    processes->table.insert_or_assign(0, Observation::identity(1));
    processes->table.insert_or_assign(-2, Observation::identity(1));
    EXPECT_EQ(testing::ClipboardPasteGateTesting::processStartIdentity(0), std::nullopt);
    EXPECT_EQ(testing::ClipboardPasteGateTesting::processStartIdentity(-2), std::nullopt);
}

TEST(ClipboardPasteGateUtilityTest, GateErrorsDescribeThemselves) {
    using LockError = platform::fs::PrivateLockError;
    const auto& words = Gate::lockWording();
    const std::vector<std::pair<std::string, std::string>> rows = {
        {LockError::fileSystem(words, "prepare", "/d", "No room").localizedDescription(),
         "Clipboard paste transaction lock failed during prepare at /d: No room"},
        {LockError::systemCall(words, "flock", "/d/f", ENOENT).localizedDescription(),
         "Clipboard paste transaction lock failed during flock at /d/f: No such file or directory"},
        {LockError::unsafeDirectory(words, "/d").localizedDescription(),
         "Clipboard paste transaction lock directory is unsafe: /d"},
        {LockError::unsafeLockFile(words, "/d/f").localizedDescription(),
         "Clipboard paste transaction lock is not a regular file owned by the current user: /d/f"},
        {LockError::lockTimeout(words, "/d/f").localizedDescription(),
         "Timed out waiting for the exclusive clipboard paste transaction lock at /d/f."},
        {GateError::invalidReservation("/d/f").localizedDescription(),
         "Clipboard paste reservation at /d/f is unreadable or unsupported, so no new clipboard mutation was "
         "admitted: a paste it describes may still be pending in an application that was running when it was "
         "written. Quit every application that was running then (logging out and back in does), and the next "
         "clipboard request sets it aside, with any clipboard kept beside it."},
        {GateError::transactionUnavailable().localizedDescription(),
         "Clipboard paste reservation requires the active transaction gate."},
    };
    for (const auto& [description, message] : rows)
        EXPECT_EQ(description, message);
}

} // namespace clipboard_paste_gate_tests
} // namespace tovik::automation
