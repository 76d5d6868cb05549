// The helper's conversion mode: decode, feed the encoder, report to the window.
#include "companions/helper/helper_convert.h"

#include "platform/ipc/ipc.h"
#include "platform/sound/snd_decoder.h"
#include "platform/sound/snd_encode.h"
#include "platform/sys/sys_cmdline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

constexpr int SendTimeoutMs = 10000;
constexpr int ReportEveryMs = 250;
constexpr qint64 MaxPendingBytes = 1 << 20;

int Fail(const QString& AText)
{
    std::fprintf(stderr, "selvantro_helper: %s\n", qPrintable(AText));
    return 1;
}

QString KHz(int ARate)
{
    return QString::asprintf("%.1f", ARate / 1000.0); // a point whatever the locale
}

// The window's answer, or -1 when it could not be sent (the window is gone).
LRESULT Report(HWND AWnd, WPARAM AKind, LPARAM AValue)
{
    LRESULT r = 0;
    if (!SendMessageTimeout(AWnd, WM_SV_STARTENCODING, AKind, AValue, SMTO_BLOCK, SendTimeoutMs, &r))
        return -1;
    return r;
}

QString ProgramFolder()
{
    const QString env = qEnvironmentVariable("SELVANTRO_PROGRAM_DIR");
    QString dir = env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

// The decoded file as 16-bit little-endian stereo at its own rate, straight from the sound
// library's file decoder (a local file only, never a protocol).
class TPcmSource
{
public:
    bool Open(const QString& AFile, QString& AError)
    {
        int error = 0;
        FDecoder = TSndDecoder::OpenFile(AFile, TSndOpenFlags{}, &error);
        if (!FDecoder) {
            AError = QStringLiteral("cannot decode %1 (error %2)").arg(AFile).arg(error);
            return false;
        }
        const TSndDecoderInfo& info = FDecoder->Info();
        Rate = info.SampleRate;
        FChannels = std::max(1, info.Channels);
        Seconds = info.LengthFrames > 0 && Rate > 0 ? double(info.LengthFrames) / Rate : 0;
        FFloat.resize(size_t(BlockFrames) * size_t(FChannels));
        if (Rate <= 0)
            AError = QStringLiteral("%1 has no sample rate").arg(AFile);
        return Rate > 0;
    }
    // The next block; empty at the end (or on a decoding error, which ends the file).
    QByteArray Read()
    {
        const int frames = FDecoder->Read(FFloat.data(), BlockFrames);
        if (frames <= 0)
            return {};
        QByteArray out(frames * 4, Qt::Uninitialized);
        auto* d = reinterpret_cast<char*>(out.data());
        const float* f = FFloat.data();
        const int ch = FChannels;
        for (int i = 0; i < frames; ++i, f += ch) {
            float l, r;
            if (ch == 1) {
                l = r = f[0];
            } else if (ch == 2) {
                l = f[0];
                r = f[1];
            } else { // more channels: the even ones left, the odd ones right
                l = r = 0;
                for (int c = 0; c < ch; ++c)
                    (c % 2 ? r : l) += f[c];
                l /= float((ch + 1) / 2);
                r /= float(ch / 2);
            }
            qToLittleEndian<int16_t>(ToInt16(l), d + 4 * i);
            qToLittleEndian<int16_t>(ToInt16(r), d + 4 * i + 2);
        }
        FFrames += frames;
        return out;
    }
    double PositionSeconds() const { return Rate > 0 ? double(FFrames) / Rate : 0; }

    int Rate = 0;
    double Seconds = 0;

private:
    static constexpr int BlockFrames = 16384;
    static int16_t ToInt16(float AValue)
    {
        const float v = AValue >= 1.0f ? 32767.0f : AValue <= -1.0f ? -32767.0f : AValue * 32767.0f;
        return int16_t(v >= 0 ? v + 0.5f : v - 0.5f);
    }
    std::unique_ptr<TSndDecoder> FDecoder;
    int FChannels = 2;
    std::vector<float> FFloat;
    int64_t FFrames = 0;
};

} // namespace

bool ParseConvertCommandLine(const QStringList& Args, TConvertJob& AJob)
{
    if (Args.size() != 5)
        return false;
    bool ok = false;
    AJob.Window = static_cast<HWND>(Args[0].toULongLong(&ok));
    if (!ok || AJob.Window == 0)
        return false;
    AJob.File = Args[1];
    AJob.OutDir = Args[2];
    AJob.Ext = Args[3];
    AJob.Command = Args[4];
    return true;
}

QStringList EncoderArguments(const QString& ACommand, const QString& AProgramFolder, int ARate, const QString& AOutput)
{
    QString line = ACommand.trimmed();
    bool plugins = false;
    for (const QString& prefix : {QStringLiteral("plugins\\"), QStringLiteral("plugins/")})
        if (line.startsWith(prefix, Qt::CaseInsensitive)) {
            line = line.mid(prefix.size());
            plugins = true;
        }
    QStringList args = SplitCommandLine(line);
    if (args.isEmpty())
        return {};
    const QString name = args[0];
    args[0] = SndEncodeResolveProgram(plugins && !name.contains(u'/') && !name.contains(u'\\')
                                          ? AProgramFolder + QStringLiteral("plugins/") + name
                                          : name);
    for (int i = 1; i < args.size(); ++i) {
        QString& a = args[i];
        a.replace(QStringLiteral("::s"), AOutput);
        a.replace(QStringLiteral("%SRh"), QString::number(ARate));
        a.replace(QStringLiteral("%SR"), KHz(ARate));
    }
    return args;
}

