#include "dicom/TransferSyntax.h"

namespace {

constexpr std::string_view implicitRoot = "1.2.840.10008.1.2";
constexpr std::string_view bigEndianRoot = "1.2.840.10008.1.2.2";
constexpr std::string_view jpegRoot = "1.2.840.10008.1.2.4";

std::string_view withoutPad(std::string_view uid) {
    while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) {
        uid.remove_suffix(1);
    }
    return uid;
}

}  // namespace

TransferSyntax TransferSyntax::fromUID(std::string_view uid) {
    TransferSyntax syntax;
    // The implicit VR UID is 17 characters, padded to 18: any longer UID of that root names
    // another syntax.
    syntax.implicitVR_ = uid.starts_with(implicitRoot) && uid.size() <= implicitRoot.size() + 1;
    syntax.bigEndian_ = uid.starts_with(bigEndianRoot);
    // Every JPEG process (baseline to lossless, JPEG-LS, JPEG 2000) stores its pixel data in
    // fragments.
    syntax.encapsulated_ = uid.starts_with(jpegRoot);
    const std::string_view trimmed = withoutPad(uid);
    syntax.jpegLossless_ = trimmed == "1.2.840.10008.1.2.4.57" || trimmed == "1.2.840.10008.1.2.4.70";
    return syntax;
}

TransferSyntax TransferSyntax::implicitLittleEndian() {
    TransferSyntax syntax;
    syntax.implicitVR_ = true;
    return syntax;
}
