/*
 * Tests LogManager, which reads log.txt from the working directory on each call. getLogText
 * returns the whole text with CR LF and lone CR turned into LF. getLogModel builds a fresh
 * three-column table from the file: the third column holds each line with its newline, and the
 * first two hold empty strings. Each call replaces the previous model, which is parented to the
 * manager and deleted through the event loop.
 */
#include <vorna/qmlmanagers/logmanager.h>
#include <vorna/qmlmanagers/logtablemodel.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Lets GoogleTest print a QString in failure messages as quoted UTF-8 text; it sits in the global
// namespace so argument-dependent lookup finds it for QString.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vorna::managers {
namespace {

// "log.txt" is read from the working directory: each test gets its own.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Keeps the old working directory so TearDown can restore it, then moves into the test's
        // own directory, because the manager reads the relative path log.txt.
        previous_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    }
    void TearDown() override {
        QDir::setCurrent(previous_);
        // Runs pending deleteLater requests, so models replaced during the test are destroyed
        // while the manager that parents them still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Writes straight into the test's directory, which is the current directory while the test
    // runs.
    void write_log(const QByteArray& bytes) const {
        QFile file(dir_.filePath(QStringLiteral("log.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Collects the third column while checking that the first two are empty strings on every row.
    static QStringList messages(const QAbstractTableModel& model) {
        QStringList column;
        for (int row = 0; row < model.rowCount(); ++row) {
            // Even a line with a bracketed time and an (INFO) tag leaves the time and type columns
            // empty; the whole line goes to the message column.
            EXPECT_EQ(model.data(model.index(row, 0)), QVariant(QString()));
            EXPECT_EQ(model.data(model.index(row, 1)), QVariant(QString()));
            column << model.data(model.index(row, 2)).toString();
        }
        return column;
    }

    LogManager manager;

private:
    QTemporaryDir dir_;
    QString previous_;
};

TEST_F(Log, AMissingOrEmptyFileGivesNoTextAndNoRows) {
    EXPECT_EQ(manager.getLogText(), QString());
    QAbstractTableModel* model = manager.getLogModel();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->columnCount(), 3);

    // An empty file behaves like a missing one: no text and no rows.
    write_log("");
    EXPECT_EQ(manager.getLogText(), QString());
    EXPECT_EQ(manager.getLogModel()->rowCount(), 0);
}

TEST_F(Log, EveryLineIsOneWholeRowWithItsLineEndAsNewline) {
    // One CR LF, one lone CR and no final newline give three rows, the last one without a newline.
    write_log("[10:01:02] (INFO) [A] Подключение успешно\r\nвторая\rтретья");
    EXPECT_EQ(manager.getLogText(),
              QStringLiteral("[10:01:02] (INFO) [A] Подключение успешно\nвторая\nтретья"));

    const QAbstractTableModel* model = manager.getLogModel();
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(messages(*model),
              (QStringList{"[10:01:02] (INFO) [A] Подключение успешно\n", "вторая\n", "третья"}));

    // Read anew on every call.
    write_log("a\n\nb\n");
    // The blank line in the middle becomes a row of its own holding just a newline.
    EXPECT_EQ(messages(*manager.getLogModel()), (QStringList{"a\n", "\n", "b\n"}));
}

TEST_F(Log, TheModelAnswersOnlyDisplayRequestsItHasValuesFor) {
    write_log("строка\n");
    const QAbstractTableModel* model = manager.getLogModel();
    const QStringList titles{"Время", "Тип", "Сообщение"};
    for (int section = 0; section < 3; ++section) {
        EXPECT_EQ(model->headerData(section, Qt::Horizontal, Qt::DisplayRole),
                  QVariant(titles[section]));
    }
    // Headers answer only horizontal display requests for sections 0 to 2; any other orientation,
    // role or section gives an invalid QVariant.
    EXPECT_FALSE(model->headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::EditRole).isValid());
    EXPECT_FALSE(model->headerData(3, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());

    EXPECT_EQ(model->data(model->index(0, 2)), QVariant(QStringLiteral("строка\n")));
    EXPECT_FALSE(model->data(model->index(0, 2), Qt::EditRole).isValid());
    // The file has a single row, so row 1 is out of range.
    EXPECT_FALSE(model->data(model->index(1, 0)).isValid());  // no such row
    EXPECT_FALSE(model->data(QModelIndex()).isValid());
    // The counts do not depend on the parent index.
    EXPECT_EQ(model->rowCount(model->index(0, 0)), 1);
    EXPECT_EQ(model->columnCount(model->index(0, 0)), 3);
}

TEST_F(Log, ANewModelReplacesThePreviousOneWhichTheEventLoopDeletes) {
    write_log("x\n");
    // Two calls return two distinct objects; the first is parented to the manager.
    QPointer<QAbstractTableModel> first = manager.getLogModel();
    QPointer<QAbstractTableModel> second = manager.getLogModel();
    ASSERT_NE(first, second);
    EXPECT_EQ(first->parent(), &manager);
    // Still there until control returns to the event loop.
    EXPECT_FALSE(first.isNull());

    // Processing the DeferredDelete events destroys the first model, which nulls its QPointer,
    // while the second stays alive.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->rowCount(), 1);
}

}  // namespace
}  // namespace vorna::managers
