// The main window's status bar (seven panels, the owner-drawn listener panel, the
// switches on double click) and the window caption.
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_onair.h"

#include "broadcast/frm_stats.h"
#include "controls/nowplayingbar.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_savestatus.h"
#include "foundation/uac.h"
#include "mainwindow/dm_player.h"
#include "playout/sv_mainplayer.h"
#include "scheduler/fr_scheduler_state.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_tick.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Takes the words from the translated messages, 7 for on and 8 for off, so the panels follow the
// language in use.
QString OnOffText(bool AFlag)
{
    return MsgStr(AFlag ? 7 : 8);
}

// Removes menu mnemonics, so "&Schedule" reads "Schedule". The parameter is taken by value, which
// leaves the caller's text alone.
QString StripAmpersands(QString AText)
{
    return AText.remove(u'&');
}

} // namespace

TMainStatusBar::TMainStatusBar(TForm1& AForm) : F(AForm) {}

// Call once: each call would append seven more panels. The other methods address panels by their
// position in the table (2 listeners, 4 silence detector, 5 schedule, 6 save failure), so a new
// row in the middle shifts all of those indexes.
void TMainStatusBar::Build()
{
    StatusBar1->setFixedHeight(24);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    StatusBar1->setFont(f);
    StatusBar1->SetSizeGrip(true);
    struct TPanelDef
    {
        const char* Text;
        const char* Hint;
        int Image, Width;
        bool Fit, OwnerDraw, Visible;
    };
    static const TPanelDef defs[7] = {
        {"", "", -1, 190, false, false, true},
        {"recording", "Recording", 2, 65, false, false, false},
        {"listeners", "Listeners", -1, 55, true, true, false},
        {"dtmf", "", -1, 110, true, false, false},
        {"silencedet", "", 0, 135, true, false, true},
        {"schedule", "", 1, 50, true, false, true},
        {"", "", -1, 0, false, true, false},
    };
    for (const TPanelDef& d : defs) {
        TwmxStatusPanel* p = StatusBar1->AddPanel();
        p->SetText(QString::fromLatin1(d.Text));
        p->SetHint(QString::fromLatin1(d.Hint));
        p->SetImageIndex(d.Image);
        p->SetWidth(d.Width);
        p->SetFitToContent(d.Fit);
        p->SetStyle(d.OwnerDraw ? pdsOwnerDraw : pdsText);
        p->SetVisible(d.Visible);
        p->SetBevel(pbsFlatBorder);
        p->Colors().SetBackColor(QColor(0xE9, 0xE7, 0xE3));
        p->Colors().SetFlatBorderColor(Qt::gray);
    }
    // The first panel takes up the width the others leave, which keeps the rest at the right edge.
    StatusBar1->Panel(0)->SetSpring(true);
    StatusBar1->OnDrawPanel = [this](TwmxStatusBar*, QPainter& ACanvas, TwmxStatusPanel* APanel, const QRect& ARect) {
        DrawStatusPanel(ACanvas, APanel, ARect);
    };
    // The index is captured by value, as the loop variable is gone when the click arrives.
    for (int i : {2, 4, 5})
        StatusBar1->Panel(i)->OnDblClick = [this, i](TwmxStatusPanel*) { StatusPanelDblClick(i); };
    // The callback reports later changes; the direct call after it shows a failure that was
    // recorded before the bar existed.
    SetSaveStatusChanged([this] { ShowSaveStatus(); });
    ShowSaveStatus();
}

void TMainStatusBar::ShowSaveStatus()
{
    TwmxStatusPanel* p = StatusBar1->Panel(6);
    const QString text = SaveFailureText();
    p->SetText(text);
    p->SetHint(text);
    // At most half the bar; a longer text is cut with an ellipsis, the whole in the hint.
    QFont f = StatusBar1->font();
    f.setBold(true);
    // Measured in bold because the panel is drawn in bold. On a bar 1000 wide, a text of 620 asks
    // for 628 and gets 500. On a bar 300 wide the limit is 200, not 150.
    p->SetWidth(std::min(QFontMetrics(f).horizontalAdvance(text) + 8, std::max(StatusBar1->width() / 2, 200)));
    p->SetVisible(!text.isEmpty());
}

// Splits a text into runs with a bold flag. "A|B|C" gives A plain, then B and C bold, as no bar
// follows C to flip the flag again. A text without bars is one bold run.
QList<QPair<QString, bool>> TMainStatusBar::StatusTextRuns(const QString& AText)
{
    QList<QPair<QString, bool>> runs;
    bool bold = true;
    const QStringList pieces = AText.split(u'|');
    for (int i = 0; i < pieces.size(); ++i) {
        // The flag flips at every bar, before the piece in front of it is drawn.
        if (i < pieces.size() - 1)
            bold = !bold;
        // An empty piece draws nothing but has already flipped the flag, so "|A" gives A plain.
        if (!pieces[i].isEmpty())
            runs.append({pieces[i], bold});
    }
    return runs;
}

