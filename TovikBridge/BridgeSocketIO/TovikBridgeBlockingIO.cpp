#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"

namespace tovik::bridge::TovikBridgeBlockingIO {

void enqueue(Job job) {
    platform::Task<void>::detached(std::move(job));
}

} // namespace tovik::bridge::TovikBridgeBlockingIO
