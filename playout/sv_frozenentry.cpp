// A track record frozen for the playlist's undo lists.

#include "playout/sv_frozenentry.h"

#include <cstring>

namespace {

// Calls AString(slot, string) for each string slot and APlain(offset, field) for each
// other field, in declaration order.
template <class TEntry, class TOnString, class TOnPlain>
void Visit(TEntry& AEntry, const TOnString& AString, const TOnPlain& APlain)
{
    using namespace frozen_entry_detail;
    size_t slot = 0;
    size_t offset = 0;
    const auto one = [&](auto& AField) {
        using TField = std::remove_cvref_t<decltype(AField)>;
        if constexpr (std::is_same_v<TField, QString>) {
            AString(slot++, AField);
        } else if constexpr (TStringArray<TField>::value) {
            for (auto& s : AField)
                AString(slot++, s);
        } else {
            static_assert(std::is_trivially_copyable_v<TField>, "a field of plain bytes");
            APlain(offset, AField);
            offset += sizeof(TField);
        }
    };
    std::apply([&](auto&... AFields) { (one(AFields), ...); }, Fields(AEntry));
}

} // namespace

TFrozenEntry::TFrozenEntry(const TPlaylistEntry& AEntry)
{
    Visit(
        AEntry,
        [this](size_t ASlot, const QString& AValue) {
            if (!AValue.isNull()) {
                FStringMask |= uint64_t(1) << ASlot;
                FStrings.append(AValue);
            }
        },
        [this](size_t AOffset, const auto& AValue) { std::memcpy(FPlain.data() + AOffset, &AValue, sizeof AValue); });
}

bool TFrozenEntry::Equals(const TPlaylistEntry& AEntry) const
{
    bool same = true;
    qsizetype next = 0;
    Visit(
        AEntry,
        [&](size_t ASlot, const QString& AValue) {
            if (!same)
                return;
            if (FStringMask & (uint64_t(1) << ASlot))
                same = FStrings[next++] == AValue;
            else
                same = AValue.isEmpty(); // a null string equals the empty one
        },
        [&](size_t AOffset, const auto& AValue) {
            if (!same)
                return;
            std::remove_cvref_t<decltype(AValue)> frozen;
            std::memcpy(&frozen, FPlain.data() + AOffset, sizeof frozen);
            same = frozen == AValue;
        });
    return same;
}

void TFrozenEntry::ApplyTo(TPlaylistEntry& AEntry) const
{
    qsizetype next = 0;
    Visit(
        AEntry,
        [&](size_t ASlot, QString& AValue) {
            AValue = FStringMask & (uint64_t(1) << ASlot) ? FStrings[next++] : QString();
        },
        [&](size_t AOffset, auto& AValue) { std::memcpy(&AValue, FPlain.data() + AOffset, sizeof AValue); });
}
