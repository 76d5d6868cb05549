/*
 * Carries a form's font change over to controls with fonts of their own, scales sizes to the
 * monitor's pixel density, and handles groups of controls, menus, help pages and duration texts.
 * The font functions meet in one routine that measures every control against the old font before
 * anything changes, then applies the new one. The scaling functions take their density from one
 * cached, locked reading. Two more values outlive a call: the time the last menu closed and the
 * unit words, which must be set before a duration text is built.
 */
#include "foundation/qv_utils_forms.h"

#include "foundation/com_collections.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils.h"
#include "foundation/qv_utils_thread.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <mutex>

// ---------------------------------------------------------------- fonts

namespace {

// One bit per style, so that a control's extra styles can be found with a mask: bold italic is 3,
// and against a bold form (1) that leaves 2, italic.
int FontStyles(const QFont& f)
{
    return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}

// Only switches styles on; those already in the font stay, so a control also takes the styles of
// the form's new font.
void AddStyles(QFont& f, int styles)
{
    if (styles & 1)
        f.setBold(true);
    if (styles & 2)
        f.setItalic(true);
    if (styles & 4)
        f.setUnderline(true);
    if (styles & 8)
        f.setStrikeOut(true);
}

// Sizes in the font's own unit: points, or pixels for a font given in pixels.
int FontSize(const QFont& f)
{
    // Qt gives a point size of -1 for a font set in pixels, which is how the unit is told apart.
    return f.pointSize() > 0 ? f.pointSize() : f.pixelSize();
}

// Keeps the unit the font already has. The floor of 1 matters because a negative size difference
// could reach zero or below, which Qt rejects.
void SetFontSize(QFont& f, int size)
{
    if (f.pointSize() > 0)
        f.setPointSize(qMax(1, size));
    else
        f.setPixelSize(qMax(1, size));
}

// What a control adds to the old font, kept while the form changes. The guarded pointer turns null
// if the control is destroyed in the meantime.
struct TFontDiff
{
    int SizeDiff;
    int ExtraStyles;
    QPointer<QWidget> Control;
};

// Lists widgets depth first, each parent before its children. A frame is listed itself but not
// entered, so its contents are left to a separate call for that frame.
void CollectOwnedWidgets(QObject* owner, QList<QWidget*>& out)
{
    for (QObject* child : owner->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            out.append(w);
            if (!IsFrame(w))
                CollectOwnedWidgets(w, out);
        }
    }
}

} // namespace

// Controls with a font of their own, of the old face (all: any face), take the new face
// with their own size difference and extra styles.
static void ApplyFontToControls(const QList<QWidget*>& controls, const QFont& old, const QFont& font, bool all,
                         QWidget* form)
{
    // Measured before the form changes, since its new font spreads to the children. With a form at
    // 9 points going to 10, a bold control at 12 is stored as +3 and bold, and ends at 13 bold.
    QList<TFontDiff> diffs;
    for (QWidget* c : controls) {
        // A control without a font of its own follows its parent anyway.
        if (c->inherits("TQVLevelGraph2") || !c->testAttribute(Qt::WA_SetFont))
            continue;
        const QFont f = c->font();
        if (all || f.family() == old.family())
            diffs.append({FontSize(f) - FontSize(old), FontStyles(f) & ~FontStyles(old), c});
    }
    // The old font may be a reference to the form's own, which this call replaces, so it must not
    // be read below. The form is null when it already has its new font.
    if (form)
        form->setFont(font);
    for (const TFontDiff& d : diffs) {
        if (!d.Control)
            continue;
        QFont f = font;
        SetFontSize(f, FontSize(font) + d.SizeDiff);
        AddStyles(f, d.ExtraStyles);
        d.Control->setFont(f);
    }
}

void SetFormFont(QWidget* form, const QFont& font, bool all)
{
    if (!form || !(form->isWindow() || IsFrame(form)))
        throw std::invalid_argument("SetFormFont: component type is not valid");
    QList<QWidget*> controls;
    CollectOwnedWidgets(form, controls);
    ApplyFontToControls(controls, form->font(), font, all, form);
}

