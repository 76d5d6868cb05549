/*
 * Connects to a MySQL or MariaDB server and runs SQL on it, turning the client library's errors
 * into exceptions. A connection hands out statement objects that hold the SQL as numbered pieces,
 * each prepared on the server when first needed. A piece runs either as plain text or through
 * bind, execute and fetch, with rows copied into a TDbResult. Statements and connection share a
 * generation number that Open raises, which is how a statement notices that its handles belong to
 * an earlier session.
 */
#include "platform/db/db_mysql.h"

#include <mysql.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

void LibraryInit()
{
    // mysql_init would do it too, but not thread-safely.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Integer columns of every width are fetched into one 64-bit buffer. Fetch asks this twice per
// column, when binding and when reading, so both steps must get the same answer.
bool IsIntegerType(enum_field_types t)
{
    switch (t) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return true;
    default:
        return false;
    }
}

bool IsFloatType(enum_field_types t)
{
    return t == MYSQL_TYPE_FLOAT || t == MYSQL_TYPE_DOUBLE;
}

// Decimals arrive as text such as "12.50" and Fetch converts them afterwards, so they are bound
// like strings.
bool IsDecimalType(enum_field_types t)
{
    return t == MYSQL_TYPE_DECIMAL || t == MYSQL_TYPE_NEWDECIMAL;
}

// The character set number the server reports for binary data. BLOB and TEXT columns share their
// type codes, so only this number tells them apart.
constexpr unsigned int BinaryCharset = 63;

class TMySqlStatement : public TDbStatement
{
public:
    TMySqlStatement(TMySqlConnection* AConn, const QString& ASQL) : FConn(AConn)
    {
        SetPieces(ASQL, true);
        FStmts.resize(FPieces.size(), nullptr);
    }

    ~TMySqlStatement() override
    {
        for (MYSQL_STMT* s : FStmts)
            if (s)
                mysql_stmt_close(s);
    }

private:
    MYSQL* Db() const
    {
        if (!FConn->Connected())
            throw EDatabaseError(QStringLiteral("The database is not connected"));
        return FConn->Handle();
    }

    [[noreturn]] static void RaiseStmt(MYSQL_STMT* S)
    {
        throw EDbEngineError({{QString::fromUtf8(mysql_stmt_error(S)), int(mysql_stmt_errno(S))}});
    }

    // Returns the handle for piece I, preparing it if the slot is empty. Db() comes first, so a
    // closed connection throws before any handle is touched. After a reopen all slots are emptied
    // at once, since the server forgets prepared statements when their session ends.
    MYSQL_STMT* Stmt(int I)
    {
        MYSQL* db = Db();
        if (FGeneration != FConn->Generation()) { // prepared on a connection that has been closed since
            for (MYSQL_STMT*& s : FStmts)
                if (s) {
                    mysql_stmt_close(s);
                    s = nullptr;
                }
            FGeneration = FConn->Generation();
        }
        if (!FStmts[I]) {
            MYSQL_STMT* s = mysql_stmt_init(db);
            if (!s)
                FConn->RaiseError();
            const QByteArray text = FPieces[I].Text.toUtf8();
            if (mysql_stmt_prepare(s, text.constData(), text.size()) != 0) {
                // The message lives inside the handle, so it is copied out before the handle is
                // closed. The slot stays null and a later call prepares again.
                const EDbEngineError e({{QString::fromUtf8(mysql_stmt_error(s)), int(mysql_stmt_errno(s))}});
                mysql_stmt_close(s);
                throw e;
            }
            FStmts[I] = s;
        }
        return FStmts[I];
    }

    int64_t RunText(int I)
    {
        MYSQL* db = Db();
        const QByteArray text = FPieces[I].Text.toUtf8();
        if (mysql_real_query(db, text.constData(), text.size()) != 0)
            FConn->RaiseError();
        // Read before the loop below, because fetching results changes the count the library
        // reports.
        const int64_t changed = int64_t(mysql_affected_rows(db));
        // Each pending result has to be taken off the connection, or the next command would be
        // refused as out of sync.
        do {
            if (MYSQL_RES* r = mysql_store_result(db))
                mysql_free_result(r);
        } while (mysql_next_result(db) == 0);
        return changed;
    }

