/*
 * Implements an immutable dynamic value as a shared pointer to one const variant, so copying a
 * value copies only a pointer. The factories wrap their argument in a payload and pass it through
 * store(); nothing here writes to it afterwards, which lets threads read the same object without a
 * lock. Readers pick out one alternative and return nothing for another kind. Equality and hash()
 * walk the same alternatives and must be changed together, since values that compare equal have to
 * hash alike. The registry of opaque type identifiers is shared by all threads and guarded by its
 * own mutex.
 */
#include "Platform/Desktop/Value.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <mutex>
#include <variant>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace platform {

namespace {

// Keeps the number in the form it was created with: integer(1), unsignedInteger(1) and real(1.0)
// hold three different alternatives. numbersEqual and hashNumber bridge the difference, and
// isRealNumber exposes it.
struct ValueNumber {
    std::variant<std::int64_t, std::uint64_t, double> value;
};
// Text, attributed text and URLs each get a struct of their own although all three hold one
// string. The payload variant selects by type, so bare strings would make the three kinds
// indistinguishable.
struct ValueText {
    std::string text;
};
struct ValueAttributedText {
    std::string text;
};
struct ValueUrl {
    std::string text;
};
struct ValueOpaque {
    std::string description;
    // Stored at creation, so typeID() later needs neither the registry nor its lock.
    Value::TypeID typeID;
};

// Built-in kinds take identifiers 1 to 12 from kKindNames, so opaque ones start well above them.
// The table must stay shorter than this number or the two ranges would overlap.
constexpr Value::TypeID kFirstOpaqueTypeID = 100;

// The two maps are inverses of each other and are read and extended under the one mutex. Entries
// are never removed, which keeps an identifier valid for the life of the process.
struct ValueTypeRegistry {
    std::mutex mutex;
    // The transparent comparator lets find() take a string_view without building a string first.
    std::map<std::string, Value::TypeID, std::less<>> byDescription;
    std::map<Value::TypeID, std::string> byID;
};

ValueTypeRegistry& valueTypeRegistry() {
    static auto* registry = new ValueTypeRegistry(); // never destroyed: detached threads may reach it
    return *registry;
}

} // namespace

// The active alternative is the value's kind, and operator== compares variant indexes on that
// basis. A new alternative needs a case in kind() and hash(), which have no catch-all and fail to
// compile without one. operator== would still compile and quietly treat separately made values of
// it as unequal through its generic case.
struct Value::Storage {
    std::variant<std::monostate, bool, ValueNumber, ValueText, ValueAttributedText, Array, Dictionary, Bytes, Date, ValueUrl, ValueBox,
                 ax::ElementRef, ValueOpaque>
        payload;
};

namespace {
// The exact type of the payload picks the variant alternative, so a string has to arrive wrapped
// as ValueText, ValueAttributedText or ValueUrl.
template <typename T>
std::shared_ptr<const Value::Storage> store(T payload) {
    return std::make_shared<const Value::Storage>(Value::Storage{std::move(payload)});
}

// One null object serves the default constructor, so making a null allocates nothing after the
// first time and two nulls share storage. It is never destroyed, so values made during program
// exit still find it.
const std::shared_ptr<const Value::Storage>& nullStorage() {
    static const auto* storage = new std::shared_ptr<const Value::Storage>(store(std::monostate{}));
    return *storage;
}
} // namespace

Value::Value() : storage_(nullStorage()) {}

Value Value::boolean(bool value) { return Value(store(value)); }
Value Value::integer(std::int64_t value) { return Value(store(ValueNumber{value})); }
Value Value::unsignedInteger(std::uint64_t value) { return Value(store(ValueNumber{value})); }
Value Value::real(double value) { return Value(store(ValueNumber{value})); }
Value Value::string(std::string text) { return Value(store(ValueText{std::move(text)})); }
Value Value::attributedString(std::string plainText) { return Value(store(ValueAttributedText{std::move(plainText)})); }
Value Value::array(Array items) { return Value(store(std::move(items))); }

// Rebuilds the list with unique keys, which operator== relies on. Example: {1: "one", "k": true,
// 1.0: "uno"} becomes {1: "uno", "k": true}, because 1.0 equals 1; the entry keeps the place and
// the key of its first appearance. Each entry is searched for among the earlier ones, so the cost
// grows with the square of the size.
Value Value::dictionary(Dictionary entries) {
    Dictionary unique;
    unique.reserve(entries.size());
    for (auto& entry : entries) {
        auto existing = std::find_if(unique.begin(), unique.end(), [&](const auto& e) { return e.first == entry.first; });
        if (existing != unique.end()) {
            existing->second = std::move(entry.second);
        } else {
            unique.push_back(std::move(entry));
        }
    }
    return Value(store(std::move(unique)));
}

