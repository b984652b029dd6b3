#include "ZentoKit/Vision/Desktop/ZentoVisionServices.hpp"

#include "ZentoKit/Vision/Desktop/ZentoTesseractEngine.hpp"
#include "ZentoKit/Vision/PhaseCorrelation.hpp"
#include "ZentoKit/Vision/ZentoVisionError.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numbers>

namespace zentokit {

namespace {

constexpr std::uint32_t kRegistrationMaximumSide = 1024;

// Mean luminance of the source pixels under each of `side` x `side` cells;
// a cell smaller than a source pixel takes the pixel it falls on.
std::vector<double> sampledLuminance(const ZentoImage& image, std::size_t side) {
    auto luminance = image.luminance();
    std::size_t width = image.width();
    std::size_t height = image.height();
    std::vector<double> cells(side * side);
    for (std::size_t cy = 0; cy < side; ++cy) {
        std::size_t y0 = cy * height / side;
        std::size_t y1 = std::max(y0 + 1, (cy + 1) * height / side);
        for (std::size_t cx = 0; cx < side; ++cx) {
            std::size_t x0 = cx * width / side;
            std::size_t x1 = std::max(x0 + 1, (cx + 1) * width / side);
            double sum = 0;
            for (std::size_t y = y0; y < y1; ++y) {
                for (std::size_t x = x0; x < x1; ++x) {
                    sum += luminance[y * width + x];
                }
            }
            cells[cy * side + cx] = sum / static_cast<double>((y1 - y0) * (x1 - x0));
        }
    }
    return cells;
}

// The orthonormal DCT-II of a `side` x `side` block, rows then columns, keeping
// only the first `keep` x `keep` coefficients.
std::vector<double> lowFrequencies(const std::vector<double>& block, std::size_t side, std::size_t keep) {
    std::vector<double> basis(keep * side);
    for (std::size_t k = 0; k < keep; ++k) {
        double scale = std::sqrt((k == 0 ? 1.0 : 2.0) / static_cast<double>(side));
        for (std::size_t n = 0; n < side; ++n) {
            basis[k * side + n] =
                scale * std::cos(std::numbers::pi * (2.0 * static_cast<double>(n) + 1) * static_cast<double>(k) /
                                 (2.0 * static_cast<double>(side)));
        }
    }
    std::vector<double> rows(side * keep); // each row's first `keep` coefficients
    for (std::size_t y = 0; y < side; ++y) {
        for (std::size_t k = 0; k < keep; ++k) {
            double sum = 0;
            for (std::size_t x = 0; x < side; ++x) {
                sum += block[y * side + x] * basis[k * side + x];
            }
            rows[y * keep + k] = sum;
        }
    }
    std::vector<double> coefficients(keep * keep);
    for (std::size_t ky = 0; ky < keep; ++ky) {
        for (std::size_t kx = 0; kx < keep; ++kx) {
            double sum = 0;
            for (std::size_t y = 0; y < side; ++y) {
                sum += rows[y * keep + kx] * basis[ky * side + y];
            }
            coefficients[ky * keep + kx] = sum;
        }
    }
    return coefficients;
}

GreyPlane greyPlane(const ZentoImage& image) {
    return {image.width(), image.height(), image.luminance()};
}

} // namespace

ZentoOCRResult ZentoVisionServices::recognizeText(const ZentoImage& image, const std::vector<std::string>& languages,
                                                  bool accurate) {
    ZentoTesseractEngine engine;
    return recognizeText(image, languages, accurate, engine);
}

ZentoOCRResult ZentoVisionServices::recognizeText(const ZentoImage& image, const std::vector<std::string>& languages,
                                                  bool accurate, ZentoTextRecognitionEngine& engine) {
    using Level = ZentoTextRecognitionEngine::Level;
    using Device = ZentoTextRecognitionEngine::Device;
    if (image.isEmpty()) {
        return {};
    }
    const Level level = accurate ? Level::accurate : Level::fast;
    const std::pair<Level, Device> attempts[] = {
        {level, Device::automatic}, {level, Device::cpu}, {Level::fast, Device::cpu}};
    std::exception_ptr lastError;
    for (const auto& [attemptLevel, device] : attempts) {
        try {
            return engine.recognize(image, languages, attemptLevel, device);
        } catch (...) {
            // Only the last attempt's error reaches the caller.
            lastError = std::current_exception();
        }
    }
    std::rethrow_exception(lastError);
}

ZentoFeaturePrint ZentoVisionServices::featurePrint(const ZentoImage& image) {
    if (image.isEmpty()) {
        throw ZentoVisionError(ZentoVisionError::kDomain, ZentoVisionError::featurePrintUnavailable,
                               "Could not compute image feature print.");
    }
    constexpr auto side = static_cast<std::size_t>(ZentoFeaturePrint::kSampleSide);
    constexpr auto keep = static_cast<std::size_t>(ZentoFeaturePrint::kFrequencySide);
    auto coefficients = lowFrequencies(sampledLuminance(image, side), side, keep);
    // The constant term is the mean brightness, which says nothing about content.
    std::vector<double> values(coefficients.begin() + 1, coefficients.end());
    double norm = 0;
    for (double value : values) {
        norm += value * value;
    }
    norm = std::sqrt(norm);
    // Below this the image is flat up to rounding: its descriptor stays zero.
    constexpr double kFlatNorm = 1e-9;
    if (norm > kFlatNorm) {
        for (double& value : values) {
            value /= norm;
        }
    } else {
        std::fill(values.begin(), values.end(), 0.0);
    }
    return ZentoFeaturePrint(std::move(values));
}

ZentoVector ZentoVisionServices::translationalOffset(const ZentoImage& from, const ZentoImage& to) {
    if (from.isEmpty() || to.isEmpty()) {
        return {};
    }
    const ZentoImage* a = &from;
    const ZentoImage* b = &to;
    ZentoImage reducedFrom;
    ZentoImage reducedTo;
    double scale = 1;
    while (std::max({a->width(), a->height(), b->width(), b->height()}) > kRegistrationMaximumSide) {
        reducedFrom = a->halved();
        reducedTo = b->halved();
        a = &reducedFrom;
        b = &reducedTo;
        scale *= 2;
    }
    auto shift = phaseCorrelationShift(greyPlane(*a), greyPlane(*b));
    return {shift.dx * scale, shift.dy * scale};
}

} // namespace zentokit
