// A string parameter in either form a host hands it: frei0r's pointer to the text's pointer, and
// the text itself (GStreamer 1.22 on a running element), next to memory that cannot be read.
#include <sys/mman.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
#include <frei0r.h>
}

#include "boundaries/frei0r/param_text.h"
#include "pipeline/parameters.h"

namespace {

bool Accepts(int index, const char* text) {
    UserSettings scratch{};
    return ParseStringParam(index, text, scratch);
}

// Two 64 KiB-aligned blocks: the first page of the first readable, the rest not. A 64 KiB-aligned
// address is what a short text's leftover bytes can spell, since the text fills the low two bytes.
class Pages {
public:
    Pages() {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        void* region = mmap(nullptr, REGION, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return;
        region_ = static_cast<char*>(region);
        block_ = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(region_) + BLOCK - 1) & ~uintptr_t{BLOCK - 1});
        if (mprotect(block_, page_, PROT_READ | PROT_WRITE) != 0) block_ = nullptr;
    }
    ~Pages() {
        if (region_) munmap(region_, REGION);
    }
    bool ok() const { return block_ != nullptr; }
    // `text` at `offset` in the readable page.
    char* At(size_t offset, const char* text) const { return static_cast<char*>(memcpy(block_ + offset, text, strlen(text) + 1)); }
    // `text` with its NUL as the last readable byte.
    char* AtPageEnd(const char* text) const { return At(page_ - (strlen(text) + 1), text); }
    uintptr_t Readable() const { return reinterpret_cast<uintptr_t>(block_); }
    uintptr_t Unreadable() const { return reinterpret_cast<uintptr_t>(block_) + BLOCK; }

private:
    static constexpr size_t BLOCK = 65536, REGION = 3 * BLOCK;
    size_t page_ = 0;
    char* region_ = nullptr;
    char* block_ = nullptr;
};

// A short text in an allocation of malloc's smallest size, its leftover bytes set to `tail`, which
// together with the text's first bytes spell the word at its start.
struct ShortText {
    alignas(16) char bytes[24];
    ShortText(const char* text, uintptr_t word_low_bytes_kept) {
        memset(bytes, 0x5a, sizeof bytes);
        memcpy(bytes, &word_low_bytes_kept, sizeof word_low_bytes_kept);
        memcpy(bytes, text, strlen(text) + 1);
    }
};

std::string Read(const void* param, int index, const std::string& in_force = "") {
    ParamTextReader reader;
    std::string text = "(none)";
    if (!reader.Read(param, index, in_force, Accepts, text)) return "(none)";
    return text;
}

TEST(ParamText, Frei0rFormIsFollowed) {
    const char* kernel = "0 -1 0 -1 5 -1 0 -1 0";
    EXPECT_EQ(Read(&kernel, PARAM_KERNEL), kernel);
    const char* none = nullptr;
    EXPECT_EQ(Read(&none, PARAM_PRESET), "(none)");
    // From an address whose low byte is zero: a literal's own address may spell a value where
    // addresses are low (under qemu-user), and the text handed itself is read too.
    alignas(256) static const char blank_text[1] = "";
    const char* blank = blank_text;
    EXPECT_EQ(Read(&blank, PARAM_PRESET), "");
    // A bad value is still the host's text, for the message.
    const char* bad = "1 2 3";
    EXPECT_EQ(Read(&bad, PARAM_KERNEL), "1 2 3");
    // Longer than a page, crossing into the next chunk.
    const std::string spaces(10000, ' ');
    const std::string padded = spaces + "4" + spaces;
    const char* p = padded.c_str();
    EXPECT_EQ(Read(&p, PARAM_PRESET), padded);
}

