// The main window's language: the View > "Language" menu, the switch of language and
// TranslateMainWindow, which translates the window and the texts derived from it.
#include "mainwindow/plmain_language.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_viewmenus.h"
#include "mainwindow/plmain_toolbar.h"
#include "mainwindow/plmain_statusbar.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_transport.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_forms.h"
#include "foundation/sv_mainmessages.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_report.h"
#include "mainwindow/dm_player.h"
#include "mainwindow/frm_notes.h"
#include "platform/wnd/wnd.h"
#include "controls/qvvirtualtrees.h"

#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QRegularExpression>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStringDecoder>
#include <QToolButton>

// --- Language folders ----------------------------------------------------------------

QString ReadLanguageName(const QString& AFileName, bool& AEmpty)
{
    AEmpty = true;
    QFile f(AFileName);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = f.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.mid(3));
    else if (bytes.startsWith("\xFF\xFE"))
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    else if (bytes.startsWith("\xFE\xFF"))
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    else
        text = AnsiDecode(bytes);
    AEmpty = text.isEmpty();
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return end < 0 ? text : text.left(end);
}

QList<TLanguageFolder> ListLanguageFolders(const QString& ALangFolder)
{
    QList<TLanguageFolder> result;
    const QDir dir(ALangFolder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (name.size() < 2)
            continue;
        bool empty = true;
        const QString caption = ReadLanguageName(dir.filePath(name) + QStringLiteral("/name"), empty);
        if (!empty)
            result.append({name, caption});
    }
    return result;
}

int LanguageInsertIndex(const QStringList& ACaptions, const QString& ACaption)
{
    for (int i = 0; i < ACaptions.size(); ++i)
        if (ACaptions[i].compare(ACaption, Qt::CaseSensitive) > 0)
            return i;
    return int(ACaptions.size());
}

int LanguageTag(const QString& AFolder)
{
    return int(AFolder.at(0).unicode()) | (int(AFolder.at(1).unicode()) << 16);
}

QString LanguageFromTag(int ATag)
{
    const QChar pair[2] = {QChar(char16_t(ATag & 0xFFFF)), QChar(char16_t((uint32_t(ATag) >> 16) & 0xFFFF))};
    return QString(pair, 2);
}

// --- The menu and the switch ---------------------------------------------------------------

void TMainViewMenus::BuildLanguageMenu()
{
    if (!Language1)
        return;
    const QString current = SystemIni() ? SystemIni()->LangDir().toLower() : QStringLiteral("en");
    auto* group = Language1->findChild<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly);
    if (!group)
        group = new QActionGroup(Language1);
    for (const TLanguageFolder& lang : ListLanguageFolders(GetProgramFolder() + QStringLiteral("Lang"))) {
        auto* item = new QAction(lang.Caption, Language1);
        item->setCheckable(true);
        item->setData(LanguageTag(lang.Folder));
        item->setChecked(lang.Folder.toLower() == current);
        group->addAction(item);
        QObject::connect(item, &QAction::triggered, &F, [this, item] { LanguageClick(item); });
        QStringList captions;
        const QList<QAction*> items = Language1->actions();
        for (QAction* a : items)
            captions << a->text();
        Language1->insertAction(items.value(LanguageInsertIndex(captions, lang.Caption)), item);
    }
}

void TMainViewMenus::LanguageClick(QAction* AItem)
{
    if (TSystemIni* sys = SystemIni()) {
        sys->SetLangDir(LanguageFromTag(AItem->data().toInt()));
        sys->Save();
    }
    PostMessage(F.MessageWindow(), WM_SV_RELOADLANGUAGE);
    try {
        TranslateMainWindow();
    } catch (const std::exception& e) {
        LogEvent(QStringLiteral("Translation error: ") + QString::fromLocal8Bit(e.what()), rtError);
    }
    F.update();
    AItem->setChecked(true);
}

void TMainViewMenus::AddDerivedCaption(QAction* ATarget, QAction* ASource)
{
    if (ATarget && ASource)
        FDerivedCaptions.append(qMakePair(QPointer<QAction>(ATarget), QPointer<QAction>(ASource)));
}

