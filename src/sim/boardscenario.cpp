/*
 * Turns scenario TOML text into settings for each board. parse keeps the root table and each
 * [[board]] table, then builds every board's settings once, so a bad key fails at load time.
 * board(index) starts from default_board_settings(index), applies the root table's keys through
 * read_board with top_level true, then the index-th board table with top_level false, so board
 * tables override shared keys. TableReader wraps one table with a location prefix. Each typed read
 * leaves its output untouched when the key is absent, and throws ScenarioError naming the prefix
 * and key on a wrong type or range.
 */
#include "boardscenario.h"

#include <vorna/toml/tomldocument.h>

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace vorna::sim {
namespace {

using toml::TomlArray;
using toml::TomlTable;
using toml::TomlValue;

// Reads the keys of one table into settings; every message names where the key is.
class TableReader {
public:
    // The prefix goes in front of every key in messages: with where "s.toml: board 2: faults.", a
    // bad key cut reads "s.toml: board 2: faults.cut: unknown key". table_ is a reference, so the
    // table must outlive the reader.
    TableReader(const TomlTable& table, std::string where)
        : table_(table), where_(std::move(where)) {}

    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        throw ScenarioError(where_ + key + ": " + what);
    }

    // Rejects any key not listed, so a misspelt key fails instead of being silently ignored; the
    // first unknown key met stops the read.
    void check_keys(const std::vector<std::string>& known) const {
        for (const auto& [key, value] : table_.entries()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                fail(key, "unknown key");
            }
        }
    }

    const TomlValue* find(const std::string& key) const { return table_.find(key); }

    // An absent key gives nullopt so the caller keeps its defaults; the nested reader's prefix
    // grows by the key and a dot.
    std::optional<TableReader> table(const std::string& key) const {
        const TomlValue* value = find(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!value->is_table()) {
            fail(key, "expected a table");
        }
        return TableReader(value->as_table(), where_ + key + ".");
    }

    // Integers are accepted too, so "rpm = 1500" and "rpm = 1500.0" read alike; fail never
    // returns, so no value is needed after it.
    static double number_of(const TomlValue& value, const std::string& key,
                            const TableReader& reader) {
        if (value.is_integer()) {
            return static_cast<double>(value.as_integer());
        }
        if (value.is_float()) {
            return value.as_float();
        }
        reader.fail(key, "expected a number");
    }

    // Both bounds are inclusive.
    static std::int64_t integer_of(const TomlValue& value, const std::string& key,
                                   const TableReader& reader, std::int64_t min, std::int64_t max) {
        if (!value.is_integer()) {
            reader.fail(key, "expected an integer");
        }
        const std::int64_t v = value.as_integer();
        if (v < min || v > max) {
            reader.fail(key, std::to_string(v) + " is outside " + std::to_string(min) + ".." +
                                 std::to_string(max));
        }
        return v;
    }

    // The negated test also rejects NaN, since every comparison with NaN is false; infinity fails
    // the default upper bound of the largest finite double.
    void number(const std::string& key, double& out, double min,
                double max = std::numeric_limits<double>::max()) const {
        if (const TomlValue* value = find(key)) {
            const double v = number_of(*value, key, *this);
            if (!(v >= min && v <= max)) {
                fail(key, std::to_string(v) + " is out of range");
            }
            out = v;
        }
    }

    // Bounded to float's finite range so the narrowing cast cannot overflow to infinity; negative
    // values such as a temperature below zero pass.
    void number(const std::string& key, float& out) const {
        double v = out;
        number(key, v, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        out = static_cast<float>(v);
    }

    // The range is checked on the 64-bit value before the cast, so callers must pass bounds that
    // fit T.
    template <class T>
    void integer(const std::string& key, T& out, std::int64_t min, std::int64_t max) const {
        if (const TomlValue* value = find(key)) {
            out = static_cast<T>(integer_of(*value, key, *this, min, max));
        }
    }

    void boolean(const std::string& key, bool& out) const {
        if (const TomlValue* value = find(key)) {
            if (!value->is_boolean()) {
                fail(key, "expected true or false");
            }
            out = value->as_boolean();
        }
    }

    // A text of at most `max_bytes` bytes of UTF-8 (0: any length).
    void text(const std::string& key, std::string& out, std::size_t max_bytes = 0) const {
        // The limit counts bytes, not characters, so a multi-byte UTF-8 text hits it sooner.
        if (const TomlValue* value = find(key)) {
            if (!value->is_string()) {
                fail(key, "expected a string");
            }
            if (max_bytes != 0 && value->as_string().size() > max_bytes) {
                fail(key, "longer than " + std::to_string(max_bytes) + " bytes");
            }
            out = value->as_string();
        }
    }

    // size 0 accepts any length; otherwise the array must have exactly that many entries.
    const TomlArray* array(const std::string& key, std::size_t size) const {
        const TomlValue* value = find(key);
        if (value == nullptr) {
            return nullptr;
        }
        if (!value->is_array()) {
            fail(key, "expected an array");
        }
        if (size != 0 && value->as_array().size() != size) {
            fail(key, "expected " + std::to_string(size) + " entries");
        }
        return &value->as_array();
    }

    // Needs exactly N numeric entries; there is no range check beyond the conversion to float.
    template <std::size_t N>
    void numbers(const std::string& key, std::array<float, N>& out) const {
        if (const TomlArray* items = array(key, N)) {
            for (std::size_t i = 0; i < N; ++i) {
                out[i] = static_cast<float>(number_of((*items)[i], key, *this));
            }
        }
    }

    // One number for every entry, or N of them.
    template <std::size_t N>
    void numbers(const std::string& key, std::array<double, N>& out, double min, double max) const {
        // A scalar goes through number() with the same bounds and fills every entry, so "velocity
        // = 2" sets every channel to 2.0; a scalar that is not a number fails there as "expected a
        // number".
        const TomlValue* value = find(key);
        if (value != nullptr && !value->is_array()) {
            double v = 0;
            number(key, v, min, max);
            out.fill(v);
            return;
        }
        if (const TomlArray* items = array(key, N)) {
            for (std::size_t i = 0; i < N; ++i) {
                const double v = number_of((*items)[i], key, *this);
                if (!(v >= min && v <= max)) {
                    fail(key, std::to_string(v) + " is out of range");
                }
                out[i] = v;
            }
        }
    }

    // Unlike the double version, only an integer scalar is broadcast; any other non-array value
    // reaches array() and fails as "expected an array".
    template <std::size_t N>
    void integers(const std::string& key, std::array<int, N>& out, std::int64_t min,
                  std::int64_t max) const {
        const TomlValue* value = find(key);
        if (value != nullptr && value->is_integer()) {  // one value for every entry
            out.fill(static_cast<int>(integer_of(*value, key, *this, min, max)));
            return;
        }
        if (const TomlArray* items = array(key, N)) {
            for (std::size_t i = 0; i < N; ++i) {
                out[i] = static_cast<int>(integer_of((*items)[i], key, *this, min, max));
            }
        }
    }

    // No scalar form: the value must be an array of exactly N booleans.
    template <std::size_t N>
    void booleans(const std::string& key, std::array<bool, N>& out) const {
        if (const TomlArray* items = array(key, N)) {
            for (std::size_t i = 0; i < N; ++i) {
                if (!(*items)[i].is_boolean()) {
                    fail(key, "expected true or false entries");
                }
                out[i] = (*items)[i].as_boolean();
            }
        }
    }

    const std::string& where() const { return where_; }

private:
    const TomlTable& table_;
    std::string where_;
};

// The name "unknown" maps to a kind but is rejected as well, since it matches no command.
CommandKind command_named(const TableReader& reader, const std::string& key,
                          const std::string& name) {
    const std::optional<CommandKind> kind = command_kind_from_name(name);
    if (!kind || *kind == CommandKind::UNKNOWN) {
        reader.fail(key, "no command \"" + name +
                             "\" (test, coefficients, samples, sync1, sync2, config_read, "
                             "config_write, stop)");
    }
    return *kind;
}

void read_self_test(const TableReader& r, SelfTestValues& v) {
    r.check_keys({"hardware_version", "software_version", "voltages", "temperature",
                  "component_faults", "sensor_states", "mc_id"});
    r.integer("hardware_version", v.hardware_version, 0, 65535);
    r.integer("software_version", v.software_version, 0, 65535);
    r.numbers("voltages", v.voltages);
    r.number("temperature", v.temperature);
    // A present list replaces the whole set: every flag is cleared first, so an empty array clears
    // all faults, and a repeated name just sets its flag again.
    if (const TomlArray* names = r.array("component_faults", 0)) {
        v.component_faults.fill(false);
        for (const TomlValue& name : *names) {
            const std::optional<int> index =
                name.is_string() ? component_from_name(name.as_string()) : std::nullopt;
            if (!index) {
                r.fail("component_faults", "expected names of fault sources (MRAM, EEPROM, ...)");
            }
            v.component_faults[static_cast<std::size_t>(*index)] = true;
        }
    }
    // Each state is limited to 0..3, the codes listed on the field; a single integer sets every
    // channel.
    r.integers("sensor_states", v.sensor_states, 0, 3);
    // The byte limits on texts (11 here, 5 and 3 for the coefficient texts) keep them within their
    // fixed record fields.
    r.text("mc_id", v.mc_id, 11);
}

void read_coefficients(const TableReader& r, CoefficientValues& v) {
    r.check_keys({"board_serial", "commissioner_id", "ac", "dc1", "dc2", "current_type"});
    r.text("board_serial", v.board_serial, 5);
    r.text("commissioner_id", v.commissioner_id, 3);
    r.numbers("ac", v.ac);
    r.numbers("dc1", v.dc1);
    r.numbers("dc2", v.dc2);
    r.booleans("current_type", v.current_type);
}

void read_faults(const TableReader& r, FaultSettings& v) {
    r.check_keys({"errors", "wrong_config_crc", "sync2_fails", "cut", "pieces"});
    r.boolean("wrong_config_crc", v.wrong_config_crc);
    r.boolean("sync2_fails", v.sync2_fails);
    // The list is replaced, not appended, so a board table's errors replace any errors set at the
    // top level.
    if (const TomlArray* errors = r.array("errors", 0)) {
        v.errors.clear();
        for (std::size_t i = 0; i < errors->size(); ++i) {
            const TomlValue& item = (*errors)[i];
            if (!item.is_table()) {
                r.fail("errors", "expected tables { command, code, times }");
            }
            // Each entry gets its own zero-based prefix, so messages read "faults.errors[0].code:
            // ...".
            const TableReader e(item.as_table(), r.where() + "errors[" + std::to_string(i) + "].");
            e.check_keys({"command", "code", "times"});
            ErrorFault fault;
            std::string command;
            e.text("command", command);
            // text() leaves command empty when the key is absent, so its presence is checked
            // separately.
            if (e.find("command") == nullptr) {
                e.fail("command", "missing");
            }
            fault.command = command_named(e, "command", command);
            e.integer("code", fault.code, 0, 255);
            // times 0 means every time.
            e.integer("times", fault.times, 0, std::numeric_limits<int>::max());
            v.errors.push_back(fault);
        }
    }
    // A cut starts from CutFault defaults, not from an earlier cut, so a board table's cut wholly
    // replaces a top-level one.
    if (const std::optional<TableReader> c = r.table("cut")) {
        c->check_keys({"on", "after_bytes", "action", "times"});
        CutFault cut;
        std::string on = "stream";
        c->text("on", on);
        // "stream", or no "on" key, leaves reply absent, which makes the cut apply to the sample
        // stream.
        if (on != "stream") {
            cut.reply = command_named(*c, "on", on);
        }
        c->integer("after_bytes", cut.after_bytes, 0, std::numeric_limits<std::int64_t>::max());
        std::string action = "disconnect";
        c->text("action", action);
        if (action != "disconnect" && action != "stall") {
            c->fail("action", "expected \"disconnect\" or \"stall\"");
        }
        cut.action = action == "stall" ? CutAction::STALL : CutAction::DISCONNECT;
        c->integer("times", cut.times, 0, std::numeric_limits<int>::max());
        v.cut = cut;
    }
    if (const std::optional<TableReader> p = r.table("pieces")) {
        p->check_keys({"size", "delay_ms"});
        PiecesFault pieces;
        // Piece sizes run from 1 byte to 1 MiB; zero is rejected.
        p->integer("size", pieces.size, 1, 1 << 20);
        // The delay is read through a 64-bit integer in milliseconds, starting from the current 10
        // ms default so an absent key keeps it.
        std::int64_t delay = pieces.delay.count();
        p->integer("delay_ms", delay, 0, 10000);
        pieces.delay = std::chrono::milliseconds(delay);
        v.pieces = pieces;
    }
}

// "host" gives nullopt, meaning the host's clock. Otherwise ISO 8601 is tried first, then the
// space-separated form, and the year must fall in 2000..2099.
std::optional<QDateTime> clock_from_text(const TableReader& r, const std::string& text) {
    if (text == "host") {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!time.isValid()) {
        time = QDateTime::fromString(QString::fromStdString(text),
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    if (!time.isValid() || time.date().year() < 2000 || time.date().year() > 2099) {
        r.fail("initial_clock",
               "expected \"host\" or a date-time \"2020-01-01 00:00:00\" "
               "between 2000 and 2099");
    }
    return time;
}

void read_board(const TableReader& r, BoardSettings& s, bool top_level) {
    std::vector<std::string> keys{"rpm",           "fast",          "seed",
                                  "crank_channel", "cam_channel",   "marker_width",
                                  "velocity",      "noise",         "coefficient",
                                  "dc_gain",       "initial_clock", "slave_wait_seconds",
                                  "self_test",     "coefficients",  "faults"};
    // The root table may hold the [[board]] array, so "board" is allowed there; address and name
    // are allowed only in a board table.
    if (top_level) {
        keys.emplace_back("board");
    } else {
        keys.insert(keys.end(), {"address", "name"});
    }
    r.check_keys(keys);
    if (!top_level) {
        std::string address;
        r.text("address", address);
        // An empty or absent address keeps the default host and port; parse_board_address's
        // invalid_argument becomes a ScenarioError with the key's location.
        if (!address.empty()) {
            try {
                std::tie(s.host, s.port) = parse_board_address(address);
            } catch (const std::invalid_argument& e) {
                r.fail("address", e.what());
            }
        }
        r.text("name", s.name);
    }
    r.number("rpm", s.signal.rpm, 1, 100000);
    r.boolean("fast", s.fast);
    r.integer("seed", s.signal.seed, 0, std::numeric_limits<std::int64_t>::max());
    // -1 turns markers off.
    r.integer("crank_channel", s.signal.crank_channel, -1, CHANNELS - 1);
    r.integer("cam_channel", s.signal.cam_channel, -1, CHANNELS - 1);
    r.integer("marker_width", s.signal.marker_width, 1, 1000);
    r.numbers("velocity", s.signal.velocity, 0, 10000);
    r.number("noise", s.signal.noise, 0, 10000);
    r.number("coefficient", s.signal.coefficient, 1e-6, 1e9);
    r.integers("dc_gain", s.dc_gain, 0, 255);
    std::string clock;
    r.text("initial_clock", clock);
    // An absent or empty initial_clock keeps the earlier value.
    if (!clock.empty()) {
        s.initial_clock = clock_from_text(r, clock);
    }
    // The wait goes out as seconds and back as rounded milliseconds: the 10000 ms default reads as
    // 10.0, and 2.5 gives 2500 ms, while 0.0004 rounds to 0 ms.
    double wait = std::chrono::duration<double>(s.slave_wait).count();
    r.number("slave_wait_seconds", wait, 0, 3600);
    s.slave_wait = std::chrono::milliseconds(std::llround(wait * 1000));
    if (const std::optional<TableReader> t = r.table("self_test")) {
        read_self_test(*t, s.self_test);
    }
    if (const std::optional<TableReader> t = r.table("coefficients")) {
        read_coefficients(*t, s.coefficients);
    }
    if (const std::optional<TableReader> t = r.table("faults")) {
        read_faults(*t, s.faults);
    }
}

}  // namespace

// rfind splits at the last colon, so the host may hold colons: "::1:5000" gives host "::1" and
// port 5000. A leading colon means an empty host and is rejected. The end check rejects trailing
// text such as "80x", from_chars rejects an empty port or a leading sign, and port 0 passes.
std::pair<std::string, int> parse_board_address(const std::string& address) {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw std::invalid_argument("\"" + address + "\" is not host:port");
    }
    const std::string host = address.substr(0, colon);
    const std::string port_text = address.substr(colon + 1);
    int port = -1;
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (error != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
        port > 65535) {
        throw std::invalid_argument("\"" + port_text + "\" is not a TCP port (0 to 65535)");
    }
    return {host, port};
}

BoardScenario BoardScenario::parse(const std::string& text, const std::string& file_name) {
    BoardScenario scenario;
    scenario.file_name_ = file_name;
    try {
        // Parse errors are rethrown as ScenarioError so callers catch one type.
        scenario.top_ = toml::TomlDocument::parse(text, file_name).root();
    } catch (const toml::TomlParseError& e) {
        throw ScenarioError(e.what());
    }
    if (const TomlValue* boards = scenario.top_.find("board")) {
        if (!boards->is_array()) {
            throw ScenarioError(file_name + ": board: expected [[board]] tables");
        }
        for (const TomlValue& board : boards->as_array()) {
            if (!board.is_table()) {
                throw ScenarioError(file_name + ": board: expected [[board]] tables");
            }
            scenario.boards_.push_back(board.as_table());
        }
    }
    // Every board is read once now so that a mistake shows before any board starts.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, scenario.boards_.size()); ++i) {
        scenario.board(static_cast<int>(i));
    }
    return scenario;
}

BoardScenario BoardScenario::load(const std::filesystem::path& path) {
    // Binary mode keeps the text byte for byte; the stream's state after reading shows whether it
    // could be opened and read.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    if (!stream) {
        throw ScenarioError(path.string() + ": cannot be read");
    }
    return parse(text.str(), path.string());
}

bool BoardScenario::has_address(int index) const {
    // A negative index wraps to a huge unsigned value and yields false.
    const auto i = static_cast<std::size_t>(index);
    return i < boards_.size() && boards_[i].contains("address");
}

// Each call rebuilds from defaults, so top-level keys are applied again and then overridden by the
// board table. An index beyond the tables gets defaults and top-level keys only. Messages number
// boards from 1, so index 1 reads "board 2".
BoardSettings BoardScenario::board(int index) const {
    BoardSettings settings = default_board_settings(index);
    read_board(TableReader(top_, file_name_ + ": "), settings, true);
    const auto i = static_cast<std::size_t>(index);
    if (i < boards_.size()) {
        read_board(
            TableReader(boards_[i], file_name_ + ": board " + std::to_string(index + 1) + ": "),
            settings, false);
    }
    return settings;
}

}  // namespace vorna::sim
