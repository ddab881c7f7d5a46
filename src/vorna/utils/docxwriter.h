// A small WordprocessingML writer: the subset of the format our reports use
// (paragraphs of plain, bold or underlined runs, tables with a grid and a style,
// one A4 section) and nothing else.
#pragma once

#include "vorna/utils/docxpackage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <variant>
#include <vector>

namespace vorna::utils {

// Lengths in the document are twentieths of a point (twips): 1 cm = 566.93.
constexpr int twips_from_mm(double mm) {
    const double twips = mm * 1440.0 / 25.4;
    return static_cast<int>(twips + 0.5);
}

enum class DocxAlignment {
    Inherit,  // none written: the paragraph takes the alignment of its style
    Left,
    Center,
    Right,
};

// A stretch of text with one formatting. "\n" (also "\r\n") becomes a line
// break within the paragraph and "\t" a tab; characters XML cannot carry are
// dropped so that the document stays readable.
struct DocxRun {
    QString text;
    bool underline = false;
    bool bold = false;
};

struct DocxParagraph {
    DocxAlignment alignment = DocxAlignment::Inherit;
    std::vector<DocxRun> runs;
    // On the same page as the next paragraph; given to every row of a table
    // but its last, it keeps the table on one page.
    bool keep_with_next = false;
};

struct DocxTableCell {
    // A cell without paragraphs is written with one empty paragraph, as
    // readers require.
    std::vector<DocxParagraph> paragraphs;
};

struct DocxTableRow {
    std::vector<DocxTableCell> cells;
};

// Built-in table style ids defined in every document this writer makes.
inline const QString DOCX_TABLE_NORMAL = QStringLiteral("TableNormal");  // "Normal Table"
inline const QString DOCX_TABLE_GRID = QStringLiteral("TableGrid");      // "Table Grid"

struct DocxTable {
    QString style_id = DOCX_TABLE_NORMAL;
    // One width per column, in twips; every row holds exactly this many cells.
    std::vector<int> column_widths;
    std::vector<DocxTableRow> rows;
};

using DocxBlock = std::variant<DocxParagraph, DocxTable>;

// A4 portrait with 2 cm margins.
struct DocxPageSetup {
    int width = twips_from_mm(210);
    int height = twips_from_mm(297);
    int margin_top = twips_from_mm(20);
    int margin_bottom = twips_from_mm(20);
    int margin_left = twips_from_mm(20);
    int margin_right = twips_from_mm(20);

    int text_width() const { return width - margin_left - margin_right; }
};

struct DocxDocument {
    DocxPageSetup page;
    std::vector<DocxBlock> blocks;
    // Document properties (docProps/core.xml).
    QString title;
    QString creator;

    DocxParagraph& add_paragraph(DocxAlignment alignment = DocxAlignment::Inherit,
                                 std::vector<DocxRun> runs = {});
    DocxTable& add_table(DocxTable table);
};

// Every part of the package in the order they are stored, [Content_Types].xml
// first. `created` stamps the document properties. Throws std::invalid_argument
// for a table without rows or a row whose cell count differs from the grid.
std::vector<DocxPart> docx_parts(const DocxDocument& document,
                                 const QDateTime& created = QDateTime::currentDateTimeUtc());

// Writes the document at file_path through a temporary file beside it, so the
// file is either replaced whole or left as it was. Throws std::runtime_error
// naming the path when it cannot be written.
void save_docx(const DocxDocument& document, const QString& file_path);

}  // namespace vorna::utils
