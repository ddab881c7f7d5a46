#include "pgconnection.h"

#include "catalog.h"
#include "pgaddress.h"

#include <QSqlDriver>
#include <QSqlError>

#include <libpq-fe.h>

#include <atomic>
#include <memory>

namespace vorna::catalog {
namespace {

const QString DRIVER = QStringLiteral("QPSQL");

QString next_connection_name() {
    static std::atomic<int> counter{0};
    return QStringLiteral("vorna-catalog-pg-%1").arg(counter.fetch_add(1));
}

// libpq's words for a server that may answer later, unlike a refused
// password or an unknown host or database, which will not change by waiting.
bool is_transient(const QString& reason) {
    static const char* const PERMANENT[] = {"password authentication failed",
                                            "no password supplied",
                                            "could not translate host name",
                                            "does not exist",
                                            "authentication failed",
                                            "not permitted to log in",
                                            "no pg_hba.conf entry",
                                            "invalid connection option",
                                            "invalid URI",
                                            "invalid integer value",
                                            "invalid port"};
    for (const char* words : PERMANENT) {
        if (reason.contains(QLatin1String(words), Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

// libpq's words for a socket the server closed: the connection's status
// turns bad only at the statement after the one that found it so.
bool says_connection_lost(const QString& reason) {
    static const char* const LOST[] = {"server closed the connection",
                                       "no connection to the server",
                                       "terminating connection",
                                       "could not send data to server",
                                       "could not receive data from server",
                                       "connection to server was lost",
                                       "connection not open",
                                       "Unable to create query"};
    for (const char* words : LOST) {
        if (reason.contains(QLatin1String(words), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// Sets the connection's parts from a libpq URI: QPSQL builds its own
// connection string from host, port, database, user, password and options.
void configure(QSqlDatabase& database, const QString& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (options == nullptr) {
        const QString reason =
            error != nullptr ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        throw CatalogError(QStringLiteral("Invalid catalogue address %1: %2")
                               .arg(masked_address(uri), reason)
                               .toStdString());
    }
    std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> owned(options, PQconninfoFree);
    QStringList extra;
    bool has_timeout = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (option->val == nullptr) {
            continue;
        }
        const QString key = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (key == QLatin1String("host")) {
            database.setHostName(value);
        } else if (key == QLatin1String("port")) {
            database.setPort(value.toInt());
        } else if (key == QLatin1String("dbname")) {
            database.setDatabaseName(value);
        } else if (key == QLatin1String("user")) {
            database.setUserName(value);
        } else if (key == QLatin1String("password")) {
            database.setPassword(value);
        } else {
            has_timeout = has_timeout || key == QLatin1String("connect_timeout");
            QString quoted = value;
            quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\''), QLatin1String("\\'"));
            extra << QStringLiteral("%1='%2'").arg(key, quoted);
        }
    }
    // An unreachable host must not hold a command for minutes.
    if (!has_timeout) {
        extra << QStringLiteral("connect_timeout=10");
    }
    extra << QStringLiteral("application_name=vorna");
    database.setConnectOptions(extra.join(QLatin1Char(';')));
}

}  // namespace

PgConnection::PgConnection(const QString& uri)
    : name_(next_connection_name()), address_(masked_address(uri)) {
    if (!QSqlDatabase::isDriverAvailable(DRIVER)) {
        throw CatalogError(
            "Qt's PostgreSQL driver (QPSQL, package libqt6sql6-psql) is not installed");
    }
    database_ = QSqlDatabase::addDatabase(DRIVER, name_);
    try {
        configure(database_, uri);
        if (!database_.open()) {
            const QString reason = database_.lastError().text().trimmed();
            const std::string message =
                QStringLiteral("Cannot connect to %1: %2").arg(address_, reason).toStdString();
            if (is_transient(reason)) {
                throw CatalogUnreachable(message);
            }
            throw CatalogError(message);
        }
        // Two writers making one month's partitions each get the server's
        // "already exists, skipping" NOTICE, which libpq would print on our
        // standard error: an ingester's log keeps warnings and errors only.
        exec(QStringLiteral("SET client_min_messages = warning"));
    } catch (...) {
        database_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw;
    }
}

PgConnection::~PgConnection() {
    prepared_.clear();
    database_.close();
    database_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

bool PgConnection::connection_lost() const {
    const QVariant handle = database_.driver()->handle();
    // Qt 6.4's QPSQL names the type after libpq's struct, "pg_conn*".
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_conn*") != 0)) {
        return false;
    }
    PGconn* connection = *static_cast<PGconn* const*>(handle.data());
    return connection == nullptr || PQstatus(connection) != CONNECTION_OK;
}

void PgConnection::fail(const QSqlError& error, const QString& sql) const {
    const std::string message =
        QStringLiteral("%1 (in \"%2\")").arg(error.text().trimmed(), sql.left(80)).toStdString();
    // A server shutting down ends sessions with SQLSTATE class 57 (operator
    // intervention), class 08 is a connection failure; a dead socket leaves
    // the connection bad. Every answer of the server has a SQLSTATE; a
    // failure without one is libpq's or Qt's, and only its words tell a
    // closed socket from a fault of the statement.
    const QString state = error.nativeErrorCode();
    if (connection_lost() || (state.isEmpty() && says_connection_lost(error.text())) ||
        state.startsWith(QLatin1String("57")) || state.startsWith(QLatin1String("08")) ||
        error.type() == QSqlError::ConnectionError) {
        throw CatalogUnreachable(message);
    }
    if (state.startsWith(QLatin1String("40"))) {
        throw CatalogConflict(message);
    }
    throw CatalogError(message);
}

QSqlQuery PgConnection::prepare(const QString& sql) {
    QSqlQuery query(database_);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        fail(query.lastError(), sql);
    }
    return query;
}

QSqlQuery& PgConnection::prepared(const QString& sql) {
    if (const auto it = prepared_.find(sql); it != prepared_.end()) {
        return it->second;
    }
    return prepared_.emplace(sql, prepare(sql)).first->second;
}

void PgConnection::exec(QSqlQuery& query) {
    if (!query.exec()) {
        fail(query.lastError(), query.lastQuery());
    }
}

void PgConnection::exec(const QString& sql) {
    QSqlQuery query(database_);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        fail(query.lastError(), sql);
    }
}

QVariant PgConnection::single_value(const QString& sql) {
    QSqlQuery query(database_);
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        fail(query.lastError(), sql);
    }
    return query.next() ? query.value(0) : QVariant();
}

void PgConnection::begin() {
    exec(QStringLiteral("BEGIN"));
}

void PgConnection::commit() {
    exec(QStringLiteral("COMMIT"));
}

void PgConnection::rollback() noexcept {
    QSqlQuery query(database_);
    query.exec(QStringLiteral("ROLLBACK"));
}

}  // namespace vorna::catalog
