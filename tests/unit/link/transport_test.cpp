/*
 * Tests TavroSocket against a ScriptedServer on the loopback address. A reply sent in pieces must
 * come back whole. Command pacing is read from the sleeps that FakeClock records. Error frames
 * must be recognised from their own bytes and logged, and closes, stalls, refused connections and
 * non-numeric hosts must become the right exceptions and log lines. Reconnects and raw sample
 * reads are covered too. Each test writes the server's script, starts it, connects, and at the end
 * reads received() or failure(), which join the server thread first.
 */
#include "linktestsupport.h"
#include "scriptedserver.h"

#include <vorna/link/linkerrors.h>
#include <vorna/link/tavrosocket.h>

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace vorna::test;
using vorna::link::DisconnectedError;
using vorna::link::ErrorMessageReceived;
using vorna::link::TavroSocket;
using vorna::link::TransportError;
using vorna::protocol::FrameFormatError;

Bytes command_frame() {
    // Only the first two bytes are set. The server's receive(250) steps, together with the checks
    // for an empty failure(), require this frame to be exactly 250 bytes long.
    return FrameWriter().raw(0, {0xAB, 0x04});
}

// Bytes 0, 1, 2, ... with a reply header, so that a misplaced piece shows.
Bytes counting_reply(std::size_t size) {
    Bytes bytes(size);
    // The values wrap modulo 256 because the element type is uint8_t, so 7279 bytes repeat the 0
    // to 255 pattern.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    // Byte 0 is overwritten with the reply header, so the count effectively starts at byte 1.
    bytes[0] = 0xAB;
    return bytes;
}

class Transport : public LinkTest {};

struct PiecesCase {
    std::size_t size;
    std::vector<std::size_t> pieces;
};

// Names the case in gtest output. The count is pieces.size() + 1 because the server sends whatever
// remains as one last piece. For example, {1, 2, 1, 100} of 250 bytes is five pieces, the last of
// 146 bytes.
void PrintTo(const PiecesCase& c, std::ostream* out) {
    *out << c.size << " bytes in " << c.pieces.size() + 1 << " pieces";
}

class ReplyInPieces : public Transport, public testing::WithParamInterface<PiecesCase> {};

TEST_P(ReplyInPieces, IsReturnedWholeAndExact) {
    // As an example of the split, {3, 247, 4000} of 7279 bytes goes out as 3, 247, 4000 and 3029
    // bytes, with 20 ms between pieces.
    const auto& [size, pieces] = GetParam();
    const Bytes reply = counting_reply(size);
    ScriptedServer server;
    server.receive(250).send(reply, pieces).start();
    FakeClock clock;
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    link.send_command(command_frame());
    // The reply must match byte for byte, and only once every piece has been joined.
    EXPECT_EQ(link.receive_reply(size), reply);
    link.disconnect();
    // received() joins the server thread, whose script ends after the send and closes the
    // connection.
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0], command_frame());
    EXPECT_EQ(server.failure(), "");
}

INSTANTIATE_TEST_SUITE_P(Transport, ReplyInPieces,
                         testing::Values(PiecesCase{250, {}}, PiecesCase{250, {1, 2, 1, 100}},
                                         PiecesCase{7279, {3, 247, 4000}},
                                         PiecesCase{7279, {250, 1, 7000}}),
                         [](const auto& info) {
                             // The index keeps names unique: {3, 247, 4000} and {250, 1, 7000}
                             // would both otherwise be "Of7279In4Pieces".
                             return "Of" + std::to_string(info.param.size) + "In" +
                                    std::to_string(info.param.pieces.size() + 1) + "Pieces_" +
                                    std::to_string(info.index);
                         });

