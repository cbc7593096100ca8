#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One research study offered by the portal.
struct ResearchStudy {
    std::string loginUrl;
    std::string uploadUrl;
    std::string displayName;
    std::string newNamePattern;
    std::string newIdPattern;
    bool startSequenceChoice = false;
    // Visit name to visit number; absent when the key is missing or null.
    std::optional<std::map<std::string, std::int64_t>> visits;

    // Throws PortalRecordError unless the object decodes completely.
    static ResearchStudy fromJson(const nlohmann::json& object);
    // All of the array or PortalRecordError.
    static std::vector<ResearchStudy> listFromJson(const nlohmann::json& array);

    bool operator==(const ResearchStudy&) const = default;
};
