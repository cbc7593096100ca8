#pragma once

#include "anonymizer/PortalForm.h"
#include "anonymizer/PortalHttp.h"
#include "anonymizer/PortalSettings.h"
#include "anonymizer/UploadRequest.h"
#include "dicom/Data.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class LoginProposalFields;
class Step6Controller;

// The portal client: version check, research-study list, login and the upload
// of one rewritten file, each one synchronous request on the calling thread.
// Also holds the per-file state of an anonymization run.
class communications {
public:
    // The build's portal, the process's Data.
    communications();
    communications(Data& data, PortalSettings settings);
    virtual ~communications();

    communications(const communications&) = delete;
    communications& operator=(const communications&) = delete;

    const std::string boundary{PortalForm::boundary};
    Step6Controller* const wiz;
    std::string anonName;
    std::string anonID;
    std::uint32_t anonIDLen = 0;
    std::uint32_t anonNameLen = 0;
    std::string anonDOB;
    std::string patientID;

    // False only when the portal names a newer major.minor than ours.
    bool checkVersion();

    // Replaces Data's research studies and sorted visits when the reply
    // decodes; leaves them as they were otherwise. Always true.
    bool getResearchStudies();

    // Sends the credentials; true when the portal accepted them and its reply
    // was stored (in Data, or in `fields` for second opinion and research).
    // Every failure has shown its alert before false returns. `password` is the
    // case number for a second opinion.
    bool login(const std::string& username, const std::string& password, LoginProposalFields& fields);

    // The pass's request without a body; absent when the upload URL is refused
    // (no study at Data.researchStudy, or a URL that would leave the portal).
    std::optional<UploadRequest> makeUploadRequest() const;

    // The upload form's text values from Data for one patient. `newID` is the
    // patient's new ID as formed, without the blank that pads it to even length.
    UploadFormValues uploadFormValues(std::string_view newID) const;
    std::string uploadFormPrefix(std::string_view newID) const;

    // Body := prefix, the file's bytes unchanged, closing text.
    static void setUploadBody(UploadRequest& request, std::string_view formPrefix,
                              std::span<const std::uint8_t> fileBytes);

    // Sends one file; the reply's body is never read.
    UploadOutcome upload(const UploadRequest& request) const;

    // The version rule: only major and minor count, compared as numbers.
    static bool isCurrentVersion(std::string_view localVersion, std::string_view reply);

    // Per study, [visit name, visit number] by ascending number.
    static SortedVisits sortVisits(const std::vector<ResearchStudy>& studies);

private:
    std::optional<std::string> loginURL() const;
    std::optional<ResearchStudy> chosenStudy() const;
    bool acceptLoginReply(const std::string& reply, LoginProposalFields& fields);

    Data& data_;
    PortalSettings settings_;
    PortalHttp http_;
};
