// tavrin-host: a stand-in for the video editor, so that a plug-in of this kind can be listed, tried
// on pictures and video, and timed without the editor.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <new>

#include "shared/host_error.h"
#include "tools/host/commands.h"
#include "tools/host/text.h"

namespace {

const char USAGE[] =
    "usage: tavrin-host COMMAND ...\n"
    "  info PLUGIN                 list the plug-in's name, controls, defaults and ranges\n"
    "  apply PLUGIN IN OUT [...]   filter a picture (PNG, JPEG, BMP -> PNG) or a Y4M stream ('-': stdin/stdout)\n"
    "  gallery PLUGIN IN OUT.png [--font PATH]\n"
    "                              a contact sheet of the picture and every preset\n"
    "  bench PLUGIN [--repeats N]  time on_process against memcpy over sizes, paths and threads\n"
    "Run a command without arguments for its options.\n";

struct Command {
    const char* name;
    int (*run)(Words);
};

const Command COMMANDS[] = {{"info", RunInfo}, {"apply", RunApply}, {"gallery", RunGallery}, {"bench", RunBench}};

Words CommandLineWords() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    Words words;
    for (int i = 1; wide && i < count; ++i) words.push_back(WideToUtf8(wide[i]));
    LocalFree(wide);
    return words;
}

int Fail(const std::string& message) {
    Print(stderr, "tavrin-host: " + message + "\n");
    return 1;
}

}  // namespace

void Print(FILE* stream, const std::string& text) {
    fflush(stream);
    // A console takes whole characters: byte by byte, as an unbuffered stream would hand it UTF-8,
    // each byte of a Japanese label would turn into a replacement character.
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Utf8ToWide(text);
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
}

int main() {
    // Frames pass through the standard streams as bytes; text is UTF-8 with plain line ends.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);

    Words words = CommandLineWords();
    if (words.empty() || words[0] == "--help" || words[0] == "-h") {
        Print(words.empty() ? stderr : stdout, USAGE);
        return words.empty() ? 1 : 0;
    }
    try {
        for (const Command& c : COMMANDS) {
            if (words[0] == c.name) return c.run(Words(words.begin() + 1, words.end()));
        }
        return Fail("unknown command '" + words[0] + "' (tavrin-host --help lists the commands)");
    } catch (const HostError& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
