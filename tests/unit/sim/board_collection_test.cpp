/*
 * Runs simulated boards over a real link and checks sample collection: first the reply frame, then
 * 24 bytes per sample instant for 2^N instants, then nothing more. Marker edges must appear only
 * on the one channel that carries them, and the other channels must show noise. Repeated
 * collections must give identical bytes, and a real-time board must take about as long as its
 * sampling would. A master/slave pair must start only when the master is commanded, a lone slave
 * must give up, and a stop command must end a running stream with an OK frame.
 */
#include "simtestsupport.h"

#include <vorna/link/linkerrors.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace vorna::sim::test {
namespace {

// One parameter row. period is the expected gap in samples between marker rising edges. The
// camshaft row's period is twice the crankshaft one at the same speed: 3164 = 2 × 1582.
struct CollectionCase {
    int power;
    double rpm;
    int board_index;  // 0: crankshaft markers on channel 0; 1: camshaft markers on channel 2
    int marker_channel;
    std::size_t period;  // samples between rising edges
    friend void PrintTo(const CollectionCase& c, std::ostream* out) {
        *out << "N=" << c.power << ", " << c.rpm << " rpm, board " << c.board_index;
    }
};

class BoardCollectionOf : public SimTest, public testing::WithParamInterface<CollectionCase> {};

TEST_P(BoardCollectionOf, ReplyThenExactlyTheStreamWithMarkersOnTheMarkerChannelOnly) {
    const CollectionCase c = GetParam();
    BoardSettings settings = fast_board(c.board_index);
    settings.signal.rpm = c.rpm;
    // A fixed start clock lets the reply's collection time be checked against the board's clock.
    settings.initial_clock = QDateTime(QDate(2023, 5, 6), QTime(19, 8, 9));
    const SimulatedBoard& board = start_board(settings);
    auto link = connect(board);

    link->send_data_collection_command(c.power, false, false, false);
    const link::DataCollectionResponse reply = link->receive_data_collection_reply();
    EXPECT_EQ(reply.number_of_samples_power, c.power);
    EXPECT_TRUE(reply.asynchronous);
    // By the board's clock, not the host's.
    EXPECT_GE(reply.collection_datetime, *settings.initial_clock);
    EXPECT_LE(reply.collection_datetime, settings.initial_clock->addSecs(5));

    // The stream holds 2^N instants of 24 bytes each; N=10 gives 1024 instants and 24576 bytes.
    // Reading exactly that many leaves the link at the next frame boundary.
    const std::size_t samples = std::size_t{1} << c.power;
    const protocol::Bytes stream = receive_stream(*link, 24 * samples);

    std::vector<std::size_t> expected;
    // Edges are expected at 0, period, 2·period and so on, below the sample count. For 1024
    // samples and period 264 that is 0, 264, 528 and 792.
    for (std::size_t k = 0; k < samples; k += c.period) {
        expected.push_back(k);
    }
    for (int channel = 0; channel < 8; ++channel) {
        // Each of the 8 channels is reduced to its marker bit, and the samples where that bit
        // rises are collected.
        const std::vector<std::size_t> edges = rising_edges(marker_bits(stream, channel));
        if (channel == c.marker_channel) {
            EXPECT_EQ(edges, expected);
        } else {
            // Noise in the low bit: far more edges than any marker would make.
            EXPECT_GT(edges.size(), samples / 8) << "channel " << channel;
        }
    }
    // Not one byte more: the next reply starts right after the stream.
    EXPECT_NO_THROW(link->get_test_information());
}

INSTANTIATE_TEST_SUITE_P(Sizes, BoardCollectionOf,
                         testing::Values(CollectionCase{10, 6000, 0, 0, 264},
                                         CollectionCase{16, 1000, 0, 0, 1582},
                                         CollectionCase{16, 1000, 1, 2, 3164}));

class BoardCollection : public SimTest {};

TEST_F(BoardCollection, EachCollectionStartsTheSameSignalAgain) {
    const SimulatedBoard& board = start_board(fast_board(0));
    auto link = connect(board);
    std::vector<protocol::Bytes> streams;
    for (int i = 0; i < 2; ++i) {
        link->send_data_collection_command(12, false, false, false);
        link->receive_data_collection_reply();
        // 24 << 12 is 98304 bytes, the whole stream of 4096 instants.
        streams.push_back(receive_stream(*link, 24 << 12));
    }
    // Byte-for-byte equality means both the marker phase and the noise restart with each
    // collection.
    EXPECT_EQ(streams[0], streams[1]);
}

TEST_F(BoardCollection, RealTimeStreamTakesAsLongAsTheBoardWouldSample) {
    const SimulatedBoard& board = start_board(default_board_settings(0));
    auto link = connect(board);
    link->send_data_collection_command(12, false, false, false);
    link->receive_data_collection_reply();
    const auto start = std::chrono::steady_clock::now();
    receive_stream(*link, 24 << 12);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The expected time is 4096 instants at 26367 a second. The lower bound allows 10% early; the
    // upper bound leaves 1.5 s for scheduling and transfer.
    const double real = 4096.0 / 26367;  // 155 ms
    EXPECT_GT(seconds, real * 0.9);
    EXPECT_LT(seconds, real + 1.5);
}

TEST_F(BoardCollection, SynchronisedPairStartsWhenTheMasterIsCommanded) {
    // The shared group ties the two boards, so the slave's collection can wait for the master's.
    const auto group = std::make_shared<BoardGroup>();
    const SimulatedBoard& master = start_board(fast_board(0), group);
    const SimulatedBoard& slave = start_board(fast_board(1), group);
    auto master_link = connect(master);
    auto slave_link = connect(slave);

    // The slave's and master's commands differ only in the last two flags, which are set in
    // opposite ways.
    slave_link->send_data_collection_command(12, true, false, true);
    // The slave says nothing until the master has its command.
    link::set_socket_timeout(SHORT_TIMEOUT);
    // With the short time-out, the wait ends in a TransportError. The 2 s time-out is then
    // restored so later reads don't fail early.
    EXPECT_THROW(slave_link->receive_data_collection_reply(), link::TransportError);
    link::set_socket_timeout(2s);

    master_link->send_data_collection_command(12, true, true, false);
    // The slave reply is read first, and it exists only once the master has been commanded.
    const link::DataCollectionResponse slave_reply = slave_link->receive_data_collection_reply();
    const link::DataCollectionResponse master_reply = master_link->receive_data_collection_reply();
    for (const link::DataCollectionResponse& reply : {slave_reply, master_reply}) {
        EXPECT_EQ(reply.number_of_samples_power, 12);
        EXPECT_FALSE(reply.asynchronous);
    }
    // Both streams hold 4096 instants. Master markers on channel 0 land at 0, 1582 and 3164; slave
    // markers on channel 2 land at 0 and 3164.
    const protocol::Bytes slave_stream = receive_stream(*slave_link, 24 << 12);
    const protocol::Bytes master_stream = receive_stream(*master_link, 24 << 12);
    EXPECT_EQ(rising_edges(marker_bits(master_stream, 0)).size(), 3U);  // 4096 / 1582
    EXPECT_EQ(rising_edges(marker_bits(slave_stream, 2)).size(), 2U);   // 4096 / 3164
    EXPECT_NO_THROW(slave_link->get_test_information());
    EXPECT_NO_THROW(master_link->get_test_information());
}

TEST_F(BoardCollection, SlaveAloneDoesNotStreamAndGivesUpAfterItsWait) {
    BoardSettings settings = fast_board(1);
    // A short wait keeps the test quick; the board drops the pending collection after 200 ms.
    settings.slave_wait = 200ms;
    const SimulatedBoard& slave = start_board(settings, std::make_shared<BoardGroup>());
    auto link = connect(slave);

    link->send_data_collection_command(10, true, false, true);
    link::set_socket_timeout(SHORT_TIMEOUT);
    EXPECT_THROW(link->receive_data_collection_reply(), link::TransportError);
    // After its wait the board takes commands again; no late reply is in the way.
    link::set_socket_timeout(2s);
    EXPECT_NO_THROW(link->get_test_information());
}

TEST_F(BoardCollection, StopCommandEndsARunningStreamWithAnOk) {
    const SimulatedBoard& board = start_board(default_board_settings(0));  // real time
    auto link = connect(board);
    link->send_data_collection_command(20, false, false, false);  // 40 s of samples
    link->receive_data_collection_reply();
    std::size_t received = 0;
    protocol::Bytes buffer(1 << 16);
    // At least 1000 whole instants are read, so the stop arrives mid-stream. A read may end at any
    // byte count.
    while (received < 24 * 1000) {
        received += link->receive_raw_samples(buffer);
    }
    link->send_command(
        protocol::encode(protocol::stop_collection_command_struct, protocol::NoFields{}));

    // Whatever was under way, then the acknowledgement, then silence.
    const auto ends_with_ok = [](const protocol::Bytes& bytes) {
        // The acknowledgement is a 250-byte frame of 'O', 'K' and 248 zero bytes, and it must be
        // the last thing read.
        return bytes.size() >= 250 && bytes[bytes.size() - 250] == 'O' &&
               bytes[bytes.size() - 249] == 'K' &&
               std::all_of(bytes.end() - 248, bytes.end(), [](std::uint8_t b) { return b == 0; });
    };
    protocol::Bytes tail;
    // The iteration cap keeps a board that never answers from hanging the test.
    for (int i = 0; i < 100000 && !ends_with_ok(tail); ++i) {
        const std::size_t n = link->receive_raw_samples(buffer);
        tail.insert(tail.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    ASSERT_TRUE(ends_with_ok(tail));
    // 24 << 16 is far below the 2^20-instant stream, so ending well before it shows the stop took
    // effect.
    EXPECT_LT(received + tail.size(), 24U << 16) << "the stream went on";
    // Taking away the 250-byte frame leaves only sample bytes, which must form whole 24-byte
    // instants.
    EXPECT_EQ((received + tail.size() - 250) % 24, 0U) << "stopped inside a sample instant";
    link::set_socket_timeout(SHORT_TIMEOUT);
    // Nothing follows the acknowledgement, so the short time-out expires.
    EXPECT_THROW(link->receive_raw_samples(buffer), link::TransportError);
}

}  // namespace
}  // namespace vorna::sim::test
