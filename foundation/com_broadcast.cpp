#include "foundation/com_broadcast.h"

#include <atomic>

#include "foundation/random.h"

#include <mutex>

namespace {

// Made on first use, so it exists before any settings are loaded whatever the
// order of module start-up; never freed, so a worker still holding it at exit
// cannot touch a destroyed lock.
std::recursive_mutex& BroadcastMutex()
{
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

// Create it during start-up, before anything else can ask for it from two threads.
[[maybe_unused]] const bool BroadcastLockCreated = (BroadcastMutex(), true);

QString RandomEncoderID()
{
    QString id;
    for (int i = 0; i < 4; ++i)
        id += QChar(u'A' + Random(26));
    return id;
}

} // namespace

// ---------------------------------------------------------------------------
// TBroadcastOutput

const TPropDefaults& TBroadcastOutput::ClassDefaults()
{
    static const TPropDefaults d({{"iBitrate", 128}, {"iSampleRate", 44100}, {"iChannels", 2}, {"ReconnectMS", 5000}},
                                 &TCollectionItem::ClassDefaults());
    return d;
}

namespace {
int NextOutputID()
{
    static std::atomic<int> next{0};
    return ++next;
}
} // namespace

TBroadcastOutput::TBroadcastOutput(TCollection* collection)
    : TCollectionItem(collection), ID(NextOutputID()), EncNotifyObj(new TEncoderNotifyData), Q(new TQVQueue<TBOListeners>)
{
    ClassDefaults().Apply(this);
    Q->SetSize(60);
    auto taken = [this](const QString& id) {
        TCollection* c = Collection();
        if (!c)
            return false;
        for (int i = 0; i < c->Count(); ++i) {
            auto* o = static_cast<TBroadcastOutput*>(c->ItemAt(i));
            if (o != this && o->EncoderID == id)
                return true;
        }
        return false;
    };
    do
        EncoderID = RandomEncoderID();
    while (taken(EncoderID));
}

TBroadcastOutput::~TBroadcastOutput()
{
    delete EncNotifyObj;
    delete Q;
}

bool TBroadcastOutput::IsWMA() const
{
    return sServer.startsWith(QLatin1String("WMA"));
}

bool TBroadcastOutput::StatsOnly() const
{
    return sServer.trimmed().isEmpty();
}

// ---------------------------------------------------------------------------
// TBroadcastSettings

const TPropDefaults& TBroadcastSettings::ClassDefaults()
{
    static const TPropDefaults d({{"sStreamTitle", QStringLiteral("Selvantro Stream")},
                                  {"sStreamUrl", QStringLiteral("http://www.example.com")},
                                  {"sStreamGenre", QStringLiteral("Other")},
                                  {"ReconnectImmediatelyFirstTime", true},
                                  {"InternalServerBufferSizeMs", 2000},
                                  {"EncLame", QStringLiteral("--cbr --flush -h")},
                                  {"EncAacp", QStringLiteral("--he")}},
                                 &TComponent::ClassDefaults());
    return d;
}

TBroadcastSettings::TBroadcastSettings(QObject* parent)
    : TComponent(parent), BOutputs(new TBroadcastOutputs(this)), CustomEncoders(new TCustomEncoders(this))
{
    ClassDefaults().Apply(this);
}

void TBroadcastSettings::EnterCS()
{
    BroadcastMutex().lock();
}

void TBroadcastSettings::LeaveCS()
{
    BroadcastMutex().unlock();
}

void TBroadcastSettings::UpdateEncoderStatus()
{
    TBroadcastLock lock;
    for (int i = 0; i < BOutputs->Count(); ++i) {
        TBroadcastOutput* o = BOutputs->GetItem(i);
        if (!o->bEnabled || !bEnableBroadcast)
            o->Status = QStringLiteral("off");
        else if (o->ReaderThrd)
            o->Status = QStringLiteral("active");
        else
            o->Status = QStringLiteral("idle");
    }
}
