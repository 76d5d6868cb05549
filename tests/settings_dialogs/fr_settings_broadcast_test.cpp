// The Broadcast pages against real outputs casting to a real icecast2 on loopback: the list's
// texts and status colours, ticking, reordering, deleting with Cancel and OK, the editors,
// the change flags, the metadata round trip and the pictures.
#include "settings_fixture.h"
#include "control_values.h"

#include "settings_dialogs/fr_settings_broadcast.h"

#include "broadcast/frm_customencoder.h"
#include "broadcast/frm_encoderedit.h"
#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_stats.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_stream.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_paths.h"
#include "platform/db/db.h"
#include "platform/wnd/wnd.h"
#include "support/test_icecast.h"
#include "support/test_nosoundpull.h"
#include "support/test_tone.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>

namespace {

using TestUtil::PumpUntil;

// Runs the broadcast and metadata settings pages against live outputs fed by a test tone through a
// mixer that plays to no sound device. SetUp builds the audio, broadcast and statistics services;
// a test then adds outputs, opens the dialog on a node and drives its controls. Results are read
// from three sides: the list's rows, the stored settings, and the mounts the icecast server
// reports. Outputs are shared with reader threads, so the helpers that add or inspect them take
// TBroadcastLock. Tests needing the server call StartIcecast before adding outputs, because the
// address is fixed at that moment.
class BroadcastPages : public SettingsFixture
{
protected:
    static constexpr int kRate = 44100;

    void SetUp() override
    {
        SettingsFixture::SetUp();
        SndSetConfig(sndConfigNetTimeout, 3000);
        // The tone is a decoding stream: it makes sound only when the mixer pulls from it. Frame
        // goes along as the callback's user data, so it is a fixture field that lives as long as
        // the stream can be pulled.
        Tone = SndStreamCreateProc(kRate, 2, SND_STREAM_DECODE, TestUtil::StereoToneProc<1000, 500>, &Frame);
        SndMixerAddChannel(Pull.Mixer, Tone, 0);
        ASSERT_TRUE(Pull.Start());
        // The window gives the broadcast code a handle to post to. Setting handled to false claims
        // no message.
        Helper = std::make_unique<TMessageWindow>([](UINT, WPARAM, LPARAM, bool& handled) -> LRESULT {
            handled = false;
            return 0;
        });
        InitBroadcast(
            PlayerIni(), [](const QString&) {}, Program, Helper->Handle(), [](const TBroadcastOutput&) { return false; },
            Data);
        SetBroadcastSourceDSP(Pull.Mixer, 0);
        // The statistics object is registered before it starts; TearDown undoes this in reverse,
        // clearing the registration before the object is destroyed so that no dangling pointer
        // stays behind.
        Stats = std::make_unique<Tdm_stats>();
        SetDmStats(Stats.get());
        Stats->Start();
        PlayerIni()->bEnableBroadcast = true;
    }
    // The order matters. The dialog goes first, as its pages show the outputs; then the outputs
    // stop, before the broadcast layer is finalised and its tap on the mixer removed; after that
    // the pull can end. Ice is not reset here, so the server is still up while the outputs
    // disconnect.
    void TearDown() override
    {
        Dialog.reset();
        for (int i = 0; i < PlayerIni()->BOutputs->Count(); ++i)
            StopBroadcastOutput(i);
        FinalizeBroadcast();
        RemoveBroadcastSourceDSP();
        Pull.Stop();
        SetDmStats(nullptr);
        Stats->Stop();
        Stats.reset();
        SetIntroFileDialog({});
        SettingsFixture::TearDown();
    }

