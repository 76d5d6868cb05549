// The Style sub-page: colour and font previews, theme, button and icon styles, style files.
#include "settings_dialogs/fr_settings_style.h"

#include "settings_dialogs/frm_settings.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "controls/qv_gdipcolor.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_svstyle.h"
#include "foundation/frm_rename.h"
#include "foundation/qv_customcolors.h"
#include "foundation/qv_formrows.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "platform/sys/sys_msgbox.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <cmath>

using namespace SettingsUi;

namespace {

// Builds the real dialogs behind the page's replaceable hooks. PickColor and PickFont share one
// contract: the argument holds the starting value, it is overwritten only on acceptance, and false
// means cancelled.
TStylePageHooks DefaultStyleHooks()
{
    TStylePageHooks h;
    h.PickColor = [](QColor& AColor, QWidget* AParent) {
        const QColor c = QColorDialog::getColor(AColor, AParent, QString());
        // QColorDialog reports a cancel as an invalid colour. Returning before the assignment
        // keeps the caller's colour intact.
        if (!c.isValid())
            return false;
        AColor = c;
        return true;
    };
    h.PickFont = [](QFont& AFont, QWidget* AParent) {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, AFont, AParent);
        // On a cancel getFont returns the initial font and clears ok, so ok is the only sign that
        // tells the two outcomes apart.
        if (ok)
            AFont = f;
        return ok;
    };
    h.InputQuery = [](const QString& ACaption, QString& AText) { return MyInputQuery(ACaption, AText); };
    // exec blocks until the menu closes; the chosen action runs through its triggered connection,
    // so the return value is not needed.
    h.Popup = [](QMenu* AMenu, const QPoint& APos) { AMenu->exec(APos); };
    return h;
}

// A font as one comparable value.
QVariant FontKey(const TFont& AFont)
{
    // Lists the name, height, style flags, colour and charset as strings, so that two fonts
    // compare as equal QVariants when these five match. StorePage uses this to detect a changed
    // font; a difference in any other property would go unnoticed.
    return QStringList{AFont.Name, QString::number(AFont.Height), QString::number(int(AFont.Style)),
                       QString::number(AFont.Color), QString::number(AFont.Charset)};
}

QVariant ColorVar(TColor AColor)
{
    // Stored as an unsigned 64-bit number, which VarColor turns back into the same TColor. The
    // store rows can then compare and carry colours like their other values.
    return QVariant::fromValue<qulonglong>(AColor);
}

TColor VarColor(const QVariant& AValue)
{
    return TColor(AValue.toULongLong());
}

} // namespace

TStylePageHooks& StylePageHooks()
{
    // One instance for the whole program, made on first use. It is returned by reference, so
    // replacing a member affects the pages already open as well.
    static TStylePageHooks h = DefaultStyleHooks();
    return h;
}

void ResetStylePageHooks()
{
    // Assigns into the existing object, so references obtained earlier from StylePageHooks stay
    // valid and see the defaults again.
    StylePageHooks() = DefaultStyleHooks();
}

// Turns a stored colour into one that can be painted. clNone shows as the palette's base colour,
// system colours follow the current palette, and the rest are converted by GdipColor. The stored
// TColor itself is not changed.
QColor ShownColor(TColor AColor)
{
    if (AColor == clNone)
        return QApplication::palette().color(QPalette::Base);
    // A top byte of FF marks a system colour, with its index in the low byte: 0xFF000005 has index
    // 5 and gives the base colour. Indexes without a case of their own fall back to the button
    // colour.
    if ((AColor & 0xFF000000) == 0xFF000000) {
        switch (AColor & 0xFF) {
        case 5: // clWindow
            return QApplication::palette().color(QPalette::Base);
        case 8: // clWindowText
            return QApplication::palette().color(QPalette::Text);
        case 13: // clHighlight
            return QApplication::palette().color(QPalette::Highlight);
        case 14: // clHighlightText
            return QApplication::palette().color(QPalette::HighlightedText);
        default:
            return QApplication::palette().color(QPalette::Button);
        }
    }
    return GdipColor(AColor);
}

// Copies family, size and the four style flags into AInto. Colour and charset are not touched, so
// a caller that wants to keep them must pass a font that already holds them, as PickPanelFont
// does.
void QFontToTFont(const QFont& AFont, TFont& AInto)
{
    AInto.Name = AFont.family();
    // pixelSize is -1 for a font sized in points, so that case is converted with the settings PPI:
    // 12 points at 96 PPI is 12 * 96 / 72 = 16, stored as -16. A negative Height means the
    // character height without the internal leading.
    if (AFont.pixelSize() > 0)
        AInto.Height = -AFont.pixelSize();
    else
        AInto.Height = -int(std::lround(AFont.pointSizeF() * GetSettingsPPI() / 72.0));
    TFont::TFontStyles s;
    s.setFlag(fsBold, AFont.bold());
    s.setFlag(fsItalic, AFont.italic());
    s.setFlag(fsUnderline, AFont.underline());
    s.setFlag(fsStrikeOut, AFont.strikeOut());
    AInto.Style = s;
}

// ---- Preview panel -----------------------------------------------------------------------

