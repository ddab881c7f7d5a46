/*
 * Drives the Notifications operations against a local RecordingServer and checks the raw HTTP
 * request each one produces. Each test rewrites config.toml through configure, which swaps the
 * default type, host and topic for test values and reloads the settings objects. It then calls a
 * send operation, stops the server through requests() and splits the recorded bytes with parse.
 * Standard output is captured around each send: success must print nothing, while refusals,
 * refused connections and timeouts must print exactly one line starting with "ntfy: ". The log
 * text must stay unchanged in every failing case.
 */
#include "recordingserver.h"

#include "config/fixture.h"

#include <vorna/config/instances.h>
#include <vorna/notify/notifications.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vorna::notify::Notifications;
using vorna::test::decode_chunks;
using vorna::test::RecordingServer;
using vorna::testing::read_text;
using vorna::testing::write_text;

// One recorded request split into its request line, its headers and, when the body is complete
// chunked framing, the chunk payloads in order.
struct Request {
    std::string request_line;
    std::map<std::string, std::string> headers;  // names in lower case
    std::optional<std::vector<std::string>> chunks;
};

Request parse(const std::string& raw) {
    Request request;
    const std::size_t head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        return request;
    }
    std::size_t pos = raw.find("\r\n");
    request.request_line = raw.substr(0, pos);
    while (pos < head_end) {
        const std::size_t next = raw.find("\r\n", pos + 2);
        const std::string line = raw.substr(pos + 2, next - pos - 2);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        // Only spaces are stripped, and only on the left; a value of spaces alone is erased to
        // empty because npos erases to the end.
        value.erase(0, value.find_first_not_of(' '));
        request.headers[name] = value;
        pos = next;
    }
    // The body after the blank line must be exactly the chunks plus the closing empty chunk, or
    // chunks stays unset.
    request.chunks = decode_chunks(raw.substr(head_end + 4));
    return request;
}

std::string header(const Request& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? "<none>" : found->second;
}

// A TOML basic string holding `text` exactly.
std::string toml_string(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            // Bytes of multibyte UTF-8 text, such as a Cyrillic topic, are at or above 0x80 and
            // are copied unchanged.
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Replaces only the first occurrence. A missing pattern fails the current test, and the assertion
// returns from this function with text unchanged.
void replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t pos = text.find(from);
    ASSERT_NE(pos, std::string::npos) << from;
    text.replace(pos, from.size(), to);
}

std::string address(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Each test gets a temporary root from TempRootTest, where create_settings_objects writes the
// settings files. The default config.toml text is saved once in SetUp so every configure call
// edits the defaults, not an earlier edit.
class NotificationsTest : public vorna::testing::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        vorna::config::create_settings_objects(root);
        default_config_ = read_text(root / "config.toml");
    }

    // Settings with the given notification type, host and topic, as a person
    // would write them into the file.
    void configure(const std::string& type, const std::string& host,
                   const std::string& topic = "kortal") {
        // Starting from the saved defaults lets a loop call configure once per case without
        // earlier edits piling up. Each of the three patterns must appear in the defaults exactly
        // as written.
        std::string text = default_config_;
        replace(text, "type = \"disabled\"", "type = " + toml_string(type));
        replace(text, "host = \"127.0.0.1\"", "host = " + toml_string(host));
        replace(text, "topic = \"kortal\"", "topic = " + toml_string(topic));
        write_text(root / "config.toml", text);
        // The settings objects are created again after the rewrite so that Notifications reads the
        // new values.
        vorna::config::create_settings_objects(root);
    }

private:
    std::string default_config_;
};

// Pairs a Notifications operation with the text and tag it must send. send is a plain function
// pointer, so only operations callable with no arguments fit.
struct Operation {
    const char* name;
    void (*send)();
    const char* text;
    const char* tag;
};

TEST_F(NotificationsTest, EachOperationPostsItsTextAndTagAsOneChunk) {
    const Operation operations[] = {
        {"collection_error", Notifications::collection_error, "Ошибка сбора данных", "warning"},
        {"collection_restored", Notifications::collection_restored, "Сбор данных восстановлен",
         "arrow_forward"},
        {"collection_complete", Notifications::collection_complete, "Сбор данных завершен",
         "white_check_mark"},
        {"reconnection_successful", Notifications::reconnection_successful,
         "Переподключение успешно", "white_check_mark"},
    };
    // A fresh server is needed for each operation, because RecordingServer accepts one connection
    // by default and requests() stops it.
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        RecordingServer server;
        // Any letter case selects ntfy.
        configure("NTFY", address(server.port()), "kortal");

        ::testing::internal::CaptureStdout();
        operation.send();
        // A successful send prints nothing, even though the server's answer carries a JSON body.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

        const auto& requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const Request request = parse(requests[0]);
        EXPECT_EQ(request.request_line, "POST /kortal HTTP/1.1");
        EXPECT_EQ(header(request, "tags"), operation.tag);
        // The body must be chunked: Content-Length, Content-Type, Expect and Title must all be
        // absent.
        EXPECT_EQ(header(request, "transfer-encoding"), "chunked");
        for (const char* absent : {"title", "content-length", "content-type", "expect"}) {
            EXPECT_EQ(header(request, absent), "<none>") << absent;
        }
        ASSERT_TRUE(request.chunks.has_value()) << requests[0];
        // The whole text arrives as a single chunk, followed by the closing empty chunk.
        EXPECT_EQ(*request.chunks, std::vector<std::string>{operation.text});
    }
}

