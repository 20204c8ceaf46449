/*
 * Buffers reads and writes over Windows handles. On input, Fill alone reads the handle; the other
 * readers take the unread bytes between begin_ and end_ and call it when they run short, so they
 * can be mixed on one stream. On output, Write gathers bytes, Flush sends them to the handle and
 * Commit completes the output; destruction without it discards buffered bytes and any temporary
 * file. System failures become a HostError with a short reason.
 */
#include "tools/host/streams.h"

#include <string.h>

#include <algorithm>
#include <cctype>

#include "shared/host_error.h"
#include "tools/host/text.h"

namespace {

const size_t BUFFER_BYTES = size_t(1) << 20;

std::string Reason(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "disk full";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return "the reader has gone";
    default: return "system error " + std::to_string(error);
    }
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE OpenForReading(const std::string& path) {
    // Checked first because CreateFileW refuses a directory as access denied, which would read as
    // a permission problem.
    if (IsDirectory(path)) throw HostError(path + ": is a directory");
    HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw HostError(path + ": " + Reason(GetLastError()));
    return h;
}

}  // namespace

InputStream::InputStream(const std::string& path) : buffer_(BUFFER_BYTES) {
    if (path == STANDARD_STREAM) {
        name_ = "standard input";
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
    } else {
        name_ = path;
        handle_ = OpenForReading(path);
        owned_ = true;
    }
}

InputStream::~InputStream() {
    if (owned_) CloseHandle(handle_);
}

// Adds at least one byte after the unread ones, or returns false once the stream has ended. It may
// move or reallocate the buffer's contents, so pointers into buffer_ do not survive the call.
bool InputStream::Fill() {
    if (at_end_) return false;
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == buffer_.size()) {
        // Keep what is unread; the buffer only grows for a Peek wider than itself.
        std::copy(buffer_.begin() + ptrdiff_t(begin_), buffer_.begin() + ptrdiff_t(end_), buffer_.begin());
        end_ -= begin_;
        begin_ = 0;
        if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    }
    DWORD got = 0;
    // A missing standard input handle counts as an empty stream, not as an error.
    if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE ||
        !ReadFile(handle_, buffer_.data() + end_, DWORD(buffer_.size() - end_), &got, nullptr)) {
        const DWORD error = GetLastError();
        // A pipe whose writer has finished reports a broken pipe: that is its end.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE && error != ERROR_BROKEN_PIPE &&
            error != ERROR_HANDLE_EOF)
            throw HostError("cannot read " + name_ + ": " + Reason(error));
        got = 0;
    }
    if (got == 0) {
        // Remembered so that later calls return at once instead of reading the handle again, which
        // could wait on a console.
        at_end_ = true;
        return false;
    }
    end_ += got;
    return true;
}

size_t InputStream::Read(void* data, size_t size) {
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        if (begin_ == end_ && !Fill()) break;
        const size_t n = std::min(size - done, end_ - begin_);
        memcpy(out + done, buffer_.data() + begin_, n);
        begin_ += n;
        done += n;
    }
    return done;
}

std::string InputStream::Peek(size_t size) {
    while (end_ - begin_ < size && Fill()) {
    }
    return std::string(reinterpret_cast<const char*>(buffer_.data() + begin_), std::min(size, end_ - begin_));
}

// A line may span several fills, so its pieces collect in line. An empty line returns true with
// line empty; a carriage return before the break is kept.
bool InputStream::ReadLine(std::string& line, size_t limit, const char* what) {
    line.clear();
    for (;;) {
        if (begin_ == end_ && !Fill()) {
            if (line.empty()) return false;
            throw HostError(name_ + ": " + what + " ends without a line break");
        }
        const uint8_t* start = buffer_.data() + begin_;
        const uint8_t* newline = static_cast<const uint8_t*>(memchr(start, '\n', end_ - begin_));
        const size_t n = newline ? size_t(newline - start) : end_ - begin_;
        // Tested before appending, so memory stays bounded without a newline: with limit 10, 6
        // bytes held and 5 arriving make 11 and throw.
        if (line.size() + n > limit) throw HostError(name_ + ": " + what + " is longer than " + std::to_string(limit) + " bytes");
        line.append(reinterpret_cast<const char*>(start), n);
        begin_ += n;
        if (newline) {
            ++begin_;
            return true;
        }
    }
}

