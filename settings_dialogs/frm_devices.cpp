// The output and input device windows.
#include "settings_dialogs/frm_devices.h"
#include "settings_dialogs/sd_pagewidgets.h"

#include "audio/funcs_bass.h"
#include "foundation/com_collections.h"
#include "foundation/qv_auxfont.h"
#include "foundation/qv_translate.h"
#include "platform/sound/snd_channeldev.h"
#include "platform/sound/sound.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Lets the user choose an output or input device in two dialogs built alike. The checked radio
// button is the method: 2 for JACK, 1 for ALSA, 0 for the default device, -1 for none. Selecting a
// method refills the device box and DeviceIds, which are matched by position, and for JACK the
// chosen device then fills the two channel boxes. Loading must follow that order, method, device,
// channels, because each step resets the next. Storing reads the widgets back into the entry.
TChannelLister& ChannelLister()
{
    static TChannelLister l;
    return l;
}

// A lister set through SetChannelLister replaces the device query entirely. The position in the
// result matters: the window stores the chosen position as the channel.
QStringList ListChannels(int ADeviceNumber, bool AInput)
{
    if (ChannelLister())
        return ChannelLister()(ADeviceNumber, AInput);
    QStringList out;
    const int device = SndDeviceNumber(sndMethodChannel, ADeviceNumber);
    // Remembers whether this call opened the device, because only then is it freed below. The
    // query for its channels runs in either case.
    const bool opened = SndChannelDeviceInit(device);
    TSndChannelDeviceInfo info;
    if (SndChannelDeviceGetInfo(device, &info))
        for (int i = 0; i < (AInput ? info.Inputs : info.Outputs); ++i)
            out << QStringLiteral("[%1]: %2").arg(i).arg(SndChannelDeviceChannelName(device, AInput, i));
    if (opened)
        SndChannelDeviceFree(device);
    return out;
}

QRadioButton* Radio(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* r = new QRadioButton(AText, AParent);
    r->setObjectName(QString::fromLatin1(AName));
    return r;
}

using SettingsUi::Named;

// One row of the speaker box: Text is shown, Value is kept as item data and is what the entry
// stores.
struct TSpeaker
{
    const char* Text;
    uint32_t Value;
};
// "Default" must stay first, because LoadFrom falls back to position 0 when the entry's value is
// not in this table.
const TSpeaker Speakers[] = {{"Default", 0},
                             {"Front speakers", 0x1000000},
                             {"Rear (5.1) / Side speakers (7.1)", 0x2000000},
                             {"Center/LFE", 0x3000000},
                             {"Rear speakers (7.1)", 0x4000000}};

} // namespace

// Affects the output window only; the input window lists its channels through ListAsioChannels.
// Passing an empty lister brings the device query back.
void SetChannelLister(TChannelLister ALister)
{
    ChannelLister() = std::move(ALister);
}

// Numbers outside 0 to 2, including -1 for no device, give an empty label.
QString MethodLabel(int AMethod)
{
    switch (AMethod) {
    case 0:
        return QStringLiteral("[Default]");
    case 1:
        return QStringLiteral("[ALSA]");
    case 2:
        return QStringLiteral("[JACK]");
    default:
        return QString();
    }
}

// ---- Output ------------------------------------------------------------------------------

