/*
 * Puts sites and parked folders found in other local-server tools into one normal form and gives
 * each a text identity. Both constructors normalize first and build the id from the normalized
 * values, so spellings that normalize alike get the same id. After construction the shown members
 * only read the state, which keeps the id in step with the fields.
 */
#include "ZentoQuarnCore/Models/ImportedSiteCandidate.hpp"

#include "Platform/FilePath.hpp"
#include "Platform/Paths.hpp"
#include "Platform/Unicode.hpp"

namespace zentoquarn {

namespace {

constexpr std::string_view kIdSeparator = "::";

} // namespace

ImportedSiteCandidate::ImportedSiteCandidate(Fields fields) : fields_(std::move(fields)) {
    fields_.domain = platform::lowercased(fields_.domain);
    fields_.tld = platform::lowercased(fields_.tld);
    fields_.rootPath = platform::standardizedPath(fields_.rootPath);
    fields_.documentRoot = platform::standardizedPath(fields_.documentRoot);
    // Must follow the normalization above. An xampp site with domain "Shop.test" and root
    // "/srv/shop" gets "xampp::shop.test::/srv/shop".
    id_ = std::string(rawValue(fields_.source)) + std::string(kIdSeparator) + fields_.domain +
          std::string(kIdSeparator) + fields_.rootPath;
}

// Compares the remaining fields too, so two candidates with one id can still be unequal, for
// example when only pathExists differs.
bool ImportedSiteCandidate::operator==(const ImportedSiteCandidate& other) const {
    const Fields& a = fields_;
    const Fields& b = other.fields_;
    return id_ == other.id_ && a.source == b.source && a.name == b.name && a.domain == b.domain && a.tld == b.tld &&
           a.rootPath == b.rootPath && a.documentRoot == b.documentRoot && a.kind == b.kind &&
           a.framework == b.framework && a.proxyTargetURL == b.proxyTargetURL && a.httpsEnabled == b.httpsEnabled &&
           a.phpVersionHint == b.phpVersionHint && a.detectedDatabase == b.detectedDatabase &&
           a.pathExists == b.pathExists && a.originNote == b.originNote;
}

ImportedParkedFolderCandidate::ImportedParkedFolderCandidate(ExternalEnvironmentSource source, std::string_view path,
                                                             bool pathExists, std::int64_t discoveredProjectCount)
    : source_(source), path_(platform::standardizedPath(path)), pathExists_(pathExists),
      discoveredProjectCount_(discoveredProjectCount) {
    // Assigned in the body because id_ is declared before source_ and path_, which are therefore
    // not yet set when id_ is initialized.
    id_ = std::string(rawValue(source_)) + std::string(kIdSeparator) + path_;
}

std::string ImportedParkedFolderCandidate::displayName() const {
    // A plain prefix test, as the registry's own parked folders show theirs.
    const std::string home = platform::Paths::home().string();
    if (path_.starts_with(home)) {
        // Appended, not "~" + a temporary: GCC 12 warns falsely of an overlapping copy there.
        return std::string("~").append(path_, home.size());
    }
    return path_;
}

} // namespace zentoquarn
