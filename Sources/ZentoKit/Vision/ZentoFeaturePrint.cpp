#include "ZentoKit/Vision/ZentoFeaturePrint.hpp"

#include <cmath>
#include <stdexcept>

namespace zentokit {

ZentoFeaturePrint::ZentoFeaturePrint(std::vector<double> values) : values_(std::move(values)) {
    if (values_.size() != static_cast<std::size_t>(kLength)) {
        throw std::invalid_argument("A feature print holds 63 values.");
    }
}

double ZentoFeaturePrint::distance(const ZentoFeaturePrint& to) const {
    double sum = 0;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        double difference = values_[i] - to.values_[i];
        sum += difference * difference;
    }
    return std::sqrt(sum);
}

} // namespace zentokit
