// What only the server catalogue does: one collection for any number of
// copies of a file, a schema and roles made by init, connection failures that
// keep the password to themselves, monthly partitions, and the series an
// older catalogue gets from its collections.

#include "catalogtestsupport.h"
#include "loopback.h"

#include <vorna/catalog/pgaddress.h>

namespace vorna::catalog::test {
namespace {

using ::vorna::test::PgCluster;

// A fresh database per test on the cluster the binary shares; no schema yet.
class PgCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        cluster_ = &PgCluster::shared();
        database_ = cluster_->create_database(QStringLiteral("pg"));
    }

    QString uri(const QString& user = QStringLiteral("postgres"),
                const QString& password = QString()) const {
        return cluster_->uri(user, database_, password);
    }
    std::unique_ptr<PgCatalog> init_and_open() {
        PgCatalog::init(uri());
        return PgCatalog::open(uri());
    }
    // Runs `sql` as the superuser on the test's database.
    QString sql(const QString& text) const {
        return cluster_->psql(text, QStringLiteral("postgres"), database_);
    }

    PgCluster* cluster_ = nullptr;
    QString database_;
};

FileRecord dated(const QString& path, const QDate& date) {
    FileRecord r = full_record(path);
    r.date_time = QDateTime(date, QTime(8, 30));
    return r;
}

TEST_F(PgCatalogTest, CopiesOfOneFileAreOneCollection) {
    auto catalog = init_and_open();
    const FileRecord first = full_record(QStringLiteral("/depot/a/ТЭМ18-0123.h5"));
    catalog->put(first);
    catalog->put(first);  // the same file again

    FileRecord copy = first;  // the same bytes under another path
    copy.path = QStringLiteral("/depot/b/copy.h5");
    copy.state.inode = 7;
    catalog->put(copy);

    const FileState third_state{first.state.size, 99, 8};
    EXPECT_TRUE(catalog->add_path(*first.sha256, QStringLiteral("/depot/c/third.h5"), third_state));
    EXPECT_FALSE(catalog->add_path(sha256_of(QStringLiteral("never put")),
                                   QStringLiteral("/depot/c/other.h5"), third_state));

    EXPECT_EQ(catalog->count(), 1);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM channels")).toInt(),
              static_cast<int>(first.channels.size()));
    for (const FileRecord& expected : {first, copy, [&] {
                                           FileRecord third = first;
                                           third.path = QStringLiteral("/depot/c/third.h5");
                                           third.state = third_state;
                                           return third;
                                       }()}) {
        SCOPED_TRACE(expected.path.toStdString());
        const std::optional<FileRecord> found = catalog->find(expected.path);
        ASSERT_TRUE(found);
        EXPECT_EQ(comparable(*found), comparable(expected));
    }
    EXPECT_FALSE(catalog->find(QStringLiteral("/depot/c/other.h5")));
    EXPECT_EQ(catalog->states().size(), 3u);

    // Trends show the collection once, as the file it was first seen as.
    const std::vector<CollectionRecord> collections = catalog->collections(std::nullopt);
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].path, first.path);

    // The collection goes with the last path that names it.
    catalog->remove({copy.path, QStringLiteral("/depot/c/third.h5")});
    EXPECT_EQ(catalog->count(), 1);
    catalog->remove({first.path});
    EXPECT_EQ(catalog->count(), 0);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM channels")).toInt(), 0);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM tachometers")).toInt(), 0);

    // Without the bytes' hash a server catalogue cannot know the collection.
    FileRecord unhashed = full_record(QStringLiteral("/depot/unhashed.h5"));
    unhashed.sha256.reset();
    EXPECT_THROW(catalog->put(unhashed), CatalogError);
    EXPECT_EQ(catalog->count(), 0);
}

