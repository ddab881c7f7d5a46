#include "vorna/utils/report.h"

#include "vorna/common/filenamesafe.h"
#include "vorna/common/numbertext.h"
#include "vorna/utils/docxwriter.h"

#include <QMetaType>
#include <QTime>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorna::utils {

namespace {

constexpr int ROW_VALUES = 5;

const QVariant& field(const QVariantMap& fields, const char* key) {
    const auto found = fields.constFind(QLatin1String(key));
    if (found == fields.cend()) {
        throw std::runtime_error(std::string("The report has no value for \"") + key + "\"");
    }
    return found.value();
}

// Numbers as number texts, times of day as hours and minutes, anything else
// as its own text.
QString value_text(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return QString::fromStdString(number_text(value.toDouble()));
        case QMetaType::QTime:
            return value.toTime().toString(QStringLiteral("HH:mm"));
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("HH:mm"));
        default:
            return value.toString();
    }
}

QString text_field(const QVariantMap& fields, const char* key) {
    return value_text(field(fields, key));
}

// A date that is absent or unreadable would print as blanks in a signed
// protocol; it is refused instead.
QDate date_field(const QVariantMap& fields, const char* key) {
    const QDate date = field(fields, key).toDate();
    if (!date.isValid()) {
        throw std::runtime_error(std::string("The report value \"") + key + "\" is not a date");
    }
    return date;
}

QDateTime date_time_field(const QVariantMap& fields, const char* key) {
    const QDateTime date_time = field(fields, key).toDateTime();
    if (!date_time.isValid()) {
        throw std::runtime_error(std::string("The report value \"") + key +
                                 "\" is not a date and time");
    }
    return date_time;
}

// Column widths (twips) sharing the text width as evenly as whole twips allow.
std::vector<int> even_columns(int text_width, int count) {
    std::vector<int> widths;
    int used = 0;
    for (int i = 1; i <= count; ++i) {
        const int edge = text_width * i / count;
        widths.push_back(edge - used);
        used = edge;
    }
    return widths;
}

DocxTableCell cell(const QString& text, DocxAlignment alignment = DocxAlignment::Inherit) {
    return DocxTableCell{{DocxParagraph{alignment, {DocxRun{text}}}}};
}

// A borderless line of two texts, one at each margin.
DocxTable two_sides(int text_width, const QString& left, const QString& right) {
    DocxTable table;
    table.style_id = DOCX_TABLE_NORMAL;
    table.column_widths = even_columns(text_width, 2);
    table.rows.push_back(
        DocxTableRow{{cell(left, DocxAlignment::Left), cell(right, DocxAlignment::Right)}});
    return table;
}

DocxTable results_table(int text_width, const QVariantList& data_list) {
    DocxTable table;
    table.style_id = DOCX_TABLE_GRID;
    table.column_widths = even_columns(text_width, ROW_VALUES);
    DocxTableRow headings;
    for (const char* heading : {"время", "обороты", "нагрузка", "замечания", "состояние"}) {
        headings.cells.push_back(cell(QString::fromUtf8(heading)));
    }
    table.rows.push_back(std::move(headings));

    for (qsizetype i = 0; i < data_list.size(); ++i) {
        const QVariant& entry = data_list.at(i);
        // Only real lists: a text converts to a list of its characters.
        const bool is_list =
            entry.typeId() == QMetaType::QVariantList || entry.typeId() == QMetaType::QStringList;
        const QVariantList values = is_list ? entry.toList() : QVariantList{};
        if (values.size() != ROW_VALUES) {
            throw std::runtime_error("Report row " + std::to_string(i + 1) + " has " +
                                     std::to_string(values.size()) + " values, " +
                                     std::to_string(ROW_VALUES) + " expected");
        }
        DocxTableRow row;
        for (const QVariant& value : values) {
            row.cells.push_back(cell(value_text(value)));
        }
        table.rows.push_back(std::move(row));
    }
    return table;
}

// Column widths (twips) in proportion to `weights`, summing to the text width.
std::vector<int> weighted_columns(int text_width, const std::vector<int>& weights) {
    int total = 0;
    for (int weight : weights) {
        total += weight;
    }
    std::vector<int> widths;
    int used = 0;
    int reached = 0;
    for (int weight : weights) {
        reached += weight;
        const int edge = text_width * reached / total;
        widths.push_back(edge - used);
        used = edge;
    }
    return widths;
}

