// The remote broadcast output actions.
#include "services/sv_remote_encoders.h"
#include "services/sv_remote_dispatch.h"

#include "broadcast/sv_broadcast.h"
#include "broadcast/sv_stats.h"
#include "foundation/com_broadcast.h"
#include "foundation/com_playerini.h"
#include "foundation/qv_utils.h"
#include "foundation/sv_paths.h"
#include "foundation/sv_services.h"

namespace {

using remote_replies::OK;

// Stands for a password in replies; sent back, it keeps the stored one.
const QString Masked = QStringLiteral("********");

using remote_replies::Text;

// Gives the handlers the player settings as broadcast settings. Without them it raises a plain
// runtime_error rather than ERemoteRequestError, so the client gets the internal error reply and
// the text goes to the program log.
TBroadcastSettings& Settings()
{
    TPlayerIni* ini = PlayerIni();
    if (!ini)
        throw std::runtime_error("no player settings");
    return *ini;
}

// Writes the words that ApplyEncoder reads back, so a reply of getencoder can be sent to
// setencoder with its flags intact.
QString BoolText(bool AValue)
{
    return AValue ? QStringLiteral("True") : QStringLiteral("False");
}

TRemoteReply EncoderStatus(const TRemoteCall&)
{
    TBroadcastSettings& bs = Settings();
    bs.UpdateEncoderStatus();
    QStringList lines{RemoteXmlHead(QStringLiteral("Encoders"))};
    {
        TBroadcastLock lock;
        TBroadcastOutputs& outputs = *bs.BOutputs;
        for (int i = 0; i < outputs.Count(); ++i) {
            const TBroadcastOutput& o = *outputs[i];
            // A connect error is shown just for an enabled output that has no reader thread; in
            // the other cases the attribute is empty, even if ConnectError still holds an older
            // text.
            const QString error = o.bEnabled && !o.ReaderThrd ? o.ConnectError : QString();
            const QString name = o.sDisplayName.isEmpty() ? o.sServer : o.sDisplayName;
            // The three texts go in through one arg call, which fills %2 to %4 in a single pass.
            // With separate calls, a name such as "Rock %1" could have its own text taken for a
            // place marker.
            lines << QStringLiteral("<Encoder index=\"%1\" status=\"%2\" error=\"%3\" name=\"%4\" />")
                         .arg(i)
                         .arg(XmlEscape(o.Status), XmlEscape(error), XmlEscape(name));
        }
    }
    lines << QStringLiteral("</Encoders>");
    return TRemoteReply::MakeXml(lines);
}

// Describes one output as a single Encoder element, whose attribute names are those that
// ApplyEncoder takes. The lock is held until the line is built, because o refers into the shared
// list.
TRemoteReply GetEncoder(const TRemoteCall& ACall)
{
    const int id = ACall.Params.Int(QStringLiteral("id"), -1);
    TBroadcastSettings& bs = Settings();
    TBroadcastLock lock;
    // A missing or malformed id becomes -1 and lands here with the ids past the end. The body is
    // then a bare UTF-8 byte-order mark, with no XML document and no error text.
    if (id < 0 || id >= bs.BOutputs->Count()) {
        TRemoteReply reply;
        reply.Kind = TRemoteReplyKind::Bytes;
        reply.Bytes = QByteArray("\xEF\xBB\xBF");
        return reply;
    }
    const TBroadcastOutput& o = *(*bs.BOutputs)[id];
    // An empty secret stays empty, so the client can tell whether one is stored without seeing it.
    const auto secret = [](const QString& AText) { return AText.isEmpty() ? QString() : Masked; };
    const QString line =
        QStringLiteral("<Encoder Server=\"%1\" Password=\"%2\" Public=\"%3\" Format=\"%4\" Bitrate=\"%5\" "
                       "Encoding=\"%6\" SampleRate=\"%7\" Channels=\"%8\" StatPassword=\"%9\" ")
            .arg(XmlEscape(o.sServer), secret(o.sPassword), BoolText(o.bPublic))
            .arg(o.iFormat)
            .arg(o.iBitrate)
            .arg(o.iEncoding)
            .arg(o.iSampleRate)
            .arg(o.iChannels)
            .arg(secret(o.sAdminPassword)) +
        QStringLiteral("DisplayName=\"%1\" Enabled=\"%2\" UseStatsRelay=\"%3\"></Encoder>")
            .arg(XmlEscape(o.sDisplayName), BoolText(o.bEnabled), BoolText(o.bUseRelay));
    return TRemoteReply::MakeXml({QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), line});
}