TEST_F(PgCatalogTest, InitTwiceChangesNothingAndMakesRolesThatMayOnlyWhatTheyAre) {
    const PgInitReport made = PgCatalog::init(uri());
    EXPECT_EQ(made.from_version, 0);
    EXPECT_GT(made.to_version, 0);
    const FileRecord record = full_record(QStringLiteral("/depot/a.h5"));
    PgCatalog::open(uri())->put(record);

    const QString objects = QStringLiteral(
        "SELECT string_agg(relname || ':' || relkind::text, ',' ORDER BY relname) FROM pg_class"
        " WHERE relnamespace = 'public'::regnamespace");
    // Partitions made since are the tables' owner's; what a role may do is
    // granted on the tables it names.
    const QString grants = QStringLiteral(
        "SELECT string_agg(relname || ':' || coalesce(relacl::text, ''), ',' ORDER BY relname)"
        " FROM pg_class WHERE relnamespace = 'public'::regnamespace AND NOT relispartition");
    const QString objects_before = sql(objects);
    const QString grants_before = sql(grants);

    const PgInitReport again = PgCatalog::init(uri());
    EXPECT_EQ(again.from_version, made.to_version);
    EXPECT_EQ(again.to_version, made.to_version);
    EXPECT_FALSE(again.roles_created);
    EXPECT_EQ(sql(objects), objects_before);
    EXPECT_EQ(sql(grants), grants_before);
    EXPECT_EQ(PgCatalog::open(uri())->count(), 1);

    EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(rolname, ',' ORDER BY rolname) FROM pg_roles"
                                 " WHERE rolname IN ('vorna_ingest', 'vorna_reader')")),
              QStringLiteral("vorna_ingest,vorna_reader"));
    sql(
        QStringLiteral("ALTER ROLE vorna_reader PASSWORD 'reader-secret';"
                       "ALTER ROLE vorna_ingest PASSWORD 'ingest-secret'"));

    // The reader reads, in SQL and through the catalogue, and writes nothing.
    const auto as_reader = [&](const QString& text) {
        return cluster_->psql(text, QStringLiteral("vorna_reader"), database_,
                              QStringLiteral("reader-secret"));
    };
    EXPECT_EQ(as_reader(QStringLiteral("SELECT count(*) FROM collections")), QStringLiteral("1"));
    for (const QString& write :
         {QStringLiteral("INSERT INTO collections (id, taken, readable, unit_a_date_time_error,"
                         " sides, e_mark) SELECT id, taken, true, '', '', false"
                         " FROM collection_keys"),
          QStringLiteral("UPDATE collections SET damaged = 'x'"),
          QStringLiteral("DELETE FROM collection_keys")}) {
        SCOPED_TRACE(write.toStdString());
        try {
            as_reader(write);
            ADD_FAILURE() << "the reader could write";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("permission denied"), std::string::npos)
                << e.what();
        }
    }
    auto reader =
        PgCatalog::open(uri(QStringLiteral("vorna_reader"), QStringLiteral("reader-secret")));
    const std::optional<FileRecord> found = reader->find(record.path);
    ASSERT_TRUE(found);
    EXPECT_EQ(comparable(*found), comparable(record));
    EXPECT_THROW(reader->put(full_record(QStringLiteral("/depot/b.h5"))), CatalogError);
    EXPECT_THROW(reader->remove({record.path}), CatalogError);
    EXPECT_EQ(sql(QStringLiteral("SELECT count(*) FROM collection_keys")), QStringLiteral("1"));

    // The ingester writes, a month without a partition yet included.
    auto ingest =
        PgCatalog::open(uri(QStringLiteral("vorna_ingest"), QStringLiteral("ingest-secret")));
    const FileRecord later = dated(QStringLiteral("/depot/later.h5"), QDate(2027, 11, 3));
    ingest->put(later);
    ingest->remove({record.path});
    EXPECT_EQ(comparable(*reader->find(later.path)), comparable(later));
    EXPECT_EQ(reader->count(), 1);
}

