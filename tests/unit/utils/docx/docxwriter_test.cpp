/*
 * Tests the docx writer by saving documents into a temporary folder and reading them back through
 * the separate libzip and QXmlStreamReader helpers, never through the writer's own code. The tests
 * cover the package structure and its cross-references, text escaping and whitespace, run and
 * paragraph formatting, and tables with their styles. They also cover refusal of malformed tables,
 * and how a save replaces an existing target or fails on an impossible one. Each test builds a
 * DocxDocument, calls save_docx or docx_parts, then inspects the zip entries, a parsed body or raw
 * attribute values.
 */
#include "vorna/utils/docxwriter.h"
#include "docxreadback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <set>
#include <stdexcept>

using namespace vorna::utils;
using vorna::testing::read_body;
using vorna::testing::read_package;

namespace {

// Each test gets a fresh QTemporaryDir, which is removed when the fixture is destroyed, so file
// names never collide across tests.
class DocxWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QStringList entries() const {
        // Hidden entries are included so that any temporary or partial file a save leaves behind
        // would show up in the comparisons.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir_;
};

DocxDocument one_paragraph(const QString& text) {
    DocxDocument document;
    document.add_paragraph(DocxAlignment::Center, {{text}});
    return document;
}

// Every XML attribute value named `attribute` on elements named `element`.
std::vector<QString> attribute_values(const QByteArray& xml_bytes, QStringView element,
                                      QStringView attribute) {
    std::vector<QString> values;
    QXmlStreamReader xml(xml_bytes);
    while (!xml.atEnd()) {
        // name() is the local name, so "style" matches "w:style". The attribute, however, is
        // looked up by its qualified name, such as "w:styleId". A missing attribute adds an empty
        // string.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == element) {
            values.push_back(xml.attributes().value(attribute.toString()).toString());
        }
    }
    return values;
}

// Resolves a relationship target against the folder of the part that holds it.
QString resolve(const QString& rels_name, const QString& target) {
    // "_rels/.rels" -> "", "word/_rels/document.xml.rels" -> "word/"
    const QString source_folder = rels_name.left(rels_name.indexOf(QStringLiteral("_rels/")));
    // For example, "word/_rels/document.xml.rels" with target "styles.xml" gives
    // "word/styles.xml". With "_rels/.rels", indexOf returns 0, so the folder is empty. cleanPath
    // also collapses any "../" in a target.
    return QDir::cleanPath(source_folder + target);
}

TEST_F(DocxWriterTest, PackageIsReadableAndEveryReferenceResolves) {
    DocxDocument document = one_paragraph(QStringLiteral("Текст"));
    // Angle brackets and Cyrillic in the creator exercise escaping in the core properties part,
    // which the well-formedness loop below then parses.
    document.creator = QStringLiteral("Иванов <И. И.>");
    const QString file = path(QStringLiteral("doc.docx"));
    save_docx(document, file);

    const auto package = read_package(file);
    ASSERT_FALSE(package.names.empty());
    EXPECT_EQ(package.names.front(), QStringLiteral("[Content_Types].xml"));
    const std::set<QString> names(package.names.begin(), package.names.end());
    for (const char* required : {"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                 "word/styles.xml", "word/_rels/document.xml.rels",
                                 "word/settings.xml", "docProps/core.xml", "docProps/app.xml"}) {
        EXPECT_TRUE(names.count(QString::fromLatin1(required))) << required;
    }
    // The set drops duplicates, so a size mismatch means some name was stored twice.
    EXPECT_EQ(names.size(), package.names.size()) << "duplicate entries";

    // Parses every part to its end, and any XML error fails the test with the part's name.
    for (const auto& [name, bytes] : package.parts) {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            xml.readNext();
        }
        EXPECT_FALSE(xml.hasError())
            << name.toStdString() << ": " << xml.errorString().toStdString();
    }

    // Every non-relationship part has its own content type, and every type
    // names a stored part.
    const QByteArray& types = package.parts.at(QStringLiteral("[Content_Types].xml"));
    std::set<QString> overridden;
    // PartName values are absolute with a leading slash, and mid(1) strips it to match the zip
    // entry names.
    for (const QString& part_name : attribute_values(types, u"Override", u"PartName")) {
        ASSERT_TRUE(part_name.startsWith(u'/'));
        overridden.insert(part_name.mid(1));
        EXPECT_TRUE(names.count(part_name.mid(1))) << part_name.toStdString();
    }
    // Default content types by extension are not counted here: every part except the types part
    // and the .rels parts needs its own Override.
    for (const QString& name : names) {
        if (name != QStringLiteral("[Content_Types].xml") &&
            !name.endsWith(QStringLiteral(".rels"))) {
            EXPECT_TRUE(overridden.count(name)) << name.toStdString();
        }
    }

    for (const QString& rels :
         {QStringLiteral("_rels/.rels"), QStringLiteral("word/_rels/document.xml.rels")}) {
        // Relationship targets are relative to the folder of the part that owns the .rels file,
        // hence resolve().
        const auto targets = attribute_values(package.parts.at(rels), u"Relationship", u"Target");
        EXPECT_FALSE(targets.empty()) << rels.toStdString();
        for (const QString& target : targets) {
            EXPECT_TRUE(names.count(resolve(rels, target)))
                << rels.toStdString() << " -> " << target.toStdString();
        }
    }
}

