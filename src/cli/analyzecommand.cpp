/*
 * Analyses one recording file and prints a single JSON object: per-channel vibration levels,
 * tachometer shaft speeds, and optionally the amplitude spectrum and order spectrum of the
 * channels named by --spectrum and --orders. run_analyze validates the channel names, reads
 * settings from analysis.toml under the root, checks the file through IsolatedReader, runs
 * analyze_file and confirms that the chosen channels exist before computing any spectra. Unlike
 * the catalogue commands it does not call start_engine; it opens the run log itself. Every failure
 * goes to the log and stderr with exit code 1, so stdout carries either the full JSON or nothing.
 */
#include "cliengine.h"
#include "commandargs.h"
#include "commands.h"
#include "jsonwriter.h"

#include <vorna/analysis/fileanalysis.h>
#include <vorna/common/runlog.h>
#include <vorna/config/analysisfile.h>
#include <vorna/probe/isolatedreader.h>

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>

namespace vorna::cli {
namespace {

namespace an = vorna::analysis;

// Accepts the two channel options and one positional argument, the file to analyse.
const CommandSyntax ANALYZE_SYNTAX{
    {QStringLiteral("spectrum"), QStringLiteral("orders")},
    1,
    QStringLiteral("Использование: vorna-cli [--root ПАПКА] analyze ФАЙЛ.h5 [--spectrum КАНАЛ] "
                   "[--orders КАНАЛ]\n"
                   "Уровни вибрации каждого канала (СКЗ и пик в единице записи, пик-фактор,\n"
                   "куртозис, СКЗ виброскорости в полосе, мм/с, и зона) и частоты вращения по\n"
                   "тахометрам, в JSON. Настройки берутся из analysis.toml папки приложения.\n"
                   "  --spectrum КАНАЛ  также амплитудный спектр канала (\"A 1\" .. \"B 16\")\n"
                   "  --orders КАНАЛ    также порядковый спектр канала\n"
                   "Код выхода 1, если файл не удаётся прочитать или в нём нет канала.\n")};

// Side 0 is "A"; any other value is written as "B".
QString side_letter(int side) {
    return side == 0 ? QStringLiteral("A") : QStringLiteral("B");
}

// Copies the values into a JSON array in their original order.
Json numbers(const std::vector<double>& values) {
    Json array = Json::array();
    for (const double value : values) {
        array.append(value);
    }
    return array;
}

// Builds the top-level object; the spectrum keys are added later by run_analyze only when
// requested.
Json levels_json(const an::FileLevels& levels, const an::Settings& settings) {
    Json channels = Json::array();
    for (const an::ChannelResult& channel : levels.channels) {
        channels.append(
            Json::object()
                .add(QStringLiteral("name"), QString::fromStdString(channel.name))
                .add(QStringLiteral("side"), side_letter(channel.side))
                .add(QStringLiteral("channel"), channel.channel + 1)
                .add(QStringLiteral("a_rms"), channel.levels.a_rms)
                .add(QStringLiteral("a_peak"), channel.levels.a_peak)
                .add(QStringLiteral("crest"), channel.levels.crest)
                .add(QStringLiteral("kurtosis"), channel.levels.kurtosis)
                .add(QStringLiteral("v_rms"), channel.levels.v_rms)
                .add(QStringLiteral("zone"),
                     channel.zone ? Json(QString(QChar::fromLatin1(an::zone_letter(*channel.zone))))
                                  : Json()));
    }
    Json tachometers = Json::array();
    for (const an::TachometerResult& tachometer : levels.tachometers) {
        // A tachometer counts as wired only when both side and channel are non-negative; otherwise
        // both fields are null.
        const bool wired = tachometer.side >= 0 && tachometer.channel >= 0;
        // When no shaft speed was measured, all four speed fields are null rather than zero.
        const std::optional<an::ShaftSpeed>& speed = tachometer.speed;
        tachometers.append(
            Json::object()
                .add(QStringLiteral("index"), tachometer.index)
                .add(QStringLiteral("name"), QString::fromStdString(tachometer.name))
                .add(QStringLiteral("side"), wired ? Json(side_letter(tachometer.side)) : Json())
                .add(QStringLiteral("channel"), wired ? Json(tachometer.channel + 1) : Json())
                .add(QStringLiteral("rpm_mean"), speed ? Json(speed->rpm_mean) : Json())
                .add(QStringLiteral("rpm_min"), speed ? Json(speed->rpm_min) : Json())
                .add(QStringLiteral("rpm_max"), speed ? Json(speed->rpm_max) : Json())
                .add(QStringLiteral("revolutions"), speed ? Json(speed->revolutions) : Json()));
    }
    // The velocity band is written as a two-element array [band_low, band_high].
    Json band = Json::array();
    band.append(settings.band_low).append(settings.band_high);
    Json root = Json::object();
    root.add(QStringLiteral("sample_rate"), levels.sample_rate)
        .add(QStringLiteral("number_of_samples"), levels.number_of_samples)
        .add(QStringLiteral("unit"), QString::fromUtf8(an::unit_text(settings.unit)))
        .add(QStringLiteral("band"), std::move(band))
        .add(QStringLiteral("channels"), std::move(channels))
        .add(QStringLiteral("tachometers"), std::move(tachometers));
    return root;
}

Json spectrum_json(const QString& name, const an::Spectrum& spectrum) {
    // Frequencies are derived from the bin spacing, one per amplitude: with df 0.5 the bins are 0,
    // 0.5, 1.0 and so on.
    std::vector<double> frequencies(spectrum.amplitudes.size());
    for (std::size_t k = 0; k < frequencies.size(); ++k) {
        frequencies[k] = static_cast<double>(k) * spectrum.df;
    }
    Json json = Json::object();
    json.add(QStringLiteral("channel"), name)
        .add(QStringLiteral("df"), spectrum.df)
        .add(QStringLiteral("frequencies"), numbers(frequencies))
        .add(QStringLiteral("amplitudes"), numbers(spectrum.amplitudes));
    return json;
}

Json orders_json(const QString& name, const an::FileOrders& orders) {
    Json json = Json::object();
    json.add(QStringLiteral("channel"), name);
    // The result is either a reason string or an OrderSpectrum; the string case writes only
    // "absent" and returns without the tachometer fields.
    if (const auto* reason = std::get_if<std::string>(&orders.result)) {
        json.add(QStringLiteral("absent"), QString::fromStdString(*reason));
        return json;
    }
    const auto& spectrum = std::get<an::OrderSpectrum>(orders.result);
    json.add(QStringLiteral("tachometer"), orders.tachometer)
        .add(QStringLiteral("revolutions"), spectrum.revolutions)
        .add(QStringLiteral("orders"), numbers(spectrum.orders))
        .add(QStringLiteral("amplitudes"), numbers(spectrum.amplitudes));
    return json;
}

// This file's own reporter; it logs message and reason on separate lines and never touches stdout.
int fail(const QString& message, const QString& reason) {
    // Standard output stays for the JSON: the failure goes to the log and standard error.
    log::error(QStringLiteral("%1\n%2").arg(message, reason));
    write_line(stderr, QStringLiteral("%1: %2").arg(message, reason));
    return EXIT_FAILURE_CODE;
}

// A channel named on the command line: its name as given, and (side, channel).
struct ChannelChoice {
    // Canonical channel name, rebuilt by channel_name from the parsed index.
    QString name;
    // Zero-based (side, channel), compared against ChannelResult entries.
    std::pair<int, int> index;
};

}  // namespace

int run_analyze(const CommandContext& context, const QStringList& args) {
    const CommandArgs parsed = parse_command_args(args, ANALYZE_SYNTAX);
    if (parsed.help) {
        write_text(stdout, ANALYZE_SYNTAX.usage);
        return EXIT_SUCCESS_CODE;
    }
    // The file argument is required; a missing one is a usage error, not a runtime failure.
    if (parsed.positional.isEmpty()) {
        throw UsageError(QStringLiteral("Не указан файл"), ANALYZE_SYNTAX.usage);
    }
    // Made absolute so the log and error messages name the full path.
    const QString path = QFileInfo(parsed.positional.front()).absoluteFilePath();

    // The run log goes to logs under the current directory, not under the root.
    log::open_run_log(std::filesystem::current_path() / "logs", QDateTime::currentDateTime());
    log::info(QStringLiteral("vorna-cli analyze %1").arg(path));

    std::optional<ChannelChoice> spectrum_channel;
    std::optional<ChannelChoice> orders_channel;
    // Handles both options in one loop through a pointer to the optional each one fills; an option
    // that was not given is skipped.
    for (const auto& [option, choice] : {std::pair{QStringLiteral("spectrum"), &spectrum_channel},
                                         std::pair{QStringLiteral("orders"), &orders_channel}}) {
        const auto given = parsed.options.find(option);
        if (given == parsed.options.end()) {
            continue;
        }
        // The value is trimmed before parsing; an unparsable name fails here, before any file is
        // read.
        const auto index = an::parse_channel_name(given->trimmed().toStdString());
        if (!index) {
            return fail(
                QStringLiteral("Нет канала %1").arg(*given),
                QStringLiteral("каналы называются \"A 1\" .. \"A 8\", \"B 9\" .. \"B 16\""));
        }
        *choice = ChannelChoice{
            QString::fromStdString(an::channel_name(index->first, index->second)), *index};
    }

    // analysis.toml is created with its defaults when missing, as the application does.
    std::error_code ignored;
    // Errors are discarded; directory creation is only a courtesy so that AnalysisFile has a place
    // to write.
    std::filesystem::create_directories(context.root, ignored);
    // The same settings drive the level analysis and both spectra.
    const an::Settings settings = config::AnalysisFile(context.root).settings();
    const std::filesystem::path file(path.toStdString());
    an::FileLevels levels;
    try {
        // The helper reads the file first, so a damaged one fails here with a
        // reason instead of crashing the command.
        probe::IsolatedReader().verify(path);
        levels = an::analyze_file(file, settings);
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Не удалось прочитать файл %1").arg(path),
                    QString::fromUtf8(e.what()));
    }
    // This check has to follow analyze_file, because only its result shows which channels the file
    // actually contains; a well-formed name that is absent from the file fails with no JSON
    // output.
    for (const auto* choice : {&spectrum_channel, &orders_channel}) {
        if (*choice &&
            std::none_of(levels.channels.begin(), levels.channels.end(),
                         [&](const an::ChannelResult& channel) {
                             // Matches on the zero-based (side, channel) pair, not on the name.
                             return std::pair{channel.side, channel.channel} == (*choice)->index;
                         })) {
            return fail(QStringLiteral("Нет канала %1").arg((*choice)->name),
                        QStringLiteral("его нет в файле %1").arg(path));
        }
    }
    Json root = levels_json(levels, settings);
    // An exception in either spectrum discards the whole result, levels included.
    try {
        if (spectrum_channel) {
            const auto [side, channel] = spectrum_channel->index;
            root.add(QStringLiteral("spectrum"),
                     spectrum_json(spectrum_channel->name,
                                   an::file_spectrum(file, side, channel, settings)));
        }
        if (orders_channel) {
            const auto [side, channel] = orders_channel->index;
            root.add(
                QStringLiteral("order_spectrum"),
                orders_json(orders_channel->name, an::file_orders(file, side, channel, settings)));
        }
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Не удалось проанализировать файл %1").arg(path),
                    QString::fromUtf8(e.what()));
    }
    // Written once at the end, so a failure part-way never leaves partial JSON on stdout.
    write_text(stdout, QString::fromUtf8(root.text()));
    return EXIT_SUCCESS_CODE;
}

}  // namespace vorna::cli
