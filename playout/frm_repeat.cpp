#include "playout/frm_repeat.h"

#include "foundation/com_playerini.h"
#include "foundation/qv_named.h"
#include "foundation/qv_okcancel.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "platform/sys/sys_msgbox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

TfrmRepeat::TfrmRepeat(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRepeat"));
    setWindowTitle(QStringLiteral("TrackList Repeat Protection"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);

    pmIntervals = NewNamed<QMenu>(QStringLiteral("pmIntervals"), this);
    for (int i = 0; i < Intervals().size(); ++i) {
        QAction* action = pmIntervals->addAction(QString::fromLatin1(Intervals()[i].Caption));
        action->setObjectName(QStringLiteral("miInterval%1").arg(i + 1));
        connect(action, &QAction::triggered, this, [this, i] {
            if (FMenuTarget)
                ApplyInterval(FMenuTarget, i);
        });
    }

    const auto row = [&](int ARow, const QString& AName, const QString& ACaption, QCheckBox*& ACheck, QSpinBox*& AField,
                         QToolButton*& AButton, QLabel*& AInfo) {
        ACheck = new QCheckBox(ACaption, this);
        ACheck->setObjectName(QStringLiteral("cb") + AName);
        AField = new QSpinBox(this);
        AField->setObjectName(QStringLiteral("se") + AName);
        AField->setRange(0, MaxMinutes);
        AButton = new QToolButton(this);
        AButton->setObjectName(QStringLiteral("bt") + AName);
        AButton->setArrowType(Qt::DownArrow);
        auto* unit = new QLabel(QStringLiteral("minutes"), this);
        unit->setObjectName(QStringLiteral("lbMinutes") + AName);
        AInfo = new QLabel(this);
        AInfo->setObjectName(QStringLiteral("lb") + AName);
        AInfo->setVisible(false);
        grid->addWidget(ACheck, ARow, 0);
        grid->addWidget(AField, ARow, 1);
        grid->addWidget(AButton, ARow, 2);
        grid->addWidget(unit, ARow, 3);
        grid->addWidget(AInfo, ARow, 4);
        QSpinBox* field = AField;
        QLabel* info = AInfo;
        QToolButton* button = AButton;
        connect(AField, &QSpinBox::valueChanged, this, [field, info] { ShowMinutesAsDaysHours(field, info); });
        connect(AButton, &QToolButton::clicked, this, [this, button, field] { DropDownClick(button, field); });
    };
    row(0, QStringLiteral("Artist"), QStringLiteral("Do not repeat artist for:"), cbArtist, seArtist, btArtist,
        lbArtist);
    row(1, QStringLiteral("Track"), QStringLiteral("Do not repeat track for:"), cbTrack, seTrack, btTrack, lbTrack);
    row(2, QStringLiteral("Album"), QStringLiteral("Do not repeat album for:"), cbAlbum, seAlbum, btAlbum, lbAlbum);
    grid->setColumnMinimumWidth(4, 90);

    layout->addLayout(NewOkCancelRow(this, btOK, btCancel));
    connect(btOK, &QPushButton::clicked, this, &TfrmRepeat::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

const QList<TfrmRepeat::TInterval>& TfrmRepeat::Intervals()
{
    static const QList<TInterval> list = {
        {"1 hour", 60},     {"3 hours", 180}, {"6 hours", 360}, {"12 hours", 720}, {"24 hours", 1440},
        {"36 hours", 2160}, {"2 days", 2880}, {"3 days", 4320}, {"5 days", 7200},  {"1 week", 10080},
    };
    return list;
}

void TfrmRepeat::ApplyInterval(QSpinBox* AField, int AIndex)
{
    if (AField && AIndex >= 0 && AIndex < Intervals().size())
        AField->setValue(Intervals()[AIndex].Minutes);
}

void TfrmRepeat::DropDownClick(QToolButton* AButton, QSpinBox* AField)
{
    FMenuTarget = AField;
    PopupMenuBelow(AButton, pmIntervals);
    FMenuTarget = nullptr;
}

void TfrmRepeat::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmRepeat::FormShow()
{
    TranslateForm(this, QStringLiteral("TrackListRepeat.Captions"));
    const TPlayerIni* ps = PlayerIni();
    if (!ps)
        return;
    cbArtist->setChecked(ps->DoNotRepeatArtist);
    seArtist->setValue(ps->DoNotRepeatArtistTime);
    cbTrack->setChecked(ps->DoNotRepeatTrack);
    seTrack->setValue(ps->DoNotRepeatTrackTime);
    cbAlbum->setChecked(ps->DoNotRepeatAlbum);
    seAlbum->setValue(ps->DoNotRepeatAlbumTime);
    // A field that keeps its value sends no change: show every label once here.
    ShowMinutesAsDaysHours(seArtist, lbArtist);
    ShowMinutesAsDaysHours(seTrack, lbTrack);
    ShowMinutesAsDaysHours(seAlbum, lbAlbum);
}

void TfrmRepeat::btOKClick()
{
    if (TPlayerIni* ps = PlayerIni()) {
        ps->DoNotRepeatArtist = cbArtist->isChecked();
        ps->DoNotRepeatArtistTime = seArtist->value();
        ps->DoNotRepeatTrack = cbTrack->isChecked();
        ps->DoNotRepeatTrackTime = seTrack->value();
        ps->DoNotRepeatAlbum = cbAlbum->isChecked();
        ps->DoNotRepeatAlbumTime = seAlbum->value();
    }
    accept();
}

bool ShowTrackListRepeatDialog(QWidget* AParent)
{
    if (MessageBoxNonInteractive()) {
        qInfo("Track-list repeat protection dialog skipped (non-interactive)");
        return false;
    }
    TfrmRepeat form(AParent);
    return form.exec() == QDialog::Accepted;
}