TStylePanel::TStylePanel(QWidget* AParent, const char* AName, const QString& AText) : QFrame(AParent), FText(AText)
{
    setObjectName(QString::fromLatin1(AName));
    setFrameShape(QFrame::Box);
    // A panel without text is a plain colour swatch and can be smaller; one with sample text needs
    // room for the letters.
    setMinimumSize(AText.isEmpty() ? QSize(48, 22) : QSize(90, 28));
    setCursor(Qt::PointingHandCursor);
}

void TStylePanel::SetColor(TColor AColor)
{
    // Only the preview changes here. The panel is the page's working copy, and the profile gets
    // the value in StorePage.
    FColor = AColor;
    update();
}

void TStylePanel::SetFont(const TFont& AFont)
{
    // Copies the contents, so the panel does not depend on the lifetime of the font passed in.
    FFont.Assign(&AFont);
    update();
}

void TStylePanel::SetNoneFontColor(TColor AColor)
{
    // Sets the substitute text colour for a font whose colour is clNone. The font keeps its
    // clNone, so FontKey and a later store still see the unresolved value.
    FNoneFontColor = AColor;
    update();
}

void TStylePanel::paintEvent(QPaintEvent* AEvent)
{
    {
        // The inner block destroys this painter before QFrame::paintEvent runs, because Qt allows
        // only one active painter on a widget. The frame is drawn last so that the fill does not
        // cover it.
        QPainter p(this);
        p.fillRect(rect(), ShownColor(FColor));
        if (!FText.isEmpty()) {
            p.setFont(TFontToQFont(FFont));
            // A clNone font colour is replaced by the substitute before ShownColor sees it;
            // ShownColor alone would turn it into the background colour and hide the text.
            p.setPen(ShownColor(FFont.Color == clNone ? FNoneFontColor : FFont.Color));
            p.drawText(rect(), Qt::AlignCenter, FText);
        }
    }
    QFrame::paintEvent(AEvent);
}

void TStylePanel::mouseReleaseEvent(QMouseEvent* AEvent)
{
    QFrame::mouseReleaseEvent(AEvent);
    // Qt sends the release to the widget that was pressed even when the mouse has left it. The
    // position test lets the user cancel by dragging off the panel, as with a button.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()) && OnClick)
        OnClick();
}

// ---- The page ----------------------------------------------------------------------------

TStyleFr::TStyleFr(TfrmSettings* ADialog, QWidget* AParent) : QFrame(AParent), FDialog(ADialog)
{
    setObjectName(QStringLiteral("StyleFr"));
    const QString sample = QStringLiteral("AaBb");
    // All controls are created before LayOut, ConnectControls and AddStoreRows, which use these
    // pointers directly. A new control must be created in this part, ahead of those calls.
    pnPlaylistBg = new TStylePanel(this, "Panel3");
    pnMainFont = new TStylePanel(this, "Panel2", sample);
    pnWindowColor = new TStylePanel(this, "Panel4");
    pnWindowFont = new TStylePanel(this, "Panel5", sample);
    pnCountersFont = new TStylePanel(this, "Panel6", sample);
    pnAuxFont = new TStylePanel(this, "Panel7", sample);
    pnSplitter = new TStylePanel(this, "pnSplitter");
    pnTabs = new TStylePanel(this, "Panel8");
    pnActiveTab = new TStylePanel(this, "pnActiveTab");
    btnActiveTabReset = Named(new QPushButton(QStringLiteral("Reset"), this), "btnActiveTabReset");
    pnLists = new TStylePanel(this, "Panel9");
    pnFrame = new TStylePanel(this, "Panel12");
    pnPlaying = new TStylePanel(this, "pnPlaying", QStringLiteral("Track"));
    pnPrevTrack = new TStylePanel(this, "pnPrevTrack");
    pnCurTrack = new TStylePanel(this, "pnCurTrack");
    pnNextTrack = new TStylePanel(this, "pnNextTrack");
    pnPlayed = new TStylePanel(this, "pnPlayed", QStringLiteral("Track"));
    btnPlayedReset = Named(new QPushButton(QStringLiteral("Reset"), this), "btnPlayedReset");
    edTabSize = Spin(this, "edTabSize", 27, 100);
    pnCartFont = new TStylePanel(this, "Panel15", sample);
    lbSelection = Label(this, "lbSelection", QStringLiteral("Selection color"));
    pnSelection = new TStylePanel(this, "pnSelection");
    chSelectionSystem = Check(this, "chSelectionSystem", QStringLiteral("System selection style"));
    cbBtnStyle = Named(new QComboBox(this), "cbBtnStyle");
    cbControlsStyle = Named(new QComboBox(this), "cbControlsStyle");
    cbIconSet = Named(new QComboBox(this), "cbIconSet");
    // The position in this list is the stored IconSetIdx, and the same holds for the playlist
    // icons below, so existing entries must keep their places.
    cbIconSet->addItems({QStringLiteral("Flat"), QStringLiteral("Color")});
    cbPlaylistIcons = Named(new QComboBox(this), "cbPlaylistIcons");
    cbPlaylistIcons->addItems({QStringLiteral("Blue"), QStringLiteral("Solid")});
    cbStyle = Named(new QComboBox(this), "cbStyle");
    cbStyle->setMinimumWidth(140);
    btnSaveStyle = Named(new QPushButton(QStringLiteral("Save..."), this), "btnSaveStyle");
    btnDeleteStyle = Named(new QPushButton(QStringLiteral("Delete"), this), "btnDeleteStyle");
    mnPlaying = new QMenu(this);
    mnPlayed = new QMenu(this);
    // The menu actions capture the panel pointer by value, so both panels must already exist here.
    FillTrackMenu(mnPlaying, pnPlaying);
    FillTrackMenu(mnPlayed, pnPlayed);

    LayOut();
    ConnectControls();
    AddStoreRows();
}

