// Broadcast titles and artwork: the remembered title, and the updater thread that sends them.
#include "broadcast/broadcast_title.h"

#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_encoders.h"
#include "controls/qv_picture.h"
#include "foundation/ansi_codepage.h"
#include "foundation/basetype.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_castserver.h"
#include "foundation/sv_utils_titles.h"
#include "platform/sound/snd_encode.h"
#include "platform/sound/sound.h"
#include "platform/sys/sys_cmdline.h"
#include "platform/sys/sys_event.h"
#include "platform/sys/sys_thread.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Sends each broadcast output its current title from one background thread, so that callers need
// not wait for a server. A title change first stores NewTitle in the outputs, then wakes the
// thread; the thread copies the outputs under the broadcast lock, sends with no lock held, and
// writes LastCastTitle back on success. The difference between those two fields is thus the work
// list: an output that failed or was not connected stays due for the next wake. Artwork waits in
// the thread object and goes out along with a SHOUTcast v2 title.
const QString kNoTrack = QStringLiteral("*NIL");
constexpr qint64 kLogoReadLimit = 64 << 20;

class TThrdTitleUpdate;

// The title module's state; its lock guards everything here.
struct TTitleModule
{
    std::mutex Lock;
    TThrdTitleUpdate* Updater = nullptr; // frees itself; cleared by the thread as it ends
    QString LastTitle;
    TPlaylistEntry LastTrack;
};

TTitleModule& T()
{
    static auto* t = new TTitleModule; // never freed: the updater may outlive static destruction
    return *t;
}

std::atomic<int> gRounds{0};

// One output as the updater saw it under the broadcast lock.
struct TTempEncoder
{
    bool bEnabled = false;
    QString sServer;
    int iEncoding = 0;
    TSndHandle hEncoder = 0;
    int iFormat = 0;
    bool StationLogoSent = false;
    bool Connected = false; // ReaderThrd set
    QString LastCastTitle, NewTitle;
    int ID = 0;            // recognises the output object later
    QString StreamCommand; // an Ogg output on Icecast: its encoder's command line (the title goes in the stream)
};

class TThrdTitleUpdate : public TThread
{
public:
    // FreeOnTerminate makes the object delete itself, so Updater may be used only under the
    // module's lock, and no caller may delete it or keep the pointer.
    TThrdTitleUpdate() : TThread(QStringLiteral("TitleUpdate")) { FreeOnTerminate = true; }
    TEvent UpdEvnt{false, false};

    // Thread-safe (PictureSync): the held picture is replaced by a copy of APicture, or dropped.
    void SetArtwork(const QByteArray* APicture)
    {
        std::lock_guard g(PictureSync);
        FArtwork.reset();
        if (APicture)
            FArtwork = *APicture;
    }

protected:
    void Execute() override;

private:
    // Empties the holder, so a picture serves one round. The reset is needed because a moved-from
    // optional still has a value: without it the next round would send a hollow picture instead of
    // none.
    std::optional<QByteArray> TakeArtwork()
    {
        std::lock_guard g(PictureSync);
        std::optional<QByteArray> a = std::move(FArtwork);
        FArtwork.reset();
        return a;
    }
    // ARoundArt has two levels: the outer one is empty until the holder has been asked in this
    // round, the inner one is empty when the holder had no picture.
    bool Send(const TTempEncoder& AEnc, int AIndex, std::optional<std::optional<QByteArray>>& ARoundArt);
    void SendLogo(const TTempEncoder& AEnc, int AIndex);

    std::mutex PictureSync; // innermost
    std::optional<QByteArray> FArtwork; // PictureSync
};

