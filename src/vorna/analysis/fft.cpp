/*
 * Wraps the library's one-dimensional real-to-complex and complex-to-real transforms for double
 * and float behind one class template. The Fftw traits map each precision onto its own library
 * functions, so the class keeps plans and the bin array as untyped pointers and casts them back
 * only inside the traits. Planning, plan destruction and freeing all run under one process-wide
 * mutex, while forward() and inverse() only execute plans. The forward plan is made in the
 * constructor, the inverse plan on the first call to inverse().
 */
#include "fft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace vorna::analysis::detail {

namespace {

// The planner keeps global state; only execution is thread-safe.
std::mutex& planner_mutex() {
    // A function-local static is built on first use, so it is ready even for objects constructed
    // during static initialisation; both precisions share this one mutex.
    static std::mutex mutex;
    return mutex;
}

// Left undefined, so only the double and float specialisations below can be used.
template <typename T>
struct Fftw;

template <>
struct Fftw<double> {
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static double* alloc_real(std::size_t n) { return fftw_alloc_real(n); }
    static Complex* alloc_complex(std::size_t n) { return fftw_alloc_complex(n); }
    static Plan r2c(int n, double* in, Complex* out) {
        return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    static Plan c2r(int n, Complex* in, double* out) {
        return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    }
    // Plans arrive as void* because the class header does not include fftw3.h; the cast restores
    // this precision's plan type.
    static void execute(void* plan) { fftw_execute(static_cast<Plan>(plan)); }
    static void destroy(void* plan) { fftw_destroy_plan(static_cast<Plan>(plan)); }
    static void free(void* p) { fftw_free(p); }
};

template <>
struct Fftw<float> {
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static float* alloc_real(std::size_t n) { return fftwf_alloc_real(n); }
    static Complex* alloc_complex(std::size_t n) { return fftwf_alloc_complex(n); }
    static Plan r2c(int n, float* in, Complex* out) {
        return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    }
    static Plan c2r(int n, Complex* in, float* out) {
        return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    }
    static void execute(void* plan) { fftwf_execute(static_cast<Plan>(plan)); }
    static void destroy(void* plan) { fftwf_destroy_plan(static_cast<Plan>(plan)); }
    static void free(void* p) { fftwf_free(p); }
};

}  // namespace

// Estimated plans throughout: measuring costs a second per size, more than
// the transforms of a whole file.
template <typename T>
BasicRealFft<T>::BasicRealFft(std::size_t n) : n_(n) {
    using F = Fftw<T>;
    // The lock spans allocation and planning, so this planner call never overlaps another object's
    // planning or destruction.
    const std::lock_guard lock(planner_mutex());
    real_ = F::alloc_real(n);
    // n reals transform into n / 2 + 1 complex bins, e.g. n = 1024 gives 513.
    auto* bins = F::alloc_complex(n / 2 + 1);
    bins_ = bins;
    // A throwing constructor runs no destructor, so both buffers are released here before
    // bad_alloc leaves.
    if (real_ == nullptr || bins == nullptr) {
        F::free(real_);
        F::free(bins);
        throw std::bad_alloc();
    }
    // The plan is bound to these exact buffers, which is why execute takes no arrays and the class
    // cannot be copied.
    forward_plan_ = F::r2c(static_cast<int>(n), real_, bins);
}

template <typename T>
BasicRealFft<T>::~BasicRealFft() {
    using F = Fftw<T>;
    const std::lock_guard lock(planner_mutex());
    // The inverse plan exists only if inverse() was ever called, hence both null checks.
    if (forward_plan_ != nullptr) {
        F::destroy(forward_plan_);
    }
    if (inverse_plan_ != nullptr) {
        F::destroy(inverse_plan_);
    }
    F::free(real_);
    F::free(bins_);
}

template <typename T>
std::span<std::complex<T>> BasicRealFft<T>::output() noexcept {
    // The library's complex type is layout-compatible with std::complex.
    return {reinterpret_cast<std::complex<T>*>(bins_), n_ / 2 + 1};
}

template <typename T>
void BasicRealFft<T>::forward() {
    // No lock: executing a plan does not touch the planner, but one object must not be run from
    // two threads at once.
    Fftw<T>::execute(forward_plan_);
}

template <typename T>
void BasicRealFft<T>::inverse() {
    using F = Fftw<T>;
    // Made lazily, so objects used only forward never plan an inverse.
    if (inverse_plan_ == nullptr) {
        const std::lock_guard lock(planner_mutex());
        // An estimated plan leaves the arrays' contents alone.
        inverse_plan_ =
            F::c2r(static_cast<int>(n_), static_cast<typename F::Complex*>(bins_), real_);
    }
    // The result is unscaled: forward then inverse on n = 8 returns each input value multiplied by
    // 8.
    F::execute(inverse_plan_);
}

// These match the extern template declarations in the header, so other translation units never
// instantiate the class themselves.
template class BasicRealFft<double>;
template class BasicRealFft<float>;

}  // namespace vorna::analysis::detail
