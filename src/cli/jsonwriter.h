#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace vorna::cli {

// A JSON value whose object members keep the order they were added in, and
// whose text writes a double the way the rest of the system writes one
// (123456.0, never 123456) and an integer without a point.
class Json {
public:
    Json() = default;  // null
    Json(bool value) : value_(value) {}
    Json(int value) : value_(std::int64_t{value}) {}
    Json(std::int64_t value) : value_(value) {}
    Json(double value) : value_(value) {}
    Json(QString value) : value_(std::move(value)) {}
    Json(const char* value) : value_(QString::fromUtf8(value)) {}

    // An absent value is null.
    template <class T>
    static Json optional(const std::optional<T>& value) {
        return value ? Json(*value) : Json();
    }
    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    // Appends to an array; adds a member to an object.
    Json& append(Json value);
    Json& add(const QString& key, Json value);

    // Indented by four spaces per level, ending with a line break.
    QByteArray text() const;
    // On one line, ending with a line break: one record of a stream of them.
    QByteArray line() const;

private:
    using Array = std::vector<Json>;
    using Object = std::vector<std::pair<QString, Json>>;
    explicit Json(Array value) : value_(std::move(value)) {}
    explicit Json(Object value) : value_(std::move(value)) {}

    // A negative depth writes on one line.
    void write(QByteArray& out, int depth) const;

    std::variant<std::monostate, bool, std::int64_t, double, QString, Array, Object> value_;
};

}  // namespace vorna::cli
