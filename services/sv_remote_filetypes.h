#pragma once

// The file types of playlist items in remote replies: the rules prepared once per change,
// and each item's answer kept while its texts and the rules stay as they were.
#include "foundation/sv_utils.h"

#include <QString>

struct TRemoteFileTypeCache;

// Binds to the calling thread's cache (each thread has its own: no locking) and sets it to
// ARules, a copy taken on the rules' own thread; rules that differ from the last ones drop
// what was kept. Use on the thread that made it.
class TRemoteFileTypes
{
public:
    explicit TRemoteFileTypes(const TFileTypeRuleTexts& ARules);
    // GetFileTypeIndex under those rules, with the default index -1.
    int Index(const QString& AFile, const QString& ATitle, const QString& AIdentifier);

private:
    TRemoteFileTypeCache& FCache;
};
