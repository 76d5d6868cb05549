// The printed schedule and the "Export/Print" window.
#include "scheduler/sv_scheduler_print.h"

#include "foundation/ansi_codepage.h"
#include "foundation/basetype_schedule.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"
#include "platform/sys/sys_msgbox.h"
#include "scheduler/sv_scheduler.h"
#include "scheduler/sv_scheduler_ui.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

namespace {

// The markers enclose the part of the template repeated for each event. BuildSchedulePage cuts
// both out, so neither reaches the page from the template's item part.
const QString ItemStart = QStringLiteral("<!--EVENTITEMSTART-->");
const QString ItemEnd = QStringLiteral("<!--EVENTITEMEND-->");

QString Esc(const QString& AText)
{
    return AText.toHtmlEscaped();
}

// Returns finished HTML, so the caller must not escape it again. A TimeType other than 0 and 1
// gives empty text.
QString TimeText(const TSchedule& e, const TSchedulerTextContext& c)
{
    if (e.TimeType == 0) {
        const QDateTime dt = DateTimeToQt(std::fabs(e.Time));
        return dt.isValid() ? Esc(c.Locale.toString(dt.time(), c.LongTimeFormat)) : QString();
    }
    if (e.TimeType != 1)
        return {};
    QString hours = QStringLiteral("Hours: ");
    // The position in Hours is the hour and '1' switches it on; a string shorter than 24 leaves
    // the remaining hours off. Flags at 0 and 13 build "Hours: 0, 13, ", which the trim and the
    // chop below turn into "Hours: 0, 13".
    for (int h = 0; h < 24; ++h)
        if (h < e.Hours.size() && e.Hours.at(h) == QLatin1Char('1'))
            hours += QStringLiteral("%1, ").arg(h);
    hours = hours.trimmed();
    if (hours.endsWith(QLatin1Char(',')))
        hours.chop(1);
    // The values are escaped one by one because the line breaks between them must stay markup.
    return Esc(hours) + QStringLiteral("<br />Minutes: ") + Esc(e.Minutes) + QStringLiteral("<br />Seconds: ") +
           Esc(e.Seconds);
}

QString WeekdaysText(const TSchedule& e, const TSchedulerTextContext& c)
{
    if (!e.UseDaysOfWeek)
        return {};
    if (DayFlagsText(e.Days.data(), 7) == QLatin1String("1111111"))
        return QStringLiteral("All");
    QString text;
    for (int k = 0; k < 7; ++k) {
        // Days begins with Sunday at index 0. With MondayFirst, k = 0 gives day 1 (Monday) and k =
        // 6 wraps to day 0 (Sunday); only the order of the names changes, not the flag each one is
        // read from.
        const int day = c.MondayFirst ? (k + 1) % 7 : k;
        if (e.Days[size_t(day)] == '1')
            text = QStringLiteral("%1 %2").arg(text, c.ShortDayNames.value(day));
    }
    return Esc(text);
}

} // namespace

QString GetPrintTemplateFileName()
{
    return GetDataFolder() + QStringLiteral("Templates/PrintScheduler.htm");
}

QString GetPrintOutputFileName()
{
    return GetDataFolder() + QStringLiteral("Temp/Scheduler.htm");
}