TEST_F(PgCatalogTest, AFailedConnectionSaysWhyAndNeverShowsThePassword) {
    PgCatalog::init(uri());
    sql(QStringLiteral("ALTER ROLE vorna_reader PASSWORD 'reader-secret'"));
    const QString SECRET = QStringLiteral("Wr0ng-S3cret");
    const QString unused = cluster_->create_database(QStringLiteral("empty"));
    struct Case {
        const char* name;
        QString uri;
        QString reason;  // libpq's or the catalogue's words
    };
    const std::vector<Case> cases = {
        {"wrong password", uri(QStringLiteral("vorna_reader"), SECRET),
         QStringLiteral("password authentication failed")},
        {"unknown role", uri(QStringLiteral("nobody_here"), SECRET),
         QStringLiteral("password authentication failed")},
        {"unknown database",
         cluster_->uri(QStringLiteral("postgres"), QStringLiteral("no_such_db"), SECRET),
         QStringLiteral("does not exist")},
        {"no catalogue in the database", cluster_->uri(QStringLiteral("postgres"), unused, SECRET),
         QStringLiteral("--init")},
        {"nothing listens on the port",
         QStringLiteral("postgresql://postgres:%1@127.0.0.1:%2/vorna")
             .arg(SECRET)
             .arg(::vorna::test_support::refused_port()),
         QStringLiteral("refused")},
        {"no server at the socket folder",
         QStringLiteral("postgresql://postgres:%1@/vorna?host=%2/no-such-folder")
             .arg(SECRET, cluster_->socket_dir()),
         QStringLiteral("No such file or directory")},
        {"password as a parameter",
         QStringLiteral("postgresql://vorna_reader@/%1?host=%2&password=%3")
             .arg(database_, cluster_->socket_dir(), SECRET),
         QStringLiteral("password authentication failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            PgCatalog::open(c.uri);
            ADD_FAILURE() << "opened";
        } catch (const CatalogError& e) {
            const QString what = QString::fromUtf8(e.what());
            EXPECT_TRUE(what.contains(c.reason)) << e.what();
            EXPECT_FALSE(what.contains(SECRET)) << e.what();
        }
    }
}

TEST(PgAddress, PasswordsAreMaskedWhereverTheyAre) {
    const std::pair<const char*, const char*> cases[] = {
        {"postgresql://vorna:s3cret@depot.example:5432/fleet",
         "postgresql://vorna:***@depot.example:5432/fleet"},
        {"postgres://vorna:p%40ss@10.0.0.5/fleet", "postgres://vorna:***@10.0.0.5/fleet"},
        {"postgresql://vorna:a:b:c@host/fleet", "postgresql://vorna:***@host/fleet"},
        {"postgresql://:only-secret@host/fleet", "postgresql://:***@host/fleet"},
        {"postgresql://vorna:s3cret@/fleet?host=/run/postgresql",
         "postgresql://vorna:***@/fleet?host=/run/postgresql"},
        {"postgresql://vorna:s3cret@h1:5432,h2:5433/fleet",
         "postgresql://vorna:***@h1:5432,h2:5433/fleet"},
        {"postgresql://host/fleet?password=s3cret&sslmode=require",
         "postgresql://host/fleet?password=***&sslmode=require"},
        {"postgresql://host/fleet?sslmode=require&password=s3cret",
         "postgresql://host/fleet?sslmode=require&password=***"},
        {"postgresql://u:one@host/fleet?password=two",
         "postgresql://u:***@host/fleet?password=***"},
        // Nothing to mask.
        {"postgresql://vorna@host:5432/fleet", "postgresql://vorna@host:5432/fleet"},
        {"postgresql://host/fleet?sslmode=require", "postgresql://host/fleet?sslmode=require"},
        {"postgresql:///fleet", "postgresql:///fleet"},
    };
    for (const auto& [uri, masked] : cases) {
        EXPECT_EQ(masked_address(QString::fromUtf8(uri)), QString::fromUtf8(masked)) << uri;
    }
    for (const char* server : {"postgresql://host/db", "postgres://host/db"}) {
        EXPECT_TRUE(is_server_address(QString::fromUtf8(server))) << server;
    }
    for (const char* other : {"", "/var/lib/vorna/catalog.sqlite", "catalog.sqlite",
                              "http://host/db", "postgresql:/host"}) {
        EXPECT_FALSE(is_server_address(QString::fromUtf8(other))) << other;
    }
}

TEST_F(PgCatalogTest, CollectionsAndChannelRowsLandInTheirMonthsPartitions) {
    auto catalog = init_and_open();
    catalog->put(dated(QStringLiteral("/depot/march-1.h5"), QDate(2024, 3, 1)));
    catalog->put(dated(QStringLiteral("/depot/march-31.h5"), QDate(2024, 3, 31)));
    FileRecord moving = dated(QStringLiteral("/depot/moving.h5"), QDate(2024, 3, 15));
    catalog->put(moving);
    catalog->put(dated(QStringLiteral("/depot/january.h5"), QDate(2026, 1, 5)));
    catalog->put(bare_record(QStringLiteral("/depot/undated.h5")));
    // Read again with another date-time: its rows move to that month.
    moving.date_time = QDateTime(QDate(2026, 1, 20), QTime(0, 0));
    catalog->put(moving);

    // Each partition with its bounds and the rows in it, per table.
    const auto placed = [&](const QString& table) {
        return sql(QStringLiteral("SELECT p.relname, pg_get_expr(p.relpartbound, p.oid),"
                                  " count(x.*) FROM pg_inherits i"
                                  " JOIN pg_class p ON p.oid = i.inhrelid"
                                  " LEFT JOIN %1 x ON x.tableoid = p.oid"
                                  " WHERE i.inhparent = '%1'::regclass"
                                  " GROUP BY p.relname, p.relpartbound, p.oid ORDER BY 2")
                       .arg(table))
            .split(u'\n');
    };
    const auto check = [](const QStringList& rows, const QString& table,
                          const std::vector<std::tuple<QString, QString, int>>& months) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(months.size() + 1))
            << rows.join(u'\n').toStdString();
        // The default partition holds what has no date-time.
        EXPECT_EQ(rows[0].section(u'|', 1),
                  QStringLiteral("DEFAULT|%1").arg(table == QLatin1String("channels") ? 0 : 1));
        for (std::size_t i = 0; i < months.size(); ++i) {
            const auto& [from, to, count] = months[i];
            const QStringList row = rows[static_cast<qsizetype>(i + 1)].split(u'|');
            ASSERT_EQ(row.size(), 3) << rows[static_cast<qsizetype>(i + 1)].toStdString();
            EXPECT_TRUE(row[0].startsWith(table + u'_') && row[0].contains(from.left(4)) &&
                        row[0].contains(from.mid(5, 2)))
                << "not named after its month: " << row[0].toStdString();
            EXPECT_EQ(
                row[1],
                QStringLiteral("FOR VALUES FROM ('%1 00:00:00') TO ('%2 00:00:00')").arg(from, to));
            EXPECT_EQ(row[2].toInt(), count) << row[0].toStdString();
        }
    };
    const int per_record = static_cast<int>(full_record({}).channels.size());
    check(placed(QStringLiteral("collections")), QStringLiteral("collections"),
          {{QStringLiteral("2024-03-01"), QStringLiteral("2024-04-01"), 2},
           {QStringLiteral("2026-01-01"), QStringLiteral("2026-02-01"), 2}});
    check(placed(QStringLiteral("channels")), QStringLiteral("channels"),
          {{QStringLiteral("2024-03-01"), QStringLiteral("2024-04-01"), 2 * per_record},
           {QStringLiteral("2026-01-01"), QStringLiteral("2026-02-01"), 2 * per_record}});

    EXPECT_EQ(comparable(*catalog->find(moving.path)), comparable(moving));
    EXPECT_EQ(catalog->count(), 5);
}

