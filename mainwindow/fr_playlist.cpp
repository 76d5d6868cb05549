// The playlist view: the frame, its controls, profile look, rows and selection
// reporting. The model is in fr_playlist_model.cpp, the tree and cell painting in
// fr_playlist_paint.cpp, search and header sort in fr_playlist_find.cpp, keys and
// mouse in fr_playlist_input.cpp, commands in fr_playlist_cmds.cpp, saving and printing
// in fr_playlist_save.cpp.

#include "mainwindow/fr_playlist.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "foundation/uac.h"
#include "library/sv_taglist.h"
#include "mainwindow/hslutils.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/fr_playlisttree.h"
#include "foundation/sv_services.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// --- Frame -------------------------------------------------------------------------------------

namespace {
// Stays 0 until SetMainWindowHandle is called; while it is 0, PlaylistViewMainWindow asks the
// window services instead.
HWND GMainWnd = 0;
TFolderSearchFn& FolderSearch()
{
    // A local static is built at the first call, so the function works even when it is called from
    // another unit's static initialiser.
    static TFolderSearchFn f;
    return f;
}
} // namespace

void SetPlaylistFolderSearch(TFolderSearchFn AFn)
{
    FolderSearch() = std::move(AFn);
}

// Hands out a copy, so a caller can go on using its function after SetPlaylistFolderSearch has
// replaced the stored one. The copy is empty when none was installed, so test it before calling.
TFolderSearchFn PlaylistFolderSearchFn()
{
    return FolderSearch();
}

// A handle set explicitly wins over the one from the services. The answer is 0 when there is
// neither, so callers must be ready for no window.
HWND PlaylistViewMainWindow()
{
    if (GMainWnd)
        return GMainWnd;
    TMainWindowServices* m = MainWindowServices();
    return m ? m->MainWindowHandle() : 0;
}

namespace {
// Auxiliary players make this view from now on.
const bool GFactoryInstalled = [] {
    // Runs while the program's statics are initialised. The playout code then makes frames through
    // the base class and needs no include of this view.
    SetPlaylistFrameFactory([](QWidget* AParent) -> TPlaylistFrameBase* { return new TPlaylistFr(AParent); });
    return true;
}();
} // namespace

// One set shared by all frames. Its members can be assigned at any time, so they are tested when a
// menu opens and not when the frame is built.
TPlaylistViewTools& PlaylistViewTools()
{
    static TPlaylistViewTools tools;
    return tools;
}

// The order matters: the event handlers and the profile look use FLV and FModel, so the controls
// have to exist before either is set up.
TPlaylistFr::TPlaylistFr(QWidget* AParent) : QWidget(AParent), FPlaylist(std::make_unique<TPlaylist>())
{
    MarkAsFrame(this);
    BuildControls();
    BuildMenu();
    // Until Init binds the playlist's events, the rows follow its changes anyway.
    BindPlaylistEvents();
    UpdateProfileSettings();
    FCurrentStyleSystem = true;
}

// The playlist is a member and is freed before QWidget deletes the child widgets. Its handlers
// capture this frame and reach the tree and model, so they are cut first.
TPlaylistFr::~TPlaylistFr()
{
    FPlaylist->OnPlaylistChange = nullptr;
    FPlaylist->OnRowsInserted = nullptr;
    FPlaylist->OnRowsRemoved = nullptr;
    FPlaylist->OnPlaylistUpdated = nullptr;
    FPlaylist->OnTrackInfoRowsUpdated = nullptr;
    FPlaylist->OnTracksInfoLoaded = nullptr;
    FPlaylist->OnCurrentTrackChanged = nullptr;
    // The controller may be gone already (the window frees it before its pages); whoever
    // removes a page resets the controller first, and the queue drops entries of freed
    // playlists itself.
    FPlaylist->SetPlayback(nullptr);
    // The tree and the model outlive FPlaylist by a moment, as children of the QWidget base.
    // Without a model the tree cannot ask for rows of a playlist that is gone.
    FLV->setModel(nullptr);
}

