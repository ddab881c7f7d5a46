#pragma once

#include "configrecord.h"
#include "responses.h"
#include "socketloggingadapter.h"
#include "structs.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace vorna::api {

// The clock and sleep a link uses; tests replace them so that waits near a
// minute boundary or the pacing need not be waited out.
struct LinkClock {
    std::function<QDateTime()> local_now;                               // host's local time
    std::function<std::chrono::steady_clock::time_point()> steady_now;  // for pacing
    std::function<void(std::chrono::nanoseconds)> sleep_for;
    static LinkClock system();
};

// The link to one board: one TCP connection with the transport rules of every
// exchange (pacing, exact-length replies, error-frame recognition, time-outs)
// and the board operations. Used by one thread at a time; owns its socket.
class TavroSocket {
public:
    static constexpr std::size_t receive_message_size = 250;
    static constexpr std::size_t send_message_size = 250;
    static constexpr std::size_t data_sample_size = 3;
    static constexpr std::size_t channel_number = 8;
    static constexpr std::size_t data_packet_size = 24;
    static constexpr std::size_t raw_receive_size = 8290304;
    static constexpr double default_command_delay = 0.2;
    static constexpr double ads1278_vref = 2.5;
    static constexpr double ads1278_resolution = 8388607;
    static constexpr double ads1278_voltage_conversion = 2.5 / 8388607;
    static constexpr const char* error_message = "ER";
    static constexpr std::size_t config_packet_size = 7279;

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
    void send_command(ByteView bytes, const std::optional<QString>& context = std::nullopt);
    Bytes receive_reply(std::size_t size = receive_message_size,
                        const std::optional<QString>& context = std::nullopt);
    template <class R>
    Bytes build_message(const Layout<R>& layout, const R& values,
                        const std::optional<QString>& context = std::nullopt);
    template <class R>
    R parse_message(const Layout<R>& layout, ByteView bytes,
                    const std::optional<QString>& context = std::nullopt);

    // One read of the raw sample stream into `into` (up to its size, at most
    // raw_receive_size): returns the number of bytes that arrived, at least 1.
    std::size_t receive_raw_samples(std::span<std::uint8_t> into);
    // The same into a new buffer.
    Bytes receive_raw_samples();

    // Board operations.
    TestResponse get_test_information();
    bool sync_time();
    CoefficientsResponse get_coefficients();
    void send_data_collection_command(int number_of_samples_power, bool synchronous,
                                      bool master_mode, bool slave_mode);
    DataCollectionResponse receive_data_collection_reply();
    ConfigRecord get_config();
    void send_config(const ConfigRecord& config);

    static QDateTime decode_time(const std::vector<int>& digits, bool after_noon);

    // Kept records: replaced by each later successful exchange of their kind,
    // kept across disconnects.
    std::optional<TestResponse> test_information;
    std::optional<CoefficientsResponse> coefficients_information;
    std::optional<ConfigRecord> configuration;
    std::optional<DataCollectionResponse> collection_info;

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
    [[noreturn]] void raise_error_frame(Bytes& reply, std::size_t in_hand,
                                        const std::optional<QString>& context);

    QString host_;
    int port_;
    LinkClock clock_;
    SocketLoggingAdapter log_{this};
    int fd_ = -1;
    std::chrono::steady_clock::time_point last_command_time_;
    // Reused by the copying receive_raw_samples() so that each call does not
    // allocate and clear a buffer of raw_receive_size bytes.
    std::unique_ptr<std::uint8_t[]> raw_scratch_;
};

template <class F>
auto TavroSocket::codec_step(const std::optional<QString>& context, F&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const FrameFormatError& e) {
        log_failure(context, QString::fromUtf8(e.what()));
        throw;
    }
}

template <class R>
Bytes TavroSocket::build_message(const Layout<R>& layout, const R& values,
                                 const std::optional<QString>& context) {
    return codec_step(context, [&] { return encode(layout, values); });
}

template <class R>
R TavroSocket::parse_message(const Layout<R>& layout, ByteView bytes,
                             const std::optional<QString>& context) {
    return codec_step(context, [&] { return decode(layout, bytes); });
}

}  // namespace vorna::api
