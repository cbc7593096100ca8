#pragma once

#include <string>
#include <string_view>

// Build-time settings by key: "ORVANE_DICOM_HTTP_PROTOCOL", "ORVANE_DICOM_URL",
// "ORVANE_WEBSITE_HOST" (the maker's public web site), "CFBundleShortVersionString".
// An unknown key gives "".
std::string bundleString(std::string_view key);
