// Feeds arbitrary text to the TOML document store. A parse error is fine;
// anything else that goes wrong is a crash:
// - an unchanged document must be written back byte for byte;
// - after one edit (a value replaced by one of the same or another kind, a key
//   added or removed, chosen from the input), the written text must parse
//   back to exactly the edited tree.

#include "vorna/toml/tomldocument.h"
#include "vorna/toml/tomlsource.h"
#include "vorna/toml/tomltext.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace vorna::toml;

// Every choice below comes from this generator seeded with the input, so a
// crash replays from its input alone.
class Choices {
public:
    // Folds each input byte into the state with an xor and a multiply, so equal inputs always
    // start the same sequence and any changed byte changes it.
    explicit Choices(std::string_view input) {
        state_ = 1469598103934665603ULL;
        for (const char c : input) {
            state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
    }
    std::uint64_t next() {
        // Each call moves the state by a fixed odd step and scrambles a copy with xor-shifts and
        // multiplies; the state itself only ever moves by that step.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A value in [0, n): below(3) gives 0, 1 or 2. For n == 0 it returns 0 without drawing, so
    // callers that then index a container must make sure it is not empty, as edit does for slots.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// A key of the tree and the table that holds it.
struct Slot {
    // Points into the parsed tree; a slot is used for one edit right after collect lists it.
    TomlTable* table;
    std::string key;
};

// Walks the tree depth first, listing every key with its owning table and every table, the root
// first; tables that are direct elements of an array are entered, while arrays nested inside
// arrays are not searched.
void collect(TomlTable& table, std::vector<Slot>& slots, std::vector<TomlTable*>& tables) {
    tables.push_back(&table);
    for (auto& [key, value] : table.entries()) {
        slots.push_back({&table, key});
        if (value.is_table()) {
            collect(value.as_table(), slots, tables);
        } else if (value.is_array()) {
            for (TomlValue& element : value.as_array()) {
                if (element.is_table()) {
                    collect(element.as_table(), slots, tables);
                }
            }
        }
    }
}

// A piece of the input cut back to whole UTF-8 sequences: the settings only
// ever hold valid text, and the parsed input is valid text.
std::string piece(std::string_view input, Choices& choices) {
    // Begin lies in [0, size], so begin == size is allowed and gives an empty piece; the length is
    // capped at 24 bytes and at what remains. Example: size 10, begin 7 allows a length of 0 to 3.
    const std::size_t begin = choices.below(input.size() + 1);
    std::size_t end = begin + choices.below(std::min<std::size_t>(input.size() - begin, 24) + 1);
    std::string s(input.substr(begin, end - begin));
    // Drops bytes from the back until detail::invalid_utf8_offset reports none; a cut inside a
    // multibyte sequence loses that sequence, and at worst the piece ends empty.
    while (!s.empty() && detail::invalid_utf8_offset(s) != std::string::npos) {
        s.pop_back();
    }
    return s;
}

// Picks one of seven sources with equal odds: a boolean, a boundary integer, any 64-bit integer, a
// boundary float, any bit pattern as a double, a string that stresses quoting and escaping, or a
// piece of the input.
TomlValue scalar(std::string_view input, Choices& choices) {
    static const std::string kStrings[] = {"",
                                           "Сбор данных",
                                           "tab\there",
                                           "line\nbreak\r\n",
                                           "quote \" and \\ backslash",
                                           "'single'",
                                           "\x01\x1F\x7F",
                                           "\"\"\"",
                                           "'''",
                                           "# not a comment",
                                           "[not.a.header]",
                                           "emoji \xF0\x9F\x9A\x82"};
    // Signed zero, the smallest subnormal, a value past 2^53, the infinities and NaN are values
    // whose text form must parse back to the same tree.
    static const double kFloats[] = {0.0,
                                     -0.0,
                                     0.1,
                                     -1.5e300,
                                     5e-324,
                                     123456.0,
                                     1e16,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN()};
    static const std::int64_t kIntegers[] = {0, -1, 2125, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max()};
    switch (choices.below(7)) {
        case 0:
            return TomlValue(choices.below(2) == 1);
        case 1:
            return TomlValue(kIntegers[choices.below(std::size(kIntegers))]);
        case 2:
            return TomlValue(static_cast<std::int64_t>(choices.next()));
        case 3:
            return TomlValue(kFloats[choices.below(std::size(kFloats))]);
        case 4: {
            double d = 0;
            const std::uint64_t bits = choices.next();
            // Copying raw bits reaches every double, NaN payloads and subnormals included, which
            // the fixed table cannot.
            static_assert(sizeof d == sizeof bits);
            __builtin_memcpy(&d, &bits, sizeof d);
            return TomlValue(d);
        }
        case 5:
            return TomlValue(kStrings[choices.below(std::size(kStrings))]);
        default:
            return TomlValue(piece(input, choices));
    }
}

TomlValue new_value(const TomlValue* old, std::string_view input, Choices& choices, int depth) {
    // Past depth 2 only scalars are made, which bounds nesting; otherwise each of eight kinds has
    // odds 1 in 8, so cases 0 and 1 make plain scalars twice as often as any other kind.
    const std::size_t kind = depth > 2 ? 0 : choices.below(8);
    switch (kind) {
        case 0:
        case 1:
            return scalar(input, choices);
        case 2: {
            // The same kind as before where that is a scalar: the common edit.
            if (old != nullptr && !old->is_array() && !old->is_table()) {
                TomlValue value = scalar(input, choices);
                // After 16 draws it gives up and keeps the last value, so the kind may still
                // differ.
                for (int tries = 0; tries < 16 && value.kind() != old->kind(); ++tries) {
                    value = scalar(input, choices);
                }
                return value;
            }
            return scalar(input, choices);
        }
        case 3: {
            // Elements are drawn independently, so the array may mix kinds, and n may be 0, giving
            // an empty array.
            TomlArray array;
            const std::size_t n = choices.below(4);
            for (std::size_t i = 0; i < n; ++i) {
                array.push_back(new_value(nullptr, input, choices, depth + 1));
            }
            return TomlValue(std::move(array));
        }
        case 4: {
            // An array of tables, written as [[sections]] where it can be.
            TomlArray array;
            // Zero to two tables of one key each; with none the result is an empty array.
            const std::size_t n = choices.below(3);
            for (std::size_t i = 0; i < n; ++i) {
                TomlTable table;
                table.set(piece(input, choices), new_value(nullptr, input, choices, depth + 1));
                array.push_back(TomlValue(std::move(table)));
            }
            return TomlValue(std::move(array));
        }
        case 5: {
            TomlTable table;
            const std::size_t n = choices.below(3);
            for (std::size_t i = 0; i < n; ++i) {
                table.set(piece(input, choices), new_value(nullptr, input, choices, depth + 1));
            }
            TomlValue value(std::move(table));
            if (choices.below(2) == 1) {
                value.comments.push_back(piece(input, choices));
            }
            return value;
        }
        case 6:
            // The old value with one element or key fewer.
            if (old != nullptr && old->is_array() && !old->as_array().empty()) {
                // Works on a copy; edit assigns the result over the old value only once it is
                // complete.
                TomlValue value = *old;
                auto& array = value.as_array();
                array.erase(array.begin() +
                            static_cast<std::ptrdiff_t>(choices.below(array.size())));
                return value;
            }
            if (old != nullptr && old->is_table() && !old->as_table().empty()) {
                TomlValue value = *old;
                auto& entries = value.as_table().entries();
                // Erasing by position removes one key chosen uniformly from the copy.
                entries.erase(entries.begin() +
                              static_cast<std::ptrdiff_t>(choices.below(entries.size())));
                return value;
            }
            return scalar(input, choices);
        default:
            // The old value with one more element or key.
            if (old != nullptr && old->is_array()) {
                TomlValue value = *old;
                auto& array = value.as_array();
                // When the array is not empty, half the time an existing element is repeated;
                // otherwise a new one is made one level deeper. Either is inserted anywhere in [0,
                // size], both ends included.
                TomlValue element = !array.empty() && choices.below(2) == 1
                                        ? array[choices.below(array.size())]
                                        : new_value(nullptr, input, choices, depth + 1);
                array.insert(
                    array.begin() + static_cast<std::ptrdiff_t>(choices.below(array.size() + 1)),
                    std::move(element));
                return value;
            }
            if (old != nullptr && old->is_table()) {
                TomlValue value = *old;
                // The new key is a piece of the input, so it may be empty or already present.
                value.as_table().set(piece(input, choices),
                                     new_value(nullptr, input, choices, depth + 1));
                return value;
            }
            return scalar(input, choices);
    }
}

void edit(TomlTable& root, std::string_view input, Choices& choices) {
    std::vector<Slot> slots;
    std::vector<TomlTable*> tables;
    collect(root, slots, tables);
    // Eight outcomes: 0 adds a key, 1 removes one, the other six replace a value. With no keys at
    // all, adding is the only edit possible.
    const std::size_t what = choices.below(8);
    if (what == 0 || slots.empty()) {
        // tables always holds at least the root, so this index is valid.
        TomlTable& table = *tables[choices.below(tables.size())];
        table.set(piece(input, choices), new_value(nullptr, input, choices, 0));
    } else if (what == 1) {
        const Slot& slot = slots[choices.below(slots.size())];
        slot.table->erase(slot.key);
    } else {
        const Slot& slot = slots[choices.below(slots.size())];
        TomlValue* old = slot.table->find(slot.key);
        // The new value is built completely before the assignment because new_value reads and
        // copies *old while building.
        TomlValue value = new_value(old, input, choices, 0);
        *old = std::move(value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bytes become the text unchanged, so the parser sees the input exactly.
    const std::string text(reinterpret_cast<const char*>(data), size);
    TomlDocument document;
    try {
        document = TomlDocument::parse(text, "fuzz.toml");
    } catch (const TomlParseError&) {
        return 0;
    }
    // An untouched document must serialise to exactly the input, comments and layout included.
    if (document.to_text() != text) {
        __builtin_trap();
    }

    // Seeded with the same text, so the edit is fixed by the input.
    Choices choices(text);
    edit(document.root(), text, choices);
    const std::string edited = document.to_text();
    try {
        // The edited output is parsed again and compared as a tree, not as text, with the edited
        // root.
        if (!detail::same_table(detail::parse_tree(edited, "edited.toml"), document.root())) {
            __builtin_trap();
        }
    } catch (const TomlParseError&) {
        // Output the parser rejects is also a crash: the writer must only produce parseable text.
        __builtin_trap();
    }
    return 0;
}
