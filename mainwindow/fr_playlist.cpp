// The playlist view: its model, tree, cell painting, search bar, selection reporting,
// header sort and profile look. Commands are in fr_playlist_cmds.cpp, saving and
// printing in fr_playlist_save.cpp.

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
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

TTagColors& TagList()
{
    static TTagColors list;
    return list;
}

TProfileStd* Profile()
{
    return MainProfile();
}

int ScaledFontPixels(const TFont& AFont)
{
    const TProfileStd* p = Profile();
    int h = std::abs(AFont.Height);
    if (h == 0)
        return 0;
    if (p && p->SavedDPI > 0)
        h = MulDiv(h, GetSettingsPPI(), p->SavedDPI);
    return h;
}

void ApplyStyles(QFont& AFont, TFont::TFontStyles AStyles, bool AAdd)
{
    if (!AAdd) {
        AFont.setBold(false);
        AFont.setItalic(false);
        AFont.setUnderline(false);
        AFont.setStrikeOut(false);
    }
    if (AStyles & fsBold)
        AFont.setBold(true);
    if (AStyles & fsItalic)
        AFont.setItalic(true);
    if (AStyles & fsUnderline)
        AFont.setUnderline(true);
    if (AStyles & fsStrikeOut)
        AFont.setStrikeOut(true);
}

QPainterPath StarPath(const QRectF& ARect)
{
    QPainterPath path;
    const QPointF c = ARect.center();
    const double ro = std::min(ARect.width(), ARect.height()) / 2.0;
    const double ri = ro * 0.45;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5;
        const double r = i % 2 == 0 ? ro : ri;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

// One image of the row image sets, drawn at 16 x 16: set 2 coloured, set 1 in greys.
QPixmap MakeImage(int ASet, int AIndex)
{
    const int s = 16;
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const bool mono = ASet == 1;
    auto col = [mono](int r, int g, int b) {
        const int grey = (r * 30 + g * 59 + b * 11) / 100;
        return mono ? QColor(grey, grey, grey) : QColor(r, g, b);
    };
    const QColor note = col(40, 90, 170);
    const QColor played = col(150, 150, 150);
    const QColor sched = col(210, 120, 20);
    auto drawNote = [&](const QColor& c) {
        p.setPen(QPen(c, 1.6));
        p.setBrush(c);
        p.drawEllipse(QRectF(3, 10, 5, 4));
        p.drawLine(QPointF(7.6, 12), QPointF(7.6, 2.5));
        p.drawLine(QPointF(7.6, 2.5), QPointF(12, 4.5));
    };
    auto drawClock = [&](const QColor& c) {
        p.setPen(QPen(c, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(6.5, 6.5, 8.5, 8.5));
        p.drawLine(QPointF(10.75, 8), QPointF(10.75, 10.75));
        p.drawLine(QPointF(10.75, 10.75), QPointF(12.8, 10.75));
    };
    switch (AIndex) {
    case piTrack:
        drawNote(note);
        break;
    case piTrackPlayed:
        drawNote(played);
        p.setPen(QPen(col(40, 150, 60), 1.8));
        p.drawLine(QPointF(9, 11), QPointF(11, 13.5));
        p.drawLine(QPointF(11, 13.5), QPointF(15, 8));
        break;
    case piScheduled:
        drawNote(note);
        drawClock(sched);
        break;
    case piScheduledPlayed:
        drawNote(played);
        drawClock(played);
        break;
    case piPrelisten:
        // Mid tones, readable on light and dark rows alike.
        p.setPen(QPen(col(70, 130, 200), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3, 3, 10, 10), 0, 180 * 16);
        p.setBrush(col(70, 130, 200));
        p.drawRect(QRectF(2.5, 8, 3, 5));
        p.drawRect(QRectF(10.5, 8, 3, 5));
        break;
    case piDelete:
        p.setPen(QPen(col(200, 30, 30), 2.2));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case piPlay: {
        p.setPen(Qt::NoPen);
        p.setBrush(col(30, 150, 50));
        QPolygonF tri;
        tri << QPointF(4, 3) << QPointF(13, 8) << QPointF(4, 13);
        p.drawPolygon(tri);
        break;
    }
    case piAddStop:
        p.setPen(Qt::NoPen);
        p.setBrush(col(200, 30, 30));
        p.drawRect(QRectF(4, 4, 8, 8));
        break;
    case piComment:
        p.setPen(QPen(col(110, 110, 110), 1.2));
        p.setBrush(col(250, 240, 170));
        p.drawRoundedRect(QRectF(2, 3, 12, 9), 2, 2);
        p.drawLine(QPointF(5, 6), QPointF(11, 6));
        p.drawLine(QPointF(5, 9), QPointF(9, 9));
        break;
    default:
        break;
    }
    return pm;
}

} // namespace

const QPixmap& PlaylistImage(int ASet, int AIndex)
{
    static QPixmap sets[2][9];
    static bool made = false;
    if (!made) {
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 9; ++i)
                sets[s][i] = MakeImage(s + 1, i);
        made = true;
    }
    return sets[ASet == 1 ? 0 : 1][std::clamp(AIndex, 0, 8)];
}

