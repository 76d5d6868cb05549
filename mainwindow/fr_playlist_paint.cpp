// The playlist view's look: row images, rating stars, the tree's row frames and the
// painting of each cell.

#include "mainwindow/fr_playlist.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_utils.h"
#include "foundation/sv_utils_items.h"
#include "library/sv_taglist.h"
#include "mainwindow/hslutils.h"
#include "playout/audio_playback_controller.h"
#include "playout/audio_playback_queue.h"
#include "playout/fr_playlisttree.h"
#include "foundation/sv_services.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {

// Paints the playlist from the live items rather than from model roles. For each cell the delegate
// fetches the item by row and settles background, font and colour, image, and last the text or
// stars; a later step may override an earlier one, so their order sets the priority of the
// colours. The tree draws the warning frames over finished rows and tracks the row under the
// pointer, which the delegate reads for its hover colour. Tag colours and row images sit in
// function statics shared by all playlist frames, so reloading the tags has to repaint every
// frame.
TTagColors& TagList()
{
    static TTagColors list;
    return list;
}

TProfileStd* Profile()
{
    return MainProfile();
}

// Gives a stored font height in pixels, without its sign and rescaled from the DPI it was saved
// at: a height of -12 saved at 96 DPI gives 18 when the settings PPI is 144. A height of 0 returns
// 0, which paint takes as "keep the size the cell already has".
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

// With AAdd the styles are put on top of what the font has; without it the four styles are cleared
// first, so the font ends up with exactly AStyles.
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
    // Ten points, 36 degrees apart, alternate between the outer and inner radius. The first angle
    // is -90 degrees, which points up because y grows downwards. A 16 pixel square gives radii of
    // 8 and 3.6.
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
    // A new pixmap has undefined content, so it must be cleared before anything is drawn on it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const bool mono = ASet == 1;
    auto col = [mono](int r, int g, int b) {
        // The weights add up to 100, which keeps the result within 0 to 255: the note colour 40,
        // 90, 170 becomes grey 83.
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
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the circle,
        // joining the two blocks drawn below it.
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
        // An index without a drawing leaves the image fully transparent.
        break;
    }
    return pm;
}

} // namespace

// Both sets are drawn at the first call, because a QPixmap needs the running GUI application. Set
// 1 is stored at index 0, and any other set number gives the coloured images. The index is
// clamped, so 12 would show image 8: a tenth image needs the array size, the loop and the clamp
// changed together. The reference stays valid until the program ends.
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
    // pixelSize() is -1 for a font that was set in points, so the font is enlarged in the unit it
    // uses.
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
    // A line height of 20 gives 15. The minimum of 6 leaves 4 pixels for a star after the inset of
    // 1 on each side.
    return std::max(6, fm.height() * 3 / 4);
}

} // namespace

// PaintRatingStars compares its rectangle with this same width before it draws stars. A column has
// to be 5 pixels wider than this, since paint insets the cell by 3 on the left and 2 on the right.
int RatingStarsWidth(const QFont& AFont)
{
    return 5 * StarSize(AFont);
}

// The rating counts half stars, with 10 as five full ones; zero or less paints nothing. The five
// stars are drawn in grey, then the same path again in AColor under a clip that ends at the
// rating. A rectangle too narrow for five stars shows the number instead.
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
    // With 16 pixel stars a rating of 7 gives 57: three whole stars (48), half of the fourth (8),
    // and 1 for the inset at which each star starts. Ratings above 10 fill all five.
    const int filled = std::min(ARating, 10) * star / 2 + 1;
    // Intersecting keeps the clip the view has already set; replacing it could let the stars paint
    // outside that area.
    APainter.setClipRect(QRect(ARect.left(), ARect.top(), filled, ARect.height()), Qt::IntersectClip);
    APainter.setBrush(AColor);
    APainter.drawPath(stars);
    APainter.restore();
}

// --- Tree ------------------------------------------------------------------------------------

TPlaylistTreeView::TPlaylistTreeView(TPlaylistFr* AFrame, QWidget* AParent)
    : TVirtualTreePlaylist(AParent), FFrame(AFrame)
{
    // Without tracking, Qt sends move events only while a button is held, and the hot row would
    // not follow the pointer.
    setMouseTracking(true);
}

// Gives the header a selection model of its own, so that it does not share the one that holds the
// selected rows. The new one is installed before the old is deleted, so the header never points to
// a freed object.
void TPlaylistTreeView::setSelectionModel(QItemSelectionModel* ASelectionModel)
{
    TVirtualTreePlaylist::setSelectionModel(ASelectionModel);
    QHeaderView* head = header();
    // A view accepts only a selection model made for the model it shows, so nothing is replaced
    // until the header and the new selection model agree on it.
    if (!ASelectionModel || !head->model() || ASelectionModel->model() != head->model())
        return;
    QItemSelectionModel* old = FHeaderSelection;
    FHeaderSelection = new QItemSelectionModel(head->model(), head);
    head->setSelectionModel(FHeaderSelection);
    delete old;
}

