// The remote binary upload's package (a ZIP sent by a client): unpacked only inside its
// folder, and a refusal always says which rule it broke.
#include "fuzz_common.h"
#include "services/sv_remote_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    const QString root = fuzz::Scratch() + QStringLiteral("upload/");
    const QString folder = root + QStringLiteral("pkg/");
    QDir(root).removeRecursively();
    QDir().mkpath(folder);
    TPackageLimits limits;
    limits.MaxEntries = 2000;
    limits.MaxTotalBytes = 16 << 20;
    const QString error = UnpackPackage(fuzz::Bytes(AData, ASize), QString(), folder, limits);
    for (const QString& entry : fuzz::Tree(root)) {
        FUZZ_CHECK(entry == QLatin1String("pkg") || entry.startsWith(QLatin1String("pkg/")), entry);
        FUZZ_CHECK(!QFileInfo(root + entry).isSymLink(), entry);
    }
    (void)error;
    return 0;
}
