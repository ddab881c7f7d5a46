/*
 * Each wire structure is a constexpr array of Field descriptors, and records are coded by walking
 * that array. A descriptor gives a byte or bit position, an encoding and a member pointer. encode
 * zero-fills a buffer of the layout's size and lets each field write its slice, so reserved bytes
 * come out zero. decode checks the input length, value-initialises the record and fills each
 * described member, resizing lists to their counts. Nested layouts are reached through RecordOps
 * function pointers stored in the parent's field, and each level adds its name to a stack Path so
 * a failure can say where it happened. well_formed checks a table at compile time, and the runtime
 * coders depend on it for every offset they index.
 */
#pragma once

// The table machinery behind every frame layout and the configuration record.
// A layout is a constexpr table of field descriptors; one generic encoder and
// one generic decoder walk it. Only the codec's own sources include this file.

#include "boarderror.h"
#include "structs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vorna::protocol {

namespace codec {

// The kind picks both the encode and the decode branch. Constant and record fields carry no
// member, and text is handled before the member visit; the other kinds go through encode_element
// and decode_element.
enum class Kind : std::uint8_t {
    constant,  // fixed header bytes, checked on decode
    uint,      // unsigned integer of `width` bytes
    real,      // IEEE 754 single precision
    flag,      // one byte: written 0x01/0x00, read as non-zero
    text,      // UTF-8, zero-padded to `width` bytes
    bits,      // `width`-bit members packed from the MSB down
    record,    // a nested layout (or `count` of them back to back)
};

// Byte order applies to multi-byte uint and real fields. It is ignored for one-byte fields and for
// bits, which always run MSB first.
enum class Order : std::uint8_t { big, little };

// Every member type a field may address. Kept to plain values so records stay
// plain structs with defaulted comparison.
template <class R>
using Member = std::variant<std::monostate, int R::*, bool R::*, float R::*, std::string R::*,
                            std::vector<int> R::*, std::vector<bool> R::*, std::vector<float> R::*>;

// Names the field being coded for error texts, e.g. channel_array[3].band[2].present.
struct Path {
    // Points at the caller's Path on the stack, so a Path is valid only during the call that built
    // it.
    const Path* parent = nullptr;
    std::string_view name;
    // npos marks a segment that is not a list element, so text() prints no [n] for it.
    std::size_t index = npos;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // Builds the text from the root outward. Example: root config_struct, then channel_array with
    // index 3, then band gives config_struct.channel_array[3].band. An empty name adds no dot.
    std::string text() const {
        std::string out = parent != nullptr ? parent->text() : std::string();
        if (!out.empty() && !name.empty()) {
            out += '.';
        }
        out += name;
        if (index != npos) {
            out += '[' + std::to_string(index) + ']';
        }
        return out;
    }
};

// Declared ahead because RecordOps and Field refer to each other.
template <class R>
struct Field;

// A nested record's coders with its type erased, so that a parent's table can
// hold fields of different sub-record types.
template <class R>
struct RecordOps {
    // A list field occupies size × count bytes.
    std::size_t size = 0;  // bytes of one element
    // Filled with captureless lambdas by record(). encode gets the field's whole slice; decode
    // gets the slice plus its absolute start, for error texts.
    void (*encode)(const R&, const Field<R>&, std::span<std::uint8_t>, const Path&) = nullptr;
    void (*decode)(R&, const Field<R>&, ByteView, std::size_t, const Path&) = nullptr;
};

template <class R>
struct Field {
    Kind kind;
    std::string_view name;
    std::size_t offset;     // first byte, from the start of the layout
    std::size_t width;      // bytes of one element; bits of one element for Kind::bits
    std::size_t count = 1;  // elements: 1 for a scalar member, the list length otherwise
    Order order = Order::big;
    std::size_t first_bit = 0;  // Kind::bits: bits skipped below the MSB of the byte at offset
    int max = 0;                // Kind::uint and Kind::bits: largest value accepted
    // constant() stores the first width of these bytes, and member_fits_kind rejects a width above
    // 4.
    std::array<std::uint8_t, 4> bytes{};  // Kind::constant
    Member<R> member{};
    // Filled only for Kind::record, by record().
    RecordOps<R> ops{};

