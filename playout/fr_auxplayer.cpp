/*
 * Runs an auxiliary player as one widget, with a playback controller, a playlist view, transport
 * buttons, a volume slider and a now-playing bar of its own. The constructor only builds the
 * widgets; Init must follow to make the controller and the view, and LoadSettings then fills them
 * from Tab. Transport clicks refresh the controller's settings through WireController before they
 * act on it. Progress comes back two ways: by the controller's callbacks and by a 100 ms timer
 * that polls the main stream. Choosing another output replaces the controller, after which
 * playlist, options and volume are handed to the new one.
 */
#include "playout/fr_auxplayer.h"

#include "audio/audio_main.h"
#include "audio/sv_autoamp.h"
#include "audio/sv_regularoutput.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/file_utils.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_commands.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "foundation/sv_utils.h"
#include "foundation/uac.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_playlist.h"
#include "playout/audio_playback_queue.h"
#include "playout/fr_playlisttree.h"
#include "playout/frm_auxsettings.h"
#include "playout/sv_mainplayer.h"
#include "playout/sv_utils_m3u_save.h"
#include "playout/tracklist.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Shows the title as the bar's text and the playback position as its value, in milliseconds. Mouse
// clicks are passed to the player, which decides what they do.
class TAuxNowPlayingBar : public QProgressBar
{
public:
    TAuxNowPlayingBar(TAuxPlayerFr* APlayer, QWidget* AParent) : QProgressBar(AParent), FPlayer(APlayer)
    {
        setTextVisible(true);
        // A range of 0 to 0 would make Qt draw a busy animation, so an idle bar runs from 0 to 1.
        setRange(0, 1);
        setValue(0);
        setFormat(QString());
    }
    void SetTitle(const QString& ATitle)
    {
        FTitle = ATitle;
        setFormat(ATitle);
        setToolTip(ATitle);
    }
    const QString& Title() const { return FTitle; }
    void SetLength(int64_t ALength)
    {
        FLength = std::max<int64_t>(ALength, 0);
        // The bar works in int, hence the upper limit; the lower limit of 1 again avoids the busy
        // animation. FLength keeps the real length, which may be 0 for unknown.
        setRange(0, int(std::clamp<int64_t>(FLength, 1, INT32_MAX)));
    }
    int64_t Length() const { return FLength; }
    // Positions past the end stop at the end: with a length of 3000, 3500 is shown as 3000.
    void SetPosition(int64_t APos) { setValue(int(std::clamp<int64_t>(APos, 0, maximum()))); }
    // With an unknown length the range is only 0 to 1, so the value means nothing and 0 is given
    // instead.
    int64_t Position() const { return FLength > 0 ? value() : 0; }
    int FadeOutMark = 0;

protected:
    void mousePressEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() == Qt::LeftButton)
            FPlayer->NowPlayingBarClick();
    }
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        // The x is relative to the bar, which NowPlayingBarRightUp relies on when it divides by
        // the bar's width.
        if (AEvent->button() == Qt::RightButton)
            FPlayer->NowPlayingBarRightUp(int(AEvent->position().x()));
    }

private:
    // Not owned; the player creates the bar as its own child.
    TAuxPlayerFr* FPlayer;
    QString FTitle;
    int64_t FLength = 0;
};

