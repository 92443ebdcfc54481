// Real documents of every carved type for the carver's suites, made once per suite by
// make_documents.py with tools other than ours (Python's zipfile, qpdf, cjpeg, gsf).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#ifndef DOCSALVE_CARVE_DOCUMENTS
#include "tests/support/subprocess.h"
#endif
#include "tests/support/temp_dir.h"
#include "undelete/carve/structure_checks.h"

namespace testsupport {

struct CarveDocument {
    const char* file;
    CarveType type;
};

inline constexpr CarveDocument kCarveDocuments[] = {
    {"report.docx", CarveType::Zip},      {"comment.zip", CarveType::Zip},
    {"streamed.xlsx", CarveType::Zip},    {"table.pdf", CarveType::Pdf},
    {"stream.pdf", CarveType::Pdf},       {"photo.jpg", CarveType::Jpeg},
    {"progressive.jpg", CarveType::Jpeg}, {"restart.jpg", CarveType::Jpeg},
    {"chart.png", CarveType::Png},        {"memo.doc", CarveType::Cfb},
    {"large.xls", CarveType::Cfb},
};

#ifdef DOCSALVE_CARVE_DOCUMENTS
// The folder of documents, made by the build: the tools that make them are Linux programs,
// which a Windows test program cannot start.
inline const std::string& CarveDocumentFolder() {
    static const std::string folder = DOCSALVE_CARVE_DOCUMENTS;
    return folder;
}
#else
// The folder of documents, made at the first call; empty when a tool is missing. A folder made
// beforehand may be named by DOCSALVE_CARVE_DOCUMENTS_DIR instead: the tools do not make the
// same bytes twice, and a run that records scenes for the Windows suite must use the
// documents that suite reads.
inline const std::string& CarveDocumentFolder() {
    if (const char* made = std::getenv("DOCSALVE_CARVE_DOCUMENTS_DIR");
        made != nullptr && *made != '\0') {
        static const std::string folder = made;
        return folder;
    }
    static TempDir dir;
    static const bool made =
        RunProgram("/usr/bin/python3",
                   {std::string(DOCSALVE_SOURCE_DIR) + "/tests/undelete/carve/make_documents.py",
                    dir.Path()},
                   dir / "make.log", true) == 0;
    static const std::string none;
    return made ? dir.Path() : none;
}
#endif

inline std::vector<std::uint8_t> CarveDocumentBytes(const char* file) {
    return ReadFile(CarveDocumentFolder() + "/" + file);
}

} // namespace testsupport
