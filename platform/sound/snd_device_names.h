#pragma once

// How PortAudio's devices are named in the device lists. Apart from PortAudio, so the rules can be
// checked without the hardware they are about.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Ids for devices in PortAudio's order, from (host API name, device name): "<host API>|<device>" without
// the "(hw:c,d)" part, whose card number may change between boots; names that repeat are numbered
// "#2", "#3" ... in order.
QStringList SndDeviceIds(const QList<std::pair<QString, QString>>& apiAndName);
// An ALSA device backed by a card's hw or plughw device.
bool SndIsHardwareDeviceName(const QString& name);
bool SndIsLoopbackDeviceName(const QString& name);
