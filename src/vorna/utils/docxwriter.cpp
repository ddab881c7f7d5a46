/*
 * Turns a DocxDocument of paragraph and table blocks into the XML parts of a WordprocessingML
 * package, then saves it as a zipped file. Each part is streamed through a Part, which writes
 * element names with their prefixes and declares the namespaces on the root element by hand. The
 * write_* helpers nest runs inside paragraphs, paragraphs inside cells, and tables inside the
 * body. docx_parts assembles the content types, relationship files, properties, document, styles
 * and settings in a fixed order, and save_docx hands them to zip_package and then
 * save_file_replacing. Every element opened with start must be closed with end in reverse order,
 * or all later content nests in the wrong place.
 */
#include "vorna/utils/docxwriter.h"

#include <QXmlStreamWriter>

#include <stdexcept>
#include <string>

namespace vorna::utils {

namespace {

const QString W_NS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString R_NS =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString REL_NS =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
const QString BODY_FONT = QStringLiteral("Times New Roman");
constexpr int BODY_HALF_POINTS = 24;  // 12 pt
constexpr int SINGLE_LINE = 240;      // line spacing in 240ths of a line

// Writes one part; element and attribute names are written with their
// prefixes as Word writes them, the namespaces declared on the root.
class Part {
public:
    // bytes_ is declared before xml_, so it is constructed first and the writer can be pointed at
    // it; swapping the members would hand the writer an unconstructed array. The declaration is
    // written as standalone.
    Part() : xml_(&bytes_) {
        // No indentation or line breaks are added between elements, so the output holds only what
        // the helpers write.
        xml_.setAutoFormatting(false);
        xml_.writeStartDocument(QStringLiteral("1.0"), true);
    }

    // Exposes the writer for character data the helpers don't cover, such as w:t text and the
    // dates in core_xml.
    QXmlStreamWriter& xml() { return xml_; }

    void start(const QString& name) { xml_.writeStartElement(name); }
    void end() { xml_.writeEndElement(); }
    void attribute(const QString& name, const QString& value) { xml_.writeAttribute(name, value); }

    // <name w:val="value"/>
    void value(const QString& name, const QString& value) {
        xml_.writeEmptyElement(name);
        xml_.writeAttribute(QStringLiteral("w:val"), value);
    }
    void value(const QString& name, int value) { this->value(name, QString::number(value)); }
    // An empty element keeps accepting attributes until the next element or text is written;
    // callers rely on this by following empty with attribute calls.
    void empty(const QString& name) { xml_.writeEmptyElement(name); }
    void text_element(const QString& name, const QString& text) {
        xml_.writeTextElement(name, text);
    }

    // writeEndDocument closes any elements still open, so a missing end does not unbalance the
    // XML, but it still places later content inside the wrong element.
    QByteArray finish() {
        xml_.writeEndDocument();
        return bytes_;
    }

private:
    QByteArray bytes_;
    QXmlStreamWriter xml_;
};

// The Char production of XML 1.0: tab, line feed, carriage return and the listed ranges. E.g.
// U+0001 and U+000B are rejected, while U+0009 passes.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The text without characters XML 1.0 cannot carry (control characters, lone
// surrogates): written raw they make the part unreadable.
QString xml_safe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A high surrogate followed by a low one is a valid pair; both halves are copied and the
        // index skips the low half. A surrogate in any other position fails the next test and is
        // dropped, e.g. a lone U+D800.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe.append(c);
            safe.append(text.at(++i));
        } else if (!c.isSurrogate() && xml_char(c.unicode())) {
            safe.append(c);
        }
    }
    return safe;
}

void write_text(Part& part, const QString& text) {
    // write_run calls this for every stretch between breaks, and a stretch can be empty, e.g. when
    // the text starts with a tab; no empty w:t is written for it.
    if (text.isEmpty()) {
        return;
    }
    part.start(QStringLiteral("w:t"));
    // Leading and trailing spaces are part of the text.
    part.attribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    part.xml().writeCharacters(text);
    part.end();
}