void TPlaylistFr::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The frame has to stay the direct parent of the tree: ActiveFrame finds the frame through the
    // focused tree's parentWidget.
    FLV = new TPlaylistTreeView(this, this);
    FLV->setObjectName(QStringLiteral("FLV"));
    FModel = new TPlaylistViewModel(this, this);
    // Must come before the header setup and the selection connections below: the header has no
    // sections without a model, and setModel gives the view a new selection model.
    FLV->setModel(FModel);
    FLV->setItemDelegate(new TPlaylistItemDelegate(this, FLV));
    FLV->setRootIsDecorated(false);
    // Lets Qt measure one row and use that height for all, which keeps layout cheap on long lists.
    // Rows of different heights are therefore not possible.
    FLV->setUniformRowHeights(true);
    FLV->setAllColumnsShowFocus(true);
    FLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLV->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    FLV->setAcceptDrops(true);
    FLV->viewport()->setAcceptDrops(true);
    FLV->setDropIndicatorShown(true);
    FLV->setContextMenuPolicy(Qt::CustomContextMenu);
    FLV->InternalDrag = true;
    FLV->OnIntDragAllow = [this](TQVVirtualTree*, bool& AAllow) { OnIntDragAllow(AAllow); };
    // Only the distance between the two rows counts, as DragRelocate moves the whole selected
    // block by it.
    FLV->OnIntDragging = [this](TQVVirtualTree*, const QModelIndex& ASource, const QModelIndex& ATarget) {
        DragRelocate(ASource.row(), ATarget.row());
    };
    FLV->OnIntDragDone = [this](TQVVirtualTree*) { FLV->viewport()->update(); };

    QHeaderView* header = FLV->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setMinimumHeight(ScaleForPPI(27));
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int c = 0; c < PlaylistColumnCount; ++c) {
        // Never narrower than its caption in this font: the widths were chosen for a smaller one.
        header->resizeSection(c, std::max(ScaleForPPI(PlaylistColumnDef(c).Width), header->sectionSizeHint(c)));
        header->setSectionResizeMode(c, QHeaderView::Interactive);
    }
    // Default display order from the column table.
    for (int pos = 0; pos < PlaylistColumnCount; ++pos)
        for (int c = 0; c < PlaylistColumnCount; ++c)
            if (PlaylistColumnDef(c).Position == pos)
                header->moveSection(header->visualIndex(c), pos);
    for (int c = 0; c < PlaylistColumnCount; ++c)
        FLV->setColumnHidden(c, !PlaylistColumnDef(c).Visible);
    layout->addWidget(FLV, 1);

    FHeaderMenu = new QMenu(this);
    QAction* cols = FHeaderMenu->addAction(QStringLiteral("Columns..."));
    cols->setObjectName(QStringLiteral("miColumns"));
    connect(cols, &QAction::triggered, this, [this] { ShowColumnEditor(); });
    connect(header, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        // Looked up each time the menu opens, because the column editor may be installed after
        // this frame was built.
        FHeaderMenu->actions().first()->setEnabled(bool(PlaylistViewTools().ColumnEditor));
        FHeaderMenu->popup(FLV->header()->mapToGlobal(APos));
    });
    // Connected after the default widths and order are in place, so setting those up is not
    // reported as a change of columns.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (OnColumnsChange)
            OnColumnsChange(this);
    });
    // A move changes which column comes first on screen, so the main column is worked out again
    // and the rows repainted before the listener is told.
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        UpdateMainColumn(FLV);
        FLV->viewport()->update();
        if (OnColumnsChange)
            OnColumnsChange(this);
    });
    // Qt's signal does not carry the button, so the left one is passed explicitly.
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int ASection) { HeaderClick(ASection, Qt::LeftButton); });
    // Mouse events of a scroll area arrive at its viewport, so a filter on the header itself would
    // not see them.
    header->viewport()->installEventFilter(this);

    // Search bar.
    pnSearch = new QWidget(this);
    pnSearch->setObjectName(QStringLiteral("pnSearch"));
    auto* sl = new QHBoxLayout(pnSearch);
    sl->setContentsMargins(4, 3, 4, 3);
    edSearch = new QLineEdit(pnSearch);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setClearButtonEnabled(false);
    edSearch->installEventFilter(this);
    auto makeButton = [this](const QString& AName, QStyle::StandardPixmap AIcon) {
        auto* b = new QToolButton(pnSearch);
        b->setObjectName(AName);
        b->setIcon(style()->standardIcon(AIcon));
        b->setAutoRaise(true);
        return b;
    };
    btSearchDown = makeButton(QStringLiteral("btSearchDown"), QStyle::SP_ArrowDown);
    btSearchUp = makeButton(QStringLiteral("btSearchUp"), QStyle::SP_ArrowUp);
    btStopSearch = makeButton(QStringLiteral("btStopSearch"), QStyle::SP_DialogCloseButton);
    lbPlaylistSearch = new QLabel(pnSearch);
    lbPlaylistSearch->setObjectName(QStringLiteral("lbPlaylistSearch"));
    sl->addWidget(edSearch, 2);
    sl->addWidget(btSearchDown);
    sl->addWidget(btSearchUp);
    sl->addWidget(btStopSearch);
    sl->addWidget(lbPlaylistSearch, 1);
    pnSearch->hide();
    layout->addWidget(pnSearch);
    // textEdited fires for typing only; setting the text from code does not start a search, as
    // textChanged would.
    connect(edSearch, &QLineEdit::textEdited, this, [this] { SearchPlaylist(0); });
    connect(btSearchDown, &QToolButton::clicked, this, [this] { SearchPlaylist(2); });
    connect(btSearchUp, &QToolButton::clicked, this, [this] { SearchPlaylist(1); });
    connect(btStopSearch, &QToolButton::clicked, this, [this] { HideSearchPane(); });

    tmrSelChange = new QTimer(this);
    // Each start() begins the 50 ms again, so a burst of changes gives one report. Changes at 0,
    // 20 and 40 ms lead to a single OnSelectionChange at about 90 ms.
    tmrSelChange->setInterval(50);
    tmrSelChange->setSingleShot(true);
    connect(tmrSelChange, &QTimer::timeout, this, [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    });
    // Only set up here; the timer does not run until something starts it.
    tmrStartTime = new QTimer(this);
    tmrStartTime->setInterval(1000);
    connect(tmrStartTime, &QTimer::timeout, this, [this] { StartTimeTick(); });

    // Focus and selection can change separately, and one click often changes both. Both signals go
    // to SelectionChanged, whose timer folds them into one report.
    connect(FLV->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
    connect(FLV->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
    connect(FLV, &QTreeView::doubleClicked, this, [this] {
        if (OnTreeDblClick)
            OnTreeDblClick(this);
    });
    // Some columns act as buttons. The clicked row is not passed on: the handlers work from the
    // frame's own state, which the press has already updated.
    connect(FLV, &QTreeView::clicked, this, [this](const QModelIndex& AIndex) {
        if (!AIndex.isValid())
            return;
        switch (AIndex.column()) {
        case pcInsertStop:
            AddStopCommand();
            break;
        case pcPrelisten:
            ClickPrelisten();
            break;
        case pcDelete:
            DeleteSelected();
            break;
        case pcPlay:
            if (OnPlayColumnClick)
                OnPlayColumnClick(this);
            break;
        default:
            break;
        }
    });
    connect(FLV, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        // Sets the enabled and checked states first, so the menu opens with the rules applied to
        // the present selection.
        PlaylistMenuPopup();
        PlaylistMenu->popup(FLV->viewport()->mapToGlobal(APos));
    });
    // Both are needed: keys go to the tree, while mouse and drop events go to its viewport.
    FLV->installEventFilter(this);
    FLV->viewport()->installEventFilter(this);
}