    // The bits occupied, counted from bit 7 of byte 0 of the layout.
    constexpr std::size_t first_bit_index() const { return offset * 8 + first_bit; }
    // The end is exclusive. Example: a bits field at offset 0 with first_bit 3 and width 1 spans
    // [3,4), and a u16le at offset 4 spans [32,48). A record of size 472 at offset 100 with count
    // 8 spans [800,31008), which ends at byte 3876.
    constexpr std::size_t end_bit_index() const {
        switch (kind) {
            case Kind::bits:
                return first_bit_index() + width * count;
            case Kind::record:
                return offset * 8 + ops.size * count * 8;
            default:
                return offset * 8 + width * count * 8;
        }
    }
};

}  // namespace codec

namespace codec {

template <class R>
constexpr std::span<const Field<R>> fields_of(const Layout<R>& layout) {
    // Views the pointer and count held by the layout; the layout does not own its fields.
    return {layout.fields, layout.field_count};
}

template <class R, std::size_t N>
constexpr Layout<R> make_layout(std::string_view name, std::size_t size,
                                const std::array<Field<R>, N>& fields) {
    // Keeps a pointer into `fields`, so the array must have static storage, as namespace-scope
    // constexpr tables do.
    return {name, size, fields.data(), N};
}

// ---- Field constructors, one per encoding --------------------------------

template <class R>
constexpr Field<R> constant(std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
    // The width is the number of header bytes. The name stays empty, so decode reports a mismatch
    // under the enclosing layout's path.
    Field<R> f{Kind::constant, "", offset, bytes.size()};
    std::size_t i = 0;
    for (const auto b : bytes) {
        f.bytes[i++] = b;
    }
    return f;
}

template <class R, class M>
constexpr Field<R> number(Kind kind, std::string_view name, std::size_t offset, std::size_t width,
                          Order order, M R::*member, std::size_t count) {
    // Only uint gets a max here: 255 for one byte, 65535 otherwise. bits() sets its own max, and
    // the other kinds never consult it.
    Field<R> f{kind, name, offset, width, count, order, 0, 0, {}, Member<R>{member}};
    if (kind == Kind::uint) {
        f.max = width == 1 ? 0xFF : 0xFFFF;
    }
    return f;
}

template <class R>
constexpr Field<R> u8(std::size_t offset, std::string_view name, int R::*m) {
    // Byte order makes no difference for a single byte.
    return number(Kind::uint, name, offset, 1, Order::big, m, 1);
}
template <class R>
constexpr Field<R> u8(std::size_t offset, std::string_view name, std::vector<int> R::*m,
                      std::size_t count) {
    return number(Kind::uint, name, offset, 1, Order::big, m, count);
}
template <class R>
constexpr Field<R> u16be(std::size_t offset, std::string_view name, int R::*m) {
    return number(Kind::uint, name, offset, 2, Order::big, m, 1);
}
template <class R>
constexpr Field<R> u16le(std::size_t offset, std::string_view name, int R::*m) {
    return number(Kind::uint, name, offset, 2, Order::little, m, 1);
}
template <class R>
constexpr Field<R> f32le(std::size_t offset, std::string_view name, float R::*m) {
    return number(Kind::real, name, offset, 4, Order::little, m, 1);
}
template <class R>
constexpr Field<R> f32le(std::size_t offset, std::string_view name, std::vector<float> R::*m,
                         std::size_t count) {
    return number(Kind::real, name, offset, 4, Order::little, m, count);
}
template <class R>
constexpr Field<R> f32be(std::size_t offset, std::string_view name, std::vector<float> R::*m,
                         std::size_t count) {
    return number(Kind::real, name, offset, 4, Order::big, m, count);
}
template <class R>
constexpr Field<R> flag(std::size_t offset, std::string_view name, bool R::*m) {
    return number(Kind::flag, name, offset, 1, Order::big, m, 1);
}
template <class R>
constexpr Field<R> text(std::size_t offset, std::string_view name, std::string R::*m,
                        std::size_t width) {
    return number(Kind::text, name, offset, width, Order::big, m, 1);
}

// `count` members of `bits` bits each, starting `first_bit` bits below the MSB
// of the byte at `offset`.
template <class R, class M>
constexpr Field<R> bits(std::size_t offset, std::size_t first_bit, std::string_view name, M R::*m,
                        std::size_t bits, std::size_t count = 1) {
    // number() leaves max at 0 for bits, so it is set here to 2^bits − 1. That gives 1 for a
    // one-bit field and 15 for a nibble.
    Field<R> f = number(Kind::bits, name, offset, bits, Order::big, m, count);
    f.first_bit = first_bit;
    f.max = static_cast<int>((1u << bits) - 1);
    return f;
}

// BCD digits, one per nibble, high nibble first.
template <class R>
constexpr Field<R> bcd(std::size_t offset, std::string_view name, std::vector<int> R::*m,
                       std::size_t digits) {
    // Nibbles A–F fail on decode, and values above 9 fail on encode through the int range check.
    // Four digits at offset 0 fill two bytes.
    Field<R> f = bits(offset, 0, name, m, 4, digits);
    f.max = 9;
    return f;
}

template <class T>
struct MemberOf;
// Splits a pointer-to-member type into its record type and its member type.
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <class T>
struct ElementOf {
    using Type = T;
};
// A vector yields its element type and anything else yields itself, so T == ElementOf<T>::Type
// marks a scalar member.
template <class T>
struct ElementOf<std::vector<T>> {
    using Type = T;
};

template <class R>
void encode_fields(const Layout<R>& layout, const R& record, std::span<std::uint8_t> out,
                   const Path& path);
template <class R>
void decode_fields(const Layout<R>& layout, ByteView in, std::size_t base, R& record,
                   const Path& path);

// Declared noreturn, so no code after a failed check runs.
[[noreturn]] void fail(const Path& path, const std::string& what);

// A nested layout `Sub` at `offset`; a vector member holds `count` of them.
template <auto M, const auto& Sub>
constexpr auto record(std::size_t offset, std::string_view name, std::size_t count = 1) {
    using R = typename MemberOf<decltype(M)>::Record;
    using T = typename MemberOf<decltype(M)>::Type;
    using S = typename ElementOf<T>::Type;
    // The sub-layout's record type must be the member's type, or the member's element type for a
    // list.
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(Sub)>, Layout<S>>);
    constexpr bool is_list = !std::is_same_v<T, S>;

