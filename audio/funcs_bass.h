#pragma once

// Sound-library helpers without a class: the recording-device lists of the
// input-device dialog, and GetTrackDuration, the one way the program learns the
// length of a file or playlist entry.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// A device as the dialog's list shows it: its name, with the library's index of it (the list item's object).
struct TListedDevice
{
    QString Name;
    int Index = -1;
};

// Each appends to AList (not cleared) and fills AIds (cleared first) with one stable identifier per device.
void ListRecordDevices(QList<TListedDevice>& AList, QStringList& AIds);      // the default method's inputs
void ListWasapiInputDevices(QList<TListedDevice>& AList, QStringList& AIds); // enabled, non-loopback inputs
void ListAsioDevices(QList<TListedDevice>& AList, QStringList& AIds);        // channel-method devices
// The input channels of channel-method recording device ADevice as "[i]: name"; AListB gets the same.
void ListAsioChannels(int ADevice, QStringList& AListA, QStringList& AListB);

// Hooks of the duration cache (the track database's tag cache in the program). Both are called from any
// thread. The lookup answers true with the cached length; the store keeps a length.
using TDurationLookup = std::function<bool(const QString& AFile, int32_t& AMs)>;
using TDurationStore = std::function<void(const QString& AFile, int32_t AMs)>;
void SetDurationCacheHooks(TDurationLookup ALookup, TDurationStore AStore);

// The length in ms of a file, or of a URL, line-input or pause entry by its duration suffix. Never opens a
// network connection and never raises: what cannot be read gives 0. A file that could not be read is not
// stored in the cache, so a later call tries it again.
int32_t GetTrackDuration(const QString& AFile);
