/*
 * Tests how DataManager fills its table model from the data folder and shows it through the proxy.
 * Each test writes measurement files, calls populateTable, then reads cells, roles and headers of
 * the source model, or the names and columns in view order. The covered behaviour includes sorting
 * by column with the order flipping on a repeated column, and combined date and locomotive filters
 * chosen by list index. It also checks that a refill keeps the sort, clears the filters and lists
 * only top-level lowercase .h5 files.
 */
#include "datatestsupport.h"

#include <QSignalSpy>

#include <algorithm>
#include <map>

namespace vorna::managers::test {
namespace {

using datatable::TableModel;

// Returns a sorted copy so views can be compared regardless of order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList texts(const QVariantList& list) {
    QStringList result;
    for (const QVariant& value : list) {
        result << value.toString();
    }
    return result;
}

class TableTest : public DataManagerTest {
protected:
    // The display texts of the source row of `name`.
    QStringList row_texts(const QString& name) const {
        // Searches the source model, not the proxy, matching the FileInfo name stored under
        // UserRole in column 0; returns an empty list if no row matches.
        const TableModel& model = manager.table_model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.data(model.index(row, 0), Qt::UserRole).value<datatable::FileInfo>().name ==
                name) {
                QStringList result;
                for (int column = 0; column < model.columnCount(); ++column) {
                    result << model.data(model.index(row, column)).toString();
                }
                return result;
            }
        }
        return {};
    }
};

TEST_F(TableTest, EmptyOrMissingDataFolderGivesNoRowsAndOnlyNoFilterEntries) {
    // Both cases run on the same fixture; the folder is removed only in the second pass.
    for (const bool remove_folder : {false, true}) {
        SCOPED_TRACE(remove_folder ? "missing folder" : "empty folder");
        if (remove_folder) {
            std::filesystem::remove_all(data_dir);
        }
        // Created in each pass so each count covers only that pass's fill.
        QSignalSpy errors(&manager, &DataManager::fileOpenError);
        manager.populateTable();
        EXPECT_EQ(manager.proxy().rowCount(), 0);
        EXPECT_EQ(texts(manager.dateFilterList()), QStringList{"Нет"});
        EXPECT_EQ(texts(manager.typeSerialFilterList()), QStringList{"Нет"});
        EXPECT_EQ(errors.count(), 0);
    }
}

TEST_F(TableTest, RowsShowAttributesAndAbsentValues) {
    write_file("full.h5",
               measurement("2024-03-05T14:07:33", "ТЭ10", "1234", 123456.0, 750.5, "Норма"));
    // A default Measurement leaves every attribute unset.
    write_file("bare.h5", Measurement{});
    manager.populateTable();

    const TableModel& model = manager.table_model();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 6);
    QStringList headings;
    for (int column = 0; column < 6; ++column) {
        headings << model.headerData(column, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headings, (QStringList{"Дата/Время", "Локомотив", "Серийный\nномер", "Пробег (км)",
                                     "Нагрузка", "Обороты"}));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());

    // The date-time is split over two lines and mileage shows one decimal.
    EXPECT_EQ(row_texts("full.h5"), (QStringList{"05.03.2024\n14:07:33", "ТЭ10", "1234", "123456.0",
                                                 "Холостой", "750.5"}));
    EXPECT_EQ(row_texts("bare.h5"), QStringList(6, "Отсутствует"));

    // Absent values have no sort value; the path is there in every column.
    for (int row = 0; row < 2; ++row) {
        const auto info =
            model.data(model.index(row, 0), Qt::UserRole).value<datatable::FileInfo>();
        for (int column = 0; column < 6; ++column) {
            const QModelIndex index = model.index(row, column);
            // Only full.h5 has values, so a sort value exists in every column for it and in none
            // for bare.h5.
            EXPECT_EQ(model.data(index, TableModel::SORT_ROLE).isValid(), info.name == "full.h5");
            EXPECT_EQ(model.data(index, TableModel::PATH_ROLE).toString(), info.path);
            // A role past those the model answers yields an invalid value.
            EXPECT_FALSE(model.data(index, Qt::UserRole + 3).isValid());
        }
    }
    // An invalid index gives no path from the model or from the proxy.
    EXPECT_FALSE(model.getPath(QModelIndex()).isValid());
    EXPECT_FALSE(manager.proxy().getPath(QModelIndex()).isValid());
}

