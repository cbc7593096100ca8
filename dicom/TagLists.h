#pragma once

#include "dicom/VRCode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

// A (group, element) pair of a tag list.
struct TagPair {
    std::uint16_t group;
    std::uint16_t element;

    bool operator==(const TagPair&) const = default;
};

// The constant tag lists that steer what the reader and the file rewrite do with particular
// elements. Every use is a membership test.
class TagLists {
public:
    // Removed from every rewritten file.
    static constexpr std::array<TagPair, 25> identifyingTags{{
        {0x0010, 0x0050},  // Patient's Insurance Plan Code Sequence
        {0x0010, 0x1000},  // Other Patient IDs
        {0x0010, 0x1001},  // Other Patient Names
        {0x0010, 0x1002},  // Other Patient IDs Sequence
        {0x0010, 0x1005},  // Patient's Birth Name
        {0x0010, 0x1040},  // Patient's Address
        {0x0010, 0x1050},  // Insurance Plan Identification
        {0x0010, 0x1060},  // Patient's Mother's Birth Name
        {0x0010, 0x1080},  // Military Rank
        {0x0010, 0x1081},  // Branch of Service
        {0x0010, 0x1090},  // Medical Record Locator
        {0x0010, 0x1100},  // Referenced Patient Photo Sequence
        {0x0010, 0x2000},  // Medical Alerts
        {0x0010, 0x2110},  // Allergies
        {0x0010, 0x2150},  // Country of Residence
        {0x0010, 0x2152},  // Region of Residence
        {0x0010, 0x2154},  // Patient's Telephone Numbers
        {0x0010, 0x2155},  // Patient's Telecom Information
        {0x0010, 0x2180},  // Occupation
        {0x0010, 0x21B0},  // Additional Patient History
        {0x0010, 0x21D0},  // Last Menstrual Date
        {0x0010, 0x21F0},  // Patient's Religious Preference
        {0x0010, 0x4000},  // Patient Comments
        {0x0400, 0x0550},  // Modified Attributes Sequence
        {0x0400, 0x0561},  // Original Attributes Sequence
    }};

    // Removed when the user chose to remove physician and institution data.
    static constexpr std::array<TagPair, 33> physicianTags{{
        {0x0008, 0x0080},  // Institution Name
        {0x0008, 0x0081},  // Institution Address
        {0x0008, 0x0082},  // Institution Code Sequence
        {0x0008, 0x0090},  // Referring Physician's Name
        {0x0008, 0x0092},  // Referring Physician's Address
        {0x0008, 0x0094},  // Referring Physician's Telephone Numbers
        {0x0008, 0x0096},  // Referring Physician Identification Sequence
        {0x0008, 0x009C},  // Consulting Physician's Name
        {0x0008, 0x009D},  // Consulting Physician Identification Sequence
        {0x0008, 0x1040},  // Institutional Department Name
        {0x0008, 0x1048},  // Physician(s) of Record
        {0x0008, 0x1049},  // Physician(s) of Record Identification Sequence
        {0x0008, 0x1050},  // Performing Physician's Name
        {0x0008, 0x1052},  // Performing Physician Identification Sequence
        {0x0008, 0x1060},  // Name of Physician(s) Reading Study
        {0x0008, 0x1062},  // Physician(s) Reading Study Identification Sequence
        {0x0008, 0x1070},  // Operators' Name
        {0x0008, 0x1072},  // Operator Identification Sequence
        {0x0032, 0x1031},  // Requesting Physician Identification Sequence
        {0x0032, 0x1032},  // Requesting Physician
        {0x0040, 0x0006},  // Scheduled Performing Physician's Name
        {0x0040, 0x000B},  // Scheduled Performing Physician Identification Sequence
        {0x4008, 0x0108},  // Interpretation Transcription Date
        {0x4008, 0x0109},  // Interpretation Transcription Time
        {0x4008, 0x010A},  // Interpretation Transcriber
        {0x4008, 0x010B},  // Interpretation Text
        {0x4008, 0x010C},  // Interpretation Author
        {0x4008, 0x0111},  // Interpretation Approver Sequence
        {0x4008, 0x0112},  // Interpretation Approval Date
        {0x4008, 0x0113},  // Interpretation Approval Time
        {0x4008, 0x0114},  // Physician Approving Interpretation
        {0x4008, 0x0115},  // Interpretation Diagnosis Description
        {0x4008, 0x0117},  // Interpretation Diagnosis Code Sequence
    }};

    // Removed when the user chose to remove patient demographics.
    static constexpr std::array<TagPair, 4> patientDemogTags{{
        {0x0010, 0x0040},  // Patient's Sex
        {0x0010, 0x2160},  // Ethnic Group
        {0x0010, 0x21A0},  // Smoking Status
        {0x0010, 0x21C0},  // Pregnancy Status
    }};

    // Every filed file carries these; the reader inserts an empty record for a missing one.
    static constexpr std::array<TagPair, 2> requiredPatientTags{{
        {0x0010, 0x0010},  // Patient's Name
        {0x0010, 0x0020},  // Patient ID
    }};

    static constexpr bool contains(std::span<const TagPair> list, std::uint16_t group, std::uint16_t element) {
        return std::find(list.begin(), list.end(), TagPair{group, element}) != list.end();
    }
};

// VRs with 2 reserved bytes and a 4-byte length in explicit-VR encoding (PS3.5 section 7.1.2);
// every other VR, and a code that names no VR, has a 2-byte length. The reader and the file
// rewrite share this one list so that they agree on every element's header.
inline constexpr std::array<std::uint16_t, 13> longLengthVRs{
    vrCodeOf("SQ"), vrCodeOf("UN"), vrCodeOf("OB"), vrCodeOf("OW"), vrCodeOf("OF"), vrCodeOf("UT"), vrCodeOf("OD"),
    vrCodeOf("OL"), vrCodeOf("OV"), vrCodeOf("SV"), vrCodeOf("UC"), vrCodeOf("UR"), vrCodeOf("UV"),
};

constexpr bool isLongLengthVR(std::uint16_t code) {
    return std::find(longLengthVRs.begin(), longLengthVRs.end(), code) != longLengthVRs.end();
}
