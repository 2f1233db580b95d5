// A tiny program the process runner's tests start: "process_probe OUT CODE [ARGS...]" writes its
// current folder and then ARGS into OUT, one a line, and exits with CODE.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 3)
    return 100;
  std::ofstream out(argv[1], std::ios::binary);
  char folder[4096];
  out << (getcwd(folder, sizeof(folder)) ? folder : "?") << "\n";
  for (int i = 3; i < argc; ++i)
    out << argv[i] << "\n";
  return std::atoi(argv[2]);
}
