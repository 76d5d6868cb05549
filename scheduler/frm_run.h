#pragma once

// "Select program": a program, document or address typed or picked. Main thread only.

#include <QDialog>

class QLineEdit;
class QPushButton;

class TFrmRun : public QDialog
{
    Q_OBJECT
public:
    explicit TFrmRun(QWidget* AParent = nullptr);
    void Button1Click(); // Browse...

    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2; // OK
    QPushButton* Button3; // Cancel

protected:
    void showEvent(QShowEvent* AEvent) override;
};
