#pragma once

#include <string>

// The fields of the patient and new-identity page that a second-opinion or
// research login fills with the portal's proposal. Called on the main thread.
class LoginProposalFields {
public:
    virtual ~LoginProposalFields() = default;
    virtual void setNewPatientName(const std::string& text) = 0;
    virtual void setNewPatientID(const std::string& text) = 0;
    virtual void setRepeatField(const std::string& text) = 0;
};
