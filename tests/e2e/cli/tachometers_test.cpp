// vorna-cli tachometers: live speeds as "{index} {value}" lines.

#include "clitestsupport.h"

#include <vorna/common/numbertext.h>

#include <QRegularExpression>

namespace vorna::cli::test {
namespace {

// Runs the tachometers command twice: once against a board and once against a port that refuses
// connections. Standard output is read as lines of a tachometer index from 0 to 3 and its value.
// The first test checks the four starting zeros and that every later value is the crank speed, in
// whole blocks of 20; the second checks that a failed connection ends with code 1 after the zeros.
class Tachometers : public CliTest {};

TEST_F(Tachometers, PrintsEveryValueAndStopsAtTheEndOfABlock) {
    write_config(start_board(0), std::nullopt);

    const CliRun result =
        run({QStringLiteral("tachometers"), QStringLiteral("--seconds"), QStringLiteral("2")});

    ASSERT_TRUE(result.finished);
    ASSERT_EQ(result.exit_code, 0) << result.err.toStdString();
    const QStringList lines = result.out_lines();
    // An index from 0 to 3, one space, then a value with no spaces in it.
    const QRegularExpression value_line(QStringLiteral(R"(^[0-3] \S+$)"));
    for (const QString& line : lines) {
        EXPECT_TRUE(value_line.match(line).hasMatch()) << line.toStdString();
    }
    // Monitoring starts from four zeros.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{QStringLiteral("0 0.0"), QStringLiteral("1 0.0"),
                                            QStringLiteral("2 0.0"), QStringLiteral("3 0.0")}));
    // Markers every 1582 samples at 1000 rpm: 60 / (1582 / 26367) per value,
    // 20 values per block, and only whole blocks.
    const QString crank =
        QStringLiteral("0 ") + QString::fromStdString(number_text(60.0 / (1582.0 / 26367)));
    // Worked: 60 * 26367 / 1582 = 1000.0126..., so the text from number_text begins with 1000.01.
    // Every line after the zeros must equal this index-0 line.
    EXPECT_TRUE(crank.startsWith(QStringLiteral("0 1000.01")));
    const QStringList values = lines.mid(4);
    EXPECT_GE(values.size(), 20);
    EXPECT_EQ(values.size() % 20, 0);
    EXPECT_EQ(values.count(crank), values.size());
}

TEST_F(Tachometers, ABoardThatCannotBeReachedEndsWithOne) {
    write_config(refused_port(), std::nullopt);

    const CliRun result =
        run({QStringLiteral("tachometers"), QStringLiteral("--seconds"), QStringLiteral("1")});

    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 1);
    // Only the zeros of the start.
    EXPECT_EQ(result.out_lines().size(), 4);
    EXPECT_TRUE(result.err.contains(QStringLiteral("Не удалось подключиться к платам")));
}

}  // namespace
}  // namespace vorna::cli::test
