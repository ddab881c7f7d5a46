/*
 * Tests the TOML document class: parsing text into a tree of tables, arrays and values with their
 * comments, writing text back, splicing edits into the original text, laying out documents built
 * in code, and saving to disk. After parsing, to_text returns the input byte for byte; later edits
 * replace only the literals, lines or sections they touch. Most editing tests check output through
 * written(), which also parses the output again and compares trees, so each splice is also a
 * round-trip check. Saving writes atomically and remembers what it wrote, so the next edit is
 * spliced against that text.
 */
#include "vorna/toml/tomldocument.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vorna::toml {
namespace {

namespace fs = std::filesystem;

// Every parse in these tests uses the same file name, so error texts can be searched for it.
TomlDocument parse(const std::string& text) {
    return TomlDocument::parse(text, "test.toml");
}

// Throws out_of_range on a missing key, so a test fails cleanly instead of dereferencing null;
// as_table throws if the value is not a table.
TomlTable& table(TomlTable& parent, const std::string& key) {
    TomlValue* value = parent.find(key);
    if (value == nullptr) {
        throw std::out_of_range("no key " + key);
    }
    return value->as_table();
}

TomlTable& element(TomlTable& parent, const std::string& key, std::size_t index) {
    return parent.find(key)->as_array().at(index).as_table();
}

// The written text must read back as exactly the tree that was written.
std::string written(const TomlDocument& document) {
    // Besides returning the text, this fails the test if the text does not parse back to an equal
    // root. Equality ignores comments and key order.
    std::string text = document.to_text();
    EXPECT_EQ(TomlDocument::parse(text, "written.toml").root(), document.root()) << text;
    return text;
}

// Puts a carriage return before every newline, e.g. "a\nb\n" becomes "a\r\nb\r\n", to run LF tests
// again with CRLF line ends.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string read_file(const fs::path& path) {
    // Opened in binary mode so CRLF line ends and other bytes reach the comparison unchanged.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in the buffer it is given and creates the
        // directory; pattern.data() is writable since C++17.
        std::string pattern = (fs::temp_directory_path() / "vorna-toml-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Removes the directory and everything left in it when the test ends.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// ---------------------------------------------------------------------------
// Reading

TEST(TomlParse, BuildsTheTreeInFileOrder) {
    // The keys are deliberately out of alphabetical order, so the check below shows entries keep
    // the order they appear in the file.
    const TomlDocument document = parse(
        "b = 1_000\n"
        "a = 0x10\n"
        "f = 2.5e3\n"
        "s = 'literal \\ text'\n"
        "when = 1979-05-27 07:32:00Z\n"
        "list = [1, \"two\", [3]]\n"
        "inline = { x = true }\n"
        "[t]\n"
        "[[aot]]\n"
        "n = 1\n"
        "[[aot]]\n");
    const TomlTable& root = document.root();
    std::vector<std::string> keys;
    for (const auto& [key, value] : root.entries()) {
        keys.push_back(key);
    }
    // Both [[aot]] headers appear once, as the single key aot holding an array.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"b", "a", "f", "s", "when", "list", "inline", "t", "aot"}));
    EXPECT_EQ(root.find("b")->as_integer(), 1000);
    EXPECT_EQ(root.find("a")->as_integer(), 16);
    EXPECT_EQ(root.find("f")->as_float(), 2500.0);
    EXPECT_EQ(root.find("s")->as_string(), "literal \\ text");
    // A date-time is not converted; it is kept as its literal text in the other kind.
    EXPECT_EQ(root.find("when")->as_other().literal, "1979-05-27 07:32:00Z");
    EXPECT_EQ(*root.find("list"), TomlValue(TomlArray{1, "two", TomlArray{3}}));
    EXPECT_TRUE(root.find("inline")->as_table().find("x")->as_boolean());
    EXPECT_TRUE(root.find("t")->as_table().empty());
    const TomlArray& aot = root.find("aot")->as_array();
    // Each [[aot]] header adds one entry; the second has no keys, so it is an empty table.
    ASSERT_EQ(aot.size(), 2u);
    EXPECT_EQ(aot[0].as_table().find("n")->as_integer(), 1);
    EXPECT_TRUE(aot[1].as_table().empty());
}

TEST(TomlParse, KeepsCommentsOnValues) {
    const TomlDocument document = parse(
        "# about a\n"
        "a = 1 # beside a\n"
        "\n"
        "# about t\n"
        "[t]\n");
    // A value gets both the comment lines above it and the comment after it on the same line,
    // without the leading "# ". A blank line ends the comments of one value, so "about t" goes to
    // t, not to a.
    EXPECT_EQ(document.root().find("a")->comments,
              (std::vector<std::string>{"about a", "beside a"}));
    EXPECT_EQ(document.root().find("t")->comments, (std::vector<std::string>{"about t"}));
}

TEST(TomlParse, InvalidTomlNamesFileAndLine) {
    try {
        TomlDocument::parse("[GLOBAL]\nx = 1\ny = = 2\n", "settings.toml");
        FAIL() << "no error";
    } catch (const TomlParseError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("settings.toml"), std::string::npos) << what;
        EXPECT_NE(what.find(" 3 | y = = 2"), std::string::npos) << what;
        EXPECT_NE(what.find('^'), std::string::npos) << what;
    }
}

TEST(TomlParse, RejectsInvalidUtf8AndDuplicates) {
    // Invalid UTF-8 is refused even inside a comment, and duplicate keys and tables are errors.
    // Every error message names the file.
    const std::vector<std::string> cases = {
        "name = \"\xFF\"\n",             // stray byte in a string
        "# \xC0\xAF overlong\nx = 1\n",  // overlong form in a comment
        "x = 1\nx = 2\n",                // duplicate key
        "[a]\n[a]\n",                    // table defined twice
    };
    for (const std::string& text : cases) {
        try {
            TomlDocument::parse(text, "bad.toml");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const TomlParseError& error) {
            EXPECT_NE(std::string(error.what()).find("bad.toml"), std::string::npos)
                << error.what();
        }
    }
}

// The parser recurses into nested values: a damaged file must be refused
// before it can overflow the stack, while brackets in strings and comments
// do not count.
TEST(TomlParse, DeepNestingIsAnErrorNotACrash) {
    // 100000 levels of array or inline-table nesting. The third text has no key, so the brackets
    // start a header instead of a value.
    const std::string deep(100000, '[');
    std::string inline_tables;
    for (int i = 0; i < 100000; ++i) {
        inline_tables += "{a=";
    }
    for (const std::string& text : {"x = " + deep, "x = " + inline_tables, deep}) {
        try {
            TomlDocument::parse(text, "deep.toml");
            ADD_FAILURE() << "accepted " << text.substr(0, 20);
        } catch (const TomlParseError& error) {
            EXPECT_NE(std::string(error.what()).find("deep.toml"), std::string::npos)
                << error.what();
        }
    }

    // Brackets inside a comment, a basic string with an escaped quote, a literal string and a
    // multi-line string must not count as nesting. The w line keeps real nesting to three levels,
    // which must still parse.
    const std::string brackets(1000, '[');
    const std::string text = "# " + brackets + "\nx = \"" + brackets + "\\\"" + brackets +
                             "\"\ny = '" + brackets + "'\nz = \"\"\"\n" + brackets +
                             "\"\"\"\nw = [[[1]], {a = [2]}]\n";
    const TomlDocument document = parse(text);
    EXPECT_EQ(document.root().find("x")->as_string(), brackets + "\"" + brackets);
    EXPECT_EQ(document.root().find("z")->as_string(), brackets);
    // The parsed text is given back unchanged, escapes and all.
    EXPECT_EQ(document.to_text(), text);
}

// The parser converts 0x/0o/0b integers itself and goes wrong past the
// 64-bit range (a binary one overflows a signed integer): such a literal is
// refused first, while every value in range still reads.
TEST(TomlParse, PrefixedIntegersBeyondSixtyFourBitsAreRefused) {
    // A run of 62 ones in binary is 2^62 − 1.
    const std::string ones62(62, '1');
    // 0x8000000000000000 and 0o1000000000000000000000 are both 2^63, one past INT64_MAX;
    // 0x1_0000_0000_0000_0000 is 2^64. Long zero runs and 83 ones inside an array must be refused
    // as well.
    const std::vector<std::string> refused{
        "x = 0x8000000000000000\n",
        "x = 0x1_0000_0000_0000_0000\n",
        "x = 0o1000000000000000000000\n",
        "x = 0b" + ones62 + "1\n",
        "x = 0b" + std::string(70, '0') + "1\n",
        "x = [1, 0b" + std::string(83, '1') + "]\n",
        // Converted before the parser sees what follows.
        "p = 0b" + ones62 + "1p = 1\n",
    };
    for (const std::string& text : refused) {
        try {
            TomlDocument::parse(text, "wide.toml");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const TomlParseError& error) {
            // The message must start with the file name and say the literal is outside the range.
            EXPECT_NE(std::string(error.what()).find("wide.toml: integer literal outside"),
                      std::string::npos)
                << error.what();
        }
    }

    struct Accepted {
        std::string text;
        std::string key;
        std::int64_t value;
    };
    // Leading zeros do not count toward the limit (0x0…ff is 255); only the value does.
    // 0o777777777777777777777 is 21 octal digits, 63 one bits, which is INT64_MAX. Long prefixed
    // digits inside a string or a comment are not integers, so y still reads as 1.
    const std::vector<Accepted> accepted{
        {"x = 0x7FFF_FFFF_FFFF_FFFF\n", "x", INT64_MAX},
        {"x = 0x00000000000000000000ff\n", "x", 255},
        {"x = 0o777777777777777777777\n", "x", INT64_MAX},
        {"x = 0b" + ones62 + "\n", "x", (std::int64_t{1} << 62) - 1},
        {"s = \"0b" + std::string(80, '1') + "\" # 0x" + std::string(40, 'f') + "\ny = 1\n", "y",
         1},
    };
    for (const Accepted& item : accepted) {
        const TomlDocument document = parse(item.text);
        const toml::TomlValue* found = document.root().find(item.key);
        ASSERT_NE(found, nullptr) << item.text;
        EXPECT_EQ(found->as_integer(), item.value) << item.text;
    }
}

TEST(TomlParse, AcceptsByteOrderMark) {
    // The text starts with a UTF-8 byte order mark. It must not become part of the first key, and
    // it is written back in front of the text.
    const std::string text = "\xEF\xBB\xBFx = 1\n";
    TomlDocument document = parse(text);
    EXPECT_EQ(document.root().find("x")->as_integer(), 1);
    EXPECT_EQ(document.to_text(), text);
    document.root().set("y", 2);
    // The key set after parsing goes after x, and the mark stays first.
    EXPECT_EQ(written(document), "\xEF\xBB\xBFx = 1\ny = 2\n");
}

TEST(TomlLoad, UnreadableFileNamesPathAndReason) {
    TempDir dir;
    const fs::path missing = dir.path() / "missing.toml";
    try {
        TomlDocument::load(missing);
        FAIL() << "no error";
    } catch (const TomlFileError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find(missing.string()), std::string::npos) << what;
        // The message carries the path and the system's reason text for the missing file.
        EXPECT_NE(what.find("No such file or directory"), std::string::npos) << what;
    }
    // Opening a directory must also end in the file error, not an empty document.
    EXPECT_THROW(TomlDocument::load(dir.path()), TomlFileError);  // a directory
}

