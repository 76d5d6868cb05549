#include "controls/qv_lbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

TLBar* TLBar::Create(QWidget* AParent, const char* AName, const QString& ACaption, float AMin, float AMax,
                     int APrec, const QString& AUnit)
{
    auto* bar = new TLBar(AParent);
    bar->setObjectName(QString::fromLatin1(AName));
    bar->SetCaption(ACaption);
    bar->SetPrec(APrec);
    bar->SetRange(AMin, AMax);
    bar->SetUnit(AUnit);
    return bar;
}

TLBar::TLBar(QWidget* AParent)
    : QWidget(AParent), FCaption(new QLabel(this)), FBar(new QSlider(Qt::Horizontal, this)),
      FValueLabel(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FCaption->setMinimumWidth(110);
    FValueLabel->setMinimumWidth(70);
    FValueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(FCaption);
    layout->addWidget(FBar, 1);
    layout->addWidget(FValueLabel);
    FCaption->setBuddy(FBar);
    QObject::connect(FBar, &QSlider::valueChanged, this, [this](int pos) { BarMoved(pos); });
    UpdateBar();
}

QString TLBar::Caption() const
{
    return FCaption->text();
}

void TLBar::SetCaption(const QString& AValue)
{
    FCaption->setText(AValue);
    FBar->setAccessibleName(AValue);
}

double TLBar::Scale() const
{
    return std::pow(10.0, FPrec);
}

void TLBar::SetRange(float AMin, float AMax)
{
    FMinValue = AMin;
    FMaxValue = AMax;
    UpdateBar();
}

void TLBar::SetPrec(int AValue)
{
    FPrec = std::max(0, AValue);
    UpdateBar();
}

void TLBar::SetUnit(const QString& AValue)
{
    F_unit = AValue;
    FValueLabel->setText(ValueText());
}

void TLBar::SetShowSign(bool AValue)
{
    FShowSign = AValue;
    FValueLabel->setText(ValueText());
}

void TLBar::UpdateBar()
{
    const QSignalBlocker block(FBar);
    FBar->setRange(int(std::lround(FMinValue * Scale())), int(std::lround(FMaxValue * Scale())));
    FBar->setValue(int(std::lround(FValue * Scale())));
    FValueLabel->setText(ValueText());
}

QString TLBar::ValueText() const
{
    QString s = QString::asprintf("%.*f %s", FPrec, double(FValue), F_unit.toUtf8().constData());
    if (FShowSign && FValue >= 0)
        s.prepend(QLatin1Char('+'));
    return s;
}

void TLBar::SetValue(float AValue)
{
    FValue = std::max(AValue, FMinValue);
    FSetting = true;
    {
        const QSignalBlocker block(FBar);
        FBar->setValue(int(std::lround(FValue * Scale())));
    }
    FSetting = false;
    FValueLabel->setText(ValueText());
    if (OnValueChange)
        OnValueChange(this);
}

void TLBar::BarMoved(int APos)
{
    if (FSetting)
        return;
    FValue = float(APos / Scale());
    FValueLabel->setText(ValueText());
    if (OnValueChange)
        OnValueChange(this);
}