QString ReadTemplateText(const QByteArray& ABytes)
{
    // The mark itself is cut off in both branches, otherwise it would end up as an invisible
    // character at the start of the text.
    if (ABytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(ABytes.mid(3));
    if (ABytes.startsWith("\xFF\xFE") || ABytes.startsWith("\xFE\xFF")) {
        QStringDecoder dec(ABytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        return dec.decode(ABytes.mid(2));
    }
    // UTF-8 text without a mark also lands here and is read in the ANSI code page, so a template
    // with non-ASCII characters needs its mark.
    return AnsiDecode(ABytes);
}

QString FillScheduleItem(const QString& AItem, const TSchedule& AEvent, const TSchedulerTextContext& AContext)
{
    // Matching is case-sensitive and ignores word ends: "%Name" stays as written, while "%names"
    // becomes the task name followed by "s".
    static const QRegularExpression placeholders(QStringLiteral("%filename|%name|%date|%time|%repeats|%weekdays"));
    QString out;
    qsizetype last = 0;
    auto it = placeholders.globalMatch(AItem);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the literal text between the previous placeholder and this one; the tail behind
        // the last one is added after the loop.
        out += AItem.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString key = m.captured();
        if (key == QLatin1String("%filename")) {
            out += Esc(AEvent.FileName);
        } else if (key == QLatin1String("%name")) {
            out += Esc(AEvent.TaskName);
        } else if (key == QLatin1String("%date")) {
            if (AEvent.UseDate) {
                const QDateTime dt = DateTimeToQt(std::fabs(AEvent.Time));
                if (dt.isValid())
                    out += Esc(AContext.Locale.toString(dt.date(), AContext.ShortDateFormat));
            }
        } else if (key == QLatin1String("%time")) {
            out += TimeText(AEvent, AContext);
        } else if (key == QLatin1String("%repeats")) {
            // Hour and minute patterns (TimeType 1) print no repeat text. An interval of 15 with a
            // limit of 4 gives "Every 15 min 4 times"; without the limit the count is left out.
            if (AEvent.bRepeat && AEvent.TimeType != 1) {
                out += QStringLiteral("Every %1 min ").arg(AEvent.nRepeatPer);
                if (AEvent.RepeatLimit)
                    out += QStringLiteral("%1 times").arg(AEvent.nRepeat);
            }
        } else {
            // Only %weekdays is left here. A placeholder added to the pattern needs its own branch
            // above, or it would print the weekdays.
            out += WeekdaysText(AEvent, AContext);
        }
    }
    out += AItem.mid(last);
    return TrimLowChars(out);
}

QString BuildSchedulePage(const QString& ATemplate, const QList<const TSchedule*>& AEvents,
                          const TSchedulerTextContext& AContext)
{
    const qsizetype start = ATemplate.indexOf(ItemStart);
    // The end marker is searched for behind the start marker only, so one standing earlier in the
    // template is ignored.
    const qsizetype end = start < 0 ? -1 : ATemplate.indexOf(ItemEnd, start + ItemStart.size());
    if (start < 0 || end < 0)
        return ATemplate; // no item part: the whole template is the header
    QStringList lines;
    lines << ATemplate.left(start);
    // The start marker has 21 characters and the end marker 19. With start = 100 and end = 180 the
    // item is the 59 characters from 121 on, and the footer begins at 199.
    const QString item = ATemplate.mid(start + ItemStart.size(), end - start - ItemStart.size());
    for (const TSchedule* e : AEvents)
        lines << FillScheduleItem(item, *e, AContext);
    lines << ATemplate.mid(end + ItemEnd.size());
    return lines.join(QStringLiteral("\r\n"));
}

// False means no page was written and the user has seen a message. Once the page is on disk the
// result is true, whatever is done in the window afterwards.
bool PrintSchedule(const TSchedulerTextContext& AContext)
{
    const QString templ = GetPrintTemplateFileName();
    if (!QFileInfo::exists(templ)) {
        MyMessageBox(QStringLiteral("Template file not found!"), QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    QString out;
    try {
        QFile f(templ);
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("Cannot open file \"%1\". %2").arg(templ, f.errorString()).toStdString());
        // CR LF stands first in the pattern so that it counts as one break, not two.
        static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
        QStringList lines = ReadTemplateText(f.readAll()).split(breaks);
        // A break at the end of the file leaves an empty last entry after the split; dropping it
        // keeps the joined template from ending in an extra break.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        QList<const TSchedule*> events;
        const TScheduleList& list = SchedulerEvents();
        for (int32_t i = 0; i < list.Count(); ++i)
            events << list[i];
        QString page = BuildSchedulePage(lines.join(QStringLiteral("\r\n")), events, AContext);
        // Event values can bring in breaks of their own, since a file name may hold several action
        // lines, so the finished page is normalised once more.
        page.replace(breaks, QStringLiteral("\r\n"));
        out = GetPrintOutputFileName();
        QDir().mkpath(QFileInfo(out).absolutePath());
        // The mark is needed when the window reads the page back: ReadTemplateText would otherwise
        // decode these UTF-8 bytes in the ANSI code page.
        WriteFileAtomic(out, QByteArray("\xEF\xBB\xBF") + page.toUtf8());
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("Failed to create HTML file for scheduler. Error: ") + QString::fromUtf8(e.what()),
                     QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
    // The page goes over as a file URL but the template as a plain path, which Button3Click
    // converts itself.
    ShowPrintDialog(QUrl::fromLocalFile(out).toString(), templ);
    return true;
}

// ---------------------------------------------------------------------------

TPrintFrm::TPrintFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("PrintFrm"));
    setWindowTitle(QStringLiteral("Export/Print"));
    auto* l = new QVBoxLayout(this);
    WB = new QTextBrowser(this);
    WB->setObjectName(QStringLiteral("WB"));
    // Qt's HTML subset: no script runs, links are not followed, nothing remote loads.
    WB->setOpenLinks(false);
    WB->setOpenExternalLinks(false);
    l->addWidget(WB, 1);
    auto* row = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Print"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Preview"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button3 = new QPushButton(QStringLiteral("Template..."), this);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4 = new QPushButton(QStringLiteral("Save"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    row->addWidget(Button1);
    row->addWidget(Button2);
    row->addWidget(Button3);
    row->addStretch(1);
    row->addWidget(Button4);
    l->addLayout(row);
    resize(760, 560);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

// Qt also sends show events when a minimised window is restored, so FormShow can run more than
// once and must stay repeatable.
void TPrintFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FormShow();
}

void TPrintFrm::FormShow()
{
    TranslateForm(this, QStringLiteral("Print.Captions"));
    // A page that cannot be opened leaves the browser empty without a message.
    QFile f(QUrl(FN).toLocalFile());
    if (f.open(QIODevice::ReadOnly))
        WB->setHtml(ReadTemplateText(f.readAll()));
    else
        WB->clear();
}

// Prints the document held by the browser, as last loaded by FormShow, while SavePageTo copies the
// file on disk.
void TPrintFrm::PrintTo(QPrinter* APrinter)
{
    WB->print(APrinter);
}

void TPrintFrm::Button1Click()
{
    if (MessageBoxNonInteractive())
        return;
    QPrinter printer;
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted)
        PrintTo(&printer);
}

void TPrintFrm::Button2Click()
{
    if (MessageBoxNonInteractive())
        return;
    QPrinter printer;
    QPrintPreviewDialog dlg(&printer, this);
    // The preview asks for the pages again whenever it needs them, for example after a change of
    // page setup, so PrintTo may run several times for one preview.
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(p); });
    dlg.exec();
}