TEST_F(DocxWriterTest, TextsReadBackAsGiven) {
    struct Case {
        QString given;
        QString read;  // w:t text with w:br as "\n" and w:tab as "\t"
    };
    const std::vector<Case> cases = {
        {QStringLiteral("a < b && c > d \"q\" 'a' ]]>"),
         QStringLiteral("a < b && c > d \"q\" 'a' ]]>")},
        {QStringLiteral("  two  "), QStringLiteral("  two  ")},
        {QStringLiteral(" "), QStringLiteral(" ")},
        {QStringLiteral("    ____\n    ____"), QStringLiteral("    ____\n    ____")},
        {QStringLiteral("\nfirst\n\nlast\n"), QStringLiteral("\nfirst\n\nlast\n")},
        {QStringLiteral("dos\r\nline"), QStringLiteral("dos\nline")},
        {QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        {QStringLiteral("Пробег – № 5 😀"), QStringLiteral("Пробег – № 5 😀")},
        // Control characters and a lone surrogate cannot be carried by XML.
        {QStringLiteral("bell") + QChar(0x07) + QStringLiteral("nul") + QChar(0) + QChar(0xD800) +
             QStringLiteral("end"),
         QStringLiteral("bellnulend")},
        {QString(), QString()},
    };
    DocxDocument document;
    for (const Case& c : cases) {
        document.add_paragraph(DocxAlignment::Inherit, {{c.given}});
    }
    const QString file = path(QStringLiteral("texts.docx"));
    save_docx(document, file);

    const auto body = read_body(read_package(file).parts.at(QStringLiteral("word/document.xml")));
    ASSERT_TRUE(body.error.isEmpty()) << body.error.toStdString();
    EXPECT_TRUE(body.all_text_preserved);
    // One paragraph per case in the same order, so index i pairs each read paragraph with its
    // case.
    ASSERT_EQ(body.paragraphs.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(body.paragraphs[i].text(), cases[i].read) << "case " << i;
    }
}

TEST_F(DocxWriterTest, RunsKeepTheirFormatAndParagraphsTheirAlignmentAndKeeping) {
    DocxDocument document;
    // Each run is {text, underline, bold}, so the four runs cover every combination, matched
    // pairwise by `formats` below.
    document.add_paragraph(DocxAlignment::Center, {{QStringLiteral("plain ")},
                                                   {QStringLiteral("under"), true},
                                                   {QStringLiteral("bold"), false, true},
                                                   {QStringLiteral("both"), true, true}});
    document.add_paragraph(DocxAlignment::Right, {{QStringLiteral("r")}});
    // A paragraph added with no arguments is expected to have no w:jc and no runs.
    document.add_paragraph();
    // add_paragraph returns the new paragraph by reference, which lets keep_with_next be set in
    // place. With Inherit, no w:jc is written.
    document.add_paragraph(DocxAlignment::Inherit, {{QStringLiteral("kept")}}).keep_with_next =
        true;
    document.add_paragraph(DocxAlignment::Left, {{QStringLiteral("kept, left")}}).keep_with_next =
        true;
    const QString file = path(QStringLiteral("runs.docx"));
    save_docx(document, file);

    const auto body = read_body(read_package(file).parts.at(QStringLiteral("word/document.xml")));
    ASSERT_EQ(body.paragraphs.size(), 5u);
    ASSERT_EQ(body.paragraphs[0].runs.size(), 4u);
    const std::vector<std::pair<bool, bool>> formats = {
        {false, false}, {true, false}, {false, true}, {true, true}};
    for (std::size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(body.paragraphs[0].runs[i].underline, formats[i].first) << "run " << i;
        EXPECT_EQ(body.paragraphs[0].runs[i].bold, formats[i].second) << "run " << i;
    }
    EXPECT_EQ(body.paragraphs[0].alignment, QStringLiteral("center"));
    EXPECT_EQ(body.paragraphs[1].alignment, QStringLiteral("right"));
    EXPECT_EQ(body.paragraphs[2].alignment, QString());
    EXPECT_TRUE(body.paragraphs[2].runs.empty());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(body.paragraphs[i].keep_with_next) << i;
    }
    EXPECT_TRUE(body.paragraphs[3].keep_with_next);
    EXPECT_EQ(body.paragraphs[3].alignment, QString());
    EXPECT_TRUE(body.paragraphs[4].keep_with_next);
    EXPECT_EQ(body.paragraphs[4].alignment, QStringLiteral("left"));
}

