#pragma once

// Listeners' song requests: the process-wide list, the scheduler's "playrequestedsong"
// rules, and the window "Requested songs" from which the operator moves a request into
// the playlist. Main thread only, except where a method says otherwise.
#include "foundation/qv_utils_thread.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPushButton;
class QTimer;
class QTreeWidget;
struct TPlaylistEntry;

class TSongRequest
{
public:
    struct TRequest
    {
        QString FN;  // the requested file, as resolved by the remote interface
        QString Msg; // the listener's message
        uint64_t TS = 0;
    };
    static constexpr int MaxRequests = 1000;
    enum TAddResult { arAdded, arDuplicate, arFull };

    // Appends a copy of AQ unless a request for the same file (compared exactly: the
    // remote interface resolves the path first) waits already, or MaxRequests wait.
    static TAddResult Add(const TRequest& AQ);
    // True for every text but "playrequestedsong N"; for that, whether a request has
    // waited N minutes or longer (N not a number counts as 0).
    static bool CanPlayRequestedSong(const QString& ACmd);
    // The oldest request at least AAgeMs old, removed from the list (the window is
    // refreshed); empty when none is.
    static QString TakeRequestedSong(int64_t AAgeMs);
    static const QList<TRequest>& Requests();
    static void Clear();
    static void RemoveAt(int AIndex);

    // The clock of the requests' ages (TickCount64 unless a test sets another).
    static int64_t Now();
    static void SetTickSource(std::function<int64_t()> ASource); // empty: TickCount64
};

// Creates the window on first use (no owner) and shows it.
void ShowSongRequestWindow();
// Refills the open window; nothing when none is open.
void RefreshSongRequestWindow();
class TSongRequestFrm;
TSongRequestFrm* SongRequestWindow(); // null when not open

// Binds the list to the scheduler's "playrequestedsong" check. Main thread, at start-up.
void InstallSongRequestHooks();

// The tag read behind the window's rows, run on a worker thread. Tests replace it (to
// block it); empty: ReadTrackInfo with flags 0. Main thread.
using TSongRequestTagReader = std::function<void(const QString& AFile, TPlaylistEntry& AEntry)>;
void SetSongRequestTagReader(TSongRequestTagReader AReader);

class TSongRequestFrm : public QWidget
{
    Q_OBJECT
public:
    TSongRequestFrm();
    ~TSongRequestFrm() override;

    // One row per request in list order; artist and title from the tags, read off the
    // main thread, split from the file name until they come (and when they hold neither).
    void Refill();
    // The "Requested" column again, when the rows still match the list.
    void UpdateAges();
    void ClearClick();
    void ToPlaylistClick();
    void CopySelected();

    QTreeWidget* ListView1 = nullptr;
    QPushButton* RefreshBtn = nullptr;
    QPushButton* ClearBtn = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* ToPlaylistBtn = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    struct TNames
    {
        QString Artist, Title;
    };
    void ReadNames(const QStringList& AFiles);
    void NamesArrived(const QString& AFile, const TNames& ANames);
    TNames NamesOf(const QString& AFile) const;

    QHash<QString, TNames> FNames; // tags read so far, by file
    QHash<QString, bool> FReading; // files whose read is under way
    TLifetimeGuard FGuard;         // the readers' results are bound to it
};