TEST_F(NotificationsTest, TitleSeveralTagsAndALongTextArriveIntact) {
    RecordingServer server;
    // The topic is Cyrillic; only the "POST /" start of the request line is checked, so the
    // encoding of the path is not pinned down.
    configure("ntfy", address(server.port()), "ворна-топик");
    // Longer than curl's default upload buffer, so it would be cut without care.
    std::string text;
    // Repeats a Cyrillic sentence until the text passes 200000 bytes; each letter takes two UTF-8
    // bytes.
    while (text.size() < 200'000) {
        text += "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    }

    // The two tags are expected joined by a comma in one Tags header, and the title must arrive as
    // a header carrying its UTF-8 bytes.
    Notifications::notification_send(QString::fromStdString(text), QStringLiteral("Проверка"),
                                     QStringList{QStringLiteral("a"), QStringLiteral("b")});

    const auto& requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request request = parse(requests[0]);
    EXPECT_THAT(request.request_line, StartsWith("POST /"));
    EXPECT_EQ(header(request, "title"), "Проверка");
    EXPECT_EQ(header(request, "tags"), "a,b");
    EXPECT_EQ(request.headers.count("content-length"), 0u);
    ASSERT_TRUE(request.chunks.has_value());
    EXPECT_EQ(*request.chunks, std::vector<std::string>{text});
}

TEST_F(NotificationsTest, AHostNameWithPortIsAccepted) {
    RecordingServer server;
    // A host name with a port, not just a numeric address, must reach the loopback server.
    configure("ntfy", "localhost:" + std::to_string(server.port()));

    Notifications::collection_complete();

    const auto& requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(parse(requests[0]).request_line, "POST /kortal HTTP/1.1");
}

TEST_F(NotificationsTest, OtherTypesConnectNowhere) {
    // Only the exact word ntfy, in any letter case, enables sending. Leading or trailing spaces
    // and other words turn notifications off, and the send also prints nothing.
    for (const std::string type : {"disabled", "ntfy ", " ntfy", "other"}) {
        SCOPED_TRACE("type \"" + type + "\"");
        RecordingServer server;
        configure(type, address(server.port()));

        ::testing::internal::CaptureStdout();
        Notifications::collection_error();
        Notifications::notification_send(QStringLiteral("текст"));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

        EXPECT_TRUE(server.requests().empty());
    }
}

// Settings that would send the request elsewhere or add to it are refused
// before anything is sent; a server on the configured port sees nothing.
TEST_F(NotificationsTest, HostOrTopicThatChangesTheRequestIsRefused) {
    struct Case {
        std::string host;  // "{}" stands for 127.0.0.1 and the server's port
        std::string topic;
    };
    // Host cases add a path, a query, a fragment, a user part, a CRLF header injection or a
    // trailing space. Topic cases add CRLF, a query, a fragment, inner or trailing whitespace, or
    // are empty.
    const Case cases[] = {
        {"{}/other", "kortal"},
        {"{}?x=1", "kortal"},
        {"{}#x", "kortal"},
        {"user@{}", "kortal"},
        {"{}\r\nX-Injected: 1", "kortal"},
        {"{} ", "kortal"},
        {"{}", "kortal\r\nX-Injected: 1"},
        {"{}", "kortal?title=x"},
        {"{}", "kortal#x"},
        {"{}", "kor tal"},
        {"{}", "kortal\t"},
        {"{}", ""},
    };
    for (const Case& c : cases) {
        RecordingServer server;
        std::string host = c.host;
        // The placeholder takes the live server's port, so a request that got through would be
        // recorded and fail the empty check.
        replace(host, "{}", address(server.port()));
        SCOPED_TRACE("host " + toml_string(host) + ", topic " + toml_string(c.topic));
        configure("ntfy", host, c.topic);
        // The log is read after configure, so only what the send itself writes is compared.
        const std::string log_before = log_text();

        ::testing::internal::CaptureStdout();
        Notifications::collection_error();
        const std::string out = ::testing::internal::GetCapturedStdout();

        EXPECT_TRUE(server.requests().empty());
        EXPECT_THAT(out, StartsWith("ntfy: refused"));
        // Exactly one newline: the refusal must be reported on a single line.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(log_text(), log_before);
    }
}

TEST_F(NotificationsTest, RefusedConnectionIsReportedOnStandardOutputOnly) {
    // A bound port with no listener refuses connections and stays ours.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets bind choose a free port, and getsockname reads the chosen port back.
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof bound;
    ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    configure("ntfy", address(ntohs(bound.sin_port)));
    const std::string log_before = log_text();

    ::testing::internal::CaptureStdout();
    Notifications::collection_complete();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ::close(socket);

    EXPECT_THAT(out, StartsWith("ntfy: "));
    // The substring "onnect" matches both "Connect" and "connect".
    EXPECT_THAT(out, HasSubstr("onnect"));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(log_text(), log_before);
}

TEST_F(NotificationsTest, ServerThatNeverAnswersIsGivenUpOn) {
    RecordingServer server(RecordingServer::Reply::Never);
    configure("ntfy", address(server.port()));
    const std::string log_before = log_text();

    ::testing::internal::CaptureStdout();
    // ntfy_send takes explicit timeouts, so the test gives up on the silent server in about a
    // second, well inside RecordingServer's five-second GUARD.
    Notifications::ntfy_send(QStringLiteral("Ошибка сбора данных"), std::nullopt, std::nullopt,
                             {.connect_timeout_ms = 500, .request_timeout_ms = 1000});
    const std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(out, StartsWith("ntfy: "));
    EXPECT_THAT(out, HasSubstr("timed out"));
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(log_text(), log_before);
    // The request itself went out whole before the wait.
    const auto& requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(parse(requests[0]).chunks, std::vector<std::string>{"Ошибка сбора данных"});
}

}  // namespace