void FollowFormFont(QWidget* controls, const QFont& oldFont, const QFont& newFont)
{
    if (!controls || oldFont == newFont)
        return;
    // The given widget is treated too, not just its children, since it is itself new to the form.
    // A frame's contents are again left out.
    QList<QWidget*> list{controls};
    if (!IsFrame(controls))
        CollectOwnedWidgets(controls, list);
    ApplyFontToControls(list, oldFont, newFont, false, nullptr);
}

void SetFormFontDefault(QWidget* form)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(9);
    SetFormFont(form, font, false);
}

// ---------------------------------------------------------------- pixel density

namespace {

// Guards the cache and its time stamp together. Screens serve only as keys and are never
// dereferenced through the map.
std::mutex PPILock;
QMap<const QScreen*, int> PPICache;
int64_t PPIRefreshed = -1;

// Tries the active window, then the first visible top-level window, then the primary screen. The
// result is null when there is no screen, so callers must check.
QScreen* CurrentScreen()
{
    if (QWidget* main = QApplication::activeWindow())
        if (main->screen())
            return main->screen();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->screen())
            return w->screen();
    return QGuiApplication::primaryScreen();
}

} // namespace

int GetCurrentMonitorPPI()
{
    QScreen* screen = CurrentScreen();
    if (!screen)
        return GetSettingsPPI();
    std::lock_guard<std::mutex> guard(PPILock);
    const int64_t now = TickCount64();
    auto it = PPICache.constFind(screen);
    if (it != PPICache.constEnd() && PPIRefreshed >= 0 && now - PPIRefreshed <= 30000)
        return it.value();
    const int ppi = qRound(screen->logicalDotsPerInch());
    PPICache[screen] = ppi;
    PPIRefreshed = now;
    return ppi;
}

int ScaleForPPI(int value)
{
    return MulDiv(value, GetCurrentMonitorPPI(), 96);
}

// Changes the fonts in place, so a second call scales them again. A 16 pixel font designed for 96
// becomes 24 at 144; null entries and fonts sized in points are skipped.
void ScaleFontsForPPI(const QList<QFont*>& fonts, int designPPI)
{
    const int current = GetCurrentMonitorPPI();
    if (designPPI == current)
        return;
    for (QFont* f : fonts)
        if (f && f->pixelSize() > 0)
            f->setPixelSize(MulDiv(f->pixelSize(), current, designPPI));
}

// ---------------------------------------------------------------- groups of controls

void SetControlsEnabled(const QList<QWidget*>& controls, bool value)
{
    for (QWidget* c : controls)
        c->setEnabled(value);
}

void SetControlsVisible(const QList<QWidget*>& controls, bool value)
{
    for (QWidget* c : controls)
        c->setVisible(value);
}

void SetControlsLeft(const QList<QWidget*>& controls, int value)
{
    for (QWidget* c : controls)
        c->move(value, c->y());
}

int GetMaxControlWidth(const QList<QWidget*>& controls, int limit)
{
    int result = 0;
    for (const QWidget* c : controls)
        result = qMax(result, c->width());
    return limit > 0 && limit < result ? limit : result;
}

// Old positions are read before each move, because the next distance is measured from them. Lefts
// of 10, 50 and 95 with a new left of 20 become 20, 60 and 105.
void MoveControlsKeepSpacing(const QList<QWidget*>& controls, int newLeft)
{
    int previousOldLeft = 0;
    int previousNewLeft = newLeft;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget* c = controls[i];
        const int oldLeft = c->x();
        const int left = i == 0 ? newLeft : previousNewLeft + (oldLeft - previousOldLeft);
        c->move(left, c->y());
        previousOldLeft = oldLeft;
        previousNewLeft = left;
    }
}

int GetLabelRightEdge(const QLabel* label, int gap)
{
    return label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text()) + ScaleForPPI(gap);
}

// ---------------------------------------------------------------- windows and menus

