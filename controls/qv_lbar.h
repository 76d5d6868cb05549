#pragma once

// A labelled track bar: the caption right-justified to the left of the bar, the bar,
// and the value with its unit to its right, for example "Gain", the bar, "-6 dB".
// It edits a floating value with a fixed number of decimals: one bar position is
// worth 10^-Prec of the value. Main thread only.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class TTBar;

class TLBar : public QWidget
{
public:
    explicit TLBar(QWidget* AParent = nullptr);
    // A bar named AName (its object name), with caption, precision, range and unit set,
    // as a form would load it.
    static TLBar* Create(QWidget* AParent, const char* AName, const QString& ACaption, float AMin, float AMax,
                         int APrec, const QString& AUnit);

    QString Caption() const;
    void SetCaption(const QString& AValue);
    int LabelSpacing() const { return FLabelSpacing; }
    void SetLabelSpacing(int AValue);
    float MinValue() const { return FMinValue; }
    float MaxValue() const { return FMaxValue; }
    // Each also sets the bar's end to R(value x 10^Prec); the bar ignores a minimum above
    // its maximum and a maximum below its minimum, as the bar itself would.
    void SetMinValue(float AValue);
    void SetMaxValue(float AValue);
    // Both ends, in the order that lets the bar take them.
    void SetRange(float AMin, float AMax);
    int Prec() const { return FPrec; }
    void SetPrec(int AValue);
    const QString& Unit() const { return F_unit; }
    void SetUnit(const QString& AValue);
    bool ShowSign() const { return FShowSign; }
    void SetShowSign(bool AValue);
    float Value() const { return FValue; }
    // A value below MinValue (or NaN) becomes MinValue; no upper limit here, the bar keeps
    // its position within its ends. When the position moves, the label follows and
    // OnValueChange fires from that too, and Value reads back as position / 10^Prec.
    void SetValue(float AValue);
    QString ValueText() const;
    // The end of a form's loading: the value and its label are rebuilt from the bar's position.
    void Loaded();
    TTBar* Bar() const { return FBar; }
    QLabel* CaptionLabel() const { return Label1; }
    QLabel* ValueLabel() const { return Label2; }

    QSize sizeHint() const override;

    std::function<void(TLBar* ASender)> OnValueChange; // after every label update, and by SetValue
    std::function<void(TLBar* ASender)> OnChange;      // after the label update of a position change

protected:
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void Changed();
    void UpdateLabel();
    void LayoutLabels();
    int ToPos(double AValue) const;

    QLabel* Label1; // caption
    TTBar* FBar;
    QLabel* Label2; // value
    int FLabelSpacing = 0;
    float FValue = 0;
    int _mult = 0; // 10^Prec; 0 until Prec is first set
    QString F_unit;
    int FPrec = 0;
    float FMaxValue = 0, FMinValue = 0;
    bool FShowSign = false;
};
