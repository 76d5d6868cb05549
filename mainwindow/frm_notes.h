#pragma once

// The track notes window ("Note"): a small always-on-top window with the plain-text
// note of the track that plays, kept in the data folder's Txt folder as UTF-16 with
// a byte-order mark. Created once at start-up, then only shown and hidden. Main
// thread only.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QPlainTextEdit;
class TQVPosSave;

// The note file of an audio file: empty when the file does not exist, else
// "<data folder>Txt/<name without extension, at most 100 bytes of UTF-8>_<16 hex
// digits of the SHA-256 of the cleaned absolute path>.txt".
QString GetCommentFileName(const QString& AFN);

// A note file's text: UTF-16 (either order) or UTF-8 by byte-order mark, else ANSI.
// Throws std::runtime_error for a file that cannot be read or decoded.
QString ReadNoteFile(const QString& AFileName);

class TNotesFrm : public QWidget
{
public:
    explicit TNotesFrm(QWidget* AParent = nullptr);
    ~TNotesFrm() override;

    // Asks for a switch to another note, made by a queued call; ignored in SimpleMode.
    void SetTxFile(const QString& AValue);
    QString TxFile() const { return FTxFile; }
    // The queued switch (public so a test can run it at once).
    void SwitchNote();
    void SaveNote();
    bool SimpleMode() const { return FSimpleMode; }
    void SetSimpleMode(bool AValue);
    // The profile's font and the ".notespos" file of the position store.
    void ApplyProfile(const QFont& AFont, const QString& APosFile);

    QPlainTextEdit* Memo1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr; // "Font..."
    QAction* N3 = nullptr; // "Do not bind to the track"
    TQVPosSave* QVPosSave = nullptr;
    int64_t LastNotesAutoSave = 0;

    // The millisecond clock of the automatic save (TickCount64 unless a test sets one).
    std::function<int64_t()> Clock;
    // The main window's playlist area in global coordinates; empty rectangle: unknown.
    std::function<QRect()> PlaylistAreaRect;
    // The font dialog; empty = the real one.
    std::function<bool(QFont&)> PickFont;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    int64_t Now() const;
    void MemoChanged();

    QString FTxFile, FNewTxFile;
    bool FSimpleMode = false;
    bool FSwitchQueued = false;
};

// The program's one notes window; null before start-up made it.
TNotesFrm* NotesForm();
void SetNotesForm(TNotesFrm* AForm); // not owned