// The value of the attribute AName, when the element has it.
bool FindEncoderAttr(const TXmlElementAttrs& AElement, const char* AName, QString& AValue)
{
    // Names are compared with regard to case and the first match wins. Without a match AValue
    // keeps its former content, so callers must test the result before using it.
    for (const auto& a : AElement.Attributes)
        if (a.first == QLatin1String(AName)) {
            AValue = a.second;
            return true;
        }
    return false;
}

const char* const EncoderTexts[] = {"Server", "Password", "StatPassword", "DisplayName"};

// The name of the first attribute that AOutput must not take, or empty: a text with a
// control character (texts become request lines and header fields), or a stored secret
// kept (the placeholder, or no value) while the server it belongs to changes.
QString RefusedEncoderField(const TXmlElementAttrs& AElement, const TBroadcastOutput& AOutput)
{
    const auto find = [&](const char* AName, QString& AValue) { return FindEncoderAttr(AElement, AName, AValue); };
    QString v;
    for (const char* name : EncoderTexts)
        if (find(name, v) && HasControlChar(v))
            return QLatin1String(name);
    // The server text holds the kind, host, port and mount.
    if (!find("Server", v) || v == AOutput.sServer)
        return QString();
    // Example: an output with a stored Password gets a new Server and no Password attribute, so
    // "Password" is returned. An attribute that is present but empty passes, since it replaces the
    // stored secret with nothing. An output without a stored secret has nothing to protect here.
    const std::pair<const char*, const QString*> secrets[] = {{"Password", &AOutput.sPassword},
                                                              {"StatPassword", &AOutput.sAdminPassword}};
    for (const auto& [name, stored] : secrets)
        if (!stored->isEmpty() && (!find(name, v) || v == Masked))
            return QLatin1String(name);
    return QString();
}

// Stores the attributes present into AOutput; true when its connection changed.
bool ApplyEncoder(const TXmlElementAttrs& AElement, TBroadcastOutput& AOutput)
{
    const auto find = [&](const char* AName, QString& AValue) { return FindEncoderAttr(AElement, AName, AValue); };
    bool changed = false;
    QString v;
    // ACounts tells whether a difference belongs to the connection and so makes the result true.
    // The comparison must come before the store. "128 " is read as 128, while "128k" leaves the
    // field as it was.
    const auto number = [&](const char* AName, int& AField, bool ACounts) {
        bool ok = false;
        const int n = find(AName, v) ? v.trimmed().toInt(&ok) : 0;
        if (!ok)
            return; // missing or malformed: the current value
        changed = changed || (ACounts && n != AField);
        AField = n;
    };
    // Any text other than "True" in some case, "1" and the empty text included, switches the flag
    // off; a missing attribute leaves it alone.
    const auto flag = [&](const char* AName, bool& AField, bool ACounts) {
        if (!find(AName, v))
            return;
        const bool b = v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
        changed = changed || (ACounts && b != AField);
        AField = b;
    };
    // The placeholder is skipped for secrets alone; a display name of eight asterisks is stored as
    // it stands. An empty text is stored too, which is how a client clears a field.
    const auto text = [&](const char* AName, QString& AField, bool ACounts, bool ASecret) {
        if (!find(AName, v) || (ASecret && v == Masked))
            return;
        changed = changed || (ACounts && v != AField);
        AField = v;
    };
    // The third argument decides about a restart: Encoding, UseStatsRelay, StatPassword and
    // DisplayName are stored without asking for one.
    number("Format", AOutput.iFormat, true);
    number("Bitrate", AOutput.iBitrate, true);
    number("SampleRate", AOutput.iSampleRate, true);
    number("Channels", AOutput.iChannels, true);
    number("Encoding", AOutput.iEncoding, false);
    flag("Public", AOutput.bPublic, true);
    flag("Enabled", AOutput.bEnabled, true);
    flag("UseStatsRelay", AOutput.bUseRelay, false);
    text("Server", AOutput.sServer, true, false);
    text("Password", AOutput.sPassword, true, true);
    text("StatPassword", AOutput.sAdminPassword, false, true);
    text("DisplayName", AOutput.sDisplayName, false, false);
    return changed;
}

// Call it with PlayerIni() known to exist, as both callers do by going through Settings() first.
void SavePlayerIniLocked()
{
    TBroadcastLock lock;
    PlayerIni()->Save();
}

