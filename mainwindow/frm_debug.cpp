// The debug window: engines, broadcast feeds and the sound library, ten times a second.
#include "mainwindow/frm_debug.h"

#include "audio/audio_main.h"
#include "audio/audio_playback.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "mainwindow/plmain.h"
#include "platform/sound/sound.h"
#include "playout/audio_playback_controller.h"
#include "playout/sv_overlay.h"
#include "scheduler/sv_dtmf.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shows live playback, broadcast and sound library figures in a window that refreshes itself every
// 100 ms. The timer handler asks the other modules for their current values, formats them as text
// and puts them into labels; it keeps no values between ticks. This pointer holds the one window
// that counts as open: toggling creates or closes it, and closing clears the pointer before the
// object is freed.
QPointer<TfrmDebug> GDebug; // the open window

const char* StateName(TPlaybackState AState)
{
    switch (AState) {
    case psPlay:
        return "Play";
    case psPause:
        return "Pause";
    case psEnd:
        return "End";
    default:
        return "None";
    }
}

// Milliseconds to seconds: 1500 gives 1.5.
double Sec(int32_t AMs)
{
    return AMs / 1000.0;
}

QLabel* NewLabel(QWidget* AParent, QVBoxLayout* ALayout, const char* AName)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ALayout->addWidget(l);
    return l;
}

QString EnginesText(TPlayback* APlayback)
{
    TStreamManager* m = APlayback ? APlayback->StreamManager() : nullptr;
    if (!m)
        return QStringLiteral("N = 0\r\n");
    QString s = QString::asprintf("N = %d\r\n", m->Count());
    int i = 0;
    for (const auto& e : m->List()) {
        s += QStringLiteral("S%1: (%2) %3\r\n").arg(i).arg(QLatin1String(StateName(e->PlaybackState())), e->FN());
        s += QString::asprintf("FI: %.1f, M: %.1f, FO: %.1f (%.1f)", Sec(e->GetTimeMark(tmFadeIn)),
                               Sec(e->GetTimeMark(tmMix)), Sec(e->GetTimeMark(tmFadeOut)),
                               Sec(e->GetTimeMark(tmFadeOutDuration)));
        // CO is the distance from tmCueOut to tmLen, not a position: 180000 and 175000 show as
        // 5.0.
        s += QString::asprintf("\r\nCI: %.1f, CO: %.1f", Sec(e->GetTimeMark(tmCueIn)),
                               Sec(e->GetTimeMark(tmLen) - e->GetTimeMark(tmCueOut)));
        QString vol = QString::asprintf("%.0f", e->GetVolume() * 100);
        // A volume of -1 gives "-100" and is shown as X. The rounded text is compared, so tiny
        // floating-point differences do not matter.
        if (vol == QLatin1String("-100"))
            vol = QStringLiteral("X");
        s += QStringLiteral("\r\nVol: %1 Lev: %2\r\n").arg(vol, QString::asprintf("%.1f", e->Preamp()->GetLevel()));
        s += QStringLiteral("L: %1\r\n\r\n").arg(e->Preamp()->GetLevelStr());
        ++i;
    }
    const TOverlayManager* overlays = OverlayManager();
    // 100 stands in when there is no overlay manager.
    s += QString::asprintf("OverlayPV: %d\r\n", overlays ? overlays->GetPlaylistVolume(nullptr) : 100);
    s += QString::asprintf("CurFT: %d, PrevFT: %d", APlayback->CurrentFileType(), APlayback->PrevTrack().FileType);
    return s;
}

QString FeedsText()
{
    TBroadcastSettings* b = PlayerIni();
    if (!b)
        return QString();
    QString s;
    // Held until the function returns, so the whole loop over the outputs runs under the broadcast
    // lock.
    const TBroadcastLock lock;
    for (int i = 0; i < b->BOutputs->Count(); ++i) {
        const TBroadcastOutput* o = b->BOutputs->GetItem(i);
        // A put without data is made for its return value, which is taken as the bytes queued. A
        // negative result becomes 0, as does an output without a channel.
        const int64_t queued = o->SplitChan ? std::max<int64_t>(0, SndStreamPutData(o->SplitChan, nullptr, 0)) : 0;
        const double secs = o->SplitChan && queued > 0 ? SndChannelBytes2Seconds(o->SplitChan, queued) : 0.0;
        s += QString::asprintf("e%d %lld (%.1fs) stmin: %d\r\n", i + 1, static_cast<long long>(queued), secs,
                               o->LastQMinute);
    }
    return s;
}

} // namespace

