// The update service's reply: three lines at most are read; the checksum is 64 hex
// digits or nothing; a version that is taken compares consistently with the build's.
#include "foundation/sv_version.h"
#include "fuzz_common.h"
#include "services/sv_updatecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    const QString installed = QStringLiteral("1.2.3.4");
    const TUpdateCheckResult r = ParseUpdateReply(fuzz::Bytes(AData, ASize), installed);
    FUZZ_CHECK(r.InstalledVer == installed, r.InstalledVer);
    FUZZ_CHECK(r.InstallerSha256.isEmpty() || r.InstallerSha256.size() == 64, r.InstallerSha256);
    FUZZ_CHECK(!r.LatestVer.contains(QLatin1Char('\n')), r.LatestVer);
    TVersionNumber v;
    if (ParseVersion(r.LatestVer, v)) {
        FUZZ_CHECK(CompareVersions(r.LatestVer, installed) == -CompareVersions(installed, r.LatestVer), r.LatestVer);
        FUZZ_CHECK(CompareVersions(FormatVersion(v), r.LatestVer) == 0, r.LatestVer);
    }
    return 0;
}
