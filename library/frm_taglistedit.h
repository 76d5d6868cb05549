#pragma once

// The label dialogs: "Tags" defines the labels (name, colour, order) and picks some
// for a track; "Delete tags" picks labels to take off a track. Main thread.
#include "library/sv_taglist.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// Draws the rows of a label list as chips (TSVTags::LVCustomDrawItemProc).
class TTagRowDelegate;

class TTagListEditFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TTagListEditFrm(QWidget* AParent = nullptr);
    ~TTagListEditFrm() override;

    QString TagsFN() const { return FTagsFN; }
    void SetTagsFN(const QString& AValue) { FTagsFN = AValue; }
    QString SelectedTags() const { return FSelectedTags; }
    void SetSelectedTags(const QString& AValue) { FSelectedTags = AValue; }

    // Loads the definitions (raises std::runtime_error "Tag list source not set" without a
    // file name), checks the selected ones and restores the size. Called by showEvent too.
    void LoadTags();

    // The operations of the dialog's buttons, for the buttons and for tests.
    void AddTag();
    void DeleteSelectedTag(); // asks first
    void SetSelectedColor(TColor AColor);
    void MoveRow(int AFrom, int ATo); // ATo past the last row moves it to the end

    QListWidget* List() const { return lvTags; }
    QLineEdit* NameEdit() const { return edName; }
    QLabel* NameHint() const { return lbNameHint; }

    void done(int AResult) override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void SelectionChanged();
    void NameEdited(const QString& AText);
    void PickColor();
    void ShowColor(TColor AColor);
    void CollectSelected();
    void SaveTags();

    QListWidget* lvTags;
    QLineEdit* edName;
    QLabel* lbNameHint; // why the last character typed was refused
    QPushButton* btColor;
    QPushButton* btAdd;
    QPushButton* btDelete;
    QPushButton* btOK;
    QPushButton* btCancel;
    TTagRowDelegate* FDelegate;
    bool FLockUpdate = false;
    bool FLoaded = false;
    QString FTagsFN;
    QString FSelectedTags;
    QString FLastValidName;
};

class TTagDeleteFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TTagDeleteFrm(QWidget* AParent = nullptr);
    ~TTagDeleteFrm() override;

    QStringList Tags() const { return FTags; }
    void SetTags(const QStringList& ATags);
    const TTagColors* TagColors() const { return FTagColors; }
    void SetTagColors(const TTagColors* AColors); // the caller's; not owned
    QStringList SelectedNames() const;

    QListWidget* List() const { return lvTags; }
    void done(int AResult) override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void Fill();

    QListWidget* lvTags;
    TTagRowDelegate* FDelegate;
    QStringList FTags;
    const TTagColors* FTagColors = nullptr;
};
