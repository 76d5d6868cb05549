#pragma once

// The one-line input dialog ("Rename"; language-file section "RenameForm.Captions").

#include <QDialog>

class QLineEdit;
class QPushButton;

class TRenameFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TRenameFrm(QWidget* parent = nullptr);

    QLineEdit* edString;
    QPushButton* btOK;
    QPushButton* Button7;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void FormShow();
};

// The edited text after OK; the default after Cancel or closing.
QString MyInputBox(const QString& caption, const QString& defaultText);
// True after OK, with text replaced by the edited one; false with text unchanged.
bool MyInputQuery(const QString& caption, QString& text);