// The frame comes after the base call so that the cells do not cover it. An item that is both
// duplicate and non-existent gets the red frame, as that flag is tested first.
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
    // The frame spans the viewport, whatever the column widths or horizontal scroll. In a viewport
    // 400 wide its lines fall on x = 2 and x = 397, since drawRect puts the right line one pixel
    // past the rectangle, leaving 2 pixels free on both sides.
    r.setLeft(0);
    r.setRight(viewport()->width() - 1);
    APainter->drawRect(r.adjusted(2, 2, -3, -3));
    APainter->restore();
}

void TPlaylistTreeView::mouseMoveEvent(QMouseEvent* AEvent)
{
    // Beyond the last row indexAt gives an invalid index, whose row is -1, the same value
    // leaveEvent stores for "no row". Repainting only on a change of row keeps small pointer moves
    // cheap.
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
    // The height is the frame's, not the font's: a larger playing or played font does not make its
    // row taller.
    return QSize(40, FFrame->DefaultRowHeight());
}

void TPlaylistItemDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption,
                                  const QModelIndex& AIndex) const
{
    const TPlaylist* pl = FFrame->Playlist();
    const int32_t row = AIndex.row();
    const int col = AIndex.column();
    // The view may still ask for a row the playlist has already dropped; the item must not be
    // fetched then.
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
    // File types 0 and 1 count as untyped: only an index from 2 up to the last rule brings its own
    // colours.
    const bool typed = rules && ft > 1 && ft < rules->Count();
    if (typed && rules->GetItem(ft)->BackColor != clNone)
        bg = ColorToQColor(rules->GetItem(ft)->BackColor);
    const bool current = pl->CurrentTrack() == item;
    if (prof) {
        if (current) {
            // Comparing with the frame colour asks whether the row is still plain. A file type's
            // background or the hover colour set above therefore wins over the playing and played
            // ones.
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
    // Tags leave here, before the voice, playing and played fonts are applied, and they carry no
    // row image.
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
        // A file type's text colour outranks the playing colour, whereas the played colour below
        // replaces it.
        if (!typed && pf.Color != clNone) // clNone keeps the list's own colour
            fc = ColorToQColor(pf.Color);
        // Adding, not replacing, keeps the italics of a voice track while it plays.
        ApplyStyles(font, pf.Style, true);
        if (const int px = ScaledFontPixels(pf))
            font.setPixelSize(px);
        if (!pf.Name.isEmpty())
            font.setFamily(pf.Name);
    } else if (prof && item->Played) {
        const TFont& pf = *prof->PlayedFont;
        // A played colour equal to the main font's counts as not set, so the file type's colour
        // survives.
        if (pf.Color != prof->MainFont->Color && pf.Color != clNone)
            fc = ColorToQColor(pf.Color);
        // This call replaces the styles and could take away a voice track's italics, hence the
        // test.
        if (!voice && pf.Style != prof->MainFont->Style)
            ApplyStyles(font, pf.Style, false);
        if (const int px = ScaledFontPixels(pf))
            font.setPixelSize(px);
        if (!pf.Name.isEmpty())
            font.setFamily(pf.Name);
    }

    // Image.
    int image = -1;
    // The row image belongs to the first visible column in screen order, so it moves along when
    // columns are reordered or hidden. With no visible column the result is 0.
    const int mainColumn = fr->Tree()->header()->logicalIndex(0) >= 0 ? [&] {
        const QHeaderView* h = fr->Tree()->header();
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                return h->logicalIndex(v);
        return 0;
    }()
                                                                        : 0;
    // Tested first: if the delete or play column is the leftmost visible one, it shows the row
    // image instead of its own.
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
        // Text starts 19 pixels further right: the 16 of the image and a gap of 3.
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
    // Measured only now, as the font's size, family and style may have changed above, and the
    // elision must match what is drawn.
    const QFontMetrics fm(font);
    APainter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       fm.elidedText(text, Qt::ElideRight, textRect.width()));
}

void TPlaylistFr::LoadTrackTagList()
{
    TagList() = TSVTags::GetTagColors(GetTagsListFileName());
    // The colours are shared, so the lists of all frames are repainted, not just this one.
    ProcessAllFrames([](TPlaylistFr* AFrame) { AFrame->FLV->viewport()->update(); });
}