TEST_F(TableTest, SortingReversesTheSameColumnAndStartsANewOneDescending) {
    auto file = [](const char* iso, std::optional<QString> type, QString serial,
                   std::optional<double> mileage) {
        Measurement m;
        m.date_time = at(iso);
        m.train_type = std::move(type);
        m.train_serial = std::move(serial);
        m.mileage = mileage;
        return m;
    };
    write_file("a.h5", file("2024-03-05T09:00:00", "ТЭ10", "1", 300.0));
    write_file("b.h5", file("2024-03-07T09:00:00", "2ТЭ116", "2", 100.0));
    write_file("c.h5", file("2024-03-04T09:00:00", std::nullopt, "7", std::nullopt));
    write_file("d.h5", file("2024-03-06T09:00:00", "ЧМЭ3", "3", 200.0));
    manager.populateTable();

    EXPECT_EQ(manager.property("sortColumn").toInt(), 0);
    EXPECT_EQ(manager.property("sortOrder").toString(), "descending");
    // By default rows sort by date-time, latest first: b on 7 March down to c on 4 March.
    EXPECT_EQ(names_in_view(), (QStringList{"b.h5", "d.h5", "a.h5", "c.h5"}));

    manager.sort(3);
    EXPECT_EQ(manager.sortOrder(), "descending");
    // The missing mileage ranks above every value: first when descending, last when ascending.
    EXPECT_EQ(column(3), (QStringList{"Отсутствует", "300.0", "200.0", "100.0"}));
    manager.sort(3);
    EXPECT_EQ(manager.sortColumn(), 3);
    EXPECT_EQ(manager.sortOrder(), "ascending");
    EXPECT_EQ(column(3), (QStringList{"100.0", "200.0", "300.0", "Отсутствует"}));

    // Case-sensitive character order: digits before Cyrillic letters.
    manager.sort(1);
    EXPECT_EQ(manager.sortColumn(), 1);
    EXPECT_EQ(manager.sortOrder(), "descending");
    // 2ТЭ116 starts with a digit, which orders before Cyrillic, so it comes last when descending.
    EXPECT_EQ(column(1), (QStringList{"Отсутствует", "ЧМЭ3", "ТЭ10", "2ТЭ116"}));

    // The row without a train type still sorts by its number.
    manager.sort(2);
    // A new column again starts descending; c, with no type, leads with serial 7.
    EXPECT_EQ(column(2), (QStringList{"7", "3", "2", "1"}));
}

TEST_F(TableTest, SortingSurvivesRefill) {
    for (const auto& [name, mileage] : {std::pair{"a.h5", 300.0}, {"b.h5", 100.0}}) {
        Measurement m;
        m.mileage = mileage;
        write_file(name, m);
    }
    manager.populateTable();
    manager.sort(3);
    manager.sort(3);

    Measurement m;
    m.mileage = 150.0;
    write_file("c.h5", m);
    manager.populateTable();
    // The refill keeps ascending mileage and puts the new 150.0 row in its place.
    EXPECT_EQ(column(3), (QStringList{"100.0", "150.0", "300.0"}));
    EXPECT_EQ(manager.sortOrder(), "ascending");
}