TDevicesFrm::TDevicesFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("DevicesFrm"));
    setWindowTitle(QStringLiteral("Device"));
    rbASIO = Radio(this, "rbASIO", QStringLiteral("JACK"));
    rbWASAPI = Radio(this, "rbWASAPI", QStringLiteral("ALSA (hardware devices)"));
    rbDS = Radio(this, "rbDS", QStringLiteral("Default device (PulseAudio / PipeWire)"));
    rbNoDevice = Radio(this, "rbNoDevice", QStringLiteral("No Device (may be used on computers with no sound card)"));
    // The user cannot pick this one, but SelectMethod(-1) can still check it for an entry without
    // a usable method.
    rbNoDevice->setEnabled(false);
    cbDevice = Named(new QComboBox(this), "cbDevice");
    cbDevice->setMinimumWidth(320);
    cbSampleFreq = Named(new QComboBox(this), "cbSampleFreq");
    // Editable, so that a rate missing from the list can be typed and an entry's unusual rate can
    // be shown.
    cbSampleFreq->setEditable(true);
    for (const char* r : {"22050", "44100", "48000", "88200", "96000", "176400", "192000"})
        cbSampleFreq->addItem(QString::fromLatin1(r));
    cbSampleFreq->setCurrentText(QStringLiteral("48000"));
    btnAsioCP = Named(new QPushButton(QStringLiteral("Control panel"), this), "btnAsioCP");
    btnAsioCP->setEnabled(false); // JACK has no driver control panel
    chEventDriven = Named(new QCheckBox(QStringLiteral("Event-driven mode"), this), "chEventDriven");
    chExclusive = Named(new QCheckBox(QStringLiteral("Exclusive"), this), "chExclusive");
    pcPages = Named(new QStackedWidget(this), "pcPages");
    auto* bufPage = new QWidget;
    auto* bf = new QFormLayout(bufPage);
    edBufSize = Named(new QSpinBox(bufPage), "edBufSize");
    // The spin box clamps to this range, so a stored size of 20000 would show, and be stored
    // again, as 10000.
    edBufSize->setRange(0, 10000);
    cbSpeakers = Named(new QComboBox(bufPage), "cbSpeakers");
    for (const TSpeaker& s : Speakers)
        cbSpeakers->addItem(QString::fromLatin1(s.Text), s.Value);
    bf->addRow(Named(new QLabel(QStringLiteral("Buffer size (ms):"), bufPage), "lbBufSize"), edBufSize);
    bf->addRow(Named(new QLabel(QStringLiteral("Speakers:"), bufPage), "lbSpeakers"), cbSpeakers);
    auto* chanPage = new QWidget;
    auto* cf = new QFormLayout(chanPage);
    cbChan1 = Named(new QComboBox(chanPage), "cbChan1");
    cbChan2 = Named(new QComboBox(chanPage), "cbChan2");
    // Lets eventFilter see the Delete key, the way to empty the right channel.
    cbChan2->installEventFilter(this);
    cf->addRow(Named(new QLabel(QStringLiteral("Left:"), chanPage), "lbChan1"), cbChan1);
    cf->addRow(Named(new QLabel(QStringLiteral("Right:"), chanPage), "lbChan2"), cbChan2);
    // SelectMethod picks pages by number: 0 is the buffer page, 1 the channel page. Keep this
    // order.
    pcPages->addWidget(bufPage);
    pcPages->addWidget(chanPage);
    btnVac = Named(new QPushButton(QStringLiteral("Virtual sound cards..."), this), "btnVac");
    btnVac->setVisible(false); // virtual sound cards cannot be installed here

    auto* lay = new QVBoxLayout(this);
    for (QRadioButton* r : {rbASIO, rbWASAPI, rbDS, rbNoDevice})
        lay->addWidget(r);
    auto* form = new QFormLayout;
    form->addRow(Named(new QLabel(QStringLiteral("Device:"), this), "lbDevice"), cbDevice);
    form->addRow(Named(new QLabel(QStringLiteral("Sample freq (Hz):"), this), "lbSampleFreq"), cbSampleFreq);
    lay->addLayout(form);
    auto* opts = new QHBoxLayout;
    opts->addWidget(chEventDriven);
    opts->addWidget(chExclusive);
    opts->addWidget(btnAsioCP);
    opts->addStretch();
    lay->addLayout(opts);
    lay->addWidget(pcPages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    // OK only closes the window with an accepted result; nothing reaches an entry until StoreTo is
    // called.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnVac);
    bottom->addWidget(buttons, 1);
    lay->addLayout(bottom);

    // The clicked signal comes from the user and not from setChecked, so SelectMethod can check a
    // button without calling itself again.
    connect(rbASIO, &QRadioButton::clicked, this, [this] { SelectMethod(2); });
    connect(rbWASAPI, &QRadioButton::clicked, this, [this] { SelectMethod(1); });
    connect(rbDS, &QRadioButton::clicked, this, [this] { SelectMethod(0); });
    connect(rbNoDevice, &QRadioButton::clicked, this, [this] { SelectMethod(-1); });
    connect(cbDevice, &QComboBox::currentIndexChanged, this, [this] { DeviceChange(); });
    TranslateForm(this, QStringLiteral("Device.Captions"));
    ApplyAuxFont(this);
}

