#include "library/frm_taglistedit.h"

#include "foundation/com_systemini.h"
#include "foundation/qv_named.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_forms.h"
#include "platform/sys/sys_msgbox.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int KColorRole = Qt::UserRole;

// Check-box images for a light (index 0 checked, 1 unchecked) or a dark list.
QList<QPixmap> CheckImages(bool ADark)
{
    QList<QPixmap> out;
    const QColor frame = ADark ? QColor(200, 200, 200) : QColor(80, 80, 80);
    for (bool checked : {true, false}) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(frame, 1.2));
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        if (checked) {
            p.setPen(QPen(frame, 2));
            p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(7, 11), QPointF(12, 4.5)}));
        }
        out.append(pm);
    }
    return out;
}

TColor ListBackground(const QWidget* AList)
{
    return TagTColor(AList->palette().color(QPalette::Base));
}

} // namespace

class TTagRowDelegate : public QStyledItemDelegate
{
public:
    TTagRowDelegate(QWidget* AList, bool ACheckBoxes) : QStyledItemDelegate(AList), FList(AList), FCheck(ACheckBoxes)
    {
    }
    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        TTagsImageParams params;
        params.BgColor = ListBackground(FList);
        const bool dark = ColorLuminance(params.BgColor) < 100;
        if (FCheck) {
            if (FImages.isEmpty() || FDark != dark) {
                FImages = CheckImages(dark);
                FDark = dark;
            }
            params.ImageList = &FImages;
            params.IdxChecked = 0;
            params.IdxUnchecked = 1;
        }
        TSVTags::LVCustomDrawItemProc(*APainter, AOption, AIndex, params, FCheck);
    }
    QSize sizeHint(const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(AOption, AIndex);
        s.setHeight(std::max(s.height(), AOption.fontMetrics.height() + 6));
        return s;
    }
    // The check box sits left of the chip, inside the band.
    bool editorEvent(QEvent* AEvent, QAbstractItemModel* AModel, const QStyleOptionViewItem& AOption,
                     const QModelIndex& AIndex) override
    {
        if (!FCheck || AEvent->type() != QEvent::MouseButtonRelease)
            return false;
        const auto* me = static_cast<QMouseEvent*>(AEvent);
        const int band = AOption.fontMetrics.height();
        if (me->position().x() - AOption.rect.left() > band + 4)
            return false;
        const bool checked = AIndex.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return AModel->setData(AIndex, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    QWidget* FList;
    bool FCheck;
    mutable QList<QPixmap> FImages;
    mutable bool FDark = false;
};

// ---------------------------------------------------------------------------
// TTagListEditFrm

TTagListEditFrm::TTagListEditFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("TagListEditFrm"));
    setWindowTitle(QStringLiteral("Tags"));
    resize(ScaleForPPI(300), ScaleForPPI(360));

    lvTags = NewNamed<QListWidget>(QStringLiteral("lvTags"), this);
    lvTags->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvTags->setDragDropMode(QAbstractItemView::InternalMove);
    lvTags->setDefaultDropAction(Qt::MoveAction);
    lvTags->setAutoScroll(true); // scrolls while a drag nears the edge
    FDelegate = new TTagRowDelegate(lvTags, true);
    lvTags->setItemDelegate(FDelegate);

    edName = NewNamed<QLineEdit>(QStringLiteral("edName"), this);
    btColor = NewNamed<QPushButton>(QStringLiteral("btColor"), this);
    btColor->setFixedWidth(ScaleForPPI(40));
    btColor->setToolTip(QStringLiteral("Color"));
    btAdd = NewNamed<QPushButton>(QStringLiteral("btAdd"), QStringLiteral("+"), this);
    btAdd->setToolTip(QStringLiteral("Add"));
    btDelete = NewNamed<QPushButton>(QStringLiteral("btDelete"), QStringLiteral("\u2013"), this);
    btDelete->setToolTip(QStringLiteral("Delete"));
    for (QPushButton* b : {btAdd, btDelete})
        b->setFixedWidth(ScaleForPPI(28));
    lbNameHint = NewNamed<QLabel>(QStringLiteral("lbNameHint"), this);
    lbNameHint->setWordWrap(true);
    lbNameHint->hide();
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* edit = new QHBoxLayout;
    edit->addWidget(edName, 1);
    edit->addWidget(btColor);
    edit->addWidget(btAdd);
    edit->addWidget(btDelete);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lvTags, 1);
    main->addLayout(edit);
    main->addWidget(lbNameHint);
    main->addLayout(buttons);

    connect(lvTags, &QListWidget::itemSelectionChanged, this, &TTagListEditFrm::SelectionChanged);
    connect(lvTags, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* AItem) {
        AItem->setCheckState(Qt::Checked);
        accept();
    });
    connect(edName, &QLineEdit::textEdited, this, &TTagListEditFrm::NameEdited);
    connect(btColor, &QPushButton::clicked, this, &TTagListEditFrm::PickColor);
    connect(btAdd, &QPushButton::clicked, this, &TTagListEditFrm::AddTag);
    connect(btDelete, &QPushButton::clicked, this, &TTagListEditFrm::DeleteSelectedTag);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    SelectionChanged();
}

