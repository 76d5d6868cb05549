#pragma once

// Printing the schedule: the page built from "Templates/PrintScheduler.htm" for every
// event of the list, written to "Temp/Scheduler.htm", and the "Export/Print" window
// TPrintFrm that shows, prints, previews and saves such a page (the playlist view
// uses it too). Main thread only.

#include "scheduler/fr_scheduler_model.h"

#include <QDialog>
#include <QString>

class QPrinter;
class QPushButton;
class QTextBrowser;
class TSchedule;

QString GetPrintTemplateFileName(); // "<data folder>Templates/PrintScheduler.htm"
QString GetPrintOutputFileName();   // "<data folder>Temp/Scheduler.htm"

// A text file by its byte-order mark (UTF-8, UTF-16), else in the ANSI code page.
QString ReadTemplateText(const QByteArray& ABytes);
// The item part filled for one event; every value HTML-escaped, one pass (a value
// holding a placeholder stays as written).
QString FillScheduleItem(const QString& AItem, const TSchedule& AEvent, const TSchedulerTextContext& AContext);
// The page for the events, in their order: header, one filled item each, footer, joined
// by CR LF. A template without the markers is all header.
QString BuildSchedulePage(const QString& ATemplate, const QList<const TSchedule*>& AEvents,
                          const TSchedulerTextContext& AContext);
// The pane's "Print...": builds and saves the page and shows it; errors in message boxes.
// True when the page was written.
bool PrintSchedule(const TSchedulerTextContext& AContext = TSchedulerTextContext::System());

class TPrintFrm : public QDialog
{
    Q_OBJECT
public:
    explicit TPrintFrm(QWidget* AParent = nullptr);

    QString FN;         // the page, as a file URL
    QString TemplateFN; // the template behind it

    QTextBrowser* WB;
    QPushButton* Button1; // Print
    QPushButton* Button2; // Preview
    QPushButton* Button3; // Template...
    QPushButton* Button4; // Save

    // Loads FN into the browser (what showing does).
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // Prints the page on a printer set up by the caller.
    void PrintTo(QPrinter* APrinter);
    // Copies the page to AFileName (replacing it); false after "Unable to save file.".
    bool SavePageTo(const QString& AFileName);

protected:
    void showEvent(QShowEvent* AEvent) override;
};

void ShowPrintDialog(const QString& AFileName, const QString& ATemplateFileName);
