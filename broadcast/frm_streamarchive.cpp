// The stream archive's settings dialog.
#include "broadcast/frm_streamarchive.h"

#include "broadcast/streamarchive.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_named.h"
#include "foundation/qv_okcancel.h"
#include "foundation/qv_translate.h"
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_paths.h"
#include "platform/sys/sys_msgbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Lets the user edit the stream archive settings held in a TPlayerIni. The constructor builds and
// connects the controls, then FormShow fills them; codec, bitrate and channels are parsed from the
// stored encoder command line, and StoreSettings builds that line anew. Changes of format or file
// name template run through TemplateChanged, which shows an expanded example name.
// ShowStreamArchiveDialog runs the dialog modally and switches the recorder only after OK. The
// extensions here, the items of cbFormat and TCodecParams::FormatIdx share one order, so a new
// format has to be added to all of them.
const char* const kExtensions[] = {"mp3", "ogg", "aac", "flac", "opus"};

} // namespace

TStreamArchiveFrm::TStreamArchiveFrm(TPlayerIni* ASettings, bool AOverrideSAState, QWidget* parent)
    : QDialog(parent), FSettings(ASettings), FOverrideSAState(AOverrideSAState)
{
    setObjectName(QStringLiteral("StreamArchiveFrm"));
    setWindowTitle(QStringLiteral("Stream Archive"));
    auto* layout = new QVBoxLayout(this);

    chStreamArchive = NewNamed<QCheckBox>(QStringLiteral("chStreamArchive"), QStringLiteral("Save stream to a file"), this);
    chSAMicOnly = NewNamed<QCheckBox>(QStringLiteral("chSAMicOnly"), QStringLiteral("Record only when the mic is on."), this);
    layout->addWidget(chStreamArchive);
    layout->addWidget(chSAMicOnly);
    auto* src = new QHBoxLayout;
    lbSource = NewNamed<QLabel>(QStringLiteral("lbSource"), QStringLiteral("Source:"), this);
    cbEncSrc = NewNamed<QComboBox>(QStringLiteral("cbEncSrc"), this);
    // The item index is stored as SASource: 0 for the mix, 1 and 2 for the inputs.
    cbEncSrc->addItems({QStringLiteral("Audio mix"), QStringLiteral("Input 1"), QStringLiteral("Input 2")});
    src->addWidget(lbSource);
    src->addWidget(cbEncSrc);
    src->addStretch();
    layout->addLayout(src);

    gbCodec = NewNamed<QGroupBox>(QStringLiteral("gbCodec"), QStringLiteral("Codec"), this);
    auto* codec = new QHBoxLayout(gbCodec);
    cbFormat = NewNamed<QComboBox>(QStringLiteral("cbFormat"), gbCodec);
    cbFormat->addItems({QStringLiteral("MP3"), QStringLiteral("OGG"), QStringLiteral("AAC+"), QStringLiteral("FLAC"),
                        QStringLiteral("OPUS")});
    cbBitrate = NewNamed<QComboBox>(QStringLiteral("cbBitrate"), gbCodec);
    // Editable so that setCurrentText can show a bitrate outside the list, such as the 60 that
    // ParseArchiveCommandLine returns for an oggenc line without -b.
    cbBitrate->setEditable(true);
    for (int b : {16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320})
        cbBitrate->addItem(QString::number(b));
    lbKbps = NewNamed<QLabel>(QStringLiteral("lbKbps"), QStringLiteral("kbps"), gbCodec);
    cbChannels = NewNamed<QComboBox>(QStringLiteral("cbChannels"), gbCodec);
    cbChannels->addItems({QStringLiteral("mono"), QStringLiteral("stereo")});
    cbSampleFreq = NewNamed<QComboBox>(QStringLiteral("cbSampleFreq"), gbCodec);
    for (int r : {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000})
        cbSampleFreq->addItem(QString::number(r));
    codec->addWidget(cbFormat);
    codec->addWidget(cbBitrate);
    codec->addWidget(lbKbps);
    codec->addWidget(cbChannels);
    codec->addWidget(cbSampleFreq);
    codec->addStretch();
    layout->addWidget(gbCodec);

    gbSave = NewNamed<QGroupBox>(QStringLiteral("gbSave"), QStringLiteral("Save"), this);
    auto* save = new QGridLayout(gbSave);
    edFolder = NewNamed<QLineEdit>(QStringLiteral("edFolder"), gbSave);
    edFolder->setMinimumWidth(360);
    btFolder = NewNamed<QPushButton>(QStringLiteral("btFolder"), QStringLiteral("..."), gbSave);
    btFolder->setFixedWidth(btFolder->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    save->addWidget(edFolder, 0, 0, 1, 2);
    save->addWidget(btFolder, 0, 2);
    lbHelp = NewNamed<QLabel>(QStringLiteral("lbHelp"),
                              QStringLiteral("(%y - year, %m - month, %d - day, %hh - hour, %nn - minute, %ss - "
                                             "second, %t - time)"),
                              gbSave);
    lbHelp->setWordWrap(true);
    save->addWidget(lbHelp, 1, 0, 1, 3);
    lbExampleCaption = NewNamed<QLabel>(QStringLiteral("lbExampleCaption"), QStringLiteral("Example:"), gbSave);
    lbExample = NewNamed<QLabel>(QStringLiteral("lbExample"), gbSave);
    lbExample->setMinimumWidth(100);
    // Ignoring the text's width keeps a long example from widening the dialog; TemplateChanged
    // shortens the text to the width the layout gives.
    lbExample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    save->addWidget(lbExampleCaption, 2, 0);
    save->addWidget(lbExample, 2, 1, 1, 2);
    save->setColumnStretch(1, 1);
    auto* split = new QHBoxLayout;
    chSplitRecs = NewNamed<QCheckBox>(QStringLiteral("chSplitRecs"), QStringLiteral("Split records into"), gbSave);
    udSplit = NewNamed<QSpinBox>(QStringLiteral("udSplit"), gbSave);
    udSplit->setRange(1, 600);
    udSplit->setValue(2);
    lbMinutes = NewNamed<QLabel>(QStringLiteral("lbMinutes"), QStringLiteral("minute segments"), gbSave);
    split->addWidget(chSplitRecs);
    split->addWidget(udSplit);
    split->addWidget(lbMinutes);
    split->addStretch();
    save->addLayout(split, 3, 0, 1, 3);
    layout->addWidget(gbSave);

    layout->addLayout(NewOkCancelRow(this, btOK, btCancel));

    // Connected before FormShow, so filling the controls already runs these handlers, and the
    // controls they touch have to exist by now.
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    connect(edFolder, &QLineEdit::textChanged, this, [this] { TemplateChanged(); });
    connect(btFolder, &QPushButton::clicked, this, [this] { PickFolder(); });
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (StoreSettings())
            accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormShow();
}

void TStreamArchiveFrm::showEvent(QShowEvent* event)
{
    if (!FShown) {
        FShown = true;
        TranslateForm(this, QStringLiteral("StreamArchive.Captions"));
        ApplyAuxFont(this);
    }
    QDialog::showEvent(event);
    // The translation and font set above can change the label's width and metrics, so the example
    // is shortened again.
    TemplateChanged();
}

void TStreamArchiveFrm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    TemplateChanged();
}

