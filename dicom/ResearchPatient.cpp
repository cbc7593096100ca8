/*
 * Builds patients from parsed JSON: the value's type is checked before its fields are read, and a
 * record is returned only once all three have been taken.
 */
#include "dicom/ResearchPatient.h"

#include "dicom/PortalJson.h"

ResearchPatient ResearchPatient::fromJson(const nlohmann::json& object) {
    using namespace portaljson;
    requireObject(object, "a research patient");
    ResearchPatient patient;
    patient.db_id = requireString(object, "db_id");
    patient.display_name = requireString(object, "display_name");
    patient.patterns = requireStringMap(object, "patterns");
    return patient;
}

std::vector<ResearchPatient> ResearchPatient::listFromJson(const nlohmann::json& array) {
    return portaljson::decodeArray<ResearchPatient>(array);
}
