// The main window's look from the profile: fonts, colours, frames, meters, row heights,
// transport button styles and the visual style.
#include "mainwindow/plmain_appearance.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_profilewindow.h"
#include "mainwindow/plmain_leftpanel.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_transport.h"
#include "mainwindow/plmain_onair.h"
#include "mainwindow/plmain_logstrip.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/sv_styles.h"

#include "library/fr_fileexplorer.h"
#include "library/fr_fileinfo.h"
#include "library/fr_search.h"
#include "library/qvtagslist.h"
#include "playout/fr_auxplayer.h"
#include "scheduler/fr_scheduler.h"

#include "audio/frm_dspmanager.h"
#include "audio/thrd_vis.h"
#include "controls/nowplayingbar.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvbutton.h"
#include "controls/qvlevelgraph.h"
#include "controls/qvpagecontrol.h"
#include "controls/qvtrack.h"
#include "controls/qvvirtualtrees.h"
#include "controls/wmxstatusbar.h"
#include "foundation/com_collections.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/dm_player_styles.h"
#include "mainwindow/sv_zones.h"
#include "mainwindow/plmain_tabstrip.h"
#include "platform/sys/sys_msgbox.h"
#include "scheduler/fr_scheduler_state.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>

namespace {

void SetBackground(QWidget* AWidget, const QColor& AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::Window, AColor);
    AWidget->setPalette(p);
    AWidget->setAutoFillBackground(true);
}

void SetTextColor(QWidget* AWidget, const QColor& AColor)
{
    QPalette p = AWidget->palette();
    p.setColor(QPalette::WindowText, AColor);
    AWidget->setPalette(p);
}

// A font's size in points from its stored pixel height at 96 dpi.
int PointSize(const TFont& AFont)
{
    return int(std::lround(std::abs(AFont.Height) * 72.0 / 96.0));
}

} // namespace

