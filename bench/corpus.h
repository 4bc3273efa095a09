// The benchmark corpus every bench_ program measures on, made by ../shared/bench/corpus.sh DIR
// (scripts/bench.sh makes it when it is missing). The folder comes from the command line or from
// ZUP_BENCH_CORPUS; a missing folder, file or an empty file ends the program with a message and
// exit code 2, so that a benchmark never prints figures of nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zup::bench {

// The corpus's files, one per class of data.
inline constexpr const char* kCorpusFiles[] = {"text.txt",  "source.py", "exec.bin",
                                               "image.rgb", "audio.pcm", "random.bin"};

[[noreturn]] inline void corpus_fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(2);
}

// The corpus folder: the argument when given, else ZUP_BENCH_CORPUS.
inline std::string corpus_dir(const char* argument) {
    if (argument != nullptr && *argument != '\0') return argument;
    const char* variable = std::getenv("ZUP_BENCH_CORPUS");
    if (variable != nullptr && *variable != '\0') return variable;
    corpus_fail("no corpus: give its folder as the first argument or in ZUP_BENCH_CORPUS "
                "(make it with: bash ../shared/bench/corpus.sh DIR, or run bash scripts/bench.sh)");
}

// The command line "[--max-mib=N] [CORPUS]": the corpus folder and N (at least 1; default_mib
// when not given).
struct CorpusArguments {
    std::string dir;
    size_t max_mib;
};
inline CorpusArguments corpus_arguments(int argc, char** argv, size_t default_mib) {
    CorpusArguments result{std::string(), default_mib};
    const char* corpus_argument = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max-mib=", 10) == 0) {
            const int mib = std::atoi(argv[i] + 10);
            result.max_mib = size_t(mib < 1 ? 1 : mib);
        } else {
            corpus_argument = argv[i];
        }
    }
    result.dir = corpus_dir(corpus_argument);
    return result;
}

// One corpus file, at most limit bytes of it.
inline std::vector<uint8_t> read_corpus_file(const std::string& dir, const std::string& name,
                                             size_t limit = SIZE_MAX) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) corpus_fail("cannot read the corpus file " + path);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty()) corpus_fail("the corpus file " + path + " is empty");
    if (data.size() > limit) data.resize(limit);
    return data;
}

}  // namespace zup::bench
