#include "boundaries/frei0r/param_text.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace {

// Chunks never cross a page, so each is readable as a whole or not at all.
constexpr size_t CHUNK_BYTES = CheckedReader::MAX_BYTES;

// Below the first page nothing is mapped; at and above 2^56 no x86-64 process can map anything
// (user space ends at 2^47, or 2^56 with five-level page tables).
constexpr uintptr_t LOWEST_ADDRESS = 4096;
constexpr uintptr_t ADDRESS_LIMIT = uintptr_t{1} << 56;

bool Blank(const std::string& text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos; }

// Whether a text could have been typed: no control byte but white space, and valid UTF-8 (bytes
// left over from a freed allocation, addresses among them, almost never are).
bool Typeable(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && !strchr("\t\n\r\f\v", c)) || c == 0x7f) return false;
            ++i;
            continue;
        }
        const size_t length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (length == 0 || c >= 0xf5 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
        i += length;
    }
    return true;
}

size_t ToPageEnd(const void* p) {
    const size_t page = CheckedReader::PageBytes();
    return page - reinterpret_cast<uintptr_t>(p) % page;
}

}  // namespace

// A text is read to the end of its page, past the NUL and so past the end of its object: that is
// how its end is found without a fault.
bool ParamTextReader::Copy(const void* from, void* to, size_t bytes) {
    const char* src = static_cast<const char*>(from);
    char* dst = static_cast<char*>(to);
    while (bytes > 0) {
        const size_t n = std::min({bytes, ToPageEnd(src), CHUNK_BYTES});
        if (!reader_.Read(src, dst, n)) return false;
        src += n, dst += n, bytes -= n;
    }
    return true;
}

bool ParamTextReader::CopyText(const char* from, std::string& text) {
    text.clear();
    char chunk[CHUNK_BYTES];
    while (text.size() < MAX_TEXT_BYTES) {
        const size_t n = std::min({ToPageEnd(from), CHUNK_BYTES, MAX_TEXT_BYTES - text.size()});
        if (!Copy(from, chunk, n)) return false;
        if (const void* end = memchr(chunk, '\0', n)) {
            text.append(chunk, size_t(static_cast<const char*>(end) - chunk));
            return true;
        }
        text.append(chunk, n);
        from += n;
    }
    return false;
}

bool ParamTextReader::Read(const void* param, int index, const std::string& in_force,
                           bool (*accepts)(int, const char*), std::string& text) {
    if (!reader_.usable()) {
        // No way to read through the system (the process is out of descriptors): frei0r's form,
        // as the interface defines it.
        const char* p = *static_cast<const char* const*>(param);
        if (!p) return false;
        text = p;
        return true;
    }
    uintptr_t word = 0;
    std::string pointed_text;
    bool pointed = false;
    if (Copy(param, &word, sizeof word)) {
        if (word == 0) return false;
        pointed = word >= LOWEST_ADDRESS && word < ADDRESS_LIMIT &&
                  CopyText(reinterpret_cast<const char*>(word), pointed_text);
    }
    auto taken = [&](const std::string& t) { return !Blank(t) && (t == in_force || accepts(index, t.c_str())); };
    if (pointed && taken(pointed_text)) {
        text.swap(pointed_text);
        return true;
    }
    std::string itself;
    if (!CopyText(static_cast<const char*>(param), itself)) {
        if (!pointed) return false;
        text.swap(pointed_text);
        return true;
    }
    // An empty text handed itself is a NUL before leftover bytes, which may spell the address of
    // more leftovers: the links and sizes of a heap's free blocks, each shorter than a word up to
    // its first zero byte. Such a text, if no one could have typed it, is not the host's.
    const bool leftovers = Blank(itself) && pointed_text.size() < sizeof word && !Typeable(pointed_text);
    text.swap(pointed && !taken(itself) && !leftovers ? pointed_text : itself);
    return true;
}
