// The segue editor hand-over, the view's Cuebench command and the binding of the
// playlist view's tool commands.
#include "mainwindow/plmain_segue.h"

#include "audio/audio_playback.h"
#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/uac.h"
#include "mainwindow/fr_playlist.h"
#include "mainwindow/frm_encprogress.h"
#include "mainwindow/frm_playlistcolumns.h"
#include "mainwindow/plmain.h"
#include "mainwindow/thrd_CuebenchLauncher.h"
#include "platform/ipc/ipc.h"
#include "platform/sys/sys_msgbox.h"
#include "platform/sys/sys_process.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Length of one name field in 16-bit characters, so a field takes 602 bytes. The three names start
// at byte 76 of the record and end at byte 1882; reader and writer both compute their offsets from
// this.
constexpr int SegueNameChars = 301;

// The kernel's start time of a process (clock ticks since boot, /proc/<pid>/stat field 22):
// with the pid it names one process, so a pid used again by another is never taken for it.
// 0 when the process is gone.
uint64_t ProcessStartTicks(int64_t APid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')'); // the name may hold blanks and brackets
    if (close < 0)
        return 0;
    // Skipping the bracket and the blank makes list index 0 field 3, so field 22 is at index 22 -
    // 3 = 19. A shorter line gives 0, the same as a process that is gone.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' '); // from field 3 on
    return fields.size() > 19 ? fields[19].toULongLong() : 0;
}

void LogError(const QString& AText)
{
    // Reporting may throw, and the callers include a message handler. The text then goes to Qt's
    // warning output, so the failure ends here.
    try {
        ReportError(AText);
    } catch (...) {
        qWarning("%s", qPrintable(AText));
    }
}

// The view's cross-process message window and the editors started for it.
class TSegueLink : public QObject
{
public:
    // The frame is the QObject parent, so the link, its window and its list of editors go away
    // with the view.
    explicit TSegueLink(TPlaylistFr* AFrame)
        : QObject(AFrame), FFrame(AFrame), FWnd([this](UINT AMsg, WPARAM, LPARAM AParam, bool& AHandled) -> LRESULT {
              if (AMsg != WM_COPYDATA) {
                  AHandled = false;
                  return 0;
              }
              return CopyData(reinterpret_cast<const COPYDATASTRUCT*>(AParam));
          })
    {
        // LinkOf finds the link by this name. If the two strings differed, a new link would be
        // made at each creating call and the editors already started would be forgotten.
        setObjectName(QStringLiteral("SegueLink"));
    }
    HWND Handle() const { return FWnd.GlobalHandle(); }
    // The start time is read now, while the pid still belongs to the new editor. A process already
    // gone is stored with 0, which CopyData refuses.
    void AddProcess(int64_t APid) { FStarted[APid] = ProcessStartTicks(APid); }

private:
    LRESULT CopyData(const COPYDATASTRUCT* ACds)
    {
        if (!ACds || ACds->dwData != CD_SV_SEGUERESULT)
            return 0; // another hand-over: not ours
        const pid_t sender = IpcSenderProcessId();
        const auto started = FStarted.find(sender);
        // The sender must be on the list, have a known start time, be alive and still have that
        // start time. If pid 4210 was stored with 88000 and now reads 95000, the number has been
        // reused and the result is dropped.
        if (started == FStarted.end() || started->second == 0 || !ProcessAlive(sender) ||
            ProcessStartTicks(sender) != started->second) {
            LogError(QStringLiteral("Segue Editor: a result from process %1, which this playlist did not start, "
                                    "was ignored")
                         .arg(sender));
            return 0;
        }
        // Copied out of the message before use.
        const QByteArray copy(static_cast<const char*>(ACds->lpData), static_cast<qsizetype>(ACds->cbData));
        TSegueResult result;
        QString why;
        // The copy is parsed in full before the playlist is touched, so a malformed record changes
        // no item.
        if (!ParseSegueResult(ACds->dwData, copy.constData(), static_cast<uint32_t>(copy.size()), result, why)) {
            LogError(QStringLiteral("Segue Editor: a result was ignored: ") + why);
            return 0;
        }
        // The view may have no playlist at this moment; the result is then taken without effect
        // and still answered with 1.
        if (FFrame && FFrame->Playlist()) {
            ApplySegueResult(*FFrame->Playlist(), FFrame->Controller(), result);
            FFrame->RepaintView();
        }
        return 1;
    }