namespace {

// The list is made on first use, so it is there whenever the first player is constructed.
// Constructor and destructor keep it current, and GetAuxPlayers hands out this live list, so
// creating or deleting a player while looping over it upsets the loop.
QList<TAuxPlayerFr*>& AuxPlayers()
{
    static QList<TAuxPlayerFr*> list;
    return list;
}

QToolButton* TransportButton(QWidget* AParent, const char* AName, const QString& ACaption, bool ACheckable = false)
{
    auto* b = new QToolButton(AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setText(ACaption);
    b->setToolTip(ACaption);
    b->setCheckable(ACheckable);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

constexpr int kRecentMax = 10;

} // namespace

// One set of dialog functions shared by all auxiliary players. The reference is not const, so
// replacing a function changes it for every player. In the file dialogs AFileName goes in as the
// suggestion and comes out as the choice; on cancel they return false and leave it unchanged.
TAuxPlayerDialogs& AuxPlayerDialogs()
{
    // The functions are matched by position, so their order must follow that of the members in
    // TAuxPlayerDialogs.
    static TAuxPlayerDialogs d{
        [](QWidget* AParent, QString& AFileName) {
            QFileDialog dlg(AParent, QString(), QFileInfo(AFileName).path(),
                            QStringLiteral("M3U Playlist (UTF-8) (*.m3u8);;M3U Playlist (*.m3u)"));
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setDefaultSuffix(QStringLiteral("m3u8"));
            dlg.selectFile(QFileInfo(AFileName).fileName());
            if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
                return false;
            AFileName = dlg.selectedFiles().first();
            return true;
        },
        [](QWidget* AParent, QString& AFileName) {
            const QString f = QFileDialog::getOpenFileName(AParent, QString(), AFileName,
                                                           QStringLiteral("M3U Playlist (*.m3u *.m3u8)"));
            if (f.isEmpty())
                return false;
            AFileName = f;
            return true;
        },
        [](QWidget* AParent) {
            // The playable-files filter is "<names>|<patterns>"; Qt wants "<names> (<patterns>)".
            const QStringList parts = GetPlayableExtensionsFilter().split('|');
            // For example, "Audio|*.mp3;*.wav" becomes "Audio (*.mp3 *.wav)".
            QString filter = parts.size() >= 2 ? parts[0] + " (" + QString(parts[1]).replace(';', ' ') + ")" : QString();
            filter += QStringLiteral(";;Line Input (line.in)");
            return QFileDialog::getOpenFileNames(AParent, QString(), QString(), filter);
        },
        [](QWidget* AParent, QString& AFolder) { return BrowseForFolder(AFolder, AParent); },
        [](QWidget* AParent, int& AIndex) { return EditAuxOutput(AIndex, AParent); },
    };
    return d;
}

const QList<TAuxPlayerFr*>& GetAuxPlayers()
{
    return AuxPlayers();
}

// Builds and connects the widgets only. FPlayback and FFrame are still empty afterwards, which is
// why the handlers test them, and the timer is not yet running.
TAuxPlayerFr::TAuxPlayerFr(QWidget* AOwner) : QWidget(AOwner)
{
    AuxPlayers().append(this);
    setObjectName(QStringLiteral("AuxPlayerFr"));
    MarkAsFrame(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(2, 2, 2, 2);
    root->setSpacing(2);

    ToolBar1 = NewNamed<QToolBar>(QStringLiteral("ToolBar1"), this);
    // UpdateColors sets the toolbar's Window colour; auto fill is what paints it.
    ToolBar1->setAutoFillBackground(true);
    auto add = [this](const char* AName, const QString& ACaption, void (TAuxPlayerFr::*AProc)()) {
        QAction* a = ToolBar1->addAction(ACaption);
        a->setObjectName(QString::fromLatin1(AName));
        connect(a, &QAction::triggered, this, [this, AProc] { (this->*AProc)(); });
        return a;
    };
    add("btNewPlaylist", QStringLiteral("New playlist"), &TAuxPlayerFr::NewPlaylistClick);
    btOpen = NewNamed<QToolButton>(QStringLiteral("btOpenPlaylist"), ToolBar1);
    btOpen->setText(QStringLiteral("Open playlist"));
    // The button itself opens the file dialog, while its arrow drops down the recent playlists.
    btOpen->setPopupMode(QToolButton::MenuButtonPopup);
    RecentMenu = new QMenu(btOpen);
    btOpen->setMenu(RecentMenu);
    connect(btOpen, &QToolButton::clicked, this, [this] { OpenPlaylistClick(); });
    ToolBar1->addWidget(btOpen);
    add("btSavePlaylist", QStringLiteral("Save playlist"), &TAuxPlayerFr::SavePlaylistClick);
    add("btAddTrack", QStringLiteral("Add track"), &TAuxPlayerFr::AddTrackClick);
    add("btAddFolder", QStringLiteral("Add folder"), &TAuxPlayerFr::AddFolderClick);
    add("btSettings", QStringLiteral("Settings"), &TAuxPlayerFr::SettingsClick);
    root->addWidget(ToolBar1);

    NowPlayingBar1 = NewNamed<TAuxNowPlayingBar>(QStringLiteral("NowPlayingBar1"), this, this);
    root->addWidget(NowPlayingBar1);

    Panel3 = NewNamed<QFrame>(QStringLiteral("Panel3"), this);
    Panel3->setFrameShape(QFrame::StyledPanel);
    auto* transport = new QHBoxLayout(Panel3);
    transport->setContentsMargins(4, 2, 4, 2);
    btPrevTrack = TransportButton(Panel3, "btPrevTrack", QStringLiteral("Prev track"));
    btPlay = TransportButton(Panel3, "btPlay", QStringLiteral("Play"));
    btNext = TransportButton(Panel3, "btNext", QStringLiteral("Next track"));
    btPause = TransportButton(Panel3, "btPause", QStringLiteral("Pause"));
    btStop = TransportButton(Panel3, "btStop", QStringLiteral("Stop"));
    btRepeat = TransportButton(Panel3, "btRepeat", QStringLiteral("Loop"), true);
    btBreak = TransportButton(Panel3, "btBreak", QStringLiteral("Stop after playing track"), true);
    btPrevTrack->hide();
    for (QToolButton* b : {btPrevTrack, btPlay, btNext, btPause, btStop, btRepeat, btBreak})
        transport->addWidget(b);
    transport->addStretch();
    pnTime = NewNamed<QFrame>(QStringLiteral("pnTime"), Panel3);
    auto* times = new QVBoxLayout(pnTime);
    times->setContentsMargins(2, 0, 2, 0);
    times->setSpacing(0);
    edToEnd2 = NewNamed<QLabel>(QStringLiteral("edToEnd2"), QStringLiteral("- 00:00.0"), pnTime);
    EdToEnd = NewNamed<QLabel>(QStringLiteral("EdToEnd"), QStringLiteral("- 00:00.0"), pnTime);
    for (QLabel* l : {edToEnd2, EdToEnd}) {
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        times->addWidget(l);
    }
    // The fixed width keeps the panel steady as the digits change, and gives FitTimePanel a width
    // it can count on while the panel is hidden.
    pnTime->setFixedWidth(ScaleForPPI(90));
    transport->addWidget(pnTime);
    connect(btPlay, &QToolButton::clicked, this, [this] { btPlayClick(); });
    connect(btNext, &QToolButton::clicked, this, [this] { btNextClick(); });
    connect(btPause, &QToolButton::clicked, this, [this] { btPauseClick(); });
    connect(btStop, &QToolButton::clicked, this, [this] { btStopClick(); });
    connect(btRepeat, &QToolButton::clicked, this, [this] { btRepeatClick(); });
    connect(btBreak, &QToolButton::clicked, this, [this] { btBreakClick(); });
    root->addWidget(Panel3);

    auto* middle = new QHBoxLayout;
    pnPlaylist = NewNamed<QWidget>(QStringLiteral("pnPlaylist"), this);
    auto* pl = new QVBoxLayout(pnPlaylist);
    pl->setContentsMargins(0, 0, 0, 0);
    middle->addWidget(pnPlaylist, 1);
    tbVol = NewNamed<QSlider>(QStringLiteral("tbVol"), Qt::Vertical, this);
    tbVol->setRange(0, 999);
    // Set before the signal is connected, so it does not call tbVolChange.
    tbVol->setValue(999);
    connect(tbVol, &QSlider::valueChanged, this, [this](int APos) { tbVolChange(APos); });
    middle->addWidget(tbVol);
    root->addLayout(middle, 1);

    tmrPlayback = new QTimer(this);
    tmrPlayback->setInterval(100);
    connect(tmrPlayback, &QTimer::timeout, this, [this] { PlaybackTimer(); });
}

// The order matters: the player leaves the list first so that nobody finds it half gone, the view
// lets go of the controller before that is destroyed, and the controller goes before the mixer it
// plays into.
TAuxPlayerFr::~TAuxPlayerFr()
{
    AuxPlayers().removeAll(this);
    tmrPlayback->stop();
    if (FFrame)
        FFrame->Init(nullptr);
    FPlayback.reset();
    // Nothing else plays into the player's Aux mixer.
    if (FPlaybackMixer)
        SndChannelFree(FPlaybackMixer);
    FPlaybackMixer = 0;
}

// --- Building -------------------------------------------------------------------------

void TAuxPlayerFr::Init()
{
    // There is no view yet at this point, so BuildPlayer skips binding one; the binding and the
    // choice of the current playlist follow below.
    BuildPlayer();
    // 6. The playlist view.
    FFrame = CreatePlaylistFrame(pnPlaylist);
    if (QWidget* w = PlaylistFrameWidget(FFrame))
        pnPlaylist->layout()->addWidget(w);
    FFrame->Init(FPlayback.get());
    FFrame->SetIsAux(true);
    FFrame->OnTreeDblClick = [this](TPlaylistFrameBase* ASender) {
        if (ASender->SelectedCount() > 0)
            btPlayClick();
    };
    FPlayback->SetCurrentPlaylist(FFrame->Playlist());
    // 7. The first three columns.
    for (int32_t i = 0; i < FFrame->ColumnCount(); ++i)
        FFrame->SetColumnVisible(i, i < 3);
    // 8. Looks.
    UpdateColors();
    // UpdateColors leaves this bar alone, so the black text stays when the profile's colours are
    // applied again.
    QPalette pal = NowPlayingBar1->palette();
    pal.setColor(QPalette::Text, Qt::black);
    NowPlayingBar1->setPalette(pal);
    TranslateForm(this, QStringLiteral("Aux.Captions"));
    RebuildRecentMenu();
    if (TProfileStd* prof = MainProfile())
        for (QLabel* l : {edToEnd2, EdToEnd})
            l->setFont(TFontToQFont(*prof->GetCountersFont()));
    tmrPlayback->start();
}

// Makes the controller, for the first time from Init and anew from ApplyOutput. An existing one is
// detached from the view and destroyed before the output changes, because it may still be playing
// into that mixer.
void TAuxPlayerFr::BuildPlayer()
{
    if (FFrame)
        FFrame->Init(nullptr);
    FPlayback.reset();
    // 1. Output.
    const int output = Tab ? Tab->AuxOutput : 0;
    // Output 2 maps to orAux1 and 3 to orAux2. Any other value, or no Tab, gives -1, meaning no
    // mixer of its own.
    const int role = output == 2 ? orAux1 : output == 3 ? orAux2 : -1;
    if (role >= 0) {
        OpenRegularOutput(FPlaybackMixer, 0, role);
    } else if (FPlaybackMixer) {
        SndChannelFree(FPlaybackMixer);
        // The zero makes the choice below fall back to the music mixer and keeps the destructor
        // from freeing the handle again.
        FPlaybackMixer = 0;
    }
    // 2. The controller.
    TAudio* audio = Audio();
    // The player's own mixer is preferred, then the shared music mixer, then 0 if there is no
    // audio object. Only FPlaybackMixer is this player's to free; the music mixer is borrowed.
    const TSndHandle mixer = FPlaybackMixer ? FPlaybackMixer : audio ? audio->MusicMixer() : 0;
    FPlayback = std::make_unique<TPlayback>(mixer, TrackListEngine(), &AdjustedNow);
    // 3.-5.
    WireController();
    FPlayback->SetOnGetStreamType(&GetSpecialStreamType);
    FPlayback->OnAfterPlay = [this](TPlayback* ASender) { AfterPlay(ASender); };
    FPlayback->OnStop = [this](TPlayback*, bool) { StopShown(); };
    // Of the commands that come in here only cmdStop has an effect; others get a default result.
    // Capturing this is sound for the callbacks, since the player owns the controller.
    FPlayback->ExternalProcs().Init(
        [this](const TCommand& ACmd, int32_t) {
            TScheduleCmdRes res;
            if (ACmd.Id == cmdStop && FPlayback) {
                res.Code = cmdStop;
                FPlayback->Stop(MainProfile() ? MainProfile()->StopFadeDuration : 0);
            }
            return res;
        },
        nullptr);
    ApplyOptions();
    if (FFrame)
        FFrame->Init(FPlayback.get());
}

// Can be repeated at any time: it only assigns settings and callbacks again. It fetches the
// profile and the player settings afresh, so a changed profile reaches the controller at the next
// transport click or volume change.
void TAuxPlayerFr::WireController()
{
    if (!FPlayback)
        return;
    TPlayback* p = FPlayback.get();
    p->SetPlayerSettings(PlayerIni());
    p->SetProfileSettings(MainProfile());
    p->SetFileTypes(MainProfile() ? MainProfile()->GetFileTypes() : nullptr);
    p->SetInputManager(Audio());
    p->SetMarkAsPlayed(false);
    p->OnReportEvent = [](const QString& AText, int ALevel) { ReportPlayback(QStringLiteral("AUX: ") + AText, ALevel); };
    p->OnPlayingTitleUpdate = [this](TPlayback* ASender) {
        TPlaylist* pl = ASender->CurrentPlaylist();
        if (const TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr)
            NowPlayingBar1->SetTitle(cur->TrackTitle);
    };
    // The queue is offered only the playlist of this view, so it finds no tracks of other players
    // through this list.
    p->PlaybackQueue()->OnGetPlaylistList = [this](QList<TPlaylist*>& AList) {
        AList.clear();
        if (FFrame && FFrame->Playlist())
            AList.append(FFrame->Playlist());
    };
    if (FFrame && p->CurrentPlaylist() != FFrame->Playlist())
        p->SetCurrentPlaylist(FFrame->Playlist());
}

// Shuffle and list repeat are forced off, as this player has no buttons for them; track repeat and
// the stop after a track follow the two checkable buttons.
void TAuxPlayerFr::ApplyOptions()
{
    if (!FPlayback)
        return;
    WireController();
    TPlaybackOptions* o = FPlayback->Options();
    o->SetShuffle(false);
    o->SetRepeatList(false);
    FPlayback->SetUseProfileBreak1(false);
    o->SetRepeatTrack(btRepeat->isChecked());
    o->SetBreak(btBreak->isChecked());
}

// --- Settings ---------------------------------------------------------------------------

void TAuxPlayerFr::ApplyTab()
{
    if (!Tab)
        return;
    // Output 0 means the player is off: transport and bar are hidden, and btPlayClick refuses as
    // well.
    const bool shown = Tab->AuxOutput != 0;
    Panel3->setVisible(shown);
    NowPlayingBar1->setVisible(shown);
    // setChecked emits no clicked signal, so the button handlers don't run and ApplyOptions has to
    // be called below.
    btRepeat->setChecked(Tab->AuxRepeat);
    btBreak->setChecked(Tab->AuxBreak);
    ApplyOptions();
}

void TAuxPlayerFr::LoadSettings()
{
    if (!Tab)
        return;
    if (FFrame)
        FFrame->RestoreColumns(Tab->GetCols());
    ApplyTab();
    if (FFrame)
        FFrame->LoadFromPlaylist(Tab->PlaylistContents, 0, false, false, true);
    tbVol->setValue(std::clamp(Tab->AuxVolume, 0, 999));
    // setValue signals only a real change. A stored volume of 999 equals the slider's starting
    // value and would not reach the controller without this call.
    tbVolChange(tbVol->value());
}

// Writes the view and button states back to Tab. The output is not among them, since ApplyOutput
// stores it at once.
void TAuxPlayerFr::SaveSettings()
{
    if (!Tab)
        return;
    if (FFrame) {
        FFrame->SaveColumns(Tab->GetCols());
        Tab->PlaylistContents = FFrame->SavePlaylist(QString(), 0);
    }
    Tab->AuxRepeat = btRepeat->isChecked();
    Tab->AuxBreak = btBreak->isChecked();
    Tab->AuxVolume = tbVol->value();
}

void TAuxPlayerFr::UpdateAutoAmp()
{
    if (FPlayback)
        FPlayback->UpdateAutoAmp(CurrentFXParams());
}

void TAuxPlayerFr::UpdateColors()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    // Each palette is copied, changed in one role and set back, so the other colours survive.
    QPalette tb = ToolBar1->palette();
    tb.setColor(QPalette::Window, ColorToQColor(prof->WindowColor));
    ToolBar1->setPalette(tb);
    for (QFrame* f : {Panel3, pnTime}) {
        QPalette p = f->palette();
        p.setColor(QPalette::WindowText, ColorToQColor(prof->FrameColor));
        f->setPalette(p);
    }
    QPalette sl = tbVol->palette();
    sl.setColor(QPalette::Window, palette().color(QPalette::Window));
    tbVol->setPalette(sl);
}

void TAuxPlayerFr::LoadButtonStyles(bool)
{
    // Without the main window's style loader the buttons keep their captions and lie
    // left to right, which is the layout without the previous-track button.
    btPrevTrack->hide();
}

// --- Transport ---------------------------------------------------------------------------

void TAuxPlayerFr::btPlayClick()
{
    if (!UAC::HasPerm(ucPlayback, true))
        return;
    if (!Tab || Tab->AuxOutput == 0 || !FPlayback || !FFrame)
        return;
    WireController();
    TPlaylist* pl = FFrame->Playlist();
    int32_t row = -1;
    FFrame->ForEachSelected([&](int32_t ANode) {
        row = ANode;
        return false;
    });
    // Nothing selected: start from the first row. In an empty list NodeItem finds no item, the
    // current track is left as it is, and Play is still called.
    if (row < 0)
        row = FFrame->FirstNode();
    if (TPlaylistItem* item = FFrame->NodeItem(row))
        pl->SetCurrentTrack(item);
    FPlayback->Play(MainProfile() ? MainProfile()->NextTrackFadeOut : 0, true);
}

void TAuxPlayerFr::btNextClick()
{
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback)
        return;
    WireController();
    FPlayback->Next(MainProfile() ? MainProfile()->NextTrackFadeOut : 0);
}

// One button for both ways: playing pauses, paused resumes, with the same fade time. In any other
// state it returns before the start time is touched.
void TAuxPlayerFr::btPauseClick()
{
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback)
        return;
    WireController();
    const int fade = PlayerIni() ? PlayerIni()->PauseFadeOut : 0;
    const TPlaybackState state = FPlayback->PlaybackState();
    if (state == psPlay)
        FPlayback->Pause(fade);
    else if (state == psPause)
        FPlayback->Unpause(fade);
    else
        return;
    FPlayback->UpdateStartTime();
}