// -1 stands both for "No Device" and for no button checked at all, as before the first
// SelectMethod.
int TDevicesFrm::Method() const
{
    return rbASIO->isChecked() ? 2 : rbWASAPI->isChecked() ? 1 : rbDS->isChecked() ? 0 : -1;
}

void TDevicesFrm::ListDevices(int AMethod)
{
    // Clearing the box and adding the first item both change the current index. Without the
    // blocker DeviceChange would run on a half-filled list.
    const QSignalBlocker block(cbDevice);
    cbDevice->clear();
    DeviceIds.clear();
    if (AMethod < 0)
        return;
    if (AMethod == 0) {
        // Position = device number; device 0 is the library's "No sound".
        TSndDevice info;
        SndGetDeviceInfo(SndDeviceNumber(0, 0), &info);
        // The item data holds the device number and DeviceIds the id stored in the entry. Each
        // added item needs its id appended at once, or StoreTo would pick the id of another
        // device.
        cbDevice->addItem(info.Name.isEmpty() ? QStringLiteral("No sound") : info.Name, 0);
        DeviceIds << QStringLiteral(":decode");
    }
    for (const TDeviceListEntry& e : ListSoundDevices(AMethod, false)) {
        // Skipped entries make position and number differ: if number 1 is an input, number 2 lands
        // at position 1. That is why the number travels as item data.
        if (AMethod == 1 && (!e.Enabled || e.IsInput))
            continue;
        cbDevice->addItem(e.Name, e.Number);
        DeviceIds << e.Id;
    }
    // Adding the first item selected it; this undoes that, so no device counts as chosen until the
    // user or LoadFrom picks one.
    cbDevice->setCurrentIndex(-1);
}

// Checks the matching button, refills the device box and shows the controls the method uses. It
// drops the chosen device and may reset the buffer size, so call it before setting either.
void TDevicesFrm::SelectMethod(int AMethod)
{
    for (auto [r, m] : {std::pair{rbASIO, 2}, std::pair{rbWASAPI, 1}, std::pair{rbDS, 0}, std::pair{rbNoDevice, -1}})
        if (m == AMethod)
            r->setChecked(true);
    ListDevices(AMethod);
    switch (AMethod) {
    case 0:
    case 1:
        pcPages->setCurrentIndex(0);
        edBufSize->setVisible(true);
        // Starting value for a newly picked method: 500 ms for the default device, 50 ms for ALSA.
        // LoadFrom overwrites it afterwards with the entry's size.
        edBufSize->setValue(AMethod == 0 ? 500 : 50);
        btnAsioCP->setVisible(false);
        chEventDriven->setVisible(AMethod == 1);
        chExclusive->setVisible(AMethod == 1);
        pcPages->setVisible(true);
        break;
    case 2:
        pcPages->setCurrentIndex(1);
        btnAsioCP->setVisible(true);
        chEventDriven->setVisible(false);
        chExclusive->setVisible(false);
        pcPages->setVisible(true);
        break;
    default:
        btnAsioCP->setVisible(false);
        chEventDriven->setVisible(false);
        chExclusive->setVisible(false);
        pcPages->setVisible(false);
        break;
    }
}

// Only JACK has channel boxes to fill. With no device selected they stay empty, so channels of an
// earlier device do not linger.
void TDevicesFrm::DeviceChange()
{
    if (Method() != 2)
        return;
    cbChan1->clear();
    cbChan2->clear();
    if (cbDevice->currentIndex() < 0)
        return;
    const QStringList channels = ListChannels(cbDevice->currentData().toInt(), false);
    cbChan1->addItems(channels);
    cbChan2->addItems(channels);
    // Left takes the first channel and right the second: two channels give 0 and 1, a single one
    // gives 0 and -1, none gives -1 twice.
    cbChan1->setCurrentIndex(channels.isEmpty() ? -1 : 0);
    cbChan2->setCurrentIndex(channels.size() > 1 ? 1 : -1);
}

// Delete on the right channel box sets it to no selection, which StoreTo saves as -1 with an empty
// name. Returning true keeps the key from the box itself; other events take the normal route.
bool TDevicesFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == cbChan2 && AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Delete) {
        cbChan2->setCurrentIndex(-1);
        return true;
    }
    return QDialog::eventFilter(AObject, AEvent);
}

