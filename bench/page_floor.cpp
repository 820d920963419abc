// The floor of a whole `orvex parse` process on this machine: a process that
// reads a file as orvex does and then writes a given number of bytes of
// fresh memory once, faulted in ahead as the parser's arrays are, and does
// nothing else. Where every first touch of a page is dear (a virtual machine
// that charges each one), this floor is a large part of a parse, and no
// parser that keeps a tree of that size can be faster than it. With `huge`,
// the memory is first advised to take 2 MiB pages (`MADV_HUGEPAGE`, which
// the kernel grants where its transparent huge pages allow), so that one
// fault brings in 512 small pages: the floor of a process that asks for
// huge pages.
//   orvex_page_floor FILE BYTES [huge]
// Prints nothing; exits with 1 when the file cannot be read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/mman.h>

#include "orvex-base/discard_pages.hpp"
#include "orvex-base/file_io.hpp"

int main(int argc, char **argv) {
  const bool huge = argc == 4 && std::strcmp(argv[3], "huge") == 0;
  if (argc != 3 && !huge) {
    std::fprintf(stderr, "usage: orvex_page_floor FILE BYTES [huge]\n");
    return 2;
  }
  const orvex::Result<std::string> text = orvex::read_file(orvex::Path(argv[1]));
  if (!text) {
    std::fprintf(stderr, "error: %s\n", text.error().to_string().c_str());
    return 1;
  }
  const std::size_t bytes = std::strtoull(argv[2], nullptr, 10);
  // Not zero-filled by the allocation: the writes below are the first touch.
  const std::unique_ptr<unsigned char[]> memory(new unsigned char[bytes]);
  if (huge) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(memory.get());
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + bytes) / kHugePage * kHugePage;
    // Refused where the kernel has no transparent huge pages: the floor is
    // then the plain one.
    if (last > first) {
      (void)::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
  }
  constexpr std::size_t kStep = std::size_t{128} << 10;
  orvex::PopulatedMark mark;
  for (std::size_t done = 0; done < bytes; done += kStep) {
    orvex::populate_ahead_of_writes(memory.get(), bytes, done, mark);
    const std::size_t length = bytes - done < kStep ? bytes - done : kStep;
    // The text's bytes, so that neither the reading nor the writing can be
    // left out.
    std::memset(memory.get() + done, text->empty() ? 1 : (*text)[done % text->size()], length);
  }
  // Read back, one byte a page, so that the writes cannot be left out.
  unsigned sum = 0;
  for (std::size_t i = 0; i < bytes; i += 4096) {
    sum += memory[i];
  }
  return sum == 0xFFFFFFFFU ? 3 : 0;
}
