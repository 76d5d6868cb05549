#pragma once

// The two dialogs of the auto-intro rules: the rule list ("Auto Intro") and the
// editor of one rule ("Rule"). Rules are changed in place in the profile.
#include <QDialog>

class TTagsList;

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class TAutoJingle;

class TAutoIntroFrm : public QDialog
{
public:
    explicit TAutoIntroFrm(QWidget* AParent = nullptr);

    void FillList(int ASelect = -1);
    void MoveRule(int AFrom, int ATo); // within the list; the moved row is selected
    void RemoveSelected();             // asks first

    QListWidget* lvRules;
    QCheckBox* chAutoIntroRules;
    QPushButton *btAdd, *btRemove, *btEdit, *btMoveUp, *btMoveDown, *btHelp, *Button2;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void EditRule(int AIndex);
    bool FUpdatingList = false;
};

class TAutoIntroRuleFrm : public QDialog
{
public:
    TAutoIntroRuleFrm(QWidget* AParent, TAutoJingle* AInAJ);

    // Checks the fields, then writes them into the rule (a new one is appended first);
    // false, with the message shown, when the condition is not complete.
    bool Accept();

    TAutoJingle* InAJ;
    QLineEdit* edName;
    QLineEdit* edPath;
    QPushButton* btFStart;
    QSpinBox* uProbability;
    QCheckBox* chCondition;
    QComboBox* cbConditionField;
    QComboBox* cbConditionRule;
    QLineEdit* edConditionText;
    QCheckBox* chTagsFilter;
    TTagsList* TagsList1;
    QComboBox* cbTagsType;
    QCheckBox* chSkipFileTypes;
    QCheckBox* chSkipAfterFileTypes;
    QListWidget* clFileTypes;
    QComboBox* cbPosType;
    QComboBox* cbPos;
    QPushButton *btHelp, *Button1, *Button2;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void LoadRule();
    void UpdateEnabled();
    QMenu* FSourceMenu;
    bool FShown = false;
};
