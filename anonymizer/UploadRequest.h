#pragma once

#include <string>

// One pass's upload request: built once, then only the body changes per file.
struct UploadRequest {
    std::string url;
    std::string contentType;
    std::string body;
};

// accepted: HTTP 200. refused: any other status; the file is kept for a retry.
// failed: no reply at all; the run stops.
enum class UploadOutcome { accepted, refused, failed };