void TDevicesFrm::LoadFrom(const TOutputDevice& AEntry)
{
    // Methods outside 0 to 2 are shown as "No Device". The code below asks Method() rather than
    // the entry, so it follows this corrected value.
    SelectMethod(AEntry.Method >= 0 && AEntry.Method <= 2 ? AEntry.Method : -1);
    if (Method() >= 0) {
        // The item whose attached device number is the entry's (none when it has gone).
        const int idx = AEntry.DeviceIdx();
        cbDevice->setCurrentIndex(idx < 0 ? -1 : cbDevice->findData(idx));
        // The index signal has already done this if the selection changed. When the device is not
        // found the index stays at -1 and no signal comes, so the call is needed to empty the old
        // channel lists.
        DeviceChange();
    }
    cbSampleFreq->setCurrentText(QString::number(AEntry.SampleFreq));
    if (Method() == 0 || Method() == 1) {
        const int s = cbSpeakers->findData(AEntry.Speakers);
        // A speaker value not in the table shows as "Default", and OK would then store 0.
        cbSpeakers->setCurrentIndex(s < 0 ? 0 : s);
        edBufSize->setValue(AEntry.BufSize);
        if (Method() == 1) {
            chEventDriven->setChecked(AEntry.EventDriven);
            chExclusive->setChecked(AEntry.Exclusive);
        }
    } else if (Method() == 2) {
        // A saved channel beyond the device's present count selects nothing: channel 5 on a
        // two-channel device gives -1. A saved -1 passes the test and also selects nothing.
        cbChan1->setCurrentIndex(AEntry.Chan1 < cbChan1->count() ? AEntry.Chan1 : -1);
        cbChan2->setCurrentIndex(AEntry.Chan2 < cbChan2->count() ? AEntry.Chan2 : -1);
    }
}

// Writes only the fields that belong to the chosen method; for instance, a JACK choice leaves the
// entry's buffer size and speakers untouched.
void TDevicesFrm::StoreTo(TOutputDevice& AEntry) const
{
    bool ok = false;
    const int rate = cbSampleFreq->currentText().trimmed().toInt(&ok);
    // Text that is not a whole number, such as "44.1k", becomes 48000.
    AEntry.SampleFreq = ok ? rate : 48000;
    const int i = cbDevice->currentIndex();
    // With nothing selected the index is -1 and the id is stored empty.
    AEntry.DeviceID = i >= 0 && i < DeviceIds.size() ? DeviceIds[i] : QString();
    AEntry.DeviceName = cbDevice->currentText();
    AEntry.DeviceName2 = cbDevice->currentText();
    switch (Method()) {
    case 0:
    case 1:
        AEntry.Method = Method();
        AEntry.Speakers = cbSpeakers->currentData().toUInt();
        AEntry.BufSize = edBufSize->value();
        if (Method() == 1) {
            AEntry.EventDriven = chEventDriven->isChecked();
            AEntry.Exclusive = chExclusive->isChecked();
        }
        break;
    case 2:
        AEntry.Method = 2;
        AEntry.Chan1 = cbChan1->currentIndex();
        AEntry.Chan2 = cbChan2->currentIndex();
        AEntry.Chan1Name = cbChan1->currentText();
        AEntry.Chan2Name = cbChan2->currentText();
        break;
    default:
        AEntry.Method = -1;
        AEntry.DeviceID.clear();
        break;
    }
}

// ---- Input -------------------------------------------------------------------------------

