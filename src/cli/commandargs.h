#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>

namespace vorna::cli {

// Exit codes of every command.
inline constexpr int EXIT_SUCCESS_CODE = 0;
inline constexpr int EXIT_FAILURE_CODE = 1;
inline constexpr int EXIT_USAGE_CODE = 2;

// Wrong command-line input: `message` says what is wrong, `usage` is the
// help of the command concerned; both go to standard error, exit code 2.
class UsageError : public std::runtime_error {
public:
    UsageError(const QString& message, QString usage)
        : std::runtime_error(message.toStdString()), message_(message), usage_(std::move(usage)) {}

    const QString& message() const { return message_; }
    const QString& usage() const { return usage_; }

private:
    QString message_;
    QString usage_;
};

// What a command accepts: options that take a value (names without the
// leading dashes) and how many positional arguments.
struct CommandSyntax {
    QStringList value_options;
    int positional = 0;
    QString usage;
};

struct CommandArgs {
    bool help = false;
    QMap<QString, QString> options;
    QStringList positional;

    // The value of a required option; UsageError when it is missing.
    QString required(const QString& name, const CommandSyntax& syntax) const;
};

// Parses "--name value", "--name=value", "--help"/"-h" and positional
// arguments; anything else is a UsageError.
CommandArgs parse_command_args(const QStringList& args, const CommandSyntax& syntax);

}  // namespace vorna::cli
