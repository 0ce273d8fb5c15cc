#include "Platform/Sim/Scene.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"

namespace platform::sim {

namespace {

using json::ArrayReader;
using json::Decoder;
using json::ObjectReader;

// Calls `f` with a decoder for each element of the array `decoder` reads.
template <typename F>
void forEachElement(const Decoder& decoder, F&& f) {
    (void)decoder.array(); // refuses anything but an array
    const auto& array = *decoder.value().asArray();
    for (std::size_t i = 0; i < array.size(); ++i) {
        auto path = decoder.codingPath();
        path.push_back(json::CodingKey::index(static_cast<std::int64_t>(i)));
        f(Decoder(array[i], decoder.options(), std::move(path)));
    }
}

// Templates are read before everything that refers to them. Element references are collected
// for the application being read (none in templates: they name no application).
struct Context {
    const std::map<std::string, Desktop::WindowSpec>* templates = nullptr;
    std::vector<Scene::ElementAttribute>* references = nullptr;
    // Where the state set once the applications run goes; none in window templates.
    Scene::App* app = nullptr;
};

// A pair of numbers [a, b].
Point decodePair(const ObjectReader& object, std::string_view key) {
    const auto numbers = object.decode<std::vector<double>>(key);
    if (numbers.size() != 2) object.corrupted(key, "A pair holds two numbers.");
    return Point{numbers[0], numbers[1]};
}

// The scene application running state is recorded in, refusing `key` where there is none.
Scene::App& stateOwner(const ObjectReader& object, std::string_view key, const Context& context,
                       const std::string& name) {
    if (context.app == nullptr) object.corrupted(key, "Scene state is not allowed here.");
    if (name.empty()) object.corrupted(key, "What holds scene state has a name.");
    return *context.app;
}

Value decodeValue(const Decoder& decoder) {
    const json::Value& value = decoder.value();
    switch (value.kind()) {
    case json::Value::Kind::null: return Value::null();
    case json::Value::Kind::boolean: return Value::boolean(*value.asBool());
    case json::Value::Kind::integer: return Value::integer(*value.asInteger());
    case json::Value::Kind::unsignedInteger: return Value::unsignedInteger(*value.asUnsignedInteger());
    case json::Value::Kind::real: return Value::real(*value.asReal());
    case json::Value::Kind::string: return Value::string(*value.asString());
    case json::Value::Kind::array: {
        Value::Array out;
        forEachElement(decoder, [&](const Decoder& element) { out.push_back(decodeValue(element)); });
        return Value::array(std::move(out));
    }
    case json::Value::Kind::object: {
        const ObjectReader object = decoder.object();
        object.requireKnownKeys({"point", "size", "rect", "range", "url"});
        if (object.count() != 1) object.corrupted("A typed value has exactly one key.");
        if (object.contains("point")) return Value::box(ValueBox::point(object.decode<Point>("point")));
        if (object.contains("size")) return Value::box(ValueBox::size(object.decode<Size>("size")));
        if (object.contains("rect")) return Value::box(ValueBox::rect(object.decode<Rect>("rect")));
        if (object.contains("url")) return Value::url(object.decode<std::string>("url"));
        ArrayReader range = object.nestedArray("range");
        const auto location = range.decode<std::int64_t>();
        const auto length = range.decode<std::int64_t>();
        return Value::box(ValueBox::range({location, length}));
    }
    }
    decoder.corrupted("Unsupported value.");
}

Value decodeValueAt(const ObjectReader& object, std::string_view key) { return decodeValue(object.decoderFor(key)); }

std::set<std::string> decodeNames(const ObjectReader& object, std::string_view key) {
    std::set<std::string> names;
    if (!object.contains(key)) return names;
    for (auto& name : object.decode<std::vector<std::string>>(key)) names.insert(std::move(name));
    return names;
}

// Scroll areas, window behaviours, activation and Spaces.

std::chrono::nanoseconds milliseconds(const ObjectReader& object, std::string_view key);
Desktop::WindowSpec decodeWindow(const Decoder& decoder, const Context& context, bool allowTemplate);

template <typename E>
E decodeChoice(const ObjectReader& object, std::string_view key,
               std::initializer_list<std::pair<std::string_view, E>> choices, std::string_view what) {
    const auto text = object.decode<std::string>(key);
    for (const auto& [name, value] : choices) {
        if (name == text) return value;
    }
    object.corrupted(key, "Unknown " + std::string(what) + " \"" + text + "\".");
}

Desktop::ScrollSpec decodeScroll(const ObjectReader& object) {
    object.requireKnownKeys({"verticalBar", "horizontalBar", "lineStep", "pageActions", "offset", "faults"});
    Desktop::ScrollSpec scroll;
    scroll.verticalBar = object.decodeIfPresent<bool>("verticalBar").value_or(true);
    scroll.horizontalBar = object.decodeIfPresent<bool>("horizontalBar").value_or(false);
    if (object.contains("lineStep")) {
        scroll.lineStep = object.decode<double>("lineStep");
        if (!(scroll.lineStep > 0) || !std::isfinite(scroll.lineStep)) {
            object.corrupted("lineStep", "A line step is a positive number of points.");
        }
    }
    if (object.contains("pageActions")) scroll.pageActions = decodeNames(object, "pageActions");
    scroll.offset = object.decodeIfPresent<Point>("offset").value_or(Point{0, 0});
    if (object.contains("faults")) {
        const ObjectReader faults = object.nestedObject("faults");
        faults.requireKnownKeys({"enabled", "valueWriteIgnored", "pageActionFailsAtUnit", "pageActionFailure"});
        scroll.faults.enabled = faults.decodeIfPresent<bool>("enabled").value_or(true);
        scroll.faults.valueWriteIgnored = faults.decodeIfPresent<bool>("valueWriteIgnored").value_or(false);
        scroll.faults.pageActionFailsAtUnit = faults.decodeIfPresent<std::int64_t>("pageActionFailsAtUnit");
        scroll.faults.pageActionFailure = faults.decodeIfPresent<std::int32_t>("pageActionFailure").value_or(-25200);
    }
    return scroll;
}

Desktop::CloseBehaviour decodeClose(const ObjectReader& object, const Context& context) {
    using Kind = Desktop::CloseBehaviour::Kind;
    object.requireKnownKeys({"behaviour", "delayMs", "steps", "sheet", "ignoresChromeClose", "sheetLeavesWindowKey"});
    Desktop::CloseBehaviour close;
    close.kind = decodeChoice<Kind>(object, "behaviour",
                                    {{"atOnce", Kind::atOnce}, {"afterDelay", Kind::afterDelay}, {"sheet", Kind::sheet},
                                     {"refuse", Kind::refuse}, {"animate", Kind::animate}},
                                    "close behaviour");
    if (object.contains("delayMs")) close.delay = milliseconds(object, "delayMs");
    if (object.contains("steps")) {
        close.steps = object.decode<std::int64_t>("steps");
        if (close.steps < 0 || close.steps > 1000) object.corrupted("steps", "Steps are between 0 and 1000.");
    }
    if (object.contains("sheet")) {
        const auto name = object.decode<std::string>("sheet");
        auto found = context.templates->find(name);
        if (found == context.templates->end()) object.corrupted("sheet", "No window template \"" + name + "\".");
        close.sheet = std::make_shared<const Desktop::WindowSpec>(found->second);
    }
    close.ignoresChromeClose = object.decodeIfPresent<bool>("ignoresChromeClose").value_or(false);
    close.sheetLeavesWindowKey = object.decodeIfPresent<bool>("sheetLeavesWindowKey").value_or(false);
    return close;
}

void decodeWindowBehaviours(const ObjectReader& object, const Context& context, bool allowTemplate,
                            Desktop::WindowSpec& window) {
    using State = Desktop::ChromeState;
    if (object.contains("chromeAttributes")) {
        const ObjectReader chrome = object.nestedObject("chromeAttributes");
        chrome.requireKnownKeys({"AXCloseButton", "AXMinimizeButton", "AXZoomButton", "AXFullScreenButton", "AXToolbarButton",
                          "AXProxy", "AXTitleUIElement"});
        for (const auto& attribute : chrome.allKeys()) {
            window.chromeAttributes[attribute] = decodeChoice<State>(
                chrome, attribute,
                {{"present", State::present}, {"absent", State::absent}, {"unsupported", State::unsupported},
                 {"recreatedOnRead", State::recreatedOnRead}},
                "chrome state");
        }
    }
    if (object.contains("fullScreen")) window.fullScreen = object.decode<bool>("fullScreen");
    if (object.contains("edited")) window.edited = object.decode<bool>("edited");
    if (object.contains("modal")) window.modal = object.decode<bool>("modal");
    if (object.contains("closeAction")) window.closeAction = object.decode<bool>("closeAction");
    if (object.contains("close")) window.close = decodeClose(object.nestedObject("close"), context);
    if (object.contains("sheets")) {
        window.sheets.clear();
        forEachElement(object.decoderFor("sheets"), [&](const Decoder& sheet) {
            window.sheets.push_back(decodeWindow(sheet, context, allowTemplate));
        });
    }
}

Desktop::ActivationFault decodeActivation(const ObjectReader& object) {
    using Kind = Desktop::ActivationFault::Kind;
    object.requireKnownKeys({"kind", "delayMs", "requests"});
    Desktop::ActivationFault fault;
    fault.kind = decodeChoice<Kind>(object, "kind",
                                    {{"none", Kind::none}, {"refused", Kind::refused}, {"delayed", Kind::delayed},
                                     {"never", Kind::never}, {"afterRequests", Kind::afterRequests}},
                                    "activation fault");
    if (object.contains("delayMs")) fault.delay = milliseconds(object, "delayMs");
    fault.requests = object.decodeIfPresent<std::int64_t>("requests").value_or(0);
    return fault;
}

// ---------------------------------------------------------------------------------------------
// Faults

bool isElementReference(const json::Value& value) { return value.asObject() != nullptr && value.find("element") != nullptr; }

// An attribute value that names elements: one reference or an array holding one.
bool namesElements(const json::Value& value) {
    if (isElementReference(value)) return true;
    const auto* array = value.asArray();
    return array != nullptr && std::any_of(array->begin(), array->end(), isElementReference);
}

Scene::ElementName decodeElementName(const Decoder& decoder) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"element", "app"});
    return {object.decode<std::string>("element"), object.decodeIfPresent<std::string>("app")};
}

