// A settings restore of an archive from outside (ZIP or 7z, by the first byte): nothing
// lands outside the staging folder, every staged file is there whole, no part-written
// file stays behind, and every accepted entry name is a safe relative path.
#include "fuzz_common.h"
#include "services/sv_backuparchive.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    if (ASize < 1)
        return 0;
    const bool is7z = AData[0] & 1;
    const QByteArray archive = fuzz::Bytes(AData + 1, ASize - 1);

    // The name check alone, on the same bytes as a name.
    TRestoreLimits limits;
    limits.MaxEntries = 2000;
    limits.MaxTotalBytes = 16 << 20;
    QString why;
    const QString name = CheckedEntryName(QString::fromUtf8(archive), RestoreEntryNameRule(limits), why);
    if (!name.isEmpty()) {
        FUZZ_CHECK(!name.startsWith(QLatin1Char('/')), name);
        const QStringList parts = name.split(QLatin1Char('/'));
        FUZZ_CHECK(!(parts[0].size() >= 2 && parts[0][1] == QLatin1Char(':')), name);
        for (const QString& p : parts)
            FUZZ_CHECK(!p.isEmpty() && p != QLatin1String("..") && p != QLatin1String(".") && !p.contains(QChar(0)),
                       name);
    } else {
        FUZZ_CHECK(!why.isEmpty(), QStringLiteral("refused without a reason"));
    }

    const QString root = fuzz::Scratch() + QStringLiteral("restore/");
    const QString stage = root + QStringLiteral("stage/");
    QDir(root).removeRecursively();
    QDir().mkpath(stage);
    const QString file = fuzz::Scratch() + QStringLiteral("input.zip");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(archive);
    }
    const TRestoreExtractResult r = ExtractBackupArchive(file, stage, is7z, limits);
    for (const QString& entry : fuzz::Tree(root)) {
        FUZZ_CHECK(entry == QLatin1String("stage") || entry.startsWith(QLatin1String("stage/")), entry);
        FUZZ_CHECK(!entry.contains(QLatin1String(".~restore-")), entry);
        FUZZ_CHECK(!QFileInfo(root + entry).isSymLink(), entry);
    }
    FUZZ_CHECK(r.Failed >= 0, QString::number(r.Failed));
    for (const QString& f : r.Files) {
        FUZZ_CHECK(QFileInfo(stage + f).isFile(), f);
        FUZZ_CHECK(r.Files.count(f) == 1, f);
    }
    for (const QString& f : r.SQLiteFiles)
        FUZZ_CHECK(r.Files.contains(f), f);
    return 0;
}
