/*
 * Turns the portal's study objects into records, reading the required fields first and the
 * optional visits map last, so an error in any of them leaves no partial study.
 */
#include "dicom/ResearchStudy.h"

#include "dicom/PortalJson.h"

ResearchStudy ResearchStudy::fromJson(const nlohmann::json& object) {
    using namespace portaljson;
    requireObject(object, "a research study");
    ResearchStudy study;
    study.loginUrl = requireString(object, "loginUrl");
    study.uploadUrl = requireString(object, "uploadUrl");
    study.displayName = requireString(object, "displayName");
    study.newNamePattern = requireString(object, "newNamePattern");
    study.newIdPattern = requireString(object, "newIdPattern");
    study.startSequenceChoice = requireBool(object, "startSequenceChoice");
    const auto visits = object.find("visits");
    // The end test comes first because an end iterator must not be dereferenced; visits then stays
    // nullopt.
    if (visits != object.end() && !visits->is_null()) {
        study.visits = requireIntegerMap(*visits, "visits");
    }
    return study;
}

std::vector<ResearchStudy> ResearchStudy::listFromJson(const nlohmann::json& array) {
    return portaljson::decodeArray<ResearchStudy>(array);
}