TInputDevicesFrm::TInputDevicesFrm(QWidget* AParent) : QDialog(AParent)
{
    setObjectName(QStringLiteral("InputDevicesFrm"));
    setWindowTitle(QStringLiteral("Input device"));
    rbASIO = Radio(this, "rbASIO", QStringLiteral("JACK"));
    rbWASAPI = Radio(this, "rbWASAPI", QStringLiteral("ALSA (hardware devices)"));
    rbDS = Radio(this, "rbDS", QStringLiteral("Default device (PulseAudio / PipeWire)"));
    rbNotUsed = Radio(this, "rbNotUsed", QStringLiteral("Not used"));
    cbDevice = Named(new QComboBox(this), "cbDevice");
    cbDevice->setMinimumWidth(320);
    pcPages = Named(new QStackedWidget(this), "pcPages");
    auto* opts = new QWidget;
    auto* ol = new QVBoxLayout(opts);
    chEventDriven = Named(new QCheckBox(QStringLiteral("Event-driven mode"), opts), "chEventDriven");
    chStereo = Named(new QCheckBox(QStringLiteral("Stereo"), opts), "chStereo");
    ol->addWidget(chEventDriven);
    ol->addWidget(chStereo);
    ol->addStretch();
    auto* chans = new QWidget;
    auto* cf = new QFormLayout(chans);
    cbChan1 = Named(new QComboBox(chans), "cbChan1");
    cbChan2 = Named(new QComboBox(chans), "cbChan2");
    // Same Delete key handling as in the output window, through this class's own eventFilter.
    cbChan2->installEventFilter(this);
    chKeepAlive = Named(new QCheckBox(QStringLiteral("Keep channels initialized"), chans), "chKeepAlive");
    cf->addRow(Named(new QLabel(QStringLiteral("Left:"), chans), "lbChan1"), cbChan1);
    cf->addRow(Named(new QLabel(QStringLiteral("Right:"), chans), "lbChan2"), cbChan2);
    cf->addRow(chKeepAlive);
    pcPages->addWidget(opts);
    pcPages->addWidget(chans);
    // Page 2 is deliberately blank and is shown for "Not used".
    pcPages->addWidget(new QWidget);

    auto* lay = new QVBoxLayout(this);
    for (QRadioButton* r : {rbASIO, rbWASAPI, rbDS, rbNotUsed})
        lay->addWidget(r);
    auto* form = new QFormLayout;
    form->addRow(Named(new QLabel(QStringLiteral("Device:"), this), "lbDevice"), cbDevice);
    lay->addLayout(form);
    lay->addWidget(pcPages);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Unlike the output window, OK writes the entry itself, and does so before closing, so the
    // caller finds it updated when the dialog returns.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        StoreToEntry();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(buttons);

    connect(rbASIO, &QRadioButton::clicked, this, [this] { SelectMethod(2); });
    connect(rbWASAPI, &QRadioButton::clicked, this, [this] { SelectMethod(1); });
    connect(rbDS, &QRadioButton::clicked, this, [this] { SelectMethod(0); });
    connect(rbNotUsed, &QRadioButton::clicked, this, [this] { SelectMethod(-1); });
    connect(cbDevice, &QComboBox::currentIndexChanged, this, [this] { DeviceChange(); });
    // The activated signal comes only from a user's choice. With currentIndexChanged, filling the
    // box or loading an entry would also move the right channel.
    connect(cbChan1, &QComboBox::activated, this, [this] { LeftChannelChange(); });
    TranslateForm(this, QStringLiteral("Device.Captions"));
    ApplyAuxFont(this);
}

int TInputDevicesFrm::Method() const
{
    return rbASIO->isChecked() ? 2 : rbWASAPI->isChecked() ? 1 : rbDS->isChecked() ? 0 : -1;
}

// Each listing function gets both the device list and DeviceIds to fill, and the box takes its
// items in list order. LoadFromEntry and StoreToEntry rely on the two having equal positions.
void TInputDevicesFrm::SelectMethod(int AMethod)
{
    for (auto [r, m] : {std::pair{rbASIO, 2}, std::pair{rbWASAPI, 1}, std::pair{rbDS, 0}, std::pair{rbNotUsed, -1}})
        if (m == AMethod)
            r->setChecked(true);
    // Holds to the end of the method, so neither the refill nor the final reset to -1 runs
    // DeviceChange.
    const QSignalBlocker block(cbDevice);
    cbDevice->clear();
    QList<TListedDevice> list;
    switch (AMethod) {
    case 0:
        ListRecordDevices(list, DeviceIds);
        pcPages->setCurrentIndex(0);
        chStereo->setVisible(true);
        chEventDriven->setVisible(false);
        break;
    case 1:
        ListWasapiInputDevices(list, DeviceIds);
        pcPages->setCurrentIndex(0);
        chStereo->setVisible(true);
        chEventDriven->setVisible(true);
        break;
    case 2:
        ListAsioDevices(list, DeviceIds);
        pcPages->setCurrentIndex(1);
        break;
    default:
        // No listing function runs in this case, so the ids of the previous method have to be
        // dropped here.
        DeviceIds.clear();
        pcPages->setCurrentIndex(2);
        chStereo->setVisible(false);
        chEventDriven->setVisible(false);
        break;
    }
    for (const TListedDevice& d : list)
        cbDevice->addItem(d.Name, d.Index);
    cbDevice->setCurrentIndex(-1);
}