void TAuxPlayerFr::btStopClick()
{
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback || !FFrame)
        return;
    // 1.
    TPlaylist* pl = FPlayback->CurrentPlaylist();
    // Row and state are read before Stop, which may change them.
    const int32_t row = FFrame->FindNodeByPlaylistItem(pl ? pl->CurrentTrack() : nullptr);
    WireController();
    // 2.
    const TPlaybackState state = FPlayback->PlaybackState();
    // Only stopping a running player moves the selection. A second click while the stop is already
    // flagged does not move it another row.
    const bool move = (state == psPlay || state == psPause) && !FPlayback->StopFlag();
    // 3.
    FPlayback->Stop(MainProfile() ? MainProfile()->StopFadeDuration : 0);
    StopShown();
    // 4.
    if (!move)
        return;
    // If the track is still in the view, the row after it is taken. If it was removed, the index
    // it started from is used: with row 4 deleted, the former row 5 now stands at 4.
    const int32_t next = row >= 0 ? FFrame->NextNode(row) : FFrame->FindNodeByIndex(FPlayback->LastStarted().OriginalIndex);
    if (next < 0)
        return;
    // btPlayClick starts from the selected row, so the next Play goes on with the following track.
    FFrame->ClearSelection();
    FFrame->SelectNode(next);
    FFrame->FocusNode(next);
}

