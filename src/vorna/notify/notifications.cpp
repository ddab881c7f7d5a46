/*
 * Sends collection-event push messages to an ntfy server over HTTP with libcurl. The four event
 * methods pass a fixed text and one tag to notification_send, which forwards to ntfy_send only
 * when the settings choose ntfy. ntfy_send reads host and topic from the settings, checks them and
 * the title and tags with the character validators here, then builds one libcurl request whose
 * body read_body streams from a Body and whose reply discard throws away. Every failure inside
 * ntfy_send, exceptions included, ends in report.
 */
#include "notifications.h"

#include <vorna/config/configfile.h>
#include <vorna/config/instances.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace vorna::notify {
namespace {

// Upper bound for the upload buffer, 2 MiB. E.g. a 100-byte text asks for 164 bytes, raised to
// CURL_MAX_WRITE_SIZE; a 3 MiB text is capped here and no longer fits one chunk.
constexpr long MAX_UPLOAD_BUFFER = 2 * 1024 * 1024;
// Room for the chunk's size line and its closing CRLF next to the text.
constexpr long CHUNK_OVERHEAD = 64;

// Failures go to standard output only: the GUI thread carries on and the run
// log stays about acquisition.
void report(const std::string& description) {
    // std::endl flushes, so the line appears at once even if output is buffered.
    std::cout << "ntfy: " << description << std::endl;
}

// The settings text as it can be shown on one line.
std::string printable(const QString& text) {
    // C0 controls and DEL become lowercase \xNN, e.g. a tab becomes \x09 and a newline \x0a, so a
    // refused value stays on the report's line; other characters, non-ASCII included, pass
    // unchanged.
    QString shown;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown.toStdString();
}

// Categories Cc and Cf, so besides ASCII controls this also catches invisible format characters
// outside ASCII.
bool is_control(QChar c) {
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

bool has_control(const QString& text) {
    return std::any_of(text.begin(), text.end(), is_control);
}

bool has_space_or_control(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.isSpace() || is_control(c); });
}

// ASCII only, unlike QChar::isDigit, which accepts digits of other scripts.
bool is_ascii_digit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool is_ascii_letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool is_hex_digit(QChar c) {
    const char16_t u = c.unicode();
    return is_ascii_digit(c) || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// The guards keep strchr meaningful: a NUL would match the set's terminator, and a code unit above
// 0x7F would be cut by the char cast into a byte that might match.
bool is_one_of(QChar c, const char* set) {
    return c.unicode() != 0 && c.unicode() < 0x80 &&
           std::strchr(set, static_cast<char>(c.unicode())) != nullptr;
}

// The length and digit checks keep toInt within range and refuse signs: "8080" and "00080" pass,
// "0", "65536" and "+80" fail.
bool is_port(const QString& text) {
    if (text.isEmpty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), is_ascii_digit)) {
        return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

// A name or IPv4 address, or a bracketed IPv6 address, optionally followed by
// ":" and a port. Anything else ('/', '?', '#', '@', spaces...) would change
// where the request goes or what it carries.
bool is_host_and_port(const QString& host) {
    QString port;
    bool has_port = false;
    // E.g. "[::1]:8080" gives address "::1" and port "8080"; "[]" leaves the address empty and is
    // refused.
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0) {
            return false;
        }
        const QString address = host.mid(1, close - 1);
        if (address.isEmpty() || !std::all_of(address.begin(), address.end(), [](QChar c) {
                return is_hex_digit(c) || is_one_of(c, ":.");
            })) {
            return false;
        }
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':'))) {
                return false;
            }
            has_port = true;
            port = rest.mid(1);
        }
    } else {
        // Splits on the last colon: "host:8080" gives name "host" and port "8080"; with two colons
        // the first stays in the name and fails the name check.
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        const QString name = colon < 0 ? host : host.left(colon);
        if (colon >= 0) {
            has_port = true;
            port = host.mid(colon + 1);
        }
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), [](QChar c) {
                return is_ascii_letter(c) || is_ascii_digit(c) || is_one_of(c, ".-_");
            })) {
            return false;
        }
    }
    // A trailing ":" with nothing after it sets has_port with an empty port, which is_port
    // refuses.
    return !has_port || is_port(port);
}

// The topic is the path; characters that end a path or split the request
// line are refused rather than sent somewhere else.
bool is_topic(const QString& topic) {
    return !topic.isEmpty() && !has_space_or_control(topic) && !topic.contains(QLatin1Char('?')) &&
           !topic.contains(QLatin1Char('#'));
}

// C++ runs a function-local static's initialiser once, even with concurrent first calls, so
// curl_global_init is called at most once per process.
void ensure_curl_initialised() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