TTagListEditFrm::~TTagListEditFrm() = default;

void TTagListEditFrm::showEvent(QShowEvent* AEvent)
{
    if (!FLoaded)
        LoadTags();
    QDialog::showEvent(AEvent);
}

void TTagListEditFrm::LoadTags()
{
    if (SystemIni() && SystemIni()->ScreenReaderMode)
        SetEmptyButtonCaptionsFromHints(this);
    if (FTagsFN.isEmpty())
        throw std::runtime_error("Tag list source not set");
    TSVTrackTags tags = TSVTags::LoadSVTrackTags(FTagsFN);
    TSVTags::SortTagsList(tags);
    QStringList selected;
    for (const QString& s : FSelectedTags.split(QLatin1Char('\t')))
        if (!s.trimmed().isEmpty())
            selected.append(s.trimmed());
    FLockUpdate = true;
    lvTags->clear();
    for (const TSVTrackTag& t : tags) {
        auto* item = new QListWidgetItem(t.Name, lvTags);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setData(KColorRole, uint(t.Color));
        item->setCheckState(selected.contains(t.Name.trimmed(), Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
    FLockUpdate = false;
    FLoaded = true;
    TSVTags::ReadFormPos(this, QStringLiteral("Tags.Add"));
    SelectionChanged();
}

void TTagListEditFrm::SelectionChanged()
{
    const QList<QListWidgetItem*> sel = lvTags->selectedItems();
    FLockUpdate = true;
    if (sel.size() == 1) {
        edName->setText(sel[0]->text());
        FLastValidName = sel[0]->text();
        ShowColor(TColor(sel[0]->data(KColorRole).toUInt()));
    } else {
        edName->clear();
        FLastValidName.clear();
        ShowColor(0xFFFFFF);
    }
    edName->setEnabled(sel.size() == 1);
    btColor->setEnabled(sel.size() == 1);
    lbNameHint->hide();
    FLockUpdate = false;
}

void TTagListEditFrm::NameEdited(const QString& AText)
{
    if (FLockUpdate)
        return;
    QString why;
    if (!TSVTags::IsValidTagName(AText, &why)) {
        // Refused as typed (or pasted): the name stays as it was, and the user learns why.
        const int pos = std::max(0, edName->cursorPosition() - int(AText.size() - FLastValidName.size()));
        edName->setText(FLastValidName);
        edName->setCursorPosition(std::min(pos, int(FLastValidName.size())));
        lbNameHint->setText(why);
        lbNameHint->show();
        return;
    }
    lbNameHint->hide();
    FLastValidName = AText;
    const QList<QListWidgetItem*> sel = lvTags->selectedItems();
    if (sel.size() == 1)
        sel[0]->setText(AText);
}

void TTagListEditFrm::ShowColor(TColor AColor)
{
    btColor->setStyleSheet(QStringLiteral("background-color: %1;").arg(TagQColor(AColor).name()));
    btColor->setProperty("TagColor", uint(AColor));
}

void TTagListEditFrm::PickColor()
{
    const QList<QListWidgetItem*> sel = lvTags->selectedItems();
    if (sel.size() != 1)
        return;
    const QColor c =
        QColorDialog::getColor(TagQColor(TColor(sel[0]->data(KColorRole).toUInt())), this, QStringLiteral("Color"));
    if (c.isValid())
        SetSelectedColor(TagTColor(c));
}

void TTagListEditFrm::SetSelectedColor(TColor AColor)
{
    const QList<QListWidgetItem*> sel = lvTags->selectedItems();
    if (sel.size() != 1)
        return;
    sel[0]->setData(KColorRole, uint(AColor));
    ShowColor(AColor);
}

void TTagListEditFrm::AddTag()
{
    auto* item = new QListWidgetItem(QStringLiteral("New"), lvTags);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setData(KColorRole, uint(0xFFFFFF));
    item->setCheckState(Qt::Unchecked);
    lvTags->clearSelection();
    item->setSelected(true);
    lvTags->setCurrentItem(item);
    lvTags->scrollToItem(item);
    edName->setFocus();
    edName->selectAll();
}

void TTagListEditFrm::DeleteSelectedTag()
{
    const QList<QListWidgetItem*> sel = lvTags->selectedItems();
    if (sel.isEmpty())
        return;
    if (ShowMessageBox(QStringLiteral("Are you sure?"), QStringLiteral("Delete tag"),
                       MB_YESNO | MB_ICONWARNING) != IDYES)
        return;
    for (QListWidgetItem* item : sel)
        delete item;
    SelectionChanged();
}

void TTagListEditFrm::MoveRow(int AFrom, int ATo)
{
    if (AFrom < 0 || AFrom >= lvTags->count())
        return;
    QListWidgetItem* item = lvTags->takeItem(AFrom);
    const int to = ATo < 0 || ATo >= lvTags->count() + 1 ? lvTags->count() : ATo;
    lvTags->insertItem(to, item);
    lvTags->clearSelection();
    item->setSelected(true);
    lvTags->setCurrentItem(item);
}

void TTagListEditFrm::CollectSelected()
{
    QStringList names;
    for (int i = 0; i < lvTags->count(); ++i)
        if (lvTags->item(i)->checkState() == Qt::Checked)
            names.append(lvTags->item(i)->text().trimmed());
    FSelectedTags = names.join(QLatin1Char('\t'));
}

void TTagListEditFrm::SaveTags()
{
    TSVTrackTags tags;
    for (int i = 0; i < lvTags->count(); ++i)
        tags.append({lvTags->item(i)->text(), TColor(lvTags->item(i)->data(KColorRole).toUInt())});
    try {
        TSVTags::SaveSVTrackTags(FTagsFN, tags);
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromUtf8(e.what()), QStringLiteral("Error"), MB_OK | MB_ICONERROR);
    }
    TSVTags::WriteFormPos(this, QStringLiteral("Tags.Add"));
}

void TTagListEditFrm::done(int AResult)
{
    if (AResult == QDialog::Accepted)
        CollectSelected();
    // The definitions are kept either way: Cancel only drops the choice of labels.
    if (FLoaded)
        SaveTags();
    QDialog::done(AResult);
}

// ---------------------------------------------------------------------------
// TTagDeleteFrm

TTagDeleteFrm::TTagDeleteFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("TagDeleteFrm"));
    setWindowTitle(QStringLiteral("Delete tags"));
    resize(ScaleForPPI(260), ScaleForPPI(300));
    lvTags = NewNamed<QListWidget>(QStringLiteral("lvTags"), this);
    lvTags->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FDelegate = new TTagRowDelegate(lvTags, false);
    lvTags->setItemDelegate(FDelegate);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* main = new QVBoxLayout(this);
    main->addWidget(lvTags, 1);
    main->addLayout(buttons);
    connect(lvTags, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TTagDeleteFrm::~TTagDeleteFrm() = default;

void TTagDeleteFrm::SetTags(const QStringList& ATags)
{
    FTags = ATags;
    Fill();
}

void TTagDeleteFrm::SetTagColors(const TTagColors* AColors)
{
    FTagColors = AColors;
    Fill();
}

void TTagDeleteFrm::Fill()
{
    lvTags->clear();
    for (const QString& name : FTags) {
        TColor color = 0xFFFFFF;
        if (FTagColors)
            FTagColors->Find(name, color);
        auto* item = new QListWidgetItem(name, lvTags);
        item->setData(KColorRole, uint(color));
    }
}

QStringList TTagDeleteFrm::SelectedNames() const
{
    QStringList out;
    for (int i = 0; i < lvTags->count(); ++i)
        if (lvTags->item(i)->isSelected())
            out.append(lvTags->item(i)->text());
    return out;
}

void TTagDeleteFrm::showEvent(QShowEvent* AEvent)
{
    TSVTags::ReadFormPos(this, QStringLiteral("Tags.Delete"));
    QDialog::showEvent(AEvent);
}

void TTagDeleteFrm::done(int AResult)
{
    TSVTags::WriteFormPos(this, QStringLiteral("Tags.Delete"));
    QDialog::done(AResult);
}