void TAuxPlayerFr::btRepeatClick()
{
    // Loop and stop-after-track exclude each other, so switching one on by click switches the
    // other off. setChecked emits no clicked signal, so the two handlers don't call each other.
    if (btRepeat->isChecked())
        btBreak->setChecked(false);
    ApplyOptions();
}

void TAuxPlayerFr::btBreakClick()
{
    if (btBreak->isChecked())
        btRepeat->setChecked(false);
    ApplyOptions();
}

// Besides the slider, LoadSettings and ApplyOutput call this, to give a controller the volume the
// slider already shows.
void TAuxPlayerFr::tbVolChange(int APosition)
{
    if (!FPlayback)
        return;
    WireController();
    FPlayback->SetStreamVolume(SliderVolume(APosition));
}

// Selects the playing track's row and scrolls to it. Playback goes on untouched, but the next Play
// click will start from this row. A track that is not in the view leaves the selection alone.
void TAuxPlayerFr::NowPlayingBarClick()
{
    if (!FPlayback || !FFrame)
        return;
    TPlaylist* pl = FPlayback->CurrentPlaylist();
    const int32_t row = FFrame->FindNodeByPlaylistItem(pl ? pl->CurrentTrack() : nullptr);
    if (row < 0)
        return;
    FFrame->ClearSelection();
    FFrame->SelectNode(row);
    FFrame->ScrollIntoView(row, true);
}

