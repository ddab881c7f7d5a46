#pragma once

#include "catalog.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <map>
#include <type_traits>

class QSqlError;

namespace vorna::catalog {

// One connection to the catalogue's server through Qt SQL's QPSQL driver. A
// failure becomes CatalogUnreachable when the server cannot be reached or
// the connection is gone, else CatalogError; the password is never in it.
class PgConnection {
public:
    // Connects to `uri` as libpq reads it (a password from the URI,
    // PGPASSWORD or the password file). Throws as above.
    explicit PgConnection(const QString& uri);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // The URI with its password masked.
    const QString& address() const { return address_; }

    QSqlQuery prepare(const QString& sql);
    // The statement of `sql`, prepared on the server once for the life of
    // the connection: each later use is one round trip instead of three
    // (prepare, execute, deallocate). One use at a time; the values bound
    // last stay bound until bound again.
    QSqlQuery& prepared(const QString& sql);
    void exec(QSqlQuery& query);
    // A statement without bound values, run as it is (DDL, functions).
    void exec(const QString& sql);
    QVariant single_value(const QString& sql);

    void begin();
    void commit();
    void rollback() noexcept;

    [[noreturn]] void fail(const QSqlError& error, const QString& sql) const;

private:
    bool connection_lost() const;

    QString name_;
    QString address_;
    QSqlDatabase database_;
    std::map<QString, QSqlQuery> prepared_;
};

// The server rolled the transaction back to let another one through
// (SQLSTATE class 40: a deadlock, a serialization failure); the same work
// may succeed when run again.
class CatalogConflict : public CatalogError {
public:
    using CatalogError::CatalogError;
};

// Runs `work` in one transaction: committed when it returns, rolled back
// when it throws. Work the server rolled back for a conflict with another
// transaction (two writers making the same month's partitions) is run again,
// a few times.
template <typename Work>
auto in_transaction(PgConnection& connection, Work&& work) {
    constexpr int ATTEMPTS = 5;
    for (int attempt = 1;; ++attempt) {
        connection.begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                connection.commit();
                return;
            } else {
                auto result = work();
                connection.commit();
                return result;
            }
        } catch (const CatalogConflict&) {
            connection.rollback();
            if (attempt == ATTEMPTS) {
                throw;
            }
        } catch (...) {
            connection.rollback();
            throw;
        }
    }
}

}  // namespace vorna::catalog
