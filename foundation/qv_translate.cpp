#include "foundation/qv_translate.h"

#include "foundation/sv_paths.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>
#include <QTabWidget>
#include <QWidget>

#include <array>
#include <mutex>

QString TQVMemIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QString value = TMemIniFile::ReadString(section, key, defaultValue);
    if (value.startsWith(u'\'')) {
        value.remove(0, 1);
        if (value.endsWith(u'\''))
            value.chop(1);
    }
    return value;
}

// ---------------------------------------------------------------- components

namespace {

constexpr const char* FramePropertyName = "svFrame";

void CollectOwned(QObject* owner, QList<QObject*>& out)
{
    for (QObject* child : owner->children()) {
        out.append(child);
        if (!IsFrame(child))
            CollectOwned(child, out);
    }
}

QList<QObject*> OwnedComponents(QObject* owner)
{
    QList<QObject*> out;
    CollectOwned(owner, out);
    return out;
}

QObject* FindOwnedComponent(QObject* owner, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    for (QObject* c : OwnedComponents(owner))
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

QTabWidget* TabWidgetOfPage(const QWidget* page, int& index)
{
    auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(const_cast<QWidget*>(page)) : -1;
    return index >= 0 ? tabs : nullptr;
}

// The usual de-quoting of a language-file line: '...' with '' inside made single.
QString DequoteValue(const QString& value)
{
    if (value.size() >= 2 && value.startsWith(u'\'') && value.endsWith(u'\''))
        return value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    return value;
}

} // namespace

void MarkAsFrame(QWidget* widget)
{
    widget->setProperty(FramePropertyName, true);
}

bool IsFrame(const QObject* object)
{
    return object && object->property(FramePropertyName).toBool();
}

bool GetComponentText(const QObject* c, const QString& propName, QString& text)
{
    if (propName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
        if (auto* b = qobject_cast<const QAbstractButton*>(c))
            text = b->text();
        else if (auto* l = qobject_cast<const QLabel*>(c))
            text = l->text();
        else if (auto* g = qobject_cast<const QGroupBox*>(c))
            text = g->title();
        else if (auto* m = qobject_cast<const QMenu*>(c))
            text = m->title();
        else if (auto* a = qobject_cast<const QAction*>(c)) {
            if (a->menu()) // the action of a sub-menu: the menu carries the caption
                return false;
            text = a->text();
        } else if (auto* w = qobject_cast<const QWidget*>(c)) {
            int index = -1;
            if (QTabWidget* tabs = TabWidgetOfPage(w, index))
                text = tabs->tabText(index);
            else if (w->isWindow() || qobject_cast<const QDockWidget*>(w))
                text = w->windowTitle();
            else
                return false;
        } else
            return false;
        return true;
    }
    if (propName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0) {
        if (auto* w = qobject_cast<const QWidget*>(c))
            text = w->toolTip();
        else if (auto* a = qobject_cast<const QAction*>(c))
            text = a->toolTip();
        else
            return false;
        return true;
    }
    const QVariant v = c->property(propName.toLatin1().constData());
    if (!v.isValid() || v.typeId() != QMetaType::QString)
        return false;
    text = v.toString();
    return true;
}

bool SetComponentText(QObject* c, const QString& propName, const QString& text)
{
    QString current;
    if (!GetComponentText(c, propName, current))
        return false;
    if (propName.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0) {
        if (auto* b = qobject_cast<QAbstractButton*>(c))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(c))
            l->setText(text);
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            g->setTitle(text);
        else if (auto* m = qobject_cast<QMenu*>(c))
            m->setTitle(text);
        else if (auto* a = qobject_cast<QAction*>(c))
            a->setText(text);
        else if (auto* w = qobject_cast<QWidget*>(c)) {
            int index = -1;
            if (QTabWidget* tabs = TabWidgetOfPage(w, index))
                tabs->setTabText(index, text);
            else
                w->setWindowTitle(text);
        }
        return true;
    }
    if (propName.compare(QLatin1String("Hint"), Qt::CaseInsensitive) == 0) {
        if (auto* w = qobject_cast<QWidget*>(c))
            w->setToolTip(text);
        else if (auto* a = qobject_cast<QAction*>(c))
            a->setToolTip(text);
        return true;
    }
    return c->setProperty(propName.toLatin1().constData(), text);
}