void TThrdTitleUpdate::Execute()
{
    // Runs on each way out of Execute. Clearing Updater under the lock tells StopTitleThread that
    // the thread is ending and lets the next UpdaterLocked create a fresh one; the comparison
    // protects a pointer to another updater.
    struct TExit
    {
        TThrdTitleUpdate* Self;
        ~TExit()
        {
            std::lock_guard g(T().Lock);
            if (T().Updater == Self)
                T().Updater = nullptr;
        }
    } exit{this};

    std::vector<TTempEncoder> Encoders;
    while (!Terminated()) {
        UpdEvnt.WaitFor(INFINITE);
        // StopTitleThread sets the flag before the event, so a wake meant as a stop is recognised
        // here and no round begins.
        if (Terminated())
            break;
        Encoders.clear();
        {
            TBroadcastLock lock;
            TPlayerIni* ini = PlayerIni();
            if (ini && ini->bEnableBroadcast) {
                TBroadcastOutputs* outs = ini->BOutputs;
                for (int i = 0; i < outs->Count() && !Terminated(); ++i) {
                    const TBroadcastOutput* o = outs->GetItem(i);
                    TTempEncoder e;
                    e.bEnabled = o->bEnabled && !o->bDoNotSendMetadata;
                    e.sServer = o->sServer;
                    e.iEncoding = o->iEncoding;
                    e.hEncoder = o->hEncoder;
                    e.iFormat = o->iFormat;
                    e.StationLogoSent = o->StationLogoSent;
                    e.Connected = o->ReaderThrd != nullptr;
                    e.LastCastTitle = o->LastCastTitle;
                    e.NewTitle = o->NewTitle;
                    e.ID = o->ID;
                    if (GetCastServerType(o->sServer) == 1 && IsOggFormat(o->iFormat))
                        e.StreamCommand = BuildEncoderCommand(*o, *ini, EncoderFolder()).CommandLine;
                    Encoders.push_back(e);
                }
            }
        }
        // The round's artwork: taken from the holder at the first SHOUTcast v2 output, then sent
        // to every SHOUTcast v2 output of the round.
        std::optional<std::optional<QByteArray>> roundArt;
        for (int i = 0; i < int(Encoders.size()) && !Terminated(); ++i) {
            const TTempEncoder& e = Encoders[size_t(i)];
            // With NewTitle "B" and LastCastTitle "A", an output without a connection is skipped
            // with the difference intact, and a wake after connecting sends "B". Equal titles also
            // mean no artwork for that output.
            if (!e.bEnabled || e.NewTitle == e.LastCastTitle || e.sServer.trimmed().isEmpty() || !e.Connected)
                continue;
            const bool ok = Send(e, i, roundArt);
            if (!ok || Terminated())
                continue;
            TBroadcastLock lock;
            TPlayerIni* ini = PlayerIni();
            // The list may have changed during the send, so index and ID must both still match.
            // The title stored is the one sent, not the output's present NewTitle: one set
            // meanwhile still differs and goes out in the next round.
            if (ini && i < ini->BOutputs->Count() && ini->BOutputs->GetItem(i)->ID == e.ID)
                ini->BOutputs->GetItem(i)->LastCastTitle = e.NewTitle;
        }
        gRounds++;
    }
}

// Returns the outcome of the title alone; artwork and logo are sent even after a failed title and
// do not change the result. Windows Media (kind 5) makes no send call, so it reports a warning and
// returns false.
bool TThrdTitleUpdate::Send(const TTempEncoder& AEnc, int AIndex,
                            std::optional<std::optional<QByteArray>>& ARoundArt)
{
    const int kind = GetCastServerType(AEnc.sServer);
    bool ok = false;
    int code = sndErrCodec; // Windows Media cannot be built here: its add-on is never loaded
    if (!AEnc.StreamCommand.isEmpty()) {
        // icecast2 takes an Ogg stream's title from its comments only: a new chained stream carries it.
        ok = SndEncodeRestartProgram(AEnc.hEncoder, OggTitleCommandLine(AEnc.StreamCommand, AEnc.iFormat, AEnc.NewTitle));
        code = SndErrorGetCode();
    } else if (kind != 5) {
        ok = SndEncodeCastSetTitle(AEnc.hEncoder, CastTitleBytes(AEnc.NewTitle, kind, AEnc.iEncoding, AEnc.iFormat),
                                   QByteArray());
        code = SndErrorGetCode();
    }
    if (!ok) {
        BroadcastReport(
            QStringLiteral("[W%1] Warning! Title update failed (Output %2)").arg(code).arg(AIndex + 1));
    }
    if (kind == 2) {
        // The first SHOUTcast v2 output takes the picture and later ones reuse it; a picture set
        // after that stays in the holder for the next round.
        if (!ARoundArt)
            ARoundArt = TakeArtwork();
        if (*ARoundArt)
            SendArtworkMeta(**ARoundArt, kMetaArtwork, AIndex, AEnc.hEncoder);
        if (!AEnc.StationLogoSent)
            SendLogo(AEnc, AIndex);
    }
    return ok;
}

