#pragma once

#include "dicom/PortalRecordError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Strict readers of the portal's JSON: a key must be present with exactly the
// JSON type of its field (no null, no conversions), or decoding fails.
namespace portaljson {

const nlohmann::json& requireObject(const nlohmann::json& value, const char* record);
const nlohmann::json& requireKey(const nlohmann::json& object, const char* key);
std::string requireString(const nlohmann::json& object, const char* key);
bool requireBool(const nlohmann::json& object, const char* key);
std::map<std::string, std::string> requireStringMap(const nlohmann::json& object, const char* key);
std::map<std::string, std::int64_t> requireIntegerMap(const nlohmann::json& value, const char* key);

// Decodes every element of an array with Record::fromJson. One element that
// fails fails the whole array, so a caller never sees a partial list.
template <typename Record>
std::vector<Record> decodeArray(const nlohmann::json& array) {
    if (!array.is_array()) {
        throw PortalRecordError("expected a JSON array of records");
    }
    std::vector<Record> records;
    records.reserve(array.size());
    for (std::size_t i = 0; i < array.size(); ++i) {
        try {
            records.push_back(Record::fromJson(array[i]));
        } catch (const PortalRecordError& error) {
            throw PortalRecordError("record " + std::to_string(i) + ": " + error.what());
        }
    }
    return records;
}

}  // namespace portaljson
