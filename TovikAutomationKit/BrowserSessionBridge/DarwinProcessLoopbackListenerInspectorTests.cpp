/*
 * Checks the inspector in two ways. Most tests run it against a scripted kernel that hands out
 * prepared readings and records each request, so both the answer and the order of the readings can
 * be compared. The fixture at the end opens real sockets in the test process and runs the live
 * inspector on them, comparing the result with what the kernel says about the same descriptors.
 * The address and capacity rules are also tested directly, through a struct the inspector has made
 * its friend.
 */
#include "TovikAutomationKit/BrowserSessionBridge/DarwinProcessLoopbackListenerInspector.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/ProcessSockets.hpp"

namespace tovik::automation {

// Reaches the inspector's private steps.
struct DarwinProcessLoopbackListenerInspectorTesting {
    using Inspector = DarwinProcessLoopbackListenerInspector;
    // Access to the private functions rests on the friend declaration in the inspector, so this
    // struct's name and namespace must match it.
    static DarwinProcessLoopbackListenerIdentity inspect(std::int32_t processIdentifier,
                                                         std::uint64_t processStartIdentity,
                                                         std::uint16_t port,
                                                         const Inspector::InspectionSource& source) {
        return Inspector::inspectWith(processIdentifier, processStartIdentity, port, source);
    }
    static std::optional<DarwinLoopbackAddressFamily>
    loopbackAddressFamily(const platform::linux_::TcpListenerSocket& socket) {
        return Inspector::loopbackAddressFamily(socket);
    }
    static std::optional<Inspector::DescriptorCapacityBounds>
    capacityBounds(std::optional<std::uint64_t> limit, std::optional<std::uint64_t> count) {
        return Inspector::capacityBounds(limit, count);
    }
};

namespace loopback_listener_inspector_tests {

using Inspector = DarwinProcessLoopbackListenerInspector;
using Testing = DarwinProcessLoopbackListenerInspectorTesting;
using Error = DarwinProcessLoopbackListenerInspectionError;
using Identity = DarwinProcessLoopbackListenerIdentity;
using Observation = Inspector::SocketObservation;
using Family = DarwinLoopbackAddressFamily;

// The scripted calls below spell this number out as text, so changing it means changing those
// strings and the prefix length cut from them.
constexpr std::int32_t kInspectedPid = 4242;
constexpr std::uint64_t kInspectedStart = 1'700'000'000'123'456;
constexpr std::uint16_t kInspectedPort = 9222;

// The error an inspection throws; fails the test when it answers.
template <typename Run> std::optional<Error> inspectionError(Run run) {
    try {
        const Identity identity = run();
        // Records the failure without leaving the function, which then returns an empty optional.
        // An exception of another type is not caught here and fails the test by itself.
        ADD_FAILURE() << "answered listener on port " << identity.port;
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// Derives the three kernel names from one number: socket 50 gets the control block 51 and the
// generation 52. Two calls with the same arguments therefore describe the same socket, and
// different numbers describe different ones.
Observation listenerObservation(std::optional<Family> family, std::uint64_t socket, bool reuse = false,
                                std::uint16_t port = kInspectedPort) {
    return Observation{true, port, family, reuse, socket, socket + 1, socket + 2};
}

// A kernel of one process told by script: its start identity at each reading (the last one
// stays), its bounds, its batches by capacity, and its sockets by descriptor, each of which may
// be unreadable for a number of readings. Every request is recorded.
struct ScriptedInspectionKernel {
    // Must never be empty, because each reading takes the front element. An empty optional in the
    // queue stands for a process whose start identity cannot be read.
    std::deque<std::optional<std::uint64_t>> startIdentities =
        std::deque<std::optional<std::uint64_t>>(1, kInspectedStart);
    // The bounds that a limit of 1024 and a short descriptor list would give.
    std::optional<Inspector::DescriptorCapacityBounds> bounds = Inspector::DescriptorCapacityBounds{64, 1025};
    std::vector<Inspector::Descriptor> descriptors;
    // The batch for a capacity: by default the first `capacity` descriptors, filled when more remain.
    std::function<std::optional<Inspector::DescriptorBatch>(std::int64_t capacity)> batch;
    std::map<std::int32_t, Observation> sockets;
    // Counts down with each failed reading of the descriptor; at zero the socket becomes readable.
    std::map<std::int32_t, int> unreadableReadings;
    std::vector<std::string> calls;

    // Adds the descriptor and its observation together, because a descriptor marked as a socket
    // without an entry in the map would make the lookup throw.
    void addSocket(std::int32_t fd, Observation observation) {
        descriptors.push_back({fd, true});
        sockets[fd] = observation;
    }

    // The functions capture this object by pointer, so the kernel must stay alive and in place for
    // as long as the source is used.
    Inspector::InspectionSource source() {
        Inspector::InspectionSource source;
        source.readProcessStartIdentity = [this](std::int32_t pid) {
            calls.push_back("start " + std::to_string(pid));
            const auto identity = startIdentities.front();
            // The last identity is kept, so a script needs to list only the changes: one entry
            // means the process never changes.
            if (startIdentities.size() > 1)
                startIdentities.pop_front();
            return identity;
        };
        source.readDescriptorCapacityBounds = [this](std::int32_t pid) {
            calls.push_back("bounds " + std::to_string(pid));
            return bounds;
        };
        source.readDescriptorBatch =
            [this](std::int32_t pid, std::int64_t capacity) -> std::optional<Inspector::DescriptorBatch> {
            calls.push_back("batch " + std::to_string(pid) + " " + std::to_string(capacity));
            // A batch function set by a test replaces the descriptor list entirely.
            if (batch)
                return batch(capacity);
            Inspector::DescriptorBatch result;
            for (const auto& descriptor : descriptors) {
                if (static_cast<std::int64_t>(result.descriptors.size()) == capacity)
                    break;
                result.descriptors.push_back(descriptor);
            }
            // A list of exactly the asked size also counts as full, so 64 descriptors are read
            // with 64 and then again with 128.
            result.filledBuffer = static_cast<std::int64_t>(descriptors.size()) >= capacity;
            return result;
        };
        source.readSocketObservation = [this](std::int32_t pid,
                                              std::int32_t fd) -> std::optional<Observation> {
            calls.push_back("socket " + std::to_string(pid) + " " + std::to_string(fd));
            // Indexing the map creates a zero entry for a descriptor without a script, which makes
            // it readable at once.
            if (auto& unreadable = unreadableReadings[fd]; unreadable > 0) {
                --unreadable;
                return std::nullopt;
            }
            // Throws std::out_of_range when asked about a descriptor that was never added as a
            // socket, so a wrong request does not go unnoticed.
            return sockets.at(fd);
        };
        return source;
    }

    Identity inspect(std::uint16_t port = kInspectedPort) {
        return Testing::inspect(kInspectedPid, kInspectedStart, port, source());
    }
};

// Puts the wanted listener among near misses, each of which differs from it in one respect that
// the inspection has to notice.
TEST(LoopbackListenerInspection, AnswersTheOneLoopbackListenerOfThePort) {
    ScriptedInspectionKernel kernel;
    // Not a socket, so no socket reading for descriptor 0 may appear in the calls below.
    kernel.descriptors.push_back({0, false});
    kernel.addSocket(
        3, Observation{false, kInspectedPort, Family::ipv4, false, 30, 31, 32}); // connected, same port
    kernel.addSocket(4, listenerObservation(Family::ipv6, 40, false, kInspectedPort + 1));
    kernel.addSocket(5, listenerObservation(Family::ipv6, 50));
    kernel.addSocket(6, listenerObservation(Family::ipv6, 50)); // a second descriptor of the same socket
    EXPECT_EQ(kernel.inspect(),
              (Identity{kInspectedPid, kInspectedStart, Family::ipv6, kInspectedPort, 50, 51, 52}));
    // Pins the whole order: the start identity frames the readings, the one batch of 64 is enough,
    // and every socket is read even after a match, since a later one could make the answer
    // ambiguous.
    EXPECT_EQ(kernel.calls,
              (std::vector<std::string>{"start 4242", "bounds 4242", "batch 4242 64", "socket 4242 3",
                                        "socket 4242 4", "socket 4242 5", "socket 4242 6", "start 4242"}));
}

// Each case gives the sockets of a process and the error they must lead to. Cases that break
// several rules at once fix the order in which the rules are judged.
TEST(LoopbackListenerInspection, JudgesTheListenersOfThePort) {
    struct Case {
        const char* name;
        std::vector<Observation> sockets;
        std::optional<Error> error;
    };
    // In the case of three listeners the repeated socket 20 is merged, leaving 10, 20 and 30. The
    // first has no loopback family, yet the answer is ambiguity, which shows that the count is
    // judged first. In the case of two generations only the last field differs, 12 against 99, and
    // that is enough to make two listeners.
    const std::vector<Case> cases{
        {"no socket", {}, Error::listenerNotFound(kInspectedPid, kInspectedPort)},
        {"only other ports and connections",
         {listenerObservation(Family::ipv4, 10, false, 80),
          Observation{false, kInspectedPort, Family::ipv4, false, 20, 21, 22}},
         Error::listenerNotFound(kInspectedPid, kInspectedPort)},
        {"an ipv4 and an ipv6 listener",
         {listenerObservation(Family::ipv4, 10), listenerObservation(Family::ipv6, 20)},
         Error::listenerAmbiguous(kInspectedPid, kInspectedPort, 2)},
        {"three listeners, one twice",
         {listenerObservation(std::nullopt, 10), listenerObservation(Family::ipv4, 20),
          listenerObservation(Family::ipv4, 20), listenerObservation(Family::ipv4, 30)},
         Error::listenerAmbiguous(kInspectedPid, kInspectedPort, 3)},
        {"one socket seen with two generations",
         {listenerObservation(Family::ipv4, 10),
          Observation{true, kInspectedPort, Family::ipv4, false, 10, 11, 99}},
         Error::listenerAmbiguous(kInspectedPid, kInspectedPort, 2)},
        {"not loopback",
         {listenerObservation(std::nullopt, 10)},
         Error::listenerNotLoopback(kInspectedPid, kInspectedPort)},
        {"port reuse",
         {listenerObservation(Family::ipv4, 10, true)},
         Error::listenerAllowsPortReuse(kInspectedPid, kInspectedPort)},
        {"not loopback before port reuse",
         {listenerObservation(std::nullopt, 10, true)},
         Error::listenerNotLoopback(kInspectedPid, kInspectedPort)},
    };
    for (const Case& c : cases) {
        ScriptedInspectionKernel kernel;
        // The descriptor numbers only have to differ; a repeated observation under two numbers
        // plays the part of a duplicated descriptor.
        std::int32_t fd = 3;
        for (const auto& observation : c.sockets)
            kernel.addSocket(fd++, observation);
        EXPECT_EQ(inspectionError([&] { return kernel.inspect(); }), c.error) << c.name;
    }
}

// Covers arguments refused outright and a start identity that changes at each point where the
// inspection checks it.
TEST(LoopbackListenerInspection, RefusesAnInvalidOrChangedGeneration) {
    struct InvalidCase {
        std::int32_t pid;
        std::uint64_t start;
    };
    for (const InvalidCase& c :
         {InvalidCase{0, kInspectedStart}, InvalidCase{-1, kInspectedStart}, InvalidCase{kInspectedPid, 0}}) {
        ScriptedInspectionKernel kernel;
        EXPECT_EQ(inspectionError(
                      [&] { return Testing::inspect(c.pid, c.start, kInspectedPort, kernel.source()); }),
                  Error::invalidProcess());
        // Invalid arguments must be refused before the source is touched at all.
        EXPECT_TRUE(kernel.calls.empty());
    }

    // The call count shows at which check the inspection stopped, which the error alone cannot
    // tell.
    struct ChangeCase {
        const char* name;
        std::deque<std::optional<std::uint64_t>> startIdentities;
        int unreadableReadings;
        std::size_t calls;
    };
    const std::uint64_t later = kInspectedStart + 1;
    for (const ChangeCase& c : {
             // One call means the first check failed. Five are start, bounds, batch, socket and
             // start, whether the socket was readable or not. Nine are the first start, a failed
             // pass of bounds, batch and socket with its start check, a full second pass of three,
             // and the last start.
             ChangeCase{"before", {later}, 0, 1},
             ChangeCase{"gone before", {std::nullopt}, 0, 1},
             ChangeCase{"at an unreadable socket", {kInspectedStart, later}, 1, 5},
             ChangeCase{"gone at an unreadable socket", {kInspectedStart, std::nullopt}, 1, 5},
             ChangeCase{"after the pass", {kInspectedStart, later}, 0, 5},
             ChangeCase{"after a repeated pass", {kInspectedStart, kInspectedStart, later}, 1, 9},
         }) {
        ScriptedInspectionKernel kernel;
        kernel.startIdentities = c.startIdentities;
        kernel.addSocket(3, listenerObservation(Family::ipv4, 10));
        // One unreadable reading makes the first pass fail and the second succeed.
        kernel.unreadableReadings[3] = c.unreadableReadings;
        EXPECT_EQ(inspectionError([&] { return kernel.inspect(); }),
                  Error::processGenerationChanged(kInspectedPid))
            << c.name;
        EXPECT_EQ(kernel.calls.size(), c.calls) << c.name;
    }
}

// Shows that one or two failed passes are made good by a later one, and that the third failure is
// final.
TEST(LoopbackListenerInspection, RepeatsAPassWithAnUnreadableSocketTwice) {
    for (const int unreadable : {1, 2}) {
        ScriptedInspectionKernel kernel;
        // A readable socket on another port comes first, so each pass has already done some work
        // when it is abandoned.
        kernel.addSocket(3, listenerObservation(Family::ipv4, 10, false, 80));
        kernel.addSocket(4, listenerObservation(Family::ipv4, 20));
        kernel.unreadableReadings[4] = unreadable;
        EXPECT_EQ(kernel.inspect().kernelSocketAddress, 20U) << unreadable;
        // The bounds are read once per pass, so their count is the number of passes: two failures
        // need three.
        EXPECT_EQ(std::count(kernel.calls.begin(), kernel.calls.end(), "bounds 4242"), unreadable + 1);
    }

    // A socket that cannot be read in any of three passes, while the process stays the same.
    ScriptedInspectionKernel kernel;
    kernel.addSocket(3, listenerObservation(Family::ipv4, 10));
    // The unreadable socket is not even on the wanted port. It still blocks the answer, because
    // its port cannot be known without reading it, although a good listener was seen on descriptor
    // 3.
    kernel.addSocket(4, listenerObservation(Family::ipv4, 20, false, 80));
    kernel.unreadableReadings[4] = 3;
    EXPECT_EQ(inspectionError([&] { return kernel.inspect(); }),
              Error::socketInventoryIncomplete(kInspectedPid));
    EXPECT_EQ(std::count(kernel.calls.begin(), kernel.calls.end(), "socket 4242 4"), 3);
    // One check at the beginning and one after each of the three failures. The closing check is
    // not reached, since the third failure throws first.
    EXPECT_EQ(std::count(kernel.calls.begin(), kernel.calls.end(), "start 4242"), 4);
}

// Checks the sequence of capacities asked for, both when a batch finally fits and when the limit
// ends the search.
TEST(LoopbackListenerInspection, GrowsTheDescriptorBatchUpToTheLimit) {
    const auto batchCalls = [](const ScriptedInspectionKernel& kernel) {
        std::vector<std::string> batches;
        for (const auto& call : kernel.calls)
            if (call.starts_with("batch"))
                batches.push_back(call.substr(11));
        return batches;
    };

    // 200 descriptors: 64 and 128 fill their batch, 256 holds them all.
    ScriptedInspectionKernel growing;
    for (std::int32_t fd = 0; fd < 199; ++fd)
        growing.descriptors.push_back({fd, false});
    // The only socket sits at the very end of the list, so it is found only if the growing batches
    // reach the last descriptor.
    growing.addSocket(199, listenerObservation(Family::ipv4, 10));
    EXPECT_EQ(growing.inspect().kernelSocketAddress, 10U);
    EXPECT_EQ(batchCalls(growing), (std::vector<std::string>{"64", "128", "256"}));

    struct Case {
        const char* name;
        std::optional<Inspector::DescriptorCapacityBounds> bounds;
        std::function<std::optional<Inspector::DescriptorBatch>(std::int64_t)> batch;
        std::optional<Error> error;
        std::vector<std::string> batches;
    };
    // Claims to be full whatever the capacity, which drives the search up to its limit.
    const auto filled = [](std::int64_t) {
        return std::optional(Inspector::DescriptorBatch{{}, true, false});
    };
    // Without bounds the null batch function is never reached. With 100 and 300 the second step
    // goes from 200 straight to 300, because doubling would pass the limit. With 5 and 11 the
    // smallest batch of 64 is asked for once and is already the limit. With 5000 and 300 the first
    // batch is cut down to 300.
    const std::vector<Case> cases{
        {"no bounds", std::nullopt, nullptr, Error::descriptorInventoryUnavailable(kInspectedPid), {}},
        {"no batch",
         Inspector::DescriptorCapacityBounds{64, 1025},
         [](std::int64_t) { return std::optional<Inspector::DescriptorBatch>(); },
         Error::descriptorInventoryUnavailable(kInspectedPid),
         {"64"}},
        {"a partial record",
         Inspector::DescriptorCapacityBounds{64, 1025},
         [](std::int64_t) {
             return std::optional(Inspector::DescriptorBatch{{}, false, true});
         },
         Error::descriptorInventoryTruncated(kInspectedPid),
         {"64"}},
        {"full up to the limit",
         Inspector::DescriptorCapacityBounds{100, 300},
         filled,
         Error::descriptorInventoryTruncated(kInspectedPid),
         {"100", "200", "300"}},
        {"full at a limit below the smallest batch",
         Inspector::DescriptorCapacityBounds{5, 11},
         filled,
         Error::descriptorInventoryTruncated(kInspectedPid),
         {"64"}},
        {"a first batch above the limit",
         Inspector::DescriptorCapacityBounds{5000, 300},
         filled,
         Error::descriptorInventoryTruncated(kInspectedPid),
         {"300"}},
    };
    for (const Case& c : cases) {
        ScriptedInspectionKernel kernel;
        kernel.bounds = c.bounds;
        kernel.batch = c.batch;
        EXPECT_EQ(inspectionError([&] { return kernel.inspect(); }), c.error) << c.name;
        EXPECT_EQ(batchCalls(kernel), c.batches) << c.name;
    }
}

// Pins the wording of each case, so a changed message has to be changed here as well.
TEST(LoopbackListenerInspection, ErrorsDescribeThemselves) {
    struct Case {
        Error error;
        const char* description;
    };
    for (const Case& c : {
             Case{Error::processGenerationChanged(12),
                  "PID 12 changed generation during listener inspection."},
             Case{Error::descriptorInventoryUnavailable(12),
                  "The socket descriptor inventory for PID 12 is unavailable."},
             Case{Error::descriptorInventoryTruncated(12),
                  "The socket descriptor inventory for PID 12 was truncated."},
             Case{Error::socketInventoryIncomplete(12), "The socket inventory for PID 12 was incomplete."},
             Case{Error::listenerNotFound(12, 65535), "PID 12 does not own a TCP listener on port 65535."},
             Case{Error::listenerNotLoopback(12, 9222),
                  "PID 12's TCP listener on port 9222 is not bound to an exact loopback address."},
             Case{Error::listenerAllowsPortReuse(12, 9222),
                  "PID 12's TCP listener on port 9222 permits shared port ownership."},
             Case{Error::listenerAmbiguous(12, 9222, 3),
                  "PID 12 owns 3 TCP listeners on port 9222; one exact loopback listener is required."},
             Case{Error::invalidProcess(), "A positive process identifier and generation are required."},
         })
        EXPECT_EQ(c.error.localizedDescription(), c.description);
    // Equality looks at the case as well as its payload: the same numbers under another case
    // differ, and so does the same case with another port.
    EXPECT_NE(Error::listenerNotFound(12, 80), Error::listenerNotLoopback(12, 80));
    EXPECT_NE(Error::listenerNotFound(12, 80), Error::listenerNotFound(12, 81));

    // An IPv6 address needs brackets as a host in a URL, so that its colons are not taken for the
    // one before the port.
    EXPECT_EQ(httpHost(Family::ipv4), "127.0.0.1");
    EXPECT_EQ(httpHost(Family::ipv6), "[::1]");
    EXPECT_EQ(platform::fromRawValue<Family>("ipv6"), Family::ipv6);
}

// Tests the address rule without opening sockets, including combinations that a real bind might
// not allow.
TEST(LoopbackListenerInspection, TellsExactLoopbackAddresses) {
    const auto socketOn = [](const char* address, bool v6Only = false) {
        platform::linux_::TcpListenerSocket socket;
        // The text decides the family: inet_pton returns 1 only if it could parse the address, so
        // anything that is not dotted IPv4 is tried as IPv6. Bytes are stored in network order, as
        // the rule expects.
        if (inet_pton(AF_INET, address, socket.localAddress.data()) == 1) {
            socket.family = platform::linux_::InternetFamily::inet;
        } else {
            EXPECT_EQ(inet_pton(AF_INET6, address, socket.localAddress.data()), 1) << address;
            socket.family = platform::linux_::InternetFamily::inet6;
            socket.v6Only = v6Only;
        }
        return socket;
    };
    struct Case {
        const char* address;
        bool v6Only;
        std::optional<Family> family;
    };
    for (const Case& c :
         {Case{"127.0.0.1", false, Family::ipv4}, Case{"127.0.0.2", false, std::nullopt},
          Case{"0.0.0.0", false, std::nullopt}, Case{"10.0.0.1", false, std::nullopt},
          Case{"::1", true, Family::ipv6}, Case{"::1", false, Family::ipv6}, Case{"::", false, std::nullopt},
          Case{"::", true, std::nullopt}, Case{"::ffff:127.0.0.1", false, std::nullopt},
          Case{"::ffff:127.0.0.1", true, std::nullopt}, Case{"::2", true, std::nullopt},
          Case{"fe80::1", true, std::nullopt}})
        EXPECT_EQ(Testing::loopbackAddressFamily(socketOn(c.address, c.v6Only)), c.family)
            << c.address << " v6only " << c.v6Only;
}

// Tests the arithmetic of the bounds on both sides of its thresholds and with missing or zero
// inputs.
TEST(LoopbackListenerInspection, BoundsTheDescriptorBatchByTheOpenCountAndLimit) {
    using Bounds = Inspector::DescriptorCapacityBounds;
    struct Case {
        std::optional<std::uint64_t> limit;
        std::optional<std::uint64_t> count;
        std::optional<Bounds> bounds;
    };
    // The counts 63 and 64 lie on either side of the small list size and give 64 and 65. A count
    // of 500 gives 4000 bytes and so 501. A limit of 10 gives a maximum of 11, which also caps the
    // first batch. The largest possible limit is cut before 1 is added, so the sum cannot wrap to
    // zero.
    for (const Case& c : {
             Case{1024, 1, Bounds{64, 1025}},
             Case{1024, 63, Bounds{64, 1025}},
             Case{1024, 64, Bounds{65, 1025}},
             Case{1024, 500, Bounds{501, 1025}},
             Case{10, 3, Bounds{11, 11}},
             Case{std::numeric_limits<std::uint64_t>::max(), 7, Bounds{64, 268'435'455}},
             Case{1024, 0, std::nullopt},
             Case{0, 5, std::nullopt},
             Case{std::nullopt, 5, std::nullopt},
             Case{1024, std::nullopt, std::nullopt},
         })
        EXPECT_EQ(Testing::capacityBounds(c.limit, c.count), c.bounds)
            << c.limit.value_or(0) << " " << c.count.value_or(0);
}

// Listeners this test process opens on loopback with ephemeral ports, and inspects in itself.
class OwnLoopbackListeners : public ::testing::Test {
protected:
    // The members depend on each other in this order: the backend is made first, then installed,
    // and the start identity is read from it last.
    std::shared_ptr<platform::linux_::ProcessBackend> processes =
        std::make_shared<platform::linux_::ProcessBackend>();
    // The live inspector reads start identities through the installed process backend, so the
    // tests need one in place before they inspect anything.
    platform::ScopedBackends installed{platform::Backends{.process = processes}};
    std::int32_t pid = static_cast<std::int32_t>(::getpid());
    // An unreadable identity becomes 0, which the inspector refuses as an invalid process; the
    // first test of the fixture asserts that this did not happen.
    std::uint64_t start = processes->startIdentity(pid).value_or(0);

    struct Options {
        bool listen = true;
        bool reusePort = false;
        // Left empty, the option is not set and the system's default applies; 0 and 1 set it
        // explicitly.
        std::optional<int> v6Only = std::nullopt;
        int type = SOCK_STREAM;
    };

    // A socket bound to `address` on `port` (0: an ephemeral one).
    static platform::fs::UniqueFd boundSocket(const char* address, std::uint16_t port, Options options) {
        // Large enough for either address type, and zeroed so that the fields not set below, such
        // as the IPv6 scope, are 0.
        sockaddr_storage storage{};
        socklen_t length = 0;
        int family = AF_INET;
        // An address that does not parse as IPv4 is taken as IPv6 in the other branch, where a
        // failure to parse fails the test.
        if (auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
            inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            length = sizeof(sockaddr_in);
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
            EXPECT_EQ(inet_pton(AF_INET6, address, &v6->sin6_addr), 1) << address;
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            length = sizeof(sockaddr_in6);
            family = AF_INET6;
        }
        platform::fs::UniqueFd fd(::socket(family, options.type | SOCK_CLOEXEC, 0));
        // These checks are EXPECT and not ASSERT, because ASSERT returns without a value and this
        // function has to return a descriptor.
        EXPECT_TRUE(fd) << address;
        const int on = 1;
        // Both options have to be set before the bind, which is when the kernel decides what the
        // socket may share and which addresses it covers.
        if (options.reusePort) {
            EXPECT_EQ(::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on), 0);
        }
        if (options.v6Only) {
            EXPECT_EQ(::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &*options.v6Only, sizeof(int)), 0);
        }
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length), 0)
            << address << " " << port;
        // A datagram socket cannot listen, so a UDP case stops after the bind.
        if (options.listen && options.type == SOCK_STREAM) {
            EXPECT_EQ(::listen(fd.get(), 4), 0);
        }
        return fd;
    }

