// Replays files through a fuzz entry point without libFuzzer: every regular file named on the command line,
// or found (recursively, in name order) under a directory named there, is passed to LLVMFuzzerTestOneInput once.
// A crash or abort fails the run, as it would under the fuzzer; a missing path fails it too, so a corpus that
// goes missing is noticed. Each input gets the fuzzer's per-input limit (tools/fuzz.sh: -timeout=5) as CPU time of
// the process: a seed that runs past it fails the run, naming the seed, as it would stop the fuzzer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// CPU seconds one input may take: the fuzzer's per-input limit.
constexpr long kInputCpuSeconds = 5;

const char* current_input = "";

extern "C" void input_over_limit(int) {
    // Only async-signal-safe calls here.
    static const char prefix[] = "input exceeds the fuzzer's per-input CPU limit of 5 s: ";
    (void)!write(2, prefix, sizeof prefix - 1);
    (void)!write(2, current_input, std::strlen(current_input));
    (void)!write(2, "\n", 1);
    _exit(1);
}

void arm_input_limit(long seconds) {
    itimerval limit{};
    limit.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &limit, nullptr);
}

bool replay(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty input still gets a valid pointer, as libFuzzer gives it.
    static const std::uint8_t kEmpty = 0;
    const auto* data = bytes.empty() ? &kEmpty : reinterpret_cast<const std::uint8_t*>(bytes.data());
    current_input = path.c_str();
    arm_input_limit(kInputCpuSeconds);
    LLVMFuzzerTestOneInput(data, bytes.size());
    arm_input_limit(0);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    std::signal(SIGPROF, input_over_limit);
    std::size_t count = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const fs::path root(argv[i]);
        std::error_code error;
        if (fs::is_regular_file(root, error)) {
            ok = replay(root) && ok;
            ++count;
            continue;
        }
        if (!fs::is_directory(root, error)) {
            std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
            ok = false;
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        if (error) {
            std::fprintf(stderr, "cannot list %s\n", argv[i]);
            ok = false;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::fprintf(stderr, "%s\n", file.c_str());
            ok = replay(file) && ok;
            ++count;
        }
    }
    std::printf("replayed %zu inputs\n", count);
    return ok ? 0 : 1;
}
