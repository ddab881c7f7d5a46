// One monitor block against hand-built sample streams, and its failures.

#include "blocktestsupport.h"

#include <scriptedserver.h>

#include <vorna/link/tavrosocket.h>
#include <vorna/protocol/structs.h>

#include <memory>
#include <ostream>
#include <utility>

namespace vorna::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Scripted reply to the block's start command. number_of_samples_power 15 announces 2^15 = 32768
// samples, which equals BLOCK_SAMPLES, so the Stream sent right after it is exactly one block.
Bytes collection_reply() {
    protocol::GetSamplesReply reply;
    reply.dt_bitstruct.dt_list = {2, 4, 0, 3, 1, 5, 0, 9, 0, 7, 0, 5};
    reply.meridiem = 0x40;
    reply.number_of_samples_power = 15;
    reply.asynchronous = true;
    return protocol::encode(protocol::get_samples_reply_struct, reply);
}

// A 250-byte frame, the same size the scripted servers read as a command, beginning with 'E', 'R'
// and then `code`. The worker logs it as a received error message.
Bytes error_frame(std::uint8_t code) {
    Bytes frame(250, 0);
    frame[0] = 'E';
    frame[1] = 'R';
    frame[2] = code;
    return frame;
}

// A block's stream in which every low bit is set except the marker of
// `channel`, whose other bits are set too: only bit 0 of the channel's third
// byte tells a marker, and reading any other byte or channel sees a constant.
class Stream {
public:
    // Each sample takes 24 bytes, three per channel for channels 0 to 7. Every byte starts at
    // 0x01, then the marker byte of each sample becomes 0xFE, so the block begins with the marker
    // clear on every sample.
    explicit Stream(int channel, int samples = BLOCK_SAMPLES)
        : channel_(channel), bytes_(static_cast<std::size_t>(samples) * 24, 0x01) {
        for (int k = 0; k < samples; ++k) {
            at(k) = 0xFE;
        }
    }
    // Sets the marker on samples [from, to).
    Stream& mark(int from, int to) {
        for (int k = from; k < to; ++k) {
            // OR-ing bit 0 turns 0xFE into 0xFF and leaves the other bits alone, so marking a
            // sample twice or passing overlapping ranges changes nothing more.
            at(k) |= 1U;
        }
        return *this;
    }
    Stream& mark(int sample) { return mark(sample, sample + 1); }
    const Bytes& bytes() const { return bytes_; }

private:
    // Byte 3 × channel + 2 of the sample: for channel 5 and sample 2 that is 2 × 24 + 15 + 2 = 65.
    std::uint8_t& at(int sample) {
        return bytes_[static_cast<std::size_t>(sample) * 24 +
                      3 * static_cast<std::size_t>(channel_) + 2];
    }
    int channel_;
    Bytes bytes_;
};

// A tachometer list in which only tachometer 1 is enabled, on side A's `channel`.
std::vector<TachometerEntry> only_tachometer_1(int channel) {
    // Entries read as enabled, side (0 for A, 1 for B) and channel. Only the second entry is
    // enabled, so any value reported for another tachometer makes the test fail.
    return {{false, 0, channel}, {true, 0, channel}, {false, 0, channel}, {false, 1, channel}};
}

struct Run {
    double value;
    int count;
};

// Run-length expansion, in order: {{0.0, 2}, {5.0, 1}} gives {0.0, 0.0, 5.0}, and a count of zero
// adds nothing.
std::vector<double> expand(const std::vector<Run>& runs) {
    std::vector<double> values;
    for (const Run& run : runs) {
        values.insert(values.end(), static_cast<std::size_t>(run.count), run.value);
    }
    return values;
}

struct StreamCase {
    const char* id;
    const char* name;
    int channel;
    std::vector<std::pair<int, int>> marks;  // [from, to) sample ranges
    std::vector<Run> expected;               // tachometer 1's values, in order
};

// Lets googletest print a case by its description rather than as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* out) {
    *out << c.name;
}

class StreamBlock : public BlockTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamBlock, ReportsTheMarkerEdgesAndGapsOfTheExaminedSamples) {
    const StreamCase& c = GetParam();
    Stream stream(c.channel);
    for (const auto& [from, to] : c.marks) {
        stream.mark(from, to);
    }
    ScriptedServer server;
    // The server reads one 250-byte command, answers with the reply and the whole stream, then
    // holds the connection open, so the block ends after its samples rather than on a closed link.
    server.receive(250).send(collection_reply()).send(stream.bytes()).hold().start();
    auto link = std::make_unique<link::TavroSocket>(QStringLiteral("127.0.0.1"), server.port());
    link->connect();

    const BlockRecord record = run_block({link.get(), nullptr}, only_tachometer_1(c.channel));
    // Closes the link as soon as the block is done, while the server is still alive for the checks
    // below.
    link.reset();

