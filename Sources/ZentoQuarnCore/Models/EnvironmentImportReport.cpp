/*
 * Filters a report's scans by their detected flag, returning copies that don't depend on the
 * report's lifetime.
 */
#include "ZentoQuarnCore/Models/EnvironmentImportReport.hpp"

namespace zentoquarn {

std::vector<EnvironmentSourceScan> EnvironmentImportReport::detectedSources() const {
    std::vector<EnvironmentSourceScan> detected;
    for (const EnvironmentSourceScan& scan : sources) {
        if (scan.isDetected) {
            detected.push_back(scan);
        }
    }
    return detected;
}

} // namespace zentoquarn