void write_run(Part& part, const DocxRun& run) {
    part.start(QStringLiteral("w:r"));
    // Run properties are written only when a flag is set, so a plain run takes its look from the
    // styles.
    if (run.underline || run.bold) {
        // The schema's order: bold before underline.
        part.start(QStringLiteral("w:rPr"));
        if (run.bold) {
            part.empty(QStringLiteral("w:b"));
        }
        if (run.underline) {
            part.value(QStringLiteral("w:u"), QStringLiteral("single"));
        }
        part.end();
    }
    // The text is filtered first; tab, line feed and carriage return pass xml_safe and are turned
    // into elements below.
    const QString text = xml_safe(run.text);
    QString pending;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A tab, a line break or a CR-LF pair ends the pending text. E.g. "a\r\nb\tc" gives w:t a,
        // w:br, w:t b, w:tab, w:t c; a lone \r or \n also gives a single w:br.
        if (c == u'\n' || c == u'\r' || c == u'\t') {
            write_text(part, pending);
            pending.clear();
            if (c == u'\t') {
                part.empty(QStringLiteral("w:tab"));
            } else {
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
                    ++i;
                }
                part.empty(QStringLiteral("w:br"));
            }
        } else {
            pending.append(c);
        }
    }
    // Writes the text after the last break, or the whole text when there was no break.
    write_text(part, pending);
    part.end();
}

QString alignment_value(DocxAlignment alignment) {
    switch (alignment) {
        case DocxAlignment::Left:
            return QStringLiteral("left");
        case DocxAlignment::Center:
            return QStringLiteral("center");
        case DocxAlignment::Right:
            return QStringLiteral("right");
        case DocxAlignment::Inherit:
            break;
    }
    // Inherit maps to an empty string; write_paragraph never asks for it and writes no w:jc
    // instead.
    return {};
}

void write_paragraph(Part& part, const DocxParagraph& paragraph) {
    part.start(QStringLiteral("w:p"));
    // Inherit writes no w:jc and leaves alignment to the style; w:pPr is left out when there is
    // nothing to put in it.
    const bool aligned = paragraph.alignment != DocxAlignment::Inherit;
    if (aligned || paragraph.keep_with_next) {
        // The schema's order: keepNext before jc.
        part.start(QStringLiteral("w:pPr"));
        if (paragraph.keep_with_next) {
            part.empty(QStringLiteral("w:keepNext"));
        }
        if (aligned) {
            part.value(QStringLiteral("w:jc"), alignment_value(paragraph.alignment));
        }
        part.end();
    }
    for (const DocxRun& run : paragraph.runs) {
        write_run(part, run);
    }
    part.end();
}

// Widths are in twips (the dxa type); callers pass values already converted.
void write_width(Part& part, const QString& name, int twips) {
    part.empty(name);
    part.attribute(QStringLiteral("w:w"), QString::number(twips));
    part.attribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
}