// --- Rating stars -------------------------------------------------------------------------

namespace {

QFont StarFont(const QFont& AFont)
{
    QFont f = AFont;
    if (f.pixelSize() > 0)
        f.setPixelSize(f.pixelSize() + 3);
    else
        f.setPointSizeF(f.pointSizeF() + 2);
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    return f;
}

// One star's cell: about the advance of a star glyph in the star font.
int StarSize(const QFont& AFont)
{
    const QFontMetrics fm(StarFont(AFont));
    return std::max(6, fm.height() * 3 / 4);
}

} // namespace

int RatingStarsWidth(const QFont& AFont)
{
    return 5 * StarSize(AFont);
}

void PaintRatingStars(QPainter& APainter, const QRect& ARect, int ARating, const QFont& AFont, const QColor& AColor)
{
    if (ARating <= 0)
        return;
    const int star = StarSize(AFont);
    if (ARect.width() < 5 * star) {
        APainter.setFont(AFont);
        APainter.setPen(AColor);
        APainter.drawText(ARect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::number(ARating));
        return;
    }
    QPainterPath stars;
    const int top = ARect.top() + (ARect.height() - star) / 2;
    for (int i = 0; i < 5; ++i)
        stars.addPath(StarPath(QRectF(ARect.left() + i * star + 1, top + 1, star - 2, star - 2)));
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(QColor(180, 180, 180));
    APainter.drawPath(stars);
    const int filled = std::min(ARating, 10) * star / 2 + 1;
    APainter.setClipRect(QRect(ARect.left(), ARect.top(), filled, ARect.height()), Qt::IntersectClip);
    APainter.setBrush(AColor);
    APainter.drawPath(stars);
    APainter.restore();
}

// --- Model -----------------------------------------------------------------------------------

TPlaylistViewModel::TPlaylistViewModel(TPlaylistFr* AFrame, QObject* AParent)
    : QAbstractTableModel(AParent), FFrame(AFrame)
{
    for (int c = 0; c < PlaylistColumnCount; ++c)
        FCaptions[c] = QString::fromUtf8(PlaylistColumnDef(c).Caption);
}

int TPlaylistViewModel::rowCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : FCount;
}

int TPlaylistViewModel::columnCount(const QModelIndex& AParent) const
{
    return AParent.isValid() ? 0 : PlaylistColumnCount;
}

QVariant TPlaylistViewModel::data(const QModelIndex& AIndex, int ARole) const
{
    const TPlaylist* pl = FFrame->Playlist();
    if (!AIndex.isValid() || AIndex.row() >= pl->Count())
        return {};
    switch (ARole) {
    case Qt::DisplayRole:
        return PlaylistCellText(*pl, AIndex.row(), AIndex.column(), FFrame->CellContext());
    case Qt::ToolTipRole:
        return PlaylistCellHint(*pl, AIndex.row(), AIndex.column(), FFrame->CellContext());
    default:
        return {};
    }
}

QVariant TPlaylistViewModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < PlaylistColumnCount)
        return FCaptions[ASection];
    return {};
}

Qt::ItemFlags TPlaylistViewModel::flags(const QModelIndex& AIndex) const
{
    // Rows never have children: the tree's layout of every row after a change then asks
    // no persistent-index table whether a row is expanded.
    return AIndex.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                            : Qt::ItemIsDropEnabled;
}

void TPlaylistViewModel::SetCaption(int AColumn, const QString& ACaption)
{
    if (AColumn < 0 || AColumn >= PlaylistColumnCount || FCaptions[AColumn] == ACaption)
        return;
    FCaptions[AColumn] = ACaption;
    emit headerDataChanged(Qt::Horizontal, AColumn, AColumn);
}

