// The main window's keys: every key of the window (menu shortcuts, the menu bar's and the
// buttons' Alt letters, the window's own shortcuts) does one thing, and the items of each
// menu have letters of their own.
#include "mainwin_fixture.h"

#include <QAbstractButton>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace {

// "Alt+X" for a caption with "&x", empty for none ("&&" is a literal ampersand).
QString Mnemonic(const QString& AText)
{
    for (qsizetype i = 0; i + 1 < AText.size(); ++i)
        if (AText[i] == u'&') {
            if (AText[i + 1] == u'&') {
                ++i;
                continue;
            }
            return QKeySequence(Qt::ALT | QKeySequence(AText[i + 1].toUpper()) [0].key()).toString();
        }
    return {};
}

QString Describe(const QObject* AObject, const QString& AText)
{
    return (AObject->objectName().isEmpty() ? QString::fromLatin1(AObject->metaObject()->className())
                                            : AObject->objectName()) +
           QStringLiteral(" \"") + QString(AText).remove(u'&') + u'"';
}

class MainWindowKeys : public MainWindowFixture
{
};

} // namespace

TEST_F(MainWindowKeys, EveryKeyOfTheWindowAndEveryLetterOfAMenuIsUnique)
{
    Start();
    QMap<QString, QStringList> keys; // key -> what it belongs to
    const auto note = [&](const QKeySequence& AKey, const QString& AWhat) {
        if (!AKey.isEmpty())
            keys[AKey.toString()] << AWhat;
    };
    // Shortcuts of the window's actions, wherever they sit (menus, buttons, the window).
    QSet<const QAction*> seen;
    for (const QAction* a : Form->findChildren<QAction*>()) {
        if (a->shortcutContext() == Qt::WidgetShortcut || a->shortcutContext() == Qt::WidgetWithChildrenShortcut)
            continue; // a pane's own keys, while it has the focus
        if (a->associatedObjects().isEmpty() || seen.contains(a))
            continue; // on no widget: its key does nothing
        seen.insert(a);
        for (const QKeySequence& k : a->shortcuts())
            note(k, Describe(a, a->text()));
    }
    for (const QShortcut* s : Form->findChildren<QShortcut*>())
        if (s->context() != Qt::WidgetShortcut && s->context() != Qt::WidgetWithChildrenShortcut)
            note(s->key(), Describe(s, QString()));
    // The menu bar's letters open its menus.
    for (const QAction* a : Form->menuBar()->actions())
        if (a->isVisible())
            note(QKeySequence(Mnemonic(a->text())), Describe(a, a->text()));
    // Buttons of the window with a letter in their caption.
    for (const QAbstractButton* b : Form->findChildren<QAbstractButton*>()) {
        if (b->window() != Form.get())
            continue;
        note(QKeySequence(Mnemonic(b->text())), Describe(b, b->text()));
        note(b->shortcut(), Describe(b, b->text()));
    }
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key().toStdString() << ": " << it.value().join(", ").toStdString();

    // Within one menu, each letter leads to one item.
    for (const QMenu* m : Form->findChildren<QMenu*>()) {
        QMap<QString, QStringList> letters;
        for (const QAction* a : m->actions())
            if (!a->isSeparator() && a->isVisible())
                if (const QString k = Mnemonic(a->text()); !k.isEmpty())
                    letters[k] << a->text();
        for (auto it = letters.cbegin(); it != letters.cend(); ++it)
            EXPECT_EQ(it.value().size(), 1) << Describe(m, m->title()).toStdString() << " " << it.key().toStdString()
                                            << ": " << it.value().join(", ").toStdString();
    }
}