    record.expect_end(false);
    const std::vector<double> expected = expand(c.expected);
    const std::vector<double> values = record.values(1);
    EXPECT_EQ(values.size(), expected.size());
    EXPECT_TRUE(values == expected);
    // The one extra event is the end signal: there is no error and no value for any other
    // tachometer.
    EXPECT_EQ(record.events.size(), expected.size() + 1);
    EXPECT_EQ(server.failure(), "");
    const protocol::GetSamplesCommand command =
        protocol::decode(protocol::get_samples_command_struct, server.received().at(0));
    // The start command must ask for 2^15 samples with its three flags cleared.
    EXPECT_EQ(command, (protocol::GetSamplesCommand{15, false, false, false}));
}

// LAST_EXAMINED is 32768 − 682 − 1 = 32085. The 13000th clear sample after a marker on sample 0 is
// sample 13000, so zeros run from sample 13000 through 32085, 19086 of them, one per examined
// sample.
const int TAIL_GAP = LAST_EXAMINED - 13000 + 1;  // zeros after a marker on sample 0 only

// In LongGap, samples 13000 to 19999 give 7000 zeros. In GapLimit, samples 1 to 12999 are 12999
// clear ones and samples 13001 to 26000 are 13000, so only the second gap yields a zero.
// EdgeOnLastExamined ends with an interval of 32085 − 30000 = 2085 samples.
INSTANTIATE_TEST_SUITE_P(
    Markers, StreamBlock,
    testing::Values(
        StreamCase{"FirstSampleOnly",
                   "first sample set then clear: no value, zeros from the 13000th clear sample",
                   5,
                   {{0, 1}},
                   {{0.0, TAIL_GAP}}},
        StreamCase{"LongGap",
                   "a long gap gives zeros until the next edge, which is timed over the gap",
                   5,
                   {{0, 1}, {20000, 20001}},
                   {{0.0, 7000}, {speed(20000), 1}}},
        StreamCase{"GapLimit",
                   "12999 clear samples give no zero, 13000 give one",
                   3,
                   {{0, 1}, {13000, 13001}, {26001, 26002}},
                   {{speed(13000), 1}, {0.0, 1}, {speed(13001), 1}}},
        StreamCase{"WidePulses",
                   "wide pulses count once, at their rising edge",
                   0,
                   {{0, 100},
                    {5000, 5100},
                    {10000, 10100},
                    {15000, 15100},
                    {20000, 20100},
                    {25000, 25100},
                    {30000, 30100}},
                   {{speed(5000), 6}}},
        StreamCase{"EdgeOnLastExamined",
                   "an edge on the last examined sample counts",
                   7,
                   {{0, 1},
                    {10000, 10001},
                    {20000, 20001},
                    {30000, 30001},
                    {LAST_EXAMINED, LAST_EXAMINED + 1}},
                   {{speed(10000), 3}, {speed(LAST_EXAMINED - 30000), 1}}},
        StreamCase{"EdgeInHeldBackTail",
                   "an edge in the held-back tail is never examined",
                   7,
                   {{0, 1},
                    {10000, 10001},
                    {20000, 20001},
                    {30000, 30001},
                    {LAST_EXAMINED + 1, LAST_EXAMINED + 2}},
                   {{speed(10000), 3}}},
        StreamCase{"AlwaysSet",
                   "a marker set from the first sample on is one edge",
                   2,
                   {{0, BLOCK_SAMPLES}},
                   {}}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.id); });

// ---- Failures ----

class FailingBlock : public BlockTest {};

// With neither link present the block fails at once: one error, then the end, and the run log is
// left unchanged.
TEST_F(FailingBlock, NoBoardEndsWithAnErrorAndLogsNothing) {
    const std::string log_before = log_text();

    const BlockRecord record = run_block({nullptr, nullptr}, default_tachometers());

    record.expect_end(true);
    EXPECT_EQ(record.events.size(), 2U);
    EXPECT_EQ(log_text(), log_before);
}

// The server answers the command with an error frame and sends no stream. The logged message
// carries no side prefix, unlike the reception failures further down.
TEST_F(FailingBlock, ErrorFrameOnTheStartCommandEndsWithAnUnprefixedError) {
    ScriptedServer server;
    server.receive(250).send(error_frame(101)).start();
    link::TavroSocket link(QStringLiteral("127.0.0.1"), server.port());
    link.connect();

    const BlockRecord record = run_block({&link, nullptr}, default_tachometers());

    record.expect_end(true);
    EXPECT_EQ(record.events.size(), 2U);
    EXPECT_TRUE(logged("ERROR", "Ошибка получения данных\nReceived error message"));
}

