// The text of a string parameter, read from what the host handed f0r_set_param_value without ever
// touching memory that cannot be read.
//
// frei0r passes a pointer to the text's pointer. GStreamer 1.22's wrapper does so when it builds an
// instance, but when a property changes on an element that is already running (Pitivi's text
// fields, any application setting a property while playing) it passes the text itself. Taken as a
// pointer, the first bytes of the text would be followed into arbitrary memory. So every read goes
// through the system (CheckedReader), which answers where a direct read would be a fault in the
// host, and the two forms are told apart thus:
// - The pointer-sized word at `param` is null: frei0r's form without a value.
// - It is the address of a readable text that is not blank and that the parameter accepts:
//   frei0r's form.
// - Otherwise the text at `param` itself, where it is not blank and the parameter accepts it. A
//   text of seven bytes or more never reads as an address; a shorter one is followed by whatever
//   its allocation held before, which may read as the address of a readable text.
// - Otherwise frei0r's form where its text was readable (a blank value, or a bad one to be refused
//   as any bad value is), else the text itself; but an empty text handed itself (a field whose
//   selected text is typed over is emptied first) wins over frei0r's form whose text is shorter
//   than a word and could not have been typed (a control byte, or not UTF-8): those are leftover
//   bytes, often themselves an address.
// Blank texts (no preset, the automatic divisor, every processor) come last because memory that
// leftover bytes point into is often zeros, which read as an empty text. A correct host's blank or
// bad value is taken for the other form only where the bytes of its address spell a value the
// parameter accepts, which needs a zero among its second to fifth bytes right after digits; and a
// blank text handed itself, by GStreamer, is mistaken only where its leftover bytes are the address
// of a text that could have been typed.
#pragma once

#include <stddef.h>

#include <string>

#include "shared/system.h"

class ParamTextReader {
public:
    ParamTextReader() = default;
    ParamTextReader(const ParamTextReader&) = delete;
    ParamTextReader& operator=(const ParamTextReader&) = delete;

    // The text `param` stands for, into `text`; false for a null pointer in frei0r's form (no
    // value) and for nothing readable. `accepts` says whether parameter `index` takes a text;
    // `in_force`, the text it holds now, is taken as accepted without asking (MLT sets every
    // parameter before every frame). Not for concurrent use: one reader per instance, whose calls
    // the instance's lock keeps apart.
    bool Read(const void* param, int index, const std::string& in_force, bool (*accepts)(int index, const char* text),
              std::string& text);

    // Texts longer than this are not read (no value of any parameter comes near it).
    static constexpr size_t MAX_TEXT_BYTES = size_t{1} << 16;

private:
    bool Copy(const void* from, void* to, size_t bytes);
    bool CopyText(const char* from, std::string& text);

    CheckedReader reader_;
};