// ---------------------------------------------------------------------------
// Splicing into a parsed text

TEST(TomlSplice, TrickyTextsChangeOnlyWhatChanged) {
    // Inputs that stress splicing: empty text, no final newline, CRLF, a header-like line inside a
    // multi-line string, ] inside strings and arrays, dotted and quoted keys, special floats, and
    // irregular spacing around headers.
    const std::vector<std::string> inputs = {
        "",
        "# only a comment",
        "x = 1",
        "x = 1\r\n[t]\r\ny = 'a'\r\n",
        "s = \"\"\"\nline one\n[not a header]\nx = 2\n\"\"\"   # after\n",
        "a = [\n  1, # one\n  [2, \"]\"],\n]\nb = '''\n]'''\n# end\n",
        "pts = [\n  { x = 1 },  # first\n  { x = 2 },\n]\n[t]\n",
        "a . b = 1\n\"quoted key\".c = { d = [1, 2], e = {} }\n",
        "n = nan\ni = -inf\nz = -0.0\nh = 0xDEAD_BEEF\nd = 1979-05-27 07:32:00\n",
        "\n\n  [ t . u ]   # header comment\n\tk  =  1_000\n\n\n[[a]]\n[[a]]\n[a.b]\n[t]\n",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const TomlDocument document = parse(input);
        EXPECT_EQ(document.to_text(), input);

        // The copy is edited so that the document from the parse stays as it was.
        TomlDocument edited = document;
        if (!document.root().empty()) {
            // A value changed and put back as it was changes nothing.
            const auto& [key, value] = document.root().entries().front();
            edited.root().set(key, "changed");
            edited.root().set(key, value);
            EXPECT_EQ(edited.to_text(), input);
        }
        // Inputs without a final newline get one when a line is added, so only empty input or
        // input ending in a newline can match the input exactly after the added line is cut out.
        if (input.empty() || input.back() == '\n') {
            // A new key adds its line and nothing else.
            edited.root().set("added", 1);
            std::string text = written(edited);
            // Cutting the added line, including its newline, must give the input back exactly; any
            // other change to the text would remain.
            const std::size_t line = text.find("added = 1");
            ASSERT_NE(line, std::string::npos) << text;
            text.erase(line, text.find('\n', line) + 1 - line);
            EXPECT_EQ(text, input);
        }
    }
}

