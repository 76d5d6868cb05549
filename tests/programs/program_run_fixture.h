#pragma once

// The real selvantro in a program folder of the test's own, started offscreen on the
// "No sound" device and ended by SIGTERM through its close sequence; with tones made by
// ffmpeg and the tracks the day's program log lists as played.
#include "foundation/com_settings.h"
#include "support/test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace ProgramRun {

// A sine tone of ASeconds in ADir ("tone<index>.<ext>"), with the tags given.
inline QString MakeTone(const QString& ADir, int AIndex, const QString& AExt, int ASeconds,
                        const QString& ATitle = QString(), const QString& AArtist = QString())
{
    const QString path = ADir + QStringLiteral("/tone%1.%2").arg(AIndex).arg(AExt);
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(300 + 100 * AIndex).arg(ASeconds)};
    if (!ATitle.isEmpty())
        args << "-metadata" << "title=" + ATitle;
    if (!AArtist.isEmpty())
        args << "-metadata" << "artist=" + AArtist;
    QString error;
    EXPECT_TRUE(TestUtil::Ffmpeg(args << path, &error)) << error.toStdString();
    return path;
}

// The lines of the program logs (UTF-16 CSV) in the folder AProg, oldest day first.
inline QStringList ProgramLog(const QString& AProg)
{
    QStringList lines;
    for (const QString& f : QDir(AProg + "Report").entryList({"*.csv"}, QDir::Files, QDir::Name)) {
        QStringDecoder dec(QStringDecoder::Utf16);
        const QString text = dec(TestUtil::ReadFile(AProg + "Report/" + f));
        lines += text.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    }
    return lines;
}

// The tracks those logs list as played, in order.
inline QStringList PlayedTracks(const QString& AProg)
{
    QStringList tracks;
    for (const QString& l : ProgramLog(AProg))
        if (l.contains("<TRACK"))
            tracks << l.section(';', 3, 3);
    return tracks;
}

} // namespace ProgramRun

class TProgramRun : public ::testing::Test
{
protected:
    static constexpr int kStartMs = 60000;

    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Prog = Tmp.path() + "/prog/";
        ASSERT_TRUE(TestUtil::MakeProgramFolder(Prog, {"selvantro", "libselvantro_taglib.so"}));
        TestUtil::WriteFile(Prog + "system.ini", TestUtil::NoSoundSystemIni());
        FormerData = GetDataFolder();
        SetDataFolder(Prog);
    }
    void TearDown() override
    {
        if (Proc && Proc->state() != QProcess::NotRunning) {
            Proc->kill();
            Proc->waitForFinished(5000);
        }
        SetDataFolder(FormerData);
    }
    // A sine tone of ASeconds in the test's folder ("tone<index>.<ext>"), with the tags given.
    QString MakeTone(int AIndex, const QString& AExt, int ASeconds, const QString& ATitle = QString(),
                     const QString& AArtist = QString())
    {
        return ProgramRun::MakeTone(Tmp.path(), AIndex, AExt, ASeconds, ATitle, AArtist);
    }
    QString StartupLog() { return QString::fromUtf8(TestUtil::ReadFile(Prog + "startuplog.txt")); }
    // The tracks the day's program log lists as played, in order.
    QStringList PlayedTracks() { return ProgramRun::PlayedTracks(Prog); }
    // Starts the program with AArgs, waits for its start-up to end and for AUntil, then ends it
    // with SIGTERM: it must exit normally with 0.
    void Run(const QStringList& AArgs, const std::function<bool()>& AUntil = {})
    {
        Proc = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Tmp.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        Proc->setProcessEnvironment(env);
        Proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Proc->start(Prog + "selvantro", AArgs);
        ASSERT_TRUE(Proc->waitForStarted(10000));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return StartupLog().contains("All done"); }, kStartMs))
            << StartupLog().toStdString();
        if (AUntil) {
            ASSERT_TRUE(TestUtil::WaitUntil(AUntil, kStartMs));
        }
        ::kill(pid_t(Proc->processId()), SIGTERM);
        ASSERT_TRUE(Proc->waitForFinished(30000));
        EXPECT_EQ(Proc->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Proc->exitCode(), 0);
        QFile::remove(Prog + "startuplog.txt");
    }

    QTemporaryDir Tmp;
    QString Prog, FormerData;
    std::unique_ptr<QProcess> Proc;
};