// Called from the constructor and again from Init. Each handler is assigned, not added, so a
// second call replaces the first and nothing runs twice. A handler added here must also be cleared
// in the destructor.
void TPlaylistFr::BindPlaylistEvents()
{
    FPlaylist->OnPlaylistChange = [this] { PlaylistChanged(); };
    // Insertions pass through the frame because new rows may carry start times. Removals go
    // straight to the model, since taking rows out cannot bring a start time in.
    FPlaylist->OnRowsInserted = [this](int32_t APos, int32_t ACount) { RowsInserted(APos, ACount); };
    FPlaylist->OnRowsRemoved = [this](int32_t APos, int32_t ACount) { FModel->RowsRemoved(APos, ACount); };
    FPlaylist->OnPlaylistUpdated = [this] { FLV->viewport()->update(); };
    FPlaylist->OnTrackInfoRowsUpdated = [this](int32_t AFirst, int32_t ALast) { FModel->RowsChanged(AFirst, ALast); };
    FPlaylist->OnTracksInfoLoaded = [this](TPlaylist*) { TracksInfoLoaded(); };
    FPlaylist->OnCurrentTrackChanged = [this](TPlaylist*) { FLV->viewport()->update(); };
}

// The base class binds the controller before the final rebuild, because that rebuild computes
// start times and UpdateStartTimes does nothing without a controller. The fonts come before the
// row height, which is measured from them.
void TPlaylistFr::Init(TPlayback* AController)
{
    TranslateColumns();
    UpdateMainColumn(FLV);
    if (const TProfileStd* p = MainProfile())
        SetFormFont(this, TFontToQFont(*p->WindowFont), false);
    TPlaylistFrameBase::Init(AController);
    BindPlaylistEvents();
    const TProfileStd* p = MainProfile();
    const QFontMetrics fm(FLV->font());
    // The font height is already in pixels, so only the profile's spacing is scaled. A font of 16
    // pixels with a spacing of 4 gives rows of 20 at normal scale.
    SetDefaultRowHeight(fm.height() + ScaleForPPI(p ? p->PlaylistItemSpacing : 0));
    RebuildNodes(true);
}