    // A piece without parameters whose rows nobody wants goes out as text; a SELECT run that way
    // has its rows discarded in RunText. Otherwise one bind is built per mark, in order of
    // appearance, so a name listed twice in ParamByMark is bound twice with the same value.
    int64_t Run(int I, TDbResult* Res) override
    {
        if (FPieces[I].ParamByMark.isEmpty() && !Res)
            return RunText(I);
        MYSQL_STMT* s = Stmt(I);
        const QStringList& marks = FPieces[I].ParamByMark;
        const size_t n = size_t(marks.size());
        // The binds point into these vectors until the execute, so they get their full size here
        // and must not grow afterwards.
        std::vector<MYSQL_BIND> binds(n);
        std::vector<long long> ints(n);
        std::vector<double> doubles(n);
        std::vector<QByteArray> texts(n);
        std::vector<unsigned long> lengths(n);
        for (size_t k = 0; k < n; ++k) {
            MYSQL_BIND& b = binds[k];
            std::memset(&b, 0, sizeof b);
            const QVariant v = FValues.value(marks[int(k)]);
            if (!v.isValid() || v.isNull()) {
                b.buffer_type = MYSQL_TYPE_NULL;
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                ints[k] = v.toLongLong();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &ints[k];
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                doubles[k] = v.toDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &doubles[k];
                break;
            case QMetaType::QByteArray:
                texts[k] = v.toByteArray();
                b.buffer_type = MYSQL_TYPE_BLOB;
                break;
            default:
                texts[k] = v.toString().toUtf8();
                b.buffer_type = MYSQL_TYPE_STRING;
            }
            if (b.buffer_type == MYSQL_TYPE_BLOB || b.buffer_type == MYSQL_TYPE_STRING) {
                b.buffer = texts[k].data();
                lengths[k] = static_cast<unsigned long>(texts[k].size());
                b.buffer_length = lengths[k];
                b.length = &lengths[k];
            }
        }
        if (n && mysql_stmt_bind_param(s, binds.data()) != 0)
            RaiseStmt(s);
        if (mysql_stmt_execute(s) != 0)
            RaiseStmt(s);
        // Null when the statement produces no result set, as with an INSERT.
        MYSQL_RES* meta = mysql_stmt_result_metadata(s);
        if (meta) {
            // Fetch can throw halfway, and the stored rows and the metadata must be released on
            // that path too.
            try {
                Fetch(s, meta, Res);
            } catch (...) {
                mysql_stmt_free_result(s);
                mysql_free_result(meta);
                throw;
            }
            mysql_stmt_free_result(s);
            mysql_free_result(meta);
        }
        return int64_t(mysql_stmt_affected_rows(s));
    }

    static void Fetch(MYSQL_STMT* S, MYSQL_RES* Meta, TDbResult* Res)
    {
        // Brings the whole result to the client, which leaves the connection free for other
        // statements while rows are read.
        if (mysql_stmt_store_result(S) != 0)
            RaiseStmt(S);
        const unsigned int cols = mysql_num_fields(Meta);
        // The array belongs to Meta, so Run frees that only after Fetch has returned.
        MYSQL_FIELD* fields = mysql_fetch_fields(Meta);
        if (Res) {
            Res->Columns.clear();
            for (unsigned int c = 0; c < cols; ++c)
                Res->Columns.append(QString::fromUtf8(fields[c].name));
        }
        std::vector<MYSQL_BIND> binds(cols);
        std::vector<long long> ints(cols);
        std::vector<double> doubles(cols);
        std::vector<QByteArray> bufs(cols);
        std::vector<unsigned long> lengths(cols);
        // my_bool is a char type, so the elements have real addresses to bind, which
        // std::vector<bool> would not give.
        std::vector<my_bool> nulls(cols), errors(cols);
        for (unsigned int c = 0; c < cols; ++c) {
            MYSQL_BIND& b = binds[c];
            std::memset(&b, 0, sizeof b);
            const enum_field_types t = fields[c].type;
            if (IsIntegerType(t)) {
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &ints[c];
                b.is_unsigned = (fields[c].flags & UNSIGNED_FLAG) ? 1 : 0;
            } else if (IsFloatType(t)) {
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &doubles[c];
            } else {
                // A first guess that suits short values. Longer ones are cut here and read again
                // in full in the row loop.
                bufs[c].resize(256);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = bufs[c].data();
                b.buffer_length = 256;
            }
            b.length = &lengths[c];
            b.is_null = &nulls[c];
            b.error = &errors[c];
        }
        if (cols && mysql_stmt_bind_result(S, binds.data()) != 0)
            RaiseStmt(S);
        int rc;
        // Truncation is an expected outcome, not an error: the row is there, with some value
        // larger than its buffer.
        while ((rc = mysql_stmt_fetch(S)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
            if (!Res)
                continue;
            QVariantList row;
            row.reserve(int(cols));
            for (unsigned int c = 0; c < cols; ++c) {
                const enum_field_types t = fields[c].type;
                if (nulls[c]) {
                    row.append(QVariant());
                } else if (IsIntegerType(t)) {
                    row.append(qint64(binds[c].is_unsigned ? qint64((unsigned long long)ints[c]) : ints[c]));
                } else if (IsFloatType(t)) {
                    row.append(doubles[c]);
                } else {
                    QByteArray data;
                    // For a 300-byte text, lengths[c] is 300 against a buffer of 256, so the
                    // column is fetched again from offset 0 into 300 bytes. A value of exactly 256
                    // bytes fits and takes the other branch.
                    if (lengths[c] > binds[c].buffer_length) {
                        data.resize(qsizetype(lengths[c]));
                        MYSQL_BIND big;
                        std::memset(&big, 0, sizeof big);
                        unsigned long got = 0;
                        big.buffer_type = MYSQL_TYPE_STRING;
                        big.buffer = data.data();
                        big.buffer_length = lengths[c];
                        big.length = &got;
                        if (mysql_stmt_fetch_column(S, &big, c, 0) != 0)
                            RaiseStmt(S);
                    } else {
                        data = QByteArray(bufs[c].constData(), qsizetype(lengths[c]));
                    }
                    if (IsDecimalType(t))
                        row.append(data.toDouble());
                    else if (fields[c].charsetnr == BinaryCharset &&
                             (t == MYSQL_TYPE_BLOB || t == MYSQL_TYPE_TINY_BLOB || t == MYSQL_TYPE_MEDIUM_BLOB ||
                              t == MYSQL_TYPE_LONG_BLOB))
                        row.append(data);
                    else
                        row.append(QString::fromUtf8(data));
                }
            }
            Res->Rows.append(std::move(row));
        }
        // The loop also ends with MYSQL_NO_DATA after the last row, which is the normal end; 1
        // means the fetch failed.
        if (rc == 1)
            RaiseStmt(S);
    }

    TMySqlConnection* FConn;
    uint64_t FGeneration = 0;
    std::vector<MYSQL_STMT*> FStmts;
};

} // namespace

