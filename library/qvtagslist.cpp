/*
 * Shows a track's labels as coloured chips in one row and lets the user change them through two
 * modal dialogs. SetTagsFN loads the colours and SetTagsString the names; paintEvent draws from
 * both. The button flows pass the dialogs' results to ApplySelectedTags or ApplyDeletedTags, which
 * change the names, repaint and call OnTagsChanged. Setting the names directly does not call it.
 */
#include "library/qvtagslist.h"

#include "foundation/file_utils.h"
#include "library/frm_taglistedit.h"

#include <QCollator>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>

TTagsList::TTagsList(QWidget* AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("TagsList"));
    setFixedHeight(21);
    setFocusPolicy(Qt::TabFocus);
    FDelBtn = new QPushButton(FDelButtonCaption, this);
    FDelBtn->setObjectName(QStringLiteral("FDelBtn"));
    FDelBtn->setFixedWidth(22);
    FAddBtn = new QPushButton(FAddButtonCaption, this);
    FAddBtn->setObjectName(QStringLiteral("FAddBtn"));
    FAddBtn->setFixedWidth(22);
    setTabOrder(FAddBtn, FDelBtn);
    connect(FAddBtn, &QPushButton::clicked, this, &TTagsList::AddButtonClick);
    connect(FDelBtn, &QPushButton::clicked, this, &TTagsList::DelButtonClick);
    LayoutButtons();
}

TTagsList::~TTagsList() = default;

QSize TTagsList::sizeHint() const
{
    return {200, 21};
}

void TTagsList::SetColor(TColor AValue)
{
    FColor = AValue;
    update();
}

void TTagsList::SetHideDelButton(bool AValue)
{
    FHideDelButton = AValue;
    // isVisibleTo ignores whether this widget is on screen yet, so the option can be set early.
    // The delete button comes back only while the add button is shown.
    FDelBtn->setVisible(FAddBtn->isVisibleTo(this) && !AValue);
    LayoutButtons();
}

void TTagsList::SetAddButtonCaption(const QString& AValue)
{
    FAddButtonCaption = AValue;
    FAddBtn->setText(AValue);
}

void TTagsList::SetDelButtonCaption(const QString& AValue)
{
    FDelButtonCaption = AValue;
    FDelBtn->setText(AValue);
}

void TTagsList::SetFrameColor(TColor AValue)
{
    FFrameColor = AValue;
    update();
}

void TTagsList::SetTagsFN(const QString& AValue)
{
    FTagsFN = AValue;
    LoadColors();
    update();
}

void TTagsList::LoadColors()
{
    if (FTagsFN.isEmpty())
        throw std::runtime_error("Tags list source is not set");
    // The time is taken before the file is read: a change in between leaves an older time here,
    // and the next check loads again.
    FTagsFileChanged = GetFileWriteTime(FTagsFN);
    FTagColors = TSVTags::GetTagColors(FTagsFN);
}

void TTagsList::CheckTagsFileChanged()
{
    if (GetFileWriteTime(FTagsFN) != FTagsFileChanged)
        LoadColors();
}

QString TTagsList::TagsString() const
{
    QStringList out;
    for (const QString& t : FTags)
        if (!t.trimmed().isEmpty())
            out.append(t);
    return out.join(QLatin1Char('\t'));
}

void TTagsList::SetTagsString(const QString& AValue)
{
    CheckTagsFileChanged();
    // An empty string splits into one empty name, not into none, which is why painting and
    // TagsString skip blank names.
    FTags = AValue.split(QLatin1Char('\t'));
    TagsUpdated();
}

void TTagsList::TagsUpdated()
{
    const QString text = FTags.join(QLatin1Char(' '));
    setWindowTitle(text); // the window text, for screen readers
    setToolTip(text);
    update();
}

void TTagsList::ShowButtons(bool AShow)
{
    FAddBtn->setVisible(AShow);
    FDelBtn->setVisible(AShow && !FHideDelButton);
    LayoutButtons();
}

void TTagsList::LayoutButtons()
{
    const int h = height();
    int right = width();
    // isHidden reads the button's own state, so this also works before the widget is shown. At
    // width 200 the buttons start at 178 and 156; with the delete button hidden, the add button
    // moves to 178.
    if (!FDelBtn->isHidden()) {
        right -= FDelBtn->width();
        FDelBtn->setGeometry(right, 0, 22, h);
    }
    FAddBtn->setGeometry(right - 22, 0, 22, h);
    update();
}

void TTagsList::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutButtons();
}

void TTagsList::changeEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::EnabledChange) {
        FAddBtn->setEnabled(isEnabled());
        FDelBtn->setEnabled(isEnabled());
    } else if (AEvent->type() == QEvent::FontChange) {
        QFont f(QStringLiteral("Tahoma"));
        // Height 21 gives 10 pixels; the lower bound is there because Qt refuses a pixel size of
        // 0.
        f.setPixelSize(std::max(1, height() / 2));
        FAddBtn->setFont(f);
        FDelBtn->setFont(f);
    }
    QWidget::changeEvent(AEvent);
}

