#pragma once

// The "Converter" dialog: the encoder preset (name, command line, new extension)
// and the output folder of "Convert file...". The presets are fixed records in the
// data folder's Presets/Encoder.prs. Main thread only.

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

// One record of Encoder.prs: three short strings in the ANSI code page.
struct TEncoderPreset
{
    QString Name;    // at most 100 characters
    QString Command; // at most 255
    QString Ext;     // at most 8
};

constexpr int EncoderPresetSize = 366;

// A record's 366 bytes (bytes behind each text are 0), and back.
QByteArray EncodePreset(const TEncoderPreset& APreset);
TEncoderPreset DecodePreset(const char* AData);
// The whole file: false on an I/O error or a size that is not a multiple of the
// record (APresets then holds the whole records read).
bool ReadPresetFile(const QString& AFileName, QList<TEncoderPreset>& APresets);
// Writes every record, atomically; false with AError on failure.
bool WritePresetFile(const QString& AFileName, const QList<TEncoderPreset>& APresets, QString& AError);
// The data folder's Presets/Encoder.prs.
QString EncoderPresetFileName();

class TConverterFrm : public QDialog
{
public:
    explicit TConverterFrm(QWidget* AParent = nullptr);

    QLineEdit* edto;    // output folder
    QPushButton* btDir; // "..."
    QComboBox* cbcodec; // the presets
    QLineEdit* edName;
    QLineEdit* edCommand;
    QLineEdit* edExt;
    QPushButton* btAdd;
    QPushButton* btSave;
    QPushButton* btDelete;
    QPushButton* btOK;
    QPushButton* btCancel;

    const QList<TEncoderPreset>& Presets() const { return FPresets; }
    bool DoNotSavePresets() const { return FDoNotSave; }

    // What the dialog does when it shows (tests call it without showing).
    void FormShow();
    bool LoadPresets();
    void FillPresetList();
    void cbcodecChange();
    void btDirClick();
    void btAddClick();
    void btSaveClick();
    void btDeleteClick();
    // OK: the enc_* profile values and the preset file, then closes with Accepted.
    void btOKClick();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    TEncoderPreset FromEdits() const;
    QList<TEncoderPreset> FPresets;
    QString FFileName;
    bool FDoNotSave = false;
    bool FShown = false;
};

// Shows the dialog modally (through the editor dialog runner); true after OK.
bool ShowConverterDialog(QWidget* AOwner);