// Colours and fonts on the left, tracks on the right, styles below.
void TStyleFr::LayOut()
{
    using namespace formrows;
    using S = TStyleFr;
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* colours = Named(new QGroupBox(QStringLiteral("Colors and fonts"), this), "gbColors");
    auto* cg = new QGridLayout(colours);
    // A label, its panel and, for some, a button beside it; one row each, in this order.
    static const struct
    {
        const char* Name;
        const char* Caption;
        // Members are named by pointer-to-member because the table is static and shared, while the
        // panels belong to one page; the loop resolves them against this.
        TStylePanel* TStyleFr::*Panel;
        QPushButton* TStyleFr::*Button;
    } rows[] = {
        {"lbPlaylistBg", "Playlist background:", &TStyleFr::pnPlaylistBg, nullptr},
        {"lbMainFont", "Playlist font:", &TStyleFr::pnMainFont, nullptr},
        {"lbWindowColor", "Window color:", &TStyleFr::pnWindowColor, nullptr},
        {"lbWindowFont", "Window font:", &TStyleFr::pnWindowFont, nullptr},
        {"lbCountersFont", "Countdown clock font:", &TStyleFr::pnCountersFont, nullptr},
        {"lbAuxFont", "Secondary windows font:", &TStyleFr::pnAuxFont, nullptr},
        {"lbSplitter", "Resize splitter color:", &TStyleFr::pnSplitter, nullptr},
        {"lbTabs", "Tabs color:", &TStyleFr::pnTabs, nullptr},
        {"lbActiveTab", "Active playlist tab", &TStyleFr::pnActiveTab, &TStyleFr::btnActiveTabReset},
        {"lbLists", "Controls background:", &TStyleFr::pnLists, nullptr},
        {"lbFrame", "Frame color:", &TStyleFr::pnFrame, nullptr},
        {"lbCartFont", "Cart wall font", &TStyleFr::pnCartFont, nullptr},
    };
    int r = 0;
    for (const auto& row : rows) {
        cg->addWidget(Label(colours, row.Name, QString::fromLatin1(row.Caption)), r, 0);
        cg->addWidget(this->*row.Panel, r, 1);
        // Rows without a button leave the third column empty.
        if (row.Button)
            cg->addWidget(this->*row.Button, r, 2, Qt::AlignLeft);
        ++r;
    }
    // The selection row stands outside the table because its label is a member, enabled and
    // disabled together with the panel, and its third column holds a check box.
    cg->addWidget(lbSelection, r, 0);
    cg->addWidget(pnSelection, r, 1);
    cg->addWidget(chSelectionSystem, r, 2);
    ++r;
    cg->setColumnStretch(2, 1);
    top->addWidget(colours, 1);

    auto* tracks = Named(new QGroupBox(QStringLiteral("Tracks"), this), "gbTracks");
    auto* tg = new QGridLayout(tracks);
    MakeRow(*this, tracks, tg, 0, {formrows::Label("lbPlaying", "Playing track emphasizing", 2)});
    MakeRow(*this, tracks, tg, 1, {Put<&S::pnPlaying>(2)});
    MakeRow(*this, tracks, tg, 2, {formrows::Label("lbPrevTrack", "Previous track"), Put<&S::pnPrevTrack>()});
    MakeRow(*this, tracks, tg, 3, {formrows::Label("lbCurTrack", "Current track"), Put<&S::pnCurTrack>()});
    MakeRow(*this, tracks, tg, 4, {formrows::Label("lbNextTrack", "Next track"), Put<&S::pnNextTrack>()});
    MakeRow(*this, tracks, tg, 5, {formrows::Label("lbPlayed", "Played track emphasizing", 2)});
    MakeRow(*this, tracks, tg, 6, {Put<&S::pnPlayed>(), Put<&S::btnPlayedReset>()});
    MakeRow(*this, tracks, tg, 7, {formrows::Label("lbTabSize", "Tab size"), Put<&S::edTabSize>()});
    // The empty row 8 takes up spare height, which keeps the track rows together at the top.
    tg->setRowStretch(8, 1);
    top->addWidget(tracks);
    lay->addLayout(top, 1);

    auto* looks = new QFormLayout;
    looks->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    cbBtnStyle->setMinimumWidth(160);
    cbControlsStyle->setMinimumWidth(160);
    looks->addRow(Label(this, "lbBtnStyle", QStringLiteral("Playback control buttons style:")), cbBtnStyle);
    looks->addRow(Label(this, "lbControlsStyle", QStringLiteral("UI Theme:")), cbControlsStyle);
    auto* icons = new QHBoxLayout;
    MakeRow(*this, this, icons,
            {Put<&S::cbIconSet>(), formrows::Label("lbPlaylistIcons", "Playlist icons"), Put<&S::cbPlaylistIcons>(),
             Space(0)});
    looks->addRow(Label(this, "lbIconSet", QStringLiteral("Interface icons")), icons);
    auto* styles = new QHBoxLayout;
    MakeRow(*this, this, styles, {Put<&S::cbStyle>(), Put<&S::btnSaveStyle>(), Put<&S::btnDeleteStyle>(), Space(0)});
    looks->addRow(Label(this, "lbStyle", QStringLiteral("Style")), styles);
    lay->addLayout(looks);
}