AttributeFault decodeAttributeFault(const Decoder& decoder) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"error", "errorBox"});
    if (object.count() != 1) object.corrupted("An attribute fault has exactly one key.");
    if (object.contains("error")) return AttributeFault::error(object.decode<std::int32_t>("error"));
    if (object.decoderFor("errorBox").value().asString() != nullptr) {
        const auto text = object.decode<std::string>("errorBox");
        if (text != "unreadable") object.corrupted("errorBox", "An error box holds a code or is \"unreadable\".");
        return AttributeFault::unreadableErrorBox();
    }
    return AttributeFault::errorBox(object.decode<std::int32_t>("errorBox"));
}

std::map<std::string, AttributeFault> decodeAttributeFaults(const ObjectReader& object) {
    std::map<std::string, AttributeFault> faults;
    for (const auto& name : object.allKeys()) faults[name] = decodeAttributeFault(object.decoderFor(name));
    return faults;
}

ChangeFault decodeChangeFault(const Decoder& decoder) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"code", "lands"});
    ChangeFault fault;
    fault.code = object.decodeIfPresent<std::int32_t>("code").value_or(0);
    if (object.contains("lands")) {
        if (object.decoderFor("lands").value().asString() != nullptr) {
            const auto when = object.decode<std::string>("lands");
            if (when == "never") {
                fault.landsAfter.reset();
            } else if (when != "now") {
                object.corrupted("lands", "Unknown landing \"" + when + "\".");
            }
        } else {
            fault.landsAfter = milliseconds(object, "lands");
        }
    }
    return fault;
}

StoreRule decodeStoreRule(const Decoder& decoder) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"clamp", "round", "ignore", "replace"});
    if (object.count() != 1) object.corrupted("A store rule has exactly one key.");
    if (object.contains("clamp")) {
        ArrayReader bounds = object.nestedArray("clamp");
        const auto minimum = bounds.decode<double>();
        const auto maximum = bounds.decode<double>();
        if (!(minimum <= maximum)) object.corrupted("clamp", "A clamp's minimum is not above its maximum.");
        return StoreRule::clamp(minimum, maximum);
    }
    if (object.contains("round")) {
        const auto step = object.decode<double>("round");
        if (!(step > 0)) object.corrupted("round", "A rounding step is positive.");
        return StoreRule::round(step);
    }
    if (object.contains("ignore")) {
        object.nestedObject("ignore").requireKnownKeys({});
        return StoreRule::ignore();
    }
    return StoreRule::replace(decodeValue(object.decoderFor("replace")));
}

ElementFaults decodeElementFaults(const ObjectReader& object) {
    object.requireKnownKeys({"attributes", "writes", "actions", "stores", "readLagMs", "windowNumber"});
    ElementFaults faults;
    if (object.contains("attributes")) faults.attributes = decodeAttributeFaults(object.nestedObject("attributes"));
    const auto changes = [&](std::string_view key, std::map<std::string, ChangeFault>& out) {
        if (!object.contains(key)) return;
        const ObjectReader map = object.nestedObject(key);
        for (const auto& name : map.allKeys()) out[name] = decodeChangeFault(map.decoderFor(name));
    };
    changes("writes", faults.writes);
    changes("actions", faults.actions);
    if (object.contains("stores")) {
        const ObjectReader stores = object.nestedObject("stores");
        for (const auto& name : stores.allKeys()) faults.stores.insert_or_assign(name, decodeStoreRule(stores.decoderFor(name)));
    }
    if (object.contains("readLagMs")) {
        const ObjectReader lags = object.nestedObject("readLagMs");
        for (const auto& name : lags.allKeys()) faults.readLags[name] = milliseconds(lags, name);
    }
    faults.windowNumber = object.decodeIfPresent<std::int32_t>("windowNumber");
    return faults;
}

Desktop::Effect decodeEffect(const Decoder& decoder, const Context& context) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"setAttribute", "openWindow", "closeWindow", "focus", "destroy", "reveal"});
    if (object.count() != 1) object.corrupted("An effect has exactly one key.");
    if (object.contains("setAttribute")) {
        const ObjectReader set = object.nestedObject("setAttribute");
        set.requireKnownKeys({"target", "attribute", "value"});
        return Desktop::Effect::setAttribute(set.decodeIfPresent<std::string>("target").value_or(""),
                                             set.decode<std::string>("attribute"), decodeValueAt(set, "value"));
    }
    if (object.contains("openWindow")) {
        const auto name = object.decode<std::string>("openWindow");
        auto found = context.templates->find(name);
        if (found == context.templates->end()) object.corrupted("openWindow", "No window template \"" + name + "\".");
        return Desktop::Effect::openWindow(found->second);
    }
    if (object.contains("closeWindow")) {
        object.nestedObject("closeWindow").requireKnownKeys({});
        return Desktop::Effect::closeWindow();
    }
    if (object.contains("focus")) return Desktop::Effect::focus(object.decode<std::string>("focus"));
    if (object.contains("reveal")) return Desktop::Effect::reveal(object.decode<std::string>("reveal"));
    return Desktop::Effect::destroy(object.decode<std::string>("destroy"));
}

Desktop::NodeSpec decodeNode(const Decoder& decoder, const Context& context) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"name", "role", "subrole", "title", "frame", "text", "secure", "value", "attributes",
                      "attributesWithoutValue", "settable", "actions", "children", "menu", "scroll",
                      "faults", "drawnText", "hidden"});
    Desktop::NodeSpec node;
    node.hidden = object.decodeIfPresent<bool>("hidden").value_or(false);
    node.name = object.decodeIfPresent<std::string>("name").value_or("");
    node.role = object.decode<std::string>("role");
    node.subrole = object.decodeIfPresent<std::string>("subrole");
    node.title = object.decodeIfPresent<std::string>("title");
    node.frame = object.decodeIfPresent<Rect>("frame").value_or(Rect());
    node.text = object.decodeIfPresent<std::string>("text");
    node.secure = object.decodeIfPresent<bool>("secure").value_or(false);
    if (object.contains("value")) node.value = decodeValueAt(object, "value");
    if (object.contains("attributes")) {
        const ObjectReader attributes = object.nestedObject("attributes");
        for (const auto& key : attributes.allKeys()) {
            const Decoder value = attributes.decoderFor(key);
            if (!namesElements(value.value())) {
                node.attributes[key] = decodeValue(value);
                continue;
            }
            // Resolved once the applications run; the element holding it must be found again.
            if (context.references == nullptr) attributes.corrupted(key, "Element references are not allowed here.");
            if (node.name.empty()) attributes.corrupted(key, "An element holding element references has a name.");
            Scene::ElementAttribute reference{node.name, key, {}, value.value().asArray() != nullptr};
            if (reference.list) {
                forEachElement(value, [&](const Decoder& item) { reference.targets.push_back(decodeElementName(item)); });
            } else {
                reference.targets.push_back(decodeElementName(value));
            }
            context.references->push_back(std::move(reference));
        }
    }
    if (object.contains("faults")) node.faults = decodeElementFaults(object.nestedObject("faults"));
    node.attributesWithoutValue = decodeNames(object, "attributesWithoutValue");
    node.settable = decodeNames(object, "settable");
    if (object.contains("actions")) {
        const ObjectReader actions = object.nestedObject("actions");
        for (const auto& action : actions.allKeys()) {
            auto& list = node.actions[action];
            forEachElement(actions.decoderFor(action),
                           [&](const Decoder& effect) { list.push_back(decodeEffect(effect, context)); });
        }
    }
    const auto children = [&](std::string_view key) {
        std::vector<Desktop::NodeSpec> out;
        if (!object.contains(key)) return out;
        forEachElement(object.decoderFor(key), [&](const Decoder& child) { out.push_back(decodeNode(child, context)); });
        return out;
    };
    node.children = children("children");
    node.menu = children("menu");
    if (object.contains("scroll")) node.scroll = decodeScroll(object.nestedObject("scroll"));
    if (object.contains("drawnText"))
        stateOwner(object, "drawnText", context, node.name).drawnTexts[node.name] = object.decode<std::string>("drawnText");
    return node;
}

