/*
 * Sets up a private copy of the built program in a temporary folder, runs it there as a child
 * process and works its windows through the shared TDesktop. The constructor does the copying and
 * reports through FOk, so check Ok() before Start(). Start, WaitExit, Kill and Output share one
 * QProcess and the FOutput buffer, which gathers what the process wrote. The free functions below
 * the class hold no state: they look elements up afresh and poll with WaitUntil, since the program
 * answers in its own time.
 */
#include "journey_station.h"

#include "support/test_util.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <csignal>
#include <unistd.h>

namespace Journey {

namespace {

// The build folder holds installation.txt: the entries of bin/ that make the installation.
QString BuildFolder()
{
    return QDir::cleanPath(qEnvironmentVariable("SELVANTRO_BIN_DIR") + QStringLiteral("/.."));
}

// Copies a file or, by recursion, a folder, stopping at the first failure and leaving what was
// copied so far. AEmptyBelow must hold cleaned paths under the same root as AFrom, because they
// are compared as text.
bool CopyTree(const QString& AFrom, const QString& ATo, const QStringList& AEmptyBelow)
{
    const QFileInfo from(AFrom);
    if (from.isFile())
        return QFile::copy(AFrom, ATo) && QFile::setPermissions(ATo, QFile::permissions(AFrom));
    if (!QDir().mkpath(ATo))
        return false;
    // The iterator lists one level only; the recursive call below goes deeper. Hidden entries are
    // asked for, as they would otherwise be left out.
    QDirIterator it(AFrom, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = ATo + u'/' + it.fileName();
        if (AEmptyBelow.contains(QDir::cleanPath(src))) {
            // A data folder: the build makes it empty; what runs left in it stays behind.
            if (!CopyTree(src, dst, {}) || !QDir().mkpath(dst))
                return false;
            continue;
        }
        if (!CopyTree(src, dst, AEmptyBelow))
            return false;
    }
    return true;
}

} // namespace

// Each early return leaves FOk false; only the last line can set it.
TStation::TStation()
{
    if (!FTmp.isValid())
        return;
    FFolder = FTmp.path() + QStringLiteral("/Selvantro/");
    FHome = FTmp.path() + QStringLiteral("/home");
    FRuntime = FTmp.path() + QStringLiteral("/run");
    QDir().mkpath(FHome);
    QDir().mkpath(FRuntime);
    // The XDG specification wants the runtime folder open to its owner alone.
    QFile::setPermissions(FRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile manifest(BuildFolder() + QStringLiteral("/installation.txt"));
    if (!manifest.open(QIODevice::ReadOnly))
        return;
    const QString bin = qEnvironmentVariable("SELVANTRO_BIN_DIR") + u'/';
    QStringList entries, data;
    for (const QByteArray& line : manifest.readAll().split('\n')) {
        const QString l = QString::fromUtf8(line).trimmed();
        // A line is a kind, a blank and a name: "data Report" gives "data" and "Report". The split
        // is at the first blank, so a name may hold others; a line without one is skipped.
        const qsizetype blank = l.indexOf(u' ');
        if (blank < 0)
            continue;
        const QString kind = l.left(blank), name = l.mid(blank + 1);
        if (kind == QLatin1String("data"))
            data << QDir::cleanPath(bin + name);
        else
            entries << name;
    }
    QDir().mkpath(FFolder);
    // An entry the build did not produce is passed over here, while a failed copy ends the set-up.
    for (const QString& e : entries)
        if (QFileInfo::exists(bin + e) && !CopyTree(bin + e, FFolder + e, data))
            return;
    // Data folders at the top of the installation (the others came with their resource).
    for (const QString& d : data) {
        // "Report" has no slash and is created here; a nested "A/B" is not.
        const QString rel = QDir(bin).relativeFilePath(d);
        if (!rel.contains(u'/') && !QDir().mkpath(FFolder + rel))
            return;
        if (!QFileInfo(d).isDir())
            return; // the build did not make it: the copy would not be the installation
    }
    FOk = QFileInfo(FFolder + QStringLiteral("selvantro")).isExecutable();
}

TStation::~TStation()
{
    // Runs before the members are destroyed, so the program is ended before FTmp removes the
    // folder it runs in.
    Kill();
}

bool TStation::Start(const QStringList& AArgs)
{
    // Output of the earlier process that was not yet read goes with its QProcess, so call Output()
    // before starting again.
    Kill();
    FProc = std::make_unique<QProcess>();
    FProc->setProcessEnvironment(TDesktop::Get().Environment(FHome, FRuntime));
    FProc->setProcessChannelMode(QProcess::MergedChannels);
    FProc->setWorkingDirectory(FHome);
    // A session of its own, as a desktop's launcher gives it.
    FProc->setChildProcessModifier([] { ::setsid(); });
    FProc->start(FFolder + QStringLiteral("selvantro"), AArgs);
    return FProc->waitForStarted(10000);
}

bool TStation::Running() const
{
    if (!FProc || FProc->state() == QProcess::NotRunning)
        return false;
    FProc->waitForFinished(0); // takes note of an end without an event loop
    return FProc->state() != QProcess::NotRunning;
}

int TStation::WaitExit(int ATimeoutMs)
{
    if (!FProc)
        return -1;
    // waitForFinished also returns false for a process that has already ended, hence the look at
    // the state first. After a timeout the program keeps running.
    if (FProc->state() != QProcess::NotRunning && !FProc->waitForFinished(ATimeoutMs))
        return -1;
    FOutput += FProc->readAll();
    return FProc->exitStatus() == QProcess::NormalExit ? FProc->exitCode() : -1;
}

void TStation::Kill()
{
    // Does nothing without a running process, so callers need not check.
    if (FProc && FProc->state() != QProcess::NotRunning) {
        FProc->kill();
        FProc->waitForFinished(5000);
    }
}

QString TStation::Output()
{
    // readAll hands over only what is new; appending it lets repeated calls return the whole text.
    if (FProc)
        FOutput += FProc->readAll();
    return QString::fromLocal8Bit(FOutput);
}

TElement TStation::MainWindow(int ATimeoutMs) const
{
    return TDesktop::Get().WaitWindow(KApp, QStringLiteral("Selvantro.*"), ATimeoutMs);
}

QStringList TStation::ProgramLog() const
{
    QStringList lines;
    for (const QString& f : QDir(FFolder + QStringLiteral("Report")).entryList({"*.csv"}, QDir::Files, QDir::Name)) {
        // A decoder keeps state between calls, so each file gets a new one that reads its own byte
        // order mark.
        QStringDecoder dec(QStringDecoder::Utf16);
        const QString text = dec(TestUtil::ReadFile(FFolder + QStringLiteral("Report/") + f));
        lines += text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    }
    return lines;
}

void TStation::Capture(const QString& AName, const TElement& AWindow) const
{
    TDesktop::Get().Capture(AName, AWindow.Rect());
}

TElement OpenMain(TStation& AStation)
{
    // The sound question is awaited only after a fresh start; a running program goes straight to
    // its window.
    if (!AStation.Running()) {
        if (!AStation.Start())
            return {};
        AnswerNoSound();
    }
    return AStation.MainWindow();
}

void AnswerNoSound()
{
    TDesktop& desk = TDesktop::Get();
    TElement box;
    // Ends at whichever comes first, the question or the main window, so a machine with a sound
    // card does not wait out the minute.
    desk.WaitUntil(
        [&] {
            for (const TElement& w : desk.Windows(KApp))
                if (w.Name().startsWith(QStringLiteral("No sound card")))
                    box = w;
                else if (w.Name().startsWith(QStringLiteral("Selvantro")))
                    return true;
            return bool(box);
        },
        60000);
    if (box)
        box.Find(QStringLiteral("push button"), QStringLiteral("Yes")).Click();
}

bool MenuClick(const TElement& AWindow, const QString& AMenu, const QString& AItem)
{
    const TElement menu = AWindow.Find(QStringLiteral("menu item"), AMenu);
    if (!menu)
        return false;
    menu.Click();
    TElement item;
    // The item of this menu's popup, not another menu's of the same name.
    TDesktop::Get().WaitUntil([&] { return bool(item = menu.Find(QStringLiteral("menu item"), AItem)); }, 5000);
    if (!item)
        return false;
    item.Click();
    return true;
}

TElement PlaylistView(const TElement& AMain)
{
    // FindAll returns showing elements only, which leaves out the playlists of hidden tabs; the
    // caption tells a playlist from other trees, such as the log.
    for (const TElement& t : AMain.FindAll(QStringLiteral("tree"), QString()))
        if (t.TableHeaders().contains(QStringLiteral("Track Title")))
            return t;
    return {};
}

int Column(const TElement& AView, const char* ACaption)
{
    return int(AView.TableHeaders().indexOf(QString::fromLatin1(ACaption)));
}

// Returns the rows last read even when the time runs out, so callers must check them.
QList<QStringList> WaitRows(const TElement& AView, int ACount, int ATimeoutMs)
{
    const int duration = Column(AView, "Duration");
    QList<QStringList> rows;
    TDesktop::Get().WaitUntil(
        [&] {
            rows = AView.TableRows();
            if (rows.size() != ACount)
                return false;
            // An unread length may be blank (-1) or "00:00" (0); both keep the wait going. A
            // missing Duration column gives blanks too.
            for (const QStringList& r : rows)
                if (ClockSeconds(r.value(duration)) <= 0)
                    return false;
            return true;
        },
        ATimeoutMs);
    return rows;
}

QString MakeMusicFolder(const QString& AFolder, int ACount, int ASeconds)
{
    QDir().mkpath(AFolder);
    for (int i = 1; i <= ACount; ++i) {
        // Track 1 is "01 Track 1.mp3", track 2 "02 Track 2.flac"; the padding keeps name order
        // equal to number order up to 99.
        const QString file =
            AFolder +
            QStringLiteral("/%1 Track %2.%3").arg(i, 2, 10, QLatin1Char('0')).arg(i).arg(i % 2 ? "mp3" : "flac");
        QString error;
        const bool made = TestUtil::Ffmpeg(
            {"-f", "lavfi", "-i",
             QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(200 + 40 * i).arg(ASeconds), "-ac",
             "2", "-metadata", QStringLiteral("title=Title %1").arg(i), "-metadata",
             QStringLiteral("artist=Artist %1").arg(i), file},
            &error);
        // The empty path tells the caller of the failure; files already made stay.
        if (!made)
            return {};
    }
    return AFolder;
}

int ClockSeconds(const QString& AText)
{
    // "3:45" gives 225 and "1:02:03" gives 3723; an absent hour counts as 0. Minutes have no upper
    // limit, so "75:00" gives 4500.
    static const QRegularExpression re(QStringLiteral("^(?:(\\d+):)?(\\d+):(\\d\\d)$"));
    const QRegularExpressionMatch m = re.match(AText.trimmed());
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

} // namespace Journey