// Edits the output at id, or appends one when id is out of range. Each element is checked by
// RefusedEncoderField before ApplyEncoder stores anything of it, so a refused element leaves no
// half-written output.
TRemoteReply SetEncoder(const TRemoteCall& ACall)
{
    int id = ACall.Params.Int(QStringLiteral("id"), -1);
    const int limit = ACall.Params.Int(QStringLiteral("limit"), -1);
    QList<TXmlElementAttrs> elements;
    QString error;
    if (!ReadXmlElements(ACall.Params.Value(QStringLiteral("data")), elements, error)) {
        RemoteLog(QStringLiteral("Remote (API): setencoder: malformed data [%1]").arg(ACall.Peer), rtError);
        return Text(QStringLiteral("E102: incorrect parameter"));
    }
    TBroadcastSettings& bs = Settings();
    bool applied = false;
    bool changed = false;
    bool limited = false;
    QString refused;
    bool added = false;
    for (const TXmlElementAttrs& e : elements) {
        if (e.Name != QLatin1String("Encoder"))
            continue;
        // Taken anew for each element and released before ACall.Main. Held across that wait, it
        // would block the main thread in SavePlayerIniLocked while this thread waits for the main
        // thread.
        TBroadcastLock lock;
        TBroadcastOutputs& outputs = *bs.BOutputs;
        if (id < 0 || id >= outputs.Count()) {
            // The limit concerns adding, not editing, and -1 means none. With limit=3 and three
            // outputs stored, id=1 is still edited, but id=-1 ends the loop.
            if (limit != -1 && outputs.Count() >= limit) {
                limited = true;
                break;
            }
            outputs.Add();
            // From here on id names the new output, so a further Encoder element of the same
            // request edits it instead of adding another.
            id = outputs.Count() - 1;
            added = true;
        }
        if (const QString field = RefusedEncoderField(e, *outputs[id]); !field.isEmpty()) {
            refused = field;
            // Takes back the output just appended, as nothing was stored in it. Once an earlier
            // element has been applied, the output stays.
            if (added && !applied)
                outputs.Delete(id);
            break;
        }
        changed = ApplyEncoder(e, *outputs[id]); // the last element decides
        applied = true;
    }
    // Also reached when a later element was refused: what the earlier ones stored is still saved
    // and logged, although the reply names the refused field.
    if (applied) {
        // Capturing by reference works because Main waits for the procedure. If the server stops
        // first, Main raises and the log line below is not written.
        ACall.Main([&] {
            if (changed)
                if (TBroadcastServices* broadcast = BroadcastServices())
                    broadcast->StartBroadcastOutput(id);
            SavePlayerIniLocked();
        });
        ACall.LogChange(QStringLiteral("setencoder %1%2").arg(id).arg(changed ? QStringLiteral(" (restarted)") : QString()));
    }
    if (!refused.isEmpty()) {
        RemoteLog(QStringLiteral("Remote (API): setencoder: %1 refused [%2]").arg(refused, ACall.Peer), rtSystem);
        return Text(QStringLiteral("E102: incorrect parameter: ") + refused);
    }
    return Text(limited ? QStringLiteral("Limit reached") : OK);
}

// An id out of range answers OK without saving or logging.
TRemoteReply DeleteEncoder(const TRemoteCall& ACall)
{
    const int id = ACall.Params.Int(QStringLiteral("id"), -1);
    TBroadcastSettings& bs = Settings();
    QString encoderId;
    {
        TBroadcastLock lock;
        if (id < 0 || id >= bs.BOutputs->Count())
            return Text(OK);
        // Stopping, reading EncoderID and deleting happen under one lock, so id means the same
        // output throughout. The stop and the copy must precede Delete, after which the output can
        // no longer be reached.
        StopBroadcastOutput(id);
        encoderId = (*bs.BOutputs)[id]->EncoderID;
        bs.BOutputs->Delete(id);
    }
    // Saved before the statistics go, so a crash cannot bring back an output without them.
    ACall.Main([] { SavePlayerIniLocked(); });
    // Queued without waiting, so the reply may be sent before the statistics are gone. The id is
    // captured by value because this function may have returned by then.
    QueueToMainThread([encoderId] {
        if (Tdm_stats* stats = dm_stats())
            stats->DeleteDataForEncoder(encoderId);
    });
    ACall.LogChange(QStringLiteral("deleteencoder %1").arg(id));
    return Text(OK);
}

} // namespace

void AddRemoteEncoderActions(std::vector<TRemoteAction>& ATable)
{
    // The third value is ReadOnly: the two queries may carry the cross-origin header, while the
    // two changing actions must not.
    ATable.push_back({QStringLiteral("encoderstatus"), TRemoteReplyKind::Xml, true, EncoderStatus});
    ATable.push_back({QStringLiteral("getencoder"), TRemoteReplyKind::Xml, true, GetEncoder});
    ATable.push_back({QStringLiteral("setencoder"), TRemoteReplyKind::Text, false, SetEncoder});
    ATable.push_back({QStringLiteral("deleteencoder"), TRemoteReplyKind::Text, false, DeleteEncoder});
}