// The gaps traced here imply a 200 ms minimum between exchanges. The first command waits 200 − 50
// = 150 ms after creation. The reply arrives 130 ms after the command, and 120 ms later a further
// 200 − 120 = 80 ms is still owed. So the spacing is counted from the reply, not from the command.
TEST_F(Transport, PacingCountsFromCreationThenFromTheLaterOfCommandAndReply) {
    ScriptedServer server;
    // The script takes three commands and answers only the first, so received() ends with three
    // entries.
    server.receive(250).send(counting_reply(250)).receive(250).receive(250).start();
    FakeClock clock;
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();

    clock.advance(50ms);
    link.send_command(command_frame());  // 0.2 s after creation
    ASSERT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{150ms}));

    clock.advance(130ms);  // the reply comes in late
    // No size is given, so the socket's default reply size applies. The 250-byte counting reply is
    // expected to satisfy it.
    link.receive_reply();
    clock.advance(120ms);
    link.send_command(command_frame());  // 0.2 s after the reply, not after the command
    ASSERT_EQ(clock.sleeps(), (std::vector<std::chrono::nanoseconds>{150ms, 80ms}));

    // 250 ms is already past the 200 ms spacing, so no third sleep is recorded.
    clock.advance(250ms);
    link.send_command(command_frame());  // long enough ago: no wait
    EXPECT_EQ(clock.sleeps().size(), 2u);
    link.disconnect();
    EXPECT_EQ(server.received().size(), 3u);
    EXPECT_EQ(server.failure(), "");
}

struct ErrorFrameCase {
    int code;
    std::vector<std::size_t> pieces;
    std::size_t expected_size;
    const char* description;
};

void PrintTo(const ErrorFrameCase& c, std::ostream* out) {
    *out << "code " << c.code << ", reading " << c.expected_size;
}

class ErrorFrame : public Transport, public testing::WithParamInterface<ErrorFrameCase> {};

// The error frame is recognised by itself: the read does not wait for the
// rest of a longer reply and leaves what follows the frame on the connection.
TEST_P(ErrorFrame, IsRecognisedAfterItsOwnBytesAndLogged) {
    const auto& param = GetParam();
    // These bytes follow the error frame on the connection. The final read in this test must get
    // them intact, which shows the error read took no more than the frame.
    const Bytes after_frame = counting_reply(10);
    Bytes frame = error_frame(static_cast<std::uint8_t>(param.code));
    ScriptedServer server;
    // hold() keeps the connection open without sending anything more. A read that waited for the
    // full expected size would therefore stall until the timeout instead of failing fast.
    server.receive(250).send(frame, param.pieces).send(after_frame).checkpoint().hold().start();
    FakeClock clock;
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();
    link.send_command(command_frame());
    // Waiting for the checkpoint means the frame and the bytes after it are already buffered, so a
    // read that takes more than the frame would swallow them. With pieces, the frame instead
    // arrives in parts 20 ms apart.
    if (param.pieces.empty()) {
        // Everything, including the bytes after the frame, is waiting.
        ASSERT_TRUE(server.wait_checkpoint());
    }

    // Wall-clock time under TIMEOUT shows the read returned as soon as the frame was complete.
    const auto start = std::chrono::steady_clock::now();
    try {
        link.receive_reply(param.expected_size, QStringLiteral("Контекст"));
        FAIL() << "no ErrorMessageReceived";
    } catch (const ErrorMessageReceived& e) {
        EXPECT_EQ(e.error_code, param.code);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, TIMEOUT);
    EXPECT_TRUE(
        logged("ERROR", prefixed(server.port(), QStringLiteral("Получен ответ с ошибкой (%1)")
                                                    .arg(QString::fromUtf8(param.description)))))
        << log_text();
    // For an error frame, the log line names the error's description, and the caller's context
    // string is not used.
    EXPECT_EQ(log_text().find("Контекст"), std::string::npos);
    EXPECT_EQ(link.receive_reply(after_frame.size()), after_frame);
}

// Codes 103 and 255 both map to the unknown-code text. The config-size cases show that recognition
// does not depend on the size requested. {5} sends five bytes first and then the rest of the
// frame.
INSTANTIATE_TEST_SUITE_P(
    Transport, ErrorFrame,
    testing::Values(ErrorFrameCase{101, {}, 250, "Занят"},
                    ErrorFrameCase{101, {2, 100}, 250, "Занят"},
                    ErrorFrameCase{102, {}, 250, "CRC конфигурации отличается"},
                    ErrorFrameCase{103, {}, 250, "Неизвестный код ошибки"},
                    ErrorFrameCase{104, {}, 250, "Неизвестная команда"},
                    ErrorFrameCase{255, {}, 250, "Неизвестный код ошибки"},
                    ErrorFrameCase{101, {}, TavroSocket::config_packet_size, "Занят"},
                    ErrorFrameCase{101, {2, 100}, TavroSocket::config_packet_size, "Занят"},
                    ErrorFrameCase{101, {5}, TavroSocket::config_packet_size, "Занят"}),
    [](const auto& info) {
        return "Code" + std::to_string(info.param.code) +
               (info.param.pieces.empty() ? "Whole" : "InPieces") + "Reading" +
               std::to_string(info.param.expected_size) + "_" + std::to_string(info.index);
    });