void TStyleFr::ConnectControls()
{
    // These panels have no dependent previews, so the picked colour can go straight into the
    // panel.
    for (TStylePanel* p : {pnSplitter, pnTabs, pnActiveTab, pnLists, pnFrame, pnPrevTrack, pnCurTrack, pnNextTrack, pnSelection})
        p->OnClick = [this, p] { PickPanelColor(p); };
    pnPlaylistBg->OnClick = [this] {
        // The choice is made on a throwaway panel so that pnPlaylistBg still holds the old colour
        // when SetPlaylistBg runs. That old colour is how it recognises the track previews that
        // follow the background.
        TStylePanel probe(nullptr, "probe");
        probe.SetColor(pnPlaylistBg->Color());
        if (PickPanelColor(&probe))
            SetPlaylistBg(probe.Color());
    };
    pnWindowColor->OnClick = [this] {
        // The same detour as for the playlist background: a cancel changes nothing, and
        // SetWindowColor passes an accepted colour on to all the panels drawn on it.
        TStylePanel probe(nullptr, "probe");
        probe.SetColor(pnWindowColor->Color());
        if (PickPanelColor(&probe))
            SetWindowColor(probe.Color());
    };
    for (TStylePanel* p : {pnMainFont, pnWindowFont, pnCountersFont, pnAuxFont})
        p->OnClick = [this, p] { PickPanelFont(p, false); };
    pnCartFont->OnClick = [this] { PickPanelFont(pnCartFont, true); };
    // The track panels have both a font and a background, so a click opens a menu at the panel's
    // lower left corner instead of a dialog.
    pnPlaying->OnClick = [this] { StylePageHooks().Popup(mnPlaying, pnPlaying->mapToGlobal(QPoint(0, pnPlaying->height()))); };
    pnPlayed->OnClick = [this] { StylePageHooks().Popup(mnPlayed, pnPlayed->mapToGlobal(QPoint(0, pnPlayed->height()))); };
    // Equal colours are how the page expresses "no colour of its own": the store row and
    // SaveStyleFromPage turn this match into clNone.
    connect(btnActiveTabReset, &QPushButton::clicked, this, [this] { pnActiveTab->SetColor(pnTabs->Color()); });
    connect(btnPlayedReset, &QPushButton::clicked, this, [this] { pnPlayed->SetFont(pnMainFont->Font()); });
    // Covers later changes, including setChecked from an applied style. toggled does not fire when
    // the state stays the same, so LoadPage also sets the enabled state itself.
    connect(chSelectionSystem, &QCheckBox::toggled, this, [this](bool AOn) {
        lbSelection->setEnabled(!AOn);
        pnSelection->setEnabled(!AOn);
    });
    // currentIndexChanged also fires for changes made in code, so applying a style that brings
    // another theme sets NeedRestart just as a choice by the user does.
    connect(cbControlsStyle, &QComboBox::currentIndexChanged, this, [this] { FDialog->NeedRestart = true; });
    // activated fires for a choice by the user and not for setCurrentIndex, so filling the list
    // does not overwrite the page with a style. Picking the same entry again applies it again.
    connect(cbStyle, &QComboBox::activated, this, [this] { ApplyStyleToPage(cbStyle->currentText()); });
    connect(btnSaveStyle, &QPushButton::clicked, this, [this] { SaveStyleClick(); });
    connect(btnDeleteStyle, &QPushButton::clicked, this, [this] { DeleteStyleClick(); });
}