// A window, written out or taken from a template whose fields the entry may override.
Desktop::WindowSpec decodeWindow(const Decoder& decoder, const Context& context, bool allowTemplate) {
    const ObjectReader object = decoder.object();
    if (allowTemplate) {
        object.requireKnownKeys({"template", "id", "name", "title", "frame", "layer", "alpha", "sharingState", "onScreen", "minimized",
                          "minSize", "maxSize", "subrole", "chrome", "children", "chromeAttributes", "fullScreen",
                          "edited", "modal", "closeAction", "close", "sheets", "faults", "spaces",
                          "movesDuringCaptures"});
    } else {
        object.requireKnownKeys({"id", "name", "title", "frame", "layer", "alpha", "sharingState", "onScreen", "minimized", "minSize",
                          "maxSize", "subrole", "chrome", "children", "chromeAttributes", "fullScreen", "edited", "modal",
                          "closeAction", "close", "sheets", "faults", "spaces"});
    }
    Desktop::WindowSpec window;
    if (allowTemplate && object.contains("template")) {
        const auto name = object.decode<std::string>("template");
        auto found = context.templates->find(name);
        if (found == context.templates->end()) object.corrupted("template", "No window template \"" + name + "\".");
        window = found->second;
    }
    if (object.contains("id")) window.id = object.decode<std::uint32_t>("id");
    if (object.contains("name")) window.name = object.decode<std::string>("name");
    if (object.contains("title")) window.title = object.decode<std::string>("title");
    if (object.contains("frame")) window.frame = object.decode<Rect>("frame");
    if (object.contains("layer")) window.layer = object.decode<std::int64_t>("layer");
    if (object.contains("alpha")) window.alpha = object.decode<double>("alpha");
    if (object.contains("sharingState")) window.sharingState = object.decode<std::int64_t>("sharingState");
    if (object.contains("onScreen")) window.onScreen = object.decode<bool>("onScreen");
    if (object.contains("minimized")) window.minimized = object.decode<bool>("minimized");
    if (object.contains("minSize")) window.minSize = object.decode<Size>("minSize");
    if (object.contains("maxSize")) window.maxSize = object.decode<Size>("maxSize");
    if (object.contains("subrole")) window.subrole = object.decode<std::string>("subrole");
    if (object.contains("chrome")) window.chrome = object.decode<bool>("chrome");
    if (object.contains("faults")) window.faults = decodeElementFaults(object.nestedObject("faults"));
    if (object.contains("spaces")) {
        window.spaces = object.decode<std::vector<std::uint64_t>>("spaces");
        if (window.spaces.empty()) object.corrupted("spaces", "A window belongs to at least one Space.");
    }
    if (object.contains("children")) {
        window.children.clear();
        forEachElement(object.decoderFor("children"),
                       [&](const Decoder& child) { window.children.push_back(decodeNode(child, context)); });
    }
    decodeWindowBehaviours(object, context, allowTemplate, window);
    if (object.contains("movesDuringCaptures")) {
        Scene::App& app = stateOwner(object, "movesDuringCaptures", context, window.name);
        const ObjectReader move = object.nestedObject("movesDuringCaptures");
        move.requireKnownKeys({"by", "captures"});
        Scene::CaptureMove entry{window.name, decodePair(move, "by"), move.decode<std::int64_t>("captures")};
        if (entry.captures < 1) move.corrupted("captures", "A window moves during at least one capture.");
        app.captureMoves.push_back(std::move(entry));
    }
    return window;
}

std::chrono::nanoseconds milliseconds(const ObjectReader& object, std::string_view key) {
    const double value = object.decode<double>(key);
    if (!(value >= 0) || value > 86'400'000) object.corrupted(key, "A delay is between 0 and one day, in milliseconds.");
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(value));
}

// A display's user Spaces, in order, and its current one (the first when not named).
Scene::DisplaySpaces decodeDisplaySpaces(const ObjectReader& display, std::set<std::uint64_t>& taken) {
    Scene::DisplaySpaces out;
    forEachElement(display.decoderFor("spaces"), [&](const Decoder& decoder) {
        const ObjectReader space = decoder.object();
        space.requireKnownKeys({"id", "name"});
        Desktop::UserSpace entry{space.decode<std::uint64_t>("id"), space.decodeIfPresent<std::string>("name").value_or("")};
        if (entry.id == 0 || !taken.insert(entry.id).second) {
            space.corrupted("id", "A Space id is not 0 and names one Space of the scene.");
        }
        out.spaces.push_back(std::move(entry));
    });
    if (out.spaces.empty()) display.corrupted("spaces", "A display has at least one Space.");
    out.current = display.decodeIfPresent<std::uint64_t>("currentSpace").value_or(out.spaces.front().id);
    if (std::none_of(out.spaces.begin(), out.spaces.end(), [&](const auto& space) { return space.id == out.current; })) {
        display.corrupted("currentSpace", "The current Space is one of the display's Spaces.");
    }
    return out;
}

std::vector<SimDisplays::Configuration> decodeDisplays(const ObjectReader& scene,
                                                       std::map<std::uint32_t, Scene::DisplaySpaces>& spaces) {
    std::vector<SimDisplays::Configuration> displays;
    std::set<std::uint64_t> taken;
    forEachElement(scene.decoderFor("displays"), [&](const Decoder& decoder) {
        const ObjectReader object = decoder.object();
        object.requireKnownKeys({"id", "bounds", "visibleBounds", "backingScaleFactor", "rotation", "builtIn", "modeReadable",
                          "mirrors", "spaces", "currentSpace"});
        if (object.contains("spaces")) {
            if (object.contains("mirrors")) object.corrupted("spaces", "A mirror has no Spaces of its own.");
            spaces[object.decode<std::uint32_t>("id")] = decodeDisplaySpaces(object, taken);
        } else if (object.contains("currentSpace")) {
            object.corrupted("currentSpace", "Only a display with \"spaces\" has a current Space.");
        }
        displays.push_back(SimDisplays::Configuration{
            .id = object.decode<std::uint32_t>("id"),
            .bounds = object.decode<Rect>("bounds"),
            .backingScaleFactor = object.decodeIfPresent<double>("backingScaleFactor").value_or(1),
            .rotation = object.decodeIfPresent<double>("rotation").value_or(0),
            .visibleBounds = object.decodeIfPresent<Rect>("visibleBounds"),
            .builtIn = object.decodeIfPresent<bool>("builtIn").value_or(false),
            .modeReadable = object.decodeIfPresent<bool>("modeReadable").value_or(true),
            .mirrors = object.decodeIfPresent<std::uint32_t>("mirrors"),
        });
    });
    try {
        SimDisplays check(displays);
    } catch (const SimDisplays::ConfigurationError& error) {
        scene.corrupted("displays", error.errorDescription().value_or(""));
    }
    return displays;
}