Value Value::data(Bytes bytes) { return Value(store(std::move(bytes))); }
Value Value::date(Date instant) { return Value(store(instant)); }
Value Value::url(std::string text) { return Value(store(ValueUrl{std::move(text)})); }
Value Value::box(ValueBox box) { return Value(store(box)); }
Value Value::element(ax::ElementRef element) { return Value(store(std::move(element))); }

Value Value::opaque(std::string typeDescription) {
    // Look the identifier up before the description is moved into the payload; after the move its
    // content is unspecified.
    const TypeID id = opaqueTypeID(typeDescription);
    return Value(store(ValueOpaque{std::move(typeDescription), id}));
}

Value::Kind Value::kind() const {
    return std::visit(Overloaded{
                          [](const std::monostate&) { return Kind::null; },
                          [](const bool&) { return Kind::boolean; },
                          [](const ValueNumber&) { return Kind::number; },
                          [](const ValueText&) { return Kind::string; },
                          [](const ValueAttributedText&) { return Kind::attributedString; },
                          [](const Array&) { return Kind::array; },
                          [](const Dictionary&) { return Kind::dictionary; },
                          [](const Bytes&) { return Kind::data; },
                          [](const Date&) { return Kind::date; },
                          [](const ValueUrl&) { return Kind::url; },
                          [](const ValueBox&) { return Kind::box; },
                          [](const ax::ElementRef&) { return Kind::element; },
                          [](const ValueOpaque&) { return Kind::opaque; },
                      },
                      storage_->payload);
}

namespace {
// Row order matters: moving a row changes the identifiers typeIDOf returns, and typeIDDescription
// indexes the table by identifier minus one.
struct KindName {
    Value::Kind kind;
    const char* description;
};
// The type identifiers of the built-in kinds are their position in this table plus one.
constexpr KindName kKindNames[] = {
    {Value::Kind::null, "CFNull"},
    {Value::Kind::boolean, "CFBoolean"},
    {Value::Kind::number, "CFNumber"},
    {Value::Kind::string, "CFString"},
    {Value::Kind::attributedString, "CFAttributedString"},
    {Value::Kind::array, "CFArray"},
    {Value::Kind::dictionary, "CFDictionary"},
    {Value::Kind::data, "CFData"},
    {Value::Kind::date, "CFDate"},
    {Value::Kind::url, "CFURL"},
    {Value::Kind::box, "AXValue"},
    {Value::Kind::element, "AXUIElement"},
};
} // namespace

// Searches the table instead of casting the enum, so identifiers follow the table: null gives 1
// and element gives 12.
Value::TypeID Value::typeIDOf(Kind kind) {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
        if (kKindNames[i].kind == kind) return i + 1;
    }
    return 0; // opaque values carry their own identifier
}

// Gives the same identifier for the same description throughout the process, registering it on
// first use. Lookup and insertion happen under one lock, so two threads naming a new type at once
// cannot both assign a number. Numbers follow the order of registration and may differ between
// runs.
Value::TypeID Value::opaqueTypeID(std::string_view typeDescription) {
    auto& registry = valueTypeRegistry();
    std::lock_guard lock(registry.mutex);
    if (auto it = registry.byDescription.find(typeDescription); it != registry.byDescription.end()) return it->second;
    // Since nothing is erased, the map's size is the count of identifiers already given out: the
    // first type gets 100, the second 101.
    const TypeID id = kFirstOpaqueTypeID + registry.byID.size();
    registry.byDescription.emplace(std::string(typeDescription), id);
    registry.byID.emplace(id, std::string(typeDescription));
    return id;
}

std::optional<std::string> Value::typeIDDescription(TypeID typeID) {
    // Identifier 1 reads row 0 and 12 reads row 11. The lower bound keeps 0, which typeIDOf gives
    // for opaque, from wrapping in the subtraction. Built-in kinds are answered without the lock.
    if (typeID >= 1 && typeID <= std::size(kKindNames)) return kKindNames[typeID - 1].description;
    auto& registry = valueTypeRegistry();
    std::lock_guard lock(registry.mutex);
    // The text is copied into the result while the lock is still held.
    if (auto it = registry.byID.find(typeID); it != registry.byID.end()) return it->second;
    return std::nullopt;
}