void TAuxPlayerFr::NowPlayingBarRightUp(int AX)
{
    if (!UAC::HasPerm(ucPlayback, true) || !FPlayback)
        return;
    const TPlaybackState state = FPlayback->PlaybackState();
    if (state != psPlay && state != psPause)
        return;
    // Keeps the division below from dividing by zero. With a length of 200000 ms and a width of
    // 400, a click at 100 seeks to 50000 ms.
    const int width = std::max(1, NowPlayingBar1->width());
    const int64_t pos = int64_t(double(NowPlayingBar1->Length()) * AX / width);
    NowPlayingBar1->SetPosition(pos);
    FPlayback->SetPlaybackPos(pos);
    FPlayback->UpdateStartTime();
}

void TAuxPlayerFr::AfterPlay(TPlayback* ASender)
{
    UpdateAutoAmp();
    TPlaybackEngine* e = ASender->MainStream();
    const TFXParams& fx = CurrentFXParams();
    if (e && fx.AutoAmpOn && MainProfile() && MainProfile()->AutoAmpUsePrescan && e->Kind() == pkDefault &&
        e->AutoAmp()) {
        const QString fn = e->FN();
        // A .cda file only stands for a CD track and holds no audio to scan; the existence test
        // leaves out names that are not files on disk.
        if (QFileInfo(fn).suffix().toLower() != QLatin1String("cda") && QFileInfo::exists(fn))
            e->AutoAmp()->Prescan(fn);
    }
    TPlaylist* pl = ASender->CurrentPlaylist();
    if (const TPlaylistItem* cur = pl ? pl->CurrentTrack() : nullptr) {
        NowPlayingBar1->SetTitle(cur->TrackTitle);
        // A length not known yet is shown as 0; PlaybackTimer corrects it once the engine reports
        // one.
        NowPlayingBar1->SetLength(e ? e->GetPlaybackLen() : 0);
    }
}