// The body text and how many of its bytes read_body has already handed to libcurl.
struct Body {
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl read callback: copies at most size*count bytes from offset and advances it; at the end
// it returns 0, which ends the upload. E.g. a 10-byte body gives 10, then 0.
size_t read_body(char* buffer, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = std::min(size * count, static_cast<size_t>(body->data.size() - body->offset));
    std::memcpy(buffer, body->data.constData() + body->offset, n);
    body->offset += static_cast<qsizetype>(n);
    return n;
}

// Accepts every byte of the server's reply; returning less would abort the transfer, and without a
// write callback libcurl prints the reply to standard output.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One deleter with an overload per libcurl type, so both owning pointers below share it.
struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void Notifications::collection_error() {
    notification_send(QStringLiteral("Ошибка сбора данных"), std::nullopt,
                      QStringList{QStringLiteral("warning")});
}

void Notifications::collection_restored() {
    notification_send(QStringLiteral("Сбор данных восстановлен"), std::nullopt,
                      QStringList{QStringLiteral("arrow_forward")});
}

void Notifications::collection_complete() {
    notification_send(QStringLiteral("Сбор данных завершен"), std::nullopt,
                      QStringList{QStringLiteral("white_check_mark")});
}

void Notifications::reconnection_successful() {
    notification_send(QStringLiteral("Переподключение успешно"), std::nullopt,
                      QStringList{QStringLiteral("white_check_mark")});
}

void Notifications::notification_send(const QString& text, const std::optional<QString>& title,
                                      const std::optional<QStringList>& tags) {
    // Any other notification type makes this a no-op.
    if (config::config_file().notifications_type() == config::ConfigFile::NotificationType::NTFY) {
        ntfy_send(text, title, tags);
    }
}

void Notifications::ntfy_send(const QString& text, const std::optional<QString>& title,
                              const std::optional<QStringList>& tags) {
    // Default bounds: 3 s to connect, 10 s for the whole request.
    ntfy_send(text, title, tags, {CONNECT_TIMEOUT_MS, REQUEST_TIMEOUT_MS});
}

void Notifications::ntfy_send(const QString& text, const std::optional<QString>& title,
                              const std::optional<QStringList>& tags, RequestBounds bounds) {
    try {
        // Each setting is read once, so the checks and the URL use the same values.
        const QString host = config::config_file().ntfy_host();
        const QString topic = config::config_file().ntfy_topic();
        if (!is_host_and_port(host)) {
            report("refused host \"" + printable(host) + "\": not a host[:port]");
            return;
        }
        if (!is_topic(topic)) {
            report("refused topic \"" + printable(topic) +
                   "\": empty, or with spaces, control characters, '?' or '#'");
            return;
        }
        // Tags become one comma-joined header value, e.g. {"warning","x"} gives "warning,x"; no
        // tags give an empty string, which passes the check.
        const QString joined_tags = tags ? tags->join(QLatin1Char(',')) : QString();
        // A line break in a header value would add headers of its own.
        if ((title && has_control(*title)) || has_control(joined_tags)) {
            report("refused title or tags with control characters");
            return;
        }

        ensure_curl_initialised();
        // Owned by a unique_ptr, so every early return below frees the handle.
        const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        if (!curl) {
            report("cannot create a request");
            return;
        }
        CURL* handle = curl.get();

        std::unique_ptr<curl_slist, CurlDeleter> headers;
        // curl_slist_append returns the list head, or null leaving the old list intact. The old
        // pointer is released before reset because the returned head is the same list; resetting
        // without release would free the list still in use.
        const auto add_header = [&headers](const QByteArray& line) {
            curl_slist* head = curl_slist_append(headers.get(), line.constData());
            if (head == nullptr) {
                return false;
            }
            static_cast<void>(headers.release());
            headers.reset(head);
            return true;
        };
        // Chunked encoding sends the body without a declared length; the empty Expect header keeps
        // libcurl from sending "Expect: 100-continue" and waiting for the server's go-ahead. Once
        // an append fails, && skips the rest.
        bool built = add_header("Transfer-Encoding: chunked") && add_header("Expect:");
        if (title) {
            built = built && add_header("Title: " + title->toUtf8());
        }
        if (tags) {
            built = built && add_header("Tags: " + joined_tags.toUtf8());
        }
        if (!built) {
            report("cannot build the request headers");
            return;
        }

        Body body{text.toUtf8()};
        const QByteArray url = ("http://" + host + "/" + topic).toUtf8();
        // Zeroed so an untouched buffer can be told from one libcurl filled.
        char error[CURL_ERROR_SIZE] = {};

        // An upload sends no form content type; the method is then renamed.
        curl_easy_setopt(handle, CURLOPT_URL, url.constData());
        // Only the http scheme is allowed for this transfer.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
        // The server named in the settings, never a proxy from the environment.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        // Upload mode makes libcurl pull the body from the read callback, as for a PUT.
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "POST");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, read_body);
        curl_easy_setopt(handle, CURLOPT_READDATA, &body);
        // The whole text fits the upload buffer, so it goes as one chunk.
        curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE,
                         std::clamp(static_cast<long>(body.data.size()) + CHUNK_OVERHEAD,
                                    long{CURL_MAX_WRITE_SIZE}, MAX_UPLOAD_BUFFER));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
        // Each notification opens its own connection and closes it afterwards.
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        // No SIGALRM for name-resolution time-outs: the process has other threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, bounds.connect_timeout_ms);
        // The request bound covers the whole transfer, connection included.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, bounds.request_timeout_ms);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);

        // Blocks the calling thread until the transfer ends or a bound runs out.
        const CURLcode result = curl_easy_perform(handle);
        if (result != CURLE_OK) {
            // The error buffer's specific text is preferred over the generic text for the code.
            report(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(result)));
        }
    } catch (const std::exception& e) {
        report(e.what());
    } catch (...) {
        report("unknown failure");
    }
}

}  // namespace vorna::notify