void TPlaylistViewModel::Rebuild(int32_t ACount, bool AForce)
{
    const bool countChanged = ACount != FRebuiltCount;
    FRebuiltCount = ACount;
    if (ACount == FCount && !AForce) {
        // Rows are computed when painted: the same count needs only a repaint, which
        // keeps the scroll position (no per-index work for 100k rows). The row notices
        // brought the count here; the selection goes as at a reset (no signals either).
        if (countChanged)
            FFrame->Tree()->selectionModel()->reset();
        FFrame->Tree()->viewport()->update();
        return;
    }
    beginResetModel();
    FCount = ACount;
    endResetModel();
}

void TPlaylistViewModel::RowsInserted(int32_t APos, int32_t ACount)
{
    if (ACount <= 0 || APos < 0 || APos > FCount || FCount + ACount != FFrame->Playlist()->Count())
        return;
    beginInsertRows({}, APos, APos + ACount - 1);
    FCount += ACount;
    endInsertRows();
}

void TPlaylistViewModel::RowsRemoved(int32_t APos, int32_t ACount)
{
    if (ACount <= 0 || APos < 0 || APos + ACount > FCount || FCount - ACount != FFrame->Playlist()->Count())
        return;
    beginRemoveRows({}, APos, APos + ACount - 1);
    FCount -= ACount;
    endRemoveRows();
}

void TPlaylistViewModel::RowChanged(int32_t ARow)
{
    if (ARow >= 0 && ARow < FCount)
        emit dataChanged(index(ARow, 0), index(ARow, PlaylistColumnCount - 1));
}

// --- Tree ------------------------------------------------------------------------------------

TPlaylistTreeView::TPlaylistTreeView(TPlaylistFr* AFrame, QWidget* AParent)
    : TVirtualTreePlaylist(AParent), FFrame(AFrame)
{
    setMouseTracking(true);
}

void TPlaylistTreeView::drawRow(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                const QModelIndex& AIndex) const
{
    TVirtualTreePlaylist::drawRow(APainter, AOption, AIndex);
    const TPlaylist* pl = FFrame->Playlist();
    if (AIndex.row() >= pl->Count())
        return;
    const TPlaylistItem* item = pl->GetPlaylistItem(AIndex.row());
    QColor frame;
    if (item->ItemFlags.testFlag(ifDuplicate))
        frame = Qt::red;
    else if (item->ItemFlags.testFlag(ifNonExistent))
        frame = QColor(217, 19, 211);
    else
        return;
    APainter->save();
    APainter->setPen(frame);
    APainter->setBrush(Qt::NoBrush);
    QRect r = AOption.rect;
    r.setLeft(0);
    r.setRight(viewport()->width() - 1);
    APainter->drawRect(r.adjusted(2, 2, -3, -3));
    APainter->restore();
}

void TPlaylistTreeView::mouseMoveEvent(QMouseEvent* AEvent)
{
    const int hot = indexAt(AEvent->position().toPoint()).row();
    if (hot != FHotRow) {
        FHotRow = hot;
        viewport()->update();
    }
    TVirtualTreePlaylist::mouseMoveEvent(AEvent);
}

void TPlaylistTreeView::leaveEvent(QEvent* AEvent)
{
    FHotRow = -1;
    viewport()->update();
    TVirtualTreePlaylist::leaveEvent(AEvent);
}

// --- Cell painting ---------------------------------------------------------------------------

QSize TPlaylistItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(40, FFrame->DefaultRowHeight());
}

void TPlaylistItemDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                  const QModelIndex& AIndex) const
{
    const TPlaylist* pl = FFrame->Playlist();
    const int32_t row = AIndex.row();
    const int col = AIndex.column();
    if (row >= pl->Count())
        return;
    const TPlaylistItem* item = pl->GetPlaylistItem(row);
    const TProfileStd* prof = Profile();
    const TFileTypesArray* rules = prof ? prof->FileTypes : nullptr;
    TPlaylistFr* fr = FFrame;

    // Background.
    const QColor frameColor = fr->FrameColor();
    QColor bg = frameColor;
    const bool selected = AOption.state & QStyle::State_Selected;
    if (!fr->CurrentStyleSystem() && fr->Tree()->HotRow() == row && !selected)
        bg = fr->HoverColor();
    const int ft = item->Playable() && rules ? item->GetFileTypeIndex() : -1;
    const bool typed = rules && ft > 1 && ft < rules->Count();
    if (typed && rules->GetItem(ft)->BackColor != clNone)
        bg = ColorToQColor(rules->GetItem(ft)->BackColor);
    const bool current = pl->CurrentTrack() == item;
    if (prof) {
        if (current) {
            if (prof->PlayingBg != clNone && bg == frameColor)
                bg = ColorToQColor(prof->PlayingBg);
        } else if (item->Played && prof->PlayedBg != clNone && prof->PlayedBg != prof->PlaylistBg && bg == frameColor)
            bg = ColorToQColor(prof->PlayedBg);
    }
    if (selected)
        bg = fr->Tree()->hasFocus() || fr->CurrentStyleSystem() ? fr->SelectionColor() : fr->HoverColor();
    if (bg != frameColor || selected)
        APainter->fillRect(AOption.rect, bg);

    // Font and colour.
    QFont font = AOption.font;
    QColor fc = prof ? ColorToQColor(prof->MainFont->Color) : AOption.palette.color(QPalette::Text);
    if (selected && fr->CurrentStyleSystem())
        fc = AOption.palette.color(QPalette::HighlightedText);
    const QString text = PlaylistCellText(*pl, row, col, fr->CellContext());
    const QRect cell = AOption.rect.adjusted(3, 0, -2, 0);
    if (col == pcTags) {
        if (!item->T.TagsList.isEmpty())
            TSVTags::PaintTagsCell(*APainter, cell, TagList(), item->T.TagsList, font);
        return;
    }
    if (typed && rules->GetItem(ft)->Color != clNone)
        fc = ColorToQColor(rules->GetItem(ft)->Color);
    const bool voice = item->Playable() && IsVoiceTrack(item->FN, item);
    if (voice)
        font.setItalic(true);
    if (prof && current) {
        const TFont& pf = *prof->PlayingFont;
        if (!typed && pf.Color != clNone) // clNone keeps the list's own colour
            fc = ColorToQColor(pf.Color);
        ApplyStyles(font, pf.Style, true);
        if (const int px = ScaledFontPixels(pf))
            font.setPixelSize(px);
        if (!pf.Name.isEmpty())
            font.setFamily(pf.Name);
    } else if (prof && item->Played) {
        const TFont& pf = *prof->PlayedFont;
        if (pf.Color != prof->MainFont->Color && pf.Color != clNone)
            fc = ColorToQColor(pf.Color);
        if (!voice && pf.Style != prof->MainFont->Style)
            ApplyStyles(font, pf.Style, false);
        if (const int px = ScaledFontPixels(pf))
            font.setPixelSize(px);
        if (!pf.Name.isEmpty())
            font.setFamily(pf.Name);
    }

    // Image.
    int image = -1;
    const int mainColumn = fr->Tree()->header()->logicalIndex(0) >= 0 ? [&] {
        const QHeaderView* h = fr->Tree()->header();
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                return h->logicalIndex(v);
        return 0;
    }()
                                                                        : 0;
    if (col == mainColumn) {
        if (!item->Playable())
            image = piComment;
        else if (item->Played)
            image = item->Scheduled ? piScheduledPlayed : piTrackPlayed;
        else
            image = item->Scheduled ? piScheduled : piTrack;
    } else if (col == pcInsertStop)
        image = piAddStop;
    else if (col == pcDelete)
        image = piDelete;
    else if (col == pcPrelisten && item->Playable())
        image = piPrelisten;
    else if (col == pcPlay && item->Playable())
        image = piPlay;
    QRect textRect = cell;
    if (image >= 0) {
        const QPixmap& pm = PlaylistImage(fr->IconSet(), image);
        const int y = AOption.rect.top() + (AOption.rect.height() - pm.height()) / 2;
        APainter->drawPixmap(cell.left(), y, pm);
        textRect.setLeft(cell.left() + pm.width() + 3);
    }

    if (col == pcRating) {
        if (item->Playable())
            PaintRatingStars(*APainter, textRect, item->T.Rating, font, fc);
        return;
    }
    if (text.isEmpty())
        return;
    APainter->setFont(font);
    APainter->setPen(fc);
    const QFontMetrics fm(font);
    APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(text, Qt::ElideRight, textRect.width()));
}

// --- Frame -------------------------------------------------------------------------------------