// Runs on the controller's OnStop and directly from btStopClick, so it may come twice for one
// stop; the second pass changes nothing.
void TAuxPlayerFr::StopShown()
{
    NowPlayingBar1->SetTitle(QString());
    NowPlayingBar1->SetPosition(0);
    NowPlayingBar1->FadeOutMark = 0;
}

// Polls the main stream rather than waiting for events. With no stream both position and length
// count as 0.
void TAuxPlayerFr::PlaybackTimer()
{
    if (!FPlayback)
        return;
    TPlaybackEngine* e = FPlayback->MainStream();
    const int64_t pos = e ? e->GetPlaybackPos() : 0;
    const int64_t len = e ? e->GetPlaybackLen() : 0;
    const TPlaybackState state = FPlayback->PlaybackState();
    const bool running = state == psPlay || state == psPause;
    // Despite the similar names, edToEnd2 shows the time played and EdToEnd the time left: at
    // 60500 of 180000 ms, 119500 ms remain.
    edToEnd2->setText(FormatMsMinSecTenths(pos));
    edToEnd2->setVisible(running);
    EdToEnd->setText(QStringLiteral("\u2013 ") + FormatMsMinSecTenths(len - pos));
    // A stream without a known length has no time left to show.
    EdToEnd->setVisible(running && len > 0);
    if (len > 0 && NowPlayingBar1->Length() != len)
        NowPlayingBar1->SetLength(len);
    // The bar may still have the previous track's range when the length is 0, so the position is
    // forced to the start.
    NowPlayingBar1->SetPosition(len == 0 ? 0 : pos);
}

