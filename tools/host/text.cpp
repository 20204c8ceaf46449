/*
 * Converts strings between code pages with UTF-16 as the middle step, so code page 932 text
 * reaches UTF-8 by way of a wide string.
 */
#include "tools/host/text.h"

#include <windows.h>

namespace {

std::wstring ToWide(unsigned code_page, const char* text, int length) {
    // This first call only measures. The length is explicit, so n counts no terminator; empty or
    // failed input gives 0 and an empty string.
    const int n = MultiByteToWideChar(code_page, 0, text, length, nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(code_page, 0, text, length, wide.data(), n);
    return wide;
}

}  // namespace

std::string Cp932ToUtf8(const char* text) {
    if (!text) return std::string();
    return WideToUtf8(ToWide(932, text, int(strlen(text))));
}

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text.data(), int(text.size())); }

std::string WideToUtf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}