TEST_F(TableTest, FiltersByDateAndLocomotiveInFirstSeenOrder) {
    struct File {
        std::optional<const char*> iso;
        std::optional<QString> type;
        std::optional<QString> serial;
    };
    // Date, type or serial may be absent, each of which must show as "Отсутствует" in the lists.
    const std::map<QString, File> files = {
        {"f1.h5", {"2024-03-05T09:00:00", "ТЭ10", "1234"}},
        {"f2.h5", {"2024-03-06T09:00:00", "ТЭ10", "1234"}},
        {"f3.h5", {"2024-03-05T11:00:00", "ЧМЭ3", "77"}},
        {"f4.h5", {std::nullopt, "ЧМЭ3", "77"}},
        {"f5.h5", {"2024-03-04T08:00:00", "ТЭ10", std::nullopt}},
    };
    // std::map iterates in name order, which need not match the folder listing.
    for (const auto& [name, file] : files) {
        Measurement m;
        if (file.iso) {
            m.date_time = at(*file.iso);
        }
        m.train_type = file.type;
        m.train_serial = file.serial;
        write_file(name.toStdString(), m);
    }
    manager.populateTable();

    // The lists follow the folder listing, whatever order it has.
    QStringList dates{"Нет"};
    QStringList locomotives{"Нет"};
    const TableModel& model = manager.table_model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const File& file = files.at(
            model.data(model.index(row, 0), Qt::UserRole).value<datatable::FileInfo>().name);
        // The date entry is the yyyy-MM-dd prefix of the ISO time.
        const QString date = file.iso ? QString::fromLatin1(*file.iso).left(10) : "Отсутствует";
        const QString locomotive =
            file.type.value_or("Отсутствует") + u' ' + file.serial.value_or("Отсутствует");
        if (!dates.contains(date)) {
            dates << date;
        }
        if (!locomotives.contains(locomotive)) {
            locomotives << locomotive;
        }
    }
    // Dates: Нет, 4, 5 and 6 March, plus Отсутствует; locomotives: Нет, ТЭ10 1234, ЧМЭ3 77, ТЭ10
    // Отсутствует.
    ASSERT_EQ(dates.size(), 5);
    ASSERT_EQ(locomotives.size(), 4);
    EXPECT_EQ(texts(manager.dateFilterList()), dates);
    EXPECT_EQ(texts(manager.typeSerialFilterList()), locomotives);

    // Filters are chosen by index into the list, and index 0, "Нет", clears them.
    const auto date = [&](const QString& text) {
        manager.dateFilterChanged(static_cast<int>(dates.indexOf(text)));
    };
    const auto locomotive = [&](const QString& text) {
        manager.typeSerialFilterChanged(static_cast<int>(locomotives.indexOf(text)));
    };
    const auto in_view = [&] { return sorted(names_in_view()); };

    date("2024-03-05");
    EXPECT_EQ(in_view(), (QStringList{"f1.h5", "f3.h5"}));
    locomotive("ТЭ10 1234");
    // Both filters apply together: f3 has the date but another locomotive.
    EXPECT_EQ(in_view(), QStringList{"f1.h5"});
    date("Нет");
    EXPECT_EQ(in_view(), (QStringList{"f1.h5", "f2.h5"}));
    locomotive("ТЭ10 Отсутствует");
    EXPECT_EQ(in_view(), QStringList{"f5.h5"});
    locomotive("Нет");
    date("Отсутствует");
    // Only f4 has no date; adding its own locomotive keeps it.
    EXPECT_EQ(in_view(), QStringList{"f4.h5"});
    locomotive("ЧМЭ3 77");
    EXPECT_EQ(in_view(), QStringList{"f4.h5"});

    // A refill shows every file again, whatever was filtered before.
    manager.populateTable();
    EXPECT_EQ(in_view(), (QStringList{"f1.h5", "f2.h5", "f3.h5", "f4.h5", "f5.h5"}));
    EXPECT_FALSE(manager.proxy().date_filter().has_value());
    EXPECT_FALSE(manager.proxy().type_serial_filter().has_value());
}

TEST_F(TableTest, ListsOnlyTheH5FilesOfTheFolderItself) {
    const Measurement m = measurement("2024-03-05T14:07:33", "ТЭ10", "1234", 1.0, 2.0, "Норма");
    write_file("plain.h5", m);
    // Suffixes before .h5 still count as a measurement file.
    write_file("ТЭ10_1234_240305_140733_E.h5", m);  // a collection with board errors
    write_file("upper.H5", m);
    write_file("notes.h5.txt", m);
    std::filesystem::create_directories(data_dir / "old");
    write_file("old/nested.h5", m);
    std::filesystem::create_directories(data_dir / "folder.h5");

    QSignalSpy errors(&manager, &DataManager::fileOpenError);
    manager.populateTable();
    // Upper-case .H5, a trailing .txt, files in subfolders and a folder named like a file are all
    // skipped without error.
    EXPECT_EQ(sorted(names_in_view()), (QStringList{"plain.h5", "ТЭ10_1234_240305_140733_E.h5"}));
    EXPECT_EQ(errors.count(), 0);
}

}  // namespace
}  // namespace vorna::managers::test