// Built afresh at each call, so the controller is null as soon as the playback shutdown begins.
// Without a profile the column type and clock setting keep the defaults of the structure.
TPlaylistCellContext TPlaylistFr::CellContext() const
{
    TPlaylistCellContext ctx;
    ctx.Playback = LiveController();
    if (const TProfileStd* p = MainProfile()) {
        ctx.FnColType = p->FnPlaylistColType;
        ctx.Clock24h = p->ForceClock24h;
    }
    return ctx;
}

QColor TPlaylistFr::FrameColor() const
{
    const TProfileStd* p = MainProfile();
    // clNone in the profile means no colour of its own, and then the palette's base colour is
    // used, as it is without a profile.
    return p && p->PlaylistBg != clNone ? ColorToQColor(p->PlaylistBg) : palette().color(QPalette::Base);
}

void TPlaylistFr::SetDefaultRowHeight(int AHeight)
{
    // Heights under 8 are raised to 8, so a zero or negative setting cannot make the rows vanish.
    FRowHeight = std::max(AHeight, 8);
    // Uniform rows take the height the delegate answers for the first row.
    FLV->doItemsLayout();
}

void TPlaylistFr::TranslateColumns()
{
    const QString lang = GetLangFileName();
    if (!lang.isEmpty() && QFileInfo::exists(lang)) {
        TQVMemIniFile ini(lang);
        for (int c = 0; c < PlaylistColumnCount; ++c) {
            const QString cur = FModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            // The present caption is the default value, so a key absent from the language file
            // leaves that column as it was.
            FModel->SetCaption(c, ini.ReadString(QStringLiteral("PlaylistColumns"), QStringLiteral("c%1").arg(c), cur));
        }
    }
    // Comes after the language file, so the user's field names replace whatever captions the file
    // gave those five columns.
    UpdateCustomColumnCaptions();
    TranslateForm(this, QStringLiteral("Playlist"));
}

// Relies on the five custom columns following one another from pcCustom1. With the names "Mood"
// and a blank, the first column shows "Mood", the second "(user field 2)" and the last "(user
// field 5)".
void TPlaylistFr::UpdateCustomColumnCaptions()
{
    const QStringList names = LoadCustomFieldNames();
    for (int i = 0; i < 5; ++i) {
        const QString name = i < names.size() ? names[i].trimmed() : QString();
        FModel->SetCaption(pcCustom1 + i, name.isEmpty() ? QStringLiteral("(user field %1)").arg(i + 1) : name);
    }
}