// What OK stores, in the table's order; a value the page shows as loaded is not written.
void TStyleFr::AddStoreRows()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    auto color = [this](TStylePanel* APanel, TColor TProfile::*AField) {
        // The writer fetches the profile when it runs; StorePage has already checked that there is
        // one.
        AddRow([APanel] { return ColorVar(APanel->Color()); },
               [AField](const QVariant& v) { MainProfile()->*AField = VarColor(v); });
    };
    auto font = [this](TStylePanel* APanel, TFont* AFont) {
        // The key serves the comparison only. The writer ignores it and copies the panel's whole
        // font. It holds the profile's font pointer from construction time, so that font object
        // must outlive the page.
        AddRow([APanel] { return FontKey(APanel->Font()); }, [APanel, AFont](const QVariant&) { AFont->Assign(&APanel->Font()); });
    };
    // The background of a track preview, clNone while it is the playlist background.
    auto trackBg = [this](TStylePanel* APanel, TColor TProfile::*AField) {
        // Compares with the playlist background as shown now. If a preview follows a change from
        // white to black, both colours are black, the row still yields clNone, and nothing is
        // written for the track.
        AddRow(
            [this, APanel] { return ColorVar(APanel->Color() == pnPlaylistBg->Color() ? clNone : APanel->Color()); },
            [AField](const QVariant& v) { MainProfile()->*AField = VarColor(v); });
    };
    color(pnPlaylistBg, &TProfile::PlaylistBg);
    font(pnMainFont, prof->MainFont);
    color(pnWindowColor, &TProfile::WindowColor);
    font(pnWindowFont, prof->WindowFont);
    font(pnCountersFont, prof->CountersFont);
    font(pnAuxFont, prof->AuxFont);
    color(pnSplitter, &TProfile::SplitterColor);
    color(pnTabs, &TProfile::TabsColor);
    // An active tab in the colour of the other tabs is stored as clNone, which LoadPage resolves
    // back to TabsColor.
    AddRow([this] { return ColorVar(pnActiveTab->Color() == pnTabs->Color() ? clNone : pnActiveTab->Color()); },
           [](const QVariant& v) { MainProfile()->TabsActivePlaylistColor = VarColor(v); });
    color(pnLists, &TProfile::ListsColor);
    color(pnFrame, &TProfile::FrameColor);
    font(pnPlaying, prof->PlayingFont);
    trackBg(pnPlaying, &TProfile::PlayingBg);
    color(pnPrevTrack, &TProfile::PrevTrackColor);
    color(pnCurTrack, &TProfile::CurTrackColor);
    color(pnNextTrack, &TProfile::NextTrackColor);
    font(pnPlayed, prof->PlayedFont);
    trackBg(pnPlayed, &TProfile::PlayedBg);
    AddRow([this] { return edTabSize->value(); }, [](const QVariant& v) { MainProfile()->TabSize = v.toInt(); });
    font(pnCartFont, prof->CartWallFont);
    color(pnSelection, &TProfile::SelectionColor);
    AddRow([this] { return chSelectionSystem->isChecked(); }, [](const QVariant& v) { MainProfile()->SelectionSystem = v.toBool(); });
    AddRow([this] { return cbBtnStyle->currentText(); }, [](const QVariant& v) { MainProfile()->PlaybackButtonStyle = v.toString(); });
    AddRow([this] { return cbControlsStyle->currentText(); }, [](const QVariant& v) { MainProfile()->WindowStyle = v.toString(); });
    AddRow([this] { return cbIconSet->currentIndex(); }, [](const QVariant& v) { MainProfile()->IconSetIdx = v.toInt(); });
    AddRow([this] { return cbPlaylistIcons->currentIndex(); }, [](const QVariant& v) { MainProfile()->PlaylistIconSet = v.toInt(); });
    // The row stores just the name of the style. The look itself is stored by the rows above, so
    // editing a colour after choosing a style keeps both the name and the edit.
    AddRow([this] { return cbStyle->currentText(); }, [](const QVariant& v) { MainProfile()->CurrentStyleName = v.toString(); });
}

void TStyleFr::AddRow(std::function<QVariant()> AShown, std::function<void(const QVariant&)> AWrite)
{
    // The loaded value starts as an empty QVariant and is filled at the end of LoadPage. A
    // StorePage before that would find each row different and write them all, so the page must be
    // loaded first.
    FRows.push_back({std::move(AShown), std::move(AWrite), QVariant()});
}

void TStyleFr::FillTrackMenu(QMenu* AMenu, TStylePanel* APanel)
{
    connect(AMenu->addAction(QStringLiteral("Change font...")), &QAction::triggered, this, [this, APanel] { PickPanelFont(APanel, false); });
    connect(AMenu->addAction(QStringLiteral("Change background color...")), &QAction::triggered, this,
            [this, APanel] { PickPanelColor(APanel); });
}

// Lets the user pick a colour starting from the one shown, and returns false with the panel
// unchanged on a cancel. The profile's custom colours are handed to the dialog helpers before the
// pick and written back only after acceptance.
bool TStyleFr::PickPanelColor(TStylePanel* APanel)
{
    TProfileStd* prof = MainProfile();
    if (prof)
        ReadCustomColors(prof->CustomColors);
    QColor c = ShownColor(APanel->Color());
    if (!StylePageHooks().PickColor(c, this))
        return false;
    if (prof)
        WriteCustomColors(prof->CustomColors);
    // The result is a plain RGB value. Accepting the dialog on a panel that held a system colour
    // or clNone therefore replaces it with the fixed colour it was showing, and it no longer
    // follows the palette.
    APanel->SetColor(RGBColor(c.red(), c.green(), c.blue()));
    return true;
}

bool TStyleFr::PickPanelFont(TStylePanel* APanel, bool ANoEffects)
{
    QFont f = TFontToQFont(APanel->Font());
    if (!StylePageHooks().PickFont(f, this))
        return false;
    TFont t;
    // Starting from a copy keeps the colour and charset, which QFontToTFont does not set.
    t.Assign(&APanel->Font());
    if (ANoEffects) {
        // Qt's dialog cannot hide the effects: they are dropped from the choice.
        f.setUnderline(false);
        f.setStrikeOut(false);
    }
    QFontToTFont(f, t);
    APanel->SetFont(t);
    return true;
}

void TStyleFr::SetPlaylistBg(TColor AColor)
{
    // Track previews on the playlist background keep following it.
    for (TStylePanel* p : {pnPlaying, pnPlayed})
        if (p->Color() == pnPlaylistBg->Color())
            p->SetColor(AColor);
    // Must come after the loop above, which compares with the old background. With the new colour
    // set first, the previews that followed the old one would no longer match and would stay
    // behind.
    pnPlaylistBg->SetColor(AColor);
    pnMainFont->SetColor(AColor);
}

