// The remote actions, each reading its own parameters (the first input byte picks the
// action, the rest is the request's query) against a real playback controller: a handler
// answers or raises a request error; a read-only action leaves the playlist and the
// queue as they were; an XML reply is well-formed; every file a handler puts in
// the playlist lies in the allowed folder.
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/sv_utils_items.h"
#include "fuzz_common.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "services/sv_remote_dispatch.h"
#include "tests/support/test_item.h"
#include "tests/support/test_services.h"

#include <QFile>
#include <QXmlStreamReader>

#include <memory>

namespace {

// The first input byte modulo the length of this table picks the name: with 24 entries, byte 26
// gives index 2, "move". Adding, removing or reordering names therefore changes which action a
// stored input reaches. FindRemoteAction must know each name, or the run aborts.
const char* const GActions[] = {
    "inserttrack",     "delete",        "move",         "setnexttrack",    "toggleshuffle", "mic",
    "setcasttitle",    "setartwork",    "getcompressor", "setcompressor",  "playbackinfo",  "status",
    "trackinfo",       "getplaylist",   "getplaylist2",  "getlastplayed",  "schedule",      "songrequest",
    "songrequestlist", "songrequestclear", "readtag",    "writetag",        "encoderstatus", "getencoder",
};

// The main window as the handlers see it: the controller and a few plain states.
class TTarget : public IRemoteTarget
{
public:
    TTarget()
    {
        Mixer = SndMixerCreate(44100, 2, SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
        // The clock gives the same moment on each call, so a result does not depend on when the
        // run takes place.
        P = std::make_unique<TPlayback>(Mixer, nullptr, [] { return TDateTime(46000.5); });
        P->SetPlayerSettings(&PS);
        P->SetProfileSettings(&Prof);
        Rules.Add();
        Rules.Add();
        P->SetFileTypes(&Rules);
        P->SetCurrentPlaylist(&Playlist);
    }
    TPlayback* MainController() override { return P.get(); }
    TPlaybackControl* PlayerControl() override { return nullptr; }
    // Markup characters and quotes are in the title on purpose: an XML reply that takes it in
    // unescaped fails the well-formedness check.
    QString LastPlayedTitle() override { return QStringLiteral("Last <&> \"one\""); }
    QList<TRemoteOverlayInfo> Overlays() override { return {}; }
    QString GetPlaylistItemTitle(const TPlaylistItem* AItem, const TPlaylist*) override { return AItem->T.Title; }
    void ToggleShuffle() override {}
    void SetMicOn(bool AOn) override { Mic = AOn; }
    bool MicOn() override { return Mic; }
    // The comma copies first and then answers true, so a get after a set gives back what was set.
    bool GetCompressor(TRemoteCompressor& A) override { return A = Compressor, true; }
    bool SetCompressor(const TRemoteCompressor& A) override { return Compressor = A, true; }

    uint32_t Mixer = 0;
    TPlayerSettings PS;
    TProfileSettings Prof;
    TFileTypesArray Rules;
    TPlaylist Playlist;
    std::unique_ptr<TPlayback> P;
    bool Mic = false;
    TRemoteCompressor Compressor;
};

// One instance serves the whole process. Target and Window are installed as services by address
// and the log and path callbacks hold the pointer to the world, so it has to outlive every handler
// call.
struct TWorld
{
    QString Allowed;
    TTarget Target;
    TNoMainWindow Window;
    QStringList Log;
    TLifetimeGuard Owner;
};

TWorld& World()
{
    // Built on the first call and never deleted, which keeps the installed addresses valid up to
    // the end of the process.
    static TWorld* w = [] {
        fuzz::InitQt();
        SndInit(0, 44100, 0);
        const QString data = fuzz::Scratch() + QStringLiteral("remote/");
        QDir().mkpath(data + QStringLiteral("music"));
        SetDataFolder(data);
        SetProgramFolder(data);
        SetPlayerIni(new TPlayerIni);
        auto* world = new TWorld;
        // The slash at the end matters for the prefix test below: without it a sibling folder such
        // as "music2" would match too.
        world->Allowed = data + QStringLiteral("music/");
        // Opening for writing creates the empty files, so that a query can name something that
        // exists in the allowed folder.
        for (const char* name : {"a.wav", "b.mp3", "list.m3u", "notes.txt"})
            QFile(world->Allowed + QLatin1String(name)).open(QIODevice::WriteOnly);
        InstallServices<IRemoteTarget>(&world->Target);
        InstallServices<TMainWindowServices>(&world->Window);
        SetRemoteLogSink([world](const QString& AText, TReportType) { world->Log << AText; });
        SetRemotePathCheck([world](const QString& APath) { return APath.startsWith(world->Allowed); });
        return world;
    }();
    return *w;
}

// The playlist as its files, the current index and the queue's length.
QStringList State(TTarget& T)
{
    QStringList out;
    for (int i = 0; i < T.Playlist.Count(); ++i)
        out << T.Playlist[i]->FN;
    // No current track is written as -1, so the list is the playlist's length plus two: seven
    // strings for five items.
    out << QString::number(T.Playlist.CurrentTrack() ? T.Playlist.CurrentTrackIndex() : -1)
        << QString::number(T.P->PlaybackQueue()->Count());
    return out;
}

// Puts the same five items back before an input's handler runs, so that a finding does not hang on
// what earlier inputs did to the playlist or the queue.
void Reset(TWorld& W)
{
    W.Target.P->PlaybackQueue()->Clear();
    W.Target.Playlist.ClearPlaylist();
    for (int i = 1; i <= 5; ++i) {
        // These paths lie outside the allowed folder, which is why the last check of a run also
        // accepts every name that was there before the call.
        auto item = BareItem(QStringLiteral("/music/t%1.wav").arg(i), 4000);
        item->T.Title = QStringLiteral("Title <%1> & \"more\"").arg(i);
        // "]]>" would end a CDATA section early, so an artist written raw into one breaks the
        // reply's XML.
        item->T.Artist = QStringLiteral("Artist ]]> %1").arg(i);
        W.Target.Playlist.AddItem(std::move(item));
    }
    W.Target.Playlist.SetCurrentTrack(W.Target.Playlist[1]);
    W.Log.clear();
}

// A reply carries its body in one of three forms; a body file goes before lines, and lines before
// the UTF-8 bytes.
QString XmlBody(const TRemoteReply& AReply)
{
    if (!AReply.BodyFile.isEmpty()) {
        QFile f(AReply.BodyFile);
        f.open(QIODevice::ReadOnly);
        const QByteArray body = f.readAll();
        // The body file is removed once it is read, otherwise the replies of a long run would pile
        // up on disk.
        f.remove();
        return QString::fromUtf8(body);
    }
    if (!AReply.Lines.isEmpty())
        return AReply.Lines.join(QStringLiteral("\r\n"));
    return QString::fromUtf8(AReply.Utf8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    if (ASize < 1)
        return 0;
    TWorld& w = World();
    const char* name = GActions[AData[0] % std::size(GActions)];
    TRemoteAction action;
    if (!FindRemoteAction(QLatin1String(name), action))
        std::abort();
    TRemoteParams params;
    try {
        // The input goes in as the query, with an empty body. A query that Parse refuses ends the
        // run here, before any handler is called.
        params = TRemoteParams::Parse(QByteArray(), fuzz::Bytes(AData + 1, ASize - 1));
    } catch (const ERemoteRequestError&) {
        return 0;
    }
    Reset(w);
    const QStringList before = State(w.Target);
    // Some actions decide by their parameters whether they only read; ReadOnlyFor is empty for the
    // others and must be tested before it is called.
    const bool readOnly = action.ReadOnly || (action.ReadOnlyFor && action.ReadOnlyFor(params));
    const TRemoteCall call{params, QStringLiteral("127.0.0.1"), w.Owner};
    try {
        const TRemoteReply reply = action.Handler(call);
        FUZZ_CHECK(reply.Status >= 100 && reply.Status <= 599, QString::number(reply.Status));
        if (reply.Kind == TRemoteReplyKind::Xml) {
            const QString body = XmlBody(reply);
            // The reader also reports its end after an error, so the loop stops on broken XML and
            // the error is looked at afterwards. An empty body has to be let through apart, as the
            // reader counts an empty document as an error.
            QXmlStreamReader xml(body);
            while (!xml.atEnd())
                xml.readNext();
            FUZZ_CHECK(body.isEmpty() || !xml.hasError(), QString::fromLatin1(name) + QStringLiteral(": ") + xml.errorString() + QStringLiteral("\n") + body.left(2000));
        }
    } catch (const ERemoteRequestError& e) {
        FUZZ_CHECK(e.Status >= 400 && e.Status <= 599, QString::number(e.Status));
    } catch (const std::exception&) {
        // "E: internal error" for the client, the text to the log
    }
    // Taken after a handler that threw as well: a read-only action that fails must still leave the
    // state alone.
    const QStringList after = State(w.Target);
    if (readOnly) {
        FUZZ_CHECK(after == before, QString::fromLatin1(name) + QStringLiteral(": ") + after.join(u' '));
    }
    for (int i = 0; i < w.Target.Playlist.Count(); ++i) {
        const QString fn = w.Target.Playlist[i]->FN;
        FUZZ_CHECK(before.contains(fn) || fn.startsWith(w.Allowed) || IsSpecialItem(fn), fn);
    }
    // What the handlers queued for the main thread (log lines, repaints) goes nowhere here.
    QCoreApplication::removePostedEvents(nullptr);
    return 0;
}
