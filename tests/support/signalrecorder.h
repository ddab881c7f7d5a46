#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vorna::test_support {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One emitted signal: "name(arg,arg,...)", its arguments and when it arrived.
struct Event {
    QString text;
    QString name;
    QVariantList args;
    Clock::time_point at;
};

// Argument texts as a reader of a failure message wants them: lists in
// brackets, booleans as words, numbers in their shortest form.
inline QString render(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList items;
        for (const QVariant& item : value.toList()) {
            items << render(item);
        }
        return u'[' + items.join(u',') + u']';
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (value.typeId() == QMetaType::Double) {
        return QString::number(value.toDouble());
    }
    return value.toString();
}

// Records the watched signals of one object in the order of emission, on the
// thread that receives them (the test's own).
class SignalRecorder {
public:
    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }

    QStringList texts() const {
        QStringList texts;
        for (const Event& event : events_) {
            texts << event.text;
        }
        return texts;
    }

    // The texts of the events whose name is one of `names`, in order.
    QStringList texts_of(const QStringList& names) const {
        QStringList texts;
        for (const Event& event : events_) {
            if (names.contains(event.name)) {
                texts << event.text;
            }
        }
        return texts;
    }

    int count(const QString& text) const { return static_cast<int>(texts().count(text)); }
    int count_named(const QString& name) const {
        int n = 0;
        for (const Event& event : events_) {
            n += event.name == name ? 1 : 0;
        }
        return n;
    }

    // Index of the first event with `text` at or after `from`, or -1.
    int index_of(const QString& text, int from = 0) const {
        return static_cast<int>(texts().indexOf(text, from));
    }

    // Spins the event loop until `text` has been recorded; false after `timeout`.
    bool wait_for(const QString& text, std::chrono::milliseconds timeout = 30s) {
        return wait_until([&] { return index_of(text) >= 0; }, timeout);
    }

    static bool wait_until(const std::function<bool()>& done,
                           std::chrono::milliseconds timeout = 60s) {
        return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
    }

protected:
    template <class Sender, class... Args>
    void watch(Sender& sender, void (Sender::*signal)(Args...), const char* name) {
        QObject::connect(&sender, signal, &context_, [this, name](Args... args) {
            record(QString::fromLatin1(name), {QVariant::fromValue(std::decay_t<Args>(args))...});
        });
    }

private:
    void record(const QString& name, QVariantList args) {
        QStringList rendered;
        for (const QVariant& arg : args) {
            rendered << render(arg);
        }
        events_.push_back(
            {name + u'(' + rendered.join(u',') + u')', name, std::move(args), Clock::now()});
    }

    QObject context_;
    std::vector<Event> events_;
};

}  // namespace vorna::test_support