void TPlaylistFr::UpdateProfileSettings()
{
    const TProfileStd* p = MainProfile();
    // Without a profile only the two colours are set, from the palette; fonts, icon set and grid
    // ground stay as they are.
    if (!p) {
        FSelectionColor = palette().color(QPalette::Highlight);
        FHoverColor = ColorToQColor(LightenColor(TagTColor(FSelectionColor), 0.2));
        return;
    }
    FLV->setFont(TFontToQFont(*p->MainFont));
    FLV->header()->setFont(TFontToQFont(*p->WindowFont));
    // Grid lines: the view draws none of its own; its ground in the frame colour shows
    // between the rows. A palette, not a style sheet: a style sheet would cut the header
    // and scroll bars off the window's palette.
    QPalette pal = FLV->palette();
    pal.setColor(QPalette::Base, FrameColor());
    FLV->setPalette(pal);
    FLV->header()->setMinimumHeight(ScaleForPPI(27));
    // The profile's numbers are not the view's: 0 selects set 2 and 1 selects set 1. Another value
    // leaves the set chosen before.
    if (p->PlaylistIconSet == 0)
        FIconSet = 2;
    else if (p->PlaylistIconSet == 1)
        FIconSet = 1;
    const bool system = p->SelectionSystem;
    TColor sel = system ? TagTColor(palette().color(QPalette::Highlight)) : p->SelectionColor;
    FSelectionColor = ColorToQColor(sel);
    FHoverColor = ColorToQColor(LightenColor(sel, 0.2));
    FCurrentStyleSystem = system;
    FLV->viewport()->update();
}

// Unlike SetDefaultRowHeight, this also forces a rebuild, which updates start times and duplicate
// marks too.
void TPlaylistFr::SetRowHeight(int32_t AHeight)
{
    SetDefaultRowHeight(AHeight);
    RebuildNodes(true);
}

void TPlaylistFr::RepaintView()
{
    FLV->viewport()->update();
}

// --- Rows --------------------------------------------------------------------------------------

void TPlaylistFr::RebuildNodes(bool AForce)
{
    // A model reset sends the view back to the top, so the position is kept and put back. If the
    // list has become shorter, the scroll bar limits the value to its range.
    const int scroll = FLV->verticalScrollBar()->value();
    FModel->Rebuild(FPlaylist->Count(), AForce);
    FLV->verticalScrollBar()->setValue(scroll);
    UpdateStartTimes();
    UpdateDuplicateDisplay();
}

void TPlaylistFr::PlaylistChanged()
{
    // Not forced, so the model decides from the count whether a repaint is enough. The selection
    // is reported afterwards because a reset clears it.
    RebuildNodes(false);
    SelectionChanged();
}

// Start times add up durations, which are known only now. Setting the missing-file option to its
// present value repeats the check for the items just loaded.
void TPlaylistFr::TracksInfoLoaded()
{
    UpdateStartTimes();
    SetShowNonExistent(FShowNonExistent);
}

TPlayback* TPlaylistFr::LiveController() const
{
    return IsPlaybackShutdown() ? nullptr : Controller();
}

// A paused playlist counts as playing. Playback of another playlist does not, even when this one
// is on screen.
bool TPlaylistFr::IsCurrentPlaylistPlaying() const
{
    TPlayback* c = LiveController();
    if (!c || c->CurrentPlaylist() != FPlaylist.get())
        return false;
    const TPlaybackState s = c->PlaybackState();
    return s == psPlay || s == psPause;
}

