// Start-up playback and the resume point.
#include "mainwindow/dm_player_resume.h"

#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/inifiles.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_processflags.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils_m3u.h"
#include "mainwindow/plmain_profile.h"
#include "playout/audio_playback_playlist.h"
#include "playout/sv_mainplayer_frames.h"
#include "playout/sv_utils_m3u_save.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace {
const QString KSection = QStringLiteral("LastFile");
} // namespace

void RunAutoexec(IResumeTarget& ATarget, const std::function<void()>& AResume)
{
    const QString file = GetDataFolder() + QStringLiteral("autoexec.ini");
    if (!QFileInfo(file).isFile())
        return;
    QStringList lines;
    // A byte-order mark decides UTF-8 or UTF-16; without one the ANSI code page.
    if (ReadPlaylistFileLines(file, pteAnsi, lines) < 0)
        return;
    for (const QString& line : lines) {
        if (line.compare(QLatin1String("startplaylist"), Qt::CaseInsensitive) == 0) {
            TPlaylist* pl = ATarget.CurrentPlaylist();
            if (pl && pl->Count() > 0)
                pl->SetCurrentTrack(pl->GetPlaylistItem(0));
            ATarget.DoPlay();
            return;
        }
        if (line.compare(QLatin1String("resumeplaylist"), Qt::CaseInsensitive) == 0) {
            if (AResume)
                AResume();
            return;
        }
    }
}

void ResumePlaylistFromLastPoint(IResumeTarget& ATarget)
{
    SetResumePointInUse(true);
    QString name;
    int64_t pos = 0;
    int idx = -1;
    try {
        TMemIniFile ini(GetResumePlaybackIniFileName());
        name = ini.ReadString(KSection, QStringLiteral("LastFileName"), QString());
        pos = ini.ReadInteger(KSection, QStringLiteral("LastFilePos"), 0);
        idx = ini.ReadInteger(KSection, QStringLiteral("LastFileIdx"), -1);
    } catch (const std::exception&) {
        return;
    }
    if (name.isEmpty())
        return;
    TPlaylist* pl = ATarget.CurrentPlaylist();
    if (!pl)
        return;
    TPlaylistItem* target = nullptr;
    if (idx >= 0 && idx < pl->Count() && pl->GetPlaylistItem(idx)->FN == name)
        target = pl->GetPlaylistItem(idx);
    for (int i = 0; !target && i < pl->Count(); ++i)
        if (pl->GetPlaylistItem(i)->FN == name)
            target = pl->GetPlaylistItem(i);
    if (target) {
        pl->SetCurrentTrack(target);
    } else if (pl->Count() == 0) {
        LogEvent(QStringLiteral("Resume playback failed: the playlist is empty"), rtError);
        return;
    } else {
        LogEvent(QStringLiteral("Resume playback: unable to resume from the last playback point. Starting the first "
                                "track."),
                 rtError);
        pl->SetCurrentTrack(pl->GetPlaylistItem(0));
    }
    ATarget.Play();
    if (target)
        ATarget.SetPlaybackPos(pos);
}

QByteArray ResumePointFileBytes(const QString& AFileName, int64_t APosMs, int AIndex)
{
    // As the INI writer lays it out: the section, its keys, a blank line.
    const QString text = QStringLiteral("[LastFile]\r\nLastFileName=%1\r\nLastFilePos=%2\r\nLastFileIdx=%3\r\n\r\n")
                             .arg(AFileName)
                             .arg(APosMs)
                             .arg(AIndex);
    QStringEncoder utf16(QStringEncoder::Utf16LE);
    return QByteArray("\xFF\xFE", 2) + QByteArray(utf16.encode(text));
}

// One thread that puts the newest resume point and its backup on disk.
struct TResumePointWriter::TFileWriter
{
    std::mutex Lock;
    std::condition_variable Wake, Idle;
    QString File;          // guarded by Lock
    QByteArray Pending;    // guarded by Lock; empty: nothing to write
    bool Busy = false;     // guarded by Lock
    bool Stop = false;     // guarded by Lock
    std::thread Thread;

    TFileWriter() : Thread([this] { Run(); }) {}
    ~TFileWriter()
    {
        {
            std::lock_guard lock(Lock);
            Stop = true;
        }
        Wake.notify_all();
        Thread.join();
    }
    void Post(const QString& AFile, QByteArray ABytes)
    {
        {
            std::lock_guard lock(Lock);
            File = AFile;
            Pending = std::move(ABytes);
        }
        Wake.notify_all();
    }
    void Flush()
    {
        std::unique_lock lock(Lock);
        Idle.wait(lock, [this] { return Pending.isEmpty() && !Busy; });
    }
    void Run()
    {
        pthread_setname_np(pthread_self(), "ResumePoint");
        std::unique_lock lock(Lock);
        for (;;) {
            Wake.wait(lock, [this] { return Stop || !Pending.isEmpty(); });
            if (Pending.isEmpty() && Stop)
                return;
            const QString file = File;
            const QByteArray bytes = std::exchange(Pending, QByteArray());
            Busy = true;
            lock.unlock();
            try {
                WriteFileAtomic(file, bytes);
                WriteFileAtomic(file + QStringLiteral(".bak"), bytes);
            } catch (const std::exception&) {
                // A resume point that cannot be written is left as it was.
            }
            lock.lock();
            Busy = false;
            Idle.notify_all();
        }
    }
};

TResumePointWriter::TResumePointWriter(IResumeTarget* ATarget)
    : FTarget(ATarget), FWriter(std::make_unique<TFileWriter>())
{
}

TResumePointWriter::~TResumePointWriter() = default;

void TResumePointWriter::Flush()
{
    FWriter->Flush();
}

void TResumePointWriter::SetPlaylistResumePoint(bool AEmpty)
{
    if (!ResumePointInUse() && !(SystemIni() && SystemIni()->IsWatchdog))
        return;
    TPlaylist* pl = FTarget->CurrentPlaylist();
    TPlaylistItem* item = pl ? pl->CurrentTrack() : nullptr;
    FWriter->Post(GetResumePlaybackIniFileName(),
                  ResumePointFileBytes(AEmpty || !item ? QString() : item->FN, FTarget->PlaybackPos(),
                                       item ? pl->IndexOf(item) : -1));
    // The playlist is written only when it changed since its last write: a resume
    // write comes at every track and every 20 s, and a large playlist is slow to write.
    const int tab = FTarget->CurrentPlaylistTabIndex();
    TPlaylistFrameBase* frame = FTarget->CurrentPlaylistFrame();
    if (!pl || tab < 0 || !frame || (FSavedPlaylist == pl && FSavedTab == tab))
        return;
    if (frame->SavePlaylistFile(ProfilePlaylistFileName(GetCurrentProfileFileName(), tab), spSaveState | spForceUTF8)) {
        FSavedPlaylist = pl;
        FSavedTab = tab;
    }
}