TfrmDebug::TfrmDebug(QWidget* AOwner, TPlayback* APlayback) : QWidget(AOwner, Qt::Window), FPlayback(APlayback)
{
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug window"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* l = new QVBoxLayout(this);
    lbStreams = NewLabel(this, l, "lbStreams");
    Label15 = NewLabel(this, l, "Label15");
    Label17 = NewLabel(this, l, "Label17");
    Label27 = NewLabel(this, l, "Label27");
    Label16 = NewLabel(this, l, "Label16");
    Label26 = NewLabel(this, l, "Label26");
    Label28 = NewLabel(this, l, "Label28");
    l->addStretch(1);
    resize(420, 340);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    // Fills the labels at once; otherwise they would stay blank until the first tick.
    Timer1Timer();
}

TfrmDebug::~TfrmDebug()
{
    // Matters when the window is destroyed without being closed, for example with its owner. If a
    // newer window is already registered, the reference is left alone.
    if (GDebug == this)
        GDebug = nullptr;
}

void TfrmDebug::Timer1Timer()
{
    const QString streams = FPlayback ? EnginesText(FPlayback) : QStringLiteral("N = 0\r\n");
    lbStreams->setText(streams);
    lbStreams->setToolTip(streams);
    Label15->setText(QString::asprintf("H = %d", SndGetHandleCount()));
    Label17->setText(FeedsText());
    QString keys;
    GetDTMFSequence(false, keys);
    Label27->setText(QStringLiteral("DTMF = ") + keys);
    Label16->setText(QStringLiteral("URL = ") + GetDTMFSourceStatus());
    int64_t drift = 0;
    // Compares the mixer's played time with the system clock: 5000 ms played, a start at 100000
    // and a clock at 105020 give -20, so playback lags by 20 ms. Without a mixer the value stays
    // 0.
    if (TAudio* a = Audio(); a && a->MainMixer()) {
        const int64_t pos = SndChannelGetPosition(a->MainMixer());
        const int64_t ms = pos > 0 ? static_cast<int64_t>(SndChannelBytes2Seconds(a->MainMixer(), pos) * 1000.0) : 0;
        drift = ms + a->MixerStart() - TickCount64();
    }
    Label26->setText(QString::asprintf("T = %lldms (%.1fs)", static_cast<long long>(drift), drift / 1000.0));
    Label28->setText(QString::asprintf("CPU = %.1f%%", static_cast<double>(SndGetCPU())));
}

void TfrmDebug::keyPressEvent(QKeyEvent* AEvent)
{
    AEvent->accept(); // swallowed
}

void TfrmDebug::closeEvent(QCloseEvent* AEvent)
{
    // WA_DeleteOnClose frees the object later, from the event loop, so the QPointer would not turn
    // null by itself yet.
    if (GDebug == this)
        GDebug = nullptr; // a new window may open while this one is being freed
    QWidget::closeEvent(AEvent);
}

// Releases are accepted like presses, without calling the base class.
void TfrmDebug::keyReleaseEvent(QKeyEvent* AEvent)
{
    AEvent->accept();
}

void ToggleDebugWindow(TPlayback* APlayback)
{
    // Decides by the reference and not by visibility, so a minimised window is closed as well.
    if (GDebug) {
        CloseDebugWindow();
        return;
    }
    GDebug = new TfrmDebug(MainForm(), APlayback);
    GDebug->show();
}

void CloseDebugWindow()
{
    // Works on a local copy because closeEvent() clears GDebug while close() is still running.
    if (TfrmDebug* w = GDebug)
        w->close(); // frees itself and clears the reference
}

// Null as soon as the window has been closed, even if the object still waits to be freed.
TfrmDebug* DebugWindow()
{
    return GDebug;
}
