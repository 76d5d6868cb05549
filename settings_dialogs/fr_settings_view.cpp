// The View page's Settings sub-page.
#include "settings_dialogs/fr_settings_view.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"

#include <QComboBox>
#include <QLineEdit>

using namespace SettingsUi;

// Builds a settings page whose controls are mostly tied to named properties of three settings
// objects through FBinder, which LoadPage and StorePage then run in one call each. The title
// format, the time zone and the weather box bypass the binder and are moved by hand in those two
// methods. The constructor must come first, since it creates both the widgets and the bindings.
// This list of texts is shared by the combo, the lookup in LoadPage and the check that tells
// whether the stored time zone is a known one.
const QStringList& TimeZoneTexts()
{
    // Order and spelling both matter: LoadPage falls back to index 14, so an entry inserted before
    // "0" would shift the fallback, and the setting stores the text itself, so a reworded entry no
    // longer matches values already saved.
    static const QStringList list{
        "-12:00", "-11:00", "-10:00", "-9:00", "-8:00", "-7:00", "-6:00",  "-5:00",  "-4:30",  "-4:00",  "-3:30", "-3:00",
        "-2:00",  "-1:00",  "0",      "+1:00", "+2:00", "+3:00", "+3:30",  "+4:00",  "+4:30",  "+5:00",  "+5:30", "+5:45",
        "+6:00",  "+6:30",  "+7:00",  "+8:00", "+9:00", "+9:30", "+10:00", "+11:00", "+12:00", "+13:00"};
    return list;
}

TViewSettingsFr::TViewSettingsFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("ViewSettingsFr"));
    QFormLayout* form = TopForm(this);
    cbNPVis = Named(new QComboBox(this), "cbNPVis");
    cbNPVis->addItems({QStringLiteral("None"), QStringLiteral("Track Waveform"), QStringLiteral("Spectrum (bars)")});
    Row(form, Label(this, "lbNPVis", QStringLiteral("On-air visualization:")), {cbNPVis});
    chDisableVis = Check(this, "chDisableVis", QStringLiteral("Turn off visualization/level display"));
    // Hidden but still bound to DisableVisThread below, the same property that the Advanced window
    // offers as a row.
    chDisableVis->hide();
    chIncludeStreamName = Check(this, "chIncludeStreamName", QStringLiteral("Include stream name in title"));
    form->addRow(chIncludeStreamName);
    edTitleFormat = Named(new QLineEdit(this), "edTitleFormat");
    edTitleFormat->setMinimumWidth(200);
    Row(form, Label(this, "lbTitleFormat", QStringLiteral("Title format:")),
        {edTitleFormat, Label(this, "lbTitleFormatHint", QStringLiteral("(%artist, %title, %year, %album, %genre, %len, %comment)"))});
    chHideStreamURL = Check(this, "chHideStreamURL",
                            QStringLiteral("Substitute network stream URL for notifications and streaming title"));
    form->addRow(chHideStreamURL);
    edStreamHideURL = Named(new QLineEdit(this), "edStreamHideURL");
    // toggled fires only when the state changes, so the start state that matches an unchecked box
    // is set by hand.
    edStreamHideURL->setEnabled(false);
    form->addRow(edStreamHideURL);
    cbTimeZone = Named(new QComboBox(this), "cbTimeZone");
    cbTimeZone->addItems(TimeZoneTexts());
    Row(form, Label(this, "lbTimeZone", QStringLiteral("Change time zone (hours)")), {cbTimeZone});
    chClock24h = Check(this, "chClock24h", QStringLiteral("Force 24h clock"));
    form->addRow(chClock24h);
    edPlaylistSpacing = Spin(this, "edPlaylistSpacing", 0, 50);
    Row(form, Label(this, "lbPlaylistSpacing", QStringLiteral("Playlist items spacing")), {edPlaylistSpacing});
    edSearchSpacing = Spin(this, "edSearchSpacing", 0, 50);
    Row(form, Label(this, "lbSearchSpacing", QStringLiteral("Search list items spacing")), {edSearchSpacing});
    cbFNColumn = Named(new QComboBox(this), "cbFNColumn");
    cbFNColumn->addItems({QStringLiteral("Full path"), QStringLiteral("File name (full path)"), QStringLiteral("File name only")});
    Row(form, Label(this, "lbFNColumn", QStringLiteral("Filename column")), {cbFNColumn});
    chGrid = Check(this, "chGrid", QStringLiteral("Grid lines in a playlist"));
    chGridHorz = Check(this, "chGridHorz", QStringLiteral("Horizontal grid lines only"));
    chGridHorz->setEnabled(false);
    Row(form, nullptr, {chGrid, chGridHorz});
    chWeather = Check(this, "chWeather", QStringLiteral("Show weather and humidity in the main window"));
    form->addRow(chWeather);

    // The signal also fires when code changes the box, so the dependent control follows a load as
    // well as a click.
    connect(chHideStreamURL, &QCheckBox::toggled, edStreamHideURL, &QWidget::setEnabled);
    connect(chGrid, &QCheckBox::toggled, chGridHorz, &QWidget::setEnabled);

    // In the order they are stored (the title format and the weather box are written by StorePage).
    TPlayerIni* ps = PlayerIni();
    TSystemIni* sys = SystemIni();
    TProfileStd* prof = MainProfile();
    if (ps)
        FBinder.Bind(cbNPVis, ps, "NowPlayingVis", TBindKind::ItemIndex);
    if (sys)
        FBinder.Bind(chDisableVis, sys, "DisableVisThread", TBindKind::Check);
    if (prof) {
        FBinder.Bind(chIncludeStreamName, prof, "IncludeStreamNameInTitle", TBindKind::Check);
        FBinder.Bind(chHideStreamURL, prof, "HideStreamURL", TBindKind::Check);
    }
    // Merging this with the first PlayerIni test would move the binding ahead of the system and
    // profile ones and change the store order.
    if (ps)
        FBinder.Bind(edStreamHideURL, ps, "StrStreamHideURL", TBindKind::Text);
    if (prof) {
        FBinder.Bind(chClock24h, prof, "ForceClock24h", TBindKind::Check);
        FBinder.Bind(edPlaylistSpacing, prof, "PlaylistItemSpacing", TBindKind::Int);
        FBinder.Bind(edSearchSpacing, prof, "SearchItemSpacing", TBindKind::Int);
        FBinder.Bind(cbFNColumn, prof, "FnPlaylistColType", TBindKind::ItemIndex);
        FBinder.Bind(chGrid, prof, "PlaylistGrid", TBindKind::Check);
        FBinder.Bind(chGridHorz, prof, "PlaylistGridHorz", TBindKind::Check);
    }
}