// A catalogue made before the series table gets it from the collections
// already there when init brings it up to date: the same rows as put writes.
TEST_F(PgCatalogTest, AnOlderCatalogueGetsItsSeriesFromItsCollections) {
    auto catalog = init_and_open();
    FileRecord idle = dated(QStringLiteral("/depot/idle.h5"), QDate(2024, 3, 1));
    idle.load_level = 0.0;
    catalog->put(idle);
    catalog->put(dated(QStringLiteral("/depot/nan-load.h5"), QDate(2024, 4, 2)));
    FileRecord other = dated(QStringLiteral("/depot/other.h5"), QDate(2026, 1, 5));
    other.working_mode.reset();
    catalog->put(other);
    catalog->put(bare_record(QStringLiteral("/depot/damaged.h5")));
    catalog.reset();

    // By what a value is, not by the ids a series got.
    const QString values = QStringLiteral(
        "SELECT s.train_type, s.train_serial, s.tachometer, s.name, s.working_mode, s.load_level,"
        " p.taken, k.first_path, p.position, p.a_rms, p.a_peak, p.crest, p.kurtosis, p.v_rms,"
        " p.rpm_mean FROM series_points p JOIN series s ON s.id = p.series"
        " JOIN collection_keys k ON k.id = p.collection_id ORDER BY 8, 3, 9");
    const QString put_wrote = sql(values);
    // Three sound collections, three channels and two tachometers each.
    ASSERT_EQ(put_wrote.split(u'\n').size(), 3 * 5) << put_wrote.toStdString();

    sql(
        QStringLiteral("DROP TABLE series_points; DROP TABLE series;"
                       " UPDATE vorna_schema SET version = 1"));
    EXPECT_THROW(PgCatalog::open(uri()), CatalogError);
    const PgInitReport report = PgCatalog::init(uri());
    EXPECT_EQ(report.from_version, 1);
    EXPECT_EQ(sql(values), put_wrote);
    EXPECT_EQ(PgCatalog::open(uri())->count(), 4);
}

// The server going away in the middle of work is an error the caller can
// retry, never a lost record; once it is back a new connection sees
// everything that was committed.
TEST_F(PgCatalogTest, AServerThatStopsIsUnreachableAndAfterARestartNothingIsLost) {
    auto catalog = init_and_open();
    const FileRecord before = full_record(QStringLiteral("/depot/before.h5"));
    catalog->put(before);

    cluster_->stop();
    EXPECT_THROW(catalog->put(full_record(QStringLiteral("/depot/during.h5"))), CatalogUnreachable);
    EXPECT_THROW(PgCatalog::open(uri()), CatalogUnreachable);
    cluster_->start();

    auto again = PgCatalog::open(uri());
    EXPECT_EQ(comparable(*again->find(before.path)), comparable(before));
    EXPECT_FALSE(again->find(QStringLiteral("/depot/during.h5")));
    again->put(full_record(QStringLiteral("/depot/after.h5")));
    EXPECT_EQ(again->count(), 2);
}

}  // namespace
}  // namespace vorna::catalog::test
