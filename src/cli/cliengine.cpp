/*
 * Shared plumbing for the command-line tool: UTF-8 output to stdio streams, engine start-up and
 * board connection settings. start_engine opens the run log, publishes the application root and
 * creates the settings objects. Helpers such as board_settings and any_side_enabled read those
 * objects, so they depend on it having run first.
 */
#include "cliengine.h"

#include <vorna/common/runlog.h>
#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>
#include <vorna/link/sockettimeout.h>

#include <QDateTime>

#include <chrono>

namespace vorna::cli {

using config::ConfigFile;

void write_text(std::FILE* stream, const QString& text) {
    // Text is encoded as UTF-8 and the bytes are written directly, with no locale conversion.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    // Each call flushes, so stdout and stderr text appear in call order even when both go to the
    // same terminal.
    std::fflush(stream);
}

void write_line(std::FILE* stream, const QString& text) {
    // Appends a bare "\n", with no carriage return on any platform.
    write_text(stream, text + u'\n');
}

void start_engine(const std::filesystem::path& root, const QString& command) {
    // The log is opened first so that every later step of start-up can log.
    log::open_run_log(std::filesystem::current_path() / "logs", QDateTime::currentDateTime());
    log::info(QStringLiteral("%1 %2, vorna-cli %3")
                  .arg(ConfigFile::APP_NAME, ConfigFile::APP_VERSION, command));
    // This overload throws on failure, so an unusable root aborts the command.
    std::filesystem::create_directories(root);
    // The root is published before the settings objects are created from it.
    ConfigFile::APP_ROOT_PATH = QString::fromStdString(root.string());
    config::create_settings_objects(root);
    link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
}

std::vector<acquisition::TavroHandler::SocketSettings> board_settings() {
    const ConfigFile& settings = config::config_file();
    const QStringList ips = settings.ips();
    const QList<int> ports = settings.ports();
    const QList<bool> enabled = settings.enabled_sides();
    std::vector<acquisition::TavroHandler::SocketSettings> boards;
    for (int side = 0; side < ConfigFile::SIDE_AMOUNT; ++side) {
        // QList::value returns an empty string, 0 or false for a missing index, so a side absent
        // from a short config list comes out disabled; with two sides and one IP, side 1 becomes
        // {"", 0, false}.
        boards.push_back({ips.value(side), ports.value(side), enabled.value(side)});
    }
    return boards;
}

bool any_side_enabled() {
    return config::config_file().enabled_sides().contains(true);
}

void create_links(acquisition::TavroHandler& handler) {
    // Existing sockets are dropped first, so calling this again replaces the links instead of
    // adding to them.
    handler.disconnect_sockets();
    handler.create_sockets(board_settings());
}

}  // namespace vorna::cli
