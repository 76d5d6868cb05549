#pragma once

// What every fuzz target shares: a Qt application made once (offscreen), a scratch
// folder of its own, and FUZZ_CHECK, which stops the run with a report when a property
// of the reader does not hold (libFuzzer then keeps the input as a finding).
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(ACondition, AWhat)                                                                                  \
    do {                                                                                                               \
        if (!(ACondition)) {                                                                                           \
            std::fprintf(stderr, "FUZZ PROPERTY FAILED: %s (%s:%d): %s\n", #ACondition, __FILE__, __LINE__,            \
                         QString(AWhat).toLocal8Bit().constData());                                                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace fuzz {

// The application object some readers need (fonts, text documents); made once.
inline void InitQt()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

inline QByteArray Bytes(const uint8_t* AData, size_t ASize)
{
    return QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize));
}

// A scratch folder for the whole run, removed at exit.
inline const QString& Scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/selvantro-fuzz-XXXXXX"));
    static const QString path = dir.path() + QLatin1Char('/');
    return path;
}

// Writes ABytes to the file AName in the scratch folder (its folders made); the file's path.
inline QString Put(const QString& AName, const QByteArray& ABytes)
{
    const QString file = Scratch() + AName;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    f.write(ABytes);
    return file;
}

// Every entry below AFolder (files, folders, links), as paths relative to it.
inline QStringList Tree(const QString& AFolder)
{
    QStringList out;
    QDirIterator it(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(AFolder.size());
    return out;
}

} // namespace fuzz
