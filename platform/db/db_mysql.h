#pragma once

// The MySQL/MariaDB side of the access layer, on the MariaDB C client. Statements
// with parameters, and every query, go through the binary protocol with bound
// values; statements without parameters that return no rows use the text protocol
// (some, like USE, cannot be prepared).
#include "platform/db/db.h"

struct st_mysql;

class TMySqlConnection : public TDbConnection
{
public:
    explicit TMySqlConnection(const TDbConnectParams& AParams);
    ~TMySqlConnection() override;

    void Open() override;
    void Close() override;
    bool Connected() const override { return FDb != nullptr; }
    std::unique_ptr<TDbStatement> Prepare(const QString& ASQL) override;

    st_mysql* Handle() const { return FDb; }
    [[noreturn]] void RaiseError() const;
    // One statement sent whole as it stands (a trigger's body keeps its ";", where
    // splitting the text into statements would cut it).
    void ExecWhole(const QString& ASQL);

private:
    st_mysql* FDb = nullptr;
};