TEST(ParamText, TextHandedItselfIsRead) {
    char kernel[] = "0 -1 0 -1 5 -1 0 -1 0";
    EXPECT_EQ(Read(kernel, PARAM_KERNEL), kernel);
    Pages pages;
    ASSERT_TRUE(pages.ok());
    // The word at the text spells an address that cannot be read.
    const ShortText unreadable("4", pages.Unreadable());
    EXPECT_EQ(Read(unreadable.bytes, PARAM_PRESET), "4");
    // It spells the address of a readable text that the parameter does not take, as GStreamer's
    // "8" for the divisor did: '8' and the NUL are the address's low bytes 0x38, 0x00.
    const char* elsewhere = pages.At(0x38, "L");
    const ShortText readable("8", reinterpret_cast<uintptr_t>(elsewhere));
    EXPECT_EQ(Read(readable.bytes, PARAM_DIVISOR), "8");
    // It spells the address of zeros, an empty text, which the preset would take.
    const ShortText zeros("4", pages.Readable());
    EXPECT_EQ(Read(zeros.bytes, PARAM_PRESET), "4");
    // A text whose bytes are also the text in force.
    EXPECT_EQ(Read(readable.bytes, PARAM_KERNEL, "8"), "8");
    // A text whose word cannot even be read whole: it ends right before an unreadable page.
    EXPECT_EQ(Read(pages.AtPageEnd("13"), PARAM_PRESET), "13");
}

// An empty text handed itself (a field whose selection is typed over empties it first) is a NUL
// before leftover bytes, just like the address of a frei0r-form text whose low byte is zero. What
// that address holds decides: a few bytes no one types are leftovers, a typed value or a longer
// one is the host's.
TEST(ParamText, EmptyTextHandedItselfBeforeLeftovers) {
    Pages pages;
    ASSERT_TRUE(pages.ok());
    for (const char* leftover : {"\x01", "\xf0\x0c\x82\xb1\xae\x7f", "ab\x7f"}) {
        const char* junk = pages.At(0x100, leftover);
        const ShortText empty("", reinterpret_cast<uintptr_t>(junk));
        EXPECT_EQ(Read(empty.bytes, PARAM_PRESET), "") << "leftover " << testing::PrintToString(leftover);
        EXPECT_EQ(Read(empty.bytes, PARAM_KERNEL), "") << "leftover " << testing::PrintToString(leftover);
    }
    // frei0r's form whose address ends in a zero byte: its bad value is kept for the message.
    for (const char* bad : {"1 2 3", "\xe3\x81\x82", "14", "\x1b]0;title\x07\xff"}) {
        const uintptr_t word = reinterpret_cast<uintptr_t>(pages.At(0, bad));
        EXPECT_EQ(Read(&word, PARAM_PRESET), bad);
    }
}

TEST(ParamText, PointerToUnreadableMemoryIsNotTaken) {
    Pages pages;
    ASSERT_TRUE(pages.ok());
    // frei0r's form pointing at an unreadable page: its own bytes are not text either.
    const uintptr_t word = pages.Unreadable();
    const std::string read = Read(&word, PARAM_KERNEL);
    EXPECT_NE(read, "(none)") << "the word's own bytes are readable";
    EXPECT_FALSE(Accepts(PARAM_KERNEL, read.c_str()));
}

// Through the plug-in: GStreamer's form sets the value, a later frei0r-form call replaces it, and
// a word that spells unreadable memory crashes nothing: its own bytes are the value, refused.
TEST(ParamText, PluginTakesBothForms) {
    f0r_instance_t instance = f0r_construct(8, 8);
    ASSERT_NE(instance, nullptr);
    auto text = [&](int index) {
        f0r_param_string value = nullptr;
        f0r_get_param_value(instance, &value, index);
        return std::string(value ? value : "(null)");
    };
    char kernel[] = "0 -1 0 -1 5 -1 0 -1 0";
    f0r_set_param_value(instance, kernel, PARAM_KERNEL);
    EXPECT_EQ(text(PARAM_KERNEL), kernel);
    ShortText preset("7", 0);
    f0r_set_param_value(instance, preset.bytes, PARAM_PRESET);
    EXPECT_EQ(text(PARAM_PRESET), "7");
    const char* divisor = "9";
    f0r_set_param_value(instance, &divisor, PARAM_DIVISOR);
    EXPECT_EQ(text(PARAM_DIVISOR), "9");
    Pages pages;
    ASSERT_TRUE(pages.ok());
    const uintptr_t nowhere = pages.Unreadable();
    testing::internal::CaptureStderr();
    f0r_set_param_value(instance, const_cast<uintptr_t*>(&nowhere), PARAM_KERNEL);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(text(PARAM_KERNEL), kernel);
    EXPECT_NE(said.find("tavrin: kernel:"), std::string::npos) << said;
    f0r_destruct(instance);
}

}  // namespace