void TAuxPlayerFr::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    FitTimePanel();
}

void TAuxPlayerFr::FitTimePanel()
{
    const int right = std::max(btRepeat->geometry().right(), btBreak->geometry().right());
    // The panel shows only if it fits to the right of the last buttons. At normal scaling, with
    // those ending at 500 and a panel of 90, it appears from a width of 596.
    pnTime->setVisible(ScaleForPPI(5) + right + pnTime->width() < width());
}

// --- Playlist files ----------------------------------------------------------------------

void TAuxPlayerFr::NewPlaylistClick()
{
    if (!UAC::HasPerm(ucEditPlaylist, true) || !FFrame)
        return;
    const int answer = MyMessageBox(MsgStr(1), QStringLiteral("Selvantro"), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return;
    if (answer == IDYES) {
        QString fn = FCurPlaylist;
        // A cancelled dialog, like a failed save below, ends the whole action, so the list is
        // cleared only after it was saved or the user answered No.
        if (!AuxPlayerDialogs().SavePlaylist(this, fn))
            return;
        try {
            FFrame->SavePlaylist(fn, spSaveState | spUseCommonPath);
        } catch (const std::exception& e) {
            ErrorMessageBox(QString::fromUtf8(e.what()));
            return;
        }
    }
    FFrame->Playlist()->ClearPlaylist();
    // Forgotten so that the next save does not suggest the previous list's file.
    FCurPlaylist.clear();
}

void TAuxPlayerFr::OpenPlaylistClick()
{
    if (!UAC::HasPerm(ucEditPlaylist, true) || !FFrame)
        return;
    QString fn = FCurPlaylist;
    if (!AuxPlayerDialogs().OpenPlaylist(this, fn))
        return;
    LoadPlaylistFile(fn);
    if (TProfileStd* prof = MainProfile()) {
        QStringList& history = prof->AuxPlaylistHistory;
        // New files go to the front, while one already listed keeps its place. An eleventh entry
        // pushes out the last.
        if (!history.contains(fn))
            history.insert(0, fn);
        while (history.size() > kRecentMax)
            history.removeLast();
    }
    RebuildRecentMenu();
}

// Leaves history and menu as they are. Rebuilding the menu here would delete the very action whose
// signal is being handled.
void TAuxPlayerFr::OpenRecentPlaylist(const QString& AFileName)
{
    if (FFrame)
        LoadPlaylistFile(AFileName);
}

void TAuxPlayerFr::LoadPlaylistFile(const QString& AFileName)
{
    // Read on a worker: the items replace the list's once the whole file is read.
    FFrame->Playlist()->LoadTracksAsync(AFileName, TPlaylistAddParams(), true);
}

void TAuxPlayerFr::RebuildRecentMenu()
{
    // Clearing deletes the menu's own actions along with their connections, so rebuilding leaves
    // no doubled handlers. Each new action keeps its own copy of the file name, independent of
    // later changes to the history.
    RecentMenu->clear();
    if (TProfileStd* prof = MainProfile())
        for (const QString& f : prof->AuxPlaylistHistory)
            connect(RecentMenu->addAction(f), &QAction::triggered, this, [this, f] { OpenRecentPlaylist(f); });
}

void TAuxPlayerFr::SavePlaylistClick()
{
    if (!FFrame)
        return;
    QString fn = FCurPlaylist;
    if (!AuxPlayerDialogs().SavePlaylist(this, fn))
        return;
    try {
        FFrame->SavePlaylist(fn, spSaveState | spUseCommonPath);
    } catch (const std::exception& e) {
        ErrorMessageBox(QString::fromUtf8(e.what()));
        return;
    }
    // Remembered only once the file is written; a failed save keeps the earlier name.
    FCurPlaylist = fn;
}

void TAuxPlayerFr::AddTrackClick()
{
    if (!UAC::HasPerm(ucEditPlaylist, true) || !FFrame)
        return;
    const QStringList files = AuxPlayerDialogs().AddTracks(this);
    if (!files.isEmpty())
        FFrame->InsertAfterSelected(files);
}

void TAuxPlayerFr::AddFolderClick()
{
    if (!UAC::HasPerm(ucEditPlaylist, true) || !FFrame)
        return;
    QString folder;
    if (!AuxPlayerDialogs().AddFolder(this, folder))
        return;
    FFrame->InsertAfterSelected({folder});
}

void TAuxPlayerFr::SettingsClick()
{
    if (!Tab)
        return;
    // The dialog edits a copy, so cancelling leaves Tab unchanged.
    int index = Tab->AuxOutput;
    if (AuxPlayerDialogs().EditOutput(this, index))
        ApplyOutput(index);
}

void TAuxPlayerFr::ApplyOutput(int AIndex)
{
    if (!Tab)
        return;
    // Stored first, because both ApplyTab and BuildPlayer read it.
    Tab->AuxOutput = AIndex;
    ApplyTab();
    // The old controller goes even if the same output was chosen again. The new one knows nothing
    // of playlist, button states or volume, so these are passed on below.
    BuildPlayer();
    if (FFrame)
        FPlayback->SetCurrentPlaylist(FFrame->Playlist());
    ApplyOptions();
    tbVolChange(tbVol->value());
}