void TMainStatusBar::DrawStatusPanel(QPainter& ACanvas, TwmxStatusPanel* APanel, const QRect& ARect)
{
    ACanvas.fillRect(ARect, APanel->Colors().BackColor());
    ACanvas.setPen(APanel->Colors().FlatBorderColor());
    // QPainter draws a rectangle's outline one pixel beyond its width and height, so the frame is
    // shrunk by one to stay inside the panel.
    ACanvas.drawRect(ARect.adjusted(0, 0, -1, -1));
    // The save failure panel reads in red, whatever the style.
    ACanvas.setPen(APanel == StatusBar1->Panel(6) ? QColor(0xC0, 0, 0)
                                                  : StatusBar1->palette().color(QPalette::WindowText));
    int x = ARect.left() + 2;
    if (APanel == StatusBar1->Panel(6)) {
        QFont f = StatusBar1->font();
        f.setBold(true);
        ACanvas.setFont(f);
        const QFontMetrics fm(f);
        // drawText expects the baseline, hence the added ascent. Eliding in the middle keeps both
        // ends of the message readable.
        ACanvas.drawText(x, ARect.top() + 2 + fm.ascent(),
                         fm.elidedText(APanel->Text(), Qt::ElideMiddle, ARect.width() - 4));
        // The failure text skips the run splitting, so a bar in it is drawn as an ordinary
        // character.
        return;
    }
    for (const auto& run : StatusTextRuns(APanel->Text())) {
        QFont f = StatusBar1->font();
        f.setBold(run.second);
        ACanvas.setFont(f);
        const QFontMetrics fm(f);
        ACanvas.drawText(x, ARect.top() + 2 + fm.ascent(), run.first);
        // Each run is measured in its own weight, since bold and plain widths differ.
        x += fm.horizontalAdvance(run.first);
    }
}

void TForm1::UpdateStatusBarPanels()
{
    // Caption: the base title, the shown tab's file and the last event that loaded tracks.
    QString file;
    // Without a profile, or with an index outside the tabs, the file stays empty and the caption
    // leaves out its dash and name.
    if (TProfileStd* prof = MainProfile(); prof && FCore->PlayerControl()) {
        const int idx = FCore->PlayerControl()->PlaylistIdx();
        if (idx >= 0 && idx < prof->GetPlaylistTabs()->Count())
            file = prof->GetPlaylistTabs()->GetItem(idx)->FileName;
    }
    const QString event = LastScheduledEventName();
    QString tag;
    if (!event.isEmpty()) {
        QString prefix;
        // The schedule file is named only when its base name differs from the profile's. With
        // profile Day.prf, event News of Day.txt gives "[News]", but from Night.txt it gives
        // "[Night.txt/News]".
        const QFileInfo events(CurrentScheduleFile());
        if (events.completeBaseName() != QFileInfo(GetCurrentProfileFileName()).completeBaseName())
            prefix = events.fileName() + u'/';
        tag = QStringLiteral("[%1%2]").arg(prefix, event);
    }
    // Passing all the values in one arg call fills the places in a single pass, so a file name
    // that contains %1 isn't taken for a placeholder.
    FStatus->Set_Caption(QStringLiteral("%1 %2%3%4%5")
                    .arg(FStatus->BaseTitle(), file.isEmpty() ? QString() : QStringLiteral("- "),
                         QFileInfo(file).fileName(), file.isEmpty() ? QString() : QStringLiteral(" "), tag));

    if (const TProfileStd* prof = MainProfile()) {
        TwmxStatusPanel* q = FStatus->StatusBar1->Panel(4);
        q->SetText(QStringLiteral("%1: %2").arg(MsgStr(5), OnOffText(prof->QOn)));
        q->SetImageIndex(prof->QOn ? 1 : 0);
    }
    // Any state but cbUnchecked is shown as on.
    const TCheckBoxState sched = SchedulerState().SchedulerOn();
    TwmxStatusPanel* s = FStatus->StatusBar1->Panel(5);
    s->SetText(QStringLiteral("%1: %2 %3")
                   .arg(StripAmpersands(QStringLiteral("&Schedule")), OnOffText(sched != cbUnchecked),
                        IsSchedulerManual() ? QStringLiteral("[MAN]") : QString()));
    s->SetImageIndex(sched != cbUnchecked ? 1 : 0);
    FStatus->StatusBar1->Panel(2)->SetVisible(PlayerIni() && PlayerIni()->bEnableBroadcast);
}

void TMainStatusBar::Set_Caption(const QString& AText)
{
    // Three blanks, then two, each replaced once over the text (five blanks leave two).
    QString text = AText;
    text.replace(QStringLiteral("   "), QStringLiteral(" "));
    text.replace(QStringLiteral("  "), QStringLiteral(" "));
    F.setWindowTitle(text);
    if (F.Label17)
        F.Label17->setText(QFileInfo(GetCurrentProfileFileName()).completeBaseName());
    if (F.FPlayerModule)
        F.FPlayerModule->UpdateTrayHint(F.FBand->NPBar->Title());
}

void TMainStatusBar::StatusPanelDblClick(int APanel)
{
    switch (APanel) {
    case 2:
        // An installed handler replaces the built-in statistics window.
        if (OnShowStatistics)
            OnShowStatistics();
        else
            ShowBroadcastStats(&F);
        break;
    case 4:
        if (!UAC::HasPerm(ucSettings, true))
            return;
        if (TProfileStd* prof = MainProfile()) {
            // The setting changes in the profile first; the detector and then the panel are
            // refreshed from it.
            prof->QOn = !prof->QOn;
            if (F.FPlayerModule)
                F.FPlayerModule->ApplySilenceDetectorSettings();
        }
        F.UpdateStatusBar();
        break;
    case 5:
        if (!UAC::HasPerm(ucScheduler, true))
            return;
        // Only cbChecked turns into unchecked. Any other state becomes cbChecked, including one
        // the panel already shows as on.
        SchedulerState().SetSchedulerOn(SchedulerState().SchedulerOn() == cbChecked ? cbUnchecked : cbChecked);
        F.UpdateStatusBar();
        break;
    }
}
