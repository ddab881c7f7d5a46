/*
 * Stores one board's raw byte stream in an unnamed temporary file and turns 24-byte sample packets
 * into per-channel float values. RawStreamFile owns a single descriptor whose one file offset
 * serves both writing and reading, so a run appends everything, calls rewind(), then reads with
 * read_exact(). convert_packets chooses between an AVX2 routine and the portable loop, deciding
 * once per process. Both paths compute each value as count times volts_per_count times gain times
 * coefficient in double and round once to float.
 */
#include "samplestage.h"

#include <fcntl.h>
#include <immintrin.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace vorna::api {
namespace {

// Reads errno at the throw, so callers must raise it straight after the failing call, before
// anything else can change errno.
[[noreturn]] void raise_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// O_TMPFILE where the file system has it; otherwise a named file that is
// unlinked at once.
int open_anonymous(const std::filesystem::path& folder) {
    // Given a directory, O_TMPFILE creates a file with no name in it; the file disappears when the
    // last descriptor closes.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
    // These errno values mean that the kernel or file system cannot make O_TMPFILE files, so only
    // they fall back; any other failure is raised.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        raise_errno("Cannot create a temporary file");
    }
    std::string name = (folder / "vorna-stream-XXXXXX").string();
    // mkostemp replaces the XXXXXX in place, so it needs the writable, null-terminated buffer of
    // the std::string rather than a temporary.
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named < 0) {
        raise_errno("Cannot create a temporary file");
    }
    ::unlink(name.c_str());
    // The name was removed just above; the open descriptor keeps the file's data reachable until
    // it is closed.
    return named;
}

}  // namespace

// temp_directory_path() can throw std::filesystem::filesystem_error before any file is opened.
RawStreamFile::RawStreamFile() : fd_(open_anonymous(std::filesystem::temp_directory_path())) {}

RawStreamFile::~RawStreamFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// The moved-from object is left with -1, so its destructor closes nothing and the descriptor has
// one owner.
RawStreamFile::RawStreamFile(RawStreamFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

void RawStreamFile::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // write may accept fewer bytes than asked; the loop resubmits the rest.
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            raise_errno("Cannot write the temporary file");
        }
        // For example, 100 bytes written from a 4096-byte span leaves the last 3996 for the next
        // pass.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

// Reading starts at the shared offset, which sits at the end after appends; without this call
// read_exact would hit end of file at once.
void RawStreamFile::rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
        raise_errno("Cannot rewind the temporary file");
    }
}

void RawStreamFile::read_exact(std::span<std::uint8_t> into) {
    while (!into.empty()) {
        const ssize_t n = ::read(fd_, into.data(), into.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            raise_errno("Cannot read the temporary file");
        }
        // read returning 0 is end of file, which means fewer bytes were stored than requested.
        if (n == 0) {
            throw std::runtime_error("The temporary file ended before the samples");
        }
        into = into.subspan(static_cast<std::size_t>(n));
    }
}

namespace detail {

void convert_packets_portable(const std::uint8_t* packets, std::size_t count,
                              const std::array<double, channels_per_board>& gain,
                              const std::array<double, channels_per_board>& coefficient,
                              const std::array<float*, channels_per_board>& out) {
    // Channel by channel: each inner loop walks one output array with a fixed
    // stride through the packets.
    for (int k = 0; k < channels_per_board; ++k) {
        const double g = gain[k];
        const double c = coefficient[k];
        // Channel k starts at byte 3k of every packet, and p then steps a whole packet, 24 bytes,
        // per sample.
        const std::uint8_t* p = packets + 3 * k;
        float* values = out[k];
        for (std::size_t s = 0; s < count; ++s, p += bytes_per_packet) {
            // The three bytes go into the top 24 bits so that the sign bit of the count becomes
            // bit 31.
            const auto bits = (static_cast<std::uint32_t>(p[0]) << 24) |
                              (static_cast<std::uint32_t>(p[1]) << 16) |
                              (static_cast<std::uint32_t>(p[2]) << 8);
            // The arithmetic shift brings the count back down and extends its sign. For example,
            // bytes FF FF FE give 0xFFFFFE00, that is -512, and -512 >> 8 gives -2. Bytes 7F FF FF
            // give 8388607.
            const std::int32_t v = static_cast<std::int32_t>(bits) >> 8;
            // The products are evaluated left to right, ((v × volts_per_count) × g) × c, the same
            // order the AVX2 path uses. A count of 8388607 with gain and coefficient 1 gives about
            // 2.5.
            values[s] = static_cast<float>(static_cast<double>(v) * volts_per_count * g * c);
        }
    }
}

bool avx2_conversion() {
    // The static local is initialised once, safely across threads, so the CPU query runs a single
    // time.
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

}  // namespace detail

namespace {

// The AVX2 path: one packet gives two vectors of four channels. Every step is
// exact or rounds once per element exactly as the scalar code does (int to
// double, three products in the same order, double to float), so both paths
// give the same bits.
struct Lanes {
    __m128i low_order;   // channels 0-3 from packet bytes 0-11
    __m128i high_order;  // channels 4-7 from packet bytes 12-23, loaded from byte 8
    // volts_per_count repeated in all four lanes.
    __m256d conversion;
    // Channels 0-3 and 4-7 of the gain array, loaded as two halves.
    __m256d gain_low, gain_high;
    __m256d coefficient_low, coefficient_high;
};

// Places each big-endian 24-bit count in the top three bytes of an int32 and
// shifts it down arithmetically, which extends its sign.
__attribute__((target("avx2"), always_inline)) inline void convert_one(const Lanes& lanes,
                                                                       const std::uint8_t* p,
                                                                       __m128& low, __m128& high) {
    // Loads 16 bytes from the start of the packet. The shuffle with low_order and the shift by 8
    // give the four signed counts of channels 0-3.
    const __m128i a = _mm_srai_epi32(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lanes.low_order), 8);
    // The load at p + 8 covers bytes 8 to 23, ending on the packet's last byte. Neither load
    // therefore reads past the 24 bytes of the packet being converted, even the last packet in the
    // buffer.
    const __m128i b =
        _mm_srai_epi32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                        lanes.high_order),
                       8);
    // Widening to double, then the three products in the scalar order, then one rounding to float
    // keep the bits equal to the portable code.
    low = _mm256_cvtpd_ps(_mm256_mul_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(a), lanes.conversion), lanes.gain_low),
        lanes.coefficient_low));
    high = _mm256_cvtpd_ps(_mm256_mul_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(b), lanes.conversion), lanes.gain_high),
        lanes.coefficient_high));
}

