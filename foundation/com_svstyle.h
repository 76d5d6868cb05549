#pragma once

// Colour-and-font styles: "Style/<name>.svstyle" in a user folder (the data folder
// in practice), a component text file like the other settings.

#include "foundation/com_collections.h"

class TSVStyle : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(TColor PlaylistBg MEMBER PlaylistBg)
    Q_PROPERTY(TColor PlaylistSelectionColor MEMBER PlaylistSelectionColor)
    Q_PROPERTY(bool SelectionSystem MEMBER SelectionSystem)
    Q_PROPERTY(TFont* MainFont READ GetMainFont)
    Q_PROPERTY(TFont* PlayingFont READ GetPlayingFont)
    Q_PROPERTY(TColor PlayingBackground MEMBER PlayingBackground)
    Q_PROPERTY(TFont* PlayedFont READ GetPlayedFont)
    Q_PROPERTY(TColor PlayedBackground MEMBER PlayedBackground)
    Q_PROPERTY(TColor WindowColor MEMBER WindowColor)
    Q_PROPERTY(TColor SplitterColor MEMBER SplitterColor)
    Q_PROPERTY(TFont* WindowFont READ GetWindowFont)
    Q_PROPERTY(TFont* AuxFont READ GetAuxFont)
    Q_PROPERTY(TFont* CountersFont READ GetCountersFont)
    Q_PROPERTY(TFont* CartWallFont READ GetCartWallFont)
    Q_PROPERTY(TColor TabsColor MEMBER TabsColor)
    Q_PROPERTY(TColor TabsActivePlaylistColor MEMBER TabsActivePlaylistColor)
    Q_PROPERTY(TColor ListsColor MEMBER ListsColor)
    Q_PROPERTY(TColor FrameColor MEMBER FrameColor)
    Q_PROPERTY(QString PlaybackButtonStyle MEMBER PlaybackButtonStyle)
    Q_PROPERTY(QString WindowStyle MEMBER WindowStyle)
    Q_PROPERTY(TColor PrevTrackColor MEMBER PrevTrackColor)
    Q_PROPERTY(TColor CurTrackColor MEMBER CurTrackColor)
    Q_PROPERTY(TColor NextTrackColor MEMBER NextTrackColor)
    Q_PROPERTY(int TabSize MEMBER TabSize)
    Q_PROPERTY(int IconSetIdx MEMBER IconSetIdx)
    Q_PROPERTY(int PlaylistIconSet MEMBER PlaylistIconSet)
    Q_PROPERTY(int SavedDPI MEMBER SavedDPI)
    SV_PROPERTY_DEFAULTS
public:
    // userFolder ends with "/"; the style files lie in its "Style" folder.
    explicit TSVStyle(const QString& userFolder, QObject* parent = nullptr);

    static QString GetFN(const QString& userFolder, const QString& name);
    // A name that stays a plain file name inside the Style folder: not empty, and without
    // "/", "\\" or "..". Read, Save and Delete refuse any other name.
    static bool IsValidName(const QString& name);

    // Restores the file from its backup (a failed restore is raised), loads it and
    // rescales the seven fonts from SavedDPI to the current resolution. False on a
    // stream or syntax error, or for a name that is not valid (nothing is read).
    // A missing file leaves the defaults and gives true.
    bool Read(const QString& name);
    // SavedDPI becomes the current resolution; writes and backs up the file. An
    // error shows "Error saving style file: %s"; the result tells whether it was saved.
    // A name that is not valid writes nothing and gives false.
    bool Save(const QString& name);
    // Deletes the file and its backup; missing files are no error. A name that is not
    // valid deletes nothing.
    void Delete(const QString& name);

    TFont* GetMainFont() const { return MainFont; }
    TFont* GetPlayingFont() const { return PlayingFont; }
    TFont* GetPlayedFont() const { return PlayedFont; }
    TFont* GetWindowFont() const { return WindowFont; }
    TFont* GetAuxFont() const { return AuxFont; }
    TFont* GetCountersFont() const { return CountersFont; }
    TFont* GetCartWallFont() const { return CartWallFont; }

    TColor PlaylistBg = 0;
    TColor PlaylistSelectionColor = 0;
    bool SelectionSystem = false;
    TFont* const MainFont;
    TFont* const PlayingFont;
    TColor PlayingBackground = 0;
    TFont* const PlayedFont;
    TColor PlayedBackground = 0;
    TColor WindowColor = 0;
    TColor SplitterColor = 0;
    TFont* const WindowFont;
    TFont* const AuxFont;
    TFont* const CountersFont;
    TFont* const CartWallFont;
    TColor TabsColor = 0;
    TColor TabsActivePlaylistColor = 0;
    TColor ListsColor = 0;
    TColor FrameColor = 0;
    QString PlaybackButtonStyle;
    QString WindowStyle;
    TColor PrevTrackColor = 0;
    TColor CurTrackColor = 0;
    TColor NextTrackColor = 0;
    int TabSize = 0;
    int IconSetIdx = 0;
    int PlaylistIconSet = 0;
    int SavedDPI = 0;

private:
    QString FUserFolder;
};

// Names of the built-in styles that the program folder ships and every start copies.
inline constexpr const char* BuiltInStyleNames[] = {"Light", "Dark", "Flat", "Black"};

// True for the built-in style names, letter case ignored.
bool IsReservedStyleName(const QString& name);