// A configuration file as an operator leaves it after editing it by hand.
const std::string kHandEditedConfig = R"(# Ворна settings, edited by hand

[GLOBAL]
number_of_samples_power=16   # 2^16
save_path = "/root/Documents/Ворна"
vendor_note = 'kept as is'

[[BOARDS]]
enabled = true
# calibration of the first board
coefficients = [
    707.0, 707.0,  # front
    707.0, 707.0,
]

[[BOARDS]]
coefficients = [1.0, 1.0]
enabled = false

[NOTIFICATIONS]
type   =   "disabled"   # disabled, ntfy

[NOTIFICATIONS.NTFY]
host = "127.0.0.1"

[VENDOR]
serial = 1_000
)";

TEST(TomlSplice, ChangedValuesReplaceOnlyTheirLiterals) {
    // number_of_samples_power keeps its missing spaces and its stale comment. save_path's quotes
    // and backslash are escaped. The multi-line coefficients array, changed, is rewritten on one
    // line without its inner comment, and 1e16 is written as 1e+16. The spacing around type stays.
    const std::string expected = R"(# Ворна settings, edited by hand

[GLOBAL]
number_of_samples_power=17   # 2^16
save_path = "/home/оператор/\"Ворна\"\\data"
vendor_note = 'kept as is'

[[BOARDS]]
enabled = true
# calibration of the first board
coefficients = [1.5, 707.0, 0.1, 1e+16]

[[BOARDS]]
coefficients = [1.0, 1.0]
enabled = true

[NOTIFICATIONS]
type   =   "ntfy"   # disabled, ntfy

[NOTIFICATIONS.NTFY]
host = "127.0.0.1"

[VENDOR]
serial = 1_000
)";
    // The CRLF pass expects CRLF in every line, including the rewritten ones.
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        TomlDocument document = parse(crlf ? with_crlf(kHandEditedConfig) : kHandEditedConfig);
        TomlTable& root = document.root();
        table(root, "GLOBAL").set("number_of_samples_power", 17);
        table(root, "GLOBAL").set("save_path", "/home/оператор/\"Ворна\"\\data");
        element(root, "BOARDS", 0).set("coefficients", TomlArray{1.5, 707.0, 0.1, 1e16});
        element(root, "BOARDS", 1).set("enabled", true);
        table(root, "NOTIFICATIONS").set("type", "ntfy");
        EXPECT_EQ(written(document), crlf ? with_crlf(expected) : expected);
    }
}