namespace {
HWND GMainWnd = 0;
TFolderSearchFn& FolderSearch()
{
    static TFolderSearchFn f;
    return f;
}
} // namespace

void SetPlaylistFolderSearch(TFolderSearchFn AFn)
{
    FolderSearch() = std::move(AFn);
}

TFolderSearchFn PlaylistFolderSearchFn()
{
    return FolderSearch();
}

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
    SetPlaylistFrameFactory([](QWidget* AParent) -> TPlaylistFrameBase* { return new TPlaylistFr(AParent); });
    return true;
}();
} // namespace

TPlaylistViewTools& PlaylistViewTools()
{
    static TPlaylistViewTools tools;
    return tools;
}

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

TPlaylistFr::~TPlaylistFr()
{
    FPlaylist->OnPlaylistChange = nullptr;
    FPlaylist->OnRowsInserted = nullptr;
    FPlaylist->OnRowsRemoved = nullptr;
    FPlaylist->OnPlaylistUpdated = nullptr;
    FPlaylist->OnTrackInfoUpdated = nullptr;
    FPlaylist->OnTracksInfoLoaded = nullptr;
    FPlaylist->OnCurrentTrackChanged = nullptr;
    // The controller may be gone already (the window frees it before its pages); whoever
    // removes a page resets the controller first, and the queue drops entries of freed
    // playlists itself.
    FPlaylist->SetPlayback(nullptr);
    FLV->setModel(nullptr);
}

void TPlaylistFr::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FLV = new TPlaylistTreeView(this, this);
    FLV->setObjectName(QStringLiteral("FLV"));
    FModel = new TPlaylistViewModel(this, this);
    FLV->setModel(FModel);
    FLV->setItemDelegate(new TPlaylistItemDelegate(this, FLV));
    FLV->setRootIsDecorated(false);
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
        header->resizeSection(c, ScaleForPPI(PlaylistColumnDef(c).Width));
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
        FHeaderMenu->actions().first()->setEnabled(bool(PlaylistViewTools().ColumnEditor));
        FHeaderMenu->popup(FLV->header()->mapToGlobal(APos));
    });
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (OnColumnsChange)
            OnColumnsChange(this);
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        UpdateMainColumn(FLV);
        FLV->viewport()->update();
        if (OnColumnsChange)
            OnColumnsChange(this);
    });
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int ASection) { HeaderClick(ASection, Qt::LeftButton); });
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
    connect(edSearch, &QLineEdit::textEdited, this, [this] { SearchPlaylist(0); });
    connect(btSearchDown, &QToolButton::clicked, this, [this] { SearchPlaylist(2); });
    connect(btSearchUp, &QToolButton::clicked, this, [this] { SearchPlaylist(1); });
    connect(btStopSearch, &QToolButton::clicked, this, [this] { HideSearchPane(); });

    tmrSelChange = new QTimer(this);
    tmrSelChange->setInterval(50);
    tmrSelChange->setSingleShot(true);
    connect(tmrSelChange, &QTimer::timeout, this, [this] {
        if (OnSelectionChange)
            OnSelectionChange(this);
    });
    tmrStartTime = new QTimer(this);
    tmrStartTime->setInterval(1000);
    connect(tmrStartTime, &QTimer::timeout, this, [this] { StartTimeTick(); });

    connect(FLV->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChanged(); });
    connect(FLV->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
    connect(FLV, &QTreeView::doubleClicked, this, [this] {
        if (OnTreeDblClick)
            OnTreeDblClick(this);
    });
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
        PlaylistMenuPopup();
        PlaylistMenu->popup(FLV->viewport()->mapToGlobal(APos));
    });
    FLV->installEventFilter(this);
    FLV->viewport()->installEventFilter(this);
}

void TPlaylistFr::BindPlaylistEvents()
{
    FPlaylist->OnPlaylistChange = [this] { PlaylistChanged(); };
    FPlaylist->OnRowsInserted = [this](int32_t APos, int32_t ACount) { RowsInserted(APos, ACount); };
    FPlaylist->OnRowsRemoved = [this](int32_t APos, int32_t ACount) { FModel->RowsRemoved(APos, ACount); };
    FPlaylist->OnPlaylistUpdated = [this] { FLV->viewport()->update(); };
    FPlaylist->OnTrackInfoUpdated = [this](uint32_t AIndex) { FModel->RowChanged(int32_t(AIndex)); };
    FPlaylist->OnTracksInfoLoaded = [this](TPlaylist*) { TracksInfoLoaded(); };
    FPlaylist->OnCurrentTrackChanged = [this](TPlaylist*) { FLV->viewport()->update(); };
}