    // The width stays 0; the element size lives in ops.size, which end_bit_index uses for records.
    Field<R> f{Kind::record, name, offset, 0, count};
    f.ops.size = Sub.size;
    // M and Sub are template arguments, so these lambdas capture nothing and convert to the plain
    // function pointers that RecordOps holds.
    f.ops.encode = [](const R& r, const Field<R>& field, std::span<std::uint8_t> out,
                      const Path& parent) {
        if constexpr (is_list) {
            const auto& list = r.*M;
            // A list of the wrong length fails before any byte of it is written.
            if (list.size() != field.count) {
                fail(Path{&parent, field.name}, "expected " + std::to_string(field.count) +
                                                    " entries, got " + std::to_string(list.size()));
            }
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Element i gets bytes i×size to (i+1)×size of the field's slice, and a path with
                // its index.
                encode_fields(Sub, list[i], out.subspan(i * Sub.size, Sub.size),
                              Path{&parent, field.name, i});
            }
        } else {
            encode_fields(Sub, r.*M, out.first(Sub.size), Path{&parent, field.name});
        }
    };
    f.ops.decode = [](R& r, const Field<R>& field, ByteView in, std::size_t base,
                      const Path& parent) {
        if constexpr (is_list) {
            auto& list = r.*M;
            // Replaces whatever the list held with count default elements, so the layout alone
            // sets list lengths.
            list.assign(field.count, S{});
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Adding i×size to base keeps byte numbers in error texts absolute.
                decode_fields(Sub, in.subspan(i * Sub.size, Sub.size), base + i * Sub.size, list[i],
                              Path{&parent, field.name, i});
            }
        } else {
            decode_fields(Sub, in.first(Sub.size), base, r.*M, Path{&parent, field.name});
        }
    };
    return f;
}

// ---- Compile-time check of a table ---------------------------------------

