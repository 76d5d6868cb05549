/*
 * Keeps the per-item state of a playlist in a file beside it. Loading goes through the component
 * stream into TPlaylistState, while PlaylistStateBytes writes the same format by hand from plain
 * values, without building components. The two sides must agree on property names and defaults:
 * the writer leaves out a value equal to its default, and the loaded item then keeps what
 * ClassDefaults gave it. Items carry no entry number, so their order is what ties them to the
 * playlist.
 */
#include "playout/sv_utils_playliststate.h"

#include "foundation/com_stream.h"
#include "foundation/sv_report.h"
#include "playout/tracklistbase.h"

#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>

const TPropDefaults& TPlaylistStateItem::ClassDefaults()
{
    // Declared, so that an untouched item streams as an empty property list.
    static const TPropDefaults d({{"Played", false, pfDeclared},
                                  {"Scheduled", false, pfDeclared},
                                  {"CueIn", -1, pfDeclared},
                                  {"FadeIn", -1, pfDeclared},
                                  {"FadeOut", -1, pfDeclared},
                                  {"CueOut", -1, pfDeclared},
                                  {"Mix", -1, pfDeclared},
                                  {"Level", 0.0, pfNone},
                                  {"FileHash", 0, pfDeclared}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

TPlaylistStateItem::TPlaylistStateItem(TCollection* collection) : TCollectionItem(collection)
{
    // Applied before any stream is read, so a property missing from the file holds its default,
    // such as -1 for CueIn.
    ClassDefaults().Apply(this);
}

TPlaylistState::TPlaylistState(QObject* parent) : TComponent(parent), C(new TPlaylistStateItemCol(this)) {}

// A 32-bit FNV-1a hash over the UTF-8 bytes of the trimmed name without its folder, so a file
// moved to another folder keeps its value. Without a separator, cut is -1 and the whole name
// counts.
int PlaylistStateFileHash(const QString& AFileName)
{
    const qsizetype cut = std::max(AFileName.lastIndexOf(u'/'), AFileName.lastIndexOf(u'\\'));
    uint32_t h = 2166136261u;
    for (char c : AFileName.mid(cut + 1).trimmed().toUtf8()) {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    // 0 is the default that the writer leaves out, so a computed 0 becomes 1 to stay distinct from
    // "no hash".
    return h == 0 ? 1 : int(h);
}

QString PlaylistStateFileName(const QString& playlistFile)
{
    return playlistFile + QStringLiteral(".state");
}

// All or nothing: the items are cleared first and again after a failure, so false always comes
// with an empty state.
bool LoadPlaylistState(const QString& fileName, TPlaylistState& state)
{
    state.C->Clear();
    if (!QFileInfo(fileName).isFile())
        return false;
    try {
        LoadComponentFromBinaryFile(&state, fileName);
        return true;
    } catch (const std::exception&) { // stream errors, and anything a damaged file provokes
        state.C->Clear();
        return false;
    }
}

namespace {

// A property name of the stream: its length, then its characters.
template <size_t N> void Name(QByteArray& AOut, const char (&AName)[N])
{
    // N includes the closing zero of the literal: "Mix" has N = 4 and is written as the byte 3 and
    // three letters.
    AOut.append(char(N - 1));
    AOut.append(AName, N - 1);
}

// An integer property that differs from its default, in the smallest stream form.
template <size_t N> void Integer(QByteArray& AOut, const char (&AName)[N], int AValue, int ADefault = -1)
{
    if (AValue == ADefault)
        return;
    Name(AOut, AName);
    // 100 takes a marker and one byte; 1000 does not fit and takes a marker and the two bytes E8
    // 03.
    if (AValue >= -128 && AValue <= 127) {
        AOut.append(char(2)); // vaInt8
        AOut.append(char(int8_t(AValue)));
    } else if (AValue >= -32768 && AValue <= 32767) {
        const int16_t v = int16_t(AValue);
        AOut.append(char(3)); // vaInt16
        AOut.append(reinterpret_cast<const char*>(&v), sizeof v);
    } else {
        const int32_t v = AValue;
        AOut.append(char(4)); // vaInt32
        AOut.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
}

} // namespace

QByteArray PlaylistStateBytes(std::span<const TPlaylistStateValues> AItems, const QString& AFileName)
{
    static_assert(std::endian::native == std::endian::little, "the stream is little-endian");
    QByteArray out;
    out.reserve(qsizetype(AItems.size()) * 4 + 32);
    // "TPF0", the class name, an empty object name, then the collection property "C".
    out.append("TPF0", 4);
    Name(out, "TPlaylistState");
    out.append(char(0));
    Name(out, "C");
    out.append(char(14)); // vaCollection
    for (const TPlaylistStateValues& v : AItems) {
        // Written even when every value is the default. Such an item is just the bytes 1 and 0,
        // but leaving it out would shift all later items to the wrong entries.
        out.append(char(1)); // vaList: one item
        // False is the default, so only true is written.
        if (v.Played) {
            Name(out, "Played");
            out.append(char(9)); // vaTrue
        }
        if (v.Scheduled) {
            Name(out, "Scheduled");
            out.append(char(9));
        }
        Integer(out, "CueIn", v.CueIn);
        Integer(out, "FadeIn", v.FadeIn);
        Integer(out, "FadeOut", v.FadeOut);
        Integer(out, "CueOut", v.CueOut);
        Integer(out, "Mix", v.Mix);
        if (!std::isfinite(v.Level)) {
            ReportErrorSafe(
                QStringLiteral("Non-finite number not saved: TPlaylistStateItem.Level in %1; its default is "
                               "written instead")
                    .arg(AFileName.isEmpty() ? QStringLiteral("component stream") : AFileName));
        } else if (v.Level != 0) {
            // The stream holds floating-point values in the 10-byte extended form, so the double
            // is converted first.
            uint8_t ext[10];
            DoubleToExtended(v.Level, ext);
            Name(out, "Level");
            out.append(char(5)); // vaExtended
            out.append(reinterpret_cast<const char*>(ext), sizeof ext);
        }
        // The default here is 0, not the -1 of the other integers.
        Integer(out, "FileHash", v.FileHash, 0);
        out.append(char(0)); // the item's end
    }
    // The ends of the collection, of the object's properties and of its (no) children.
    out.append(3, char(0));
    return out;
}
