/*
 * Joins the vendor and product names onto the platform's application support path.
 */
#include "ZentoQuarnCore/Models/ProductIdentity.hpp"

#include "Platform/Paths.hpp"

namespace zentoquarn {

std::filesystem::path ProductIdentity::productFolder() {
    return platform::Paths::applicationSupport() / vendorName / productName;
}

} // namespace zentoquarn