    void StartIcecast()
    {
        Ice = std::make_unique<TTestIcecast>(Tmp.filePath("ice"));
        ASSERT_TRUE(Ice->StartServer());
    }
    TBroadcastOutput* Add(const QString& AMount, bool AEnabled = true, int AFormat = 0)
    {
        TBroadcastLock lock;
        auto* o = PlayerIni()->BOutputs->Add();
        o->bEnabled = AEnabled;
        o->sServer = Ice ? QString("127.0.0.1:%1%2").arg(Ice->Port()).arg(AMount) : AMount;
        o->sPassword = "srcpw";
        o->iFormat = AFormat;
        o->iBitrate = 128;
        o->iSampleRate = kRate;
        o->iChannels = 2;
        o->ReconnectMS = 4000;
        return o;
    }
    // An output counts as running while it has a reader thread. The pointer is read under the lock
    // because broadcast threads may change it. This says nothing of whether the server has
    // accepted the stream; MountListed tells that.
    bool Running(const TBroadcastOutput* AOut)
    {
        TBroadcastLock lock;
        return AOut->ReaderThrd != nullptr;
    }
    // Searches the server's statistics for the quoted attribute, so "/a.mp3" cannot match a longer
    // mount name. It uses Ice directly and therefore needs StartIcecast first.
    bool MountListed(const QString& AMount) { return Ice->Stats().contains(("mount=\"" + AMount + "\"").toUtf8()); }
    // The casts here and in Meta are unchecked: the page numbers must go on matching these
    // classes. They also need an open dialog.
    TBroadcastSettingsFr* Page() { return static_cast<TBroadcastSettingsFr*>(Dialog->Page(7, 0)); }
    TMetadataSettingsFr* Meta() { return static_cast<TMetadataSettingsFr*>(Dialog->Page(7, 1)); }
    // Turns the list into text that can be compared in one go, tick first and then the second
    // column, for example "[x] 1. MP3 128k (srv)". The status column is left out because it
    // changes with time.
    QStringList Rows()
    {
        QStringList r;
        for (int i = 0; i < Page()->lvEncoders->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = Page()->lvEncoders->topLevelItem(i);
            r << QString("%1 %2").arg(it->checkState(0) == Qt::Checked ? "[x]" : "[ ]", it->text(1));
        }
        return r;
    }
    QString StatusText(int ARow) { return Page()->lvEncoders->topLevelItem(ARow)->text(2); }
    QColor StatusColor(int ARow) { return Page()->lvEncoders->topLevelItem(ARow)->foreground(2).color(); }
    void Select(int ARow) { Page()->lvEncoders->setCurrentItem(Page()->lvEncoders->topLevelItem(ARow)); }
    // Opens its own connection on each call, so it counts what is really in the database file at
    // that moment, even from inside the save hook of the delete test.
    int StatsRows(const QString& AEncoderID)
    {
        TDbConnectParams p;
        p.Database = Data + "EncoderStats.db";
        auto c = TDbConnection::Create(p);
        c->Open();
        return c->OpenSQL("SELECT COUNT(*) FROM stats WHERE eid=:e", {{"e", AEncoderID}}).Value(0, 0).toInt();
    }
    // Writes rows that differ by minute alone: a count of 4 gives 12:00 to 12:03 on the same day.
    void AddStatsRows(const QString& AEncoderID, int ACount)
    {
        TDbConnectParams p;
        p.Database = Data + "EncoderStats.db";
        auto c = TDbConnection::Create(p);
        c->Open();
        for (int i = 0; i < ACount; ++i)
            c->ExecSQL("INSERT INTO stats (eid, listeners, date, hour, minute) VALUES (:e, :l, 45000, 12, :m)",
                       {{"e", AEncoderID}, {"l", 3}, {"m", i}});
    }

    TNoSoundPull Pull{kRate, 2};
    int64_t Frame = 0;
    TSndHandle Tone = 0;
    std::unique_ptr<TMessageWindow> Helper;
    std::unique_ptr<Tdm_stats> Stats;
    // Null until StartIcecast; Add looks at this to choose the form of the address.
    std::unique_ptr<TTestIcecast> Ice;
};

} // namespace

