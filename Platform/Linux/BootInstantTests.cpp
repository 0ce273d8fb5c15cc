/*
 * Checks the boot record against a kernel figure that the tests move by hand, so that a step of
 * the wall clock is one assignment. Except for the last test, which reads this machine's real boot
 * through the system's sources, the tests work on a SteppedBoot: it owns a temporary directory and
 * a boot id and makes sources that read them. Control runs from those sources through the
 * recording functions to a file on disk, and the helpers below read that file back. Forked
 * children get their own copy of the figure but share the file, which is how agreement between
 * processes is shown.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Linux/BootInstant.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/DescriptorExhaustion.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestPlaces.hpp"

namespace {

namespace proc = platform::linux_;
using platform::process::StartIdentityObservation;
using platform::testing::ChildChannel;
using platform::testing::ForkedChild;
using platform::testing::TempDir;

// Fixed, so that a test can work out the record's name with hexEncode and tell it from the name
// under another boot id.
constexpr proc::BootID kBoot = {0x3f, 0x2a, 0x91, 0x04, 0x5c, 0x6d, 0x4e, 0x7f,
                                0x80, 0x19, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7};
constexpr std::uint64_t kHour = 3600;

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison and not as an exception.
std::string bootInstantText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A set, because a directory is listed in no particular order. Every entry is taken, so a
// temporary left beside a record makes a comparison fail.
std::set<std::string> bootInstantEntries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.insert(entry.path().filename());
    return names;
}

// Uses lstat so that a symbolic link would show its own mode and not its target's. The mask keeps
// the setuid, setgid and sticky bits too, so a comparison with 0600 also proves those unset.
std::uint32_t bootInstantMode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777U;
}

// Sources over a private directory whose kernel figure the test moves, as a step of the wall
// clock moves "btime".
struct SteppedBoot {
    // Declared before `directory`, whose initializer calls it: members are initialized in the
    // order of their declaration.
    TempDir temp;
    std::string directory = temp.path("Tovik/Boots");
    // Loaded anew at each reading, so a change here also reaches sources that were made before it.
    std::atomic<std::uint64_t> reported{1'700'000'000};
    proc::BootID boot = kBoot;

    // The callbacks hold `this`, so the SteppedBoot must outlive the sources. They see later
    // changes of `boot` and `reported`, while `directory` is copied here: a test that changes it
    // has to do so before it calls this.
    proc::BootInstantSources sources() {
        return proc::BootInstantSources{
            .bootIdentifier = [this] { return std::optional(boot); },
            .reportedBootSeconds = [this] { return std::optional(reported.load()); },
            .directory = directory,
            .pauseBeforeRetry = {},
        };
    }
    // Follows the present `boot`, so the path of an earlier boot's record has to be saved before
    // the id is changed.
    std::string recordPath() const { return directory + "/" + platform::crypto::hexEncode(boot); }
    // A record of `text` (line break or not), made as a writer makes it: 0600 in a 0700 directory.
    void writeRecord(const std::string& text) const {
        // The umask decides the modes that these calls create with, hence the explicit chmod after
        // each. With a umask of 022 the record would start as 0644 and be refused for its mode,
        // not for its text.
        std::filesystem::create_directories(directory);
        ASSERT_EQ(::chmod(directory.c_str(), 0700), 0);
        std::ofstream(recordPath(), std::ios::binary) << text;
        ASSERT_EQ(::chmod(recordPath().c_str(), 0600), 0);
    }
};

// What a process that counts from `sources` (and keeps nothing of its own yet) reads for `pid`.
StartIdentityObservation startIdentityFrom(const proc::BootInstantSources& sources, std::int32_t pid) {
    // Bypasses the keeper behind bootSeconds(), which would hold its first instant in memory and
    // so hide whether the record on disk does the work.
    return proc::processStartIdentityObservation(pid, [&] { return proc::establishedBootSeconds(sources); });
}

TEST(BootInstant, AStepOfTheWallClockLeavesEveryStartIdentityAlone) {
    SteppedBoot clock;
    const auto self = static_cast<std::int32_t>(::getpid());
    // This first reading creates the record, with 1'700'000'000, that the later readings must go
    // back to.
    const auto host = startIdentityFrom(clock.sources(), self);
    ASSERT_TRUE(host.is<StartIdentityObservation::Identity>());

    // The kernel's figure moves an hour each way, which would move an identity counted from it.
    for (const std::uint64_t stepped : {clock.reported.load() + kHour, clock.reported.load() - kHour}) {
        clock.reported = stepped;
        // The counter-check: counted straight from the stepped figure the identity must differ, or
        // the equality on the next line would prove nothing about the record.
        EXPECT_NE(proc::processStartIdentityObservation(self, [&] { return std::optional(stepped); }), host);
        EXPECT_EQ(startIdentityFrom(clock.sources(), self), host) << stepped;
    }

    // Another process, after the step, reads itself as this one reads it.
    clock.reported = clock.reported + 2 * kHour;
    // The fork gives the child its own copy of `clock`, with the figure at 1'700'003'600. What the
    // two processes still share is the record on disk, so that alone can make their identities
    // agree.
    ForkedChild client([&clock](ChildChannel& channel) {
        const auto own = startIdentityFrom(clock.sources(), static_cast<std::int32_t>(::getpid()));
        const auto* identity = own.as<StartIdentityObservation::Identity>();
        if (identity == nullptr)
            throw std::runtime_error("no identity");
        channel.sendNumber(identity->value);
        // The parent looks up this process by its pid after it has the number, so the child waits
        // here to be still running then.
        channel.receive();
    });
    const std::uint64_t clientsOwn = client.receiveNumber();
    // Moves the parent's figure alone, to 1'699'985'600, five hours away from the one the child
    // read under.
    clock.reported = clock.reported - 5 * kHour;
    EXPECT_EQ(startIdentityFrom(clock.sources(), client.pid()),
              StartIdentityObservation::identity(clientsOwn));
    EXPECT_EQ(client.wait(), 0);
}

TEST(BootInstant, TheFirstFigureOfABootIsRecordedPrivatelyAndKeptUntilTheNextBoot) {
    SteppedBoot clock;
    const std::uint64_t first = clock.reported;
    EXPECT_EQ(proc::recordedBootSeconds(clock.sources()), first);
    EXPECT_EQ(bootInstantText(clock.recordPath()), std::to_string(first) + "\n");
    EXPECT_EQ(bootInstantMode(clock.recordPath()), 0600U);
    EXPECT_EQ(bootInstantMode(clock.directory), 0700U);
    // The directory above the records was missing as well, and must be created just as private.
    EXPECT_EQ(bootInstantMode(clock.temp.path("Tovik")), 0700U);

    // Seven seconds are enough to tell the recorded figure from the one reported now.
    clock.reported = first + 7;
    EXPECT_EQ(proc::recordedBootSeconds(clock.sources()), first);
    EXPECT_EQ(proc::establishedBootSeconds(clock.sources()), first);

    // A new boot has a record of its own, with its own figure; the old one is left as it was.
    const std::string previous = clock.recordPath();
    // Flipping every bit of a byte cannot give the same byte back (0x3f becomes 0xc0), so the id,
    // and with it the record's name, is sure to change.
    clock.boot[0] ^= 0xFF;
    EXPECT_EQ(proc::recordedBootSeconds(clock.sources()), first + 7);
    EXPECT_EQ(bootInstantText(previous), std::to_string(first) + "\n");
    EXPECT_EQ(
        bootInstantEntries(clock.directory),
        (std::set<std::string>{platform::crypto::hexEncode(kBoot), platform::crypto::hexEncode(clock.boot)}));
}

TEST(BootInstant, ProcessesRecordingAtOnceAllKeepTheFirstFigure) {
    SteppedBoot clock;
    constexpr int kRecorders = 8;
    // Lets the threads go when all eight have arrived, so that they compete to create the one
    // record instead of finding it made.
    std::latch start(kRecorders);
    // Sized beforehand: each thread writes its own element and the vector never reallocates, so no
    // lock is needed. The joins below make the values visible to this thread.
    std::vector<std::optional<std::uint64_t>> taken(kRecorders);
    std::vector<std::thread> recorders;
    for (int index = 0; index < kRecorders; ++index) {
        // `index` is captured by value because the loop changes it while earlier threads run. The
        // rest is captured by reference and outlives the threads, which are joined below.
        recorders.emplace_back([&, index] {
            // Each reads the kernel's figure at another moment, each on another side of a step.
            auto sources = clock.sources();
            sources.reportedBootSeconds = [index] {
                return std::optional<std::uint64_t>(1'700'000'000 + index);
            };
            start.arrive_and_wait();
            taken[static_cast<std::size_t>(index)] = proc::recordedBootSeconds(sources);
        });
    }
    for (auto& recorder : recorders)
        recorder.join();
    // Which thread wins is left open: the kept figure may be any from 1'700'000'000 to
    // 1'700'000'007. The file must match the first thread's result, and the other results must
    // match that one.
    const std::string kept = bootInstantText(clock.recordPath());
    ASSERT_TRUE(taken.front().has_value());
    EXPECT_EQ(kept, std::to_string(*taken.front()) + "\n");
    for (const auto& value : taken)
        EXPECT_EQ(value, taken.front());
    // No temporary is left beside the record.
    EXPECT_EQ(bootInstantEntries(clock.directory), std::set<std::string>{platform::crypto::hexEncode(kBoot)});
}

TEST(BootInstant, WithoutAUsableRecordTheFigureAsItReadsNowIsUsed) {
    struct BootInstantRefusalRow {
        const char* name;
        std::function<void(SteppedBoot&)> prepare;
    };
    // The stream is a temporary, closed at the end of its statement, so the text is written before
    // the mode is set. chmod then gives exactly the mode of the row, whatever the umask.
    const auto writeRecord = [](SteppedBoot& clock, const std::string& text, std::uint32_t mode) {
        std::filesystem::create_directories(clock.directory);
        std::ofstream(clock.recordPath(), std::ios::binary) << text;
        ASSERT_EQ(::chmod(clock.recordPath().c_str(), mode), 0);
    };
    const std::vector<BootInstantRefusalRow> rows = {
        {"a record others may read", [&](SteppedBoot& c) { writeRecord(c, "5\n", 0644); }},
        {"a record without its line break", [&](SteppedBoot& c) { writeRecord(c, "5", 0600); }},
        {"a record with a leading zero", [&](SteppedBoot& c) { writeRecord(c, "05\n", 0600); }},
        {"a record that is no number", [&](SteppedBoot& c) { writeRecord(c, "five\n", 0600); }},
        {"a record beyond twenty digits",
         [&](SteppedBoot& c) { writeRecord(c, std::string(21, '1') + "\n", 0600); }},
        {"a record with a second link",
         [&](SteppedBoot& c) {
             writeRecord(c, "5\n", 0600);
             ASSERT_EQ(::link(c.recordPath().c_str(), c.temp.path("second").c_str()), 0);
         }},
        {"a record that is a link",
         [&](SteppedBoot& c) {
             // The target would pass by itself, being a regular file with mode 0600 and a valid
             // number, so the link is the one reason left to refuse it.
             std::filesystem::create_directories(c.directory);
             std::ofstream(c.temp.path("elsewhere")) << "5\n";
             ASSERT_EQ(::chmod(c.temp.path("elsewhere").c_str(), 0600), 0);
             std::filesystem::create_symlink(c.temp.path("elsewhere"), c.recordPath());
         }},
        {"a directory others may write to",
         [](SteppedBoot& c) {
             std::filesystem::create_directories(c.directory);
             ASSERT_EQ(::chmod(c.directory.c_str(), 0770), 0);
         }},
        {"a file where the directory belongs",
         [](SteppedBoot& c) {
             std::filesystem::create_directories(c.temp.path("Tovik"));
             std::ofstream(c.directory) << "x";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh directory for each row, so that nothing one row spoils carries over to the next.
        SteppedBoot clock;
        row.prepare(clock);
        // No record may be used or put in place of the bad one. Had a row's "5" been accepted, the
        // result would be 5 and not nothing.
        EXPECT_EQ(proc::recordedBootSeconds(clock.sources()), std::nullopt);
        EXPECT_EQ(proc::establishedBootSeconds(clock.sources()), clock.reported.load());
        // A second reading an hour later has to follow the figure: without a record,
        // establishedBootSeconds keeps nothing between calls.
        clock.reported = clock.reported + kHour;
        EXPECT_EQ(proc::establishedBootSeconds(clock.sources()), clock.reported.load());
    }

    // A directory named relatively would be another one in every working directory.
    {
        SteppedBoot relative;
        relative.directory = "Tovik/Boots";
        const auto reading = proc::readBootInstantRecord(relative.sources());
        EXPECT_EQ(reading.seconds, std::nullopt);
        EXPECT_EQ(reading.path, "Tovik/Boots");
        EXPECT_EQ(reading.refusal, "the records' directory is not an absolute path");
        EXPECT_EQ(proc::establishedBootSeconds(relative.sources()), relative.reported.load());
        // The refusal comes before any directory is made, so the working directory stays as it
        // was.
        EXPECT_FALSE(std::filesystem::exists("Tovik"));
    }

    SteppedBoot clock;
    auto withoutBoot = clock.sources();
    // Without a boot id the record has no name. The figure is still returned, but not even the
    // directory may be created for it.
    withoutBoot.bootIdentifier = [] { return std::optional<proc::BootID>(); };
    EXPECT_EQ(proc::recordedBootSeconds(withoutBoot), std::nullopt);
    EXPECT_EQ(proc::establishedBootSeconds(withoutBoot), clock.reported.load());
    EXPECT_FALSE(std::filesystem::exists(clock.directory));

    auto withoutFigure = clock.sources();
    // With neither a record nor a figure there is no instant at all, and the process's identity
    // must come out as unavailable instead of being counted from some default.
    withoutFigure.reportedBootSeconds = [] { return std::optional<std::uint64_t>(); };
    EXPECT_EQ(proc::establishedBootSeconds(withoutFigure), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(clock.recordPath()));
    EXPECT_EQ(
        proc::processStartIdentityObservation(static_cast<std::int32_t>(::getpid()),
                                              [&] { return proc::establishedBootSeconds(withoutFigure); }),
        StartIdentityObservation::unavailable());
}

// Gives up, on the calling thread only, what lets root write through any mode (and gives it back
// at the end), so that a mode refuses this thread as it refuses any other user.
class BootInstantFileOverridesGivenUp {
public:
    BootInstantFileOverridesGivenUp() {
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            throw platform::PosixError::fromErrno("capget");
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Clears these bits in the effective set and leaves the permitted set alone, which is what
        // allows the destructor to raise them again. The three capabilities are numbers 1 to 3, so
        // all lie in the first of the two 32-bit words (mask 0x0E).
        reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH) |
                                  CAP_TO_MASK(CAP_FOWNER));
        if (::syscall(SYS_capset, &header_, reduced) != 0)
            throw platform::PosixError::fromErrno("capset");
    }
    // Must run on the thread that made the object, since a capability set belongs to a thread.
    ~BootInstantFileOverridesGivenUp() { ::syscall(SYS_capset, &header_, saved_); }
    BootInstantFileOverridesGivenUp(const BootInstantFileOverridesGivenUp&) = delete;
    BootInstantFileOverridesGivenUp& operator=(const BootInstantFileOverridesGivenUp&) = delete;

private:
    // A pid of 0 means the calling thread. Version 3 of the interface passes 64 capability bits as
    // two structures, hence the arrays of two.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

// A home the records cannot be made in: the process keeps the first figure it read through every
// later step of the wall clock, and says once, naming the record and the reason, that it does.
TEST(BootInstant, AnUnwritableHomeKeepsTheFirstFigureAndWarnsOnceNamingTheRecord) {
    SteppedBoot clock;
    const std::string home = clock.temp.path("home");
    // With 0500 the owner may enter the home but not create in it, so making "Library" fails with
    // EACCES.
    ASSERT_EQ(::mkdir(home.c_str(), 0500), 0);
    clock.directory = home + "/Library/Application Support/Tovik/Boots";
    const platform::testing::LogCapture logs(platform::log::Level::warning);
    proc::BootInstantKeeper keeper;
    const std::uint64_t first = clock.reported;
    {
        // Limited to this block, so that the privileges are back before the checks and the removal
        // of the temporary directory.
        const BootInstantFileOverridesGivenUp unprivileged;
        EXPECT_EQ(keeper.seconds([&] { return clock.sources(); }), first);
        for (const std::uint64_t stepped : {first + kHour, first - kHour}) {
            // The sources would now report an hour more or less, but the keeper already holds an
            // instant and must return that one.
            clock.reported = stepped;
            EXPECT_EQ(keeper.seconds([&] { return clock.sources(); }), first) << stepped;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(home + "/Library"));

    std::vector<platform::log::Record> warnings;
    // Filtered by category, so that a warning from other code cannot upset the count.
    for (const auto& record : logs.records())
        if (record.category == "BootInstant")
            warnings.push_back(record);
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_EQ(warnings[0].level, platform::log::Level::warning);
    EXPECT_EQ(warnings[0].subsystem, "app.tovik.platform");
    // The error names the first directory that could not be made, home + "/Library", while the
    // path before it is that of the record itself.
    EXPECT_EQ(warnings[0].message,
              "The boot record " + clock.recordPath() + " cannot be used (" +
                  platform::PosixError(EACCES, "mkdir", home + "/Library").localizedDescription() +
                  "); this process counts process start identities from the kernel's boot time as read now, "
                  "which a step of the wall clock moves, so other processes may name its processes "
                  "differently");
}

// A reading that fails for a passing reason is tried again after a pause, up to four tries; one
// that fails for good is not.
TEST(BootInstant, APassingFailureIsTriedAgainBeforeTheRecordIsGivenUp) {
    // A record another writer has not finished yet: its line break comes during the pause.
    {
        SteppedBoot clock;
        // An ASSERT inside a helper leaves just the helper. This wrapper ends the test as well
        // when the record could not be written.
        ASSERT_NO_FATAL_FAILURE(clock.writeRecord("1600000000"));
        auto sources = clock.sources();
        std::vector<std::int64_t> pauses;
        sources.pauseBeforeRetry = [&](std::int64_t attempt) {
            pauses.push_back(attempt);
            // Appends, and closes the stream at the end of the statement, so the second try finds
            // the line whole. The 1'600'000'000 it holds differs from the reported figure and so
            // must come from the record.
            std::ofstream(clock.recordPath(), std::ios::binary | std::ios::app) << "\n";
        };
        EXPECT_EQ(proc::recordedBootSeconds(sources), 1'600'000'000U);
        EXPECT_EQ(pauses, std::vector<std::int64_t>{1});
    }
    // One that stays unfinished is given up after four tries, and its reason says so.
    {
        SteppedBoot clock;
        ASSERT_NO_FATAL_FAILURE(clock.writeRecord("16"));
        auto sources = clock.sources();
        std::vector<std::int64_t> pauses;
        sources.pauseBeforeRetry = [&](std::int64_t attempt) { pauses.push_back(attempt); };
        const auto reading = proc::readBootInstantRecord(sources);
        EXPECT_EQ(reading.seconds, std::nullopt);
        EXPECT_EQ(reading.path, clock.recordPath());
        EXPECT_EQ(reading.refusal, "the record holds no line break yet");
        // Four tries have three pauses between them, and the last failure is followed by none.
        EXPECT_EQ(pauses, (std::vector<std::int64_t>{1, 2, 3}));

        // A record that fails for good is not tried again.
        pauses.clear();
        // Opening without `app` empties the existing file but keeps its mode of 0600, so the text
        // is what gets refused.
        std::ofstream(clock.recordPath(), std::ios::binary) << "sixteen\n";
        EXPECT_EQ(proc::readBootInstantRecord(sources).refusal, "the record holds no canonical decimal number");
        EXPECT_TRUE(pauses.empty());
    }
    // No descriptor free (EMFILE) while the record is made: the pause frees them. In a child of its
    // own, whose descriptor limit nothing else shares.
    SteppedBoot clock;
    platform::testing::proveErrorTypesBeforeDescriptorsRunOut();
    ForkedChild child([&clock](ChildChannel& channel) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("getrlimit");
        // Lowers the soft limit alone; 64 keeps the filling loop below short.
        limit.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("setrlimit");
        std::vector<int> taken;
        for (int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC); descriptor >= 0;
             descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            taken.push_back(descriptor);
        // The open that failed is the last call made before this, so errno is still its own.
        if (errno != EMFILE)
            throw std::runtime_error("no EMFILE");
        std::uint64_t pauses = 0;
        auto sources = clock.sources();
        sources.pauseBeforeRetry = [&](std::int64_t) {
            ++pauses;
            for (const int descriptor : taken)
                ::close(descriptor);
            // Cleared so that a further pause would not close the same numbers again, which may by
            // then belong to files opened since.
            taken.clear();
        };
        // The recording runs to its end before the pauses are sent, so that count is final. No
        // instant is sent as 0, which cannot equal the expected 1'700'000'000.
        channel.sendNumber(proc::recordedBootSeconds(sources).value_or(0));
        channel.sendNumber(pauses);
    });
    EXPECT_EQ(child.receiveNumber(), clock.reported.load());
    EXPECT_EQ(child.receiveNumber(), 1U);
    EXPECT_EQ(child.wait(), 0);
    // The record the child made after its pause is complete on disk and outlives the child.
    EXPECT_EQ(bootInstantText(clock.recordPath()), std::to_string(clock.reported.load()) + "\n");
}

// A process keeps its records under the home of the user database whatever HOME says, or in the
// directory it was started with: every test program is started with the build's own, so that no
// test writes the user's record of this boot.
TEST(BootInstant, ThisProcessCountsFromTheRecordOfThisBootInItsDirectory) {
    const std::string users = platform::fs::physicalHomeDirectory() + "/Library/Application Support/Tovik/Boots";
    {
        const TempDir elsewhere;
        platform::testing::ScopedEnv environment;
        environment.set("HOME", elsewhere.path());
        const char* const variable = proc::BootInstantSources::bootRecordDirectoryVariable;
        struct Case {
            std::optional<std::string> named;
            std::string directory;
        };
        // An empty variable counts as unset. A relative path is passed on unchanged here; it is
        // the reading of the record that refuses it.
        for (const Case& c : {Case{std::nullopt, users}, Case{"", users}, Case{"/var/empty/boots", "/var/empty/boots"},
                              Case{"relative/boots", "relative/boots"}}) {
            if (c.named) {
                environment.set(variable, *c.named);
            } else {
                environment.unset(variable);
            }
            EXPECT_EQ(proc::BootInstantSources::system().directory, c.directory) << c.named.value_or("(unset)");
        }
    }

    // Made after the block above, because these checks need the variable as the test program was
    // started with it.
    const auto sources = proc::BootInstantSources::system();
    const auto boot = proc::bootID();
    ASSERT_TRUE(boot.has_value());
    EXPECT_EQ(sources.bootIdentifier(), boot);
    EXPECT_EQ(sources.reportedBootSeconds(), proc::reportedBootSeconds());
    EXPECT_EQ(sources.directory, platform::testing::testBootRecordDirectory());
    EXPECT_NE(sources.directory, users);

    const auto self = static_cast<std::int32_t>(::getpid());
    const auto own = proc::processStartIdentity(self);
    ASSERT_TRUE(own.has_value());
    const auto recorded = proc::recordedBootSeconds(sources);
    ASSERT_TRUE(recorded.has_value());
    // The keeper may have taken its instant earlier in this process; it must still agree with the
    // record on disk.
    EXPECT_EQ(proc::bootSeconds(), recorded);
    EXPECT_EQ(bootInstantText(sources.directory + "/" + platform::crypto::hexEncode(*boot)),
              std::to_string(*recorded) + "\n");
    EXPECT_EQ(proc::processStartIdentityObservation(self, [&] { return recorded; }),
              StartIdentityObservation::identity(*own));
}

} // namespace
