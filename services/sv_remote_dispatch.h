#pragma once

// The remote-control request: its parameters (split and decoded by the interface's own
// rules), the table of actions, the three reply kinds and the dispatch of one request.
#include "foundation/qv_utils_thread.h"
#include "foundation/sv_report.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// A fault of the request itself: its text is meant for the client. Any other error a
// handler raises answers "E: internal error" and goes to the program log.
class ERemoteRequestError : public std::runtime_error
{
public:
    explicit ERemoteRequestError(const QString& AText, int AStatus = 400)
        : std::runtime_error(AText.toStdString()), Status(AStatus)
    {
    }
    int Status;
};

// The server stopped while a request waited for the main thread: its reply goes nowhere.
class ERemoteStopped : public std::runtime_error
{
public:
    ERemoteStopped() : std::runtime_error("the remote server stopped") {}
};

// The request's parameters: items "name=value" in the order sent.
class TRemoteParams
{
public:
    static constexpr qsizetype MaxItems = 4096;

    // The body text, "&", the query (either alone when the other is empty), split at every
    // "&" and each item URL-decoded. Raises ERemoteRequestError for a bad "%" escape, and
    // with status 413 before any work for more than MaxItems items.
    static TRemoteParams Parse(const QByteArray& ABody, const QByteArray& AQuery);
    // What Parse(ABody, AQuery).Value(AName) answers for a name of a few characters, found
    // without building the other items (so a request pays nothing before its password);
    // false when no item has that name.
    static bool Find(const QByteArray& ABody, const QByteArray& AQuery, const QString& AName, QString& AValue);
    // One item, URL-decoded: "%XX" runs as UTF-8 bytes, "%%" a "%", "+" a blank.
    static QString Decode(const QByteArray& AItem);

    // The first item of that name (without case); empty when missing.
    QString Value(const QString& AName) const;
    bool Has(const QString& AName) const;
    // A decimal integer, at least -2147483647; ADefault when missing, empty or malformed.
    int Int(const QString& AName, int ADefault) const;

    QList<QPair<QString, QString>> Items;
};

enum class TRemoteReplyKind { Text, Xml, None, Bytes };

struct TRemoteReply
{
    TRemoteReplyKind Kind = TRemoteReplyKind::None;
    QString Text;      // Text
    QStringList Lines; // Xml: each line is written with CR LF after it
    std::string Utf8;  // Xml: instead of Lines, the whole body as sent (byte-order mark and line ends included)
    QByteArray Bytes;  // Bytes: the body as it stands, no content type
    QString BodyFile;  // Xml: the document spooled to this file (Lines empty); removed once sent
    int Status = 200;

    static TRemoteReply MakeText(const QString& AText, int AStatus = 200)
    {
        TRemoteReply r;
        r.Kind = TRemoteReplyKind::Text;
        r.Text = AText;
        r.Status = AStatus;
        return r;
    }
    static TRemoteReply MakeXml(const QStringList& ALines)
    {
        TRemoteReply r;
        r.Kind = TRemoteReplyKind::Xml;
        r.Lines = ALines;
        return r;
    }
    static TRemoteReply MakeXmlUtf8(std::string ABody)
    {
        TRemoteReply r;
        r.Kind = TRemoteReplyKind::Xml;
        r.Utf8 = std::move(ABody);
        return r;
    }
};

// A reply document built piece by piece: held in memory while small, then spooled to a
// temporary file, so that a reply costs no more memory than a piece. Worker threads.
class TRemoteSpool
{
public:
    TRemoteSpool();
    ~TRemoteSpool();
    std::string& Buffer() { return FBuf; } // append here; Flush now and then
    void Flush(); // to the file once the buffer is past the memory bound
    TRemoteReply Reply(); // an Xml reply of everything written; raises when the file failed

private:
    std::string FBuf;
    std::unique_ptr<class QTemporaryFile> FFile;
};

// The declaration and the root's start tag, as one line holding a CR LF.
QString RemoteXmlHead(const QString& ARoot);

// What a handler gets: the parameters, the peer, and the way to the main thread.
struct TRemoteCall
{
    const TRemoteParams& Params;
    QString Peer;
    TLifetimeToken Owner; // revoked when the server stops
    // Runs AProc on the main thread and waits; raises ERemoteStopped when the server
    // stopped before it ran. The procedures of concurrent requests run in one batch.
    void Main(const std::function<void()>& AProc) const;
    // Logs a line of a state-changing action: "Remote (API): <text> [<peer>]".
    void LogChange(const QString& AText) const;
};

// Lets go at once the requests still waiting for the main thread whose owner has been
// revoked (their work is dropped). Any thread; call after the revoke.
void DropRevokedRemoteMainWork();
// Requests waiting for the main thread right now (for tests). Any thread.
int RemoteMainWorkWaiting();

struct TRemoteAction
{
    QString Name;          // matched exactly, with regard to case
    TRemoteReplyKind Kind; // Xml gets its content type before the handler runs
    bool ReadOnly = false; // only these carry "Access-Control-Allow-Origin: *"
    std::function<TRemoteReply(const TRemoteCall&)> Handler;
    // Read-only for these parameters only (schedule's "list"); ReadOnly false.
    std::function<bool(const TRemoteParams&)> ReadOnlyFor = nullptr;
    // Answers at once from what any thread may read: never waits for the main thread, a
    // file or the database (so the server's I/O thread may run it).
    bool Quick = false;
};

// The action table, with the rows of this module's queries and commands. Rows added by
// RegisterRemoteAction come after; a name registered again replaces its row. Any thread.
void RegisterRemoteAction(const TRemoteAction& AAction);
bool FindRemoteAction(const QString& AName, TRemoteAction& AAction);

// The reserved action names become a name that matches no action.
QString MaskReservedActions(const QString& AAction);

// The command call: ids 13, 29 and 30 and any text with a control character are refused
// (0); any other command runs through the main window's interpreter on the main thread as
// a request from outside (TOutsideRequest), and a recognised one is logged
// "Command (API): <text> [<peer>]" after its own effects. Answers the command id, and in
// AError the interpreter's error text.
int RemoteExecCmd(const QString& ACmd, const TRemoteCall& ACall, QString* AError = nullptr);

// Where the remote code logs: by default LogEvent on the main thread, queued. Tests
// install a recorder. Any thread.
using TRemoteLogSink = std::function<void(const QString& AText, TReportType AType)>;
void SetRemoteLogSink(TRemoteLogSink ASink);
void RemoteLog(const QString& AText, TReportType AType);

// Every file path a request names passes through this check on its resolved path
// (IsPathInAllowedFolders by default; tests install their own); a path with a control
// character never passes. Any thread.
using TRemotePathCheck = std::function<bool(const QString& APath)>;
void SetRemotePathCheck(TRemotePathCheck ACheck);
bool RemotePathAllowed(const QString& APath);

// Replies that the command handlers share.
namespace remote_replies {
inline const QString OK = QStringLiteral("OK");
inline const QString BadParameter = QStringLiteral("E102: incorrect parameter");
inline TRemoteReply Text(const QString& AText)
{
    return TRemoteReply::MakeText(AText);
}
} // namespace remote_replies