    // Asks the kernel for the port, since a bind to port 0 lets it choose one. The port is stored
    // in network order and is converted back.
    static std::uint16_t portOf(const platform::fs::UniqueFd& fd) {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &length), 0);
        return storage.ss_family == AF_INET
                   ? ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port)
                   : ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    }

    // The identity the kernel gives the socket: its inode, and its cookie for both of the
    // control block and the generation.
    Identity identityOf(const platform::fs::UniqueFd& fd, Family family) const {
        // The keyword struct is needed because the function stat hides the type of the same name.
        struct stat status {};
        EXPECT_EQ(::fstat(fd.get(), &status), 0);
        std::uint64_t cookie = 0;
        socklen_t length = sizeof cookie;
        // SO_COOKIE gives the socket's own 64-bit number, the value the live source takes from the
        // listener, so the expected identity is obtained by a separate route.
        EXPECT_EQ(::getsockopt(fd.get(), SOL_SOCKET, SO_COOKIE, &cookie, &length), 0);
        return Identity{pid,    start, family, portOf(fd), static_cast<std::uint64_t>(status.st_ino),
                        cookie, cookie};
    }

    // Goes through the shared live instance, so the fixture also covers the path from the public
    // function to the inspection.
    Identity inspect(std::uint16_t port) const { return Inspector::live().inspect(pid, start, port); }
};