void TMainAppearance::UpdateInterfaceFromProfile(bool AUpdateZoneFont)
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    // 1. Icon set.
    if (prof->IconSetIdx == 0 || prof->IconSetIdx == 1)
        FIconSet = prof->IconSetIdx;
    // 2. The gap killer's cut times.
    F.FBand->Label10->setVisible(prof->CutSilence);
    // 3-4. Frames and the strips' bottom line and tab width.
    const QColor frame = ColorToQColor(prof->FrameColor);
    F.tsPlaylist->SetBottomLineColor(frame);
    F.FOverlayTabs->SetBottomLineColor(frame);
    if (auto* left = dynamic_cast<TPlaylistTabStrip*>(F.FLeftPanel->tsLeft))
        left->SetBottomLineColor(frame);
    // The strip's own width limit, not a style sheet: that would cut it off the window's palette.
    F.tsPlaylist->SetMaxTabWidth(ScaleForPPI(120));
    // 5. Level meters.
    const TColor window = prof->WindowColor;
    const double lum = ColorLuminance(window);
    for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR}) {
        m->BackColor = window;
        m->FrameColor = m == F.FTransport->LevelMeterL ? prof->FrameColor : window;
        // The style's window text: the profile's window font colour (the window's own
        // palette takes it only at the end of this routine).
        m->FontColor = ColorToRGB(prof->GetWindowFont()->Color);
        m->LevelFrameColor = ChangeColorBrightness(window, lum < 100 ? -0.2 : -0.75);
        m->BackgroundLevelIntensity = lum <= 100 ? 90 : 140;
        m->SetSmoothLevel(PlayerIni() && PlayerIni()->SmoothLevelGraph);
        m->update();
    }
    // 6-7. Playlist fonts and every playlist view.
    prof->GetMainFont()->Charset = 1;
    prof->GetPlayedFont()->Charset = 1;
    for (TPlaylistFrameBase* f : TPlaylistFrameBase::Frames())
        f->UpdateProfileSettings();
    // 8. Counters.
    const QFont counters = TFontToQFont(*prof->GetCountersFont());
    F.FBand->EdToEnd->setFont(counters);
    F.FBand->edToEnd2->setFont(counters);
    if (prof->NowPlayingViewStyle == 0)
        FitCounterLabels();
    F.FBand->ApplyBandScale(true);
    // 9. The band's separator right below it.
    F.FBand->pnTop->updateGeometry();
    // 10. Tab colours.
    F.tsPlaylist->SetTabColors(ColorToQColor(prof->TabsColor), TabColorOf(prof->TabsActivePlaylistColor));
    F.FOverlayTabs->SetTabColors(ColorToQColor(prof->TabsColor), TabColorOf(prof->TabsActivePlaylistColor));
    if (auto* left = dynamic_cast<TPlaylistTabStrip*>(F.FLeftPanel->tsLeft))
        left->SetTabColors(ColorToQColor(prof->TabsColor), QColor());
    // 11. The log view's colour (the file explorer pane is not built: its colour is the window's).
    // 11. The file explorer pane again (its list takes the lists' colour).
    if (F.FLeftPanel->LeftFileExplorer)
        F.FLeftPanel->LeftFileExplorer->Init();
    // 12. Fonts.
    ChangeMainWindowFont(AUpdateZoneFont);
    ZoneCommands(&F)->ApplyAppearance();
    // 13. Mode buttons.
    F.FTransport->btShuffle->setEnabled(prof->btnShuffle);
    F.FTransport->btRepeat->setEnabled(prof->btnRepeat);
    F.FTransport->btRepeatList->setEnabled(prof->btnRepeatList);
    F.FTransport->btBreak->setEnabled(prof->btnBreak);
    SchedulerState().SetManualVisible(prof->btnManual);
    for (TQVButton* b : {F.FTransport->btShuffle, F.FTransport->btRepeat, F.FTransport->btRepeatList, F.FTransport->btBreak})
        b->update();
    // 14. Volume slider and its icon.
    F.FTransport->tbVol->setVisible(prof->ctrVolume);
    F.FTransport->imgVolume->setVisible(prof->ctrVolume);
    // 15. The file information pane again.
    if (F.FLeftPanel->FileInfoPane)
        F.FLeftPanel->FileInfoPane->Initialize();
    // 16. Splitters.
    const QColor splitter = ColorToQColor(prof->SplitterColor);
    // The handles are filled through their palettes: a style sheet on a splitter would
    // take over the palettes of every pane below it.
    for (QSplitter* s : F.findChildren<QSplitter*>()) {
        s->setHandleWidth(s == F.FBand->Panel15 ? ScaleForPPI(6) : ScaleForPPI(3));
        for (int i = 0; i < s->count(); ++i)
            if (QSplitterHandle* h = s->handle(i))
                SetBackground(h, splitter);
    }
    SetBackground(F.FBand->Panel10, splitter);
    F.FStatus->StatusBar1->SetColor(splitter);
    // 17-18. Clock panel and clock label.
    F.FBand->NowPlayingBar1->FrameColor = prof->FrameColor;
    if (ColorLuminance(window) <= 100) {
        F.FBand->NowPlayingBar1->BackColor = ChangeColorBrightness(window, 0.5);
        F.FBand->NowPlayingBar1->FrameColor = F.FBand->NowPlayingBar1->BackColor;
    } else {
        F.FBand->NowPlayingBar1->BackColor = ChangeColorBrightness(window, 0.075);
    }
    F.FBand->NowPlayingBar1->NeedRedraw();
    F.FBand->NowPlayingBar1->update();
    // 0: the style's label colour, which here is the window font's colour of the profile's style.
    SetTextColor(F.FBand->lbTimeDisplay, prof->ClockFontColor != 0 ? ColorToQColor(prof->ClockFontColor)
                                                          : ColorToQColor(prof->GetWindowFont()->Color));
    F.FBand->lbTimeDisplay->setStyleSheet(QString());
    // 19. Row heights.
    const int mainText = QFontMetrics(TFontToQFont(*prof->GetMainFont())).height();
    const int windowText = QFontMetrics(TFontToQFont(*prof->GetWindowFont())).height();
    FPlaylistRowHeight = mainText + ScaleForPPI(prof->PlaylistItemSpacing);
    for (TPlaylistFrameBase* f : TPlaylistFrameBase::Frames())
        f->SetRowHeight(FPlaylistRowHeight);
    FLogRowHeight = windowText + ScaleForPPI(2);
    // The log pane shows six rows below its header, whatever the font.
    const int log = ScaleForPPI(25) + 6 * FLogRowHeight + 2 * F.lvReport->frameWidth();
    F.lvReport->setFixedHeight(log);
    F.FOverlayPages->setFixedHeight(log);
    TSchedulerFr::SetItemHeight(windowText + ScaleForPPI(prof->SchedulerItemSpacing));
    TSearchFr::SetItemHeight(windowText + ScaleForPPI(prof->SearchItemSpacing));
    // 11. The log view takes the lists' colour, with the window font's colour on a dark one.
    const QColor lists = ColorToQColor(prof->ListsColor);
    const QColor listText = ColorToQColor(ListsTextColor(*prof));
    // A palette and the delegate's row height, not a style sheet: that would cut the
    // header and scroll bars off the window's palette.
    QPalette report = F.lvReport->palette();
    report.setColor(QPalette::Base, lists);
    report.setColor(QPalette::Text, listText);
    F.lvReport->setPalette(report);
    F.lvReport->doItemsLayout();
    F.pnFileInfo->setMinimumHeight(std::max(4 * windowText + 4 * ScaleForPPI(3) + ScaleForPPI(2), ScaleForPPI(84)));
    // 20. Track bars.
    F.FBand->lbLastPlayed->BackColor = prof->PrevTrackColor;
    F.FBand->NPBar->BackColor = prof->CurTrackColor;
    F.FBand->lNextTrack->BackColor = prof->NextTrackColor;
    for (TNowPlayingBar* b : {F.FBand->lbLastPlayed, F.FBand->NPBar, F.FBand->lNextTrack}) {
        b->NeedRedraw();
        b->update();
    }
    // 21. The main scheduler pane's sort.
    if (F.FLeftPanel->LeftScheduler)
        F.FLeftPanel->LeftScheduler->SetSort(prof->ScheduleSortColumn, std::clamp(prof->ScheduleSortDirection, 0, 1) == 1);
    // 22. Silence detector.
    if (F.FPlayerModule)
        F.FPlayerModule->ApplySilenceDetectorSettings();
    // 23. The search panes' label lists on the colour of the edit boxes beside them.
    for (TSearchFr* pane : TSearchFr::Panes())
        if (TTagsList* tags = pane->TagsList())
            tags->SetColor(prof->ListsColor);
    // 24. Tool bar buttons, and the background.
    ApplyToolbarButtonWidth();
    SetFormBackColor(prof->WindowColor);
    F.FStatus->StatusBar1->setVisible(prof->ShowStatusBar);
    F.mnStatusBar->setChecked(prof->ShowStatusBar);
}