// ---------------------------------------------------------------- translation

void TranslateForm(QWidget* form, const QString& section, bool includeFrames)
{
    TranslateComponents(form, GetLangFileName(), section, includeFrames, QStringLiteral("Caption"));
}

QStringList LoadTranslationStrings(const TCustomIniFile& ini)
{
    return ini.ReadSectionValues(QStringLiteral("TranslationStrings"));
}

void ApplyTranslationStrings(QObject* owner, const QStringList& translations, const QString& propName)
{
    if (!owner || translations.isEmpty())
        return;
    for (QObject* c : OwnedComponents(owner)) {
        QString current;
        if (!GetComponentText(c, propName, current) || current.isEmpty())
            continue;
        // The first line of that name decides, as a name=value list finds it.
        for (const QString& line : translations) {
            const qsizetype eq = line.indexOf(u'=');
            if (QStringView(line).left(eq).compare(current, Qt::CaseInsensitive) != 0)
                continue;
            const QString value = line.mid(eq + 1);
            if (!value.isEmpty())
                SetComponentText(c, propName, value);
            break;
        }
    }
}

void TranslateComponents(QWidget* form, const QString& langFile, const QString& section, bool includeFrames,
                         const QString& propName)
{
    if (!form)
        return;
    const TMemIniFile ini(langFile); // values as they stand; the lines are de-quoted below
    const QStringList translations = LoadTranslationStrings(ini);
    QList<QObject*> frames;
    if (includeFrames)
        for (QObject* c : OwnedComponents(form))
            if (IsFrame(c))
                frames.append(c);

    for (const QString& key : ini.ReadSection(section)) {
        if (key == QLatin1String("@")) {
            if (form->isWindow())
                form->setWindowTitle(ini.ReadString(section, key, form->windowTitle()));
            continue;
        }
        const QString value = DequoteValue(ini.ReadString(section, key, QStringLiteral("~StringLoadError")));
        if (QObject* c = FindOwnedComponent(form, key))
            SetComponentText(c, propName, value);
        for (QObject* frame : frames)
            if (QObject* c = FindOwnedComponent(frame, key))
                SetComponentText(c, propName, value);
    }

    ApplyTranslationStrings(form, translations, propName);
    for (QObject* frame : frames)
        ApplyTranslationStrings(frame, translations, propName);
}

// ---------------------------------------------------------------- messages

