#pragma once

// The output device window ("Device") and the input device window ("Input device").
// Methods keep their stored numbers: 0 the default device (ALSA reaching PulseAudio or
// PipeWire), 1 ALSA hardware devices, 2 JACK, -1 none. Main thread.
#include <QDialog>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QPushButton;
class TOutputDevice;
class TInputDevice;

// The output and input channel names of a JACK device (its number in the method's list),
// replaceable by tests. Default: the sound library's channel devices.
using TChannelLister = std::function<QStringList(int ADeviceNumber, bool AInput)>;
void SetChannelLister(TChannelLister ALister); // empty: the default

class TDevicesFrm : public QDialog
{
public:
    explicit TDevicesFrm(QWidget* AParent);

    // The radio buttons' actions and the device box's change handler.
    void SelectMethod(int AMethod);
    void DeviceChange();
    int Method() const;

    // Fill from an entry and read back into it, as the playback page does.
    void LoadFrom(const TOutputDevice& AEntry);
    void StoreTo(TOutputDevice& AEntry) const;

    QRadioButton* rbASIO;
    QRadioButton* rbWASAPI;
    QRadioButton* rbDS;
    QRadioButton* rbNoDevice;
    QComboBox* cbDevice;
    QComboBox* cbSampleFreq;
    QPushButton* btnAsioCP;
    QCheckBox* chEventDriven;
    QCheckBox* chExclusive;
    QStackedWidget* pcPages; // 0 buffer and speakers, 1 channels
    QSpinBox* edBufSize;
    QComboBox* cbSpeakers;
    QComboBox* cbChan1;
    QComboBox* cbChan2;
    QPushButton* btnVac;
    QStringList DeviceIds; // parallel to cbDevice

protected:
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    void ListDevices(int AMethod);
};

class TInputDevicesFrm : public QDialog
{
public:
    explicit TInputDevicesFrm(QWidget* AParent);

    void SelectMethod(int AMethod);
    void DeviceChange();
    void LeftChannelChange();
    int Method() const;
    // On show and on OK (the entry is D).
    void LoadFromEntry();
    void StoreToEntry();

    TInputDevice* D = nullptr;
    QRadioButton* rbASIO;
    QRadioButton* rbWASAPI;
    QRadioButton* rbDS;
    QRadioButton* rbNotUsed;
    QComboBox* cbDevice;
    QStackedWidget* pcPages; // 0 options, 1 channels, 2 empty
    QCheckBox* chEventDriven;
    QCheckBox* chStereo;
    QComboBox* cbChan1;
    QComboBox* cbChan2;
    QCheckBox* chKeepAlive;
    QStringList DeviceIds;

protected:
    void showEvent(QShowEvent* AEvent) override;
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;

private:
    bool FLoaded = false;
};

// The label prefix of a method as the user reads it: "[Default]", "[ALSA]", "[JACK]".
QString MethodLabel(int AMethod);
