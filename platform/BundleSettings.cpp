/*
 * Maps setting keys to values fixed at compile time through macros; keys are compared exactly,
 * including case, and the first match returns.
 */
#include "platform/BundleSettings.h"

std::string bundleString(std::string_view key) {
    if (key == "ORVANE_DICOM_HTTP_PROTOCOL") {
        return ORVANE_DICOM_HTTP_PROTOCOL_VALUE;
    }
    if (key == "ORVANE_DICOM_URL") {
        return ORVANE_DICOM_URL_VALUE;
    }
    if (key == "ORVANE_WEBSITE_HOST") {
        return ORVANE_WEBSITE_HOST_VALUE;
    }
    if (key == "CFBundleShortVersionString") {
        return CFBUNDLE_SHORT_VERSION_VALUE;
    }
    return {};
}