void CenterFormIfOffscreen(QWidget* form)
{
    // The frame includes the title bar and borders. Touching any screen, even at an edge, is
    // enough to leave the form where it is.
    const QRect frame = form->frameGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(frame))
            return;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return;
    const QRect area = primary->geometry();
    form->move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

namespace {
int64_t LastMenuClosed = -1;
}

// The time is shared by all menus, so one that has just closed also holds back another control's.
// It is taken after exec, which returns only once the menu has closed.
bool PopupMenuBelow(QWidget* control, QMenu* menu)
{
    if (LastMenuClosed >= 0 && TickCount64() - LastMenuClosed <= 100)
        return false;
    menu->exec(control->mapToGlobal(QPoint(0, control->height())));
    LastMenuClosed = TickCount64();
    return true;
}

QString HelpPagePath(const QString& helpFile)
{
    // "help.chm::/intro.htm" splits into the file "help.chm" and the page "intro.htm". The file
    // only supplies the folder and need not exist.
    const qsizetype at = helpFile.indexOf(QLatin1String("::/"));
    const QString file = at < 0 ? helpFile : helpFile.left(at);
    const QString page = at < 0 ? QString() : helpFile.mid(at + 3);
    const QString folder = QFileInfo(file).absolutePath() + u'/';
    // A page name is one file of the folder, never a path out of it.
    if (!page.isEmpty() && !page.contains(u'/') && !page.contains(u'\\') && QFileInfo(folder + page).isFile())
        return folder + page;
    return folder + QStringLiteral("index.htm");
}

void ShowHelpFile(const QString& helpFile)
{
    const QString page = HelpPagePath(helpFile);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        MyMessageBox(QStringLiteral("No web browser could be started to show the help page:\n") + page,
                     QStringLiteral("Help"), MB_OK | MB_ICONWARNING);
}

void ShowHelpTopic(const QString& helpFile, const QString& topic)
{
    // The topic may come with or without the separator; it is removed here so that it appears
    // exactly once below.
    QString page = topic;
    if (page.startsWith(QLatin1String("::/")))
        page.remove(0, 3);
    ShowHelpFile(helpFile + QStringLiteral("::/") + page);
}

// ---------------------------------------------------------------- durations

namespace {
QString DayWord, HourWord, MinuteWord;
}

void SetDurationUnitWords(const QString& day, const QString& hour, const QString& minute)
{
    DayWord = day;
    HourWord = hour;
    MinuteWord = minute;
}

// With the words d, h and min, 1500 gives 1 day and leaves 60, so "(1 d 1 h)"; 1445 gives "(1 d 5
// min)", the zero hours being skipped. Below 60 neither branch runs and the text is empty.
QString MinutesAsDaysHoursText(int minutes)
{
    int n = minutes;
    QString text = QStringLiteral("(");
    bool added = false;
    if (n >= 1440) {
        text += QStringLiteral("%1 %2 ").arg(n / 1440).arg(DayWord);
        n %= 1440;
        added = true;
    }
    if (n >= 60) {
        text += QStringLiteral("%1 %2 ").arg(n / 60).arg(HourWord);
        n %= 60;
        added = true;
    }
    if (!added)
        return QString();
    if (n > 0)
        text += QStringLiteral("%1 %2 ").arg(n).arg(MinuteWord);
    // Each part ends in a space, so the last one is trimmed before the bracket closes.
    return text.trimmed() + u')';
}

void ShowMinutesAsDaysHours(const QSpinBox* upDown, QLabel* label)
{
    const QString text = MinutesAsDaysHoursText(upDown->value());
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// Searches all levels, frames included. Buttons with a caption are left alone, and the hint is
// copied once, so a later change of hint does not reach the caption.
void SetEmptyButtonCaptionsFromHints(QWidget* owner)
{
    if (!owner)
        return;
    for (QAbstractButton* button : owner->findChildren<QAbstractButton*>())
        if (button->text().isEmpty() && !button->toolTip().isEmpty())
            button->setText(button->toolTip());
}