void TStreamArchiveFrm::FormShow()
{
    const TPlayerIni* s = FSettings;
    chStreamArchive->setChecked(FOverrideSAState || s->StreamArchiveOn);
    chSAMicOnly->setChecked(!FOverrideSAState && s->StreamArchiveMicOnly);
    QString ext = QStringLiteral("mp3");
    const TCodecParams p = ParseArchiveCommandLine(s->SAEncoderCmdLine, ext);
    cbFormat->setCurrentIndex(p.FormatIdx);
    cbBitrate->setCurrentText(QString::number(p.Bitrate));
    // Channels is 1 or 2 after parsing, which gives index 0 for mono and 1 for stereo.
    cbChannels->setCurrentIndex(p.Channels - 1);
    edFolder->setText(s->SAPath);
    chSplitRecs->setChecked(s->SASplitOn);
    udSplit->setValue(s->SASplitInterval);
    const int rate = cbSampleFreq->findText(QString::number(s->SASampleRate));
    // A rate missing from the list, such as 16000, is shown as 22050, and OK then stores 22050.
    cbSampleFreq->setCurrentIndex(rate >= 0 ? rate : cbSampleFreq->findText(QStringLiteral("22050")));
    cbEncSrc->setCurrentIndex(std::clamp(s->SASource, 0, 2));
    // Called even though cbFormat has a handler: MP3 is index 0, already current, so choosing it
    // sends no signal. For Opus it also puts back 48000 after the stored rate was selected above.
    FormatChanged();
}