TEST_F(DocxWriterTest, TablesCarryStyleGridAndAParagraphInEveryCell) {
    DocxDocument document;
    DocxTable table;
    table.style_id = DOCX_TABLE_GRID;
    table.column_widths = {1000, 2000};
    table.rows.push_back(
        {{DocxTableCell{{DocxParagraph{DocxAlignment::Left, {{QStringLiteral("a")}}}}},
          DocxTableCell{}}});
    document.add_table(table);
    const QString file = path(QStringLiteral("table.docx"));
    save_docx(document, file);

    const auto body = read_body(read_package(file).parts.at(QStringLiteral("word/document.xml")));
    ASSERT_EQ(body.tables.size(), 1u);
    EXPECT_EQ(body.tables[0].style, DOCX_TABLE_GRID);
    EXPECT_EQ(body.tables[0].grid, (std::vector<int>{1000, 2000}));
    ASSERT_EQ(body.tables[0].rows.size(), 1u);
    ASSERT_EQ(body.tables[0].rows[0].size(), 2u);
    EXPECT_EQ(body.tables[0].rows[0][0].size(), 1u);
    // Readers reject a cell without a paragraph.
    EXPECT_EQ(body.tables[0].rows[0][1].size(), 1u);
    // The body ends with a paragraph after a final table.
    ASSERT_FALSE(body.paragraphs.empty());
    // A final table must be followed by a body paragraph that lies outside any table.
    EXPECT_FALSE(body.paragraphs.back().in_table);

    // Every table style a document uses is defined in it.
    const QByteArray styles = read_package(file).parts.at(QStringLiteral("word/styles.xml"));
    const auto ids = attribute_values(styles, u"style", u"w:styleId");
    // "Normal" and both table style ids must be defined in styles.xml, whether or not this
    // document uses them.
    for (const QString& id : {DOCX_TABLE_NORMAL, DOCX_TABLE_GRID, QStringLiteral("Normal")}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id.toStdString();
    }
}

// A table with no rows, and a row with fewer cells than grid columns, must both throw from
// docx_parts before anything is written.
TEST_F(DocxWriterTest, MalformedTablesAreRefused) {
    DocxTable no_rows;
    no_rows.column_widths = {1000};
    DocxTable ragged;
    ragged.column_widths = {1000, 1000};
    ragged.rows.push_back({{DocxTableCell{}}});
    for (const DocxTable& table : {no_rows, ragged}) {
        DocxDocument document;
        document.add_table(table);
        EXPECT_THROW(docx_parts(document), std::invalid_argument);
    }
}

// The old file is longer than the new document, so any of its bytes left past the end would break
// the zip read below.
TEST_F(DocxWriterTest, SaveReplacesAnExistingFileWhole) {
    const QString file = path(QStringLiteral("report.docx"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(200000, 'x'));  // longer than the document
    }
    save_docx(one_paragraph(QStringLiteral("second")), file);

    const auto body = read_body(read_package(file).parts.at(QStringLiteral("word/document.xml")));
    ASSERT_EQ(body.paragraphs.size(), 1u);
    EXPECT_EQ(body.paragraphs[0].text(), QStringLiteral("second"));
    // Only the target remains afterwards, so no temporary file is left beside it.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("report.docx")});
}

// Covers two failing targets: a path whose folder does not exist, and a path that names an
// existing non-empty directory.
TEST_F(DocxWriterTest, FailedSaveNamesThePathAndLeavesNothing) {
    // A missing folder, and a target that cannot be replaced (a directory).
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("occupied/inside")));
    const std::vector<QString> targets = {path(QStringLiteral("missing/report.docx")),
                                          path(QStringLiteral("occupied"))};
    for (const QString& target : targets) {
        try {
            save_docx(one_paragraph(QStringLiteral("x")), target);
            // Reached only when save_docx returns normally, which counts as a failure here.
            ADD_FAILURE() << "saved " << target.toStdString();
        } catch (const std::runtime_error& error) {
            // The error message must contain the full target path.
            EXPECT_NE(std::string(error.what()).find(target.toStdString()), std::string::npos)
                << error.what();
        }
    }
    // After both failures the folder holds only the directory made above, and that directory still
    // holds only "inside".
    EXPECT_EQ(entries(), QStringList{QStringLiteral("occupied")});
    EXPECT_EQ(
        QDir(path(QStringLiteral("occupied"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("inside")});
}

}  // namespace
