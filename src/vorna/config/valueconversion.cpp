/*
 * Turns QVariant values from the UI, and loosely typed values read from a TOML file, into
 * integers, floats and booleans. The QVariant converters throw std::invalid_argument through
 * refuse(). file_integer reuses to_integer and turns that exception into an empty optional.
 */
#include "valueconversion.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace vorna::config {
namespace {

[[noreturn]] void refuse(const QVariant& value, const char* expected) {
    throw std::invalid_argument(QStringLiteral("cannot convert \"%1\" to %2")
                                    .arg(value.toString(), QLatin1String(expected))
                                    .toStdString());
}

// Bool and character types are left out, so a boolean is never taken as a number.
bool is_number(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
            return true;
        default:
            return false;
    }
}

bool is_text(const QVariant& value) {
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

}  // namespace

const QVariant& required(const QVariantMap& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd()) {
        throw std::invalid_argument(QStringLiteral("missing value %1").arg(key).toStdString());
    }
    return *it;
}

std::int64_t to_integer(const QVariant& value) {
    if (is_number(value)) {
        const double number = std::trunc(value.toDouble());
        // Int and LongLong are returned exactly, without passing through a double that would round
        // values beyond 2^53.
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            return value.toLongLong();
        }
        // The 9.2e18 bound stays below the int64 limit of about 9.22e18, so the cast cannot
        // overflow, and NaN and infinity are refused. For example 2.7 gives 2 and -2.7 gives -2.
        if (!std::isfinite(number) || std::fabs(number) > 9.2e18) {
            refuse(value, "an integer");
        }
        return static_cast<std::int64_t>(number);
    }
    if (is_text(value)) {
        bool ok = false;
        // Base 10 only, after trimming: " 42 " gives 42, while "4.5" or "0x10" fails and is
        // refused.
        const qlonglong number = value.toString().trimmed().toLongLong(&ok, 10);
        if (ok) {
            return number;
        }
    }
    refuse(value, "an integer");
}

double to_float(const QVariant& value) {
    if (is_number(value)) {
        return value.toDouble();
    }
    if (is_text(value)) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok) {
            return number;
        }
    }
    refuse(value, "a number");
}

bool to_boolean(const QVariant& value) {
    // Only a real boolean is taken; the number 1 or the text "true" is refused.
    if (value.typeId() != QMetaType::Bool) {
        refuse(value, "a boolean");
    }
    return value.toBool();
}

std::optional<std::int64_t> file_integer(const toml::TomlValue& value) {
    QVariant variant;
    switch (value.kind()) {
        case toml::TomlValue::Kind::INTEGER:
            return value.as_integer();
        case toml::TomlValue::Kind::FLOAT:
            // A float goes through to_integer, so 3.9 gives 3, and a NaN, infinite or out-of-range
            // float gives no value. A string must be a whole decimal number, so "12.5" gives none.
            variant = value.as_float();
            break;
        case toml::TomlValue::Kind::STRING:
            variant = QString::fromStdString(value.as_string());
            break;
        default:
            return std::nullopt;
    }
    try {
        return to_integer(variant);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::optional<bool> file_boolean(const toml::TomlValue& value) {
    switch (value.kind()) {
        case toml::TomlValue::Kind::BOOLEAN:
            return value.as_boolean();
        case toml::TomlValue::Kind::INTEGER:
            return value.as_integer() != 0;
        case toml::TomlValue::Kind::FLOAT:
            // NaN compares unequal to zero and would otherwise read as true, so it gives no value;
            // -0.0 equals 0.0 and reads as false.
            if (std::isnan(value.as_float())) {
                return std::nullopt;
            }
            return value.as_float() != 0.0;
        default:
            return std::nullopt;
    }
}

}  // namespace vorna::config