__attribute__((target("avx2"))) void convert_packets_avx2(
    const std::uint8_t* packets, std::size_t count,
    const std::array<double, channels_per_board>& gain,
    const std::array<double, channels_per_board>& coefficient,
    const std::array<float*, channels_per_board>& out) {
    const Lanes lanes{_mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9),
                      _mm_setr_epi8(-1, 6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13),
                      _mm256_set1_pd(volts_per_count),
                      _mm256_loadu_pd(gain.data()),
                      _mm256_loadu_pd(gain.data() + 4),
                      _mm256_loadu_pd(coefficient.data()),
                      _mm256_loadu_pd(coefficient.data() + 4)};
    std::size_t s = 0;
    // Four packets at a time, turned from packet order into channel order.
    for (; s + 4 <= count; s += 4) {
        // Packet s begins 24 × s bytes into the buffer.
        const std::uint8_t* p = packets + bytes_per_packet * s;
        __m128 l0, h0, l1, h1, l2, h2, l3, h3;
        convert_one(lanes, p, l0, h0);
        convert_one(lanes, p + bytes_per_packet, l1, h1);
        convert_one(lanes, p + 2 * bytes_per_packet, l2, h2);
        convert_one(lanes, p + 3 * bytes_per_packet, l3, h3);
        // Before the transpose, l0 to l3 each hold channels 0-3 of one packet. After it, l0 holds
        // channel 0 of packets s to s+3, l1 holds channel 1, and so on, so each store writes four
        // consecutive samples of one channel.
        _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
        _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
        // Unaligned stores, since neither the out arrays nor s give any 16-byte alignment.
        _mm_storeu_ps(out[0] + s, l0);
        _mm_storeu_ps(out[1] + s, l1);
        _mm_storeu_ps(out[2] + s, l2);
        _mm_storeu_ps(out[3] + s, l3);
        _mm_storeu_ps(out[4] + s, h0);
        _mm_storeu_ps(out[5] + s, h1);
        _mm_storeu_ps(out[6] + s, h2);
        _mm_storeu_ps(out[7] + s, h3);
    }
    // Handles the zero to three packets left over. For example, a count of 10 takes two
    // four-packet rounds and two passes here.
    for (; s < count; ++s) {
        __m128 low, high;
        convert_one(lanes, packets + bytes_per_packet * s, low, high);
        // _mm_store_ps requires 16-byte alignment, which alignas provides for this local buffer.
        alignas(16) float values[channels_per_board];
        _mm_store_ps(values, low);
        _mm_store_ps(values + 4, high);
        for (int k = 0; k < channels_per_board; ++k) {
            out[k][s] = values[k];
        }
    }
}

}  // namespace

void convert_packets(const std::uint8_t* packets, std::size_t count,
                     const std::array<double, channels_per_board>& gain,
                     const std::array<double, channels_per_board>& coefficient,
                     const std::array<float*, channels_per_board>& out) {
    // Uses the cached answer, so every call after the first makes the same choice without asking
    // the CPU again.
    if (detail::avx2_conversion()) {
        convert_packets_avx2(packets, count, gain, coefficient, out);
    } else {
        detail::convert_packets_portable(packets, count, gain, coefficient, out);
    }
}

}  // namespace vorna::api
