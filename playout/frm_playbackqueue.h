#pragma once

// The playback-queue window ("Playback queue"): the entries of the main controller's
// queue with their durations and total, reordered by dragging, deleted, cleared and
// paused. One window at a time; it is the controller's only queue-change listener
// while it exists. Main thread only.

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TPlaybackQueue;
class TWindowPosKeeper;

class TPlaybackQueueFrm : public QWidget
{
    Q_OBJECT
public:
    // A top-level window; AOwner (optional) keeps it above the owner and frees it with it.
    explicit TPlaybackQueueFrm(QWidget* AOwner = nullptr);
    ~TPlaybackQueueFrm() override;

    QTreeWidget* ListView1; // columns "N", "Track", "Time"
    QLabel* lbTotalDuration;
    QPushButton* btClear;
    QPushButton* btDelete;
    QPushButton* btClose;
    QCheckBox* chPauseQueue;

    void FillList();
    void btClearClick();
    void btDeleteClick();
    // The selected row dropped on row ATarget.
    void DropOnRow(int ATarget);
    // The close sequence; the window is freed later. Again does nothing.
    void CloseWindow();
    TWindowPosKeeper* PosSave() const { return QVPosSave1.get(); }

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void DoClose();
    TPlaybackQueue* Queue() const;

    std::unique_ptr<TWindowPosKeeper> QVPosSave1; // section "SV.PlaybackQueue" of the profile's ".notespos"
    bool FShown = false;
    bool FClosed = false;
};

// Creates the window once (owned by AOwner when given), shows it and brings it to the front.
void ShowPlaybackQueueWindow(QWidget* AOwner = nullptr);
// The open window, or null.
TPlaybackQueueFrm* PlaybackQueueWindow();
