// The file types of playlist items in remote replies, kept per thread.
#include "services/sv_remote_filetypes.h"

#include <QHash>

#include <memory>

struct TRemoteFileTypeKey
{
    QString File, Title, Identifier;
    bool operator==(const TRemoteFileTypeKey&) const = default;
};

static size_t qHash(const TRemoteFileTypeKey& AKey, size_t ASeed = 0)
{
    return qHashMulti(ASeed, AKey.File, AKey.Title, AKey.Identifier);
}

struct TRemoteFileTypeCache
{
    std::unique_ptr<TFileTypeMatcher> Matcher;
    QHash<TRemoteFileTypeKey, int> Kept;
};

namespace {

// Enough for the windows clients ask for; a reply over a longer playlist starts over.
constexpr qsizetype kMaxKept = 4096;

thread_local TRemoteFileTypeCache GCache;

} // namespace

TRemoteFileTypes::TRemoteFileTypes(const TFileTypeRuleTexts& ARules) : FCache(GCache)
{
    if (!FCache.Matcher || FCache.Matcher->Rules() != ARules) {
        FCache.Matcher = std::make_unique<TFileTypeMatcher>(ARules);
        FCache.Kept.clear();
    }
}

int TRemoteFileTypes::Index(const QString& AFile, const QString& ATitle, const QString& AIdentifier)
{
    TRemoteFileTypeKey key{AFile, ATitle, AIdentifier};
    if (const auto it = FCache.Kept.constFind(key); it != FCache.Kept.cend())
        return *it;
    const int index = FCache.Matcher->Match(AFile, ATitle, AIdentifier, -1);
    if (FCache.Kept.size() >= kMaxKept)
        FCache.Kept.clear();
    FCache.Kept.insert(std::move(key), index);
    return index;
}