// Editing the template does not alter the page already shown; changes appear when a page is next
// built from it.
void TPrintFrm::Button3Click()
{
    // The desktop's editor for HTML text.
    QDesktopServices::openUrl(QUrl::fromLocalFile(TemplateFN));
}

bool TPrintFrm::SavePageTo(const QString& AFileName)
{
    // Copies the bytes unchanged, so the saved file keeps its byte-order mark.
    QFile src(QUrl(FN).toLocalFile());
    try {
        // The exception text is not shown; throwing only leads to the same message as a failed
        // write.
        if (!src.open(QIODevice::ReadOnly))
            throw std::runtime_error("source");
        WriteFileAtomic(AFileName, src.readAll());
        return true;
    } catch (const std::exception&) {
        MyMessageBox(QStringLiteral("Unable to save file."), QStringLiteral("Error"), MB_ICONERROR);
        return false;
    }
}

void TPrintFrm::Button4Click()
{
    const QString fn = SchedSaveFile(this, {}, QStringLiteral("HTML|*.html"), QStringLiteral("html"));
    if (!fn.isEmpty())
        SavePageTo(fn);
}

void ShowPrintDialog(const QString& AFileName, const QString& ATemplateFileName)
{
    TPrintFrm frm;
    // Both names must be set before the dialog runs, because showing it loads FN.
    frm.FN = AFileName;
    frm.TemplateFN = ATemplateFileName;
    SchedRunDialog(&frm);
}