// Compares complete identities, so a wrong inode or cookie fails the test even if the port and
// family are right.
TEST_F(OwnLoopbackListeners, AnswerTheirExactIdentity) {
    // Stops here if the start identity could not be read, since every inspection after it would
    // fail for that reason alone.
    ASSERT_NE(start, 0U);
    const auto v4 = boundSocket("127.0.0.1", 0, {});
    EXPECT_EQ(inspect(portOf(v4)), identityOf(v4, Family::ipv4));

    const auto v6 = boundSocket("::1", 0, {.v6Only = 1});
    EXPECT_EQ(inspect(portOf(v6)), identityOf(v6, Family::ipv6));
    // Turning IPV6_V6ONLY off makes no difference on ::1, which takes only IPv6 traffic anyway, so
    // the family must still be ipv6.
    const auto dualStackLoopback = boundSocket("::1", 0, {.v6Only = 0});
    EXPECT_EQ(inspect(portOf(dualStackLoopback)), identityOf(dualStackLoopback, Family::ipv6));

    // A second descriptor of the same socket is the same listener.
    const platform::fs::UniqueFd second(::fcntl(v4.get(), F_DUPFD_CLOEXEC, 0));
    ASSERT_TRUE(second);
    // Both descriptors share one inode and one cookie, so their observations are equal and merge
    // into one listener.
    EXPECT_EQ(inspect(portOf(v4)), identityOf(v4, Family::ipv4));

    // Connections to and from the listener's port are no listeners.
    platform::fs::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(portOf(v4));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The kernel completes the connection from the listen queue, so connect returns although
    // nobody calls accept.
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target), 0);
    EXPECT_EQ(inspect(portOf(v4)), identityOf(v4, Family::ipv4));
    // The client's own port belongs to a connected socket of this process, which must not be
    // mistaken for a listener.
    EXPECT_EQ(inspectionError([&] { return inspect(portOf(client)); }),
              Error::listenerNotFound(pid, portOf(client)));

    // The process is the right one but the start identity is off by one, so the first check
    // refuses it even though the listener exists.
    EXPECT_EQ(inspectionError([&] { return Inspector::live().inspect(pid, start + 1, portOf(v4)); }),
              Error::processGenerationChanged(pid));
}

