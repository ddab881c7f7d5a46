import QtQuick
import QtTest
import "../../../qml/logic/numbers.js" as Numbers

TestCase {
    name: "NumberFields"

    function test_decimal_data() {
        return [
            { tag: "integer", text: "75", ok: true },
            { tag: "point", text: "12345.6", ok: true },
            { tag: "spaces and sign", text: " -0.5 ", ok: true },
            { tag: "exponent", text: "1e3", ok: true },
            { tag: "leading point", text: ".5", ok: true },
            { tag: "comma", text: "1,5", ok: false },
            { tag: "empty", text: "", ok: false },
            { tag: "blank", text: "   ", ok: false },
            { tag: "inf", text: "inf", ok: false },
            { tag: "nan", text: "NaN", ok: false },
            { tag: "overflow", text: "1e400", ok: false },
            { tag: "two points", text: "1.2.3", ok: false },
            { tag: "letters", text: "12a", ok: false },
            { tag: "arabic-indic digits", text: "\u0661\u0662", ok: false },
        ]
    }

    function test_decimal(data) {
        compare(Numbers.isDecimal(data.text), data.ok)
        compare(Numbers.decimalError(data.text) === "", data.ok)
    }

    function test_comma_explained() {
        compare(Numbers.decimalError("1,5"), "Дробная часть отделяется точкой")
        compare(Numbers.decimalError(""), "Введите число")
    }

    function test_integer_data() {
        return [
            { tag: "inside", text: "2125", ok: true },
            { tag: "lowest", text: "1", ok: true },
            { tag: "highest", text: "65535", ok: true },
            { tag: "below", text: "0", ok: false },
            { tag: "above", text: "65536", ok: false },
            { tag: "sign", text: "-5", ok: false },
            { tag: "fraction", text: "2.5", ok: false },
            { tag: "empty", text: "", ok: false },
        ]
    }

    function test_integer(data) {
        compare(Numbers.isInteger(data.text, 1, 65535), data.ok)
    }
}
