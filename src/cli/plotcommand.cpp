/*
 * Implements the plot command: it validates a measurement file path, a non-negative window number
 * and an output folder, renders two HTML pages for that window, and writes them into the folder
 * together with a copy of the charting library. Bad arguments throw UsageError. Every failure
 * after parsing goes through fail(), which logs the message with the exception text, prints it to
 * standard error and returns the failure code, so the command does not throw past this point. A
 * run log under logs in the current directory is opened before the file is touched. Standard
 * output receives only the two page paths, grid first.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"

#include <vorna/common/runlog.h>
#include <vorna/hdf/hdffile.h>
#include <vorna/store/plotwindow.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace vorna::cli {
namespace {

// The charting library that plot.html loads from beside itself.
const QString LIBRARY_FILE = QStringLiteral("plotly.min.js");

const CommandSyntax PLOT_SYNTAX{
    {QStringLiteral("window"), QStringLiteral("out")},
    1,
    QStringLiteral("Использование: vorna-cli [--root ПАПКА] plot ФАЙЛ.h5 --window K --out ПАПКА\n"
                   "Страницы графиков окна K (отсчёты K*1024 .. K*1024+1023): ПАПКА/grid.html\n"
                   "(16 графиков) и ПАПКА/pair.html (2 графика), с библиотекой графиков рядом;\n"
                   "шаблон plot.html и библиотека берутся из папки приложения.\n"
                   "Код выхода 1, если файл не удаётся прочитать или в нём нет окна K.\n")};

// Truncate makes an existing page be replaced. A short write or a failed flush counts as failure
// as well, and the thrown text includes Qt's error string for the caller's message.
void write_file(const QString& path, const QString& text) {
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
}

// The log puts the message and the error text on separate lines; standard error joins them on one
// line with a colon.
int fail(const QString& message, const std::exception& e) {
    log::error(QStringLiteral("%1\n%2").arg(message, QString::fromUtf8(e.what())));
    write_line(stderr, QStringLiteral("%1: %2").arg(message, QString::fromUtf8(e.what())));
    return EXIT_FAILURE_CODE;
}

}  // namespace

int run_plot(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, PLOT_SYNTAX);
    if (parsed.help) {
        write_text(stdout, PLOT_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    if (parsed.positional.isEmpty()) {
        throw UsageError(QStringLiteral("Не указан файл"), PLOT_SYNTAX.usage);
    }
    const QString window_text = parsed.required(QStringLiteral("window"), PLOT_SYNTAX);
    bool ok = false;
    // toInt rejects non-integer text and values that do not fit in int. Negative values pass toInt
    // and are rejected by the next check.
    const int window = window_text.toInt(&ok);
    if (!ok || window < 0) {
        throw UsageError(
            QStringLiteral("Номер окна должен быть целым числом от 0: %1").arg(window_text),
            PLOT_SYNTAX.usage);
    }
    const QString out = parsed.required(QStringLiteral("out"), PLOT_SYNTAX);
    // An --out given with an empty value is rejected here.
    if (out.isEmpty()) {
        throw UsageError(QStringLiteral("Параметру --out нужно значение"), PLOT_SYNTAX.usage);
    }
    // Both paths are made absolute against the current directory, so the log and the output show
    // full paths.
    const QString path = QFileInfo(parsed.positional.front()).absoluteFilePath();
    const QDir out_dir(QFileInfo(out).absoluteFilePath());

    log::open_run_log(std::filesystem::current_path() / "logs", QDateTime::currentDateTime());
    log::info(QStringLiteral("vorna-cli plot %1, окно %2").arg(path).arg(window));

    // Held in an optional because the file is opened inside a try block but used after it.
    std::optional<hdf::HDFFile> file;
    try {
        file.emplace(store::open_for_plot(path));
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Не удалось открыть файл %1").arg(path), e);
    }
    store::PlotPages pages;
    try {
        pages = store::render_pages(*file, window, context.root);
    } catch (const store::PlotWindowError& e) {
        return fail(QStringLiteral("В файле %1 нет окна %2").arg(path).arg(window), e);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Не удалось построить графики окна %1").arg(window), e);
    }
    // The measurement file is closed before anything is written to the output folder.
    file->close();

    const QString grid_path = out_dir.filePath(QStringLiteral("grid.html"));
    const QString pair_path = out_dir.filePath(QStringLiteral("pair.html"));
    try {
        // Succeeds without change if the folder already exists.
        std::filesystem::create_directories(out_dir.absolutePath().toStdString());
        // Beside the pages, so that their relative reference finds it.
        std::filesystem::copy_file(context.root / LIBRARY_FILE.toStdString(),
                                   out_dir.filePath(LIBRARY_FILE).toStdString(),
                                   std::filesystem::copy_options::overwrite_existing);
        // The grid page is written before the pair page. If the pair page fails, the library copy
        // and grid.html already written stay in place.
        write_file(grid_path, pages.grid);
        write_file(pair_path, pages.pair);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Не удалось записать страницы в %1").arg(out_dir.absolutePath()),
                    e);
    }
    log::info(QStringLiteral("Страницы графиков записаны в %1").arg(out_dir.absolutePath()));
    // The paths are printed only after both pages were written.
    write_line(stdout, grid_path);
    write_line(stdout, pair_path);
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli
