#pragma once

#include "catalogbackend.h"
#include "pgcluster.h"

#include <vorna/catalog/pgcatalog.h>
#include <vorna/catalog/sqlitecatalog.h>

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vorna::catalog {
namespace test {

template <typename T>
std::string shown(const T& value) {
    QString text;
    QDebug(&text).nospace().noquote() << value;
    return text.toStdString();
}

template <typename T>
std::string shown(const std::optional<T>& value) {
    return value ? shown(*value) : std::string("-");
}

}  // namespace test

// Whole records in failure messages.
inline void PrintTo(const FileRecord& r, std::ostream* out) {
    *out << "{" << test::shown(r.path) << " " << r.state.size << "/" << r.state.mtime_ns << "/"
         << r.state.inode << " readable=" << r.readable << " " << test::shown(r.date_time) << " "
         << test::shown(r.number_of_samples) << " " << test::shown(r.train_type) << " "
         << test::shown(r.train_serial) << " " << test::shown(r.mileage) << " "
         << test::shown(r.working_mode) << " " << test::shown(r.load_level) << " "
         << test::shown(r.technical_condition) << " " << test::shown(r.unit_a_date_time) << " ("
         << test::shown(r.unit_a_date_time_error) << ") " << test::shown(r.sides)
         << " e=" << r.e_mark << " damaged=" << test::shown(r.damaged)
         << " levels=" << (r.levels ? test::shown(r.levels->key) : "-")
         << " rate=" << r.sample_rate;
    for (const ChannelRecord& c : r.channels) {
        *out << " [" << c.side << "/" << c.channel << " " << test::shown(c.name) << " " << c.a_rms
             << " " << c.a_peak << " " << c.crest << " " << c.kurtosis << " " << c.v_rms << " "
             << test::shown(c.zone) << "]";
    }
    for (const TachometerRecord& t : r.tachometers) {
        *out << " <" << t.index << " " << test::shown(t.name) << " " << t.side << "/" << t.channel
             << " " << test::shown(t.rpm_mean) << " " << test::shown(t.rpm_min) << " "
             << test::shown(t.rpm_max) << " " << t.revolutions << ">";
    }
    *out << "}";
}

namespace test {

namespace fs = std::filesystem;

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double INF = std::numeric_limits<double>::infinity();

// One collection per path: a server catalogue needs a SHA-256 to store a
// record at all.
using ::vorna::test::sha256_of;

// Every optional present, the awkward values included: NaN and infinite
// levels, a NaN optional, an empty but present text, an inode above the
// signed range, a local date-time and one with an offset.
inline FileRecord full_record(const QString& path) {
    FileRecord r;
    r.path = path;
    r.state = {123'456'789, 1'710'490'830'123'456'789, 0xFFFF'FFFF'FFFF'FF00};
    r.sha256 = sha256_of(path);
    r.readable = true;
    r.date_time = QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30, 456));
    r.number_of_samples = std::int64_t{1} << 40;
    r.train_type = QStringLiteral("ТЭМ18ДМ");
    r.train_serial = QStringLiteral("0123");
    r.mileage = 123456.5;
    r.working_mode = QStringLiteral("Холостой ход");
    r.load_level = NaN;
    r.technical_condition = QStringLiteral("");
    r.unit_a_date_time =
        QDateTime(QDate(2024, 3, 15), QTime(7, 20, 29, 1), Qt::OffsetFromUTC, 10800);
    r.sides = QStringLiteral("AB");
    r.e_mark = true;
    r.levels = LevelsSettings{QStringLiteral("mm/s"), 10.0, 1000.0, 4096, QStringLiteral("k1")};
    r.sample_rate = 26367.0;
    r.channels = {
        {0, 0, QStringLiteral("A 1"), 1.25, 4.5, 3.6, 3.1, 2.75, QStringLiteral("B")},
        {0, 7, QStringLiteral("A 8"), NaN, NaN, INF, NaN, -0.5, QStringLiteral("")},
        {1, 3, QStringLiteral("B 12"), 0.0, 1e-300, 1e300, 2.0, 7.0, QStringLiteral("D")},
    };
    r.tachometers = {
        {0, QStringLiteral("Коленвал 1"), 0, 6, 750.25, 700.0, 800.5, 312},
        {2, QStringLiteral("Турбина"), -1, -1, std::nullopt, std::nullopt, std::nullopt, 1},
    };
    return r;
}

// Every optional absent: a file that could not be read.
inline FileRecord bare_record(const QString& path) {
    FileRecord r;
    r.path = path;
    r.state = {17, 5, 42};
    r.sha256 = sha256_of(path);
    r.unit_a_date_time_error = QStringLiteral("нет атрибута");
    r.damaged = QStringLiteral("Не удалось открыть файл");
    return r;
}

// NaN equals nothing, itself included: a stand-in that does, where NaN is
// present (an absent optional stays absent).
inline FileRecord comparable(FileRecord r) {
    constexpr double STAND_IN = -123456.789;
    const auto fix = [](double& value) {
        if (std::isnan(value)) {
            value = STAND_IN;
        }
    };
    for (std::optional<double>* value : {&r.mileage, &r.load_level}) {
        if (*value) {
            fix(**value);
        }
    }
    fix(r.sample_rate);
    for (ChannelRecord& c : r.channels) {
        for (double* value : {&c.a_rms, &c.a_peak, &c.crest, &c.kurtosis, &c.v_rms}) {
            fix(*value);
        }
    }
    for (TachometerRecord& t : r.tachometers) {
        for (std::optional<double>* value : {&t.rpm_mean, &t.rpm_min, &t.rpm_max}) {
            if (*value) {
                fix(**value);
            }
        }
    }
    return r;
}

// A folder of its own per test, with the catalogue file in it.
class CatalogTest : public ::testing::Test {
protected:
    fs::path folder() const { return fs::path(dir_.path().toStdString()); }
    fs::path file() const { return folder() / "catalog.sqlite"; }
    std::unique_ptr<SqliteCatalog> open() { return SqliteCatalog::open(file()); }

private:
    QTemporaryDir dir_;
};

using Backend = ::vorna::test::CatalogBackend;

// A catalogue of its own per test on the backend of the parameter: a file in
// a temporary folder, or a fresh database (schema made) on the cluster the
// test binary shares. A cluster that cannot start fails the test.
class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (backend() == Backend::postgresql) {
            cluster_ = &::vorna::test::PgCluster::shared();
            database_ = cluster_->create_database(QStringLiteral("catalog"));
            PgCatalog::init(uri());
        }
    }

    Backend backend() const { return GetParam(); }
    fs::path file() const { return fs::path(dir_.path().toStdString()) / "catalog.sqlite"; }
    QString uri() const { return cluster_->uri(QStringLiteral("postgres"), database_); }

    // A new connection to the test's catalogue; any thread may call it.
    std::unique_ptr<Catalog> open_catalog_for() const {
        if (backend() == Backend::sqlite) {
            return SqliteCatalog::open(file());
        }
        return PgCatalog::open(uri());
    }
    std::unique_ptr<Catalog> open() const { return open_catalog_for(); }

    // The rows of `table` (channels, tachometers: both backends have them),
    // counted outside the catalogue.
    int rows_in(const QString& table) const;

    ::vorna::test::PgCluster* cluster_ = nullptr;
    QString database_;

private:
    QTemporaryDir dir_;
};

// Runs one statement on a connection of the test's own, outside the
// catalogue, and returns the first column of its first row.
inline QVariant raw_query(const fs::path& file, const QString& sql) {
    const QString name = QStringLiteral("catalog-test-raw");
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QString::fromStdString(file.string()));
        EXPECT_TRUE(db.open());
        QSqlQuery query(db);
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        if (query.next()) {
            result = query.value(0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

inline int BackendTest::rows_in(const QString& table) const {
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + table;
    if (backend() == Backend::sqlite) {
        return raw_query(file(), sql).toInt();
    }
    return cluster_->psql(sql, QStringLiteral("postgres"), database_).toInt();
}

}  // namespace test
}  // namespace vorna::catalog
