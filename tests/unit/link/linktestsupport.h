/*
 * Test helpers for the link tests that stand in for time, the run log and frame bytes. FakeClock
 * gives the link a clock whose local time, steady time and sleeps all read or move one shared
 * offset, so a test sets the start and later checks the recorded sleeps. LinkTest gives each test
 * its own run log and a short socket time-out, restores the default afterwards, and matches whole
 * log entries. FrameWriter fills a zeroed frame at fixed offsets, and reference_crc computes the
 * checksum bit by bit so expected packets do not come from the link's own codec.
 */
#pragma once

#include <vorna/common/runlog.h>
#include <vorna/link/sockettimeout.h>
#include <vorna/link/tavrosocket.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vorna::test {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A clock the test moves by hand; the link's sleeps are recorded and move it
// at once, so pacing and the minute-boundary wait cost no wall time.
class FakeClock {
public:
    explicit FakeClock(QDateTime local_start = QDateTime(QDate(2024, 3, 15), QTime(10, 0)))
        : local_start_(std::move(local_start)) {}

    void advance(std::chrono::nanoseconds duration) { offset_ += duration; }
    const std::vector<std::chrono::nanoseconds>& sleeps() const { return sleeps_; }

    // The three callbacks capture this, so the FakeClock must outlive any link built from it.
    // Steady time starts one hour past the steady clock's epoch and moves by the same offset as
    // local time, so both views stay in step.
    link::LinkClock link_clock() {
        return link::LinkClock{
            [this] {
                // The offset is cut to whole milliseconds: 1500999 ns gives the start plus 1500
                // ms.
                return local_start_.addMSecs(
                    std::chrono::duration_cast<std::chrono::milliseconds>(offset_).count());
            },
            [this] { return std::chrono::steady_clock::time_point(1h) + offset_; },
            [this](std::chrono::nanoseconds duration) {
                // A sleep is recorded and moves time by exactly that amount at once, so a test can
                // check both the list of waits and the time the link reads after them.
                sleeps_.push_back(duration);
                offset_ += duration;
            },
        };
    }

private:
    QDateTime local_start_;
    std::chrono::nanoseconds offset_{0};
    std::vector<std::chrono::nanoseconds> sleeps_;
};

// Base fixture: a run log of its own in a temporary folder, and a short link
// time-out so that time-out cases end quickly.
class LinkTest : public testing::Test {
protected:
    static constexpr std::chrono::milliseconds TIMEOUT{300};

    void SetUp() override {
        ASSERT_TRUE(temp_.isValid());
        // The time-out is set through a free function, which is why TearDown puts the default back
        // for the tests that follow.
        link::set_socket_timeout(TIMEOUT);
        log_path_ = log::open_run_log(std::filesystem::path(temp_.path().toStdString()),
                                      QDateTime::currentDateTime());
    }
    void TearDown() override {
        log::close_run_log();
        link::set_socket_timeout(link::DEFAULT_SOCKET_TIMEOUT);
    }

    std::string log_text() const {
        std::ifstream stream(log_path_, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Whether the log holds `message` as a whole entry at `level`.
    bool logged(const char* level, const QString& message) const {
        // The search string is "] (LEVEL) message\n". For logged("INFO", "x") it is "] (INFO)
        // x\n", so a message that is only the start or the end of a longer entry does not match.
        return log_text().find(std::string("] (") + level + ") " + message.toStdString() + "\n") !=
               std::string::npos;
    }

    static QString prefixed(int port, const QString& message) {
        return QStringLiteral("[127.0.0.1:%1] ").arg(port) + message;
    }

    QTemporaryDir temp_;
    std::filesystem::path log_path_;
};

// Builds frames byte by byte, independently of the codec under test.
class FrameWriter {
public:
    // The frame starts as size zero bytes, 250 by default. Writers that go through at() throw
    // std::out_of_range past the end rather than growing the frame.
    explicit FrameWriter(std::size_t size = 250) : bytes_(size, 0) {}

    FrameWriter& u8(std::size_t offset, std::uint8_t value) {
        bytes_.at(offset) = value;
        return *this;
    }
    FrameWriter& raw(std::size_t offset, std::initializer_list<std::uint8_t> values) {
        for (const std::uint8_t value : values) {
            bytes_.at(offset++) = value;
        }
        return *this;
    }
    FrameWriter& raw(std::size_t offset, const Bytes& values) {
        for (const std::uint8_t value : values) {
            bytes_.at(offset++) = value;
        }
        return *this;
    }
    // Most significant byte first: 0x0102 puts 0x01 at offset and 0x02 at offset + 1.
    FrameWriter& u16_be(std::size_t offset, std::uint16_t value) {
        return raw(offset,
                   {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    }
    // Copies the float's bit pattern lowest byte first. f32_be writes the same four bytes in
    // reverse order.
    FrameWriter& f32_le(std::size_t offset, float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            bytes_.at(offset + i) = static_cast<std::uint8_t>(bits >> (8 * i));
        }
        return *this;
    }
    FrameWriter& f32_be(std::size_t offset, float value) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            bytes_.at(offset + i) = static_cast<std::uint8_t>(bits >> (8 * (3 - i)));
        }
        return *this;
    }
    FrameWriter& text(std::size_t offset, const std::string& value) {
        std::memcpy(bytes_.data() + offset, value.data(), value.size());
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }
    operator Bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

inline Bytes error_frame(std::uint8_t code) {
    // The first three bytes are 'E', 'R' and the code, and the rest of the 250 bytes stay zero.
    return FrameWriter().raw(0, {'E', 'R', code});
}

// CRC-16/XMODEM written out bit by bit as a reference for the link's checksum.
inline std::uint16_t reference_crc(const std::uint8_t* data, std::size_t size) {
    // Uses polynomial 0x1021 with start value 0 and no bit reflection. Each byte is folded into
    // the high half and shifted out over eight steps. For the single byte 0x01, 0x0100 shifts up
    // to 0x8000 in seven steps, and the eighth step gives 0x1021.
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<std::uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

}  // namespace vorna::test
