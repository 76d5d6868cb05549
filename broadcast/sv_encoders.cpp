#include "broadcast/sv_encoders.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_settings.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>

QString KHzText(int ASampleRate)
{
    // Integer arithmetic: a formatted double would round 22050 to "22.1" (0.23 % off in pitch).
    const bool negative = ASampleRate < 0;
    const int rate = negative ? -ASampleRate : ASampleRate;
    QString frac = QString::number(rate % 1000).rightJustified(3, u'0');
    while (frac.size() > 1 && frac.endsWith(u'0'))
        frac.chop(1);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(rate / 1000) + u'.' + frac;
}

QString EncoderFolder()
{
    return GetProgramFolder() + QStringLiteral("Plugins/");
}

QString AacPlusCodecOptions(int ABitrate, int AChannels)
{
    QString s = QStringLiteral(" -c:a libfdk_aac");
    if (ABitrate >= 128)
        s += QStringLiteral(" -cutoff 20000");
    else if (ABitrate >= 80)
        s += QStringLiteral(" -cutoff 18000");
    s += ABitrate <= 56 && AChannels == 2 ? QStringLiteral(" -profile:a aac_he_v2") : QStringLiteral(" -profile:a aac_he");
    return s;
}

QString ReplaceEncoderPlaceholders(const QString& ACommandLine, int ABitrate, int AChannels, int ASampleRate)
{
    QString s = ACommandLine;
    s.replace(QStringLiteral("{Bitrate}"), QString::number(ABitrate), Qt::CaseInsensitive);
    s.replace(QStringLiteral("{Channels}"), QString::number(AChannels), Qt::CaseInsensitive);
    s.replace(QStringLiteral("{SampleRate}"), QString::number(ASampleRate), Qt::CaseInsensitive);
    s.replace(QStringLiteral("{KSampleRate}"), KHzText(ASampleRate), Qt::CaseInsensitive);
    return s;
}

int EncoderMixerChannels(const TBroadcastOutput& AOutput)
{
    switch (AOutput.iFormat) {
    case efAAC:
    case efAACPlus:
    case efFLAC:
    case efWMA:
        return AOutput.iChannels;
    default:
        return 2;
    }
}

namespace {

// The program part of a built-in command line: the encoder folder and the program's
// Windows name, quoted as one argument when the folder holds a blank.
QString Program(const QString& AFolder, const char* AExe)
{
    const QString p = AFolder + QLatin1String(AExe);
    return p.contains(u' ') || p.contains(u'\t') ? u'"' + p + u'"' : p;
}

} // namespace

TEncoderCommand BuildEncoderCommand(const TBroadcastOutput& AOutput, const TBroadcastSettings& ASettings,
                                    const QString& AEncoderFolder)
{
    TEncoderCommand r{AEncoderFolder, QStringLiteral("audio/unknown")};
    const bool mono = AOutput.iChannels != 2;
    const QString khz = KHzText(AOutput.iSampleRate);
    const QString ffmpegLine = Program(AEncoderFolder, "ffmpeg.exe") +
                               QStringLiteral(" -loglevel -8 -f s16le -ac %1 -ar %2 -i - -f adts -b:a %3k %4 -")
                                   .arg(AOutput.iChannels)
                                   .arg(AOutput.iSampleRate)
                                   .arg(AOutput.iBitrate);
    switch (AOutput.iFormat) {
    case efMP3:
        r.ContentType = QStringLiteral("audio/mpeg");
        r.CommandLine = Program(AEncoderFolder, "lame.exe") +
                        QStringLiteral(" %1-r -s %2 %3 -b %4 --resample %5 - -")
                            .arg(mono ? QStringLiteral("-m m -a ") : QString(), khz, ASettings.EncLame)
                            .arg(AOutput.iBitrate)
                            .arg(khz);
        break;
    case efOGG:
        r.ContentType = QStringLiteral("audio/ogg");
        r.CommandLine = Program(AEncoderFolder, "oggenc2.exe") +
                        QStringLiteral(" -Q %1--ignorelength -r --raw-rate=%2 --raw-chan=2 --raw-bits=16 -b %3 -")
                            .arg(mono ? QStringLiteral("--downmix ") : QString())
                            .arg(AOutput.iSampleRate)
                            .arg(AOutput.iBitrate);
        break;
    case efAAC:
        r.ContentType = QStringLiteral("audio/aac");
        r.CommandLine = ffmpegLine.arg(QStringLiteral(" -c:a aac"));
        break;
    case efAACPlus:
        r.ContentType = QStringLiteral("audio/aacp");
        r.CommandLine = ffmpegLine.arg(AacPlusCodecOptions(AOutput.iBitrate, AOutput.iChannels));
        break;
    case efFLAC:
        r.ContentType = QStringLiteral("audio/ogg");
        r.CommandLine = Program(AEncoderFolder, "flac.exe") +
                        QStringLiteral(" -s -c -8 --channels=%1 --bps=16 --sample-rate=%2 --force-raw-format "
                                       "--sign=signed --endian=little --ogg -")
                            .arg(AOutput.iChannels)
                            .arg(AOutput.iSampleRate);
        break;
    case efOPUS:
        r.ContentType = QStringLiteral("audio/ogg");
        r.CommandLine = Program(AEncoderFolder, "opusenc.exe") +
                        QStringLiteral(" %1 --bitrate %2 --raw --raw-bits=16 --raw-rate=%3 --raw-chan=2 --ignorelength "
                                       "--raw-endianness 0 - -")
                            .arg(mono ? QStringLiteral("--downmix-mono") : QString())
                            .arg(AOutput.iBitrate)
                            .arg(AOutput.iSampleRate);
        break;
    case efWMA:
        break;
    default:
        if (AOutput.iFormat >= efCustom && ASettings.CustomEncoders &&
            AOutput.iFormat - efCustom < ASettings.CustomEncoders->Count()) {
            const TCustomEncoder* e = ASettings.CustomEncoders->GetItem(AOutput.iFormat - efCustom);
            r.CommandLine =
                ReplaceEncoderPlaceholders(e->CommandLine, AOutput.iBitrate, AOutput.iChannels, AOutput.iSampleRate);
            r.ContentType = e->ContentType;
        }
        break;
    }
    return r;
}

bool FfmpegHasEncoder(const QString& AEncoderFolder, const QString& AEncoder)
{
    static std::mutex lock;
    static QHash<QString, bool> known; // lock: "program|encoder" -> answer
    QString program = AEncoderFolder + QStringLiteral("ffmpeg");
    if (!QFileInfo(program).isExecutable())
        program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (program.isEmpty())
        return false;
    const QString key = program + u'|' + AEncoder;
    {
        std::lock_guard g(lock);
        if (auto it = known.constFind(key); it != known.constEnd())
            return *it;
    }
    QProcess p;
    p.start(program, {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
    bool has = false;
    if (p.waitForFinished(10000))
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            if (words.size() >= 2 && words[1] == AEncoder.toLatin1())
                has = true;
        }
    std::lock_guard g(lock);
    known.insert(key, has);
    return has;
}
