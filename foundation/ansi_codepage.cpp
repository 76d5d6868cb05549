/*
 * Converts between 8-bit text and QString using one 128-entry table per code page, read directly
 * for decoding and through a sorted reverse copy for encoding. Values below 0x80 bypass the tables
 * in both directions. Both converters resolve their code page first, which keeps the row index
 * within 0..8. The process-wide code page is one atomic number that is read when a caller passes
 * 0.
 */
#include "foundation/ansi_codepage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

extern const char16_t AnsiUpperTables[9][128];

namespace {

constexpr int FirstCodePage = 1250;
constexpr int LastCodePage = 1258;
constexpr int DefaultCodePage = 1252;

std::atomic<int> GAnsiCodePage{DefaultCodePage};

// Code point -> byte for the upper half, sorted by code point for a binary search.
using TReverseTable = std::array<std::pair<char16_t, unsigned char>, 128>;

// All nine reverse tables are built on the first call, under the language's thread-safe static
// initialisation; later calls just index them.
const TReverseTable& ReverseTable(int index)
{
    static const auto tables = [] {
        std::array<TReverseTable, 9> all{};
        for (int t = 0; t < 9; ++t) {
            for (int i = 0; i < 128; ++i)
                all[t][i] = {AnsiUpperTables[t][i], static_cast<unsigned char>(0x80 + i)};
            std::sort(all[t].begin(), all[t].end());
        }
        return all;
    }();
    return tables[index];
}

// Callers subtract 1250 from the result: 1251 selects row 1, while an unsupported 932 becomes 1252
// and selects row 2.
int ResolveCodePage(int codePage)
{
    if (codePage == 0)
        return AnsiCodePage();
    return IsSupportedAnsiCodePage(codePage) ? codePage : DefaultCodePage;
}

} // namespace

bool IsSupportedAnsiCodePage(int codePage)
{
    return codePage >= FirstCodePage && codePage <= LastCodePage;
}

int AnsiCodePage()
{
    return GAnsiCodePage.load(std::memory_order_relaxed);
}

void SetAnsiCodePage(int codePage)
{
    // Relaxed order suffices because no other data is published along with the number.
    GAnsiCodePage.store(IsSupportedAnsiCodePage(codePage) ? codePage : DefaultCodePage, std::memory_order_relaxed);
}

QString AnsiDecode(const QByteArray& bytes, int codePage)
{
    const char16_t* upper = AnsiUpperTables[ResolveCodePage(codePage) - FirstCodePage];
    QString result(bytes.size(), Qt::Uninitialized);
    QChar* out = result.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b < 0x80 ? QChar(b) : QChar(upper[b - 0x80]);
    }
    return result;
}

QByteArray AnsiEncode(const QString& text, int codePage)
{
    const TReverseTable& reverse = ReverseTable(ResolveCodePage(codePage) - FirstCodePage);
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            result.append(static_cast<char>(c));
            continue;
        }
        // A surrogate pair is one character without a byte: one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            result.append('?');
            ++i;
            continue;
        }
        // Pairing c with byte 0, the lowest second member, makes the search stop at the first
        // entry whose code point is not below c.
        const auto it =
            std::lower_bound(reverse.begin(), reverse.end(), std::make_pair(c, static_cast<unsigned char>(0)));
        result.append(it != reverse.end() && it->first == c ? static_cast<char>(it->second) : '?');
    }
    return result;
}
