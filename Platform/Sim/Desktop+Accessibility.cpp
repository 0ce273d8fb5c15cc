/*
 * Answers accessibility calls from a shared DesktopModel, guarded by the model's mutex. A call
 * that messages an application takes the lock, lets deliver() play out trust, hangs and latency,
 * and only then resolves the element to a process and node, because deliver() can release the lock
 * while it waits. Writes and actions go through change(), which lets them land at once or, after a
 * time-out, later. Effects gathered in a Batch are committed, and hooks run, after the lock is
 * released. Observers keep their state in the model under an id and reach it through a weak
 * pointer.
 */
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimAccessibility.hpp"
#include "Platform/Sim/SimMainActorCalls.hpp"

namespace platform::sim {

namespace {

// Widens to double first, then truncates to whole nanoseconds: 0.25 becomes 250,000,000 ns.
// Without the double step the cast would have no fractional seconds to start from.
std::chrono::nanoseconds seconds(float value) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Observer

SimObserver::SimObserver(std::weak_ptr<DesktopModel> model, std::uint64_t id, std::int32_t pid)
    : model_(std::move(model)), id_(id), pid_(pid) {}

// The weak pointer lets an observer outlive the desktop, in which case there is no entry left to
// erase. While the desktop lives, this takes the model's mutex, which is not recursive, so the
// last reference to an observer must not be dropped by a thread that already holds it.
SimObserver::~SimObserver() {
    if (auto model = model_.lock()) {
        std::lock_guard lock(model->mutex);
        model->observers.erase(id_);
    }
}

// Shared by the three run loop calls below. It does nothing once the desktop or the observer's
// entry is gone.
void SimObserver::setSource(bool attached, bool invalidate) {
    auto model = model_.lock();
    if (!model) return;
    std::lock_guard lock(model->mutex);
    auto it = model->observers.find(id_);
    if (it == model->observers.end()) return;
    // Invalidation is permanent and has to be stored before the next line reads it: after
    // invalidate, a later attach computes true && !true and the source stays detached.
    if (invalidate) it->second.invalidated = true;
    it->second.attached = attached && !it->second.invalidated;
}

// Attach and detach can alternate freely; invalidate detaches as well and makes each later attach
// ineffective.
void SimObserver::attachRunLoopSource() { setSource(true, false); }
void SimObserver::detachRunLoopSource() { setSource(false, false); }
void SimObserver::invalidateRunLoopSource() { setSource(false, true); }

// A vanished desktop or a missing entry counts as not attached, so the answer is false rather than
// an error.
bool SimObserver::isRunLoopSourceAttached() const {
    auto model = model_.lock();
    if (!model) return false;
    std::lock_guard lock(model->mutex);
    auto it = model->observers.find(id_);
    return it != model->observers.end() && it->second.attached;
}

// ---------------------------------------------------------------------------------------------
// Backend

SimAccessibility::SimAccessibility(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

// Plays the trip of one request to the application and returns 0 when the caller may go on to
// answer it. The lock must be held on entry and is held again on return, but a hang or latency
// releases it in between, so callers look up processes, nodes and observer entries after this
// call, not before. lateEffect may be null, as it is for reads; it is used only when the caller
// times out.
std::int32_t SimAccessibility::deliver(std::unique_lock<std::mutex>& lock, std::int32_t pid, float timeout,
                                       const std::function<void()>& lateEffect, std::string_view call,
                                       std::string_view detail) {
    DesktopModel& model = *model_;
    // Missing trust wins over everything else, even over a pid that has no process.
    if (!model.trusted) return ax::error::apiDisabled;
    const Process* process = model.liveProcess(pid);
    // No live process means nobody to wait for. Success here only lets the caller proceed to
    // resolve(), which decides what the element's state means.
    if (process == nullptr) return ax::error::success;
    SimMainActorCalls::require(call, pid, detail);
    // The process is remembered by its unique id and looked up afresh through current(), since the
    // model can change while a wait has the lock released. at() throws for an unknown id, so the
    // entry has to stay in the map for as long as a call waits on it.
    const std::uint64_t unique = process->uniqueID;
    const auto current = [&]() -> const Process& { return model.processes.at(unique); };

    // A hang holds whatever the time-out, until the test releases it (or the desktop goes).
    if (current().hung) {
        // The count covers exactly the time spent in the wait below. Notifying here wakes other
        // waiters on the same condition, so they can see that a call is now blocked.
        ++model.processes.at(unique).blockedCalls;
        model.changed.notify_all();
        // The predicate also watches stopping; otherwise a call into a hung process would never
        // return when the desktop shuts down.
        model.changed.wait(lock, [&] { return !current().hung || model.stopping; });
        --model.processes.at(unique).blockedCalls;
    }
    // A desktop that is stopping gives no answer, and the request leaves no late effect behind.
    if (model.stopping) return ax::error::cannotComplete;

    // Read after the hang, so a latency that was changed during the hang is the one that counts.
    // The clock for it starts only now: hang time is not deducted from the time-out.
    const auto latency = current().latency;
    if (latency <= std::chrono::nanoseconds::zero()) return ax::error::success;
    // An element's own time-out wins when it is above 0; 0 falls back to the model's default. With
    // a latency of 2 s and a time-out of 0.5 s, the call waits 0.5 s, returns cannotComplete, and
    // lateEffect is scheduled for 2 s after the start. With a time-out of 2 s or more it waits the
    // 2 s and succeeds.
    const float effective = timeout > 0 ? timeout : model.defaultMessagingTimeout;
    const auto limit = seconds(effective);
    const auto start = ContinuousClock::now();
    // A latency equal to the limit still counts as answered in time.
    if (latency <= limit) {
        model.waitUntil(lock, start + latency);
        return model.stopping ? ax::error::cannotComplete : ax::error::success;
    }
    // Only the limit is waited out here, not the full latency: this is the moment at which the
    // caller gives up.
    model.waitUntil(lock, start + limit);
    // The caller gave up; the application still gets to the request later.
    if (lateEffect && !model.stopping) model.schedule(start + latency, lateEffect);
    // The caller cannot tell from this code whether the request will still take effect; for a
    // write or an action it may.
    return ax::error::cannotComplete;
}

// Builds a reference from the pid alone. The model is not asked, so a pid without a process is
// accepted here and shows up only when the reference is used.
ax::ElementRef SimAccessibility::createApplication(std::int32_t pid) { return ax::ElementRef::application(pid); }

ax::ElementRef SimAccessibility::createSystemWide() { return ax::ElementRef::systemWide(); }

namespace {
// Gives the detail text recorded for calls that carry no attribute or action name.
std::string describe(const ElementKey& key) {
    switch (key.kind) {
    case ax::ElementRef::Kind::systemWide: return "systemWide";
    case ax::ElementRef::Kind::application: return "application";
    case ax::ElementRef::Kind::node: return "node";
    }
    // Reached only by a kind outside the enumerators; the switch has no default, so a compiler can
    // warn when a new kind is left out.
    return "";
}
} // namespace

// Reads one attribute with the caller's lock held. It neither records the call nor runs hooks; its
// callers do that, each under its own name, which is passed in as call.
ax::AttributeRead SimAccessibility::read(std::unique_lock<std::mutex>& lock, const ax::ElementRef& element,
                                         const std::string& attribute, std::string_view call) {
    DesktopModel& model = *model_;
    const ElementKey key = ElementKey::of(element);
    if (std::int32_t code = deliver(lock, key.pid, element.messagingTimeout(), nullptr, call, attribute);
        code != 0)
        return {code, {}};
    Process* process = nullptr;
    Node* node = nullptr;
    // resolve() runs after deliver(), so an element that disappeared during the wait is judged by
    // its present state.
    if (std::int32_t code = model.resolve(key, process, node); code != 0) return {code, {}};
    const auto all = model.attributes(key, process, node);
    auto it = all.find(attribute);
    if (it == all.end()) return {ax::error::attributeUnsupported, {}};
    // Code and value are handed on as stored, so a successful code may come without a value;
    // arrayRead() turns that case into noValue.
    return {it->second.code, it->second.value};
}

// Orders the steps around one read: beforeRead() may change the model first, then the value is
// read, then the call is recorded and its hooks are collected, all under one lock that only
// deliver() may release.
ax::AttributeRead SimAccessibility::copyAttributeValue(const ax::ElementRef& element, std::string_view attribute) {
    Batch batch;
    ax::AttributeRead result;
    std::vector<std::function<void()>> hooks;
    {
        std::unique_lock lock(model_->mutex);
        model_->beforeRead(ElementKey::of(element), {std::string(attribute)}, batch);
        result = read(lock, element, std::string(attribute), "copyAttributeValue");
        model_->record("copyAttributeValue", element.pid(), std::string(attribute), result.error);
        hooks = model_->takeReadHooks(element, std::string(attribute));
    }
    // Commit and hooks wait until the block above has released the mutex. A hook that calls back
    // into this class would otherwise block on a mutex its own thread holds. The result was taken
    // beforehand, so a hook cannot change what this call returns.
    model_->commit(batch);
    for (const auto& hook : hooks) hook();
    return result;
}

// Counts by reading the whole array. Unlike copyAttributeValue(), it calls neither beforeRead()
// nor any read hooks.
ax::Result<std::int64_t> SimAccessibility::getAttributeValueCount(const ax::ElementRef& element,
                                                                  std::string_view attribute) {
    std::unique_lock lock(model_->mutex);
    auto result = arrayRead(lock, element, std::string(attribute), "getAttributeValueCount");
    model_->record("getAttributeValueCount", element.pid(), std::string(attribute), result.error);
    if (result.error != ax::error::success) return {result.error, {}};
    // Dereferencing is sound here because arrayRead() fills in the value whenever it reports
    // success.
    return {ax::error::success, static_cast<std::int64_t>(result.value->size())};
}

ax::Result<Value::Array> SimAccessibility::copyAttributeValues(const ax::ElementRef& element, std::string_view attribute,
                                                               std::int64_t index, std::int64_t maxValues) {
    std::unique_lock lock(model_->mutex);
    auto result = arrayRead(lock, element, std::string(attribute), "copyAttributeValues");
    const auto count = result.value ? static_cast<std::int64_t>(result.value->size()) : 0;
    // An index equal to the count is allowed and yields an empty array; one past it is refused.
    // The read comes first, so a read error is reported in preference to a bad index.
    if (result.error == ax::error::success && (index < 0 || maxValues < 1 || index > count)) {
        result = {ax::error::illegalArgument, {}};
    }
    if (result.error == ax::error::success) {
        const auto first = result.value->begin() + index;
        // Clamps the slice to what is left: with 5 values, index 3 and maxValues 10, min(10, 2)
        // gives 2 values. Using count - index avoids adding index and maxValues, which could
        // overflow. The new array is complete before it replaces the one that the iterators point
        // into.
        result.value = Value::Array(first, first + std::min(maxValues, count - index));
    }
    model_->record("copyAttributeValues", element.pid(), std::string(attribute), result.error);
    return result;
}

// Narrows read() to arrays: a read error passes through, a missing value becomes noValue, and a
// value of another type becomes illegalArgument. Success therefore guarantees an array, possibly
// an empty one.
ax::Result<Value::Array> SimAccessibility::arrayRead(std::unique_lock<std::mutex>& lock,
                                                     const ax::ElementRef& element,
                                                     const std::string& attribute, std::string_view call) {
    auto read = this->read(lock, element, attribute, call);
    if (read.error != ax::error::success) return {read.error, {}};
    if (!read.value) return {ax::error::noValue, {}};
    const Value::Array* array = read.value->arrayValue();
    if (array == nullptr) return {ax::error::illegalArgument, {}};
    // Copies the array, because the pointer leads into the local read result, which ends with this
    // function.
    return {ax::error::success, *array};
}

ax::Result<Value::Array> SimAccessibility::copyMultipleAttributeValues(const ax::ElementRef& element,
                                                                      const std::vector<std::string>& attributes,
                                                                      std::uint32_t options) {
    // What the read changed is told once the lock is released, on every way out. The telling may
    // fail itself (it posts, which needs memory), so it runs here and never from a guard, whose
    // failure would end the process: the caller gets the first failure.
    Batch batch;
    // Filled in unless the call below throws. In that case failure is set and rethrown before the
    // result is dereferenced.
    std::optional<ax::Result<Value::Array>> result;
    std::exception_ptr failure;
    try {
        std::unique_lock lock(model_->mutex);
        result = multipleAttributeValues(lock, element, attributes, options, batch);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after the try block has released the lock, and before the rethrow, so model changes
    // made ahead of a failure are still announced.
    model_->commit(batch);
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// Does the work of the batch read under the caller's lock. The batch belongs to the caller, so
// whatever beforeRead() put into it survives an early return or an exception here.
ax::Result<Value::Array> SimAccessibility::multipleAttributeValues(std::unique_lock<std::mutex>& lock,
                                                                  const ax::ElementRef& element,
                                                                  const std::vector<std::string>& attributes,
                                                                  std::uint32_t options, Batch& batch) {
    DesktopModel& model = *model_;
    model.beforeRead(ElementKey::of(element), attributes, batch);
    const ElementKey key = ElementKey::of(element);
    // Each return passes through here so that the call is recorded once with its final code. The
    // recorded detail is the number of attributes, such as "3", while deliver() is given the first
    // name.
    const auto finish = [&](ax::Result<Value::Array> result) {
        model.record("copyMultipleAttributeValues", element.pid(), std::to_string(attributes.size()), result.error);
        return result;
    };
    if (std::int32_t code =
            deliver(lock, key.pid, element.messagingTimeout(), nullptr, "copyMultipleAttributeValues",
                    attributes.empty() ? "" : attributes.front());
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model.resolve(key, process, node); code != 0) return finish({code, {}});
    const auto all = model.attributes(key, process, node);
    // A fault belongs to a process, so the system-wide element, which resolves without one, cannot
    // have any.
    const BatchFault* fault = process != nullptr ? model.batchFault(*process, attributes) : nullptr;
    if (fault != nullptr) options &= ~ax::kCopyMultipleAttributeOptionStopOnError; // the fault decides the answer
    Value::Array values;
    for (const auto& name : attributes) {
        auto it = all.find(name);
        // A stored value wins over a stored code. A name that is absent gives
        // attributeUnsupported; an entry without a value gives its own code, or noValue when that
        // code is 0.
        const std::int32_t code = it == all.end() ? ax::error::attributeUnsupported
                                  : it->second.value ? ax::error::success
                                                     : (it->second.code != 0 ? it->second.code : ax::error::noValue);
        if (code != 0) {
            // With the stop option the first failing name ends the call and the values gathered so
            // far are dropped.
            if ((options & ax::kCopyMultipleAttributeOptionStopOnError) != 0) return finish({code, {}});
            // The error takes the slot of its attribute so that values stay aligned with names:
            // for three names of which the second is unsupported, the answer is value, error box,
            // value, and the call as a whole succeeds.
            values.push_back(Value::box(ValueBox::error(code)));
        } else {
            values.push_back(*it->second.value);
        }
    }
    // A fault replaces the overall code and chooses how much of the answer survives: nothing,
    // everything, or all but the last value, so that three names come back with two values. An
    // empty list is left empty.
    if (fault != nullptr) {
        switch (fault->values) {
        case BatchFault::Values::none: return finish({fault->code, {}});
        case BatchFault::Values::all: break;
        case BatchFault::Values::oneShort:
            if (!values.empty()) values.pop_back();
            break;
        }
        return finish({fault->code, std::move(values)});
    }
    return finish({ax::error::success, std::move(values)});
}

// Common path of writes and actions. apply must return 0 or an error code and must own what it
// uses, since it may run after this function has returned.
std::int32_t SimAccessibility::change(const ax::ElementRef& element, const char* function, const std::string& detail,
                                      bool isAction, const std::function<std::int32_t(DesktopModel&, Batch&)>& apply) {
    // The application takes the request now or once a delay has passed; a fault of the element
    // then decides whether and when it lands.
    const ElementKey key = ElementKey::of(element);
    // Captures by value because a time-out leaves a copy scheduled in the model, beyond the life
    // of the caller's arguments. The model is passed in as a parameter and is not captured.
    DesktopModel::Change land = [key, isAction, detail, apply](DesktopModel& model, Batch& batch) {
        return model.land(key, isAction, detail, apply, batch);
    };
    Batch batch;
    std::int32_t code = 0;
    {
        std::unique_lock lock(model_->mutex);
        // The change is either applied on the next line or scheduled by deliver(), never both:
        // deliver() schedules it only on the path that returns cannotComplete.
        code = deliver(lock, key.pid, element.messagingTimeout(), model_->lateChange(land), function, detail);
        if (code == 0) code = land(*model_, batch);
        // Records what the caller is told. For a change that lands later this is the time-out
        // code, not the outcome of the change.
        model_->record(function, element.pid(), detail, code);
    }
    // Tells of the changes made by an immediate landing, once the mutex is free. After an error
    // from deliver() the batch has nothing from land in it.
    model_->commit(batch);
    return code;
}

// Builds the write as a self-contained function, sends it through change(), then runs the hooks
// tied to it. The checks inside run when the write lands, so a delayed write is judged by the
// element's state at that time.
std::int32_t SimAccessibility::setAttributeValue(const ax::ElementRef& element, std::string_view attribute,
                                                 const Value& value) {
    const ElementKey key = ElementKey::of(element);
    const std::string name(attribute);
    // The write as the application performs it, now or after the caller has given up.
    auto apply = [key, name, value](DesktopModel& model, Batch& batch) -> std::int32_t {
        Process* process = nullptr;
        Node* node = nullptr;
        if (std::int32_t code = model.resolve(key, process, node); code != 0) return code;
        if (process == nullptr) return ax::error::illegalArgument; // the system-wide element
        const auto all = model.attributes(key, process, node);
        if (all.find(name) == all.end()) return ax::error::attributeUnsupported;
        // Order matters for the code returned: an unknown attribute is attributeUnsupported, a
        // known one that cannot be set is failure.
        if (model.settableAttributes(process, node).count(name) == 0) return ax::error::failure;
        return model.accessibilityWrite(*process, node, name, value, batch);
    };
    const std::int32_t code = change(element, "setAttributeValue", name, false, apply);
    std::function<void()> hook;
    std::vector<std::function<void()>> written;
    {
        // change() has released the mutex, so it can be taken again to collect the hooks. They are
        // collected whatever the code, so they also run after a failed write, and after a time-out
        // they may run before the write lands.
        std::lock_guard lock(model_->mutex);
        hook = model_->countInput();
        written = model_->takeWriteHooks(element, name);
    }
    // Run without the lock so that a hook can call back into this class. The hook from
    // countInput() may be empty and comes first.
    if (hook) hook();
    for (const auto& action : written) action();
    return code;
}

// Separates two kinds of no: an attribute the element lacks is an error, while one that exists but
// is read-only is success with the value false.
ax::Result<bool> SimAccessibility::isAttributeSettable(const ax::ElementRef& element, std::string_view attribute) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const auto finish = [&](ax::Result<bool> result) {
        model_->record("isAttributeSettable", element.pid(), std::string(attribute), result.error);
        return result;
    };
    if (std::int32_t code =
            deliver(lock, key.pid, element.messagingTimeout(), nullptr, "isAttributeSettable", attribute);
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    const std::string name(attribute);
    const auto all = model_->attributes(key, process, node);
    if (all.find(name) == all.end()) return finish({ax::error::attributeUnsupported, {}});
    return finish({ax::error::success, model_->settableAttributes(process, node).count(name) != 0});
}

ax::Result<std::vector<std::string>> SimAccessibility::copyAttributeNames(const ax::ElementRef& element) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const auto finish = [&](ax::Result<std::vector<std::string>> result) {
        model_->record("copyAttributeNames", element.pid(), describe(key), result.error);
        return result;
    };
    if (std::int32_t code =
            deliver(lock, key.pid, element.messagingTimeout(), nullptr, "copyAttributeNames", "");
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    std::vector<std::string> names;
    for (const auto& [name, entry] : model_->attributes(key, process, node)) {
        // An attribute the application says it does not support is not among its names.
        if (entry.code != ax::error::attributeUnsupported) names.push_back(name);
    }
    return finish({ax::error::success, std::move(names)});
}

namespace {
const char* const kTextParameterized[] = {"AXStringForRange", "AXAttributedStringForRange", "AXBoundsForRange",
                                          "AXRangeForLine", "AXLineForIndex"};

// What the system says an action does, for the actions it knows; any other action is described
// by its own name, as applications that add actions without descriptions are.
std::string actionDescriptionText(const std::string& action) {
    static const std::map<std::string, std::string, std::less<>> descriptions = {
        {"AXPress", "press"},        {"AXIncrement", "increment"}, {"AXDecrement", "decrement"},
        {"AXConfirm", "confirm"},    {"AXCancel", "cancel"},       {"AXShowMenu", "show menu"},
        {"AXRaise", "raise"},        {"AXPick", "pick"},
    };
    const auto found = descriptions.find(action);
    return found != descriptions.end() ? found->second : action;
}

// Tables answer for their cells: the rows are the table's "AXRow" children, the cells a row's
// children, both counted from 0.
bool isTable(const Node& node) { return node.role == "AXTable"; }
} // namespace

// Lists what copyParameterizedAttributeValue() will accept for this element. Both decide by the
// same tests (text, table role, non-empty action names), so a new attribute has to be added to
// both.
ax::Result<std::vector<std::string>> SimAccessibility::copyParameterizedAttributeNames(const ax::ElementRef& element) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const auto finish = [&](ax::Result<std::vector<std::string>> result) {
        model_->record("copyParameterizedAttributeNames", element.pid(), describe(key), result.error);
        return result;
    };
    if (std::int32_t code = deliver(lock, key.pid, element.messagingTimeout(), nullptr,
                                    "copyParameterizedAttributeNames", "");
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    std::vector<std::string> names;
    if (node != nullptr && node->hasText) names.assign(std::begin(kTextParameterized), std::end(kTextParameterized));
    if (node != nullptr && isTable(*node)) names.emplace_back("AXCellForColumnAndRow");
    if (!model_->actionNames(process, node).empty()) names.emplace_back("AXActionDescription");
    return finish({ax::error::success, std::move(names)});
}

// Handles three groups in turn: action descriptions, table cells, and text. The first two return
// from their own blocks, so the code after them deals only with text elements.
ax::AttributeRead SimAccessibility::copyParameterizedAttributeValue(const ax::ElementRef& element,
                                                                    std::string_view attribute,
                                                                    const Value& parameter) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const std::string name(attribute);
    const auto finish = [&](ax::AttributeRead result) {
        model_->record("copyParameterizedAttributeValue", element.pid(), name, result.error);
        return result;
    };
    if (std::int32_t code = deliver(lock, key.pid, element.messagingTimeout(), nullptr,
                                    "copyParameterizedAttributeValue", name);
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    if (name == "AXActionDescription") {
        const auto actions = model_->actionNames(process, node);
        if (actions.empty()) return finish({ax::error::parameterizedAttributeUnsupported, {}});
        // The parameter must be a string naming an action of this very element. An action that has
        // a description but is not offered here gives actionUnsupported.
        const std::string* action = parameter.stringValue();
        if (action == nullptr) return finish({ax::error::illegalArgument, {}});
        if (std::find(actions.begin(), actions.end(), *action) == actions.end()) {
            return finish({ax::error::actionUnsupported, {}});
        }
        return finish({0, Value::string(actionDescriptionText(*action))});
    }
    if (name == "AXCellForColumnAndRow") {
        if (node == nullptr || !isTable(*node)) return finish({ax::error::parameterizedAttributeUnsupported, {}});
        const Value::Array* pair = parameter.arrayValue();
        // The parameter is an array of exactly two integers, column first and then row: [2, 0]
        // asks for the third cell of the first row. A missing or non-integer part leaves an empty
        // optional, which is refused together with negative numbers.
        const auto column = pair != nullptr && pair->size() == 2 ? (*pair)[0].int64Value() : std::nullopt;
        const auto row = pair != nullptr && pair->size() == 2 ? (*pair)[1].int64Value() : std::nullopt;
        if (!column || !row || *column < 0 || *row < 0) return finish({ax::error::illegalArgument, {}});
        // Only children with the row role are counted, so a header or scroll bar among the
        // children does not shift the row index. at() relies on each child id having its node in
        // the model.
        std::vector<const Node*> rows;
        for (std::uint64_t child : node->children) {
            const Node& candidate = model_->nodes.at(child);
            if (candidate.role == "AXRow") rows.push_back(&candidate);
        }
        if (*row >= static_cast<std::int64_t>(rows.size())) return finish({ax::error::illegalArgument, {}});
        const Node& rowNode = *rows[static_cast<std::size_t>(*row)];
        // Checked per row, since rows may have different numbers of children.
        if (*column >= static_cast<std::int64_t>(rowNode.children.size())) {
            return finish({ax::error::illegalArgument, {}});
        }
        const Node& cell = model_->nodes.at(rowNode.children[static_cast<std::size_t>(*column)]);
        return finish({0, Value::element(model_->refOf(cell))});
    }
    // Past this test node is not null and has text; the code below relies on it.
    const bool known = node != nullptr && node->hasText &&
                       std::find(std::begin(kTextParameterized), std::end(kTextParameterized), name) !=
                           std::end(kTextParameterized);
    if (!known) return finish({ax::error::parameterizedAttributeUnsupported, {}});
    const std::string& text = node->text;
    const std::int64_t length = text::utf16Length(text);
    // Lines end after each line feed; offsets count UTF-16 units.
    std::vector<Range> lines;
    // For "ab\ncd" the lines become {0, 3} and {3, 2}: a line feed belongs to the line it ends.
    // from and feed are byte offsets into the string, while lineStart counts UTF-16 units, so the
    // two must not be mixed.
    std::int64_t lineStart = 0;
    for (std::size_t from = 0, feed = text.find('\n'); feed != std::string::npos; from = feed + 1, feed = text.find('\n', from)) {
        const std::int64_t lineLength = text::utf16Length(std::string_view(text).substr(from, feed + 1 - from));
        lines.push_back({lineStart, lineLength});
        lineStart += lineLength;
    }
    // The rest after the last feed is always added, even when empty: "ab\n" gives {0, 3} and {3,
    // 0}, and empty text gives {0, 0}. So there is at least one line, and the lines cover the text
    // without gaps.
    lines.push_back({lineStart, length - lineStart});

    if (name == "AXRangeForLine" || name == "AXLineForIndex") {
        const auto number = parameter.int64Value();
        if (!number || *number < 0) return finish({ax::error::illegalArgument, {}});
        if (name == "AXRangeForLine") {
            if (*number >= static_cast<std::int64_t>(lines.size())) return finish({ax::error::illegalArgument, {}});
            return finish({0, Value::box(ValueBox::range(lines[static_cast<std::size_t>(*number)]))});
        }
        // An index equal to the length is valid: it is the position after the last character.
        if (*number > length) return finish({ax::error::illegalArgument, {}});
        for (std::size_t line = 0; line < lines.size(); ++line) {
            if (*number < lines[line].location + lines[line].length || line + 1 == lines.size()) {
                return finish({0, Value::integer(static_cast<std::int64_t>(line))});
            }
        }
    }
    const ValueBox* box = parameter.boxValue();
    const auto range = box != nullptr ? box->rangeValue() : std::nullopt;
    // Compares length with the space left after location instead of adding the two, which could
    // overflow. For a text of 5 units {3, 2} passes and {4, 2} fails, since 2 is more than 1. An
    // empty range at the end passes.
    if (!range || range->location < 0 || range->length < 0 || range->location > length ||
        range->length > length - range->location) {
        return finish({ax::error::illegalArgument, {}});
    }
    if (name == "AXBoundsForRange") {
        // Characters are laid out as fixed-width cells on one line per text line.
        const Rect frame = model_->globalFrame(*node);
        constexpr double cellWidth = 8;
        constexpr double lineHeight = 16;
        std::size_t line = 0;
        while (line + 1 < lines.size() && range->location >= lines[line].location + lines[line].length) ++line;
        const double x = frame.minX() + static_cast<double>(range->location - lines[line].location) * cellWidth;
        const double y = frame.minY() + static_cast<double>(line) * lineHeight;
        return finish({0, Value::box(ValueBox::rect(Rect(x, y, static_cast<double>(range->length) * cellWidth, lineHeight)))});
    }
    // Stands after the line and bounds answers, so a secure element reports its layout but gives
    // noValue for its characters. A bad range has already been refused as illegalArgument.
    if (node->secure) return finish({ax::error::noValue, {}});
    // A range that splits a surrogate pair names no text.
    const auto slice = text::substringUTF16(text, range->location, range->length);
    if (!slice) return finish({ax::error::illegalArgument, {}});
    if (name == "AXAttributedStringForRange") return finish({0, Value::attributedString(*slice)});
    return finish({0, Value::string(*slice)});
}

ax::Result<std::vector<std::string>> SimAccessibility::copyActionNames(const ax::ElementRef& element) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const auto finish = [&](ax::Result<std::vector<std::string>> result) {
        model_->record("copyActionNames", element.pid(), describe(key), result.error);
        return result;
    };
    if (std::int32_t code =
            deliver(lock, key.pid, element.messagingTimeout(), nullptr, "copyActionNames", "");
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    // A configured fault replaces the list with its code, but only for an element that still
    // resolves.
    if (node != nullptr && node->faults.actionNames) return finish({*node->faults.actionNames, {}});
    return finish({ax::error::success, model_->actionNames(process, node)});
}

// Sends the action through change() like a write, marked as an action for land(). The checks run
// when it lands, so an element that is gone by then gives the error from resolve().
std::int32_t SimAccessibility::performAction(const ax::ElementRef& element, std::string_view action) {
    const ElementKey key = ElementKey::of(element);
    const std::string name(action);
    auto apply = [key, name](DesktopModel& model, Batch& batch) -> std::int32_t {
        Process* process = nullptr;
        Node* node = nullptr;
        if (std::int32_t code = model.resolve(key, process, node); code != 0) return code;
        // Application and system-wide elements resolve without a node; process is passed as a
        // pointer because it may be null here.
        if (node == nullptr) return model.performWithoutNode(process, name, batch);
        return model.perform(*process, *node, name, batch);
    };
    return change(element, "performAction", name, true, apply);
}

// Accepts only the system-wide or an application element. A node and a coordinate that is not
// finite are refused before deliver(), so they cost no waiting.
ax::Result<ax::ElementRef> SimAccessibility::copyElementAtPosition(const ax::ElementRef& element, float x, float y) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const auto finish = [&](ax::Result<ax::ElementRef> result) {
        model_->record("copyElementAtPosition", element.pid(), describe(key), result.error);
        return result;
    };
    if (key.kind == ax::ElementRef::Kind::node) return finish({ax::error::illegalArgument, {}});
    if (!std::isfinite(x) || !std::isfinite(y)) return finish({ax::error::illegalArgument, {}});
    if (std::int32_t code =
            deliver(lock, key.pid, element.messagingTimeout(), nullptr, "copyElementAtPosition", "");
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    // An application limits the search to its own pid; an empty scope means the whole desktop.
    const std::optional<std::int32_t> scope =
        key.kind == ax::ElementRef::Kind::application ? std::optional<std::int32_t>(key.pid) : std::nullopt;
    const auto hit = model_->hitTest(scope, Point{x, y});
    // Asked before the empty-hit test, so a fault can decide the answer even where nothing was
    // hit.
    if (auto fault = model_->hitTestFault(scope, hit)) return finish({*fault, {}});
    if (!hit) return finish({ax::error::noValue, {}});
    return finish({ax::error::success, model_->refOf(model_->nodes.at(*hit))});
}

// Takes no lock, waits for nothing and is not recorded; it succeeds even when the process has
// ended.
ax::Result<std::int32_t> SimAccessibility::getPid(const ax::ElementRef& element) {
    // Answered from the reference itself, without a message to the application.
    if (element.kind() == ax::ElementRef::Kind::systemWide) return {ax::error::illegalArgument, {}};
    return {ax::error::success, element.pid()};
}

ax::Result<std::uint32_t> SimAccessibility::getWindow(const ax::ElementRef& element) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const auto finish = [&](ax::Result<std::uint32_t> result) {
        model_->record("getWindow", element.pid(), describe(key), result.error);
        return result;
    };
    if (std::int32_t code = deliver(lock, key.pid, element.messagingTimeout(), nullptr, "getWindow", "");
        code != 0)
        return finish({code, {}});
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish({code, {}});
    if (node == nullptr) return finish({ax::error::failure, {}});
    // A fault whose code is success stands for a call that succeeds with window number 0, so
    // callers cannot take success alone as proof of a usable number. Any other code is returned as
    // the error.
    if (auto fault = node->faults.windowNumber) {
        return *fault == ax::error::success ? finish({ax::error::success, 0U}) : finish({*fault, {}});
    }
    // Elements inside a window answer their window's number; the menu bar is in none.
    if (node->window == 0) return finish({ax::error::failure, {}});
    return finish({ax::error::success, node->window});
}

// Changes only the stored time-out and sends no message, so it returns at once even for a hung
// process. NaN is caught by isfinite(); the comparison with 0 alone would let it through.
std::int32_t SimAccessibility::setMessagingTimeout(const ax::ElementRef& element, float seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return ax::error::illegalArgument;
    element.storeMessagingTimeout(seconds);
    if (element.kind() == ax::ElementRef::Kind::systemWide) {
        std::lock_guard lock(model_->mutex);
        // On the system-wide element the value is also the default for elements whose own time-out
        // is 0. After setting 2 there, such an element waits up to 2 s, while one set to 0.5 keeps
        // 0.5. Setting 0 restores the platform default.
        model_->defaultMessagingTimeout = seconds > 0 ? seconds : kPlatformDefaultTimeout;
    }
    return ax::error::success;
}

// Registers a new observer for one pid. The request has no element, so it passes 0 and waits under
// the default time-out.
ax::ObserverCreation SimAccessibility::createObserver(std::int32_t pid, ax::ObserverCallback callback) {
    std::unique_lock lock(model_->mutex);
    const auto finish = [&](ax::ObserverCreation result) {
        model_->record("createObserver", pid, "", result.error);
        return result;
    };
    if (pid <= 0) return finish({ax::error::illegalArgument, nullptr});
    if (std::int32_t code = deliver(lock, pid, 0, nullptr, "createObserver", ""); code != 0)
        return finish({code, nullptr});
    // Looked up only after deliver(), whose wait may have changed the process. Faults apply to a
    // live process; without one the observer is still created.
    if (const Process* process = model_->liveProcess(pid)) {
        switch (process->observerFault) {
        case Desktop::ObserverFault::none: break;
        case Desktop::ObserverFault::fails: return finish({process->observerFaultCode, nullptr});
        // Success with a null observer is a possible answer, so callers have to test the pointer
        // as well as the code.
        case Desktop::ObserverFault::succeedsWithoutObserver: return finish({ax::error::success, nullptr});
        }
    }
    // Ids are handed out under the lock and only count upwards, so an entry in the map cannot be
    // mistaken for that of an earlier observer. The destructor of SimObserver erases the entry by
    // this id.
    const std::uint64_t id = model_->nextObserverID++;
    auto observer = std::make_shared<SimObserver>(model_, id, pid);
    ObserverState state;
    state.pid = pid;
    state.callback = std::move(callback);
    state.self = observer;
    model_->observers.emplace(id, std::move(state));
    return finish({ax::error::success, observer});
}

// Adds or removes one registration, identified by the element and the notification name together.
// refcon matters only when adding.
std::int32_t SimAccessibility::changeRegistration(const std::shared_ptr<ax::Observer>& observer,
                                                  const ax::ElementRef& element, std::string_view notification,
                                                  void* refcon, bool add) {
    std::unique_lock lock(model_->mutex);
    const ElementKey key = ElementKey::of(element);
    const std::string name(notification);
    const auto finish = [&](std::int32_t code) {
        model_->record(add ? "addNotification" : "removeNotification", element.pid(), name, code);
        return code;
    };
    // The cast yields null both for a null observer and for one of another class; either is
    // refused as an invalid observer.
    auto* sim = dynamic_cast<SimObserver*>(observer.get());
    if (sim == nullptr) return finish(ax::error::invalidUIElementObserver);
    // This first lookup spares an unknown observer the wait. Its iterator may be stale after
    // deliver(), hence the second lookup.
    auto state = model_->observers.find(sim->id());
    if (state == model_->observers.end()) return finish(ax::error::invalidUIElementObserver);
    if (std::int32_t code = deliver(lock, key.pid, element.messagingTimeout(), nullptr,
                                    add ? "addNotification" : "removeNotification", name);
        code != 0)
        return finish(code);
    state = model_->observers.find(sim->id()); // the lock was released while waiting
    if (state == model_->observers.end()) return finish(ax::error::invalidUIElementObserver);
    // An observer serves the one process it was created for, so an element of another pid is
    // refused, as is the system-wide element.
    if (key.kind == ax::ElementRef::Kind::systemWide || key.pid != state->second.pid) {
        return finish(ax::error::illegalArgument);
    }
    Process* process = nullptr;
    Node* node = nullptr;
    if (std::int32_t code = model_->resolve(key, process, node); code != 0) return finish(code);
    auto& registrations = state->second.registrations;
    const auto entry = std::make_pair(key, name);
    if (add) {
        // emplace() leaves an existing entry alone, so registering twice reports an error and
        // keeps the first refcon.
        if (!registrations.emplace(entry, refcon).second) return finish(ax::error::notificationAlreadyRegistered);
        return finish(ax::error::success);
    }
    if (registrations.erase(entry) == 0) return finish(ax::error::notificationNotRegistered);
    return finish(ax::error::success);
}

std::int32_t SimAccessibility::addNotification(const std::shared_ptr<ax::Observer>& observer,
                                               const ax::ElementRef& element, std::string_view notification,
                                               void* refcon) {
    return changeRegistration(observer, element, notification, refcon, true);
}

std::int32_t SimAccessibility::removeNotification(const std::shared_ptr<ax::Observer>& observer,
                                                  const ax::ElementRef& element, std::string_view notification) {
    return changeRegistration(observer, element, notification, nullptr, false);
}

bool SimAccessibility::isProcessTrusted() {
    std::lock_guard lock(model_->mutex);
    return model_->trusted;
}

// Counts a prompt only when one is asked for and trust is missing. Trust itself does not change
// here, so the answer matches isProcessTrusted().
bool SimAccessibility::isProcessTrustedWithOptions(bool prompt) {
    std::lock_guard lock(model_->mutex);
    if (prompt && !model_->trusted) ++model_->trustPrompts;
    return model_->trusted;
}

} // namespace platform::sim