void TInputDevicesFrm::DeviceChange()
{
    if (Method() != 2)
        return;
    cbChan1->clear();
    cbChan2->clear();
    if (cbDevice->currentIndex() < 0)
        return;
    QStringList a, b;
    // The left and right boxes get separate lists, and the entry stores positions within them.
    ListAsioChannels(cbDevice->currentData().toInt(), a, b);
    cbChan1->addItems(a);
    cbChan2->addItems(b);
}

void TInputDevicesFrm::LeftChannelChange()
{
    // An even position starts a stereo pair.
    const int i = cbChan1->currentIndex();
    // Picking left 2 sets right to 3 if the right box has at least four items. Left 3 is odd and
    // leaves the right channel alone, as does an even last position with nothing after it.
    if (i >= 0 && i % 2 == 0 && i + 1 < cbChan2->count())
        cbChan2->setCurrentIndex(i + 1);
}

bool TInputDevicesFrm::eventFilter(QObject* AObject, QEvent* AEvent)
{
    if (AObject == cbChan2 && AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(AEvent)->key() == Qt::Key_Delete) {
        cbChan2->setCurrentIndex(-1);
        return true;
    }
    return QDialog::eventFilter(AObject, AEvent);
}

// Loads the entry at the first show only, so hiding and showing the window again keeps the user's
// changes. D has to be set before that first show.
void TInputDevicesFrm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    if (!FLoaded)
        LoadFromEntry();
}

void TInputDevicesFrm::LoadFromEntry()
{
    // Set even when D is null, so a later show does not try again.
    FLoaded = true;
    if (!D)
        return;
    // Method 3 (a mixer input of the Windows program) reads as the default method.
    const int m = D->Method == 3 ? 0 : D->Method;
    // After the mapping above, 3 arrives here as 0, while other values outside 0 to 2, such as 4,
    // become "Not used".
    SelectMethod(m >= 0 && m <= 2 ? m : -1);
    if (Method() >= 0) {
        int i = DeviceIds.indexOf(D->DeviceID);
        // ":default" is matched by position rather than by id: it selects the first listed device,
        // if there is one.
        if (D->DeviceID == QLatin1String(":default") && cbDevice->count() > 0)
            i = 0;
        cbDevice->setCurrentIndex(i);
        // Needed when the device was not found: the index stays at -1, no signal is sent, and the
        // channel boxes would keep old items. It must come before the channels are selected, since
        // it refills both boxes.
        DeviceChange();
        if (Method() == 2) {
            cbChan1->setCurrentIndex(D->Chan1 < cbChan1->count() ? D->Chan1 : -1);
            cbChan2->setCurrentIndex(D->Chan2 < cbChan2->count() ? D->Chan2 : -1);
        }
    }
    // These three are loaded for every method, even where their box is hidden, because
    // StoreToEntry writes them back for every method; otherwise OK would overwrite the entry with
    // the boxes' unset state.
    chStereo->setChecked(D->Stereo);
    chEventDriven->setChecked(D->EventDriven);
    chKeepAlive->setChecked(D->KeepAlive);
}

void TInputDevicesFrm::StoreToEntry()
{
    // Without an entry, OK simply closes the window.
    if (!D)
        return;
    const int i = cbDevice->currentIndex();
    D->DeviceID = i >= 0 && i < DeviceIds.size() ? DeviceIds[i] : QString();
    D->DeviceName2 = cbDevice->currentText();
    switch (Method()) {
    case 0:
    case 1:
        D->Method = Method();
        break;
    case 2:
        D->Method = 2;
        D->Chan1 = cbChan1->currentIndex();
        D->Chan2 = cbChan2->currentIndex();
        D->Chan1Name = cbChan1->currentText();
        D->Chan2Name = cbChan2->currentText();
        break;
    // The channel fields keep their former values here; only the method and the device fields
    // change, along with the three options below.
    default:
        D->Method = -1;
        D->DeviceID.clear();
        break;
    }
    D->Stereo = chStereo->isChecked();
    D->EventDriven = chEventDriven->isChecked();
    D->KeepAlive = chKeepAlive->isChecked();
}
