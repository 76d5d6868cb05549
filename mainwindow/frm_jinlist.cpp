// The jingle list dialog.
#include "mainwindow/frm_jinlist.h"

#include "foundation/com_collections.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_utils.h"
#include "mainwindow/frm_notes.h"
#include "playout/frm_prelisten.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

QString PresetFolder()
{
    QString d = GetDataFolder();
    if (!d.endsWith('/'))
        d += '/';
    return d + QStringLiteral("Presets/Jingles");
}

// Follows the digit keys: row 0 gives 1, row 8 gives 9, and row 9 gives 10 % 10, which is 0.
QString KeyOfRow(int ARow)
{
    return QString::number((ARow + 1) % 10);
}

} // namespace

// Returns exactly ten names whatever the file holds. A file from WriteJingleList ends with a line
// break, so the split gives eleven parts, the last one empty, and the cut to ten drops it. A read
// error from ReadNoteFile passes through to the caller.
QStringList ReadJingleList(const QString& AFileName)
{
    QString text = ReadNoteFile(AFileName);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split('\n');
    if (lines.size() > 10)
        lines = lines.mid(0, 10);
    while (lines.size() < 10)
        lines << QString();
    // Removes carriage returns that were not part of a CR LF pair, which would otherwise become
    // part of a path.
    for (QString& l : lines)
        l.remove('\r');
    return lines;
}

void WriteJingleList(const QString& AFileName, const QStringList& ANames)
{
    QString text;
    // value(i) gives an empty string past the end, so a short list still writes ten lines and each
    // name keeps its slot.
    for (int i = 0; i < 10; ++i)
        text += ANames.value(i) + QStringLiteral("\r\n");
    // The two bytes are the little-endian mark by which ReadNoteFile chooses its decoder. The size
    // is doubled because it counts 16-bit units, not bytes.
    QByteArray data("\xFF\xFE", 2);
    data.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    WriteFileAtomic(AFileName, data);
}

// Returns a reference to one function shared by all dialogs, so assigning through it replaces the
// file dialogs for every instance until it is emptied.
std::function<QString(int, const QString&)>& TfrmJinList::FileDialog()
{
    static std::function<QString(int, const QString&)> d;
    return d;
}

std::function<void()>& TfrmJinList::CheckJingles()
{
    static std::function<void()> d;
    return d;
}

