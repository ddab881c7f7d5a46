#pragma once

#include <complex>
#include <cstddef>
#include <span>

// A real-to-complex transform of one size and its inverse, each object with
// its own aligned buffers, so threads never share one. Creating and
// destroying plans is serialised inside; running them is not.
namespace vorna::analysis::detail {

template <typename T>
class BasicRealFft {
public:
    explicit BasicRealFft(std::size_t n);
    ~BasicRealFft();
    BasicRealFft(const BasicRealFft&) = delete;
    BasicRealFft& operator=(const BasicRealFft&) = delete;

    std::size_t size() const noexcept { return n_; }
    // n real values: fill, then forward().
    std::span<T> input() noexcept { return {real_, n_}; }
    // n / 2 + 1 bins after forward(); the input of inverse().
    std::span<std::complex<T>> output() noexcept;

    void forward();
    // Bins back to n real values in input(), not divided by n.
    void inverse();

private:
    std::size_t n_;
    T* real_ = nullptr;
    void* bins_ = nullptr;
    void* forward_plan_ = nullptr;
    void* inverse_plan_ = nullptr;
};

// Double precision for long transforms whose result is filtered and
// transformed again; single precision, about twice as fast, for the short
// blocks of averaged spectra, which are summed in double.
using RealFft = BasicRealFft<double>;
using RealFftFloat = BasicRealFft<float>;

extern template class BasicRealFft<double>;
extern template class BasicRealFft<float>;

}  // namespace vorna::analysis::detail
