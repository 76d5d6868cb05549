#include "library/fr_search.h"

#include "controls/dm_common.h"
#include "controls/qv_gdipcolor.h"
#include "controls/qvvirtualtrees.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_systemini.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/uac.h"
#include "library/db_sqlite.h"
#include "library/frm_columns.h"
#include "library/qvtagslist.h"
#include "library/sv_panelinks.h"
#include "library/sv_search.h"
#include "library/tagedit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <mutex>
#include <utility>

namespace {

QList<TSearchFr*>& PaneList()
{
    static QList<TSearchFr*> panes;
    return panes;
}

QStringList& DisplayTexts()
{
    static QStringList texts = {QStringLiteral("Select field"),
                                QStringLiteral("(All)"),
                                QStringLiteral("(none)"),
                                QStringLiteral("Folder..."),
                                QStringLiteral("Reading folder..."),
                                QStringLiteral("tracks")};
    return texts;
}

int GItemHeight = 0;

// Rows of the height the profile gives (0: the style's own). Through the delegate rather
// than a style sheet, which would take over the list's palette and so its colour.
class TSearchItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        if (GItemHeight > 0)
            size.setHeight(GItemHeight);
        return size;
    }
};

const char* const KFieldCaptions[SearchFieldCount] = {
    "Title", "Artist", "Album", "Year", "Genre", "Comment", "Duration", "Filename", "Artist/Title", "Intro", "BPM"};
// The file name part of the query parameters for field AField.
QString* FieldParam(TLibraryBuildQueryParams& P, int32_t AField)
{
    switch (AField) {
    case 0:
        return &P.Title;
    case 1:
        return &P.Artist;
    case 2:
        return &P.Album;
    case 3:
        return &P.Year;
    case 4:
        return &P.Genre;
    case 5:
        return &P.Comment;
    case 6:
        return &P.Duration;
    case 7:
        return &P.Filename;
    case 8:
        return &P.ArtistTitle;
    case 9:
        return &P.Intro;
    case 10:
        return &P.BPM;
    default:
        return nullptr;
    }
}

// Reads one row's record on the loader: tags, extra information, length, names.
void LoadRow(const QString& AFN, int64_t ATrackId, TPlaylistEntry& T, bool& ANamedFromFile)
{
    T.Reset();
    T.Filename = AFN;
    // Points the extra information does not set stay "not set".
    T.UnsetPoints();
    try {
        TagManager()->ReadInfo(AFN, T, nullptr, tfWithAddInfo | tfKeepFields, ATrackId);
    } catch (const std::exception&) {
        // No storage set up: the row shows what the file name gives.
    }
    T.Filename = AFN;
    if (TLibraryPaneServices* services = LibraryPaneServices())
        T.Duration = services->TrackDuration(AFN);
    ANamedFromFile = false;
    if (T.Artist.trimmed().isEmpty() && T.Title.trimmed().isEmpty()) {
        SplitArtistTitleFromFileName(AFN, T.Artist, T.Title);
        ANamedFromFile = true;
    }
}

} // namespace

// --- TSearchFr: construction ------------------------------------------------------------

struct TSearchFr::TLoadedRows
{
    std::mutex Lock;
    QList<TSearchResultModel::TLoadedRow> Rows;
    bool Posted = false; // a call to take them is queued
};