// Copies the path under the lock, then reads and sends without it. An empty path, a missing file
// or a read error leaves StationLogoSent false, so the logo is tried again with the output's next
// title.
void TThrdTitleUpdate::SendLogo(const TTempEncoder& AEnc, int AIndex)
{
    QString path;
    {
        TBroadcastLock lock;
        if (TPlayerIni* ini = PlayerIni())
            path = ini->StationLogo;
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // A logo beyond any picture the image reader would decode is not read at all: it goes out empty.
    QByteArray picture;
    if (f.size() <= kLogoReadLimit) {
        picture = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return;
    }
    const bool ok = SendArtworkMeta(picture, kMetaStationLogo, AIndex, AEnc.hEncoder);
    TBroadcastLock lock;
    TPlayerIni* ini = PlayerIni();
    // The handle is compared here, not the ID: if the output got another encoder during the send,
    // that one has not had the logo, and its flag must stay untouched.
    if (ini && AIndex < ini->BOutputs->Count() && ini->BOutputs->GetItem(AIndex)->hEncoder == AEnc.hEncoder)
        ini->BOutputs->GetItem(AIndex)->StationLogoSent = ok;
}

// Under the title module's lock: the updater, started when none runs.
TThrdTitleUpdate* UpdaterLocked()
{
    TTitleModule& t = T();
    if (!t.Updater) {
        t.Updater = new TThrdTitleUpdate;
        t.Updater->Start();
    }
    return t.Updater;
}

} // namespace

bool IsOggFormat(int AFormat)
{
    return AFormat == efOGG || AFormat == efFLAC || AFormat == efOPUS;
}

// The new option goes directly behind the program name, before the existing ones. In oggenc -q 5
// the first space is at index 6, so left(6) keeps the program; in "my enc" -x the closing quote is
// at 7 and end becomes 8.
QString OggTitleCommandLine(const QString& ACommandLine, int AFormat, const QString& ATitle)
{
    QString comment;
    switch (AFormat) {
    case efOGG:
        comment = QStringLiteral("-c ") + QuoteCommandLineArgument(QStringLiteral("TITLE=") + ATitle);
        break;
    case efOPUS:
        comment = QStringLiteral("--title ") + QuoteCommandLineArgument(ATitle);
        break;
    case efFLAC:
        comment = QStringLiteral("-T ") + QuoteCommandLineArgument(QStringLiteral("TITLE=") + ATitle);
        break;
    default:
        return ACommandLine;
    }
    // Right after the program, which may be quoted.
    qsizetype end = ACommandLine.startsWith(u'"') ? ACommandLine.indexOf(u'"', 1) + 1 : ACommandLine.indexOf(u' ');
    // No space gives -1 and an unclosed quote gives 0; in both cases the option goes to the end of
    // the whole line.
    if (end <= 0)
        end = ACommandLine.size();
    return ACommandLine.left(end) + u' ' + comment + ACommandLine.mid(end);
}

// An AEncoding of 1 asks for ANSI, 2 for UTF-8, and 0 leaves it to server kind and format: Icecast
// then gets UTF-8 for Opus but ANSI for MP3, SHOUTcast v2 gets UTF-8, and the default branch ANSI.
// Windows Media ignores the setting.
QByteArray CastTitleBytes(const QString& ATitle, int AServerType, int AEncoding, int AFormat)
{
    const int enc = AEncoding >= 0 && AEncoding <= 2 ? AEncoding : 0;
    bool utf8 = false;
    switch (AServerType) {
    case 1: {
        // Ogg comments are UTF-8 by definition, whichever Ogg codec carries them.
        const bool ogg = AFormat == efOGG || AFormat == efFLAC || AFormat == efOPUS;
        utf8 = enc == 2 || (enc == 0 && ogg);
        break;
    }
    case 2:
        utf8 = enc != 1;
        break;
    case 5: {
        QByteArray u16;
        for (const QChar c : ATitle) {
            u16 += char(c.unicode() & 0xFF);
            u16 += char(c.unicode() >> 8);
        }
        return u16;
    }
    default:
        utf8 = enc == 2;
        break;
    }
    return utf8 ? ATitle.toUtf8() : AnsiEncode(ATitle);
}