namespace {

const std::array<const char*, MessageCount> DefaultMessages = {
    "Playlist Generator is not running.",                                  // s0
    "Do you want to save the current playlist?",                           // s1
    "The track database is not running. Library search is not available.", // s2
    "Tracks",                                                              // s3
    "No more matches found.",                                              // s4
    "Silence detector",                                                    // s5
    "Priority",                                                            // s6
    "on",                                                                  // s7
    "off",                                                                 // s8
    "The new settings will take effect after a restart.",                  // s9
    "Warning: the files will be deleted from the disk. Continue?",         // s10
    "",                                                                    // s11
    "Please enter a file name or a command.",                              // s12
    "A playlist cannot be started above the track on air.",                // s13
    "",                                                                    // s14
    "",                                                                    // s15
    "",                                                                    // s16
    "",                                                                    // s17
    "Male",                                                                // s18
    "Female",                                                              // s19
    "Group",                                                               // s20
    "Last repeat: ",                                                       // s21
    "Playing time left:",                                                  // s22
    "Male Group",                                                          // s23
    "Female Group",                                                        // s24
    "Duet",                                                                // s25
    "(All)",                                                               // s26
    "",                                                                    // s27
    "You don't have permission to perform this action.",                   // s28
    "Error playing file (code %d: \"%s\"). Please check \"Prelisten\" device settings. Do you want to open "
    "Settings window now?",                                                             // s29
    "Not found.",                                                                       // s30
    "Are you sure?",                                                                    // s31
    "Warning: expiration date is in the past. The event will not be removed. Proceed?", // s32
    "The new settings will take effect after a restart. Restart now?",                  // s33
    "S|M|T|W|T|F|S",                                                                    // s34
    "Unable to initialize playback device for preview (PFL). Please click the Help button for more "
    "information. ",                                        // s35
    "Please save music library before using this feature.", // s36
    "Please save preset before using this feature.",        // s37
    "File already exists. Overwrite?",                      // s38
    "Current",                                              // s39
    "Peak",                                                 // s40
    "Sorry, events in the list cannot be dragged when one or more groups are currently minimized or if the "
    "filter is active.",                 // s41
    "Est. duration",                     // s42
    "Virtual sound cards installed: %d", // s43
    "Please wait...",                    // s44
    "Main sound card cannot be initialized. Please check the sound card configuration.\r\nClick \"Yes\" to use "
    "the default sound card, \"No\" to open the settings window, or \"Cancel\" to do nothing.", // s45
    "> right-click: seek \r\n> middle-click: switch mode",                                      // s46
    "Encoder settings have been changed. Reconnection required for the changes to take effect. Reconnect now?",
    "File type identifier can not be empty.",                                  // s48
    "Ads were changed but playlists and events were not updated. Update now?", // s49
    "Rule condition value can not be empty.",                                  // s50
    "d",                                                                       // s51
    "h",                                                                       // s52
    "m",                                                                       // s53
    "",                                                                        // s54
    "The minutes string is incorrect.",                                        // s55
    "Save profile",                                                            // s56
    "Profile name:",                                                           // s57
    "Screen reader mode",                                                      // s58
    "enabled",                                                                 // s59
    "disabled",                                                                // s60
    "Please restart Selvantro.",                                               // s61
    "Selvantro needs to be closed in order to install an update. Proceed?",    // s62
    "Are you sure you want to turn off broadcasting?",                         // s63
    "Range condition is not correctly defined.",                               // s64
    "Add default file types to the list?",                                     // s65
    "s",                                                                       // s66
    "Playcount",                                                               // s67
    "Played",                                                                  // s68
    "Played at",                                                               // s69
    "Folder:",                                                                 // s70
    "Select...",                                                               // s71
};

std::mutex MessagesLock;
std::array<QString, MessageCount>& Messages()
{
    static std::array<QString, MessageCount> table = [] {
        std::array<QString, MessageCount> t;
        for (int i = 0; i < MessageCount; ++i)
            t[i] = DefaultMsgStr(i);
        return t;
    }();
    return table;
}

} // namespace

QString DefaultMsgStr(int index)
{
    if (index < 0 || index >= MessageCount)
        return QString();
    return QString::fromUtf8(DefaultMessages[index]);
}

QString MsgStr(int index)
{
    if (index < 0 || index >= MessageCount)
        return QString();
    std::lock_guard<std::mutex> guard(MessagesLock);
    return Messages()[index];
}

void LoadMessagesFrom(const QString& langFile)
{
    const TQVMemIniFile ini(langFile);
    std::array<QString, MessageCount> table;
    for (int i = 0; i < MessageCount; ++i) {
        table[i] =
            ini.ReadString(QStringLiteral("Strings"), QStringLiteral("s") + QString::number(i), DefaultMsgStr(i));
        table[i].replace(u'\t', QStringLiteral("\r\n"));
    }
    std::lock_guard<std::mutex> guard(MessagesLock);
    Messages() = table;
}

void LoadMessages()
{
    LoadMessagesFrom(GetLangFileName());
}