Desktop::SpaceFaults decodeSpaceFaults(const ObjectReader& object) {
    using Operation = Desktop::SpaceOperation;
    object.requireKnownKeys({"addHasNoEffect", "removeHasNoEffect", "removal"});
    Desktop::SpaceFaults faults;
    faults.addHasNoEffect = object.decodeIfPresent<bool>("addHasNoEffect").value_or(false);
    faults.removeHasNoEffect = object.decodeIfPresent<bool>("removeHasNoEffect").value_or(false);
    if (object.contains("removal")) {
        const ObjectReader removal = object.nestedObject("removal");
        removal.requireKnownKeys({"space", "operation", "call"});
        Desktop::SpaceRemoval entry;
        entry.space = removal.decode<std::uint64_t>("space");
        entry.operation = decodeChoice<Operation>(removal, "operation",
                                                  {{"add", Operation::add},
                                                   {"remove", Operation::remove},
                                                   {"setCurrent", Operation::setCurrent},
                                                   {"copySpaces", Operation::copySpaces},
                                                   {"copySpacesForWindows", Operation::copySpacesForWindows}},
                                                  "Space operation");
        entry.atCall = removal.decodeIfPresent<std::int64_t>("call").value_or(1);
        if (entry.atCall < 1) removal.corrupted("call", "Calls are counted from 1.");
        faults.removal = entry;
    }
    return faults;
}

// Data files of pasteboard items are images and the like.
constexpr std::int64_t kItemFileLimit = 16 * 1024 * 1024;

// Items, each a map from type to its text, to null (declared without data: a promise) or to
// {"file": path} (the bytes of a file beside the scene).
std::vector<pasteboard::PasteboardItem> decodeItems(const Decoder& decoder, const std::optional<std::string>& directory) {
    std::vector<pasteboard::PasteboardItem> items;
    forEachElement(decoder, [&](const Decoder& itemDecoder) {
        const ObjectReader object = itemDecoder.object();
        std::vector<pasteboard::PasteboardItem::Representation> representations;
        for (const auto& type : object.allKeys()) {
            const json::Value& value = object.decoderFor(type).value();
            if (value.isNull()) {
                representations.push_back({type, std::nullopt});
            } else if (value.asObject() != nullptr) {
                const ObjectReader file = object.nestedObject(type);
                file.requireKnownKeys({"file"});
                const auto name = file.decode<std::string>("file");
                if (!directory) file.corrupted("file", "Only a scene loaded from a file has files beside it.");
                try {
                    representations.push_back({type, fs::readFileCapped(fs::join(*directory, name), kItemFileLimit)});
                } catch (const Error& error) {
                    file.corrupted("file", "The file \"" + name + "\" cannot be read: " + error.localizedDescription());
                }
            } else {
                representations.push_back({type, bytesOf(object.decode<std::string>(type))});
            }
        }
        items.push_back(pasteboard::PasteboardItem(std::move(representations)));
    });
    return items;
}

SimPasteboard::Faults decodePasteboardFaults(const ObjectReader& object) {
    using Answer = SimPasteboard::ListAnswer;
    using Operation = SimPasteboard::Operation;
    SimPasteboard::Faults faults;
    const std::initializer_list<std::pair<std::string_view, Answer>> answers = {
        {"asHeld", Answer::asHeld}, {"absent", Answer::absent}, {"empty", Answer::empty}};
    if (object.contains("itemsAnswer")) faults.items = decodeChoice<Answer>(object, "itemsAnswer", answers, "list answer");
    if (object.contains("typesAnswer")) faults.types = decodeChoice<Answer>(object, "typesAnswer", answers, "list answer");
    if (object.contains("refusedTypes")) faults.refusedTypes = decodeNames(object, "refusedTypes");
    if (object.contains("externalWriter")) {
        const ObjectReader writer = object.nestedObject("externalWriter");
        writer.requireKnownKeys({"operation", "call", "text"});
        SimPasteboard::ExternalWriter external;
        external.operation = decodeChoice<Operation>(writer, "operation",
                                                     {{"declare", Operation::declareTypes},
                                                      {"set", Operation::setData},
                                                      {"changeCount", Operation::changeCount},
                                                      {"items", Operation::items}},
                                                     "pasteboard operation");
        external.atCall = writer.decode<std::int64_t>("call");
        if (external.atCall < 1) writer.corrupted("call", "Calls are counted from 1.");
        external.text = writer.decodeIfPresent<std::string>("text").value_or("");
        faults.externalWriter = external;
    }
    return faults;
}

Desktop::FilePanelSpec decodeFilePanel(const ObjectReader& object) {
    using Spec = Desktop::FilePanelSpec;
    object.requireKnownKeys({"kind", "presentation", "owner", "root", "directory", "fileName", "expanded", "setsDocument",
                      "pathField", "replace"});
    Spec panel;
    if (object.contains("kind"))
        panel.kind = decodeChoice<Spec::Kind>(object, "kind", {{"save", Spec::Kind::save}, {"open", Spec::Kind::open}},
                                              "file panel kind");
    if (object.contains("presentation"))
        panel.presentation = decodeChoice<Spec::Presentation>(
            object, "presentation",
            {{"window", Spec::Presentation::window}, {"sheet", Spec::Presentation::sheet}}, "file panel presentation");
    panel.owner = object.decodeIfPresent<std::string>("owner").value_or("");
    panel.root = object.decodeIfPresent<std::string>("root").value_or("");
    panel.directory = object.decodeIfPresent<std::string>("directory").value_or("");
    panel.fileName = object.decodeIfPresent<std::string>("fileName").value_or(panel.fileName);
    panel.expanded = object.decodeIfPresent<bool>("expanded").value_or(false);
    panel.setsDocument = object.decodeIfPresent<bool>("setsDocument").value_or(true);
    if (object.contains("pathField")) {
        const ObjectReader field = object.nestedObject("pathField");
        field.requireKnownKeys({"refusesWrite", "shows", "otherDirectory"});
        panel.pathFieldRefusesWrite = field.decodeIfPresent<bool>("refusesWrite").value_or(false);
        if (field.contains("shows"))
            panel.pathFieldShows = decodeChoice<Spec::PathFieldShows>(
                field, "shows",
                {{"directory", Spec::PathFieldShows::directory}, {"other", Spec::PathFieldShows::other},
                 {"empty", Spec::PathFieldShows::empty}},
                "path field answer");
        panel.otherDirectory = field.decodeIfPresent<std::string>("otherDirectory").value_or("");
    }
    if (object.contains("replace")) {
        const ObjectReader replace = object.nestedObject("replace");
        replace.requireKnownKeys({"buttons", "disabled", "nested", "separateWindow", "writesNumbered", "writesNothing", "title"});
        panel.replaceButtons = replace.decodeIfPresent<std::int64_t>("buttons").value_or(1);
        if (panel.replaceButtons < 0) replace.corrupted("buttons", "A confirmation has no negative number of buttons.");
        panel.replaceDisabled = replace.decodeIfPresent<bool>("disabled").value_or(false);
        panel.replaceNested = replace.decodeIfPresent<bool>("nested").value_or(false);
        panel.replaceSeparateWindow = replace.decodeIfPresent<bool>("separateWindow").value_or(false);
        panel.replaceWritesNumbered = replace.decodeIfPresent<bool>("writesNumbered").value_or(false);
        panel.replaceWritesNothing = replace.decodeIfPresent<bool>("writesNothing").value_or(false);
        panel.replaceTitle = replace.decodeIfPresent<std::string>("title").value_or(panel.replaceTitle);
    }
    return panel;
}

