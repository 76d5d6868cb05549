#pragma once

// The wire format between the main program and the helper program
// selvantro_helper: window messages, WM_COPYDATA tags, the length-prefixed fields
// of tag requests and pipe replies, and the picture-scaling record. Header only:
// the helper program includes it without linking the track library.
//
// Every tag request carries a request number in the upper 32 bits of its dwData,
// and the helper's pipe reply begins with that number (a 4-byte field before the
// fields of the reply). A reply that comes too late for its request is thereby
// never taken for the answer to the next one.
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstring>

constexpr UINT WM_SV_HELPERPING = WM_APP + 0x6A;  // liveness query; a healthy helper answers 1
constexpr UINT WM_SV_HELPERPOLL = WM_APP + 0xD2;  // asks the helper to announce its window again
constexpr UINT WM_SV_HELPERREADY = WM_APP + 0xE0; // wParam: the helper's message window

// WM_COPYDATA tags (the low 32 bits of dwData).
constexpr UINT CD_SV_PICRESIZE = 0;
constexpr UINT CD_SV_TAGREAD = 1;
constexpr UINT CD_SV_TAGWRITE = 2;
constexpr UINT CD_SV_AUDIOPROPERTIES = 4;
constexpr UINT CD_SV_TAGREADPICTURE = 9; // CD_SV_TAGREAD plus the picture flag 8
constexpr UINT CD_SV_PICTUREFLAG = 8;

// The helper's window class, the placeholder of its command lines, and its pipe.
inline const QString HelperWindowClass = QStringLiteral("TTagLibFrm");
inline const QString HelperWndPlaceholder = QStringLiteral("WNDHANDLE");
inline QString HelperPipeName(HWND OwnerWnd)
{
    return QStringLiteral("selvantro_pipe_%1").arg(static_cast<qulonglong>(OwnerWnd));
}

// Field counts of the replies, after the request number.
constexpr int HelperReadFields = 9;
constexpr int HelperWriteFields = 1;
constexpr int HelperPropertiesFields = 4;
// Largest field and reply the main program takes: a cover picture fits well inside.
constexpr int32_t HelperMaxReply = 64 << 20;

inline UINT_PTR MakeHelperTag(UINT Kind, uint32_t RequestId)
{
    return (static_cast<UINT_PTR>(RequestId) << 32) | Kind;
}
inline UINT HelperTagKind(UINT_PTR Tag)
{
    return static_cast<UINT>(Tag & 0xFFFFFFFFu);
}
inline uint32_t HelperTagRequestId(UINT_PTR Tag)
{
    return static_cast<uint32_t>(Tag >> 32);
}

// A field: its byte length as a signed 32-bit little-endian value, then the bytes.
inline void AppendField(QByteArray& Out, const QByteArray& Bytes)
{
    const int32_t n = static_cast<int32_t>(Bytes.size());
    const unsigned char len[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                  static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    Out.append(reinterpret_cast<const char*>(len), 4);
    Out.append(Bytes);
}
// Text fields are UTF-16LE without byte-order mark and terminator.
inline QByteArray TextFieldBytes(const QString& Text)
{
    QByteArray b(Text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const char16_t c = Text[i].unicode();
        b[i * 2] = static_cast<char>(c & 0xFF);
        b[i * 2 + 1] = static_cast<char>(c >> 8);
    }
    return b;
}
inline void AppendTextField(QByteArray& Out, const QString& Text)
{
    AppendField(Out, TextFieldBytes(Text));
}
inline int32_t ReadInt32LE(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(u[0]) | (static_cast<uint32_t>(u[1]) << 8) |
                                (static_cast<uint32_t>(u[2]) << 16) | (static_cast<uint32_t>(u[3]) << 24));
}
// Splits Data into its fields; false when a length is negative or runs past the end.
inline bool SplitFields(const QByteArray& Data, QList<QByteArray>& Fields)
{
    Fields.clear();
    qsizetype pos = 0;
    while (pos < Data.size()) {
        if (Data.size() - pos < 4)
            return false;
        const int32_t n = ReadInt32LE(Data.constData() + pos);
        pos += 4;
        if (n < 0 || n > Data.size() - pos)
            return false;
        Fields.append(Data.mid(pos, n));
        pos += n;
    }
    return true;
}
// A text field's characters; false for an odd byte count.
inline bool FieldToText(const QByteArray& Field, QString& Text)
{
    if (Field.size() % 2 != 0)
        return false;
    Text.resize(Field.size() / 2);
    for (qsizetype i = 0; i < Text.size(); ++i)
        Text[i] = QChar(static_cast<char16_t>(static_cast<unsigned char>(Field[i * 2]) |
                                              (static_cast<unsigned char>(Field[i * 2 + 1]) << 8)));
    return true;
}

// A pipe reply: the request number, then the fields.
inline QByteArray MakeHelperReply(uint32_t RequestId, const QList<QByteArray>& Fields)
{
    QByteArray out;
    QByteArray id(4, '\0');
    for (int i = 0; i < 4; ++i)
        id[i] = static_cast<char>(RequestId >> (8 * i));
    AppendField(out, id);
    for (const QByteArray& f : Fields)
        AppendField(out, f);
    return out;
}

enum THelperReplyCheck {
    hrOk,        // the answer to this request with the expected fields
    hrOther,     // a well-formed answer to another request: wait on for ours
    hrMalformed, // empty, cut, a wrong field count, or texts of odd length
};
// Checks a reply against the request it should answer. TextFields fields from the
// start must be UTF-16 texts. Fields receives the fields after the number.
inline THelperReplyCheck CheckHelperReply(const QByteArray& Data, uint32_t RequestId, int FieldCount, int TextFields,
                                          QList<QByteArray>& Fields)
{
    QList<QByteArray> all;
    if (Data.isEmpty() || !SplitFields(Data, all) || all.isEmpty() || all[0].size() != 4)
        return hrMalformed;
    const uint32_t id = static_cast<uint32_t>(ReadInt32LE(all[0].constData()));
    if (id != RequestId)
        return hrOther;
    all.removeFirst();
    if (all.size() != FieldCount)
        return hrMalformed;
    for (int i = 0; i < TextFields && i < all.size(); ++i)
        if (all[i].size() % 2 != 0)
            return hrMalformed;
    Fields = all;
    return hrOk;
}

// The picture-scaling record: image id, target width, target height and image
// byte count (signed 32-bit little-endian each), then the image file's bytes.
struct TPicResizeRequest
{
    int32_t ImageId = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    QByteArray Image;
};
inline QByteArray MakePicResizeRecord(const TPicResizeRequest& R)
{
    QByteArray out(16, '\0');
    const int32_t v[4] = {R.ImageId, R.Width, R.Height, static_cast<int32_t>(R.Image.size())};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i)
            out[k * 4 + i] = static_cast<char>(static_cast<uint32_t>(v[k]) >> (8 * i));
    return out + R.Image;
}
// False when the sizes do not add up or the box is empty or beyond 8192 pixels.
inline bool ParsePicResizeRecord(const char* Data, size_t Size, TPicResizeRequest& R)
{
    if (!Data || Size < 16)
        return false;
    R.ImageId = ReadInt32LE(Data);
    R.Width = ReadInt32LE(Data + 4);
    R.Height = ReadInt32LE(Data + 8);
    const int32_t count = ReadInt32LE(Data + 12);
    if (count <= 0 || static_cast<size_t>(count) != Size - 16 || R.Width <= 0 || R.Height <= 0 || R.Width > 8192 ||
        R.Height > 8192)
        return false;
    R.Image = QByteArray(Data + 16, count);
    return true;
}
