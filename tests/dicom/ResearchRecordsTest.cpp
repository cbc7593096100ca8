/*
 * Checks that JSON objects decode into ResearchStudy and ResearchPatient records strictly: a
 * required field that is missing, null or of the wrong type raises PortalRecordError instead of
 * giving a partly filled record. The failure tables start from the valid objects of study() and
 * patient(), and withBadField spoils one key in a copy, so a throw can only come from that key.
 * The list decoders are held to the same rule, since one bad entry fails the whole list.
 */
#include "dicom/PortalRecordError.h"
#include "dicom/ResearchPatient.h"
#include "dicom/ResearchStudy.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

using nlohmann::json;

// Parsed anew on each call, so a test can edit its object without touching another's.
json study() {
    return json::parse(R"({
        "loginUrl": "studies/7/login", "uploadUrl": "studies/7/upload", "displayName": "Knee OA",
        "newNamePattern": "KOA-{site}", "newIdPattern": "{site}-{n}", "startSequenceChoice": true,
        "visits": {"Baseline": 1, "Month 6": 3, "Month 3": 2}
    })");
}

json patient() {
    return json::parse(R"({"db_id": "42", "display_name": "Site A / 0042", "patterns": {"{site}": "A"}})");
}

TEST(ResearchStudy, DecodesEveryFieldAndIgnoresUnknownKeys) {
    json object = study();
    // An unknown key must not fail the record.
    object["colour"] = "blue";
    const auto decoded = ResearchStudy::fromJson(object);
    EXPECT_EQ(decoded.loginUrl, "studies/7/login");
    EXPECT_EQ(decoded.uploadUrl, "studies/7/upload");
    EXPECT_EQ(decoded.displayName, "Knee OA");
    EXPECT_EQ(decoded.newNamePattern, "KOA-{site}");
    EXPECT_EQ(decoded.newIdPattern, "{site}-{n}");
    EXPECT_TRUE(decoded.startSequenceChoice);
    ASSERT_TRUE(decoded.visits.has_value());
    EXPECT_EQ(decoded.visits->size(), 3U);
    EXPECT_EQ(decoded.visits->at("Month 6"), 3);
}

// Absent and empty stay distinct: no key or a null gives an optional without a value, while {}
// gives an optional holding a map of no entries.
TEST(ResearchStudy, VisitsMissingOrNullAreAbsentAndAnEmptyObjectIsAnEmptyMap) {
    json missing = study();
    missing.erase("visits");
    EXPECT_FALSE(ResearchStudy::fromJson(missing).visits.has_value());

    json null = study();
    null["visits"] = nullptr;
    EXPECT_FALSE(ResearchStudy::fromJson(null).visits.has_value());

    json empty = study();
    empty["visits"] = json::object();
    const auto decoded = ResearchStudy::fromJson(empty);
    ASSERT_TRUE(decoded.visits.has_value());
    EXPECT_TRUE(decoded.visits->empty());
}

struct BadField {
    const char* name;
    const char* key;
    json value;  // the value written, unless the key is removed
    bool remove;
};

// The object is taken by value, so the caller's copy stays whole. When remove is set, the case's
// value is not used.
json withBadField(json object, const BadField& bad) {
    if (bad.remove) {
        object.erase(bad.key);
    } else {
        object[bad.key] = bad.value;
    }
    return object;
}

TEST(ResearchStudy, AMissingNullOrMistypedFieldFailsTheRecord) {
    // Types are not coerced: 1 is no boolean, and 2.0 parses as a floating-point number, so it
    // fails although it is whole. 18446744073709551615 is 2^64 - 1, which parses as an unsigned
    // integer but exceeds the signed 64-bit maximum of 9223372036854775807.
    const BadField cases[] = {
        {"startSequenceChoice missing", "startSequenceChoice", nullptr, true},
        {"startSequenceChoice as a string", "startSequenceChoice", "true", false},
        {"startSequenceChoice as a number", "startSequenceChoice", 1, false},
        {"loginUrl missing", "loginUrl", nullptr, true},
        {"displayName null", "displayName", nullptr, false},
        {"uploadUrl as a number", "uploadUrl", 7, false},
        {"newIdPattern as an array", "newIdPattern", json::array({"a"}), false},
        {"visits as an array", "visits", json::array({1}), false},
        {"a visit number as a string", "visits", json::parse(R"({"Baseline": "1"})"), false},
        {"a visit number with a fraction", "visits", json::parse(R"({"Baseline": 2.0})"), false},
        {"a visit number beyond 64 bits", "visits", json::parse(R"({"Baseline": 18446744073709551615})"), false},
    };
    for (const auto& bad : cases) {
        EXPECT_THROW(ResearchStudy::fromJson(withBadField(study(), bad)), PortalRecordError) << bad.name;
    }
    EXPECT_THROW(ResearchStudy::fromJson(json::array()), PortalRecordError);
    EXPECT_THROW(ResearchStudy::fromJson("study"), PortalRecordError);
}

TEST(ResearchStudy, OneFailingStudyFailsTheWholeList) {
    json good = study();
    json bad = study();
    bad["startSequenceChoice"] = "false";
    EXPECT_EQ(ResearchStudy::listFromJson(json::array({good, good})).size(), 2U);
    EXPECT_TRUE(ResearchStudy::listFromJson(json::array()).empty());
    // The good study comes first, so the throw shows that entries already decoded are not returned
    // as a shorter list.
    EXPECT_THROW(ResearchStudy::listFromJson(json::array({good, bad})), PortalRecordError);
    // A single study object is not accepted as a list of one.
    EXPECT_THROW(ResearchStudy::listFromJson(good), PortalRecordError);
}

TEST(ResearchPatient, DecodesEveryFieldKeepingTheUnderscoredKeys) {
    json object = patient();
    // The study's spelling of the key counts as unknown here and must not replace display_name.
    object["displayName"] = "ignored";
    const auto decoded = ResearchPatient::fromJson(object);
    EXPECT_EQ(decoded.db_id, "42");
    EXPECT_EQ(decoded.display_name, "Site A / 0042");
    EXPECT_EQ(decoded.patterns, (std::map<std::string, std::string>{{"{site}", "A"}}));
}

TEST(ResearchPatient, AMissingNullOrMistypedFieldFailsTheRecordAndTheList) {
    // Unlike a study's visits, patterns is required: both its absence and a null fail the record.
    const BadField cases[] = {
        {"patterns missing", "patterns", nullptr, true},
        {"patterns null", "patterns", nullptr, false},
        {"a pattern value as a number", "patterns", json::parse(R"({"{site}": 1})"), false},
        {"db_id as a number", "db_id", 42, false},
        {"display_name missing", "display_name", nullptr, true},
    };
    for (const auto& bad : cases) {
        const json object = withBadField(patient(), bad);
        EXPECT_THROW(ResearchPatient::fromJson(object), PortalRecordError) << bad.name;
        EXPECT_THROW(ResearchPatient::listFromJson(json::array({patient(), object})), PortalRecordError) << bad.name;
    }
}

}  // namespace