TEST(TomlSplice, NewKeysGoAfterTheirTablesOwnKeys) {
    // The file has a root key, indented keys in GLOBAL, a sub-table with a comment above it, an
    // empty table and a trailing comment.
    TomlDocument document = parse(
        "top = 1\n"
        "# about GLOBAL\n"
        "[GLOBAL]\n"
        "  a = 1\n"
        "\n"
        "# about NTFY\n"
        "[GLOBAL.NTFY]\n"
        "host = \"h\"\n"
        "[EMPTY]\n"
        "# trailing comment\n");
    TomlTable& root = document.root();
    // A new root key goes after top and before the comment lines that lead into the first header.
    root.set("added_top", "t");
    // New keys in GLOBAL copy the two-space indentation of a, and c's comment is written on its
    // own line above it. Keys that are not bare, such as ones with a space or Cyrillic letters,
    // are quoted.
    table(root, "GLOBAL").set("b", 2);
    TomlValue commented = true;
    commented.comments = {"why c"};
    table(root, "GLOBAL").set("c", commented);
    table(table(root, "GLOBAL"), "NTFY").set("key with space", "x");
    // In a table with no keys, a new key goes right under the header and above the trailing
    // comment.
    table(root, "EMPTY").set("ключ", 3);
    EXPECT_EQ(written(document),
              "top = 1\n"
              "added_top = \"t\"\n"
              "# about GLOBAL\n"
              "[GLOBAL]\n"
              "  a = 1\n"
              "  b = 2\n"
              "  # why c\n"
              "  c = true\n"
              "\n"
              "# about NTFY\n"
              "[GLOBAL.NTFY]\n"
              "host = \"h\"\n"
              "\"key with space\" = \"x\"\n"
              "[EMPTY]\n"
              "\"ключ\" = 3\n"
              "# trailing comment\n");
}