    QPointer<TPlaylistFr> FFrame;
    TIpcWindow FWnd;
    // An entry outlives its process, which does no harm to the check: the stored start time keeps
    // it from matching a later process with the same pid.
    std::map<int64_t, uint64_t> FStarted; // pid -> its start time
};

TSegueLink* LinkOf(TPlaylistFr* AFrame, bool ACreate)
{
    auto* link = AFrame->findChild<TSegueLink*>(QStringLiteral("SegueLink"), Qt::FindDirectChildrenOnly);
    if (!link && ACreate)
        link = new TSegueLink(AFrame);
    return link;
}

int32_t Trunc1000(float ASeconds)
{
    // Seconds to whole milliseconds, cut towards zero and not rounded: 1.2349 gives 1234.
    return static_cast<int32_t>(std::trunc(static_cast<double>(ASeconds) * 1000.0));
}

int32_t LE32(const char* AData, int AOffset)
{
    return qFromLittleEndian<int32_t>(AData + AOffset);
}

bool SameName(const QString& A, const QString& B)
{
    return QString::compare(A, B, Qt::CaseInsensitive) == 0;
}

} // namespace

bool ParseSegueResult(uintptr_t ATag, const void* AData, uint32_t ASize, TSegueResult& AResult, QString& AWhy)
{
    // The exact size is required because the reads below use fixed offsets without further bounds
    // checks.
    if (ATag != CD_SV_SEGUERESULT || ASize != CD_SV_SEGUERESULT_SIZE || !AData) {
        AWhy = QStringLiteral("tag %1 and %2 bytes do not make a segue result").arg(ATag, 0, 16).arg(ASize);
        return false;
    }
    const char* d = static_cast<const char*>(AData);
    TSegueResult r;
    r.Count = LE32(d, 0);
    if (r.Count != 2 && r.Count != 3) {
        AWhy = QStringLiteral("the file count %1 is not 2 or 3").arg(r.Count);
        return false;
    }
    // The record holds three slots per field even for two files. The five integer arrays start at
    // 4, 16, 28, 40 and 52, the levels at 64; Mix of file 1 is therefore at 52 + 4 = 56, and the
    // name of file 2 at 76 + 1204 = 1280.
    for (int k = 0; k < 3; ++k) {
        r.CueIn[k] = LE32(d, 4 + 4 * k);
        r.FadeIn[k] = LE32(d, 16 + 4 * k);
        r.FadeOut[k] = LE32(d, 28 + 4 * k);
        r.CueOut[k] = LE32(d, 40 + 4 * k);
        r.Mix[k] = LE32(d, 52 + 4 * k);
        // The level travels as the bit pattern of a float. It is read as an integer to settle the
        // byte order, then copied, since a pointer cast would break C++ aliasing rules.
        const uint32_t bits = qFromLittleEndian<uint32_t>(d + 64 + 4 * k);
        std::memcpy(&r.Level[k], &bits, 4);
        const char* name = d + 76 + k * SegueNameChars * 2;
        int len = 0;
        // A name that fills its field has no closing 0, so the field length also ends the scan.
        while (len < SegueNameChars && qFromLittleEndian<uint16_t>(name + 2 * len) != 0)
            ++len;
        QString s(len, Qt::Uninitialized);
        for (int i = 0; i < len; ++i)
            s[i] = QChar(qFromLittleEndian<uint16_t>(name + 2 * i));
        r.FileName[k] = s;
    }
    // Only the slots in use are checked: with two files, whatever stands in the third level does
    // not matter.
    for (int k = 0; k < r.Count; ++k)
        if (!std::isfinite(r.Level[k])) {
            AWhy = QStringLiteral("the level of file %1 is not a number").arg(k);
            return false;
        }
    // The caller's result is written only here, so after a failure it still holds what it held
    // before.
    AResult = r;
    return true;
}