template <class R>
constexpr bool member_fits_kind(const Field<R>& f) {
    const auto& m = f.member;
    // A scalar member must have count 1; a list member with count 1 still passes.
    const bool scalar = std::holds_alternative<int R::*>(m) ||
                        std::holds_alternative<bool R::*>(m) ||
                        std::holds_alternative<float R::*>(m);
    if (scalar && f.count != 1) {
        return false;
    }
    switch (f.kind) {
        case Kind::constant:
            // A constant has no member and at most the four bytes Field can store.
            return std::holds_alternative<std::monostate>(m) && f.width >= 1 && f.width <= 4;
        case Kind::record:
            return std::holds_alternative<std::monostate>(m) && f.ops.size > 0;
        case Kind::uint:
            // uint handles only one- and two-byte values, matching the maxima that number()
            // assigns.
            return (f.width == 1 || f.width == 2) &&
                   (std::holds_alternative<int R::*>(m) ||
                    std::holds_alternative<std::vector<int> R::*>(m));
        case Kind::real:
            return f.width == 4 && (std::holds_alternative<float R::*>(m) ||
                                    std::holds_alternative<std::vector<float> R::*>(m));
        case Kind::flag:
            return f.width == 1 && (std::holds_alternative<bool R::*>(m) ||
                                    std::holds_alternative<std::vector<bool> R::*>(m));
        case Kind::text:
            return f.width >= 1 && std::holds_alternative<std::string R::*>(m);
        case Kind::bits:
            // Limiting width to 16 keeps 1u << width and its max within int.
            return f.width >= 1 && f.width <= 16 &&
                   (std::holds_alternative<int R::*>(m) || std::holds_alternative<bool R::*>(m) ||
                    std::holds_alternative<std::vector<int> R::*>(m) ||
                    std::holds_alternative<std::vector<bool> R::*>(m));
    }
    // Reached only for a kind value outside the enumeration.
    return false;
}

// True when every field has a member of a type its encoding can hold, lies
// within the layout and overlaps no other field (checked to the bit).
template <class R>
constexpr bool well_formed(const Layout<R>& layout) {
    // Checks each pair of fields once. Intervals are measured in bits, so bit fields sharing one
    // byte pass while any shared bit fails.
    const auto fs = fields_of(layout);
    for (std::size_t i = 0; i < fs.size(); ++i) {
        // A zero count fails, and so does a field ending past size × 8 bits.
        if (fs[i].count == 0 || !member_fits_kind(fs[i]) ||
            fs[i].end_bit_index() > layout.size * 8) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            // Half-open intervals [a,b) and [c,d) overlap exactly when a < d and c < b, so fields
            // whose ends touch pass.
            if (fs[i].first_bit_index() < fs[j].end_bit_index() &&
                fs[j].first_bit_index() < fs[i].end_bit_index()) {
                return false;
            }
        }
    }
    return true;
}

// ---- The generic coder ---------------------------------------------------

bool is_utf8(std::string_view text);
std::string hex_byte(unsigned value);

// Example: 0x1234 over two bytes writes 34 12 little-endian and 12 34 big-endian. Bits above width
// × 8 are dropped.
inline void put_uint(std::uint8_t* at, std::size_t width, Order order, std::uint32_t value) {
    for (std::size_t k = 0; k < width; ++k) {
        const std::size_t shift = 8 * (order == Order::big ? width - 1 - k : k);
        at[k] = static_cast<std::uint8_t>(value >> shift);
    }
}

// Inverse of put_uint for the same width and order.
inline std::uint32_t get_uint(const std::uint8_t* at, std::size_t width, Order order) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
        const std::size_t shift = 8 * (order == Order::big ? width - 1 - k : k);
        value |= std::uint32_t{at[k]} << shift;
    }
    return value;
}

// Bit `index` counts from bit 7 of out[0] downwards.
inline void put_bits(std::span<std::uint8_t> out, std::size_t index, std::size_t count,
                     std::uint32_t value) {
    // Only sets bits and never clears them, so it depends on encode's zero-filled buffer. Example:
    // index 3, count 1 and value 1 ORs 0x10 into out[0].
    for (std::size_t k = 0; k < count; ++k, ++index) {
        if ((value >> (count - 1 - k)) & 1u) {
            out[index / 8] |= static_cast<std::uint8_t>(0x80u >> (index % 8));
        }
    }
}

inline std::uint32_t get_bits(ByteView in, std::size_t index, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < count; ++k, ++index) {
        // Reads MSB first, so the first bit read ends up as the highest bit of the value.
        value = (value << 1) | ((in[index / 8] >> (7 - index % 8)) & 1u);
    }
    return value;
}