void write_table(Part& part, const DocxTable& table) {
    // Word rejects a table without rows, and python-docx needs the grid.
    if (table.rows.empty() || table.column_widths.empty()) {
        // Checked before any output, so a table rejected here writes nothing further; the
        // exception leaves document_xml, and its Part is dropped.
        throw std::invalid_argument("A document table needs at least one row and one column");
    }
    // The table width is the sum of the grid columns; e.g. 2000, 3000 and 4000 twips give 9000.
    int total_width = 0;
    for (int width : table.column_widths) {
        total_width += width;
    }

    part.start(QStringLiteral("w:tbl"));
    part.start(QStringLiteral("w:tblPr"));
    part.value(QStringLiteral("w:tblStyle"), table.style_id);
    write_width(part, QStringLiteral("w:tblW"), total_width);
    // Fixed layout: readers keep the grid's widths instead of fitting the text.
    part.empty(QStringLiteral("w:tblLayout"));
    part.attribute(QStringLiteral("w:type"), QStringLiteral("fixed"));
    // The look flags are given both as the w:val value and spelled out as attributes: first row
    // and first column on, last row and last column off, horizontal banding on, vertical banding
    // off.
    part.empty(QStringLiteral("w:tblLook"));
    part.attribute(QStringLiteral("w:val"), QStringLiteral("04A0"));
    part.attribute(QStringLiteral("w:firstRow"), QStringLiteral("1"));
    part.attribute(QStringLiteral("w:lastRow"), QStringLiteral("0"));
    part.attribute(QStringLiteral("w:firstColumn"), QStringLiteral("1"));
    part.attribute(QStringLiteral("w:lastColumn"), QStringLiteral("0"));
    part.attribute(QStringLiteral("w:noHBand"), QStringLiteral("0"));
    part.attribute(QStringLiteral("w:noVBand"), QStringLiteral("1"));
    part.end();

    // One w:gridCol per column width; every row below must have exactly that many cells.
    part.start(QStringLiteral("w:tblGrid"));
    for (int width : table.column_widths) {
        part.empty(QStringLiteral("w:gridCol"));
        part.attribute(QStringLiteral("w:w"), QString::number(width));
    }
    part.end();

    for (const DocxTableRow& row : table.rows) {
        // A mismatched row throws after earlier rows were already written, and the exception drops
        // the whole document part. E.g. 3 cells for 4 columns gives "A document table row has 3
        // cells for 4 columns".
        if (row.cells.size() != table.column_widths.size()) {
            throw std::invalid_argument("A document table row has " +
                                        std::to_string(row.cells.size()) + " cells for " +
                                        std::to_string(table.column_widths.size()) + " columns");
        }
        part.start(QStringLiteral("w:tr"));
        for (std::size_t column = 0; column < row.cells.size(); ++column) {
            const DocxTableCell& cell = row.cells[column];
            part.start(QStringLiteral("w:tc"));
            part.start(QStringLiteral("w:tcPr"));
            // Each cell repeats the grid width of its column.
            write_width(part, QStringLiteral("w:tcW"), table.column_widths[column]);
            part.end();
            // A cell with no paragraphs gets one empty paragraph, so every w:tc holds at least one
            // w:p.
            if (cell.paragraphs.empty()) {
                write_paragraph(part, DocxParagraph{});
            }
            for (const DocxParagraph& paragraph : cell.paragraphs) {
                write_paragraph(part, paragraph);
            }
            part.end();
        }
        part.end();
    }
    part.end();
}

QByteArray document_xml(const DocxDocument& document) {
    Part part;
    // The namespace declarations are written as plain attributes, because element names carry
    // their prefixes literally.
    part.start(QStringLiteral("w:document"));
    part.attribute(QStringLiteral("xmlns:w"), W_NS);
    part.attribute(QStringLiteral("xmlns:r"), R_NS);
    part.start(QStringLiteral("w:body"));
    for (const DocxBlock& block : document.blocks) {
        // The else branch takes the block as a DocxTable; std::get throws std::bad_variant_access
        // if the block holds anything else.
        if (const auto* paragraph = std::get_if<DocxParagraph>(&block)) {
            write_paragraph(part, *paragraph);
        } else {
            write_table(part, std::get<DocxTable>(block));
        }
    }
    // The body must end with a paragraph: Word adds one after a final table.
    if (document.blocks.empty() || std::holds_alternative<DocxTable>(document.blocks.back())) {
        // An empty document therefore still gets one empty paragraph.
        write_paragraph(part, DocxParagraph{});
    }

    const DocxPageSetup& page = document.page;
    // The section properties end the body. They carry the page size and margins from DocxPageSetup
    // in twips, and header and footer distances fixed at 12.5 mm each.
    part.start(QStringLiteral("w:sectPr"));
    part.empty(QStringLiteral("w:pgSz"));
    part.attribute(QStringLiteral("w:w"), QString::number(page.width));
    part.attribute(QStringLiteral("w:h"), QString::number(page.height));
    part.empty(QStringLiteral("w:pgMar"));
    part.attribute(QStringLiteral("w:top"), QString::number(page.margin_top));
    part.attribute(QStringLiteral("w:right"), QString::number(page.margin_right));
    part.attribute(QStringLiteral("w:bottom"), QString::number(page.margin_bottom));
    part.attribute(QStringLiteral("w:left"), QString::number(page.margin_left));
    part.attribute(QStringLiteral("w:header"), QString::number(twips_from_mm(12.5)));
    part.attribute(QStringLiteral("w:footer"), QString::number(twips_from_mm(12.5)));
    part.attribute(QStringLiteral("w:gutter"), QStringLiteral("0"));
    part.empty(QStringLiteral("w:cols"));
    part.attribute(QStringLiteral("w:space"), QStringLiteral("708"));
    part.empty(QStringLiteral("w:docGrid"));
    part.attribute(QStringLiteral("w:linePitch"), QStringLiteral("360"));
    part.end();

    // Closes w:body, then w:document.
    part.end();
    part.end();
    return part.finish();
}

