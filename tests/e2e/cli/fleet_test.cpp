// vorna-cli fleet over files the project's writer made: locomotives whose
// A 3 ends in alarm, in warning, or stays normal come out worst first with
// their counts and latest collection, and a train named with quotes and SQL
// comes out as it was written; on either catalogue.

#include "velocitycli.h"

#include <QJsonArray>

namespace vorna::cli::test {
namespace {

const QString QUOTED_TYPE = QStringLiteral("ТЭ'10\"");
const QString QUOTED_SERIAL = QStringLiteral("1'); DROP TABLE files;--");

// A baseline of mean 2.0 and sample sigma 0.381 mm/s (warning at 3.14, alarm
// above 11), then `after`.
std::vector<double> with_baseline(std::initializer_list<double> after) {
    std::vector<double> out{1.5, 2.5, 2.0, 1.8, 2.2};
    out.insert(out.end(), after);
    return out;
}

struct Train {
    QString type;
    QString serial;
    std::vector<double> a3;  // RMS velocity of each collection on A 3, mm/s
    bool mileage = true;
};

class Fleet : public VelocityCliTest {
protected:
    void SetUp() override {
        VelocityCliTest::SetUp();
        const Train trains[] = {
            {QStringLiteral("ЧМЭ3"), QStringLiteral("5521"), with_baseline({2.1}), false},
            {QUOTED_TYPE, QUOTED_SERIAL, with_baseline({})},
            {QStringLiteral("2ТЭ116"), QStringLiteral("0457"), with_baseline({3.6, 3.8})},
            {QStringLiteral("ТЭ10М"), QStringLiteral("0042"), with_baseline({5.0, 12.0, 12.5})},
        };
        for (std::size_t t = 0; t < std::size(trains); ++t) {
            for (std::size_t i = 0; i < trains[t].a3.size(); ++i) {
                write_file(t, i, trains[t]);
            }
        }
        catalogue_new_files();
    }

    // Collection `i` of train `t`: every ten days from 5 January 2026, at
    // an hour of its own, 500 km apart.
    static QDateTime time_of(std::size_t t, std::size_t i) {
        return QDateTime(QDate(2026, 1, 5).addDays(10 * static_cast<qint64>(i)),
                         QTime(8 + static_cast<int>(t), 30, 15));
    }
    static double mileage_of(std::size_t t, std::size_t i) {
        return 100000.0 * static_cast<double>(t + 1) + 500.0 * static_cast<double>(i);
    }

    void write_file(std::size_t t, std::size_t i, const Train& train) {
        const QDateTime time = time_of(t, i);
        VelocityCliTest::write_file({QStringLiteral("train%1_%2.h5")
                                         .arg(t)
                                         .arg(time.toString(QStringLiteral("yyyyMMdd_HHmmss"))),
                                     time, train.type, train.serial,
                                     train.mileage ? std::optional(mileage_of(t, i)) : std::nullopt,
                                     QStringLiteral("Номинальный режим"), 100.0, train.a3[i]});
    }

    QJsonArray fleet(const QStringList& extra = {}) {
        const CliRun result = cli(QStringList{QStringLiteral("fleet")} << extra);
        EXPECT_EQ(result.exit_code, 0) << result.err.toStdString();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
        EXPECT_TRUE(document.isArray()) << result.out.toStdString();
        return document.array();
    }

    static QStringList trains(const QJsonArray& rows) {
        QStringList out;
        for (const QJsonValue& row : rows) {
            out.append(row.toObject().value(QStringLiteral("train")).toString());
        }
        return out;
    }
};

TEST_P(Fleet, ListsTheFleetWorstFirstWithItsLatestCollections) {
    const QJsonArray rows = fleet();
    const QString quoted = QUOTED_TYPE + u' ' + QUOTED_SERIAL;
    // Both normal ones by their text: "Т" comes before "Ч".
    ASSERT_EQ(trains(rows),
              (QStringList{QStringLiteral("ТЭ10М 0042"), QStringLiteral("2ТЭ116 0457"), quoted,
                           QStringLiteral("ЧМЭ3 5521")}));
    struct Expected {
        std::size_t train;  // index in SetUp's list
        int collections;
        const char* state;
        int warnings;
        int alarms;
    };
    const Expected expected[] = {
        {3, 8, "Тревога", 0, 1},
        {2, 7, "Предупреждение", 1, 0},
        {1, 5, "Норма", 0, 0},
        {0, 6, "Норма", 0, 0},
    };
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonObject row = rows[r].toObject();
        const Expected& e = expected[r];
        SCOPED_TRACE(row.value(QStringLiteral("train")).toString().toStdString());
        EXPECT_EQ(row.value(QStringLiteral("collections")).toInt(), e.collections);
        EXPECT_EQ(row.value(QStringLiteral("state")).toString(), QString::fromUtf8(e.state));
        EXPECT_EQ(row.value(QStringLiteral("warnings")).toInt(), e.warnings);
        EXPECT_EQ(row.value(QStringLiteral("alarms")).toInt(), e.alarms);
        const auto last = static_cast<std::size_t>(e.collections - 1);
        EXPECT_EQ(row.value(QStringLiteral("last_date_time")).toString(),
                  time_of(e.train, last).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        if (e.train == 0) {
            EXPECT_TRUE(row.value(QStringLiteral("last_mileage")).isNull());
        } else {
            EXPECT_DOUBLE_EQ(row.value(QStringLiteral("last_mileage")).toDouble(),
                             mileage_of(e.train, last));
        }
    }
    // Every field of a row, in order.
    EXPECT_EQ(rows[0].toObject().keys().size(), 7);

    // The type as written picks its locomotive alone; a type not in the
    // catalogue gives an empty list.
    EXPECT_EQ(trains(fleet({QStringLiteral("--type"), QUOTED_TYPE})), QStringList{quoted});
    EXPECT_EQ(trains(fleet({QStringLiteral("--type"), QStringLiteral("ЧМЭ3")})),
              QStringList{QStringLiteral("ЧМЭ3 5521")});
    EXPECT_TRUE(fleet({QStringLiteral("--type"), QStringLiteral("ТЭМ2")}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(, Fleet, vorna::test::BOTH_CATALOGS, vorna::test::catalog_name);

using FleetUsage = CliTest;

TEST_F(FleetUsage, WrongOptionsAreUsageErrors) {
    for (const QStringList& args :
         {QStringList{QStringLiteral("fleet"), QStringLiteral("--type")},
          QStringList{QStringLiteral("fleet"), QStringLiteral("--type"), QStringLiteral(" ")},
          QStringList{QStringLiteral("fleet"), QStringLiteral("--metric"),
                      QStringLiteral("v_rms")}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.exit_code, 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.contains(QStringLiteral("fleet"))) << result.err.toStdString();
    }
}

}  // namespace
}  // namespace vorna::cli::test