void TPlaylistFr::Init(TPlayback* AController)
{
    TranslateColumns();
    UpdateMainColumn(FLV);
    if (const TProfileStd* p = Profile())
        SetFormFont(this, TFontToQFont(*p->WindowFont), false);
    TPlaylistFrameBase::Init(AController);
    BindPlaylistEvents();
    const TProfileStd* p = Profile();
    const QFontMetrics fm(FLV->font());
    SetDefaultRowHeight(fm.height() + ScaleForPPI(p ? p->PlaylistItemSpacing : 0));
    RebuildNodes(true);
}

TPlaylistCellContext TPlaylistFr::CellContext() const
{
    TPlaylistCellContext ctx;
    ctx.Playback = LiveController();
    if (const TProfileStd* p = Profile()) {
        ctx.FnColType = p->FnPlaylistColType;
        ctx.Clock24h = p->ForceClock24h;
    }
    return ctx;
}

QColor TPlaylistFr::FrameColor() const
{
    const TProfileStd* p = Profile();
    return p && p->PlaylistBg != clNone ? ColorToQColor(p->PlaylistBg) : palette().color(QPalette::Base);
}

void TPlaylistFr::SetDefaultRowHeight(int AHeight)
{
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
            FModel->SetCaption(c, ini.ReadString(QStringLiteral("PlaylistColumns"), QStringLiteral("c%1").arg(c), cur));
        }
    }
    UpdateCustomColumnCaptions();
    TranslateForm(this, QStringLiteral("Playlist"));
}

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
    const TProfileStd* p = Profile();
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
    const int scroll = FLV->verticalScrollBar()->value();
    FModel->Rebuild(FPlaylist->Count(), AForce);
    FLV->verticalScrollBar()->setValue(scroll);
    UpdateStartTimes();
    UpdateDuplicateDisplay();
}

void TPlaylistFr::PlaylistChanged()
{
    RebuildNodes(false);
    SelectionChanged();
}

void TPlaylistFr::TracksInfoLoaded()
{
    UpdateStartTimes();
    SetShowNonExistent(FShowNonExistent);
}

TPlayback* TPlaylistFr::LiveController() const
{
    return IsPlaybackShutdown() ? nullptr : Controller();
}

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
    FModel->RowsInserted(APos, ACount);
    for (int32_t i = APos; FStartTimesClean && i < APos + ACount && i < FPlaylist->Count(); ++i) {
        const TPlaylistItem* item = FPlaylist->GetPlaylistItem(i);
        FStartTimesClean = item->StartTime == -1 && !item->KeepStartTime && item->TempStartTime == -1;
    }
}

void TPlaylistFr::UpdateStartTimes()
{
    TPlayback* c = LiveController();
    if (!c)
        return;
    if (IsCurrentPlaylistPlaying()) {
        FStartTimesClean = false;
        c->UpdateStartTime(FPlaylist.get(), FPlaylist->CurrentTrackIndex(), false);
        return;
    }
    // Removals and reorders keep a clean list clean; inserted rows were looked at as they came.
    if (FStartTimesClean && FStartTimesGeneration == FPlaylist->StartTimesGeneration())
        return;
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
    FStartTimesGeneration = FPlaylist->StartTimesGeneration();
}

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
    ++FExistenceGeneration;
    if (AValue && UseAsyncExistenceCheck()) {
        CheckExistenceAsync(); // a long list is checked off the main thread
        return;
    }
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

void TPlaylistFr::SelectionChanged()
{
    if (!FPauseSelChange)
        tmrSelChange->start();
}

int32_t TPlaylistFr::FocusedNode() const
{
    const QModelIndex i = FLV->selectionModel()->currentIndex();
    return i.isValid() ? i.row() : -1;
}