QByteArray EncodeSegueResult(const TSegueResult& AResult)
{
    // The zero fill supplies the end mark of shorter names and the contents of empty slots.
    QByteArray b(CD_SV_SEGUERESULT_SIZE, '\0');
    char* d = b.data();
    qToLittleEndian<int32_t>(AResult.Count, d);
    for (int k = 0; k < 3; ++k) {
        qToLittleEndian<int32_t>(AResult.CueIn[k], d + 4 + 4 * k);
        qToLittleEndian<int32_t>(AResult.FadeIn[k], d + 16 + 4 * k);
        qToLittleEndian<int32_t>(AResult.FadeOut[k], d + 28 + 4 * k);
        qToLittleEndian<int32_t>(AResult.CueOut[k], d + 40 + 4 * k);
        qToLittleEndian<int32_t>(AResult.Mix[k], d + 52 + 4 * k);
        uint32_t bits;
        std::memcpy(&bits, &AResult.Level[k], 4);
        qToLittleEndian<uint32_t>(bits, d + 64 + 4 * k);
        const QString& name = AResult.FileName[k];
        // All 301 characters, as the reader takes them: the 0 ends only a shorter name.
        for (int i = 0; i < name.size() && i < SegueNameChars; ++i)
            qToLittleEndian<uint16_t>(name[i].unicode(), d + 76 + k * SegueNameChars * 2 + 2 * i);
    }
    return b;
}

QStringList SegueEditorArguments(const TPlaylist& APlaylist, int32_t ARow, int AEditorKind, HWND AHandle,
                                 const TCollectionOf<TPlFileType>* ARules)
{
    // A segue needs a following track. In a list of 5, row 4 has none, and the empty argument list
    // tells the caller not to start anything.
    if (ARow < 0 || ARow + 1 >= APlaylist.Count())
        return {};
    auto fileOf = [&](int32_t ARowIdx) {
        return ARowIdx < APlaylist.Count() ? APlaylist.GetPlaylistItem(ARowIdx)->FN : QString();
    };
    int32_t deffi = 0, defmx = 0, deffo = 0;
    // The rule at index 1 supplies the defaults, converted from seconds to milliseconds. A time
    // that is switched off in the rule is sent as 0.
    if (ARules && ARules->Count() > 1) {
        const TPlFileType* r1 = ARules->GetItem(1);
        deffi = r1->IsFadeIn ? Trunc1000(r1->FadeIn) : 0;
        defmx = r1->IsMix ? Trunc1000(r1->Mix) : 0;
        deffo = r1->IsFadeOut ? Trunc1000(r1->FadeOut) : 0;
    }
    QStringList args{GetProgramFolder() + QStringLiteral("blendpad"), QStringLiteral("-fn0=") + fileOf(ARow),
                     QStringLiteral("-fn1=") + fileOf(ARow + 1)};
    // A third file past the end of the list is passed as an empty name, not left out.
    if (AEditorKind == 3)
        args << QStringLiteral("-fn2=") + fileOf(ARow + 2);
    args << QStringLiteral("-deffi=%1").arg(deffi) << QStringLiteral("-defmx=%1").arg(defmx)
         << QStringLiteral("-deffo=%1").arg(deffo)
         << QStringLiteral("-handle=%1").arg(static_cast<qulonglong>(AHandle));
    // Bounded by the list and not by the editor kind, so the figures of a third row are passed for
    // a pair as well.
    for (int k = 0; k < 3 && ARow + k < APlaylist.Count(); ++k) {
        const TPlaylistItem* item = APlaylist.GetPlaylistItem(ARow + k);
        const int rule = GetFileTypeIndex(item->FN, item->TrackTitle, item->T.Identifier, 1, ARules);
        int32_t fi = item->FadeIn, mx = item->Mix, fo = item->FadeOut;
        // A matching rule fills only times the item leaves at -1: with Mix at -1 and a rule of 4.5
        // seconds, 4500 is sent, while an item's own 3000 stays. Rule 1 is excluded because it
        // already went out as the defaults; without a rule the -1 is passed on.
        if (rule > 1 && ARules && rule < ARules->Count()) {
            const TPlFileType* r = ARules->GetItem(rule);
            if (fi == -1)
                fi = Trunc1000(r->FadeIn);
            if (mx == -1)
                mx = Trunc1000(r->Mix);
            if (fo == -1)
                fo = Trunc1000(r->FadeOut);
        }
        args << QStringLiteral("-fi%1=%2").arg(k).arg(fi) << QStringLiteral("-mx%1=%2").arg(k).arg(mx)
             << QStringLiteral("-fo%1=%2").arg(k).arg(fo) << QStringLiteral("-ci%1=%2").arg(k).arg(item->CueIn)
             << QStringLiteral("-co%1=%2").arg(k).arg(item->CueOut);
    }
    return args;
}