void TTagsList::mouseReleaseEvent(QMouseEvent* AEvent)
{
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position is tested: dragging out cancels the click.
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint())) {
        ShowButtons(true);
        emit clicked();
    }
    QWidget::mouseReleaseEvent(AEvent);
}

void TTagsList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), TagQColor(FColor));
    QRect area = rect();
    if (!FAddBtn->isHidden())
        area.setRight(FAddBtn->geometry().left() - 1);
    if (FFrameColor != clNone) {
        p.setPen(TagQColor(FFrameColor));
        // drawRect's outline reaches one pixel beyond the rectangle's width and height, hence the
        // -1.
        p.drawRect(area.adjusted(0, 0, -1, -1));
    }
    area.adjust(3, 2, -3, -2);
    const QFontMetrics fm(font());
    // Keeps room for the ellipsis that follows the last chip that fits.
    area.setRight(area.right() - fm.horizontalAdvance(QStringLiteral("...")));
    const int textH = fm.height(); // the height of "Wy"
    const int textTop = area.top() + (area.height() - textH) / 2;
    int x = area.left();
    for (const QString& name : std::as_const(FTags)) {
        if (name.trimmed().isEmpty())
            continue;
        const QString text = QStringLiteral(" %1 ").arg(name.trimmed());
        const int w = fm.horizontalAdvance(text);
        // A chip covers x to x + w - 1, and right() is itself a usable pixel. With right() at 143,
        // a chip 40 wide still fits at 104 but not at 105.
        if (x + w > area.right() + 1) {
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(QPoint(x, textTop + fm.ascent()), QStringLiteral(" ... "));
            break;
        }
        // Starting from the background, a name for which Find sets no colour gets a chip that
        // blends into the row.
        TColor color = FColor;
        FTagColors.Find(name.trimmed(), color);
        p.fillRect(QRect(QPoint(x, 3), QPoint(x + w - 1, area.bottom() + 2 - 2)), TagQColor(color));
        p.setPen(TagQColor(TSVTags::GetTrackTagFontColor(color)));
        p.drawText(QPoint(x, textTop + fm.ascent()), text);
        x += w + 5;
    }
}

void TTagsList::ApplySelectedTags(const QString& ASelected)
{
    QStringList names;
    auto addUnique = [&names](const QString& AName) {
        if (!AName.trimmed().isEmpty() && !names.contains(AName, Qt::CaseInsensitive))
            names.append(AName);
    };
    // The chosen names go in first, so their spelling wins: "rock" and "Jazz" chosen over "Rock"
    // and "Live" give Jazz, Live, rock, or just Jazz, rock when replacing.
    for (const QString& s : ASelected.split(QLatin1Char('\t')))
        addUnique(s);
    if (!FReplaceOnSelect)
        for (const QString& s : std::as_const(FTags))
            addUnique(s);
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const QString& A, const QString& B) { return collator(A, B); });
    // Loads whatever the write time says, as the label dialog works on this same file. The test
    // avoids the exception for an empty file name.
    if (!FTagsFN.isEmpty())
        LoadColors();
    SetTagsString(names.join(QLatin1Char('\t')));
    if (OnTagsChanged)
        OnTagsChanged(this);
}

void TTagsList::ApplyDeletedTags(const QStringList& ANames)
{
    // Each name takes out one entry at most: "ROCK" against "Rock", "rock" leaves "rock". A name
    // not found is passed over.
    for (const QString& name : ANames) {
        const auto it = std::find_if(FTags.begin(), FTags.end(),
                                     [&](const QString& t) { return t.compare(name, Qt::CaseInsensitive) == 0; });
        if (it != FTags.end())
            FTags.erase(it);
    }
    TagsUpdated();
    if (OnTagsChanged)
        OnTagsChanged(this);
}

void TTagsList::AddButtonClick()
{
    TTagListEditFrm frm(window());
    frm.setFont(font());
    frm.SetTagsFN(FTagsFN);
    frm.SetSelectedTags(TagsString());
    if (frm.exec() == QDialog::Accepted)
        ApplySelectedTags(frm.SelectedTags());
    // Runs after the dialog whether it was accepted or cancelled, unlike OnDelButtonClick, which
    // replaces the built-in dialog.
    if (OnAddButtonClick)
        OnAddButtonClick(this);
}

void TTagsList::DelButtonClick()
{
    if (OnDelButtonClick) {
        OnDelButtonClick(this);
        return;
    }
    TTagDeleteFrm frm(window());
    frm.setFont(font());
    frm.SetTags(FTags);
    // The dialog keeps only a pointer; it is a local here, so the member outlives it.
    frm.SetTagColors(&FTagColors);
    if (frm.exec() == QDialog::Accepted)
        ApplyDeletedTags(frm.SelectedNames());
}
