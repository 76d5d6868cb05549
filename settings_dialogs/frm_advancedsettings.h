#pragma once

// "Advanced": rarely changed player and system settings as a name/value grid, written
// back into the settings objects by property name at OK, only when every value
// converts to its property's type. Main thread.
#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QTableWidget;

// "name=value" lines with a parallel list of internal names ("PlayerIni.<property>" or
// "SystemIni.<property>").
class TSettingsStringList
{
public:
    void Add(const QString& AName, const QString& AValue, const QString& AInternalName);
    QString GetInternalName(int AIndex) const { return FInternalNames.value(AIndex); }
    int Count() const { return FLines.size(); }
    QString Line(int AIndex) const { return FLines.value(AIndex); }
    QString Name(int AIndex) const;  // before the first "="
    QString Value(int AIndex) const; // after it

private:
    QStringList FLines;
    QStringList FInternalNames;
};

class TAdvancedSettingsFrm : public QDialog
{
public:
    explicit TAdvancedSettingsFrm(QWidget* AOwner);

    // The rows with the settings' current values, as the grid shows them on show.
    static TSettingsStringList BuildList();
    // The grid's value of a row (the pick list's choice for Boolean rows).
    QString CellValue(int ARow) const;
    void SetCellValue(int ARow, const QString& AValue);
    // OK: converts every row, then writes them all; false (window open) on a bad value.
    bool OkClick();

    QLabel* lbDescription;
    QTableWidget* Grid;
    QPushButton* btOK;
    QPushButton* btCancel;

private:
    TSettingsStringList FList;
};

// Shows the window modally over AOwner (through the settings dialog's modal hook).
void ShowAdvancedSettings(QWidget* AOwner);
