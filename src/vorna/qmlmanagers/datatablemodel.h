#pragma once

#include <vorna/store/fileinfo.h>

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace vorna::managers::datatable {

using store::FileInfo;

// One row per readable measurement file, in the order of the folder listing.
class TableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The value the proxy sorts by; absent values have none.
    static constexpr int SORT_ROLE = Qt::UserRole + 1;
    static constexpr int PATH_ROLE = Qt::UserRole + 2;
    static constexpr int COLUMN_COUNT = 6;

    static inline const QString no_info_str = store::NO_INFO_TEXT;
    static inline const QStringList header_names = {
        QStringLiteral("Дата/Время"),      QStringLiteral("Локомотив"),
        QStringLiteral("Серийный\nномер"), QStringLiteral("Пробег (км)"),
        QStringLiteral("Нагрузка"),        QStringLiteral("Обороты")};

    explicit TableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces every record inside one model reset.
    void reset_data(QList<FileInfo> records);
    const QList<FileInfo>& records() const { return file_info_list; }

    // The file's path, or no value for an invalid index.
    Q_INVOKABLE QVariant getPath(const QModelIndex& index) const;

private:
    static QVariant display_value(const FileInfo& info, int column);
    static QVariant sort_value(const FileInfo& info, int column);

    QList<FileInfo> file_info_list;
};

}  // namespace vorna::managers::datatable
