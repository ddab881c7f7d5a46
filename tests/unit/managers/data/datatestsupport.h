#pragma once

#include "config/fixture.h"

#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/qmlmanagers/datamanager.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <hdf5.h>
#include <zip.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vorna::managers::test {

// The attributes of one measurement file; whatever is absent is not written.
struct Measurement {
    std::optional<QDateTime> date_time;
    std::optional<QString> train_type;
    std::optional<QString> train_serial;
    std::optional<double> mileage;
    std::optional<QString> work_mode;
    std::optional<double> load_level;
    std::optional<QString> technical_condition;
    // Sides that took part; each unit carries `unit_time` (the file's
    // date-time when not given).
    QStringList sides = {QStringLiteral("A")};
    std::optional<QDateTime> unit_time;
};

inline QDateTime at(const char* iso) {
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// A complete measurement as a collection writes it.
inline Measurement measurement(const char* iso, const QString& type, const QString& serial,
                               double mileage, double load_level, const QString& condition) {
    return {at(iso),    type,      serial, mileage, QStringLiteral("Холостой"),
            load_level, condition, {},     {}};
}

// Replaces a text attribute of the root group, as another tool would write it.
inline void write_raw_text_attribute(const std::filesystem::path& path, const char* name,
                                     const std::string& value) {
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(file, 0);
    if (H5Aexists(file, name) > 0) {
        H5Adelete(file, name);
    }
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    const hid_t space = H5Screate(H5S_SCALAR);
    const hid_t attribute = H5Acreate2(file, name, type, space, H5P_DEFAULT, H5P_DEFAULT);
    const char* data = value.c_str();
    EXPECT_GE(H5Awrite(attribute, type, &data), 0);
    H5Aclose(attribute);
    H5Sclose(space);
    H5Tclose(type);
    H5Fclose(file);
}

// word/document.xml of a written report, empty when it cannot be read.
inline std::string document_xml(const std::filesystem::path& docx) {
    int error = 0;
    zip_t* archive = zip_open(docx.c_str(), ZIP_RDONLY, &error);
    if (!archive) {
        return {};
    }
    std::string text;
    if (zip_file_t* file = zip_fopen(archive, "word/document.xml", 0)) {
        char buffer[4096];
        zip_int64_t n = 0;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        zip_fclose(file);
    }
    zip_close(archive);
    return text;
}

// Runs a report to its end: generateReport returns before the levels are
// computed.
inline void run_report(DataManager& manager) {
    QSignalSpy ended(&manager, &DataManager::reportBusyChanged);
    manager.generateReport();
    if (manager.reportBusy()) {
        ASSERT_TRUE(ended.wait(120000));
        ASSERT_FALSE(manager.reportBusy());
    }
}

// A temporary application root with its settings; the data folder is that of
// the default save path in the temporary home.
class DataManagerTest : public vorna::testing::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        config::create_settings_objects(root);
        data_dir = config::config_file().data_path().toStdString();
        reports_dir = config::config_file().reports_path().toStdString();
        std::filesystem::create_directories(data_dir);
        std::filesystem::create_directories(reports_dir);
    }

    std::filesystem::path write_file(const std::string& name, const Measurement& m) {
        const std::filesystem::path path = data_dir / name;
        hdf::HDFFile file = hdf::HDFFile::create_file(path);
        if (m.date_time) {
            file.set_date_time(*m.date_time);
        }
        file.set_number_of_samples(1024);
        if (m.train_type) {
            file.set_train_type(*m.train_type);
        }
        if (m.train_serial) {
            file.set_train_serial(*m.train_serial);
        }
        if (m.mileage) {
            file.set_mileage(*m.mileage);
        }
        if (m.work_mode) {
            file.set_working_mode(*m.work_mode);
        }
        if (m.load_level) {
            file.set_load_level(*m.load_level);
        }
        if (m.technical_condition) {
            file.set_technical_condition(*m.technical_condition);
        }
        const std::optional<QDateTime> unit_time = m.unit_time ? m.unit_time : m.date_time;
        for (const QString& side : m.sides) {
            file.create_unit(side, std::nullopt, unit_time);
        }
        file.close();
        return path;
    }

    // The display texts of one column of the rows in view, top to bottom.
    QStringList column(int column_index) const {
        const QAbstractItemModel& model = manager.proxy();
        QStringList texts;
        for (int row = 0; row < model.rowCount(); ++row) {
            texts << model.data(model.index(row, column_index)).toString();
        }
        return texts;
    }

    // The file names of the rows in view, top to bottom.
    QStringList names_in_view() const {
        QStringList names;
        for (const QString& path : paths_in_view()) {
            names << QString::fromStdString(std::filesystem::path(path.toStdString()).filename());
        }
        return names;
    }

    QStringList paths_in_view() const {
        const datatable::SortFilterModel& model = manager.proxy();
        QStringList paths;
        for (int row = 0; row < model.rowCount(); ++row) {
            paths << model.getPath(model.index(row, 0)).toString();
        }
        return paths;
    }

    std::filesystem::path data_dir;
    std::filesystem::path reports_dir;
    DataManager manager;
};

}  // namespace vorna::managers::test