// After the first look one more read is made for the rest of the frame; a
// frame still short after it is a format fault, raised without a log line.
TEST_F(Transport, ErrorFrameStillShortAfterOneMoreReadIsAFormatFault) {
    ScriptedServer server;
    // Ten bytes that start like an error frame, but too few to complete one. The checkpoint makes
    // sure all ten are waiting, and hold() keeps a close from turning the fault into a disconnect.
    server.send(Bytes{'E', 'R', 101, 0, 0, 0, 0, 0, 0, 0}).checkpoint().hold().start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port());
    link.connect();
    ASSERT_TRUE(server.wait_checkpoint());

    // Asking for 4 bytes is enough for the start of the frame to be seen. The one further read
    // then gets only the remaining six bytes.
    EXPECT_THROW(link.receive_reply(4, QStringLiteral("Контекст")), FrameFormatError);
    EXPECT_EQ(log_text(), "");
}

TEST_F(Transport, BoardClosingMidReplyIsADisconnect) {
    ScriptedServer server;
    // 100 of 250 bytes arrive and then the connection closes, so the read ends in a
    // DisconnectedError, not a timeout.
    server.send(counting_reply(100)).start();  // then the script ends and closes
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port());
    link.connect();

    EXPECT_THROW(link.receive_reply(250, QStringLiteral("Контекст")), DisconnectedError);
    EXPECT_TRUE(logged("ERROR", prefixed(server.port(), QStringLiteral("Сокет отключен"))))
        << log_text();
}

TEST_F(Transport, BoardStallingMidReplyTimesOutWithTheStepsContext) {
    ScriptedServer server;
    // After the 100 bytes the connection stays open and silent, so only the read timeout can end
    // receive_reply.
    server.send(counting_reply(100)).hold().start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port());
    link.connect();

    const auto start = std::chrono::steady_clock::now();
    try {
        link.receive_reply(250, QStringLiteral("Ошибка получения тестовой информации"));
        FAIL() << "no TransportError";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "timed out");
    }
    // The 10 ms allowance is for timer granularity at the lower bound. The log line joins the
    // context and the exception text with ". ".
    EXPECT_GE(std::chrono::steady_clock::now() - start, TIMEOUT - 10ms);
    EXPECT_TRUE(logged("ERROR", prefixed(server.port(), QStringLiteral("Ошибка получения тестовой "
                                                                       "информации. timed out"))))
        << log_text();
}

TEST_F(Transport, RefusedConnectionIsLoggedWithoutTheSystemText) {
    // A bound socket that does not listen refuses connections, and holding it
    // keeps the port from being taken meanwhile.
    const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Nothing listens on this port while the socket stays bound, so connecting to it is refused.
    const int port = ntohs(address.sin_port);

    TavroSocket link(QStringLiteral("127.0.0.1"), port);
    try {
        link.connect();
        FAIL() << "connected";
    } catch (const TransportError& e) {
        // The exception carries the system's text, but the log line below must not contain it.
        EXPECT_STREQ(e.what(), "Connection refused");
    }
    ::close(bound);
    EXPECT_FALSE(link.is_connected());
    const std::string text = log_text();
    EXPECT_TRUE(logged("ERROR", prefixed(port, QStringLiteral("Ошибка подключения к плате Tavro"))))
        << text;
    EXPECT_EQ(text.find("refused"), std::string::npos) << text;

    // disconnect on a link that never connected must not throw, even when called twice.
    link.disconnect();
    link.disconnect();
}

