// The remote library and tag actions, on the server's worker.
#include "services/sv_remote_library.h"
#include "services/sv_remote_dispatch.h"

#include "audio/funcs_bass.h"
#include "foundation/qv_utils.h"
#include "library/db_sqlite.h"
#include "library/db_sqlite_tracks.h"
#include "library/tagedit.h"
#include "services/sv_remote_files.h"

#include <QDir>
#include <QTemporaryFile>

#include <memory>

namespace {

using remote_replies::OK;

using remote_replies::Text;

// Serves a library as an XML document, reads and writes the tags of a single file, and purges the
// tag cache. A library goes page by page through a spool object into a temporary file, and the
// reply carries only that file's name. Both tag actions first pass the name through RefusalOf and
// then work on the resolved path. Writing is a read, change and write back: the file's present
// record is loaded, the attributes sent are laid over it, and the whole record is stored. Failures
// of the library action are thrown, while the tag actions answer with an error text.
const QString DatabaseUnavailable = QStringLiteral("Error: the track database is unavailable");

QString Attr(const char* AName, const QString& AText)
{
    // Both texts go in through one arg call, so a "%1" inside the value is not taken for a
    // placeholder. The trailing space lets calls be strung together.
    return QStringLiteral("%1=\"%2\" ").arg(QLatin1String(AName), XmlEscape(AText));
}

QString Attr(const char* AName, int64_t AValue)
{
    // A number has nothing to escape, so it is put in as it is.
    return QStringLiteral("%1=\"%2\" ").arg(QLatin1String(AName)).arg(AValue);
}

// --- library -------------------------------------------------------------------------------

// XmlEscape of the text as UTF-8; texts with nothing to escape (nearly all) skip it.
void AppendEscaped(QByteArray& AOut, const QString& AText)
{
    for (const QChar c : AText) {
        const char16_t u = c.unicode();
        // Control characters, the five markup characters and everything from the surrogates
        // upwards take the slow path. That range also holds ordinary characters, which cost only
        // time there.
        if (u < 0x20 || u == u'&' || u == u'<' || u == u'>' || u == u'"' || u == u'\'' || u >= 0xD800) {
            // Nothing has been appended yet at this point, so escaping the whole text from its
            // start cannot double any of it.
            AOut += XmlEscape(AText).toUtf8();
            return;
        }
    }
    AOut += AText.toUtf8();
}

// Writes each record's line to the spool file as the selection delivers it, so the document
// never stands whole in memory and the database lock is not held while the client reads.
class TTrackSpool : public TLibrarySelectCallback
{
public:
    explicit TTrackSpool(QIODevice& AOut) : FOut(AOut) {}
    // Called once per record by the selection. It only adds to FBuf, and the device is written
    // when enough has gathered, which keeps small writes away from the disk.
    void DoTrack(const TPlaylistEntry& T) override
    {
        QByteArray& b = FBuf;
        const auto text = [&](const char* AName, const QString& AValue) {
            b += AName;
            b += "=\"";
            AppendEscaped(b, AValue);
            b += "\" ";
        };
        // Numbers skip the escaping, since digits and a minus sign need none.
        const auto number = [&](const char* AName, int64_t AValue) {
            b += AName;
            b += "=\"";
            b += QByteArray::number(qlonglong(AValue));
            b += "\" ";
        };
        b += "<Track ";
        text("title", T.Title);
        text("artist", T.Artist);
        text("album", T.Album);
        text("year", T.Year);
        text("comment", T.Comment);
        text("genre", T.Genre);
        text("filename", T.Filename);
        number("duration", T.Duration);
        text("DateAdded", T.DateAdded);
        text("BPM", T.BPM);
        number("Rating", T.Rating);
        text("Language", T.Language);
        number("Gender", T.Gender);
        number("PlayCount", T.PlayCount);
        text("DateLastPlayed", T.DateLastPlayed);
        text("Identifier", T.Identifier);
        text("StartDate", T.StartDate);
        text("EndDate", T.EndDate);
        text("TagsList", T.TagsList);
        number("CueIn", T.CueIn);
        number("CueOut", T.CueOut);
        static const char* const fields[] = {"SVField1", "SVField2", "SVField3", "SVField4", "SVField5"};
        for (int i = 0; i < 5; ++i)
            text(fields[i], T.SVField[size_t(i)]);
        b += "/>\r\n";
        // 1 << 20 is 1048576 bytes. The test comes after a whole record, so the buffer can pass
        // that mark by one record's length.
        if (b.size() >= 1 << 20)
            Flush();
    }
    // Only buffers the text. The last piece reaches the device through the caller's own Flush.
    void Write(const QString& AText)
    {
        FBuf += AText.toUtf8();
    }
    void Flush()
    {
        // A short write counts as a failure too. The callback has no result to return, so the flag
        // is kept and the caller reads it after the last Flush.
        if (!FBuf.isEmpty() && FOut.write(FBuf) != FBuf.size())
            Failed = true;
        // Cleared even after a failed write, so memory stays bounded while the rest of the
        // selection runs on.
        FBuf.clear();
    }
    // Once set it stays set: a later write that succeeds does not hide a gap in the document.
    bool Failed = false;

private:
    QIODevice& FOut;
    QByteArray FBuf;
};

TRemoteReply Library(const TRemoteCall& ACall)
{
    TdmSQLite* db = dmSQLite();
    if (!db)
        throw std::runtime_error("no track database");
    // A negative id means the name was not found or could not be looked up; the ping below
    // separates the two.
    const int32_t id = db->LibraryGetIdByName(ACall.Params.Value(QStringLiteral("filename")));
    // A library that does not exist answers an empty page, as it always has; a
    // database that does not answer is told apart.
    if (id < 0 && !db->PingResult())
        return TRemoteReply::MakeText(DatabaseUnavailable, 503);
    if (id < 0)
        return TRemoteReply();
    QTemporaryFile spool(QDir::tempPath() + QStringLiteral("/selvantro-library-XXXXXX.xml"));
    // Stays on while the document is written, so each throw below deletes the unfinished file as
    // spool goes out of scope.
    spool.setAutoRemove(true);
    if (!spool.open())
        throw std::runtime_error("cannot create the library spool file");
    TTrackSpool out(spool);
    // U+FEFF becomes the three bytes EF BB BF, the UTF-8 byte order mark at the head of the file.
    out.Write(QStringLiteral("\uFEFF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<TracksList>\r\n"
                             "<Version version=\"1\"/>\r\n"));
    // A page at a time: the module lock is held for one page, never while the client reads.
    int64_t after = 0;
    // more starts as true, so at least one page is asked for. A library without tracks gives a
    // document with no Track lines.
    for (bool more = true; more;)
        if (!db->LibrarySelectPage(id, after, 2000, &out, more))
            throw std::runtime_error("the library selection failed");
    out.Write(QStringLiteral("</TracksList>\r\n"));
    // Two buffers have to be emptied, in this order: the spool's own into the file object, then
    // the file object's into the file. The reader opens the file by name and would otherwise miss
    // the end.
    out.Flush();
    if (out.Failed || !spool.flush())
        throw std::runtime_error("cannot write the library spool file");
    TRemoteReply reply;
    reply.Kind = TRemoteReplyKind::Xml;
    reply.BodyFile = spool.fileName();
    spool.setAutoRemove(false); // the server removes it once it has opened it
    return reply;
}

// --- Tags ----------------------------------------------------------------------------------

// Why a file named by "fn" is refused, for the log and the reply; empty when it is accepted.
QString RefusalOf(const QString& AFile, QString& AResolved)
{
    // AResolved is filled by the check, and callers use it only when the refusal is empty.
    switch (CheckRemoteFile(AFile, TRemoteFileKind::Playable, AResolved)) {
    case TRemoteFileCheck::Ok:
        return QString();
    case TRemoteFileCheck::NotAllowed:
        // ReadTag and WriteTag compare against this exact text to choose the E006 answer, so it
        // has to change in all three places together.
        return QStringLiteral("Path not allowed");
    case TRemoteFileCheck::NotAFile: // the same answer: it tells nothing of which files exist
    case TRemoteFileCheck::WrongType:
        return QStringLiteral("not a playable file");
    }
    return QStringLiteral("refused");
}

QString LevelText(double ALevel)
{
    // One decimal: -3.46 becomes "-3.5".
    return QString::number(ALevel, 'f', 1); // "." in every locale
}

// Builds a single File element from the file's record. The path is checked first, and a refusal is
// logged with its reason and the peer while the client gets a short error text.
TRemoteReply ReadTag(const TRemoteCall& ACall)
{
    const QString fn = ACall.Params.Value(QStringLiteral("fn"));
    QString file;
    const QString refusal = RefusalOf(fn, file);
    if (!refusal.isEmpty()) {
        RemoteLog(QStringLiteral("Remote (API): readtag: %1 [%2]").arg(refusal, ACall.Peer), rtSystem);
        return Text(refusal == QLatin1String("Path not allowed") ? QStringLiteral("E006: Path not allowed")
                                                                  : QStringLiteral("E102: incorrect parameter"));
    }
    TPlaylistEntry t;
    ReadTrackInfo(file, t, tfWithAddInfo);
    const int64_t duration = GetTrackDuration(file);
    QString line = QStringLiteral("<File ");
    // The name goes back as the client sent it, not as resolved, so the client can match the reply
    // to its request and does not learn where links lead.
    line += Attr("FN", fn);
    line += Attr("Duration", duration);
    line += Attr("Artist", t.Artist);
    line += Attr("Title", t.Title);
    line += Attr("Album", t.Album);
    line += Attr("Year", t.Year);
    line += Attr("Genre", t.Genre);
    line += Attr("Comment", t.Comment);
    line += Attr("BPM", t.BPM);
    line += Attr("Rating", t.Rating);
    line += Attr("Playcount", t.PlayCount);
    line += Attr("LastPlayed", t.DateLastPlayed);
    // The number is filled in before the text, so a "%1" or "%2" inside the user's text is not
    // replaced. SVField[0] is sent as UserField1.
    for (int i = 0; i < 5; ++i)
        line += QStringLiteral("UserField%1=\"%2\" ").arg(i + 1).arg(XmlEscape(t.SVField[size_t(i)]));
    line += Attr("TypeIdentifier", t.Identifier);
    line += Attr("TagsList", t.TagsList);
    line += Attr("Intro", t.Intro);
    line += Attr("Outro", t.Outro);
    line += Attr("FadeIn", t.FadeIn);
    line += Attr("FadeOut", t.FadeOut);
    line += Attr("Mix", t.MixPoint);
    line += QStringLiteral("Level=\"%1\" ").arg(LevelText(t.Level));
    line += Attr("Start", t.CueIn);
    line += Attr("End", t.CueOut);
    line += Attr("PlayedHistory", t.LastPlayedHistory);
    line += QStringLiteral("/>");
    return TRemoteReply::MakeXml({RemoteXmlHead(QStringLiteral("TagInfo")), line, QStringLiteral("</TagInfo>")});
}

// Applies the attributes present to T; false with the name of the first malformed number.
bool ApplyFileElement(const TXmlElementAttrs& AElement, TPlaylistEntry& T, bool& AClearLabels, QString& ABadName)
{
    // Pairs an attribute name with the record member it sets. A further text attribute needs only
    // a row in the table.
    struct TText
    {
        const char* Name;
        QString TPlaylistEntry::* Field;
    };
    static const TText texts[] = {
        {"Artist", &TPlaylistEntry::Artist},      {"Title", &TPlaylistEntry::Title},
        {"Album", &TPlaylistEntry::Album},        {"Year", &TPlaylistEntry::Year},
        {"Genre", &TPlaylistEntry::Genre},        {"Comment", &TPlaylistEntry::Comment},
        {"BPM", &TPlaylistEntry::BPM},            {"TypeIdentifier", &TPlaylistEntry::Identifier},
        {"TagsList", &TPlaylistEntry::TagsList},
    };
    // The same pairing for whole numbers, kept apart because these are parsed and can be refused.
    struct TNumber
    {
        const char* Name;
        int32_t TPlaylistEntry::* Field;
    };
    static const TNumber numbers[] = {
        {"Rating", &TPlaylistEntry::Rating},   {"Playcount", &TPlaylistEntry::PlayCount},
        {"Intro", &TPlaylistEntry::Intro},     {"Outro", &TPlaylistEntry::Outro},
        {"FadeIn", &TPlaylistEntry::FadeIn},   {"FadeOut", &TPlaylistEntry::FadeOut},
        {"Mix", &TPlaylistEntry::MixPoint},    {"Start", &TPlaylistEntry::CueIn},
        {"End", &TPlaylistEntry::CueOut},
    };
    // The first attribute of a name counts.
    const auto find = [&](const QString& AName, QString& AValue) {
        // A missing name leaves AValue as it was, so the value may be used only when the result is
        // true.
        for (const auto& a : AElement.Attributes)
            if (a.first == AName) {
                AValue = a.second;
                return true;
            }
        return false;
    };
    // Changes are gathered in a copy, so a bad number halfway through leaves T untouched and no
    // half-applied record can be written.
    TPlaylistEntry out = T;
    QString v;
    // An attribute that is present but empty empties the field, while one that is absent leaves it
    // as read from the file.
    for (const TText& f : texts)
        if (find(QLatin1String(f.Name), v))
            out.*f.Field = v;
    for (int i = 0; i < 5; ++i)
        if (find(QStringLiteral("UserField%1").arg(i + 1), v))
            out.SVField[size_t(i)] = v;
    for (const TNumber& f : numbers)
        if (find(QLatin1String(f.Name), v)) {
            bool ok = false;
            // Blanks around the number are accepted, so " 90 " gives 90. An empty text, "12.5" or
            // a number too large for an int fails and is reported by attribute name.
            const int n = v.trimmed().toInt(&ok);
            if (!ok) {
                ABadName = QLatin1String(f.Name);
                return false;
            }
            out.*f.Field = n;
        }
    if (find(QStringLiteral("Level"), v)) {
        bool ok = false;
        QString text = v.trimmed();
        // Accepts a decimal comma: "-3,5" is read as -3.5.
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        const double level = text.toDouble(&ok); // C locale
        if (!ok || text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
            ABadName = QStringLiteral("Level");
            return false;
        }
        out.Level = level;
    }
    // The labels are cleared only when TagsList was sent and is empty. An absent TagsList leaves
    // them alone, and the order of the two tests matters because v still holds the last value
    // found.
    AClearLabels = find(QStringLiteral("TagsList"), v) && v.isEmpty();
    T = out;
    return true;
}

// Each step can end the action with its own error text, and the file is touched only after the
// path, the XML and the numbers have all been accepted.
TRemoteReply WriteTag(const TRemoteCall& ACall)
{
    const QString fn = ACall.Params.Value(QStringLiteral("fn"));
    QString file;
    const QString refusal = RefusalOf(fn, file);
    if (!refusal.isEmpty()) {
        RemoteLog(QStringLiteral("Remote (API): writetag: %1 [%2]").arg(refusal, ACall.Peer), rtSystem);
        return Text(refusal == QLatin1String("Path not allowed") ? QStringLiteral("E006: Path not allowed")
                                                                 : QStringLiteral("Error: ") + refusal);
    }
    QList<TXmlElementAttrs> elements;
    QString error;
    if (!ReadXmlElements(ACall.Params.Value(QStringLiteral("data")), elements, error)) {
        RemoteLog(QStringLiteral("Remote (API): writetag: malformed data [%1]").arg(ACall.Peer), rtError);
        return Text(QStringLiteral("Error: incorrect XML"));
    }
    const TXmlElementAttrs* element = nullptr;
    // The first File element counts and further ones are ignored. The pointer refers into
    // elements, which has to outlive it.
    for (const TXmlElementAttrs& e : elements)
        if (e.Name == QLatin1String("File")) {
            element = &e;
            break;
        }
    // Well-formed data without a File element asks for no change, so the answer is OK with nothing
    // written or logged.
    if (!element)
        return Text(OK);
    TPlaylistEntry t;
    // Loaded first because the whole record is written back: attributes the client left out keep
    // their present values.
    ReadTrackInfo(file, t, tfWithAddInfo);
    bool clearLabels = false;
    QString bad;
    if (!ApplyFileElement(*element, t, clearLabels, bad))
        return Text(QStringLiteral("Error: incorrect value for ") + bad);
    // tfClearLabels is added only for an empty TagsList, which states the wish to remove the
    // labels apart from the empty text itself.
    const TTagEditResult done = WriteTrackInfo(file, t, tfWithAddInfo | (clearLabels ? tfClearLabels : 0));
    if (!done) {
        RemoteLog(QStringLiteral("Remote (API): writetag: nothing written [%1]").arg(ACall.Peer), rtError);
        return Text(QStringLiteral("Error: the tags could not be written"));
    }
    // The rating and the other fields kept in the database were not stored: never "OK".
    if (TdmSQLite* db = dmSQLite(); !(done & trAdd) && db && !db->PingResult()) {
        RemoteLog(QStringLiteral("Remote (API): writetag: the track database is unavailable [%1]").arg(ACall.Peer),
                  rtError);
        // Tells the client of the partial result: the file has its new tag, the database does not.
        return Text(DatabaseUnavailable + QStringLiteral("; only the file's tag was written"));
    }
    // Reached only after something was written, so the log of changes holds no refused or failed
    // requests.
    ACall.LogChange(QStringLiteral("writetag"));
    return Text(OK);
}

TRemoteReply ClearTagCache(const TRemoteCall& ACall)
{
    // Without a database the purge is skipped and the answer is still OK.
    if (TdmSQLite* db = dmSQLite())
        TdmSQLiteTracks(*db).CachePurge();
    ACall.LogChange(QStringLiteral("cleartagcache"));
    return Text(OK);
}

} // namespace

void AddRemoteLibraryActions(std::vector<TRemoteAction>& ATable)
{
    // The third value is true on the two rows that answer with XML and false on the two that write
    // tags or purge the cache.
    ATable.push_back({QStringLiteral("library"), TRemoteReplyKind::Xml, true, Library});
    ATable.push_back({QStringLiteral("readtag"), TRemoteReplyKind::Xml, true, ReadTag});
    ATable.push_back({QStringLiteral("writetag"), TRemoteReplyKind::Text, false, WriteTag});
    ATable.push_back({QStringLiteral("cleartagcache"), TRemoteReplyKind::Text, false, ClearTagCache});
}
