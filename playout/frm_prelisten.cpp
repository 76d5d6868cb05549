#include "playout/frm_prelisten.h"

#include "audio/audio_main.h"
#include "audio/audio_playback.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_titles.h"
#include "library/tagedit.h"
#include "platform/sound/sound.h"
#include "platform/wnd/wnd.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_mainplayback.h"
#include "playout/sv_timetext.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>

namespace {

TPrelistenFrm* GCurrent = nullptr;
QPoint GLastPos;
int GPriorMute = -1; // -1 not asked yet, else whether the main output was muted when the pre-listen began
TPrelistenMuteState GMuteState;
TPrelistenMuteToggle GMuteToggle;

TOutputDevice* PrelistenOutput()
{
    TSystemIni* ini = Audio() ? Audio()->GetSystemIni() : SystemIni();
    if (!ini || ini->GetOutputDevice()->Count() <= orPrelisten)
        return nullptr;
    return ini->GetOutputDevice()->GetItem(orPrelisten);
}

// The message table's "%d" and "%s" filled in order; a translation with other specifiers keeps them as text.
QString FormatMsg(const QString& APattern, std::initializer_list<QString> AArgs)
{
    QString out;
    auto arg = AArgs.begin();
    for (int i = 0; i < APattern.size(); ++i) {
        const QChar c = APattern[i];
        if (c == u'%' && i + 1 < APattern.size()) {
            const QChar n = APattern[i + 1];
            if (n == u'%') {
                out += u'%';
                ++i;
                continue;
            }
            if ((n == u'd' || n == u's') && arg != AArgs.end()) {
                out += *arg++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace

TPrelistenFrm::TPrelistenFrm(const QString& AFileName, IPrelistenTrackEnum* AEnum)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), FFN(AFileName), FEnum(AEnum)
{
    setObjectName(QStringLiteral("PrelistenFrm"));
    setWindowTitle(QStringLiteral("Monitor"));
    setAttribute(Qt::WA_DeleteOnClose);
    FWnd = std::make_unique<TMessageWindow>([this](UINT Msg, WPARAM wParam, LPARAM, bool& handled) -> LRESULT {
        if (Msg == WM_SV_STREAMEVENT)
            StreamNotice(int(wParam));
        else
            handled = false;
        return 0;
    });

    auto* layout = new QVBoxLayout(this);
    lbTrackTitle = NewNamed<QLabel>(QStringLiteral("lbTrackTitle"), this);
    lbTrackTitle->setMinimumWidth(360);
    layout->addWidget(lbTrackTitle);
    pb = NewNamed<QProgressBar>(QStringLiteral("pb"), this);
    pb->setRange(0, 1000);
    pb->setValue(0);
    pb->setTextVisible(false);
    pb->installEventFilter(this);
    layout->addWidget(pb);

    auto* timeRow = new QHBoxLayout;
    Label3 = NewNamed<QLabel>(QStringLiteral("Label3"), QStringLiteral("00:00"), this);
    Label3->setMinimumWidth(Label3->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00:00:00")) + 8);
    timeRow->addWidget(Label3);
    timeRow->addStretch();
    auto* volLabel = NewNamed<QLabel>(QStringLiteral("Label2"), QStringLiteral("Volume:"), this);
    timeRow->addWidget(volLabel);
    tbVolume = NewNamed<QSlider>(QStringLiteral("tbVolume"), Qt::Horizontal, this);
    tbVolume->setRange(0, 200);
    tbVolume->setValue(100);
    tbVolume->setFixedWidth(140);
    tbVolume->installEventFilter(this);
    timeRow->addWidget(tbVolume);
    Label1 = NewNamed<QLabel>(QStringLiteral("Label1"), QStringLiteral("100"), this);
    Label1->setMinimumWidth(28);
    timeRow->addWidget(Label1);
    layout->addLayout(timeRow);

    auto* buttons = new QHBoxLayout;
    Button6 = NewNamed<QPushButton>(QStringLiteral("Button6"), QStringLiteral("<<"), this);
    Button6->setToolTip(QStringLiteral("Previous"));
    Button1 = NewNamed<QPushButton>(QStringLiteral("Button1"), QStringLiteral("Stop"), this);
    Button5 = NewNamed<QPushButton>(QStringLiteral("Button5"), QStringLiteral(">>"), this);
    Button5->setToolTip(QStringLiteral("Next"));
    buttons->addWidget(Button6);
    buttons->addWidget(Button1);
    buttons->addWidget(Button5);
    buttons->addStretch();
    CheckBox1 = NewNamed<QCheckBox>(QStringLiteral("CheckBox1"), QStringLiteral("Next track after:"), this);
    UpDown1 = NewNamed<QSpinBox>(QStringLiteral("UpDown1"), this);
    UpDown1->setRange(0, 1000);
    Label4 = NewNamed<QLabel>(QStringLiteral("Label4"), QStringLiteral("sec"), this);
    buttons->addWidget(CheckBox1);
    buttons->addWidget(UpDown1);
    buttons->addWidget(Label4);
    layout->addLayout(buttons);
    chMutePlaylist = NewNamed<QCheckBox>(QStringLiteral("chMutePlaylist"), QStringLiteral("Mute playlist"), this);
    layout->addWidget(chMutePlaylist);

    tmrPlayback = NewNamed<QTimer>(QStringLiteral("tmrPlayback"), this);
    tmrPlayback->setInterval(500);
    tmrNextTrack = NewNamed<QTimer>(QStringLiteral("tmrNextTrack"), this);
    tmrClose = NewNamed<QTimer>(QStringLiteral("tmrClose"), this);
    connect(tmrPlayback, &QTimer::timeout, this, &TPrelistenFrm::tmrPlaybackTimer);
    connect(tmrNextTrack, &QTimer::timeout, this, &TPrelistenFrm::tmrNextTrackTimer);
    connect(tmrClose, &QTimer::timeout, this, &TPrelistenFrm::tmrCloseTimer);
    connect(Button1, &QPushButton::clicked, this, &TPrelistenFrm::CloseWindow);
    connect(Button6, &QPushButton::clicked, this, [this] { NavigateClick(-1); });
    connect(Button5, &QPushButton::clicked, this, [this] { NavigateClick(1); });
    connect(tbVolume, &QSlider::valueChanged, this, &TPrelistenFrm::VolumeStep);
    connect(CheckBox1, &QCheckBox::toggled, this, &TPrelistenFrm::SetupNextTrackTimer);
    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int AValue) {
        if (TProfileStd* prof = MainProfile())
            prof->RearNextSec = AValue;
        SetupNextTrackTimer();
    });
    connect(chMutePlaylist, &QCheckBox::clicked, this, &TPrelistenFrm::chMutePlaylistClick);
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TPrelistenFrm::CloseWindow);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this,
            [] { ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/setting_up_pfl.htm")); });

    // The mixer belongs to no device of its own: the Prelisten output plays a split of it.
    const TOutputDevice* out = PrelistenOutput();
    SndSetDevice(0);
    FPlaybackMixer = SndMixerCreate(out && out->SampleFreq > 0 ? out->SampleFreq : 44100, 2,
                                    SND_STREAM_DECODE | SND_SAMPLE_FLOAT | SND_MIXER_NONSTOP);
    if (!FPlaybackMixer)
        throw EAudioException(SndErrorGetCode());
    if (Audio())
        Audio()->InitOutput(orPrelisten, FPlaybackMixer);

    for (QWidget* w : {static_cast<QWidget*>(Button5), static_cast<QWidget*>(Button6),
                       static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(UpDown1),
                       static_cast<QWidget*>(Label4)})
        w->setVisible(AEnum != nullptr);
    chMutePlaylist->setVisible(bool(GMuteState));
    if (AEnum)
        SetCaption(AEnum->PrelistenGetInitialIndex());
    if (GPriorMute == -1 && GMuteState)
        GPriorMute = GMuteState() ? 1 : 0;
    const TProfileStd* prof = MainProfile();
    const bool allow = prof && prof->AllowPrelistenMutePlaylist;
    chMutePlaylist->setEnabled(allow);
    chMutePlaylist->setChecked(allow && PlayerIni() && PlayerIni()->MutePlaybackOnPrelisten);
    if (chMutePlaylist->isChecked())
        chMutePlaylistClick();
}

TPrelistenFrm::~TPrelistenFrm()
{
    DoClose();
}

HWND TPrelistenFrm::Wnd() const
{
    return FWnd->Handle();
}

void TPrelistenFrm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TPrelistenFrm::closeEvent(QCloseEvent* AEvent)
{
    DoClose();
    QWidget::closeEvent(AEvent);
}

bool TPrelistenFrm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(AEvent);
        if (AWatched == pb) {
            SeekAt(int(me->position().x()));
            return true;
        }
        if (AWatched == tbVolume && me->button() == Qt::RightButton) {
            tbVolume->setValue(100);
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TPrelistenFrm::FormShow()
{
    TranslateForm(this, QStringLiteral("Prelisten.Captions"));
    ApplyAuxFont(this);
    adjustSize();
    if (GLastPos.x() > 0 || GLastPos.y() > 0)
        move(GLastPos);
    else {
        const QWidget* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Form1") && w->isVisible())
                main = w;
        const QRect area = main ? main->geometry() : (screen() ? screen()->availableGeometry() : QRect());
        if (area.isValid())
            move(area.center() - rect().center());
    }
    if (const TProfileStd* prof = MainProfile())
        UpDown1->setValue(prof->RearNextSec);
    const bool ok = DeviceCheck() && Start();
    FInitDone = true;
    if (!ok)
        CloseShortly();
}

bool TPrelistenFrm::DeviceCheck()
{
    const TOutputDevice* out = PrelistenOutput();
    int32_t result = -1;
    if (Audio()) {
        const TSplitterArray outs = Audio()->Outputs();
        if (outs.size() > orPrelisten)
            result = outs[orPrelisten].InitResult;
    }
    if (result != 0 || (IsPrelistenDeviceShared() && out && out->Method != 0)) {
        const int answer = MyMessageBox(MsgStr(35) + QStringLiteral(" Code: ") + QString::number(result),
                                        QStringLiteral("Preview device"), MB_OK | MB_ICONWARNING | MB_HELP);
        if (answer == IDHELP)
            ShowHelpTopic(GetHelpFileName(), QStringLiteral("::/setting_up_pfl.htm"));
        return false;
    }
    FInitDone = true;
    return true;
}

bool TPrelistenFrm::Start()
{
    tmrPlayback->stop();
    TPlaylistEntry track;
    ReadTrackInfo(FFN, track, 1);
    lbTrackTitle->setText(FormatTrackTitle(track));
    FPlayer.reset();
    TPlayback* main = MainPlaybackController();
    if (!main)
        return false;
    FPlayer = main->StreamManager()->NewSimpleStream(FFN, FPlaybackMixer, FWnd->Handle());
    FPlayer->ScanTrack(track);
    const bool net = FPlayer->Kind() == pkNetworkStream;
    if (FPlayer->ErrorCode() == 0 && !net)
        FPlayer->Play();
    if (const uint32_t code = FPlayer->ErrorCode()) {
        const QString text = FormatMsg(MsgStr(29), {QString::number(code), GetAudioErrorText(int(code))});
        if (MyMessageBox(text, QStringLiteral("Error"), MB_YESNO | MB_ICONERROR) == IDYES)
            if (TMainWindowServices* services = MainWindowServices())
                PostMessage(services->MainWindowHandle(), WM_SV_OPENSETTINGS, 0, 0);
        return false;
    }
    if (const TProfileStd* prof = MainProfile())
        tbVolume->setValue(prof->RearVolume);
    VolumeStep();
    if (!net)
        tmrPlayback->start();
    SetupNextTrackTimer();
    return true;
}

void TPrelistenFrm::StreamNotice(int ACode)
{
    if (FClosed || !FPlayer || FPlayer->Kind() != pkNetworkStream)
        return;
    auto* net = dynamic_cast<INetStreamEngineInfo*>(FPlayer.get());
    switch (ACode) {
    case 0: {
        const QString status = net ? net->NetStatus() : QString();
        lbTrackTitle->setText(status.isEmpty() ? FFN : QStringLiteral("[%1] %2").arg(status, FFN));
        break;
    }
    case 1:
        if (net)
            net->StartStreamChecker();
        FPlayer->Play();
        tmrPlayback->start();
        break;
    case 3:
        if (net)
            lbTrackTitle->setText(QStringLiteral("%1 (%2)").arg(net->NetSongTitle(), net->NetStreamName()));
        break;
    case 4: {
        const int code = net ? net->NetErrorCode() : int(FPlayer->ErrorCode());
        MyMessageBox(QStringLiteral("Unable to play! Error code %1 (%2).").arg(code).arg(GetAudioErrorText(code)),
                     QStringLiteral("Error playing network stream"), MB_OK | MB_ICONERROR);
        CloseWindow();
        break;
    }
    default:
        break;
    }
}

void TPrelistenFrm::SetCaption(int32_t AIndex)
{
    FIdx = AIndex;
    const QFileInfo info(FFN);
    const QString name = !IsURL(FFN) && info.isFile() ? info.fileName() : FFN;
    setWindowTitle(QStringLiteral("[%1] %2").arg(AIndex + 1).arg(name));
}

void TPrelistenFrm::NavigateClick(int ATag)
{
    const int32_t index = FIdx + ATag;
    FFN = FEnum && FIdx != -1 ? FEnum->PrelistenGetNextTrack(index) : QString();
    if (FFN.isEmpty()) {
        CloseShortly();
        return;
    }
    SetCaption(index);
    if (!Start())
        CloseShortly();
}

void TPrelistenFrm::SetupNextTrackTimer()
{
    tmrNextTrack->stop();
    tmrNextTrack->setInterval(UpDown1->value() * 1000);
    // A timer of interval 0 would fire at once: it never runs.
    if (CheckBox1->isChecked() && tmrNextTrack->interval() > 0)
        tmrNextTrack->start();
}

void TPrelistenFrm::tmrNextTrackTimer()
{
    if (!FInitDone || FClosed)
        return;
    tmrNextTrack->stop();
    NavigateClick(1);
}

void TPrelistenFrm::VolumeStep()
{
    const int pos = tbVolume->value();
    Label1->setText(QString::number(pos));
    if (TProfileStd* prof = MainProfile())
        prof->RearVolume = pos;
    if (FPlayer)
        FPlayer->Preamp()->SetValue(TPreampValues::Volume, pos);
}

void TPrelistenFrm::SeekAt(int AX)
{
    if (!FPlayer || FPlayer->GetPlaybackLen() == 0 || pb->width() <= 0)
        return;
    const double x = double(AX) * 1000;
    const double len = FPlayer->GetPlaybackLen();
    FPlayer->SetPlaybackPos(int64_t(std::trunc(len * (x / pb->width()) / 1000)));
    if (Audio())
        Audio()->ResetDeviceBuffer(orPrelisten);
    pb->setValue(int(std::trunc(x / pb->width())));
}

void TPrelistenFrm::tmrPlaybackTimer()
{
    if (!FInitDone || FClosed || !FPlayer)
        return;
    const int64_t len = FPlayer->GetPlaybackLen();
    const int64_t pos = FPlayer->GetPlaybackPos();
    if (len != 0)
        pb->setValue(int(std::trunc(double(pos) / double(len) * 1000)));
    Label3->setText(QStringLiteral("%1 / %2").arg(FormatDurationText(pos), FormatDurationText(len)));
    if (FPlayer->PlaybackState() != psPlay && !tmrClose->isActive()) {
        const TOutputDevice* out = PrelistenOutput();
        tmrClose->setInterval(PrelistenCloseDelay(out ? out->BufSize : 0));
        // Under WASAPI the device buffer plays out before the window goes.
        if (!out || out->Method != 1) {
            CloseWindow();
            return;
        }
        tmrClose->start();
    }
}

void TPrelistenFrm::tmrCloseTimer()
{
    if (!FInitDone || FClosed)
        return;
    tmrClose->stop();
    CloseWindow();
}

void TPrelistenFrm::CloseShortly()
{
    tmrClose->stop();
    tmrClose->setInterval(100);
    tmrClose->start();
}

void TPrelistenFrm::chMutePlaylistClick()
{
    if (GMuteState && GMuteToggle && chMutePlaylist->isChecked() != GMuteState())
        GMuteToggle();
    if (TPlayerIni* ps = PlayerIni())
        ps->MutePlaybackOnPrelisten = chMutePlaylist->isChecked();
}

void TPrelistenFrm::CloseWindow()
{
    if (FClosed)
        return;
    DoClose();
    hide();
    deleteLater();
}

void TPrelistenFrm::DoClose()
{
    if (FClosed)
        return;
    FClosed = true;
    tmrPlayback->stop();
    tmrNextTrack->stop();
    tmrClose->stop();
    if (FShown)
        GLastPos = pos();
    if (GMuteState && GMuteToggle && GMuteState() && GPriorMute == 0 && chMutePlaylist->isChecked())
        GMuteToggle();
    const bool current = GCurrent == this;
    if (current)
        GCurrent = nullptr;
    FPlayer.reset();
    // The output's split goes before the mixer it reads.
    if (current && !IsPrelistenDeviceShared() && Audio())
        Audio()->FreeOutput(orPrelisten);
    if (FPlaybackMixer) {
        SndChannelFree(FPlaybackMixer);
        FPlaybackMixer = 0;
    }
    GPriorMute = -1;
}

void SetPrelistenCallbacks(TPrelistenMuteState AMuteState, TPrelistenMuteToggle AMuteToggle)
{
    GMuteState = std::move(AMuteState);
    GMuteToggle = std::move(AMuteToggle);
}

void StartPrelisten(const QString& AFileName, IPrelistenTrackEnum* AEnum)
{
    if (!MainPlaybackController())
        throw std::runtime_error("Playback is not configured.");
    ClosePrelisten();
    auto* form = new TPrelistenFrm(AFileName, AEnum);
    GCurrent = form;
    form->show();
}

void ClosePrelisten()
{
    if (GCurrent)
        GCurrent->CloseWindow();
}

TPrelistenFrm* CurrentPrelisten()
{
    return GCurrent;
}

bool IsPrelistenDeviceShared()
{
    TSystemIni* ini = Audio() ? Audio()->GetSystemIni() : SystemIni();
    if (!ini || ini->GetOutputDevice()->Count() <= orPrelisten)
        return false;
    const TOutputDevicesList* outs = ini->GetOutputDevice();
    const TOutputDevice* pre = outs->GetItem(orPrelisten);
    const int device = pre->DeviceIdx();
    if (device < 0)
        return false;
    for (int i = 0; i < outs->Count(); ++i) {
        const TOutputDevice* d = outs->GetItem(i);
        if (i != orPrelisten && d->DevType != TOutputDevice::odNotUsed && d->Method == pre->Method &&
            d->DeviceIdx() == device)
            return true;
    }
    return false;
}

int PrelistenCloseDelay(int ABufSize)
{
    return std::clamp(ABufSize - 250, 50, 500);
}
