// Runs the Authenticode fuzz target without libFuzzer: mutates seed files (bit flips, bytes set
// to boundary values, 32-bit fields set to sizes and offsets near the file's end, cuts,
// repeated pieces) for a bounded number of runs and time. A crash leaves the input that caused
// it in the scratch file named at the start.
//
// Usage: authenticode_fuzz RUNS SECONDS SEED_FILE...
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::string AuthenticodeFuzzScratchPath();

namespace {

void Mutate(std::vector<uint8_t>* data, std::mt19937* random) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : size_t{(*random)() % n}; };
  const int steps = 1 + static_cast<int>(pick(4));
  for (int step = 0; step < steps; ++step) {
    const size_t size = data->size();
    switch (pick(6)) {
      case 0:  // flip a bit
        if (size)
          (*data)[pick(size)] ^= static_cast<uint8_t>(1u << pick(8));
        break;
      case 1: {  // a byte set to a boundary value
        static const uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
        if (size)
          (*data)[pick(size)] = kBytes[pick(sizeof(kBytes))];
        break;
      }
      case 2: {  // a 32-bit field set to a size, an offset near the end or an extreme
        if (size < 4)
          break;
        const uint32_t values[] = {0u,
                                   0xFFFFFFFFu,
                                   0xFFFFFFFEu,
                                   0x7FFFFFFFu,
                                   static_cast<uint32_t>(size),
                                   static_cast<uint32_t>(size - 1),
                                   static_cast<uint32_t>(size + 8),
                                   static_cast<uint32_t>(pick(size))};
        const uint32_t value = values[pick(std::size(values))];
        const size_t at = pick(size - 3);
        for (int i = 0; i < 4; ++i)
          (*data)[at + i] = static_cast<uint8_t>(value >> (8 * i));
        break;
      }
      case 3:  // cut the end
        data->resize(pick(size + 1));
        break;
      case 4: {  // repeat a piece
        if (!size)
          break;
        const size_t from = pick(size);
        const size_t length = 1 + pick(std::min<size_t>(size - from, 512));
        const std::vector<uint8_t> piece(data->begin() + from, data->begin() + from + length);
        data->insert(data->begin() + pick(size), piece.begin(), piece.end());
        break;
      }
      default:  // remove a piece
        if (size > 1) {
          const size_t from = pick(size);
          data->erase(data->begin() + from,
                      data->begin() + from + 1 + pick(std::min<size_t>(size - from - 1, 512)));
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: authenticode_fuzz RUNS SECONDS SEED_FILE...\n";
    return 2;
  }
  const long runs = std::strtol(argv[1], nullptr, 10);
  const auto budget = std::chrono::seconds(std::strtol(argv[2], nullptr, 10));
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const unsigned seed = static_cast<unsigned>(std::random_device()());
  std::cout << "fuzzing with random seed " << seed << "; inputs go to "
            << AuthenticodeFuzzScratchPath() << std::endl;
  std::mt19937 random(seed);
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (; done < runs && std::chrono::steady_clock::now() - start < budget; ++done) {
    std::vector<uint8_t> input = seeds[random() % seeds.size()];
    if (done >= static_cast<long>(seeds.size()))
      Mutate(&input, &random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::remove(AuthenticodeFuzzScratchPath().c_str());
  std::cout << "authenticode_fuzz: " << done << " inputs, no crash" << std::endl;
  return 0;
}
