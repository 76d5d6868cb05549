#pragma once

// The broadcast part of player.ini: outputs, custom encoders and the station info,
// with the run-time state of each output (titles, listener counts and history,
// encoder handles, reader thread), all guarded by the one process-wide broadcast
// lock TBroadcastSettings::EnterCS / LeaveCS.

#include "foundation/com_classes.h"
#include "foundation/tdatetime.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <stdexcept>

class TThread;

// Errors of the fixed-size queue.
class EQVQueueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A fixed-size ring of elements: adding to a full ring overwrites the oldest one.
template <class T> class TQVQueue
{
public:
    int Size() const { return FSize; }
    // A new capacity empties the queue; the same capacity changes nothing.
    void SetSize(int n)
    {
        if (n < 0)
            n = 0;
        if (n == FSize)
            return;
        L = QVector<T>(n);
        FSize = n;
        FStart = 0;
        FPos = -1;
    }
    int Count() const { return FPos == -1 ? 0 : (FPos + FSize - FStart) % FSize + 1; }
    void Add(const T& item)
    {
        if (FSize == 0)
            throw EQVQueueError("Queue size is zero.");
        const bool first = FPos == -1;
        FPos = (FPos + 1) % FSize;
        if (FPos < 0 || FPos >= L.size())
            throw EQVQueueError(QString::asprintf("Index out of range (%d/%d)", FPos, int(L.size())).toStdString());
        L[FPos] = item;
        if (!first && FPos == FStart)
            FStart = (FStart + 1) % FSize;
    }
    // index 0 is the oldest element.
    const T& GetItem(int index) const { return L[Slot(index)]; }
    void SetItem(int index, const T& item) { L[Slot(index)] = item; }

    // The storage and its indexes, as the listener statistics read them.
    QVector<T> L;
    int FSize = 0;
    int FStart = 0;
    int FPos = -1;

private:
    int Slot(int index) const
    {
        const int slot = FSize == 0 ? index : (FStart + index) % FSize;
        if (slot < 0 || slot >= L.size())
            throw EQVQueueError(
                QString::asprintf("Index out of range (%d %d/%d/%d)", slot, index, FStart, int(L.size()))
                    .toStdString());
        return slot;
    }
};

// One listener sample.
struct TBOListeners
{
    int L = 0;        // listeners
    TDateTime TS = 0; // time of the sample (local clock)
};

// What the sound library's encoder callbacks get: the output's index.
struct TEncoderNotifyData
{
    int iOutIdx = 0;
};

class TCustomEncoder : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(QString CommandLine MEMBER CommandLine)
    Q_PROPERTY(QString ContentType MEMBER ContentType)
public:
    Q_INVOKABLE explicit TCustomEncoder(TCollection* collection = nullptr) : TCollectionItem(collection) {}
    QString Name;
    QString CommandLine; // may hold {Bitrate}, {Channels}, {SampleRate}, {KSampleRate}
    QString ContentType;
};
using TCustomEncoders = TCollectionOf<TCustomEncoder>;

class TBroadcastOutput : public TCollectionItem
{
    Q_OBJECT
    Q_PROPERTY(bool bEnabled MEMBER bEnabled)
    Q_PROPERTY(bool bPublic MEMBER bPublic)
    Q_PROPERTY(QString sServer MEMBER sServer)
    Q_PROPERTY(QString sPassword MEMBER sPassword)
    Q_PROPERTY(QString sAdminPassword MEMBER sAdminPassword)
    Q_PROPERTY(int iFormat MEMBER iFormat)
    Q_PROPERTY(int iBitrate MEMBER iBitrate)
    Q_PROPERTY(int iEncoding MEMBER iEncoding)
    Q_PROPERTY(int iSampleRate MEMBER iSampleRate)
    Q_PROPERTY(int iChannels MEMBER iChannels)
    Q_PROPERTY(int ReconnectMS MEMBER ReconnectMS)
    Q_PROPERTY(bool OverrideInfo MEMBER OverrideInfo)
    Q_PROPERTY(QString sStreamTitle MEMBER sStreamTitle)
    Q_PROPERTY(QString sStreamUrl MEMBER sStreamUrl)
    Q_PROPERTY(QString sStreamGenre MEMBER sStreamGenre)
    Q_PROPERTY(QString sStreamDescription MEMBER sStreamDescription)
    Q_PROPERTY(QString sBroadcastICQ MEMBER sBroadcastICQ)
    Q_PROPERTY(QString sBroadcastAIM MEMBER sBroadcastAIM)
    Q_PROPERTY(QString sBroadcastIRC MEMBER sBroadcastIRC)
    Q_PROPERTY(QString sDisplayName MEMBER sDisplayName)
    Q_PROPERTY(bool bDoNotSendMetadata MEMBER bDoNotSendMetadata)
    Q_PROPERTY(bool bUseCustomTitleFormat MEMBER bUseCustomTitleFormat)
    Q_PROPERTY(QString sCustomTitleFormat MEMBER sCustomTitleFormat)
    Q_PROPERTY(QString sRelayAddress MEMBER sRelayAddress)
    Q_PROPERTY(int iRelayType MEMBER iRelayType)
    Q_PROPERTY(bool bUseRelay MEMBER bUseRelay)
    Q_PROPERTY(QString sRelayMount MEMBER sRelayMount)
    Q_PROPERTY(QString EncoderID MEMBER EncoderID)
    SV_PROPERTY_DEFAULTS
public:
    // Draws an EncoderID that no other output of the collection holds.
    Q_INVOKABLE explicit TBroadcastOutput(TCollection* collection = nullptr);
    ~TBroadcastOutput() override;

