// The real client and demo host where the host runs out of room or descriptors along the way of a
// change: its coordination folder full (where the change's record is written), its receipt archive
// full, no descriptor left. The reply says what happened and why: a change never run is refused,
// naming the cause; one that ran is told as done, or, when its receipt could not be kept, as
// possibly done; never that a change was dispatched that was not, never that the peer is not
// allowed, the archive unsafe or the host gone. A record left pending is finished once there is
// room, and at the stop.
//
// Each host runs in a mount namespace of its own, where the folder at issue is a small file system
// in memory: the test fills it, through the host's own view of it, while the host waits for a lane
// the test holds, and empties it again.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

const std::string kRoomNotes = "4194305";
constexpr std::int64_t kRoomUntitled = 101;
const std::string kCoordination = ".tovik";
const std::string kArchive = "TovikOperationReceipts";
// What the test program says when this machine lets it mount nothing of its own.
constexpr std::int32_t kMountsRefused = 65;

std::string roomJson(const Value& value) { return platform::json::encode(value, platform::json::CoderOptions::plain()); }

// A demo host whose folders `confined` of its runtime directory are file systems of their own, of
// 256 KiB each, seen only by the host.
class ConfinedHost {
public:
    ConfinedHost(const std::string& socket, const std::vector<std::string>& confined) {
        std::vector<std::string> arguments{"private-mounts", runtime_.path()};
        for (const std::string& folder : confined) {
            std::filesystem::create_directory(runtime_.path(folder));
            std::filesystem::permissions(runtime_.path(folder), std::filesystem::perms::owner_all);
            arguments.insert(arguments.end(), {"tmpfs", runtime_.path(folder), "256"});
        }
        arguments.insert(arguments.end(), {"exec", ZEF_DEMO_HOST, "--scene", ZEF_DEMO_SCENE, "--socket", socket,
                                           "--client", ZEF_CLIENT_IDENTIFIER});
        platform::testing::ScopedEnv environment;
        environment.set("XDG_RUNTIME_DIR", runtime_.path());
        environment.set("ZEF_PLATFORM_HELD_READS", "1");
        child_ = endToEndRunner().launch(
            platform::process::LaunchRequest{platform::testing::testProgramPath(), arguments, false, true, true});
    }
    ~ConfinedHost() {
        restoreDescriptors();
        if (child_->isRunning()) {
            child_->kill();
            (void)child_->waitUntilExit(platform::Deadline::never());
        }
    }
    ConfinedHost(const ConfinedHost&) = delete;
    ConfinedHost& operator=(const ConfinedHost&) = delete;

    // Ready (true); false when it ended first, `mountsRefused` telling whether the machine refused
    // it its own file systems.
    bool awaitReady() { return awaitOutputLine(*child_, "ready"); }
    bool mountsRefused() const {
        const auto ended = child_->waitUntilExit(endToEndGuard());
        return ended == Termination::exited(kMountsRefused);
    }
    std::string said() const {
        return testing::PrintToString(outputLines(platform::stringOf(child_->standardOutput()))) +
               platform::stringOf(child_->standardError());
    }
    std::optional<Termination> stop() const {
        child_->terminate();
        return child_->waitUntilExit(endToEndGuard());
    }

    // `relative` in the host's runtime directory as the host sees it, its own file systems
    // included.
    std::string seen(const std::string& relative) const {
        return "/proc/" + std::to_string(child_->processIdentifier()) + "/root" + runtime_.path(relative);
    }