// One body font for all four script slots, so text in any script gets the same face.
void write_fonts(Part& part) {
    part.empty(QStringLiteral("w:rFonts"));
    for (const char* script : {"w:ascii", "w:eastAsia", "w:hAnsi", "w:cs"}) {
        part.attribute(QString::fromLatin1(script), BODY_FONT);
    }
}

// No space after a paragraph, and a line of SINGLE_LINE under the auto rule: single spacing.
void write_single_spacing(Part& part) {
    part.empty(QStringLiteral("w:spacing"));
    part.attribute(QStringLiteral("w:after"), QStringLiteral("0"));
    part.attribute(QStringLiteral("w:line"), QString::number(SINGLE_LINE));
    part.attribute(QStringLiteral("w:lineRule"), QStringLiteral("auto"));
}

// Zero top and bottom cell margins, and 108 twips on the left and right; both table styles share
// these.
void write_cell_margins(Part& part) {
    part.start(QStringLiteral("w:tblCellMar"));
    write_width(part, QStringLiteral("w:top"), 0);
    write_width(part, QStringLiteral("w:left"), 108);
    write_width(part, QStringLiteral("w:bottom"), 0);
    write_width(part, QStringLiteral("w:right"), 108);
    part.end();
}

// Leaves w:style open after w:name. The caller writes the remaining children in schema order and
// must end the style itself.
void start_style(Part& part, const QString& type, const QString& id, const QString& name,
                 bool is_default) {
    part.start(QStringLiteral("w:style"));
    part.attribute(QStringLiteral("w:type"), type);
    if (is_default) {
        part.attribute(QStringLiteral("w:default"), QStringLiteral("1"));
    }
    part.attribute(QStringLiteral("w:styleId"), id);
    part.value(QStringLiteral("w:name"), name);
}