Scene::App decodeApp(const Decoder& decoder, const Context& sceneContext) {
    const ObjectReader object = decoder.object();
    Scene::App app;
    Context context = sceneContext;
    context.references = &app.elementAttributes;
    context.app = &app;
    object.requireKnownKeys({"pid", "bundleIdentifier", "name", "bundlePath", "executablePath", "activationPolicy", "hidden",
                      "launchDelayMs", "quitBehaviour", "frontmost", "windows", "menuBar", "faults",
                      "effectiveUserID", "currentProcess", "quitDelayMs", "terminateAnswers", "windowsDelayMs",
                      "showsWindows", "exitsWhileLaunching", "focus", "filePanel", "applicationChildren",
                      "contextMenusOnly"});
    if (object.contains("filePanel")) app.filePanel = decodeFilePanel(object.nestedObject("filePanel"));
    if (object.contains("focus")) {
        const ObjectReader focus = object.nestedObject("focus");
        focus.requireKnownKeys({"element", "selection"});
        Scene::Focus entry{focus.decode<std::string>("element"), std::nullopt};
        if (focus.contains("selection")) {
            const Point range = decodePair(focus, "selection");
            if (!(range.x >= 0 && range.y >= 0) || range.x != std::floor(range.x) || range.y != std::floor(range.y))
                focus.corrupted("selection", "A selection is a location and a length, whole and not negative.");
            entry.selection = Range{static_cast<std::int64_t>(range.x), static_cast<std::int64_t>(range.y)};
        }
        app.focus = std::move(entry);
    }
    auto& spec = app.spec;
    if (object.contains("pid")) {
        spec.pid = object.decode<std::int32_t>("pid");
        if (*spec.pid < process::kFirstSimulatedPid) {
            object.corrupted("pid", "A simulated pid is at least " + std::to_string(process::kFirstSimulatedPid) + ".");
        }
    }
    spec.bundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    spec.name = object.decodeIfPresent<std::string>("name");
    spec.bundlePath = object.decodeIfPresent<std::string>("bundlePath");
    spec.executablePath = object.decodeIfPresent<std::string>("executablePath");
    spec.effectiveUserID = object.decodeIfPresent<std::uint32_t>("effectiveUserID");
    app.currentProcess = object.decodeIfPresent<bool>("currentProcess").value_or(false);
    if (object.contains("activationPolicy")) {
        const auto policy = object.decode<std::string>("activationPolicy");
        if (policy == "regular") {
            spec.activationPolicy = workspace::ActivationPolicy::regular;
        } else if (policy == "accessory") {
            spec.activationPolicy = workspace::ActivationPolicy::accessory;
        } else if (policy == "prohibited") {
            spec.activationPolicy = workspace::ActivationPolicy::prohibited;
        } else {
            object.corrupted("activationPolicy", "Unknown activation policy \"" + policy + "\".");
        }
    }
    spec.hidden = object.decodeIfPresent<bool>("hidden").value_or(false);
    if (object.contains("launchDelayMs")) spec.launchDelay = milliseconds(object, "launchDelayMs");
    if (object.contains("quitBehaviour")) {
        using Quit = Desktop::QuitBehaviour;
        spec.quitBehaviour = decodeChoice<Quit>(object, "quitBehaviour",
                                                {{"quits", Quit::quits},
                                                 {"refusesTerminate", Quit::refusesTerminate},
                                                 {"afterDelay", Quit::afterDelay},
                                                 {"saveSheet", Quit::saveSheet},
                                                 {"ignoresForceTerminate", Quit::ignoresForceTerminate}},
                                                "quit behaviour");
    }
    if (object.contains("quitDelayMs")) spec.quitDelay = milliseconds(object, "quitDelayMs");
    spec.terminateAnswers = object.decodeIfPresent<bool>("terminateAnswers").value_or(true);
    if (object.contains("windowsDelayMs")) spec.windowsDelay = milliseconds(object, "windowsDelayMs");
    spec.showsWindows = object.decodeIfPresent<bool>("showsWindows").value_or(true);
    spec.exitsWhileLaunching = object.decodeIfPresent<bool>("exitsWhileLaunching").value_or(false);
    app.frontmost = object.decodeIfPresent<bool>("frontmost").value_or(false);
    if (object.contains("windows")) {
        forEachElement(object.decoderFor("windows"), [&](const Decoder& window) {
            spec.windows.push_back(decodeWindow(window, context, true));
        });
    }
    if (object.contains("menuBar")) spec.menuBar = decodeNode(object.decoderFor("menuBar"), context);
    if (object.contains("applicationChildren")) {
        forEachElement(object.decoderFor("applicationChildren"), [&](const Decoder& child) {
            spec.applicationChildren.push_back(decodeNode(child, context));
        });
    }
    spec.contextMenusOnly = object.decodeIfPresent<bool>("contextMenusOnly").value_or(false);
    if (object.contains("faults")) {
        const ObjectReader faults = object.nestedObject("faults");
        faults.requireKnownKeys({"latencyMs", "nameLatencyMs", "hung", "observer", "geometrySettleMs", "activation", "frontmostWrite",
                          "hangScope", "batches", "attributes", "hitTest", "additionalWindows", "paste",
                          "relaunchAfterRead"});
        if (faults.contains("relaunchAfterRead")) {
            const ObjectReader relaunch = faults.nestedObject("relaunchAfterRead");
            relaunch.requireKnownKeys({"element", "attribute", "occurrence"});
            app.faults.relaunchAfterRead = Scene::Faults::RelaunchAfterRead{
                relaunch.decode<std::string>("element"), relaunch.decode<std::string>("attribute"),
                relaunch.decodeIfPresent<std::int64_t>("occurrence").value_or(1)};
            if (app.faults.relaunchAfterRead->occurrence < 1)
                relaunch.corrupted("occurrence", "A read is counted from 1.");
        }
        if (faults.contains("paste")) {
            using Kind = Desktop::PasteBehaviour::Kind;
            const ObjectReader paste = faults.nestedObject("paste");
            paste.requireKnownKeys({"behaviour", "delayMs"});
            app.faults.paste.kind = decodeChoice<Kind>(
                paste, "behaviour", {{"atOnce", Kind::atOnce}, {"afterDelay", Kind::afterDelay}, {"never", Kind::never}},
                "paste behaviour");
            if (paste.contains("delayMs")) app.faults.paste.delay = milliseconds(paste, "delayMs");
        }
        if (faults.contains("geometrySettleMs")) app.faults.geometrySettle = milliseconds(faults, "geometrySettleMs");
        if (faults.contains("activation")) app.faults.activation = decodeActivation(faults.nestedObject("activation"));
        if (faults.contains("frontmostWrite")) {
            using Fault = Desktop::FrontmostWriteFault;
            const ObjectReader write = faults.nestedObject("frontmostWrite");
            write.requireKnownKeys({"fault", "code"});
            app.faults.frontmostWrite =
                decodeChoice<Fault>(write, "fault",
                                    {{"none", Fault::none},
                                     {"refused", Fault::refused},
                                     {"noEffect", Fault::noEffect},
                                     {"answersErrorAndLands", Fault::answersErrorAndLands}},
                                    "AXFrontmost write fault");
            app.faults.frontmostWriteCode = write.decodeIfPresent<std::int32_t>("code").value_or(-25200);
        }
        if (faults.contains("hangScope")) {
            app.faults.hangScope = decodeChoice<HangScope>(
                faults, "hangScope",
                {{"wholeProcess", HangScope::wholeProcess}, {"accessibility", HangScope::accessibility}}, "hang scope");
        }
        if (faults.contains("batches")) {
            using Values = BatchFault::Values;
            const ObjectReader batches = faults.nestedObject("batches");
            for (const auto& attribute : batches.allKeys()) {
                const ObjectReader batch = batches.nestedObject(attribute);
                batch.requireKnownKeys({"code", "values"});
                BatchFault fault{batch.decodeIfPresent<std::int32_t>("code").value_or(0), Values::none};
                if (batch.contains("values")) {
                    fault.values = decodeChoice<Values>(
                        batch, "values", {{"none", Values::none}, {"all", Values::all}, {"oneShort", Values::oneShort}},
                        "batch values");
                }
                app.faults.batches[attribute] = fault;
            }
        }
        if (faults.contains("attributes")) app.faults.attributes = decodeAttributeFaults(faults.nestedObject("attributes"));
        app.faults.hitTest = faults.decodeIfPresent<std::int32_t>("hitTest");
        if (faults.contains("additionalWindows")) {
            forEachElement(faults.decoderFor("additionalWindows"),
                           [&](const Decoder& item) { app.faults.additionalWindows.push_back(decodeElementName(item)); });
        }
        if (faults.contains("latencyMs")) app.faults.latency = milliseconds(faults, "latencyMs");
        if (faults.contains("nameLatencyMs")) app.faults.nameLatency = milliseconds(faults, "nameLatencyMs");
        app.faults.hung = faults.decodeIfPresent<bool>("hung").value_or(false);
        if (faults.contains("observer")) {
            const auto fault = faults.decode<std::string>("observer");
            if (fault == "none") {
                app.faults.observer = Desktop::ObserverFault::none;
            } else if (fault == "fails") {
                app.faults.observer = Desktop::ObserverFault::fails;
            } else if (fault == "succeedsWithoutObserver") {
                app.faults.observer = Desktop::ObserverFault::succeedsWithoutObserver;
            } else {
                faults.corrupted("observer", "Unknown observer fault \"" + fault + "\".");
            }
        }
    }
    return app;
}