void TPlaylistFr::RowsInserted(int32_t APos, int32_t ACount)
{
    // The model takes the rows first. The loop then looks only at the new ones and stops at the
    // first that carries a start time: 3 rows put in at 10 cost at most a look at rows 10 to 12,
    // however long the list is. A list already marked unclean is not looked at.
    FModel->RowsInserted(APos, ACount);
    for (int32_t i = APos; FStartTimesClean && i < APos + ACount && i < FPlaylist->Count(); ++i) {
        const TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        FStartTimesClean = item->StartTime == -1 && !item->KeepStartTime && item->TempStartTime == -1;
    }
}

// While this playlist plays, times run from the current track. Otherwise they run from the first
// item with a chosen start time (TempStartTime), or there are none. Without a live controller
// nothing changes, not even the stored times.
void TPlaylistFr::UpdateStartTimes()
{
    TPlayback* c = LiveController();
    if (!c)
        return;
    if (IsCurrentPlaylistPlaying()) {
        // The controller is about to write start times, so the first call after playback stops has
        // to walk the list again.
        FStartTimesClean = false;
        c->UpdateStartTime(FPlaylist.get(), FPlaylist->CurrentTrackIndex(), false);
        return;
    }
    // Removals and reorders keep a clean list clean; inserted rows were looked at as they came.
    if (FStartTimesClean && FStartTimesGeneration == FPlaylist->StartTimesGeneration())
        return;
    // Clears the stored times up to and including the first chosen one. With a chosen time at
    // index 2 of 5, items 0 to 2 are cleared and the controller goes on from 2. With none, the
    // whole list is cleared and counts as clean.
    int32_t found = -1;
    for (int32_t i = 0; i < FPlaylist->Count(); ++i) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        item->KeepStartTime = false;
        item->StartTime = -1;
        if (item->TempStartTime != -1) {
            found = i;
            break;
        }
    }
    FStartTimesClean = found < 0;
    if (found >= 0)
        c->UpdateStartTime(FPlaylist.get(), found, true);
    // Read last, so any change to the counter made during this walk is included and does not cause
    // another walk.
    FStartTimesGeneration = FPlaylist->StartTimesGeneration();
}

// Also runs at each rebuild, so the marks follow inserted, removed and reordered items.
void TPlaylistFr::UpdateDuplicateDisplay()
{
    if (FShowDuplicates)
        FDuplicates.Mark(*FPlaylist);
    else
        FDuplicates.Clear(*FPlaylist);
    FLV->viewport()->update();
}

void TPlaylistFr::SetShowDuplicates(bool AValue)
{
    FShowDuplicates = AValue;
    FDuplicates.Clear(*FPlaylist); // every name is looked at again
    UpdateDuplicateDisplay();
}

void TPlaylistFr::SetShowNonExistent(bool AValue)
{
    FShowNonExistent = AValue;
    // Goes up at every call, on or off, so the result of an earlier check can be told from the
    // current one.
    ++FExistenceGeneration;
    if (AValue && UseAsyncExistenceCheck()) {
        CheckExistenceAsync(); // a long list is checked off the main thread
        return;
    }
    // Turning the option off always comes here, as removing a flag needs no disk access. Turning
    // it on comes here only for lists that need no background check.
    const int32_t n = FPlaylist->Count();
    for (int32_t i = 0; i < n; ++i) {
        TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        if (!AValue) {
            item->ItemFlags.setFlag(ifNonExistent, false);
        } else if (!IsSpecialItem(item->FN) && !QFileInfo::exists(item->FN)) {
            item->ItemFlags |= ifNonExistent;
            // Start times skip a missing file.
            item->T.Duration = 0;
        }
    }
    FLV->viewport()->update();
}

// Starts the timer instead of calling the listener. While FPauseSelChange is set nothing is
// queued, so whoever pauses has to call this again afterwards if the change should be reported.
void TPlaylistFr::SelectionChanged()
{
    if (!FPauseSelChange)
        tmrSelChange->start();
}