int ArtworkPictureType(const QByteArray& APicture)
{
    const QByteArray b = APicture.left(8);
    static const QByteArray png("\x89PNG\r\n\x1A\n", 8);
    if (b.startsWith("\xFF\xD8"))
        return 0;
    if (b == png)
        return 1;
    if (b.startsWith("BM"))
        return 2;
    if (b.startsWith("GIF"))
        return 3;
    return 0;
}

QByteArray PrepareArtwork(const QByteArray& APicture, int& AType)
{
    AType = ArtworkPictureType(APicture);
    // 523,679 bytes pass unchanged, 523,680 are scaled. A 600,000-byte JPEG thus becomes a PNG of
    // type 1, or stays type 0 if it cannot be decoded; from 12,582,912 bytes on, an undecodable
    // one is replaced by empty data of type 1.
    if (APicture.size() < kArtworkScaleBytes)
        return APicture;
    // ResizeImageToPngStream decodes within the image allocation limit: a picture beyond it gives none.
    const QByteArray png = ResizeImageToPngStream(&APicture, 400);
    if (!png.isEmpty()) {
        AType = 1;
        return png;
    }
    if (APicture.size() < kArtworkEmptyBytes)
        return APicture; // sent as it is, under its own type
    AType = 1;
    return QByteArray();
}

bool SendArtworkMeta(const QByteArray& APicture, uint32_t ABase, int AIndex, TSndHandle AEncoder)
{
    (void)AIndex;
    int type = 0;
    const QByteArray data = PrepareArtwork(APicture, type);
    return SndEncodeCastSendMeta(AEncoder, ABase + uint32_t(type), data);
}

// The outputs get NewTitle before the thread is woken at the end; woken earlier, it could copy the
// old titles and find nothing to send.
void UpdateBroadcastTitle(const QString& AText, const TPlaylistEntry* ATrack)
{
    {
        TBroadcastLock lock;
        if (TPlayerIni* ini = PlayerIni()) {
            TBroadcastOutputs* outs = ini->BOutputs;
            for (int i = 0; i < outs->Count(); ++i) {
                TBroadcastOutput* o = outs->GetItem(i);
                o->NewTitle = o->bUseCustomTitleFormat && ATrack ? FormatTrackTitle(*ATrack, o->sCustomTitleFormat)
                                                                 : AText;
            }
        }
    }
    {
        std::lock_guard g(T().Lock);
        if (ATrack)
            T().LastTrack = *ATrack;
        else {
            T().LastTrack = TPlaylistEntry();
            T().LastTrack.BPM = kNoTrack;
        }
    }
    SetBroadcastTitle(AText);
}

void SetBroadcastTitle(const QString& AText)
{
    std::lock_guard g(T().Lock);
    // Waking before LastTitle is stored does no harm: the thread works from each output's NewTitle
    // and does not read LastTitle.
    UpdaterLocked()->UpdEvnt.SetEvent();
    T().LastTitle = AText;
}

void WakeBroadcastTitleUpdater()
{
    std::lock_guard g(T().Lock);
    if (T().Updater)
        T().Updater->UpdEvnt.SetEvent();
}

QString GetBroadcastTitle()
{
    std::lock_guard g(T().Lock);
    return T().LastTitle;
}

bool GetBroadcastTitleTrack(TPlaylistEntry& ATrack)
{
    std::lock_guard g(T().Lock);
    if (T().LastTrack.BPM == kNoTrack)
        return false;
    ATrack = T().LastTrack;
    return true;
}

void SetBroadcastArtwork(const QByteArray* APicture)
{
    std::lock_guard g(T().Lock);
    UpdaterLocked()->SetArtwork(APicture);
}

void StopTitleThread()
{
    {
        std::lock_guard g(T().Lock);
        if (!T().Updater)
            return;
        T().Updater->Terminate();
        T().Updater->UpdEvnt.SetEvent();
    }
    // The lock is released between looks because the thread needs it to clear Updater. After 21
    // waits of 50 ms, 1,050 ms in all, the call returns even if a send still blocks; the thread
    // then ends by itself later.
    for (int i = 0; i < 21; ++i) {
        {
            std::lock_guard g(T().Lock);
            if (!T().Updater)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int TitleRoundsDone()
{
    return gRounds;
}
