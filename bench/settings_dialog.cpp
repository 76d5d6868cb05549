// The settings dialog on the main thread, each against a reference in the same run:
//  (1) creating, translating and showing the dialog on its first node (a page is made
//      when first shown, and at show when loading would normalise its values), against a
//      bare QDialog with a QTreeWidget and a QStackedWidget of as many plain widgets;
//      goal: within 3x;
//  (2) the OK sequence without device re-initialisation, against TSystemIni::Save and
//      TPlayerIni::Save alone; goal: within 1.5x.
// Ratios are of medians; the worst round of each is printed too, and whether any round
// of either passed 100 ms on the main thread (a tenth of the watchdog's ping time-out). Run on demand: bench_settings_dialog [rounds].
#include "settings_dialogs/frm_settings.h"

#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/com_systemini.h"
#include "platform/sys/sys_msgbox.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

double ReferenceDialog(int APages)
{
    QElapsedTimer t;
    t.start();
    auto d = std::make_unique<QDialog>();
    auto* lay = new QHBoxLayout(d.get());
    auto* tree = new QTreeWidget(d.get());
    auto* stack = new QStackedWidget(d.get());
    for (int i = 0; i < APages; ++i) {
        new QTreeWidgetItem(tree, {QStringLiteral("Page %1").arg(i)});
        stack->addWidget(new QWidget);
    }
    lay->addWidget(tree);
    lay->addWidget(stack, 1);
    d->resize(820, 600);
    d->show();
    QCoreApplication::processEvents();
    d->hide();
    return t.nsecsElapsed() / 1e6;
}

double SettingsDialog()
{
    QElapsedTimer t;
    t.start();
    std::unique_ptr<TfrmSettings> d(CreateSettingsDialog(nullptr));
    d->resize(820, 600);
    d->show(); // makes and loads General and the pages that must be loaded
    QCoreApplication::processEvents();
    d->hide();
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetMessageBoxNonInteractive(true);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    qputenv("SELVANTRO_PROGRAM_DIR", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/cfg").toUtf8());
    InitProgramFolder();
    SetDataFolder(dir.path() + '/');
    SetSystemIni(new TSystemIni);
    SetPlayerIni(new TPlayerIni);
    SystemIni()->Read();
    PlayerIni()->Read();
    TProfileStd profile;
    SetMainProfile(&profile);

    // (1)
    std::vector<double> ref, dlg;
    ReferenceDialog(18);
    SettingsDialog();
    for (int i = 0; i < rounds; ++i) {
        ref.push_back(ReferenceDialog(18));
        dlg.push_back(SettingsDialog());
    }
    const double r1 = Median(ref), d1 = Median(dlg), w1 = *std::max_element(dlg.begin(), dlg.end());

    // (2)
    std::vector<double> saves, oks;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        SystemIni()->Save();
        {
            TBroadcastLock lock;
            PlayerIni()->Save();
        }
        saves.push_back(t.nsecsElapsed() / 1e6);
        std::unique_ptr<TfrmSettings> d(CreateSettingsDialog(nullptr));
        d->FormShow();
        t.restart();
        d->Button1Click();
        oks.push_back(t.nsecsElapsed() / 1e6);
    }
    const double r2 = Median(saves), d2 = Median(oks), w2 = *std::max_element(oks.begin(), oks.end());

    std::printf("(1) create, translate and show: median %.2f ms, worst %.2f ms; bare dialog %.2f ms; ratio %.2fx "
                "(goal 3x); worst %.0f%% of 100 ms\n",
                d1, w1, r1, d1 / r1, w1);
    std::printf("(2) OK sequence: median %.2f ms, worst %.2f ms; the two saves alone %.2f ms; ratio %.2fx (goal 1.5x); "
                "worst %.0f%% of 100 ms\n",
                d2, w2, r2, d2 / r2, w2);
    std::printf("main thread above 100 ms in any round: %s\n", w1 > 100 || w2 > 100 ? "yes" : "no");
    SetMainProfile(nullptr);
    return 0;
}