TEST(TomlSplice, NewTablesAreAppendedAsSections) {
    TomlDocument document = parse(
        "[NOTIFICATIONS]\n"
        "type = \"disabled\"\n"
        "\n"
        "[NOTIFICATIONS.NTFY]\n"
        "host = \"h\"\n"
        "\n"
        "[GLOBAL]\n"
        "x = 1");
    TomlTable& root = document.root();
    // A new sub-table of NOTIFICATIONS is written after NTFY, the last section of NOTIFICATIONS,
    // not at the end of the file.
    TomlTable email;
    email.set("to", "a@b");
    table(root, "NOTIFICATIONS").set("EMAIL", email);
    TomlTable input;
    TomlTable channels;
    channels.set("count", 2);
    input.set("CHANNELS", channels);
    // INPUT holds only a sub-table, so only the [INPUT.CHANNELS] header is written. The empty
    // table gets a bare header. Each new section is preceded by a blank line.
    root.set("INPUT", input);
    root.set("EMPTY", TomlTable{});
    EXPECT_EQ(written(document),
              "[NOTIFICATIONS]\n"
              "type = \"disabled\"\n"
              "\n"
              "[NOTIFICATIONS.NTFY]\n"
              "host = \"h\"\n"
              "\n"
              "[NOTIFICATIONS.EMAIL]\n"
              "to = \"a@b\"\n"
              "\n"
              "[GLOBAL]\n"
              "x = 1\n"
              "\n"
              "[INPUT.CHANNELS]\n"
              "count = 2\n"
              "\n"
              "[EMPTY]\n");
}

TEST(TomlSplice, RemovedKeysAndTablesAreCut) {
    TomlDocument document = parse(
        "[A]\n"
        "keep = 1\n"
        "# about gone\n"
        "gone = [\n  1,\n]  # trailing\n"
        "last = 2\n"
        "\n"
        "[A.SUB]\n"
        "x = 1\n"
        "[A.SUB.DEEP]\n"
        "y = 2\n"
        "# about B\n"
        "[B]\n"
        "z = 3\n");
    TomlTable& root = document.root();
    // Erasing gone removes its two-line array and its trailing comment, but the comment line above
    // it remains. Erasing SUB also removes the nested [A.SUB.DEEP] section.
    table(root, "A").erase("gone");
    table(root, "A").erase("SUB");
    // The new key goes after last and before the blank line, so A's other lines keep their places.
    table(root, "A").set("new", 4);
    EXPECT_EQ(written(document),
              "[A]\n"
              "keep = 1\n"
              "# about gone\n"
              "last = 2\n"
              "new = 4\n"
              "\n"
              "# about B\n"
              "[B]\n"
              "z = 3\n");
}

TEST(TomlSplice, DottedKeysInlineTablesAndMultiLineValues) {
    TomlDocument document = parse(
        "site.name = \"a\"  # dotted\n"
        "point = { x = 1, y = 2 }  # inline\n"
        "text = \"\"\"\n"
        "two\n"
        "lines\"\"\"  # after text\n"
        "[t]\n"
        "sub.a = 1\n"
        "other = 2\n");
    TomlTable& root = document.root();
    // Keys set in a table made by dotted keys are written in the same dotted form.
    table(root, "site").set("name", "b");
    table(root, "site").set("port", 80);
    // A key added to an inline table is put inside its braces, and the comment after it stays.
    table(root, "point").set("z", 3);
    // The multi-line string becomes a one-line basic string with \n escaped, and its trailing
    // comment is kept.
    root.set("text", "one\nline");
    // An empty table added under a dotted table is written as an inline {} on a dotted line.
    table(table(root, "t"), "sub").set("b", TomlTable{});
    EXPECT_EQ(written(document),
              "site.name = \"b\"  # dotted\n"
              "site.port = 80\n"
              "point = { x = 1, y = 2, z = 3 }  # inline\n"
              "text = \"one\\nline\"  # after text\n"
              "[t]\n"
              "sub.a = 1\n"
              "sub.b = {}\n"
              "other = 2\n");
}

// A table or array of tables changed into a plain value loses its section, and the key is written
// under [N]. The blank lines that separated those sections stay, as the expected text shows.
TEST(TomlSplice, ValueChangingItsFormIsRewritten) {
    TomlDocument document = parse(
        "[N]\n"
        "type = 1\n"
        "\n"
        "[N.SUB]\n"
        "host = \"h\"\n"
        "\n"
        "[[N.LIST]]\n"
        "a = 1\n"
        "\n"
        "[OTHER]\n");
    TomlTable& root = document.root();
    table(root, "N").set("SUB", "now a string");
    table(root, "N").set("LIST", TomlArray{});
    TomlTable type;
    type.set("name", "x");
    // A scalar turned into a table stays on its own line as an inline table.
    table(root, "N").set("type", type);
    EXPECT_EQ(written(document),
              "[N]\n"
              "type = { name = \"x\" }\n"
              "SUB = \"now a string\"\n"
              "LIST = []\n"
              "\n"
              "\n"
              "\n"
              "[OTHER]\n");
}

