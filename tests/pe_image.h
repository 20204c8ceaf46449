// A small reader for the parts of a PE file that the loader and the host depend on: the file
// header, the export directory and the names of the imported DLLs. It reads the file's bytes
// itself, so that what is checked is what ships, not what a loader makes of it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct PeExportName {
    std::string name;
    uint32_t ordinal;  // biased by the ordinal base, as a caller of GetProcAddress sees it
    bool operator==(const PeExportName&) const = default;
};

struct PeImage {
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optional_magic = 0;
    uint32_t size_of_image = 0;
    std::string export_module_name;
    uint32_t ordinal_base = 0;
    std::vector<uint32_t> export_functions;  // the export address table: one RVA per ordinal
    std::vector<PeExportName> export_names;  // in the file's order
    std::vector<std::string> imported_dlls;
    uint32_t delay_import_size = 0;          // a second road to other DLLs, which must stay empty
};

// Throws std::runtime_error with the reason when the bytes are not a well-formed PE file; every
// read is bounds-checked, so a damaged file cannot make the reader fault.
PeImage ParsePeImage(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