// Child elements of a style follow the schema's order (name, basedOn,
// uiPriority, semiHidden, unhideWhenUsed, qFormat, pPr, rPr, tblPr): Word
// asks to repair a document whose order differs.
QByteArray styles_xml() {
    Part part;
    part.start(QStringLiteral("w:styles"));
    part.attribute(QStringLiteral("xmlns:w"), W_NS);
    part.attribute(QStringLiteral("xmlns:r"), R_NS);

    // Document defaults: run font, 12 pt size and languages, then single spacing for paragraphs.
    part.start(QStringLiteral("w:docDefaults"));
    part.start(QStringLiteral("w:rPrDefault"));
    part.start(QStringLiteral("w:rPr"));
    write_fonts(part);
    part.value(QStringLiteral("w:sz"), BODY_HALF_POINTS);
    part.value(QStringLiteral("w:szCs"), BODY_HALF_POINTS);
    part.empty(QStringLiteral("w:lang"));
    part.attribute(QStringLiteral("w:val"), QStringLiteral("ru-RU"));
    part.attribute(QStringLiteral("w:eastAsia"), QStringLiteral("en-US"));
    part.attribute(QStringLiteral("w:bidi"), QStringLiteral("ar-SA"));
    part.end();
    part.end();
    part.start(QStringLiteral("w:pPrDefault"));
    part.start(QStringLiteral("w:pPr"));
    write_single_spacing(part);
    part.end();
    part.end();
    part.end();

    // Normal, the default paragraph style, repeats the defaults' font, size and spacing.
    start_style(part, QStringLiteral("paragraph"), QStringLiteral("Normal"),
                QStringLiteral("Normal"), true);
    part.empty(QStringLiteral("w:qFormat"));
    part.start(QStringLiteral("w:pPr"));
    write_single_spacing(part);
    part.end();
    part.start(QStringLiteral("w:rPr"));
    write_fonts(part);
    part.value(QStringLiteral("w:sz"), BODY_HALF_POINTS);
    part.value(QStringLiteral("w:szCs"), BODY_HALF_POINTS);
    part.end();
    part.end();

    // The default character style, marked hidden and shown only when used.
    start_style(part, QStringLiteral("character"), QStringLiteral("DefaultParagraphFont"),
                QStringLiteral("Default Paragraph Font"), true);
    part.value(QStringLiteral("w:uiPriority"), 1);
    part.empty(QStringLiteral("w:semiHidden"));
    part.empty(QStringLiteral("w:unhideWhenUsed"));
    part.end();

    // The default table style; the grid style below is based on its id, DOCX_TABLE_NORMAL.
    start_style(part, QStringLiteral("table"), DOCX_TABLE_NORMAL, QStringLiteral("Normal Table"),
                true);
    part.value(QStringLiteral("w:uiPriority"), 99);
    part.empty(QStringLiteral("w:semiHidden"));
    part.empty(QStringLiteral("w:unhideWhenUsed"));
    part.start(QStringLiteral("w:tblPr"));
    write_width(part, QStringLiteral("w:tblInd"), 0);
    write_cell_margins(part);
    part.end();
    part.end();

    // The bordered grid style: single borders of size 4 on the outer sides and inside lines,
    // centred paragraphs, and the shared cell margins.
    start_style(part, QStringLiteral("table"), DOCX_TABLE_GRID, QStringLiteral("Table Grid"),
                false);
    part.value(QStringLiteral("w:basedOn"), DOCX_TABLE_NORMAL);
    part.value(QStringLiteral("w:uiPriority"), 39);
    part.start(QStringLiteral("w:pPr"));
    write_single_spacing(part);
    part.value(QStringLiteral("w:jc"), QStringLiteral("center"));
    part.end();
    part.start(QStringLiteral("w:tblPr"));
    write_width(part, QStringLiteral("w:tblInd"), 0);
    part.start(QStringLiteral("w:tblBorders"));
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
        part.empty(QString::fromLatin1(side));
        part.attribute(QStringLiteral("w:val"), QStringLiteral("single"));
        part.attribute(QStringLiteral("w:sz"), QStringLiteral("4"));
        part.attribute(QStringLiteral("w:space"), QStringLiteral("0"));
        part.attribute(QStringLiteral("w:color"), QStringLiteral("auto"));
    }
    part.end();
    write_cell_margins(part);
    part.end();
    part.end();

    // Closes w:styles.
    part.end();
    return part.finish();
}

QByteArray settings_xml() {
    Part part;
    part.start(QStringLiteral("w:settings"));
    part.attribute(QStringLiteral("xmlns:w"), W_NS);
    // Settings part: full zoom, a default tab stop and compatibility options.
    part.empty(QStringLiteral("w:zoom"));
    part.attribute(QStringLiteral("w:percent"), QStringLiteral("100"));
    part.value(QStringLiteral("w:defaultTabStop"), 708);
    part.value(QStringLiteral("w:characterSpacingControl"), QStringLiteral("doNotCompress"));
    part.start(QStringLiteral("w:compat"));
    // Current layout rules rather than a compatibility mode of old versions.
    part.empty(QStringLiteral("w:compatSetting"));
    part.attribute(QStringLiteral("w:name"), QStringLiteral("compatibilityMode"));
    part.attribute(QStringLiteral("w:uri"),
                   QStringLiteral("http://schemas.microsoft.com/office/word"));
    part.attribute(QStringLiteral("w:val"), QStringLiteral("15"));
    part.end();
    // Comma as the decimal symbol and semicolon as the list separator.
    part.value(QStringLiteral("w:decimalSymbol"), QStringLiteral(","));
    part.value(QStringLiteral("w:listSeparator"), QStringLiteral(";"));
    part.end();
    return part.finish();
}