// --- Translation -------------------------------------------------------------------------------

namespace {

// The caption an action was made with, noted the first time a translation sees it.
QString DesignText(QAction* AAction)
{
    QVariant v = AAction->property("svDesignText");
    if (!v.isValid()) {
        v = AAction->text();
        AAction->setProperty("svDesignText", v);
    }
    return v.toString();
}

} // namespace

void TMainViewMenus::ApplyDerivedMenuCaptions(const QHash<QAction*, QString>& ADesign)
{
    auto inMenu = [&](QMenu* AMenu, const QString& AText) -> QAction* {
        if (AMenu)
            for (QAction* a : AMenu->actions())
                if (ADesign.value(a) == AText)
                    return a;
        return nullptr;
    };
    QMenu* mainTabs = F.findChild<QMenu*>(QStringLiteral("pmPlaylistControl"));
    QMenu* mainAdd = F.findChild<QMenu*>(QStringLiteral("pmAddPlaylist"));
    QAction* schedule = nullptr;
    for (QAction* a : F.menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("&View"))
            for (QAction* v : a->menu()->actions())
                if (v->objectName() == QLatin1String("mnSchedule"))
                    schedule = v;
    for (QMenu* zone : F.findChildren<QMenu*>()) {
        if (!zone->objectName().startsWith(QLatin1String("pmZone")))
            continue;
        // The zone tab menu takes the main tab menu's captions ...
        for (const char* text : {"Rename...", "Delete", "Load...", "Save...", "Move left", "Move right"})
            if (QAction* target = inMenu(zone, QString::fromLatin1(text)))
                if (QAction* source = inMenu(mainTabs, QString::fromLatin1(text)))
                    target->setText(source->text());
        // ... except "Play only one cart at a time", which goes the other way.
        const QString oneCart = QStringLiteral("Play only one cart at a time");
        if (QAction* source = inMenu(zone, oneCart))
            if (QAction* target = inMenu(mainTabs, oneCart))
                target->setText(source->text());
        // The zones' add-tab menu.
        for (const char* text : {"Cart machine", "Web browser"})
            if (QAction* target = inMenu(zone, QString::fromLatin1(text)))
                if (QAction* source = inMenu(mainAdd, QString::fromLatin1(text)))
                    target->setText(source->text());
        if (QAction* target = inMenu(zone, QStringLiteral("Scheduler")); target && schedule)
            target->setText(schedule->text());
    }
}

