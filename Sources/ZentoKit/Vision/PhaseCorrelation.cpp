#include "ZentoKit/Vision/PhaseCorrelation.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zentokit {

namespace {

using Complex = std::complex<double>;

std::size_t nextPowerOfTwo(std::size_t value) {
    std::size_t power = 1;
    while (power < value) {
        power <<= 1;
    }
    return power;
}

// In-place iterative radix-2 transform of `count` values `stride` apart.
void transform(Complex* data, std::size_t count, std::size_t stride, bool inverse) {
    for (std::size_t i = 1, j = 0; i < count; ++i) {
        std::size_t bit = count >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i * stride], data[j * stride]);
        }
    }
    for (std::size_t length = 2; length <= count; length <<= 1) {
        double angle = 2 * std::numbers::pi / static_cast<double>(length) * (inverse ? 1 : -1);
        Complex step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < count; start += length) {
            Complex twiddle(1);
            for (std::size_t k = 0; k < length / 2; ++k) {
                Complex& even = data[(start + k) * stride];
                Complex& odd = data[(start + k + length / 2) * stride];
                Complex product = odd * twiddle;
                odd = even - product;
                even += product;
                twiddle *= step;
            }
        }
    }
}

void transform2D(std::vector<Complex>& data, std::size_t width, std::size_t height, bool inverse) {
    for (std::size_t y = 0; y < height; ++y) {
        transform(data.data() + y * width, width, 1, inverse);
    }
    for (std::size_t x = 0; x < width; ++x) {
        transform(data.data() + x, height, width, inverse);
    }
}

// The plane with its mean removed, tapered to zero at its borders by a Hann
// window (so that its edges do not correlate), padded with zeros.
std::vector<Complex> prepared(const GreyPlane& plane, std::size_t width, std::size_t height) {
    std::vector<Complex> data(width * height);
    if (plane.values.empty()) {
        return data;
    }
    double mean = 0;
    for (double value : plane.values) {
        mean += value;
    }
    mean /= static_cast<double>(plane.values.size());
    auto hann = [](std::size_t i, std::size_t n) {
        return n < 2 ? 1.0 : 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (n - 1));
    };
    for (std::size_t y = 0; y < plane.height; ++y) {
        double wy = hann(y, plane.height);
        for (std::size_t x = 0; x < plane.width; ++x) {
            data[y * width + x] = (plane.values[y * plane.width + x] - mean) * wy * hann(x, plane.width);
        }
    }
    return data;
}

} // namespace

PlaneShift phaseCorrelationShift(const GreyPlane& from, const GreyPlane& to) {
    std::size_t width = nextPowerOfTwo(std::max(from.width, to.width));
    std::size_t height = nextPowerOfTwo(std::max(from.height, to.height));
    auto a = prepared(from, width, height);
    auto b = prepared(to, width, height);
    transform2D(a, width, height, false);
    transform2D(b, width, height, false);

    double largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = b[i] * std::conj(a[i]);
        largest = std::max(largest, std::abs(a[i]));
    }
    if (largest == 0) {
        return {};
    }
    // Keep only the phase; terms far below the largest carry noise, not content.
    const double floor = largest * 1e-9;
    for (auto& value : a) {
        double magnitude = std::abs(value);
        value = magnitude > floor ? value / magnitude : Complex(0);
    }
    transform2D(a, width, height, true);

    std::size_t peak = 0;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i].real() > a[peak].real()) {
            peak = i;
        }
    }
    if (a[peak].real() <= 0) {
        return {};
    }
    auto signedOffset = [](std::size_t index, std::size_t size) {
        return index > size / 2 ? static_cast<double>(index) - static_cast<double>(size) : static_cast<double>(index);
    };
    return {signedOffset(peak % width, width), signedOffset(peak / width, height)};
}

} // namespace zentokit
