// Reads a saved document back: the zip entries through libzip, the body
// through QXmlStreamReader, independently of the writer's code.
#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <vector>

namespace vorna::testing {

struct Package {
    std::vector<QString> names;  // in stored order
    std::map<QString, QByteArray> parts;
};

// Throws std::runtime_error when libzip cannot open or read the file.
Package read_package(const QString& path);

struct ReadRun {
    QString text;  // w:br read as "\n", w:tab as "\t"
    bool underline = false;
    bool bold = false;
};

struct ReadParagraph {
    QString alignment;  // w:jc, empty when none
    bool keep_with_next = false;
    std::vector<ReadRun> runs;
    bool in_table = false;
    QString text() const;
};

struct ReadTable {
    QString style;
    std::vector<int> grid;
    std::vector<std::vector<std::vector<ReadParagraph>>> rows;  // row, cell, paragraphs
};

struct ReadBody {
    std::vector<ReadParagraph> paragraphs;  // top-level and in cells, in document order
    std::vector<ReadTable> tables;
    // Every w:t seen carried xml:space="preserve".
    bool all_text_preserved = true;
    QString error;  // XML error, empty when well-formed
};

ReadBody read_body(const QByteArray& document_xml);

}  // namespace vorna::testing
