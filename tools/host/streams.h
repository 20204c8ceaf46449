// Byte streams for the commands: a file or standard input to read, a file or standard output to
// write. Standard streams are used through their handles, so no text-mode translation ever
// touches the bytes. A file is written under a temporary name and renamed only when complete, so
// a failed command leaves no half-written output.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

inline const char STANDARD_STREAM[] = "-";

class InputStream {
public:
    explicit InputStream(const std::string& path);  // "-": standard input
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    const std::string& name() const { return name_; }
    // Up to `size` bytes; fewer only at the end of the stream.
    size_t Read(void* data, size_t size);
    // The next line without its '\n'. False at the end of the stream before any byte; a line
    // longer than `limit` or cut off by the end is a HostError naming `what`.
    bool ReadLine(std::string& line, size_t limit, const char* what);
    // The rest of the stream; more than `limit` bytes is a HostError.
    std::vector<uint8_t> ReadAll(size_t limit);
    // The next `size` bytes without consuming them (fewer at the end).
    std::string Peek(size_t size);

private:
    bool Fill();

    std::string name_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool owned_ = false;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0, end_ = 0;
    bool at_end_ = false;
};

class OutputStream {
public:
    explicit OutputStream(const std::string& path);  // "-": standard output
    ~OutputStream();                                 // removes the temporary file unless committed
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    bool is_standard() const { return owned_ == false; }
    void Write(const void* data, size_t size);
    void Flush();
    // Everything is written: flushes and, for a file, gives it its name.
    void Commit();

private:
    std::string path_, temporary_, name_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    bool owned_ = false;
    std::vector<uint8_t> buffer_;
};

// The whole of a small file (fonts); a HostError naming `path` when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t limit);
bool FileExists(const std::string& path);
// Whether `path` ends in `extension` (".png"), in any case.
bool HasExtension(const std::string& path, const char* extension);