// What a cell shows for a value that is absent or not a number.
const QString DASH = QStringLiteral("—");

// Fixed decimals, so that a column's numbers line up; a value that is not a
// number reads as a dash rather than "nan".
QString fixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return DASH;
    }
    return QString::number(value, 'f', decimals);
}

// Accelerations in g are a tenth of those in m/s²: one decimal more.
int level_decimals(ReportUnit unit) {
    return unit == ReportUnit::G ? 3 : 2;
}

QString file_title(const ReportFileLevels& file) {
    QString title = QStringLiteral("Файл %1").arg(file.file_name);
    if (file.date_time && file.date_time->isValid()) {
        title += QStringLiteral(", сбор ") +
                 file.date_time->toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    }
    return title;
}

DocxTable levels_table(int text_width, ReportUnit unit, const ReportFileLevels& file) {
    const QString unit_text = report_unit_text(unit);
    const int decimals = level_decimals(unit);
    DocxTable table;
    table.style_id = DOCX_TABLE_GRID;
    // Eight columns share 170 mm: each is just wide enough for its longest
    // word in 12-point type plus the cell margins ("виброскорости,",
    // "Предупреждение"), so that no word is broken; the headings wrap at
    // their spaces and at the hyphen of "Пик-фактор".
    table.column_widths = weighted_columns(text_width, {150, 320, 237, 156, 170, 124, 193, 350});
    table.rows.push_back(DocxTableRow{{
        cell(QStringLiteral("Канал")),
        cell(QStringLiteral("СКЗ виброскорости, мм/с")),
        cell(QStringLiteral("СКЗ ускорения, ") + unit_text),
        cell(QStringLiteral("Пик, ") + unit_text),
        cell(QStringLiteral("Пик-фактор")),
        cell(QStringLiteral("Зона")),
        cell(QStringLiteral("Базовый уровень")),
        cell(QStringLiteral("Состояние")),
    }});
    for (const ReportChannelLevels& channel : file.channels) {
        table.rows.push_back(DocxTableRow{{
            cell(channel.channel),
            cell(fixed(channel.v_rms, 2)),
            cell(fixed(channel.a_rms, decimals)),
            cell(fixed(channel.a_peak, decimals)),
            cell(fixed(channel.crest, 2)),
            cell(channel.zone ? QString(QChar::fromLatin1(*channel.zone)) : DASH),
            cell(channel.baseline ? fixed(*channel.baseline, 2) : DASH),
            cell(channel.state.isEmpty() ? DASH : channel.state),
        }});
    }
    // One file's table is read as a whole: it is not split across pages.
    for (std::size_t row = 0; row + 1 < table.rows.size(); ++row) {
        for (DocxTableCell& row_cell : table.rows[row].cells) {
            for (DocxParagraph& paragraph : row_cell.paragraphs) {
                paragraph.keep_with_next = true;
            }
        }
    }
    return table;
}

void add_levels_section(DocxDocument& document, const ReportLevels& levels) {
    if (levels.files.empty()) {
        return;
    }
    const int text_width = document.page.text_width();
    // Not left alone at the foot of a page.
    document
        .add_paragraph(DocxAlignment::Center, {{QStringLiteral("Уровни вибрации"), false, true}})
        .keep_with_next = true;
    for (const ReportFileLevels& file : levels.files) {
        if (!file.error.isEmpty() || file.channels.empty()) {
            const QString why =
                file.error.isEmpty() ? QStringLiteral("уровни вибрации не рассчитаны") : file.error;
            document.add_paragraph(DocxAlignment::Left,
                                   {{file_title(file) + QStringLiteral(": ") + why}});
        } else {
            document.add_paragraph(DocxAlignment::Left, {{file_title(file)}}).keep_with_next = true;
            document.add_table(levels_table(text_width, levels.unit, file));
        }
        document.add_paragraph();
    }
}

}  // namespace

QString report_unit_text(ReportUnit unit) {
    return QString::fromUtf8(analysis::unit_label(unit));
}