QString TStreamArchiveFrm::SelectedExtension() const
{
    const int i = cbFormat->currentIndex();
    return QString::fromLatin1(kExtensions[i >= 0 && i < 5 ? i : 0]);
}

void TStreamArchiveFrm::FormatChanged()
{
    const bool flac = cbFormat->currentIndex() == 3;
    // The hidden bitrate is still read by StoreSettings, but MakeArchiveCommandLine ignores it for
    // FLAC.
    cbBitrate->setVisible(!flac);
    lbKbps->setVisible(!flac);
    const bool opus = cbFormat->currentIndex() == 4;
    if (opus)
        cbSampleFreq->setCurrentIndex(cbSampleFreq->findText(QStringLiteral("48000")));
    // The disabled box keeps 48000, which StoreSettings reads like any other rate; after leaving
    // Opus the rate stays there until the user changes it.
    cbSampleFreq->setEnabled(!opus);
    TemplateChanged();
}

void TStreamArchiveFrm::TemplateChanged()
{
    const QString full = ExpandArchiveFileName(edFolder->text(), SelectedExtension(), AdjustedNow());
    lbExample->setToolTip(full);
    // The floor of 20 pixels keeps the width given to elidedText positive; the tooltip holds the
    // full name.
    lbExample->setText(lbExample->fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(20, lbExample->width())));
}

void TStreamArchiveFrm::PickFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), QFileInfo(edFolder->text()).path());
    // Only the folder part is replaced: with /rec/%y-%m in the box, picking /music gives
    // /music/%y-%m. A cancelled picker returns an empty string and leaves the template alone.
    if (!folder.isEmpty())
        edFolder->setText(folder + u'/' + QFileInfo(edFolder->text()).fileName());
}

bool TStreamArchiveFrm::StoreSettings()
{
    TPlayerIni* s = FSettings;
    s->StreamArchiveOn = chStreamArchive->isChecked();
    s->StreamArchiveMicOnly = chSAMicOnly->isChecked();
    bool ok = false;
    // The box takes free text: " 96 " gives 96, while "96k" or an empty box gives 64.
    int bitrate = cbBitrate->currentText().trimmed().toInt(&ok);
    if (!ok)
        bitrate = 64;
    s->SAEncoderCmdLine = MakeArchiveCommandLine(cbFormat->currentIndex(), bitrate, cbChannels->currentIndex() + 1);
    s->SASampleRate = cbSampleFreq->currentText().toInt(&ok);
    if (!ok)
        s->SASampleRate = 22050;
    s->SAPath = edFolder->text();
    s->SASplitOn = chSplitRecs->isChecked();
    s->SASplitInterval = udSplit->value();
    s->SASource = cbEncSrc->currentIndex();
    // The file is looked for under the name the template would give a recording started now, since
    // PrepareFile deletes a regular file of that name. With archiving off nothing is asked. The
    // second button, No, is the default, so Enter alone does not agree to overwriting.
    if (s->StreamArchiveOn && QFileInfo::exists(ExpandArchiveFileName(s->SAPath, SelectedExtension(), AdjustedNow())))
        return MyMessageBox(MsgStr(38), QStringLiteral("Overwrite"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    return true;
}

bool ShowStreamArchiveDialog(TPlayerIni* ASettings, bool AOverrideSAState, QWidget* AParent)
{
    TStreamArchiveFrm form(ASettings, AOverrideSAState, AParent);
    if (form.exec() != QDialog::Accepted)
        return false;
    // With mic-only checked this switches the recorder off. If the recorder already is in the
    // wanted state, the call leaves it as it is, and the new settings do not restart it.
    StreamArchiveSwitch(ASettings->StreamArchiveOn && !ASettings->StreamArchiveMicOnly, true, false);
    return true;
}
