#pragma once

// A labelled track bar: a caption on the left, the bar, and the value with its
// unit on the right. The bar moves in steps of 10^-Prec of the value.
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QSlider;

class TLBar : public QWidget
{
public:
    explicit TLBar(QWidget* AParent = nullptr);
    // A bar named AName (its object name), with caption, range, precision and unit set.
    static TLBar* Create(QWidget* AParent, const char* AName, const QString& ACaption, float AMin, float AMax,
                         int APrec, const QString& AUnit);

    QString Caption() const;
    void SetCaption(const QString& AValue);
    float MinValue() const { return FMinValue; }
    float MaxValue() const { return FMaxValue; }
    void SetRange(float AMin, float AMax);
    int Prec() const { return FPrec; }
    void SetPrec(int AValue);
    const QString& Unit() const { return F_unit; }
    void SetUnit(const QString& AValue);
    bool ShowSign() const { return FShowSign; }
    void SetShowSign(bool AValue);
    float Value() const { return FValue; }
    // A value below MinValue becomes MinValue; the bar moves to the rounded step; fires OnValueChange.
    void SetValue(float AValue);
    QString ValueText() const;
    QSlider* Bar() const { return FBar; }

    std::function<void(TLBar* ASender)> OnValueChange; // also when the user moves the bar

private:
    void UpdateBar();
    void BarMoved(int APos);
    double Scale() const;

    QLabel* FCaption;
    QSlider* FBar;
    QLabel* FValueLabel;
    float FMinValue = 0, FMaxValue = 100, FValue = 0;
    int FPrec = 0;
    QString F_unit;
    bool FShowSign = false;
    bool FSetting = false;
};
