/*
 * Each from_ function turns a record value into the QVariant bound for its column, and its to_
 * partner undoes it, so a value written and read back comes out unchanged. The choice between a
 * typed NULL, the text "NaN", ISO text and a reinterpreted integer is made here, one pair of
 * functions per kind of value.
 */
#include "sqlvalues.h"

#include <cmath>
#include <limits>

namespace vorna::catalog::sql_values {
namespace {

const QString NAN_TEXT = QStringLiteral("NaN");

// A null QVariant that still carries a type, so the driver binds NULL for a column of that type.
QVariant null_of(QMetaType type) {
    return QVariant(type);
}

}  // namespace

QVariant from_text(const QString& text) {
    // Qt binds a null QString as NULL; an empty one is a present value.
    return text.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(text);
}

QVariant from_optional_text(const std::optional<QString>& text) {
    return text ? from_text(*text) : null_of(QMetaType::fromType<QString>());
}

QVariant from_optional_date_time(const std::optional<QDateTime>& value) {
    if (!value) {
        return null_of(QMetaType::fromType<QString>());
    }
    return from_text(value->toString(Qt::ISODateWithMs));
}

QVariant from_level(double value) {
    return std::isnan(value) ? null_of(QMetaType::fromType<double>()) : QVariant(value);
}

QVariant from_optional_double(const std::optional<double>& value) {
    if (!value) {
        return null_of(QMetaType::fromType<double>());
    }
    return std::isnan(*value) ? QVariant(NAN_TEXT) : QVariant(*value);
}

QVariant from_optional_int64(const std::optional<std::int64_t>& value) {
    return value ? QVariant(static_cast<qint64>(*value)) : null_of(QMetaType::fromType<qint64>());
}

// Reinterpreted bit for bit: 2^64 - 1 is stored as -1, and to_uint64 turns -1 back into 2^64 - 1.
QVariant from_uint64(std::uint64_t value) {
    return QVariant(static_cast<qint64>(value));
}

QString to_text(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

std::optional<QString> to_optional_text(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QDateTime> to_optional_date_time(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
}

double to_level(const QVariant& value) {
    return value.isNull() ? std::numeric_limits<double>::quiet_NaN() : value.toDouble();
}

std::optional<double> to_optional_double(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    if (value.typeId() == QMetaType::QString && value.toString() == NAN_TEXT) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value.toDouble();
}

std::optional<std::int64_t> to_optional_int64(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value.toLongLong());
}

std::uint64_t to_uint64(const QVariant& value) {
    return static_cast<std::uint64_t>(value.toLongLong());
}

}  // namespace vorna::catalog::sql_values