TSearchFr::TSearchFr(QWidget* AParent)
    : QWidget(AParent), FTable(std::make_shared<TSearchTempTable>(QStringLiteral("temp_") + RandomUpperCaseText(20))),
      FRowGen(std::make_shared<std::atomic<int32_t>>(0)), FLoaded(std::make_shared<TLoadedRows>()),
      FLifetime(std::make_unique<TLifetimeGuard>())
{
    setObjectName(QStringLiteral("SearchFr"));
    MarkAsFrame(this);
    PaneList().append(this);
    for (const char* c : KFieldCaptions)
        FFieldCaptions.append(QString::fromLatin1(c));

    edFindText = new QLineEdit(this);
    edFindText->setObjectName(QStringLiteral("edFindText"));
    edFindText->setClearButtonEnabled(false);
    btStop = new QPushButton(QStringLiteral("\u2715"), this);
    btStop->setObjectName(QStringLiteral("btStop"));
    btStop->setToolTip(QStringLiteral("Stop search"));
    btStop->setFixedWidth(26);
    btField = new QPushButton(DisplayText(0), this);
    btField->setObjectName(QStringLiteral("btField"));
    btSource = new QPushButton(this);
    btSource->setObjectName(QStringLiteral("btSource"));
    pmField = new QMenu(this);
    pmField->setObjectName(QStringLiteral("pmField"));
    pmSource = new QMenu(this);
    pmSource->setObjectName(QStringLiteral("pmSource"));
    lbTags = new QLabel(QStringLiteral("Tags"), this);
    lbTags->setObjectName(QStringLiteral("lbTags"));
    TagsList1 = new TTagsList(this);
    TagsList1->setObjectName(QStringLiteral("TagsList1"));
    TagsList1->SetAddButtonCaption(QStringLiteral("..."));
    // The cancellation cross where the font has it, else the plain multiplication cross.
    TagsList1->SetDelButtonCaption(QFontMetrics(TagsList1->font()).inFontUcs4(0x1F5D9) ? QStringLiteral("\U0001F5D9")
                                                                                       : QStringLiteral("\u2715"));
    TagsList1->SetReplaceOnSelect(true);
    TagsList1->SetFrameColor(0x808080);
    TagsList1->SetColor(0xF8F8F8);
    TagsList1->ShowButtons(true);

    FLV = new TVirtualTreeSearch(this);
    FLV->setObjectName(QStringLiteral("FLV"));
    FModel = new TSearchResultModel(this);
    FModel->SetSharedGen(FRowGen);
    FModel->OnNeedRow = [this](int32_t AGen, int ARow, int64_t AId, const QString& AFN) {
        NeedRow(AGen, ARow, AId, AFN);
    };
    FLV->setModel(FModel);
    FLV->setRootIsDecorated(false);
    FLV->setUniformRowHeights(true);
    FLV->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FLV->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLV->setDragEnabled(true);
    FLV->setDragDropMode(QAbstractItemView::DragOnly);
    FLV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLV->setSortingEnabled(false);
    FLV->header()->setSectionsClickable(true);
    FLV->header()->setSortIndicatorShown(true);
    FLV->header()->setSortIndicator(-1, Qt::AscendingOrder);
    for (int c = 0; c < SearchColumnCount; ++c) {
        if (SearchColumnWidth(c) > 0)
            FLV->header()->resizeSection(c, SearchColumnWidth(c));
        FLV->header()->setSectionHidden(c, !SearchColumnVisible(c));
    }
    FLV->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    FLV->setContextMenuPolicy(Qt::CustomContextMenu);
    FLV->installEventFilter(this);
    FLV->viewport()->installEventFilter(this);
    edFindText->installEventFilter(this);

    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    tmrSearch = new QTimer(this);
    tmrSearch->setObjectName(QStringLiteral("tmrSearch"));
    tmrSearch->setSingleShot(true);
    tmrSearch->setInterval(170);
    tmrFolderLoad = new QTimer(this);
    tmrFolderLoad->setObjectName(QStringLiteral("tmrFolderLoad"));
    tmrFolderLoad->setInterval(200);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addWidget(edFindText, 1);
    top->addWidget(btStop);
    top->addWidget(btField);
    top->addWidget(btSource);
    auto* tags = new QHBoxLayout;
    tags->setContentsMargins(0, 0, 0, 0);
    tags->addWidget(lbTags);
    tags->addWidget(TagsList1, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(2, 2, 2, 2);
    main->setSpacing(2);
    main->addLayout(top);
    main->addLayout(tags);
    main->addWidget(FLV, 1);
    main->addWidget(lbStatus);

    // The field menu: its order is the field number.
    for (int i = 0; i < SearchFieldCount; ++i) {
        QAction* a = pmField->addAction(FFieldCaptions[i]);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, i] { ChooseField(i); });
    }
    btField->setMenu(pmField);
    btSource->setMenu(pmSource);
    connect(pmSource, &QMenu::aboutToShow, this, [this] { SourceMenu(); });

    // Result tree commands; their shortcuts work from anywhere in the pane.
    auto makeAction = [this](const QString& AText, const QKeySequence& AKey, auto ASlot) {
        auto* a = new QAction(AText, this);
        if (!AKey.isEmpty()) {
            a->setShortcut(AKey);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            QWidget::addAction(a);
        }
        connect(a, &QAction::triggered, this, ASlot);
        FTreeActions.append(a);
    };
    makeAction(QStringLiteral("Add selected track (Num+, Ins)"), {}, [this] { AddSelected(false); });
    makeAction(QStringLiteral("Add selected track to the end of playlist (Num-)"), {}, [this] { AddSelected(true); });
    makeAction(QStringLiteral("Prelisten..."), QKeySequence(Qt::ALT | Qt::Key_R), [this] { PrelistenSelected(); });
    makeAction(QStringLiteral("Open in Cuebench"), {}, [this] { CuebenchSelected(); });
    connect(FLV, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        QMenu menu(this);
        menu.addActions(FTreeActions);
        menu.exec(FLV->viewport()->mapToGlobal(APos));
    });
    connect(FLV->header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Columns..."), this, [this] { ShowColumns(); });
        menu.exec(FLV->header()->mapToGlobal(APos));
    });
    connect(FLV->header(), &QHeaderView::sectionClicked, this, [this](int ACol) { HeaderClicked(ACol); });
    connect(FLV, &QAbstractItemView::doubleClicked, this, [this] { AddFirstSelected(); });
    connect(FLV, &QAbstractItemView::clicked, this, [this](const QModelIndex& AIdx) {
        if (AIdx.column() == scPrelisten || (QApplication::keyboardModifiers() & Qt::AltModifier))
            PrelistenSelected();
    });

    connect(edFindText, &QLineEdit::textChanged, this, [this] { ScheduleSearch(); });
    connect(btStop, &QPushButton::clicked, this, [this] { StopClick(); });
    TagsList1->OnTagsChanged = [this](TTagsList*) { ScheduleSearch(); };
    TagsList1->OnDelButtonClick = [this](TTagsList*) { ClearTags(); };
    connect(tmrSearch, &QTimer::timeout, this, [this] {
        tmrSearch->stop();
        RunSearch();
    });
    connect(tmrFolderLoad, &QTimer::timeout, this, [this] { ListingTick(); });

    FLV->setItemDelegate(new TSearchItemDelegate(FLV));
    UpdateSourceCaption();
}

