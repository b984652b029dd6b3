#include "Platform/TextOrdering.hpp"

#include "Platform/Unicode.hpp"

namespace platform {

bool localizedCaseInsensitiveLess(std::string_view lhs, std::string_view rhs) {
    return decodeUTF8(lowercased(lhs)) < decodeUTF8(lowercased(rhs));
}

} // namespace platform
