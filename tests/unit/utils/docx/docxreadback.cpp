/*
 * Reads a saved document back in two steps that the tests chain. read_package opens the file with
 * libzip and copies every entry's bytes into a map keyed by name, while keeping a separate list of
 * names in stored order. read_body then walks one part's XML once, keeping the open table,
 * paragraph and run as pointers into the body's vectors. Start elements create or fill those
 * objects, and the matching end elements clear the pointers.
 */
#include "docxreadback.h"

#include <zip.h>

#include <QXmlStreamReader>

#include <memory>
#include <stdexcept>

namespace vorna::testing {

// Joins the runs with no separator, so a paragraph split into runs "plain " and "under" compares
// as "plain under".
QString ReadParagraph::text() const {
    QString all;
    for (const ReadRun& run : runs) {
        all += run.text;
    }
    return all;
}

Package read_package(const QString& path) {
    int error = 0;
    // The deleter discards the read-only archive on every exit, including the throws below.
    // ZIP_CHECKCONS asks libzip for extra consistency checks, and `error` receives libzip's code
    // when opening fails.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(path.toUtf8().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error), &zip_discard);
    if (!archive) {
        throw std::runtime_error("libzip cannot open " + path.toStdString() + ", error " +
                                 std::to_string(error));
    }
    Package package;
    // Visiting indexes from 0 upward gives the stored order, which the package test relies on to
    // find [Content_Types].xml first.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), index, 0, &stat) < 0) {
            throw std::runtime_error("libzip cannot stat an entry");
        }
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
            zip_fopen_index(archive.get(), index, 0), &zip_fclose);
        if (!file) {
            throw std::runtime_error(std::string("libzip cannot open entry ") + stat.name);
        }
        // The buffer starts uninitialised, so a short read must throw rather than return the
        // unread bytes.
        QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
            throw std::runtime_error(std::string("libzip cannot read entry ") + stat.name);
        }
        // A duplicate name would appear twice in names but only once in parts, and the package
        // test compares these counts.
        const QString name = QString::fromUtf8(stat.name);
        package.names.push_back(name);
        package.parts[name] = bytes;
    }
    return package;
}

ReadBody read_body(const QByteArray& document_xml) {
    ReadBody body;
    QXmlStreamReader xml(document_xml);
    ReadTable* table = nullptr;
    ReadParagraph* paragraph = nullptr;
    ReadRun* run = nullptr;
    // Counts open w:tbl elements so that a paragraph knows it lies in a table. The `table` pointer
    // alone cannot tell this, because it is cleared at each table end.
    int table_depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // This is the qualified name, so every match below expects the "w:" prefix exactly as
        // written.
        const QStringView name = xml.qualifiedName();
        if (xml.isStartElement()) {
            if (name == u"w:tbl") {
                ++table_depth;
                table = &body.tables.emplace_back();
            } else if (name == u"w:tblStyle" && table != nullptr) {
                table->style = xml.attributes().value(QLatin1String("w:val")).toString();
            } else if (name == u"w:gridCol" && table != nullptr) {
                table->grid.push_back(xml.attributes().value(QLatin1String("w:w")).toInt());
            } else if (name == u"w:tr" && table != nullptr) {
                table->rows.emplace_back();
            } else if (name == u"w:tc" && table != nullptr) {
                // Appends a cell to the last row, so it requires the w:tc to come after its w:tr.
                table->rows.back().emplace_back();
            } else if (name == u"w:p") {
                // Every paragraph, including those in cells, lands here in document order, and
                // in_table marks the cell ones.
                paragraph = &body.paragraphs.emplace_back();
                paragraph->in_table = table_depth > 0;
            } else if (name == u"w:keepNext" && paragraph != nullptr) {
                paragraph->keep_with_next = true;
            } else if (name == u"w:jc" && paragraph != nullptr) {
                paragraph->alignment = xml.attributes().value(QLatin1String("w:val")).toString();
            } else if (name == u"w:r" && paragraph != nullptr) {
                run = &paragraph->runs.emplace_back();
            } else if (name == u"w:b" && run != nullptr) {
                const QStringView value = xml.attributes().value(QLatin1String("w:val"));
                // A w:b with no w:val means bold. Only "0" or "false" turn it off.
                run->bold = value.isEmpty() || (value != u"0" && value != u"false");
            } else if (name == u"w:u" && run != nullptr) {
                // A w:u with no w:val reads as an empty value, which is not "none", so it counts
                // as underlined.
                run->underline = xml.attributes().value(QLatin1String("w:val")) != u"none";
            } else if (name == u"w:t" && run != nullptr) {
                // Once any w:t lacks xml:space="preserve", the flag stays false for the whole
                // body.
                if (xml.attributes().value(QLatin1String("xml:space")) != u"preserve") {
                    body.all_text_preserved = false;
                }
                // readElementText consumes the w:t end tag, so it never reaches the end branch.
                // Several w:t in one run are concatenated.
                run->text += xml.readElementText();
            } else if (name == u"w:br" && run != nullptr) {
                run->text += u'\n';
            } else if (name == u"w:tab" && run != nullptr) {
                run->text += u'\t';
            }
        } else if (xml.isEndElement()) {
            if (name == u"w:r") {
                run = nullptr;
            } else if (name == u"w:p") {
                // Copies the finished paragraph into the last cell of the last row. It stays in
                // `paragraphs` too, so cell text is counted in both places.
                if (table != nullptr && paragraph->in_table) {
                    table->rows.back().back().push_back(*paragraph);
                }
                paragraph = nullptr;
            } else if (name == u"w:tbl") {
                --table_depth;
                table = nullptr;
            }
        }
    }
    // A parse error does not stop the function: the body read so far is still returned, with the
    // message in `error`.
    if (xml.hasError()) {
        body.error = xml.errorString();
    }
    return body;
}

}  // namespace vorna::testing
