/*
 * Makes simulated applications misbehave on accessibility reads, writes, actions and hit tests.
 * The Desktop setters store faults on a process, a node or the model under the model's mutex, and
 * the DesktopModel methods consult them while answering. Reads get their answers overlaid by
 * applyReadFaults; changes pass through land, which decides whether and when they happen, while
 * accessibilityWrite decides which value is kept and how long the old one stays visible.
 */
#include <algorithm>
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// The accessibility faults of simulated applications: what they change in the model's answers,
// and when a write or an action they delay reaches the model.

namespace platform::sim {

namespace {

// The two kinds fail at different levels: error makes the attribute's own status the code and
// gives no value, while errorBox reports success and puts the error inside the value, where a
// caller has to look for it.
DesktopModel::AttributeEntry faultEntry(const AttributeFault& fault) {
    switch (fault.kind) {
    case AttributeFault::Kind::error: return {fault.code, std::nullopt};
    case AttributeFault::Kind::errorBox:
        return {ax::error::success,
                Value::box(fault.readable ? ValueBox::error(fault.code) : ValueBox::unreadableError())};
    }
    return {ax::error::failure, std::nullopt};
}

void layFaults(const std::map<std::string, AttributeFault>& faults,
               std::map<std::string, DesktopModel::AttributeEntry>& out) {
    // Assignment by name replaces a real answer and also adds an entry for an attribute the
    // element does not have.
    for (const auto& [name, fault] : faults) out[name] = faultEntry(fault);
}

// What an application keeps of a number it is given under a store rule; integers stay integers.
std::optional<Value> storedNumber(const Value& value, const StoreRule& rule) {
    // Values that are not numbers, and NaN or infinity, give nullopt, which accessibilityWrite
    // turns into illegalArgument.
    auto number = value.doubleValue();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    double kept = *number;
    if (const auto* clamp = rule.as<StoreRule::Clamp>()) kept = std::clamp(kept, clamp->minimum, clamp->maximum);
    if (const auto* round = rule.as<StoreRule::Round>()) {
        // With a step of 5, 7 becomes round(1.4) * 5 = 5. A step of zero or less leaves the number
        // alone and avoids dividing by zero.
        if (round->step > 0) kept = std::round(kept / round->step) * round->step;
    }
    // An integer whose kept number is not whole ends up real: 3 clamped to a maximum of 2.5 is
    // stored as 2.5.
    if (!value.isRealNumber()) {
        if (auto integer = exactInteger<std::int64_t>(kept)) return Value::integer(*integer);
    }
    return Value::real(kept);
}

} // namespace

// The order sets precedence: lagged answers are laid first and attribute faults after them, so a
// fault wins where both name the same attribute. A null node means the application element itself,
// which has faults but no lag.
void DesktopModel::applyReadFaults(const Process& process, const Node* node,
                                   std::map<std::string, AttributeEntry>& out) const {
    if (node == nullptr) {
        layFaults(process.faults.attributes, out);
        return;
    }
    const auto now = ContinuousClock::now();
    for (const auto& [name, read] : node->lagged) {
        // A lag that has run out is just passed over; this method is const and leaves the entry in
        // place.
        if (now < read.until) out[name] = {read.code, read.value};
    }
    layFaults(node->faults.attributes, out);
}

// The first requested attribute with a fault decides for the whole batch, so request order matters
// when several have one. The pointer refers into the process's own map and is good only until that
// map changes, so use it under the same lock.
const BatchFault* DesktopModel::batchFault(const Process& process, const std::vector<std::string>& attributes) const {
    for (const auto& name : attributes) {
        auto it = process.faults.batches.find(name);
        if (it != process.faults.batches.end()) return &it->second;
    }
    return nullptr;
}

// Applies the store rule, notes the old answer if the attribute lags, and then writes. With a lag
// of 500 ms, writing 0.8 over 0.2 changes the node at once, but reads give 0.2 until the time is
// up. The application element has neither rules nor lags here and is written directly.
std::int32_t DesktopModel::accessibilityWrite(Process& process, Node* node, const std::string& attribute,
                                              const Value& value, Batch& batch) {
    if (node == nullptr) return write(process, node, attribute, value, batch);
    Value kept = value;
    if (auto rule = node->faults.stores.find(attribute); rule != node->faults.stores.end()) {
        // The caller is told the write succeeded although nothing changed, and no lag begins.
        if (rule->second.is<StoreRule::Ignore>()) return ax::error::success;
        if (const auto* replace = rule->second.as<StoreRule::Replace>()) {
            kept = replace->value;
        } else {
            auto number = storedNumber(value, rule->second);
            if (!number) return ax::error::illegalArgument;
            kept = *number;
        }
    }
    std::optional<Node::LaggedRead> before;
    if (auto lag = node->faults.readLags.find(attribute); lag != node->faults.readLags.end()) {
        // The answer must be taken before the write, as the old value is gone afterwards. It keeps
        // its status code too, so a former error can also linger.
        auto answers = attributes(ElementKey::of(refOf(*node)), &process, node);
        if (auto it = answers.find(attribute); it != answers.end()) {
            before = Node::LaggedRead{it->second.code, it->second.value, ContinuousClock::now() + lag->second};
        }
    }
    const std::uint64_t id = node->id;
    const std::int32_t code = write(process, node, attribute, kept, batch);
    if (code == ax::error::success && before) {
        // The node is looked up again by id because the write may have destroyed it, leaving the
        // pointer dangling. A failed write starts no lag.
        if (auto it = nodes.find(id); it != nodes.end()) it->second.lagged[attribute] = *before;
    }
    return code;
}

// Runs a change unless a fault is set for its name. With a fault the caller gets the fault's code,
// whatever the change itself returns: an error code with landsAfter of 200 ms means the caller
// sees a failure and the change still arrives later.
std::int32_t DesktopModel::land(const ElementKey& key, bool isAction, const std::string& name, const Change& apply,
                                Batch& batch) {
    const Node* node = liveNode(key);
    const Process* process = key.kind == ax::ElementRef::Kind::application ? liveProcess(key.pid) : nullptr;
    // The system-wide element and application elements have no node to carry faults, so their
    // action faults live on the model and the process. Writes to them find no table and are
    // applied directly.
    const std::map<std::string, ChangeFault>* elementless = nullptr;
    if (isAction && key.kind == ax::ElementRef::Kind::systemWide) elementless = &systemWideActionFaults;
    if (isAction && process != nullptr) elementless = &process->faults.applicationActions;
    if (node == nullptr && elementless == nullptr) return apply(*this, batch);
    const auto& faults = node == nullptr ? *elementless : isAction ? node->faults.actions : node->faults.writes;
    auto found = faults.find(name);
    if (found == faults.end()) return apply(*this, batch);
    // This has to be a copy: applying the change can destroy the node that owns the fault map, and
    // the code is still needed for the return.
    const ChangeFault fault = found->second;
    // Without landsAfter the change is dropped for good.
    if (!fault.landsAfter) return fault.code;
    if (*fault.landsAfter <= std::chrono::nanoseconds::zero()) {
        (void)apply(*this, batch);
    } else {
        later(*fault.landsAfter, apply);
    }
    return fault.code;
}

std::optional<std::int32_t> DesktopModel::hitTestFault(std::optional<std::int32_t> pid,
                                                       std::optional<std::uint64_t> hit) const {
    // The application asked, or, for the system-wide element, the one whose element lies there.
    std::optional<std::int32_t> asked = pid;
    // An explicit pid takes precedence over the element that was hit. The id in hit must belong to
    // an existing node, since at() throws otherwise.
    if (!asked && hit) asked = nodes.at(*hit).pid;
    const Process* process = asked ? liveProcess(*asked) : nullptr;
    return process != nullptr ? process->faults.hitTest : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Desktop

namespace {

// This lookup and liveNodeOf return references into the model, so callers hold the mutex for as
// long as they use them.
Process& liveProcessOf(DesktopModel& model, std::int32_t pid) {
    Process* process = model.liveProcess(pid);
    PLATFORM_PRECONDITION(process != nullptr, "the simulated process is running");
    return *process;
}

Node& liveNodeOf(DesktopModel& model, const ax::ElementRef& element) {
    Node* node = model.liveNode(ElementKey::of(element));
    PLATFORM_PRECONDITION(node != nullptr, "the element is an element of a running process");
    return *node;
}

// An empty optional removes the entry, which is how the setters below clear a fault.
template <typename T>
void store(std::map<std::string, T>& map, const std::string& key, std::optional<T> value) {
    if (value) {
        map.insert_or_assign(key, std::move(*value));
    } else {
        map.erase(key);
    }
}

} // namespace

void Desktop::setHangScope(std::int32_t pid, HangScope scope) {
    {
        std::lock_guard lock(model_->mutex);
        liveProcessOf(*model_, pid).faults.hangScope = scope;
    }
    // Threads waiting on the model wake to check the new scope. Notifying after the block lets
    // them take the mutex without waiting for this thread to release it.
    model_->changed.notify_all();
}

void Desktop::setBatchFault(std::int32_t pid, const std::string& attribute, std::optional<BatchFault> fault) {
    std::lock_guard lock(model_->mutex);
    store(liveProcessOf(*model_, pid).faults.batches, attribute, fault);
}

void Desktop::setHitTestFault(std::int32_t pid, std::optional<std::int32_t> code) {
    std::lock_guard lock(model_->mutex);
    liveProcessOf(*model_, pid).faults.hitTest = code;
}

void Desktop::setAdditionalWindows(std::int32_t pid, std::vector<ax::ElementRef> windows) {
    std::lock_guard lock(model_->mutex);
    liveProcessOf(*model_, pid).faults.additionalWindows = std::move(windows);
}

void Desktop::setAttributeFault(const ax::ElementRef& element, const std::string& attribute,
                                std::optional<AttributeFault> fault) {
    std::lock_guard lock(model_->mutex);
    // Faults of an application element go to the process, where applyReadFaults looks when it has
    // no node. Other elements must be live nodes.
    if (element.kind() == ax::ElementRef::Kind::application) {
        store(liveProcessOf(*model_, element.pid()).faults.attributes, attribute, fault);
    } else {
        store(liveNodeOf(*model_, element).faults.attributes, attribute, fault);
    }
}

void Desktop::setWindowNumberFault(const ax::ElementRef& element, std::optional<std::int32_t> code) {
    std::lock_guard lock(model_->mutex);
    liveNodeOf(*model_, element).faults.windowNumber = code;
}

void Desktop::setActionNamesFault(const ax::ElementRef& element, std::optional<std::int32_t> code) {
    std::lock_guard lock(model_->mutex);
    liveNodeOf(*model_, element).faults.actionNames = code;
}

void Desktop::setWriteFault(const ax::ElementRef& element, const std::string& attribute,
                            std::optional<ChangeFault> fault) {
    std::lock_guard lock(model_->mutex);
    store(liveNodeOf(*model_, element).faults.writes, attribute, fault);
}

void Desktop::setActionFault(const ax::ElementRef& element, const std::string& action,
                             std::optional<ChangeFault> fault) {
    // The three destinations mirror the three tables land chooses from; a new kind of element
    // needs both places changed.
    std::lock_guard lock(model_->mutex);
    if (element.kind() == ax::ElementRef::Kind::systemWide)
        store(model_->systemWideActionFaults, action, fault);
    else if (element.kind() == ax::ElementRef::Kind::application)
        store(liveProcessOf(*model_, element.pid()).faults.applicationActions, action, fault);
    else
        store(liveNodeOf(*model_, element).faults.actions, action, fault);
}

void Desktop::setSystemWideShowAllOffered(bool offered) {
    std::lock_guard lock(model_->mutex);
    model_->systemWideShowAllOffered = offered;
}

void Desktop::setStoreRule(const ax::ElementRef& element, const std::string& attribute, std::optional<StoreRule> rule) {
    std::lock_guard lock(model_->mutex);
    store(liveNodeOf(*model_, element).faults.stores, attribute, rule);
}

void Desktop::setReadLag(const ax::ElementRef& element, const std::string& attribute, std::chrono::nanoseconds lag) {
    std::lock_guard lock(model_->mutex);
    Node& node = liveNodeOf(*model_, element);
    // A positive lag applies to writes made from now on. Zero or less removes the setting and also
    // ends a lag already running, so the current value shows at once.
    store(node.faults.readLags, attribute, lag > std::chrono::nanoseconds::zero() ? std::optional(lag) : std::nullopt);
    if (lag <= std::chrono::nanoseconds::zero()) node.lagged.erase(attribute);
}

// Sets the node's value directly, past store rules, write faults and lags. A read fault or a
// running lag on the attribute still covers the new value in applyReadFaults.
void Desktop::setAttribute(const ax::ElementRef& element, const std::string& attribute, Value value) {
    std::lock_guard lock(model_->mutex);
    liveNodeOf(*model_, element).attributes[attribute] = std::move(value);
}

} // namespace platform::sim
