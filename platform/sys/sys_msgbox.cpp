/*
 * Turns Windows style bits into a Qt message box, or into an answer chosen without showing one.
 * ShowMessageBox first asks MessageBoxNonInteractive: an interactive box runs modally and the
 * clicked button is mapped back to its id, otherwise the default answer goes to the hook, or to
 * qInfo when there is none, and is returned. Both paths take their buttons from the same list. The
 * mode is an atomic and the hook has its own mutex, so the two are not changed in one step.
 */
#include "platform/sys/sys_msgbox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QtDebug>
#include <atomic>
#include <mutex>
#include <vector>

namespace {
std::atomic<int> GNonInteractive{-1}; // -1: not set by a call
std::mutex GHookLock;
TMessageBoxLogHook GHook;

// The order matters: MessageBoxDefaultAnswer indexes this list, so moving an id within a case
// changes the answers given without a user.
std::vector<int> ButtonsOf(uint32_t flags)
{
    std::vector<int> b;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        b = {IDOK, IDCANCEL};
        break;
    case MB_ABORTRETRYIGNORE:
        b = {IDABORT, IDRETRY, IDIGNORE};
        break;
    case MB_YESNOCANCEL:
        b = {IDYES, IDNO, IDCANCEL};
        break;
    case MB_YESNO:
        b = {IDYES, IDNO};
        break;
    case MB_RETRYCANCEL:
        b = {IDRETRY, IDCANCEL};
        break;
    case MB_CANCELTRYCONTINUE:
        b = {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        break;
    // MB_OK and unknown types end here, so the list is never empty and front() is valid for the
    // callers.
    default:
        b = {IDOK};
        break;
    }
    if (flags & MB_HELP)
        b.push_back(IDHELP);
    return b;
}

QMessageBox::Icon IconOf(uint32_t flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

QAbstractButton* AddButton(QMessageBox& box, int id)
{
    switch (id) {
    case IDOK:
        return box.addButton(QMessageBox::Ok);
    case IDCANCEL:
        return box.addButton(QMessageBox::Cancel);
    case IDABORT:
        return box.addButton(QMessageBox::Abort);
    case IDRETRY:
        return box.addButton(QMessageBox::Retry);
    case IDIGNORE:
        return box.addButton(QMessageBox::Ignore);
    case IDYES:
        return box.addButton(QMessageBox::Yes);
    case IDNO:
        return box.addButton(QMessageBox::No);
    case IDTRYAGAIN:
        return box.addButton(QMessageBox::tr("Try Again"), QMessageBox::AcceptRole);
    case IDCONTINUE:
        return box.addButton(QMessageBox::tr("Continue"), QMessageBox::AcceptRole);
    default:
        return nullptr; // Help: Windows shows help without closing the box; there is none here
    }
}

int ShowInteractive(const QString& text, const QString& caption, uint32_t flags)
{
    QWidget* owner = QApplication::activeWindow();
    QMessageBox box(owner);
    box.setIcon(IconOf(flags));
    box.setWindowTitle(caption);
    // Keeps Qt from detecting rich text, so a message with characters such as "<" appears as
    // written.
    box.setTextFormat(Qt::PlainText);
    QString t = text;
    box.setText(t.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    if (flags & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int def = MessageBoxDefaultAnswer(flags);
    // clickedButton() gives only a pointer, and Try Again and Continue are no standard buttons of
    // Qt, so each button is remembered with its id.
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int id : ButtonsOf(flags)) {
        QAbstractButton* b = AddButton(box, id);
        if (!b)
            continue;
        buttons.emplace_back(b, id);
        if (id == def)
            if (auto* pb = qobject_cast<QPushButton*>(b))
                box.setDefaultButton(pb);
        // As on Windows, Escape answers Cancel where there is one, OK in a lone-OK box.
        if (id == IDCANCEL || (id == IDOK && (flags & MB_TYPEMASK) == MB_OK))
            box.setEscapeButton(b);
    }
    box.exec();
    for (const auto& [b, id] : buttons)
        if (box.clickedButton() == b)
            return id;
    // No listed button was clicked: this counts as Cancel, even in a style that has no Cancel
    // button.
    return IDCANCEL;
}
} // namespace

bool MessageBoxNonInteractive()
{
    // A value set by a call wins over the environment and the platform, also when it is 0.
    const int set = GNonInteractive;
    if (set >= 0)
        return set != 0;
    if (qEnvironmentVariable("SELVANTRO_NONINTERACTIVE") == QLatin1String("1"))
        return true;
    // A null instance fails the cast too, so the platform name is asked for only once a widget
    // application exists.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

void SetMessageBoxNonInteractive(bool On)
{
    GNonInteractive = On ? 1 : 0;
}

int MessageBoxDefaultAnswer(uint32_t Flags)
{
    const std::vector<int> b = ButtonsOf(Flags);
    // MB_YESNO with MB_DEFBUTTON2 is 0x104: index 1, so IDNO. With MB_DEFBUTTON3 the index is 2,
    // past the two buttons, and the answer is IDYES.
    const size_t index = (Flags & MB_DEFMASK) >> 8;
    return index < b.size() ? b[index] : b.front();
}

QString MessageBoxAnswerName(int Answer)
{
    // Indexed by the id itself, from IDOK = 1 to IDCONTINUE = 11; slot 0 only fills the gap.
    static const char* const names[] = {nullptr, "OK", "Cancel", "Abort", "Retry",     "Ignore",
                                        "Yes",   "No", "Close",  "Help",  "Try Again", "Continue"};
    if (Answer >= IDOK && Answer <= IDCONTINUE)
        return QString::fromLatin1(names[Answer]);
    return QString::number(Answer);
}

QString MessageBoxLogLine(const QString& Text, const QString& Caption, int Answer)
{
    return Text + QLatin1String(" / ") + Caption + QLatin1String(" / ") + MessageBoxAnswerName(Answer);
}

void SetMessageBoxLogHook(TMessageBoxLogHook Hook)
{
    std::lock_guard lk(GHookLock);
    GHook = std::move(Hook);
}

int ShowMessageBox(const QString& Text, const QString& Caption, uint32_t Flags)
{
    if (!MessageBoxNonInteractive())
        return ShowInteractive(Text, Caption, Flags);
    const int answer = MessageBoxDefaultAnswer(Flags);
    // The hook is copied under the lock and called outside it, so a hook that itself shows a box
    // or sets another hook does not deadlock.
    TMessageBoxLogHook hook;
    {
        std::lock_guard lk(GHookLock);
        hook = GHook;
    }
    if (hook)
        hook(Text, Caption, answer);
    else
        qInfo("Message box: %s", qPrintable(MessageBoxLogLine(Text, Caption, answer)));
    return answer;
}

// Saves the raw mode, -1 included, so the destructor can bring back "not set" and not just on or
// off. Nested objects must end in reverse order, since each puts back what it found.
TUnattendedMessageBoxes::TUnattendedMessageBoxes(TMessageBoxLogHook AReport) : FWasNonInteractive(GNonInteractive)
{
    {
        std::lock_guard lk(GHookLock);
        FWasHook = GHook;
        GHook = [report = std::move(AReport), former = FWasHook](const QString& Text, const QString& Caption,
                                                                 int Answer) {
            if (report)
                report(Text, Caption, Answer);
            if (former)
                former(Text, Caption, Answer);
        };
    }
    GNonInteractive = 1;
}

TUnattendedMessageBoxes::~TUnattendedMessageBoxes()
{
    GNonInteractive = FWasNonInteractive;
    std::lock_guard lk(GHookLock);
    GHook = FWasHook;
}
