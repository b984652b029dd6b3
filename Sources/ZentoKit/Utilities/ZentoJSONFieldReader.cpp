/*
 * Reads typed values out of one parsed JSON object and reports failures as a single exception type
 * carrying the kind, record and key. Text is first parsed into a document, and a reader is then
 * built over an object in it. The typed getters fetch a member through one of two lookups, one
 * that throws on absence and one that returns null, and then check its type before converting. The
 * reader keeps no progress, so members can be read in any order and more than once.
 */
#include "ZentoKit/Utilities/ZentoJSONFieldReader.hpp"

#include <cmath>
#include <limits>

namespace zentokit {

namespace {

std::string describe(ZentoDecodingError::Kind kind, const std::string& record, const std::string& key,
                     const std::string& expected) {
    // An empty key means the fault concerns the record itself, so the text reads "Item: ..."
    // instead of "Item.size: ...".
    const std::string where = record + (key.empty() ? std::string() : "." + key);
    switch (kind) {
    case ZentoDecodingError::Kind::keyNotFound:
        return where + ": missing";
    case ZentoDecodingError::Kind::valueNotFound:
        return where + ": null where " + expected + " was expected";
    case ZentoDecodingError::Kind::dataCorrupted:
        // For this kind the last argument is a finished explanation, not the name of an expected
        // type.
        return where + ": " + expected;
    case ZentoDecodingError::Kind::typeMismatch:
        break;
    }
    return where + ": expected " + expected;
}

} // namespace

// The base class is built before the members, so describe still sees record and key intact; they
// are moved from only afterwards.
ZentoDecodingError::ZentoDecodingError(Kind kind, std::string record, std::string key, const std::string& expected)
    : std::runtime_error(describe(kind, record, key, expected)), kind_(kind), record_(std::move(record)),
      key_(std::move(key)) {}

nlohmann::json parseJSONDocument(std::string_view text, std::string_view recordName) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        // The library's parse error is translated here, so callers need to catch only this
        // project's type for malformed text. The key stays empty because no member is involved
        // yet.
        throw ZentoDecodingError(ZentoDecodingError::Kind::dataCorrupted, std::string(recordName), "",
                                 std::string("not valid JSON (") + error.what() + ")");
    }
}

// The object is held by reference and not copied, so the JSON value must outlive the reader;
// passing a temporary would leave it dangling. The name is copied.
ZentoJSONFieldReader::ZentoJSONFieldReader(const nlohmann::json& value, std::string_view recordName)
    : object_(value), recordName_(recordName) {
    if (!value.is_object()) {
        throw ZentoDecodingError(value.is_null() ? ZentoDecodingError::Kind::valueNotFound
                                                 : ZentoDecodingError::Kind::typeMismatch,
                                 recordName_, "", "an object");
    }
}

// Missing and null are deliberately the same answer here. The returned pointer refers into the
// caller's document and is valid only as long as that member is.
const nlohmann::json* ZentoJSONFieldReader::present(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

// Unlike present, this keeps the two cases apart: an absent "size" gives keyNotFound, while
// "size": null gives valueNotFound. The result is a reference into the document.
const nlohmann::json& ZentoJSONFieldReader::require(std::string_view key) const {
    auto found = object_.find(key);
    if (found == object_.end()) {
        throw ZentoDecodingError(ZentoDecodingError::Kind::keyNotFound, recordName_, std::string(key), "a value");
    }
    if (found->is_null()) {
        throw ZentoDecodingError(ZentoDecodingError::Kind::valueNotFound, recordName_, std::string(key), "a value");
    }
    return *found;
}

// Returns the error instead of throwing it, so the throw stays visible at the call site and ends
// that path there.
ZentoDecodingError ZentoJSONFieldReader::mismatch(std::string_view key, std::string_view expected) const {
    return ZentoDecodingError(ZentoDecodingError::Kind::typeMismatch, recordName_, std::string(key),
                              std::string(expected));
}

std::int64_t ZentoJSONFieldReader::int64Value(const nlohmann::json& value, std::string_view key) const {
    // The library's is_number_integer is also true for unsigned values, so these are excluded here
    // and get their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // 9223372036854775807 passes; one more fails the test and drops to the mismatch at the end
        // instead of wrapping to a negative number.
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(unsignedValue);
        }
    } else if (value.is_number_float()) {
        // 12.0 is an integer; 12.5 and anything beyond the 64-bit range are not.
        const double number = value.get<double>();
        // The range is checked before the cast, which would be undefined outside it. The lower
        // bound is -2^63 and allowed; the upper is 2^63, the first value too large, hence the
        // strict comparison. The largest signed integer has no exact double and would round up to
        // that same bound.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw mismatch(key, "a signed 64-bit integer");
}

std::string ZentoJSONFieldReader::requiredString(std::string_view key) const {
    const nlohmann::json& value = require(key);
    if (!value.is_string()) {
        throw mismatch(key, "a string");
    }
    return value.get<std::string>();
}

std::optional<std::string> ZentoJSONFieldReader::optionalString(std::string_view key) const {
    const nlohmann::json* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        throw mismatch(key, "a string");
    }
    // An empty string is a present value and comes back as such, not as nullopt.
    return value->get<std::string>();
}

std::int64_t ZentoJSONFieldReader::requiredInt64(std::string_view key) const {
    return int64Value(require(key), key);
}

std::optional<std::int64_t> ZentoJSONFieldReader::optionalInt64(std::string_view key) const {
    const nlohmann::json* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    return int64Value(*value, key);
}

double ZentoJSONFieldReader::requiredDouble(std::string_view key) const {
    const nlohmann::json& value = require(key);
    // Integers count as numbers too, so 3 is read as 3.0; beyond 2^53 an integer may lose its
    // lowest digits.
    if (!value.is_number()) {
        throw mismatch(key, "a number");
    }
    return value.get<double>();
}

std::optional<double> ZentoJSONFieldReader::optionalDouble(std::string_view key) const {
    const nlohmann::json* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        throw mismatch(key, "a number");
    }
    return value->get<double>();
}

std::optional<bool> ZentoJSONFieldReader::optionalBool(std::string_view key) const {
    const nlohmann::json* value = present(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // The numbers 0 and 1 and the string "true" are mismatches, not booleans.
    if (!value->is_boolean()) {
        throw mismatch(key, "a boolean");
    }
    return value->get<bool>();
}

std::vector<std::string> ZentoJSONFieldReader::requiredStrings(std::string_view key) const {
    const nlohmann::json& value = require(key);
    if (!value.is_array()) {
        throw mismatch(key, "an array of strings");
    }
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        // One wrong element, null included, rejects the whole list, and the error names the key
        // but not the position. An empty array is valid and gives an empty vector.
        if (!element.is_string()) {
            throw mismatch(key, "an array of strings");
        }
        out.push_back(element.get<std::string>());
    }
    return out;
}

} // namespace zentokit