void TStyleFr::SetWindowColor(TColor AColor)
{
    // Also used by ApplyStyleToPage, so the window colour and the four font previews drawn on it
    // change together.
    pnWindowColor->SetColor(AColor);
    // The cart wall font is shown on it too, for the preview only.
    for (TStylePanel* p : {pnWindowFont, pnCountersFont, pnAuxFont, pnCartFont})
        p->SetColor(AColor);
}

void TStyleFr::SelectTheme(const QString& AName)
{
    // MatchFixedString compares the whole text without regard to case, so a stored "fusion" finds
    // "Fusion". An unknown theme falls back to "Windows", an entry LoadPage makes sure exists; the
    // combo must therefore be filled first.
    int i = cbControlsStyle->findText(AName, Qt::MatchFixedString);
    if (i < 0)
        i = cbControlsStyle->findText(QStringLiteral("Windows"), Qt::MatchFixedString);
    cbControlsStyle->setCurrentIndex(i);
}

void TStyleFr::FillButtonStyles()
{
    // Each subfolder of Style is offered as a button style, sorted without regard to case; "UI" is
    // left out. Without the Style folder the combo stays empty. The folder name is appended
    // directly, so GetDataFolder has to end with a separator.
    cbBtnStyle->clear();
    const QDir dir(GetDataFolder() + QStringLiteral("Style"));
    if (!dir.exists())
        return;
    for (const QString& d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        if (d.compare(QLatin1String("UI"), Qt::CaseInsensitive) != 0)
            cbBtnStyle->addItem(d);
}

void TStyleFr::FillStyleList(const QString& ASelect)
{
    // Rebuilding the list and selecting an entry sends no signals, so the controls on the page
    // keep their values.
    const QSignalBlocker block(cbStyle);
    cbStyle->clear();
    const QDir dir(GetDataFolder() + QStringLiteral("Style"));
    QStringList names;
    // The extension has 8 characters: "Dark.svstyle" has 12, leaving "Dark". The length test drops
    // a file that would have an empty name.
    if (dir.exists())
        for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
            if (f.endsWith(QLatin1String(".svstyle"), Qt::CaseInsensitive) && f.size() > 8)
                names << f.left(f.size() - 8);
    cbStyle->addItems(names);
    // indexOf compares exactly, including case, and gives -1 for a name not in the list. The combo
    // then has no selection and its text is empty.
    cbStyle->setCurrentIndex(names.indexOf(ASelect));
}

void TStyleFr::LoadPage()
{
    TProfileStd* prof = MainProfile();
    if (!prof)
        return;
    // 1. Previews.
    pnPlaylistBg->SetColor(prof->PlaylistBg);
    pnMainFont->SetColor(prof->PlaylistBg);
    pnMainFont->SetFont(*prof->MainFont);
    pnWindowColor->SetColor(prof->WindowColor);
    pnWindowFont->SetFont(*prof->WindowFont);
    pnCountersFont->SetFont(*prof->CountersFont);
    pnAuxFont->SetFont(*prof->AuxFont);
    for (TStylePanel* p : {pnWindowFont, pnCountersFont, pnAuxFont})
        p->SetColor(prof->WindowColor);
    pnSplitter->SetColor(prof->SplitterColor);
    pnTabs->SetColor(prof->TabsColor);
    pnLists->SetColor(prof->ListsColor);
    pnFrame->SetColor(prof->FrameColor);
    pnPlaying->SetFont(*prof->PlayingFont);
    // clNone means "same as the playlist", so the preview shows the playlist background. The store
    // row turns that match back into clNone.
    pnPlaying->SetColor(prof->PlayingBg == clNone ? prof->PlaylistBg : prof->PlayingBg);
    pnPlayed->SetFont(*prof->PlayedFont);
    pnPlayed->SetColor(prof->PlayedBg == clNone ? prof->PlaylistBg : prof->PlayedBg);
    // The font keeps its clNone colour and the panel gets the playlist font's colour as a
    // substitute, so loading does not turn the unset colour into a fixed one.
    for (TStylePanel* p : {pnPlaying, pnPlayed})
        p->SetNoneFontColor(prof->MainFont->Color);
    pnPrevTrack->SetColor(prof->PrevTrackColor);
    pnCurTrack->SetColor(prof->CurTrackColor);
    pnNextTrack->SetColor(prof->NextTrackColor);
    edTabSize->setValue(prof->TabSize);
    pnCartFont->SetFont(*prof->CartWallFont);
    pnCartFont->SetColor(prof->WindowColor);
    pnSelection->SetColor(prof->SelectionColor);
    chSelectionSystem->setChecked(prof->SelectionSystem);
    lbSelection->setEnabled(!prof->SelectionSystem);
    pnSelection->setEnabled(!prof->SelectionSystem);
    // 2. UI theme.
    {
        // Clearing and refilling move the current index; the blocker keeps those moves from
        // reaching the NeedRestart handler.
        const QSignalBlocker block(cbControlsStyle);
        cbControlsStyle->clear();
        cbControlsStyle->addItems(QStyleFactory::keys());
        // The Qt style list need not contain "Windows", and SelectTheme relies on it as the
        // fallback.
        if (cbControlsStyle->findText(QStringLiteral("Windows"), Qt::MatchFixedString) < 0)
            cbControlsStyle->addItem(QStringLiteral("Windows"));
    }
    SelectTheme(prof->WindowStyle);
    // 3. Button styles.
    FillButtonStyles();
    // findText gives -1 for a missing button style, which max turns into the first entry.
    cbBtnStyle->setCurrentIndex(std::max(0, cbBtnStyle->findText(prof->PlaybackButtonStyle, Qt::MatchFixedString)));
    // 4. Icon combos.
    cbIconSet->setCurrentIndex(prof->IconSetIdx >= 0 && prof->IconSetIdx < cbIconSet->count() ? prof->IconSetIdx : 0);
    cbPlaylistIcons->setCurrentIndex(
        prof->PlaylistIconSet >= 0 && prof->PlaylistIconSet < cbPlaylistIcons->count() ? prof->PlaylistIconSet : 0);
    // 5. Active playlist tab.
    pnActiveTab->SetColor(prof->TabsActivePlaylistColor == clNone ? prof->TabsColor : prof->TabsActivePlaylistColor);
    // 6. Style list.
    FillStyleList(prof->CurrentStyleName);
    // Must stay last, once every control has its value. The snapshot holds what the page shows,
    // not what the profile holds: a stored IconSetIdx of 7 shows as 0, the snapshot is 0, and an
    // untouched page leaves the 7 alone.
    for (TStoreRow& row : FRows)
        row.Loaded = row.Shown();
}

void TStyleFr::StorePage()
{
    if (!MainProfile())
        return;
    for (const TStoreRow& row : FRows) {
        // Evaluated once per row, so the value compared is the value written. Only rows the user
        // or an applied style has changed reach the profile.
        const QVariant v = row.Shown();
        if (v != row.Loaded)
            row.Write(v);
    }
}

// Fills the page from a style file without touching the profile. The changes are written by
// StorePage when they differ from the loaded values, so leaving the dialog without a store
// discards them.
void TStyleFr::ApplyStyleToPage(const QString& AName)
{
    TSVStyle s(GetDataFolder());
    try {
        s.Read(AName); // a file that cannot be read leaves the default values
    } catch (const std::exception&) {
    }
    // The panel is set directly instead of through SetPlaylistBg, as both track previews get their
    // backgrounds from the style further down.
    pnPlaylistBg->SetColor(s.PlaylistBg);
    pnMainFont->SetColor(s.PlaylistBg);
    pnMainFont->SetFont(*s.MainFont);
    SetWindowColor(s.WindowColor);
    pnWindowFont->SetFont(*s.WindowFont);
    pnCountersFont->SetFont(*s.CountersFont);
    pnAuxFont->SetFont(*s.AuxFont);
    pnSplitter->SetColor(s.SplitterColor);
    pnTabs->SetColor(s.TabsColor);
    pnActiveTab->SetColor(s.TabsActivePlaylistColor == clNone ? s.TabsColor : s.TabsActivePlaylistColor);
    pnLists->SetColor(s.ListsColor);
    pnFrame->SetColor(s.FrameColor);
    pnSelection->SetColor(s.PlaylistSelectionColor);
    chSelectionSystem->setChecked(s.SelectionSystem);
    pnCartFont->SetFont(*s.CartWallFont);
    pnPrevTrack->SetColor(s.PrevTrackColor);
    pnCurTrack->SetColor(s.CurTrackColor);
    pnNextTrack->SetColor(s.NextTrackColor);
    edTabSize->setValue(s.TabSize);
    // The previews: clNone font colours take the playlist font's, clNone backgrounds the playlist's.
    for (auto [panel, font, bg] : {std::tuple{pnPlaying, s.PlayingFont, s.PlayingBackground},
                                   std::tuple{pnPlayed, s.PlayedFont, s.PlayedBackground}}) {
        // Works on a copy, so resolving clNone does not alter the style's own font. Here the
        // colour is filled in for real, unlike in LoadPage; SaveStyleFromPage undoes it by
        // comparing with the main font's colour.
        TFont f;
        f.Assign(font);
        if (f.Color == clNone)
            f.Color = s.MainFont->Color;
        panel->SetFont(f);
        panel->SetColor(bg == clNone ? s.PlaylistBg : bg);
        panel->SetNoneFontColor(s.MainFont->Color);
    }
    cbBtnStyle->setCurrentIndex(cbBtnStyle->findText(s.PlaybackButtonStyle, Qt::MatchFixedString));
    // An index outside the combo's entries falls back to the first one, as in LoadPage.
    cbIconSet->setCurrentIndex(s.IconSetIdx >= 0 && s.IconSetIdx < cbIconSet->count() ? s.IconSetIdx : 0);
    cbPlaylistIcons->setCurrentIndex(s.PlaylistIconSet >= 0 && s.PlaylistIconSet < cbPlaylistIcons->count() ? s.PlaylistIconSet : 0);
    // Every Linux counts as a Windows version after 6.1.
    SelectTheme(s.WindowStyle.compare(QLatin1String("Windows10"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Windows")
                                                                                            : s.WindowStyle);
}

// The reverse of ApplyStyleToPage: collects what the page shows into a style and saves it under
// AName. It reads the controls, not the profile, so changes not yet stored are included. The
// result is that of Save.
bool TStyleFr::SaveStyleFromPage(const QString& AName)
{
    TSVStyle s(GetDataFolder());
    s.WindowColor = pnWindowColor->Color();
    s.PlaylistBg = pnPlaylistBg->Color();
    s.PlaylistSelectionColor = pnSelection->Color();
    s.SelectionSystem = chSelectionSystem->isChecked();
    s.SplitterColor = pnSplitter->Color();
    s.TabsColor = pnTabs->Color();
    s.ListsColor = pnLists->Color();
    s.FrameColor = pnFrame->Color();
    s.PrevTrackColor = pnPrevTrack->Color();
    s.CurTrackColor = pnCurTrack->Color();
    s.NextTrackColor = pnNextTrack->Color();
    s.TabSize = edTabSize->value();
    s.TabsActivePlaylistColor = pnActiveTab->Color() == pnTabs->Color() ? clNone : pnActiveTab->Color();
    s.MainFont->Assign(&pnMainFont->Font());
    s.WindowFont->Assign(&pnWindowFont->Font());
    s.CountersFont->Assign(&pnCountersFont->Font());
    s.AuxFont->Assign(&pnAuxFont->Font());
    s.CartWallFont->Assign(&pnCartFont->Font());
    s.PlayingFont->Assign(&pnPlaying->Font());
    s.PlayedFont->Assign(&pnPlayed->Font());
    // A track font in the playlist font's colour is saved as clNone, so the link survives in the
    // file. The fonts must be assigned before this comparison, which works on the style's copies.
    for (TFont* f : {s.PlayingFont, s.PlayedFont})
        if (f->Color == s.MainFont->Color)
            f->Color = clNone;
    // Compares with the style's PlaylistBg, set near the top. A preview in that colour is saved as
    // clNone and will follow the playlist background when the style is applied.
    s.PlayingBackground = pnPlaying->Color() == s.PlaylistBg ? clNone : pnPlaying->Color();
    s.PlayedBackground = pnPlayed->Color() == s.PlaylistBg ? clNone : pnPlayed->Color();
    s.PlaybackButtonStyle = cbBtnStyle->currentText();
    s.WindowStyle = cbControlsStyle->currentText();
    s.IconSetIdx = cbIconSet->currentIndex();
    s.PlaylistIconSet = cbPlaylistIcons->currentIndex();
    return s.Save(AName);
}

void TStyleFr::SaveStyleClick()
{
    TSettingsDialogHooks& h = SettingsDialogHooks();
    // The current style's name is offered as the starting text, so confirming it unchanged saves
    // over that style.
    QString name = cbStyle->currentText();
    if (!StylePageHooks().InputQuery(QStringLiteral("Style name"), name))
        return;
    // A typed name stays a file name inside the Style folder: path-like names are refused,
    // characters a file name cannot hold are dropped.
    const QString typed = name.trimmed();
    const QString clean = RemoveInvalidFileNameChars(typed).trimmed();
    // Separators are looked for in the typed text, before the cleaning can remove them: "a/b" is
    // refused, not saved under a changed name. IsValidName then checks the cleaned name, the one
    // that would be used.
    if (typed.contains(u'/') || typed.contains(u'\\') || !TSVStyle::IsValidName(clean)) {
        h.MessageBox(QStringLiteral("A style name cannot be empty, nor hold \"/\", \"\\\" or \"..\"."),
                     QStringLiteral("Style"), MB_OK | MB_ICONWARNING);
        return;
    }
    // Tested after the cleaning, so a name that becomes a reserved one once its invalid characters
    // are dropped is caught too.
    if (IsReservedStyleName(clean)) {
        h.MessageBox(QStringLiteral("This style is reserved, please use a different name."), QStringLiteral("Style"),
                     MB_OK | MB_ICONWARNING);
        return;
    }
    SaveStyleFromPage(clean);
    // Rereads the folder and selects the saved name. The page already shows this look, so the
    // style need not be applied again.
    FillStyleList(clean);
}

void TStyleFr::DeleteStyleClick()
{
    // No selection means there is no file to delete; this is the state after a deletion or when
    // the stored style name is not in the list.
    if (cbStyle->currentIndex() < 0)
        return;
    TSettingsDialogHooks& h = SettingsDialogHooks();
    const QString name = cbStyle->currentText();
    if (IsReservedStyleName(name)) {
        h.MessageBox(QStringLiteral("This style is reserved and can't be deleted."), QStringLiteral("Delete"),
                     MB_OK | MB_ICONWARNING);
        return;
    }
    // Any answer other than Yes, including closing the box, keeps the file.
    if (h.MessageBox(QStringLiteral("Are you sure you want to delete this style?"), QStringLiteral("Delete"),
                     MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    TSVStyle(GetDataFolder()).Delete(name);
    // The list ends without a selection, since no entry has an empty name. The colours and fonts
    // on the page stay as they are.
    FillStyleList(QString());
}

ISettingsPage* CreateStylePage(TfrmSettings* ADialog, QWidget* AParent)
{
    // AParent becomes the Qt parent and deletes the page. ADialog is kept by the page for
    // NeedRestart, so it has to live as long as the theme combo can change.
    return new TStyleFr(ADialog, AParent);
}