// Without a display name the text is built from number, format, bitrate and server. The FLAC row
// has two spaces since its bitrate is left empty. A given name is shown with its outer spaces
// kept, yet one made of spaces alone counts as no name. The "WMA:" prefix of the address decides
// the format shown, although iFormat is 0.
TEST_F(BroadcastPages, ListTexts)
{
    Add("srv")->bEnabled = true;
    Add("srv2", false, 4);
    Add("srv3")->sDisplayName = "  Night stream ";
    TBroadcastOutput* blank = Add("srv4");
    blank->sDisplayName = "   ";
    blank->iBitrate = 64;
    Add("WMA:host")->iBitrate = 96;
    Open(9);
    EXPECT_EQ(Rows(), (QStringList{"[x] 1. MP3 128k (srv)", "[ ] 2. FLAC  (srv2)", "[x] 3.   Night stream ",
                                   "[x] 4. MP3 64k (srv4)", "[x] 5. WMA 96k (WMA:host)"}));
    EXPECT_EQ(StatusText(0), "n/a");
    auto* lv = Page()->lvEncoders;
    EXPECT_TRUE(lv->isHeaderHidden());
    EXPECT_EQ(lv->columnCount(), 3);
    EXPECT_EQ(lv->dragDropMode(), QAbstractItemView::InternalMove);
}

TEST_F(BroadcastPages, StatusColoursFollowTheServer)
{
    StartIcecast();
    TBroadcastOutput* live = Add("/live.mp3");
    Add("/off.mp3", false);
    Open(9);
    EXPECT_TRUE(Page()->StatusTimerActive());
    // A stopped server accepts nothing: the output stays connecting.
    Ice->Freeze(true);
    StartBroadcastOutput(0);
    // Refreshes by hand, so the check does not depend on when the page's timer next fires.
    Page()->UpdateStatus();
    EXPECT_EQ(StatusText(0), "connecting");
    EXPECT_EQ(StatusColor(0), QColor(Qt::red));
    EXPECT_EQ(StatusText(1), "off");
    // An output that is off takes the list's ordinary text colour from the palette, so the check
    // holds under any theme.
    EXPECT_EQ(StatusColor(1), Page()->lvEncoders->palette().color(QPalette::Text));
    Ice->Freeze(false);
    // No refresh by hand this time: the text can become "active" only if the event loop runs and
    // the page's own timer updates it. The 20 s allow for several reconnect waits of 4000 ms, as
    // set in Add.
    ASSERT_TRUE(PumpUntil([&] { return Running(live) && StatusText(0) == "active"; }, 20000)) << StatusText(0).toStdString();
    EXPECT_EQ(StatusColor(0), QColor(0, 160, 0));
    Dialog->reject();
    // A closed dialog must not go on polling the outputs.
    EXPECT_FALSE(Page()->StatusTimerActive());
}

TEST_F(BroadcastPages, TicksActAtOnceAndCancelKeepsThem)
{
    StartIcecast();
    TBroadcastOutput* a = Add("/a.mp3");
    TBroadcastOutput* b = Add("/b.mp3", false);
    StartBroadcastOutput(0);
    // Both sides are needed: the thread exists before the server has taken the stream, and the
    // next steps check that the mount disappears.
    ASSERT_TRUE(PumpUntil([&] { return Running(a) && MountListed("/a.mp3"); }, 20000));
    Open(9);

    // Unticking stops at once, and the server loses the mount; Cancel leaves it stopped.
    Page()->lvEncoders->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(a->bEnabled);
    // Checked with no event processing in between, so the stop must have happened inside the
    // tick's own handler. The server notices later, hence the wait that follows.
    EXPECT_FALSE(Running(a));
    EXPECT_TRUE(PumpUntil([&] { return !MountListed("/a.mp3"); }, 10000));
    Dialog->reject();
    EXPECT_FALSE(a->bEnabled);
    // Lets queued events and timers run, in case closing the dialog had left a delayed restart
    // behind.
    TestUtil::Pump(300);
    EXPECT_FALSE(Running(a));

    // With "Broadcasting enabled" unticked on the page, a tick starts nothing.
    Open(9);
    // SetUp stored broadcasting as enabled, so this click unticks the box. The stored setting is
    // not written without OK; the ticks below must follow the box as it stands on the page.
    Page()->chEnableBroadcast->click();
    Page()->lvEncoders->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(b->bEnabled);
    // A start that was merely late would show itself within this time.
    TestUtil::Pump(1500);
    EXPECT_FALSE(Running(b));
    EXPECT_FALSE(MountListed("/b.mp3"));

    // Ticked on the page, it starts.
    Page()->chEnableBroadcast->click();
    // The row is still ticked from before, and setting the same state again raises no change
    // signal. It has to be unticked first for the next line to count as a tick.
    Page()->lvEncoders->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    Page()->lvEncoders->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(PumpUntil([&] { return Running(b) && MountListed("/b.mp3"); }, 20000));
}