namespace {

// The selection's row spans in playlist order, overlaps merged.
QList<QPair<int32_t, int32_t>> SelectedSpans(const QItemSelectionModel* ASel)
{
    QList<QPair<int32_t, int32_t>> spans;
    for (const QItemSelectionRange& r : ASel->selection())
        spans.append({r.top(), r.bottom()});
    std::sort(spans.begin(), spans.end());
    QList<QPair<int32_t, int32_t>> merged;
    for (const auto& s : spans) {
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
    int32_t n = 0;
    for (const auto& s : SelectedSpans(FLV->selectionModel()))
        n += s.second - s.first + 1;
    return n;
}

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

int32_t TPlaylistFr::FirstSelected() const
{
    const auto spans = SelectedSpans(FLV->selectionModel());
    return spans.isEmpty() ? -1 : spans.first().first;
}

void TPlaylistFr::ClearSelection()
{
    FLV->selectionModel()->clearSelection();
}

void TPlaylistFr::SelectNode(int32_t ANode)
{
    if (ANode >= 0 && ANode < FModel->rowCount())
        FLV->selectionModel()->select(FModel->index(ANode, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TPlaylistFr::FocusNode(int32_t ANode)
{
    if (ANode >= 0 && ANode < FModel->rowCount())
        FLV->selectionModel()->setCurrentIndex(FModel->index(ANode, 0), QItemSelectionModel::NoUpdate);
}

void TPlaylistFr::ScrollIntoView(int32_t ANode, bool ACenter)
{
    if (ANode >= 0 && ANode < FModel->rowCount())
        FLV->scrollTo(FModel->index(ANode, 0),
                      ACenter ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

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
    if (FModel->rowCount() == 0)
        return;
    FLV->selectionModel()->select(QItemSelection(FModel->index(0, 0), FModel->index(FModel->rowCount() - 1, 0)),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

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
    UpdateMainColumn(FLV);
}

void TPlaylistFr::SetColumnVisible(int32_t AColumn, bool AVisible)
{
    FLV->setColumnHidden(AColumn, !AVisible);
}

// --- Pre-listen ---------------------------------------------------------------------------------

QString TPlaylistFr::PrelistenGetNextTrack(int32_t AIndex)
{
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

// --- Search --------------------------------------------------------------------------------------

void TPlaylistFr::ShowSearchPane()
{
    pnSearch->show();
    edSearch->clear();
    lbPlaylistSearch->clear();
    edSearch->setFocus();
}

void TPlaylistFr::HideSearchPane()
{
    pnSearch->hide();
    FSearchPos = -1;
}

void TPlaylistFr::SearchPlaylist(int AMode)
{
    lbPlaylistSearch->setText(QStringLiteral(" "));
    if (AMode == 0)
        FSearchPos = -1;
    const QString needle = edSearch->text().toLower();
    if (needle.isEmpty())
        return;
    const int step = AMode == 1 ? -1 : 1;
    const int begin = FSearchPos;
    int i = (AMode == 1 && FSearchPos == -1) ? FPlaylist->Count() - 1 : FSearchPos + step;
    TPlaylistSearchMatcher matcher(needle);
    const int count = FPlaylist->Count();
    constexpr int KAhead = 8;
    for (; i >= 0 && i < count; i += step) {
        if (const int far = i + 2 * KAhead * step; far >= 0 && far < count)
            TPlaylistSearchMatcher::PrefetchFields(*FPlaylist->GetPlaylistItem(far));
        if (const int near = i + KAhead * step; near >= 0 && near < count)
            TPlaylistSearchMatcher::PrefetchTexts(*FPlaylist->GetPlaylistItem(near));
        if (matcher.Matches(*FPlaylist->GetPlaylistItem(i))) {
            FSearchPos = i;
            ScrollIntoView(i, false);
            ClearSelection();
            SelectIndex(i, true);
            return;
        }
    }
    lbPlaylistSearch->setText(begin == -1 ? MsgStr(30) : MsgStr(4));
    FSearchPos = -1;
}

// --- Header sort ---------------------------------------------------------------------------------

void TPlaylistFr::HeaderClick(int AColumn, Qt::MouseButton AButton)
{
    const TProfileStd* p = Profile();
    if (!p || !p->AllowSort)
        return;
    if (AButton != Qt::LeftButton || AColumn == FSortColumn)
        FSortDirection = -FSortDirection;
    else {
        FSortColumn = AColumn;
        FSortDirection = 1;
    }
    if (FSortColumn >= 0 && FSortColumn < PlaylistColumnCount && !FSortQueued) {
        FSortQueued = true;
        // Runs once: a sort already done by a direct call is not done again.
        QTimer::singleShot(0, this, [this] {
            if (FSortQueued)
                DoSortPlaylist();
        });
    }
}

void TPlaylistFr::DoSortPlaylist()
{
    FSortQueued = false;
    if (FSortColumn < 0)
        return;
    // Text columns: the order straight from the sort keys, compared by position.
    std::vector<size_t> order;
    if (PlaylistTextSortOrder(*FPlaylist, FSortColumn, FSortDirection < 0 ? -1 : 1, order))
        FPlaylist->ApplyOrder(order);
    else
        FPlaylist->SortList(FSortColumn, FSortDirection, MakePlaylistComparer(*FPlaylist, FSortColumn));
}

void TPlaylistFr::ShowColumnEditor()
{
    if (!UAC::HasPerm(ucPlaylistLayout, true))
        return;
    if (PlaylistViewTools().ColumnEditor && PlaylistViewTools().ColumnEditor(this) && OnColumnsChange)
        OnColumnsChange(this);
}

// --- Keyboard and mouse ----------------------------------------------------------------------------

bool TPlaylistFr::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FLV && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        const auto mods = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (mods == Qt::NoModifier && key->key() == Qt::Key_Escape) {
            HideSearchPane();
            return true;
        }
        if (mods == Qt::NoModifier && key->key() == Qt::Key_Delete) {
            DeleteSelected();
            return true;
        }
        if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
            // The digit row, shifted or not (US layout symbols included).
            static const QString shifted = QStringLiteral(")!@#$%^&*(");
            int digit = -1;
            if (key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9)
                digit = key->key() - Qt::Key_0;
            else if (key->key() < 0x80 && shifted.contains(QChar(key->key())))
                digit = int(shifted.indexOf(QChar(key->key())));
            if (digit >= 0) {
                SetRatingSelected(digit == 0 ? 10 : digit);
                return true;
            }
        }
    }
    if (AWatched == edSearch && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            SearchPlaylist(2);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            HideSearchPane();
            return true;
        }
    }
    if (AWatched == edSearch && AEvent->type() == QEvent::FocusIn)
        QTimer::singleShot(0, edSearch, [e = edSearch] { e->selectAll(); });
    if (AWatched == FLV->viewport()) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
            FPauseSelChange = false;
            if (FLV->isVisible() && FLV->focusPolicy() != Qt::NoFocus)
                FLV->setFocus();
            break;
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(AEvent);
            if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::AltModifier))
                ClickPrelisten();
            break;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(AEvent);
            if (!UAC::HasPerm(ucEditPlaylist, false) || drag->source() == FLV) {
                drag->ignore();
                return true;
            }
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(AEvent);
            HandleDrop(drop->mimeData(), drop->source(), drop->position().toPoint());
            // The source keeps its items.
            drop->setDropAction(Qt::IgnoreAction);
            drop->accept();
            return true;
        }
        default:
            break;
        }
    }
    if (AWatched == FLV->header()->viewport() && AEvent->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(AEvent);
        if (m->button() != Qt::LeftButton) {
            const int section = FLV->header()->logicalIndexAt(m->position().toPoint());
            if (section >= 0)
                HeaderClick(section, m->button());
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// --- Class-level ------------------------------------------------------------------------------------

TPlaylistFr* TPlaylistFr::GetFrame(const TPlaylist* APlaylist)
{
    for (TPlaylistFrameBase* f : TPlaylistFrameBase::Frames())
        if (auto* fr = dynamic_cast<TPlaylistFr*>(f); fr && fr->Playlist() == APlaylist)
            return fr;
    throw std::runtime_error("Playlist frame not found.");
}

void TPlaylistFr::ProcessAllFrames(const TProcessFrameCallback& ACallback)
{
    const QList<TPlaylistFrameBase*> frames = TPlaylistFrameBase::Frames();
    for (TPlaylistFrameBase* f : frames)
        if (auto* fr = dynamic_cast<TPlaylistFr*>(f))
            ACallback(fr);
}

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
    QWidget* w = QApplication::focusWidget();
    auto* tree = qobject_cast<TVirtualTreePlaylist*>(w);
    if (!tree)
        return nullptr;
    return dynamic_cast<TPlaylistFr*>(tree->parentWidget());
}

void TPlaylistFr::LoadTrackTagList()
{
    TagList() = TSVTags::GetTagColors(GetTagsListFileName());
    ProcessAllFrames([](TPlaylistFr* AFrame) { AFrame->FLV->viewport()->update(); });
}

void TPlaylistFr::SetMainWindowHandle(HWND AWnd)
{
    GMainWnd = AWnd;
}