TSearchFr::~TSearchFr()
{
    // The window's own teardown still lays out the list and the tags: nothing of it
    // may call back into this pane once its destructor has begun.
    FModel->OnNeedRow = nullptr;
    TagsList1->OnTagsChanged = nullptr;
    TagsList1->OnDelButtonClick = nullptr;
    FLifetime->Revoke();
    StopListing();
    PaneList().removeAll(this);
}

const QList<TSearchFr*>& TSearchFr::Panes()
{
    return PaneList();
}

QString TSearchFr::DisplayText(int AIdx)
{
    return DisplayTexts().value(AIdx);
}

void TSearchFr::SetItemHeight(int AHeight)
{
    GItemHeight = AHeight;
    for (TSearchFr* p : PaneList())
        p->FLV->doItemsLayout(); // uniform rows: the first row's height is measured again
}

QString TSearchFr::TempTableName() const
{
    return FTable->Name;
}

// --- Init, translation, colours -----------------------------------------------------------

void TSearchFr::Init(bool ANoTr)
{
    LoadLibraryList();
    if (!ANoTr) {
        Translate();
        btSource->setText(MsgStr(71));
    }
    UpdateColors();
    if (FCurField < 0)
        ChooseField(0);
    SetSearchSortDir(1);
    if (SystemIni() && SystemIni()->ScreenReaderMode)
        btStop->setText(QStringLiteral("Cancel"));
    TagsList1->SetTagsFN(GetTagsListFileName());
    tmrSearch->stop();
    FInitialized = true;
    UpdateSourceCaption();
}