// Opens one real socket per case and expects the error that names the rule it breaks.
TEST_F(OwnLoopbackListeners, RefuseWhatIsNotOneExactUnsharedLoopbackListener) {
    struct Case {
        const char* name;
        const char* address;
        Options options;
        std::function<Error(std::uint16_t)> error;
    };
    // The port is known only after the bind, so the cases hold functions that build the expected
    // error from it.
    const auto notLoopback = [this](std::uint16_t port) { return Error::listenerNotLoopback(pid, port); };
    const auto notFound = [this](std::uint16_t port) { return Error::listenerNotFound(pid, port); };
    // The v4-mapped case turns IPV6_V6ONLY off because an IPv6-only socket cannot be bound to such
    // an address. The cases that are bound without listening and UDP do occupy the port, yet they
    // count as no listener at all, so they give not found rather than not loopback.
    const std::vector<Case> cases{
        {"0.0.0.0", "0.0.0.0", {}, notLoopback},
        {"127.0.0.2", "127.0.0.2", {}, notLoopback},
        {"::", "::", {.v6Only = 1}, notLoopback},
        {"dual-stack ::", "::", {.v6Only = 0}, notLoopback},
        {"::ffff:127.0.0.1", "::ffff:127.0.0.1", {.v6Only = 0}, notLoopback},
        {"SO_REUSEPORT",
         "127.0.0.1",
         {.reusePort = true},
         [this](std::uint16_t port) { return Error::listenerAllowsPortReuse(pid, port); }},
        {"bound, not listening", "127.0.0.1", {.listen = false}, notFound},
        {"UDP", "127.0.0.1", {.type = SOCK_DGRAM}, notFound},
    };
    for (const Case& c : cases) {
        // The descriptor has to stay in scope until the inspection is over, since closing it would
        // take the socket out of the list.
        const auto socket = boundSocket(c.address, 0, c.options);
        const std::uint16_t port = portOf(socket);
        EXPECT_EQ(inspectionError([&] { return inspect(port); }), c.error(port)) << c.name;
    }
}

// Each of the two listeners would be accepted alone; together they leave no single answer, so the
// inspection refuses to choose.
TEST_F(OwnLoopbackListeners, OnBothLoopbackAddressesOfOnePortAreAmbiguous) {
    const auto v4 = boundSocket("127.0.0.1", 0, {});
    const std::uint16_t port = portOf(v4);
    // IPv4 and IPv6 loopback are separate addresses, so the port chosen for the first socket can
    // be bound again on ::1.
    const auto v6 = boundSocket("::1", port, {.v6Only = 1});
    EXPECT_EQ(inspectionError([&] { return inspect(port); }), Error::listenerAmbiguous(pid, port, 2));
}

} // namespace loopback_listener_inspector_tests
} // namespace tovik::automation