void TMainAppearance::ChangeMainWindowFont(bool AUpdateZones)
{
    const TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    const TFont& wf = *prof->GetWindowFont();
    const QFont font = TFontToQFont(wf);
    const QColor color = ColorToQColor(wf.Color);
    F.setFont(font);
    // Name and colour only.
    for (QWidget* w : std::initializer_list<QWidget*>{F.FBand->Label11, F.FBand->Label36, F.FBand->Label21, F.Label17, F.Label29, F.lbTracks,
                                                      F.FBand->lbTodayDate, F.FStatus->StatusBar1}) {
        QFont f = w->font();
        f.setFamily(font.family());
        w->setFont(f);
        SetTextColor(w, color);
    }
    QFont relay = F.FBand->lbRelayStatus->font();
    relay.setFamily(font.family());
    relay.setPixelSize(font.pixelSize());
    F.FBand->lbRelayStatus->setFont(relay);
    F.FBand->lbRelayStatus->setFixedHeight(QFontMetrics(relay).height() + ScaleForPPI(2));
    F.lbTracks->setFont(font);
    F.Label29->setFont(font);
    F.FStatus->StatusBar1->setFont(font);
    for (int i = 0; i < F.FStatus->StatusBar1->PanelCount(); ++i)
        F.FStatus->StatusBar1->EvaluateIdealSize(F.FStatus->StatusBar1->Panel(i));
    // Tab strips: one point larger at 8 points or less.
    QFont tabs = font;
    const int pt = PointSize(wf);
    tabs.setPointSize(pt <= 8 ? pt + 1 : pt);
    F.tsPlaylist->setFont(tabs);
    if (F.FLeftPanel->tsLeft)
        F.FLeftPanel->tsLeft->setFont(tabs);
    // The bars: the window font one point larger.
    QFont bars = font;
    bars.setPointSize(std::max(1, pt + 1));
    for (TNowPlayingBar* b : {F.FBand->NPBar, F.FBand->lbLastPlayed, F.FBand->lNextTrack, F.FBand->lScheduleEvent}) {
        b->setFont(bars);
        b->NeedRedraw();
        b->update();
    }
    if (AUpdateZones)
        ChangeZonesFont();
}

