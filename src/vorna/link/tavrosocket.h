#pragma once

#include "boardstate.h"
#include "linkerrors.h"
#include "responses.h"
#include "socketloggingadapter.h"

#include "vorna/common/boardfacts.h"
#include "vorna/protocol/configrecord.h"
#include "vorna/protocol/structs.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vorna::link {

// The clock and sleep a link uses; tests replace them so that waits near a
// minute boundary or the pacing need not be waited out.
struct LinkClock {
    std::function<QDateTime()> local_now;                               // host's local time
    std::function<std::chrono::steady_clock::time_point()> steady_now;  // for pacing
    std::function<void(std::chrono::nanoseconds)> sleep_for;
    static LinkClock system();
};

// The link to one board: one TCP connection with the transport rules of every
// exchange (pacing, exact-length replies, error-frame recognition, time-outs;
// tavrosocket.cpp over tcpdescriptor.cpp) and the board operations
// (boardoperations.cpp), which keep what they learn as the link's BoardState.
// Used by one thread at a time; owns its socket.
class TavroSocket {
public:
    static constexpr std::size_t receive_message_size = protocol::FRAME_SIZE;
    static constexpr std::size_t send_message_size = protocol::FRAME_SIZE;
    static constexpr std::size_t data_sample_size = board::BYTES_PER_SAMPLE;
    static constexpr std::size_t channel_number = board::CHANNELS;
    static constexpr std::size_t data_packet_size = board::BYTES_PER_INSTANT;
    static constexpr std::size_t raw_receive_size = 8290304;
    static constexpr double default_command_delay = 0.2;
    static constexpr double ads1278_vref = board::CONVERTER_VREF;
    static constexpr double ads1278_resolution = board::CONVERTER_FULL_SCALE;
    static constexpr double ads1278_voltage_conversion = board::VOLTS_PER_COUNT;
    static constexpr const char* error_message = "ER";
    static constexpr std::size_t config_packet_size = protocol::CONFIG_PACKET_SIZE;

    TavroSocket(QString host, int port, LinkClock clock = LinkClock::system());
    ~TavroSocket();
    TavroSocket(const TavroSocket&) = delete;
    TavroSocket& operator=(const TavroSocket&) = delete;

    const QString& host() const { return host_; }
    int port() const { return port_; }
    bool is_connected() const;

    // Transport. Failures are logged with the step's context and raised.
    void connect();
    void disconnect();
    void send_command(protocol::ByteView bytes,
                      const std::optional<QString>& context = std::nullopt);
    protocol::Bytes receive_reply(std::size_t size = receive_message_size,
                                  const std::optional<QString>& context = std::nullopt);
    template <class R>
    protocol::Bytes build_message(const protocol::Layout<R>& layout, const R& values,
                                  const std::optional<QString>& context = std::nullopt);
    template <class R>
    R parse_message(const protocol::Layout<R>& layout, protocol::ByteView bytes,
                    const std::optional<QString>& context = std::nullopt);

    // One read of the raw sample stream into `into` (up to its size, at most
    // raw_receive_size): returns the number of bytes that arrived, at least 1.
    std::size_t receive_raw_samples(std::span<std::uint8_t> into);
    // The same into a new buffer.
    protocol::Bytes receive_raw_samples();

    // Board operations.
    TestResponse get_test_information();
    bool sync_time();
    CoefficientsResponse get_coefficients();
    void send_data_collection_command(int number_of_samples_power, bool synchronous,
                                      bool master_mode, bool slave_mode);
    DataCollectionResponse receive_data_collection_reply();
    protocol::ConfigRecord get_config();
    void send_config(const protocol::ConfigRecord& config);

    static QDateTime decode_time(const std::vector<int>& digits, bool after_noon);

    // A copy of what the board operations have learnt so far.
    BoardState state() const { return state_; }

private:
    // Logs "{context}. {text}", or only the text without a context.
    void log_failure(const std::optional<QString>& context, const QString& text) const;
    // Runs one codec step; a FrameFormatError is logged with the context and raised.
    template <class F>
    auto codec_step(const std::optional<QString>& context, F&& step) -> decltype(step());
    // One read of at least one byte, bounded by the time-out; a failure or a
    // closed connection is logged and raised.
    std::size_t read_once(std::uint8_t* into, std::size_t size,
                          const std::optional<QString>& context);
    [[noreturn]] void raise_error_frame(protocol::Bytes& reply, std::size_t in_hand,
                                        const std::optional<QString>& context);

    QString host_;
    int port_;
    LinkClock clock_;
    SocketLoggingAdapter log_{this};
    int fd_ = -1;
    std::chrono::steady_clock::time_point last_command_time_;
    BoardState state_;
    // Reused by the copying receive_raw_samples() so that each call does not
    // allocate and clear a buffer of raw_receive_size bytes.
    std::unique_ptr<std::uint8_t[]> raw_scratch_;
};

template <class F>
auto TavroSocket::codec_step(const std::optional<QString>& context, F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const protocol::FrameFormatError& e) {
        log_failure(context, QString::fromUtf8(e.what()));
        throw;
    }
}

template <class R>
protocol::Bytes TavroSocket::build_message(const protocol::Layout<R>& layout, const R& values,
                                           const std::optional<QString>& context) {
    return codec_step(context, [&] { return protocol::encode(layout, values); });
}

template <class R>
R TavroSocket::parse_message(const protocol::Layout<R>& layout, protocol::ByteView bytes,
                             const std::optional<QString>& context) {
    return codec_step(context, [&] { return protocol::decode(layout, bytes); });
}

}  // namespace vorna::link