void TMainViewMenus::TranslateMainWindow()
{
    // 1. The language file; 2. the messages and duration words.
    const QString file = GetLangFileName();
    LoadMessages();
    SetDurationUnitWords(MsgStr(51), MsgStr(52), MsgStr(53));
    // The first jingle button's hint is the prefix of every jingle hint: the language
    // file starts from the prefix, not from a hint already filled.
    if (F.FToolBar->tbj[0])
        F.FToolBar->tbj[0]->setToolTip(F.FToolBar->FJinglePrefix);
    // The tab menus' items are matched by the captions they were made with, noted before
    // the first translation changes them (the zone menus come and go with their own code).
    QHash<QAction*, QString> design;
    for (QMenu* m : F.findChildren<QMenu*>())
        if (m->objectName().startsWith(QLatin1String("pmZone")) || m == F.findChild<QMenu*>(QStringLiteral("pmPlaylistControl")) ||
            m == F.findChild<QMenu*>(QStringLiteral("pmAddPlaylist")))
            for (QAction* a : m->actions())
                design.insert(a, DesignText(a));
    for (QAction* top : F.menuBar()->actions())
        if (top->menu() && top->text() == QStringLiteral("&View"))
            for (QAction* a : top->menu()->actions()) {
                DesignText(a);
                if (a->menu())
                    for (QAction* sub : a->menu()->actions())
                        DesignText(sub);
            }
    // 3. The window's sections, then the notes window.
    const struct
    {
        const char* Section;
        const char* Prop;
        bool Frames;
    } sections[] = {{"Form1.Captions", "Caption", true},  {"Form1.Hints", "Hint", false},
                    {"Form1.MenuHints", "Hint", false},   {"Form1.Commands", "Caption", false},
                    {"Form1.MenuItems", "Caption", true}, {"Form1.AHints", "Hint", false}};
    for (const auto& s : sections)
        TranslateComponents(&F, file, QString::fromLatin1(s.Section), s.Frames, QString::fromLatin1(s.Prop));
    if (TNotesFrm* notes = NotesForm())
        TranslateForm(notes, QStringLiteral("NotesFrm.Menus"));
    // 4. Qt measures with each widget's own font: nothing to hand the canvas.
    // 5. Derived texts.
    auto action = [this](const char* AName) { return F.findChild<QAction*>(QString::fromLatin1(AName)); };
    if (auto* b = F.findChild<QToolButton*>(QStringLiteral("tbAddFromPlaylist")))
        if (QAction* a = action("mnInsertTracks"))
            b->setToolTip(a->text());
    ApplyDerivedMenuCaptions(design);
    for (const auto& [target, source] : FDerivedCaptions)
        if (target && source)
            target->setText(source->text());
    // 6. The jingle hint format and the jingle buttons.
    if (F.FToolBar->tbj[0])
        F.FToolBar->FJinglePrefix = F.FToolBar->tbj[0]->toolTip();
    F.FToolBar->FJingleHintFormat = F.FToolBar->FJinglePrefix + QStringLiteral(": %s");
    F.FToolBar->CheckJingles();
    // 7. Status bar and caption.
    F.UpdateStatusBar();
    if (!F.FStatus->BaseTitle().isEmpty())
        F.FStatus->Set_Caption(F.FStatus->BaseTitle());
    // 8. The User menu shows the word alone until the next log-in.
    if (User2 && User1)
        User2->setTitle(User1->text());
    F.RightAlignMenus();
    // 9. Hints built from captions.
    if (F.FTransport->tbBroadcastOn)
        F.FTransport->tbBroadcastOn->setToolTip(F.FTransport->tbBroadcastOn->toolTip() + QStringLiteral(" (Ctrl+E)"));
    // View > "Work zones" (a submenu or an item) and "Additional" (beside it or in it), by
    // their captions as made.
    QAction* zones = nullptr;
    QAction* additional = nullptr;
    for (QAction* top : F.menuBar()->actions())
        if (top->menu() && top->text() == QStringLiteral("&View"))
            for (QAction* a : top->menu()->actions()) {
                if (DesignText(a) == QLatin1String("Work zones"))
                    zones = a;
                if (DesignText(a) == QLatin1String("Additional"))
                    additional = a;
                if (a->menu())
                    for (QAction* sub : a->menu()->actions())
                        if (DesignText(sub) == QLatin1String("Additional"))
                            additional = sub;
            }
    if (zones) {
        const QString word = zones->text().remove(u'&');
        for (int i = 1; i <= 3; ++i)
            if (auto* b = F.findChild<QToolButton*>(QStringLiteral("tbWz%1").arg(i)))
                b->setToolTip(QStringLiteral("%1: %2").arg(word).arg(i));
        if (auto* b = F.findChild<QToolButton*>(QStringLiteral("tbWzAdd")); b && additional)
            b->setToolTip(word + QStringLiteral(": ") + additional->text().remove(u'&'));
    }
    if (auto* b = F.findChild<QToolButton*>(QStringLiteral("tbLeftPanel")); b && F.FMenus->mnLeftPanel)
        b->setToolTip(F.FMenus->mnLeftPanel->text());
    // 10. The tray menu's exit item.
    if (F.FPlayerModule && F.N20)
        if (QMenu* tray = F.FPlayerModule->TrayMenu(); tray && !tray->actions().isEmpty())
            tray->actions().constLast()->setText(F.N20->text());
    // 11. The log view's columns.
    const TQVMemIniFile ini(file);
    for (int i = 0; i < FReportColumns.size(); ++i)
        FReportColumns[i] = ini.ReadString(QStringLiteral("Log.Columns"), QStringLiteral("c%1").arg(i), FReportColumns[i]);
    if (F.lvReport)
        F.lvReport->header()->viewport()->update();
}