void TMainAppearance::ChangeZonesFont()
{
    ChangeZoneCartFonts(F.pcPlaylist);
    ZoneCommands(&F)->ChangeWorkZoneFonts();
}

void TMainAppearance::SetFormBackColor(uint32_t AValue)
{
    const QColor c = ColorToQColor(AValue);
    const TProfileStd* prof = MainProfile();
    // The style's palette for the whole window, set anew each time: the headers, scroll
    // bars and buttons of a dark style follow it; a light style keeps the desktop's theme.
    QPalette form = prof ? StylePalette(*prof) : QPalette();
    // Dialogs and the other windows of their own take the style too: the application's
    // palette is the dark style's, or the desktop's own (kept before the first change).
    static const QPalette desktop = QApplication::palette();
    QPalette application = desktop;
    MakeSelectionReadable(application);
    QApplication::setPalette(prof && ColorLuminance(prof->WindowColor) <= 100 ? form : application);
    form.setColor(QPalette::Window, c);
    F.setPalette(form);
    F.setAutoFillBackground(true);
    SetBackground(F.tsPlaylist, c);
    SetBackground(F.FOverlayTabs, c);
    F.FTransport->tbVol->SetColor(c); // the volume slider paints its own ground
    const TColor window = prof ? prof->WindowColor : AValue;
    // A dark window: the remaining-hour label in light teal.
    if (ColorLuminance(window) < 100)
        F.FBand->lbThisHour->setStyleSheet(
            QStringLiteral("color: %1").arg(ColorToQColor(ChangeColorBrightness(RGBColor(0, 128, 128), 0.5)).name()));
    else
        F.FBand->lbThisHour->setStyleSheet(QStringLiteral("color: #008080"));
    const QColor border = ColorToQColor(ChangeColorBrightness(AValue, 0.5));
    for (int i = 0; i < F.FStatus->StatusBar1->PanelCount(); ++i) {
        F.FStatus->StatusBar1->Panel(i)->Colors().SetBackColor(c);
        F.FStatus->StatusBar1->Panel(i)->Colors().SetFlatBorderColor(border);
    }
    // Window text follows the profile's window font colour; empty zones show the window colour.
    if (prof) {
        const QColor text = ColorToQColor(prof->GetWindowFont()->Color);
        QPalette p = F.palette();
        p.setColor(QPalette::WindowText, text);
        F.setPalette(p);
        p.setColor(QPalette::ButtonText, text);
        F.menuBar()->setPalette(p);
        // Menus are windows of their own, out of the palette's reach: they take the style's
        // palette themselves (no role in a light style).
        const QPalette menus = StylePalette(*prof);
        for (QMenu* m : F.findChildren<QMenu*>())
            m->setPalette(menus);
        // The flat caption buttons of the control panel read as labels.
        for (const char* name : {"btnAutoAmp", "btnGapKiller"})
            if (auto* b = F.findChild<QWidget*>(QString::fromLatin1(name))) {
                QPalette bp = b->palette();
                bp.setColor(QPalette::ButtonText, text);
                b->setPalette(bp);
            }
    }
    for (QWidget* w : std::initializer_list<QWidget*>{F.pcPlaylist, F.pcZone2, F.pcZone3, F.pnDSP})
        SetBackground(w, c);
    if (prof && F.FLeftPanel->FileInfoPane) {
        // The pane: the window colour on a dark window, else white; its fields in the
        // window font's colour, white where both are dark.
        const bool dark = ColorLuminance(prof->WindowColor) <= 100;
        const QColor ground = dark ? ColorToQColor(prof->WindowColor) : QColor(Qt::white);
        SetBackground(F.pnFileInfo, ground);
        // The fields sit on the pane's ground, so their text colour reads on it.
        for (QWidget* w : F.FLeftPanel->FileInfoPane->findChildren<QWidget*>())
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
                QPalette fp = w->palette();
                fp.setColor(QPalette::Base, ground);
                w->setPalette(fp);
            } else if (auto* tags = dynamic_cast<TTagsList*>(w)) {
                tags->SetColor(RGBColor(ground.red(), ground.green(), ground.blue()));
            }
        TColor field = prof->GetWindowFont()->Color;
        if (ColorLuminance(prof->WindowColor) < 100 && ColorLuminance(ColorToRGB(field)) < 100)
            field = RGBColor(255, 255, 255);
        F.FLeftPanel->FileInfoPane->SetFieldColor(field);
    }
    // The tool bars' ground and their captions.
    if (prof)
        for (QToolBar* bar : F.findChildren<QToolBar*>()) {
            SetBackground(bar, c);
            QPalette tp = bar->palette();
            tp.setColor(QPalette::ButtonText, ColorToQColor(prof->GetWindowFont()->Color));
            tp.setColor(QPalette::WindowText, ColorToQColor(prof->GetWindowFont()->Color));
            bar->setPalette(tp);
        }
    // The left panel's search pane takes the lists' colour again.
    if (F.FLeftPanel->LeftSearch)
        F.FLeftPanel->LeftSearch->UpdateColors();
    // So do the scheduler panes, the left one and those of the work zones.
    for (TSchedulerFr* pane : GetSchedulerFrames())
        pane->UpdateColors();
    // The zones' frames that follow the window's colours.
    for (int z = 0; z < 3; ++z) {
        TQVPageControl2* pages = z == 0 ? F.pcZone2 : z == 1 ? F.pcZone3 : ZoneCommands(&F)->ZonePages(4);
        TPlaylistTabs* tabs = ZoneTabs(z);
        if (!pages || !tabs)
            continue;
        if (z == 2)
            SetBackground(pages, c);
        for (int i = 0; i < tabs->Count(); ++i)
            UpdateZoneTabColors(i, tabs, pages);
    }
}

