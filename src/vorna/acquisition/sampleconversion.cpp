#include "sampleconversion.h"

#include <immintrin.h>

namespace vorna::acquisition {

namespace detail {

void convert_packets_portable(const std::uint8_t* packets, std::size_t count,
                              const std::array<double, board::CHANNELS>& gain,
                              const std::array<double, board::CHANNELS>& coefficient,
                              const std::array<float*, board::CHANNELS>& out) {
    // Channel by channel: each inner loop walks one output array with a fixed
    // stride through the packets.
    for (int k = 0; k < board::CHANNELS; ++k) {
        const double g = gain[k];
        const double c = coefficient[k];
        const std::uint8_t* p = packets + 3 * k;
        float* values = out[k];
        for (std::size_t s = 0; s < count; ++s, p += board::BYTES_PER_INSTANT) {
            const auto bits = (static_cast<std::uint32_t>(p[0]) << 24) |
                              (static_cast<std::uint32_t>(p[1]) << 16) |
                              (static_cast<std::uint32_t>(p[2]) << 8);
            const std::int32_t v = static_cast<std::int32_t>(bits) >> 8;
            values[s] = static_cast<float>(static_cast<double>(v) * board::VOLTS_PER_COUNT * g * c);
        }
    }
}

bool avx2_conversion() {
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
    __m256d conversion;
    __m256d gain_low, gain_high;
    __m256d coefficient_low, coefficient_high;
};

// Places each big-endian 24-bit count in the top three bytes of an int32 and
// shifts it down arithmetically, which extends its sign.
__attribute__((target("avx2"), always_inline)) inline void convert_one(const Lanes& lanes,
                                                                       const std::uint8_t* p,
                                                                       __m128& low, __m128& high) {
    const __m128i a = _mm_srai_epi32(
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lanes.low_order), 8);
    const __m128i b =
        _mm_srai_epi32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)),
                                        lanes.high_order),
                       8);
    low = _mm256_cvtpd_ps(_mm256_mul_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(a), lanes.conversion), lanes.gain_low),
        lanes.coefficient_low));
    high = _mm256_cvtpd_ps(_mm256_mul_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(b), lanes.conversion), lanes.gain_high),
        lanes.coefficient_high));
}

__attribute__((target("avx2"))) void convert_packets_avx2(
    const std::uint8_t* packets, std::size_t count, const std::array<double, board::CHANNELS>& gain,
    const std::array<double, board::CHANNELS>& coefficient,
    const std::array<float*, board::CHANNELS>& out) {
    const Lanes lanes{_mm_setr_epi8(-1, 2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9),
                      _mm_setr_epi8(-1, 6, 5, 4, -1, 9, 8, 7, -1, 12, 11, 10, -1, 15, 14, 13),
                      _mm256_set1_pd(board::VOLTS_PER_COUNT),
                      _mm256_loadu_pd(gain.data()),
                      _mm256_loadu_pd(gain.data() + 4),
                      _mm256_loadu_pd(coefficient.data()),
                      _mm256_loadu_pd(coefficient.data() + 4)};
    std::size_t s = 0;
    // Four packets at a time, turned from packet order into channel order.
    for (; s + 4 <= count; s += 4) {
        const std::uint8_t* p = packets + board::BYTES_PER_INSTANT * s;
        __m128 l0, h0, l1, h1, l2, h2, l3, h3;
        convert_one(lanes, p, l0, h0);
        convert_one(lanes, p + board::BYTES_PER_INSTANT, l1, h1);
        convert_one(lanes, p + 2 * board::BYTES_PER_INSTANT, l2, h2);
        convert_one(lanes, p + 3 * board::BYTES_PER_INSTANT, l3, h3);
        _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
        _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
        _mm_storeu_ps(out[0] + s, l0);
        _mm_storeu_ps(out[1] + s, l1);
        _mm_storeu_ps(out[2] + s, l2);
        _mm_storeu_ps(out[3] + s, l3);
        _mm_storeu_ps(out[4] + s, h0);
        _mm_storeu_ps(out[5] + s, h1);
        _mm_storeu_ps(out[6] + s, h2);
        _mm_storeu_ps(out[7] + s, h3);
    }
    for (; s < count; ++s) {
        __m128 low, high;
        convert_one(lanes, packets + board::BYTES_PER_INSTANT * s, low, high);
        alignas(16) float values[board::CHANNELS];
        _mm_store_ps(values, low);
        _mm_store_ps(values + 4, high);
        for (int k = 0; k < board::CHANNELS; ++k) {
            out[k][s] = values[k];
        }
    }
}

}  // namespace

void convert_packets(const std::uint8_t* packets, std::size_t count,
                     const std::array<double, board::CHANNELS>& gain,
                     const std::array<double, board::CHANNELS>& coefficient,
                     const std::array<float*, board::CHANNELS>& out) {
    if (detail::avx2_conversion()) {
        convert_packets_avx2(packets, count, gain, coefficient, out);
    } else {
        detail::convert_packets_portable(packets, count, gain, coefficient, out);
    }
}

}  // namespace vorna::acquisition
