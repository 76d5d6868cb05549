#pragma once

// Fixtures of the tag tests: audio files made by ffmpeg, tools run without a
// shell, whole-file reads and writes, and a file-size limit that makes writes
// fail for real.

#include "support/test_util.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace tagtest {

// Runs a program and returns its exit code (-1 when it did not start or end).
inline int RunTool(const QString& Program, const QStringList& Args, QByteArray* Output = nullptr)
{
    QProcess process;
    process.start(Program, Args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000))
        return -1;
    if (Output)
        *Output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (process.exitCode() != 0)
        ADD_FAILURE() << Program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return process.exitCode();
}

// A one-second stereo sine in the format of the file's extension, with optional
// ffmpeg metadata ("key=value" each).
inline void MakeTone(const QString& FileName, const QStringList& Metadata = {})
{
    const bool opus = FileName.endsWith(".opus");
    QStringList args = {"-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440:duration=1",
                        "-ac",
                        "2",
                        "-ar",
                        opus ? "48000" : "44100"};
    for (const QString& item : Metadata)
        args << "-metadata" << item;
    args << FileName;
    QString error;
    ASSERT_TRUE(TestUtil::Ffmpeg(args, &error)) << error.toStdString();
}

inline QByteArray ReadAll(const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void WriteAll(const QString& FileName, const QByteArray& Data)
{
    QFile file(FileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(Data), Data.size());
}

// While it lives, no file of this process may grow beyond Limit bytes: a write
// past it fails with EFBIG, as on a full disk.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t Limit)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit limit = FOld;
        limit.rlim_cur = Limit;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace tagtest