void TMainAppearance::UpdateZoneTabColors(int AIndex, TPlaylistTabs* ATabs, TQVPageControl2* APages)
{
    if (!ATabs || !APages || AIndex < 0 || AIndex >= ATabs->Count())
        return;
    QWidget* page = APages->GetPage(AIndex);
    if (!page)
        return;
    const int type = ATabs->GetItem(AIndex)->TabType;
    for (QObject* child : page->children()) {
        if (type == 6) {
            if (auto* aux = dynamic_cast<TAuxPlayerFr*>(child))
                return aux->UpdateColors();
        } else if (type == 5) {
            if (auto* files = dynamic_cast<TFileExplorerFr*>(child))
                return files->UpdateColors();
        } else if (type == 3) {
            if (auto* search = dynamic_cast<TSearchFr*>(child))
                return search->UpdateColors();
        }
    }
}

void TMainAppearance::ApplyToolbarButtonWidth()
{
    for (QToolButton* b : F.FToolBar->tbj)
        if (b)
            b->setFixedWidth(ScaleForPPI(26));
}

void TMainAppearance::FitCounterLabels()
{
    const QFontMetrics fm(F.FBand->EdToEnd->font());
    const int h = fm.boundingRect(QStringLiteral("0")).height();
    F.FBand->Panel1->setFixedHeight(h + ScaleForPPI(64));
    F.FBand->EdToEnd->setFixedHeight(h + ScaleForPPI(3));
    F.FBand->edToEnd2->setFixedHeight(h + ScaleForPPI(3));
}

