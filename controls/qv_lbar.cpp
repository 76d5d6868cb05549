/*
 * Wraps a slider between a caption and a value label, and converts between a float value and the
 * slider's integer position through the shared scale _mult. SetValue stores the number and moves
 * the slider; a move comes back through Changed and UpdateLabel, which recompute FValue from the
 * position and then notify the owner. Setters that alter a text or the spacing finish in
 * LayoutLabels, because the label widths decide where the slider sits.
 */
#include "controls/qv_lbar.h"

#include "controls/tbar.h"
#include "foundation/qv_utils_forms.h"

#include <QLabel>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The caption and value columns of the composite widget.
int CaptionColumn()
{
    return ScaleForPPI(110);
}

int ValueColumn()
{
    return ScaleForPPI(70);
}

} // namespace

TLBar* TLBar::Create(QWidget* AParent, const char* AName, const QString& ACaption, float AMin, float AMax,
                     int APrec, const QString& AUnit)
{
    auto* bar = new TLBar(AParent);
    bar->setObjectName(QString::fromLatin1(AName));
    bar->SetCaption(ACaption);
    bar->SetLabelSpacing(ScaleForPPI(4));
    // Precision precedes the range so that SetRange converts both ends with the final scale; while
    // _mult is 0, ToPos turns finite values into 0.
    bar->SetPrec(APrec);
    bar->SetRange(AMin, AMax);
    bar->SetUnit(AUnit);
    bar->Loaded();
    return bar;
}

TLBar::TLBar(QWidget* AParent)
    : QWidget(AParent), Label1(new QLabel(this)), FBar(new TTBar(this)), Label2(new QLabel(this))
{
    Label1->setText(QStringLiteral("Caption"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setBuddy(FBar);
    FBar->setAccessibleName(Label1->text());
    QObject::connect(FBar, &QSlider::valueChanged, this, [this](int) { Changed(); });
    UpdateLabel();
}

QString TLBar::Caption() const
{
    return Label1->text();
}

void TLBar::SetCaption(const QString& AValue)
{
    Label1->setText(AValue);
    FBar->setAccessibleName(AValue);
    LayoutLabels();
}

void TLBar::SetLabelSpacing(int AValue)
{
    FLabelSpacing = AValue;
    LayoutLabels();
}

int TLBar::ToPos(double AValue) const
{
    // R: halves to even (the default rounding mode), kept within the bar's int range.
    const double r = std::nearbyint(AValue * _mult);
    // The negated test also catches NaN, which compares false with everything, so the conversion
    // to int below never sees it. At Prec 1, 6.25 becomes 62.5 and rounds to 62.
    if (!(r > INT_MIN))
        return INT_MIN;
    return r < INT_MAX ? int(r) : INT_MAX;
}

// FMinValue is stored even when the slider keeps its old end, so SetPrec can offer it again under
// a new scale.
void TLBar::SetMinValue(float AValue)
{
    FMinValue = AValue;
    const int pos = ToPos(AValue);
    if (pos <= FBar->maximum())
        FBar->setMinimum(pos);
}

void TLBar::SetMaxValue(float AValue)
{
    FMaxValue = AValue;
    const int pos = ToPos(AValue);
    if (pos >= FBar->minimum())
        FBar->setMaximum(pos);
}

// Picks the order in which neither end is refused. With the slider at 0..100 and Prec 0, a new
// range 200..300 needs the maximum first, since 200 lies above 100; for -50..-10 the minimum goes
// first.
void TLBar::SetRange(float AMin, float AMax)
{
    if (ToPos(AMin) > FBar->maximum()) {
        SetMaxValue(AMax);
        SetMinValue(AMin);
    } else {
        SetMinValue(AMin);
        SetMaxValue(AMax);
    }
}

void TLBar::SetPrec(int AValue)
{
    FPrec = std::max(0, AValue);
    // Prec 0 gives 1 and Prec 2 gives 100. Both ends must be applied again afterwards, as their
    // positions depend on this scale.
    _mult = int(std::nearbyint(std::pow(10.0, FPrec)));
    SetMaxValue(FMaxValue);
    SetMinValue(FMinValue);
}

void TLBar::SetUnit(const QString& AValue)
{
    F_unit = AValue;
    Label2->setText(ValueText());
    LayoutLabels();
}

void TLBar::SetShowSign(bool AValue)
{
    FShowSign = AValue;
    Label2->setText(ValueText());
    LayoutLabels();
}

// When the slider moves, OnValueChange runs twice, once from UpdateLabel and once at the end here.
// At Prec 1, 2.34 goes to position 23, and after a move Value reads 2.3.
void TLBar::SetValue(float AValue)
{
    if (std::isnan(AValue) || AValue < FMinValue)
        AValue = FMinValue;
    FValue = AValue;
    FBar->setValue(ToPos(AValue)); // a move runs Changed, which reads the value back
    if (OnValueChange)
        OnValueChange(this);
}

QString TLBar::ValueText() const
{
    QString s = QString::asprintf("%.*f %s", FPrec, double(FValue), F_unit.toUtf8().constData());
    if (FShowSign && FValue >= 0)
        s.prepend(QLatin1Char('+'));
    return s;
}

// Setting the range need not move the slider, so no signal may have refreshed the label; this does
// it explicitly.
void TLBar::Loaded()
{
    UpdateLabel();
}

void TLBar::Changed()
{
    UpdateLabel();
    if (OnChange)
        OnChange(this);
}

void TLBar::UpdateLabel()
{
    // The constructor gets here before any precision is set, so a zero scale must not be divided
    // by. At Prec 1, position -125 reads as -12.5.
    FValue = _mult != 0 ? float(double(FBar->value()) / _mult) : float(FBar->maximum());
    Label2->setText(ValueText());
    LayoutLabels();
    if (OnValueChange)
        OnValueChange(this);
}

QSize TLBar::sizeHint() const
{
    const int labelH = Label1->sizeHint().height();
    const int w = std::max(CaptionColumn(), Label1->sizeHint().width()) + 2 * FLabelSpacing + ScaleForPPI(150) +
                  std::max(ValueColumn(), Label2->sizeHint().width());
    // The extra 4 pixels match the offset in LayoutLabels: with a label 16 high and a height of
    // 20, the offset is 10 - 8 - 2 = 0, so the label is not cut at the top.
    return QSize(w, std::max(FBar->sizeHint().height(), labelH + 4));
}

void TLBar::resizeEvent(QResizeEvent*)
{
    LayoutLabels();
}

void TLBar::LayoutLabels()
{
    // The caption column grows with a long caption, so the bar keeps its place at its
    // left edge; the value column likewise keeps the value's text whole.
    const int capW = std::max(CaptionColumn(), Label1->sizeHint().width());
    const int valW = std::max(ValueColumn(), Label2->sizeHint().width());
    const int h = height();
    const int barLeft = capW + FLabelSpacing;
    // With width 400, columns 110 and 70 and spacing 4, the bar starts at 114 and is 212 wide, and
    // the value starts at 330. A widget too narrow for the columns gives the bar width 0, never a
    // negative one.
    const int barW = std::max(0, width() - barLeft - FLabelSpacing - valW);
    FBar->setGeometry(barLeft, 0, barW, h);
    const int labelH = Label1->sizeHint().height();
    const int off = h / 2 - labelH / 2 - 2;
    Label1->setGeometry(barLeft - FLabelSpacing - capW, off, capW, labelH);
    Label2->setGeometry(barLeft + barW + FLabelSpacing, off, valW, Label2->sizeHint().height());
}