void TSearchFr::Translate()
{
    const TQVMemIniFile ini(GetLangFileName());
    for (int i = 0; i < SearchFieldCount; ++i) {
        FFieldCaptions[i] =
            ini.ReadString(QStringLiteral("FindIndexes"), QStringLiteral("i%1").arg(i + 1), FFieldCaptions[i]);
        pmField->actions()[i]->setText(FFieldCaptions[i]);
    }
    QStringList headers = FModel->Headers();
    for (int i = 0; i < SearchColumnCount; ++i)
        headers[i] = ini.ReadString(QStringLiteral("FindListColumns"), QStringLiteral("c%1").arg(i), headers[i]);
    FModel->SetHeaders(headers);
    QStringList& texts = DisplayTexts();
    for (int i = 0; i < texts.size(); ++i)
        texts[i] = ini.ReadString(QStringLiteral("SearchFrame"), QStringLiteral("s%1").arg(i), texts[i]);
    TranslateForm(this, QStringLiteral("SearchFrame"));
    UpdateFieldCaption();
}

void TSearchFr::UpdateColors()
{
    TColor lists = clWindow;
    TColor text = clWindowText;
    TColor frame = 0x808080;
    if (TProfileStd* profile = MainProfile()) {
        lists = profile->ListsColor;
        text = ListsTextColor(*profile);
        frame = profile->FrameColor;
    }
    const QColor c = ColorToQColor(lists);
    const QColor t = ColorToQColor(text);
    QPalette pal = FLV->palette();
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Text, t);
    FLV->setPalette(pal);
    pal = edFindText->palette();
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Text, t);
    edFindText->setPalette(pal);
    FLV->setFrameShape(QFrame::Box);
    pal = FLV->palette();
    pal.setColor(QPalette::WindowText, ColorToQColor(frame));
    FLV->setPalette(pal);
    FModel->SetBaseColor(lists);
}

void TSearchFr::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    const int h = edFindText->sizeHint().height();
    btStop->setFixedHeight(h);
    btField->setFixedHeight(h);
    btSource->setFixedHeight(h);
}

// --- Properties ------------------------------------------------------------------------

int32_t TSearchFr::LibraryId() const
{
    if (FWantedLibraryId)
        return *FWantedLibraryId;
    return FCurLibrary.Id;
}

void TSearchFr::SetLibraryId(int32_t AValue)
{
    if (AValue == -2) {
        ChooseAllLibraries();
        return;
    }
    SetFolder(QString()); // also turns the folder watch off
    FCurLibrary = {-1, QString()};
    if (!FListLoaded) {
        FWantedLibraryId = AValue; // the library list is still on its way
    } else {
        for (const TLibraryListItem& l : FLibraryList)
            if (l.Id == AValue)
                FCurLibrary = l;
    }
    UpdateSourceCaption();
}

void TSearchFr::SetFieldIdx(int32_t AValue)
{
    FCurField = AValue >= 0 && AValue < SearchFieldCount ? AValue : -1;
    UpdateFieldCaption();
}

int TSearchFr::SortColumn() const
{
    return FSortColumn;
}

