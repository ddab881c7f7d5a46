#pragma once

#include <vorna/acquisition/tavrohandler.h>

#include <QString>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace vorna::cli {

// One line of UTF-8 text, flushed at once so that a reader of a pipe sees
// every line as it happens.
void write_line(std::FILE* stream, const QString& text);
void write_text(std::FILE* stream, const QString& text);

// The start of the application without its UI: the run log in ./logs, the
// settings objects of `root` (config.toml written with defaults when missing)
// and the board links' time-out.
void start_engine(const std::filesystem::path& root, const QString& command);

// The boards of the settings, one entry per side, as the handler takes them.
std::vector<acquisition::TavroHandler::SocketSettings> board_settings();
bool any_side_enabled();

// Fresh, unopened links for the boards of the settings, as the application's
// connection check makes them.
void create_links(acquisition::TavroHandler& handler);

}  // namespace vorna::cli
