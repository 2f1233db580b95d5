// A bounded stand-in for libFuzzer's main, so that fuzz targets run in every CI build: each seed
// file is tried as it is, then mutated (bit flips, overwritten 32-bit fields, cuts, insertions,
// repeated chunks) until the iteration or time budget is spent. Deterministic for one --seed.
//
//   target [--iterations=N] [--max-seconds=S] [--seed=N] SEED_FILE...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Runs one input from a heap buffer of exactly its size, so that sanitizers see any overread.
void RunOne(const Bytes& input) {
  auto* buffer = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
  std::copy(input.begin(), input.end(), buffer);
  LLVMFuzzerTestOneInput(buffer, input.size());
  std::free(buffer);
}

void Mutate(Bytes* bytes, std::mt19937_64& random) {
  auto pick = [&](size_t limit) { return limit == 0 ? 0 : random() % limit; };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    switch (pick(6)) {
      case 0:  // flip a bit
        if (!bytes->empty()) (*bytes)[pick(bytes->size())] ^= 1u << pick(8);
        break;
      case 1: {  // overwrite a 32-bit field with an interesting value
        if (bytes->size() < 4) break;
        const uint32_t values[] = {0, 1, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                   static_cast<uint32_t>(random())};
        const uint32_t value = values[pick(std::size(values))];
        const size_t at = pick(bytes->size() - 3);
        for (int b = 0; b < 4; ++b) (*bytes)[at + b] = (value >> (8 * b)) & 0xFF;
        break;
      }
      case 2:  // cut
        bytes->resize(pick(bytes->size() + 1));
        break;
      case 3: {  // insert random bytes
        Bytes extra(1 + pick(16));
        for (uint8_t& b : extra) b = static_cast<uint8_t>(random());
        bytes->insert(bytes->begin() + pick(bytes->size() + 1), extra.begin(), extra.end());
        break;
      }
      case 4: {  // repeat a chunk
        if (bytes->empty()) break;
        const size_t from = pick(bytes->size());
        const size_t length = 1 + pick(std::min<size_t>(64, bytes->size() - from));
        Bytes chunk(bytes->begin() + from, bytes->begin() + from + length);
        bytes->insert(bytes->begin() + pick(bytes->size() + 1), chunk.begin(), chunk.end());
        break;
      }
      default:  // replace a byte
        if (!bytes->empty()) (*bytes)[pick(bytes->size())] = static_cast<uint8_t>(random());
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long iterations = 10000;
  double max_seconds = 30;
  uint64_t seed = 1;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--iterations=", 0) == 0) {
      iterations = std::atol(arg.c_str() + 13);
    } else if (arg.rfind("--max-seconds=", 0) == 0) {
      max_seconds = std::atof(arg.c_str() + 14);
    } else if (arg.rfind("--seed=", 0) == 0) {
      seed = std::strtoull(arg.c_str() + 7, nullptr, 10);
    } else {
      std::ifstream file(arg, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "cannot read seed file %s\n", arg.c_str());
        return 2;
      }
      seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) seeds.emplace_back();
  for (const Bytes& input : seeds) RunOne(input);

  std::mt19937_64 random(seed);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(max_seconds));
  long done = 0;
  for (; done < iterations && std::chrono::steady_clock::now() < deadline; ++done) {
    Bytes input = seeds[random() % seeds.size()];
    Mutate(&input, random);
    RunOne(input);
  }
  std::printf("fuzz: %zu seeds and %ld mutated inputs, no crash\n", seeds.size(), done);
  return 0;
}
