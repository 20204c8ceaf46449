#include "tests/pe_image.h"

#include <stdio.h>

#include <stdexcept>

namespace {

constexpr uint32_t IMAGE_FILE_HEADER_SIZE = 20;
constexpr uint32_t IMPORT_DESCRIPTOR_SIZE = 20;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t DIRECTORY_EXPORT = 0;
constexpr uint32_t DIRECTORY_IMPORT = 1;
constexpr uint32_t DIRECTORY_DELAY_IMPORT = 13;
// Offsets inside the PE32 optional header.
constexpr uint32_t OPTIONAL_SIZE_OF_IMAGE = 56;
constexpr uint32_t OPTIONAL_DIRECTORY_COUNT = 92;
constexpr uint32_t OPTIONAL_DIRECTORIES = 96;

[[noreturn]] void Fail(const std::string& why) { throw std::runtime_error("not a valid PE file: " + why); }

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    uint32_t U16(uint64_t offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
    uint32_t U32(uint64_t offset) const { return U16(offset) | U16(offset + 2) << 16; }

    std::string String(uint64_t offset) const {
        std::string s;
        for (;; ++offset) {
            const char c = static_cast<char>(Byte(offset));
            if (c == '\0') return s;
            s += c;
        }
    }

    struct Section {
        uint32_t address, virtual_size, raw_size, raw_offset;
    };
    std::vector<Section> sections;

    // The file offset of an RVA, through the section that maps it.
    uint64_t Offset(uint32_t rva) const {
        for (const Section& s : sections) {
            const uint32_t span = s.virtual_size > s.raw_size ? s.virtual_size : s.raw_size;
            if (rva >= s.address && rva - s.address < span) {
                if (rva - s.address >= s.raw_size) Fail("RVA in a section's uninitialised tail");
                return uint64_t(s.raw_offset) + (rva - s.address);
            }
        }
        Fail("RVA outside every section");
    }

private:
    uint32_t Byte(uint64_t offset) const {
        if (offset >= bytes_.size()) Fail("read past the end of the file");
        return bytes_[offset];
    }
    const std::vector<uint8_t>& bytes_;
};

}  // namespace

PeImage ParsePeImage(const std::vector<uint8_t>& bytes) {
    Reader r(bytes);
    PeImage image;
    if (r.U16(0) != 0x5a4d) Fail("no MZ signature");
    const uint32_t pe = r.U32(0x3c);
    if (r.U32(pe) != 0x00004550) Fail("no PE signature");
    const uint64_t header = uint64_t(pe) + 4;
    image.machine = static_cast<uint16_t>(r.U16(header));
    const uint32_t section_count = r.U16(header + 2);
    const uint32_t optional_size = r.U16(header + 16);
    image.characteristics = static_cast<uint16_t>(r.U16(header + 18));

    const uint64_t optional = header + IMAGE_FILE_HEADER_SIZE;
    image.optional_magic = static_cast<uint16_t>(r.U16(optional));
    if (image.optional_magic != 0x10b) Fail("not a PE32 optional header");
    if (optional_size < OPTIONAL_DIRECTORIES) Fail("optional header too short");
    image.size_of_image = r.U32(optional + OPTIONAL_SIZE_OF_IMAGE);
    const uint32_t directory_count = r.U32(optional + OPTIONAL_DIRECTORY_COUNT);
    if (OPTIONAL_DIRECTORIES + uint64_t(directory_count) * 8 > optional_size) Fail("data directories overrun the optional header");
    auto directory = [&](uint32_t index, uint32_t* size) {
        *size = index < directory_count ? r.U32(optional + OPTIONAL_DIRECTORIES + index * 8 + 4) : 0;
        return index < directory_count ? r.U32(optional + OPTIONAL_DIRECTORIES + index * 8) : 0;
    };

    const uint64_t section_table = optional + optional_size;
    for (uint32_t i = 0; i < section_count; ++i) {
        const uint64_t s = section_table + uint64_t(i) * SECTION_HEADER_SIZE;
        r.sections.push_back({r.U32(s + 12), r.U32(s + 8), r.U32(s + 16), r.U32(s + 20)});
    }

    uint32_t export_size = 0;
    if (const uint32_t exports = directory(DIRECTORY_EXPORT, &export_size); exports != 0) {
        const uint64_t e = r.Offset(exports);
        image.export_module_name = r.String(r.Offset(r.U32(e + 12)));
        image.ordinal_base = r.U32(e + 16);
        const uint32_t function_count = r.U32(e + 20);
        const uint32_t name_count = r.U32(e + 24);
        const uint64_t functions = r.Offset(r.U32(e + 28));
        for (uint32_t i = 0; i < function_count; ++i) image.export_functions.push_back(r.U32(functions + uint64_t(i) * 4));
        if (name_count == 0) return image;
        const uint64_t names = r.Offset(r.U32(e + 32));
        const uint64_t ordinals = r.Offset(r.U32(e + 36));
        for (uint32_t i = 0; i < name_count; ++i) {
            const uint32_t index = r.U16(ordinals + uint64_t(i) * 2);
            if (index >= function_count) Fail("export name with an ordinal beyond the address table");
            image.export_names.push_back({r.String(r.Offset(r.U32(names + uint64_t(i) * 4))), index + image.ordinal_base});
        }
    }

    uint32_t import_size = 0;
    if (const uint32_t imports = directory(DIRECTORY_IMPORT, &import_size); imports != 0) {
        for (uint64_t d = r.Offset(imports);; d += IMPORT_DESCRIPTOR_SIZE) {
            const uint32_t name = r.U32(d + 12);
            if (name == 0 && r.U32(d) == 0 && r.U32(d + 16) == 0) break;  // the all-zero terminator
            image.imported_dlls.push_back(r.String(r.Offset(name)));
        }
    }
    directory(DIRECTORY_DELAY_IMPORT, &image.delay_import_size);
    return image;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    fclose(f);
    return bytes;
}
