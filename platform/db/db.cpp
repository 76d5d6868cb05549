/*
 * Implements the engine-independent half of the database layer: error texts, value conversions,
 * the splitting of SQL into statements, and the control flow of statements and connections.
 * ExecSQL and OpenSQL take a prepared statement from the cache or prepare one, bind the parameters
 * by name, run its pieces through the engine's virtual Run and put the statement back.
 * Transactions go through ExecSQL as well and are tracked by one flag. Statement texts are split
 * by ParseDbSql, whose flag selects the MySQL rules for quotes and comments.
 */
#include "platform/db/db.h"

#include "platform/db/db_mysql.h"

// --- Errors ---------------------------------------------------------------------

EDatabaseError::EDatabaseError(const QString& AMessage) : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
{
}

static QString JoinEngineErrors(const QList<TDbEngineErrorItem>& AErrors)
{
    QString s;
    // Nothing is put between the items: "a" with code 1 and "b" with code 5 give "a (1)b (5)".
    for (const TDbEngineErrorItem& e : AErrors)
        s += QStringLiteral("%1 (%2)").arg(e.Message).arg(e.NativeCode);
    return s;
}

// The base class is initialised before FErrors, so the message is built from the list before it is
// moved away.
EDbEngineError::EDbEngineError(QList<TDbEngineErrorItem> AErrors)
    : EDatabaseError(JoinEngineErrors(AErrors)), FErrors(std::move(AErrors))
{
}

QString EDbEngineError::FormatErrors() const
{
    return JoinEngineErrors(FErrors);
}

// --- Results and values ---------------------------------------------------------