Desktop::BundleSpec decodeBundle(const Decoder& decoder, const Context& context) {
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"path", "bundleIdentifier", "name", "executable", "executablePrefix", "documentExtensions",
                      "urlSchemes", "info", "app", "open"});
    Desktop::BundleSpec bundle;
    bundle.bundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    bundle.name = object.decodeIfPresent<std::string>("name");
    bundle.executable = object.decodeIfPresent<std::string>("executable");
    if (bundle.executable && (bundle.executable->empty() || bundle.executable->find('/') != std::string::npos ||
                              *bundle.executable == "." || *bundle.executable == "..")) {
        object.corrupted("executable", "An executable is one file name.");
    }
    bundle.executablePrefix = object.decodeIfPresent<std::string>("executablePrefix").value_or("");
    bundle.documentExtensions = object.decodeIfPresent<std::vector<std::string>>("documentExtensions").value_or(std::vector<std::string>{});
    bundle.urlSchemes = object.decodeIfPresent<std::vector<std::string>>("urlSchemes").value_or(std::vector<std::string>{});
    if (object.contains("info")) {
        const ObjectReader info = object.nestedObject("info");
        for (const auto& key : info.allKeys()) bundle.infoKeys[key] = info.decoderFor(key).value();
    }
    if (object.contains("app")) {
        const Decoder app = object.decoderFor("app");
        for (const char* key : {"pid", "frontmost", "currentProcess", "faults", "bundleIdentifier", "bundlePath",
                                "executablePath"}) {
            if (app.object().contains(key)) app.object().corrupted(key, "A bundle's application takes its identity from the bundle.");
        }
        bundle.application = decodeApp(app, context).spec;
    }
    if (object.contains("open")) {
        const ObjectReader open = object.nestedObject("open");
        open.requireKnownKeys({"failsAfterStart", "completionDelayMs"});
        bundle.openFailsAfterStart = open.decodeIfPresent<bool>("failsAfterStart").value_or(false);
        if (open.contains("completionDelayMs")) bundle.openCompletionDelay = milliseconds(open, "completionDelayMs");
    }
    return bundle;
}

void collectNames(const Desktop::NodeSpec& node, std::set<std::string>& names) {
    if (!node.name.empty()) names.insert(node.name);
    for (const auto& child : node.children) collectNames(child, names);
    // A menu is in the tree while closed too.
    for (const auto& item : node.menu) collectNames(item, names);
}

void collectNames(const Desktop::WindowSpec& window, std::set<std::string>& names) {
    if (!window.name.empty()) names.insert(window.name);
    for (const auto& child : window.children) collectNames(child, names);
    for (const auto& sheet : window.sheets) collectNames(sheet, names);
}

// The elements an application has once it runs: its windows' (sheets included) and its menu
// bar's, menus included.
std::set<std::string> elementNames(const Desktop::AppSpec& spec) {
    std::set<std::string> names;
    for (const auto& window : spec.windows) collectNames(window, names);
    if (spec.menuBar) collectNames(*spec.menuBar, names);
    for (const auto& child : spec.applicationChildren) collectNames(child, names);
    return names;
}

// Every element reference names an element of an application of the scene.
void checkReferences(const ObjectReader& scene, const std::vector<Scene::App>& apps) {
    std::map<std::string, std::set<std::string>> byApp;
    for (const auto& app : apps) {
        if (app.spec.name) byApp.emplace(*app.spec.name, elementNames(app.spec));
    }
    for (const auto& app : apps) {
        const auto own = elementNames(app.spec);
        const auto check = [&](const Scene::ElementName& name) {
            const std::set<std::string>* names = &own;
            if (name.application) {
                auto found = byApp.find(*name.application);
                if (found == byApp.end()) scene.corrupted("apps", "No application \"" + *name.application + "\".");
                names = &found->second;
            }
            if (names->count(name.element) == 0) {
                scene.corrupted("apps", "No element \"" + name.element + "\" in application \"" +
                                            name.application.value_or(app.spec.name.value_or("")) + "\".");
            }
        };
        for (const auto& reference : app.elementAttributes) {
            check({reference.element, std::nullopt});
            for (const auto& target : reference.targets) check(target);
        }
        for (const auto& window : app.faults.additionalWindows) check(window);
        if (app.faults.relaunchAfterRead) check({app.faults.relaunchAfterRead->element, std::nullopt});
        if (app.focus) check({app.focus->element, std::nullopt});
    }
}

// The window server never gives a window id twice, so a relaunched generation's windows and
// their sheets take fresh ones, as a real relaunch's do.
void forgetWindowIDs(std::vector<Desktop::WindowSpec>& windows) {
    for (auto& window : windows) {
        window.id.reset();
        forgetWindowIDs(window.sheets);
    }
}

} // namespace

