// The remote song-request actions. The list lives on the main thread.
#include "services/sv_remote_songrequest.h"
#include "services/sv_remote_dispatch.h"

#include "foundation/qv_utils.h"
#include "services/frm_songrequest.h"
#include "services/sv_remote_files.h"
#include "services/sv_remote_security.h"

namespace {

using remote_replies::OK;

// Lets a remote caller add a song request, list the requests and clear them. The handlers touch
// the list only inside ACall.Main, and the two that can change it refresh the request window there
// as well. Adding checks the message and the file first, so a refused call never reaches the list.
// AddRemoteSongRequestActions hands the handlers over as table rows.
constexpr int MaxMessage = 1000;

using remote_replies::Text;

// "Limit reached" is logged once a minute at most.
TRemoteLogFold& Fold()
{
    static TRemoteLogFold fold;
    return fold;
}

TRemoteReply AddSongRequest(const TRemoteCall& ACall)
{
    TSongRequest::TRequest q;
    q.Msg = ACall.Params.Value(QStringLiteral("message"));
    // Counted in UTF-16 units: 1000 pass, 1001 are refused.
    if (q.Msg.size() > MaxMessage)
        return Text(QStringLiteral("E102: incorrect parameter"));
    // The check also fills q.FN, so the request carries the checked name and not the raw
    // parameter.
    switch (CheckRemoteFile(ACall.Params.Value(QStringLiteral("filename")), TRemoteFileKind::PlayableOrPlaylist,
                            q.FN)) {
    case TRemoteFileCheck::Ok:
        break;
    case TRemoteFileCheck::NotAllowed:
        RemoteLog(QStringLiteral("Remote (API): songrequest: path not allowed [%1]").arg(ACall.Peer), rtSystem);
        return Text(QStringLiteral("E006: Path not allowed"));
    case TRemoteFileCheck::NotAFile:
    case TRemoteFileCheck::WrongType:
        RemoteLog(QStringLiteral("Remote (API): songrequest: not a playable file [%1]").arg(ACall.Peer), rtSystem);
        return Text(QStringLiteral("E102: incorrect parameter"));
    }
    // Taken before the switch to the main thread, so waiting there does not shift the request's
    // time.
    q.TS = uint64_t(TSongRequest::Now());
    TSongRequest::TAddResult result = TSongRequest::arAdded;
    ACall.Main([&] {
        result = TSongRequest::Add(q);
        if (result == TSongRequest::arAdded)
            RefreshSongRequestWindow();
    });
    // An empty folded line only skips the log; the caller still gets the reply.
    if (result == TSongRequest::arFull) {
        const QString line =
            Fold().Line(QStringLiteral("full"), QStringLiteral("Remote (API): song requests: limit reached [%1]"));
        if (!line.isEmpty())
            RemoteLog(line.arg(ACall.Peer), rtSystem);
        return Text(QStringLiteral("Limit reached"));
    }
    // A result other than added or full changes nothing, so it is not logged as a change, yet it
    // answers OK.
    if (result == TSongRequest::arAdded)
        ACall.LogChange(QStringLiteral("songrequest"));
    return Text(OK);
}

TRemoteReply SongRequestList(const TRemoteCall& ACall)
{
    QStringList lines{RemoteXmlHead(QStringLiteral("SongRequest"))};
    ACall.Main([&] {
        // The two-argument arg() fills both places at once, so a "%2" inside a file name stays as
        // it is.
        for (const TSongRequest::TRequest& q : TSongRequest::Requests())
            lines << QStringLiteral("<Request filename=\"%1\" message=\"%2\" />").arg(XmlEscape(q.FN), XmlEscape(q.Msg));
    });
    lines << QStringLiteral("</SongRequest>");
    return TRemoteReply::MakeXml(lines);
}

TRemoteReply SongRequestClear(const TRemoteCall& ACall)
{
    ACall.Main([] {
        TSongRequest::Clear();
        RefreshSongRequestWindow();
    });
    ACall.LogChange(QStringLiteral("songrequestclear"));
    return Text(OK);
}

} // namespace

void AddRemoteSongRequestActions(std::vector<TRemoteAction>& ATable)
{
    // The third field is true only for the row that leaves the list unchanged.
    ATable.push_back({QStringLiteral("songrequest"), TRemoteReplyKind::Text, false, AddSongRequest});
    ATable.push_back({QStringLiteral("songrequestlist"), TRemoteReplyKind::Xml, true, SongRequestList});
    ATable.push_back({QStringLiteral("songrequestclear"), TRemoteReplyKind::Text, false, SongRequestClear});
}
