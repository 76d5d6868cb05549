#pragma once

// The View page's Style sub-page: colours and fonts of the profile on preview panels, the
// UI theme, the button style, the icon sets, and the named style files that save, load
// and delete the page's look. Style files and the profile's custom colours change at
// once; everything else waits for OK. Main thread.
#include "settings_dialogs/sd_pages.h"

#include "foundation/basetype.h"
#include "foundation/com_collections.h"

#include <QFrame>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class TSVStyle;
class TfrmSettings;

// What the page asks the user, replaceable by tests. Defaults: the Qt dialogs.
struct TStylePageHooks
{
    std::function<bool(QColor& AColor, QWidget* AParent)> PickColor;
    std::function<bool(QFont& AFont, QWidget* AParent)> PickFont;
    std::function<bool(const QString& ACaption, QString& AText)> InputQuery;
    std::function<void(QMenu* AMenu, const QPoint& AGlobalPos)> Popup;
};
TStylePageHooks& StylePageHooks();
void ResetStylePageHooks();

// The colour a TColor is painted in; system colours come from the palette.
QColor ShownColor(TColor AColor);
// A font dialog's choice as the profile keeps it; colour and character set stay AInto's.
void QFontToTFont(const QFont& AFont, TFont& AInto);

// A preview panel: a colour, or a font shown on a background colour.
class TStylePanel : public QFrame
{
    Q_OBJECT
public:
    TStylePanel(QWidget* AParent, const char* AName, const QString& AText = QString());
    TColor Color() const { return FColor; }
    void SetColor(TColor AColor);
    const TFont& Font() const { return FFont; }
    void SetFont(const TFont& AFont);
    // The colour of a font whose own colour is clNone.
    void SetNoneFontColor(TColor AColor);
    std::function<void()> OnClick; // on mouse release

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
    QString FText;
    TColor FColor = 0xFFFFFF;
    TFont FFont;
    TColor FNoneFontColor = 0;
};

class TStyleFr : public QFrame, public ISettingsPage
{
public:
    TStyleFr(TfrmSettings* ADialog, QWidget* AParent);
    QWidget* Widget() override { return this; }
    void LoadPage() override;
    void StorePage() override;
    QString HelpTopic(int) const override { return QStringLiteral("view.htm"); }

    // The style files of the Style folder, by name, sorted; ASelect selected when listed.
    void FillStyleList(const QString& ASelect);
    void FillButtonStyles();
    void ApplyStyleToPage(const QString& AName);
    bool SaveStyleFromPage(const QString& AName);
    void SaveStyleClick();
    void DeleteStyleClick();
    // A colour panel's click: the colour dialog with the profile's custom colours.
    bool PickPanelColor(TStylePanel* APanel);
    bool PickPanelFont(TStylePanel* APanel, bool ANoEffects);
    void SetPlaylistBg(TColor AColor);
    void SetWindowColor(TColor AColor);
    void SelectTheme(const QString& AName);

    TStylePanel* pnPlaylistBg;   // Panel3
    TStylePanel* pnMainFont;     // Panel2
    TStylePanel* pnWindowColor;  // Panel4
    TStylePanel* pnWindowFont;   // Panel5
    TStylePanel* pnCountersFont; // Panel6
    TStylePanel* pnAuxFont;      // Panel7
    TStylePanel* pnSplitter;
    TStylePanel* pnTabs;         // Panel8
    TStylePanel* pnActiveTab;
    QPushButton* btnActiveTabReset;
    TStylePanel* pnLists;        // Panel9
    TStylePanel* pnFrame;        // Panel12
    TStylePanel* pnPlaying;
    TStylePanel* pnPrevTrack;
    TStylePanel* pnCurTrack;
    TStylePanel* pnNextTrack;
    TStylePanel* pnPlayed;
    QPushButton* btnPlayedReset;
    QSpinBox* edTabSize;
    TStylePanel* pnCartFont;     // Panel15
    QLabel* lbSelection;
    TStylePanel* pnSelection;
    QCheckBox* chSelectionSystem;
    QComboBox* cbBtnStyle;
    QComboBox* cbControlsStyle;
    QComboBox* cbIconSet;
    QComboBox* cbPlaylistIcons;
    QComboBox* cbStyle;
    QPushButton* btnSaveStyle;
    QPushButton* btnDeleteStyle;
    QMenu* mnPlaying;
    QMenu* mnPlayed;

private:
    // One stored value: how the page computes it, and how it is written.
    struct TStoreRow
    {
        std::function<QVariant()> Shown;
        std::function<void(const QVariant&)> Write;
        QVariant Loaded;
    };
    void LayOut();
    void ConnectControls();
    void AddStoreRows();
    void AddRow(std::function<QVariant()> AShown, std::function<void(const QVariant&)> AWrite);
    void FillTrackMenu(QMenu* AMenu, TStylePanel* APanel);
    TfrmSettings* FDialog;
    std::vector<TStoreRow> FRows;
};

ISettingsPage* CreateStylePage(TfrmSettings* ADialog, QWidget* AParent);