void TSearchFr::SetSortColumn(int AValue)
{
    FSortColumn = AValue >= 0 && AValue < SearchColumnCount ? AValue : -1;
    FLV->header()->setSortIndicator(FSortColumn, FSearchSortDir < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSearchFr::SetSearchSortDir(int32_t AValue)
{
    FSearchSortDir = AValue;
    if (AValue == 1 || AValue == -1)
        FLV->header()->setSortIndicator(FSortColumn, AValue < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSearchFr::SetFolder(const QString& AValue)
{
    FFolder = AValue;
    FTempConnectId = -1;
    FCurLibrary = {-1, QString()};
    FWantedLibraryId.reset();
    UpdateSourceCaption();
    btSource->setToolTip(AValue);
    StopListing();
    delete FWatcher;
    FWatcher = nullptr;
    if (!AValue.isEmpty()) {
        FWatcher = new QFileSystemWatcher(this);
        FWatcher->addPath(AValue);
        connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { FolderChanged(); });
    }
}

// --- Captions ---------------------------------------------------------------------------

void TSearchFr::UpdateFieldCaption()
{
    btField->setText(FCurField >= 0 ? FFieldCaptions[FCurField] : DisplayText(0));
    for (int i = 0; i < pmField->actions().size(); ++i)
        pmField->actions()[i]->setChecked(i == FCurField);
}

void TSearchFr::UpdateSourceCaption()
{
    QString caption;
    if (!FFolder.isEmpty()) {
        QString dir = FFolder;
        while (dir.size() > 1 && dir.endsWith(u'/'))
            dir.chop(1);
        caption = MsgStr(70) + u' ' + QFileInfo(dir).fileName();
    } else if (FCurLibrary.Id == -2) {
        caption = DisplayText(1);
    } else if (FCurLibrary.Id == -1) {
        caption = MsgStr(71);
    } else {
        caption = FCurLibrary.Name;
    }
    btSource->setText(caption);
    btSource->setToolTip(FFolder);
}

// --- Library list and source menu ---------------------------------------------------------

void TSearchFr::LoadLibraryList()
{
    const int32_t number = ++FListNumber;
    const TLifetimeToken token(*FLifetime);
    SearchDbWorker().Post([this, token, number] {
        QList<TLibraryListItem> list;
        if (TdmSQLite* db = dmSQLite())
            db->LibraryGetList(list);
        QueueToMainThread(token, [this, number, list] {
            if (number != FListNumber)
                return;
            FListNumber = 0;
            LibraryListLoaded(list);
        });
    });
}

void TSearchFr::LibraryListLoaded(const QList<TLibraryListItem>& AList)
{
    FLibraryList = AList;
    FListLoaded = true;
    if (FWantedLibraryId) {
        const int32_t id = *FWantedLibraryId;
        FWantedLibraryId.reset();
        FCurLibrary = {-1, QString()};
        for (const TLibraryListItem& l : FLibraryList)
            if (l.Id == id)
                FCurLibrary = l;
        UpdateSourceCaption();
    }
    if (pmSource->isVisible())
        SourceMenu();
}

QMenu* TSearchFr::SourceMenu()
{
    pmSource->clear();
    pmSource->addAction(DisplayText(1), this, [this] { ChooseAllLibraries(); });
    pmSource->addSeparator();
    if (FLibraryList.isEmpty()) {
        pmSource->addAction(DisplayText(2))->setEnabled(false);
    } else {
        for (const TLibraryListItem& l : FLibraryList) {
            QAction* a = pmSource->addAction(l.Name, this, [this, id = l.Id] { ChooseLibrary(id); });
            a->setCheckable(true);
            a->setChecked(FFolder.isEmpty() && l.Id == FCurLibrary.Id);
        }
    }
    pmSource->addSeparator();
    pmSource->addAction(DisplayText(3), this, [this] {
        QString folder = FFolder;
        if (BrowseForFolder(folder, this))
            ChooseFolder(folder);
    });
    // The list may have changed since it was last read.
    if (FListNumber == 0)
        LoadLibraryList();
    return pmSource;
}

void TSearchFr::ChooseAllLibraries()
{
    SetFolder(QString());
    FTempConnectId = -1;
    FCurLibrary = {-2, DisplayText(1)};
    UpdateSourceCaption();
}

void TSearchFr::SelectLibrary(int32_t AId)
{
    SetFolder(QString());
    FCurLibrary = {-1, QString()};
    for (const TLibraryListItem& l : FLibraryList)
        if (l.Id == AId)
            FCurLibrary = l;
}

void TSearchFr::ChooseLibrary(int32_t AId)
{
    SelectLibrary(AId);
    UpdateSourceCaption();
    RunSearch();
}

void TSearchFr::ChooseFolder(const QString& AFolder)
{
    SetFolder(AFolder);
    RunSearch();
}

// --- Field, text, labels -----------------------------------------------------------------

void TSearchFr::ChooseField(int32_t AField)
{
    SetFieldIdx(AField);
    SetSortColumn(SearchSortColumnOfField(FCurField));
    ScheduleSearch();
}

void TSearchFr::SetSearchText(const QString& AText)
{
    edFindText->setText(AText);
}

void TSearchFr::StopClick()
{
    edFindText->clear();
    ScheduleSearch();
    if (edFindText->isEnabled() && edFindText->isVisible())
        edFindText->setFocus();
}

void TSearchFr::ClearTags()
{
    TagsList1->SetTagsString(QString());
    ScheduleSearch();
}

void TSearchFr::ScheduleSearch()
{
    const int delay = PlayerIni() && PlayerIni()->SearchDelay > 0 ? PlayerIni()->SearchDelay : 300;
    tmrSearch->stop();
    tmrSearch->setInterval(delay);
    tmrSearch->start();
}

void TSearchFr::HeaderClicked(int ACol)
{
    if (ACol == FSortColumn)
        FSearchSortDir = FSearchSortDir == 1 ? -1 : 1;
    else
        FSearchSortDir = 1;
    SetSortColumn(ACol);
    SetSearchSortDir(FSearchSortDir);
    RunSearch();
}

// --- The search ---------------------------------------------------------------------------

void TSearchFr::RunSearch()
{
    if (!FInitialized)
        return;
    FTotalTracks = 0;
    FModel->Clear();
    FRowGen->store(FModel->Gen());
    FSearchQuery.clear();
    const int32_t number = ++FSearchNumber;
    FPendingSearch = 0;

    const bool folderSource = FCurLibrary.Id == -1;
    if (folderSource) {
        if (FFolder.isEmpty()) {
            ShowStatus(QStringLiteral("%1 %2").arg(0).arg(DisplayText(5)));
            return;
        }
        if (!FListing) {
            StartListing();
            ListingTick();
            return;
        }
    }
    TLibraryBuildQueryParams params;
    params.TempTableName = FTable->Name;
    params.Init();
    params.LibraryId = FCurLibrary.Id;
    if (QString* p = FieldParam(params, FCurField)) {
        // A copy of the worker's own: the field's text is let go inside Qt, whose
        // reference counts the thread checker cannot see.
        const QString text = edFindText->text();
        *p = QString(text.constData(), text.size());
    }
    params.TagsString = TagsList1->TagsString();
    QString orderBy;
    const QString expr = SearchOrderByExpression(FSortColumn);
    params.OrderBy = expr;
    if (!expr.isEmpty()) {
        const TAddInfoStorageType storage = AdditionalInfoStorage();
        orderBy = QStringLiteral("ORDER BY %1 ").arg(expr);
        if (storage == aiAPE || storage == aiSQLite)
            orderBy += QStringLiteral(" COLLATE MyNoCase ");
        orderBy += FSearchSortDir < 0 ? QStringLiteral("DESC") : QStringLiteral("ASC");
    }

    FPendingSearch = number;
    const TLifetimeToken token(*FLifetime);
    std::shared_ptr<TFolderListing> listing = folderSource ? FListing : nullptr;
    std::shared_ptr<TSearchTempTable> table = FTable;
    SearchDbWorker().Post([this, token, number, params, orderBy, listing, table] {
        QList<TLibraryTrack> list;
        QString query;
        int32_t connectId = -1;
        if (TdmSQLite* db = dmSQLite(); db && db->LockCS()) {
            bool ready = true;
            if (listing) {
                TTempTableError error = tteNone;
                ready = EnterTempRows(
                    *db, *table, listing->Gen, [&] { return listing->Rows(); }, {}, error);
                if (error != tteNone && db->PingResult())
                    MyMessageBox(QStringLiteral("An error occurred while processing the file list from a folder (%1)")
                                     .arg(int(error)),
                                 QStringLiteral("Error"), MB_ICONERROR);
            }
            if (ready) {
                query = QStringLiteral("%1 LIMIT %2")
                            .arg(db->LibraryBuildQuery(params) + u' ' + orderBy)
                            .arg(SearchResultLimit);
                db->LibrarySelect(query, list, params);
                connectId = db->ConnectId();
            }
            db->UnlockCS();
        }
        QueueToMainThread(token, [this, number, list, query, connectId] {
            if (number != FSearchNumber)
                return; // a newer search has started
            FSearchQuery = query;
            if (!query.isEmpty() && FCurLibrary.Id == -1)
                FTempConnectId = connectId;
            SearchDone(number, list, connectId);
        });
    });
}

void TSearchFr::SearchDone(int32_t ANumber, const QList<TLibraryTrack>& AList, int32_t)
{
    (void)ANumber;
    FPendingSearch = 0;
    FModel->SetRows(AList);
    FRowGen->store(FModel->Gen());
    FTotalTracks = int32_t(AList.size());
    if (Listing()) {
        ListingTick(); // the rows so far; the listing's count stays in view until it ends
        return;
    }
    ShowStatus(QString::asprintf("%d%s %s", FTotalTracks, FTotalTracks >= SearchResultLimit ? "+" : "",
                                 qPrintable(DisplayText(5))));
}

void TSearchFr::ShowStatus(const QString& AText)
{
    lbStatus->setText(AText);
}

void TSearchFr::NeedRow(int32_t AGen, int ARow, int64_t ATrackId, const QString& AFN)
{
    const TLifetimeToken token(*FLifetime);
    std::shared_ptr<std::atomic<int32_t>> current = FRowGen;
    // The rows shown last are read first: a scroll never waits behind rows left behind.
    std::shared_ptr<TLoadedRows> loaded = FLoaded;
    SearchRowLoader().PostFront([this, token, current, loaded, AGen, ARow, ATrackId, AFN] {
        if (current->load() != AGen || token.Revoked())
            return;
        TSearchResultModel::TLoadedRow row;
        row.Gen = AGen;
        row.Row = ARow;
        LoadRow(AFN, ATrackId, row.T, row.NamedFromFile);
        bool post;
        {
            std::lock_guard lock(loaded->Lock);
            loaded->Rows.append(std::move(row));
            post = !std::exchange(loaded->Posted, true);
        }
        if (post)
            QueueToMainThread(token, [this] { TakeLoadedRows(); });
    });
}

void TSearchFr::TakeLoadedRows()
{
    QList<TSearchResultModel::TLoadedRow> rows;
    {
        std::lock_guard lock(FLoaded->Lock);
        rows.swap(FLoaded->Rows);
        FLoaded->Posted = false;
    }
    FModel->RowsLoaded(rows);
}

// --- Folder listing ------------------------------------------------------------------------

void TSearchFr::StartListing()
{
    StopListing();
    const int32_t gen = FTable->Gen.load();
    FListing = std::make_shared<TFolderListing>(FFolder, gen);
    const TLifetimeToken token(*FLifetime);
    FFolderLoad = new TSearchLoadFolderThrd(
        FListing, FTable, [this, token, gen] { QueueToMainThread(token, [this, gen] { FolderLoaded(gen); }); });
    FFolderLoad->Start();
    tmrFolderLoad->start();
}

void TSearchFr::StopListing()
{
    tmrFolderLoad->stop();
    if (FFolderLoad) {
        // Never waits: the thread leaves its walk at the next file and is freed in the background.
        FFolderLoad->Terminate();
        TerminateThreadInBackground(FFolderLoad, 0);
        FFolderLoad = nullptr;
    }
    if (FListing) {
        FListing.reset();
        FTable->Gen.fetch_add(1); // what older writers still hold is entered nowhere
    }
}

void TSearchFr::FolderLoaded(int32_t AGen)
{
    if (!FListing || FListing->Gen != AGen)
        return; // a listing that was dropped meanwhile
    tmrFolderLoad->stop();
    if (FFolderLoad) {
        TerminateThreadInBackground(FFolderLoad, 0); // it has ended: only freed
        FFolderLoad = nullptr;
    }
    RunSearch();
}

void TSearchFr::FolderChanged()
{
    FTempConnectId = -1;
    StopListing();
}

void TSearchFr::ListingTick()
{
    if (FListing && !FListing->Done())
        ShowStatus(QStringLiteral("%1 %2 %3").arg(DisplayText(4)).arg(FListing->Found()).arg(DisplayText(5)));
}

bool TSearchFr::Listing() const
{
    return FListing && !FListing->Done();
}

int32_t TSearchFr::ListingFound() const
{
    return FListing ? FListing->Found() : 0;
}

// --- Adding, pre-listen, tool ---------------------------------------------------------------

QList<int> TSearchFr::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : FLV->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TSearchFr::SelectedFiles() const
{
    QStringList files;
    for (int r : SelectedRows())
        files.append(FModel->Row(r).FN);
    return files;
}

bool TSearchFr::CanAdd() const
{
    if (!UAC::HasPerm(ucEditPlaylist, true))
        return false;
    if (!FLink || FLink->PlaylistIdx() == -1)
        return false;
    const QWidget* focus = window()->focusWidget();
    return focus && (focus == edFindText || focus == btField || focus == FLV || focus == FLV->viewport());
}

void TSearchFr::AddSelected(bool AtEnd)
{
    const QStringList files = SelectedFiles();
    if (files.isEmpty() || !CanAdd())
        return;
    if (AtEnd)
        FLink->InsertAtPos(files, -1);
    else
        FLink->InsertAfterSelected(files);
}

void TSearchFr::AddFirstSelected()
{
    const QStringList files = SelectedFiles();
    if (files.isEmpty() || !CanAdd())
        return;
    FLink->InsertAfterSelected({files.first()});
}

void TSearchFr::PrelistenSelected()
{
    const QStringList files = SelectedFiles();
    if (files.isEmpty())
        return;
    if (TLibraryPaneServices* services = LibraryPaneServices())
        services->StartPrelisten(files.first(), this);
}

void TSearchFr::CuebenchSelected()
{
    const QStringList files = SelectedFiles();
    if (files.isEmpty())
        return;
    if (TLibraryPaneServices* services = LibraryPaneServices())
        services->LaunchCuebench(files.first());
}

void TSearchFr::ShowColumns()
{
    TColumnsFrm::ShowForm(FLV, this);
}

int32_t TSearchFr::PrelistenGetInitialIndex()
{
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QString TSearchFr::PrelistenGetNextTrack(int32_t ACurIndex)
{
    if (ACurIndex < 0 || ACurIndex >= FModel->rowCount())
        return {};
    const QModelIndex idx = FModel->index(ACurIndex, 0);
    FLV->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FLV->scrollTo(idx);
    return FModel->Row(ACurIndex).FN;
}

// --- Keys ------------------------------------------------------------------------------------

bool TSearchFr::eventFilter(QObject* AObj, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (AObj == edFindText && key->key() == Qt::Key_Escape) {
            StopClick();
            return true;
        }
        if (AObj == FLV) {
            const bool keypad = key->modifiers() & Qt::KeypadModifier;
            if (key->key() == Qt::Key_Insert || (keypad && key->key() == Qt::Key_Plus)) {
                AddSelected(false);
                return true;
            }
            if (keypad && key->key() == Qt::Key_Minus) {
                AddSelected(true);
                return true;
            }
        }
    }
    return QWidget::eventFilter(AObj, AEvent);
}
