// The helper's conversion mode: decode, feed the encoder, report to the window.
#include "companions/helper/helper_convert.h"

#include "platform/ipc/ipc.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_cmdline.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The decoded file as 16-bit stereo at its own rate.
class TPcmSource
{
public:
    ~TPcmSource()
    {
        if (FMixer)
            SndStreamFree(FMixer);
        else if (FFile)
            SndStreamFree(FFile);
    }
    bool Open(const QString& AFile, QString& AError)
    {
        FFile = SndStreamCreateFile(AFile, 0, 0, SND_UNICODE | SND_STREAM_DECODE | SND_SAMPLE_FLOAT);
        if (!FFile) {
            AError = QStringLiteral("cannot decode %1 (error %2)").arg(AFile).arg(SndErrorGetCode());
            return false;
        }
        TSndChannelInfo info{};
        SndChannelGetInfo(FFile, &info);
        Rate = int(info.Freq);
        const int64_t len = SndChannelGetLength(FFile);
        Seconds = len > 0 ? SndChannelBytes2Seconds(FFile, len) : 0;
        if (info.Chans != 2) {
            FMixer = SndMixerCreate(Rate, 2, SND_SAMPLE_FLOAT | SND_STREAM_DECODE | SND_MIXER_END);
            if (!FMixer || !SndMixerAddChannel(FMixer, FFile, SND_MIXER_CHAN_AUTOFREE | SND_MIXER_CHAN_DOWNMIX)) {
                AError = QStringLiteral("cannot mix %1 to stereo (error %2)").arg(AFile).arg(SndErrorGetCode());
                return false;
            }
        }
        return Rate > 0;
    }
    // The next block of 16-bit frames; empty at the end.
    QByteArray Read()
    {
        const TSndHandle src = FMixer ? FMixer : FFile;
        const int got = SndChannelGetData(src, FFloat.data(), uint32_t(FFloat.size() * sizeof(float)) | SND_DATA_FLOAT);
        if (got <= 0)
            return {};
        const int n = got / int(sizeof(float));
        QByteArray out(n * 2, Qt::Uninitialized);
        auto* d = reinterpret_cast<uint8_t*>(out.data());
        for (int i = 0; i < n; ++i) {
            const float v = std::clamp(FFloat[size_t(i)], -1.0f, 1.0f) * 32767.0f;
            const int16_t s = int16_t(std::lrint(v));
            d[2 * i] = uint8_t(uint16_t(s) & 0xFF);
            d[2 * i + 1] = uint8_t(uint16_t(s) >> 8);
        }
        FFrames += n / 2;
        return out;
    }
    double PositionSeconds() const { return Rate > 0 ? double(FFrames) / Rate : 0; }

    int Rate = 0;
    double Seconds = 0;

private:
    TSndHandle FFile = 0;
    TSndHandle FMixer = 0;
    std::vector<float> FFloat = std::vector<float>(32768);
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

QStringList EncoderArguments(const QString& ACommand, const QString& AProgramFolder, int ARate,
                             const QString& AOutput)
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
        return Fail(QStringLiteral("cannot rename the output to %1: %2").arg(target, QString::fromLocal8Bit(strerror(err))));
    }
    return 0;
}
