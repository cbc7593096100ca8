#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

// One patient of a research study, as the portal's login reply lists them.
struct ResearchPatient {
    std::string db_id;
    std::string display_name;
    // Template key to replacement, applied to the study's name and ID patterns.
    std::map<std::string, std::string> patterns;

    // Throws PortalRecordError unless the object decodes completely.
    static ResearchPatient fromJson(const nlohmann::json& object);
    // All of the array or PortalRecordError.
    static std::vector<ResearchPatient> listFromJson(const nlohmann::json& array);

    bool operator==(const ResearchPatient&) const = default;
};