Scene Scene::parse(std::string_view text, const std::optional<std::string>& directory) {
    const json::Value document = json::parse(text);
    const Decoder decoder(document, json::CoderOptions::plain());
    const ObjectReader object = decoder.object();
    object.requireKnownKeys({"displays", "pasteboards", "permissions", "screenLocked", "bundles", "windowTemplates", "apps",
                      "mainBundleIdentifier", "windowList", "spaces", "pasteboardAccessBehavior", "openPanel",
                      "privateInput", "defaultApplications", "metadataQueries", "dockPreferences",
                      "packageTypes"});
    Scene scene;
    if (object.contains("displays")) scene.displays = decodeDisplays(object, scene.displaySpaces);
    if (object.contains("pasteboards")) {
        const ObjectReader pasteboards = object.nestedObject("pasteboards");
        for (const auto& name : pasteboards.allKeys()) {
            const Decoder entry = pasteboards.decoderFor(name);
            if (entry.value().asArray() != nullptr) {
                scene.pasteboards[name] = decodeItems(entry, directory);
                continue;
            }
            const ObjectReader pasteboard = entry.object();
            pasteboard.requireKnownKeys({"items", "itemsAnswer", "typesAnswer", "refusedTypes", "externalWriter"});
            scene.pasteboards[name] =
                pasteboard.contains("items") ? decodeItems(pasteboard.decoderFor("items"), directory)
                                             : std::vector<pasteboard::PasteboardItem>{};
            scene.pasteboardFaults[name] = decodePasteboardFaults(pasteboard);
        }
    }
    if (object.contains("permissions")) {
        const ObjectReader permissions = object.nestedObject("permissions");
        permissions.requireKnownKeys({"accessibility", "screenRecording", "postEvents"});
        scene.accessibility = permissions.decodeIfPresent<bool>("accessibility");
        scene.screenRecording = permissions.decodeIfPresent<bool>("screenRecording");
        scene.postEvents = permissions.decodeIfPresent<bool>("postEvents");
    }
    scene.screenLocked = object.decodeIfPresent<bool>("screenLocked");
    if (object.contains("dockPreferences")) {
        const ObjectReader dock = object.nestedObject("dockPreferences");
        dock.requireKnownKeys({"autohide", "persistentApps", "persistentOthers"});
        const auto paths = [&](const char* key) {
            return dock.decodeIfPresent<std::vector<std::string>>(key).value_or(std::vector<std::string>{});
        };
        scene.dockPreferences = Desktop::DockPreferences{dock.decodeIfPresent<bool>("autohide"),
                                                         paths("persistentApps"), paths("persistentOthers")};
    }
    scene.pasteboardAccessBehavior = object.decodeIfPresent<std::int64_t>("pasteboardAccessBehavior");
    if (object.contains("openPanel")) {
        using Outcome = SimOpenPanel::Outcome;
        enum class Kind : std::uint8_t { cancel, choose, stayOpen };
        const ObjectReader panel = object.nestedObject("openPanel");
        panel.requireKnownKeys({"outcome", "path"});
        const Kind kind = decodeChoice<Kind>(
            panel, "outcome", {{"cancel", Kind::cancel}, {"choose", Kind::choose}, {"stayOpen", Kind::stayOpen}},
            "open-panel outcome");
        const auto path = panel.decodeIfPresent<std::string>("path");
        if ((kind == Kind::choose) != path.has_value())
            panel.corrupted("path", "Only the \"choose\" outcome has a path, and it needs one.");
        switch (kind) {
        case Kind::cancel: scene.openPanel = Outcome::cancel(); break;
        case Kind::choose: scene.openPanel = Outcome::choose(*path); break;
        case Kind::stayOpen: scene.openPanel = Outcome::stayOpen(); break;
        }
    }
    scene.mainBundleIdentifier = object.decodeIfPresent<std::string>("mainBundleIdentifier");
    if (object.contains("privateInput")) {
        const ObjectReader input = object.nestedObject("privateInput");
        input.requireKnownKeys({"windowLocation", "postToPid", "eventRecords", "eventRecordFaults"});
        Desktop::PrivateInputServices services;
        services.windowLocation = input.decodeIfPresent<bool>("windowLocation").value_or(true);
        services.postToPid = input.decodeIfPresent<bool>("postToPid").value_or(true);
        services.eventRecords = input.decodeIfPresent<bool>("eventRecords").value_or(true);
        scene.privateInput = services;
        if (input.contains("eventRecordFaults")) {
            const ObjectReader faults = input.nestedObject("eventRecordFaults");
            faults.requireKnownKeys({"postStatus", "effectDespiteStatus", "roundTripPid"});
            scene.eventRecordFaults = Desktop::EventRecordFaults{
                .postStatus = faults.decodeIfPresent<std::int32_t>("postStatus").value_or(0),
                .effectDespiteStatus = faults.decodeIfPresent<bool>("effectDespiteStatus").value_or(false),
                .roundTripPid = faults.decodeIfPresent<std::int32_t>("roundTripPid"),
            };
        }
    }
    if (object.contains("windowList")) {
        const ObjectReader list = object.nestedObject("windowList");
        list.requireKnownKeys({"minimizedWindows"});
        if (list.contains("minimizedWindows")) {
            scene.minimizedWindowsListed =
                decodeChoice<bool>(list, "minimizedWindows", {{"listed", true}, {"omitted", false}}, "minimized-window listing");
        }
    }
    if (object.contains("spaces")) {
        using Shape = Desktop::SpaceEntryShape;
        const ObjectReader spaces = object.nestedObject("spaces");
        spaces.requireKnownKeys({"entryShape", "connection", "spaceList", "faults"});
        if (spaces.contains("entryShape")) {
            scene.spaceEntryShape = decodeChoice<Shape>(spaces, "entryShape",
                                                        {{"number", Shape::number},
                                                         {"ManagedSpaceID", Shape::managedSpaceID},
                                                         {"id64", Shape::id64},
                                                         {"id", Shape::id}},
                                                        "Space entry shape");
        }
        scene.spacesConnection = spaces.decodeIfPresent<bool>("connection");
        scene.spaceList = spaces.decodeIfPresent<bool>("spaceList");
        if (spaces.contains("faults")) scene.spaceFaults = decodeSpaceFaults(spaces.nestedObject("faults"));
    }
    Context context{&scene.windowTemplates};
    if (object.contains("windowTemplates")) {
        const ObjectReader templates = object.nestedObject("windowTemplates");
        // In document order, so a template's buttons may open the templates listed before it.
        for (const auto& name : templates.allKeys()) {
            scene.windowTemplates[name] = decodeWindow(templates.decoderFor(name), context, false);
        }
    }
    if (object.contains("bundles")) {
        forEachElement(object.decoderFor("bundles"), [&](const Decoder& bundle) {
            const ObjectReader entry = bundle.object();
            auto path = entry.decode<std::string>("path");
            if (path.empty()) entry.corrupted("path", "A bundle has a path.");
            scene.bundles.emplace_back(std::move(path), decodeBundle(bundle, context));
        });
    }
    if (object.contains("defaultApplications")) {
        const ObjectReader defaults = object.nestedObject("defaultApplications");
        defaults.requireKnownKeys({"extensions", "schemes"});
        for (const auto& [key, target] : {std::pair{"extensions", &scene.defaultApplicationsByExtension},
                                          std::pair{"schemes", &scene.defaultApplicationsByScheme}}) {
            if (!defaults.contains(key)) continue;
            const ObjectReader map = defaults.nestedObject(key);
            for (const auto& name : map.allKeys()) (*target)[name] = map.decode<std::string>(name);
        }
    }
    scene.packageTypes =
        object.decodeIfPresent<std::vector<std::string>>("packageTypes").value_or(std::vector<std::string>{});
    for (const auto& type : scene.packageTypes) {
        if (type.empty() || type.find('.') != std::string::npos || type.find('/') != std::string::npos)
            object.corrupted("packageTypes", "A package type is a file-name extension without a dot.");
    }
    if (object.contains("metadataQueries")) {
        const ObjectReader queries = object.nestedObject("metadataQueries");
        queries.requireKnownKeys({"gatheringDelayMs", "gatheringEnds", "startFails", "leadingNonItem", "leadingItemWithoutPath"});
        Desktop::MetadataQueryBehaviour behaviour;
        if (queries.contains("gatheringDelayMs")) behaviour.gatheringDelay = milliseconds(queries, "gatheringDelayMs");
        behaviour.gatheringEnds = queries.decodeIfPresent<bool>("gatheringEnds").value_or(true);
        behaviour.startFails = queries.decodeIfPresent<bool>("startFails").value_or(false);
        behaviour.leadingNonItem = queries.decodeIfPresent<bool>("leadingNonItem").value_or(false);
        behaviour.leadingItemWithoutPath = queries.decodeIfPresent<bool>("leadingItemWithoutPath").value_or(false);
        scene.metadataQueries = behaviour;
    }
    std::set<std::int32_t> pids;
    std::set<std::uint32_t> windowIDs;
    std::int64_t currentProcesses = 0;
    if (object.contains("apps")) {
        forEachElement(object.decoderFor("apps"), [&](const Decoder& appDecoder) {
            App app = decodeApp(appDecoder, context);
            if (app.spec.pid && !pids.insert(*app.spec.pid).second) {
                appDecoder.object().corrupted("pid", "The pid " + std::to_string(*app.spec.pid) + " is used twice.");
            }
            for (const auto& window : app.spec.windows) {
                if (window.id && !windowIDs.insert(*window.id).second) {
                    appDecoder.object().corrupted("windows",
                                                  "The window id " + std::to_string(*window.id) + " is used twice.");
                }
                for (std::uint64_t space : window.spaces) {
                    const bool known = std::any_of(scene.displaySpaces.begin(), scene.displaySpaces.end(), [&](const auto& entry) {
                        const auto& spaces = entry.second.spaces;
                        return std::any_of(spaces.begin(), spaces.end(), [&](const auto& s) { return s.id == space; });
                    });
                    if (!known) {
                        appDecoder.object().corrupted("windows", "No display of the scene has the Space " + std::to_string(space) + ".");
                    }
                }
            }
            if (app.currentProcess && ++currentProcesses > 1) {
                appDecoder.object().corrupted("currentProcess", "Only one app is the current process.");
            }
            scene.apps.push_back(std::move(app));
        });
        checkReferences(object, scene.apps);
    }
    return scene;
}

namespace {

// The whole text of the file at `path`, through links; a folder, or a file that cannot be opened
// or read, fails with the call's error.
std::string sceneFileText(const std::string& path) {
    const fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw PosixError::fromErrno("open", path);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        throw PosixError::fromErrno("fstat", path);
    if (S_ISDIR(status.st_mode))
        throw PosixError(EISDIR, "read", path);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return text;
        } else if (errno != EINTR) {
            throw PosixError::fromErrno("read", path);
        }
    }
}

} // namespace

Scene Scene::load(const std::string& path) {
    std::string text;
    try {
        text = sceneFileText(path);
    } catch (const PosixError& error) {
        const char* reason = strerrordesc_np(error.errorNumber());
        throw LoadError("The scene " + path + " cannot be read: " + (reason != nullptr ? reason : "error") +
                        " (" + error.symbol() + ").");
    }
    const std::string directory = fs::deletingLastPathComponent(fs::resolvingSymlinksInPath(path));
    try {
        Scene scene = parse(text, directory);
        scene.directory = directory;
        return scene;
    } catch (const json::DecodingError& error) {
        if (const auto& broken = error.underlyingError())
            throw LoadError("The scene " + path + " is not valid JSON: " + *broken +
                            (broken->ends_with('.') ? "" : "."));
        const std::string at = json::memberPathText(error.codingPath());
        throw LoadError("The scene " + path + " cannot be used " +
                        (at.empty() ? std::string("at its top") : "at \"" + at + "\"") + ": " +
                        error.debugDescription());
    }
}

std::string Scene::placed(const std::string& path, const std::optional<std::string>& bundleRoot) const {
    if (!path.starts_with('/')) return fs::standardizedPath(fs::join(directory.value_or("."), path));
    return bundleRoot ? fs::standardizedPath(*bundleRoot + path) : path;
}

void Scene::applyFaults(Desktop& desktop, const std::vector<std::int32_t>& pids) const {
    std::map<std::string, std::int32_t> byName;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].spec.name) byName.emplace(*apps[i].spec.name, pids[i]);
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const App& app = apps[i];
        const std::int32_t pid = pids[i];
        const auto resolve = [&](const ElementName& name) {
            const auto element = desktop.element(name.application ? byName.at(*name.application) : pid, name.element);
            PLATFORM_PRECONDITION(element.has_value(), "a scene's element reference names a running element");
            return *element;
        };
        for (const auto& reference : app.elementAttributes) {
            Value::Array targets;
            for (const auto& target : reference.targets) targets.push_back(Value::element(resolve(target)));
            desktop.setAttribute(resolve({reference.element, std::nullopt}), reference.attribute,
                                 reference.list ? Value::array(std::move(targets)) : targets.front());
        }
        const auto& faults = app.faults;
        if (faults.hangScope != HangScope::wholeProcess) desktop.setHangScope(pid, faults.hangScope);
        for (const auto& [attribute, fault] : faults.batches) desktop.setBatchFault(pid, attribute, fault);
        for (const auto& [attribute, fault] : faults.attributes) {
            desktop.setAttributeFault(ax::ElementRef::application(pid), attribute, fault);
        }
        if (faults.hitTest) desktop.setHitTestFault(pid, faults.hitTest);
        std::vector<ax::ElementRef> windows;
        for (const auto& window : faults.additionalWindows) windows.push_back(resolve(window));
        if (!windows.empty()) desktop.setAdditionalWindows(pid, std::move(windows));

        for (const auto& [element, text] : app.drawnTexts) desktop.setDrawnText(resolve({element, std::nullopt}), text);
        for (const auto& move : app.captureMoves) {
            const auto windowID = desktop.windowID(pid, move.window);
            PLATFORM_PRECONDITION(windowID.has_value(), "a scene's moving window is one of its application's windows");
            desktop.moveWindowDuringCaptures(*windowID, move.by, move.captures);
        }
    }
}

