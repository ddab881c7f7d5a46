#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vorna::notify {

// Push messages about collection events, sent to an ntfy server. Stateless:
// every call reads the settings at the moment of sending. Nothing here throws
// and nothing is reported to the caller: a failure is written to standard
// output only.
class Notifications {
public:
    Notifications() = delete;

    static void collection_error();
    static void collection_restored();
    static void collection_complete();
    static void reconnection_successful();

    // Sends through ntfy when the settings' notifications_type is ntfy.
    static void notification_send(const QString& text,
                                  const std::optional<QString>& title = std::nullopt,
                                  const std::optional<QStringList>& tags = std::nullopt);
    // One POST to "http://{ntfy_host}/{ntfy_topic}" with a chunked UTF-8 body.
    // A host that is not host[:port], or a host or topic with whitespace or
    // control characters, is refused before anything is sent.
    static void ntfy_send(const QString& text, const std::optional<QString>& title = std::nullopt,
                          const std::optional<QStringList>& tags = std::nullopt);

    // Bounds of one request, so that an unanswering server cannot hold the
    // GUI thread.
    static constexpr long CONNECT_TIMEOUT_MS = 3000;
    static constexpr long REQUEST_TIMEOUT_MS = 10000;

    struct RequestBounds {
        long connect_timeout_ms;
        long request_timeout_ms;
    };
    // The same request within other bounds.
    static void ntfy_send(const QString& text, const std::optional<QString>& title,
                          const std::optional<QStringList>& tags, RequestBounds bounds);
};

}  // namespace vorna::notify