void ApplySegueResult(TPlaylist& APlaylist, TPlayback* AController, const TSegueResult& AResult)
{
    const int n = AResult.Count;
    if (n < 1 || n > 3)
        return;
    std::array<QString, 3> names;
    for (int k = 0; k < 3; ++k)
        names[k] = AResult.FileName[k].trimmed();
    // Zero and negative times become -1, the value that SegueEditorArguments treats as not set on
    // the item.
    auto positive = [](int32_t AValue) { return AValue > 0 ? AValue : -1; };
    const bool isCurrentList = AController && AController->CurrentPlaylist() == &APlaylist;
    int last = -1;
    // Each place where the files stand in this order is updated, not just the rows the editor was
    // opened for. The bound keeps p + n within the list, and a list shorter than n is never
    // entered.
    for (int p = 0; p <= APlaylist.Count() - n; ++p) {
        // Matches do not overlap. With the names A, A and a list A, A, A, rows 0 and 1 match, last
        // becomes 1, and row 1 is not taken as the start of another pair.
        if (p <= last)
            continue;
        bool match = true;
        for (int k = 0; k < n && match; ++k)
            match = SameName(APlaylist.GetPlaylistItem(p + k)->FN, names[k]);
        if (!match)
            continue;
        for (int k = 0; k < n && p + k < APlaylist.Count(); ++k) {
            TPlaylistItem* item = APlaylist.GetPlaylistItem(p + k);
            if (SameName(item->FN, names[k])) {
                item->CueIn = positive(AResult.CueIn[k]);
                item->FadeIn = positive(AResult.FadeIn[k]);
                item->FadeOut = positive(AResult.FadeOut[k]);
                item->CueOut = positive(AResult.CueOut[k]);
                item->Mix = positive(AResult.Mix[k]);
                item->Level = AResult.Level[k];
                item->InfoLoaded = false;
            }
            // The current track is already loaded, so its new mix, fades and level are also handed
            // to the running playback. The marks message is posted, so the bar handles it after
            // this call and not in the middle of the loop.
            if (isCurrentList && APlaylist.CurrentTrack() == item) {
                AController->UpdateCurrentTrackMixFade();
                if (TPlaybackEngine* e = AController->MainStream())
                    e->Preamp()->SetValue(TPreampValues::SegueLevel, AResult.Level[k]);
                if (TForm1* form = MainForm())
                    PostMessage(form->MessageWindow(), WM_SV_UPDATENPBARMARKS);
            }
        }
        last = p + n - 1;
    }
}

HWND SegueWindowOf(TPlaylistFr* AFrame, bool ACreate)
{
    // With ACreate false this only looks: a view that has no link yet gives 0.
    TSegueLink* link = AFrame ? LinkOf(AFrame, ACreate) : nullptr;
    return link ? link->Handle() : 0;
}