std::vector<uint8_t> InputStream::ReadAll(size_t limit) {
    std::vector<uint8_t> all;
    for (;;) {
        if (begin_ == end_ && !Fill()) return all;
        if (all.size() + (end_ - begin_) > limit) throw HostError(name_ + ": larger than " + std::to_string(limit >> 20) + " MiB");
        all.insert(all.end(), buffer_.begin() + ptrdiff_t(begin_), buffer_.begin() + ptrdiff_t(end_));
        begin_ = end_;
    }
}

OutputStream::OutputStream(const std::string& path) : path_(path) {
    buffer_.reserve(BUFFER_BYTES);
    if (path == STANDARD_STREAM) {
        name_ = "standard output";
        handle_ = GetStdHandle(STD_OUTPUT_HANDLE);
        return;
    }
    name_ = path;
    if (IsDirectory(path)) throw HostError(path + ": is a directory");
    // Placed beside the target so that the final rename stays in one directory; the process ID
    // keeps concurrent runs apart.
    temporary_ = path + ".partial-" + std::to_string(GetCurrentProcessId());
    // CREATE_NEW: never write through a name that already exists.
    handle_ = CreateFileW(Utf8ToWide(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw HostError("cannot write " + path + ": " + Reason(GetLastError()));
    owned_ = true;
}

OutputStream::~OutputStream() {
    if (!owned_) return;
    CloseHandle(handle_);
    DeleteFileW(Utf8ToWide(temporary_).c_str());
}

void OutputStream::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Keeps small writes within 1 MiB: with 1,000,000 bytes held, 100,000 more would exceed
    // 1,048,576, so the held bytes go out first, in order.
    if (buffer_.size() + size > BUFFER_BYTES) Flush();
    // The buffer is empty here, so a large block fills it whole and goes out at once.
    if (size >= BUFFER_BYTES) {
        buffer_.assign(bytes, bytes + size);
        return Flush();
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
}

void OutputStream::Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit length and may write less than asked, so each call offers at
        // most 16 MiB and done advances by what was written.
        const DWORD chunk = DWORD(std::min<size_t>(buffer_.size() - done, size_t(1) << 24));
        if (handle_ == nullptr || handle_ == INVALID_HANDLE_VALUE ||
            !WriteFile(handle_, buffer_.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            // Dropped so that a later Flush does not send the same bytes twice.
            buffer_.clear();
            throw HostError("cannot write " + name_ + ": " + Reason(GetLastError()));
        }
        done += wrote;
    }
    buffer_.clear();
}

void OutputStream::Commit() {
    Flush();
    if (!owned_) return;
    // Closed before the rename because the file was opened without sharing, which would block the
    // move. Clearing owned_ then keeps the destructor from closing the handle again.
    CloseHandle(handle_);
    owned_ = false;
    if (!MoveFileExW(Utf8ToWide(temporary_).c_str(), Utf8ToWide(path_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Saved first, since DeleteFileW can overwrite the last error.
        const DWORD error = GetLastError();
        DeleteFileW(Utf8ToWide(temporary_).c_str());
        throw HostError("cannot write " + path_ + ": " + Reason(error));
    }
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t limit) {
    InputStream in(path);
    return in.ReadAll(limit);
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Only the path is lowered for the comparison, so extension must be given in lower case.
bool HasExtension(const std::string& path, const char* extension) {
    const size_t n = strlen(extension);
    if (path.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != extension[i]) return false;
    return true;
}