void TMainAppearance::LoadButtonStyles(bool AAlignOnly)
{
    TButtonStyleLoader loader;
    loader.Init();
    F.FTransport->btBreak->SetShiftCaption(loader.FShiftCaption);
    F.FTransport->btPrevTrack->setVisible(loader.FCenterAlign);
    const QList<TQVButton*> transport{F.FTransport->btPlay, F.FTransport->btNext, F.FTransport->btPause, F.FTransport->btStop};
    const QList<TQVButton*> modes{F.FTransport->btRepeat, F.FTransport->btBreak, F.FTransport->btShuffle, F.FTransport->btRepeatList};
    if (loader.FCenterAlign) {
        const QList<TQVButton*> all{F.FTransport->btBreak, F.FTransport->btShuffle, F.FTransport->btPrevTrack, F.FTransport->btPause, F.FTransport->btPlay, F.FTransport->btStop, F.FTransport->btNext, F.FTransport->btRepeat, F.FTransport->btRepeatList};
        const QStringList names = TransportPictureNames();
        if (!AAlignOnly)
            loader.LoadImages(all, names);
    } else {
        if (!AAlignOnly) {
            loader.LoadImages(transport, {QStringLiteral("play"), QStringLiteral("next"), QStringLiteral("pause"),
                                          QStringLiteral("stop")});
            loader.LoadImages(modes, {QStringLiteral("repeat"), QStringLiteral("break"), QStringLiteral("shuffle"),
                                      QStringLiteral("repeatlist")});
        }
    }
    // The buttons sit in the control panel's row layout, which places them; the loader
    // gives them their pictures' sizes.
    for (TQVButton* b : transport + modes)
        if (!b->StatePicture().isNull())
            b->setMinimumSize(b->StatePicture().size());
}

QString TMainAppearance::LoadWindowStyle(QRect& AWindowPos)
{
    TProfileStd prof;
    const QString file = GetCurrentProfileFileName();
    QString name;
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        prof.Read(file);
        AWindowPos = QRect(QPoint(prof.FormLeft, prof.FormTop), QSize(prof.FormWidth, prof.FormHeight));
        name = prof.WindowStyle;
    }
    bool ok;
    if (OnSetVisualStyle) {
        ok = OnSetVisualStyle(name);
    } else {
        ok = SetVisualStyle(name); // an unknown name becomes "Windows", the desktop's style
    }
    if (!ok)
        MyMessageBox(QStringLiteral("Unable to load style."), QStringLiteral("Error"), MB_OK | MB_ICONEXCLAMATION);
    return name;
}

void TMainProfileWindow::AfterProfileLoaded(TProfileStd& AProfile)
{
    // The profile's transport style, background and the menus' checks.
    F.FAppearance->LoadButtonStyles(false);
    F.FAppearance->SetFormBackColor(AProfile.WindowColor);
    F.FTransport->brOneTrack->setChecked(AProfile.Break1);
    F.FTransport->btBreak->SetCaption(AProfile.Break1 ? QStringLiteral("1") : QString());
    F.FTransport->miSyncManualBreak->setChecked(AProfile.SyncManualWithBreak);
    F.mnRepeatOffAfterNext->setChecked(AProfile.DisableRptOnNext);
    (AProfile.LevelMeterRMS ? F.FTransport->miRMS : F.FTransport->miPeak)->setChecked(true);
    SetLevelMeterRMS(AProfile.LevelMeterRMS);
    for (TQVLevelGraph2* m : {F.FTransport->LevelMeterL, F.FTransport->LevelMeterR})
        m->SetMax_dB(AProfile.LevelMeterMax);
    // The main chain re-attached after every profile load.
    if (F.DSPChainFrame)
        F.DSPChainFrame->StartAllDSPs();
}

// --- The window's calls, answered by its appearance -----------------------------------------

TMainAppearance::TMainAppearance(TForm1& AForm) : F(AForm) {}

void TForm1::UpdateInterfaceFromProfile(bool AUpdateZoneFont)
{
    FAppearance->UpdateInterfaceFromProfile(AUpdateZoneFont);
}

void TForm1::ChangeZonesFont()
{
    FAppearance->ChangeZonesFont();
}

QString TForm1::LoadWindowStyle(QRect& AWindowPos)
{
    return FAppearance->LoadWindowStyle(AWindowPos);
}
