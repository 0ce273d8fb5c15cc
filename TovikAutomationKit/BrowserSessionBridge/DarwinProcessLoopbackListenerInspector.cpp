/*
 * Runs the inspection itself against whatever source it is given, which lets the same steps work
 * on the live kernel or on a scripted one. It checks the start identity, lists the descriptors,
 * observes each socket and keeps the listeners on the port, then checks the start identity again
 * before judging them. A pass that meets an unreadable socket is thrown away and repeated a
 * limited number of times. Nothing is kept between inspections.
 */
#include "TovikAutomationKit/BrowserSessionBridge/DarwinProcessLoopbackListenerInspector.hpp"

#include <algorithm>
#include <set>

namespace tovik::automation {

namespace {

using ListenerInspectionError = DarwinProcessLoopbackListenerInspectionError;

// The fewest descriptor records a batch asks for.
constexpr std::int64_t kMinimumDescriptorCapacity = 64;
// At most three passes over the descriptors before an unreadable socket ends the inspection.
constexpr int kSocketInventoryPasses = 3;

} // namespace

// The instance is made once, on first use, and is deliberately never deleted, so the reference
// stays valid even while other static objects are being destroyed.
const DarwinProcessLoopbackListenerInspector& DarwinProcessLoopbackListenerInspector::live() {
    static const auto* inspector = new DarwinProcessLoopbackListenerInspector(
        [source = InspectionSource::live()](std::int32_t processIdentifier,
                                            std::uint64_t processStartIdentity, std::uint16_t port) {
            return inspectWith(processIdentifier, processStartIdentity, port, source);
        });
    return *inspector;
}

// Asks for batches of growing size until one is not full, and returns that one alone; the smaller
// batches are dropped rather than joined, so the result comes from a single reading.
std::vector<DarwinProcessLoopbackListenerInspector::Descriptor>
DarwinProcessLoopbackListenerInspector::descriptorInventory(std::int32_t processIdentifier,
                                                            const InspectionSource& source) {
    const auto bounds = source.readDescriptorCapacityBounds(processIdentifier);
    if (!bounds)
        throw ListenerInspectionError::descriptorInventoryUnavailable(processIdentifier);
    // The minimum wins over a smaller maximum: bounds of 5 and 11 give both a first capacity and
    // an upper limit of 64.
    const std::int64_t upperLimit = std::max(kMinimumDescriptorCapacity, bounds->maximumCapacity);
    std::int64_t capacity =
        std::min(std::max(kMinimumDescriptorCapacity, bounds->initialCapacity), upperLimit);
    for (;;) {
        auto batch = source.readDescriptorBatch(processIdentifier, capacity);
        if (!batch)
            throw ListenerInspectionError::descriptorInventoryUnavailable(processIdentifier);
        if (batch->hasPartialRecord)
            throw ListenerInspectionError::descriptorInventoryTruncated(processIdentifier);
        if (!batch->filledBuffer)
            return std::move(batch->descriptors);
        if (capacity >= upperLimit)
            throw ListenerInspectionError::descriptorInventoryTruncated(processIdentifier);
        // Comparing with half the limit avoids overshooting or overflowing when doubling. Bounds
        // of 100 and 300 give 100, 200 and then 300, where a full batch ends the search.
        capacity = capacity > upperLimit / 2 ? upperLimit : capacity * 2;
    }
}

DarwinProcessLoopbackListenerIdentity
DarwinProcessLoopbackListenerInspector::inspectWith(std::int32_t processIdentifier,
                                                    std::uint64_t processStartIdentity, std::uint16_t port,
                                                    const InspectionSource& source) {
    if (processIdentifier < 1 || processStartIdentity == 0)
        throw ListenerInspectionError::invalidProcess();
    // Process identifiers are reused by the system, so the start identity is what shows that the
    // readings still concern the requested process.
    const auto requireSameGeneration = [&] {
        if (source.readProcessStartIdentity(processIdentifier) != processStartIdentity)
            throw ListenerInspectionError::processGenerationChanged(processIdentifier);
    };
    requireSameGeneration();

    std::vector<SocketObservation> collected;
    for (int pass = 1;; ++pass) {
        // Listeners from an abandoned pass must go, or a socket closed since then could still be
        // counted.
        collected.clear();
        bool complete = true;
        for (const Descriptor& descriptor : descriptorInventory(processIdentifier, source)) {
            if (!descriptor.isSocket)
                continue;
            const auto observation =
                source.readSocketObservation(processIdentifier, descriptor.fileDescriptor);
            if (!observation) {
                // An unreadable socket may mean that the process has gone, so that is checked
                // first and reported as a changed generation instead of using up a pass.
                requireSameGeneration();
                complete = false;
                break;
            }
            if (observation->isTCPListener && observation->port == port)
                collected.push_back(*observation);
        }
        if (complete)
            break;
        if (pass == kSocketInventoryPasses)
            throw ListenerInspectionError::socketInventoryIncomplete(processIdentifier);
    }
    // Without this second check the descriptors could belong to a new process that took over the
    // identifier after the first one.
    requireSameGeneration();

    if (collected.empty())
        throw ListenerInspectionError::listenerNotFound(processIdentifier, port);
    // Several descriptors of one socket are one listener.
    const std::set<SocketObservation> listeners(collected.begin(), collected.end());
    // Ambiguity is judged before address and port reuse, so a loopback listener beside a wildcard
    // one is refused rather than picked out.
    if (listeners.size() > 1)
        throw ListenerInspectionError::listenerAmbiguous(processIdentifier, port,
                                                         static_cast<std::int64_t>(listeners.size()));
    const SocketObservation& listener = *listeners.begin();
    if (!listener.loopbackAddressFamily)
        throw ListenerInspectionError::listenerNotLoopback(processIdentifier, port);
    if (listener.allowsPortReuse)
        throw ListenerInspectionError::listenerAllowsPortReuse(processIdentifier, port);
    return DarwinProcessLoopbackListenerIdentity{processIdentifier,
                                                 processStartIdentity,
                                                 *listener.loopbackAddressFamily,
                                                 port,
                                                 listener.kernelSocketAddress,
                                                 listener.kernelProtocolControlBlock,
                                                 listener.kernelGeneration};
}

} // namespace tovik::automation