int TDbResult::ColumnIndex(const QString& AName) const
{
    for (int i = 0; i < Columns.size(); ++i)
        if (Columns[i].compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TDbResult::Value(int ARow, int ACol) const
{
    // Also catches the -1 of ColumnIndex, so an unknown column reads as null rather than raising.
    if (ARow < 0 || ARow >= Rows.size() || ACol < 0 || ACol >= Rows[ARow].size())
        return {};
    return Rows[ARow][ACol];
}

QVariant TDbResult::Value(int ARow, const QString& AColumn) const
{
    return Value(ARow, ColumnIndex(AColumn));
}

QString DbAsString(const QVariant& V)
{
    if (!V.isValid() || V.isNull())
        return {};
    if (V.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(V.toByteArray());
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives "0.3".
    if (V.typeId() == QMetaType::Double)
        return QString::number(V.toDouble(), 'g', 15);
    return V.toString();
}

int64_t DbAsInt64(const QVariant& V, int64_t Default)
{
    if (!V.isValid() || V.isNull())
        return Default;
    switch (V.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return V.toLongLong();
    case QMetaType::Double: {
        const double d = V.toDouble();
        // The first test catches NaN. The limits lie just inside the 64-bit range (about 9.22e18),
        // as converting a double beyond it is undefined; what passes is cut toward zero, -2.7 to
        // -2.
        if (d != d || d > 9.2e18 || d < -9.2e18)
            return Default;
        return int64_t(d);
    }
    default: {
        bool ok = false;
        // The whole text must be an integer: " 42 " gives 42, while "4.5" gives the default.
        const int64_t n = DbAsString(V).trimmed().toLongLong(&ok);
        return ok ? n : Default;
    }
    }
}

double DbAsDouble(const QVariant& V, double Default)
{
    if (!V.isValid() || V.isNull())
        return Default;
    if (V.typeId() == QMetaType::Double || V.typeId() == QMetaType::LongLong || V.typeId() == QMetaType::Int)
        return V.toDouble();
    bool ok = false;
    // Reads the number with a decimal point whatever the system locale: "1.5" is accepted, "1,5"
    // gives the default.
    const double d = DbAsString(V).trimmed().toDouble(&ok);
    return ok ? d : Default;
}

// --- Statement text -------------------------------------------------------------

static bool IsNameStart(QChar c)
{
    // ASCII letters only, so an accented letter ends a parameter name. Digits are left out, which
    // keeps ":30" from being read as a parameter.
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

static bool IsNameChar(QChar c)
{
    return IsNameStart(c) || (c >= u'0' && c <= u'9');
}

// Goes through the text once. Quoted parts and comments are copied whole, so a ";" or ":name"
// inside them has no effect. ABackslashEscapes also turns on "#" comments and turns off "[name]"
// quoting.
QList<TDbSqlPiece> ParseDbSql(const QString& ASQL, bool ABackslashEscapes)
{
    QList<TDbSqlPiece> pieces;
    TDbSqlPiece cur;
    const qsizetype n = ASQL.size();
    auto flush = [&] {
        if (!cur.Text.trimmed().isEmpty())
            pieces.append(cur);
        cur = TDbSqlPiece();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = ASQL[i];
        const QChar next = i + 1 < n ? ASQL[i + 1] : QChar();
        if (c == u'\'' || c == u'"' || c == u'`' || (c == u'[' && !ABackslashEscapes)) {
            // A quoted text or name, copied as it is; a doubled quote stays inside.
            const QChar close = c == u'[' ? QChar(u']') : c;
            // Inside backquotes a backslash is an ordinary character, even under the MySQL rules.
            const bool backslash = ABackslashEscapes && c != u'`';
            qsizetype j = i + 1;
            while (j < n) {
                if (backslash && ASQL[j] == u'\\') {
                    j += 2;
                    continue;
                }
                if (ASQL[j] == close) {
                    // In 'it''s' the pair in the middle is skipped and the scan goes on to the
                    // last quote. Brackets have no such doubling; the first "]" ends the name.
                    if (close != u']' && j + 1 < n && ASQL[j + 1] == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Steps past the closing quote. The limit covers an unclosed quote, which runs to the
            // end of the text, and a final backslash that took j beyond it.
            j = std::min(j + 1, n);
            cur.Text += QStringView(ASQL).mid(i, j - i);
            i = j;
        } else if ((c == u'-' && next == u'-') || (c == u'#' && ABackslashEscapes)) {
            // The line break is not part of the comment; the next round copies it, so the
            // following line stays separate.
            qsizetype j = ASQL.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            cur.Text += QStringView(ASQL).mid(i, j - i);
            i = j;
        } else if (c == u'/' && next == u'*') {
            qsizetype j = ASQL.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            cur.Text += QStringView(ASQL).mid(i, j - i);
            i = j;
        } else if (c == u':' && IsNameStart(next) && (i == 0 || ASQL[i - 1] != u':')) {
            qsizetype j = i + 1;
            while (j < n && IsNameChar(ASQL[j]))
                ++j;
            // One entry per mark, repeats included: "a = :Id OR b = :id" becomes "a = ? OR b = ?"
            // with the names id, id.
            cur.ParamByMark.append(ASQL.mid(i + 1, j - i - 1).toLower());
            cur.Text += u'?';
            i = j;
        } else if (c == u';') {
            flush();
            ++i;
        } else {
            cur.Text += c;
            ++i;
        }
    }
    // The last statement needs no ";" after it.
    flush();
    return pieces;
}

QString DbQuoteIdentifier(const QString& AName)
{
    // Names cannot be bound as parameters, so they have to be quoted into the text.
    QString s = AName;
    s.replace(u'`', QStringLiteral("``"));
    return u'`' + s + u'`';
}

QString DbEscapeLike(const QString& AText)
{
    QString s;
    s.reserve(AText.size());
    for (const QChar c : AText) {
        // The escape character must itself be escaped: "5%!" becomes "5!%!!".
        if (c == u'%' || c == u'_' || c == QChar(u'!'))
            s += QChar(u'!');
        s += c;
    }
    return s;
}

// --- Statements -------------------------------------------------------------------

void TDbStatement::SetPieces(const QString& ASQL, bool ABackslashEscapes)
{
    FPieces = ParseDbSql(ASQL, ABackslashEscapes);
    // The names of all pieces share one list, so a value bound once serves every statement of the
    // text.
    for (const TDbSqlPiece& p : FPieces)
        for (const QString& name : p.ParamByMark)
            if (!FParamNames.contains(name, Qt::CaseInsensitive))
                FParamNames.append(name);
}

int64_t TDbStatement::Exec()
{
    int64_t changed = 0;
    // Earlier counts are overwritten, not summed. A text without statements gives 0.
    for (int i = 0; i < FPieces.size(); ++i)
        changed = Run(i, nullptr);
    return changed;
}

TDbResult TDbStatement::Open()
{
    TDbResult res;
    // Only the last piece gets a place for its rows; the ones before it run for their effect.
    for (int i = 0; i < FPieces.size(); ++i)
        Run(i, i == FPieces.size() - 1 ? &res : nullptr);
    return res;
}

void TDbStatement::Bind(const QString& AName, const QVariant& AValue)
{
    const QString key = AName.toLower();
    bool known = false;
    for (const QString& p : FParamNames)
        if (p.toLower() == key)
            known = true;
    if (!known)
        throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(AName));
    FValues[key] = AValue;
}

void TDbStatement::BindAll(const TDbParams& AParams)
{
    for (const QString& p : FParamNames) {
        // Map keys differ by case, so each is compared in turn instead of looked up. Given both
        // "Id" and "id", the later in map order, "id", wins.
        for (auto it = AParams.cbegin(); it != AParams.cend(); ++it)
            if (it.key().compare(p, Qt::CaseInsensitive) == 0)
                FValues[p.toLower()] = it.value();
    }
}

void TDbStatement::ClearBindings()
{
    FValues.clear();
}

// --- Connections ------------------------------------------------------------------

std::unique_ptr<TDbConnection> TDbConnection::Create(const TDbConnectParams& AParams)
{
    if (AParams.Driver == TDbDriver::MySql)
        return std::make_unique<TMySqlConnection>(AParams);
    return std::make_unique<TSQLiteConnection>(AParams);
}

std::unique_ptr<TDbStatement> TDbConnection::TakeStatement(const QString& ASQL)
{
    const auto found = FCacheIndex.constFind(ASQL);
    if (found == FCacheIndex.cend())
        return Prepare(ASQL);
    // The list position is copied out before the index entry goes, since erasing makes found
    // invalid.
    const auto item = found.value();
    FCacheIndex.erase(found);
    std::unique_ptr<TDbStatement> st = std::move(item->Statement);
    FCache.erase(item);
    // Otherwise a parameter left out of the new run would keep its value from the last one.
    st->ClearBindings();
    return st;
}

void TDbConnection::KeepStatement(const QString& ASQL, std::unique_ptr<TDbStatement> AStatement)
{
    // With caching off, or when a nested run of the same text was kept first, the statement is
    // destroyed on return.
    if (FStatementCacheSize <= 0 || FCacheIndex.contains(ASQL))
        return;
    FCache.push_front({ASQL, std::move(AStatement)});
    FCacheIndex.insert(ASQL, FCache.begin());
    // With a size of 2, keeping A, B and C in turn drops A. The index entry goes first because its
    // key is read from the list's last item.
    while (int(FCache.size()) > FStatementCacheSize) {
        FCacheIndex.remove(FCache.back().SQL);
        FCache.pop_back();
    }
}

void TDbConnection::ClearStatementCache()
{
    FCacheIndex.clear();
    FCache.clear();
}

// A statement that failed is dropped, not kept.
int64_t TDbConnection::ExecSQL(const QString& ASQL, const TDbParams& AParams)
{
    auto st = TakeStatement(ASQL);
    st->BindAll(AParams);
    const int64_t changed = st->Exec();
    KeepStatement(ASQL, std::move(st));
    return changed;
}

TDbResult TDbConnection::OpenSQL(const QString& ASQL, const TDbParams& AParams)
{
    auto st = TakeStatement(ASQL);
    st->BindAll(AParams);
    // Every row has been fetched by now, so the statement can go back to the cache before the
    // result is returned.
    TDbResult res = st->Open();
    KeepStatement(ASQL, std::move(st));
    return res;
}

void TDbConnection::StartTransaction()
{
    if (FInTransaction)
        throw EDatabaseError(QStringLiteral("A transaction is already active"));
    ExecSQL(IsMySql() ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN"));
    // Set only after the statement succeeded; a failed start leaves no transaction marked as
    // active.
    FInTransaction = true;
}

void TDbConnection::Commit()
{
    if (!FInTransaction)
        return;
    try {
        ExecSQL(QStringLiteral("COMMIT"));
        FInTransaction = false;
    } catch (...) {
        Rollback(); // a failed commit must not leave the transaction open
        throw;
    }
}

void TDbConnection::Rollback()
{
    if (!FInTransaction)
        return;
    // Cleared before the statement runs, so that a failing ROLLBACK does not block the next
    // StartTransaction. Called from Commit, the catch below also lets the commit's own error be
    // the one rethrown.
    FInTransaction = false;
    try {
        ExecSQL(QStringLiteral("ROLLBACK"));
    } catch (const EDatabaseError&) {
        // A lost connection has rolled back by itself.
    }
}