QString ConvertTarget(const TConvertJob& AJob)
{
    QString ext = AJob.Ext.trimmed();
    while (ext.startsWith(u'.'))
        ext.remove(0, 1);
    QString dir = AJob.OutDir;
    if (!dir.endsWith(u'/'))
        dir += u'/';
    const QString title = QFileInfo(AJob.File).completeBaseName();
    return ext.isEmpty() ? dir + title : dir + title + u'.' + ext;
}

int RunConversion(const TConvertJob& AJob)
{
    const HWND wnd = AJob.Window;
    // The window hears of the end whatever happens.
    struct TDone
    {
        HWND Wnd;
        ~TDone() { Report(Wnd, 2, 0); }
    } done{wnd};

    const QString target = ConvertTarget(AJob);
    const QFileInfo source(AJob.File);
    if (!source.isFile())
        return Fail(QStringLiteral("no such file: %1").arg(AJob.File));
    if (QFileInfo(target).exists() && QFileInfo(target).canonicalFilePath() == source.canonicalFilePath())
        return Fail(QStringLiteral("the output %1 would replace its own source").arg(target));
    if (!QDir().mkpath(AJob.OutDir))
        return Fail(QStringLiteral("cannot create the folder %1").arg(AJob.OutDir));

    TPcmSource pcm;
    QString error;
    if (!pcm.Open(AJob.File, error))
        return Fail(error);

    // Written under a name of its own, in the same folder, keeping the extension (some
    // encoders choose the format by it), and renamed once the encoder succeeded.
    const QFileInfo t(target);
    const QString temp = t.path() + QStringLiteral("/.") + t.completeBaseName() +
                         QStringLiteral(".part%1").arg(::getpid()) +
                         (t.suffix().isEmpty() ? QString() : u'.' + t.suffix());
    const QStringList args = EncoderArguments(AJob.Command, ProgramFolder(), pcm.Rate, temp);
    if (args.isEmpty())
        return Fail(QStringLiteral("the encoder command line is empty"));
    QProcess enc;
    enc.setProgram(args[0]);
    enc.setArguments(args.mid(1));
    enc.setStandardOutputFile(QProcess::nullDevice());
    enc.start();
    if (!enc.waitForStarted(10000))
        return Fail(QStringLiteral("cannot start the encoder %1: %2").arg(args[0], enc.errorString()));
    // An encoder that ended or failed: its exit code and the last line it wrote.
    auto encoderFailed = [&] {
        if (enc.state() != QProcess::NotRunning)
            enc.waitForFinished(-1);
        const QString line = QString::fromLocal8Bit(enc.readAllStandardError()).trimmed().section(u'\n', -1);
        QFile::remove(temp);
        return Fail(QStringLiteral("the encoder %1 failed (exit code %2)%3")
                        .arg(QFileInfo(args[0]).fileName())
                        .arg(enc.exitStatus() == QProcess::NormalExit ? enc.exitCode() : -1)
                        .arg(line.isEmpty() ? QString() : QStringLiteral(": ") + line));
    };
    auto abandon = [&](const QString& AWhy) {
        enc.kill();
        enc.waitForFinished(5000);
        QFile::remove(temp);
        return AWhy.isEmpty() ? 0 : Fail(AWhy);
    };

    if (Report(wnd, 0, LPARAM(std::llround(pcm.Seconds * 10))) < 0)
        return abandon(QStringLiteral("the progress window is gone"));
    QElapsedTimer sinceReport; // the first position goes with the first block
    bool reported = false;
    for (;;) {
        const QByteArray block = pcm.Read();
        if (block.isEmpty())
            break;
        if (enc.state() != QProcess::Running || enc.write(block) != block.size())
            return encoderFailed();
        while (enc.bytesToWrite() > MaxPendingBytes)
            if (!enc.waitForBytesWritten(1000) && enc.state() != QProcess::Running)
                return encoderFailed();
        if (!reported || sinceReport.elapsed() >= ReportEveryMs) {
            reported = true;
            sinceReport.restart();
            const LRESULT r = Report(wnd, 1, LPARAM(std::llround(pcm.PositionSeconds() * 10)));
            if (r == 1)
                return abandon(QString()); // stopped by the user
            if (r < 0)
                return abandon(QStringLiteral("the progress window is gone"));
        }
    }
    while (enc.bytesToWrite() > 0 && enc.state() == QProcess::Running)
        enc.waitForBytesWritten(1000);
    enc.closeWriteChannel();
    enc.waitForFinished(-1);
    if (enc.exitStatus() != QProcess::NormalExit || enc.exitCode() != 0)
        return encoderFailed();
    if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        QFile::remove(temp);
        return Fail(
            QStringLiteral("cannot rename the output to %1: %2").arg(target, QString::fromLocal8Bit(strerror(err))));
    }
    return 0;
}