TfrmJinList::TfrmJinList(QWidget* AParent) : QDialog(AParent)
{
    setWindowTitle(QStringLiteral("Jingles list"));
    auto* top = new QHBoxLayout(this);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({QStringLiteral("N"), QStringLiteral("File Name"), QStringLiteral("path")});
    // The hidden third column holds the full path and is what Rows returns; the visible name is
    // only its last part.
    ListView1->setColumnHidden(2, true);
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnWidth(0, 36);
    ListView1->setMinimumWidth(340);
    top->addWidget(ListView1, 1);
    auto* side = new QVBoxLayout;
    // Each button gets the dialog as parent, which frees it, and joins the side column in the
    // order of the calls.
    auto button = [&](const char* AName, const char* ACaption) {
        auto* b = new QPushButton(QString::fromLatin1(ACaption), this);
        b->setObjectName(QString::fromLatin1(AName));
        side->addWidget(b);
        return b;
    };
    Button1 = button("Button1", "Select...");
    Button2 = button("Button2", "Delete");
    Button3 = button("Button3", "Prelisten");
    side->addSpacing(8);
    Button4 = button("Button4", "Load...");
    Button5 = button("Button5", "Save...");
    side->addSpacing(8);
    auto* volCaption = new QLabel(QStringLiteral("Volume:"), this);
    volCaption->setObjectName(QStringLiteral("Label1"));
    side->addWidget(volCaption);
    tbVolume = new QSlider(Qt::Horizontal, this);
    tbVolume->setObjectName(QStringLiteral("tbVolume"));
    tbVolume->setRange(0, 100);
    lbVol = new QLabel(this);
    lbVol->setObjectName(QStringLiteral("lbVol"));
    auto* vol = new QHBoxLayout;
    vol->addWidget(tbVolume);
    vol->addWidget(lbVol);
    side->addLayout(vol);
    side->addStretch();
    Button6 = button("Button6", "OK");
    Button6->setDefault(true);
    Button7 = button("Button7", "Cancel");
    top->addLayout(side);
    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    // Selection is polled rather than followed by signals, so changes made in code, such as
    // SetRows clearing the list, reach the buttons as well.
    connect(Timer1, &QTimer::timeout, this, [this] { UpdateButtons(); });
    connect(Button1, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { ChooseFile(); });
    connect(Button2, &QPushButton::clicked, this, [this] { ClearRow(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Listen(); });
    connect(Button4, &QPushButton::clicked, this, [this] { LoadList(); });
    connect(Button5, &QPushButton::clicked, this, [this] { SaveList(); });
    connect(Button6, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button7, &QPushButton::clicked, this, &QDialog::reject);
    // The level goes into the profile while the slider moves, so it is heard at once; Cancel does
    // not bring the former level back, unlike the file names, which wait for OK.
    connect(tbVolume, &QSlider::valueChanged, this, [this](int AValue) {
        if (TProfileStd* p = MainProfile())
            p->JVol = AValue;
        lbVol->setText(QString::number(AValue));
    });

    // Show.
    TranslateForm(this, QStringLiteral("JinList.Captions"));
    ApplyAuxFont(this);
    QStringList names;
    // Slots the profile does not have yet are shown as empty rows.
    if (const TProfileStd* p = MainProfile())
        for (int i = 0; i < 10; ++i)
            names << (i < p->GetJingles()->Count() ? p->GetJingles()->GetItem(i)->Value : QString());
    SetRows(names);
    const int jvol = MainProfile() ? MainProfile()->JVol : 100;
    tbVolume->setValue(jvol);
    // Set by hand because setValue emits nothing when the value does not change: the slider starts
    // at 0, so a stored level of 0 would leave the label blank.
    lbVol->setText(QString::number(jvol));
    UpdateButtons();
    Timer1->start();
}

QStringList TfrmJinList::Rows() const
{
    QStringList out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        out << ListView1->topLevelItem(i)->text(2);
    return out;
}

// Always leaves ten rows: missing names become empty and extra ones are dropped. Clearing frees
// the old items, so pointers to them and the selection are lost.
void TfrmJinList::SetRows(const QStringList& ANames)
{
    ListView1->clear();
    for (int i = 0; i < 10; ++i) {
        const QString fn = ANames.value(i);
        // Constructing the item with the list as parent appends it and hands over ownership.
        new QTreeWidgetItem(ListView1, {KeyOfRow(i), QFileInfo(fn).fileName(), fn});
    }
}

void TfrmJinList::SelectRow(int ARow)
{
    ListView1->setCurrentItem(ListView1->topLevelItem(ARow));
}

// The current item can be unselected, for instance after a Ctrl+click, so both are checked. The
// result -1 means no row, and callers rely on it.
int TfrmJinList::SelectedRow() const
{
    QTreeWidgetItem* it = ListView1->currentItem();
    return it && it->isSelected() ? ListView1->indexOfTopLevelItem(it) : -1;
}

void TfrmJinList::UpdateButtons()
{
    const bool sel = SelectedRow() >= 0;
    Button1->setEnabled(sel);
    Button2->setEnabled(sel);
    Button3->setEnabled(sel);
}

// Returns an empty string when the user cancels, which all callers treat as nothing to do.
QString TfrmJinList::AskFile(int AKind, const QString& AFolder)
{
    if (FileDialog())
        return FileDialog()(AKind, AFolder);
    if (AKind == 0) {
        const QString f = GetPlayableExtensionsFilter();
        // Turns the "name|patterns" form into the one Qt expects: "Audio|*.mp3;*.wav" becomes
        // "Audio (*.mp3 *.wav)".
        return QFileDialog::getOpenFileName(this, QString(), AFolder,
                                            f.section('|', 0, 0) + " (" + f.section('|', 1, 1).replace(';', ' ') + ")");
    }
    if (AKind == 1)
        return QFileDialog::getOpenFileName(this, QString(), AFolder, QStringLiteral("Jingles list (*.lst)"));
    QString fn = QFileDialog::getSaveFileName(this, QString(), AFolder, QStringLiteral("Jingles list (*.lst)"));
    // Only a name without a suffix gets one: "morning" becomes "morning.lst", while "morning.txt"
    // stays as typed.
    if (!fn.isEmpty() && QFileInfo(fn).suffix().isEmpty())
        fn += QStringLiteral(".lst");
    return fn;
}

// Changes only the row; the profile is written in done. The row number is taken before the dialog
// opens, so the choice lands where it was started.
void TfrmJinList::ChooseFile()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const QString fn = AskFile(0, LastDir);
    if (fn.isEmpty())
        return;
    QTreeWidgetItem* it = ListView1->topLevelItem(row);
    it->setText(1, QFileInfo(fn).fileName());
    it->setText(2, fn);
    // Moves on to the next slot so that several files can be assigned in a row; the last row, 9,
    // keeps the selection.
    if (row < ListView1->topLevelItemCount() - 1)
        SelectRow(row + 1);
    LastDir = QFileInfo(fn).absolutePath();
    raise();
}

