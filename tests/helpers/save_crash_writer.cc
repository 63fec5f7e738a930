// Rewrites one locale file with two versions in turn, for ever, through the save writer; the
// crash test kills it at random moments and checks the file is always one version whole.
// Usage: save_crash_writer <repo> <relative path> <version A file> <version B file>

#include <cstdio>
#include <fstream>
#include <string>

#include "git/save_fs.h"

static std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <repo> <path> <a> <b>\n", argv[0]);
    return 2;
  }
  const std::string versions[2] = {slurp(argv[3]), slurp(argv[4])};
  // One byte when the loop starts and one after every whole write: the test times its kill
  // by them. Version B goes first, so one whole write already changes a file that holds A.
  std::fputc('r', stdout);
  std::fflush(stdout);
  for (unsigned long i = 1;; ++i) {
    tolvane_lib::save::RealSaveFs fs;
    auto written = tolvane_lib::save::write_locale_files_with(argv[1], {{argv[2], versions[i % 2], {}}}, fs);
    if (!written) return 1;
    std::fputc('.', stdout);
    std::fflush(stdout);
  }
}