// Edits whose place in the text is decided by what surrounds it.
TEST(TomlSplice, InsertionPlaces) {
    struct Case {
        const char* name;
        std::string input;
        void (*edit)(TomlTable& root);
        std::string expected;
    };
    // Each case names a starting text, an edit done through a captureless lambda converted to a
    // function pointer, and the exact text expected.
    const std::vector<Case> cases = {
        {"empty text", "",
         [](TomlTable& root) {
             root.set("k", 1);
             root.set("T", TomlTable{});
         },
         "k = 1\n\n[T]\n"},
        {"no final line end", "x = 1",
         [](TomlTable& root) {
             root.set("y", 2);
             root.set("T", TomlTable{});
         },
         "x = 1\ny = 2\n\n[T]\n"},
        {"comments only", "# c",
         [](TomlTable& root) {
             root.set("v", 1);
             root.set("T", TomlTable{});
         },
         "# c\nv = 1\n\n[T]\n"},
        {"root without keys: above the comments leading into the first header",
         "# file comment\n\n# about T\n  # more\n[T]\n", [](TomlTable& root) { root.set("v", 1); },
         "# file comment\n\nv = 1\n# about T\n  # more\n[T]\n"},
        {"CRLF", "x = 1\r\n[S]\r\na = 1\r\n",
         [](TomlTable& root) {
             root.set("y", 2);
             table(root, "S").set("b", 2);
             TomlTable t;
             t.set("z", 1);
             root.set("T", t);
         },
         "x = 1\r\ny = 2\r\n[S]\r\na = 1\r\nb = 2\r\n\r\n[T]\r\nz = 1\r\n"},
        {"table only named by headers gets a header above them", "[A.B]\nx = 1\n\n[C]\n",
         [](TomlTable& root) { table(root, "A").set("y", 2); },
         "[A]\ny = 2\n\n[A.B]\nx = 1\n\n[C]\n"},
        {"same, named by array-of-tables headers", "[[A.L]]\nx  =  1\n\n[[A.L]]\n",
         [](TomlTable& root) { table(root, "A").set("y", 2); },
         "[A]\ny = 2\n\n[[A.L]]\nx  =  1\n\n[[A.L]]\n"},
        {"same, left empty", "[A.B]\nx = 1\n[C]\n",
         [](TomlTable& root) { table(root, "A").erase("B"); }, "[C]\n\n[A]\n"},
        {"sub-table of the first array entry stays in that entry", "[[p]]\nn = 1\n\n[[p]]\nn = 2\n",
         [](TomlTable& root) { element(root, "p", 0).set("s", TomlTable{}); },
         "[[p]]\nn = 1\n\n[p.s]\n\n[[p]]\nn = 2\n"},
        {"quoted header keys", "[ \"a b\" . c ]\nx = 1\n",
         [](TomlTable& root) { table(table(root, "a b"), "c").set("new", TomlTable{}); },
         "[ \"a b\" . c ]\nx = 1\n\n[\"a b\".c.new]\n"},
    };
    // The case name is traced so a failure shows which placement went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TomlDocument document = parse(c.input);
        c.edit(document.root());
        EXPECT_EQ(written(document), c.expected);
    }
}

// Presets: an array of tables whose entries hold an array of tables.
const std::string kPresets = R"(# presets
[[preset]]
name = "A"
# tachometers of A
[[preset.tachometers]]
channel = 1

[[preset.tachometers]]
channel = 2

# the second preset
[[preset]]
name = "B"
[[preset.tachometers]]
channel = 3

# after the presets
[other]
x = 1
)";

// Builds one preset entry. With no channels the tachometers array is empty, so it is written
// inline as tachometers = [] rather than as sections.
TomlValue preset(const std::string& name, std::initializer_list<int> channels) {
    TomlTable table;
    table.set("name", name);
    TomlArray tachometers;
    for (int channel : channels) {
        TomlTable tachometer;
        tachometer.set("channel", channel);
        tachometers.push_back(tachometer);
    }
    table.set("tachometers", tachometers);
    return table;
}

