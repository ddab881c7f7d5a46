"""Reads a report with python-docx and checks its page, styles and content.

Usage: check_report.py SCENARIO PATH, SCENARIO being one of SCENARIOS below
(the inputs are in reportscenarios.h). Prints every mismatch; exits 1 if any.
"""

import sys

import docx
from docx.enum.section import WD_ORIENT
from docx.enum.style import WD_STYLE_TYPE
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml.ns import qn
from docx.shared import Cm, Mm, Pt
from docx.table import Table
from docx.text.paragraph import Paragraph

EN_DASH = "\u2013"
EM_DASH = "\u2014"
NUMERO = "\u2116"
COMPANY = "  ООО «Депо & Ко» <ТЧЭ-7>  "

MARCH = {
    "date": "05 марта 2024 г",
    "serial": "0457",
    "start": "05.03.2024 09:05",
    "end": "05.03.2024 14:07",
    "mileage": "123456.0",
    "rows": [
        ["14:07", "750.5", "Нагрузка 100%", "Исправен", "норма"],
        ["11:30", "400.0", "Холостой ход", "Стук\nв цилиндре 3", "норма"],
        ["09:05", "15.25", "Холостой ход", "", "норма"],
    ],
}

SCENARIOS = {
    "march": MARCH,
    # The same protocol with its levels section.
    "march-levels": {
        **MARCH,
        "levels": [
            ("Файл VM_20240305_140700.h5, сбор 05.03.2024 14:07",
             [[f"{'A' if i <= 8 else 'B'} {i}", f"{0.5 * i + 0.004:.2f}", f"{0.0123 * i:.3f}",
               f"{0.04 * i:.3f}", "3.20", "ABCD"[(i - 1) // 4] if i < 16 else EM_DASH,
               f"{0.25 * i + 0.001:.2f}" if i % 4 else EM_DASH,
               ["Норма", "Предупреждение", "Тревога", EM_DASH][(i - 1) % 4]]
              for i in range(1, 17)]),
            ("Файл VM_20240305_113000.h5, сбор 05.03.2024 11:30: уровни вибрации не рассчитаны",
             None),
            ("Файл VM_20240305_090500.h5, сбор 05.03.2024 09:05",
             [["A 1", "12.35", "0.988", "4.500", "4.56", "D", EM_DASH, EM_DASH]]),
        ],
    },
    "december": {
        "date": "01 декабря 2024 г",
        "serial": "0012",
        "start": "30.11.2024 23:59",
        "end": "30.11.2024 23:59",
        "mileage": "98765.25",
        "rows": [],
    },
}

CENTER = WD_ALIGN_PARAGRAPH.CENTER
LEFT = WD_ALIGN_PARAGRAPH.LEFT
RIGHT = WD_ALIGN_PARAGRAPH.RIGHT


LEVEL_HEADINGS = ["Канал", "СКЗ виброскорости, мм/с", "СКЗ ускорения, g", "Пик, g",
                  "Пик-фактор", "Зона", "Базовый уровень", "Состояние"]


def levels_blocks(s):
    """The levels section: its heading, then per file its line and table (or the line
    saying why there are none) and an empty line."""
    if "levels" not in s:
        return []
    blocks = [("p", CENTER, "Уровни вибрации")]
    for title, rows in s["levels"]:
        blocks.append(("p", LEFT, title))
        if rows is not None:
            blocks.append(("t", "Table Grid",
                           [[(text, None) for text in row] for row in [LEVEL_HEADINGS] + rows]))
        blocks.append(("p", None, ""))
    return blocks


def expected_blocks(s):
    """The body in order: ("p", alignment, text) or ("t", style, rows of (text, alignment))."""
    empty = ("p", None, "")
    headings = ["время", "обороты", "нагрузка", "замечания", "состояние"]
    results = [[(text, None) for text in row] for row in [headings] + s["rows"]]
    line = "    " + "_" * 66
    return [
        ("p", CENTER, COMPANY),
        empty,
        ("t", "Normal Table", [[("г. Вологда", LEFT), (s["date"], RIGHT)]]),
        empty,
        ("p", CENTER,
         "Протокол вибрационного контроля ДИЗЕЛЬНОГО ДВИГАТЕЛЯ ТЕПЛОВОЗА (ДГУ) "
         f"тепловоза серии 2ТЭ116 {NUMERO} {s['serial']}\n"
         f"Вид контроля {EN_DASH} периодический."),
        empty,
        ("t", "Normal Table", [[(f"Начало испытаний {s['start']}", LEFT),
                                (f"окончание испытаний {s['end']}", RIGHT)]]),
        empty,
        ("p", CENTER, f"Измерения проводились с помощью ВК-8, серийный {NUMERO} SN 0042"),
        empty,
        ("p", CENTER, f"Пробег локомотива - {s['mileage']} км"),
        ("p", CENTER, f"Замечания по техническому состоянию {EN_DASH} отсутствуют"),
        empty,
        ("t", "Table Grid", results),
        empty,
        *levels_blocks(s),
        ("p", CENTER, "Примечание" + "_" * 55 + "\n" + line + "\n" + line),
        empty, empty, empty, empty,
        ("p", CENTER, "Испытания провел мастер" + "_" * 25 + "/Иванов И. И."),
    ]


EXPECTED_UNDERLINED = [f"Вид контроля {EN_DASH} периодический.", "отсутствуют"]


class Checker:
    def __init__(self):
        self.failures = []

    def equal(self, what, actual, expected):
        if actual != expected:
            self.failures.append(f"{what}: {actual!r} != {expected!r}")

    def near(self, what, actual, expected, tolerance=Mm(0.1)):
        if actual is None or abs(actual - expected) > tolerance:
            self.failures.append(f"{what}: {actual} EMU, expected {expected} EMU")


def body_blocks(document):
    body = document.element.body
    for child in body.iterchildren():
        if child.tag == qn("w:p"):
            yield Paragraph(child, document._body)
        elif child.tag == qn("w:tbl"):
            yield Table(child, document._body)


def check_page(c, document):
    c.equal("sections", len(document.sections), 1)
    section = document.sections[0]
    c.equal("orientation", section.orientation, WD_ORIENT.PORTRAIT)
    c.near("page width", section.page_width, Mm(210))
    c.near("page height", section.page_height, Mm(297))
    for side in ("top_margin", "bottom_margin", "left_margin", "right_margin"):
        c.near(side, getattr(section, side), Cm(2))


def check_styles(c, document):
    styles = document.styles
    normal = styles["Normal"]
    c.equal("default paragraph style", styles.default(WD_STYLE_TYPE.PARAGRAPH).name, "Normal")
    c.equal("Normal font", normal.font.name, "Times New Roman")
    c.equal("Normal size", normal.font.size, Pt(12))
    c.equal("Normal space after", normal.paragraph_format.space_after, 0)
    c.equal("Normal line spacing", normal.paragraph_format.line_spacing, 1.0)

    c.equal("default table style", styles.default(WD_STYLE_TYPE.TABLE).name, "Normal Table")
    normal_table = styles["Normal Table"]
    c.equal("Normal Table borders",
            normal_table.element.xpath("./w:tblPr/w:tblBorders"), [])
    grid = styles["Table Grid"]
    c.equal("Table Grid type", grid.type, WD_STYLE_TYPE.TABLE)
    c.equal("Table Grid alignment", grid.paragraph_format.alignment, CENTER)
    borders = grid.element.xpath("./w:tblPr/w:tblBorders/*")
    c.equal("Table Grid border sides",
            sorted(b.tag.split("}")[1] for b in borders),
            sorted(["top", "left", "bottom", "right", "insideH", "insideV"]))
    c.equal("Table Grid border lines", {b.get(qn("w:val")) for b in borders}, {"single"})


def check_body(c, document, scenario):
    actual = list(body_blocks(document))
    expected = expected_blocks(scenario)
    c.equal("block count", len(actual), len(expected))
    for index, (block, want) in enumerate(zip(actual, expected)):
        where = f"block {index}"
        if want[0] == "p":
            if not isinstance(block, Paragraph):
                c.failures.append(f"{where}: a table where a paragraph belongs")
                continue
            c.equal(f"{where} style", block.style.name, "Normal")
            c.equal(f"{where} alignment", block.alignment, want[1])
            c.equal(f"{where} text", block.text, want[2])
        else:
            if not isinstance(block, Table):
                c.failures.append(f"{where}: a paragraph where a table belongs")
                continue
            c.equal(f"{where} table style", block.style.name, want[1])
            rows = want[2]
            c.equal(f"{where} grid columns", len(block.columns), len(rows[0]))
            c.equal(f"{where} rows", len(block.rows), len(rows))
            for r, (row, want_row) in enumerate(zip(block.rows, rows)):
                cells = row.cells
                c.equal(f"{where} row {r} cells", len(cells), len(want_row))
                for k, (cell, (text, alignment)) in enumerate(zip(cells, want_row)):
                    c.equal(f"{where} cell {r},{k}", cell.text, text)
                    c.equal(f"{where} cell {r},{k} paragraphs", len(cell.paragraphs), 1)
                    c.equal(f"{where} cell {r},{k} style", cell.paragraphs[0].style.name,
                            "Normal")
                    c.equal(f"{where} cell {r},{k} alignment", cell.paragraphs[0].alignment,
                            alignment)

    underlined = []
    for block in actual:
        if isinstance(block, Table):
            paragraphs = [p for row in block.rows for cell in row.cells for p in cell.paragraphs]
        else:
            paragraphs = [block]
        for paragraph in paragraphs:
            underlined += [run.text for run in paragraph.runs if run.underline]
    c.equal("underlined runs", underlined, EXPECTED_UNDERLINED)


def check_levels_layout(c, document, scenario):
    """Bold heading; the heading, each file's line and every row of its table but the
    last keep with the next, so that a table is never split across pages."""
    if "levels" not in scenario:
        return
    blocks = list(body_blocks(document))
    heading = [b for b in blocks if isinstance(b, Paragraph) and b.text == "Уровни вибрации"]
    c.equal("levels headings", len(heading), 1)
    if not heading:
        return
    c.equal("levels heading bold", [bool(r.bold) for r in heading[0].runs], [True])
    c.equal("levels heading keeps with next", heading[0].paragraph_format.keep_with_next, True)
    start = blocks.index(heading[0])
    for block, following in zip(blocks[start:], blocks[start + 1:]):
        if isinstance(block, Paragraph) and block.text.startswith("Файл"):
            c.equal(f"{block.text!r} keeps with next", block.paragraph_format.keep_with_next,
                    True if isinstance(following, Table) else None)
        if isinstance(block, Table):
            widths = [column.width for column in block.columns]
            c.near("levels table width", sum(widths), Mm(170), Mm(0.2))
            for r, row in enumerate(block.rows):
                keeps = {p.paragraph_format.keep_with_next for cell in row.cells
                         for p in cell.paragraphs}
                c.equal(f"levels table row {r} keeps with next", keeps,
                        {True} if r + 1 < len(block.rows) else {None})


def main():
    scenario_name, path = sys.argv[1], sys.argv[2]
    document = docx.Document(path)
    c = Checker()
    check_page(c, document)
    check_styles(c, document)
    check_body(c, document, SCENARIOS[scenario_name])
    check_levels_layout(c, document, SCENARIOS[scenario_name])
    for failure in c.failures:
        print(failure)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