template <class R, class T>
void encode_element(const Field<R>& f, std::size_t i, T value, std::span<std::uint8_t> out,
                    const Path& path) {
    // A float travels as its IEEE bit pattern, written like a four-byte uint in the field's order.
    if constexpr (std::is_same_v<T, float>) {
        put_uint(&out[f.offset + i * 4], 4, f.order, std::bit_cast<std::uint32_t>(value));
    } else {
        if constexpr (std::is_same_v<T, int>) {
            // Negative ints and ints above max fail. Bools skip this check and become 0 or 1.
            if (value < 0 || value > f.max) {
                fail(path, std::to_string(value) + " is outside 0.." + std::to_string(f.max));
            }
        }
        const auto v = static_cast<std::uint32_t>(value);
        switch (f.kind) {
            case Kind::uint:
                put_uint(&out[f.offset + i * f.width], f.width, f.order, v);
                break;
            case Kind::flag:
                // Any non-zero value is written as 0x01.
                out[f.offset + i] = v != 0 ? 0x01 : 0x00;
                break;
            case Kind::bits:
                put_bits(out, f.first_bit_index() + i * f.width, f.width, v);
                break;
            // Constant, record and text fields never reach encode_element, and real only comes
            // with float.
            default:
                break;
        }
    }
}

template <class R, class T>
T decode_element(const Field<R>& f, std::size_t i, ByteView in, std::size_t base,
                 const Path& path) {
    switch (f.kind) {
        case Kind::uint:
            return static_cast<T>(get_uint(&in[f.offset + i * f.width], f.width, f.order));
        case Kind::real:
            // The if constexpr keeps the float bit_cast out of the int and bool instantiations,
            // which fall through to T{}.
            if constexpr (std::is_same_v<T, float>) {
                return std::bit_cast<float>(get_uint(&in[f.offset + i * 4], 4, f.order));
            }
            break;
        case Kind::flag:
            // Any non-zero byte reads as true.
            return static_cast<T>(in[f.offset + i] != 0);
        case Kind::bits: {
            const auto v = get_bits(in, f.first_bit_index() + i * f.width, f.width);
            // Only BCD digits have a limit below the width's own.
            if (static_cast<int>(v) > f.max) {
                // The error names the absolute byte holding the element's first bit: base plus
                // that bit's index divided by 8.
                fail(path, "digit " + std::to_string(v) + " above " + std::to_string(f.max) +
                               " at byte " +
                               std::to_string(base + (f.first_bit_index() + i * f.width) / 8));
            }
            return static_cast<T>(v);
        }
        default:
            break;
    }
    // Reached only for kinds that have no member value to produce.
    return T{};
}

template <class R>
void encode_fields(const Layout<R>& layout, const R& record, std::span<std::uint8_t> out,
                   const Path& path) {
    for (const Field<R>& f : fields_of(layout)) {
        // Used for scalar members and text; list elements build their own path with an index
        // below.
        const Path here{&path, f.name};
        switch (f.kind) {
            case Kind::constant:
                // Header bytes are written as given and compared only on decode.
                std::copy_n(f.bytes.begin(), f.width, &out[f.offset]);
                continue;
            case Kind::record:
                // Passes this record's path rather than `here`, because the ops add the field name
                // themselves. The slice covers all count elements.
                f.ops.encode(record, f, out.subspan(f.offset, f.ops.size * f.count), path);
                continue;
            case Kind::text: {
                const std::string& s = record.*std::get<std::string R::*>(f.member);
                // Text longer than width fails. Shorter text leaves the rest of the zero-filled
                // buffer as padding, and text of exactly width bytes has no terminating zero.
                if (s.size() > f.width) {
                    fail(here,
                         std::to_string(s.size()) + " bytes do not fit " + std::to_string(f.width));
                }
                if (!is_utf8(s)) {
                    fail(here, "text is not UTF-8");
                }
                std::copy(s.begin(), s.end(), &out[f.offset]);
                continue;
            }
            default:
                break;
        }
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (!std::is_same_v<M, std::monostate>) {
                    using T = typename MemberOf<M>::Type;
                    // The string branch is left empty because text was handled above; it exists so
                    // the visit still compiles for string members.
                    const T& value = record.*member;
                    if constexpr (std::is_same_v<T, std::string>) {
                    } else if constexpr (std::is_same_v<T, typename ElementOf<T>::Type>) {
                        encode_element(f, 0, value, out, here);
                    } else {
                        // A list must match count exactly, or encoding fails.
                        if (value.size() != f.count) {
                            fail(here, "expected " + std::to_string(f.count) + " entries, got " +
                                           std::to_string(value.size()));
                        }
                        for (std::size_t i = 0; i < f.count; ++i) {
                            // The cast turns a vector<bool> element proxy into a plain bool.
                            encode_element(f, i, static_cast<typename ElementOf<T>::Type>(value[i]),
                                           out, Path{&path, f.name, i});
                        }
                    }
                }
            },
            f.member);
    }
}

