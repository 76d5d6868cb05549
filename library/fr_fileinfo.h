#pragma once

// The track-information pane: the cover, the tags, the labels, the file name and an
// information line of the focused playlist item, with editing and saving of the tags.
// Main thread only.
//
// Reads run on TGetTagInfoThrd (at most five at once), Save reads and writes on
// SaveWorker, and the cover goes to the picture helper from CoverWorker, so the main
// thread never waits for a file or the helper. The fields belong to exactly one file
// (ShownFile): while a read of another file is pending they are read-only and Save is
// off, so edits of one file never land in another.
//
// Boundaries (library/sv_panelinks.h): the player control through PlayerLink (the
// focused or indexed item, the track lists, the playlist's track-information reload),
// the playing network stream through LibraryPaneServices.
#include "foundation/basetype.h"
#include "platform/sys/sys_thread.h"
#include "platform/wnd/wnd_types.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TFileInfoFr;
class THelperProcess;
class TLibraryPlayerLink;
class TLifetimeGuard;
class TLifetimeToken;
class TMessageWindow;
class TTagsList;
struct TWMCopyData;

// The largest cover the pane decodes, in megabytes of image memory.
constexpr int CoverAllocationLimitMb = 64;

// Reads one file's tags, extra information, cover and audio text.
class TGetTagInfoThrd : public TThread
{
public:
    TGetTagInfoThrd(int32_t ATagID, TFileInfoFr* AFrame, const QString& AFile);
    ~TGetTagInfoThrd() override;

    // The throttle's count of readers (any thread; the pane resets it after 2000 ms
    // without a start, so it may differ from the truth), and when the last one started.
    static std::atomic<int32_t>& Running();
    static std::atomic<int64_t>& LastStart();
    // Tests and shutdown: waits until no reader thread is alive; false on time-out.
    static bool WaitAllDone(int ATimeoutMs);

protected:
    void Execute() override;

private:
    QString FFileInfo;
    QByteArray FPictureStream;
    int32_t FTagId;
    TFileInfoFr* FFrame; // reached only through FToken
    std::unique_ptr<TLifetimeToken> FToken;
    TPlaylistEntry FT;
    QString FFile;
};

class TFileInfoFr : public QWidget
{
    Q_OBJECT
public:
    explicit TFileInfoFr(QWidget* AParent = nullptr);
    ~TFileInfoFr() override;

    void Initialize();
    void UpdateTagEdit(bool AForce, int32_t AIdx, bool ASkipTrackList);
    void UpdateHeight();
    void SetFieldColor(TColor AColor);

    TLibraryPlayerLink* PlayerLink() const { return FLink; }
    void SetPlayerLink(TLibraryPlayerLink* ALink) { FLink = ALink; }

    // --- Commands ----------------------------------------------------------------------
    void SaveClick();
    void DiscardClick();
    void ExtractArtistTitle();
    void OpenFileLocation();
    void CoverClick();

    // --- For the tests and the main window ------------------------------------------------
    QLineEdit* ArtistEdit() const { return artist; }
    QLineEdit* TitleEdit() const { return title; }
    QLineEdit* AlbumEdit() const { return album; }
    QLineEdit* YearEdit() const { return year; }
    QComboBox* GenreEdit() const { return ComboBox1; }
    QLineEdit* CommentEdit() const { return comm; }
    QLineEdit* FileNameField() const { return lbTagFileName; }
    TTagsList* TagsList() const { return TagsList1; }
    QLabel* InfoLabel() const { return mpinfo; }
    QPushButton* SaveButton() const { return btSaveTag2; }
    QPushButton* DiscardButton() const { return btDiscard; }
    QWidget* CoverBox() const { return PaintBox1; }
    const QImage& ScaledCover() const { return FPictureBmp; }
    QByteArray CoverBytes() const { return FImgStream; }
    int32_t TagId() const { return FTagId; }
    int32_t ImageId() const { return FImageId; }
    QString ShownFile() const { return FShownFile; }
    THelperProcess* Helper() const { return FHelper.get(); }
    HWND Handle() const;
    bool ReadPending() const; // the fields wait for a read of another file
    static bool EditsPending();
    static QString GetInfoFileName();
    // Tests: reset the module-wide state between panes; wait for saves and cover hand-offs.
    static void ResetModuleState();
    static bool WaitWorkersIdle(int ATimeoutMs);

    // The reader's result, on the main thread.
    void ReadDone(int32_t ATagId, const QString& AFile, const TPlaylistEntry& T, const QString& AInfo,
                  const QByteArray& APicture);

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
    bool eventFilter(QObject* AObj, QEvent* AEvent) override;

private:
    friend class TGetTagInfoThrd;
    void ClearInfo();
    void ShowTagInfo(const TPlaylistEntry& T, const QString& AInfo, QByteArray APicture, const QString& AFile);
    void FillFields(const TPlaylistEntry& T, const QString& AInfo);
    void FitInfoLabelFont();
    void ArrangeControls();
    void SetFieldsEditable(bool AValue);
    void EditChanged();
    void ShowButtons(bool AShow);
    void ResizePicture();
    void SendPictureForResize();
    void ReceiveResizedPicture(const TWMCopyData& AMessage);
    LRESULT WndProc(UINT AMsg, WPARAM wParam, LPARAM lParam, bool& AHandled);
    void StartRead(bool AForce, int32_t AIdx, bool ASkipTrackList);

    std::shared_ptr<THelperProcess> FHelper;
    QByteArray FImgStream;
    int32_t FImageId = 0;
    int32_t FTagId = 0;
    TLibraryPlayerLink* FLink = nullptr;
    QImage FPictureBmp;
    int32_t FTrackIdx = -1;
    QString FShownFile;   // the file whose values the fields show
    QString FReadingFile; // the file of the read under way
    bool FFilling = false;

    QWidget* PaintBox1;
    QGridLayout* GP;
    QWidget* FGrid;
    QLineEdit* artist;
    QLineEdit* title;
    QLineEdit* album;
    QLineEdit* year;
    QComboBox* ComboBox1;
    QLineEdit* comm;
    TTagsList* TagsList1;
    QLineEdit* lbTagFileName;
    QLabel* mpinfo;
    QList<QLabel*> FLabels;
    QPushButton* btSaveTag2;
    QPushButton* btDiscard;
    QMenu* FMenu;
    QTimer* FRetryTimer; // a read held back by the throttle
    int32_t FRetryIdx = -1;
    bool FRetrySkipTrackList = false;
    std::unique_ptr<TMessageWindow> FWnd;
    std::unique_ptr<TLifetimeGuard> FLifetime;
};