// set_master_id rewrites config.toml and reloads the settings before the block starts. With
// master_id 2 the start fails even though both links are given.
TEST_F(FailingBlock, MasterIdNamingNoBoardFailsTheStart) {
    set_master_id(2);
    // Never opened: nothing may be sent.
    link::TavroSocket a(QStringLiteral("127.0.0.1"), 1);
    link::TavroSocket b(QStringLiteral("127.0.0.1"), 1);

    const BlockRecord record = run_block({&a, &b}, default_tachometers());

    record.expect_end(true);
    EXPECT_TRUE(logged("ERROR", "Ошибка получения данных\n"));
}

// A board whose stream stops (stall or disconnect) after `cut` bytes: values
// found before still arrive, then the failure, prefixed with the board's side.
struct CutCase {
    // Description printed through PrintTo. It has spaces, so it is not used as the test name.
    const char* name;
    bool two_boards;  // the failing board is B of a pair, else A alone
    bool disconnect;  // else stall until the link's time-out
};

void PrintTo(const CutCase& c, std::ostream* out) {
    *out << c.name;
}

class CutStream : public BlockTest, public testing::WithParamInterface<CutCase> {};

TEST_P(CutStream, FailsTheBlockWithTheBoardsSidePrefix) {
    const CutCase& c = GetParam();
    // Shorter than the 500 ms that BlockTest sets, so the stalled case fails sooner. TearDown
    // restores the default.
    link::set_socket_timeout(300ms);
    constexpr int CUT_SAMPLES = 20000;
    Stream marked(0);
    // Markers fall on 0, 1000, …, 32000. Before the cut, edges 0 to 19000 can give up to 19 values
    // of speed(1000), since the first edge gives none.
    for (int k = 0; k < BLOCK_SAMPLES; k += 1000) {
        marked.mark(k);
    }
    const Bytes& full = marked.bytes();
    // 20000 samples × 24 bytes = 480000 bytes are sent, which cuts the stream inside the examined
    // part.
    const Bytes cut(full.begin(), full.begin() + CUT_SAMPLES * 24);

    ScriptedServer failing;
    failing.receive(250).send(collection_reply()).send(cut);
    // hold() keeps the connection open but silent, so reception stalls until the 300 ms time-out.
    // The disconnect case leaves it out.
    if (!c.disconnect) {
        failing.hold();
    }
    failing.start();
    auto failing_link =
        std::make_unique<link::TavroSocket>(QStringLiteral("127.0.0.1"), failing.port());
    failing_link->connect();

    std::unique_ptr<ScriptedServer> healthy;
    std::unique_ptr<link::TavroSocket> healthy_link;
    if (c.two_boards) {
        healthy = std::make_unique<ScriptedServer>();
        // The healthy board sends the full block and holds, so the block's failure comes from the
        // cut board.
        healthy->receive(250).send(collection_reply()).send(full).hold().start();
        healthy_link =
            std::make_unique<link::TavroSocket>(QStringLiteral("127.0.0.1"), healthy->port());
        healthy_link->connect();
    }
    // In a pair the healthy board is side A and the failing one is side B, which matches the "[B]"
    // prefix checked below.
    const acquisition::BoardLinks links =
        c.two_boards ? acquisition::BoardLinks{healthy_link.get(), failing_link.get()}
                     : acquisition::BoardLinks{failing_link.get(), nullptr};

    // The failing board is side A alone or side B of a pair; tachometer 1 is
    // on its channel 0, tachometer 0 on the healthy board's.
    const std::vector<TachometerEntry> tachometers = {
        {c.two_boards, 0, 0}, {true, c.two_boards ? 1 : 0, 0}, {false, 0, 1}, {false, 0, 2}};
    const BlockRecord record = run_block(links, tachometers);
    failing_link.reset();
    healthy_link.reset();

    record.expect_end(true);
    // Everything examined before the cut was reported, no zero among it.
    const std::vector<double> values = record.values(1);
    EXPECT_GE(values.size(), 1U);
    // The bound CUT_SAMPLES / 1000 = 20 sits one above the 19 intervals that fit before the cut.
    EXPECT_LE(values.size(), static_cast<std::size_t>(CUT_SAMPLES / 1000));
    EXPECT_EQ(values, std::vector<double>(values.size(), speed(1000)));
    EXPECT_TRUE(
        logged("ERROR", std::string(c.two_boards ? "[B]" : "[A]") + " Ошибка получения данных\n"));
}

INSTANTIATE_TEST_SUITE_P(Reception, CutStream,
                         testing::Values(CutCase{"A alone stalls", false, false},
                                         CutCase{"B of a pair disconnects", true, true}),
                         [](const testing::TestParamInfo<CutCase>& info) {
                             // Names come from two_boards because googletest accepts only letters,
                             // digits and underscores in parameter names, and the two cases differ
                             // in that field.
                             return std::string(info.param.two_boards ? "BOfAPairDisconnects"
                                                                      : "AAloneStalls");
                         });

}  // namespace
}  // namespace vorna::test