QString month_convert(int month) {
    static const std::array<const char*, 12> names = {
        "января", "февраля", "марта",    "апреля",  "мая",    "июня",
        "июля",   "августа", "сентября", "октября", "ноября", "декабря",
    };
    if (month < 1 || month > 12) {
        throw std::out_of_range("No month number " + std::to_string(month));
    }
    return QString::fromUtf8(names[static_cast<std::size_t>(month - 1)]);
}

QString report_file_name(const QString& train_type, const QString& train_serial,
                         const QDate& report_date) {
    // The train texts were typed by the operator: made safe so that a "/" or
    // ".." cannot lead out of the reports folder.
    return QStringLiteral("Отчет %1 %2 %3.docx")
        .arg(file_name_safe(train_type), file_name_safe(train_serial),
             report_date.toString(QStringLiteral("yyyyMMdd")));
}

void generate_report(const QVariantMap& fields, const QVariantList& data_list,
                     const QString& file_path, const std::optional<ReportLevels>& levels) {
    // Every value is read before anything is written, so a bad record fails
    // without touching the file.
    const QDate report_date = date_field(fields, "report_date");
    const QDateTime start_date = date_time_field(fields, "start_date");
    const QDateTime end_date = date_time_field(fields, "end_date");
    const QString train_type = text_field(fields, "train_type");
    const QString train_serial = text_field(fields, "train_serial");
    const QString mileage = text_field(fields, "mileage");
    const QString company_name = text_field(fields, "company_name");
    const QString company_city = text_field(fields, "company_city");
    const QString user_name = text_field(fields, "user_name");
    const QString device_name = text_field(fields, "device_name");
    const QString device_serial = text_field(fields, "device_serial");

    const QString date_time_format = QStringLiteral("dd.MM.yyyy HH:mm");
    const QString report_day = QStringLiteral("%1 %2 %3 г")
                                   .arg(report_date.day(), 2, 10, QLatin1Char('0'))
                                   .arg(month_convert(report_date.month()))
                                   .arg(report_date.year(), 4, 10, QLatin1Char('0'));

    DocxDocument document;
    document.creator = user_name;
    const int text_width = document.page.text_width();
    const auto centred = [&](std::vector<DocxRun> runs) {
        document.add_paragraph(DocxAlignment::Center, std::move(runs));
    };
    const auto empty_line = [&] { document.add_paragraph(); };

    centred({{company_name}});
    empty_line();
    document.add_table(two_sides(text_width, company_city, report_day));
    empty_line();
    centred({{QStringLiteral("Протокол вибрационного контроля ДИЗЕЛЬНОГО ДВИГАТЕЛЯ ТЕПЛОВОЗА "
                             "(ДГУ) тепловоза серии %1 № %2\n")
                  .arg(train_type, train_serial)},
             {QStringLiteral("Вид контроля – периодический."), true}});
    empty_line();
    document.add_table(two_sides(
        text_width, QStringLiteral("Начало испытаний ") + start_date.toString(date_time_format),
        QStringLiteral("окончание испытаний ") + end_date.toString(date_time_format)));
    empty_line();
    centred({{QStringLiteral("Измерения проводились с помощью %1, серийный № %2")
                  .arg(device_name, device_serial)}});
    empty_line();
    centred({{QStringLiteral("Пробег локомотива - %1 км").arg(mileage)}});
    centred({{QStringLiteral("Замечания по техническому состоянию – ")},
             {QStringLiteral("отсутствуют"), true}});
    empty_line();
    document.add_table(results_table(text_width, data_list));
    empty_line();
    if (levels) {
        add_levels_section(document, *levels);
    }
    const QString long_line = QStringLiteral("    ") + QString(66, QLatin1Char('_'));
    centred({{QStringLiteral("Примечание") + QString(55, QLatin1Char('_')) + QLatin1Char('\n') +
              long_line + QLatin1Char('\n') + long_line}});
    for (int i = 0; i < 4; ++i) {
        empty_line();
    }
    centred({{QStringLiteral("Испытания провел мастер") + QString(25, QLatin1Char('_')) +
              QLatin1Char('/') + user_name}});

    save_docx(document, file_path);
}

}  // namespace vorna::utils