    // Fills the file system of `folder` (or empties it) until exactly `pages` pages of it are free.
    void leaveFree(const std::string& folder, std::uint64_t pages) const {
        const std::string filler = seen(folder + "/filler");
        struct statvfs room {};
        ASSERT_EQ(::statvfs(seen(folder).c_str(), &room), 0) << folder;
        struct stat filled {};
        const std::uint64_t held = ::stat(filler.c_str(), &filled) == 0 ? static_cast<std::uint64_t>(filled.st_size) : 0;
        const std::uint64_t page = room.f_bsize;
        const std::uint64_t wanted = held / page + room.f_bavail > pages ? held / page + room.f_bavail - pages : 0;
        const platform::fs::UniqueFd fd(::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd) << filler;
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(std::min(held, wanted * page))), 0);
        const std::vector<char> zeros(page, '\0');
        for (std::uint64_t at = held / page; at < wanted; ++at)
            ASSERT_EQ(::pwrite(fd.get(), zeros.data(), page, static_cast<off_t>(at * page)), static_cast<ssize_t>(page));
        ASSERT_EQ(::statvfs(seen(folder).c_str(), &room), 0);
        ASSERT_EQ(room.f_bavail, pages) << folder;
    }
    void emptyFiller(const std::string& folder) const { std::filesystem::remove(seen(folder + "/filler")); }

    // The host's open-file limit lowered so that `spare` descriptors are left to it, and restored.
    void leaveDescriptors(std::int32_t spare) {
        std::set<std::int32_t> open;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(child_->processIdentifier()) + "/fd", ignored))
            open.insert(std::stoi(entry.path().filename().string()));
        std::int32_t lowestFree = 0;
        while (open.count(lowestFree) != 0) ++lowestFree;
        rlimit before{};
        ASSERT_EQ(::prlimit(child_->processIdentifier(), RLIMIT_NOFILE, nullptr, &before), 0);
        if (!savedLimit_) savedLimit_ = before;
        const rlimit lowered{static_cast<rlim_t>(lowestFree + spare), before.rlim_max};
        ASSERT_EQ(::prlimit(child_->processIdentifier(), RLIMIT_NOFILE, &lowered, nullptr), 0);
    }
    void restoreDescriptors() {
        if (savedLimit_ && child_->isRunning())
            (void)::prlimit(child_->processIdentifier(), RLIMIT_NOFILE, &*savedLimit_, nullptr);
        savedLimit_.reset();
    }

    // Holds the lane of the window `target` names, as another host's change of it would: the
    // host's change of it waits for the lane, its request read and its session claimed.
    platform::fs::UniqueFd holdWindowLane(const Value& target) const {
        const std::string lane = seen(kCoordination + "/window-" + kRoomNotes + "-" +
                                      stringMember(target, "process_start_identity_decimal") + "-" +
                                      std::to_string(kRoomUntitled) + ".lock");
        platform::fs::UniqueFd held(::open(lane.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        EXPECT_TRUE(held) << lane;
        EXPECT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0) << lane;
        return held;
    }
    // Holds the lock of the host's mutation records, as another process of the user that writes
    // them would: the host's next change waits for it before it writes the change's record.
    platform::fs::UniqueFd holdRecordsLock() const {
        const std::string lock = seen(kCoordination + "/desktop-mutation-watermark.lock");
        platform::fs::UniqueFd held(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        EXPECT_TRUE(held) << lock;
        EXPECT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0) << lock;
        return held;
    }
    // Whether the host has the file open as `held` open, which it keeps open only to wait for it.
    bool waitsFor(const platform::fs::UniqueFd& held) const {
        struct stat lane {};
        if (::fstat(held.get(), &lane) != 0) return false;
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(child_->processIdentifier()) + "/fd", ignored)) {
            struct stat opened {};
            if (::stat(entry.path().c_str(), &opened) == 0 && opened.st_dev == lane.st_dev && opened.st_ino == lane.st_ino)
                return true;
        }
        return false;
    }

    // The pending records of the host's coordination folder, read through `folder`, a descriptor
    // of it that outlives the host.
    static std::vector<std::string> recordsIn(const platform::fs::UniqueFd& folder) {
        return platform::fs::listDirectory(folder.get());
    }
    platform::fs::UniqueFd pendingFolder() const {
        return platform::fs::UniqueFd(
            ::open(seen(kCoordination + "/desktop-mutation-pending").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

private:
    platform::testing::TempDir runtime_;
    std::shared_ptr<platform::process::Child> child_;
    std::optional<rlimit> savedLimit_;
};

// Where a move is held while the test takes the host's room or descriptors: before the change's
// record is written (the records' lock held), or after it, while the window's own lane is waited
// for.
enum class Held { beforeTheRecord, afterTheRecord };

// What the test takes from the host while a move is held, and gives back once it is answered:
// all but `pages` pages of each folder's file system, all but `spareDescriptors` descriptors.
struct Shortage {
    std::vector<std::string> fullFolders;
    std::uint64_t pages = 0;
    std::optional<std::int32_t> spareDescriptors = std::nullopt;
    // The folders stay full once the move is answered, until the test empties them.
    bool keptFull = false;
};

// One move's reply and where the window stood afterwards.
struct Move {
    ProgramRun run;
    Value reply;
    bool moved = false;

    const Value& data() const { return documentMember(reply, "data"); }
    std::string outcome() const { return stringMember(data(), "outcome"); }
    const Value& error() const { return documentMember(data(), "error"); }
    // Everything the reply says of the failure.
    std::string said() const { return stringMember(error(), "message"); }
};

class HostOutOfRoomEndToEndTest : public EndToEndTest {
protected:
    // The host, ready, with `confined` folders of its own; false (the test skipped) where the
    // machine lets it mount none.
    bool startHost(const std::vector<std::string>& confined) {
        host = std::make_unique<ConfinedHost>(socket(), confined);
        if (host->awaitReady()) return true;
        if (host->mountsRefused()) return false;
        ADD_FAILURE() << "the host did not start: " << host->said();
        return false;
    }

    Value untitled() const {
        const Value listing = answered({"windows", kRoomNotes});
        for (const auto& window : documentArray(documentMember(listing, "data"), "windows"))
            if (documentInteger(window, "window_id") == kRoomUntitled) return window;
        return Value();
    }

    // Moves Untitled to `x`, 100, held where `held` says until `shortage` is taken from the host,
    // which is given back once the move is answered. Either way the host has read the request and
    // claimed it in its session by then.
    Move move(std::int64_t x, Held held = Held::afterTheRecord, const Shortage& shortage = {}) {
        const Value before = untitled();
        const Value& target = documentMember(before, "target");
        Move move;
        {
            platform::fs::UniqueFd waitedFor =
                held == Held::afterTheRecord ? host->holdWindowLane(target) : host->holdRecordsLock();
            std::atomic<bool> ended = false;
            std::thread mover([&] {
                move.run = client({"management"}, R"({"op":"move","target":)" + roomJson(target) +
                                                      R"(,"position":{"x":)" + std::to_string(x) + R"(,"y":100}})");
                ended = true;
            });
            const auto guard = endToEndGuard();
            while (!host->waitsFor(waitedFor) && !ended && !guard.hasPassed())
                platform::taskSleep(std::chrono::milliseconds(5));
            EXPECT_TRUE(host->waitsFor(waitedFor)) << "the host was not seen to wait for the test";
            for (const std::string& folder : shortage.fullFolders) host->leaveFree(folder, shortage.pages);
            if (shortage.spareDescriptors) host->leaveDescriptors(*shortage.spareDescriptors);
            waitedFor.reset();
            mover.join();
        }
        host->restoreDescriptors();
        if (!shortage.keptFull)
            for (const std::string& folder : shortage.fullFolders) host->emptyFiller(folder);
        EXPECT_EQ(move.run.termination, Termination::exited(0)) << move.run.output << move.run.errors;
        if (!move.run.output.empty()) move.reply = replyDocument(move.run);
        move.moved = documentInteger(documentMember(untitled(), "bounds"), "x") == x;
        return move;
    }

    // A change the reply tells truly: done and moved; refused and not moved; possibly done; and
    // whatever failed is named by `cause`, never as a gone host, a refused peer or an unsafe
    // archive.
    static void expectTold(const Move& move, const std::string& cause, const std::string& step) {
        SCOPED_TRACE(step);
        const std::string outcome = move.outcome();
        EXPECT_TRUE(outcome == "completed" || outcome == "refused" || outcome == "unknown") << move.run.output;
        if (outcome == "completed") {
            EXPECT_TRUE(move.moved) << move.run.output;
        }
        if (outcome == "refused") {
            EXPECT_FALSE(move.moved) << move.run.output;
        }
        if (outcome != "completed") {
            EXPECT_NE(move.said().find(cause), std::string::npos) << move.run.output;
        }
        for (const char* untrue : {"not authorized", "archive is unsafe", "went away", "closed the connection"})
            EXPECT_EQ(move.run.output.find(untrue), std::string::npos) << untrue << ": " << move.run.output;
    }

    std::unique_ptr<ConfinedHost> host;
};

constexpr std::string_view kNoSpace = "No space left on device";
constexpr std::string_view kNoDescriptor = "Too many open files";

// The change's record finds no room: nothing is sent, and the reply says so and why. With room
// again the same change goes through.
TEST_F(HostOutOfRoomEndToEndTest, AChangeWhoseRecordFindsNoRoomIsRefusedUnsentWithItsCause) {
    if (!startHost({kCoordination})) GTEST_SKIP() << "this machine lets the host mount no file system of its own";
    const Move refused = move(300, Held::beforeTheRecord, {{kCoordination}});
    EXPECT_EQ(refused.outcome(), "refused") << refused.run.output;
    EXPECT_FALSE(refused.moved);
    const std::string message = stringMember(refused.error(), "message");
    const std::string said = "The host could not record this change before making it, so nothing was sent: write .";
    EXPECT_EQ(message.rfind(said, 0), 0U) << refused.run.output;
    EXPECT_TRUE(message.ends_with(": ENOSPC (No space left on device)")) << refused.run.output;
    EXPECT_EQ(stringMember(refused.error(), "hint"),
              "Nothing was sent. Free room on the host's disk, or let the host write its coordination folder again "
              "(the cause names what failed), then send the request again.")
        << refused.run.output;
    EXPECT_EQ(stringMember(documentMember(refused.data(), "native_outcome"), "dispatch_state"), "none")
        << refused.run.output;

    const Move done = move(320);
    EXPECT_EQ(done.outcome(), "completed") << done.run.output;
    EXPECT_TRUE(done.moved);
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->said();
}

// The move is made, and its record, begun, cannot be finished: the reply tells the move as done,
// and the record stays pending while there is no room, through later requests, then is finished
// by the host's next use of its records; one still pending at the stop is finished by the stop.
TEST_F(HostOutOfRoomEndToEndTest, ARecordThatCannotBeFinishedIsFinishedOnceThereIsRoomAndByTheStop) {
    if (!startHost({kCoordination})) GTEST_SKIP() << "this machine lets the host mount no file system of its own";
    ASSERT_EQ(move(240).outcome(), "completed");
    const platform::fs::UniqueFd records = host->pendingFolder();
    ASSERT_TRUE(records);

    const Move moved = move(260, Held::afterTheRecord, {{kCoordination}, 0, std::nullopt, true});
    EXPECT_EQ(moved.outcome(), "completed") << moved.run.output;
    EXPECT_TRUE(moved.moved);
    EXPECT_EQ(ConfinedHost::recordsIn(records).size(), 1U) << "the record stays pending without room";
    host->emptyFiller(kCoordination);
    EXPECT_EQ(move(280).outcome(), "completed");
    EXPECT_TRUE(ConfinedHost::recordsIn(records).empty()) << "the next change finished it";

    EXPECT_EQ(move(300, Held::afterTheRecord, {{kCoordination}, 0, std::nullopt, true}).outcome(), "completed");
    EXPECT_EQ(ConfinedHost::recordsIn(records).size(), 1U);
    host->emptyFiller(kCoordination);
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->said();
    EXPECT_TRUE(ConfinedHost::recordsIn(records).empty()) << "the stop finished it";
}

// The receipt archive fills: a move that was made is told as possibly done, in the host's own
// words, which name the full disk; one whose record found no room either is told as refused,
// never sent, in the same words.
TEST_F(HostOutOfRoomEndToEndTest, AFullReceiptArchiveIsNamedAndDispatchedIsSaidOnlyOfAChangeThatRan) {
    if (!startHost({kCoordination, kArchive})) GTEST_SKIP() << "this machine lets the host mount no file system of its own";
    const std::string byTheHost = "Bridge host at " + socket();
    const std::string hostsWords = "Bridge host could not produce a signed receipt for moveWindow: Bridge operation "
                                   "receipt archive write failed: " + std::string(kNoSpace);
    const Move ran = move(300, Held::afterTheRecord, {{kArchive}});
    EXPECT_EQ(ran.outcome(), "unknown") << ran.run.output;
    EXPECT_TRUE(ran.moved);
    EXPECT_EQ(stringMember(ran.error(), "message").rfind(byTheHost + " answered moveWindow without a signed receipt "
                                                                     "after moveWindow was dispatched: " +
                                                             hostsWords + "; outcome is indeterminate; do not retry",
                                                         0),
              0U)
        << ran.run.output;

    const Move neither = move(320, Held::beforeTheRecord, {{kCoordination, kArchive}});
    EXPECT_EQ(neither.outcome(), "refused") << neither.run.output;
    EXPECT_FALSE(neither.moved);
    EXPECT_EQ(stringMember(neither.error(), "message"),
              byTheHost + " refused moveWindow without a signed receipt, and moveWindow was not dispatched: " +
                  hostsWords)
        << neither.run.output;
    EXPECT_EQ(move(340).outcome(), "completed");
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->said();
}

// Room for a few pages only, of the records or of the archive, from before the change's record or
// after it, meets each write of the change's way in turn: whichever it meets, the reply tells the
// change truly and names the full disk.
TEST_F(HostOutOfRoomEndToEndTest, AFullDiskAtEachWriteOfAChangesWayIsToldTruly) {
    if (!startHost({kCoordination, kArchive})) GTEST_SKIP() << "this machine lets the host mount no file system of its own";
    std::int64_t x = 200;
    for (const Held held : {Held::beforeTheRecord, Held::afterTheRecord}) {
        for (const std::string& folder : {kCoordination, kArchive}) {
            // Each write replaces a file of one page through a temporary of one page.
            for (std::uint64_t pages = 0; pages < 2; ++pages) {
                const std::string step = folder + (held == Held::beforeTheRecord ? ", before" : ", after") +
                                         " the record, with " + std::to_string(pages) + " page(s) free";
                expectTold(move(x += 10, held, {{folder}, pages}), std::string(kNoSpace), step);
            }
        }
    }
    EXPECT_EQ(move(x += 10).outcome(), "completed");
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->said();
}

// No descriptor left at each step of the change's way, from the first the host opens for its
// record on, and from the first it opens once the record is written: the reply tells the change
// truly and names the want of descriptors.
TEST_F(HostOutOfRoomEndToEndTest, NoDescriptorLeftAtEachStepOfAChangesWayIsToldTruly) {
    if (!startHost({})) GTEST_SKIP() << "this machine lets the host mount no file system of its own";
    std::int64_t x = 200;
    for (const Held held : {Held::beforeTheRecord, Held::afterTheRecord}) {
        bool completed = false;
        for (std::int32_t spare = 0; spare < 6; ++spare) {
            const Move moved = move(x += 10, held, {{}, 0, spare});
            expectTold(moved, std::string(kNoDescriptor),
                       std::to_string(spare) + " descriptor(s) to spare " +
                           (held == Held::beforeTheRecord ? "before" : "after") + " the record");
            completed = completed || moved.outcome() == "completed";
        }
        EXPECT_TRUE(completed) << "no number of descriptors let the change through";
    }
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->said();
}

// A host with no descriptor left for a new connection tells its client so, never that it is not
// allowed nor by a connection left unanswered; with descriptors again it serves.
TEST_F(HostOutOfRoomEndToEndTest, AClientMetByAHostWithoutDescriptorsIsToldSo) {
    if (!startHost({})) GTEST_SKIP() << "this machine lets the host mount no file system of its own";
    for (std::int32_t spare = 0; spare < 3; ++spare) {
        SCOPED_TRACE(spare);
        host->leaveDescriptors(spare);
        const auto run = client({"apps"});
        host->restoreDescriptors();
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        const Value reply = replyDocument(run);
        const Value& error = documentMember(reply, "error");
        EXPECT_EQ(stringMember(error, "code"), "serverBusy") << run.output;
        EXPECT_EQ(stringMember(error, "message"),
                  "Bridge host at " + socket() +
                      " has no file descriptor left: it read nothing of the request; retrying later is safe")
            << run.output;
    }
    // Descriptors enough to be let in, and few enough to run out on the request's way: a listing
    // that cannot be made names why, and nothing says the host went away.
    bool listed = false;
    for (std::int32_t spare = 3; spare < 64 && !listed; ++spare) {
        SCOPED_TRACE(spare);
        host->leaveDescriptors(spare);
        const auto run = client({"apps"});
        host->restoreDescriptors();
        if (run.termination == Termination::exited(0)) {
            listed = true;
            continue;
        }
        EXPECT_TRUE(run.output.find(kNoDescriptor) != std::string::npos ||
                    run.output.find("no file descriptor left") != std::string::npos)
            << run.output << run.errors;
        for (const char* untrue : {"not authorized", "went away", "closed the connection", "returned no response"})
            EXPECT_EQ(run.output.find(untrue), std::string::npos) << untrue << ": " << run.output;
    }
    EXPECT_TRUE(listed) << "no number of descriptors let the listing through";
    EXPECT_EQ(documentMember(answered({"apps"}), "success"), Value(true));
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->said();
}

} // namespace
} // namespace zef::e2e