void TViewSettingsFr::LoadPage()
{
    FBinder.Load();
    if (TProfileStd* prof = MainProfile()) {
        edTitleFormat->setText(prof->TitleFormat);
        // Only 1 shows as ticked. A stored 2 loads as unticked, and StorePage leaves it at 2
        // unless the user ticks the box, which writes 1.
        FWeatherLoaded = prof->MainWindowInfo == 1;
        chWeather->setChecked(FWeatherLoaded);
    }
    if (TPlayerIni* ps = PlayerIni()) {
        const int i = TimeZoneTexts().indexOf(ps->TimeZoneS);
        // The match is exact text, so "+03:00" is not found although "+3:00" is listed; indexOf
        // then gives -1 and item 14, "0", is selected.
        cbTimeZone->setCurrentIndex(i < 0 ? 14 : i);
    }
}

void TViewSettingsFr::StorePage()
{
    FBinder.Store();
    if (TProfileStd* prof = MainProfile()) {
        // Compared before the assignment, so the dialog's flag is raised only by a real change; it
        // is not cleared here.
        if (edTitleFormat->text() != prof->TitleFormat) {
            FDialog->PlaylistTitleFormatChanged = true;
            prof->TitleFormat = edTitleFormat->text();
        }
        // An untouched box keeps the stored value, whatever it is.
        if (chWeather->isChecked() != FWeatherLoaded)
            prof->MainWindowInfo = chWeather->isChecked() ? 1 : 0;
    }
    // Written without comparing, so an unknown time zone that LoadPage showed as "0" is replaced
    // by "0" here.
    if (TPlayerIni* ps = PlayerIni())
        ps->TimeZoneS = cbTimeZone->currentText();
}

ISettingsPage* CreateViewSettingsPage(TfrmSettings* ADialog, QWidget* AParent)
{
    // The frame is a Qt child of AParent, which deletes it.
    return new TViewSettingsFr(ADialog, AParent);
}

bool ViewSettingsPageNeeded()
{
    // True only when a load followed by a store would alter the time zone; an empty text counts as
    // unknown, and without player settings the answer is false.
    const TPlayerIni* ps = PlayerIni();
    return ps && !TimeZoneTexts().contains(ps->TimeZoneS);
}