// Board addresses are numeric: anything else fails before a name lookup, even
// a name that would reach a listening board.
TEST_F(Transport, AnAddressThatIsNotANumericIPv4AddressIsRefusedWithoutALookup) {
    // The listener queues a connection without start(), so only the address check can make these
    // attempts fail.
    ScriptedServer listening;  // never started: the kernel still accepts connections
    // Covers host names, an empty string, an IPv6 literal and a five-part dotted address.
    for (const char* host : {"localhost", "board.local", "", "::1", "127.0.0.1.5"}) {
        TavroSocket link(QString::fromUtf8(host), listening.port());
        try {
            link.connect();
            FAIL() << '"' << host << "\" connected";
        } catch (const TransportError& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.contains(QStringLiteral("должен быть числовым адресом IPv4")))
                << e.what();
            // The message quotes the host as given, so an empty host shows up as "".
            EXPECT_TRUE(text.contains(u'"' + QString::fromUtf8(host) + u'"')) << e.what();
        }
        EXPECT_FALSE(link.is_connected());
    }
    // The log prefix uses the host text as given, for example "[localhost:port]".
    EXPECT_TRUE(logged(
        "ERROR",
        QStringLiteral("[localhost:%1] Ошибка подключения к плате Tavro").arg(listening.port())))
        << log_text();
}

TEST_F(Transport, SendingWithoutAConnectionIsLoggedWithTheContext) {
    FakeClock clock;
    // Port 1 is never connected to, since connect() is not called before sending.
    TavroSocket link(QStringLiteral("127.0.0.1"), 1, clock.link_clock());
    EXPECT_THROW(link.send_command(command_frame(), QStringLiteral("Контекст")), TransportError);
    // The context is followed by ". " and then the reason, under the same "[host:port] " prefix.
    EXPECT_NE(log_text().find("(ERROR) [127.0.0.1:1] Контекст. "), std::string::npos) << log_text();
}

TEST_F(Transport, ReconnectingOpensANewConnectionAndDisconnectIsRepeatable) {
    ScriptedServer first;
    ScriptedServer second;
    // Under hold(), the first server waits up to GUARD for the client to close. An empty failure()
    // therefore proves that disconnect closed the socket.
    first.hold().start();
    second.receive(250).start();
    TavroSocket link(QStringLiteral("127.0.0.1"), first.port());
    link.connect();
    link.disconnect();
    link.disconnect();
    EXPECT_FALSE(link.is_connected());
    EXPECT_EQ(first.failure(), "");  // saw the close

    TavroSocket relink(QStringLiteral("127.0.0.1"), second.port());
    relink.connect();
    // The server accepts only one connection and expects 250 bytes on it. Its failure text below
    // shows that connection was closed without any bytes being sent.
    relink.connect();  // replaces the first connection, which the server accepted
    EXPECT_TRUE(relink.is_connected());
    relink.disconnect();
    EXPECT_EQ(second.failure(), "client closed while the server was receiving");
}

TEST_F(Transport, RawSamplesReturnWhatIsWaitingAndKeepNoPacing) {
    const Bytes samples = counting_reply(100);
    ScriptedServer server;
    server.send(samples).checkpoint().hold().start();
    FakeClock clock;
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port(), clock.link_clock());
    link.connect();
    ASSERT_TRUE(server.wait_checkpoint());

    // A 1000-byte buffer is larger than the 100 bytes waiting, so the call returns only what has
    // arrived.
    std::vector<std::uint8_t> buffer(1000);
    ASSERT_EQ(link.receive_raw_samples(buffer), samples.size());
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), buffer.begin()));

    // Nothing more is sent and the connection stays open, so the next read times out. Here the log
    // puts "timed out" in parentheses, unlike the form used by receive_reply.
    EXPECT_THROW(link.receive_raw_samples(buffer), TransportError);
    EXPECT_TRUE(logged("ERROR", prefixed(server.port(), QStringLiteral("Ошибка получения "
                                                                       "пакета данных. (timed "
                                                                       "out)"))))
        << log_text();
    // No sleeps at all: raw sample reads keep no pacing.
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST_F(Transport, RawSamplesAfterTheBoardClosedAreADisconnect) {
    const Bytes samples = counting_reply(48);
    ScriptedServer server;
    server.send(samples).start();
    TavroSocket link(QStringLiteral("127.0.0.1"), server.port());
    link.connect();

    Bytes joined;
    // The 48 bytes may arrive over several reads, and the loop allows up to ten. Every read must
    // return something while data remains.
    for (int read = 0; read < 10 && joined.size() < samples.size(); ++read) {
        const Bytes piece = link.receive_raw_samples();
        ASSERT_FALSE(piece.empty());
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(joined, samples);
    // All the data has been read and the server has closed, so the next read reports a disconnect.
    EXPECT_THROW(link.receive_raw_samples(), DisconnectedError);
    EXPECT_TRUE(logged("ERROR", prefixed(server.port(), QStringLiteral("Сокет отключен"))));
}

}  // namespace
