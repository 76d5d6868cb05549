// Binary records from outside the process: the segue editor's result record, the
// automatic-gain record of the profile and an automatic-gain preset file (the first byte
// picks which). A record read is written back the same; the values taken are in range.
#include "audio/sv_autoamp.h"
#include "foundation/com_collections.h"
#include "fuzz_common.h"
#include "mainwindow/plmain_segue.h"

#include <QFile>

#include <cstring>

namespace {

// Cuts or zero-pads the input to exactly 1884 bytes, so even an empty one reaches the parser. An
// accepted record is encoded, parsed and encoded again; the two encodings are compared, not the
// input bytes.
void Segue(const QByteArray& AIn)
{
    QByteArray record = AIn.left(1884);
    record.resize(1884, '\0');
    TSegueResult r;
    QString why;
    if (!ParseSegueResult(0x8087, record.constData(), 1884, r, why)) {
        FUZZ_CHECK(!why.isEmpty(), QStringLiteral("refused without a reason"));
        return;
    }
    FUZZ_CHECK(r.Count == 2 || r.Count == 3, QString::number(r.Count));
    const QByteArray written = EncodeSegueResult(r);
    TSegueResult back;
    FUZZ_CHECK(ParseSegueResult(0x8087, written.constData(), 1884, back, why), why);
    FUZZ_CHECK(EncodeSegueResult(back) == written, QStringLiteral("segue record"));
    // Compares the names directly, since a loss in the encoder could leave both encodings equal.
    for (int k = 0; k < r.Count; ++k)
        FUZZ_CHECK(back.FileName[k] == r.FileName[k], r.FileName[k]);
}

// Same round trip for a record of TFXParams::Size bytes; a refused record ends the run with
// nothing to check.
void Fx(const QByteArray& AIn)
{
    QByteArray bytes = AIn.left(TFXParams::Size);
    bytes.resize(TFXParams::Size, '\0');
    TFXParams fx;
    if (!fx.FromBytes(bytes))
        return;
    FUZZ_CHECK(AutoAmpPresetValid(fx.AutoAmpPreset), QStringLiteral("profile record"));
    TFXParams back;
    FUZZ_CHECK(back.FromBytes(fx.ToBytes()), QStringLiteral("written record refused"));
    FUZZ_CHECK(back.ToBytes() == fx.ToBytes(), QStringLiteral("profile record"));
}

void PresetFile(const QByteArray& AIn)
{
    const QString file = fuzz::Scratch() + QStringLiteral("preset.prs");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(AIn);
    }
    FX_AUTOAMPPRESET p{1.0f, 0.1f, 0.1f, 1.0f};
    if (!LoadAutoAmpPreset(file, p))
        return;
    FUZZ_CHECK(AutoAmpPresetValid(p), QStringLiteral("preset file"));
    SaveAutoAmpPreset(file, p);
    // Starts from zeros, unlike p, so values that the second load leaves unset show up in the
    // comparison.
    FX_AUTOAMPPRESET back{};
    FUZZ_CHECK(LoadAutoAmpPreset(file, back), QStringLiteral("written preset refused"));
    // Compares bytes, not floats: 0.0 and -0.0 count as different.
    FUZZ_CHECK(std::memcmp(&back, &p, sizeof(p)) == 0, QStringLiteral("preset file"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    if (ASize < 1)
        return 0;
    const QByteArray in = fuzz::Bytes(AData + 1, ASize - 1);
    // The first byte only selects the reader and is not passed on: 4 % 3 = 1 runs Fx, 5 % 3 = 2
    // runs PresetFile.
    switch (AData[0] % 3) {
    case 0:
        Segue(in);
        break;
    case 1:
        Fx(in);
        break;
    default:
        PresetFile(in);
        break;
    }
    return 0;
}