// The focused row need not be a selected one. Gives -1 when no row has the focus.
int32_t TPlaylistFr::FocusedNode() const
{
    const QModelIndex i = FLV->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

namespace {

// The selection's row spans in playlist order, overlaps merged.
QList<QPair<int32_t, int32_t>> SelectedSpans(const QItemSelectionModel* ASel)
{
    // Qt keeps the selection as ranges in the order they were made, and they may overlap. Working
    // on ranges keeps this fast when a huge list is wholly selected: it is one range, not
    // thousands of rows.
    QList<QPair<int32_t, int32_t>> spans;
    for (const QItemSelectionRange& r : ASel->selection())
        spans.append({r.top(), r.bottom()});
    std::sort(spans.begin(), spans.end());
    QList<QPair<int32_t, int32_t>> merged;
    for (const auto& s : spans) {
        // The + 1 also joins ranges that only touch. Ranges 5-7, 1-2 and 3-4 are sorted to 1-2,
        // 3-4, 5-7 and become the single span 1-7, so no row is visited twice.
        if (!merged.isEmpty() && s.first <= merged.last().second + 1)
            merged.last().second = std::max(merged.last().second, s.second);
        else
            merged.append(s);
    }
    return merged;
}

} // namespace

int32_t TPlaylistFr::SelectedCount() const
{
    // Both ends belong to a span, hence the + 1: rows 3 to 5 count as 3.
    int32_t n = 0;
    for (const auto& s : SelectedSpans(FLV->selectionModel()))
        n += s.second - s.first + 1;
    return n;
}

// AProc returns false to stop early. The spans are taken before the first call, so AProc may
// change the selection; if it removes rows, though, the later row numbers no longer point at the
// same items.
void TPlaylistFr::ForEachSelected(const std::function<bool(int32_t)>& AProc) const
{
    for (const auto& s : SelectedSpans(FLV->selectionModel()))
        for (int32_t row = s.first; row <= s.second; ++row)
            if (!AProc(row))
                return;
}

QList<int32_t> TPlaylistFr::SelectedRows() const
{
    QList<int32_t> rows;
    for (const auto& s : SelectedSpans(FLV->selectionModel()))
        for (int32_t row = s.first; row <= s.second; ++row)
            rows.append(row);
    return rows;
}

// Topmost selected row in playlist order, not the one clicked first; -1 with no selection.
int32_t TPlaylistFr::FirstSelected() const
{
    const auto spans = SelectedSpans(FLV->selectionModel());
    return spans.isEmpty() ? -1 : spans.first().first;
}

void TPlaylistFr::ClearSelection()
{
    FLV->selectionModel()->clearSelection();
}

// Adds the row to the selection and leaves the others selected. A row outside the list is ignored.
void TPlaylistFr::SelectNode(int32_t ANode)
{
    if (ANode >= 0 && ANode < FModel->rowCount())
        FLV->selectionModel()->select(FModel->index(ANode, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TPlaylistFr::FocusNode(int32_t ANode)
{
    // NoUpdate moves the focus alone; other flags would select or deselect rows along with it.
    if (ANode >= 0 && ANode < FModel->rowCount())
        FLV->selectionModel()->setCurrentIndex(FModel->index(ANode, 0), QItemSelectionModel::NoUpdate);
}

void TPlaylistFr::ScrollIntoView(int32_t ANode, bool ACenter)
{
    if (ANode >= 0 && ANode < FModel->rowCount())
        FLV->scrollTo(FModel->index(ANode, 0),
                      ACenter ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

// Does not clear the earlier selection. For a single selected row call ClearSelection first, as
// PrelistenGetNextTrack does.
void TPlaylistFr::SelectIndex(int32_t AIndex, bool AFocus)
{
    if (AIndex < 0)
        return;
    SelectNode(AIndex);
    if (AFocus)
        FocusNode(AIndex);
}

void TPlaylistFr::SelectAll()
{
    // With no rows the last index would be -1, which gives no valid range.
    if (FModel->rowCount() == 0)
        return;
    // A single range covers the whole list, so the cost does not grow with the number of rows
    // here.
    FLV->selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, 0)),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Works only while the player has this playlist as its current one. Of several selected rows the
// first is taken, and nothing happens when that item cannot be played.
void TPlaylistFr::SetCurrentTrack()
{
    IPlaylistPlayback* p = FPlaylist->Playback();
    if (!p || p->CurrentPlaylist() != FPlaylist.get())
        return;
    const int32_t first = FirstSelected();
    TPlaylistItem* item = first >= 0 ? FPlaylist->GetPlaylistItem(first) : nullptr;
    if (item && item->Playable())
        FPlaylist->SetCurrentTrack(item);
}

// Governs the user's mouse only: with false, columns can be neither dragged nor resized by hand,
// while code can still set widths and order.
void TPlaylistFr::SetAllowLayoutModify(bool AValue)
{
    FAllowLayoutModify = AValue;
    FLV->header()->setSectionsMovable(AValue);
    for (int c = 0; c < PlaylistColumnCount; ++c)
        FLV->header()->setSectionResizeMode(c, AValue ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void TPlaylistFr::SetAllowDragTracks(bool AValue)
{
    FAllowDragTracks = AValue;
    FLV->InternalDrag = AValue;
}

void TPlaylistFr::SaveColumns(TMyColumns* ACols) const
{
    SaveTreeColumns(FLV, ACols);
}

void TPlaylistFr::RestoreColumns(TMyColumns* ACols)
{
    RestoreTreeColumns(FLV, ACols);
    // The restored order may put another column first, so the main column is worked out again.
    UpdateMainColumn(FLV);
}

void TPlaylistFr::SetColumnVisible(int32_t AColumn, bool AVisible)
{
    FLV->setColumnHidden(AColumn, !AVisible);
}

// --- Pre-listen ---------------------------------------------------------------------------------

QString TPlaylistFr::PrelistenGetNextTrack(int32_t AIndex)
{
    // An index past either end gives an empty name, which tells the caller there is no such track.
    // Otherwise the selection and focus move to the track, so the list shows what is being heard.
    if (AIndex < 0 || AIndex >= FPlaylist->Count())
        return QString();
    ClearSelection();
    SelectIndex(AIndex, true);
    return FPlaylist->GetPlaylistItem(AIndex)->FN;
}

int32_t TPlaylistFr::PrelistenGetInitialIndex()
{
    return FirstSelected();
}

// --- Class-level ------------------------------------------------------------------------------------

TPlaylistFr* TPlaylistFr::GetFrame(const TPlaylist* APlaylist)
{
    // Throws when no frame shows APlaylist and never returns null. The cast skips frames that are
    // not of this class.
    for (TPlaylistFrameBase* f : TPlaylistFrameBase::Frames())
        if (auto* fr = dynamic_cast<TPlaylistFr*>(f); fr && fr->Playlist() == APlaylist)
            return fr;
    throw std::runtime_error("Playlist frame not found.");
}

void TPlaylistFr::ProcessAllFrames(const TProcessFrameCallback& ACallback)
{
    // Walks a copy of the list, so a callback may create or close its own frame. It must not free
    // a frame still to come, as the copy would keep that pointer.
    const QList<TPlaylistFrameBase*> frames = TPlaylistFrameBase::Frames();
    for (TPlaylistFrameBase* f : frames)
        if (auto* fr = dynamic_cast<TPlaylistFr*>(f))
            ACallback(fr);
}

// Reaches the frames that exist now; one made later takes its height from the profile in Init.
void TPlaylistFr::SetItemHeight(int AHeight)
{
    ProcessAllFrames([AHeight](TPlaylistFr* AFrame) { AFrame->SetRowHeight(AHeight); });
}

bool TPlaylistFr::ActiveControlIsPlaylist()
{
    return ActiveFrame() != nullptr;
}

TPlaylistFr* TPlaylistFr::ActiveFrame()
{
    // The focus has to be on the tree itself. While the user types in the search bar there is no
    // active frame, so commands meant for the list find none.
    QWidget* w = QApplication::focusWidget();
    auto* tree = qobject_cast<TVirtualTreePlaylist*>(w);
    if (!tree)
        return nullptr;
    return dynamic_cast<TPlaylistFr*>(tree->parentWidget());
}

// Passing 0 goes back to the handle from the window services.
void TPlaylistFr::SetMainWindowHandle(HWND AWnd)
{
    GMainWnd = AWnd;
}