void AddSegueProcess(TPlaylistFr* AFrame, int64_t APid)
{
    if (TSegueLink* link = LinkOf(AFrame, true))
        link->AddProcess(APid);
}

void StartSegueEditor(TPlaylistFr* AFrame, int AEditorKind)
{
    if (!AFrame || !AFrame->Playlist() || !UAC::HasPerm(ucEditPlaylist, true))
        return;
    // The editor works from the first selected row and the rows that follow it in the list,
    // whatever else is selected.
    const int32_t row = AFrame->FirstSelected();
    if (row < 0)
        return;
    const TProfileStd* profile = MainProfile();
    // The view's window is created here, before the editor starts, because its handle goes onto
    // the command line as the address for the result.
    const QStringList args = SegueEditorArguments(*AFrame->Playlist(), row, AEditorKind, SegueWindowOf(AFrame, true),
                                                  profile ? profile->GetFileTypes() : nullptr);
    if (args.isEmpty())
        return;
    const QFileInfo program(args.first());
    QString error;
    TProcessHandle pid = 0;
    // Checked before the start so that a missing program gets a plain message instead of a system
    // error text.
    if (!program.isFile() || !program.isExecutable()) {
        error = QStringLiteral("The program is not installed (%1).").arg(args.first());
    } else if (const int err = SpawnProcess(args, pid); err != 0) {
        error = SystemErrorText(err);
    } else {
        // Without this entry CopyData would refuse the editor's result as coming from a process
        // the view did not start.
        AddSegueProcess(AFrame, pid);
        CloseProcessHandle(pid);
    }
    if (!error.isEmpty()) {
        LogError(QStringLiteral("Unable to start Segue Editor. Error: ") + error);
        ShowMessageBox(QStringLiteral("Unable to start Segue Editor. Error: %1").arg(error), QStringLiteral("Error"),
                       MB_OK | MB_ICONERROR);
    }
}

QString CuebenchFileOf(TPlaylistFr* AFrame)
{
    TPlaylist* list = AFrame ? AFrame->Playlist() : nullptr;
    const int32_t row = AFrame ? AFrame->FirstSelected() : -1;
    if (!list || row < 0 || row >= list->Count())
        return QString();
    TPlaylistItem* item = list->GetPlaylistItem(row);
    // An ordinary item names its file directly. A track list item stands for changing files, so
    // the steps below find the one meant at this moment.
    if (!IsTrackListItem(item->FN))
        return item->FN;
    TPlayback* c = AFrame->Controller();
    // While the item is the current track, the stream knows the file really loaded. Otherwise the
    // controller's track list is asked, and without one the result is empty.
    if (c && c->CurrentPlaylist() == list && list->CurrentTrack() == item && c->MainStream())
        return c->MainStream()->FN();
    TTrackListBase* lists = c ? c->TrackList() : nullptr;
    return lists ? lists->PeekNextTrack(item->FN) : QString();
}

void BindPlaylistViewTools()
{
    // The view calls these through a shared table. The functions capture nothing and get the frame
    // with each call, so they stay valid when views come and go.
    TPlaylistViewTools& tools = PlaylistViewTools();
    tools.Cuebench = [](TPlaylistFr* AFrame) {
        // The permission is checked here because CuebenchFileOf does not ask for it;
        // StartSegueEditor makes the same check itself.
        if (!UAC::HasPerm(ucEditPlaylist, true))
            return;
        const QString file = CuebenchFileOf(AFrame);
        if (!file.isEmpty())
            LaunchCuebench(file);
    };
    tools.SegueEditor = [](TPlaylistFr* AFrame, int AKind) { StartSegueEditor(AFrame, AKind); };
    tools.ConvertFile = [](TPlaylistFr* AFrame) { ConvertSelectedFiles(AFrame); };
    tools.ColumnEditor = [](TPlaylistFr* AFrame) {
        // True only when the dialog was accepted, so the view can tell a changed column set from a
        // cancelled one.
        return TPlaylistColumnsFrm::ShowForm(AFrame->Tree()) == QDialog::Accepted;
    };
}