TEST(TomlSplice, ArrayOfTablesEntries) {
    struct Case {
        const char* name;
        void (*edit)(TomlArray& presets);
        std::string expected;
    };
    // Entries are appended after the last entry's own lines and before the comment leading into
    // [other]. Removing an entry cuts its header, its sub-array sections and the comments above
    // them that belong to it. An entry inserted first goes under the file comment.
    const std::vector<Case> cases = {
        {"append",
         [](TomlArray& presets) {
             presets.push_back(preset("C", {4, 5}));
         },
         R"(# presets
[[preset]]
name = "A"
# tachometers of A
[[preset.tachometers]]
channel = 1

[[preset.tachometers]]
channel = 2

# the second preset
[[preset]]
name = "B"
[[preset.tachometers]]
channel = 3

[[preset]]
name = "C"

[[preset.tachometers]]
channel = 4

[[preset.tachometers]]
channel = 5

# after the presets
[other]
x = 1
)"},
        {"remove first", [](TomlArray& presets) { presets.erase(presets.begin()); },
         R"(# presets

# the second preset
[[preset]]
name = "B"
[[preset.tachometers]]
channel = 3

# after the presets
[other]
x = 1
)"},
        {"remove last", [](TomlArray& presets) { presets.pop_back(); },
         R"(# presets
[[preset]]
name = "A"
# tachometers of A
[[preset.tachometers]]
channel = 1

[[preset.tachometers]]
channel = 2

# the second preset

# after the presets
[other]
x = 1
)"},
        {"insert first",
         [](TomlArray& presets) { presets.insert(presets.begin(), preset("Z", {})); },
         R"(# presets
[[preset]]
name = "Z"
tachometers = []

[[preset]]
name = "A"
# tachometers of A
[[preset.tachometers]]
channel = 1

[[preset.tachometers]]
channel = 2

# the second preset
[[preset]]
name = "B"
[[preset.tachometers]]
channel = 3

# after the presets
[other]
x = 1
)"},
        {"edit in place",
         [](TomlArray& presets) {
             TomlTable tachometer;
             tachometer.set("channel", 9);
             presets[0].as_table().find("tachometers")->as_array().push_back(tachometer);
             presets[1].as_table().set("name", "B2");
             presets[1].as_table().find("tachometers")->as_array().clear();
         },
         R"(# presets
[[preset]]
name = "A"
# tachometers of A
[[preset.tachometers]]
channel = 1

[[preset.tachometers]]
channel = 2

[[preset.tachometers]]
channel = 9

# the second preset
[[preset]]
name = "B2"
tachometers = []

# after the presets
[other]
x = 1
)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TomlDocument document = parse(kPresets);
        // Each case parses kPresets again, so edits do not carry from one case to the next.
        c.edit(document.root().find("preset")->as_array());
        EXPECT_EQ(written(document), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Writing a built document

TEST(TomlWrite, BuiltDocumentLayout) {
    TomlTable global;
    global.set("save_path", "/root/Documents/Ворна");
    global.set("number_of_samples_power", 16);
    TomlTable board;
    board.set("enabled", true);
    // Eight copies of 707.0; floats with no fraction are written with .0 so they read back as
    // floats.
    board.set("coefficients", TomlArray(8, TomlValue(707.0)));
    TomlTable disabled_board = board;
    disabled_board.set("enabled", false);
    TomlTable ntfy;
    ntfy.set("host", "127.0.0.1");
    TomlTable notifications;
    TomlValue type = "disabled";
    type.comments = {"disabled, ntfy"};
    notifications.set("type", type);
    notifications.set("NTFY", ntfy);

    // Root scalars are written first. Tables follow in the order they were set, each as a section
    // after a blank line, and a value's comments go above its line. OUTER holds only a table, so
    // only [OUTER.INNER] appears.
    TomlTable root;
    root.set("version", 2);
    root.set("GLOBAL", global);
    root.set("BOARDS", TomlArray{board, disabled_board});
    root.set("NOTIFICATIONS", notifications);
    TomlValue input = TomlTable{};
    input.comments = {"filled in by the operator"};
    root.set("INPUT", input);
    TomlTable outer;
    outer.set("INNER", ntfy);
    root.set("OUTER", outer);

    EXPECT_EQ(written(TomlDocument(root)),
              R"(version = 2

[GLOBAL]
save_path = "/root/Documents/Ворна"
number_of_samples_power = 16

[[BOARDS]]
enabled = true
coefficients = [707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0]

[[BOARDS]]
enabled = false
coefficients = [707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0, 707.0]

[NOTIFICATIONS]
# disabled, ntfy
type = "disabled"

[NOTIFICATIONS.NTFY]
host = "127.0.0.1"

# filled in by the operator
[INPUT]

[OUTER.INNER]
host = "127.0.0.1"
)");
    // An empty document writes no text at all, not even a newline.
    EXPECT_EQ(TomlDocument().to_text(), "");
}

TEST(TomlWrite, StringsAndKeysRoundTrip) {
    const std::vector<std::string> strings = {
        "",      "say \"hi\"", "back\\slash",    "tab\there", "new\nline\r\n", "\x01\x1F\x7F",
        "Ворна", "'single'",   "#not a comment",
    };
    TomlTable root;
    TomlTable keys;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        root.set("s" + std::to_string(i), strings[i]);
        keys.set(strings[i], static_cast<int>(i));
    }
    // A key with a dot must be quoted so it does not read back as a nested table. A key of
    // letters, digits, dash and underscore stays bare, and the empty key is written as "".
    keys.set("a.b", 1);
    keys.set("bare-Key_9", 2);
    root.set("keys", keys);
    root.set("nested", TomlArray{TomlArray{"x\"y"}, TomlTable{}});

    const std::string text = written(TomlDocument(root));
    EXPECT_NE(text.find("s1 = \"say \\\"hi\\\"\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("s3 = \"tab\\there\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("s5 = \"\\u0001\\u001F\\u007F\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("s6 = \"Ворна\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"a.b\" = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nbare-Key_9 = 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"\" = 0\n"), std::string::npos) << text;

    // The same values spliced into a parsed text.
    TomlDocument document = parse("[keys]\n");
    // Every root value except keys is set into the parsed text; keys replaces the parsed [keys]
    // table through assignment. written() checks that the spliced result reads back equal.
    for (const auto& [key, value] : root.entries()) {
        if (key != "keys") {
            document.root().set(key, value);
        }
    }
    table(document.root(), "keys") = keys;
    written(document);
}

// ---------------------------------------------------------------------------
// Saving

TEST(TomlSave, WritesAtomicallyAndSplicesAgainstWhatItWrote) {
    // The file starts with mode 0640, which save must keep.
    TempDir dir;
    const fs::path path = dir.path() / "config.toml";
    { std::ofstream(path) << "# mine\n[GLOBAL]\nx = 1 # one\n"; }
    ::chmod(path.c_str(), 0640);

    TomlDocument document = TomlDocument::load(path);
    table(document.root(), "GLOBAL").set("y", 2);
    // After saving, the document remembers the text it wrote. The second edit therefore changes
    // only the 1 in x and keeps the comment and the y line from the first save.
    document.save(path);
    EXPECT_EQ(read_file(path), "# mine\n[GLOBAL]\nx = 1 # one\ny = 2\n");

    table(document.root(), "GLOBAL").set("x", 3);
    document.save(path);
    EXPECT_EQ(read_file(path), "# mine\n[GLOBAL]\nx = 3 # one\ny = 2\n");

    // Only the target file remains in the directory after saving.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        files.push_back(entry.path());
    }
    EXPECT_EQ(files, std::vector<fs::path>{path});  // no temporary file left behind
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // A copy shares what was read but edits on its own.
    TomlDocument copy = document;
    table(copy.root(), "GLOBAL").erase("y");
    EXPECT_EQ(copy.to_text(), "# mine\n[GLOBAL]\nx = 3 # one\n");
    EXPECT_EQ(document.to_text(), read_file(path));
}

TEST(TomlSave, UnwritableTargetThrowsAndLeavesNoTemporary) {
    TempDir dir;
    // The parent directory does not exist, so the write fails and the message names the target
    // path.
    const fs::path missing_dir = dir.path() / "missing" / "config.toml";
    try {
        write_file_atomically(missing_dir, "x = 1\n");
        FAIL() << "no error";
    } catch (const TomlFileError& error) {
        EXPECT_NE(std::string(error.what()).find(missing_dir.string()), std::string::npos);
    }
    // Renaming over a directory fails after the temporary file was written.
    fs::create_directory(dir.path() / "config.toml");
    EXPECT_THROW(write_file_atomically(dir.path() / "config.toml", "x = 1\n"), TomlFileError);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

// ---------------------------------------------------------------------------
// Values

TEST(TomlValue, AccessorsNameBothKinds) {
    const TomlValue text = "x";
    try {
        text.as_integer();
        FAIL() << "no error";
    } catch (const TomlTypeError& error) {
        // The message names the kind asked for and the kind actually held.
        EXPECT_STREQ(error.what(), "expected integer, found string");
    }
    // An integer is not converted to a float on access.
    EXPECT_THROW(TomlValue(1).as_float(), TomlTypeError);
    EXPECT_THROW(TomlValue(TomlOther{"07:00:00"}).as_table(), TomlTypeError);
}

TEST(TomlValue, EqualityIgnoresKeyOrderAndComments) {
    // Unlike == on doubles, two NaN values compare equal. An integer and a float of the same value
    // do not.
    EXPECT_EQ(TomlValue(std::nan("")), TomlValue(std::nan("")));
    EXPECT_NE(TomlValue(1), TomlValue(1.0));

    TomlTable a;
    a.set("x", 1);
    a.set("y", "z");
    TomlTable b;
    TomlValue y = "z";
    y.comments = {"note"};
    b.set("y", y);
    b.set("x", 1);
    // Tables compare by their keys and values only; set order and comments make no difference.
    EXPECT_EQ(a, b);
    b.set("x", 2);
    EXPECT_NE(a, b);
    // erase reports whether the key was there; a second erase of the same key returns false.
    EXPECT_TRUE(b.erase("x"));
    EXPECT_FALSE(b.erase("x"));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vorna::toml