std::vector<std::int32_t> Scene::apply(Desktop& desktop) const { return apply(desktop, std::nullopt); }

void Scene::applyBundles(Desktop& desktop, const std::optional<std::string>& bundleRoot) const {
    if (bundleRoot) desktop.setBundleRoot(*bundleRoot);
    for (const auto& [path, bundle] : bundles) {
        const std::string where = placed(path, bundleRoot);
        if (!path.starts_with('/')) {
            // Shipped beside the scene: the bundle's own dictionary fills in what the scene leaves out.
            Desktop::BundleSpec spec = bundle;
            if (const auto shipped = platform::Bundle::make(where); shipped && shipped->infoDictionary()) {
                const Value& info = *shipped->infoDictionary();
                const auto text = [&](const char* key) -> std::optional<std::string> {
                    const Value* value = info.find(key);
                    return value != nullptr && value->stringValue() != nullptr ? std::optional(*value->stringValue()) : std::nullopt;
                };
                const auto lists = [&](const char* key, const char* inner) {
                    std::vector<std::string> out;
                    const Value* types = info.find(key);
                    if (types == nullptr || types->arrayValue() == nullptr) return out;
                    for (const Value& type : *types->arrayValue()) {
                        const Value* entries = type.find(inner);
                        if (entries == nullptr || entries->arrayValue() == nullptr) continue;
                        for (const Value& entry : *entries->arrayValue()) {
                            if (entry.stringValue() != nullptr) out.push_back(*entry.stringValue());
                        }
                    }
                    return out;
                };
                if (!spec.bundleIdentifier) spec.bundleIdentifier = text("CFBundleIdentifier");
                if (!spec.name) spec.name = text("CFBundleName");
                if (!spec.executable) spec.executable = text("CFBundleExecutable");
                if (spec.documentExtensions.empty()) spec.documentExtensions = lists("CFBundleDocumentTypes", "CFBundleTypeExtensions");
                if (spec.urlSchemes.empty()) spec.urlSchemes = lists("CFBundleURLTypes", "CFBundleURLSchemes");
            }
            desktop.addBundle(where, std::move(spec));
        } else if (bundleRoot) {
            desktop.makeBundle(where, bundle);
        } else {
            desktop.addBundle(where, bundle);
        }
    }
    for (const auto& [extension, path] : defaultApplicationsByExtension) {
        desktop.setDefaultApplicationForExtension(extension, placed(path, bundleRoot));
    }
    for (const auto& [scheme, path] : defaultApplicationsByScheme) {
        desktop.setDefaultApplicationForScheme(scheme, placed(path, bundleRoot));
    }
    if (metadataQueries) desktop.setMetadataQueryBehaviour(*metadataQueries);
    for (const auto& type : packageTypes) desktop.registerPackageType(type);
}

std::vector<std::int32_t> Scene::apply(Desktop& desktop, const std::optional<std::string>& bundleRoot) const {
    if (displays) desktop.displays()->configure(*displays);
    for (const auto& [name, items] : pasteboards) {
        const auto pasteboard = desktop.pasteboards()->simulated(name);
        pasteboard->clearContents();
        pasteboard->writeItems(items);
    }
    for (const auto& [name, faults] : pasteboardFaults) desktop.pasteboards()->simulated(name)->setFaults(faults);
    if (accessibility) desktop.setAccessibilityTrusted(*accessibility);
    if (screenRecording) desktop.setScreenRecordingAllowed(*screenRecording);
    if (postEvents) desktop.setPostEventAllowed(*postEvents);
    if (screenLocked) desktop.setScreenLocked(*screenLocked);
    if (dockPreferences) desktop.setDockPreferences(*dockPreferences);
    if (pasteboardAccessBehavior) {
        desktop.pasteboards()->simulated(pasteboard::generalPasteboardName)->setAccessBehavior(*pasteboardAccessBehavior);
    }
    if (openPanel) desktop.openPanels()->setDefaultOutcome(*openPanel);
    if (minimizedWindowsListed) desktop.setMinimizedWindowsListed(*minimizedWindowsListed);
    if (spaceEntryShape) desktop.setSpaceEntryShape(*spaceEntryShape);
    if (spacesConnection) desktop.setSpacesConnectionAvailable(*spacesConnection);
    if (spaceList) desktop.setSpaceListAvailable(*spaceList);
    for (const auto& [display, entry] : displaySpaces) desktop.setSpaces(display, entry.spaces, entry.current);
    if (spaceFaults) desktop.setSpaceFaults(*spaceFaults);
    applyBundles(desktop, bundleRoot);
    if (mainBundleIdentifier) desktop.setMainBundleIdentifier(*mainBundleIdentifier);
    if (privateInput) desktop.setPrivateInputServices(*privateInput);
    if (eventRecordFaults) desktop.setEventRecordFaults(*eventRecordFaults);
    std::vector<std::int32_t> pids;
    std::optional<std::int32_t> front;
    for (const auto& app : apps) {
        Desktop::AppSpec spec = app.spec;
        if (spec.bundlePath && (bundleRoot || !spec.bundlePath->starts_with('/'))) spec.bundlePath = placed(*spec.bundlePath, bundleRoot);
        if (spec.executablePath && (bundleRoot || !spec.executablePath->starts_with('/'))) {
            spec.executablePath = placed(*spec.executablePath, bundleRoot);
        }
        // The Dock is started again by its restart.
        const bool dock = spec.bundleIdentifier == std::optional<std::string>("com.apple.dock");
        Desktop::AppSpec again = spec;
        const std::int32_t pid = dock ? desktop.launchDock(std::move(spec)) : desktop.launch(std::move(spec));
        pids.push_back(pid);
        if (const auto& relaunch = app.faults.relaunchAfterRead) {
            const auto element = desktop.element(pid, relaunch->element);
            PLATFORM_PRECONDITION(element.has_value(), "a scene's relaunch names a running element");
            again.pid = pid;
            forgetWindowIDs(again.windows);
            desktop.afterAttributeRead(*element, relaunch->attribute, relaunch->occurrence,
                                       [&desktop, pid, again = std::move(again)] {
                                           desktop.quit(pid);
                                           (void)desktop.launch(again);
                                       });
        }
        if (app.faults.latency > std::chrono::nanoseconds::zero()) desktop.setLatency(pid, app.faults.latency);
        if (app.faults.nameLatency > std::chrono::nanoseconds::zero())
            desktop.setNameLatency(pid, app.faults.nameLatency);
        if (app.faults.observer != Desktop::ObserverFault::none) desktop.setObserverFault(pid, app.faults.observer);
        if (app.frontmost) front = pid;
        if (app.currentProcess) desktop.setCurrentProcess(pid);
    }
    applyFaults(desktop, pids);
    if (front) desktop.activate(*front);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto& focus = apps[i].focus;
        if (!focus) continue;
        const auto element = desktop.element(pids[i], focus->element);
        PLATFORM_PRECONDITION(element.has_value(), "a scene's focused element names a running element");
        desktop.setFocusedElement(*element, focus->selection);
    }
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].filePanel) desktop.openFilePanel(pids[i], *apps[i].filePanel);
    }
    // Activation faults after the scene's own activation, which is no request of the application.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const Faults& faults = apps[i].faults;
        if (faults.geometrySettle > std::chrono::nanoseconds::zero()) desktop.setGeometrySettle(pids[i], faults.geometrySettle);
        desktop.setActivationFault(pids[i], faults.activation);
        desktop.setFrontmostWriteFault(pids[i], faults.frontmostWrite, faults.frontmostWriteCode);
        desktop.setPasteBehaviour(pids[i], faults.paste);
    }
    // Hangs last, so that activating the front-most application above does not wait on one.
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (apps[i].faults.hung) desktop.setHung(pids[i], true);
    }
    return pids;
}

} // namespace platform::sim
