#pragma once

// The main window's look from the profile (plmain_appearance.cpp): fonts, colours,
// frames, meters, row heights, transport button styles and the visual style. Main
// thread only.

#include "foundation/com_collections.h"

#include <QString>
#include <cstdint>
#include <functional>

class QRect;
class TForm1;
class TQVPageControl2;

class TMainAppearance
{
public:
    explicit TMainAppearance(TForm1& AForm);

    void UpdateInterfaceFromProfile(bool AUpdateZoneFont);
    void ChangeMainWindowFont(bool AUpdateZones);
    void ChangeZonesFont();
    void SetFormBackColor(uint32_t AValue); // a TColor
    // Tab AIndex of a zone: an AUX player, file explorer or search pane on its page
    // refreshes its colours.
    void UpdateZoneTabColors(int AIndex, TPlaylistTabs* ATabs, TQVPageControl2* APages);
    // The tool bar's jingle buttons: 26 pixels, scaled.
    void ApplyToolbarButtonWidth();
    void FitCounterLabels();
    void LoadButtonStyles(bool AAlignOnly);
    // Reads the current profile's window style and rectangle; answers the style's name.
    QString LoadWindowStyle(QRect& AWindowPos);
    // The image collection in use: 0 the second set, 1 the first (other values keep it).
    int IconSet() const { return FIconSet; }
    // The style name applied (empty or "Windows": Qt's default).
    QString ActiveStyleName() const { return FStyleName; }
    // The style seam: applies a visual style by name (false: unknown or failed). Until the
    // style switching lands, Qt's styles stand for the names.
    std::function<bool(const QString& AName)> OnSetVisualStyle;
    int PlaylistRowHeight() const { return FPlaylistRowHeight; }
    int LogRowHeight() const { return FLogRowHeight; }

private:
    friend class TForm1; // stage 1 notes the style it applied
    TForm1& F;
    QString FStyleName;
    int FIconSet = 0;
    int FPlaylistRowHeight = 0;
    int FLogRowHeight = 0;
};