template <class R>
void decode_fields(const Layout<R>& layout, ByteView in, std::size_t base, R& record,
                   const Path& path) {
    for (const Field<R>& f : fields_of(layout)) {
        const Path here{&path, f.name};
        switch (f.kind) {
            case Kind::constant:
                for (std::size_t k = 0; k < f.width; ++k) {
                    // Each header byte must match. The error gives the byte's absolute position
                    // and both values in hex.
                    if (in[f.offset + k] != f.bytes[k]) {
                        fail(path, "byte " + std::to_string(base + f.offset + k) + " is " +
                                       hex_byte(in[f.offset + k]) + ", expected " +
                                       hex_byte(f.bytes[k]));
                    }
                }
                continue;
            case Kind::record:
                // Adding offset to base carries the absolute start down to the nested layout.
                f.ops.decode(record, f, in.subspan(f.offset, f.ops.size * f.count), base + f.offset,
                             path);
                continue;
            case Kind::text: {
                std::size_t n = f.width;
                // Strips trailing zero bytes only: a field holding A B 0 0 decodes to "AB", while
                // zeros inside the text stay.
                while (n > 0 && in[f.offset + n - 1] == 0) {
                    --n;
                }
                std::string s(reinterpret_cast<const char*>(&in[f.offset]), n);
                if (!is_utf8(s)) {
                    fail(here, "text at byte " + std::to_string(base + f.offset) + " is not UTF-8");
                }
                record.*std::get<std::string R::*>(f.member) = std::move(s);
                continue;
            }
            default:
                break;
        }
        std::visit(
            [&](auto member) {
                using M = decltype(member);
                if constexpr (!std::is_same_v<M, std::monostate>) {
                    using T = typename MemberOf<M>::Type;
                    using E = typename ElementOf<T>::Type;
                    T& value = record.*member;
                    if constexpr (std::is_same_v<T, std::string>) {
                    } else if constexpr (std::is_same_v<T, E>) {
                        value = decode_element<R, E>(f, 0, in, base, here);
                    } else {
                        // Lists are resized to count before filling, whatever they held before.
                        value.assign(f.count, E{});
                        for (std::size_t i = 0; i < f.count; ++i) {
                            value[i] = decode_element<R, E>(f, i, in, base, Path{&path, f.name, i});
                        }
                    }
                }
            },
            f.member);
    }
}

}  // namespace codec

template <class R>
Bytes encode(const Layout<R>& layout, const R& record) {
    // Zero-filling first makes every byte that no field describes come out zero, and lets put_bits
    // OR bits in.
    Bytes out(layout.size, 0x00);
    codec::encode_fields(layout, record, out, codec::Path{nullptr, layout.name});
    return out;
}

template <class R>
R decode(const Layout<R>& layout, ByteView bytes) {
    const codec::Path path{nullptr, layout.name};
    // Shorter input fails. Longer input is accepted, and only the first size bytes are read.
    if (bytes.size() < layout.size) {
        codec::fail(path, "expected " + std::to_string(layout.size) + " bytes, got " +
                              std::to_string(bytes.size()));
    }
    // The record is value-initialised, so members that no field describes keep their defaults.
    R record{};
    codec::decode_fields(layout, bytes.first(layout.size), 0, record, path);
    return record;
}

template <class R>
std::size_t layout_size(const Layout<R>& layout) {
    return layout.size;
}

// Instantiates the public coders of record type R in one source file.
#define VORNA_CODEC_INSTANTIATE(R)                        \
    template Bytes encode<R>(const Layout<R>&, const R&); \
    template R decode<R>(const Layout<R>&, ByteView);     \
    template std::size_t layout_size<R>(const Layout<R>&);

}  // namespace vorna::protocol
