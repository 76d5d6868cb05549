// The print templates a user edits (Templates/PrintScheduler.htm and PrintPlaylist.htm):
// the bytes decoded by their byte-order mark, then the schedule page built for two events
// whose texts hold markup. The page keeps the template's text around the item part
// whole, a template without a whole item part comes back unchanged, and an event's text
// reaches the page only escaped.
#include "fuzz_common.h"
#include "foundation/basetype_schedule.h"
#include "scheduler/sv_scheduler_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
    fuzz::InitQt();
    const QString templ = ReadTemplateText(fuzz::Bytes(AData, ASize));
    TSchedule a, b;
    a.TaskName = QStringLiteral("QZQ<&>");
    b.FileName = QStringLiteral("QZQ<&>.mp3");
    TSchedulerTextContext context;
    context.Today = [] { return TDateTime(46000.0); };
    const QString page = BuildSchedulePage(templ, {&a, &b}, context);

    const QString itemStart = QStringLiteral("<!--EVENTITEMSTART-->"), itemEnd = QStringLiteral("<!--EVENTITEMEND-->");
    const qsizetype start = templ.indexOf(itemStart);
    const qsizetype end = start < 0 ? -1 : templ.indexOf(itemEnd, start + itemStart.size());
    if (start < 0 || end < 0) {
        FUZZ_CHECK(page == templ, QStringLiteral("a template without an item part changed"));
        return 0;
    }
    FUZZ_CHECK(page.startsWith(templ.left(start)), QStringLiteral("the text before the item part was not kept"));
    FUZZ_CHECK(page.endsWith(templ.mid(end + itemEnd.size())), QStringLiteral("the text after the item part was not kept"));
    FUZZ_CHECK(page.count(QStringLiteral("QZQ<&>")) == templ.count(QStringLiteral("QZQ<&>")),
               QStringLiteral("an event's text reached the page unescaped"));
    return 0;
}
