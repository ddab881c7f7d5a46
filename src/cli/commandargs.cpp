/*
 * Turns a command's argument list into a help flag, an option map and positional arguments,
 * checked against its CommandSyntax. Every rejection is a UsageError carrying that command's usage
 * text.
 */
#include "commandargs.h"

namespace vorna::cli {

// Looks the name up without dashes, as stored by parse_command_args. An empty value given as
// "--name=" counts as present.
QString CommandArgs::required(const QString& name, const CommandSyntax& syntax) const {
    const auto it = options.find(name);
    if (it == options.end()) {
        throw UsageError(QStringLiteral("Не указан параметр --%1").arg(name), syntax.usage);
    }
    return *it;
}

CommandArgs parse_command_args(const QStringList& args, const CommandSyntax& syntax) {
    CommandArgs parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            parsed.help = true;
            continue;
        }
        // A bare "--" fails the size test and is rejected as unknown by the single-dash check
        // below.
        if (arg.startsWith(QLatin1String("--")) && arg.size() > 2) {
            const qsizetype equals = arg.indexOf(u'=');
            // For "--mileage=12.5" the '=' is at index 9, so mid(2, 7) yields "mileage". Without
            // '=', the rest of the argument is taken.
            const QString name = arg.mid(2, equals < 0 ? -1 : equals - 2);
            if (!syntax.value_options.contains(name)) {
                throw UsageError(QStringLiteral("Неизвестный параметр: %1").arg(arg), syntax.usage);
            }
            if (equals >= 0) {
                parsed.options[name] = arg.mid(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value even if it starts with a dash, so
                // "--mileage -5" works. A repeated option keeps its last value.
                parsed.options[name] = args[++i];
            } else {
                throw UsageError(QStringLiteral("Параметру --%1 нужно значение").arg(name),
                                 syntax.usage);
            }
            continue;
        }
        // A lone "-" is not rejected and becomes a positional argument.
        if (arg.startsWith(u'-') && arg.size() > 1) {
            throw UsageError(QStringLiteral("Неизвестный параметр: %1").arg(arg), syntax.usage);
        }
        parsed.positional.append(arg);
    }
    // The surplus check is skipped under --help, so help is printed even with extra arguments. The
    // message names the first surplus one, at index syntax.positional.
    if (!parsed.help && parsed.positional.size() > syntax.positional) {
        throw UsageError(
            QStringLiteral("Лишний аргумент: %1").arg(parsed.positional.at(syntax.positional)),
            syntax.usage);
    }
    return parsed;
}

}  // namespace vorna::cli