Value::TypeID Value::typeID() const {
    // An opaque value has to answer first, since its kind alone would map to 0.
    if (const auto* opaque = std::get_if<ValueOpaque>(&storage_->payload)) return opaque->typeID;
    return typeIDOf(kind());
}

std::optional<bool> Value::boolValue() const {
    if (const auto* b = std::get_if<bool>(&storage_->payload)) return *b;
    return std::nullopt;
}

// Refuses instead of rounding or wrapping: 3.0 reads as 3, while 2.5, NaN and an unsigned 2^63
// give nothing. A boolean is not a number here and gives nothing either.
std::optional<std::int64_t> Value::int64Value() const {
    const auto* number = std::get_if<ValueNumber>(&storage_->payload);
    if (number == nullptr) return std::nullopt;
    return std::visit(Overloaded{
                          [](std::int64_t v) -> std::optional<std::int64_t> { return v; },
                          [](std::uint64_t v) { return narrow<std::int64_t>(v); },
                          [](double v) { return exactInteger<std::int64_t>(v); },
                      },
                      number->value);
}

// Negative numbers are refused: -5 gives nothing, where a plain cast would give
// 18446744073709551611.
std::optional<std::uint64_t> Value::uint64Value() const {
    const auto* number = std::get_if<ValueNumber>(&storage_->payload);
    if (number == nullptr) return std::nullopt;
    return std::visit(Overloaded{
                          [](std::int64_t v) { return narrow<std::uint64_t>(v); },
                          [](std::uint64_t v) -> std::optional<std::uint64_t> { return v; },
                          [](double v) { return exactInteger<std::uint64_t>(v); },
                      },
                      number->value);
}

// Unlike the integer readers this one may round. A double has 53 significant bits, so the unsigned
// maximum 2^64-1 reads as 2^64.
std::optional<double> Value::doubleValue() const {
    const auto* number = std::get_if<ValueNumber>(&storage_->payload);
    if (number == nullptr) return std::nullopt;
    return std::visit([](auto v) { return static_cast<double>(v); }, number->value);
}

// Reports the storage form, not the value: real(1.0) gives true, while integer(1), which equals
// it, gives false.
bool Value::isRealNumber() const {
    const auto* number = std::get_if<ValueNumber>(&storage_->payload);
    return number != nullptr && std::holds_alternative<double>(number->value);
}

// The pointer leads into the shared storage and stays valid as long as some copy of this value
// lives; the other pointer readers and find() work the same way. Attributed strings and URLs give
// null here.
const std::string* Value::stringValue() const {
    const auto* text = std::get_if<ValueText>(&storage_->payload);
    return text != nullptr ? &text->text : nullptr;
}

const std::string* Value::attributedStringText() const {
    const auto* text = std::get_if<ValueAttributedText>(&storage_->payload);
    return text != nullptr ? &text->text : nullptr;
}

const Value::Array* Value::arrayValue() const { return std::get_if<Array>(&storage_->payload); }
const Value::Dictionary* Value::dictionaryValue() const { return std::get_if<Dictionary>(&storage_->payload); }
const Bytes* Value::dataValue() const { return std::get_if<Bytes>(&storage_->payload); }

std::optional<Date> Value::dateValue() const {
    if (const auto* date = std::get_if<Date>(&storage_->payload)) return *date;
    return std::nullopt;
}

const std::string* Value::urlValue() const {
    const auto* url = std::get_if<ValueUrl>(&storage_->payload);
    return url != nullptr ? &url->text : nullptr;
}

const ValueBox* Value::boxValue() const { return std::get_if<ValueBox>(&storage_->payload); }
const ax::ElementRef* Value::elementValue() const { return std::get_if<ax::ElementRef>(&storage_->payload); }

const std::string* Value::opaqueTypeDescription() const {
    const auto* opaque = std::get_if<ValueOpaque>(&storage_->payload);
    return opaque != nullptr ? &opaque->description : nullptr;
}

// Scans in entry order with operator==, so real(1.0) finds an entry stored under integer(1). A key
// that is present with the null value gives a pointer to that value, which differs from the null
// pointer for an absent key.
const Value* Value::find(const Value& key) const {
    const auto* entries = dictionaryValue();
    if (entries == nullptr) return nullptr;
    for (const auto& [k, v] : *entries) {
        if (k == key) return &v;
    }
    return nullptr;
}

// Compares the text directly, which spares building a Value for the key. Only string keys can
// match: a URL or attributed-string key with the same characters is passed over.
const Value* Value::find(std::string_view key) const {
    const auto* entries = dictionaryValue();
    if (entries == nullptr) return nullptr;
    for (const auto& [k, v] : *entries) {
        if (const auto* text = k.stringValue(); text != nullptr && *text == key) return &v;
    }
    return nullptr;
}

namespace {

// An integer and a real are compared as exact integers, because as doubles 2^53+1 would round to
// 2^53 and wrongly equal real(2^53). When the real is no exact integer in range, exactInteger
// gives an empty optional, which equals no number. Signed against unsigned goes through cmp_equal,
// so -1 does not equal the unsigned maximum with the same bits.
bool numbersEqual(const ValueNumber& a, const ValueNumber& b) {
    return std::visit(Overloaded{
                          [](double x, double y) { return x == y; },
                          [](double x, std::int64_t y) { return exactInteger<std::int64_t>(x) == y; },
                          [](double x, std::uint64_t y) { return exactInteger<std::uint64_t>(x) == y; },
                          [](std::int64_t x, double y) { return exactInteger<std::int64_t>(y) == x; },
                          [](std::uint64_t x, double y) { return exactInteger<std::uint64_t>(y) == x; },
                          [](auto x, auto y) { return std::cmp_equal(x, y); },
                      },
                      a.value, b.value);
}

// Folds a value into a running hash. The result depends on the order of the calls, so a container
// without order cannot chain it over its entries. Overflow is harmless because unsigned arithmetic
// wraps.
std::uint64_t mix(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::uint64_t hashNumber(const ValueNumber& number) {
    // Equal numbers must hash alike whatever their storage: hash the exact integer when there
    // is one, the bits of the real otherwise.
    return std::visit(Overloaded{
                          [](std::int64_t v) { return mix(1, static_cast<std::uint64_t>(v)); },
                          [](std::uint64_t v) {
                              // Values up to 2^63-1 take the signed form, so unsignedInteger(1)
                              // hashes like integer(1). Larger ones use seed 2, as the real case
                              // does.
                              if (auto s = narrow<std::int64_t>(v)) return mix(1, static_cast<std::uint64_t>(*s));
                              return mix(2, v);
                          },
                          [](double v) {
                              // Tries the forms in the same order as the integer cases: 1.0 ends
                              // in mix(1, 1) like integer(1), and 2^63 ends in mix(2, 2^63) like
                              // its unsigned form. Changing a seed in one case alone would split
                              // equal numbers.
                              if (auto s = exactInteger<std::int64_t>(v)) return mix(1, static_cast<std::uint64_t>(*s));
                              if (auto u = exactInteger<std::uint64_t>(v)) return mix(2, *u);
                              return mix(3, std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v));
                          },
                      },
                      number.value);
}

// 0.0 and -0.0 compare equal but differ in the sign bit, so both are hashed as 0.0.
std::uint64_t hashDouble(double v) { return std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v); }

// Starts from the box type, so a point (1, 2) and a size (1, 2) begin apart. So do an illegal box
// and an unreadable error, which both carry an empty payload.
std::uint64_t hashBox(const ValueBox& box) {
    std::uint64_t h = mix(0xb0, static_cast<std::uint64_t>(box.type()));
    return std::visit(Overloaded{
                          [&](const std::monostate&) { return h; },
                          [&](const Point& p) { return mix(mix(h, hashDouble(p.x)), hashDouble(p.y)); },
                          [&](const Size& s) { return mix(mix(h, hashDouble(s.width)), hashDouble(s.height)); },
                          [&](const Rect& r) {
                              // Two rectangles with the same standardized form get the same hash,
                              // however their origin and size were written.
                              const Rect s = r.standardized();
                              return mix(mix(mix(mix(h, hashDouble(s.origin.x)), hashDouble(s.origin.y)),
                                             hashDouble(s.size.width)),
                                         hashDouble(s.size.height));
                          },
                          [&](const Range& r) {
                              return mix(mix(h, static_cast<std::uint64_t>(r.location)), static_cast<std::uint64_t>(r.length));
                          },
                          [&](std::int32_t code) { return mix(h, static_cast<std::uint64_t>(code)); },
                      },
                      box.payload());
}

} // namespace

