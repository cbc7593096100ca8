#pragma once

#include <map>
#include <string>

// The parts of an upload's multipart body (boundary "AaB03xy") by field name, each part's
// value byte for byte.
std::map<std::string, std::string> formFields(const std::string& body);
