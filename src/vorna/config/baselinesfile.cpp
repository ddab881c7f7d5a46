/*
 * Keeps, per locomotive, the day its baselines start, in "baselines.toml" as one table per
 * locomotive with a `since` local date. Readers lock `mutex_` and rebuild the whole map from the
 * document on each call, so `start()` costs as much as `starts()` and logs the same warnings.
 * `set_start()` checks its date first, then, under the lock, changes the document from a snapshot,
 * saves, and restores the snapshot if anything throws.
 */
#include "baselinesfile.h"

#include "vorna/common/runlog.h"

#include <stdexcept>

namespace vorna::config {
namespace {

constexpr const char* SINCE = "since";
// Only a bare date passes this length, so a date-time such as "2026-05-01T08:00" is refused before
// parsing.
constexpr qsizetype LOCAL_DATE_LENGTH = 10;  // 2026-05-01

// A TOML local date; a date-time or anything else is no start.
std::optional<QDate> local_date(const toml::TomlValue& value) {
    // `set_start()` writes the date as a raw `TomlOther` literal, so a quoted string is refused
    // here.
    if (value.kind() != toml::TomlValue::Kind::OTHER) {
        return std::nullopt;
    }
    const QString text = qtext(value.as_other().literal).trimmed();
    if (text.size() != LOCAL_DATE_LENGTH) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

}  // namespace

BaselinesFile::BaselinesFile(const std::filesystem::path& root_dir)
    : TomlFile(root_dir / "baselines.toml") {
    // Nothing is written until a start is set.
    open([] { return toml::TomlDocument(); });
}

std::map<QString, QDate> BaselinesFile::starts() const {
    std::lock_guard lock(mutex_);
    std::map<QString, QDate> out;
    for (const auto& [key, value] : toml_document_.root().entries()) {
        // A root entry that is not a table, or a table without `since`, is logged and left out.
        const toml::TomlValue* since = value.is_table() ? value.as_table().find(SINCE) : nullptr;
        const std::optional<QDate> date = since ? local_date(*since) : std::nullopt;
        if (date) {
            out.emplace(qtext(key), *date);
        } else {
            warn_missing({key, SINCE});
        }
    }
    return out;
}

std::optional<QDate> BaselinesFile::start(const QString& locomotive) const {
    const auto all = starts();
    const auto it = all.find(locomotive);
    return it != all.end() ? std::optional(it->second) : std::nullopt;
}

void BaselinesFile::set_start(const QString& locomotive, const std::optional<QDate>& since) {
    // The date is checked before the lock and the snapshot, so a bad date changes nothing.
    if (since && !since->isValid()) {
        throw std::invalid_argument("since: invalid date");
    }
    std::lock_guard lock(mutex_);
    const toml::TomlDocument before = toml_document_;
    try {
        if (since) {
            // Stored as a raw literal so the file holds an unquoted TOML local date that
            // `local_date()` reads back.
            ensure_table({utf8(locomotive)})
                .set(SINCE, toml::TomlOther{utf8(since->toString(Qt::ISODate))});
        } else {
            toml_document_.root().erase(utf8(locomotive));
        }
        save_file();
    } catch (...) {
        toml_document_ = before;
        throw;
    }
    // Logged only after the save succeeded; a failed save rethrows above and logs nothing.
    vorna::log::info(since
                         ? QStringLiteral("Базовый уровень %1 с %2")
                               .arg(locomotive, since->toString(QStringLiteral("dd.MM.yyyy")))
                         : QStringLiteral("Базовый уровень %1 с первых измерений").arg(locomotive));
}

}  // namespace vorna::config
