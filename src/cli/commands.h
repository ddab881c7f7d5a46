#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace vorna::cli {

// The application root the command works on (--root, or the default one).
struct CommandContext {
    std::filesystem::path root;
};

// Each returns the process's exit code; wrong input throws UsageError.
int run_check(const CommandContext& context, const QStringList& args);
int run_collect(const CommandContext& context, const QStringList& args);
int run_tachometers(const CommandContext& context, const QStringList& args);
int run_info(const CommandContext& context, const QStringList& args);
int run_report(const CommandContext& context, const QStringList& args);
int run_plot(const CommandContext& context, const QStringList& args);
int run_analyze(const CommandContext& context, const QStringList& args);
int run_catalog(const CommandContext& context, const QStringList& args);
int run_trend(const CommandContext& context, const QStringList& args);
int run_alarms(const CommandContext& context, const QStringList& args);
int run_ingest(const CommandContext& context, const QStringList& args);
int run_fleet(const CommandContext& context, const QStringList& args);

}  // namespace vorna::cli
