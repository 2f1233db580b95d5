// Writes the local page's files into a folder, as start-up does; the browser tests serve it.
// Usage: velm_write_local_page FOLDER

#include <iostream>

#include "ui/local_page_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: velm_write_local_page FOLDER\n";
    return 2;
  }
  velm::Status status = velm::WriteLocalPageFiles(argv[1]);
  if (!status.ok()) {
    std::cerr << status.message() << "\n";
    return 1;
  }
  return 0;
}
