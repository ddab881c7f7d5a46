#pragma once

#include "boardsettings.h"

#include <vorna/toml/tomlvalue.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorna::sim {

// A scenario file that cannot be used: what() names the file, the board and the key.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "host:port" into its parts. Throws std::invalid_argument.
std::pair<std::string, int> parse_board_address(const std::string& address);

// A scenario: the settings of the boards of a simulator run, read from a TOML
// document. Top-level keys apply to every board; each [[board]] table then
// overrides them for one board, in order. Keys are documented in src/sim/README.md.
class BoardScenario {
public:
    BoardScenario() = default;  // no file: built-in defaults for every board

    // Both throw ScenarioError for a key that is unknown, of the wrong type or
    // out of range, and for text that is not TOML.
    static BoardScenario parse(const std::string& text, const std::string& file_name);
    static BoardScenario load(const std::filesystem::path& path);

    // The number of [[board]] tables.
    std::size_t board_count() const { return boards_.size(); }

    // The index-th board table names its address.
    bool has_address(int index) const;

    // The settings of the board at `index`: default_board_settings(index),
    // then the top-level keys, then the index-th board table when there is one.
    BoardSettings board(int index) const;

private:
    std::string file_name_;
    toml::TomlTable top_;
    std::vector<toml::TomlTable> boards_;
};

}  // namespace vorna::sim