TMySqlConnection::TMySqlConnection(const TDbConnectParams& AParams) : TDbConnection(AParams)
{
    FParams.Driver = TDbDriver::MySql;
}

TMySqlConnection::~TMySqlConnection()
{
    Close();
}

// Reports the last error stored on the connection, so call it before anything else uses the
// handle.
void TMySqlConnection::RaiseError() const
{
    if (!FDb)
        throw EDatabaseError(QStringLiteral("The database is not connected"));
    throw EDbEngineError({{QString::fromUtf8(mysql_error(FDb)), int(mysql_errno(FDb))}});
}

// Reads no result back, so the text must be a statement that returns no rows.
void TMySqlConnection::ExecWhole(const QString& ASQL)
{
    if (!FDb)
        RaiseError();
    const QByteArray text = ASQL.toUtf8();
    if (mysql_real_query(FDb, text.constData(), text.size()) != 0)
        RaiseError();
}

// Does nothing when already open. The work is done on a local handle and FDb is set only after the
// connect succeeds, so a failed attempt leaves the object closed.
void TMySqlConnection::Open()
{
    if (FDb)
        return;
    LibraryInit();
    MYSQL* db = mysql_init(nullptr);
    if (!db)
        throw EDatabaseError(QStringLiteral("Out of memory"));
    const unsigned int login = unsigned(FParams.LoginTimeout), rd = unsigned(FParams.ReadTimeout),
                       wr = unsigned(FParams.WriteTimeout), noInfile = 0;
    // A silent reconnect would lose prepared statements and any open transaction while FGeneration
    // and FInTransaction stayed unchanged.
    const my_bool noReconnect = 0;
    mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &login);
    mysql_options(db, MYSQL_OPT_READ_TIMEOUT, &rd);
    mysql_options(db, MYSQL_OPT_WRITE_TIMEOUT, &wr);
    mysql_options(db, MYSQL_OPT_RECONNECT, &noReconnect); // the owner reconnects and counts it
    mysql_options(db, MYSQL_OPT_LOCAL_INFILE, &noInfile); // a server never reads our files
    mysql_options(db, MYSQL_SET_CHARSET_NAME, FParams.CharacterSet.toUtf8().constData());
    const QByteArray host = FParams.Host.toUtf8(), user = FParams.User.toUtf8(), pass = FParams.Password.toUtf8(),
                     schema = FParams.Database.toUtf8();
    // Found rows: an UPDATE that writes the values a row already holds still counts it.
    if (!mysql_real_connect(db, host.constData(), user.constData(), pass.constData(),
                            schema.isEmpty() ? nullptr : schema.constData(), unsigned(FParams.Port), nullptr,
                            CLIENT_FOUND_ROWS)) {
        // Copied first, since mysql_close frees the handle that holds the message.
        const EDbEngineError e({{QString::fromUtf8(mysql_error(db)), int(mysql_errno(db))}});
        mysql_close(db);
        throw e;
    }
    FDb = db;
    FInTransaction = false;
    // Makes existing statements drop their old handles and prepare again at their next use.
    ++FGeneration;
}

// May be called repeatedly. Statements that are still alive keep their handles: mysql_close
// detaches these from the connection, and they are released later by Stmt or by the statement's
// destructor.
void TMySqlConnection::Close()
{
    if (!FDb)
        return;
    mysql_close(FDb);
    FDb = nullptr;
    FInTransaction = false;
}

std::unique_ptr<TDbStatement> TMySqlConnection::Prepare(const QString& ASQL)
{
    return std::make_unique<TMySqlStatement>(this, ASQL);
}