bool operator==(const Value& a, const Value& b) {
    // Shared storage settles the matter before the payload is looked at. Opaque values depend on
    // this, as their own case returns false. It also makes a NaN equal to its copies, while two
    // separately made NaNs are unequal.
    if (a.storage_ == b.storage_) return true;
    const auto& pa = a.storage_->payload;
    const auto& pb = b.storage_->payload;
    // Different alternatives are different kinds, which is why true does not equal 1. Past this
    // point the visit meets two payloads of the same type; its generic last case is there because
    // std::visit must compile for mixed pairs too.
    if (pa.index() != pb.index()) return false;
    return std::visit(Overloaded{
                          [](const std::monostate&, const std::monostate&) { return true; },
                          [](bool x, bool y) { return x == y; },
                          [](const ValueNumber& x, const ValueNumber& y) { return numbersEqual(x, y); },
                          [](const ValueText& x, const ValueText& y) { return x.text == y.text; },
                          [](const ValueAttributedText& x, const ValueAttributedText& y) { return x.text == y.text; },
                          [](const Value::Array& x, const Value::Array& y) { return x == y; },
                          [](const Value::Dictionary& x, const Value::Dictionary& y) {
                              // With equal sizes and unique keys it is enough to find each entry
                              // of x in y, as y then has no room for an extra one. Without this
                              // check {"k": true} would equal {"k": true, 1: "uno"}.
                              if (x.size() != y.size()) return false;
                              return std::all_of(x.begin(), x.end(), [&](const auto& entry) {
                                  return std::any_of(y.begin(), y.end(), [&](const auto& other) {
                                      return other.first == entry.first && other.second == entry.second;
                                  });
                              });
                          },
                          [](const Bytes& x, const Bytes& y) { return x == y; },
                          [](const Date& x, const Date& y) { return x == y; },
                          [](const ValueUrl& x, const ValueUrl& y) { return x.text == y.text; },
                          [](const ValueBox& x, const ValueBox& y) { return x == y; },
                          [](const ax::ElementRef& x, const ax::ElementRef& y) { return x == y; },
                          [](const ValueOpaque&, const ValueOpaque&) { return false; }, // identity was checked above
                          [](const auto&, const auto&) { return false; },
                      },
                      pa, pb);
}

// Follows operator== case by case. The result is meant for use within one process: opaque values
// hash the address of their storage, and text goes through std::hash, so it should not be saved.
std::uint64_t Value::hash() const {
    // Seeding with the kind makes the string "a" and the URL "a" start apart. Opaque values get 0
    // here.
    const std::uint64_t tag = typeIDOf(kind());
    return std::visit(Overloaded{
                          [&](const std::monostate&) { return mix(tag, 0); },
                          [&](bool b) { return mix(tag, b ? 1 : 0); },
                          [&](const ValueNumber& n) { return mix(tag, hashNumber(n)); },
                          [&](const ValueText& t) { return mix(tag, std::hash<std::string>{}(t.text)); },
                          [&](const ValueAttributedText& t) { return mix(tag, std::hash<std::string>{}(t.text)); },
                          [&](const Array& items) {
                              // Chaining makes position count, as it does in array equality: [1,
                              // 2] and [2, 1] take different steps.
                              std::uint64_t h = mix(tag, items.size());
                              for (const auto& item : items) h = mix(h, item.hash());
                              return h;
                          },
                          [&](const Dictionary& entries) {
                              // Order-independent, as equality is.
                              std::uint64_t sum = 0;
                              // Mixing each key with its value first keeps the pairs together.
                              // Summing keys and values separately would give {"a": 1, "b": 2} and
                              // {"a": 2, "b": 1} the same total.
                              for (const auto& [k, v] : entries) sum += mix(k.hash(), v.hash());
                              return mix(mix(tag, entries.size()), sum);
                          },
                          [&](const Bytes& bytes) {
                              return mix(tag, std::hash<std::string_view>{}(std::string_view(
                                                  reinterpret_cast<const char*>(bytes.data()), bytes.size())));
                          },
                          [&](const Date& d) { return mix(tag, hashDouble(d.timeIntervalSinceReferenceDate())); },
                          [&](const ValueUrl& u) { return mix(tag, std::hash<std::string>{}(u.text)); },
                          [&](const ValueBox& b) { return mix(tag, hashBox(b)); },
                          [&](const ax::ElementRef& e) { return mix(tag, e.hash()); },
                          [&](const ValueOpaque&) { return mix(tag, reinterpret_cast<std::uintptr_t>(storage_.get())); },
                      },
                      storage_->payload);
}

} // namespace platform
