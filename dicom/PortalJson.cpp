/*
 * Checks the JSON type of each value before converting it, and reports a mismatch as
 * PortalRecordError. That is the one type decodeArray catches to prefix the failing record's
 * position, so these checks come before the library's own get can throw its different exception.
 */
#include "dicom/PortalJson.h"

#include <limits>

namespace portaljson {

namespace {

std::string keyError(const char* key, const char* expected) {
    return std::string("key \"") + key + "\" must be " + expected;
}

}  // namespace

const nlohmann::json& requireObject(const nlohmann::json& value, const char* record) {
    if (!value.is_object()) {
        throw PortalRecordError(std::string(record) + " must be a JSON object");
    }
    return value;
}

// The result refers into object, which must outlive it. A key holding null passes here and fails
// the caller's type check; a value that is not an object has no keys to find, so it is reported as
// a missing key.
const nlohmann::json& requireKey(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw PortalRecordError(std::string("missing key \"") + key + "\"");
    }
    return *found;
}

std::string requireString(const nlohmann::json& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_string()) {
        throw PortalRecordError(keyError(key, "a string"));
    }
    return value.get<std::string>();
}

bool requireBool(const nlohmann::json& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_boolean()) {
        throw PortalRecordError(keyError(key, "true or false"));
    }
    return value.get<bool>();
}

std::map<std::string, std::string> requireStringMap(const nlohmann::json& object, const char* key) {
    const auto& value = requireKey(object, key);
    if (!value.is_object()) {
        throw PortalRecordError(keyError(key, "an object of strings"));
    }
    std::map<std::string, std::string> map;
    // The first entry that is not a string discards the whole map; an empty object gives an empty
    // map.
    for (const auto& [name, entry] : value.items()) {
        if (!entry.is_string()) {
            throw PortalRecordError(keyError(key, "an object of strings"));
        }
        map.emplace(name, entry.get<std::string>());
    }
    return map;
}

// Unlike requireStringMap, this takes the map's own value rather than the object around it; key
// only names it in the error text.
std::map<std::string, std::int64_t> requireIntegerMap(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) {
        throw PortalRecordError(keyError(key, "an object of integers"));
    }
    std::map<std::string, std::int64_t> map;
    for (const auto& [name, entry] : value.items()) {
        // A fraction such as 2.0 is refused: the portal sends plain integers.
        const bool fitsSigned =
            entry.is_number_integer() &&
            (!entry.is_number_unsigned() ||
             entry.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        // Unsigned values above the signed maximum are refused, since get would wrap them to
        // negative numbers: 9223372036854775807 passes, 9223372036854775808 does not.
        if (!fitsSigned) {
            throw PortalRecordError(keyError(key, "an object of integers"));
        }
        map.emplace(name, entry.get<std::int64_t>());
    }
    return map;
}

}  // namespace portaljson
