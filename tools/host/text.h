// Text conversions. Inside the host every string is UTF-8; the plug-in's texts are code page 932
// bytes and the Win32 calls take UTF-16.
#pragma once

#include <string>

std::string Cp932ToUtf8(const char* text);  // null gives ""
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