TEST_F(BroadcastPages, ReorderByDrop)
{
    Add("one");
    Add("two", false);
    Add("three");
    Open(9);
    Select(0);
    // The moved row takes the target's place: one, two, three becomes two, three, one. Ticks
    // travel with their outputs while the numbers are given anew. Moving row 1 to 0 below then
    // gives three, two, one.
    Page()->DropOn(2);
    EXPECT_EQ(Rows(), (QStringList{"[ ] 1. MP3 128k (two)", "[x] 2. MP3 128k (three)", "[x] 3. MP3 128k (one)"}));
    EXPECT_EQ(PlayerIni()->BOutputs->GetItem(2)->sServer, "one");
    Select(1);
    Page()->DropOn(0);
    EXPECT_EQ(PlayerIni()->BOutputs->GetItem(0)->sServer, "three");
    // A drop from elsewhere (another widget, another program) is refused.
    Select(0);
    auto* lv = Page()->lvEncoders;
    QMimeData mime;
    mime.setText("x");
    // A drop event built by hand belongs to no running drag, so it has no source widget, just as
    // when it comes from another program. It goes to the viewport because that is where an item
    // view receives its drops. Accepted, it would have moved "three" away from the top.
    QDropEvent drop(QPointF(lv->visualItemRect(lv->topLevelItem(2)).center()), Qt::MoveAction, &mime, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(lv->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(PlayerIni()->BOutputs->GetItem(0)->sServer, "three");
    Dialog->reject(); // a reorder is not undone
    EXPECT_EQ(PlayerIni()->BOutputs->GetItem(0)->sServer, "three");
}

TEST_F(BroadcastPages, DeleteIsUndoneByCancelAndCompletedAfterOk)
{
    StartIcecast();
    Add("/first.mp3", false);
    TBroadcastOutput* gone = Add("/second.mp3");
    Add("/third.mp3", false);
    // The identifier is copied while the output surely exists. The checks after OK use this copy
    // and no longer touch the pointer.
    const QString id = gone->EncoderID;
    const QString other = PlayerIni()->BOutputs->GetItem(0)->EncoderID;
    AddStatsRows(id, 4);
    // Rows of a second output show that the later clean-up is limited to the deleted one.
    AddStatsRows(other, 2);
    StartBroadcastOutput(1);
    ASSERT_TRUE(PumpUntil([&] { return Running(gone) && MountListed("/second.mp3"); }, 20000));

    // Refused: nothing happens.
    Open(9);
    Select(1);
    // Stands in for the message box, records what would be shown and answers No. The flags are
    // checked here because nothing else receives them.
    SettingsDialogHooks().MessageBox = [this](const QString& t, const QString& c, uint32_t f) {
        Boxes << c + ": " + t;
        EXPECT_EQ(f, MB_YESNO | MB_ICONWARNING);
        return IDNO;
    };
    Page()->DeleteEncoder();
    EXPECT_EQ(Boxes.takeLast(), "Delete: " + MsgStr(31));
    EXPECT_EQ(PlayerIni()->BOutputs->Count(), 3);
    EXPECT_TRUE(Running(gone));

    // Yes: stopped and out of the list at once; Cancel puts it back, connected, with its rows.
    SettingsDialogHooks().MessageBox = [](const QString&, const QString&, uint32_t) { return IDYES; };
    Page()->DeleteEncoder();
    EXPECT_EQ(PlayerIni()->BOutputs->Count(), 2);
    EXPECT_EQ(Rows().size(), 2);
    EXPECT_FALSE(Running(gone));
    EXPECT_TRUE(PumpUntil([&] { return !MountListed("/second.mp3"); }, 10000));
    // The output has left the list but its statistics stay, since Cancel must still be able to
    // bring everything back.
    EXPECT_EQ(StatsRows(id), 4);
    Dialog->reject();
    ASSERT_EQ(PlayerIni()->BOutputs->Count(), 3);
    // Compares pointers: the very same object returns to its old index, not a copy, so pointers
    // held elsewhere remain good.
    EXPECT_EQ(PlayerIni()->BOutputs->GetItem(1), gone);
    EXPECT_TRUE(gone->bEnabled);
    // The output was enabled and running when deleted, so Cancel must also connect it again.
    EXPECT_TRUE(PumpUntil([&] { return Running(gone) && MountListed("/second.mp3"); }, 20000));
    EXPECT_EQ(StatsRows(id), 4);

    // Two deletions cancelled: both return to their places.
    Open(9);
    Select(2);
    Page()->DeleteEncoder();
    Select(0);
    Page()->DeleteEncoder();
    // Places 2 and then 0 were removed, leaving second.mp3 alone. A list of one has no place 2
    // yet, so undoing must put first.mp3 back before third.mp3.
    EXPECT_EQ(PlayerIni()->BOutputs->Count(), 1);
    Dialog->reject();
    QStringList servers;
    for (int i = 0; i < PlayerIni()->BOutputs->Count(); ++i)
        servers << PlayerIni()->BOutputs->GetItem(i)->sServer.section('/', 1);
    EXPECT_EQ(servers, (QStringList{"first.mp3", "second.mp3", "third.mp3"}));

    // OK: player.ini is saved without it while its rows still exist; then the rows go.
    int rowsAtSave = -1;
    QByteArray saved;
    // Takes both readings at the moment of saving. Checking after OK would show the final state
    // but not which came first, the save or the removal of the rows.
    SettingsDialogHooks().SavePlayerIni = [&] {
        saved = ComponentToText(PlayerIni()); // what player.ini receives
        rowsAtSave = StatsRows(id);
    };
    Open(9);
    Select(1);
    Page()->DeleteEncoder();
    ASSERT_TRUE(Dialog->Button1Click());
    Dialog->accept();
    EXPECT_EQ(rowsAtSave, 4);
    EXPECT_EQ(StatsRows(id), 0);
    EXPECT_EQ(StatsRows(other), 2);
    EXPECT_EQ(PlayerIni()->BOutputs->Count(), 2);
    // The text handed to the save must already lack the output, not just the list in memory.
    EXPECT_FALSE(saved.contains(id.toUtf8()));
    EXPECT_TRUE(saved.contains(other.toUtf8()));
    EXPECT_TRUE(PumpUntil([&] { return !MountListed("/second.mp3"); }, 10000));
}

TEST_F(BroadcastPages, EditorsOpenWithTheirFieldsAndTheListRefills)
{
    Add("srv");
    Open(9);
    QList<TEncoderEditOpener> openers;
    QStringList kinds;
    // Takes the place of running a dialog modally. Whichever dialog comes, it adds an output and
    // reports acceptance, so even the edit and custom encoder calls lengthen the list and reveal
    // whether the page filled it again afterwards.
    SettingsDialogHooks().ExecDialog = [&](QDialog* ADialog) {
        if (auto* e = dynamic_cast<TEncoderEditFrm*>(ADialog)) {
            openers << e->Opener;
            kinds << "editor";
            EXPECT_EQ(e->parentWidget(), Page());
        } else if (dynamic_cast<TCustomEncodersFrm*>(ADialog)) {
            kinds << "custom";
        }
        TBroadcastLock lock;
        // The name comes from the number of dialogs so far, giving new1, new2 and new3.
        PlayerIni()->BOutputs->Add()->sServer = QString("new%1").arg(kinds.size());
        return int(QDialog::Accepted);
    };
    Page()->AddEncoder();
    Page()->EditEncoder(); // nothing selected: no editor
    Select(0);
    Page()->EditEncoder();
    Page()->ShowCustomEncodersList();
    EXPECT_EQ(kinds, (QStringList{"editor", "editor", "custom"}));
    ASSERT_EQ(openers.size(), 2);
    // -1 asks the editor for a new output; otherwise Idx is the selected row, here 0.
    EXPECT_EQ(openers[0].Idx, -1);
    EXPECT_EQ(openers[1].Idx, 0);
    for (const TEncoderEditOpener& o : openers) {
        EXPECT_EQ(o.BroadcastSettings, PlayerIni());
        EXPECT_EQ(o.sConfirm, MsgStr(47));
        EXPECT_EQ(o.HelpFilePath, GetHelpFileName());
        EXPECT_EQ(o.LangFilePath, GetLangFileName());
        EXPECT_EQ(o.LangFileSect, "Settings.Captions");
        EXPECT_TRUE(bool(o.InitFunction));
    }
    // One output from the start and one from each of the three dialogs. The last row is unticked
    // because the hook never enabled it.
    EXPECT_EQ(Rows().size(), 4);
    EXPECT_EQ(Rows().last(), "[ ] 4. MP3 128k (new3)");
    Dialog->reject(); // additions and edits are not undone
    EXPECT_EQ(PlayerIni()->BOutputs->Count(), 4);
}

TEST_F(BroadcastPages, FlagsComeOnlyFromRealChanges)
{
    PlayerIni()->BroadcastSource = 1;
    // The text edit hands its lines back separated by a bare line feed. Writing that back unasked
    // would lose the carriage return and look like a change, so an untouched edit must leave the
    // stored text alone.
    PlayerIni()->BroadcastTitleFormat = "%artist - %title\r\nline two";
    Open(9);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_FALSE(Dialog->EncoderSrcChanged);
    EXPECT_FALSE(Dialog->EncoderTitleFormatChanged);
    EXPECT_EQ(PlayerIni()->BroadcastTitleFormat, "%artist - %title\r\nline two");

    Open(9);
    Page()->cbBroadcastSource->setCurrentIndex(2);
    // The source flag is raised as soon as the choice changes, while the title format flag is
    // checked after OK.
    EXPECT_TRUE(Dialog->EncoderSrcChanged);
    Meta()->mmTitleFormat->setPlainText("%title");
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_TRUE(Dialog->EncoderTitleFormatChanged);
    EXPECT_EQ(PlayerIni()->BroadcastSource, 2);
    EXPECT_EQ(PlayerIni()->BroadcastTitleFormat, "%title");
}

TEST_F(BroadcastPages, RoundTrips)
{
    TPlayerIni* ps = PlayerIni();
    TSystemIni* sys = SystemIni();
    // One row is a property's whole trip: Stored is put in before opening, Shown is expected in
    // the control, Set is entered, and Written is expected in the property after OK. An invalid
    // Set leaves the control untouched.
    struct TRow
    {
        QObject* Obj;
        const char* Prop;
        QVariant Stored;
        const char* Control;
        QVariant Shown;
        QVariant Set;
        QVariant Written;
    };
    // The update period shows why Shown and Written are separate: 5 is stored, the box cannot go
    // below 10 and shows 10, and since nobody touches it OK keeps 5.
    const TRow rows[] = {
        {ps, "bEnableBroadcast", true, "chEnableBroadcast", true, false, false},
        {ps, "BroadcastSource", 0, "cbBroadcastSource", 0, 1, 1},
        {ps, "PlayIntro", false, "chPlayIntro", false, true, true},
        {ps, "IntroFile", "/intro.mp3", "edIntroFile", "/intro.mp3", "/other.mp3", "/other.mp3"},
        {ps, "ShowOnAir", true, "chShowOnAir", true, false, false},
        {ps, "StartPlaybackOnConnect", false, "chStartPlaybackOnConnect", false, true, true},
        {ps, "ReconnectImmediatelyFirstTime", true, "chReconnectImmediately", true, false, false},
        {sys, "BroadcastProxy", "", "edBroadcastProxy", "", "proxy:3128", "proxy:3128"},
        {ps, "sStreamTitle", "Radio", "edStreamTitle", "Radio", "Radio 2", "Radio 2"},
        {ps, "sStreamUrl", "http://r/", "edStreamUrl", "http://r/", "https://r/", "https://r/"},
        {ps, "sStreamDescription", "d", "edStreamDescription", "d", "e", "e"},
        {ps, "sStreamGenre", "Pop", "edStreamGenre", "Pop", "Jazz", "Jazz"},
        {ps, "sBroadcastICQ", "1", "edBroadcastICQ", "1", "2", "2"},
        {ps, "sBroadcastAIM", "a", "edBroadcastAIM", "a", "b", "b"},
        {ps, "sBroadcastIRC", "#r", "edBroadcastIRC", "#r", "#s", "#s"},
        {ps, "StationLogo", "/logo.png", "edStationLogo", "/logo.png", "/l2.png", "/l2.png"},
        {ps, "SendTrackArtwork", false, "chSendTrackArtwork", false, true, true},
        {ps, "BroadcastTitleUpdateType", 0, "cbTitleUpdatePeriod", 0, 1, 1},
        {ps, "BroadcastTitleUpdatePeriod", 5, "edTitleUpdatePeriod", 10, {}, 5}, // untouched: kept
        {ps, "BroadcastTitleFormat", "%title", "mmTitleFormat", "%title", "%artist", "%artist"},
    };
    // Everything is stored before the dialog opens, because the pages load their controls then.
    for (const TRow& r : rows)
        r.Obj->setProperty(r.Prop, r.Stored);
    Open(9);
    // Update type 0 has no use for the period, so its box is hidden; the loop below sets the type
    // to 1, which brings it out.
    EXPECT_TRUE(Meta()->edTitleUpdatePeriod->isHidden());
    for (const TRow& r : rows) {
        QWidget* c = Find<QWidget>(r.Control);
        ASSERT_TRUE(c);
        EXPECT_TRUE(SameValue(ControlValue(c), r.Shown)) << r.Prop;
        if (r.Set.isValid())
            SetControl(c, r.Set);
    }
    EXPECT_FALSE(Meta()->edTitleUpdatePeriod->isHidden()); // "Periodically"
    EXPECT_EQ(Meta()->edTitleUpdatePeriod->minimum(), 10);
    EXPECT_EQ(Meta()->edTitleUpdatePeriod->maximum(), 600);
    ASSERT_TRUE(Dialog->Button1Click());
    // A second pass after OK, so that a control set late in the table cannot disturb an earlier
    // property unnoticed.
    for (const TRow& r : rows)
        EXPECT_TRUE(SameValue(r.Obj->property(r.Prop), r.Written)) << r.Prop;

    // The file dialogs fill their edits.
    SetIntroFileDialog([](QWidget*, const QString&) { return QString("/picked.mp3"); });
    SettingsDialogHooks().PictureFileDialog = [](QWidget*) { return QString("/picked.png"); };
    Open(9);
    Page()->btnIntroFile->click();
    Meta()->btnStationLogo->click();
    EXPECT_EQ(Page()->edIntroFile->text(), "/picked.mp3");
    EXPECT_EQ(Meta()->edStationLogo->text(), "/picked.png");
    EXPECT_TRUE(Page()->pnAdvanced->isHidden());
    Page()->btnAdvanced->click();
    EXPECT_FALSE(Page()->pnAdvanced->isHidden());
}

TEST_F(BroadcastPages, OkWithNothingChangedKeepsEverythingAndCancelWritesNothing)
{
    Add("srv");
    PlayerIni()->BroadcastTitleFormat = "a\r\nb";
    // The three components are compared as whole texts, which also catches a change in a setting
    // that has no control on these pages.
    const QByteArray sys = ComponentToText(SystemIni());
    const QByteArray ps = ComponentToText(PlayerIni());
    const QByteArray prof = ComponentToText(Profile.get());
    Open(9);
    ASSERT_TRUE(Dialog->Button1Click());
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    EXPECT_EQ(ComponentToText(PlayerIni()), ps);
    EXPECT_EQ(ComponentToText(Profile.get()), prof);

    // Every control read at OK changed, then Cancel.
    for (int node : {9, 10}) {
        Open(node);
        for (QWidget* w : {static_cast<QWidget*>(Page()), static_cast<QWidget*>(Meta())}) {
            for (QCheckBox* c : w->findChildren<QCheckBox*>())
                c->click();
            for (QComboBox* c : w->findChildren<QComboBox*>())
                c->setCurrentIndex(c->count() - 1);
            for (QAbstractSpinBox* c : w->findChildren<QAbstractSpinBox*>())
                c->stepBy(3);
            // Spin boxes and editable combos contain a line edit of their own. Those are skipped,
            // as their owners were already changed above.
            for (QLineEdit* c : w->findChildren<QLineEdit*>())
                if (!qobject_cast<QAbstractSpinBox*>(c->parent()) && !qobject_cast<QComboBox*>(c->parent()))
                    c->setText("changed");
        }
        // A plain text edit is not a QLineEdit, so the search above does not reach it.
        Meta()->mmTitleFormat->setPlainText("changed");
        Dialog->reject();
    }
    EXPECT_EQ(ComponentToText(SystemIni()), sys);
    EXPECT_EQ(ComponentToText(PlayerIni()), ps);
    EXPECT_EQ(ComponentToText(Profile.get()), prof);
}

TEST_F(BroadcastPages, Screens)
{
    const QString dir = qEnvironmentVariable("SELVANTRO_BIN_DIR") + "/../screens/";
    QDir().mkpath(dir);
    // Has to come before Open, since the pages take their texts when they are built.
    ASSERT_TRUE(InstallShippedLangFile(Program));
    StartIcecast();
    TBroadcastOutput* a = Add("/active.mp3");
    TBroadcastOutput* c = Add("/connecting.mp3");
    c->sPassword = "wrong"; // refused: it keeps trying
    c->sDisplayName = "Backup stream";
    Add("/off.mp3", false, 4);
    StartBroadcastOutput(0);
    StartBroadcastOutput(1);
    // Waits for the first output alone; the second has the wrong password and would never get
    // there.
    ASSERT_TRUE(PumpUntil([&] { return Running(a); }, 20000));
    // Type 1 makes the period box visible in the metadata picture, and 45 lies within its limits
    // of 10 to 600.
    PlayerIni()->BroadcastTitleUpdateType = 1;
    PlayerIni()->BroadcastTitleUpdatePeriod = 45;
    PlayerIni()->sStreamTitle = "Selvantro Radio";
    PlayerIni()->BroadcastTitleFormat = "%artist - %title";
    Open(9);
    Page()->UpdateStatus();
    Dialog->resize(820, 600);
    Dialog->show();
    EXPECT_EQ(StatusText(0), "active");
    EXPECT_EQ(StatusText(1), "connecting");
    EXPECT_EQ(StatusText(2), "off");
    EXPECT_TRUE(Dialog->grab().save(dir + "settings_broadcast.png"));
    Dialog->SelectNode(10);
    EXPECT_TRUE(Dialog->grab().save(dir + "settings_metadata.png"));
    Dialog->hide();
}
