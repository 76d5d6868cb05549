#pragma once

// "Jingles list": the files of the ten jingle slots (keys 1..9, 0), the level while a
// jingle plays, and the .lst files that keep a set of ten. Main thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;

// A .lst file: ten lines in slot order, read by byte-order mark (else ANSI); more lines
// are ignored, missing ones leave their slots empty. Throws std::runtime_error.
QStringList ReadJingleList(const QString& AFileName);
// Writes the ten names as UTF-16 with a byte-order mark and CR LF, atomically.
void WriteJingleList(const QString& AFileName, const QStringList& ANames);

class TfrmJinList : public QDialog
{
public:
    explicit TfrmJinList(QWidget* AParent = nullptr);

    // The slots as the rows hold them, row 0 = key "1".
    QStringList Rows() const;
    void SetRows(const QStringList& ANames);
    void SelectRow(int ARow);
    int SelectedRow() const;
    void UpdateButtons(); // the 50 ms timer's work

    void ChooseFile();
    void ClearRow();
    void Listen();
    void LoadList();
    void SaveList();

    QTreeWidget* ListView1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr,
                *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr;
    QSlider* tbVolume = nullptr;
    QLabel* lbVol = nullptr;
    QTimer* Timer1 = nullptr;
    QString LastDir;

    // The file dialogs: AKind 0 a jingle file, 1 a list to load, 2 a list to save; the
    // folder they open in. Empty = the real dialogs.
    static std::function<QString(int AKind, const QString& AFolder)>& FileDialog();
    // The main window's refresh of its jingle buttons (CheckJingles).
    static std::function<void()>& CheckJingles();

protected:
    void done(int AResult) override;

private:
    QString AskFile(int AKind, const QString& AFolder);
};

// The Jingles > "Assign..." command: the dialog, modal.
void ShowJingleListDialog(QWidget* AOwner);
