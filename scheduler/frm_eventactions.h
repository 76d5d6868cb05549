#pragma once

// The event actions dialog: an event's action lines (tracks, commands, comments,
// special entries) as rows that can be added, edited, deleted and reordered.
// Main thread only.

#include <QDialog>
#include <QStringList>

class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class TQVPosSave;

class TEventActionsFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TEventActionsFrm(QWidget* AParent = nullptr);
    ~TEventActionsFrm() override;

    QString MediaFilter; // the open dialog's filter, from the editor

    // One row per non-empty line (CR LF, CR or LF).
    void SetRowsFromText(const QString& AText);
    void AddRow(const QString& ACaption);
    QStringList Rows() const;
    // The rows as an action text: blank rows skipped, CR LF after each row but the list's last.
    QString ActionText() const;

    void AddTracksClick();
    void CommandClick();
    void CommentClick();
    void WizardClick();
    void EditClick();
    void DeleteClick();
    // Moves the selected row to ATo (-1: the last row).
    void MoveSelectedTo(int ATo);

    QListWidget* lActions2;
    QToolButton* BitBtn3; // add
    QToolButton* BitBtn4; // edit
    QToolButton* BitBtn9; // delete
    QMenu* PopupMenu1;
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void done(int AResult) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    TQVPosSave* FPosSave;
};