QByteArray core_xml(const DocxDocument& document, const QDateTime& created) {
    // The creation time is converted to UTC and used for both the created and modified dates.
    const QString stamp = created.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    Part part;
    part.start(QStringLiteral("cp:coreProperties"));
    part.attribute(
        QStringLiteral("xmlns:cp"),
        QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties"));
    part.attribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
    part.attribute(QStringLiteral("xmlns:dcterms"), QStringLiteral("http://purl.org/dc/terms/"));
    part.attribute(QStringLiteral("xmlns:dcmitype"),
                   QStringLiteral("http://purl.org/dc/dcmitype/"));
    part.attribute(QStringLiteral("xmlns:xsi"),
                   QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"));
    // Title and creator pass through xml_safe, like run text; the creator is also recorded as the
    // last to modify the file.
    part.text_element(QStringLiteral("dc:title"), xml_safe(document.title));
    part.text_element(QStringLiteral("dc:creator"), xml_safe(document.creator));
    part.text_element(QStringLiteral("cp:lastModifiedBy"), xml_safe(document.creator));
    part.text_element(QStringLiteral("cp:revision"), QStringLiteral("1"));
    for (const char* name : {"dcterms:created", "dcterms:modified"}) {
        part.start(QString::fromLatin1(name));
        part.attribute(QStringLiteral("xsi:type"), QStringLiteral("dcterms:W3CDTF"));
        part.xml().writeCharacters(stamp);
        part.end();
    }
    part.end();
    return part.finish();
}

QByteArray app_xml() {
    // Extended properties with fixed values only; nothing here depends on the document.
    Part part;
    part.start(QStringLiteral("Properties"));
    part.attribute(
        QStringLiteral("xmlns"),
        QStringLiteral(
            "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"));
    part.attribute(
        QStringLiteral("xmlns:vt"),
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes"));
    part.text_element(QStringLiteral("Template"), QStringLiteral("Normal.dotm"));
    part.text_element(QStringLiteral("TotalTime"), QStringLiteral("0"));
    part.text_element(QStringLiteral("Application"), QStringLiteral("Ворна"));
    part.text_element(QStringLiteral("DocSecurity"), QStringLiteral("0"));
    part.text_element(QStringLiteral("ScaleCrop"), QStringLiteral("false"));
    part.text_element(QStringLiteral("LinksUpToDate"), QStringLiteral("false"));
    part.text_element(QStringLiteral("SharedDoc"), QStringLiteral("false"));
    part.text_element(QStringLiteral("HyperlinksChanged"), QStringLiteral("false"));
    part.end();
    return part.finish();
}

// One entry of a relationships part: its Id, its Type URI and the Target part it points at.
struct Relationship {
    QString id;
    QString type;
    QString target;
};

QByteArray relationships_xml(const std::vector<Relationship>& relationships) {
    Part part;
    part.start(QStringLiteral("Relationships"));
    part.attribute(QStringLiteral("xmlns"), REL_NS);
    // Relationships are written in the given order; each Id must be unique within one
    // relationships part.
    for (const Relationship& relationship : relationships) {
        part.empty(QStringLiteral("Relationship"));
        part.attribute(QStringLiteral("Id"), relationship.id);
        part.attribute(QStringLiteral("Type"), relationship.type);
        part.attribute(QStringLiteral("Target"), relationship.target);
    }
    part.end();
    return part.finish();
}

QByteArray content_types_xml(const std::vector<std::pair<QString, QString>>& overrides) {
    Part part;
    part.start(QStringLiteral("Types"));
    part.attribute(QStringLiteral("xmlns"),
                   QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types"));
    // The defaults give every .rels and .xml part a type; the overrides then give each listed part
    // its specific type.
    part.empty(QStringLiteral("Default"));
    part.attribute(QStringLiteral("Extension"), QStringLiteral("rels"));
    part.attribute(QStringLiteral("ContentType"),
                   QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
    part.empty(QStringLiteral("Default"));
    part.attribute(QStringLiteral("Extension"), QStringLiteral("xml"));
    part.attribute(QStringLiteral("ContentType"), QStringLiteral("application/xml"));
    for (const auto& [name, type] : overrides) {
        part.empty(QStringLiteral("Override"));
        part.attribute(QStringLiteral("PartName"), QLatin1Char('/') + name);
        part.attribute(QStringLiteral("ContentType"), type);
    }
    part.end();
    return part.finish();
}

}  // namespace

DocxParagraph& DocxDocument::add_paragraph(DocxAlignment alignment, std::vector<DocxRun> runs) {
    // Returns a reference into blocks. Adding another block may reallocate the vector and
    // invalidate it, so fill the paragraph before the next add.
    return std::get<DocxParagraph>(blocks.emplace_back(DocxParagraph{alignment, std::move(runs)}));
}

DocxTable& DocxDocument::add_table(DocxTable table) {
    // As with add_paragraph, the returned reference lasts only until blocks next grows.
    return std::get<DocxTable>(blocks.emplace_back(std::move(table)));
}

// Builds every part in memory. A malformed table throws std::invalid_argument from document_xml
// before any list is returned.
std::vector<DocxPart> docx_parts(const DocxDocument& document, const QDateTime& created) {
    const QString wordml =
        QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.");
    const QString office_rel =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");

    const QString document_part = QStringLiteral("word/document.xml");
    const QString styles_part = QStringLiteral("word/styles.xml");
    const QString settings_part = QStringLiteral("word/settings.xml");
    const QString core_part = QStringLiteral("docProps/core.xml");
    const QString app_part = QStringLiteral("docProps/app.xml");

    // The document, styles, settings and both property parts each get their own content type,
    // since the xml default is generic.
    const std::vector<std::pair<QString, QString>> overrides = {
        {document_part, wordml + QStringLiteral("document.main+xml")},
        {styles_part, wordml + QStringLiteral("styles+xml")},
        {settings_part, wordml + QStringLiteral("settings+xml")},
        {core_part, QStringLiteral("application/vnd.openxmlformats-package.core-properties+xml")},
        {app_part,
         QStringLiteral("application/vnd.openxmlformats-officedocument.extended-properties+xml")},
    };
    // Package-level relationships point from the package root to the main document and the two
    // property parts.
    const std::vector<Relationship> package_relationships = {
        {QStringLiteral("rId1"), office_rel + QStringLiteral("officeDocument"), document_part},
        {QStringLiteral("rId2"),
         QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                        "core-properties"),
         core_part},
        {QStringLiteral("rId3"), office_rel + QStringLiteral("extended-properties"), app_part},
    };
    // Targets relative to the document part's folder.
    const std::vector<Relationship> document_relationships = {
        {QStringLiteral("rId1"), office_rel + QStringLiteral("styles"),
         QStringLiteral("styles.xml")},
        {QStringLiteral("rId2"), office_rel + QStringLiteral("settings"),
         QStringLiteral("settings.xml")},
    };

    // [Content_Types].xml is stored first in the archive, ahead of the relationship files and the
    // parts they name.
    return {
        {QStringLiteral("[Content_Types].xml"), content_types_xml(overrides)},
        {QStringLiteral("_rels/.rels"), relationships_xml(package_relationships)},
        {core_part, core_xml(document, created)},
        {app_part, app_xml()},
        {document_part, document_xml(document)},
        {QStringLiteral("word/_rels/document.xml.rels"), relationships_xml(document_relationships)},
        {styles_part, styles_xml()},
        {settings_part, settings_xml()},
    };
}

void save_docx(const DocxDocument& document, const QString& file_path) {
    // The parts and the archive are fully built in memory before anything is written, so a table
    // error or a zip failure leaves any existing file untouched.
    save_file_replacing(file_path, zip_package(docx_parts(document)));
}

}  // namespace vorna::utils
