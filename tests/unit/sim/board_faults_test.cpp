/*
 * Checks how the link copes with faults injected by the simulated board. A cut ends the board's
 * output after a set byte count, either by dropping the connection or by going silent. The tests
 * expect a DisconnectedError or a time-out TransportError, along with the matching log line. A cut
 * reply leaves the link's stored state empty, and a fresh connection is served again. Replies sent
 * in small pieces with pauses must still be read whole, and the elapsed time shows they really
 * were split.
 */
#include "simtestsupport.h"

#include <vorna/link/linkerrors.h>

#include <functional>
#include <ostream>

namespace vorna::sim::test {
namespace {

class BoardFaults : public SimTest {};

// A parameter row pairing a cut action with the exception that action must produce.
struct StreamCut {
    CutAction action;
    bool disconnected;  // DisconnectedError, else TransportError (the link's time-out)
    friend void PrintTo(const StreamCut& c, std::ostream* out) {
        *out << (c.disconnected ? "disconnect" : "stall");
    }
};

class BoardStreamCut : public SimTest, public testing::WithParamInterface<StreamCut> {};

TEST_P(BoardStreamCut, EndsTheStreamAfterExactlyKBytes) {
    // 10007 bytes is 416 whole 24-byte instants (9984 bytes) plus 23 bytes of the next instant.
    constexpr std::size_t K = 10007;  // inside a sample instant
    BoardSettings settings = fast_board(0);
    // With no command kind given, the test expects the reply to arrive whole and the stream to
    // stop after K bytes.
    settings.faults.cut = CutFault{std::nullopt, K, GetParam().action, 0};
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);
    link->send_data_collection_command(16, false, false, false);
    link->receive_data_collection_reply();  // the reply itself is whole

    link::set_socket_timeout(SHORT_TIMEOUT);
    protocol::Bytes buffer(1 << 16);
    std::size_t received = 0;
    bool disconnected = false;
    bool timed_out = false;
    // The loop stops at the first disconnect or time-out, and the cap bounds it if neither comes.
    for (int i = 0; i < 10000 && !disconnected && !timed_out; ++i) {
        try {
            received += link->receive_raw_samples(buffer);
        } catch (const link::DisconnectedError&) {
            disconnected = true;
        } catch (const link::TransportError&) {
            timed_out = true;
        }
    }
    // Every byte before the cut arrives, including the partial instant, and none after it.
    EXPECT_EQ(received, K);
    EXPECT_EQ(disconnected, GetParam().disconnected);
    EXPECT_EQ(timed_out, !GetParam().disconnected);
    // Each action has its own line in the link's log, checked by exact text.
    const char* logged =
        GetParam().disconnected ? "Сокет отключен" : "Ошибка получения пакета данных";
    EXPECT_NE(log_text().find(logged), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Actions, BoardStreamCut,
                         testing::Values(StreamCut{CutAction::DISCONNECT, true},
                                         StreamCut{CutAction::STALL, false}),
                         [](const testing::TestParamInfo<StreamCut>& info) {
                             // Names the generated tests by action instead of by index.
                             return info.param.disconnected ? "Disconnect" : "Stall";
                         });

TEST_F(BoardFaults, ReplyCutOnceThenTheNextConnectionIsServed) {
    BoardSettings settings = default_board_settings(0);
    // The TEST reply is cut by a disconnect after 100 of its bytes.
    settings.faults.cut = CutFault{CommandKind::TEST, 100, CutAction::DISCONNECT, 1};
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    EXPECT_THROW(link->get_test_information(), link::DisconnectedError);
    // A reply cut short is not stored in the link's state.
    EXPECT_FALSE(link->state().test_information.has_value());
    // The link is reconnected before the next request, and the board serves the new connection.
    link->disconnect();
    link->connect();
    EXPECT_NO_THROW(link->get_test_information());
}

TEST_F(BoardFaults, StalledReplyTimesOutOnTheLink) {
    BoardSettings settings = default_board_settings(0);
    // The configuration reply stops after 3000 bytes and the connection stays open, so only the
    // link's time-out ends the read.
    settings.faults.cut = CutFault{CommandKind::CONFIG_READ, 3000, CutAction::STALL, 0};
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);
    link::set_socket_timeout(SHORT_TIMEOUT);

    EXPECT_THROW(link->get_config(), link::TransportError);
    EXPECT_NE(log_text().find("Ошибка получения ответа запроса конфигурации"), std::string::npos);
}

// Each row pairs a piece size and pause with the operation to run and the least time the split
// reply must take.
struct PiecesCase {
    const char* name;
    PiecesFault pieces;
    std::chrono::milliseconds least;  // the gaps between the pieces of the reply
    std::function<void(link::TavroSocket&)> exchange;
    friend void PrintTo(const PiecesCase& c, std::ostream* out) { *out << c.name; }
};

class BoardPieces : public SimTest, public testing::WithParamInterface<PiecesCase> {};

TEST_P(BoardPieces, RepliesArriveInPiecesAndAreStillReadWhole) {
    BoardSettings settings = fast_board(0);
    settings.faults.pieces = GetParam().pieces;
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(GetParam().exchange(*link));
    // n pieces leave n−1 pauses. A 250-byte reply at 40 bytes a piece is 7 pieces, so 6 × 30 ms =
    // 180 ms. 8 pieces give 7 × 30 = 210 ms, and 36 pieces of 7 bytes give 35 × 5 = 175 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, GetParam().least)
        << "sent whole, not in pieces";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BoardPieces,
    testing::Values(PiecesCase{"TestReply",
                               {40, 30ms},
                               180ms,  // 7 pieces
                               [](link::TavroSocket& l) { l.get_test_information(); }},
                    PiecesCase{"ConfigurationPacket",
                               {1000, 30ms},
                               210ms,  // 8 pieces
                               [](link::TavroSocket& l) { l.get_config(); }},
                    PiecesCase{"CollectionReplyThenStream",
                               {7, 5ms},
                               175ms,  // 36 pieces
                               [](link::TavroSocket& l) {
                                   l.send_data_collection_command(10, false, false, false);
                                   EXPECT_EQ(
                                       l.receive_data_collection_reply().number_of_samples_power,
                                       10);
                                   // The stream must also arrive complete: 24576 bytes for 2^10
                                   // instants.
                                   EXPECT_EQ(receive_stream(l, 24 << 10).size(), 24U << 10);
                               }}),
    [](const testing::TestParamInfo<PiecesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorna::sim::test
