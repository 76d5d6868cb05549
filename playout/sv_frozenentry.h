#pragma once

// A track record frozen for the playlist's undo lists, in less memory than the record
// itself: the strings that are not null, by their place, and every other field as it
// is. Most fields of a record are null strings; a long list's first undo copy makes
// one of these per item, so their size is what that copy costs. Any thread may use
// one object at a time; a frozen entry never changes.

#include "foundation/basetype.h"

#include <QVarLengthArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace frozen_entry_detail {

// The entry's fields in declaration order, as references. The bindings name every
// field, so a field added to the entry stops this from compiling until it is named here.
template <class TEntry> auto Fields(TEntry& AEntry)
{
    auto& [f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40] = AEntry;
    return std::tie(f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40);
}

template <class T> struct TStringArray : std::false_type
{
};
template <size_t N> struct TStringArray<std::array<QString, N>> : std::true_type
{
};

template <class T> constexpr size_t StringSlots()
{
    if constexpr (std::is_same_v<T, QString>)
        return 1;
    else if constexpr (TStringArray<T>::value)
        return std::tuple_size_v<T>;
    else
        return 0;
}

template <class T> constexpr size_t PlainBytes()
{
    if constexpr (StringSlots<T>() > 0)
        return 0;
    else
        return sizeof(T);
}

using TFieldTuple = decltype(Fields(std::declval<TPlaylistEntry&>()));

template <template <class> class TMeasure> constexpr size_t Sum()
{
    return []<size_t... I>(std::index_sequence<I...>) {
        return (size_t(0) + ... + TMeasure<std::remove_cvref_t<std::tuple_element_t<I, TFieldTuple>>>::Value);
    }(std::make_index_sequence<std::tuple_size_v<TFieldTuple>>{});
}
template <class T> struct TSlots
{
    static constexpr size_t Value = StringSlots<T>();
};
template <class T> struct TBytes
{
    static constexpr size_t Value = PlainBytes<T>();
};

} // namespace frozen_entry_detail

class TFrozenEntry
{
public:
    explicit TFrozenEntry(const TPlaylistEntry& AEntry);
    // As TPlaylistEntry's == with the entry it was frozen from.
    bool Equals(const TPlaylistEntry& AEntry) const;
    // Every field of AEntry gets the frozen value.
    void ApplyTo(TPlaylistEntry& AEntry) const;

private:
    static constexpr size_t KStringSlots = frozen_entry_detail::Sum<frozen_entry_detail::TSlots>();
    static constexpr size_t KPlainBytes = frozen_entry_detail::Sum<frozen_entry_detail::TBytes>();
    static_assert(KStringSlots <= 64, "one bit a string slot");

    uint64_t FStringMask = 0;             // slot s holds a string that is not null
    QVarLengthArray<QString, 3> FStrings; // those strings, in slot order
    std::array<std::byte, KPlainBytes> FPlain;
};
