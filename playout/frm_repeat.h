#pragma once

// The repeat-protection dialog of the track lists ("TrackList Repeat Protection";
// language-file section "TrackListRepeat.Captions"): for artist, track and album
// a switch and a window in minutes, kept in the player settings.

#include <QDialog>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

class TfrmRepeat : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmRepeat(QWidget* parent = nullptr);

    // The interval menu's entries: caption and minutes.
    struct TInterval
    {
        const char* Caption;
        int Minutes;
    };
    static const QList<TInterval>& Intervals();
    // Sets a field to the minutes of interval AIndex, as choosing it from the menu does.
    void ApplyInterval(QSpinBox* AField, int AIndex);

    QCheckBox* cbArtist;
    QCheckBox* cbTrack;
    QCheckBox* cbAlbum;
    QSpinBox* seArtist;
    QSpinBox* seTrack;
    QSpinBox* seAlbum;
    QToolButton* btArtist;
    QToolButton* btTrack;
    QToolButton* btAlbum;
    QLabel* lbArtist; // the window as days and hours; hidden under an hour
    QLabel* lbTrack;
    QLabel* lbAlbum;
    QPushButton* btOK;
    QPushButton* btCancel;
    QMenu* pmIntervals;

    static constexpr int MaxMinutes = 20160; // two weeks

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void btOKClick();
    void DropDownClick(QToolButton* AButton, QSpinBox* AField);

    QSpinBox* FMenuTarget = nullptr;
};

// Shows the dialog modally; true after OK, when the six settings were written back.
// Headless runs do not show it (Cancel is taken). The caller asks for permission.
bool ShowTrackListRepeatDialog(QWidget* AParent = nullptr);
