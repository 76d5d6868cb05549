// The "Converter" dialog and the encoder preset file.
#include "mainwindow/frm_converter.h"

#include "foundation/ansi_codepage.h"
#include "foundation/com_profile.h"
#include "foundation/com_settings.h"
#include "foundation/file_utils.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "platform/sys/sys_msgbox.h"
#include "playout/frm_itemeditors.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Edits a list of encoder presets and the output folder, and stores the choice in the main
// profile. FormShow() loads the preset file and selects the profile's preset; Add, Save and Delete
// change the list in memory, and OK sets the profile values and then writes the whole file.
// Presets are stored as 366-byte records of three length-prefixed strings, and text from the edits
// passes through that format before it enters the list. A file that did not load completely sets
// FDoNotSave, which keeps OK from overwriting it.
constexpr int NameLen = 100, CommandLen = 255, ExtLen = 8;

// A length byte and up to AMax ANSI characters at AOffset; the rest stays 0.
void PutShortString(QByteArray& ARecord, int AOffset, const QString& AText, int AMax)
{
    // The limit is applied after encoding and counts bytes, so the text cannot run into the next
    // field.
    const QByteArray bytes = AnsiEncode(AText).left(AMax);
    // A length of up to 255 fits the byte, but above 127 it may be negative as a char;
    // GetShortString() therefore reads it as unsigned.
    ARecord[AOffset] = static_cast<char>(bytes.size());
    std::memcpy(ARecord.data() + AOffset + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString GetShortString(const char* AData, int AOffset, int AMax)
{
    // The length byte comes from the file and may exceed the field: 40 in the extension field is
    // cut to 8, so the read stays inside the record.
    const int len = std::min<int>(static_cast<unsigned char>(AData[AOffset]), AMax);
    return AnsiDecode(QByteArray(AData + AOffset + 1, len));
}

} // namespace

QByteArray EncodePreset(const TEncoderPreset& APreset)
{
    // Each field takes its length byte plus its maximum: the name fills 0 to 100, the command 101
    // to 356 and the extension 357 to 365, 366 bytes in all. Changing a limit moves the later
    // offsets and breaks existing files.
    QByteArray r(EncoderPresetSize, '\0');
    PutShortString(r, 0, APreset.Name, NameLen);
    PutShortString(r, 101, APreset.Command, CommandLen);
    PutShortString(r, 357, APreset.Ext, ExtLen);
    return r;
}

// AData must point to at least EncoderPresetSize bytes; the loop condition in ReadPresetFile()
// ensures that for file data.
TEncoderPreset DecodePreset(const char* AData)
{
    return {GetShortString(AData, 0, NameLen), GetShortString(AData, 101, CommandLen),
            GetShortString(AData, 357, ExtLen)};
}

bool ReadPresetFile(const QString& AFileName, QList<TEncoderPreset>& APresets)
{
    APresets.clear();
    QFile f(AFileName);
    // A missing file is an empty list and a success, so saving stays allowed and the first OK
    // creates the file.
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    // readAll() has no failure result of its own, so a read that broke off can only be told by the
    // error state.
    if (f.error() != QFileDevice::NoError)
        return false;
    // With 800 bytes, records are read at 0 and 366; one at 732 would end at 1098, so the loop
    // stops. The remainder of 68 then makes the result false.
    for (qsizetype at = 0; at + EncoderPresetSize <= data.size(); at += EncoderPresetSize)
        APresets.append(DecodePreset(data.constData() + at));
    return data.size() % EncoderPresetSize == 0; // a short record: never written back
}

bool WritePresetFile(const QString& AFileName, const QList<TEncoderPreset>& APresets, QString& AError)
{
    QByteArray data;
    data.reserve(APresets.size() * EncoderPresetSize);
    for (const TEncoderPreset& p : APresets)
        data += EncodePreset(p);
    // Exceptions become a false result with their text, so callers need no try block. An empty
    // list gives an empty file, which reads back as a valid list without presets.
    try {
        QDir().mkpath(QFileInfo(AFileName).absolutePath());
        WriteFileAtomic(AFileName, data);
    } catch (const std::exception& e) {
        AError = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

QString EncoderPresetFileName()
{
    return GetDataFolder() + QStringLiteral("Presets/Encoder.prs");
}

TConverterFrm::TConverterFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("ConverterFrm"));
    setWindowTitle(QStringLiteral("Converter"));
    auto* l = new QVBoxLayout(this);
    auto* folderCaption = new QLabel(QStringLiteral("Folder to save to:"), this);
    folderCaption->setObjectName(QStringLiteral("Label1"));
    l->addWidget(folderCaption);
    auto* folderRow = new QHBoxLayout;
    edto = new QLineEdit(this);
    edto->setObjectName(QStringLiteral("edto"));
    edto->setToolTip(QStringLiteral("Output folder"));
    btDir = new QPushButton(QStringLiteral("..."), this);
    btDir->setObjectName(QStringLiteral("btDir"));
    btDir->setToolTip(QStringLiteral("Select dir"));
    btDir->setFixedWidth(btDir->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    folderRow->addWidget(edto, 1);
    folderRow->addWidget(btDir);
    l->addLayout(folderRow);
    auto* codecCaption = new QLabel(QStringLiteral("Codec:"), this);
    codecCaption->setObjectName(QStringLiteral("Label2"));
    l->addWidget(codecCaption);
    cbcodec = new QComboBox(this);
    cbcodec->setObjectName(QStringLiteral("cbcodec"));
    l->addWidget(cbcodec);
    auto* group = new QGroupBox(QStringLiteral("Encoder settings"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* form = new QFormLayout(group);
    edName = new QLineEdit(group);
    edName->setObjectName(QStringLiteral("edName"));
    // Cuts the name while it is typed. The command and the extension have no such limit here and
    // are shortened in FromEdits().
    edName->setMaxLength(NameLen);
    edCommand = new QLineEdit(group);
    edCommand->setObjectName(QStringLiteral("edCommand"));
    edExt = new QLineEdit(group);
    edExt->setObjectName(QStringLiteral("edExt"));
    edExt->setToolTip(QStringLiteral("Extention"));
    auto* extCaption = new QLabel(QStringLiteral("Change extension to"), group);
    extCaption->setObjectName(QStringLiteral("Label5"));
    auto* nameCaption = new QLabel(QStringLiteral("Name:"), group);
    nameCaption->setObjectName(QStringLiteral("Label3"));
    auto* commandCaption = new QLabel(QStringLiteral("Command line:"), group);
    commandCaption->setObjectName(QStringLiteral("Label4"));
    form->addRow(nameCaption, edName);
    form->addRow(commandCaption, edCommand);
    form->addRow(extCaption, edExt);
    auto* presetButtons = new QHBoxLayout;
    btAdd = new QPushButton(QStringLiteral("Add"), group);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btSave = new QPushButton(QStringLiteral("Save"), group);
    btSave->setObjectName(QStringLiteral("btSave"));
    btDelete = new QPushButton(QStringLiteral("Delete"), group);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    presetButtons->addStretch(1);
    presetButtons->addWidget(btAdd);
    presetButtons->addWidget(btSave);
    presetButtons->addWidget(btDelete);
    form->addRow(presetButtons);
    l->addWidget(group);
    auto* buttons = new QHBoxLayout;
    btOK = new QPushButton(QStringLiteral("OK"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    l->addLayout(buttons);
    connect(btDir, &QPushButton::clicked, this, [this] { btDirClick(); });
    connect(btAdd, &QPushButton::clicked, this, [this] { btAddClick(); });
    connect(btSave, &QPushButton::clicked, this, [this] { btSaveClick(); });
    connect(btDelete, &QPushButton::clicked, this, [this] { btDeleteClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cbcodec, &QComboBox::currentIndexChanged, this, [this] { cbcodecChange(); });
    resize(480, sizeHint().height());
}

void TConverterFrm::showEvent(QShowEvent* AEvent)
{
    // FormShow() reloads the presets from the file, so running it again on a later show would
    // discard changes not yet written.
    if (!FShown)
        FormShow();
    QDialog::showEvent(AEvent);
}

void TConverterFrm::FormShow()
{
    FShown = true;
    TranslateForm(this, QStringLiteral("Converter.Captions"));
    ApplyAuxFont(this);
    FDoNotSave = false;
    bool loaded = false;
    try {
        loaded = LoadPresets();
    } catch (const std::exception&) {
        ShowMessageBox(QStringLiteral("ERROR: Cannot load encoder presets!"), QStringLiteral("Error: Settings.Show"),
                       MB_OK | MB_ICONERROR);
    }
    // Covers a false result as well as an exception: the records that could be read are shown, but
    // OK will not replace the file with them.
    if (!loaded)
        FDoNotSave = true;
    const TProfileStd* p = MainProfile();
    const int index = p ? p->enc_prsindex : 0;
    // The stored index may no longer fit the file: 5 with three presets selects 0, and an empty
    // list selects nothing (-1).
    cbcodec->setCurrentIndex(index >= 0 && index < cbcodec->count() ? index : (cbcodec->count() ? 0 : -1));
    // setCurrentIndex() emits no signal when the index stays the same, so the edits are filled
    // explicitly.
    cbcodecChange();
    edto->setText(p ? p->enc_outdir : QString());
}

bool TConverterFrm::LoadPresets()
{
    FFileName = EncoderPresetFileName();
    const bool ok = ReadPresetFile(FFileName, FPresets);
    FillPresetList();
    // The list was filled with signals blocked. Selecting the first preset here lets the change
    // signal fill the edits.
    cbcodec->setCurrentIndex(FPresets.isEmpty() ? -1 : 0);
    return ok;
}

void TConverterFrm::FillPresetList()
{
    const int selected = cbcodec->currentIndex();
    // Clearing and refilling the box would otherwise run cbcodecChange() and overwrite what the
    // user has typed.
    const QSignalBlocker block(cbcodec);
    cbcodec->clear();
    for (const TEncoderPreset& p : FPresets)
        cbcodec->addItem(p.Name);
    // Keeps the selected row where possible. After deleting row 2 of three, two rows remain, 2 is
    // out of range and row 1 is selected; an emptied list gives -1.
    cbcodec->setCurrentIndex(selected < cbcodec->count() ? selected : cbcodec->count() - 1);
}

void TConverterFrm::cbcodecChange()
{
    // The index is -1 while nothing is selected; the edits then keep their text.
    const int i = cbcodec->currentIndex();
    if (i < 0 || i >= FPresets.size())
        return;
    edName->setText(FPresets[i].Name);
    edCommand->setText(FPresets[i].Command);
    edExt->setText(FPresets[i].Ext);
}

void TConverterFrm::btDirClick()
{
    // The current folder goes in and the chosen one comes back in the same variable; the edit
    // changes only when the call returns true.
    QString folder = edto->text();
    if (BrowseForFolder(folder, this))
        edto->setText(folder);
}

// Encodes and decodes the edits once, which applies the field limits and the code page: the
// extension "verylongext" comes back as "verylong".
TEncoderPreset TConverterFrm::FromEdits() const
{
    // What the record can hold, so the list shows what the file will.
    return DecodePreset(EncodePreset({edName->text(), edCommand->text(), edExt->text()}).constData());
}

// Appends without selecting the new preset, so a following Save still changes the row selected
// before. The file is written on OK.
void TConverterFrm::btAddClick()
{
    FPresets.append(FromEdits());
    FillPresetList();
}

void TConverterFrm::btSaveClick()
{
    const int i = cbcodec->currentIndex();
    if (i < 0 || i >= FPresets.size())
        return;
    FPresets[i] = FromEdits();
    FillPresetList();
}

void TConverterFrm::btDeleteClick()
{
    const int i = cbcodec->currentIndex();
    if (i < 0 || i >= FPresets.size())
        return;
    // Removed from the list in memory only; Cancel leaves the file as it was.
    FPresets.removeAt(i);
    FillPresetList();
}

void TConverterFrm::btOKClick()
{
    // The extension and command come from the edits and not from the selected preset, so a change
    // counts for the profile even without Save.
    if (TProfileStd* p = MainProfile()) {
        p->enc_prsindex = cbcodec->currentIndex();
        p->enc_prsname = cbcodec->currentText();
        p->enc_outdir = edto->text();
        p->enc_ext = edExt->text();
        p->enc_command = edCommand->text();
    }
    if (!FDoNotSave) {
        QString error;
        // LoadPresets() sets the name; it is still empty if OK runs without it.
        if (FFileName.isEmpty())
            FFileName = EncoderPresetFileName();
        if (!WritePresetFile(FFileName, FPresets, error))
            ShowMessageBox(QStringLiteral("Unable to save the encoder presets: ") + error, QStringLiteral("Error"),
                           MB_OK | MB_ICONERROR);
    }
    // Closes even after a failed write, since the profile values have been set by then.
    accept();
}

bool ShowConverterDialog(QWidget* AOwner)
{
    TConverterFrm dlg(AOwner);
    // Fills the dialog before it is shown. It sets FShown, so showEvent() does not load the
    // presets a second time.
    dlg.FormShow();
    return RunEditorDialog(&dlg) == QDialog::Accepted;
}
