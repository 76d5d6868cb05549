#pragma once

// The additional work-zone window: a tab strip with its add button over a page
// container, the zone's tab and add menus, its place kept in the profile's ".notespos"
// file, keys passed to the main window's handlers, and a move guard for users without
// the right to move the interface. Main thread only.

#include "mainwindow/plmain_zones.h"

#include <QPoint>
#include <QWidget>

class QToolButton;
class TPlaylistTabStrip;
class TQVPageControl2;
class TQVPosSave;

class TZoneFrm : public QWidget
{
public:
    explicit TZoneFrm(QWidget* AMainWindow);
    ~TZoneFrm() override; // FormDestroy: the web frames go first

    // The position from the current profile's ".notespos" file (key "SV.ZoneD"), then
    // Translate; the move guard is off meanwhile.
    void Init();
    void Translate();
    void ZoneShow(bool AShow);
    // A sizeable window with ucMoveUI, a fixed one without.
    void ChangeUIUserRights();
    // The close rule: Tag 1 (shutdown) or ucMoveUI, asked with message.
    bool FormCloseQuery();
    // Tests: whether the move guard is active.
    bool MoveGuardEnabled() const { return FEnablePosHandler; }

    int Tag = 0; // 1: the main window closes it at shutdown
    TPlaylistTabStrip* tsZone = nullptr;
    QToolButton* btAdd = nullptr;
    TQVPageControl2* pcZone2 = nullptr;
    TZoneMenus Menus; // pmZone and pmAddPlaylist2
    TQVPosSave* PosSave = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void moveEvent(QMoveEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormClose();
    bool FEnablePosHandler = false;
    bool FRestoring = false; // the guard is putting the window back
    QPoint FGuardPos;
};