    bool IsWMA() const;     // a Windows Media output: sServer begins with "WMA"
    bool StatsOnly() const; // no server: the output only reads listener statistics

    bool bEnabled = false;
    bool bPublic = false;
    QString sServer;
    QString sPassword;
    QString sAdminPassword;
    int iFormat = 0; // 0 MP3, 1 Ogg, 2 AAC, 3 AAC+, 4 FLAC, 5 Opus, 7.. custom encoder iFormat - 7
    int iBitrate = 0;
    int iEncoding = 0; // metadata: 0 automatic, 1 ANSI, 2 UTF-8
    int iSampleRate = 0;
    int iChannels = 0;
    int ReconnectMS = 0;
    bool OverrideInfo = false;
    QString sStreamTitle;
    QString sStreamUrl;
    QString sStreamGenre;
    QString sStreamDescription;
    QString sBroadcastICQ;
    QString sBroadcastAIM;
    QString sBroadcastIRC;
    QString sDisplayName;
    bool bDoNotSendMetadata = false;
    bool bUseCustomTitleFormat = false;
    QString sCustomTitleFormat;
    QString sRelayAddress;
    int iRelayType = 0; // 0 SHOUTcast, 1 Icecast
    bool bUseRelay = false;
    QString sRelayMount;
    QString EncoderID;

    // Run time, not stored; guarded by the broadcast lock.
    int Listeners = 0;
    int PeakListeners = 0;
    void SetListeners(int value) { Listeners = value; }
    void SetPeakListeners(int value) { PeakListeners = value; }
    const int ID; // process-wide unique, unchanged when the item moves; threads find an output by it
    uint32_t SplitChan = 0;
    uint32_t SrcTap = 0; // the encoder tap on the broadcast source that feeds SplitChan
    uint32_t MixChan = 0;
    uint32_t hEncoder = 0;
    TEncoderNotifyData* const EncNotifyObj;
    QString StatsError;
    QString ConnectError;
    TQVQueue<TBOListeners>* const Q; // the last 60 listener samples
    int LastQMinute = -1;            // minute of the hour of the last sample
    TThread* ReaderThrd = nullptr;   // not owned
    bool StationLogoSent = false;
    QString LastCastTitle;
    QString NewTitle;
    QString Status; // "off", "active" or "idle"
};
using TBroadcastOutputs = TCollectionOf<TBroadcastOutput>;

class TBroadcastSettings : public TComponent
{
    Q_OBJECT
    Q_PROPERTY(bool bEnableBroadcast MEMBER bEnableBroadcast)
    Q_PROPERTY(TBroadcastOutputs* BOutputs READ GetBOutputs)
    Q_PROPERTY(QString sStreamTitle MEMBER sStreamTitle)
    Q_PROPERTY(QString sStreamUrl MEMBER sStreamUrl)
    Q_PROPERTY(QString sStreamGenre MEMBER sStreamGenre)
    Q_PROPERTY(QString sStreamDescription MEMBER sStreamDescription)
    Q_PROPERTY(QString sBroadcastICQ MEMBER sBroadcastICQ)
    Q_PROPERTY(QString sBroadcastAIM MEMBER sBroadcastAIM)
    Q_PROPERTY(QString sBroadcastIRC MEMBER sBroadcastIRC)
    Q_PROPERTY(QString StationLogo MEMBER StationLogo)
    Q_PROPERTY(bool SendTrackArtwork MEMBER SendTrackArtwork)
    Q_PROPERTY(bool PlayIntro MEMBER PlayIntro)
    Q_PROPERTY(QString IntroFile MEMBER IntroFile)
    Q_PROPERTY(bool ReconnectImmediatelyFirstTime MEMBER ReconnectImmediatelyFirstTime)
    Q_PROPERTY(int InternalServerBufferSizeMs MEMBER InternalServerBufferSizeMs)
    Q_PROPERTY(QString EncLame MEMBER EncLame)
    Q_PROPERTY(QString EncAacp MEMBER EncAacp)
    Q_PROPERTY(TCustomEncoders* CustomEncoders READ GetCustomEncoders)
    SV_PROPERTY_DEFAULTS
public:
    explicit TBroadcastSettings(QObject* parent = nullptr);

    // The process-wide broadcast lock; re-entrant for the thread that holds it.
    static void EnterCS();
    static void LeaveCS();

    // Under the lock: each output's Status becomes "off" (output or broadcasting
    // off), "active" (its reader thread runs) or "idle".
    void UpdateEncoderStatus();

    TBroadcastOutputs* GetBOutputs() const { return BOutputs; }
    TCustomEncoders* GetCustomEncoders() const { return CustomEncoders; }

    bool bEnableBroadcast = false;
    TBroadcastOutputs* const BOutputs;
    QString sStreamTitle;
    QString sStreamUrl;
    QString sStreamGenre;
    QString sStreamDescription;
    QString sBroadcastICQ;
    QString sBroadcastAIM;
    QString sBroadcastIRC;
    QString StationLogo;
    bool SendTrackArtwork = false;
    bool PlayIntro = false;
    QString IntroFile;
    bool ReconnectImmediatelyFirstTime = false;
    int InternalServerBufferSizeMs = 0;
    QString EncLame;
    QString EncAacp;
    TCustomEncoders* const CustomEncoders;
};

// Holds the broadcast lock for a scope.
class TBroadcastLock
{
public:
    TBroadcastLock() { TBroadcastSettings::EnterCS(); }
    ~TBroadcastLock() { TBroadcastSettings::LeaveCS(); }
    TBroadcastLock(const TBroadcastLock&) = delete;
    TBroadcastLock& operator=(const TBroadcastLock&) = delete;
};