void TfrmJinList::ClearRow()
{
    // With nothing selected the index is -1, for which topLevelItem returns null, so no separate
    // check is needed.
    if (QTreeWidgetItem* it = ListView1->topLevelItem(SelectedRow())) {
        it->setText(1, QString());
        it->setText(2, QString());
    }
}

void TfrmJinList::Listen()
{
    if (QTreeWidgetItem* it = ListView1->topLevelItem(SelectedRow()))
        StartPrelisten(it->text(2));
}

void TfrmJinList::LoadList()
{
    // The folder is made first so that the dialog can open in it even before a list was ever
    // saved.
    QDir().mkpath(PresetFolder());
    const QString fn = AskFile(1, PresetFolder());
    if (fn.isEmpty())
        return;
    try {
        // The file is read completely before SetRows runs, so a failed read leaves the present
        // rows as they were.
        SetRows(ReadJingleList(fn));
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("An error occurred: ") + QString::fromUtf8(e.what()), QStringLiteral("Error"),
                     MB_ICONERROR);
    }
    raise();
}

// Saves the rows as shown, including changes not yet confirmed with OK.
void TfrmJinList::SaveList()
{
    QDir().mkpath(PresetFolder());
    const QString fn = AskFile(2, PresetFolder());
    if (fn.isEmpty())
        return;
    try {
        WriteJingleList(fn, Rows());
    } catch (const std::exception& e) {
        MyMessageBox(QStringLiteral("An error occurred: ") + QString::fromUtf8(e.what()), QStringLiteral("Error"),
                     MB_ICONERROR);
    }
    raise();
}

// accept and reject both end here, so this is the one place where the names reach the profile, and
// only for OK.
void TfrmJinList::done(int AResult)
{
    if (AResult == QDialog::Accepted) {
        if (TProfileStd* p = MainProfile()) {
            const QStringList rows = Rows();
            // The profile may hold fewer than ten jingles; the missing ones are added before the
            // loop addresses them by index.
            while (p->GetJingles()->Count() < 10)
                p->GetJingles()->Add();
            for (int i = 0; i < 10; ++i)
                p->GetJingles()->GetItem(i)->Value = rows.value(i);
        }
        // Called after all ten values are stored, so that the refresh sees the new names.
        if (CheckJingles())
            CheckJingles()();
    }
    Timer1->stop();
    QDialog::done(AResult);
}

void ShowJingleListDialog(QWidget* AOwner)
{
    TfrmJinList dlg(AOwner);
    dlg.exec();
}
